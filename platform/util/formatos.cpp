/*
 * Writes and reads numbers, amounts, dates and times as text under a FormatSettings. For
 * fixed-place and pattern output, doubles and Currency values first become a Decimal, a sign plus
 * digit strings, so that both are rounded by the same decimal arithmetic in Arredondar before
 * Texto or the pattern code lays them out. Reading goes through the Try functions, which set their
 * output only on success; the raising forms wrap a reader in LidoOuErro, and the Def forms return
 * the caller's default on failure. Date and time text relies on the encoders and FormatDateTime of
 * data_hora.
 */
#include "platform/util/formatos.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace platform {

namespace {

// A decimal number as text: sign, integer digits and fraction digits.
struct Decimal {
    bool negativo = false;
    std::string inteiro;  // at least one digit
    // May be empty, meaning a whole number.
    std::string fracao;
};

// Takes the shortest decimal text that reads back as the same double, so 1.005 yields "1" and
// "005" and rounds to 1.01 at two places, although the binary value lies slightly below 1.005.
// NaN, infinities and negative zero all become an unsigned "0".
Decimal DeDouble(double v) {
    Decimal d;
    if (!std::isfinite(v) || v == 0) {
        d.inteiro = "0";
        return d;
    }
    d.negativo = v < 0;
    // Fixed notation of a double can be long: about 309 digits for the largest values and some 326
    // characters for the smallest.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed);
    std::string t(buf, r.ptr);
    auto p = t.find('.');
    d.inteiro = t.substr(0, p);
    if (p != std::string::npos) d.fracao = t.substr(p + 1);
    return d;
}

Decimal DeCurrency(Currency c) {
    Decimal d;
    int64_t b = c.Bruto();
    d.negativo = b < 0;
    // Work in unsigned so the smallest value has a magnitude too.
    uint64_t m = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
    d.inteiro = std::to_string(m / 10000);
    std::string f = std::to_string(m % 10000);
    // The remainder needs its leading zeros back: raw 10050 splits into 1 and 50, which must read
    // "0050", not "50".
    d.fracao = std::string(4 - f.size(), '0') + f;
    return d;
}

// An empty string counts as all zeros, which suits a Decimal with no fraction.
bool TudoZero(const std::string& s) {
    return s.find_first_not_of('0') == std::string::npos;
}

// Exactly `casas` fraction digits, half away from zero.
Decimal Arredondar(Decimal d, int casas) {
    if (casas < 0) casas = 0;
    auto n = static_cast<size_t>(casas);
    if (d.fracao.size() > n) {
        // The first dropped digit alone decides, because the digits after it cannot change a
        // half-away-from-zero result.
        bool sobe = d.fracao[n] >= '5';
        d.fracao.resize(n);
        if (sobe) {
            // Integer and fraction are joined so that a carry can cross the point: 9.995 to two
            // places gives "999", whose nines turn to "000" and gain a leading 1, and "1000" is
            // then cut into "10" and "00".
            std::string t = d.inteiro + d.fracao;
            size_t i = t.size();
            while (i > 0 && t[i - 1] == '9') t[--i] = '0';
            if (i == 0)
                t.insert(t.begin(), '1');
            else
                ++t[i - 1];
            // The fraction is measured from the end, since the carry may have lengthened the text
            // by one digit.
            d.inteiro = t.substr(0, t.size() - n);
            d.fracao = t.substr(t.size() - n);
        }
    } else {
        d.fracao.append(n - d.fracao.size(), '0');
    }
    // Leading zeros go, but one digit remains; LerNumero can hand over a text such as "007".
    auto p = d.inteiro.find_first_not_of('0');
    d.inteiro = p == std::string::npos ? "0" : d.inteiro.substr(p);
    // A negative value that rounds to nothing loses its sign: -0.004 at two places is "0.00".
    if (TudoZero(d.inteiro) && TudoZero(d.fracao)) d.negativo = false;
    return d;
}

std::string Texto(const Decimal& d, char separador) {
    std::string r = d.negativo ? "-" : "";
    r += d.inteiro;
    if (!d.fracao.empty()) {
        r += separador;
        r += d.fracao;
    }
    return r;
}

// Returns a view into the caller's text, which must outlive it.
std::string_view Aparar(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

// ---- number patterns

struct Token {
    // Zero is a "0" placeholder, which forces a digit, and Cerquilha a "#", which shows a digit
    // only when there is one.
    enum Tipo { Zero, Cerquilha, Ponto, Literal } tipo;
    std::string texto;
};

// One parsed section of a pattern, its tokens split at the first decimal point.
struct Secao {
    std::vector<Token> inteiro, decimal;
    bool temPonto = false;
    bool agrupar = false;
    // The most and the fewest decimals to write: "0.0##" gives 3 and 1.
    int casas = 0, casasMinimas = 0;
    bool vazia = true;
};

// Splits a pattern at semicolons outside quotes. The result has at least one element, even for an
// empty pattern, which lets FormatarPadrao read the first one unchecked.
std::vector<std::string_view> Secoes(std::string_view f) {
    std::vector<std::string_view> r;
    size_t inicio = 0;
    // Holds the quote character that is open, or 0. The other kind of quote inside it is ordinary
    // text.
    char aspas = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        char c = f[i];
        if (aspas) {
            if (c == aspas) aspas = 0;
        } else if (c == '"' || c == '\'') {
            aspas = c;
        } else if (c == ';') {
            r.push_back(f.substr(inicio, i - inicio));
            inicio = i + 1;
        }
    }
    r.push_back(f.substr(inicio));
    return r;
}

// Turns one section into tokens. "#,##0.00" gives four integer placeholders with grouping on, and
// two decimals, both required.
Secao Analisar(std::string_view f) {
    Secao s;
    s.vazia = f.empty();
    auto* lista = &s.inteiro;
    for (size_t i = 0; i < f.size(); ++i) {
        char c = f[i];
        if (c == '"' || c == '\'') {
            // A quote with no partner runs to the end of the section. Moving i to the closing
            // quote lets the loop step over it.
            size_t fim = f.find(c, i + 1);
            if (fim == std::string_view::npos) fim = f.size();
            lista->push_back({Token::Literal, std::string(f.substr(i + 1, fim - i - 1))});
            i = fim;
        } else if (c == '0' || c == '#') {
            lista->push_back({c == '0' ? Token::Zero : Token::Cerquilha, {}});
        } else if (c == '.' && !s.temPonto) {
            s.temPonto = true;
            lista = &s.decimal;
        } else if (c == ',') {
            // A comma before the point turns grouping on for the whole integer part, wherever it
            // stands; after the point it has no effect.
            if (!s.temPonto) s.agrupar = true;
        } else if (c != '.') {
            lista->push_back({Token::Literal, std::string(1, c)});
        }
    }
    int n = 0;
    for (const auto& t : s.decimal) {
        if (t.tipo == Token::Zero || t.tipo == Token::Cerquilha) ++n;
        // The last "0" sets the minimum, so a "#" before it is required too: "0.#0" keeps two
        // decimals.
        if (t.tipo == Token::Zero) s.casasMinimas = n;
    }
    s.casas = n;
    return s;
}

std::string Agrupar(const std::string& digitos, char separador) {
    // A null separator turns grouping off.
    if (!separador) return digitos;
    std::string r;
    size_t n = digitos.size();
    for (size_t i = 0; i < n; ++i) {
        // Counts from the right: with 7 digits, separators fall before indexes 1 and 4, giving
        // 1.234.567 when the separator is a point.
        if (i > 0 && (n - i) % 3 == 0) r += separador;
        r += digitos[i];
    }
    return r;
}

// Lays a number out in one section. With comSinal false the minus is left out, for sections that
// show the sign in their own way.
std::string Aplicar(const Secao& s, Decimal d, bool comSinal, const FormatSettings& fs) {
    d = Arredondar(d, s.casas);
    // Optional decimals that are zero are removed: 1.5 under "0.0##" goes from "500" back to "5".
    while (static_cast<int>(d.fracao.size()) > s.casasMinimas && d.fracao.back() == '0')
        d.fracao.pop_back();

    int marcadores = 0, minimos = 0;
    bool achouZero = false;
    for (const auto& t : s.inteiro) {
        if (t.tipo == Token::Literal) continue;
        ++marcadores;
        if (t.tipo == Token::Zero) achouZero = true;
        // From the first "0" onward each placeholder demands a digit, so "#,##0" needs one and
        // "0##" needs three.
        if (achouZero) ++minimos;
    }
    // A zero integer part starts out empty and returns only through required placeholders: 0.5 is
    // ".50" under "#.00" but "0.50" under "0.00", given a point as separator.
    std::string dig = d.inteiro == "0" ? "" : d.inteiro;
    if (static_cast<int>(dig.size()) < minimos)
        dig.insert(0, static_cast<size_t>(minimos) - dig.size(), '0');

    std::string inteiro;
    // With no integer placeholder the digits follow the literals, so ".00" still shows all of
    // 12.5. For zero there are no digits and just the literals remain.
    if (marcadores == 0) {
        for (const auto& t : s.inteiro) inteiro += t.texto;
        inteiro += dig;
    } else if (s.agrupar) {
        // The first placeholder receives all the grouped digits and the later ones add nothing,
        // while literals keep their place around them.
        bool posto = false;
        for (const auto& t : s.inteiro) {
            if (t.tipo == Token::Literal)
                inteiro += t.texto;
            else if (!posto) {
                inteiro += Agrupar(dig, fs.ThousandSeparator);
                posto = true;
            }
        }
    } else {
        // Digits fill the placeholders from the right; the leftmost takes the rest.
        std::vector<std::string> pedacos;
        // Counts the digits not yet placed. Under "0-0", 1234 puts 4 in the right placeholder and
        // the remaining 123 in the left one, giving "123-4".
        size_t resto = dig.size();
        int vistos = 0;
        for (auto it = s.inteiro.rbegin(); it != s.inteiro.rend(); ++it) {
            if (it->tipo == Token::Literal) {
                pedacos.push_back(it->texto);
                continue;
            }
            ++vistos;
            // The leftmost placeholder is the last one met, so it must take whatever is left or
            // high digits would be lost.
            if (vistos == marcadores) {
                pedacos.push_back(dig.substr(0, resto));
                resto = 0;
            } else if (resto > 0) {
                pedacos.push_back(dig.substr(resto - 1, 1));
                --resto;
            }
        }
        // The pieces were gathered from right to left and are joined in reverse.
        for (auto it = pedacos.rbegin(); it != pedacos.rend(); ++it) inteiro += *it;
    }

    std::string decimal;
    size_t k = 0;
    for (const auto& t : s.decimal) {
        if (t.tipo == Token::Literal)
            decimal += t.texto;
        else if (k < d.fracao.size())
            decimal += d.fracao[k++];
    }
    std::string r = (comSinal && d.negativo) ? "-" : "";
    r += inteiro;
    // The separator depends on the digits left, not on the pattern having a point: 5 under "0.##"
    // is "5".
    if (!d.fracao.empty()) r += fs.DecimalSeparator;
    r += decimal;
    return r;
}

// Chooses among the sections of a pattern, in the order positive, negative, zero. A missing or
// empty section falls back to the first, which then writes the minus sign itself.
std::string FormatarPadrao(std::string_view formato, const Decimal& d, const FormatSettings& fs) {
    auto partes = Secoes(formato);
    Secao primeira = Analisar(partes[0]);
    // Zero is judged after rounding to the first section's places, so -0.004 under
    // "0.00;(0.00);zero" takes the zero section and not the negative one.
    Decimal arredondado = Arredondar(d, primeira.casas);
    bool zero = TudoZero(arredondado.inteiro) && TudoZero(arredondado.fracao);
    if (zero && partes.size() > 2 && !partes[2].empty()) {
        Decimal z;
        z.inteiro = "0";
        return Aplicar(Analisar(partes[2]), z, false, fs);
    }
    if (d.negativo && !zero && partes.size() > 1 && !partes[1].empty()) {
        // The section receives the magnitude and supplies its own sign: -5 under "0;(0)" is "(5)".
        Decimal m = d;
        m.negativo = false;
        return Aplicar(Analisar(partes[1]), m, false, fs);
    }
    return Aplicar(primeira, d, true, fs);
}

// ---- number parsing

struct NumeroLido {
    bool negativo = false;
    std::string inteiro, fracao;
    int expoente = 0;
};

// Splits a number into its parts without converting it. Digits are appended to n, so the caller
// must pass a fresh one. Thousands separators are not accepted.
bool LerNumero(std::string_view texto, char sepDecimal, bool aceitaExpoente, NumeroLido& n) {
    std::string_view t = Aparar(texto);
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) n.negativo = t[i++] == '-';
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') n.inteiro += t[i++];
    if (i < t.size() && t[i] == sepDecimal) {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') n.fracao += t[i++];
    }
    // Digits on one side of the separator are enough, so with a comma both ",5" and "5," pass, but
    // a lone sign or separator does not.
    if (n.inteiro.empty() && n.fracao.empty()) return false;
    if (i < t.size() && aceitaExpoente && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
        if (i >= t.size()) return false;
        int e = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            e = e * 10 + (t[i++] - '0');
            // Stops long before the int could overflow, however many digits follow.
            if (e > 100000) return false;
        }
        n.expoente = neg ? -e : e;
    }
    // Any leftover character makes the whole text invalid.
    return i == t.size();
}

