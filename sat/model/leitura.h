#pragma once
// Field reading shared by the sale and the cancellation readers.
#include <string>

#include "dfe/leitor.h"
#include "dfe/signature.h"
#include "platform/util/currency.h"
#include "sat/model/grupos_comuns.h"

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

// The groups the sale and the cancellation read alike, from the group cut
// out last.
void LerIde(dfe::TLeitor& l, comum::TIdeBase& ide);
void LerEnderEmit(dfe::TLeitor& l, comum::TenderEmit& end);
// The values of a contribution group (PIS, PISST, COFINS, COFINSST).
void LerContribuicao(dfe::TLeitor& l, platform::Currency& vBC, platform::Currency& aliquota,
                     const char* tagAliquota, platform::Currency& valor, const char* tagValor,
                     platform::Currency& qBCProd, platform::Currency& vAliqProd);
// The i-th obsFisco group of a level (its xCampo attribute and xTexto); false
// when there is none.
bool LerObsFisco(dfe::TLeitor& l, int nivel, int i, comum::TobsFiscoCollectionItem& obs);
// The signature values, searched over the whole text.
void LerAssinatura(dfe::TLeitor& l, dfe::TSignature& assinatura);

// Raises when the text's tags do not close in order (a value read by the
// text would then be one the writer cannot write back). A bare "<" or "&"
// inside a value stays readable, as point-of-sale programs send it.
void RecusarMarcacaoQuebrada(const std::string& texto);

}  // namespace sat::leitura
