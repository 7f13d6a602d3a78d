/*
 * Builds the texts the NF-e DANFE and the NFC-e receipt print for item details, the
 * additional-data box and payments. An item's text starts in ManterinfAdProd, which joins the base
 * class text with the approximate tax and the vehicle, medicine, batch, weapon and fuel blocks.
 * The box text starts in ManterInformacoesDadosAdicionais, which joins the document-level blocks
 * and turns the line-break token into CRLF as its last step. A block that does not apply returns
 * an empty string, so the callers concatenate without testing. The option fields and Det* sets
 * decide what is written, so they must be set before the texts are requested.
 */
#include "nfe/printouts/danfe/fdk_nfe_danfe_class.h"

#include "dfe/campo_util.h"
#include "dfe/chave_acesso.h"
#include "dfe/conversao_dfe_antigo.h"
#include "platform/util/cnpj_cpf.h"
#include "platform/util/data_hora.h"
#include "platform/util/formatos.h"

namespace printouts {

namespace {

// Guards each access to Det by item index. With three items, 0 to 2 pass, while -1 and 3 fail and
// the caller returns an empty text instead of reading outside the collection.
bool ItemValido(const nfe::TNFe& n, int i) {
    return i >= 0 && i < n.Det.Count();
}

std::string DataTexto(platform::TDateTime d) {
    return platform::FormatDateTime("dd/mm/yyyy", d);
}
// In this format minutes are "nn", because "mm" already means the month.
std::string DataHoraTexto(platform::TDateTime d) {
    return platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", d);
}

// One field of a detail text: label, value and the separator.
struct Campos {
    // The order of these two members matters: the item methods initialize the struct by position,
    // separator first and starting text second.
    std::string sep, texto;
    void Add(const std::string& rotulo, const std::string& valor) { texto += rotulo + valor + sep; }
};

}  // namespace

// Leaving ptPersonalizado discards the custom percentage, so a stale value cannot come back when
// that mode is chosen again later.
void TFdkNFeDANFEClass::SetTributosPercentual(TfisPercentualTributos valor) {
    tributosPercentual_ = valor;
    if (valor != TfisPercentualTributos::ptPersonalizado) tributosPersonalizado_ = 0;
}

// The mode has to be set before the value. Calling this with 12.5 while the mode is
// ptValorProdutos stores 0, and switching to ptPersonalizado afterwards does not recover the 12.5.
void TFdkNFeDANFEClass::SetTributosPercentualPersonalizado(double valor) {
    tributosPersonalizado_ =
        tributosPercentual_ == TfisPercentualTributos::ptPersonalizado ? valor : 0;
}

// The approximate tax text has its own switch and is added even when ImprimeDetalhamentoEspecifico
// is off. The product-specific blocks follow in a fixed order, and as those methods are virtual,
// an override in a derived class takes part here.
std::string TFdkNFeDANFEClass::ManterinfAdProd(const nfe::TNFe& ANFe, int inItem) const {
    std::string r =
        TFdkDFeDANFeReport::ManterinfAdProd(ANFe, inItem) + ManterValAprox(ANFe, inItem);
    if (ImprimeDetalhamentoEspecifico)
        r += ManterVeiculos(ANFe, inItem) + ManterMedicamentos(ANFe, inItem) +
             ManterRastro(ANFe, inItem) + ManterArma(ANFe, inItem) +
             ManterCombustivel(ANFe, inItem);
    return r;
}

std::string TFdkNFeDANFEClass::ManterVeiculos(const nfe::TNFe& ANFe, int inItem) const {
    if (!ItemValido(ANFe, inItem)) return "";
    const auto& v = ANFe.Det[inItem].Prod.veicProd;
    // The chassis is what tells whether the item carries vehicle data. Without it the block is
    // left out, whatever the other vehicle fields hold.
    if (v.chassi.empty()) return "";
    // The text starts with a separator, which detaches the block from whatever precedes it, and
    // Add closes each field with another. With ";" as separator, a chassis X and a colour Y give
    // ";CHASSI: X;NOME DA COR: Y;".
    Campos c{SeparadorDetalhamentos(), SeparadorDetalhamentos()};
    // Membership in DetVeiculos decides whether a field is printed; the sequence of the tests
    // below decides its position. A selected field is added even when its value is empty, leaving
    // just the label.
    auto tem = [&](TDetVeiculo d) { return DetVeiculos.count(d) > 0; };
    using D = TDetVeiculo;
    if (tem(D::dv_tpOp)) c.Add("TIPO DA OPERAÇÃO: ", nfe::VeiculosTipoOperStr(v.tpOP));
    if (tem(D::dv_chassi)) c.Add("CHASSI: ", v.chassi);
    if (tem(D::dv_cCor)) c.Add("CÓDIGO DA COR: ", v.cCor);
    if (tem(D::dv_xCor)) c.Add("NOME DA COR: ", v.xCor);
    if (tem(D::dv_pot)) c.Add("POTÊNCIA DO MOTOR: ", v.pot);
    if (tem(D::dv_cilin)) c.Add("CILINDRADAS: ", v.Cilin);
    if (tem(D::dv_pesoL)) c.Add("PESO LÍQUIDO: ", v.pesoL);
    if (tem(D::dv_pesoB)) c.Add("PESO BRUTO: ", v.pesoB);
    if (tem(D::dv_nSerie)) c.Add("NÚMERO DE SÉRIE: ", v.nSerie);
    if (tem(D::dv_tpComb)) c.Add("COMBUSTÍVEL: ", nfe::VeiculosCombustivelStr(v.tpComb));
    if (tem(D::dv_nMotor)) c.Add("NÚMERO DO MOTOR: ", v.nMotor);
    if (tem(D::dv_CMT)) c.Add("CAP. MÁX. TRAÇÃO: ", v.CMT);
    if (tem(D::dv_dist)) c.Add("DISTÂNCIA ENTRE EIXOS: ", v.dist);
    if (tem(D::dv_anoMod)) c.Add("ANO DO MODELO: ", std::to_string(v.anoMod));
    if (tem(D::dv_anoFab)) c.Add("ANO DE FABRICAÇÃO: ", std::to_string(v.anoFab));
    if (tem(D::dv_tpPint)) c.Add("TIPO DE PINTURA: ", v.tpPint);
    if (tem(D::dv_tpVeic)) c.Add("TIPO DE VEÍCULO: ", nfe::VeiculosTipoStr(v.tpVeic));
    if (tem(D::dv_espVeic)) c.Add("ESPÉCIE DO VEÍCULO: ", nfe::VeiculosEspecieStr(v.espVeic));
    if (tem(D::dv_VIN)) c.Add("VIN (CHASSI): ", nfe::VeiculosVinStr(v.VIN));
    if (tem(D::dv_condVeic)) c.Add("CONDIÇÃO DO VEÍCULO: ", nfe::VeiculosCondicaoStr(v.condVeic));
    if (tem(D::dv_cMod)) c.Add("CÓDIGO MARCA MODELO: ", v.cMod);
    if (tem(D::dv_cCorDENATRAN))
        c.Add("CÓDIGO COR DENATRAN: ", nfe::VeiculosCorDENATRANStr(v.cCorDENATRAN));
    if (tem(D::dv_lota)) c.Add("CAPACIDADE MÁXIMA DE LOTAÇÃO: ", std::to_string(v.lota));
    if (tem(D::dv_tpRest)) c.Add("RESTRIÇÃO: ", nfe::VeiculosRestricaoStr(v.tpRest));
    return c.texto;
}

std::string TFdkNFeDANFEClass::ManterMedicamentos(const nfe::TNFe& ANFe, int inItem) const {
    if (!ItemValido(ANFe, inItem)) return "";
    const auto& meds = ANFe.Det[inItem].Prod.med;
    if (meds.Count() == 0) return "";
    Campos c{SeparadorDetalhamentos(), SeparadorDetalhamentos()};
    auto tem = [&](TDetMedicamento d) { return DetMedicamentos.count(d) > 0; };
    for (int i = 0; i < meds.Count(); ++i) {
        const auto& m = meds[i];
        // Layouts before 4.00 carry batch, quantity and dates inside the medicine group. From 4.00
        // on that group has the ANVISA registration instead, and batches come from the rastro
        // group, printed by ManterRastro.
        if (ANFe.infNFe.Versao < 4) {
            if (tem(TDetMedicamento::dm_nLote)) c.Add("LOTE: ", m.nLote);
            if (tem(TDetMedicamento::dm_qLote)) c.Add("QTD: ", TextoDecimais(m.qLote, 3));
            if (tem(TDetMedicamento::dm_dFab)) c.Add("FAB: ", platform::DateToStr(m.dFab));
            if (tem(TDetMedicamento::dm_dVal)) c.Add("VAL: ", platform::DateToStr(m.dVal));
        } else {
            // No DetMedicamentos member controls this field, so it appears for each medicine of a
            // 4.00 document.
            c.Add("Registro ANVISA ", m.cProdANVISA);
        }
        // The maximum consumer price exists in both layouts, hence its place after the version
        // branch. Zero counts as not informed and is skipped.
        if (tem(TDetMedicamento::dm_vPMC) && m.vPMC > Currency())
            c.Add("PMC: R$", TextoMoeda(m.vPMC));
    }
    return c.texto;
}

std::string TFdkNFeDANFEClass::ManterArma(const nfe::TNFe& ANFe, int inItem) const {
    if (!ItemValido(ANFe, inItem)) return "";
    const auto& armas = ANFe.Det[inItem].Prod.arma;
    if (armas.Count() == 0) return "";
    Campos c{SeparadorDetalhamentos(), SeparadorDetalhamentos()};
    auto tem = [&](TDetArmamento d) { return DetArmamentos.count(d) > 0; };
    // An item can list several weapons. Their fields run on in one text, so the repeated labels
    // are what shows where the next weapon begins.
    for (int i = 0; i < armas.Count(); ++i) {
        const auto& a = armas[i];
        if (tem(TDetArmamento::da_tpArma)) c.Add("TIPO DE ARMA: ", nfe::ArmaTipoStr(a.tpArma));
        if (tem(TDetArmamento::da_nSerie)) c.Add("No. SÉRIE ARMA: ", a.nSerie);
        if (tem(TDetArmamento::da_nCano)) c.Add("No. SÉRIE CANO: ", a.nCano);
        if (tem(TDetArmamento::da_descr)) c.Add("DESCRIÇÃO ARMA: ", a.descr);
    }
    return c.texto;
}

std::string TFdkNFeDANFEClass::ManterCombustivel(const nfe::TNFe& ANFe, int inItem) const {
    if (!ItemValido(ANFe, inItem)) return "";
    const auto& comb = ANFe.Det[inItem].Prod.comb;
    // A positive ANP product code marks the item as fuel; zero or less means there is no fuel
    // group to print.
    if (comb.cProdANP <= 0) return "";
    Campos c{SeparadorDetalhamentos(), SeparadorDetalhamentos()};
    auto tem = [&](TDetCombustivel d) { return DetCombustiveis.count(d) > 0; };
    using D = TDetCombustivel;
    if (tem(D::dc_cProdANP)) c.Add("CÓD. PRODUTO ANP: ", std::to_string(comb.cProdANP));
    // Optional fields are tested for content as well as selection, so that no label is printed
    // without a value.
    if (tem(D::dc_CODIF) && !comb.CODIF.empty()) c.Add("AUTORIZAÇÃO/CODIF: ", comb.CODIF);
    if (tem(D::dc_qTemp) && comb.qTemp > Currency())
        c.Add("QTD. FATURADA TEMP. AMBIENTE: ", TextoDecimais(comb.qTemp, 4));
    if (tem(D::dc_UFCons)) c.Add("UF DE CONSUMO: ", comb.UFcons);
    // The three CIDE fields depend on a positive base quantity. With a base of zero, the rate and
    // amount are not printed even if selected.
    if (comb.CIDE.qBCProd > Currency()) {
        if (tem(D::dc_qBCProd))
            c.Add("BASE DE CÁLCULO CIDE: ", TextoDecimais(comb.CIDE.qBCProd, 4));
        if (tem(D::dc_vAliqProd)) c.Add("ALÍQUOTA CIDE: ", TextoDecimais(comb.CIDE.vAliqProd, 4));
        if (tem(D::dc_vCIDE)) c.Add("VALOR CIDE: ", TextoMoeda(comb.CIDE.vCIDE));
    }
    const auto& e = comb.encerrante;
    // A nozzle number above zero marks the pump meter readings as present. This part ignores
    // DetCombustiveis: once present, nozzle, tank and both readings are printed, and the pump only
    // when it has a number.
    if (e.nBico > 0) {
        // An empty value turns the field into a plain heading for the readings that follow.
        c.Add("ENCERRANTE", "");
        c.Add("BICO: ", std::to_string(e.nBico));
        if (e.nBomba > 0) c.Add("BOMBA: ", std::to_string(e.nBomba));
        c.Add("TANQUE: ", std::to_string(e.nTanque));
        c.Add("NO INÍCIO: ", TextoDecimais(e.vEncIni, 3));
        c.Add("NO FINAL: ", TextoDecimais(e.vEncFin, 3));
    }
    return c.texto;
}

std::string TFdkNFeDANFEClass::ManterRastro(const nfe::TNFe& ANFe, int inItem) const {
    // An empty DetRastros ends here too. Going on would return a lone separator, since the text is
    // started with one before any field is tested.
    if (!ItemValido(ANFe, inItem) || DetRastros.empty()) return "";
    const auto& rastros = ANFe.Det[inItem].Prod.rastro;
    if (rastros.Count() == 0) return "";
    Campos c{SeparadorDetalhamentos(), SeparadorDetalhamentos()};
    auto tem = [&](TDetRastro d) { return DetRastros.count(d) > 0; };
    for (int i = 0; i < rastros.Count(); ++i) {
        const auto& r = rastros[i];
        if (tem(TDetRastro::dr_nLote)) c.Add("LOTE: ", r.nLote);
        if (tem(TDetRastro::dr_qLote)) c.Add("QTD: ", TextoDecimais(r.qLote, 3));
        if (tem(TDetRastro::dr_dFab)) c.Add("FAB: ", DataTexto(r.dFab));
        if (tem(TDetRastro::dr_dVal)) c.Add("VAL: ", DataTexto(r.dVal));
        // The aggregation code is optional, so an empty one is dropped even when selected.
        if (tem(TDetRastro::dr_cAgreg) && !r.cAgreg.empty()) c.Add("C.AGREGAÇÃO: ", r.cAgreg);
    }
    return c.texto;
}

std::string TFdkNFeDANFEClass::ManterValAprox(const nfe::TNFe& ANFe, int inItem) const {
    if (!ExibeTotalTributosItem || !ItemValido(ANFe, inItem)) return "";
    const auto& d = ANFe.Det[inItem];
    // Zero tax means nothing to declare, so the whole phrase is omitted rather than printed with a
    // zero amount.
    if (d.Imposto.vTotTrib == Currency()) return "";
    std::string r =
        SeparadorDetalhamentos() + "Val Aprox Tributos: " + TextoMoeda(d.Imposto.vTotTrib);
    // The percentage is taken over the product value unless ptValorNF widens the base to the
    // item's share of the invoice total. For tax 30 and product 200 it is 30 * 100 / 200 = 15;
    // with freight 20 and IPI 20 the ptValorNF base is 240 and the result 12.5.
    Currency base = d.Prod.vProd;
    if (TributosPercentual() == TfisPercentualTributos::ptValorNF)
        base = d.Prod.vProd + d.Prod.vFrete + d.Prod.vOutro + d.Prod.vSeg + d.Imposto.IPI.vIPI +
               d.Imposto.ICMS.vICMSST;
    // A zero base would divide by zero, so in that case the amount stands without a percentage.
    if (base != Currency())
        r += " (" + TextoMoeda(d.Imposto.vTotTrib.ParaDouble() * 100 / base.ParaDouble()) + "%)";
    return r;
}

// Gives the percentage for document totals. With tax 18, products 120 and invoice 150,
// ptValorProdutos gives 15 and ptValorNF gives 12, while ptPersonalizado ignores all three
// arguments and returns the stored value. A base that is zero or negative gives 0.
double TFdkNFeDANFEClass::ManterVTribPerc(double dVTotTrib, double dVProd, double dVNF) const {
    switch (TributosPercentual()) {
        case TfisPercentualTributos::ptValorProdutos:
            return dVProd > 0 ? dVTotTrib * 100 / dVProd : 0;
        case TfisPercentualTributos::ptValorNF:
            return dVNF > 0 ? dVTotTrib * 100 / dVNF : 0;
        case TfisPercentualTributos::ptPersonalizado:
            return TributosPercentualPersonalizado();
    }
    // Reached only if the mode holds a value outside the enumeration.
    return 0;
}

// The unit of the result depends on ImprimeDescPorPercentual: money when off, a percentage of the
// gross item value when on. A discount of 5 on 2 units at 10 gives 5 * 100 / 20 = 25.
double TFdkNFeDANFEClass::ManterVDesc(Currency dvDesc, double dVUnCom, double dQCom) const {
    if (!ImprimeDescPorPercentual) return dvDesc.ParaDouble();
    if (dvDesc <= Currency()) return 0;
    // Both factors must be positive, which keeps the divisor above zero; otherwise the percentage
    // falls back to 0.
    if (dVUnCom > 0 && dQCom > 0) return dvDesc.ParaDouble() * 100 / (dVUnCom * dQCom);
    return 0;
}

// With idaiComValor a zero or negative amount hides the column. The final return covers values
// outside the enumeration and keeps the column visible.
bool TFdkNFeDANFEClass::ManterColunaDesconto(Currency AValor) const {
    switch (ImprimeDescAcrescItem) {
        case TfisImprimeDescAcrescItem::idaiSempre:
            return true;
        case TfisImprimeDescAcrescItem::idaiNunca:
            return false;
        case TfisImprimeDescAcrescItem::idaiComValor:
            return AValor > Currency();
    }
    return true;
}

// Appends one value to a running list. Starting empty, "CTe Ref.:" with "(A)" and then "(B)" gives
// "CTe Ref.:(A), (B)"; a following "NF Ref.:" with "(C)" adds ", NF Ref.:(C)". The prefix is
// searched for anywhere in the text, so a new prefix must not be contained in another prefix or in
// a value.
void MontaLadoALado(std::string& texto, const std::string& prefixo, const std::string& valor) {
    if (texto.empty())
        texto = prefixo;
    else if (texto.find(prefixo) != std::string::npos)
        texto += ", ";
    else
        texto += ", " + prefixo;
    texto += valor;
}

std::string TFdkNFeDANFEClass::ManterDocreferenciados(const nfe::TNFe& ANFe) const {
    const auto& refs = ANFe.Ide.NFref;
    if (!ExibeDadosDocReferenciados || refs.Count() == 0) return "";
    std::string r;
    for (int i = 0; i < refs.Count(); ++i) {
        const auto& ref = refs[i];
        if (!ref.refNFe.empty()) {
            // Characters 21 and 22 of an access key hold the document model, after state, year and
            // month, and CNPJ (2 + 4 + 14 = 20). The length test keeps substr within the string,
            // and a shorter key is labelled as NFe.
            const std::string modelo = ref.refNFe.size() >= 22 ? ref.refNFe.substr(20, 2) : "";
            const char* prefixo = modelo == "59"   ? "CFe-SAT Ref.:"
                                  : modelo == "65" ? "NFCe Ref.:"
                                                   : "NFe Ref.:";
            MontaLadoALado(r, prefixo, "(" + dfe::FormatarChaveAcesso(ref.refNFe) + ")");
        }
        // The tests are independent rather than chained, so an entry with several kinds of
        // reference filled in contributes each of them. Every kind has its own sign of presence: a
        // key, an ECF model, a CNPJ or a number above zero.
        if (!ref.refCTe.empty())
            MontaLadoALado(r, "CTe Ref.:", "(" + dfe::FormatarChaveAcesso(ref.refCTe) + ")");
        if (ref.RefECF.modelo != nfe::TfisECFModRef::ECFModRefVazio)
            MontaLadoALado(r, "ECF Ref.:",
                           "(modelo: " + nfe::ECFModRefToStr(ref.RefECF.modelo) +
                               " ECF: " + ref.RefECF.nECF + " COO: " + ref.RefECF.nCOO + ")");
        if (!ref.RefNF.CNPJ.empty())
            MontaLadoALado(r, "NF Ref.:",
                           "(série: " + std::to_string(ref.RefNF.serie) +
                               " número: " + std::to_string(ref.RefNF.nNF) +
                               " emit: " + platform::FormatarCNPJ(ref.RefNF.CNPJ) +
                               " modelo: " + std::to_string(ref.RefNF.modelo) + ")");
        if (ref.RefNFP.nNF > 0)
            MontaLadoALado(
                r, "NFP Ref.:",
                "(série: " + std::to_string(ref.RefNFP.serie) +
                    " número: " + std::to_string(ref.RefNFP.nNF) + " modelo: " + ref.RefNFP.modelo +
                    " emit: " + platform::FormatarCNPJouCPF(ref.RefNFP.CNPJCPF) +
                    " IE: " + ref.RefNFP.IE + " UF: " + dfe::CUFtoUF(ref.RefNFP.cUF) + ")");
    }
    // The separator closes the list only when something was written, so entries without usable
    // data leave no blank gap in the box.
    if (!r.empty()) r += SeparadorDetalhamentos();
    return r;
}

// Chooses the notice from the emission type. DPEC has a wording of its own with start time and
// reason, the other listed contingency types share one sentence, and any type not listed, normal
// emission included, gives no notice.
std::string TFdkNFeDANFEClass::ManterContingencia(const nfe::TNFe& ANFe) const {
    using T = dfe::TFdkTipoEmissao;
    const std::string lb = CaractereQuebraDeLinha();
    switch (ANFe.Ide.tpEmis) {
        case T::teContingencia:
        case T::teSCAN:
        case T::teFSDA:
        case T::teSVCAN:
        case T::teSVCRS:
        case T::teSVCSP:
        case T::teOffLine:
            return "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS" + lb;
        case T::teDPEC:
            return "DANFE IMPRESSO EM CONTINGÊNCIA - DPEC REGULARMENTE RECEBIDA PELA RECEITA "
                   "FEDERAL DO BRASIL" +
                   lb + "DATA/HORA INÍCIO: " +
                   (ANFe.Ide.dhCont == 0 ? std::string(" ")
                                         : platform::DateTimeToStr(ANFe.Ide.dhCont)) +
                   lb + "MOTIVO CONTINGÊNCIA: " + (ANFe.Ide.xJust.empty() ? " " : ANFe.Ide.xJust) +
                   lb;
        default:
            return "";
    }
}

std::string TFdkNFeDANFEClass::ManterProtocolo(const nfe::TNFe& ANFe) const {
    using T = dfe::TFdkTipoEmissao;
    // The protocol is written only for these two contingency types, and only once status 100, use
    // authorized, has been received.
    if ((ANFe.Ide.tpEmis == T::teContingencia || ANFe.Ide.tpEmis == T::teFSDA) &&
        ANFe.procNFe.cStat == 100)
        return "PROTOCOLO DE AUTORIZAÇÃO DE USO: " + ANFe.procNFe.nProt + " " +
               DataHoraTexto(ANFe.procNFe.dhRecbto) + CaractereQuebraDeLinha();
    return "";
}

std::string TFdkNFeDANFEClass::ManterSuframa(const nfe::TNFe& ANFe) const {
    if (!ANFe.Dest.ISUF.empty() && ExibeDadosInscricaoSuframa)
        return "INSCRIÇÃO SUFRAMA: " + ANFe.Dest.ISUF + CaractereQuebraDeLinha();
    return "";
}

std::string TFdkNFeDANFEClass::ManterPagamentos(const nfe::TNFe& ANFe) const {
    // Payments belong in this box only with eipAdicionais; the other settings leave the text
    // empty.
    if (ExibeCampoDePagamento != TfisInformacoesDePagamento::eipAdicionais || ANFe.pag.Count() == 0)
        return "";
    std::string r;
    for (int i = 0; i < ANFe.pag.Count(); ++i) {
        const auto& p = ANFe.pag[i];
        // The prefix carries the opening parenthesis and is written once, so two payments read
        // "Pagamento(s): (X R$1, Y R$2)". The closing parenthesis is added after the loop.
        MontaLadoALado(r, "Pagamento(s): (",
                       nfe::FormaPagamentoToDescricao(p.tPag, p.xPag) + " R$" + TextoMoeda(p.vPag));
    }
    if (!r.empty()) r += ")" + SeparadorDetalhamentos();
    return r;
}

std::string TFdkNFeDANFEClass::ManterInformacoesDadosAdicionais(const nfe::TNFe& ANFe) const {
    // The taxpayer's complementary text ends without a break of its own: the
    // contingency notice after it starts on its own line, not glued to its last word.
    std::string compl_ = ManterInfCompl(ANFe);
    const std::string contingencia = ManterContingencia(ANFe);
    const std::string lb = CaractereQuebraDeLinha();
    // The size test comes first because subtracting a longer break from a shorter text would wrap
    // around the unsigned size and make compare throw. A text that already ends in a break gets no
    // second one.
    if (!compl_.empty() && !contingencia.empty() &&
        (compl_.size() < lb.size() ||
         compl_.compare(compl_.size() - lb.size(), lb.size(), lb) != 0))
        compl_ += lb;
    // This sequence is the printed order: protocol first, contingency notice last, right after the
    // complementary text prepared above.
    const std::string r = ManterProtocolo(ANFe) + ManterSuframa(ANFe) + ManterPagamentos(ANFe) +
                          ManterDocreferenciados(ANFe) + ManterInfAdFisco(ANFe) +
                          ManterObsFisco(ANFe) + ManterProcreferenciado(ANFe) +
                          ManterInfContr(ANFe) + compl_ + contingencia;
    // Replacing after the join covers all blocks at once, so each of them must use
    // CaractereQuebraDeLinha for its breaks.
    return dfe::campo::Substituir(r, CaractereQuebraDeLinha(), kCRLF);
}

std::string TFdkNFeDANFEClass::NumeroDocumento(int nNF) const {
    return FormatarNumeroDocumento ? platform::FormatFloat("000,000,000", nNF)
                                   : std::to_string(nNF);
}

// ---- NFC-e

void TFdkNFeDANFCEClass::SetImprimeEmUmaLinha(bool valor) {
    umaLinha_ = valor;
    if (valor) duasLinhas_ = false;
}

void TFdkNFeDANFCEClass::SetImprimeEmDuasLinhas(bool valor) {
    duasLinhas_ = valor;
    if (valor) umaLinha_ = false;
}

std::string TFdkNFeDANFCEClass::ManterDescricaoPagamentos(
    const nfe::TpagCollectionItem& aPagto) const {
    try {
        // A card brand beyond bcOutros has no description to look up and is shown as blank
        // instead.
        const bool marcaConhecida =
            static_cast<int>(aPagto.tBand) <= static_cast<int>(nfe::TfisBandeiraCartao::bcOutros);
        const std::string bandeira =
            marcaConhecida ? nfe::BandeiraCartaoToDescStr(aPagto.tBand) : "";
        const std::string aut = aPagto.cAut.empty() ? "" : "- Aut: " + aPagto.cAut;
        std::string r;
        // Type and brand each end with a space so that the next part can follow directly; the
        // authorization brings its own leading dash and is empty when the payment has no code.
        if (DescricaoPagamentos.count(TDescricaoPagamento::icaTipo))
            r += nfe::FormaPagamentoToDescricao(aPagto.tPag, aPagto.xPag) + " ";
        if (DescricaoPagamentos.count(TDescricaoPagamento::icaBandeira)) r += bandeira + " ";
        if (DescricaoPagamentos.count(TDescricaoPagamento::icaAutorizacao)) r += aut;
        return r;
    } catch (const std::exception&) {
        // If building the description throws, the receipt still shows the payment type, even when
        // DescricaoPagamentos does not select it.
        return nfe::FormaPagamentoToDescricao(aPagto.tPag, aPagto.xPag) + " ";
    }
}

}  // namespace printouts