// ---- dates

struct OrdemData {
    int dia = 0, mes = 1, ano = 2;  // positions of the parts
};

OrdemData Ordem(const std::string& formato) {
    OrdemData o;
    auto pd = formato.find_first_of("dD"), pm = formato.find_first_of("mM"),
         py = formato.find_first_of("yY");
    // A format lacking one of the three letters keeps the default order of day, month, year.
    if (pd == std::string::npos || pm == std::string::npos || py == std::string::npos) return o;
    // A part's position is the number of other parts that start before it: "yyyy-mm-dd" puts the
    // year at 0, the month at 1 and the day at 2.
    auto posicao = [&](size_t p) { return static_cast<int>((p > pd) + (p > pm) + (p > py)); };
    o.dia = posicao(pd);
    o.mes = posicao(pm);
    o.ano = posicao(py);
    return o;
}

bool LerInteiro(std::string_view t, int& v) {
    // Nine digits are the most that fit an int whatever their values, so the loop needs no
    // overflow check.
    if (t.empty() || t.size() > 9) return false;
    v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    return true;
}

bool LerData(std::string_view t, const FormatSettings& fs, TDateTime& dt) {
    int partes[3];
    for (int i = 0; i < 3; ++i) {
        // The first two parts end at a separator and the third takes the rest. A fourth part
        // therefore fails in LerInteiro.
        size_t p = i < 2 ? t.find(fs.DateSeparator) : t.size();
        if (p == std::string_view::npos) return false;
        if (!LerInteiro(t.substr(0, p), partes[i])) return false;
        t.remove_prefix(i < 2 ? p + 1 : p);
    }
    OrdemData o = Ordem(fs.ShortDateFormat);
    int ano = partes[o.ano];
    // Years below 100 are placed in 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
    if (ano < 100) ano += ano < 50 ? 2000 : 1900;
    return TryEncodeDate(ano, partes[o.mes], partes[o.dia], dt);
}

