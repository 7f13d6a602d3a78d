#pragma once
// The NF-e and NFC-e component: configuration, document list, event and
// voiding requests and the authority services of one issuing job; the
// NFC-e QR code, consultation address and the paper-contingency data key.
// The QR code follows versions 1.00 to 3.00. The CSC reaches an INI file only
// enciphered under ChaveCryptINI, never in the clear; with no CSC the QR
// codes that need one are refused.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dfe/adm_csc_nfce.h"
#include "dfe/fdk_dfe.h"
#include "dfe/inut_nfe.h"
#include "nfe/issuing/component/configuracoes_nfe.h"
#include "nfe/issuing/component/fdk_dfe_danfe_report.h"
#include "nfe/issuing/events/evento_nfe.h"
#include "nfe/model/fdk_nfe_exception.h"
#include "nfe/model/nfe.h"

namespace nfe {

class TNotasFiscais;

// Holder of a correction-letter request.
class TCartaCorrecao {
  public:
    TEventoNFe CCe;
};

// What the component asks of its set of authority services: the NF-e service
// set by default (ServicosSefazNFe); another may take its place
// (SetWebServices), and without one Enviar and EnviarEvento refuse.
class WebServicesNFe {
  public:
    virtual ~WebServicesNFe() = default;
    // Clears the sending and the receipt services.
    virtual void LimparEnvio() = 0;
    virtual bool Envia(const std::string& ALote, bool Sincrono, bool Zipado) = 0;
    // Sends the component's EventoNFe under the batch number; false with the
    // service's message.
    virtual bool EnviarEvento(int64_t idLote, std::string& Msg) = 0;
    // Situation query of a key: its protocol, or false with the message.
    virtual bool ConsultarProtocolo(const std::string& Chave, std::string& Protocolo,
                                    std::string& Msg) = 0;
    // The NFC-e CSC administration; false with the service's message.
    virtual bool AdministrarCSC(const std::string& RaizCNPJ, dfe::TfisIndOperacao indOP, int idCsc,
                                const std::string& codigoCsc, std::string& Msg);
    // Documents of interest by last NSU, by NSU or by key (the first given of
    // the three); false with the service's message.
    virtual bool DistribuicaoDFe(int cUFAutor, const std::string& CNPJCPF,
                                 const std::string& ultNSU, const std::string& NSU,
                                 const std::string& chNFe, std::string& Msg);
};

class TFdkNFe : public dfe::TFdkDFe, public printouts::FdkNFeParaDANFE {
  public:
    TFdkNFe();
    ~TFdkNFe() override;
    TFdkNFe(const TFdkNFe&) = delete;
    TFdkNFe& operator=(const TFdkNFe&) = delete;

    TConfiguracoesNFe& Configuracoes() const {
        return static_cast<TConfiguracoesNFe&>(dfe::TFdkDFe::Configuracoes());
    }
    void SetConfiguracoes(const TConfiguracoesNFe& AValue) { Configuracoes().Assign(AValue); }

    TNotasFiscais& NotasFiscais() const { return *FNotasFiscais; }
    TCartaCorrecao& CartaCorrecao() const { return *FCartaCorrecao; }
    TEventoNFe& EventoNFe() const { return *FEventoNFe; }
    dfe::TinutNFe& InutNFe() const { return *FInutNFe; }
    WebServicesNFe* WebServices() const { return FWebServices.get(); }
    void SetWebServices(std::unique_ptr<WebServicesNFe> AValue);

    TStatusFdkNFe Status() const { return FStatus; }
    void SetStatus(TStatusFdkNFe AValue);

    // dfe::TFdkDFe
    std::string NomeServicoToNomeSchema(const std::string& NomeServico) override;
    std::string GetNomeModeloDFe() override;
    std::string GetNameSpaceURI() override;
    void EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                     const std::string& sMensagem, const std::vector<std::string>& sCC,
                     const std::vector<std::string>& Anexos, const std::string& ArquivoNFe = "",
                     const std::string& NomeArq = "", const std::vector<std::string>& sReplyTo = {},
                     const std::vector<std::string>& sBCC = {}) override;

    static bool CstatConfirmada(int AValue);
    static bool CstatProcessado(int AValue);
    static bool CstatCancelada(int AValue);
    // Whether the document's schema is the authorisation schema.
    static bool EhAutorizacao(TfisVersaoDF AVersao, TfisModeloDF AModelo, int AUFCodigo);

    std::string GerarNomeArqSchema(TLayOut layOut, double VersaoServico);
    std::string GerarNomeArqSchemaEvento(TSchemaNFe ASchemaEventoNFe, double VersaoServico);

