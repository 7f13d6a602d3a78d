/*
 * Downloads the certificate package from the provider's API and puts it in place on disk. The
 * settings come from the environment, httpClient turns a path into a request that carries the
 * client's identity, and getArquivoCertificado runs it. An unsuccessful status throws before the
 * disk is touched; a failed write or move throws after trying to remove the temporary file.
 */
#include "service/requests/api_provedor.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/util/ambiente.h"
#include "service/requests/pacote_certificado.h"

namespace service {

ConfiguracaoApiProvedor ConfigApiProvedor() {
    ConfiguracaoApiProvedor c;
    c.urlBase = platform::ValorAmbiente("TOVRIN_URL_API_PROVEDOR", "https://api.tovrin.com.br");
    c.clientCnpj = platform::ValorAmbiente("TOVRIN_API_CLIENT_CNPJ", "");
    c.clientToken = platform::ValorAmbiente("TOVRIN_API_CLIENT_TOKEN", "");
    return c;
}

TClientHttp::TClientHttp(ConfiguracaoApiProvedor config) : config_(std::move(config)) {
    while (!config_.urlBase.empty() && config_.urlBase.back() == '/') config_.urlBase.pop_back();
}

platform::http::Requisicao TClientHttp::httpClient(const std::string& caminho) const {
    platform::http::Requisicao r;
    r.url = config_.urlBase + caminho;
    r.somenteHttps = true;
    r.arquivoCA = config_.arquivoCA;
    r.agenteUsuario = UserAgentApiProvedor;
    r.cabecalhos = {{"Accept", AcceptApiProvedor},
                    {"client_cnpj", config_.clientCnpj},
                    {"client_token", config_.clientToken}};
    r.tempoConexao = std::chrono::seconds(10);
    r.tempoTotal = std::chrono::seconds(60);
    return r;
}

void TClientHttp::getArquivoCertificado() {
    platform::http::Resposta resp = platform::http::Executar(httpClient("/DOWNLOADCERTSIGN"));
    if (!resp.Sucesso())
        throw ErroApiProvedor(
            "Falha ao baixar o pacote de certificado: o servidor respondeu HTTP " +
            std::to_string(resp.status) + ".");
    // Written beside the package and moved over it, so a reader never sees half a file.
    const std::string destino = CaminhoPacoteCertificado();
    const std::string temporario = destino + ".novo";
    {
        std::ofstream f(temporario, std::ios::binary | std::ios::trunc);
        f.write(resp.corpo.data(), static_cast<std::streamsize>(resp.corpo.size()));
        // Closing before the test flushes the buffer, so a full disk shows up in the stream state
        // here and not after the move.
        f.close();
        if (!f) {
            std::error_code ec;
            std::filesystem::remove(temporario, ec);
            throw ErroApiProvedor("Não foi possível gravar o pacote de certificado: " + destino +
                                  ".");
        }
    }
    std::error_code ec;
    // The temporary name sits in the same folder, so the move is a rename within one file system
    // and replaces the old package in one step.
    std::filesystem::rename(temporario, destino, ec);
    if (ec) {
        std::filesystem::remove(temporario, ec);
        throw ErroApiProvedor("Não foi possível gravar o pacote de certificado: " + destino + ".");
    }
}

}  // namespace service
