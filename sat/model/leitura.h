#pragma once
// Field reading shared by the sale and the cancellation readers.
#include <string>

#include "dfe/leitor.h"
#include "platform/util/currency.h"

namespace sat::leitura {

// A decimal text ("." or "," as separator, only the last one counting) as
// four-place fixed point, without a detour through binary floating point;
// `padrao` when empty or unreadable.
platform::Currency Decimal(const std::string& texto, platform::Currency padrao = {});

// Typed fields of the reader's current group.
std::string Texto(dfe::TLeitor& l, const char* tag);
// The content as written (digit fields: CNPJ, CFOP).
std::string Digitos(dfe::TLeitor& l, const char* tag);
int Inteiro(dfe::TLeitor& l, const char* tag);
platform::Currency Valor(dfe::TLeitor& l, const char* tag);
// Zero when empty; a conversion error for digits that form no date or time.
double Data(dfe::TLeitor& l, const char* tag);
double Hora(dfe::TLeitor& l, const char* tag);

}  // namespace sat::leitura
