#pragma once
// Typed reads of the elements of one NF-e group, shared by the parts of the
// reader. Children are found by local name (prefixes and namespaces ignored,
// first match wins); a missing element gives the empty value of its kind.
#include <string>
#include <string_view>
#include <vector>

#include "dfe/fdk_xml_document.h"
#include "platform/util/currency.h"
#include "platform/util/data_hora.h"

namespace nfe::leitura {

using No = dfe::TFdkXmlNode;
using platform::Currency;
using platform::TDateTime;

const No* Filho(const No* pai, std::string_view nome);
std::vector<const No*> Filhos(const No* pai, std::string_view nome);

// The element's text with blanks at both ends removed.
std::string Texto(const No* no);
std::string Texto(const No* pai, std::string_view nome);
// The attribute as written (not trimmed); empty when absent.
std::string Atributo(const No* no, std::string_view nome);
bool TemAtributo(const No* no, std::string_view nome);

// Digits only, within the range of int; empty gives 0. Anything else ("-5",
// "1.5", "12a") raises EFdkException "Node <nome> com conteúdo inválido. "
// followed by the text, instead of reading the digits that happen to be there.
int Inteiro(const No* pai, std::string_view nome);
int InteiroDeTexto(const std::string& texto, std::string_view nome);

// "." or "," as decimal point (with several, the last one); not a number
// gives 0. Decimal rounds to the model's four places. A number that does not
// fit (hundreds of digits; for Decimal, beyond the four-decimal range) raises
// EFdkException "Node <nome> com valor fora do intervalo. " and the text.
double Real(const No* pai, std::string_view nome);
Currency Decimal(const No* pai, std::string_view nome);

// "YYYY-MM-DD" (or with "/"), optionally "T" or a blank and "hh:mm[:ss]",
// fractions of a second, "Z" or a UTC offset; the clock time is kept as
// written. Empty, or the year 0000, gives no date; any other text raises
// platform::ConvertError "'<texto>' não é uma data válida".
TDateTime DataDeTexto(const std::string& texto);
TDateTime Data(const No* pai, std::string_view nome);
// "hh:mm[:ss]"; ConvertError "'<texto>' não é uma hora válida" otherwise.
TDateTime Hora(const No* pai, std::string_view nome);

// The trimmed child "CNPJ", or "CPF" when that is missing or empty.
std::string CNPJCPF(const No* no);

// A table converter (ok flag ignored: unknown codes give its first entry).
template <typename Conversor>
auto Codigo(Conversor conversor, const No* pai, std::string_view nome) {
    bool ok = false;
    return conversor(ok, Texto(pai, nome));
}

}  // namespace nfe::leitura
