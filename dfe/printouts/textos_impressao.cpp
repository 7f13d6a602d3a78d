#include "dfe/printouts/textos_impressao.h"

#include "dfe/campo_util.h"

namespace printouts {

using dfe::campo::Digitos;

std::string FormatarCEP(int cep) {
    if (cep <= 0) return "";
    std::string d = dfe::campo::PreencherZeros(std::to_string(cep), 8);
    return d.substr(0, 5) + "-" + d.substr(5);
}

std::string FormatarFone(const std::string& fone) {
    const std::string d = Digitos(fone);
    if (d.size() == 10) return "(" + d.substr(0, 2) + ")" + d.substr(2, 4) + "-" + d.substr(6);
    if (d.size() == 11) return "(" + d.substr(0, 2) + ")" + d.substr(2, 5) + "-" + d.substr(7);
    if (d.size() == 8) return d.substr(0, 4) + "-" + d.substr(4);
    if (d.size() == 9) return d.substr(0, 5) + "-" + d.substr(5);
    return fone;
}

std::string TextoData(platform::TDateTime d) {
    return d > 0 ? platform::FormatDateTime("dd/mm/yyyy", d) : "";
}

std::string TextoDataHora(platform::TDateTime d) {
    return d > 0 ? platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", d) : "";
}

std::string QuebrasNormalizadas(const std::string& texto) {
    std::string r;
    r.reserve(texto.size());
    for (size_t i = 0; i < texto.size(); ++i) {
        if (texto[i] == '\r') {
            r += '\n';
            if (i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
        } else {
            r += texto[i];
        }
    }
    return r;
}

}  // namespace printouts