bool LerHora(std::string_view t, const FormatSettings& fs, TDateTime& dt) {
    std::vector<std::string_view> partes;
    for (size_t p; (p = t.find(fs.TimeSeparator)) != std::string_view::npos;) {
        partes.push_back(t.substr(0, p));
        t.remove_prefix(p + 1);
    }
    partes.push_back(t);
    // Hours and minutes are required; seconds are optional.
    if (partes.size() < 2 || partes.size() > 3) return false;
    int h = 0, m = 0, s = 0, ms = 0;
    if (partes.size() == 3) {
        std::string_view seg = partes[2];
        if (size_t p = seg.find('.'); p != std::string_view::npos) {
            std::string_view z = seg.substr(p + 1);
            if (z.size() > 3 || !LerInteiro(z, ms)) return false;
            // The digits are a decimal fraction of a second, so ".5" must become 500 ms and ".05"
            // 50 ms.
            for (size_t k = z.size(); k < 3; ++k) ms *= 10;
            seg = seg.substr(0, p);
        }
        if (!LerInteiro(seg, s)) return false;
    }
    if (!LerInteiro(partes[0], h) || !LerInteiro(partes[1], m)) return false;
    return TryEncodeTime(h, m, s, ms, dt);
}

std::string Aspas(std::string_view t) {
    return "'" + std::string(t) + "'";
}

