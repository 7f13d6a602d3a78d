// infModal and the four modal groups.
#include "dfe/campo_util.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/utilidades_dfe.h"
#include "mdfe/model/mdfe_xml_writer.h"
#include "platform/util/formatos.h"

namespace mdfe {

using T = dfe::TFdkTipoCampo;
using dfe::campo::Digitos;

namespace {
// Builds infModal, which wraps the group of the one transport mode chosen in Ide.modal: road, air,
// waterway or rail. Gerar_InfModal picks the builder, which reads its own part of the model and
// returns a detached node that is moved into the parent. The road group is the deepest: it calls
// further builders for the carrier registration, toll vouchers, contracts, payments, vehicles and
// owners. Layout 3.00 and 1.00 differ in which fields exist and where they sit, so the order of
// the AppendChild calls and the Layout300 tests together define the XML sequence. Lists are
// written whole before their size is checked.
constexpr const char* kRNTRC = "Registro Nacional de Transportadores Rodoviários de Carga";
}  // namespace

// The version attribute depends on both the layout and the mode, and is taken from the writer's
// VersaoDF, not from the version number in the model. The switch has no default, so a value
// outside the four modes would give an infModal without a child.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_InfModal() {
    Elemento e = CreateElement("infModal");
    e->SetAttribute("versaoModal", GetVersaoModalMDFe(VersaoDF, MDFe.Ide.modal));
    switch (MDFe.Ide.modal) {
        case TModalMDFe::moRodoviario:
            e->AppendChild(Gerar_ModalRodo());
            break;
        case TModalMDFe::moAereo:
            e->AppendChild(Gerar_ModalAereo());
            break;
        case TModalMDFe::moAquaviario:
            e->AppendChild(Gerar_ModalAquav());
            break;
        case TModalMDFe::moFerroviario:
            e->AppendChild(Gerar_ModalFerrov());
            break;
    }
    return e;
}

// ---- Road ----

TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_ModalRodo() {
    // The two layouts keep the carrier data in different places of the model: 3.00 reads
    // rodo.infANTT, while 1.00 reads RNTRC and CIOT directly from rodo.
    const Trodo& rodo = MDFe.rodo;
    const TinfANTT& antt = rodo.infANTT;
    Elemento e = CreateElement("rodo");
    // The group is opened when at least one of registration, CIOT, vouchers, contractors or
    // payments has data, so a manifest without them gets no empty infANTT.
    if (Layout300() &&
        (!antt.RNTRC.empty() || antt.infCIOT.Count() > 0 || antt.valePed.disp.Count() > 0 ||
         antt.infContratante.Count() > 0 || antt.infPag.Count() > 0))
        e->AppendChild(Gerar_infANTT());
    // In 1.00 the registration and a single CIOT are direct children of rodo and precede the
    // vehicles, the position that infANTT takes in 3.00.
    if (!Layout300()) {
        e->AppendChild(AddNode(T::tcStr, "#02", "RNTRC", 8, 8, 0, Digitos(rodo.RNTRC), kRNTRC));
        e->AppendChild(AddNode(T::tcStr, "#03", "CIOT", 12, 12, 0, rodo.CIOT,
                               "Código Identificador da Operação de Transporte"));
    }
    // The tractor is written without a condition, so a blank vehicle still produces veicTracao and
    // its mandatory fields are checked. Trailers follow it and may be absent.
    e->AppendChild(Gerar_VeiculoTracao());
    Anexar(*e, Gerar_VeiculoReboq());
    const bool temValePed = rodo.valePed.disp.Count() > 0 || antt.valePed.disp.Count() > 0 ||
                            antt.valePed.categCombVeic != TcategCombVeic::tcNenhum;
    if (!Layout300() && temValePed) e->AppendChild(Gerar_ValePedagio());
    e->AppendChild(AddNode(T::tcStr, "#45", "codAgPorto", 1, 16, 0, rodo.codAgPorto,
                           "Código de Agendamento no Porto"));
    // Road seals close the group and exist in 3.00 alone. They use the default nLacre length of
    // 20.
    if (Layout300()) Anexar(*e, Gerar_lacres(rodo.lacRodo, "lacRodo", "#57", "#58"));
    return e;
}

