/*
 * Holds the values that go into and come out of SQL statements and converts them between kinds. A
 * ValorBanco has a kind tag and the field that belongs to it: the factories set both, and the
 * conversions switch on the tag, raising ErroBancoDados when a value cannot be read as asked.
 * Parametros keeps name and value pairs in a list; its typed setters wrap their argument and pass
 * it to Valor, which keeps each name unique.
 */
#include "platform/db/parametros.h"

#include <strings.h>

#include <charconv>
#include <cmath>

#include "platform/db/banco_dados.h"

namespace platform::db {

namespace {
bool mesmoNome(const std::string& a, const std::string& b) {
    // Equal length is required first, so ID does not match ID_DOCUMENTO.
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string aparado(const std::string& s) {
    auto ini = s.find_first_not_of(" \t\r\n");
    if (ini == std::string::npos) return {};
    auto fim = s.find_last_not_of(" \t\r\n");
    return s.substr(ini, fim - ini + 1);
}
}  // namespace

ValorBanco ValorBanco::DeTexto(std::string v) {
    ValorBanco r;
    r.tipo_ = Tipo::Texto;
    r.texto_ = std::move(v);
    return r;
}

ValorBanco ValorBanco::DeBlobTexto(std::string v) {
    ValorBanco r = DeTexto(std::move(v));
    // Only the tag differs from plain text; both kinds keep their content in texto_ and read
    // alike.
    r.tipo_ = Tipo::BlobTexto;
    return r;
}

ValorBanco ValorBanco::DeInteiro(long long v) {
    ValorBanco r;
    r.tipo_ = Tipo::Inteiro;
    r.inteiro_ = v;
    return r;
}

ValorBanco ValorBanco::DeDecimal(double v) {
    ValorBanco r;
    r.tipo_ = Tipo::Decimal;
    r.decimal_ = v;
    return r;
}

ValorBanco ValorBanco::DeDataHora(TDateTime v) {
    ValorBanco r;
    // r is still NULL here, so a zero date never gets the DataHora tag.
    if (v == 0) return r;
    r.tipo_ = Tipo::DataHora;
    r.decimal_ = v;
    return r;
}

std::string ValorBanco::ComoTexto() const {
    switch (tipo_) {
        case Tipo::Nulo:
            return {};
        case Tipo::Texto:
        case Tipo::BlobTexto:
            return texto_;
        case Tipo::Inteiro:
            return std::to_string(inteiro_);
        case Tipo::Decimal: {
            char buf[64];
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // double, with '.' in any locale: 0.1 gives "0.1".
            auto [fim, ec] = std::to_chars(buf, buf + sizeof buf, decimal_);
            return ec == std::errc{} ? std::string(buf, fim) : std::string();
        }
        case Tipo::DataHora:
            return FormatDateTime("yyyy-mm-dd hh:nn:ss", decimal_);
    }
    return {};
}

long long ValorBanco::ComoInteiro() const {
    switch (tipo_) {
        case Tipo::Nulo:
            return 0;
        case Tipo::Inteiro:
            return inteiro_;
        case Tipo::Decimal:
            // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
            return static_cast<long long>(std::trunc(decimal_));
        case Tipo::Texto:
        case Tipo::BlobTexto: {
            std::string t = aparado(texto_);
            long long v = 0;
            auto [fim, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            // The whole trimmed text must be used up: " 42 " gives 42, while "42a" stops at the
            // 'a' and raises. Empty text and numbers beyond long long raise too.
            if (t.empty() || ec != std::errc{} || fim != t.data() + t.size())
                throw ErroBancoDados("Valor não é um número inteiro: " + texto_);
            return v;
        }
        case Tipo::DataHora:
            // Leaves the switch for the throw below; ComoDecimal, by contrast, returns a date's
            // number.
            break;
    }
    throw ErroBancoDados("Data não pode ser lida como número inteiro");
}

double ValorBanco::ComoDecimal() const {
    switch (tipo_) {
        case Tipo::Nulo:
            return 0;
        case Tipo::Inteiro:
            return static_cast<double>(inteiro_);
        case Tipo::Decimal:
        case Tipo::DataHora:
            return decimal_;
        case Tipo::Texto:
        case Tipo::BlobTexto: {
            std::string t = aparado(texto_);
            // Accepts a decimal comma, so "3,5" reads as 3.5. Thousands separators are not
            // removed: "1.234,5" becomes "1.234.5", stops at the second point and raises. The
            // change is made on a copy, so the error shows the text as held.
            for (char& c : t)
                if (c == ',') c = '.';
            double v = 0;
            auto [fim, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            if (t.empty() || ec != std::errc{} || fim != t.data() + t.size())
                throw ErroBancoDados("Valor não é um número: " + texto_);
            return v;
        }
    }
    return 0;
}

TDateTime ValorBanco::ComoDataHora() const {
    if (tipo_ == Tipo::Nulo) return 0;
    if (tipo_ == Tipo::DataHora) return decimal_;
    // Text is refused even when it looks like a date, as are numbers.
    throw ErroBancoDados("Valor não é uma data: " + ComoTexto());
}

Parametros& Parametros::Valor(const std::string& nome, ValorBanco valor) {
    // Setting "ID" to 1 and then "id" to 2 leaves one entry, still spelled "ID", with the value 2.
    for (auto& [n, v] : valores_) {
        if (mesmoNome(n, nome)) {
            v = std::move(valor);
            return *this;
        }
    }
    valores_.emplace_back(nome, std::move(valor));
    return *this;
}

Parametros& Parametros::Texto(const std::string& nome, std::string valor) {
    return Valor(nome, ValorBanco::DeTexto(std::move(valor)));
}

Parametros& Parametros::BlobTexto(const std::string& nome, std::string valor) {
    return Valor(nome, ValorBanco::DeBlobTexto(std::move(valor)));
}

Parametros& Parametros::Inteiro(const std::string& nome, long long valor) {
    return Valor(nome, ValorBanco::DeInteiro(valor));
}

Parametros& Parametros::Decimal(const std::string& nome, double valor) {
    return Valor(nome, ValorBanco::DeDecimal(valor));
}

Parametros& Parametros::DataHora(const std::string& nome, TDateTime valor) {
    return Valor(nome, ValorBanco::DeDataHora(valor));
}

Parametros& Parametros::Nulo(const std::string& nome) {
    return Valor(nome, ValorBanco::Nulo());
}

const ValorBanco* Parametros::Buscar(const std::string& nome) const {
    // The pointer leads into the list itself: adding a parameter can move the entries, so it must
    // not be kept across later setters or beyond the life of this object.
    for (const auto& [n, v] : valores_)
        if (mesmoNome(n, nome)) return &v;
    return nullptr;
}

}  // namespace platform::db