// What `ler` reads, or the conversion error "'<texto>' não é <oQue>".
template <typename T, typename Ler>
T LidoOuErro(std::string_view texto, const char* oQue, Ler&& ler) {
    T v{};
    if (!ler(v)) throw ConvertError(Aspas(texto) + " não é " + oQue);
    return v;
}

}  // namespace

const FormatSettings& FormatoBrasil() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const FormatSettings fs;
    return fs;
}

// NaN and infinities are written as zero, since DeDouble turns them into "0".
std::string FormatarDecimal(double valor, int casas, char separador) {
    return Texto(Arredondar(DeDouble(valor), casas), separador);
}

std::string FormatarDecimal(Currency valor, int casas, char separador) {
    return Texto(Arredondar(DeCurrency(valor), casas), separador);
}

double ArredondarDecimal(double valor, int casas) {
    // Must come first, because the route through text would turn these values into zero.
    if (!std::isfinite(valor)) return valor;
    // The point is fixed here because from_chars accepts no other separator.
    std::string t = FormatarDecimal(valor, casas, '.');
    double r = 0;
    std::from_chars(t.data(), t.data() + t.size(), r);
    return r;
}

std::string FormatFloat(std::string_view formato, double valor, const FormatSettings& fs) {
    // A blank pattern means the general form, not an empty result.
    if (Aparar(formato).empty()) return FloatToStr(valor, fs);
    return FormatarPadrao(formato, DeDouble(valor), fs);
}

