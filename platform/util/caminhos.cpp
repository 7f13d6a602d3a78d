/*
 * Finds the application folder and builds paths below it, and checks or rewrites outside values
 * before they become path parts. CaminhoAplicacao joins the two halves: PastaAplicacao supplies
 * the base and CaminhoAbaixoDe appends the cleaned parts. The joining works on text alone, without
 * looking at the disk, so symbolic links are not resolved.
 */
#include "platform/util/caminhos.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace platform {

namespace {
std::string comBarra(std::string p) {
    if (p.empty() || p.back() != '/') p.push_back('/');
    return p;
}

bool digito(char c) {
    return c >= '0' && c <= '9';
}
bool letraOuDigito(char c) {
    return digito(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
}  // namespace

std::string PastaExecutavel() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return comBarra(std::filesystem::current_path().string());
    return comBarra(exe.parent_path().string());
}

std::string PastaAplicacao() {
    // An empty TOVRIN_HOME counts as unset. A relative one is resolved against the current
    // directory, so its result depends on where the process stands at the call.
    if (const char* home = std::getenv("TOVRIN_HOME"); home && *home) {
        return comBarra(std::filesystem::absolute(home).lexically_normal().string());
    }
    return PastaExecutavel();
}

std::string CaminhoAbaixoDe(const std::string& base, const std::string& relativo) {
    std::string rel = relativo;
    // Backslashes are converted before the checks, so "\\x" is refused as absolute and "a\\..\\b"
    // as climbing.
    for (char& c : rel)
        if (c == '\\') c = '/';
    if (!rel.empty() && rel.front() == '/')
        throw ErroCaminhoInvalido("Caminho inválido: \"" + relativo + "\" não pode ser absoluto.");
    if (rel.size() >= 2 && rel[1] == ':')
        throw ErroCaminhoInvalido("Caminho inválido: \"" + relativo +
                                  "\" não pode ter unidade de disco.");
    std::vector<std::string> partes;
    size_t i = 0;
    // The bound includes the end so that an empty text or one ending in '/' gives a last empty
    // part, which is dropped below.
    while (i <= rel.size()) {
        size_t j = rel.find('/', i);
        if (j == std::string::npos) j = rel.size();
        std::string parte = rel.substr(i, j - i);
        // Only a whole part equal to ".." is refused; a name such as "a..b" passes.
        if (parte == "..")
            throw ErroCaminhoInvalido("Caminho inválido: \"" + relativo +
                                      "\" sai da pasta permitida.");
        if (parte.find('\0') != std::string::npos)
            throw ErroCaminhoInvalido("Caminho inválido: \"" + relativo + "\".");
        if (!parte.empty() && parte != ".") partes.push_back(parte);
        i = j + 1;
    }
    std::string resultado = comBarra(base);
    for (size_t k = 0; k < partes.size(); ++k) {
        if (k) resultado += '/';
        resultado += partes[k];
    }
    // A trailing '/' is kept, so "a//b/" gives "a/b/" below the base. With no parts left, as for
    // "./", the base already ends in one.
    if (!rel.empty() && rel.back() == '/' && !partes.empty()) resultado += '/';
    return resultado;
}

std::string CaminhoAplicacao(const std::string& relativo) {
    return CaminhoAbaixoDe(PastaAplicacao(), relativo);
}

bool DocumentoValidoParaCaminho(const std::string& d) {
    if (d.size() == 11) {
        for (char c : d)
            if (!digito(c)) return false;
        return true;
    }
    if (d.size() != 14) return false;
    for (std::size_t i = 0; i < 12; ++i)
        if (!letraOuDigito(d[i])) return false;
    return digito(d[12]) && digito(d[13]);
}

bool IdValidoParaCaminho(const std::string& id) {
    // The empty id is accepted, so a caller that needs a name must check for that itself. Refusing
    // the leading dot also rules out "." and "..".
    if (!id.empty() && id.front() == '.') return false;
    for (char c : id)
        if (!letraOuDigito(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

std::string IdSeguroParaCaminho(const std::string& id) {
    static const char* kHex = "0123456789ABCDEF";
    std::string r;
    r.reserve(id.size());
    for (std::size_t i = 0; i < id.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(id[i]);
        // '%' is outside the kept set and becomes "%25", so different ids cannot end in the same
        // text. ".a b" becomes "%2Ea%20b".
        const bool seguro =
            (letraOuDigito(id[i]) || c == '_' || c == '-' || c == '.') && !(i == 0 && c == '.');
        if (seguro) {
            r += id[i];
        } else {
            r += '%';
            r += kHex[c >> 4];
            r += kHex[c & 0x0F];
        }
    }
    return r;
}

void CriarPastas(const std::string& pasta) {
    std::filesystem::create_directories(pasta);
}

}  // namespace platform
