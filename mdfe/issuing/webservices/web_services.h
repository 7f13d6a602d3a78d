#pragma once
// The MDF-e service set: one SOAP 1.2 service object per authority service
// on the web-service template (header mdfeCabecMsg, body mdfeDadosMsg), and
// TWebServices, which owns them and runs the send sequence.
//
// An authorised protocol is never dropped: when it names no loaded manifest,
// or its digest differs from the signed manifest's, the answer stays on the
// service (RetWS, Protocolo, cStat) with ProtocoloNaoConfere set and the
// reason in Aviso, and the manifest is left as it was.
//
// The services: status, the synchronous send of the compressed manifest,
// batch-result polling on the injectable clock, the situation query (which
// rewrites the stored mdfeProc and writes the -MDFeDFe.xml and
// -procEventoMDFe.xml files), events with their procEventoMDFe, the
// unclosed-manifest query, the single receipt query TMDFeRecibo, the
// distribution TDistribuicaoDFe and the generic sender TMDFeEnvioWebService.
// Event results are matched by key, type and sequence, else by the key alone.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dfe/cons_reci_dfe.h"
#include "dfe/dfe_web_service.h"
#include "dfe/dist_dfe_int.h"
#include "mdfe/issuing/component/fdk_mdfe.h"
#include "mdfe/issuing/events/ret_cons_sit_mdfe.h"
#include "platform/util/relogio.h"

namespace mdfe {

class TManifesto;

class TMDFeWebService : public dfe::TDFeWebService {
  public:
    explicit TMDFeWebService(TFdkMDFe& AOwner);
    std::string ClassName() const override { return "TMDFeWebService"; }
    void Clear() override;

    TStatusFdkMDFe Status() const { return FPStatus; }
    TLayOutMDFe Layout() const { return FPLayout; }
    const std::string& VersaoServico() const { return FPVersaoServico; }
    bool ProtocoloNaoConfere = false;
    std::string Aviso;

  protected:
    TFdkMDFe& FPMDFe;
    TStatusFdkMDFe FPStatus = TStatusFdkMDFe::stMDFeIdle;
    TLayOutMDFe FPLayout = TLayOutMDFe::LayMDFeStatusServico;
    int FPcUFSoap = 0;

    TConfiguracoesMDFe& Conf() const { return FPMDFe.Configuracoes(); }
    void InicializarServico() override;
    void DefinirURL() override;
    void FinalizarServico() override;
    std::string GerarVersaoDadosSoap() override;
    std::string GerarUFSoap() override;
    // Servico := namespace + "/wsdl/" + nome; SoapAction := Servico + acao.
    void DefinirServico(const char* nome, const char* acao);
    // The lookup of the services that work on the manifest list: the first
    // manifest's version, UF and environment (which must be the configured one).
    void DefinirURLDaLista(TVersaoMDFe& VersaoDF);
    void LerServico(const std::string& UF, dfe::TFdkTipoAmbiente amb, double versao);
    // The protocol merged into the manifest it names, the processed document
    // built and written; false (and Aviso) when none matches or the digest differs.
    bool IncorporarProtocolo(const dfe::TProcDFe& prot, const std::string& xmlProt,
                             const std::string& verAplic, dfe::TFdkTipoAmbiente tpAmb,
                             bool reescreverTudo);
    void Avisar(const std::string& texto);
    void GravarManifesto(TManifesto& m);
    // The receipt query message (consReciMDFe).
    std::string PedidoRecibo(dfe::TFdkTipoAmbiente tpAmb, const std::string& recibo) const;
    // The batch result of a receipt answer ("mdfeRetRecepcaoResult"); raises
    // on a text that does not read.
    std::unique_ptr<dfe::TRetConsReciDFe> LerResultadoLote();
    // Its header copied into a service's like-named fields.
    template <class S>
    static void CopiarCabecalhoLote(const dfe::TRetConsReciDFe& r, S& s) {
        s.versao = r.versao;
        s.TpAmb = r.tpAmb;
        s.verAplic = r.verAplic;
        s.cStat = r.cStat;
        s.xMotivo = r.xMotivo;
        s.cUF = r.cUF;
        s.cMsg = r.cMsg;
        s.xMsg = r.xMsg;
    }
};

class TMDFeStatusServico : public TMDFeWebService {
  public:
    using TMDFeWebService::TMDFeWebService;
    std::string ClassName() const override { return "TMDFeStatusServico"; }
    void Clear() override;