// Collects the regulator's data in the sequence registration, CIOT list, toll vouchers,
// contractors, payments. The lists may be empty, in which case their builders return an empty
// vector and Anexar has nothing to add.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_infANTT() {
    const TinfANTT& antt = MDFe.rodo.infANTT;
    Elemento e = CreateElement("infANTT");
    e->AppendChild(AddNode(T::tcStr, "#02", "RNTRC", 8, 8, 0, Digitos(antt.RNTRC), kRNTRC));
    Anexar(*e, Gerar_InfCIOT());
    if (MDFe.rodo.valePed.disp.Count() > 0 || antt.valePed.disp.Count() > 0 ||
        antt.valePed.categCombVeic != TcategCombVeic::tcNenhum)
        e->AppendChild(Gerar_ValePedagio());
    Anexar(*e, Gerar_InfContratante());
    Anexar(*e, Gerar_InfPag());
    return e;
}

// Each CIOT is paired with the CNPJ or CPF responsible for it. In 1.00 there is no such list; the
// single code in rodo is used instead.
TMDFeXmlWriter::Elementos TMDFeXmlWriter::Gerar_InfCIOT() {
    Elementos r;
    const auto& lista = MDFe.rodo.infANTT.infCIOT;
    for (const auto& c : lista) {
        Elemento e = CreateElement("infCIOT");
        e->AppendChild(AddNode(T::tcStr, "#05", "CIOT", 12, 12, 0, c.CIOT,
                               "Código Identificador da Operação de Transporte"));
        e->AppendChild(AddNodeCNPJCPF("#06", "#07", c.CNPJCPF));
        r.push_back(std::move(e));
    }
    AlertaOcorrencias("#04", "infCIOT", lista.Count(), 990);
    return r;
}

// Called from Gerar_infANTT in 3.00 and from Gerar_ModalRodo in 1.00, so the layout test inside
// has to match the place where the caller attaches the result.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_ValePedagio() {
    // Layout 3.00 takes the vouchers under infANTT, 1.00 those under rodo.
    const TvalePed& vale = Layout300() ? MDFe.rodo.infANTT.valePed : MDFe.rodo.valePed;
    Elemento e = CreateElement("valePed");
    for (const auto& d : vale.disp) e->AppendChild(Gerar_disp(d));
    AlertaOcorrencias("#24", "disp", vale.disp.Count(), 990);
    // The vehicle combination category exists in 3.00 alone and comes after the vouchers.
    if (Layout300())
        e->AppendChild(AddNode(T::tcStr, "#02", "categCombVeic", 1, 2, 0,
                               categCombVeicToStr(vale.categCombVeic),
                               "Categoria de Combinação Veicular"));
    return e;
}

// One toll voucher: supplier, payer, receipt, and in 3.00 also value and type.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_disp(const TdispCollectionItem& d) {
    static constexpr const char* kPagador = "CNPJ do responsável pelo pagamento do Vale-Pedágio";
    Elemento e = CreateElement("disp");
    e->AppendChild(AddNode(T::tcStr, "#25", "CNPJForn", 14, 14, 1, d.CNPJForn,
                           "CNPJ da empresa fornecedora do Vale-Pedágio"));
    // The model has one field for the payer, and its length picks the tag in 3.00: 14 characters
    // give CNPJPg, anything else gives CPFPg. The raw text is measured, so the choice relies on
    // digits without punctuation. Layout 1.00 has no CPF form and uses CNPJPg whatever the length.
    if (!Layout300() || d.CNPJPg.size() == 14)
        e->AppendChild(AddNode(T::tcStr, "#26", "CNPJPg", 14, 14, 0, d.CNPJPg, kPagador));
    else
        e->AppendChild(AddNode(T::tcStr, "#26", "CPFPg", 11, 11, 0, d.CNPJPg, kPagador));
    e->AppendChild(AddNode(T::tcStr, "#27", "nCompra", 1, 20, 0, d.nCompra,
                           "Número do comprovante de compra"));
    // Value and type have no place in a 1.00 voucher, so they are not written there even when
    // filled in the model.
    if (Layout300()) {
        e->AppendChild(
            AddNode(T::tcDe2, "#28", "vValePed", 1, 15, 1, d.vValePed, "Valor do Vale-Pedagio"));
        e->AppendChild(AddNode(T::tcStr, "#27", "tpValePed", 1, 2, 0, tpValePedToStr(d.tpValePed),
                               "Tipo de Vale Pedágio"));
    }
    return e;
}

