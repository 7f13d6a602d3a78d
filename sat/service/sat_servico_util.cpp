/*
 * Extracts the sale text from a request and picks which terminal row holds an emitter's SAT
 * device. Reading and configuring share one key scheme, a named id, "0" or "0-" plus the CNPJ, so
 * a change to one lookup must be matched in the other.
 */
#include "sat/service/sat_servico_util.h"

#include "service/core/svc_dfe_util.h"
#include "service/text/texto_ascii.h"
#include "service/text/xml_texto.h"

namespace sat::servico {

using service::TDocumentoFiscalXML;
using service::TextoDoXml;

bool TemDadosDoc(std::string_view texto) {
    // Matches the bare tag in any case, so <DadosDoc> counts but a tag carrying attributes does
    // not.
    return service::PosIgnorandoCaixa(texto, "<dadosdoc>", 0) != std::string_view::npos;
}

std::string DadosDoc(const std::string& texto) {
    if (!TemDadosDoc(texto)) return texto;
    return service::LerTagXML(texto, "dadosdoc", true);
}

std::string DadosDoc(const service::XmlAdiado& xml, bool soDadosDoc) {
    // The declaration before the part holds no tag.
    if (const std::string_view parte = xml.ParteEscrita(); !parte.empty() && TemDadosDoc(parte))
        return service::LerTagXML(parte, "dadosdoc", true);
    // Reached when the written part is empty or lacks the tag; only then is the whole text built.
    const std::string texto = TextoDoXml(xml);
    if (soDadosDoc) return service::LerTagXML(texto, "dadosdoc", true);
    return DadosDoc(texto);
}

std::string TerminalProprio(const std::string& cnpj) {
    return "0-" + cnpj;
}

namespace {

std::string IdTerminal(const TDocumentoFiscalXML& doc) {
    return doc.vDadosTerminal.id_terminal.empty() ? "0" : doc.vDadosTerminal.id_terminal;
}

}  // namespace

service::TDadosTerminal TerminalGuardado(service::TRepositorioTerminais& repo,
                                         const TDocumentoFiscalXML& doc) {
    service::TDadosTerminal t = repo.GetDadosTerminal(doc.cnpj, IdTerminal(doc));
    // A terminal the request named gets no fallback, even when its device is unknown.
    if (t.SAT.Identificador == service::TModelosSat::tmsDesconhecido &&
        doc.vDadosTerminal.id_terminal.empty())
        t = repo.GetDadosTerminal(doc.cnpj, TerminalProprio(doc.cnpj));
    return t;
}

std::string TerminalDaConfiguracao(service::TRepositorioTerminais& repo,
                                   const TDocumentoFiscalXML& doc) {
    if (!doc.vDadosTerminal.id_terminal.empty()) return doc.vDadosTerminal.id_terminal;
    // Checked before "0", so an emitter already configured under its own terminal stays there.
    if (repo.GetDadosTerminal(doc.cnpj, TerminalProprio(doc.cnpj)).SAT.Identificador !=
        service::TModelosSat::tmsDesconhecido)
        return TerminalProprio(doc.cnpj);
    return repo.TerminalLivreOuDoEmitente("0", doc.cnpj) ? "0" : TerminalProprio(doc.cnpj);
}

// Keeps ASCII digits in order, so "12.345/0001" gives "123450001" and differently punctuated
// values compare equal.
std::string Digitos(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c >= '0' && c <= '9') r += c;
    return r;
}

}  // namespace sat::servico
