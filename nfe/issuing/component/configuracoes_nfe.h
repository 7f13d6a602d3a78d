#pragma once
// Configuration of the NF-e component: the document-family configuration
// with an NF-e general section (model, versions, the NFC-e CSC) and an NF-e
// file section (folders of documents, voidings and events).
#include <memory>
#include <string>

#include "dfe/configuracoes.h"
#include "dfe/fuso_horario.h"
#include "nfe/model/conversao_nfe.h"

namespace nfe {

class TGeralConfNFe : public dfe::TGeralConf {
  public:
    explicit TGeralConfNFe(dfe::TConfiguracoes& conf) : dfe::TGeralConf(conf) {}

    TfisModeloDF ModeloDF() const { return FModeloDF; }
    void SetModeloDF(TfisModeloDF Value);
    int ModeloDFCodigo() const { return FModeloDFCodigo; }
    TfisVersaoDF VersaoDF() const { return FVersaoDF; }
    void SetVersaoDF(TfisVersaoDF Value) { FVersaoDF = Value; }
    bool AtualizarXMLCancelado = false;
    // Six digits with leading zeros; a text that is no number gives "000000".
    const std::string& IdCSC() const { return FIdCSC; }
    void SetIdCSC(const std::string& Value);
    // Trimmed. A secret: never written to an INI file in the clear.
    const std::string& CSC() const { return FCSC; }
    void SetCSC(const std::string& Value);
    TfisVersaoQrCode VersaoQRCode = TfisVersaoQrCode::veqr200;
    bool CamposFatObrigatorios = true;
    TForcarGeracaoTag ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtNunca;
    TForcarGeracaoTag ForcarGerarTagRejeicao906 = TForcarGeracaoTag::fgtNunca;

    void Assign(const dfe::TGeralConf& Source) override;
    void GravarIni(dfe::IniMemoria& AIni) const override;
    void LerIni(const dfe::IniMemoria& AIni) override;

  private:
    TfisModeloDF FModeloDF = TfisModeloDF::moNFe;
    int FModeloDFCodigo = 55;
    TfisVersaoDF FVersaoDF = TfisVersaoDF::ve400;
    std::string FIdCSC;
    std::string FCSC;
};

class TArquivosConfNFe : public dfe::TArquivosConf {
  public:
    explicit TArquivosConfNFe(dfe::TConfiguracoes& conf) : dfe::TArquivosConf(conf) {}

    // Document folders named by the emission date instead of today.
    bool EmissaoPathNFe = false;
    bool SalvarEvento = false;
    bool SalvarApenasNFeProcessadas = false;
    bool NormatizarMunicipios = false;
    std::string PathNFe;
    std::string PathInu;
    std::string PathEvento;
    std::string PathArquivoMunicipios;

    // Model 0 is the owner component's model ("NFe" without an owner), 55
    // "NFe", 65 "NFCe", anything else no model name.
    std::string GetPathNFe(platform::TDateTime Data = 0, const std::string& CNPJ = "",
                           const std::string& IE = "", int Modelo = 0);
    std::string GetPathInu(const std::string& CNPJ = "", const std::string& IE = "",
                           const std::string& ModeloDescr = "");
    // Created when missing, with the event's description as last folder when
    // AdicionarLiteral is set.
    std::string GetPathEvento(dfe::TFdkTipoEvento tipoEvento, const std::string& CNPJ = "",
                              const std::string& IE = "", platform::TDateTime Data = 0);

    void Assign(const dfe::TArquivosConf& Source) override;
    void GravarIni(dfe::IniMemoria& AIni) const override;
    void LerIni(const dfe::IniMemoria& AIni) override;
};

using dfe::FusoHorarioDaConfiguracao;

class TConfiguracoesNFe : public dfe::TConfiguracoes {
  public:
    explicit TConfiguracoesNFe(platform::TFdkComponent* AOwner = nullptr);

    TGeralConfNFe& Geral() const {
        return static_cast<TGeralConfNFe&>(dfe::TConfiguracoes::Geral());
    }
    TArquivosConfNFe& Arquivos() const {
        return static_cast<TArquivosConfNFe&>(dfe::TConfiguracoes::Arquivos());
    }

  protected:
    std::unique_ptr<dfe::TGeralConf> CreateGeralConf() override;
    std::unique_ptr<dfe::TArquivosConf> CreateArquivosConf() override;
};

}  // namespace nfe
