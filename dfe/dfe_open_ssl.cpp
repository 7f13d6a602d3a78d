/*
 * Loads A1 certificates from PKCS#12 bytes, reads out their data, and computes or checks digests
 * and signatures through the platform's OpenSSL wrapper. FCertificado belongs to one component,
 * while a process-wide map behind a mutex shares certificates already parsed. On a load the facade
 * first has FCertificado filled and then the certificate data read from it. The methods that need
 * a certificate, or its private key, ask the facade to load when it is absent.
 */
#include "dfe/dfe_open_ssl.h"

#include <openssl/evp.h>

#include <mutex>
#include <unordered_map>

#include "platform/util/base64.h"

namespace dfe {

namespace {

const char* nomeOpenSSL(TSSLDgst d) {
    switch (d) {
        case TSSLDgst::dgstMD2:
            return "md2";
        case TSSLDgst::dgstMD4:
            return "md4";
        case TSSLDgst::dgstMD5:
            return "md5";
        case TSSLDgst::dgstRMD160:
            return "rmd160";
        case TSSLDgst::dgstSHA:
            return "sha";
        case TSSLDgst::dgstSHA1:
            return "sha1";
        case TSSLDgst::dgstSHA256:
            return "sha256";
        case TSSLDgst::dgstSHA512:
            return "sha512";
    }
    return "";
}

// PKCS#12 files read before, by a digest of their bytes and password: each
// document has a component of its own, and reading the file again costs
// more than signing it.
struct CertificadosLidos {
    std::mutex mtx;
    std::unordered_map<std::string, platform::crypto::Certificado> porChave;
};

CertificadosLidos& Lidos() {
    // Built on first use; the language makes that initialisation thread-safe.
    static CertificadosLidos c;
    return c;
}

std::string chaveDe(const std::string& pfx, const std::string& senha) {
    std::string dados = pfx;
    // The zero byte keeps "ab" with password "c" apart from "a" with password "bc", which would
    // otherwise share one key.
    dados += '\0';
    dados += senha;
    return platform::crypto::Resumo(EVP_sha256(), dados);
}

}  // namespace

void EsquecerCertificadosLidos() {
    std::lock_guard lk(Lidos().mtx);
    Lidos().porChave.clear();
}

const platform::crypto::Certificado* TDFeOpenSSL::GetCertContextWinApi() {
    // The returned pointer is to a member: its content changes with each load or unload, and it
    // dies with this object when the facade switches the crypt library.
    if (!FCertificado) FpDFeSSL.CarregarCertificado();
    return &FCertificado;
}

void TDFeOpenSSL::CarregarCertificadoDeDadosPFX() {
    try {
        const std::string senha = FpDFeSSL.Senha();
        const std::string chave = chaveDe(FpDFeSSL.DadosPFX(), senha);
        {
            std::lock_guard lk(Lidos().mtx);
            const auto it = Lidos().porChave.find(chave);
            if (it != Lidos().porChave.end()) {
                FCertificado = it->second;
                return;
            }
        }
        // Parsed without holding the lock, so other components are not kept waiting. Two of them
        // may parse the same bytes at once; emplace then keeps the entry that came first.
        FCertificado = platform::crypto::Certificado::DePkcs12(FpDFeSSL.DadosPFX(), senha);
        std::lock_guard lk(Lidos().mtx);
        // Bounded: a service with many more emitters reads them again.
        if (Lidos().porChave.size() >= 256) Lidos().porChave.clear();
        Lidos().porChave.emplace(chave, FCertificado);
    } catch (const platform::crypto::ErroPkcs12Invalido& e) {
        throw EFdkDFeException(
            "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada\r\n" +
            e.Detalhe());
    }
}

void PreencherDadosCertificado(TDadosCertificado& d, const platform::crypto::Certificado& c,
                               TSSLTipoCertificado tipo) {
    d.Clear();
    d.NumeroSerie = c.NumeroSerie();
    d.ThumbPrint = c.Thumbprint();
    d.SetSubjectName(c.SubjectName());
    // Must follow SetSubjectName, which clears CNPJ: a valid number in the subject wins, and the
    // ICP-Brasil field serves only when there was none.
    if (d.CNPJ.empty()) d.CNPJ = c.DocumentoIcpBrasil();
    d.DataVenc = platform::ParaTDateTime(c.FimValidade());
    d.DataInicioValidade = platform::ParaTDateTime(c.InicioValidade());
    d.SetIssuerName(c.IssuerName());
    d.DER64base = platform::Base64(c.Der());
    d.Tipo = tipo;
}

void TDFeOpenSSL::lerDados(TSSLTipoCertificado tipo) {
    PreencherDadosCertificado(FDadosCertificado, FCertificado, tipo);
}

void TDFeOpenSSL::LerInfoCertificadoCarregado() {
    if (!FCertificado) throw EFdkDFeException("Certificado Digital não Carregado!");
    lerDados(TSSLTipoCertificado::tpcA1);
}

void TDFeOpenSSL::Clear() {
    // Resets the data and the read flag but leaves FCertificado loaded; DescarregarCertificado is
    // what drops it.
    TDFeSSLCryptClass::Clear();
}

std::string TDFeOpenSSL::Versao() {
    return platform::crypto::VersaoOpenSSL();
}

const EVP_MD* TDFeOpenSSL::digest(TSSLDgst Digest) {
    const EVP_MD* md = platform::crypto::DigestPorNome(nomeOpenSSL(Digest));
    if (!md)
        throw EFdkDFeException(std::string("Erro ao carregar Digest: ") + nomeOpenSSL(Digest) +
                               "\r\n" + platform::crypto::UltimoErroOpenSSL());
    return md;
}

std::string TDFeOpenSSL::CalcHash(const std::string& AStream, TSSLDgst Digest, bool Assina) {
    const EVP_MD* md = digest(Digest);
    try {
        if (!Assina) return platform::crypto::Resumo(md, AStream);
        // A certificate from CarregarCertificadoPublico has no private key, so signing replaces it
        // with the one configured in the facade.
        if (!FCertificado.TemChavePrivada()) FpDFeSSL.CarregarCertificado();
        return FCertificado.Assinar(md, AStream);
    } catch (const platform::crypto::ErroCripto& e) {
        throw EFdkDFeException(e.what());
    }
}

bool TDFeOpenSSL::ValidarHash(const std::string& AStream, TSSLDgst Digest, const std::string& Hash,
                              bool Assinado) {
    const EVP_MD* md = digest(Digest);
    if (Assinado) {
        if (!FCertificado) FpDFeSSL.CarregarCertificado();
        return FCertificado.Verificar(md, AStream, Hash);
    }
    // Resumo yields raw bytes, so Hash has to come in binary, not as hexadecimal or Base64 text.
    return Hash.find(platform::crypto::Resumo(md, AStream)) != std::string::npos;
}

void TDFeOpenSSL::DescarregarCertificado() {
    FCertificado = platform::crypto::Certificado();
    TDFeSSLCryptClass::DescarregarCertificado();
}

bool TDFeOpenSSL::CarregarCertificadoPublico(const std::string& DadosX509Base64) {
    DescarregarCertificado();
    try {
        // The previous certificate is already gone here, so a false result leaves the component
        // empty.
        FCertificado = platform::crypto::Certificado::DeDer(platform::DeBase64(DadosX509Base64));
    } catch (const platform::crypto::ErroCripto&) {
        return false;
    }
    lerDados(TSSLTipoCertificado::tpcA1);
    // Marks it as read, or the next CarregarCertificadoSeNecessario would load the configured
    // certificate over it.
    FCertificadoLido = true;
    return true;
}

}  // namespace dfe
