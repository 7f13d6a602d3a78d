/*
 * Turns field values into the text written in a document and reads numbers back from text. The
 * Texto functions return the text together with a flag for an empty value, which is decided before
 * zero padding, and AlertaDoCampo uses both to choose a message that LinhaAlerta puts into a
 * template. DecimaisAlemDe tells whether a value carries more decimals than its field holds.
 */
#include "dfe/campo_valor.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/util/data_hora.h"
#include "platform/util/formatos.h"

namespace dfe::campo {

int CasasDecimais(TFdkTipoCampo t) {
    using T = TFdkTipoCampo;
    switch (t) {
        case T::tcDe1:
            return 1;
        case T::tcDe2:
            return 2;
        case T::tcDe3:
            return 3;
        case T::tcDe4:
            return 4;
        case T::tcDe5:
            return 5;
        case T::tcDe6:
            return 6;
        case T::tcDe7:
            return 7;
        case T::tcDe8:
            return 8;
        case T::tcDe10:
            return 10;
        default:
            // Marks a type without a fixed number of decimals; DecimaisAlemDe answers false for
            // it.
            return -1;
    }
}

namespace {
// The last separator becomes the decimal point; the others are dropped.
std::string NumeroNormalizado(std::string_view texto) {
    // Both "1.234,56" and "1,234.56" give "1234.56". A lone separator is taken as the decimal
    // point, so "1.234" stays 1.234.
    size_t ultimo = texto.find_last_of(".,");
    std::string t;
    for (size_t i = 0; i < texto.size(); ++i) {
        char c = texto[i];
        if (c == '.' || c == ',') {
            if (i == ultimo) t += '.';
        } else {
            t += c;
        }
    }
    return t;
}
}  // namespace

// strtod returns infinity for a number too large for a double, such as "1e999". The tests on the
// last character and on the letters keep out texts that spell infinity or NaN themselves.
bool NumeroTransborda(std::string_view texto) {
    const std::string t = NumeroNormalizado(texto);
    if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t.back())) || t.back() == '.'))
        return false;
    char* fim = nullptr;
    const double v = std::strtod(t.c_str(), &fim);
    return fim == t.c_str() + t.size() && std::isinf(v) &&
           t.find_first_of("iInN") == std::string::npos;
}

// Text that is not a number gives 0, so the caller cannot tell it from a real zero.
double NumeroLivre(std::string_view texto) {
    const std::string t = NumeroNormalizado(texto);
    double v = 0;
    return platform::TryStrToFloat(
               t, v, platform::FormatSettings{.DecimalSeparator = '.', .ThousandSeparator = 0})
               ? v
               : 0;
}

// Reads digits whose last `casas` are decimals: "12345" with 2 becomes "123.45". Padding first
// gives short texts enough digits, "5" becoming "05" and then ".05". `casas` must not be negative.
double NumeroImplicito(std::string_view texto, int casas) {
    if (!SoDigitos(texto)) return 0;
    std::string t = PreencherZeros(texto, casas);
    const size_t k = t.size() - static_cast<size_t>(casas);
    return NumeroLivre(t.substr(0, k) + "." + t.substr(k));
}

TextoCampo TextoDeTexto(TFdkTipoCampo tipo, const Variant& valor, int min) {
    TextoCampo r;
    r.texto = tipo == TFdkTipoCampo::tcStrOrig ? valor.AsString() : Trim(valor.AsString());
    // Taken before the padding below: an empty tcNumStr with min 3 gets the text "000" and is
    // still marked empty.
    r.vazio = r.texto.empty();
    if (tipo == TFdkTipoCampo::tcNumStr) r.texto = PreencherZeros(r.texto, min);
    return r;
}

TextoCampo TextoInteiro(std::optional<int64_t> v, bool de32Bits, int ocorrencias, int min) {
    // A value that does not fit in 32 bits is treated as absent and written as 0.
    if (v && de32Bits && (*v < INT32_MIN || *v > INT32_MAX)) v.reset();
    TextoCampo r;
    r.texto = v ? std::to_string(*v) : "0";
    // Zero counts as empty only in an optional field (ocorrencias 0). Once padded to "000" it
    // would no longer equal "0", so this comes before the padding.
    r.vazio = r.texto == "0" && ocorrencias == 0;
    r.texto = PreencherZeros(r.texto, min);
    return r;
}

TextoCampo TextoDataHora(TFdkTipoCampo tipo, platform::TDateTime dt) {
    using T = TFdkTipoCampo;
    const bool hora = tipo == T::tcHor || tipo == T::tcHorCFe;
    const char* formato = tipo == T::tcDat         ? "yyyy-mm-dd"
                          : tipo == T::tcDatCFe    ? "yyyymmdd"
                          : tipo == T::tcDatVcto   ? "dd/mm/yyyy"
                          : tipo == T::tcDatHor    ? "yyyy-mm-ddThh:nn:ss"
                          : tipo == T::tcDatHorCFe ? "yyyymmddhhnnss"
                          : tipo == T::tcHor       ? "hh:nn:ss"
                                                   : "hhnnss";
    TextoCampo r;
    // An hour field at midnight counts as empty, and a date field on the zero date; the text then
    // stays empty.
    r.vazio = hora ? HoraVazia(dt) : DataVazia(dt);
    if (!r.vazio) r.texto = platform::FormatDateTime(formato, dt);
    return r;
}

