#pragma once
// The access key of an NF-e or NFC-e, from what its model holds.
#include <string>

#include "dfe/conversao_dfe.h"
#include "platform/util/data_hora.h"

namespace service {

// What the access key needs of an NF-e or NFC-e; the NF-e model supplies it.
struct DadosChaveNFe {
    int cUF = 0;
    platform::TDateTime dEmi = 0;
    std::string CNPJCPF;  // issuer
    int modelo = 55;
    int serie = 0;
    int nNF = 0;
    int cNF = 0;
    dfe::TFdkTipoEmissao tpEmis = dfe::TFdkTipoEmissao::teNormal;
};

class INFeChaveAcesso {
  public:
    virtual ~INFeChaveAcesso() = default;
    virtual DadosChaveNFe DadosChaveAcesso() const = 0;
};

// The 44-digit access key of the NF-e.
std::string geraChaveAcesso(const INFeChaveAcesso& NFe);

}  // namespace service
