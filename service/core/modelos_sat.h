#pragma once
// The built-in table of SAT/MFE device models: brand, model, description,
// environment, the identities that development devices require and the vendor
// library that drives each model.
#include <string>

#include "service/core/documento_fiscal.h"
#include "service/core/enumeracoes.h"

namespace service {

// Fills Identificador, MarcaSat, ModeloSat, Descricao, Ambiente, cnpj_SH,
// cnpj_emit_fixo and Ativado of `sat`; the other fields stay as they were.
// Production models without a fixed software house take `cnpj_SH`. Models
// not in the table (10 among them) give the "Desconhecido" row.
void getModeloSatporIdenficador(const std::string& cnpj_SH, TModelosSat modelo, TSatInfo& sat);
// Full path of the model's vendor library: <application folder>/sat/<file>,
// or mfe/<file> for the MFE models; "" for a model without a library.
std::string GetDLLPorModeloSAT(TModelosSat modelo);
// The identifier in decimal; "0" for tmsDesconhecido and the inactive models 16 and 17.
std::string ModeloSatParaString(TModelosSat modelo);
// 1 to 15 and 18 to 26 give their model; anything else tmsDesconhecido.
TModelosSat ModeloSatporIdentificador(int numero);

}  // namespace service
