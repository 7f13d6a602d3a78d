/*
 * Turns the text in XmlRetorno into the fields of two query answers: the situation of one manifest
 * and the list of manifests not yet closed. Both readers parse the text, read the header fields
 * from the root and then walk the repeated children into a new collection. Processed events are
 * handed on to TRetEventoMDFe, one reader per event. An exception during the read becomes the
 * result false, and fields filled before it keep their values.
 */
#include "mdfe/issuing/events/ret_cons_sit_mdfe.h"

#include <exception>

#include "mdfe/issuing/events/leitura_mdfe.h"

namespace mdfe {

using dfe::TFdkXmlNode;
using namespace leitura;

// These are the names that the processed document is built with: an MDFe inside an mdfeProc that
// carries the MDF-e namespace.
TRetConsSitMDFe::TRetConsSitMDFe(const std::string& Versao)
    : protMDFe(Versao, "MDFe", "mdfeProc", std::string("xmlns=\"") + kNamespaceMDFe + "\"") {}

bool TRetConsSitMDFe::LerXml() {
    if (XmlRetorno.empty()) return false;
    try {
        dfe::TFdkXmlDocument doc;
        doc.LoadFromXml(XmlRetorno);
        const TFdkXmlNode* raiz = doc.Root();
        if (!raiz) return false;
        versao = Atributo(*raiz, "versao");
        verAplic = Txt(*raiz, "verAplic");
        // Throws for a missing tpAmb as well, because the empty text is neither "1" nor "2"; the
        // read then ends with false.
        tpAmb = Ambiente(*raiz);
        cUF = Int(*raiz, "cUF");
        cStat = Int(*raiz, "cStat");
        xMotivo = Txt(*raiz, "xMotivo");
        chMDFe = Txt(*raiz, "chMDFe");
        const TFdkXmlNode* prot = Filho(*raiz, "protMDFe");
        if (prot && (cStat == 100 || cStat == 101 || cStat == 132)) {
            // Kept as text besides the parsed fields, because the consulting service joins it
            // unchanged to the manifest. It stays empty for other statuses, which that service
            // takes as having no protocol to store.
            XMLprotMDFe = prot->OuterXml();
            if (const TFdkXmlNode* inf = Filho(*prot, "infProt")) {
                protMDFe.tpAmb = Ambiente(*inf);
                protMDFe.verAplic = Txt(*inf, "verAplic");
                protMDFe.chDFe = Txt(*inf, "chMDFe");
                protMDFe.dhRecbto = Data(*inf, "dhRecbto");
                protMDFe.nProt = Txt(*inf, "nProt");
                protMDFe.digVal = Txt(*inf, "digVal");
                protMDFe.cStat = Int(*inf, "cStat");
                protMDFe.xMotivo = Txt(*inf, "xMotivo");
                if (const TFdkXmlNode* fisco = Filho(*inf, "infFisco")) {
                    protMDFe.cMsg = Int(*fisco, "cMsg");
                    protMDFe.xMsg = Txt(*fisco, "xMsg");
                }
            }
            if (const TFdkXmlNode* infra = Filho(*prot, "procInfraSA")) {
                procInfraSA.nProtDTe = Txt(*infra, "nProtDTe");
                procInfraSA.dhProt = Data(*infra, "dhProt");
            }
        }
        // A new collection on each read, so events do not pile up when the same object reads
        // twice.
        procEventoMDFe = std::make_unique<TRetEventoMDFeCollection>();
        for (const TFdkXmlNode* ev : raiz->Childrens().FindAllAnyNs("procEventoMDFe")) {
            TRetEventoMDFe& r = procEventoMDFe->New().RetEventoMDFe;
            // LerXml takes its input from XmlRetorno, so the text must be set before the call. The
            // result is not looked at: an event that fails to read stays in the list with its text
            // and whatever was filled.
            r.XmlRetorno = r.XML = ev->OuterXml();
            r.LerXml();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TRetConsMDFeNaoEnc::LerXml() {
    if (XmlRetorno.empty()) return false;
    try {
        dfe::TFdkXmlDocument doc;
        doc.LoadFromXml(XmlRetorno);
        const TFdkXmlNode* raiz = doc.Root();
        // A document without root counts as read here, and InfMDFe is then left as it was.
        if (!raiz) return true;
        versao = Atributo(*raiz, "versao");
        verAplic = Txt(*raiz, "verAplic");
        tpAmb = Ambiente(*raiz);
        cUF = Int(*raiz, "cUF");
        cStat = Int(*raiz, "cStat");
        xMotivo = Txt(*raiz, "xMotivo");
        InfMDFe = std::make_unique<TRetInfMDFeCollection>();
        for (const TFdkXmlNode* inf : raiz->Childrens().FindAllAnyNs("infMDFe")) {
            TRetInfMDFeCollectionItem& i = InfMDFe->New();
            i.chMDFe = Txt(*inf, "chMDFe");
            i.nProt = Txt(*inf, "nProt");
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace mdfe
