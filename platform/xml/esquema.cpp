#include "platform/xml/esquema.h"

#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

namespace platform::xml {

namespace {

void Coletar(void* dados, xmlErrorPtr e) {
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
    if (!ctx) throw EXmlErro("Não foi possível criar um contexto para o schema " + arquivoXsd);
    xmlSchemaSetParserStructuredErrors(ctx.get(), &Coletar, &erros);
    xmlSchemaPtr s = xmlSchemaParse(ctx.get());
    if (!s) {
        std::string detalhe = Juntar(erros);
        throw EXmlErro("Schema inválido: " + arquivoXsd + (detalhe.empty() ? "" : " - " + detalhe));
    }
    Esquema r;
    r.dados_ = std::make_shared<Dados>();
    r.dados_->esquema = s;
    return r;
}

std::vector<ErroXml> Esquema::Validar(const Documento& doc) const {
    std::vector<ErroXml> erros;
    if (!dados_ || !dados_->esquema) throw EXmlErro("Schema não carregado");
    std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)> ctx(
        xmlSchemaNewValidCtxt(dados_->esquema), &xmlSchemaFreeValidCtxt);
    if (!ctx) throw EXmlErro("Não foi possível criar um contexto de validação para o schema");
    xmlSchemaSetValidStructuredErrors(ctx.get(), &Coletar, &erros);
    int r = xmlSchemaValidateDoc(ctx.get(), doc.Lib());
    if (r != 0 && erros.empty())
        erros.push_back(ErroXml{r, 0, "Erro indefinido, ao validar o Documento com o Schema"});
    return erros;
}

}  // namespace platform::xml
