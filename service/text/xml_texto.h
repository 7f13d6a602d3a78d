#pragma once
// XML as text. Client programs escape and indent requests in their own ways,
// frame elements are found by searching the text and stored documents are
// embedded in other XML, so these helpers work on the text itself, not on a
// parsed tree. Their quirks are relied on by the decoder and the repositories.
// None of them raises for any input text (getXMLConfigurado aside).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/util/data_hora.h"
#include "platform/xml/documento.h"

namespace service {

// An XML document shared by whoever holds it; empty when never set.
using XmlDocumento = std::shared_ptr<platform::xml::Documento>;

// A document kept as its text and parsed the first time it is walked: a
// record's documents are mostly carried along or read as text, and the tree
// of a large one takes many times its size.
class XmlAdiado {
  public:
    XmlAdiado() = default;
    // The text must be well-formed (see platform::xml::Documento::Verificar).
    explicit XmlAdiado(std::string texto)
        : texto_(std::make_shared<const std::string>(std::move(texto))) {}
    // A text as platform::xml::Documento::Xml writes it (see Reescrever):
    // Texto() gives it back without a parse.
    static XmlAdiado Escrito(std::string texto) {
        return Escrito(std::make_shared<const std::string>(std::move(texto)));
    }
    static XmlAdiado Escrito(std::shared_ptr<const std::string> texto) {
        XmlAdiado r;
        r.texto_ = std::move(texto);
        r.escrito_ = true;
        return r;
    }
    // A well-formed part of a text held elsewhere, sharing its storage.
    static XmlAdiado Parte(std::shared_ptr<const std::string> texto, std::string_view parte) {
        XmlAdiado r;
        r.texto_ = std::move(texto);
        r.parte_ = parte;
        return r;
    }
    // An element of a written text held elsewhere (see Escrito), as a document
    // of its own: Texto() gives the written declaration, a line break and the
    // element, without a parse. The element must stand alone.
    static XmlAdiado EscritoParte(std::shared_ptr<const std::string> texto,
                                  std::string_view parte) {
        XmlAdiado r = Parte(std::move(texto), parte);
        r.escrito_ = true;
        return r;
    }
    XmlAdiado& operator=(XmlDocumento doc) {
        doc_ = std::move(doc);
        texto_.reset();
        return *this;
    }
    explicit operator bool() const { return doc_ || texto_; }
    void reset() { *this = XmlAdiado(); }
    // The tree, read from the text on first use.
    const XmlDocumento& Documento() const;
    platform::xml::Documento* operator->() const { return Documento().get(); }
    // The document as Documento()->Xml() writes it; "" for none.
    std::string Texto() const;
    // The element of an EscritoParte as it is held (Texto() without its
    // declaration), while no tree was read from it; empty otherwise.
    std::string_view ParteEscrita() const {
        return texto_ && escrito_ ? parte_ : std::string_view();
    }
    // The text held, shared with the record's other parts; none while a
    // tree (or nothing) is held.
    const std::shared_ptr<const std::string>& TextoPartilhado() const { return texto_; }
    // Where its part lies in the text held: {start, length}, {0, 0} for the whole.
    std::pair<std::size_t, std::size_t> LugarParte() const {
        return texto_ && !parte_.empty() ? std::pair<std::size_t, std::size_t>(
                                               parte_.data() - texto_->data(), parte_.size())
                                         : std::pair<std::size_t, std::size_t>(0, 0);
    }
    // Holds `texto` in place of its text, its part at `lugar` (see
    // LugarParte): given the same bytes back, it is the document it was.
    // With none, the text is let go until then.
    void TrocarTexto(std::shared_ptr<const std::string> texto,
                     std::pair<std::size_t, std::size_t> lugar) {
        texto_ = std::move(texto);
        parte_ = texto_ && lugar.second > 0
                     ? std::string_view(*texto_).substr(lugar.first, lugar.second)
                     : std::string_view();
    }

  private:
    mutable XmlDocumento doc_;
    mutable std::shared_ptr<const std::string> texto_;
    mutable std::string_view parte_;  // empty: the whole of texto_
    bool escrito_ = false;
};

// Normalises a request text: unescapes embedded markup, joins CR LF lines,
// drops byte-order marks and tabs, completes the declaration, optionally
// repairs ampersands and re-escapes the free-text fields of the documents.
std::string TrataXML(const std::string& texto, bool trataAmpersand);
// TrataXML's text, or nothing when it would give the text back unchanged (a
// large request is then not copied).
std::optional<std::string> TrataXMLSeMudar(const std::string& texto, bool trataAmpersand);
// Escapes the content of every element `tag` (found ignoring case); the
// content passes through Windows-1252 on the way.
std::string TrataTagNoXML(const std::string& texto, const std::string& tag);
// Content of the first <tag> up to the next </tag>; "" without an opening tag;
// without a closing tag, the rest of the text but its last character.
// Elements with attributes or written as <tag/> are not found.
std::string LerTagXML(std::string_view texto, const std::string& tag, bool ignorarCaixa);
// The same element from its opening tag to the end of its closing tag (or of the text).
std::string RetornaTagXML(std::string_view texto, const std::string& tag, bool ignorarCaixa);
// "&" "<" ">" '"' "'" become their entity references (element content or HTML).
// With `quebrasComoReferencias`, CR, LF and tab also become character references, so a value
// stays on one line and reaches a reader unchanged.
std::string EscaparEntidadesXML(const std::string& texto, bool quebrasComoReferencias = false);

// A new empty document with the service's standard settings (version "1.0",
// UTF-8); write it with OpcoesXMLConfigurado, which indents.
XmlDocumento getXMLConfigurado();
platform::xml::OpcoesEscrita OpcoesXMLConfigurado();
// True when the text parses as XML (with the safe parser settings).
bool TestaEstruturaXML(const std::string& texto);
// The text read as a document; none when it is empty or not well-formed.
XmlDocumento XmlOuNenhum(const std::string& texto);
// The document written as text; "" for none.
std::string TextoDoXml(const XmlDocumento& d);
inline std::string TextoDoXml(const XmlAdiado& d) {
    return d.Texto();
}

// Every text between "[" and the next "]", in order; none when there is none.
std::optional<std::vector<std::string>> LerTagPersonalizada(const std::string& texto);
// A value shown in an e-mail: nNF with thousands separators, CEP 00000-000,
// layout date-times as dd/mm/yyyy hh:nn:ss, CPF/CNPJ punctuated; else unchanged.
std::string formataCampoXML(const std::string& valor, const std::string& campo);
// "yyyy-mm-dd hh:nn:ss".
std::string FormatarDataXML(platform::TDateTime data);

// The text with the content of every element that carries a secret
// (certificate data, passwords, CSC, SAT activation code) replaced by "***",
// also where the markup is embedded escaped. For anything written to a log.
std::string OcultarSegredosXML(const std::string& texto);

// UTF-8 to Windows-1252 and back; characters that code page lacks become "?".
std::string Utf8ParaAnsi(const std::string& texto);
std::string AnsiParaUtf8(const std::string& texto);

}  // namespace service
