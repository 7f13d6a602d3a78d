#pragma once
// Situation of one document at the authority (consSitNFe), the voiding of a
// number range (inutNFe) and the event batch (envEvento).
#include <memory>
#include <string>

#include "dfe/cons_sit_nfe.h"
#include "nfe/issuing/events/evento_nfe.h"
#include "nfe/issuing/events/ret_evento_nfe.h"
#include "nfe/issuing/webservices/nfe_recepcao.h"

namespace nfe {

class TNFeConsulta : public TNFeWebService {
  public:
    TNFeConsulta(DonoNFe& AOwner, ListaNotasWS& ANotasFiscais);
    std::string ClassName() const override { return "TNFeConsulta"; }
    void Clear() override;

    const std::string& NFeChave() const { return FNFeChave; }
    // Digits only; an invalid key is refused.
    void SetNFeChave(const std::string& AValue);
    bool ExtrairEventos = false;

    std::string Protocolo;
    platform::TDateTime DhRecbto = 0;
    std::string XMotivo;
    std::string versao;
    TFdkTipoAmbiente TpAmb = TFdkTipoAmbiente::taHomologacao;
    std::string verAplic;
    int cStat = 0;
    int cUF = 0;
    std::string RetNFeDFe;
    const dfe::TRetConsSitNFe& Retorno() const { return *FRetorno; }

  protected:
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarUFSoap() override;
    std::string GerarPrefixoArquivo() override;

  private:
    void SalvarEventos(const std::string& eventos, const std::string& versaoEvento);

    ListaNotasWS& FNotasFiscais;
    std::string FNFeChave;
    std::unique_ptr<dfe::TRetConsSitNFe> FRetorno;
};

class TNFeInutilizacao : public TNFeWebService {
  public:
    explicit TNFeInutilizacao(DonoNFe& AOwner);
    std::string ClassName() const override { return "TNFeInutilizacao"; }
    void Clear() override;

    std::string CNPJ;
    int Modelo = 55;
    int Serie = 0;
    int Ano = 0;
    int NumeroInicial = 0;
    int NumeroFinal = 0;
    const std::string& Justificativa() const { return FJustificativa; }
    void SetJustificativa(const std::string& AValue);

    std::string Protocolo;
    std::string versao;
    TFdkTipoAmbiente TpAmb = TFdkTipoAmbiente::taHomologacao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    platform::TDateTime dhRecbto = 0;
    std::string XML_ProcInutNFe;
    std::string NomeArquivo;

  protected:
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarPrefixoArquivo() override;

  private:
    std::string FJustificativa;
    std::string FID;
};

class TNFeEnvEvento : public TNFeWebService {
  public:
    TNFeEnvEvento(DonoNFe& AOwner, TEventoNFe& AEvento);
    std::string ClassName() const override { return "TNFeEnvEvento"; }
    void Clear() override;

    int64_t idLote = 0;
    int cStat = 0;
    std::string xMotivo;
    TFdkTipoAmbiente TpAmb = TFdkTipoAmbiente::taHomologacao;
    TRetEventoNFe& EventoRetorno() const { return *FEventoRetorno; }

  protected:
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarPrefixoArquivo() override;

  private:
    TEventoNFe& FEvento;
    std::string FCNPJ, FIE;
    std::unique_ptr<TRetEventoNFe> FEventoRetorno;
};

// Place and layout of an event batch by its first event's type.
void LugarDoEvento(TFdkTipoEvento tipo, TfisModeloDF modeloConfigurado, int cUFConfigurado,
                   const std::string& lugarDaChave, TLayOut& layout, std::string& lugar);

}  // namespace nfe
