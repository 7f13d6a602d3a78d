#pragma once
// Values that reach a statement as named parameters (":NOME" in the SQL text)
// and values read back from its columns.
#include <string>
#include <utility>
#include <vector>

#include "platform/db/banco_dados.h"
#include "platform/util/data_hora.h"

namespace platform::db {

// One parameter or column value.
class ValorBanco {
  public:
    enum class Tipo { Nulo, Texto, BlobTexto, Inteiro, Decimal, DataHora };

    ValorBanco() = default;
    static ValorBanco Nulo() { return {}; }
    static ValorBanco DeTexto(std::string v);
    static ValorBanco DeBlobTexto(std::string v);
    static ValorBanco DeInteiro(long long v);
    static ValorBanco DeDecimal(double v);
    static ValorBanco DeDataHora(TDateTime v);  // 0 (no date) is NULL

    Tipo tipo() const { return tipo_; }
    bool EhNulo() const { return tipo_ == Tipo::Nulo; }

    // Conversions as a field reads: NULL gives "", 0 or the empty date.
    // Numbers become decimal text with '.', dates "yyyy-mm-dd hh:nn:ss".
    std::string ComoTexto() const;
    // The text of a text or blob value as held, without a copy ("" for any
    // other kind): a large blob is read where it lies.
    const std::string& TextoGuardado() const { return texto_; }
    // ComoTexto() without a copy of a text or blob value: its own text, or
    // another kind's written into `conversao`.
    const std::string& ComoTextoSemCopia(std::string& conversao) const {
        if (tipo_ == Tipo::Texto || tipo_ == Tipo::BlobTexto) return texto_;
        conversao = ComoTexto();
        return conversao;
    }
    // Text must hold a whole number; raises ErroBancoDados otherwise.
    long long ComoInteiro() const;
    double ComoDecimal() const;
    // Only a date column (or NULL) reads as a date; raises ErroBancoDados otherwise.
    TDateTime ComoDataHora() const;

  private:
    Tipo tipo_ = Tipo::Nulo;
    std::string texto_;
    long long inteiro_ = 0;
    double decimal_ = 0;  // also the TDateTime of a date
};

// Named parameters of one statement. Names compare without regard to case; a
// name given twice keeps the last value. A name may occur several times in
// the SQL. Text bound to a BLOB parameter is written as a blob.
class Parametros {
  public:
    Parametros& Texto(const std::string& nome, std::string valor);
    // Explicit text blob (the same as Texto on a BLOB parameter).
    Parametros& BlobTexto(const std::string& nome, std::string valor);
    Parametros& Inteiro(const std::string& nome, long long valor);
    Parametros& Decimal(const std::string& nome, double valor);
    // 0 (no date) is stored as NULL. Precision: whole seconds.
    Parametros& DataHora(const std::string& nome, TDateTime valor);
    Parametros& Nulo(const std::string& nome);
    Parametros& Valor(const std::string& nome, ValorBanco valor);

    // nullptr when the name was not given.
    const ValorBanco* Buscar(const std::string& nome) const;
    bool Vazio() const { return valores_.empty(); }

  private:
    std::vector<std::pair<std::string, ValorBanco>> valores_;
};

}  // namespace platform::db
