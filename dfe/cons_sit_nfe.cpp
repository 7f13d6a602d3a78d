/*
 * Builds the status query for one NFe and spreads the answer over a general header, the
 * authorization protocol, the cancellation and the list of events. LerXml works from XmlRetorno,
 * which the caller fills first, and the status code decides which of the optional parts are read.
 * Event details are parsed by objects from a factory registered at run time, so this code depends
 * only on their interface. That factory is shared by the whole process and must be registered
 * before LerXml for details to be filled.
 */
#include "dfe/cons_sit_nfe.h"

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/mensagens_util.h"
#include "platform/util/digitos.h"

namespace dfe {

namespace {
constexpr const char* kNameSpaceNFe = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
FabricaRetEventoNFe& FabricaEvento() {
    // A local static is built on first use, so registration works even from another file's static
    // initializer.
    static FabricaRetEventoNFe f;
    return f;
}
TFdkTipoAmbiente Ambiente(const TFdkXmlNode* no) {
    bool ok = true;
    return StrToTpAmb(ok, TextoFilho(no, "tpAmb"));
}
}  // namespace

void RegistrarLeitorRetEventoNFe(FabricaRetEventoNFe fabrica) {
    // The latest registration replaces the previous one, and an empty factory switches detail
    // parsing off.
    FabricaEvento() = std::move(fabrica);
}

std::string TConsSitNFe::GerarXML() const {
    return std::string("<consSitNFe ") + kNameSpaceNFe + " versao=\"" + Versao + "\"><tpAmb>" +
           TpAmbToStr(tpAmb) + "</tpAmb><xServ>CONSULTAR</xServ><chNFe>" + chNFe +
           "</chNFe></consSitNFe>";
}

std::string TConsSitNFe::ObterNomeArquivo() const {
    // Only the digits of the key enter the name, so a prefix of letters disappears.
    return platform::SomenteNumeros(chNFe) + "-ped-sit.xml";
}

TRetConsSitNFe::TRetConsSitNFe(const std::string& AVersao)
    : protNFe(AVersao, "NFe", "nfeProc", kNameSpaceNFe),
      procEventoNFe(std::make_unique<TRetEventoNFeCollection>()) {}

bool TRetConsSitNFe::LerXml() {
    try {
        auto doc = LerDocumentoResposta(XmlRetorno);
        if (!doc) return false;
        const TFdkXmlNode* raiz = doc->Root();
        versao = AtributoNo(raiz, "versao");
        verAplic = TextoFilho(raiz, "verAplic");
        tpAmb = Ambiente(raiz);
        cUF = InteiroFilho(raiz, "cUF");
        nRec = TextoFilho(raiz, "nRec");
        cStat = InteiroFilho(raiz, "cStat");
        xMotivo = TextoFilho(raiz, "xMotivo");
        dhRecbto = DataHoraFilho(raiz, "dhRecbto");
        chNFe = TextoFilho(raiz, "chNFe");
        // Emptied first, since a status outside the list below would otherwise leave the previous
        // answer's protocol in place.
        XMLprotNFe.clear();
        // A denial carries its protocol too.
        if (cStat == 100 || cStat == 101 || cStat == 104 || cStat == 150 || cStat == 151 ||
            cStat == 155 || cStat == 110 || cStat == 301 || cStat == 302) {
            if (const TFdkXmlNode* prot = Filho(raiz, "protNFe")) {
                // The raw protocol is kept even when infProt is absent and no field can be filled
                // from it.
                XMLprotNFe = prot->OuterXml();
                if (const TFdkXmlNode* inf = Filho(prot, "infProt")) {
                    protNFe.tpAmb = Ambiente(inf);
                    protNFe.verAplic = TextoFilho(inf, "verAplic");
                    protNFe.chDFe = TextoFilho(inf, "chNFe");
                    protNFe.dhRecbto = DataHoraFilho(inf, "dhRecbto");
                    protNFe.nProt = TextoFilho(inf, "nProt");
                    protNFe.digVal = TextoFilho(inf, "digVal");
                    protNFe.cStat = InteiroFilho(inf, "cStat");
                    protNFe.xMotivo = TextoFilho(inf, "xMotivo");
                    protNFe.cMsg = InteiroFilho(inf, "cMsg");
                    protNFe.xMsg = TextoFilho(inf, "xMsg");
                }
            }
        }
        // Zero marks that no cancellation was read. For example, status 100 skips the block below
        // and leaves it at 0, so test this before using the other retCancNFe fields.
        retCancNFe.cStat = 0;
        if (cStat == 101 || cStat == 151 || cStat == 155) {
            // When retCancNFe is missing, the outer Filho receives the inner one's null result and
            // the block is skipped.
            if (const TFdkXmlNode* inf = Filho(Filho(raiz, "retCancNFe"), "infCanc")) {
                retCancNFe.tpAmb = Ambiente(inf);
                retCancNFe.verAplic = TextoFilho(inf, "verAplic");
                retCancNFe.cStat = InteiroFilho(inf, "cStat");
                retCancNFe.xMotivo = TextoFilho(inf, "xMotivo");
                retCancNFe.cUF = InteiroFilho(inf, "cUF");
                retCancNFe.chNFE = TextoFilho(inf, "chNFe");
                retCancNFe.dhRecbto = DataHoraFilho(inf, "dhRecbto");
                retCancNFe.nProt = TextoFilho(inf, "nProt");
            }
        }
        // A new collection replaces the old one, so pointers or references into the previous
        // events end here.
        procEventoNFe = std::make_unique<TRetEventoNFeCollection>();
        for (std::size_t i = 0; i < raiz->Childrens().Count(); ++i) {
            const TFdkXmlNode* filho = raiz->Childrens().Items(i);
            // Only direct children of the root count, compared by local name so that a namespace
            // prefix makes no difference.
            if (filho->LocalName() != "procEventoNFe") continue;
            TRetEventoNFeCollectionItem& item = procEventoNFe->New();
            item.XML = filho->OuterXml();
            // Without a factory the event is still listed, carrying its XML alone.
            if (FabricaEvento()) {
                item.RetEventoNFe = FabricaEvento()();
                // Text inside the program is UTF-8 in both places.
                item.RetEventoNFe->XmlRetorno = item.XML;
                item.RetEventoNFe->XML = item.XML;
                // Must follow the two assignments, which supply the text to parse. Its result does
                // not affect the list: the item remains either way.
                item.RetEventoNFe->LerXml();
            }
        }
        return true;
    } catch (const std::exception&) {
        // An exception while reading an event also lands here, after the header fields were
        // already replaced.
        return false;
    }
}

}  // namespace dfe
