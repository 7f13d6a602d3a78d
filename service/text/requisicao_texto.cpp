/*
 * Brings request text into a uniform XML form and reads values out of it. NormalizarRequisicao
 * tries a streaming rewrite first, then a parsed tree, and falls back to the text repair of
 * TrataXML. The first two also unfold documents that arrive escaped inside an element, through
 * AjusteEmbutidos and expandirEmbutidos; both must apply the same conditions, or the result would
 * depend on the path taken. The remaining functions decode element contents, convert numbers and
 * filter characters.
 */
#include "service/text/requisicao_texto.h"

#include <climits>

#include "platform/util/formatos.h"
#include "platform/xml/texto.h"
#include "service/text/texto_ascii.h"

namespace service {

namespace xml = platform::xml;

namespace {

// Escaped documents inside escaped documents: deeper levels stay text.
constexpr int kNiveisEmbutidos = 8;

// Removes the byte order mark in two forms: its UTF-8 bytes EF BB BF, and those bytes taken as
// single characters and encoded again. Both go wherever they occur, not just at the start. Only
// the pair CR LF is removed; a lone line feed stays.
std::string semQuebrasNemMarcas(const std::string& texto) {
    std::string t = SubstituirTudo(texto, "\r\n", "");
    t = SubstituirTudo(t, "\xEF\xBB\xBF", "");
    t = SubstituirTudo(t, "\xC3\xAF\xC2\xBB\xC2\xBF", "");
    return SubstituirTudo(t, "\t", "");
}

// The element's content when it holds only text and CDATA (comments and
// processing instructions aside); false when it has elements or nothing.
bool somenteTexto(xml::No elemento, std::string& texto) {
    bool temTexto = false;
    for (xml::No f = elemento.PrimeiroFilho(); f; f = f.Proximo()) {
        switch (f.Tipo()) {
            case xml::TipoNo::Texto:
            case xml::TipoNo::CData:
                texto += f.Texto();
                temTexto = true;
                break;
            case xml::TipoNo::Comentario:
            case xml::TipoNo::Instrucao:
                break;
            default:
                return false;
        }
    }
    return temTexto;
}

// Here nivel counts unfolded documents, not tree depth, so child elements are visited at the same
// level. Levels 0 to 7 unfold; at 8 the text stays as it is.
void expandirEmbutidos(xml::No elemento, int nivel) {
    std::string texto;
    if (somenteTexto(elemento, texto)) {
        const std::string aparado = Aparar(texto);
        if (nivel >= kNiveisEmbutidos || aparado.size() < 2 || aparado.front() != '<' ||
            aparado.back() != '>')
            return;
        xml::Documento embutido;
        try {
            embutido = xml::Documento::Ler(aparado);
        } catch (const xml::XmlErro&) {
            return;  // text that merely looks like markup stays text
        }
        // Inner documents are unfolded first, so the copy below takes a finished tree. Only the
        // root is copied, which leaves the embedded declaration behind.
        expandirEmbutidos(embutido.Raiz(), nivel + 1);
        while (xml::No f = elemento.PrimeiroFilho()) f.Remover();
        elemento.AnexarCopia(embutido.Raiz());
        return;
    }
    for (xml::No f : elemento.Elementos()) expandirEmbutidos(f, nivel);
}

// Returns the length of the UTF-8 sequence at p and its code point in cp, or 0 when it is not
// valid. At least one byte must be readable.
std::size_t tamanhoSequencia(const unsigned char* p, std::size_t resto, uint32_t& cp) {
    const unsigned char c = p[0];
    std::size_t n;
    uint32_t minimo;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
        minimo = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
        minimo = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
        minimo = 0x10000;
    } else {
        // A continuation byte, C0, C1 or anything from F5 up cannot begin a sequence.
        return 0;
    }
    if (resto < n) return 0;
    // Each continuation byte adds six bits: for C3 A7, 3 * 64 + 39 gives 231, the letter ç.
    for (std::size_t k = 1; k < n; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    // Refuses overlong forms, such as E0 80 80 with its value of 0, as well as surrogates and
    // values above the Unicode range.
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// expandirEmbutidos made as the text is read: no tree of a large request.
struct AjusteEmbutidos : xml::AjusteReescrita {
    explicit AjusteEmbutidos(int n) : nivel(n) {}
    bool ExpandeTextos() const override { return true; }
    std::optional<std::string> Expandir(const std::string& texto) override {
        const std::string aparado = Aparar(texto);
        if (nivel >= kNiveisEmbutidos || aparado.size() < 2 || aparado.front() != '<' ||
            aparado.back() != '>')
            return std::nullopt;
        std::string escrito;
        // The embedded text needs its own object because nivel belongs to the text being
        // rewritten.
        AjusteEmbutidos interno(nivel + 1);
        if (auto r = xml::Documento::Reescrever(aparado, interno, false)) {
            escrito = std::move(*r);
        } else {
            // A rewrite without a result does not yet mean the text is not XML; the tree parser
            // decides that.
            try {
                xml::Documento embutido = xml::Documento::Ler(aparado);
                expandirEmbutidos(embutido.Raiz(), nivel + 1);
                escrito = embutido.Xml();
            } catch (const xml::XmlErro&) {
                return std::nullopt;  // text that merely looks like markup stays text
            }
        }
        // Only the root element is returned, since an XML declaration cannot stand inside another
        // document.
        return std::string(xml::ElementoEscrito::Raiz(escrito).Xml());
    }
    int nivel;
};

}  // namespace

std::string NormalizarRequisicao(const std::string& texto) {
    const std::string limpo = semQuebrasNemMarcas(texto);
    AjusteEmbutidos ajuste(0);
    if (auto r = xml::Documento::Reescrever(limpo, ajuste, true)) {
        // One line, as the legacy repair leaves it.
        if (const std::size_t fim = r->find("?>\n"); fim != std::string::npos) r->erase(fim + 2, 1);
        return std::move(*r);
    }
    xml::Documento doc;
    try {
        doc = xml::Documento::Ler(limpo);
    } catch (const xml::XmlErro&) {
        // The repair gets the text as received, not the copy already stripped of breaks and marks.
        return TrataXML(texto, false);
    }
    expandirEmbutidos(doc.Raiz(), 0);
    std::string normalizado =
        doc.Xml(xml::OpcoesEscrita{.declaracao = true, .indentar = false, .tagVaziaCurta = true});
    // One line, as the legacy repair leaves it.
    if (const std::size_t fim = normalizado.find("?>\n"); fim != std::string::npos)
        normalizado.erase(fim + 2, 1);
    return normalizado;
}

std::string TextoDoConteudo(const std::string& conteudo) {
    if (conteudo.find('<') == std::string::npos) return xml::DecodificarReferencias(conteudo);
    std::string r;
    std::size_t pos = 0;
    // Adds the text between CDATA sections with its references decoded. A "<" there means real
    // elements, and the caller then returns the whole content untouched, giving up what was
    // gathered so far.
    auto acrescentarTexto = [&](std::size_t fim) {
        const std::string parte = conteudo.substr(pos, fim - pos);
        if (parte.find('<') != std::string::npos) return false;
        r += xml::DecodificarReferencias(parte);
        return true;
    };
    while (pos < conteudo.size()) {
        const std::size_t abre = PosIgnorandoCaixa(conteudo, "<![CDATA[", pos);
        if (abre == std::string::npos) {
            if (!acrescentarTexto(conteudo.size())) return conteudo;
            break;
        }
        if (!acrescentarTexto(abre)) return conteudo;
        // Skips the 9 characters of the opening mark. What follows is taken literally:
        // "A&amp;<![CDATA[&amp;]]>" gives "A&&amp;".
        const std::size_t inicio = abre + 9;
        const std::size_t fecha = conteudo.find("]]>", inicio);
        // A section that is never closed runs to the end of the content.
        if (fecha == std::string::npos) {
            r += conteudo.substr(inicio);
            break;
        }
        r += conteudo.substr(inicio, fecha - inicio);
        pos = fecha + 3;
    }
    return r;
}

std::string LerValorRequisicao(std::string_view texto, const std::string& tag) {
    return TextoDoConteudo(LerTagXML(texto, tag, true));
}

// Unlike LerValorRequisicao, leaves references and CDATA marks as they are in the text.
std::string LerConteudoRequisicao(const std::string& texto, const std::string& tag) {
    return LerTagXML(texto, tag, true);
}

bool EhInteiro(const std::string& texto, int& valor) {
    return platform::TryStrToInt(texto, valor);
}

int InteiroDosDigitosIniciais(const std::string& texto) {
    int valor = 0;
    if (EhInteiro(texto, valor)) return valor;
    // Reached when the text as a whole is not an integer: "12abc" gives 12 and "-5x" gives 0, as a
    // sign is no digit. Stopping at INT_MAX inside the loop also keeps n far from overflowing.
    long long n = 0;
    for (char c : texto) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(n);
}

XmlDocumento CarregarXml(const std::string& texto) {
    // Trimmed first because an XML declaration is accepted only at the very start. A parse error
    // reaches the caller as XmlErro.
    return std::make_shared<xml::Documento>(xml::Documento::Ler(Aparar(texto)));
}

XmlAdiado CarregarXmlAdiado(const std::string& texto) {
    return XmlAdiado::Escrito(xml::Documento::Reescrever(Aparar(texto)));
}

std::string TextoValidoXml(std::string_view texto) {
    std::string r;
    r.reserve(texto.size());
    const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
    std::size_t i = 0;
    while (i < texto.size()) {
        uint32_t cp = 0;
        const std::size_t n = tamanhoSequencia(p + i, texto.size() - i, cp);
        // An invalid byte becomes "?" and only that byte is skipped, so reading resumes at the
        // next one: C3 followed by "(" gives "?(".
        if (n == 0) {
            r += '?';
            ++i;
            continue;
        }
        const bool permitido =
            cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
        // Well-formed characters that XML 1.0 does not allow, such as U+0001, are dropped without
        // a replacement.
        if (permitido) r.append(texto.substr(i, n));
        i += n;
    }
    return r;
}

}  // namespace service
