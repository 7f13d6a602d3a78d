#pragma once
// Stores the emitter parameters that a configuration request carries (table
// PARAMETROS; see repositorio_parametros.h for the reading side).
#include "platform/db/conexao.h"
#include "service/core/documento_fiscal.h"

namespace service {

class TRepositorioConfiguracao {
  public:
    virtual ~TRepositorioConfiguracao() = default;
    virtual void RegistraParametroBD(TDocumentoFiscalXML& DocFiscal) = 0;
};

class TRepositorioConfiguracaoBD : public TRepositorioConfiguracao {
  public:
    explicit TRepositorioConfiguracaoBD(platform::db::GerenciadorConexoes* conexoes = nullptr)
        : conexoes_(conexoes) {}

    // Stores every parameter of the record's list, in order: the row of the
    // same emitter, type, group and name (and software house in the cloud
    // modes) is updated, else one is inserted. Never raises: a failure stops
    // there and becomes entry 0's error; the parameters before it stay stored.
    void RegistraParametroBD(TDocumentoFiscalXML& DocFiscal) override;

  private:
    platform::db::GerenciadorConexoes* conexoes_;
};

}  // namespace service
