#include "sat/model/leitura.h"

#include "dfe/campo_util.h"
#include "platform/util/formatos.h"

namespace sat::leitura {

using T = dfe::TFdkTipoCampo;

platform::Currency Decimal(const std::string& texto, platform::Currency padrao) {
    const std::string t = dfe::campo::Trim(texto);
    if (t.empty()) return padrao;
    const size_t separador = t.find_last_of(".,");
    std::string n;
    n.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        if (i == separador)
            n += '.';
        else if (t[i] != '.' && t[i] != ',')
            n += t[i];
    }
    static const platform::FormatSettings ponto{.DecimalSeparator = '.', .ThousandSeparator = 0};
    platform::Currency v;
    return platform::TryStrToCurr(n, v, ponto) ? v : padrao;
}

std::string Texto(dfe::TLeitor& l, const char* tag) {
    return l.rCampo(T::tcStr, tag).AsString();
}

std::string Digitos(dfe::TLeitor& l, const char* tag) {
    return l.rCampo(T::tcEsp, tag).AsString();
}

int Inteiro(dfe::TLeitor& l, const char* tag) {
    return l.rCampo(T::tcInt, tag).AsInteger();
}

platform::Currency Valor(dfe::TLeitor& l, const char* tag) {
    return Decimal(l.rCampo(T::tcEsp, tag).AsString());
}

double Data(dfe::TLeitor& l, const char* tag) {
    return l.rCampo(T::tcDatCFe, tag).AsDouble();
}

double Hora(dfe::TLeitor& l, const char* tag) {
    return l.rCampo(T::tcHorCFe, tag).AsDouble();
}

}  // namespace sat::leitura