std::string FormatCurr(std::string_view formato, Currency valor, const FormatSettings& fs) {
    if (Aparar(formato).empty()) return CurrToStr(valor, fs);
    return FormatarPadrao(formato, DeCurrency(valor), fs);
}

std::string FloatToStr(double valor, const FormatSettings& fs) {
    if (std::isnan(valor)) return "NAN";
    if (std::isinf(valor)) return valor > 0 ? "INF" : "-INF";
    char buf[64];
    // Fifteen significant digits hide binary noise, so 0.1 + 0.2 is written as 0.3. G also drops
    // trailing zeros and switches to an exponent for very large or small values.
    std::snprintf(buf, sizeof buf, "%.15G", valor);
    std::string t(buf), r;
    auto e = t.find('E');
    std::string mantissa = t.substr(0, e);
    for (char& c : mantissa)
        if (c == '.') c = fs.DecimalSeparator;
    r = mantissa;
    if (e != std::string::npos) {
        // Rewrites the exponent without plus sign or padding: "1E+20" becomes "1E20" and "1E-05"
        // becomes "1E-5".
        int exp = std::stoi(t.substr(e + 1));
        r += "E" + std::string(exp < 0 ? "-" : "") + std::to_string(std::abs(exp));
    }
    return r;
}

std::string CurrToStr(Currency valor, const FormatSettings& fs) {
    Decimal d = DeCurrency(valor);
    while (!d.fracao.empty() && d.fracao.back() == '0') d.fracao.pop_back();
    return Texto(d, fs.DecimalSeparator);
}

bool TryStrToFloat(std::string_view texto, double& valor, const FormatSettings& fs) {
    NumeroLido n;
    if (!LerNumero(texto, fs.DecimalSeparator, true, n)) return false;
    // Rebuilt in the form from_chars reads, with a point, digits on both sides and no plus sign:
    // ",5" becomes "0.5e0".
    std::string t = (n.negativo ? "-" : "") + (n.inteiro.empty() ? "0" : n.inteiro) + "." +
                    (n.fracao.empty() ? "0" : n.fracao) + "e" + std::to_string(n.expoente);
    double v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // A value outside the range of a double, such as 1e999, is refused.
    if (r.ec != std::errc() || !std::isfinite(v)) return false;
    valor = v;
    return true;
}

