#include "sat/model/cfe_r.h"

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
    return dfe::campo::Substituir(dfe::campo::MaiusculasAscii(id), "CFE", "");
}

int InteiroOuPadrao(const std::string& texto, int padrao) {
    int v = padrao;
    return platform::TryStrToInt(Trim(texto), v) ? v : padrao;
}

// Replaces the value only when the read text is not blank.
void SeNaoVazio(std::string& campo, const std::string& lido) {
    if (!Trim(lido).empty()) campo = lido;
}

}  // namespace

bool TCFeR::LerXml() {
    dfe::TLeitor& l = Leitor;
    RecusarMarcacaoQuebrada(l.Arquivo);
    if (l.Arquivo.find("<nserieSAT>") != std::string::npos) CFe.Clear();
    bool ok = false;

    if (!l.rExtrai(1, "infCFe").empty()) {
        TInfCFe& inf = CFe.infCFe;
        const std::string id = l.rAtributo("Id");
        inf.ID = IdSemPrefixo(id);
        inf.versao = Decimal(l.rAtributo("versao"), inf.versao);
        inf.versaoSB = InteiroOuPadrao(l.rAtributo("versaoSB"), inf.versaoSB);
        inf.versaoDadosEnt = Decimal(l.rAtributo("versaoDadosEnt"), inf.versaoDadosEnt);
    }
    const Currency versao = CFe.infCFe.versao;

    if (!l.rExtrai(1, "ide").empty()) {
        LerIde(l, CFe.ide);
        // Any code but "2", none included, is production.
        CFe.ide.tpAmb = Texto(l, "tpAmb") == "2" ? TFdkTipoAmbiente::taHomologacao
                                                 : TFdkTipoAmbiente::taProducao;
    }

    if (!l.rExtrai(1, "emit").empty()) {
        TEmit& e = CFe.Emit;
        SeNaoVazio(e.CNPJ, l.rCampoCNPJCPF());
        SeNaoVazio(e.xNome, Texto(l, "xNome"));
        SeNaoVazio(e.xFant, Texto(l, "xFant"));
        SeNaoVazio(e.IE, Texto(l, "IE"));
        SeNaoVazio(e.IM, Texto(l, "IM"));
        if (std::string t = Texto(l, "cRegTrib"); !t.empty()) e.cRegTrib = dfe::StrToRegTrib(ok, t);
        if (std::string t = Texto(l, "cRegTribISSQN"); !t.empty())
            e.cRegTribISSQN = dfe::StrToRegTribISSQN(ok, t);
        if (std::string t = Texto(l, "indRatISSQN"); !t.empty())
            e.indRatISSQN = dfe::StrToindRatISSQN(ok, t);
        if (!l.rExtrai(2, "enderEmit").empty()) LerEnderEmit(l, e.EnderEmit);
    }

    if (!l.rExtrai(1, "dest").empty()) {
        CFe.Dest.CNPJCPF = l.rCampoCNPJCPF();
        CFe.Dest.xNome = Texto(l, "xNome");
    }

    if (!l.rExtrai(1, "entrega").empty()) {
        TEntrega& e = CFe.Entrega;
        e.xLgr = Texto(l, "xLgr");
        e.nro = Texto(l, "nro");
        e.xCpl = Texto(l, "xCpl");
        e.xBairro = Texto(l, "xBairro");
        e.xMun = Texto(l, "xMun");
        e.UF = Texto(l, "UF");
    }

    LerItens();

    if (!l.rExtrai(1, "total").empty()) {
        TTotal& t = CFe.Total;
        t.vCFe = Valor(l, "vCFe");
        t.vCFeLei12741 = Valor(l, "vCFeLei12741");
        if (!l.rExtrai(2, "ICMSTot").empty()) {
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
        if (!l.rExtrai(2, "ISSQNtot").empty()) {
            TISSQNtot& s = t.ISSQNtot;
            s.vBC = Valor(l, "vBC");
            s.vISS = Valor(l, "vISS");
            s.vPIS = Valor(l, "vPIS");
            s.vCOFINS = Valor(l, "vCOFINS");
            s.vPISST = Valor(l, "vPISST");
            s.vCOFINSST = Valor(l, "vCOFINSST");
        }
        if (!l.rExtrai(2, "DescAcrEntr").empty()) {
            t.DescAcrEntr.vDescSubtot = Valor(l, "vDescSubtot");
            t.DescAcrEntr.vAcresSubtot = Valor(l, "vAcresSubtot");
        }
    }

    if (!l.rExtrai(1, "pgto").empty()) {
        CFe.Pagto.vTroco = Valor(l, "vTroco");
        for (int i = 1; !l.rExtrai(2, "MP", "", i).empty(); ++i) {
            TMPCollectionItem& mp = CFe.Pagto.New();
            mp.cMP = dfe::StrToCodigoMP(ok, Texto(l, "cMP"));
            mp.vMP = Valor(l, "vMP");
            mp.cAdmC = Inteiro(l, "cAdmC");
            if (versao >= kVersao009) mp.cAut = Texto(l, "cAut");
        }
    }

    if (!l.rExtrai(1, "infAdic").empty()) {
        CFe.InfAdic.infCpl = Texto(l, "infCpl");
        // Up to 0.07 the observations stand inside infAdic; they are also
        // held at document level.
        TobsFiscoCollectionItem obs;
        for (int i = 1; versao <= kVersao007 && LerObsFisco(l, 2, i, obs); ++i) {
            CFe.InfAdic.obsFisco.New() = obs;
            CFe.obsFisco.New() = obs;
        }
    }
    TobsFiscoCollectionItem obs;
    for (int i = 1; versao >= kVersao008 && LerObsFisco(l, 1, i, obs); ++i)
        CFe.obsFisco.New() = obs;

    LerAssinatura(l, CFe.signature);
    return true;
}

void TCFeR::LerItens() {
    dfe::TLeitor& l = Leitor;
    const std::string todo = l.Arquivo;
    const char aspas = todo.find("versao='") != std::string::npos ? '\'' : '"';
    const size_t inicio = todo.find("<det nItem=");
    if (inicio == std::string::npos) return;
    const size_t fim = todo.find("<total", inicio);
    if (fim == std::string::npos) return;
    std::string parte = todo.substr(inicio, fim - inicio);
    const Currency versao = CFe.infCFe.versao;
    bool ok = false;

    // The reader's text is the item alone while it is read, the whole text again after.
    struct Restaurar {
        dfe::TLeitor& l;
        const std::string& todo;
        ~Restaurar() { l.Arquivo = todo; }
    } restaurar{l, todo};

    // Each item runs from its "<det nItem=" to the first "</det>" after it;
    // the search goes on after the item (never back over the text read).
    for (size_t p = 0; (p = parte.find("<det nItem=", p)) != std::string::npos;) {
        const size_t f = parte.find("</det>", p);
        const size_t tamanho = f == std::string::npos ? parte.size() - p : f + 6 - p;
        const std::string texto = parte.substr(p, tamanho);
        p += tamanho;

        const size_t a = texto.find(aspas, 11);
        const size_t b = a == std::string::npos ? a : texto.find(aspas, a + 1);
        const std::string numero =
            b == std::string::npos ? std::string() : texto.substr(a + 1, b - a - 1);
        const int nItem = platform::StrToInt(numero);

        l.Arquivo = texto;
        l.rExtrai(1, "det nItem=" + std::string(1, aspas) + numero + std::string(1, aspas), "det");
        TDetCollectionItem& item = CFe.Det.New();
        item.nItem = nItem;
        item.infAdProd = Texto(l, "infAdProd");

        if (!l.rExtrai(2, "prod").empty()) {
            TProd& pr = item.Prod;
            pr.cProd = Texto(l, "cProd");
            pr.cEAN = Texto(l, "cEAN");
            pr.xProd = Texto(l, "xProd");
            pr.NCM = Texto(l, "NCM");
            if (versao >= kVersao008) pr.CEST = Texto(l, "CEST");
            pr.CFOP = Digitos(l, "CFOP");
            pr.uCom = Texto(l, "uCom");
            pr.qCom = Valor(l, "qCom");
            pr.vUnCom = Valor(l, "vUnCom");
            pr.vProd = Valor(l, "vProd");
            pr.indRegra = dfe::StrToindRegra(ok, Texto(l, "indRegra"));
            pr.EhCombustivel = pr.indRegra == TindRegra::irTruncamento;
            pr.vDesc = Valor(l, "vDesc");
            pr.vOutro = Valor(l, "vOutro");
            pr.vItem = Valor(l, "vItem");
            pr.vRatDesc = Valor(l, "vRatDesc");
            pr.vRatAcr = Valor(l, "vRatAcr");
            pr.cANP = Inteiro(l, "cANP");
            for (int i = 1; !l.rExtrai(3, "obsFiscoDet", "", i).empty(); ++i) {
                TobsFiscoDetCollectionItem& obs = pr.obsFiscoDet.New();
                obs.xCampoDet = l.rAtributo("xCampoDet");
                obs.xTextoDet = Texto(l, "xTextoDet");
            }
        }

        if (!l.rExtrai(2, "imposto").empty()) {
            TImposto& imp = item.Imposto;
            imp.vItem12741 = Valor(l, "vItem12741");
            if (!l.rExtrai(3, "ICMS").empty()) {
                TICMS& i = imp.ICMS;
                i.orig = dfe::StrToOrig(ok, Texto(l, "Orig"));
                i.CST = dfe::StrToCSTICMS(ok, Texto(l, "CST"));
                i.CSOSN = dfe::StrToCSOSNIcms(ok, std::to_string(Inteiro(l, "CSOSN")));
                i.pICMS = Valor(l, "pICMS");
                i.vICMS = Valor(l, "vICMS");
            }
            if (!l.rExtrai(3, "PIS").empty()) {
                TPIS& i = imp.PIS;
                i.CST = dfe::StrToCSTPIS(ok, Texto(l, "CST"));
                LerContribuicao(l, i.vBC, i.pPIS, "pPIS", i.vPIS, "vPIS", i.qBCProd, i.vAliqProd);
            }
            if (!l.rExtrai(3, "PISST").empty()) {
                TPISST& i = imp.PISST;
                LerContribuicao(l, i.vBc, i.pPis, "pPIS", i.vPIS, "vPIS", i.qBCProd, i.vAliqProd);
            }
            if (!l.rExtrai(3, "COFINS").empty()) {
                TCOFINS& i = imp.COFINS;
                i.CST = dfe::StrToCSTCOFINS(ok, Texto(l, "CST"));
                LerContribuicao(l, i.vBC, i.pCOFINS, "pCOFINS", i.vCOFINS, "vCOFINS", i.qBCProd,
                                i.vAliqProd);
            }
            if (!l.rExtrai(3, "COFINSST").empty()) {
                TCOFINSST& i = imp.COFINSST;
                LerContribuicao(l, i.vBC, i.pCOFINS, "pCOFINS", i.vCOFINS, "vCOFINS", i.qBCProd,
                                i.vAliqProd);
            }
            if (!l.rExtrai(3, "ISSQN").empty()) {
                TISSQN& i = imp.ISSQN;
                i.vDeducISSQN = Valor(l, "vDeducISSQN");
                i.vBC = Valor(l, "vBC");
                i.vAliq = Valor(l, "vAliq");
                i.vISSQN = Valor(l, "vISSQN");
                i.cMunFG = Inteiro(l, "cMunFG");
                i.cListServ = Texto(l, "cListServ");
                i.cServTribMun = Texto(l, "cServTribMun");
                i.cNatOp = Inteiro(l, "cNatOp");
                i.indIncFisc = dfe::StrToindIncentivo(ok, std::to_string(Inteiro(l, "indIncFisc")));
            }
        }
    }
}

}  // namespace sat::fisCFeR