// Used for contractors and for payments, which start with the same fields. It appends to e and
// must therefore run before the caller adds the fields that follow.
void TMDFeXmlWriter::Gerar_Parte(dfe::TFdkXmlNode& e, const std::string& xNome,
                                 const std::string& idEstrangeiro, const std::string& CNPJCPF) {
    e.AppendChild(AddNode(T::tcStr, "#25", "xNome", 2, 60, 0, xNome, "Razão social ou Nome"));
    // The foreign identification takes precedence: when it is filled the CNPJ or CPF is ignored,
    // even if present. When both are empty the second branch runs, so the gap is handled by the
    // CNPJ/CPF node.
    if (!idEstrangeiro.empty())
        e.AppendChild(AddNode(T::tcStr, "#26", "idEstrangeiro", 2, 20, 0, idEstrangeiro,
                              "Identificação do Estrangeiro"));
    else
        e.AppendChild(AddNodeCNPJCPF("#26", "#26a", CNPJCPF));
}

// One element per contractor, with the party first and its contract, when there is one, after it.
TMDFeXmlWriter::Elementos TMDFeXmlWriter::Gerar_InfContratante() {
    Elementos r;
    const auto& lista = MDFe.rodo.infANTT.infContratante;
    for (const auto& c : lista) {
        Elemento e = CreateElement("infContratante");
        Gerar_Parte(*e, c.xNome, c.idEstrangeiro, c.CNPJCPF);
        // A contract needs both number and value. Number "123" with a global value of 0 writes no
        // infContrato, and neither does a value without a number.
        if (!c.infContrato.NroContrato.empty() && c.infContrato.vContratoGlobal != 0)
            e->AppendChild(Gerar_infContrato(c.infContrato));
        r.push_back(std::move(e));
    }
    AlertaOcorrencias("#15", "infContratante", lista.Count(), 990);
    return r;
}

// Both fields are mandatory here, which the caller has already ensured by testing them before the
// call.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_infContrato(const TinfContrato& c) {
    Elemento e = CreateElement("infContrato");
    e->AppendChild(AddNode(T::tcStr, "#23", "NroContrato", 1, 20, 1, c.NroContrato,
                           "Numero do Contrato do Transportador"));
    e->AppendChild(AddNode(T::tcDe2, "#24", "vContratoGlobal", 1, 15, 1, c.vContratoGlobal,
                           "Valor Global do Contrato"));
    return e;
}