double StrToFloat(std::string_view texto, const FormatSettings& fs) {
    return LidoOuErro<double>(texto, "um valor de ponto flutuante válido",
                              [&](double& v) { return TryStrToFloat(texto, v, fs); });
}

double StrToFloatDef(std::string_view texto, double padrao, const FormatSettings& fs) {
    double v = 0;
    return TryStrToFloat(texto, v, fs) ? v : padrao;
}

namespace {

// Up to 14 integer digits and 4 decimals (what documents carry), read
// without building texts; false for anything else.
bool LerValorCurto(std::string_view texto, char sepDecimal, Currency& valor) {
    std::string_view t = texto;
    while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ') t.remove_prefix(1);
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.remove_suffix(1);
    size_t i = 0;
    bool negativo = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negativo = t[i++] == '-';
    int64_t v = 0;
    int digitos = 0, casas = 0;
    bool algum = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, algum = true) {
        v = v * 10 + (t[i] - '0');
        // Leading zeros do not count, as v is still 0. Fourteen integer digits plus four decimals
        // make 18, which fit an int64 without overflow.
        if (v > 0 && ++digitos > 14) return false;
    }
    if (i < t.size() && t[i] == sepDecimal)
        for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, algum = true) {
            // A fifth decimal needs rounding, which is left to the general path in TryStrToCurr.
            if (++casas > 4) return false;
            v = v * 10 + (t[i] - '0');
        }
    if (!algum || i != t.size()) return false;
    // Scales to four places: "12,5" with a comma separator arrives as 125 with one decimal and
    // becomes raw 125000.
    for (; casas < 4; ++casas) v *= 10;
    valor = Currency::DeBruto(negativo ? -v : v);
    return true;
}

}  // namespace

bool TryStrToCurr(std::string_view texto, Currency& valor, const FormatSettings& fs) {
    // False here is not a verdict; long or over-precise texts still go through the general reader
    // below.
    if (LerValorCurto(texto, fs.DecimalSeparator, valor)) return true;
    NumeroLido n;
    if (!LerNumero(texto, fs.DecimalSeparator, false, n)) return false;
    Decimal d;
    d.negativo = n.negativo;
    d.inteiro = n.inteiro.empty() ? "0" : n.inteiro;
    d.fracao = n.fracao;
    // Extra decimals round half away from zero: 1.00005 becomes 1.0001.
    d = Arredondar(d, 4);
    // The largest amount has 15 integer digits, so longer ones cannot fit. Arredondar has already
    // removed leading zeros, and the cap keeps the __int128 sum far from overflow.
    if (d.inteiro.size() > 15) return false;
    __int128 b = 0;
    for (char c : d.inteiro + d.fracao) b = b * 10 + (c - '0');
    if (d.negativo) b = -b;
    // Fifteen digits can still be too many: 999999999999999 passes the length test and fails here.
    if (b > std::numeric_limits<int64_t>::max() || b < std::numeric_limits<int64_t>::min())
        return false;
    valor = Currency::DeBruto(static_cast<int64_t>(b));
    return true;
}

Currency StrToCurr(std::string_view texto, const FormatSettings& fs) {
    return LidoOuErro<Currency>(texto, "um valor de ponto flutuante válido",
                                [&](Currency& v) { return TryStrToCurr(texto, v, fs); });
}

