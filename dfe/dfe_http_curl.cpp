/*
 * Sends one request of the facade through the platform's HTTP client and stores the outcome in the
 * fields the base class reads. Execute first has ConfigConnection wipe the previous result, then
 * builds the request from the base fields and the TDFeSSL settings, and keeps either status, body
 * and headers or an error number with its texts. Those texts last until the next ConfigConnection,
 * so GetLastErrorDesc has to be asked before another request starts. The library choice changes
 * only the class name and the user agent.
 */
#include "dfe/dfe_http_curl.h"

#include <algorithm>

#include "platform/http/cliente.h"
#include "platform/util/relogio.h"

namespace dfe {

namespace {

// The shortest time-out a test clock leaves the authority.
constexpr std::chrono::milliseconds kPisoTempoLimite{2000};

platform::http::VersaoTls versaoTls(TSSLType t) {
    // Anything below TLS 1.2 is not offered; "all" means 1.2 or newer.
    switch (t) {
        case TSSLType::LT_TLSv1_2:
            return platform::http::VersaoTls::Somente12;
        case TSSLType::LT_TLSv1_3:
            return platform::http::VersaoTls::Somente13;
        // Older choices are raised, not refused: LT_TLSv1 connects with 1.2 or newer.
        default:
            return platform::http::VersaoTls::Minima12;
    }
}

}  // namespace

std::string TextoErroInterno(int codigo) {
    switch (codigo) {
        case 10060:
            return "Connection Time Out";
        case 12002:
            return "TimeOut de Requisição";
        case 12007:
            return "O nome do servidor não pode ser resolvido";
        case 12029:
            return "Conexão com o Servidor falhou";
        case 12030:
            return "A conexão com o servidor foi redefinida ou encerrada, ou um protocolo SSL "
                   "incompatível foi encontrado";
        case 12031:
            return "A conexão com o servidor foi redefinida";
        case 12045:
            return "Certificado raiz não é confiável pelo provedor de confiança";
        case 12057:
            return "Revogação do Certificado não pode ser verificada porque o servidor de "
                   "revogação está offline";
        case 12157:
            return "Erro relacionado ao Canal Seguro";
        case 12175:
            return "Um ou mais erros foram encontrados no certificado Secure Sockets Layer (SSL) "
                   "enviado pelo servidor";
        case 12185:
            return "O contexto para o certificado de cliente SSL não tem uma chave privada "
                   "associada a ele. O certificado de cliente pode ter sido importado para o "
                   "computador sem a chave privada";
        case 12186:
            return "Falha ao obter a Chave Privada do Certificado para comunicação segura";
        default:
            // GetLastErrorDesc joins the empty text as it is, so an unlisted code 999 reads "Erro:
            // 999 - ".
            return "";
    }
}

std::string DFeHttpCurl::ClassName() const {
    switch (FLib) {
        case TSSLHttpLib::httpOpenSSL:
            return "TDFeHttpOpenSSL";
        default:
            return "TDFeHttpWinHttp";
    }
}

void DFeHttpCurl::ConfigConnection() {
    TDFeSSLHttpClass::ConfigConnection();
    // GetLastErrorDesc returns this text when the code is 0; left over, it would describe an
    // earlier failure.
    FUltimoErro.clear();
    FDetalhe.clear();
}

std::string DFeHttpCurl::GetLastErrorDesc() {
    // After an HTTP status refused by Enviar the transfer itself went well, so this is empty and
    // no description is added.
    if (InternalErrorCode == 0) return FUltimoErro;
    std::string r =
        "Erro: " + std::to_string(InternalErrorCode) + " - " + TextoErroInterno(InternalErrorCode);
    if (!FDetalhe.empty()) r += " (" + FDetalhe + ")";
    return r;
}

void DFeHttpCurl::Execute() {
    ConfigConnection();
    platform::http::Requisicao req;
    req.metodo = Method;
    req.url = URL;
    req.corpo = DataReq;
    switch (FLib) {
        case TSSLHttpLib::httpOpenSSL:
            req.agenteUsuario = "Synapse OpenSSL Fdk/1.0";
            break;
        case TSSLHttpLib::httpWinINet:
            req.agenteUsuario = "WinINet Fdk/1.0";
            break;
        default:
            req.agenteUsuario = "WinHTTP Fdk/1.0";
            break;
    }
    if (!MimeType.empty()) req.cabecalhos.emplace_back("Content-Type", MimeType);
    // An action of "*" sends no SOAPAction header, just like an empty one.
    if (!SoapAction.empty() && SoapAction != "*")
        req.cabecalhos.emplace_back("SOAPAction", "\"" + SoapAction + "\"");
    for (const std::string& linha : HeaderReq) {
        // Only the first colon splits: "Authorization: Bearer a:b" gives the value "Bearer a:b". A
        // line without a colon is skipped.
        const std::size_t p = linha.find(':');
        if (p == std::string::npos) continue;
        std::size_t v = p + 1;
        while (v < linha.size() && linha[v] == ' ') ++v;
        req.cabecalhos.emplace_back(linha.substr(0, p), linha.substr(v));
    }
    req.seguirRedirecionamentos = true;
    req.maxRedirecionamentos = 10;
    req.arquivoCA = FpDFeSSL.ArquivoCA;
    req.versaoTls = versaoTls(FpDFeSSL.SSLType);
    if (!FpDFeSSL.ProxyHost.empty()) {
        req.proxy =
            FpDFeSSL.ProxyHost + (FpDFeSSL.ProxyPort.empty() ? "" : ":" + FpDFeSSL.ProxyPort);
        req.proxyUsuario = FpDFeSSL.ProxyUser;
        req.proxySenha = FpDFeSSL.ProxyPass;
    }
    // Milliseconds; zero or a negative setting means one minute.
    std::chrono::milliseconds limite(FpDFeSSL.TimeOut > 0 ? FpDFeSSL.TimeOut : 60000);
    // A test clock may shorten the authority's time-out, never below what a
    // loopback answer needs.
    limite = platform::RelogioAtual().PrazoExterno(limite, kPisoTempoLimite);
    req.tempoConexao = limite;
    if (FpDFeSSL.TimeOutPorThread) {
        // The caller waits whole seconds; the transfer ends with the wait.
        const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(limite);
        // Rounded down to whole seconds: 2500 ms gives a total of 2000 ms, and the connection time
        // below is cut to match. Less than a second becomes 1 ms instead of 0.
        req.tempoTotal =
            std::max<std::chrono::milliseconds>(segundos, std::chrono::milliseconds(1));
        req.tempoConexao = std::min(req.tempoConexao, req.tempoTotal);
    } else {
        // Each phase may take the whole time-out, as with the platform clients.
        req.tempoOcioso = limite;
    }
    // This may load the certificate first. It stands before the try, so a loading error leaves
    // with InternalErrorCode still 0.
    if (FpDFeSSL.UseCertificateHTTP) req.certificadoCliente = FpDFeSSL.CertContextWinApi();
    try {
        platform::http::Resposta r = platform::http::Executar(req);
        HTTPResultCode = static_cast<int>(r.status);
        DataResp = std::move(r.corpo);
        // Appends, and so relies on ConfigConnection having emptied HeaderResp.
        for (const auto& [nome, valor] : r.cabecalhos) HeaderResp.push_back(nome + ": " + valor);
    } catch (const platform::http::FalhaHttp& e) {
        // HTTPResultCode is still 0 here. The number and texts must be stored before the throw,
        // because Enviar catches the exception and builds its message from them.
        InternalErrorCode = e.CodigoInterno();
        FUltimoErro = e.what();
        FDetalhe = e.Detalhe();
        throw EFdkDFeException(e.what());
    }
}

}  // namespace dfe