// Writes one infPag per payment: the party, its components, the contract value and payment terms,
// the instalments and finally the bank data. Limits on components and instalments are counted per
// payment, the last check counts the payments themselves.
TMDFeXmlWriter::Elementos TMDFeXmlWriter::Gerar_InfPag() {
    Elementos r;
    const auto& lista = MDFe.rodo.infANTT.infPag;
    for (const auto& p : lista) {
        Elemento e = CreateElement("infPag");
        Gerar_Parte(*e, p.xNome, p.idEstrangeiro, p.CNPJCPF);
        // The components are written as given; nothing here adds up vComp or compares the sum with
        // vContrato, so the model has to supply matching values.
        for (const auto& c : p.Comp) {
            Elemento comp = CreateElement("Comp");
            comp->AppendChild(AddNode(T::tcStr, "#25", "tpComp", 2, 2, 1, TCompToStr(c.tpComp),
                                      "Tipo de Componente de Pagamento do Frete"));
            comp->AppendChild(AddNode(T::tcDe2, "#25", "vComp", 1, 15, 1, c.vComp,
                                      "Valor do Componente de Pagamento do Frete"));
            comp->AppendChild(AddNode(T::tcStr, "#25", "xComp", 2, 60, 0, c.xComp,
                                      "Descrição do Componente de Pagamento do Frete (Outros)"));
            e->AppendChild(std::move(comp));
        }
        AlertaOcorrencias("#15", "Comp", p.Comp.Count(), 990);
        e->AppendChild(
            AddNode(T::tcDe2, "#25", "vContrato", 1, 15, 1, p.vContrato, "Valor do Contrato"));
        e->AppendChild(AddNode(T::tcStr, "#25", "indAltoDesemp", 1, 1, 0,
                               indAltoDesempToStr(p.indAltoDesemp), ""));
        e->AppendChild(AddNode(T::tcStr, "#25", "indPag", 1, 1, 1, TIndPagToStr(p.indPag),
                               "Indicador da forma de pagamento"));
        e->AppendChild(
            AddNode(T::tcDe2, "#25", "vAdiant", 1, 15, 0, p.vAdiant, "Valor do Adiantamento"));
        // Written as "1" when the answer is yes and left out otherwise; there is no element that
        // says no.
        if (p.indAntecipaAdiant == TIndicador::tiSim)
            e->AppendChild(AddNode(T::tcStr, "#25", "indAntecipaAdiant", 1, 1, 1, "1", ""));
        // Instalments belong to payment by term. With any other indPag the list in the model is
        // skipped, and its size is not checked either.
        if (p.indPag == TIndPag::ipPrazo) {
            for (const auto& pz : p.infPrazo) {
                Elemento prazo = CreateElement("infPrazo");
                // The instalment number is a three-character text with leading zeros: 1 becomes
                // "001" and 12 becomes "012". From 1000 on the text has four characters and
                // exceeds the field.
                prazo->AppendChild(AddNode(T::tcStr, "#25", "nParcela", 3, 3, 1,
                                           platform::FormatFloat("000", pz.nParcela),
                                           "Numero da Parcela"));
                prazo->AppendChild(
                    AddNode(T::tcDat, "#25", "dVenc", 10, 10, 1, pz.dVenc, "Data de vencimento"));
                prazo->AppendChild(AddNode(T::tcDe2, "#25", "vParcela", 1, 15, 1, pz.vParcela,
                                           "Valor da Parcela"));
                e->AppendChild(std::move(prazo));
            }
            AlertaOcorrencias("#15", "infPrazo", p.infPrazo.Count(), 990);
        }
        e->AppendChild(AddNode(T::tcStr, "#25", "tpAntecip", 1, 1, 0, tpAntecipToStr(p.tpAntecip),
                               "Tipo de Permissão de Antecipação das parcelas"));
        // The bank data is written for every payment, with or without instalments, and comes last.
        e->AppendChild(Gerar_infBanc(p.infBanc));
        r.push_back(std::move(e));
    }
    AlertaOcorrencias("#15", "infPag", lista.Count(), 990);
    return r;
}

// Picks one way of receiving the money, in the order PIX key, CNPJ of the electronic payment
// institution, bank and branch. A filled PIX hides the other two.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_infBanc(const TinfBanc& b) {
    Elemento e = CreateElement("infBanc");
    if (!b.PIX.empty()) {
        e->AppendChild(AddNode(T::tcStr, "#", "PIX", 2, 60, 1, b.PIX, "Chave PIX"));
    } else if (!b.CNPJIPEF.empty()) {
        // Reached when there is no PIX key; bank and branch in the model are then ignored.
        e->AppendChild(AddNode(T::tcStr, "#", "CNPJIPEF", 14, 14, 1, b.CNPJIPEF,
                               "CNPJ da Instituição de pagamento Eletrônico do Frete"));
    } else {
        // Also the path taken when nothing is filled. Bank and branch are mandatory here, so a
        // payment without any bank data is checked against these two fields.
        e->AppendChild(AddNode(T::tcStr, "#", "codBanco", 3, 5, 1, b.codBanco, "Código do Banco"));
        e->AppendChild(
            AddNode(T::tcStr, "#", "codAgencia", 1, 10, 1, b.codAgencia, "Código da Agência"));
    }
    return e;
}

