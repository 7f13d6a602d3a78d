/*
 * Fills the object's fields from the answer text in XmlRetorno and reports failure by its return
 * value: a standard exception raised while reading becomes false, and fields assigned before it
 * keep their new values.
 */
#include "dfe/ret_env_dfe.h"

#include "dfe/mensagens_util.h"

namespace dfe {

bool TretEnvDFe::LerXml() {
    try {
        auto doc = LerDocumentoResposta(XmlRetorno);
        if (!doc) return false;
        const TFdkXmlNode* raiz = doc->Root();
        versao = AtributoNo(raiz, "versao");
        tpAmb = StrToTipoAmbiente(TextoFilho(raiz, "tpAmb"));
        cUF = InteiroFilho(raiz, "cUF");
        verAplic = TextoFilho(raiz, "verAplic");
        cStat = InteiroFilho(raiz, "cStat");
        xMotivo = TextoFilho(raiz, "xMotivo");
        // When the answer has no infRec, infRec keeps what an earlier read left there.
        if (const TFdkXmlNode* rec = Filho(raiz, "infRec")) {
            infRec.nRec = TextoFilho(rec, "nRec");
            infRec.dhRecbto = DataHoraFilho(rec, "dhRecbto");
            infRec.tMed = InteiroFilho(rec, "tMed");
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace dfe
