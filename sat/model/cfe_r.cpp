/*
 * Reads a CF-e sale from XML. A text with nserieSAT replaces the document; one without it is an
 * input text, read over what the document already holds. LerXml starts with the source AbrirFonte
 * gives and repeats the reading by the text if that source diverges, first putting back the
 * document it had changed. Ler handles the document groups and leaves the items to LerItens; both
 * use the version held in infCFe to choose which fields apply.
 */
#include "sat/model/cfe_r.h"

#include <optional>

#include "dfe/campo_util.h"
#include "dfe/conversao_dfe_antigo.h"
#include "platform/util/data_hora.h"
#include "platform/util/formatos.h"
#include "sat/model/leitura.h"

namespace sat::fisCFeR {

using namespace fisCFe;
using namespace leitura;
using dfe::campo::Trim;

namespace {

// "CFe" + 44 digits in any letter case: the digits alone.
std::string IdSemPrefixo(const std::string& id) {
    // An ID that has no prefix passes through with its digits unchanged.
    return dfe::campo::Substituir(dfe::campo::MaiusculasAscii(id), "CFE", "");
}

// Blank or unreadable text gives padrao. It is returned by name on failure, so the result does not
// depend on what the attempt left in v.
int InteiroOuPadrao(const std::string& texto, int padrao) {
    int v = padrao;
    return platform::TryStrToInt(Trim(texto), v) ? v : padrao;
}

// Replaces the value only when the read text is not blank.
void SeNaoVazio(std::string& campo, const std::string& lido) {
    // Trimming serves the test alone; the text is stored as it was read.
    if (!Trim(lido).empty()) campo = lido;
}

}  // namespace

bool TCFeR::LerXml() {
    std::unique_ptr<Fonte> fonte = AbrirFonte(Leitor);
    TextoBemFormado = fonte->BemFormado();
    // An input text is read over the document: kept to read it again.
    std::optional<TCFe> antes;
    // No copy is made for a text with nserieSAT, since Ler clears the document at the start of
    // either reading.
    if (fonte->PelaArvore() && !fonte->TemElemento("nserieSAT")) antes = CFe;
    try {
        Ler(*fonte);
    } catch (...) {
        // After a divergence the exception is dropped, as the reading by the text gives the final
        // result or raises its own.
        if (!fonte->Divergiu()) throw;
    }
    if (!fonte->Divergiu()) return true;
    // Must come before the second reading: items and payments are appended, so two items read in
    // the first attempt would otherwise stand in the document twice.
    if (antes) CFe = std::move(*antes);
    fonte.reset();
    return LerXmlDoTexto();
}

bool TCFeR::LerXmlDoTexto() {
    std::unique_ptr<Fonte> fonte = AbrirFonteTexto(Leitor);
    TextoBemFormado = fonte->BemFormado();
    return Ler(*fonte);
}

bool TCFeR::Ler(Fonte& l) {
    // Without nserieSAT nothing is cleared: fields the text lacks may keep their values, and new
    // items and payments go after those already held.
    if (l.TemElemento("nserieSAT")) CFe.Clear();
    bool ok = false;

    if (l.Grupo(1, "infCFe")) {
        TInfCFe& inf = CFe.infCFe;
        const std::string id = l.Atributo("Id");
        inf.ID = IdSemPrefixo(id);
        // The present values serve as defaults, so an input text without these attributes keeps
        // the versions already set in the document.
        inf.versao = Decimal(l.Atributo("versao"), inf.versao);
        inf.versaoSB = InteiroOuPadrao(l.Atributo("versaoSB"), inf.versaoSB);
        inf.versaoDadosEnt = Decimal(l.Atributo("versaoDadosEnt"), inf.versaoDadosEnt);
    }
    // Taken only after infCFe was read, because it governs cAut and the place of the observations
    // below.
    const Currency versao = CFe.infCFe.versao;

    if (l.Grupo(1, "ide")) {
        LerIde(l, CFe.ide);
        // Any code but "2", none included, is production.
        CFe.ide.tpAmb = Texto(l, "tpAmb") == "2" ? TFdkTipoAmbiente::taHomologacao
                                                 : TFdkTipoAmbiente::taProducao;
    }

    if (l.Grupo(1, "emit")) {
        TEmit& e = CFe.Emit;
        // Unlike the buyer below, the issuer keeps its earlier data where the text is blank, so an
        // input text may leave out the name or the address group without erasing them.
        SeNaoVazio(e.CNPJ, CNPJCPF(l));
        SeNaoVazio(e.xNome, Texto(l, "xNome"));
        SeNaoVazio(e.xFant, Texto(l, "xFant"));
        SeNaoVazio(e.IE, Texto(l, "IE"));
        SeNaoVazio(e.IM, Texto(l, "IM"));
        // An absent code leaves the earlier regime in place.
        if (std::string t = Texto(l, "cRegTrib"); !t.empty()) e.cRegTrib = dfe::StrToRegTrib(ok, t);
        if (std::string t = Texto(l, "cRegTribISSQN"); !t.empty())
            e.cRegTribISSQN = dfe::StrToRegTribISSQN(ok, t);
        if (std::string t = Texto(l, "indRatISSQN"); !t.empty())
            e.indRatISSQN = dfe::StrToindRatISSQN(ok, t);
        if (l.Grupo(2, "enderEmit")) LerEnderEmit(l, e.EnderEmit);
    }

    // If the group is present, both fields are overwritten, even with blanks; if it is absent, the
    // earlier buyer stays.
    if (l.Grupo(1, "dest")) {
        CFe.Dest.CNPJCPF = CNPJCPF(l);
        CFe.Dest.xNome = Texto(l, "xNome");
    }

    if (l.Grupo(1, "entrega")) {
        TEntrega& e = CFe.Entrega;
        e.xLgr = Texto(l, "xLgr");
        e.nro = Texto(l, "nro");
        e.xCpl = Texto(l, "xCpl");
        e.xBairro = Texto(l, "xBairro");
        e.xMun = Texto(l, "xMun");
        e.UF = Texto(l, "UF");
    }

    LerItens(l);

    if (l.Grupo(1, "total")) {
        TTotal& t = CFe.Total;
        // The fields of total itself are read before a subgroup is selected, as Valor reads from
        // the group selected last.
        t.vCFe = Valor(l, "vCFe");
        t.vCFeLei12741 = Valor(l, "vCFeLei12741");
        if (l.Grupo(2, "ICMSTot")) {
            TICMSTot& i = t.ICMSTot;
            i.vICMS = Valor(l, "vICMS");
            i.vProd = Valor(l, "vProd");
            i.vDesc = Valor(l, "vDesc");
            i.vPIS = Valor(l, "vPIS");
            i.vCOFINS = Valor(l, "vCOFINS");
            i.vPISST = Valor(l, "vPISST");
            i.vCOFINSST = Valor(l, "vCOFINSST");
            i.vOutro = Valor(l, "vOutro");
        }
        // ISSQNtot has vPIS and vCOFINS just as ICMSTot does; the selected group alone tells them
        // apart.
        if (l.Grupo(2, "ISSQNtot")) {
            TISSQNtot& s = t.ISSQNtot;
            s.vBC = Valor(l, "vBC");
            s.vISS = Valor(l, "vISS");
            s.vPIS = Valor(l, "vPIS");
            s.vCOFINS = Valor(l, "vCOFINS");
            s.vPISST = Valor(l, "vPISST");
            s.vCOFINSST = Valor(l, "vCOFINSST");
        }
        if (l.Grupo(2, "DescAcrEntr")) {
            t.DescAcrEntr.vDescSubtot = Valor(l, "vDescSubtot");
            t.DescAcrEntr.vAcresSubtot = Valor(l, "vAcresSubtot");
        }
    }

    if (l.Grupo(1, "pgto")) {
        // Read before the loop below moves on to the MP groups.
        CFe.Pagto.vTroco = Valor(l, "vTroco");
        // The index picks the first, second and further MP group, and the first one not found ends
        // the loop.
        for (int i = 1; l.Grupo(2, "MP", i); ++i) {
            TMPCollectionItem& mp = CFe.Pagto.New();
            mp.cMP = dfe::StrToCodigoMP(ok, Texto(l, "cMP"));
            mp.vMP = Valor(l, "vMP");
            mp.cAdmC = Inteiro(l, "cAdmC");
            // Before 0.09 the authorization code is not read, even if the tag is there.
            if (versao >= kVersao009) mp.cAut = Texto(l, "cAut");
        }
    }

    if (l.Grupo(1, "infAdic")) {
        CFe.InfAdic.infCpl = Texto(l, "infCpl");
        // Up to 0.07 the observations stand inside infAdic; they are also
        // held at document level.
        TobsFiscoCollectionItem obs;
        // The version is part of the loop condition, so for 0.08 the loop ends before it looks for
        // any observation.
        for (int i = 1; versao <= kVersao007 && LerObsFisco(l, 2, i, obs); ++i) {
            CFe.InfAdic.obsFisco.New() = obs;
            CFe.obsFisco.New() = obs;
        }
    }
    TobsFiscoCollectionItem obs;
    // From 0.08 on the observations are sought at level 1, beside infAdic, and go to the document
    // list alone. A 0.07 text took the loop above instead, so no observation is read by both.
    for (int i = 1; versao >= kVersao008 && LerObsFisco(l, 1, i, obs); ++i)
        CFe.obsFisco.New() = obs;

    LerAssinatura(l, CFe.signature);
    return true;
}

// Appends one item for each one that ProximoItem finds. Within an item the fields of a group are
// read before its subgroups are selected, and tags such as CST or vBC, which recur in several
// taxes, are told apart by the selected group.
void TCFeR::LerItens(Fonte& l) {
    const Currency versao = CFe.infCFe.versao;
    bool ok = false;
    for (std::string numero; l.ProximoItem(numero);) {
        // Converted before New, so that a number that raises an error leaves no empty item behind.
        const int nItem = platform::StrToInt(numero);
        TDetCollectionItem& item = CFe.Det.New();
        item.nItem = nItem;
        // Belongs to the item itself and is therefore read before prod is selected.
        item.infAdProd = Texto(l, "infAdProd");

        if (l.Grupo(2, "prod")) {
            TProd& pr = item.Prod;
            pr.cProd = Texto(l, "cProd");
            pr.cEAN = Texto(l, "cEAN");
            pr.xProd = Texto(l, "xProd");
            pr.NCM = Texto(l, "NCM");
            // CEST is read from 0.08 on; for 0.07 the field stays at its default.
            if (versao >= kVersao008) pr.CEST = Texto(l, "CEST");
            // Only the digits are kept: "5.102" becomes "5102".
            pr.CFOP = Digitos(l, "CFOP");
            pr.uCom = Texto(l, "uCom");
            pr.qCom = Valor(l, "qCom");
            pr.vUnCom = Valor(l, "vUnCom");
            pr.vProd = Valor(l, "vProd");
            pr.indRegra = dfe::StrToindRegra(ok, Texto(l, "indRegra"));
            // Derived from the rule just read, as the INI reader does it.
            pr.EhCombustivel = pr.indRegra == TindRegra::irTruncamento;
            pr.vDesc = Valor(l, "vDesc");
            pr.vOutro = Valor(l, "vOutro");
            pr.vItem = Valor(l, "vItem");
            pr.vRatDesc = Valor(l, "vRatDesc");
            pr.vRatAcr = Valor(l, "vRatAcr");
            pr.cANP = Inteiro(l, "cANP");
            // These groups lie one level below prod, so they come after the product's own fields.
            // The name is an attribute of the group and the text an element inside it.
            for (int i = 1; l.Grupo(3, "obsFiscoDet", i); ++i) {
                TobsFiscoDetCollectionItem& obs = pr.obsFiscoDet.New();
                obs.xCampoDet = l.Atributo("xCampoDet");
                obs.xTextoDet = Texto(l, "xTextoDet");
            }
        }

        if (l.Grupo(2, "imposto")) {
            TImposto& imp = item.Imposto;
            imp.vItem12741 = Valor(l, "vItem12741");
            if (l.Grupo(3, "ICMS")) {
                TICMS& i = imp.ICMS;
                i.orig = dfe::StrToOrig(ok, Texto(l, "Orig"));
                i.CST = dfe::StrToCSTICMS(ok, Texto(l, "CST"));
                // Passing through an integer drops leading zeros before the lookup: "0102" is
                // looked up as "102".
                i.CSOSN = dfe::StrToCSOSNIcms(ok, std::to_string(Inteiro(l, "CSOSN")));
                i.pICMS = Valor(l, "pICMS");
                i.vICMS = Valor(l, "vICMS");
            }
            if (l.Grupo(3, "PIS")) {
                TPIS& i = imp.PIS;
                i.CST = dfe::StrToCSTPIS(ok, Texto(l, "CST"));
                // The helper fills base, rate, amount, quantity and rate per unit. The tags of
                // rate and amount are passed in because they differ between PIS and COFINS.
                LerContribuicao(l, i.vBC, i.pPIS, "pPIS", i.vPIS, "vPIS", i.qBCProd, i.vAliqProd);
            }
            if (l.Grupo(3, "PISST")) {
                TPISST& i = imp.PISST;
                // PISST uses the same tag names as PIS and has no CST to read; only the group
                // selected above separates the two.
                LerContribuicao(l, i.vBc, i.pPis, "pPIS", i.vPIS, "vPIS", i.qBCProd, i.vAliqProd);
            }
            if (l.Grupo(3, "COFINS")) {
                TCOFINS& i = imp.COFINS;
                i.CST = dfe::StrToCSTCOFINS(ok, Texto(l, "CST"));
                LerContribuicao(l, i.vBC, i.pCOFINS, "pCOFINS", i.vCOFINS, "vCOFINS", i.qBCProd,
                                i.vAliqProd);
            }
            if (l.Grupo(3, "COFINSST")) {
                TCOFINSST& i = imp.COFINSST;
                LerContribuicao(l, i.vBC, i.pCOFINS, "pCOFINS", i.vCOFINS, "vCOFINS", i.qBCProd,
                                i.vAliqProd);
            }
            if (l.Grupo(3, "ISSQN")) {
                TISSQN& i = imp.ISSQN;
                i.vDeducISSQN = Valor(l, "vDeducISSQN");
                i.vBC = Valor(l, "vBC");
                i.vAliq = Valor(l, "vAliq");
                i.vISSQN = Valor(l, "vISSQN");
                i.cMunFG = Inteiro(l, "cMunFG");
                i.cListServ = Texto(l, "cListServ");
                i.cServTribMun = Texto(l, "cServTribMun");
                i.cNatOp = Inteiro(l, "cNatOp");
                // Goes through an integer as CSOSN does, so "01" is looked up as "1".
                i.indIncFisc = dfe::StrToindIncentivo(ok, std::to_string(Inteiro(l, "indIncFisc")));
            }
        }
    }
}

}  // namespace sat::fisCFeR
