/*
 * Joins a fiscal document with its authorisation protocol into the single "processed" XML that is
 * kept and handed on. The protocol comes from one of three sources: the object's own fields, the
 * answer to a receipt query, or the answer to a situation query, with the receipt answer preferred
 * over the situation one. Documents are cut and joined as text, not parsed and written again, so
 * the bytes covered by a signature do not change. TProcDFe reports problems by exception, TProcNFe
 * by alerts; both keep the loaded texts in the object and reuse them on the next call.
 */
#include "dfe/proc_dfe.h"

#include <fstream>
#include <sstream>

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fdk_exception.h"
#include "dfe/fuso_horario.h"
#include "dfe/mensagens_util.h"
#include "platform/util/acentos.h"
#include "platform/util/digitos.h"
#include "platform/util/formatos.h"

namespace dfe {

namespace {

bool LerArquivo(const std::string& caminho, std::string& texto) {
    // Binary mode keeps line breaks as they are in the file, which matters for signed content. On
    // failure `texto` is left untouched.
    std::ifstream in(caminho, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    texto = s.str();
    return true;
}

// The key after the Id prefix ("NFe", "MDFe") up to the closing quote.
std::string ChaveDoId(const std::string& xml, const std::string& prefixo) {
    // The match is literal: double quotes and no spaces around the equals sign. With prefix "NFe",
    // Id="NFe3525" gives "3525"; without a closing quote the key is empty.
    const std::string marca = "Id=\"" + prefixo;
    const auto p = xml.find(marca);
    if (p == std::string::npos) return "";
    const auto ini = p + marca.size();
    const auto fim = xml.find('"', ini);
    return fim == std::string::npos ? "" : xml.substr(ini, fim - ini);
}

// "protNFe" from a situation answer: the authorisation or the cancellation part.
std::string ProtocoloDaSituacao(const std::string& texto, const std::string& tagDFe,
                                const std::string& versao) {
    // The first cStat in the answer decides which part is read. A missing or non-numeric one
    // becomes 0 and selects infProt.
    const int cStat = platform::StrToIntDef(TextoTag(texto, "cStat"), 0);
    const std::string parte = (cStat == 101 || cStat == 151 || cStat == 155)
                                  ? TrechoEntre(texto, "<infCanc", "</infCanc>")
                                  : TrechoEntre(texto, "<infProt", "</infProt>");
    // Both lambdas write the element even when its tag is absent, then with empty content. `de`
    // looks only inside the chosen part, `doArquivo` in the whole answer. TextoTag leaves entities
    // escaped, so nothing is escaped again here.
    auto de = [&](const std::string& tag) {
        return "<" + tag + ">" + TextoTag(parte, tag) + "</" + tag + ">";
    };
    auto doArquivo = [&](const std::string& tag) {
        return "<" + tag + ">" + TextoTag(texto, tag) + "</" + tag + ">";
    };
    return "<prot" + tagDFe + " versao=\"" + versao + "\"><infProt Id=\"ID" +
           TextoTag(parte, "nProt") + "\">" + de("tpAmb") + de("verAplic") +
           doArquivo("ch" + tagDFe) + de("dhRecbto") + de("nProt") + de("digVal") + de("cStat") +
           de("xMotivo") + doArquivo("cMsg") + doArquivo("xMsg") + "</infProt></prot" + tagDFe +
           ">";
}

}  // namespace

// The state decides the UTC offset of the receipt time. A verAplic such as "SP_NFE" names it in
// its first two letters, but "SV" marks a virtual authority serving several states, so the state
// code is taken from the first two digits of the key instead.
std::string UFDoProtocolo(const std::string& verAplic, const std::string& chave) {
    if (verAplic.rfind("SV", 0) == 0 || verAplic.size() < 2)
        return CUFtoUF(platform::StrToIntDef(chave.substr(0, 2), 0));
    return verAplic.substr(0, 2);
}

// ---------------------------------------------------------------- TProcDFe

void TProcDFe::Assign(const TProcDFe& Source) {
    // Copying XML_DFe and XML_prot means a copy of a loaded object does not read the files again.
    // The tag names, NameSpace and Versao used by GerarXML are not copied. A new data field must
    // be added to this list by hand.
    PathDFe = Source.PathDFe;
    PathRetConsReciDFe = Source.PathRetConsReciDFe;
    PathRetConsSitDFe = Source.PathRetConsSitDFe;
    Id = Source.Id;
    tpAmb = Source.tpAmb;
    verAplic = Source.verAplic;
    chDFe = Source.chDFe;
    dhRecbto = Source.dhRecbto;
    nProt = Source.nProt;
    digVal = Source.digVal;
    cStat = Source.cStat;
    xMotivo = Source.xMotivo;
    cMsg = Source.cMsg;
    xMsg = Source.xMsg;
    XML_DFe = Source.XML_DFe;
    XML_prot = Source.XML_prot;
}

// Loads the document and protocol only while both cached texts are empty; once either is set, the
// paths and fields are ignored and the cached texts are just wrapped again. Unreadable files or
// missing numbers throw, while an absent part or an unrecognised document element returns "".
std::string TProcDFe::GerarXML() {
    if (XML_DFe.empty() && XML_prot.empty()) {
        // Reduced to digits because "ID" is put in front further down: "ID135" becomes "135" and
        // then Id="ID135".
        nProt = platform::SomenteNumeros(nProt);
        std::string documento;
        if (!LerArquivo(PathDFe, documento)) throw EFdkDFeException("Arquivo não encontrado");
        // The key always comes from the document, replacing any value the caller had set.
        chDFe = ChaveDoId(documento, tagDFe);
        if (platform::SomenteNumeros(chDFe).empty())
            throw EFdkDFeException("Numero da chave da DFe:Nenhum valor informado");
        std::string prot;
        if (PathRetConsReciDFe.empty() && PathRetConsSitDFe.empty()) {
            if (chDFe.empty() && nProt.empty()) throw EFdkDFeException("Arquivo não encontrado");
            // Only xMotivo and xMsg are escaped, being free text; the other fields go in as they
            // are. The receipt time gets the offset of the state found by UFDoProtocolo.
            prot = "<prot" + tagDFe + " versao=\"" + Versao + "\"><infProt Id=\"ID" + nProt +
                   "\"><tpAmb>" + TipoAmbienteToStr(tpAmb) + "</tpAmb><verAplic>" + verAplic +
                   "</verAplic><ch" + tagDFe + ">" + chDFe + "</ch" + tagDFe + "><dhRecbto>" +
                   DataHoraXml(dhRecbto) +
                   DeslocamentoUTCdaUF(UFDoProtocolo(verAplic, chDFe), dhRecbto) +
                   "</dhRecbto><nProt>" + nProt + "</nProt><digVal>" + digVal + "</digVal><cStat>" +
                   std::to_string(cStat) + "</cStat><xMotivo>" + EscaparXml(xMotivo) +
                   "</xMotivo><cMsg>" + std::to_string(cMsg) + "</cMsg><xMsg>" + EscaparXml(xMsg) +
                   "</xMsg></infProt></prot" + tagDFe + ">";
        } else if (!PathRetConsReciDFe.empty()) {
            std::string texto;
            if (!LerArquivo(PathRetConsReciDFe, texto))
                throw EFdkDFeException("Arquivo não encontrado");
            const std::string grupo = TrechoEntre(texto, "<prot" + tagDFe, "</prot" + tagDFe + ">");
            if (TextoTag(grupo, "ch" + tagDFe) == chDFe) nProt = TextoTag(grupo, "nProt");
            if (nProt.empty()) throw EFdkDFeException("Nenhum valor informado");
            prot = grupo;
            if (prot.find("<infProt Id") == std::string::npos) {
                const auto p = prot.find("<infProt>");
                // Nine is the length of "<infProt>". With nProt "135" the tag becomes <infProt
                // Id="ID135">; an infProt with other attributes but no leading Id stays as it is.
                if (p != std::string::npos) prot.replace(p, 9, "<infProt Id=\"ID" + nProt + "\">");
            }
        } else {
            std::string texto;
            if (!LerArquivo(PathRetConsSitDFe, texto))
                throw EFdkDFeException("Arquivo não encontrado");
            prot = ProtocoloDaSituacao(texto, tagDFe, Versao);
        }
        // Stored only once both texts are ready, so an exception above leaves the cache empty and
        // the next call reads the files again.
        XML_DFe = documento;
        XML_prot = prot;
    }
    if (XML_DFe.empty() || XML_prot.empty()) return "";
    // Takes just the document element, dropping an XML declaration or anything else around it,
    // since a declaration is not allowed inside another element. xmlns must be the first attribute
    // for the element to be found.
    const std::string abre = "<" + tagDFe + " xmlns";
    const std::string fecha = "</" + tagDFe + ">";
    const auto a = XML_DFe.find(abre);
    const auto b = a == std::string::npos ? a : XML_DFe.find(fecha, a);
    if (a == std::string::npos || b == std::string::npos) return "";
    return "<" + tagGrupo + " " + NameSpace + " versao=\"" + Versao + "\">" +
           XML_DFe.substr(a, b + fecha.size() - a) + XML_prot + "</" + tagGrupo + ">";
}

// ---------------------------------------------------------------- TProcNFe

bool TProcNFe::GerarXML() {
    // Clearing first makes the alerts belong to this call alone. Unlike TProcDFe, work goes on
    // after an alert, so one call can report several problems, and success means the list is empty
    // at the end.
    Gerador.ListaDeAlertas.clear();
    if (XML_NFe.empty() && XML_prot.empty()) {
        std::string documento;
        if (!LerArquivo(PathNFe, documento))
            Gerador.wAlerta("XR04", "NFE", "", "Arquivo não encontrado");
        chNFe = ChaveDoId(documento, "NFe");
        if (platform::Aparar(chNFe).empty())
            Gerador.wAlerta("XR01", "ID/NFE", "Numero da chave da NFe", "Nenhum valor informado");
        std::string prot;
        if (PathRetConsReciNFe.empty() && PathRetConsSitNFe.empty()) {
            if (!chNFe.empty() || !nProt.empty()) {
                // nProt may be given with or without its "ID": both "135" and "ID135" give
                // Id="ID135".
                const std::string id = nProt.find("ID") != std::string::npos ? nProt : "ID" + nProt;
                std::string dh = DataHoraXml(dhRecbto);
                // A text comparison, which orders versions correctly while they have one digit
                // before the point: "2.00" gets no offset, "3.10" and "4.00" do.
                if (Versao >= "3.10")
                    dh += DeslocamentoUTCdaUF(UFDoProtocolo(verAplic, chNFe), dhRecbto);
                prot = "<protNFe versao=\"" + Versao + "\"><infProt Id=\"" + id + "\"><tpAmb>" +
                       TpAmbToStr(tpAmb) + "</tpAmb><verAplic>" + verAplic + "</verAplic><chNFe>" +
                       chNFe + "</chNFe><dhRecbto>" + dh + "</dhRecbto><nProt>" + nProt +
                       "</nProt><digVal>" + digVal + "</digVal><cStat>" + std::to_string(cStat) +
                       "</cStat><xMotivo>" + EscaparXml(xMotivo) + "</xMotivo><cMsg>" +
                       std::to_string(cMsg) + "</cMsg><xMsg>" + EscaparXml(xMsg) +
                       "</xMsg></infProt></protNFe>";
            } else {
                Gerador.wAlerta("XR06", "RECIBO/SITUAÇÃO", "", "Arquivo não encontrado");
            }
        } else if (!PathRetConsReciNFe.empty()) {
            std::string texto;
            if (!LerArquivo(PathRetConsReciNFe, texto)) {
                Gerador.wAlerta("XR06", "PROTOCOLO", "", "Arquivo não encontrado");
            } else {
                // A receipt answer can hold the protocols of a whole batch. Starting with nProt
                // empty, a first group for another key raises XR01; a second with this document's
                // key fills nProt, is taken, and clears the list. If no group matches, the alerts
                // remain and the result is false.
                std::size_t pos = 0;
                while (true) {
                    const auto a = texto.find("<protNFe", pos);
                    if (a == std::string::npos) break;
                    const auto b = texto.find("</protNFe>", a);
                    if (b == std::string::npos) break;
                    const std::string grupo = texto.substr(a, b + 10 - a);
                    // Moving past "</protNFe>", 10 characters, guarantees that each turn looks at
                    // a later group.
                    pos = b + 10;
                    if (TextoTag(grupo, "chNFe") == chNFe) nProt = TextoTag(grupo, "nProt");
                    if (!nProt.empty()) {
                        prot = grupo;
                        if (prot.find("<infProt Id") == std::string::npos) {
                            const auto p = prot.find("<infProt>");
                            if (p != std::string::npos)
                                prot.replace(p, 9, "<infProt Id=\"ID" + nProt + "\">");
                        }
                        Gerador.ListaDeAlertas.clear();
                        break;
                    }
                    Gerador.wAlerta("XR01", "PROTOCOLO/NFe", "Numero do protocolo",
                                    "Nenhum valor informado");
                }
            }
        } else {
            std::string texto;
            if (!LerArquivo(PathRetConsSitNFe, texto))
                Gerador.wAlerta("XR06", "SITUAÇÃO", "", "Arquivo não encontrado");
            else
                prot = ProtocoloDaSituacao(texto, "NFe", Versao);
        }
        // Either text being set makes the next call skip the files, so both must be emptied to
        // load another document.
        XML_NFe = documento;
        XML_prot = prot;
    }
    // XR05 is added only when no earlier alert explains the gap, so a false result still comes
    // with a reason.
    if (XML_NFe.empty() || XML_prot.empty()) {
        // An NF-e without its protocol is no processed NF-e.
        if (Gerador.ListaDeAlertas.empty())
            Gerador.wAlerta("XR05", XML_prot.empty() ? "PROTNFE" : "NFE", "",
                            "Nenhum valor informado");
        return false;
    }
    // When alerts remain, ArquivoFormatoXML is not touched and keeps its earlier content, so
    // callers must check the result before using it.
    if (Gerador.ListaDeAlertas.empty()) {
        // Cutting out the NFe element drops the file's own XML declaration, as a new one is
        // written below.
        const auto a = XML_NFe.find("<NFe xmlns");
        const auto b = a == std::string::npos ? a : XML_NFe.find("</NFe>", a);
        if (a == std::string::npos || b == std::string::npos) {
            Gerador.wAlerta("XR04", "NFE", "", "Nenhum valor informado");
            return false;
        }
        // Without this, a second call would add its output after the first.
        Gerador.ArquivoFormatoXML.clear();
        Gerador.wGrupo("?xml version=\"1.0\" encoding=\"UTF-8\"?", "", false);
        Gerador.wGrupo("nfeProc versao=\"" + Versao +
                       "\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
        // The document goes before the protocol, the order the nfeProc layout requires.
        Gerador.wTexto(XML_NFe.substr(a, b + 6 - a));
        Gerador.wTexto(XML_prot);
        Gerador.wGrupo("/nfeProc");
    }
    return Gerador.ListaDeAlertas.empty();
}

}  // namespace dfe
