#include "service/emission/leitor_codigo_sefaz.h"

#include <cstddef>

#include "service/text/texto_ascii.h"

namespace service {

namespace {
// The digits right after `marca` (blanks skipped, at most seven characters read).
int numeroApos(const std::string& t, std::size_t p) {
    std::string digitos;
    for (char c : Aparar(t.substr(p, 7))) {
        if (c < '0' || c > '9') break;
        digitos += c;
    }
    return !digitos.empty() && digitos.size() <= 9 ? std::stoi(digitos) : 0;
}
}  // namespace

int getCodMsgSefaz(const std::string& texto, int padrao) {
    const std::string t = MaiusculasAscii(Aparar(texto));
    for (const char* marca : {".\r\nERRO:", ".\nERRO:"}) {
        const std::size_t p = t.find(marca);
        if (p == std::string::npos) continue;
        if (const int c = numeroApos(t, p + std::char_traits<char>::length(marca))) return c;
        break;
    }
    // The transport's own line: "Erro Interno: N - Erro HTTP: M - URL: ... - Erro: N - text".
    for (const char* marca : {"ERRO INTERNO:", "ERRO:"}) {
        for (std::size_t p = t.find(marca); p != std::string::npos; p = t.find(marca, p + 1)) {
            const bool inicio = p == 0 || t[p - 1] == ' ' || t[p - 1] == '\n' || t[p - 1] == '(';
            if (!inicio) continue;
            if (const int c = numeroApos(t, p + std::char_traits<char>::length(marca))) return c;
        }
    }
    if (t.find("HTTP: 403") != std::string::npos) return 403;
    if (t.find("HTTP: 404") != std::string::npos) return 404;
    return padrao;
}

}  // namespace service
