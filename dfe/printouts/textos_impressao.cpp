/*
 * Turns stored values into the text the printouts show, with an empty string where there is
 * nothing to print; each function depends on its arguments alone.
 */
#include "dfe/printouts/textos_impressao.h"

#include "dfe/campo_util.h"

namespace printouts {

using dfe::campo::Digitos;

std::string FormatarCEP(int cep) {
    if (cep <= 0) return "";
    // The padding brings back leading zeros that an int cannot hold: 1234567 becomes "01234567",
    // then "01234-567".
    std::string d = dfe::campo::PreencherZeros(std::to_string(cep), 8);
    return d.substr(0, 5) + "-" + d.substr(5);
}

std::string FormatarFone(const std::string& fone) {
    const std::string d = Digitos(fone);
    // Also true when there are no digits at all.
    if (d.find_first_not_of('0') == std::string::npos) return "";
    // Local, with the area code, and with the country's code before it.
    const auto local = [](const std::string& n) {
        return n.substr(0, n.size() - 4) + "-" + n.substr(n.size() - 4);
    };
    const auto comArea = [&](const std::string& n) {
        return "(" + n.substr(0, 2) + ")" + local(n.substr(2));
    };
    // Eleven digits "11912345678" give "(11)91234-5678", and thirteen with "55" in front give
    // "+55(11)91234-5678". Other lengths return the text as received, not its digits.
    switch (d.size()) {
        case 8:
        case 9:
            return local(d);
        case 10:
        case 11:
            return comArea(d);
        case 12:
        case 13:
            return "+" + d.substr(0, 2) + comArea(d.substr(2));
        default:
            return fone;
    }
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
            // CR LF counts as one break, so "a\r\n\rb" becomes "a\n\nb".
            if (i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
        } else {
            r += texto[i];
        }
    }
    return r;
}

}  // namespace printouts
