/*
 * Lists the certificates on PKCS#11 tokens and loads one of them with its private key through
 * libp11. The three TokenPkcs11 calls take one process-wide lock, get the module of the given path
 * from a shared map and go through its slots. The slots are enumerated only when a module is first
 * loaded, and that list serves later calls. A successful login is remembered per token, so later
 * loads from it need no PIN.
 */
#include "platform/crypto/token_pkcs11.h"

#include <libp11.h>
#include <openssl/err.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace platform::crypto {

namespace {

constexpr unsigned long kPinIncorreto = 0xA0;  // CKR_PIN_INCORRECT
constexpr unsigned long kPinBloqueado = 0xA4;  // CKR_PIN_LOCKED

// One loaded module. It stays loaded until the process ends: modules such as
// SoftHSM tear their own state down at exit before our statics go, so
// finalising them from a destructor would touch freed memory.
struct Modulo {
    PKCS11_CTX* ctx = nullptr;
    PKCS11_SLOT* slots = nullptr;
    unsigned int nslots = 0;
    std::set<std::string> tokensComPin;  // tokens whose PIN this process handed over
};

// Guards the module map and what each module holds. It is not recursive: modulo and procurar run
// with it already held and must not take it.
std::mutex& trava() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::shared_ptr<Modulo>>& modulos() {
    static std::map<std::string, std::shared_ptr<Modulo>> m;
    return m;
}

// Under trava().
std::shared_ptr<Modulo> modulo(const std::string& caminho) {
    auto& m = modulos();
    if (auto i = m.find(caminho); i != m.end()) return i->second;
    auto mod = std::make_shared<Modulo>();
    mod->ctx = PKCS11_CTX_new();
    if (!mod->ctx || PKCS11_CTX_load(mod->ctx, caminho.c_str()) != 0) {
        // A context that failed to load must not be unloaded.
        if (mod->ctx) PKCS11_CTX_free(mod->ctx);
        mod->ctx = nullptr;
        throw ErroCripto("Erro ao carregar o módulo PKCS#11 " + caminho + ": " +
                         UltimoErroOpenSSL());
    }
    if (PKCS11_enumerate_slots(mod->ctx, &mod->slots, &mod->nslots) != 0)
        throw ErroCripto("Erro ao listar os tokens do módulo PKCS#11 " + caminho + ": " +
                         UltimoErroOpenSSL());
    // Stored only once both the load and the slot listing have worked, so a path that failed is
    // tried from the start next time.
    m[caminho] = mod;
    return mod;
}

// Label and serial number together tell tokens apart; a missing part counts as empty, so a token
// without label and with serial 77 is "/77".
std::string identidade(const PKCS11_TOKEN* t) {
    return std::string(t->label ? t->label : "") + "/" + (t->serialnr ? t->serialnr : "");
}

// Both pointers borrow from the module's libp11 structures, and both are null when nothing
// matched.
struct Achado {
    PKCS11_SLOT* slot = nullptr;
    PKCS11_CERT* cert = nullptr;
};

// Goes through Certificado to get the serial number in the same text form the callers pass. The
// first match wins; a slot without a ready token, or whose certificates cannot be listed, is
// passed over.
Achado procurar(Modulo& mod, const std::string& numeroSerie) {
    for (unsigned int i = 0; i < mod.nslots; ++i) {
        PKCS11_SLOT* s = &mod.slots[i];
        if (!s->token || !s->token->initialized) continue;
        PKCS11_CERT* certs = nullptr;
        unsigned int n = 0;
        if (PKCS11_enumerate_certs(s->token, &certs, &n) != 0) continue;
        for (unsigned int k = 0; k < n; ++k)
            if (certs[k].x509 &&
                Certificado::DeObjetos(certs[k].x509, nullptr, OrigemChave::Nenhuma)
                        .NumeroSerie() == numeroSerie)
                return {s, &certs[k]};
    }
    ERR_clear_error();
    return {};
}

}  // namespace

std::string ModuloPkcs11Padrao() {
    const char* v = std::getenv("TOVRIN_MODULO_PKCS11");
    // A variable that is set but empty counts as not set.
    return v && *v ? v : "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so";
}

ErroPin TipoErroPin(unsigned long ckr) {
    if (ckr == 0) return ErroPin::Nenhum;
    if (ckr == kPinIncorreto) return ErroPin::Incorreto;
    if (ckr == kPinBloqueado) return ErroPin::Bloqueado;
    return ErroPin::Outro;
}

