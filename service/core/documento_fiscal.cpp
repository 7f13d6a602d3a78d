#include "service/core/documento_fiscal.h"

#include "service/text/texto_ascii.h"

namespace service {

TDocumentoFiscalXML::TDocumentoFiscalXML() {
    DadosDoc.push_back(std::make_unique<TDadosDocFiscail>());
}

std::string TDocumentoFiscalXML::TextoRetornoProcessamento() const {
    if (!textoRetornoProcessamento.empty()) return textoRetornoProcessamento;
    return TextoDoXml(xmlRetornoProcessamento);
}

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
template <class T>
std::unique_ptr<TDocumentoFiscalXML> criar() {
    return std::make_unique<T>();
}
}  // namespace

TClasseDocumentoFiscal classeDocFiscalPorTipo(TTipoDocumentoFiscal tipo) {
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
