/*
 * Loads a certificate from PKCS#12 data in memory or from a PKCS#11 token, and lists the token's
 * certificates for the selection dialog or the component's list. Both loads leave their result in
 * FCertificado, which LerInfoCertificadoCarregado needs before it can read the details. Failures
 * of the crypto layer are turned into EFdkDFeException, so callers deal with one exception type.
 */
#include "dfe/dfe_win_crypt.h"

#include "platform/crypto/token_pkcs11.h"
#include "platform/ui/dialogo_certificados.h"
#include "platform/ui/tela.h"
#include "platform/util/base64.h"

namespace dfe {

void TDFeWinCrypt::CarregarCertificadoDeDadosPFX() {
    try {
        FCertificado =
            platform::crypto::Certificado::DePkcs12(FpDFeSSL.DadosPFX(), FpDFeSSL.Senha());
    } catch (const platform::crypto::ErroPkcs12Invalido& e) {
        // A password error is what PKCS#12 reports for a MAC that does not verify.
        if (e.Detalhe().find("mac verify") != std::string::npos)
            throw EFdkDFeException("PFXDataToCertContextWinApi: Senha informada está errada");
        throw EFdkDFeException("PFXDataToCertContextWinApi: DadosPFX informado não são válidos");
    }
    // PKCS#12 data may hold a certificate without its key, which could not sign.
    if (!FCertificado.TemChavePrivada())
        throw EFdkDFeException(
            "PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada.");
}

// A refused PIN is caught ahead of the general crypto error because it alone also clears the
// stored password.
void TDFeWinCrypt::CarregarCertificadoDeNumeroSerie() {
    const std::string serie = FpDFeSSL.NumeroSerie();
    std::optional<platform::crypto::Certificado> c;
    try {
        c = platform::crypto::TokenPkcs11::Carregar(FpDFeSSL.ModuloPKCS11, serie, FpDFeSSL.Senha());
    } catch (const platform::crypto::ErroPinToken& e) {
        // A refused PIN is not offered again.
        FpDFeSSL.SetSenha("");
        throw EFdkDFeException(e.what());
    } catch (const platform::crypto::ErroCripto& e) {
        throw EFdkDFeException(e.what());
    }
    // An empty result is not a token failure: the token was read but holds no certificate with
    // this serial number.
    if (!c) throw EFdkDFeException("Certificado Série: \"" + serie + "\", não encontrado!");
    // Assigned only after a match, so a failed search keeps the certificate that was loaded
    // before.
    FCertificado = *c;
}

void TDFeWinCrypt::LerInfoCertificadoCarregado() {
    if (!FCertificado) throw EFdkDFeException("Certificado Digital não Carregado!");
    // The key's origin decides the type: a key held by the token is A3, any other is A1.
    lerDados(FCertificado.Origem() == platform::crypto::OrigemChave::Token
                 ? TSSLTipoCertificado::tpcA3
                 : TSSLTipoCertificado::tpcA1);
}

std::string TDFeWinCrypt::Versao() {
    return "PKCS#11 " + FpDFeSSL.ModuloPKCS11;
}

// Returns only the serial number of the chosen certificate and leaves none loaded; the caller
// loads it by that number.
std::string TDFeWinCrypt::SelecionarCertificado() {
    DescarregarCertificado();
    // Without a window to ask in there is no choice, as before.
    if (!platform::ui::JanelasDisponiveis()) return "";
    std::vector<platform::crypto::Certificado> certs;
    try {
        certs = platform::crypto::TokenPkcs11::Listar(FpDFeSSL.ModuloPKCS11);
    } catch (const platform::crypto::ErroCripto& e) {
        throw EFdkDFeException(e.what());
    }
    std::vector<platform::ui::LinhaCertificado> linhas;
    for (const auto& c : certs) {
        TDadosCertificado dados;
        PreencherDadosCertificado(dados, c, TSSLTipoCertificado::tpcDesconhecido);
        // The validity is shown as one text, such as "01/02/2024 a 01/02/2025".
        linhas.push_back({dados.SubjectName(), dados.IssuerName(),
                          platform::FormatDateTime("dd/mm/yyyy", dados.DataInicioValidade) + " a " +
                              platform::FormatDateTime("dd/mm/yyyy", dados.DataVenc),
                          dados.NumeroSerie});
    }
    const std::string serie = platform::ui::DialogoSelecaoCertificado(linhas);
    DescarregarCertificado();
    return serie;
}

void TDFeWinCrypt::LerCertificadosStore() {
    // Cleared before the token is read, so a failure leaves an empty list instead of old entries.
    FListaCertificados.Clear();
    std::vector<platform::crypto::Certificado> certs;
    try {
        certs = platform::crypto::TokenPkcs11::Listar(FpDFeSSL.ModuloPKCS11);
    } catch (const platform::crypto::ErroCripto& e) {
        throw EFdkDFeException(e.what());
    }
    for (const auto& c : certs)
        PreencherDadosCertificado(FListaCertificados.New(), c,
                                  TSSLTipoCertificado::tpcDesconhecido);
}

const EVP_MD* TDFeWinCrypt::digest(TSSLDgst Digest) {
    if (Digest == TSSLDgst::dgstRMD160)
        throw EFdkDFeException(std::string("Digest ") + NomeSSLDgst(Digest) + " não suportado em " +
                               ClassName());
    // dgstSHA is passed on as SHA-1; the other digests go to the parent unchanged.
    return TDFeOpenSSL::digest(Digest == TSSLDgst::dgstSHA ? TSSLDgst::dgstSHA1 : Digest);
}

}  // namespace dfe
