#pragma once
// The provider's certificate package "SIGN.tvr": a PFX certificate and its
// password that the transmitters use when the emitter's own certificate is
// an A3 token. The package's single line is enciphered with AES-256-CBC.
#include <stdexcept>
#include <string>

#include "platform/util/data_hora.h"
#include "service/requests/api_provedor.h"

namespace service {

class ErroPacoteCertificado : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct TDadosCert {
    std::string chavePrivada;  // the PFX bytes
    platform::TDateTime dataValidade = 0;
    std::string senha;  // the PFX password
};

// "SIGN.tvr" in the application folder.
std::string CaminhoPacoteCertificado();
// Passphrase of the package cipher: setting TOVRIN_SENHA_PACOTE_CERT (no
// built-in value; without it no package can be read).
std::string SenhaPacoteCertificado();

// Base64 of (16-byte IV, AES-256-CBC with PKCS#7 padding of the text), keyed by
// SHA-256 of the passphrase; one line. decriptar raises on anything else.
std::string encriptar(const std::string& texto);
std::string decriptar(const std::string& texto);

// Reads the package file into `cert`; raises on any failure (missing file,
// cipher, JSON, member, date).
void LerArquivoCertIni(TDadosCert& cert);

// Gives `cert` the package's key and password while a valid package is
// available, downloading it when missing or due (expiry today or earlier).
// Never raises: on any failure `cert` is left as it was. One thread at a time.
void RetornaDadosCertTransm(TDadosCert& cert);
void RetornaDadosCertTransm(TDadosCert& cert, const ConfiguracaoApiProvedor& config);
// The package's key and password for an A3 emitter's sends
// (RetornaDadosCertTransm); false while no package is available.
bool PacoteTransmissao(std::string& pfx, std::string& senha);

}  // namespace service
