/*
 * Turns an XSD file into a parsed libxml2 schema and checks documents against it. Diagnostics
 * reach Coletar, which fills a list local to the running call: loading puts it in an exception,
 * validation returns it. Copies of a loaded Esquema, cached ones included, share one schema, which
 * is freed with the last of them.
 */
#include "platform/xml/esquema.h"

#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace platform::xml {

namespace {

void Coletar(void* dados, xmlErrorPtr e) {
    // Warnings are dropped, so they never make a document count as invalid.
    if (e == nullptr || e->level == XML_ERR_WARNING) return;
    auto* lista = static_cast<std::vector<ErroXml>*>(dados);
    ErroXml r;
    r.codigo = e->code;
    r.linha = e->line;
    std::string m = e->message ? e->message : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    r.mensagem = m;
    lista->push_back(std::move(r));
}

std::string Juntar(const std::vector<ErroXml>& erros) {
    std::string r;
    for (const auto& e : erros) {
        if (!r.empty()) r += "; ";
        r += e.mensagem;
    }
    return r;
}

}  // namespace

struct Esquema::Dados {
    xmlSchemaPtr esquema = nullptr;
    ~Dados() {
        if (esquema) xmlSchemaFree(esquema);
    }
};

Esquema Esquema::Carregar(const std::string& arquivoXsd) {
    Inicializar();
    std::vector<ErroXml> erros;
    std::unique_ptr<xmlSchemaParserCtxt, decltype(&xmlSchemaFreeParserCtxt)> ctx(
        xmlSchemaNewParserCtxt(arquivoXsd.c_str()), &xmlSchemaFreeParserCtxt);
    if (!ctx) throw XmlErro("Não foi possível criar um contexto para o schema " + arquivoXsd);
    xmlSchemaSetParserStructuredErrors(ctx.get(), &Coletar, &erros);
    xmlSchemaPtr s = xmlSchemaParse(ctx.get());
    if (!s) {
        // The text is joined before the list is moved into the exception.
        std::string detalhe = Juntar(erros);
        throw ErroEsquemaInvalido(
            "Schema inválido: " + arquivoXsd + (detalhe.empty() ? "" : " - " + detalhe),
            std::move(erros));
    }
    Esquema r;
    r.dados_ = std::make_shared<Dados>();
    r.dados_->esquema = s;
    return r;
}

Esquema Esquema::CarregarCache(const std::string& arquivoXsd) {
    struct Entrada {
        std::filesystem::file_time_type escrito;
        Esquema esquema;
    };
    static std::mutex trava;
    static std::map<std::string, Entrada> cache;
    std::error_code ec;
    // The time is read before parsing, so if the file changes meanwhile, the entry keeps the older
    // time and a later call parses again.
    const auto escrito = std::filesystem::last_write_time(arquivoXsd, ec);
    {
        std::lock_guard<std::mutex> g(trava);
        auto i = cache.find(arquivoXsd);
        // If the time could not be read, the cached schema is not used.
        if (i != cache.end() && !ec && i->second.escrito == escrito) return i->second.esquema;
    }
    // Parsing runs outside the lock so that other files need not wait. Two threads may parse the
    // same file; the later one replaces the entry.
    Esquema e = Carregar(arquivoXsd);
    std::lock_guard<std::mutex> g(trava);
    cache[arquivoXsd] = Entrada{escrito, e};
    return e;
}

std::vector<ErroXml> Esquema::Validar(const Documento& doc) const {
    std::vector<ErroXml> erros;
    if (!dados_ || !dados_->esquema) throw XmlErro("Schema não carregado");
    std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)> ctx(
        xmlSchemaNewValidCtxt(dados_->esquema), &xmlSchemaFreeValidCtxt);
    if (!ctx) throw XmlErro("Não foi possível criar um contexto de validação para o schema");
    xmlSchemaSetValidStructuredErrors(ctx.get(), &Coletar, &erros);
    int r = xmlSchemaValidateDoc(ctx.get(), doc.Lib());
    // A failure that reported nothing still yields one entry, so Valido cannot take it for
    // success.
    if (r != 0 && erros.empty())
        erros.push_back(ErroXml{r, 0, "Erro indefinido, ao validar o Documento com o Schema"});
    return erros;
}

}  // namespace platform::xml
