/*
 * Encrypts single text values with AES-GCM under one key for the whole installation, and decrypts
 * them again. Both directions ask chaveAtual for the key on every call and nothing is cached, so a
 * changed setting takes effect at once and values written under the former key no longer decrypt.
 * Whatever the source, the key text passes through chaveDoTexto to become 32 bytes. The prefix
 * tells encrypted from plain values, which lets DecifrarSegredo be applied to either.
 */
#include "service/text/cifra_segredos.h"

#include <fcntl.h>
#include <ini.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/util/base64.h"
#include "platform/util/caminhos.h"
#include "platform/util/fdk_exception.h"
#include "platform/util/str_crypt.h"
#include "service/text/texto_ascii.h"

namespace service {

namespace {

using Chave = platform::ChaveAes;

int valorHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Chave chaveDoTexto(const std::string& bruto) {
    // Trimming comes before the length test; with its line break the key file's text would have 65
    // characters and be hashed as a passphrase.
    const std::string texto = Aparar(bruto);
    Chave k{};
    bool hex = texto.size() == 64;
    for (std::size_t i = 0; hex && i < 32; ++i) {
        // Two digits make one byte, the high one first: "7f" gives 7 * 16 + 15 = 127. Bytes stored
        // before a bad digit do no harm, as SHA256 then overwrites all 32.
        const int a = valorHex(texto[2 * i]);
        const int b = valorHex(texto[2 * i + 1]);
        if (a < 0 || b < 0)
            hex = false;
        else
            k[i] = static_cast<unsigned char>(a * 16 + b);
    }
    if (!hex) SHA256(reinterpret_cast<const unsigned char*>(texto.data()), texto.size(), k.data());
    return k;
}

std::string chaveDoIni() {
    struct Leitura {
        std::string valor;
    } leitura;
    // The lambda captures nothing, so it can be passed as a C callback, and the result travels
    // through the user pointer. Returning 1 reports success to the parser; if the key appears
    // twice, the last one wins.
    auto tratar = [](void* u, const char* secao, const char* nome, const char* valor) -> int {
        if (IguaisIgnorandoCaixa(secao, "Seguranca") && IguaisIgnorandoCaixa(nome, "ChaveSegredos"))
            static_cast<Leitura*>(u)->valor = valor;
        return 1;
    };
    const std::string caminho = platform::CaminhoAplicacao("Tovrin.ini");
    // A missing file leaves the value empty, which chaveAtual takes as no setting.
    ini_parse(caminho.c_str(), tratar, &leitura);
    return Aparar(leitura.valor);
}

std::string lerArquivo(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    if (!f) return {};
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string caminhoArquivoChave() {
    return platform::CaminhoAplicacao("Tovrin.chave");
}

// Creates the key file once; a process that loses the race reads the winner's.
std::string chaveDoArquivo() {
    const std::string caminho = caminhoArquivoChave();
    std::string texto = Aparar(lerArquivo(caminho));
    if (!texto.empty()) return texto;

    unsigned char bruto[32];
    if (RAND_bytes(bruto, sizeof bruto) != 1)
        throw ErroCifraSegredo("Não foi possível gerar a chave de segredos.");
    static const char* hex = "0123456789abcdef";
    std::string novo;
    // The 32 random bytes become 64 hexadecimal digits, which chaveDoTexto turns back into the
    // same bytes.
    for (unsigned char b : bruto) {
        novo += hex[b >> 4];
        novo += hex[b & 15];
    }
    novo += "\n";
    // The process id keeps two processes from writing to the same temporary file, and the final
    // name appears only once the contents are complete.
    const std::string temp = caminho + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, S_IRUSR | S_IWUSR);
    if (fd < 0) throw ErroCifraSegredo("Não foi possível criar o arquivo de chave de segredos.");
    const bool gravou = ::write(fd, novo.data(), novo.size()) == static_cast<ssize_t>(novo.size());
    ::close(fd);
    // link() never replaces: the first key written stays the installation's key.
    if (gravou) (void)::link(temp.c_str(), caminho.c_str());
    ::unlink(temp.c_str());
    if (!gravou) throw ErroCifraSegredo("Não foi possível gravar o arquivo de chave de segredos.");
    // The file is read back because novo may have lost the race; values encrypted with it could
    // not be read later.
    texto = Aparar(lerArquivo(caminho));
    if (texto.empty())
        throw ErroCifraSegredo("Não foi possível ler o arquivo de chave de segredos.");
    return texto;
}

Chave chaveAtual() {
    // A variable that is set but empty counts as unset. The key file is created only when neither
    // of the first two sources has a key.
    if (const char* v = std::getenv("TOVRIN_CHAVE_SEGREDOS"); v && *v) return chaveDoTexto(v);
    if (std::string ini = chaveDoIni(); !ini.empty()) return chaveDoTexto(ini);
    return chaveDoTexto(chaveDoArquivo());
}

bool deBase64(const std::string& texto, std::string& dados) {
    // Also guarantees at least four characters, which the look at the last two below needs.
    if (texto.empty() || texto.size() % 4 != 0) return false;
    dados.assign(3 * texto.size() / 4, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(dados.data()),
                                  reinterpret_cast<const unsigned char*>(texto.data()),
                                  static_cast<int>(texto.size()));
    if (n < 0) return false;
    // The decoder counts padding as decoded bytes: "QQ==" gives 3, and the two "=" bring it down
    // to the 1 real byte.
    std::size_t tamanho = static_cast<std::size_t>(n);
    if (texto.back() == '=') --tamanho;
    if (texto[texto.size() - 2] == '=') --tamanho;
    dados.resize(tamanho);
    return true;
}

[[noreturn]] void falhaDecifrar() {
    throw ErroCifraSegredo(
        "Não foi possível decifrar um valor protegido do banco de dados. Verifique a chave de "
        "segredos da instalação.");
}

}  // namespace

bool SegredoCifrado(const std::string& valor) {
    return valor.rfind(kPrefixoSegredo, 0) == 0;
}

std::string CifrarSegredo(const std::string& valor) {
    if (valor.empty()) return valor;
    try {
        // An ErroCifraSegredo raised while getting the key passes the catch below unchanged, as it
        // is not an EFdkException.
        return kPrefixoSegredo + platform::Base64(platform::CifrarAesGcm(valor, chaveAtual()));
    } catch (const platform::EFdkException&) {
        throw ErroCifraSegredo("Falha ao cifrar o valor protegido.");
    }
}

std::string DecifrarSegredo(const std::string& valor) {
    if (!SegredoCifrado(valor)) return valor;
    std::string pacote;
    if (!deBase64(valor.substr(std::char_traits<char>::length(kPrefixoSegredo)), pacote))
        falhaDecifrar();
    auto claro = platform::DecifrarAesGcm(pacote, chaveAtual());
    if (!claro) falhaDecifrar();
    return *claro;
}

// Follows the same order as chaveAtual but never creates the key file, so the returned path may
// name a file that does not exist yet.
std::string OrigemChaveSegredos() {
    if (const char* v = std::getenv("TOVRIN_CHAVE_SEGREDOS"); v && *v)
        return "TOVRIN_CHAVE_SEGREDOS";
    if (!chaveDoIni().empty()) return "Tovrin.ini";
    return caminhoArquivoChave();
}

}  // namespace service