bool TryStrToInt64(std::string_view texto, int64_t& valor) {
    std::string_view t = Aparar(texto);
    bool neg = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    // The base prefix comes after the sign, so "$FF" is 255 and "-0x10" is -16.
    int base = 10;
    if (!t.empty() && t[0] == '$') {
        base = 16;
        t.remove_prefix(1);
    } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    if (t.empty()) return false;
    uint64_t m = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), m, base);
    // The number must use up the whole text, so "12a" fails.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
    if (neg) {
        // The magnitude is unsigned and may be one more than the positive maximum, which lets the
        // smallest int64 be read.
        if (m > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return false;
        valor = static_cast<int64_t>(0 - m);
    } else {
        if (m > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        valor = static_cast<int64_t>(m);
    }
    return true;
}

// Reads through the 64-bit version and then narrows, so it takes surrounding blanks and
// hexadecimal, which StrToInt does not.
bool TryStrToInt(std::string_view texto, int& valor) {
    int64_t v = 0;
    if (!TryStrToInt64(texto, v) || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max())
        return false;
    valor = static_cast<int>(v);
    return true;
}

int StrToIntDef(std::string_view texto, int padrao) {
    int v = 0;
    return TryStrToInt(texto, v) ? v : padrao;
}

int64_t StrToInt64(std::string_view texto) {
    return LidoOuErro<int64_t>(texto, "um valor inteiro válido",
                               [&](int64_t& v) { return TryStrToInt64(texto, v); });
}

int64_t StrToInt64Def(std::string_view texto, int64_t padrao) {
    int64_t v = 0;
    return TryStrToInt64(texto, v) ? v : padrao;
}

std::string DateToStr(TDateTime dt, const FormatSettings& fs) {
    std::string f = fs.ShortDateFormat;
    // The separator goes in before formatting, because FormatDateTime copies characters that are
    // not part of a token unchanged.
    for (char& c : f)
        if (c == '/') c = fs.DateSeparator;
    return FormatDateTime(f, dt);
}

std::string TimeToStr(TDateTime dt, const FormatSettings& fs) {
    std::string f = fs.LongTimeFormat;
    for (char& c : f)
        if (c == ':') c = fs.TimeSeparator;
    return FormatDateTime(f, dt);
}

std::string DateTimeToStr(TDateTime dt, const FormatSettings& fs) {
    std::string r = DateToStr(dt, fs);
    PartesDataHora p = DecodeDateTime(dt);
    // Midnight is written as the date alone. The test uses the decoded parts, so a fraction that
    // rounds to 0 ms counts as midnight.
    if (p.hora || p.minuto || p.segundo || p.milissegundo) r += " " + TimeToStr(dt, fs);
    return r;
}

bool TryStrToDateTime(std::string_view texto, TDateTime& valor, const FormatSettings& fs) {
    std::string_view t = Aparar(texto);
    // The first space divides date from time. The date is required; without a space the time stays
    // 0, which is midnight.
    size_t p = t.find(' ');
    TDateTime d = 0, h = 0;
    if (!LerData(t.substr(0, p), fs, d)) return false;
    // Trimmed again to allow several spaces between the two.
    if (p != std::string_view::npos && !LerHora(Aparar(t.substr(p + 1)), fs, h)) return false;
    valor = d + h;
    return true;
}

TDateTime StrToDateTime(std::string_view texto, const FormatSettings& fs) {
    return LidoOuErro<TDateTime>(texto, "uma data e hora válida",
                                 [&](TDateTime& v) { return TryStrToDateTime(texto, v, fs); });
}

TDateTime StrToDateTimeDef(std::string_view texto, TDateTime padrao, const FormatSettings& fs) {
    TDateTime v = 0;
    return TryStrToDateTime(texto, v, fs) ? v : padrao;
}

// Takes a date alone: a time after it would end up in the third part, where LerInteiro rejects it.
TDateTime StrToDate(std::string_view texto, const FormatSettings& fs) {
    return LidoOuErro<TDateTime>(texto, "uma data válida",
                                 [&](TDateTime& v) { return LerData(Aparar(texto), fs, v); });
}

// Yields just the fraction of a day, with no date added: "18:00" is 0.75 when the separator is a
// colon.
TDateTime StrToTime(std::string_view texto, const FormatSettings& fs) {
    return LidoOuErro<TDateTime>(texto, "uma hora válida",
                                 [&](TDateTime& v) { return LerHora(Aparar(texto), fs, v); });
}

}  // namespace platform