    std::string versao;
    dfe::TFdkTipoAmbiente tpAmb = dfe::TFdkTipoAmbiente::taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    platform::TDateTime dhRecbto = 0;
    int TMed = 0;
    platform::TDateTime dhRetorno = 0;
    std::string xObs;

  protected:
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarMsgErro(const std::exception& e) override;
};

class TMDFeRecepcao : public TMDFeWebService {
  public:
    TMDFeRecepcao(TFdkMDFe& AOwner, TManifestos& AManifestos);
    std::string ClassName() const override { return "TMDFeRecepcao"; }
    void Clear() override;

    std::string Lote;
    std::string Recibo;
    bool Sincrono = true;
    std::string MsgUnZip;
    std::string versao;
    dfe::TFdkTipoAmbiente TpAmb = dfe::TFdkTipoAmbiente::taProducao;
    std::string verAplic;
    int cStat = 0;
    int cUF = 0;
    std::string xMotivo;
    platform::TDateTime dhRecbto = 0;
    int TMed = 0;
    std::string Protocolo;

  protected:
    TManifestos& FManifestos;
    TVersaoMDFe FVersaoDF = TVersaoMDFe::ve300;
    std::unique_ptr<TRetConsSitMDFe> FMDFeRetornoSincrono;

    void InicializarServico() override;
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarPrefixoArquivo() override;
};

// Polling of a batch receipt; only a send made asynchronously needs it.
class TMDFeRetRecepcao : public TMDFeWebService {
  public:
    TMDFeRetRecepcao(TFdkMDFe& AOwner, TManifestos& AManifestos);
    std::string ClassName() const override { return "TMDFeRetRecepcao"; }
    void Clear() override;
    bool Executar() override;

    std::string Recibo;
    std::string Protocolo;
    std::string ChaveMDFe;
    std::string versao;
    dfe::TFdkTipoAmbiente TpAmb = dfe::TFdkTipoAmbiente::taProducao;
    std::string verAplic;
    int cStat = 0;
    int cUF = 0;
    std::string xMotivo;
    int cMsg = 0;
    std::string xMsg;
    std::unique_ptr<dfe::TRetConsReciDFe> MDFeRetorno;
    // Where the waits go.
    const platform::Relogio* Relogio = &platform::RelogioAtual();

  protected:
    TManifestos& FManifestos;
    TVersaoMDFe FVersaoDF = TVersaoMDFe::ve300;

    void InicializarServico() override;
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    // True while the authority is still processing the batch.
    bool TratarResposta() override;
    void FinalizarServico() override {}
    std::string GerarMsgLog() override;
    std::string GerarPrefixoArquivo() override;
    bool TratarRespostaFinal();
};

class TMDFeConsulta : public TMDFeWebService {
  public:
    TMDFeConsulta(TFdkMDFe& AOwner, TManifestos& AManifestos);
    std::string ClassName() const override { return "TMDFeConsulta"; }
    void Clear() override;

    const std::string& MDFeChave() const { return FMDFeChave; }
    // The digits of a valid key, else "Chave "<value>" inválida.".
    void SetMDFeChave(const std::string& AValue);
    bool ExtrairEventos = false;

    std::string Protocolo;
    platform::TDateTime DhRecbto = 0;
    std::string XMotivo;
    std::string versao;
    dfe::TFdkTipoAmbiente TpAmb = dfe::TFdkTipoAmbiente::taProducao;
    std::string verAplic;
    int cStat = 0;
    int cUF = 0;
    std::string RetMDFeDFe;
    std::unique_ptr<dfe::TProcDFe> protMDFe;
    std::unique_ptr<TRetEventoMDFeCollection> procEventoMDFe;
    TProcInfraSA procInfraSA;

  protected:
    TManifestos& FManifestos;
    std::string FMDFeChave;

    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarUFSoap() override;
    std::string GerarPrefixoArquivo() override;
    void SalvarEventos(std::string eventos);
};

class TMDFeEnvEvento : public TMDFeWebService {
  public:
    TMDFeEnvEvento(TFdkMDFe& AOwner, TEventoMDFe& AEvento);
    std::string ClassName() const override { return "TMDFeEnvEvento"; }
    void Clear() override;

    int64_t idLote = 0;
    int cStat = 0;
    std::string xMotivo;
    dfe::TFdkTipoAmbiente TpAmb = dfe::TFdkTipoAmbiente::taProducao;
    std::string CNPJCPF;
    std::unique_ptr<TRetEventoMDFe> EventoRetorno;

