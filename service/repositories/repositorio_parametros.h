#pragma once
// Emitter parameters (table PARAMETROS): a reader loads one group of one
// emitter and document type, then picks values by name; the configuration
// repository (repositorio_configuracao.h) stores them. The e-mail
// account password (group "CONFIG_EMAIL", name "SENHA") is kept encrypted.
//
// In the cloud modes a software house reads and writes only its own
// parameters; elsewhere the software house is no condition.
#include <string>
#include <vector>

#include "platform/db/conexao.h"
#include "service/core/documento_fiscal.h"
#include "service/core/enumeracoes.h"

namespace service {

class TRepositorioDocsFiscaisBD;

// One loaded row.
struct TDadosParametroDfe {
    int codigo = 0;
    std::string cnpj_emitente;
    TTipoDocumentoFiscal tipo_documento = TTipoDocumentoFiscal::tdfDesconhecido;
    std::string grupo;
    std::string nome_param;
    std::string valor_param;
    std::string valor_fim_param;
};

// The two values of one parameter; both empty when the name is not loaded.
struct tRetornoParam {
    std::string Valor_Param;
    std::string Valor_Fim_Param;
};

class TRepositorioParametros {
  public:
    virtual ~TRepositorioParametros() = default;

    // Replaces the loaded rows by those of one emitter, type and group (only
    // the named parameter when NomeParametro is not empty).
    virtual void BuscaDadosParametro(const std::string& cnpj_sh, const std::string& cnpj,
                                     TTipoDocumentoFiscal tipo, const std::string& Grupo,
                                     const std::string& NomeParametro) = 0;
    // The first loaded row whose name equals NomeParam in upper case.
    virtual tRetornoParam getParametroLista(const std::string& NomeParam) const;
    // Rows loaded; 0 when the group does not exist.
    int qtdeParam() const { return static_cast<int>(vParametros.size()); }

    std::vector<TDadosParametroDfe> vParametros;
};

class TRepositorioParametrosBD : public TRepositorioParametros {
  public:
    // Reads through a document repository of its own (data module's pool, or `conexoes`).
    explicit TRepositorioParametrosBD(platform::db::GerenciadorConexoes* conexoes = nullptr);
    ~TRepositorioParametrosBD() override;

    // Raises the database's message; an empty result is no error.
    void BuscaDadosParametro(const std::string& cnpj_sh, const std::string& cnpj,
                             TTipoDocumentoFiscal tipo, const std::string& Grupo,
                             const std::string& NomeParametro = "") override;

  private:
    std::unique_ptr<TRepositorioDocsFiscaisBD> oObjetoBD;
};

// The one parameter kept encrypted.
bool ParametroSecreto(const std::string& grupo, const std::string& nome);

}  // namespace service