std::string MensagemPin(unsigned long ckr) {
    switch (TipoErroPin(ckr)) {
        case ErroPin::Nenhum:
            return "";
        case ErroPin::Incorreto:
            return "O cartão não pode ser acessado porque o PIN errado foi apresentado.";
        case ErroPin::Bloqueado:
            return "O cartão não pode ser acessado porque o número máximo de tentativas de "
                   "entrada de PIN foi atingido";
        case ErroPin::Outro:
            break;
    }
    char hexa[16];
    // Eight digits with leading zeros: code 0x101 gives "00000101".
    std::snprintf(hexa, sizeof hexa, "%08lX", ckr);
    return std::string("Falha ao Definir PIN do Certificado. Erro: ") + hexa;
}

// No login is attempted. A token that fails to list its certificates is skipped, so the result may
// be partial without an error.
std::vector<Certificado> TokenPkcs11::Listar(const std::string& caminho) {
    std::lock_guard<std::mutex> g(trava());
    auto mod = modulo(caminho);
    std::vector<Certificado> r;
    for (unsigned int i = 0; i < mod->nslots; ++i) {
        PKCS11_SLOT* s = &mod->slots[i];
        if (!s->token || !s->token->initialized) continue;
        PKCS11_CERT* certs = nullptr;
        unsigned int n = 0;
        if (PKCS11_enumerate_certs(s->token, &certs, &n) != 0) continue;
        for (unsigned int k = 0; k < n; ++k)
            if (certs[k].x509)
                r.push_back(Certificado::DeObjetos(certs[k].x509, nullptr, OrigemChave::Nenhuma));
    }
    ERR_clear_error();
    return r;
}

// Also false when no token holds the certificate, or when its token was used without needing a
// login.
bool TokenPkcs11::PinEntregue(const std::string& caminho, const std::string& numeroSerie) {
    std::lock_guard<std::mutex> g(trava());
    auto mod = modulo(caminho);
    Achado a = procurar(*mod, numeroSerie);
    return a.slot && mod->tokensComPin.count(identidade(a.slot->token)) > 0;
}

std::optional<Certificado> TokenPkcs11::Carregar(const std::string& caminho,
                                                 const std::string& numeroSerie,
                                                 const std::string& pin) {
    std::lock_guard<std::mutex> g(trava());
    auto mod = modulo(caminho);
    Achado a = procurar(*mod, numeroSerie);
    if (!a.cert) return std::nullopt;
    const std::string id = identidade(a.slot->token);
    // When the token needs no login or has already had one, `pin` is not looked at, even if it is
    // wrong.
    if (a.slot->token->loginRequired && !mod->tokensComPin.count(id)) {
        // A PIN known to be locked is reported without presenting another one to the token.
        if (a.slot->token->userPinLocked)
            throw ErroPinToken(ErroPin::Bloqueado, MensagemPin(kPinBloqueado));
        if (PKCS11_login(a.slot, 0, pin.c_str()) != 0) {
            const unsigned long e = ERR_peek_last_error();
            unsigned long ckr = ERR_GET_REASON(e);
            // Zero would be read as no error and give an empty message, so a failure without a
            // reason becomes a code that falls under ErroPin::Outro.
            if (ckr == 0) ckr = 0xFFFFFFFFul;
            ERR_clear_error();
            throw ErroPinToken(TipoErroPin(ckr), MensagemPin(ckr));
        }
        // Recorded only after the login worked, so a refused PIN can be followed by another
        // attempt.
        mod->tokensComPin.insert(id);
    }
    PKCS11_KEY* chave = PKCS11_find_key(a.cert);
    EVP_PKEY* pk = chave ? PKCS11_get_private_key(chave) : nullptr;
    if (!pk) {
        ERR_clear_error();
        throw ErroCripto("Chave privada do certificado " + numeroSerie +
                         " não encontrada no token.");
    }
    Certificado r = Certificado::DeObjetos(a.cert->x509, pk, OrigemChave::Token, mod);
    // DeObjetos took its own reference to the key, so this one is released. The module travels in
    // the result as what the key depends on.
    EVP_PKEY_free(pk);
    return r;
}

}  // namespace platform::crypto
