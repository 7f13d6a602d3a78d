/*
 * Builds the register query as a single XML string and reads the answer back into plain fields
 * plus one InfCad entry for each taxpayer found. The caller stores the response text in XmlRetorno
 * before calling LerXml, which walks from the root to infCons and then to its infCad children. The
 * result of LerXml tells whether the text could be read, not whether the query succeeded; for
 * that, look at cStat and xMotivo.
 */
#include "dfe/cons_cad.h"

#include "dfe/mensagens_util.h"
#include "platform/util/digitos.h"

namespace dfe {

namespace {
// Restores the full 14-character width, so a 13-character value gains one on the left. Empty stays
// empty, which keeps an absent CNPJ distinct from a padded one.
std::string CNPJ14(const std::string& v) {
    return v.empty() || v.size() >= 14 ? v : platform::PreencherEsquerda(v, 14);
}
// The same rule for 11 characters; "> 10" is the same limit as ">= 11".
std::string CPF11(const std::string& v) {
    return v.empty() || v.size() > 10 ? v : platform::PreencherEsquerda(v, 11);
}
platform::TDateTime DataFilho(const TFdkXmlNode* pai, const std::string& nome) {
    return ObterConteudoTag(Filho(pai, nome), TFdkTipoCampo::tcDat).AsDateTime();
}
}  // namespace

std::string TConsCad::GerarXML() const {
    std::string doc;
    // Only one identifier is sent, with IE before CNPJ before CPF: if IE and CNPJ are both filled,
    // the CNPJ is left out. With all three empty, an empty CPF element goes out.
    if (!IE.empty())
        doc = "<IE>" + IE + "</IE>";
    else if (!CNPJ.empty())
        doc = "<CNPJ>" + CNPJ + "</CNPJ>";
    else
        doc = "<CPF>" + CPF + "</CPF>";
    return "<ConsCad xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"" + Versao +
           "\"><infCons><xServ>CONS-CAD</xServ><UF>" + UF + "</UF>" + doc + "</infCons></ConsCad>";
}

bool TRetConsCad::LerXml() {
    try {
        auto doc = LerDocumentoResposta(XmlRetorno);
        if (!doc) return false;
        versao = AtributoNo(doc->Root(), "versao");
        const TFdkXmlNode* inf = Filho(doc->Root(), "infCons");
        CNPJ = CNPJ14(TextoFilho(inf, "CNPJ"));
        CPF = CPF11(TextoFilho(inf, "CPF"));
        verAplic = TextoFilho(inf, "verAplic");
        cStat = InteiroFilho(inf, "cStat");
        xMotivo = TextoFilho(inf, "xMotivo");
        UF = TextoFilho(inf, "UF");
        IE = TextoFilho(inf, "IE");
        dhCons = DataHoraFilho(inf, "dhCons");
        cUF = InteiroFilho(inf, "cUF");
        // Cleared so that a second call replaces the earlier list instead of adding to it.
        InfCad.clear();
        // inf is dereferenced directly here, hence the test; with no infCons the list stays empty.
        if (inf)
            for (const TFdkXmlNode* c : inf->Childrens().FindAllAnyNs("infCad")) {
                InfCadCollectionItem i;
                i.CNPJ = CNPJ14(TextoFilho(c, "CNPJ"));
                i.CPF = CPF11(TextoFilho(c, "CPF"));
                i.IE = TextoFilho(c, "IE");
                i.UF = TextoFilho(c, "UF");
                i.cSit = InteiroFilho(c, "cSit");
                i.indCredNFe = InteiroFilho(c, "indCredNFe");
                i.indCredCTe = InteiroFilho(c, "indCredCTe");
                i.xNome = TextoFilho(c, "xNome");
                i.xFant = TextoFilho(c, "xFant");
                i.xRegApur = TextoFilho(c, "xRegApur");
                i.CNAE = InteiroFilho(c, "CNAE");
                i.dIniAtiv = DataFilho(c, "dIniAtiv");
                i.dUltSit = DataFilho(c, "dUltSit");
                i.dBaixa = DataFilho(c, "dBaixa");
                i.IEUnica = TextoFilho(c, "IEUnica");
                i.IEAtual = TextoFilho(c, "IEAtual");
                // The address sits one level deeper, so its fields are read from ender and not
                // from infCad.
                const TFdkXmlNode* e = Filho(c, "ender");
                i.xLgr = TextoFilho(e, "xLgr");
                i.nro = TextoFilho(e, "nro");
                i.xCpl = TextoFilho(e, "xCpl");
                i.xBairro = TextoFilho(e, "xBairro");
                i.cMun = InteiroFilho(e, "cMun");
                i.xMun = TextoFilho(e, "xMun");
                i.CEP = TextoFilho(e, "CEP");
                InfCad.push_back(std::move(i));
            }
        return true;
    } catch (const std::exception&) {
        // Fields assigned before the exception keep their new values, so use the object only after
        // a true result.
        return false;
    }
}

}  // namespace dfe
