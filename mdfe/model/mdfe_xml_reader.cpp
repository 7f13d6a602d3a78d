/*
 * Turns the XML text of a manifest, bare or wrapped together with its protocol, into the fields of
 * a TMDFe. LerXml loads the text, finds infMDFe and passes it to Ler_InfMDFe, which gives the
 * groups to their own readers; these share a few helpers for text, numbers, dates, codes and
 * lists. Two values steer later steps and must be read first: versao before ide, and ide.modal
 * before infModal. The readers of single groups return at once when their element is missing and
 * leave the target fields as they were, so a target that is used again can keep earlier values.
 */
#include "mdfe/model/mdfe_xml_reader.h"

#include <string_view>
#include <vector>

#include "dfe/campo_util.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fdk_xml_base.h"
#include "platform/util/data_hora.h"
#include "platform/util/fdk_exception.h"
#include "platform/util/formatos.h"

namespace mdfe {

namespace {

using No = dfe::TFdkXmlNode;
using T = dfe::TFdkTipoCampo;

// Children by their exact local name, whatever the prefix.
const No* F(const No* pai, const char* nome) {
    // A null parent gives null, so lookups can be chained: F(F(raiz, "protMDFe"), "infProt") is
    // null when either level is missing.
    return pai ? pai->Childrens().FindAnyNs(nome) : nullptr;
}
// A null parent gives an empty array, so a loop over the result simply does nothing.
dfe::TFdkXmlNodeArray L(const No* pai, const char* nome) {
    return pai ? pai->Childrens().FindAllAnyNs(nome) : dfe::TFdkXmlNodeArray{};
}

// The trimmed text (what the foundation's text kind gives, without the copies
// through a variant: a manifest may hold tens of thousands of keys).
std::string Txt(const No* pai, const char* nome) {
    // A missing element and an empty one both give an empty text; callers that must tell them
    // apart have to use F.
    const No* n = F(pai, nome);
    return n ? dfe::campo::Trim(n->Content()) : std::string();
}
// Only the digits count; none, or too many for 32 bits, read 0.
int Int(const No* pai, const char* nome) {
    return dfe::ObterConteudoTag(F(pai, nome), T::tcInt).AsInteger();
}
// "." or "," as decimal point, the last one wins; no number reads 0.
double Dbl(const No* pai, const char* nome) {
    return dfe::ObterConteudoTag(F(pai, nome), T::tcDe6).AsDouble();
}
// The wall-clock time as written (offset dropped); a text that is no date raises.
TDateTime Dat(const No* pai, const char* nome) {
    return dfe::ObterConteudoTag(F(pai, nome), T::tcDatHor).AsDateTime();
}
// Takes the group's own node and no field name, unlike the helpers above, since the number may
// stand under either of two element names.
std::string CNPJCPF(const No* no) {
    return dfe::ObterConteudoTagCNPJCPF(no);
}
// A code through its table; an unknown one gives the table's first value.
template <typename Conversor>
auto Cod(Conversor conversor, const No* pai, const char* nome) {
    // The converters demand a success flag, but it is dropped here, so a bad code does not stop
    // the reading. A missing element is converted too, as an empty text; where that would spoil a
    // default, the caller has to test the text first, as Ler_infPag does for indAntecipaAdiant.
    bool ok = false;
    return conversor(ok, Txt(pai, nome));
}
// "1" alone is yes.
TIndicador Sim(const No* pai, const char* nome) {
    // A missing element, "0" and any other text all give no.
    return Txt(pai, nome) == "1" ? TIndicador::tiSim : TIndicador::tiNao;
}

// Clears the list and reads one item per element, in document order.
template <typename Colecao, typename Ler>
void Lista(Colecao& lista, const No* pai, const char* nome, Ler ler) {
    // Clearing first keeps a second reading from appending to the first. The clearing happens even
    // when no element is found, so an absent element empties the list. The callback fills the new
    // item in place, through the reference that New returns.
    lista.Clear();
    for (const No* n : L(pai, nome)) ler(lista.New(), n);
}

// Seals have the same shape at every level and differ in the name of the enclosing element alone,
// which is why the name is a parameter.
void Lacres(TlacresCollection& lista, const No* pai, const char* nome) {
    Lista(lista, pai, nome,
          [](TlacresCollectionItem& l, const No* n) { l.nLacre = Txt(n, "nLacre"); });
}

// Reads two nested levels: a transport unit has its own seals and its cargo units, and a cargo
// unit has seals of its own again. The lambdas capture nothing; whatever they need comes from the
// item and the node they are given.
void UnidadesTransporte(TinfUnidTranspCTeCollection& lista, const No* pai) {
    Lista(lista, pai, "infUnidTransp", [](TinfUnidTranspCollectionItem& u, const No* n) {
        u.tpUnidTransp = Cod(dfe::StrToUnidTransp, n, "tpUnidTransp");
        u.idUnidTransp = Txt(n, "idUnidTransp");
        Lacres(u.lacUnidTransp, n, "lacUnidTransp");
        Lista(u.infUnidCarga, n, "infUnidCarga", [](TinfUnidCargaCollectionItem& c, const No* m) {
            c.tpUnidCarga = Cod(dfe::StrToUnidCarga, m, "tpUnidCarga");
            c.idUnidCarga = Txt(m, "idUnidCarga");
            Lacres(c.lacUnidCarga, m, "lacUnidCarga");
            c.qtdRat = Dbl(m, "qtdRat");
        });
        u.qtdRat = Dbl(n, "qtdRat");
    });
}

// The quantities stay text because they carry their unit, as in "1000 L".
void Perigosos(TPeriCTeCollection& lista, const No* pai) {
    Lista(lista, pai, "peri", [](TPeriCollectionItem& p, const No* n) {
        p.nONU = Txt(n, "nONU");
        p.xNomeAE = Txt(n, "xNomeAE");
        p.xClaRisco = Txt(n, "xClaRisco");
        p.grEmb = Txt(n, "grEmb");
        p.qTotProd = Txt(n, "qTotProd");
        p.qVolTipo = Txt(n, "qVolTipo");
    });
}

// What a document unloaded in a town carries beside its key: the redelivery
// flag, its transport units and its dangerous goods.
template <class T>
void LerCarga(T& d, const No* e) {
    // Inside this template T is the item class and hides the alias T for the field kinds, so
    // numbers must be read through Int or Dbl here. An item class fits if it has indReentrega,
    // infUnidTransp and peri.
    d.indReentrega = Txt(e, "indReentrega");
    UnidadesTransporte(d.infUnidTransp, e);
    Perigosos(d.peri, e);
}

void Ler_ProtMDFe(TProcDFe& p, const No* inf) {
    // Null when the wrapper has no protocol; procMDFe then keeps what it held.
    if (!inf) return;
    // This converter takes the text alone and has no success flag, so it is called directly and
    // not through Cod.
    p.tpAmb = dfe::StrToTipoAmbiente(Txt(inf, "tpAmb"));
    p.verAplic = Txt(inf, "verAplic");
    // The general protocol type calls the key chDFe; in a manifest its element is chMDFe.
    p.chDFe = Txt(inf, "chMDFe");
    p.dhRecbto = Dat(inf, "dhRecbto");
    p.nProt = Txt(inf, "nProt");
    p.digVal = Txt(inf, "digVal");
    p.cStat = Int(inf, "cStat");
    p.xMotivo = Txt(inf, "xMotivo");
    p.cMsg = Int(inf, "cMsg");
    p.xMsg = Txt(inf, "xMsg");
}

// Receives the whole manifest and not just its Ide, because the version in infMDFe decides which
// fields are read.
void Ler_Ide(TMDFe& m, const No* n) {
    if (!n) return;
    TIde& ide = m.Ide;
    ide.cUF = Int(n, "cUF");
    ide.tpAmb = Cod(dfe::StrToTpAmb, n, "tpAmb");
    ide.tpEmit = Cod(StrToTpEmitente, n, "tpEmit");
    ide.tpTransp = Cod(StrToTTransportador, n, "tpTransp");
    // Passing through a number normalises the text: "058" becomes "58". A missing element gives
    // "0", not an empty text.
    ide.modelo = std::to_string(Int(n, "mod"));
    ide.serie = Int(n, "serie");
    ide.nMDF = Int(n, "nMDF");
    ide.cMDF = Int(n, "cMDF");
    ide.cDV = Int(n, "cDV");
    ide.modal = Cod(StrToModal, n, "modal");
    ide.dhEmi = Dat(n, "dhEmi");
    ide.tpEmis = Cod(dfe::StrToTpEmis, n, "tpEmis");
    ide.procEmi = Cod(dfe::StrToprocEmi, n, "procEmi");
    ide.verProc = Txt(n, "verProc");
    ide.UFIni = Txt(n, "UFIni");
    ide.UFFim = Txt(n, "UFFim");
    ide.dhIniViagem = Dat(n, "dhIniViagem");
    // The margin allows for a version held as a binary fraction: anything from 2.995 up counts as
    // 3.00. For a 1.00 manifest both flags are left untouched, so a new object keeps its default
    // of no.
    if (m.infMDFe.versao >= 3.00 - 0.005) {
        ide.indCanalVerde = Sim(n, "indCanalVerde");
        ide.indCarregaPosterior = Sim(n, "indCarregaPosterior");
    }
    Lista(ide.infMunCarrega, n, "infMunCarrega", [](TinfMunCarregaCollectionItem& c, const No* e) {
        c.cMunCarrega = Int(e, "cMunCarrega");
        c.xMunCarrega = Txt(e, "xMunCarrega");
    });
    Lista(ide.infPercurso, n, "infPercurso",
          [](TinfPercursoCollectionItem& p, const No* e) { p.UFPer = Txt(e, "UFPer"); });
}

void Ler_Emit(Temit& emit, const No* n) {
    if (!n) return;
    // CNPJ and CPF end up in one field, so the kind of emitter document can be told from the
    // number alone.
    emit.CNPJCPF = CNPJCPF(n);
    emit.IE = Txt(n, "IE");
    emit.xNome = Txt(n, "xNome");
    emit.xFant = Txt(n, "xFant");
    if (const No* e = F(n, "enderEmit")) {
        TenderEmit& end = emit.enderEmit;
        end.xLgr = Txt(e, "xLgr");
        end.nro = Txt(e, "nro");
        end.xCpl = Txt(e, "xCpl");
        end.xBairro = Txt(e, "xBairro");
        end.cMun = Int(e, "cMun");
        end.xMun = Txt(e, "xMun");
        // As a number the postal code loses its leading zeros: "01001000" is held as 1001000, and
        // whoever prints it must pad it back to eight digits.
        end.CEP = Int(e, "CEP");
        end.UF = Txt(e, "UF");
        end.fone = Txt(e, "fone");
        end.email = Txt(e, "email");
    }
}

void Ler_prop(Tprop& p, const No* n) {
    // The owner group may be missing from a vehicle; the owner fields then stay as they were.
    if (!n) return;
    p.CNPJCPF = CNPJCPF(n);
    p.RNTRC = Txt(n, "RNTRC");
    p.xNome = Txt(n, "xNome");
    p.IE = Txt(n, "IE");
    p.UF = Txt(n, "UF");
    p.tpProp = Cod(dfe::StrToTpProp, n, "tpProp");
}

// The fields the traction vehicle and a trailer share.
template <typename Veiculo>
void Ler_Veiculo(Veiculo& v, const No* n) {
    // There is no null test here because both callers rule it out: Ler_veicTracao returns earlier
    // on null, and Lista passes nodes it has found.
    v.cInt = Txt(n, "cInt");
    v.placa = Txt(n, "placa");
    v.RENAVAM = Txt(n, "RENAVAM");
    v.tara = Int(n, "tara");
    v.capKG = Int(n, "capKG");
    v.capM3 = Int(n, "capM3");
    Ler_prop(v.prop, F(n, "prop"));
    v.tpCar = Cod(dfe::StrToTpCarroceria, n, "tpCar");
    v.UF = Txt(n, "UF");
}

void Ler_veicTracao(TveicTracao& v, const No* n) {
    // Ler_Rodoviario calls this twice for the same vehicle, and this return is what lets the call
    // for the absent name leave the other's values alone.
    if (!n) return;
    Ler_Veiculo(v, n);
    // The list is cleared before it is filled, so two calls for one vehicle do not add up their
    // drivers.
    Lista(v.condutor, n, "condutor", [](TcondutorCollectionItem& c, const No* e) {
        c.xNome = Txt(e, "xNome");
        c.CPF = Txt(e, "CPF");
    });
    v.tpRod = Cod(dfe::StrToTpRodado, n, "tpRod");
}

void Ler_infPag(TinfPagCollection& lista, const No* pai) {
    Lista(lista, pai, "infPag", [](TinfPagCollectionItem& p, const No* n) {
        p.xNome = Txt(n, "xNome");
        p.CNPJCPF = CNPJCPF(n);
        p.idEstrangeiro = Txt(n, "idEstrangeiro");
        // The components and the instalments are lists inside the payment item; Lista works on the
        // payment's own node, so those of one payment do not mix with another's.
        Lista(p.Comp, n, "Comp", [](TCompCollectionItem& c, const No* e) {
            c.tpComp = Cod(StrToTComp, e, "tpComp");
            c.vComp = Dbl(e, "vComp");
            c.xComp = Txt(e, "xComp");
        });
        p.vContrato = Dbl(n, "vContrato");
        // Assigned even when the element is missing, so the yes that a new payment starts with
        // gives way to whatever the table returns for an empty text.
        p.indAltoDesemp = Cod(StrToindAltoDesemp, n, "indAltoDesemp");
        p.indPag = Cod(StrToTIndPag, n, "indPag");
        p.vAdiant = Dbl(n, "vAdiant");
        // Here the table is used for a present text alone, so a missing element keeps the no of a
        // new item.
        if (!Txt(n, "indAntecipaAdiant").empty())
            p.indAntecipaAdiant = Cod(dfe::StrToTIndicador, n, "indAntecipaAdiant");
        Lista(p.infPrazo, n, "infPrazo", [](TInfPrazoCollectionItem& pz, const No* e) {
            pz.nParcela = Int(e, "nParcela");
            pz.dVenc = Dat(e, "dVenc");
            pz.vParcela = Dbl(e, "vParcela");
        });
        p.tpAntecip = Cod(StrTotpAntecip, n, "tpAntecip");
        // Bank, branch, CNPJIPEF and PIX are read side by side; those not given come out empty,
        // which shows how the payment is made.
        if (const No* b = F(n, "infBanc")) {
            p.infBanc.codBanco = Txt(b, "codBanco");
            p.infBanc.codAgencia = Txt(b, "codAgencia");
            p.infBanc.CNPJIPEF = Txt(b, "CNPJIPEF");
            p.infBanc.PIX = Txt(b, "PIX");
        }
    });
}

void Ler_infANTT(TinfANTT& antt, const No* n) {
    // Without this group the contractors, payments and toll vouchers are left as they were, not
    // cleared.
    if (!n) return;
    antt.RNTRC = Txt(n, "RNTRC");
    Lista(antt.infCIOT, n, "infCIOT", [](TinfCIOTCollectionItem& c, const No* e) {
        c.CIOT = Txt(e, "CIOT");
        c.CNPJCPF = CNPJCPF(e);
    });
    // The voucher devices are cleared and read within the group, so they too stay untouched when
    // valePed is missing.
    if (const No* v = F(n, "valePed")) {
        antt.valePed.categCombVeic = Cod(StrTocategCombVeic, v, "categCombVeic");
        Lista(antt.valePed.disp, v, "disp", [](TdispCollectionItem& d, const No* e) {
            d.CNPJForn = Txt(e, "CNPJForn");
            d.CNPJPg = Txt(e, "CNPJPg");
            // The payer may be a company or a person, and both share one field. CPFPg is looked up
            // when CNPJPg gave nothing: a device with CPFPg 11144477735 alone ends up with that
            // number in CNPJPg.
            if (d.CNPJPg.empty()) d.CNPJPg = Txt(e, "CPFPg");
            d.nCompra = Txt(e, "nCompra");
            d.vValePed = Dbl(e, "vValePed");
            d.tpValePed = Cod(StrTotpValePed, e, "tpValePed");
        });
    }
    Lista(antt.infContratante, n, "infContratante",
          [](TinfContratanteCollectionItem& c, const No* e) {
              c.xNome = Txt(e, "xNome");
              c.CNPJCPF = CNPJCPF(e);
              c.idEstrangeiro = Txt(e, "idEstrangeiro");
              // The contract is an optional group within a contractor; a new item keeps its
              // initial contract values without it.
              if (const No* k = F(e, "infContrato")) {
                  c.infContrato.NroContrato = Txt(k, "NroContrato");
                  c.infContrato.vContratoGlobal = Dbl(k, "vContratoGlobal");
              }
          });
    Ler_infPag(antt.infPag, n);
}

void Ler_Rodoviario(Trodo& rodo, const No* n) {
    if (!n) return;
    // RNTRC can stand directly under rodo or inside infANTT. The two go to separate fields and are
    // not merged, so a consumer has to know which one its layout fills.
    rodo.RNTRC = Txt(n, "RNTRC");
    rodo.CIOT = Txt(n, "CIOT");
    Ler_infANTT(rodo.infANTT, F(n, "infANTT"));
    // veicPrincipal is an older name of the traction vehicle; read last, it wins.
    Ler_veicTracao(rodo.veicTracao, F(n, "veicTracao"));
    // When present, it overwrites the plain fields with its own, empty ones included, and refills
    // the drivers; when missing, the call returns at once and veicTracao stands.
    Ler_veicTracao(rodo.veicTracao, F(n, "veicPrincipal"));
    Lista(rodo.veicReboque, n, "veicReboque",
          [](TveicReboqueCollectionItem& r, const No* e) { Ler_Veiculo(r, e); });
    rodo.codAgPorto = Txt(n, "codAgPorto");
    // This voucher group lies directly under rodo and fills a list of its own, apart from the one
    // in infANTT. Three fields are read per device, with no value or type.
    if (const No* v = F(n, "valePed")) {
        Lista(rodo.valePed.disp, v, "disp", [](TdispCollectionItem& d, const No* e) {
            d.CNPJForn = Txt(e, "CNPJForn");
            d.CNPJPg = Txt(e, "CNPJPg");
            d.nCompra = Txt(e, "nCompra");
        });
    }
    Lacres(rodo.lacRodo, n, "lacRodo");
}

void Ler_Aereo(Taereo& a, const No* n) {
    // Null also when the modal says air but infModal holds another group; nothing is read then.
    if (!n) return;
    a.nac = Txt(n, "nac");
    a.matr = Txt(n, "matr");
    a.nVoo = Txt(n, "nVoo");
    a.cAerEmb = Txt(n, "cAerEmb");
    a.cAerDes = Txt(n, "cAerDes");
    a.dVoo = Dat(n, "dVoo");
}

void Ler_Aquaviario(Taquav& a, const No* n) {
    if (!n) return;
    a.CNPJAgeNav = Txt(n, "CNPJAgeNav");
    a.irin = Txt(n, "irin");
    a.tpEmb = Txt(n, "tpEmb");
    a.cEmbar = Txt(n, "cEmbar");
    a.xEmbar = Txt(n, "xEmbar");
    // The element is nViag although the field is nViagem; searching by the field's name would find
    // nothing.
    a.nViagem = Txt(n, "nViag");
    a.cPrtEmb = Txt(n, "cPrtEmb");
    a.cPrtDest = Txt(n, "cPrtDest");
    a.prtTrans = Txt(n, "prtTrans");
    a.tpNav = Cod(dfe::StrToTpNavegacao, n, "tpNav");
    a.MMSI = Txt(n, "MMSI");
    Lista(a.infTermCarreg, n, "infTermCarreg", [](TinfTermCarregCollectionItem& t, const No* e) {
        t.cTermCarreg = Txt(e, "cTermCarreg");
        t.xTermCarreg = Txt(e, "xTermCarreg");
    });
    Lista(a.infTermDescarreg, n, "infTermDescarreg",
          [](TinfTermDescarregCollectionItem& t, const No* e) {
              t.cTermDescarreg = Txt(e, "cTermDescarreg");
              t.xTermDescarreg = Txt(e, "xTermDescarreg");
          });
    Lista(a.infEmbComb, n, "infEmbComb", [](TinfEmbCombCollectionItem& c, const No* e) {
        c.cEmbComb = Txt(e, "cEmbComb");
        c.xBalsa = Txt(e, "xBalsa");
    });
    // Empty units use the same code tables as the loaded ones in UnidadesTransporte, but are flat:
    // an identifier and a type, without seals or contents.
    Lista(a.infUnidCargaVazia, n, "infUnidCargaVazia",
          [](TinfUnidCargaVaziaCollectionItem& u, const No* e) {
              u.idUnidCargaVazia = Txt(e, "idUnidCargaVazia");
              u.tpUnidCargaVazia = Cod(dfe::StrToUnidCarga, e, "tpUnidCargaVazia");
          });
    Lista(a.infUnidTranspVazia, n, "infUnidTranspVazia",
          [](TinfUnidTranspVaziaCollectionItem& u, const No* e) {
              u.idUnidTranspVazia = Txt(e, "idUnidTranspVazia");
              u.tpUnidTranspVazia = Cod(dfe::StrToUnidTransp, e, "tpUnidTranspVazia");
          });
}

void Ler_Ferroviario(Tferrov& f, const No* n) {
    if (!n) return;
    // The train's data sit one level down in trem, while the wagons are siblings of that element
    // and are therefore searched from n.
    if (const No* t = F(n, "trem")) {
        f.xPref = Txt(t, "xPref");
        f.dhTrem = Dat(t, "dhTrem");
        f.xOri = Txt(t, "xOri");
        f.xDest = Txt(t, "xDest");
        f.qVag = Int(t, "qVag");
    }
    Lista(f.vag, n, "vag", [](TvagCollectionItem& v, const No* e) {
        v.pesoBC = Dbl(e, "pesoBC");
        v.pesoR = Dbl(e, "pesoR");
        v.tpVag = Txt(e, "tpVag");
        v.serie = Txt(e, "serie");
        v.nVag = Int(e, "nVag");
        v.nSeq = Int(e, "nSeq");
        v.TU = Dbl(e, "TU");
    });
}

// Relies on Ler_Ide having set the modal. The group of that modal alone is read, and the other
// three keep their values. If modal says road and infModal holds aereo, the lookup of rodo gives
// null and nothing is filled.
void Ler_infModal(TMDFe& m, const No* n) {
    if (!n) return;
    switch (m.Ide.modal) {
        case TModalMDFe::moRodoviario:
            Ler_Rodoviario(m.rodo, F(n, "rodo"));
            break;
        case TModalMDFe::moAereo:
            Ler_Aereo(m.aereo, F(n, "aereo"));
            break;
        case TModalMDFe::moAquaviario:
            Ler_Aquaviario(m.aquav, F(n, "aquav"));
            break;
        case TModalMDFe::moFerroviario:
            Ler_Ferroviario(m.ferrov, F(n, "ferrov"));
            break;
    }
}

void Ler_infCTe(TinfCTeCollectionItem& d, const No* e) {
    d.chCTe = Txt(e, "chCTe");
    d.SegCodBarra = Txt(e, "SegCodBarra");
    LerCarga(d, e);
    // Quantities are set when the group exists; otherwise a new item keeps its zeros.
    if (const No* p = F(e, "infEntregaParcial")) {
        d.infEntregaParcial.qtdTotal = Dbl(p, "qtdTotal");
        d.infEntregaParcial.qtdParcial = Dbl(p, "qtdParcial");
    }
    d.indPrestacaoParcial = Cod(dfe::StrToTIndicadorEx, e, "indPrestacaoParcial");
    // Holds the keys of the NF-e covered by a partial service; each element contributes one chNFe.
    Lista(d.infNFePrestParcial, e, "infNFePrestParcial",
          [](TinfNFePrestParcialCollectionItem& k, const No* x) { k.chNFe = Txt(x, "chNFe"); });
}

// A document without an access key, identified by its number and series. It takes transport units
// but neither the redelivery flag nor dangerous goods, hence no LerCarga.
void Ler_infCT(TinfCTCollectionItem& d, const No* e) {
    d.nCT = Txt(e, "nCT");
    d.serie = Int(e, "serie");
    d.subser = Int(e, "subser");
    d.dEmi = Dat(e, "dEmi");
    d.vCarga = Dbl(e, "vCarga");
    UnidadesTransporte(d.infUnidTransp, e);
}

void Ler_infNFe(TinfNFeCollectionItem& d, const No* e) {
    // The key is stored as written apart from trimming; neither its length nor its check digit is
    // tested here.
    d.chNFe = Txt(e, "chNFe");
    d.SegCodBarra = Txt(e, "SegCodBarra");
    LerCarga(d, e);
}

void Ler_infNF(TinfNFCollectionItem& d, const No* e) {
    d.CNPJ = Txt(e, "CNPJ");
    d.UF = Txt(e, "UF");
    // The one strict number: a paper invoice without its number is no invoice.
    d.nNF = platform::StrToInt(Txt(e, "nNF"));
    // Unlike the number above, the series is lenient: a missing one reads 0.
    d.serie = Int(e, "serie");
    d.dEmi = Dat(e, "dEmi");
    d.vNF = Dbl(e, "vNF");
    d.PIN = Int(e, "PIN");
    UnidadesTransporte(d.infUnidTransp, e);
}

// A manifest listed as a transported document is known by its key alone, plus the load data shared
// with the CT-e and NF-e items.
void Ler_infMDFeTransp(TinfMDFeTranspCollectionItem& d, const No* e) {
    d.chMDFe = Txt(e, "chMDFe");
    LerCarga(d, e);
}

// Sorts the town's children into five lists by element name. Document order is kept within a list,
// but the order between kinds is lost: CT-e, NF-e, CT-e gives two CT-e and one NF-e.
void Ler_infMunDescarga(TinfMunDescargaCollectionItem& mun, const No* n) {
    mun.cMunDescarga = Int(n, "cMunDescarga");
    mun.xMunDescarga = Txt(n, "xMunDescarga");
    // One pass over what may be tens of thousands of documents: a pass per
    // kind would walk the whole tree again (out of the caches) for each.
    mun.infCTe.Clear();
    // Filling by hand skips the clearing that Lista would do, so all five lists are emptied here;
    // a new kind of document needs its own Clear as well as its own branch.
    mun.infCT.Clear();
    mun.infNFe.Clear();
    mun.infNF.Clear();
    mun.infMDFeTransp.Clear();
    const auto& filhos = n->Childrens();
    for (std::size_t i = 0; i < filhos.Count(); ++i) {
        const No* e = filhos.Items(i);
        const platform::xml::No no = e->XmlNode();
        // The names infCT and infNF are the beginnings of infCTe and infNFe, and the longer ones
        // are tested first. Children of no listed kind, such as cMunDescarga, match no branch and
        // are passed over.
        if (no.TemNomeLocal("infCTe"))
            Ler_infCTe(mun.infCTe.New(), e);
        else if (no.TemNomeLocal("infNFe"))
            Ler_infNFe(mun.infNFe.New(), e);
        else if (no.TemNomeLocal("infMDFeTransp"))
            Ler_infMDFeTransp(mun.infMDFeTransp.New(), e);
        else if (no.TemNomeLocal("infCT"))
            Ler_infCT(mun.infCT.New(), e);
        else if (no.TemNomeLocal("infNF"))
            Ler_infNF(mun.infNF.New(), e);
    }
}

// The insurance entries are direct children of infMDFe with no enclosing group, so pai is the
// infMDFe node itself.
void Ler_seg(TSegCollection& lista, const No* pai) {
    Lista(lista, pai, "seg", [](TSegCollectionItem& s, const No* n) {
        // The party responsible and the insurer are separate groups; a new entry keeps its initial
        // values for whichever is missing.
        if (const No* r = F(n, "infResp")) {
            s.respSeg = Cod(StrToRspSeguroMDFe, r, "respSeg");
            s.CNPJCPF = CNPJCPF(r);
        }
        if (const No* i = F(n, "infSeg")) {
            s.xSeg = Txt(i, "xSeg");
            s.CNPJ = Txt(i, "CNPJ");
        }
        s.nApol = Txt(n, "nApol");
        // Endorsement numbers are kept exactly as written.
        Lista(s.aver, n, "nAver",
              [](TAverCollectionItem& a, const No* e) { a.nAver = e->Content(); });
    });
}

void Ler_infLocal(TinfLocal& l, const No* n) {
    if (!n) return;
    // A missing coordinate reads 0, the same as a real 0 degrees, so a zero alone does not prove
    // that a position was given.
    l.CEP = Int(n, "CEP");
    l.latitude = Dbl(n, "latitude");
    l.longitude = Dbl(n, "longitude");
}

void Ler_prodPred(TprodPred& p, const No* n) {
    if (!n) return;
    p.tpCarga = Cod(StrToTCarga, n, "tpCarga");
    p.xProd = Txt(n, "xProd");
    p.cEAN = Txt(n, "cEAN");
    p.NCM = Txt(n, "NCM");
    // infLotacao has no object of its own in the model: its loading and unloading places go
    // straight into p.
    if (const No* lot = F(n, "infLotacao")) {
        Ler_infLocal(p.infLocalCarrega, F(lot, "infLocalCarrega"));
        Ler_infLocal(p.infLocalDescarrega, F(lot, "infLocalDescarrega"));
    }
}

void Ler_tot(Ttot& t, const No* n) {
    if (!n) return;
    // The totals are taken as written and not counted from the documents read, so a manifest whose
    // totals disagree with its lists is read without complaint.
    t.qCTe = Int(n, "qCTe");
    t.qCT = Int(n, "qCT");
    t.qNFe = Int(n, "qNFe");
    t.qNF = Int(n, "qNF");
    t.qMDFe = Int(n, "qMDFe");
    t.vCarga = Dbl(n, "vCarga");
    t.cUnid = Cod(dfe::StrToUnidMed, n, "cUnid");
    t.qCarga = Dbl(n, "qCarga");
}

// Ler_Ide has to come before Ler_infModal, which chooses the group to read by the modal found
// there. Groups are fetched with F and may be null; seg, lacres and autXML repeat directly under
// inf, so their readers get inf itself.
void Ler_InfMDFe(TMDFe& m, const No* inf) {
    Ler_Ide(m, F(inf, "ide"));
    Ler_Emit(m.emit, F(inf, "emit"));
    Ler_infModal(m, F(inf, "infModal"));
    if (const No* doc = F(inf, "infDoc"))
        Lista(m.infDoc.infMunDescarga, doc, "infMunDescarga", Ler_infMunDescarga);
    Ler_seg(m.seg, inf);
    Ler_prodPred(m.prodPred, F(inf, "prodPred"));
    Ler_tot(m.tot, F(inf, "tot"));
    Lacres(m.lacres, inf, "lacres");
    Lista(m.autXML, inf, "autXML",
          [](TautXMLCollectionItem& a, const No* n) { a.CNPJCPF = CNPJCPF(n); });
    // Both texts are overwritten when the group exists, even if one of them is missing and so
    // becomes empty.
    if (const No* n = F(inf, "infAdic")) {
        m.infAdic.infAdFisco = Txt(n, "infAdFisco");
        m.infAdic.infCpl = Txt(n, "infCpl");
    }
    if (const No* n = F(inf, "infRespTec")) {
        TinfRespTec& r = m.infRespTec;
        r.CNPJ = Txt(n, "CNPJ");
        r.xContato = Txt(n, "xContato");
        r.email = Txt(n, "email");
        r.fone = Txt(n, "fone");
        // Held as a number, so an identifier written "01" becomes 1 and must be padded again when
        // written out.
        r.idCSRT = Int(n, "idCSRT");
        r.hashCSRT = Txt(n, "hashCSRT");
    }
}

// The text without the first CDATA markers, for a QR text stored as plain text.
std::string SemCDATA(std::string texto) {
    // Each marker is sought once and erased where found: "<![CDATA[abc]]>" becomes "abc", and a
    // text without markers comes back unchanged. The parameter is a copy, so the caller's text is
    // not altered.
    for (std::string_view marca : {std::string_view("<![CDATA["), std::string_view("]]>")})
        if (auto p = texto.find(marca); p != std::string::npos) texto.erase(p, marca.size());
    return texto;
}

double VersaoDeTexto(std::string texto) {
    for (char& c : texto)
        if (c == ',') c = '.';
    // Local settings make the result independent of the machine's regional format. With the comma
    // already turned into a point, "3,00" and "3.00" both give 3.0, and no thousand separator is
    // set.
    platform::FormatSettings fs;
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator = '\0';
    return platform::StrToFloat(texto, fs);
}

}  // namespace

// Needs MDFe and Arquivo set beforehand. Failures are raised, so the result is true whenever the
// call returns. Fields are written while the reading goes on: an exception halfway, such as a
// missing versao after the protocol and Id were read, leaves the target partly filled.
bool TMDFeXmlReader::LerXml() {
    using platform::EFdkException;
    if (!MDFe) throw EFdkException("Destino não informado, informe a classe [TMDFe] de destino.");
    if (Arquivo.empty()) throw EFdkException("Arquivo xml da MDFe não carregado.");
    // Drops the tree of an earlier call. The node pointers below point into Document, so it must
    // not be cleared or loaded again until the reading is done.
    Document->Clear();
    Document->LoadFromXml(Arquivo);
    const No* raiz = Document->Root();
    const No* documento = raiz;
    // Without a root the name is empty and the document null; the search for infMDFe then fails
    // and raises, so no separate test is needed.
    const std::string nomeRaiz = raiz ? raiz->Name() : std::string();
    if (nomeRaiz == "MDFeProc" || nomeRaiz == "mdfeProc") {
        // A wrapper without protocol is read as a bare document.
        Ler_ProtMDFe(MDFe->procMDFe, F(F(raiz, "protMDFe"), "infProt"));
        documento = F(raiz, "MDFe");
        // A wrapper may hold the protocol alone; that counts as success, with procMDFe filled and
        // the manifest itself untouched.
        if (!documento) return true;
    }
    // A root that is no wrapper is taken for the manifest without checking its name; what counts
    // is that it has an infMDFe child.
    const No* inf = F(documento, "infMDFe");
    if (!inf) throw EFdkException("Arquivo xml incorreto.");
    const dfe::TFdkXmlAttribute* id = inf->Attributes().Items("Id");
    if (!id) throw EFdkException("Não encontrei o atributo: Id");
    // The identifier is kept as written, with any prefix before the key's digits.
    MDFe->infMDFe.Id = id->Content();
    const dfe::TFdkXmlAttribute* versao = inf->Attributes().Items("versao");
    if (!versao) throw EFdkException("Não encontrei o atributo: versao");
    // Must be set before Ler_InfMDFe runs, since Ler_Ide compares it to decide on the 3.00 fields.
    MDFe->infMDFe.versao = VersaoDeTexto(versao->Content());

    Ler_InfMDFe(*MDFe, inf);
    // The QR text and the signature are siblings of infMDFe, not children, so they are searched
    // from documento.
    if (const No* supl = F(documento, "infMDFeSupl"))
        MDFe->infMDFeSupl.qrCodMDFe = SemCDATA(Txt(supl, "qrCodMDFe"));
    dfe::LerSignature(F(documento, "Signature"), MDFe->signature);
    return true;
}

}  // namespace mdfe
