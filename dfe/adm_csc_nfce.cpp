/*
 * Writes the request that consults, creates or revokes a CSC, and reads the answer back into
 * fields. GerarXML builds the text straight from the members, while LerXml parses XmlRetorno,
 * which must be filled first.
 */
#include "dfe/adm_csc_nfce.h"

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/mensagens_util.h"
#include "platform/util/digitos.h"

namespace dfe {

std::string TAdmCSCNFCe::GerarXML() const {
    // The enum starts at 0 and the document at 1, so ioRevogaCSC (2) is written as 3.
    std::string r = "<admCscNFCe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"" + Versao +
                    "\"><tpAmb>" + TpAmbToStr(tpAmb) + "</tpAmb><indOp>" +
                    std::to_string(static_cast<int>(indOP) + 1) + "</indOp><raizCNPJ>" + raizCNPJ +
                    "</raizCNPJ>";
    if (indOP == TfisIndOperacao::ioRevogaCSC)
        r += "<dadosCsc><idCsc>" + platform::PreencherEsquerda(std::to_string(idCsc), 6) +
             "</idCsc><codigoCsc>" + EscaparXml(codigoCsc) + "</codigoCsc></dadosCsc>";
    return r + "</admCscNFCe>";
}

std::string TAdmCSCNFCe::ObterNomeArquivo() const {
    return platform::FormatDateTime("yyyymmddhhnnss", platform::Now()) + "-ped-csc.xml";
}

bool TRetAdmCSCNFCe::LerXml() {
    try {
        auto doc = LerDocumentoResposta(XmlRetorno);
        if (!doc) return false;
        const TFdkXmlNode* raiz = doc->Root();
        bool ok = true;
        versao = AtributoNo(raiz, "versao");
        tpAmb = StrToTpAmb(ok, TextoFilho(raiz, "tpAmb"));
        const int op = InteiroFilho(raiz, "indOp");
        // The reverse shift; a number outside 1 to 3 leaves indOP as it was.
        if (op >= 1 && op <= 3) indOP = static_cast<TfisIndOperacao>(op - 1);
        cStat = InteiroFilho(raiz, "cStat");
        xMotivo = TextoFilho(raiz, "xMotivo");
        // Emptied first so that a second reading does not add to the items of the first.
        dadosCsc.clear();
        for (const TFdkXmlNode* d : raiz->Childrens().FindAllAnyNs("dadosCsc"))
            dadosCsc.push_back({InteiroFilho(d, "idCsc"), TextoFilho(d, "codigoCsc")});
        return true;
    } catch (const std::exception&) {
        // Fields read before the exception keep their new values, so the result must be checked
        // before using them.
        return false;
    }
}

}  // namespace dfe