    using dfe::TFdkDFe::LerServicoDeParams;
    using dfe::TFdkDFe::LerVersaoDeParams;
    std::string LerVersaoDeParams(TLayOut LayOutServico);
    void LerServicoDeParams(TLayOut LayOutServico, double& Versao, std::string& URL,
                            std::string& Servico, std::string& SoapAction);

    bool Enviar(int64_t ALote, bool Imprimir = true, bool Sincrono = false, bool Zipado = false);
    bool Enviar(const std::string& ALote, bool Imprimir = true, bool Sincrono = false,
                bool Zipado = false);
    bool EnviarEvento(int64_t idLote);
    // The services the issuing never runs, each raising the service's message
    // when it fails.
    bool AdministrarCSC(const std::string& ARaizCNPJ, dfe::TfisIndOperacao AIndOP, int AIdCSC = 0,
                        const std::string& ACodigoCSC = "");
    bool DistribuicaoDFe(int AcUFAutor, const std::string& ACNPJCPF, const std::string& AultNSU,
                         const std::string& ANSU, const std::string& AchNFe = "");
    bool DistribuicaoDFePorUltNSU(int AcUFAutor, const std::string& ACNPJCPF,
                                  const std::string& AultNSU);
    bool DistribuicaoDFePorNSU(int AcUFAutor, const std::string& ACNPJCPF, const std::string& ANSU);
    bool DistribuicaoDFePorChaveNFe(int AcUFAutor, const std::string& ACNPJCPF,
                                    const std::string& AchNFe);
    void ImprimirEvento();
    void ImprimirEventoPDF();

    // NFC-e QR code and consultation address.
    static TfisVersaoQrCode AjustarVersaoQRCode(TfisVersaoQrCode AVersaoQRCode,
                                                TfisVersaoDF AVersaoXML);
    std::string GetURLConsultaNFCe(int CUF, dfe::TFdkTipoAmbiente TipoAmbiente,
                                   double Versao) const;
    std::string GetURLConsultaNFCe(const TNFe& NFe) const override;
    std::string GetURLQRCode(const TNFe& NFe) const override;
    // The same text from explicit values; `Destinatario` is the recipient's
    // CNPJ, CPF or foreign id.
    std::string GetURLQRCode(int CUF, dfe::TFdkTipoAmbiente TipoAmbiente,
                             const std::string& AChaveNFe, const std::string& Destinatario,
                             platform::TDateTime DataHoraEmissao, platform::Currency ValorTotalNF,
                             platform::Currency ValorTotalICMS, const std::string& DigestValue,
                             double VersaoNFe);
    // The 36-digit data key of a paper-contingency DANFE; raises when the
    // document's data do not make 35 digits.
    std::string GerarChaveContingencia(const TNFe& FNFe) const override;
    // False (digit 0) unless the text is exactly 35 digits.
    static bool GerarDigito_Contigencia(int& Digito, const std::string& Chave);

    // printouts::FdkNFeParaDANFE
    int QuantidadeNotas() const override;
    const TNFe& Nota(int indice) const override;
    int QuantidadeEventos() const override;
    std::string ChaveEvento(int indice) const override;
    std::string IdEvento(int indice) const override;
    printouts::EventoDANFE DadosEvento(int indice) const override;
    const dfe::TinutNFe* DadosInutilizacao() const override { return FInutNFe.get(); }
    std::string QuebradeLinha() const override;
    bool EmissaoPathNFe() const override;
    bool AdicionarLiteral() const override;
    std::string ModeloDFNome() const override;
    std::string GetPath(const std::string& pasta, const std::string& literal,
                        const std::string& cnpj, const std::string& ie, platform::TDateTime data,
                        const std::string& modelo) const override;

  private:
    struct DadosQRCode;
    std::string MontarQRCode(TfisVersaoQrCode versao, const DadosQRCode& d) const;
    // An address of the NFC-e section of the service table.
    std::string URLNFCe(const std::string& UF, dfe::TFdkTipoAmbiente TipoAmbiente,
                        const std::string& NomeServico, TfisVersaoQrCode versao) const;
    // The CSC and its identifier text; no CSC raises.
    void TokenCSC(TfisVersaoQrCode versao, std::string& IdToken, std::string& CSC) const;

    std::unique_ptr<TNotasFiscais> FNotasFiscais;
    std::unique_ptr<TCartaCorrecao> FCartaCorrecao;
    std::unique_ptr<TEventoNFe> FEventoNFe;
    std::unique_ptr<dfe::TinutNFe> FInutNFe;
    std::unique_ptr<WebServicesNFe> FWebServices;
    TStatusFdkNFe FStatus = TStatusFdkNFe::stIdle;
};

}  // namespace nfe
