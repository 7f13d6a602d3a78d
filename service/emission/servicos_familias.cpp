/*
 * Holds what programs plug into the core at start-up and what the families share. Emitter creators
 * go on to the factory, while the GTIN creator is kept here behind a shared mutex. The certificate
 * and schema helpers keep no state.
 */
#include "service/emission/servicos_familias.h"

#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "platform/util/caminhos.h"

namespace service {

namespace {

std::shared_mutex mtxGtin;

CriadorConsultaGtin& criadorGtin() {
    static CriadorConsultaGtin c;
    return c;
}

}  // namespace

void RegistrarFamiliaNFe(CriadorEmissor criador) {
    RegistrarEmissor(TTipoDocumentoFiscal::tdfNfe, criador);
    // The first registration copies the creator and the last one moves it, so the order matters.
    RegistrarEmissor(TTipoDocumentoFiscal::tdfNfce, std::move(criador));
}

void RegistrarFamiliaSAT(CriadorEmissor criador) {
    RegistrarEmissor(TTipoDocumentoFiscal::tdfSat, criador);
    RegistrarEmissor(TTipoDocumentoFiscal::tdfMfe, std::move(criador));
}

void RegistrarFamiliaMDFe(CriadorEmissor criador) {
    RegistrarEmissor(TTipoDocumentoFiscal::tdfMDFe, std::move(criador));
}

CertificadoComponente CertificadoDeDadosArmazenados(const std::string& dados,
                                                    const std::string& senha) {
    CertificadoComponente c;
    // 200 characters still make a serial number and 201 make PFX data; empty data leaves both
    // fields empty.
    if (dados.size() <= 200)
        c.NumeroSerie = dados;
    else
        c.DadosPFX = dados;
    c.Senha = senha;
    return c;
}

void RegistrarConsultaGtin(CriadorConsultaGtin criador) {
    std::unique_lock lk(mtxGtin);
    criadorGtin() = std::move(criador);
}

std::unique_ptr<IConsultaGtin> NovaConsultaGtin() {
    CriadorConsultaGtin c;
    {
        std::shared_lock lk(mtxGtin);
        // Copied under the lock and called outside it, so a slow creator holds up no registration.
        c = criadorGtin();
    }
    if (!c) throw std::runtime_error("Não implementado");
    return c();
}

std::string PastaSchemasFamilia(const std::string& legado, const std::string& pacotes) {
    namespace fs = std::filesystem;
    const std::string base = platform::PastaExecutavel() + "Schemas/";
    if (fs::is_directory(base + legado)) return base + legado;
    std::string ultimo;
    std::error_code ec;
    // With `ec`, a package folder that cannot be opened yields no entries instead of raising. The
    // greatest name in text order wins.
    for (const auto& e : fs::directory_iterator(base + pacotes, ec))
        if (e.is_directory() && e.path().filename().string() > ultimo)
            ultimo = e.path().filename().string();
    return ultimo.empty() ? base + legado : base + pacotes + "/" + ultimo;
}

}  // namespace service
