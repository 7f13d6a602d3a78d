#pragma once
// Secrets the repositories keep in the database (certificate password and CSC,
// SAT activation code, e-mail account password) are written encrypted and read
// back in the clear. An encrypted value is "ENC1:" followed by the Base64 of
// nonce (12 bytes), ciphertext and tag (16 bytes) of AES-256-GCM. Databases of
// earlier installations hold these values unencrypted: a value without the
// prefix is read as it is.
#include <stdexcept>
#include <string>

namespace service {

class ErroCifraSegredo : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kPrefixoSegredo = "ENC1:";

// The empty text stays empty, so an emptied value reads as empty.
std::string CifrarSegredo(const std::string& valor);
// A value without the prefix comes back unchanged; one that does not decrypt
// with the installation's key raises ErroCifraSegredo.
std::string DecifrarSegredo(const std::string& valor);
bool SegredoCifrado(const std::string& valor);

// Where the key comes from, first found wins: the environment variable
// TOVRIN_CHAVE_SEGREDOS; key "ChaveSegredos" of section "Seguranca" of
// Tovrin.ini; the key file "Tovrin.chave" in the application folder, made with
// a random key (readable by the owner only) the first time it is needed. A
// text of 64 hexadecimal digits is the key itself; any other text is a
// passphrase whose SHA-256 is the key.
std::string OrigemChaveSegredos();

}  // namespace service