// The sequence is identification, weights, owner, drivers, body types and state. Owner and drivers
// have to stay between the capacities and tpRod, because the append order becomes the XML order.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_VeiculoTracao() {
    const TveicTracao& v = MDFe.rodo.veicTracao;
    Elemento e = CreateElement("veicTracao");
    e->AppendChild(AddNode(T::tcStr, "#05", "cInt", 1, 10, 0, v.cInt, "Código interno do veículo"));
    e->AppendChild(AddNode(T::tcStr, "#06", "placa", 1, 7, 1, v.placa, "Placa do Veículo"));
    e->AppendChild(AddNode(T::tcStr, "#06a", "RENAVAM", 9, 11, 0, v.RENAVAM, "RENAVAM"));
    e->AppendChild(AddNode(T::tcInt, "#07", "tara", 1, 6, 1, v.tara, "Tara em KG"));
    e->AppendChild(AddNode(T::tcInt, "#08", "capKG", 1, 6, 0, v.capKG, "Capacidade em KG"));
    e->AppendChild(AddNode(T::tcInt, "#09", "capM3", 1, 6, 0, v.capM3, "Capacidade em m3"));
    // The owner group opens when document, registration or name is filled. The other owner fields,
    // such as IE, UF and tpProp, do not open it on their own.
    if (!v.prop.CNPJCPF.empty() || !v.prop.RNTRC.empty() || !v.prop.xNome.empty())
        e->AppendChild(Gerar_prop(v.prop));
    // Drivers exist for the tractor alone. Name and CPF are both mandatory for each one, and up to
    // 10 drivers pass without an alert.
    for (const auto& c : v.condutor) {
        Elemento cond = CreateElement("condutor");
        cond->AppendChild(
            AddNode(T::tcStr, "#19", "xNome", 2, 60, 1, c.xNome, "Razão social ou Nome"));
        cond->AppendChild(AddNode(T::tcStr, "#20", "CPF", 11, 11, 1, c.CPF, "CPF"));
        e->AppendChild(std::move(cond));
    }
    AlertaOcorrencias("#18", "condutor", v.condutor.Count(), 10);
    e->AppendChild(
        AddNode(T::tcStr, "#21", "tpRod", 2, 2, 1, dfe::TpRodadoToStr(v.tpRod), "Tipo de Rodado"));
    e->AppendChild(AddNode(T::tcStr, "#22", "tpCar", 2, 2, 1, dfe::TpCarroceriaToStr(v.tpCar),
                           "Tipo de Carroceria"));
    e->AppendChild(AddNode(T::tcStr, "#23", "UF", 2, 2, 0, v.UF, "Código IBGE da UF"));
    // The state is optional for a vehicle, so an empty value is accepted and only a filled one is
    // validated.
    if (!v.UF.empty() && !dfe::ValidarUF(v.UF))
        wAlerta("#23", "UF", "Sigla da UF", kConteudoInvalido);
    return e;
}

// Repeats the tractor's fields for each trailer, without drivers and without tpRod. The repeated
// parts are separate code, so a change to the vehicle fields usually has to be made in both
// methods.
TMDFeXmlWriter::Elementos TMDFeXmlWriter::Gerar_VeiculoReboq() {
    Elementos r;
    const auto& lista = MDFe.rodo.veicReboque;
    for (const auto& v : lista) {
        Elemento e = CreateElement("veicReboque");
        e->AppendChild(
            AddNode(T::tcStr, "#05", "cInt", 1, 10, 0, v.cInt, "Código interno do veículo"));
        e->AppendChild(AddNode(T::tcStr, "#06", "placa", 1, 7, 1, v.placa, "Placa do Veículo"));
        e->AppendChild(AddNode(T::tcStr, "#06a", "RENAVAM", 9, 11, 0, v.RENAVAM, "RENAVAM"));
        e->AppendChild(AddNode(T::tcInt, "#07", "tara", 1, 6, 1, v.tara, "Tara em KG"));
        // The capacity in kilograms is mandatory for a trailer, whereas the tractor treats it as
        // optional.
        e->AppendChild(AddNode(T::tcInt, "#08", "capKG", 1, 6, 1, v.capKG, "Capacidade em KG"));
        e->AppendChild(AddNode(T::tcInt, "#09", "capM3", 1, 6, 0, v.capM3, "Capacidade em m3"));
        // Same condition as for the tractor: document, registration or name opens the owner group.
        if (!v.prop.CNPJCPF.empty() || !v.prop.RNTRC.empty() || !v.prop.xNome.empty())
            e->AppendChild(Gerar_prop(v.prop));
        e->AppendChild(AddNode(T::tcStr, "#22", "tpCar", 2, 2, 1, dfe::TpCarroceriaToStr(v.tpCar),
                               "Tipo de Carroceria"));
        e->AppendChild(AddNode(T::tcStr, "#23", "UF", 2, 2, 0, v.UF, "Código IBGE da UF"));
        if (!v.UF.empty() && !dfe::ValidarUF(v.UF))
            wAlerta("#23", "UF", "Sigla da UF", kConteudoInvalido);
        r.push_back(std::move(e));
    }
    // Up to 3 trailers pass; a fourth is still written and the check receives 4 against 3.
    AlertaOcorrencias("#15", "veicReboque", lista.Count(), 3);
    return r;
}