TextoCampo TextoDecimal(const Variant& valor, int casas, char decimalChar, bool suprimirDecimais,
                        int ocorrencias, int min) {
    TextoCampo r;
    bool zero = true;
    if (valor.IsCurrency()) {
        Currency c = valor.AsCurrency();
        // Compares the stored integer, so the test for zero is exact.
        zero = c.Bruto() == 0;
        r.texto = suprimirDecimais && c.EhInteiro()
                      ? std::to_string(c.Inteiro())
                      : platform::FormatarDecimal(c, casas, decimalChar);
    } else if (auto d = valor.TryDouble(); d && std::isfinite(*d)) {
        zero = *d == 0;
        r.texto = suprimirDecimais && std::trunc(*d) == *d
                      ? platform::FormatarDecimal(*d, 0)
                      : platform::FormatarDecimal(*d, casas, decimalChar);
    } else {
        // Neither currency nor a finite number: the text is fixed whatever `casas` says, and the
        // value counts as zero.
        r.texto = "0.00";
    }
    r.vazio = zero && ocorrencias == 0;
    r.texto = PreencherZeros(r.texto, min);
    return r;
}

bool DecimaisAlemDe(const Variant& valor, int casas) {
    if (casas < 0 || (casas >= 4 && valor.IsCurrency())) return false;
    if (valor.IsCurrency()) {
        // The stored integer has four decimals. With casas 2 the step is 100: 12.3450 is stored as
        // 123450, the remainder is 50, and so it has decimals beyond the second.
        int64_t passo = 1;
        for (int i = casas; i < 4; ++i) passo *= 10;
        return valor.AsCurrency().Bruto() % passo != 0;
    }
    auto d = valor.TryDouble();
    if (!d || !std::isfinite(*d)) return false;
    // The shortest text (at most 15 significant digits) that reads back as
    // the same double: binary rounding (84.90 is 84.900000000000005...) is
    // not a decimal the value was given with.
    const double a = std::fabs(*d);
    char buf[64];
    // Tries 1 to 15 significant digits and stops at the first text that reads back equal. The #
    // flag keeps the point even with a single digit ("8.e+01"), which the index arithmetic below
    // relies on.
    for (int p = 0; p < 15; ++p) {
        std::snprintf(buf, sizeof buf, "%#.*e", p, a);
        if (std::strtod(buf, nullptr) == a) break;
    }
    // d.ddddddddddddddde±XX: the last significant digit gives the decimals used.
    std::string_view t(buf);
    const size_t e = t.find('e');
    const int expoente = std::atoi(buf + e + 1);
    size_t ultimo = e - 1;
    while (ultimo > 0 && t[ultimo] == '0') --ultimo;
    const int significativos = static_cast<int>(ultimo);  // the point stands for the first digit
    // For 84.90 the text is "8.49e+01": the last nonzero digit is at index 3, so 3 - 1 - 1 gives 1
    // decimal, which fits in 2. For 100, "1.e+02" gives -2.
    const int decimais = significativos - 1 - expoente;
    return decimais > casas;
}

std::string AlertaDoCampo(const TextoCampo& campo, const Variant& valor, int ocorrencias, int min,
                          int max, bool curto) {
    std::string alerta;
    // A required field left empty takes this message first, and the test for `curto` then does not
    // replace it.
    if (ocorrencias == 1 && campo.vazio && min > 0) alerta = "Nenhum valor informado";
    if (alerta.empty() && curto) alerta = "Tamanho menor que o mínimo permitido";
    // Measured in characters, not bytes, and checked last, so this message overrides the earlier
    // ones.
    if (static_cast<int>(Comprimento(campo.texto)) > max)
        alerta = "Tamanho maior que o máximo permitido";
    // The value is added in brackets only when there is one to show.
    if (!alerta.empty() && alerta != "Nenhum valor informado" && !campo.vazio)
        alerta += " [" + valor.AsString() + "]";
    return alerta;
}

// The template is taken by value and moved from step to step, so the caller's copy is unchanged; a
// marker it lacks is simply not filled in.
std::string LinhaAlerta(std::string formato, const std::string& TAG, const std::string& ID,
                        const std::string& Alerta, const std::string& Descricao) {
    formato = Substituir(std::move(formato), "%TAG%", TAG);
    formato = Substituir(std::move(formato), "%ID%", ID);
    formato = Substituir(std::move(formato), "%MSG%", Alerta);
    return Substituir(std::move(formato), "%DESCRICAO%", Trim(Descricao));
}

}  // namespace dfe::campo
