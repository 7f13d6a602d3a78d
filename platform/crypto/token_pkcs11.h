#pragma once
// A3 certificates on PKCS#11 tokens through libp11. Each module is loaded
// once per process and stays loaded; the PIN of a token is handed to it once
// per process (under a lock), after which every key of that token signs
// without it. Keys never leave the token: the EVP_PKEY handed out signs on it.
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/certificado.h"

namespace platform::crypto {

enum class ErroPin { Nenhum, Incorreto, Bloqueado, Outro };

// The token refused the PIN.
class ErroPinToken : public ErroCripto {
  public:
    ErroPinToken(ErroPin tipo, const std::string& mensagem) : ErroCripto(mensagem), tipo_(tipo) {}
    ErroPin Tipo() const { return tipo_; }

  private:
    ErroPin tipo_;
};

// The module of the TOVRIN_MODULO_PKCS11 setting, else OpenSC's.
std::string ModuloPkcs11Padrao();

// The message of a PKCS#11 return code of a login.
std::string MensagemPin(unsigned long ckr);
ErroPin TipoErroPin(unsigned long ckr);

class TokenPkcs11 {
  public:
    // Every certificate of every token of the module, without keys.
    static std::vector<Certificado> Listar(const std::string& caminho);
    // The certificate of that serial number (upper-case hexadecimal) with its
    // key on the token, logging in with `pin` unless this process already did
    // for that token. nullopt when no token holds the certificate.
    static std::optional<Certificado> Carregar(const std::string& caminho,
                                               const std::string& numeroSerie,
                                               const std::string& pin);
    // Whether the PIN of the token holding that certificate was already handed over.
    static bool PinEntregue(const std::string& caminho, const std::string& numeroSerie);
};

}  // namespace platform::crypto