  protected:
    TEventoMDFe& FEvento;

    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarPrefixoArquivo() override;
};

class TMDFeConsultaMDFeNaoEnc : public TMDFeWebService {
  public:
    explicit TMDFeConsultaMDFeNaoEnc(TFdkMDFe& AOwner);
    std::string ClassName() const override { return "TMDFeConsultaMDFeNaoEnc"; }
    void Clear() override;

    std::string CNPJCPF;
    std::string versao;
    dfe::TFdkTipoAmbiente tpAmb = dfe::TFdkTipoAmbiente::taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    std::string Msg;
    std::unique_ptr<TRetInfMDFeCollection> InfMDFe;

  protected:
    std::unique_ptr<TRetConsMDFeNaoEnc> FRetorno;

    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarMsgErro(const std::exception& e) override;
};

// A receipt query on its own, beside the send's batch-result polling.
class TMDFeRecibo : public TMDFeWebService {
  public:
    TMDFeRecibo(TFdkMDFe& AOwner, TManifestos& AManifestos);
    std::string ClassName() const override { return "TMDFeRecibo"; }
    void Clear() override;

    std::string Recibo;
    std::string versao;
    dfe::TFdkTipoAmbiente TpAmb = dfe::TFdkTipoAmbiente::taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    std::string xMsg;
    int cMsg = 0;
    std::unique_ptr<dfe::TRetConsReciDFe> MDFeRetorno;

  protected:
    TManifestos& FManifestos;
    TVersaoMDFe FVersaoDF = TVersaoMDFe::ve300;

    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
};

// Documents of interest to a taxpayer (distDFeInt in the MDF-e namespace).
class TDistribuicaoDFe : public TMDFeWebService {
  public:
    explicit TDistribuicaoDFe(TFdkMDFe& AOwner);
    std::string ClassName() const override { return "TDistribuicaoDFe"; }
    void Clear() override;

    std::string CNPJCPF;
    std::string ultNSU;
    std::string NSU;
    std::string chMDFe;

    std::string NomeArq;
    std::vector<std::string> ListaArqs;
    dfe::TRetDistDFeInt& retDistDFeInt() const { return *FRet; }

  protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarMsgErro(const std::exception& e) override;

  private:
    std::unique_ptr<dfe::TRetDistDFeInt> FRet;
};

// A ready-made message posted to a caller-given address and action.
class TMDFeEnvioWebService : public TMDFeWebService {
  public:
    explicit TMDFeEnvioWebService(TFdkMDFe& AOwner);
    std::string ClassName() const override { return "TMDFeEnvioWebService"; }
    void Clear() override;

    std::string XMLEnvio;
    std::string URLEnvio;
    std::string SoapActionEnvio;
    // The versao attribute of the message's root.
    const std::string& Versao() const { return FVersao; }

  protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarMsgErro(const std::exception& e) override;
    std::string GerarVersaoDadosSoap() override;

  private:
    std::string FVersao;
};

// The situation request.
struct TConsSitMDFe {
    dfe::TFdkTipoAmbiente tpAmb = dfe::TFdkTipoAmbiente::taProducao;
    std::string chMDFe;
    std::string Versao;
    std::string GerarXML() const;
    std::string ObterNomeArquivo() const;
};

// The request of the issuer's manifests not yet closed.
struct TConsMDFeNaoEnc {
    dfe::TFdkTipoAmbiente tpAmb = dfe::TFdkTipoAmbiente::taProducao;
    std::string CNPJCPF;
    std::string Versao;
    std::string GerarXML() const;
};

class TWebServices {
  public:
    explicit TWebServices(TFdkMDFe& AOwner);
    ~TWebServices();

    TFdkMDFe& FdkMDFe;
    TMDFeStatusServico StatusServico;
    TMDFeRecepcao Enviar;
    TMDFeRetRecepcao Retorno;
    TMDFeRecibo Recibo;
    TMDFeConsulta Consulta;
    TMDFeEnvEvento EnvEvento;
    TMDFeConsultaMDFeNaoEnc ConsMDFeNaoEnc;
    TDistribuicaoDFe DistribuicaoDFe;
    TMDFeEnvioWebService EnvioWebService;

    bool Envia(const std::string& ALote, bool ASincrono = true);
    bool Envia(int64_t ALote, bool ASincrono = true);
    bool ConsultaMDFeNaoEnc(const std::string& ACNPJCPF);
};

}  // namespace mdfe
