#pragma once
// Authenticated encryption of short secrets (AES-256-GCM, random nonce per
// call): the one cipher of the program, used for secrets at rest and by the
// utility layer's reversible string cipher.
#include <array>
#include <optional>
#include <string>

namespace platform {

using ChaveAes = std::array<unsigned char, 32>;

// nonce (12 bytes) + cipher text + tag (16 bytes).
std::string CifrarAesGcm(const std::string& claro, const ChaveAes& chave);
// The plain text; nothing for a wrong key or damaged bytes.
std::optional<std::string> DecifrarAesGcm(const std::string& pacote, const ChaveAes& chave);

// The reversible string cipher under a key text (its SHA-256). StrDecrypt
// raises EFdkException "Texto cifrado inválido" for a wrong key or damaged bytes.
std::string StrCrypt(const std::string& texto, const std::string& chave);
std::string StrDecrypt(const std::string& cifrado, const std::string& chave);

}  // namespace platform
