#pragma once
// The 44-digit access key of a fiscal document: state (2), year and month
// YYMM (4), CNPJ or zero-padded CPF (14), model (2), series (3), number (9),
// emission type (1), numeric code (8) and check digit (1).
#include <string>

#include "platform/util/data_hora.h"

namespace dfe {

// Builds the key with its check digit. A numeric code of 0 or -1 asks for a
// random one (GerarCodigoDFe); a code below -1 writes zeros. An extra digit
// other than -1 goes before a seven-digit code.
std::string GerarChaveAcesso(int codigoUF, platform::TDateTime dataEmissao,
                             const std::string& CNPJCPF, int serie, int numero, int tipoEmissao,
                             int codigo, int modelo = 55, int digitoExtra = -1);

// A random numeric code of 7 or 8 digits from a cryptographic source, never
// the document number nor one of the forbidden sequences.
int GerarCodigoDFe(int numero, int digitos = 8);
bool ValidarCodigoDFe(int codigo, int numero, int digitos = 8);

// Modulus-11 check digit of the first 43 digits (non-digits ignored); true
// only when the text holds exactly 43 digits.
bool GerarDigito(int& digito, const std::string& chave);

// 44 digits (blanks and other separators ignored) with the right check
// digit, a known state code, a valid YYMM and a valid CNPJ or CPF.
bool ValidarChave(const std::string& chave);

std::string ExtrairModeloChaveAcesso(const std::string& chave);
int ExtrairUFChaveAcesso(const std::string& chave);
int ExtrairSerieChaveAcesso(const std::string& chave);
int ExtrairCodigoChaveAcesso(const std::string& chave);
int ExtrairTipoEmissaoChaveAcesso(const std::string& chave);
int ExtrairDigitoChaveAcesso(const std::string& chave);
// The issuer's CNPJ (14 digits) or CPF (11), by the rules of the model.
std::string ExtrairCNPJCPFChaveAcesso(const std::string& chave);

// The digits in groups of four separated by one blank.
std::string FormatarChaveAcesso(const std::string& chave);
// Nine digits in groups of three: "000.001.234".
std::string FormatarNumeroDocumentoFiscal(const std::string& numero);

// The Id of a number-range voiding request: "ID", state (2), year (2), the
// CNPJ ("000" + CPF in Mato Grosso), model (2), series (3), first and last
// number (9 each).
std::string GerarIDInutilizacao(int codigoUF, int ano, const std::string& CNPJ, int modelo,
                                int serie, int numeroInicial, int numeroFinal);

}  // namespace dfe
