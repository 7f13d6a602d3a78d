/*
 * Supplies the working parts of the fiscal-document record: looking up request fields, choosing
 * the record class for a type, converting recipient lists to and from text, and holding large
 * texts deflated during a memory-hungry step. That last part relies on the record's XML parts
 * sharing one text buffer, which it releases as a group and restores as a group.
 */
#include "service/core/documento_fiscal.h"

#include <zlib.h>

#include "dfe/dist_dfe_int.h"
#include "service/text/texto_ascii.h"

namespace service {

TDocumentoFiscalXML::TDocumentoFiscalXML() {
    DadosDoc.push_back(std::make_unique<TDadosDocFiscail>());
}

std::string TDocumentoFiscalXML::TextoRetornoProcessamento() const {
    if (!textoRetornoProcessamento.empty()) return textoRetornoProcessamento;
    return TextoDoXml(xmlRetornoProcessamento);
}

// The root's own name is not part of the path. For "dados;cnpj" the first turn takes "dados" (fim
// = 5), the next starts at 6, finds no ";" and takes "cnpj" as the last name. An empty name, as in
// "a;;b", is looked up like the others and ends the search.
std::unique_ptr<TValorCampo> TDocumentoFiscalXML::extrairValorCampo(const std::string& campo,
                                                                    platform::xml::No) {
    if (!xmlReq) return nullptr;
    platform::xml::No atual = xmlReq->Raiz();
    if (!atual) return nullptr;
    std::size_t inicio = 0;
    while (true) {
        std::size_t fim = campo.find(';', inicio);
        const std::string nome =
            campo.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
        atual = atual.Filho(MaiusculasAscii(nome));
        if (!atual) return nullptr;
        if (fim == std::string::npos) break;
        inicio = fim + 1;
    }
    auto valor = std::make_unique<TValorCampoUnico>();
    valor->valor = atual.Texto();
    return valor;
}

namespace {

// Below this a text costs too little to be worth the deflating.
constexpr std::size_t kTextoGrande = std::size_t{1} << 20;

// The text deflated fast, its buffer cut to its size; none when zlib fails.
std::optional<std::string> Compactado(const std::string& texto) {
    auto c = dfe::CompactarGZip(texto, Z_BEST_SPEED);
    if (c) c->shrink_to_fit();
    return c;
}

std::string Descompactado(const std::string& compactado, std::size_t tamanho) {
    std::string t = dfe::DescompactarGZip(compactado, tamanho);
    // The length noted before deflating is the check that the text came back whole.
    if (t.size() != tamanho) throw std::runtime_error("Texto compactado do documento alterado");
    // Inflated in steps, its buffer grew past it.
    t.shrink_to_fit();
    return t;
}

}  // namespace

// Raw pointers to the record's strings and to its DadosDoc entries are kept until the restore, so
// `passo` must not remove entries from DadosDoc. A text that cannot be deflated simply stays in
// place.
void SemTextosGrandes(TDocumentoFiscalXML& doc, const std::function<void()>& passo) {
    struct Proprio {
        std::string* texto;
        std::string compactado;
        std::size_t tamanho;
    };
    struct Partilhado {
        std::vector<std::pair<XmlAdiado*, std::pair<std::size_t, std::size_t>>> donos;
        std::string compactado;
        std::size_t tamanho;
    };
    std::vector<Proprio> proprios;
    std::vector<Partilhado> partilhados;
    for (std::string* t :
         {&doc.textoAutorizado, &doc.textoCancelado, &doc.textoRetornoProcessamento}) {
        if (t->size() < kTextoGrande) continue;
        auto c = Compactado(*t);
        if (!c) continue;
        proprios.push_back({t, std::move(*c), t->size()});
        // Swapping with a temporary gives the buffer back; clear() would keep its capacity
        // allocated.
        std::string().swap(*t);
    }
    std::vector<XmlAdiado*> donos{&doc.xmlReq, &doc.xmlDadosDocumento};
    for (auto& item : doc.DadosDoc) donos.push_back(&item->dados_doc);
    for (XmlAdiado* d : donos) {
        // This copy keeps the text alive while it is deflated and counts as one holder. Parts
        // released in an earlier turn have no text any more, so a shared text is handled once.
        const std::shared_ptr<const std::string> texto = d->TextoPartilhado();
        if (!texto || texto->size() < kTextoGrande) continue;
        // Collects the parts lying in this text, each with its place. With three such parts
        // use_count must be 4, the fourth being `texto`; a higher count means an outside holder.
        Partilhado p;
        for (XmlAdiado* o : donos)
            if (o->TextoPartilhado() == texto) p.donos.emplace_back(o, o->LugarParte());
        // Held elsewhere too (besides `texto` here): kept.
        if (texto.use_count() != static_cast<long>(p.donos.size()) + 1) continue;
        auto c = Compactado(*texto);
        if (!c) continue;
        p.compactado = std::move(*c);
        p.tamanho = texto->size();
        for (auto& [o, lugar] : p.donos) o->TrocarTexto(nullptr, lugar);
        partilhados.push_back(std::move(p));
    }
    auto repor = [&] {
        for (auto& p : proprios) *p.texto = Descompactado(p.compactado, p.tamanho);
        for (auto& p : partilhados) {
            // One new buffer for the whole group, so the parts share a text again instead of each
            // holding a copy.
            const auto texto =
                std::make_shared<const std::string>(Descompactado(p.compactado, p.tamanho));
            for (auto& [o, lugar] : p.donos) o->TrocarTexto(texto, lugar);
        }
    };
    try {
        passo();
    } catch (...) {
        // Restored before rethrowing, so whoever catches the error finds the record complete.
        repor();
        throw;
    }
    repor();
}

namespace {
// Each instantiation is an ordinary function whose address serves as the class value; the new
// record is returned as its base type.
template <class T>
std::unique_ptr<TDocumentoFiscalXML> criar() {
    return std::make_unique<T>();
}
}  // namespace

ClasseDocumentoFiscal classeDocFiscalPorTipo(TTipoDocumentoFiscal tipo) {
    switch (tipo) {
        case TTipoDocumentoFiscal::tdfNfe:
        case TTipoDocumentoFiscal::tdfNfce:
            return &criar<TNfeDocumentoFiscal>;
        case TTipoDocumentoFiscal::tdfSat:
        case TTipoDocumentoFiscal::tdfMfe:
            return &criar<TSATDocumentoFiscal>;
        case TTipoDocumentoFiscal::tdfMDFe:
            return &criar<TMDFeDocumentoFiscal>;
        default:
            return &criar<TDocumentoFiscalXML>;
    }
}

std::string DestinatariosParaTexto(const std::vector<std::string>& lista) {
    std::string texto;
    for (const auto& e : lista) texto += e + "\r\n";
    return texto;
}

// Takes "\n" as well as "\r\n" and drops blank lines: "a\r\n\r\nb" gives "a" and "b". Aparar only
// decides whether a line is blank; a kept line retains its surrounding spaces.
std::vector<std::string> DestinatariosDeTexto(const std::string& texto) {
    std::vector<std::string> lista;
    std::size_t inicio = 0;
    while (inicio < texto.size()) {
        std::size_t fim = texto.find('\n', inicio);
        if (fim == std::string::npos) fim = texto.size();
        std::string linha = texto.substr(inicio, fim - inicio);
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        if (!Aparar(linha).empty()) lista.push_back(linha);
        inicio = fim + 1;
    }
    return lista;
}

}  // namespace service
