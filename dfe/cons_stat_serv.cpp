/*
 * Builds the status request as text from the object's public fields, names its file by the clock,
 * and fills the answer object from the XML the caller first puts in XmlRetorno.
 */
#include "dfe/cons_stat_serv.h"

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/mensagens_util.h"

namespace dfe {

std::string TConsStatServ::GerarXML() const {
    std::string r = "<consStatServ" + tagGrupoMsg + " " + NameSpace + " versao=\"" + Versao +
                    "\"><tpAmb>" + TpAmbToStr(tpAmb) + "</tpAmb>";
    if (GerarcUF) r += "<cUF>" + std::to_string(cUF) + "</cUF>";
    return r + "<xServ>STATUS</xServ></consStatServ" + tagGrupoMsg + ">";
}

std::string TConsStatServ::ObterNomeArquivo() const {
    return platform::FormatDateTime("yyyymmddhhnnss", platform::Now()) + "-ped-sta.xml";
}

bool TRetConsStatServ::LerXml() {
    try {
        auto doc = LerDocumentoResposta(XmlRetorno);
        if (!doc) return false;
        const TFdkXmlNode* raiz = doc->Root();
        versao = AtributoNo(raiz, "versao");
        // A tpAmb without a known code raises here and LerXml ends in false; versao has then been
        // overwritten already, while the fields read below keep their former values.
        tpAmb = StrToTipoAmbiente(TextoFilho(raiz, "tpAmb"));
        verAplic = TextoFilho(raiz, "verAplic");
        cStat = InteiroFilho(raiz, "cStat");
        xMotivo = TextoFilho(raiz, "xMotivo");
        cUF = InteiroFilho(raiz, "cUF");
        dhRecbto = DataHoraFilho(raiz, "dhRecbto");
        tMed = InteiroFilho(raiz, "tMed");
        dhRetorno = DataHoraFilho(raiz, "dhRetorno");
        xObs = TextoFilho(raiz, "xObs");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace dfe