// Owner of a tractor or trailer. Both callers test for document, registration or name first, so
// the group can assume that at least one of them is filled, but not which.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_prop(const Tprop& p) {
    Elemento e = CreateElement("prop");
    e->AppendChild(AddNodeCNPJCPF("#11", "#12", p.CNPJCPF));
    e->AppendChild(AddNode(T::tcStr, "#13", "RNTRC", 8, 8, 1, Digitos(p.RNTRC), kRNTRC));
    e->AppendChild(AddNode(T::tcStr, "#14", "xNome", 2, 60, 1, p.xNome, "Razão social ou Nome"));
    // The exemption word and an empty registration are written as they are, with a minimum length
    // of 0. Anything else is reduced to its digits and needs at least 2 of them. The comparison
    // with ISENTO is exact.
    if (p.IE == "ISENTO" || p.IE.empty())
        e->AppendChild(AddNode(T::tcStr, "#15", "IE", 0, 14, 1, p.IE, "Inscrição Estadual"));
    else
        e->AppendChild(
            AddNode(T::tcStr, "#15", "IE", 2, 14, 1, Digitos(p.IE), "Inscrição Estadual"));
    // The registration check runs only when the option asks for it, and it needs the owner's UF,
    // since the rules for the number differ by state.
    if (Opcoes().ValidarInscricoes && !p.IE.empty() && !dfe::ValidarIE(p.IE, p.UF))
        wAlerta("#15", "IE", "Inscrição Estadual", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcStr, "#16", "UF", 2, 2, 1, p.UF, "Código IBGE da UF"));
    // UF is mandatory for an owner, so unlike the vehicle's own UF it is validated even when
    // empty.
    if (!dfe::ValidarUF(p.UF)) wAlerta("#16", "UF", "Sigla da UF", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcStr, "#17", "tpProp", 1, 1, 1, dfe::TpPropToStr(p.tpProp),
                           "Tipo de Proprietário"));
    return e;
}

// ---- Air ----

TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_ModalAereo() {
    // The air group is the same in both layouts. Every field is mandatory except the flight date,
    // which may be missing.
    const Taereo& a = MDFe.aereo;
    Elemento e = CreateElement("aereo");
    e->AppendChild(
        AddNode(T::tcStr, "#02", "nac", 1, 4, 1, a.nac, "Marca da Nacionalidade da Aeronave"));
    e->AppendChild(
        AddNode(T::tcStr, "#03", "matr", 1, 6, 1, a.matr, "Marca da Matricula da Aeronave"));
    e->AppendChild(AddNode(T::tcStr, "#04", "nVoo", 5, 9, 1, a.nVoo, "Número do Vôo"));
    e->AppendChild(
        AddNode(T::tcStr, "#05", "cAerEmb", 3, 4, 1, a.cAerEmb, "Aeródromo de Embarque"));
    e->AppendChild(AddNode(T::tcStr, "#06", "cAerDes", 3, 4, 1, a.cAerDes, "Aeródromo de Destino"));
    e->AppendChild(AddNode(T::tcDat, "#07", "dVoo", 10, 10, 0, a.dVoo, "Data do Vôo"));
    return e;
}

// ---- Waterway ----

TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_ModalAquav() {
    // Fields shared by the layouts are written in one sequence, and the differences are handled by
    // tests at the point where the element belongs. The list groups follow the voyage data, and
    // MMSI closes the element.
    const Taquav& a = MDFe.aquav;
    Elemento e = CreateElement("aquav");
    // The ship is introduced differently by layout: 1.00 asks for the CNPJ of the shipping agency
    // and 3.00 for the irin code. The two elements exclude each other.
    if (!Layout300())
        e->AppendChild(AddNode(T::tcStr, "#02", "CNPJAgeNav", 14, 14, 1, a.CNPJAgeNav,
                               "CNPJ da Agência de Navegação"));
    else
        e->AppendChild(AddNode(T::tcStr, "#03", "irin", 1, 10, 1, a.irin,
                               "Irin do navio sempre deverá ser informado"));
    e->AppendChild(AddNode(T::tcStr, "#04", "tpEmb", 2, 2, 1, a.tpEmb, "Tipo de Embarcação"));
    e->AppendChild(AddNode(T::tcStr, "#05", "cEmbar", 1, 10, 1, a.cEmbar, "Código da Embarcação"));
    e->AppendChild(AddNode(T::tcStr, "#06", "xEmbar", 1, 60, 1, a.xEmbar, "Nome da Embarcação"));
    // The tag nViag is filled from the model field nViagem; the names differ, so a search for one
    // does not find the other.
    e->AppendChild(AddNode(T::tcStr, "#07", "nViag", 1, 10, 1, a.nViagem, "Número da Viagem"));
    e->AppendChild(
        AddNode(T::tcStr, "#08", "cPrtEmb", 1, 5, 1, a.cPrtEmb, "Código do Porto de Embarque"));
    e->AppendChild(
        AddNode(T::tcStr, "#09", "cPrtDest", 1, 5, 1, a.cPrtDest, "Código do Porto de Destino"));
    // Transshipment port and navigation type come between the ports and the terminals, and are
    // absent in 1.00.
    if (Layout300()) {
        e->AppendChild(
            AddNode(T::tcStr, "#10", "prtTrans", 1, 60, 0, a.prtTrans, "Porto de Transbordo"));
        e->AppendChild(AddNode(T::tcStr, "#11", "tpNav", 1, 1, 0, dfe::TpNavegacaoToStr(a.tpNav),
                               "Tipo de Navegação"));
    }
    // Loading terminals go before unloading terminals, and each list has its own limit of 5.
    for (const auto& t : a.infTermCarreg) {
        Elemento g = CreateElement("infTermCarreg");
        g->AppendChild(AddNode(T::tcStr, "#13", "cTermCarreg", 1, 8, 1, t.cTermCarreg,
                               "Código do Terminal de Carregamento"));
        g->AppendChild(AddNode(T::tcStr, "#14", "xTermCarreg", 1, 60, 1, t.xTermCarreg,
                               "Nome do Terminal de Carregamento"));
        e->AppendChild(std::move(g));
    }
    AlertaOcorrencias("#12", "infTermCarreg", a.infTermCarreg.Count(), 5);
    for (const auto& t : a.infTermDescarreg) {
        Elemento g = CreateElement("infTermDescarreg");
        g->AppendChild(AddNode(T::tcStr, "#16", "cTermDescarreg", 1, 8, 1, t.cTermDescarreg,
                               "Código do Terminal de Descarregamento"));
        g->AppendChild(AddNode(T::tcStr, "#17", "xTermDescarreg", 1, 60, 1, t.xTermDescarreg,
                               "Nome do Terminal de Descarregamento"));
        e->AppendChild(std::move(g));
    }
    AlertaOcorrencias("#15", "infTermDescarreg", a.infTermDescarreg.Count(), 5);
    // Vessels of the convoy, up to 30. The barge name is added in 3.00, where it is mandatory, and
    // in 1.00 the code stands alone.
    for (const auto& c : a.infEmbComb) {
        Elemento g = CreateElement("infEmbComb");
        g->AppendChild(AddNode(T::tcStr, "#18", "cEmbComb", 1, 10, 1, c.cEmbComb,
                               "Código da Embarcação do comboio"));
        if (Layout300())
            g->AppendChild(
                AddNode(T::tcStr, "#19", "xBalsa", 1, 60, 1, c.xBalsa, "Identificador da Balsa"));
        e->AppendChild(std::move(g));
    }
    AlertaOcorrencias("#18", "infEmbComb", a.infEmbComb.Count(), 30);
    // Empty cargo units are written in both layouts, with the identification before the type, the
    // reverse of the order used under infUnidTransp.
    for (const auto& u : a.infUnidCargaVazia) {
        Elemento g = CreateElement("infUnidCargaVazia");
        g->AppendChild(AddNode(T::tcStr, "#21", "idUnidCargaVazia", 1, 20, 1, u.idUnidCargaVazia,
                               "Identificação da Unidade de Carga"));
        g->AppendChild(AddNode(T::tcStr, "#22", "tpUnidCargaVazia", 1, 1, 1,
                               dfe::UnidCargaToStr(u.tpUnidCargaVazia),
                               "Tipo de Unidade de Carga"));
        e->AppendChild(std::move(g));
    }
    AlertaOcorrencias("#20", "infUnidCargaVazia", a.infUnidCargaVazia.Count(), 990);
    // Empty transport units are limited to 3.00. The size check sits inside the test as well, so a
    // 1.00 document raises no alert for a list that it does not write.
    if (Layout300()) {
        for (const auto& u : a.infUnidTranspVazia) {
            Elemento g = CreateElement("infUnidTranspVazia");
            g->AppendChild(AddNode(T::tcStr, "#24", "idUnidTranspVazia", 1, 20, 1,
                                   u.idUnidTranspVazia, "Identificação da Unidade de Transporte"));
            g->AppendChild(AddNode(T::tcStr, "#25", "tpUnidTranspVazia", 1, 1, 1,
                                   dfe::UnidTranspToStr(u.tpUnidTranspVazia),
                                   "Tipo de Unidade de Transporte"));
            e->AppendChild(std::move(g));
        }
        AlertaOcorrencias("#23", "infUnidTranspVazia", a.infUnidTranspVazia.Count(), 990);
    }
    // MMSI is optional and not tied to a layout; it has to stay after the lists.
    e->AppendChild(
        AddNode(T::tcStr, "#11", "MMSI", 1, 9, 0, a.MMSI, "Maritime Mobile Service Identify"));
    return e;
}

