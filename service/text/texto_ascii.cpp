#include "service/text/texto_ascii.h"

#include <cstring>

namespace service {

namespace {
char maiuscula(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char minuscula(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool continuacaoUtf8(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

template <class Busca>
std::string substituir(std::string_view texto, std::string_view de, std::string_view para,
                       Busca busca) {
    if (de.empty()) return std::string(texto);
    std::string r;
    r.reserve(texto.size());
    std::size_t i = 0;
    while (true) {
        std::size_t p = busca(texto, de, i);
        if (p == std::string_view::npos) break;
        r.append(texto.substr(i, p - i));
        r.append(para);
        i = p + de.size();
    }
    r.append(texto.substr(i));
    return r;
}
}  // namespace

std::string MaiusculasAscii(std::string_view texto) {
    std::string r(texto);
    for (char& c : r) c = maiuscula(c);
    return r;
}

std::string MinusculasAscii(std::string_view texto) {
    std::string r(texto);
    for (char& c : r) c = minuscula(c);
    return r;
}

bool IguaisIgnorandoCaixa(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (maiuscula(a[i]) != maiuscula(b[i])) return false;
    return true;
}

std::size_t PosIgnorandoCaixa(std::string_view texto, std::string_view procurado,
                              std::size_t inicio) {
    constexpr auto npos = std::string_view::npos;
    if (procurado.empty() || procurado.size() > texto.size()) return npos;
    const std::size_t ultimo = texto.size() - procurado.size();
    const char primeira = minuscula(procurado[0]);
    const bool letra = primeira != maiuscula(primeira);
    const std::string_view resto = procurado.substr(1);
    // Requests are scanned many times over: each place is tried only where
    // its first letter matches, a byte search when that is not a letter.
    for (std::size_t i = inicio; i <= ultimo; ++i) {
        if (!letra) {
            const void* achado = std::memchr(texto.data() + i, primeira, ultimo - i + 1);
            if (!achado) return npos;
            i = static_cast<std::size_t>(static_cast<const char*>(achado) - texto.data());
        } else if ((texto[i] | 0x20) != primeira) {
            continue;
        }
        if (IguaisIgnorandoCaixa(texto.substr(i + 1, resto.size()), resto)) return i;
    }
    return npos;
}

std::string SubstituirTudo(std::string_view texto, std::string_view de, std::string_view para) {
    return substituir(texto, de, para, [](std::string_view t, std::string_view d, std::size_t i) {
        return t.find(d, i);
    });
}

std::string SubstituirTudoIgnorandoCaixa(std::string_view texto, std::string_view de,
                                         std::string_view para) {
    return substituir(texto, de, para, [](std::string_view t, std::string_view d, std::size_t i) {
        return PosIgnorandoCaixa(t, d, i);
    });
}

std::string Aparar(std::string_view texto) {
    std::size_t i = 0, f = texto.size();
    while (i < f && static_cast<unsigned char>(texto[i]) <= ' ') ++i;
    while (f > i && static_cast<unsigned char>(texto[f - 1]) <= ' ') --f;
    return std::string(texto.substr(i, f - i));
}

std::size_t ContarCaracteres(std::string_view texto) {
    std::size_t n = 0;
    for (char c : texto)
        if (!continuacaoUtf8(c)) ++n;
    return n;
}

std::string PrimeirosCaracteres(std::string_view texto, std::size_t n) {
    std::size_t contados = 0;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        if (!continuacaoUtf8(texto[i])) {
            if (contados == n) return std::string(texto.substr(0, i));
            ++contados;
        }
    }
    return std::string(texto);
}

}  // namespace service
