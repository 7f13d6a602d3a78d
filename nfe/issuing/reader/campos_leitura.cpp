/*
 * Turns the text of NF-e elements into typed values for the reader. The typed reads find a child
 * with Filho, trim it with Texto and convert it; a null parent or a missing child becomes empty
 * text, which gives zero, no date or an empty string. Malformed integers, dates and times raise an
 * exception, as do numbers out of range. The date and time parsers move one shared position
 * through the text and accept it only when that position ends exactly at its end.
 */
#include "nfe/issuing/reader/campos_leitura.h"

#include <charconv>
#include <cmath>
#include <cstddef>

#include "dfe/campo_util.h"
#include "dfe/campo_valor.h"
#include "dfe/fdk_exception.h"

namespace nfe::leitura {

using dfe::campo::Trim;

// Accepts a null parent, so lookups can be nested without testing every level.
const No* Filho(const No* pai, std::string_view nome) {
    return pai ? pai->Childrens().FindAnyNs(std::string(nome)) : nullptr;
}

std::vector<const No*> Filhos(const No* pai, std::string_view nome) {
    std::vector<const No*> r;
    if (!pai) return r;
    for (const No* n : pai->Childrens().FindAllAnyNs(std::string(nome))) r.push_back(n);
    return r;
}

std::string Texto(const No* no) {
    return no ? Trim(no->Content()) : std::string();
}

std::string Texto(const No* pai, std::string_view nome) {
    return Texto(Filho(pai, nome));
}

std::string Atributo(const No* no, std::string_view nome) {
    const dfe::TFdkXmlAttribute* a = no ? no->Attributes().Items(std::string(nome)) : nullptr;
    return a ? a->Content() : std::string();
}

bool TemAtributo(const No* no, std::string_view nome) {
    return no && no->Attributes().Items(std::string(nome)) != nullptr;
}

int InteiroDeTexto(const std::string& texto, std::string_view nome) {
    if (texto.empty()) return 0;
    int v = 0;
    auto r = std::from_chars(texto.data(), texto.data() + texto.size(), v);
    // from_chars alone would accept "-5" and would stop at the "a" of "12a"; the digit test and
    // the end test refuse both. Digits too large for int come back with an error code and are
    // refused too.
    if (!dfe::campo::SoDigitos(texto) || r.ec != std::errc() ||
        r.ptr != texto.data() + texto.size())
        throw dfe::EFdkException("Node <" + std::string(nome) + "> com conteúdo inválido. " +
                                 texto);
    return v;
}

int Inteiro(const No* pai, std::string_view nome) {
    return InteiroDeTexto(Texto(pai, nome), nome);
}

namespace {
[[noreturn]] void ForaDoIntervalo(std::string_view nome, const std::string& texto) {
    throw dfe::EFdkException("Node <" + std::string(nome) + "> com valor fora do intervalo. " +
                             texto);
}
}  // namespace

double Real(const No* pai, std::string_view nome) {
    const std::string t = Texto(pai, nome);
    if (t.empty()) return 0.0;
    // A number that does not fit is refused, never issued as some other value.
    if (dfe::campo::NumeroTransborda(t)) ForaDoIntervalo(nome, t);
    return dfe::campo::NumeroLivre(t);
}

Currency Decimal(const No* pai, std::string_view nome) {
    const double v = Real(pai, nome);
    // Four decimals in 64 bits: about ±922 trillion.
    if (std::fabs(v) >= 9.2e14) ForaDoIntervalo(nome, Texto(pai, nome));
    return Currency::DeDouble(v);
}

namespace {

// Exactly `n` digits at `p`.
bool Digitos(std::string_view t, std::size_t p, std::size_t n, int& v) {
    // Checks the length first, so callers may pass a position near or past the end. On failure v
    // may hold a partial number and must not be used.
    if (p + n > t.size()) return false;
    v = 0;
    for (std::size_t i = p; i < p + n; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
    }
    return true;
}

// hh:mm[:ss] from `p`; returns the position after it.
bool LerHora(std::string_view t, std::size_t& p, int& h, int& m, int& s) {
    s = 0;
    if (!Digitos(t, p, 2, h) || p + 2 >= t.size() || t[p + 2] != ':' || !Digitos(t, p + 3, 2, m))
        return false;
    // Steps over "hh:mm"; from position 11, "08:30" leaves p at 16, where seconds may follow.
    p += 5;
    if (p < t.size() && t[p] == ':') {
        if (!Digitos(t, p + 1, 2, s)) return false;
        p += 3;
    }
    return true;
}

bool LerDataHora(std::string_view t, TDateTime& r) {
    int a = 0, me = 0, d = 0;
    // The length test stands before t[4] and t[7] are read. Both separators must be the same, so
    // "2024-05/10" is refused.
    if (!Digitos(t, 0, 4, a) || t.size() < 10 || (t[4] != '-' && t[4] != '/') || t[7] != t[4] ||
        !Digitos(t, 5, 2, me) || !Digitos(t, 8, 2, d))
        return false;
    std::size_t p = 10;
    int h = 0, mi = 0, s = 0;
    if (p < t.size() && (t[p] == 'T' || t[p] == ' ')) {
        ++p;
        if (!LerHora(t, p, h, mi, s)) return false;
        if (p < t.size() && t[p] == '.') {
            std::size_t q = p + 1;
            while (q < t.size() && t[q] >= '0' && t[q] <= '9') ++q;
            // A point needs at least one digit after it. The fraction is then skipped and its
            // value dropped.
            if (q == p + 1) return false;
            p = q;
        }
    }
    // The zone is dropped, never applied: the clock time stays as written.
    if (p < t.size() && t[p] == 'Z') {
        ++p;
    } else if (p < t.size() && (t[p] == '-' || t[p] == '+')) {
        int zh = 0, zm = 0;
        // The offset must be the last six characters. In "2024-05-10T08:30:15.25-03:00" the
        // fraction ends at 22, and 22 + 6 is the length, 28. Testing this first also keeps t[p +
        // 3] in range.
        if (p + 6 != t.size() || !Digitos(t, p + 1, 2, zh) || t[p + 3] != ':' ||
            !Digitos(t, p + 4, 2, zm))
            return false;
        p += 6;
    }
    if (p != t.size()) return false;
    // Year 0000 means no date, so month and day are not looked at: "0000-00-00" gives 0.
    if (a == 0) {
        r = 0;
        return true;
    }
    // Only the shape has been checked so far; impossible values such as month 13 are left for this
    // call to refuse.
    return platform::TryEncodeDateTime(a, me, d, h, mi, s, 0, r);
}

}  // namespace

TDateTime DataDeTexto(const std::string& texto) {
    if (texto.empty()) return 0;
    TDateTime r = 0;
    if (!LerDataHora(texto, r))
        throw platform::ConvertError("'" + texto + "' não é uma data válida");
    return r;
}

TDateTime Data(const No* pai, std::string_view nome) {
    return DataDeTexto(Texto(pai, nome));
}

TDateTime Hora(const No* pai, std::string_view nome) {
    const std::string t = Texto(pai, nome);
    if (t.empty()) return 0;
    std::size_t p = 0;
    int h = 0, m = 0, s = 0;
    TDateTime r = 0;
    // Nothing may follow the time, so "08:30:15Z" is refused here although a date with time may
    // end in "Z".
    if (!LerHora(t, p, h, m, s) || p != t.size() || !platform::TryEncodeTime(h, m, s, 0, r))
        throw platform::ConvertError("'" + t + "' não é uma hora válida");
    return r;
}

std::string CNPJCPF(const No* no) {
    // The text is trimmed before the test, so a CNPJ holding only blanks also falls back to the
    // CPF.
    std::string r = Texto(no, "CNPJ");
    return r.empty() ? Texto(no, "CPF") : r;
}

}  // namespace nfe::leitura
