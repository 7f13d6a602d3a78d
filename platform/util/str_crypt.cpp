/*
 * Encrypts and decrypts strings through OpenSSL. Each packet carries its own nonce and tag, so
 * decryption needs only the packet and the key. The text-key pair hashes its key and passes
 * through the same two functions; a failed decryption comes back as an empty optional, which
 * StrDecrypt turns into an exception.
 */
#include "platform/util/str_crypt.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

#include "platform/util/fdk_exception.h"

namespace platform {

namespace {

constexpr int kNonce = 12;
constexpr int kTag = 16;

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

unsigned char* U(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}
const unsigned char* U(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// SHA-256 yields exactly the 32 bytes of a ChaveAes, whatever the text's length.
ChaveAes ChaveDoTexto(const std::string& chave) {
    ChaveAes k{};
    SHA256(U(chave), chave.size(), k.data());
    return k;
}

}  // namespace

std::string CifrarAesGcm(const std::string& claro, const ChaveAes& chave) {
    std::string nonce(kNonce, '\0');
    // GCM must not reuse a nonce under the same key, so a failure of the random source stops the
    // encryption.
    if (RAND_bytes(U(nonce), kNonce) != 1) throw EFdkException("Falha ao cifrar o valor.");
    Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string cifrado(claro.size(), '\0');
    std::string tag(kTag, '\0');
    int n = 0, fim = 0;
    // The steps run in order and stop at the first failure; the tag exists only after the final
    // step.
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, chave.data(), U(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), U(cifrado), &n, U(claro), static_cast<int>(claro.size())) !=
            1 ||
        EVP_EncryptFinal_ex(ctx.get(), U(cifrado) + n, &fim) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, tag.data()) != 1)
        throw EFdkException("Falha ao cifrar o valor.");
    return nonce + cifrado + tag;
}

std::optional<std::string> DecifrarAesGcm(const std::string& pacote, const ChaveAes& chave) {
    // Below 28 bytes the lengths computed next would wrap around. Exactly 28 bytes is an encrypted
    // empty text.
    if (pacote.size() < static_cast<size_t>(kNonce + kTag)) return std::nullopt;
    const std::string nonce = pacote.substr(0, kNonce);
    const std::string corpo = pacote.substr(kNonce, pacote.size() - kNonce - kTag);
    std::string tag = pacote.substr(pacote.size() - kTag);
    Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string claro(corpo.size(), '\0');
    int n = 0, fim = 0;
    // The tag must be set before the final step, which verifies it. Until then `claro` holds
    // unverified text, so a failure returns none of it.
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, chave.data(), U(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), U(claro), &n, U(corpo), static_cast<int>(corpo.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), U(claro) + n, &fim) != 1)
        return std::nullopt;
    return claro;
}

std::string StrCrypt(const std::string& texto, const std::string& chave) {
    return CifrarAesGcm(texto, ChaveDoTexto(chave));
}

std::string StrDecrypt(const std::string& cifrado, const std::string& chave) {
    auto claro = DecifrarAesGcm(cifrado, ChaveDoTexto(chave));
    if (!claro) throw EFdkException("Texto cifrado inválido");
    return *claro;
}

}  // namespace platform