// ---- Rail ----

TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_ModalFerrov() {
    // Train data goes into its own trem element, followed by one vag element per wagon as its
    // sibling.
    const Tferrov& f = MDFe.ferrov;
    Elemento e = CreateElement("ferrov");
    Elemento trem = CreateElement("trem");
    trem->AppendChild(AddNode(T::tcStr, "#03", "xPref", 1, 10, 1, f.xPref, "Prefixo do Trem"));
    // The release time is optional, and NoDataHora gives it the form of the current layout, with a
    // UTC offset in 3.00 and without one in 1.00.
    trem->AppendChild(
        NoDataHora("#04", "dhTrem", 0, f.dhTrem, "Data e Hora de liberação do Trem na origem"));
    trem->AppendChild(AddNode(T::tcStr, "#05", "xOri", 1, 3, 1, f.xOri, "Origem do Trem"));
    trem->AppendChild(AddNode(T::tcStr, "#06", "xDest", 1, 3, 1, f.xDest, "Destino do Trem"));
    // The wagon count is copied from the model and not derived from the vag list below, so the two
    // have to be kept equal by whoever fills the model.
    trem->AppendChild(
        AddNode(T::tcInt, "#07", "qVag", 1, 3, 1, f.qVag, "Quantidade de vagões carregados"));
    e->AppendChild(std::move(trem));
    for (const auto& v : f.vag) {
        Elemento g = CreateElement("vag");
        // This test looks at the version number through Versao300OuMais, not at Layout300 like the
        // other groups. The two weights and the wagon type must precede the series, so the test
        // stands at the start of the wagon.
        if (Versao300OuMais()) {
            g->AppendChild(AddNode(T::tcDe3, "#09", "pesoBC", 1, 7, 1, v.pesoBC, "****"));
            g->AppendChild(AddNode(T::tcDe3, "#10", "pesoR", 1, 7, 1, v.pesoR, "****"));
            g->AppendChild(AddNode(T::tcStr, "#11", "tpVag", 1, 3, 0, v.tpVag, "****"));
        }
        g->AppendChild(AddNode(T::tcStr, "#12", "serie", 3, 3, 1, v.serie, "Número de série"));
        g->AppendChild(
            AddNode(T::tcInt, "#13", "nVag", 1, 8, 1, v.nVag, "Número de Identificação do vagão"));
        g->AppendChild(
            AddNode(T::tcInt, "#14", "nSeq", 1, 3, 0, v.nSeq, "Sequência do vagão na composição"));
        g->AppendChild(AddNode(T::tcDe3, "#15", "TU", 1, 7, 1, v.TU, "Tonelada Útil"));
        e->AppendChild(std::move(g));
    }
    // The limit of 990 applies to the wagons of the train; it is checked once, after the loop has
    // written them.
    AlertaOcorrencias("#08", "vag", f.vag.Count(), 990);
    return e;
}

}  // namespace mdfe
