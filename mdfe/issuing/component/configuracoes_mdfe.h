#pragma once
// The MDF-e component's configuration: the base sections with the MDF-e
// layout version (general) and the MDF-e folders and switches (files); the
// INI section is "MDFe" and the service-address table "FdkMDFeServicos".
#include <memory>
#include <string>

#include "dfe/configuracoes.h"
#include "mdfe/model/conversao_mdfe.h"

namespace mdfe {

class TGeralConfMDFe : public dfe::TGeralConf {
  public:
    explicit TGeralConfMDFe(dfe::TConfiguracoes& conf) : dfe::TGeralConf(conf) {}

    TVersaoMDFe VersaoDF = TVersaoMDFe::ve300;

    void Assign(const dfe::TGeralConf& Source) override;
    void GravarIni(dfe::IniMemoria& AIni) const override;
    void LerIni(const dfe::IniMemoria& AIni) override;
};

class TArquivosConfMDFe : public dfe::TArquivosConf {
  public:
    explicit TArquivosConfMDFe(dfe::TConfiguracoes& conf) : dfe::TArquivosConf(conf) {}

    bool SalvarEvento = false;
    bool SalvarApenasMDFeProcessados = false;
    bool EmissaoPathMDFe = false;
    bool NormatizarMunicipios = false;
    std::string PathMDFe;
    std::string PathEvento;
    std::string PathArquivoMunicipios;

    std::string GetPathMDFe(platform::TDateTime Data = 0, const std::string& CNPJ = "",
                            const std::string& IE = "");
    // Created when missing; with AdicionarLiteral the type's description
    // becomes one folder more.
    std::string GetPathEvento(dfe::TFdkTipoEvento tipoEvento, const std::string& CNPJ = "",
                              const std::string& IE = "", platform::TDateTime Data = 0);

    void Assign(const dfe::TArquivosConf& Source) override;
    void GravarIni(dfe::IniMemoria& AIni) const override;
    void LerIni(const dfe::IniMemoria& AIni) override;
};

class TConfiguracoesMDFe : public dfe::TConfiguracoes {
  public:
    explicit TConfiguracoesMDFe(platform::TFdkComponent* AOwner = nullptr);

    TGeralConfMDFe& Geral() const {
        return static_cast<TGeralConfMDFe&>(dfe::TConfiguracoes::Geral());
    }
    TArquivosConfMDFe& Arquivos() const {
        return static_cast<TArquivosConfMDFe&>(dfe::TConfiguracoes::Arquivos());
    }

  protected:
    std::unique_ptr<dfe::TGeralConf> CreateGeralConf() override;
    std::unique_ptr<dfe::TArquivosConf> CreateArquivosConf() override;
};

}  // namespace mdfe
