#pragma once
// Base of every NF-e and NFC-e printout component: the two-way link to the
// NF-e component whose documents it prints, the display options shared by
// the A4 DANFE and the NFC-e receipt, the print and PDF operations (this base
// raises for each; the concrete components override them) and the text rules
// with which the layouts turn model fields into printed text.
#include <string>
#include <vector>

#include "dfe/conversao_dfe.h"
#include "dfe/fdk_dfe_report.h"
#include "dfe/inut_nfe.h"
#include "nfe/issuing/events/evento_danfe_dados.h"
#include "nfe/model/fdk_nfe_exception.h"
#include "nfe/model/nfe.h"
#include "platform/util/currency.h"

namespace printouts {

using nfe::EFdkNFeException;
using platform::Currency;
using TFdkTipoImpressao = dfe::TFdkTipoImpressao;

class TFdkDFeDANFeReport;

// What a DANFE reads of the NF-e component it is linked to. The NF-e
// component derives from it; the link and its clearing on destruction live
// here, so neither side keeps a dangling reference.
class FdkNFeParaDANFE : public platform::TFdkComponent {
  public:
    ~FdkNFeParaDANFE() override;
    TFdkDFeDANFeReport* DANFE() const { return danfe_; }
    // Links `valor` (or nothing) both ways; the previous DANFE is unlinked.
    void SetDANFE(TFdkDFeDANFeReport* valor);

    // Documents loaded in the component's list.
    virtual int QuantidadeNotas() const = 0;
    virtual const nfe::TNFe& Nota(int indice) const = 0;
    // Events loaded (cancellation, correction letter...): access key and Id.
    virtual int QuantidadeEventos() const { return 0; }
    virtual std::string ChaveEvento(int) const { return ""; }
    virtual std::string IdEvento(int) const { return ""; }
    virtual EventoDANFE DadosEvento(int) const { return {}; }
    // The voiding request and answer the component holds; none by default.
    virtual const dfe::TinutNFe* DadosInutilizacao() const { return nullptr; }
    // The contingency data key of a document printed in FS-DA contingency.
    virtual std::string GerarChaveContingencia(const nfe::TNFe&) const { return ""; }
    // NFC-e: the QR-code text and the consultation address the component
    // builds when the document carries none.
    virtual std::string GetURLQRCode(const nfe::TNFe&) const { return ""; }
    virtual std::string GetURLConsultaNFCe(const nfe::TNFe&) const { return ""; }
    // Web-service configuration: the line-break character of free texts.
    virtual std::string QuebradeLinha() const { return "|"; }
    // File configuration of the PDF folder per document.
    virtual bool EmissaoPathNFe() const { return false; }
    virtual bool AdicionarLiteral() const { return false; }
    virtual std::string ModeloDFNome() const { return "NFe"; }
    virtual std::string GetPath(const std::string& pasta, const std::string& literal,
                                const std::string& cnpj, const std::string& ie,
                                platform::TDateTime data, const std::string& modelo) const = 0;

  private:
    TFdkDFeDANFeReport* danfe_ = nullptr;
};

enum class TfisTributos { trbNenhum, trbNormal, trbSeparadamente };
enum class TinfAdcProd { infNenhum, infDescricao, infSeparadamente };

class TFdkDFeDANFeReport : public dfe::TFdkDFeReport {
  public:
    TFdkDFeDANFeReport() = default;
    ~TFdkDFeDANFeReport() override;
    TFdkDFeDANFeReport(const TFdkDFeDANFeReport&) = delete;
    TFdkDFeDANFeReport& operator=(const TFdkDFeDANFeReport&) = delete;

    // The linked NF-e component; a component of another class raises.
    FdkNFeParaDANFE* FdkNFe() const { return fdkNFe_; }
    void SetFdkNFE(platform::TFdkComponent* valor);
    // The linked component is being destroyed.
    void Notification(const FdkNFeParaDANFE* componente);

    bool ImprimeTotalLiquido = false;
    std::string ProtocoloNFe;   // Protocolo
    bool NFeCancelada = false;  // Cancelada
    bool ImprimeCodigoEan = false;
    bool ImprimeInfContr = true;
    bool ExibeICMSDesoneradoComoDesconto = false;
    Currency vTribFed, vTribEst, vTribMun;
    std::string FonteTributos, ChaveTributos;
    TfisTributos ImprimeTributos = TfisTributos::trbNormal;
    bool QuebraLinhaEmDetalhamentos = true;
    bool ExibeTotalTributosItem = false;
    TinfAdcProd ExibeInforAdicProduto = TinfAdcProd::infDescricao;
    bool ImprimeNomeFantasia = false;
    bool ImprimeXPedNItemPed = false;
    TFdkTipoImpressao TipoDANFE() const { return tipoDANFE_; }

    virtual void SetTipoDANFE(TFdkTipoImpressao valor);
    // A null document means every document of the linked component.
    virtual void ImprimirDANFE(const nfe::TNFe* NFE = nullptr);
    virtual void ImprimirDANFECancelado(const nfe::TNFe* NFE = nullptr);
    virtual void ImprimirDANFEResumido(const nfe::TNFe* NFE = nullptr);
    virtual void ImprimirDANFEPDF(const nfe::TNFe* NFE = nullptr);
    virtual void ImprimirDANFEPDF(std::string* AStream, const nfe::TNFe* NFE = nullptr);
    virtual void ImprimirDANFEResumidoPDF(const nfe::TNFe* NFE = nullptr);
    virtual void ImprimirDANFEResumidoPDF(std::string* AStream, const nfe::TNFe* NFE = nullptr);
    virtual void ImprimirEVENTO(const nfe::TNFe* NFE = nullptr);
    virtual void ImprimirEVENTOPDF(const nfe::TNFe* NFE = nullptr);
    virtual void ImprimirEVENTOPDF(std::string* AStream, const nfe::TNFe* NFE = nullptr);
    virtual void ImprimirINUTILIZACAO(const nfe::TNFe* NFE = nullptr);
    virtual void ImprimirINUTILIZACAOPDF(const nfe::TNFe* NFE = nullptr);
    virtual void ImprimirINUTILIZACAOPDF(std::string* AStream, const nfe::TNFe* NFE = nullptr);
    virtual void ImprimirCupomVerde(const std::string& AQrCode, const std::string& ARodape);
    virtual std::string SeparadorDetalhamentos() const;
    virtual std::string ManterCodigo(const std::string& scEAN, const std::string& scProd) const;
    virtual std::string ManterNomeImpresso(const std::string& sXNome,
                                           const std::string& sXFant) const;
    virtual std::string ManterUnidades(const std::string& sUCom, const std::string& sUTrib) const;
    virtual std::string ManterQuantidades(double dQCom, double dQTrib) const;
    virtual std::string ManterValoresUnitarios(double dVCom, double dVTrib) const;
    virtual std::string ManterInfAdFisco(const nfe::TNFe& ANFe) const;
    virtual std::string TrataDocumento(const std::string& sCNPJCPF) const;
    virtual std::string ManterinfAdProd(const nfe::TNFe& ANFe, int inItem) const;
    virtual std::string ManterXPedNItemPed(const nfe::TNFe& ANFe, int inItem) const;
    virtual std::string ManterInfCompl(const nfe::TNFe& ANFe) const;
    virtual std::string ManterInfContr(const nfe::TNFe& ANFe) const;
    virtual std::string ManterObsFisco(const nfe::TNFe& ANFe) const;
    virtual std::string ManterProcreferenciado(const nfe::TNFe& ANFe) const;
    virtual std::string ManterVprod(Currency dVProd, Currency dvDesc) const;
    virtual std::string ManterCst(nfe::TfisCRT dCRT, dfe::TCSOSNIcms dCSOSN,
                                  dfe::TCSTIcms dCST) const;
    virtual std::string ManterdvTotTrib(Currency ddvTotTrib) const;

    std::string GetSeparadorPathPDF(const std::string& aInitialPath) const override;
    std::string CaractereQuebraDeLinha() const;
    std::string ManterXProd(const nfe::TNFe& ANFe, int inItem) const;
    // Net value and discounts of an item (used by no printout of the system).
    Currency CalcularValorLiquidoItem(const nfe::TNFe& ANFe, int inItem, bool desconto = true,
                                      bool outros = true, bool frete = true,
                                      bool seguro = true) const;
    Currency CalcularValorDescontoItem(const nfe::TNFe& ANFe, int inItem) const;
    Currency CalcularValorDescontoTotal(const nfe::TNFe& ANFe) const;

    // The concrete class name used in messages.
    virtual std::string NomeClasse() const { return "TFdkDFeDANFeReport"; }

  protected:
    [[noreturn]] void ErroNaoImplementado(const std::string& operacao) const;

  private:
    FdkNFeParaDANFE* fdkNFe_ = nullptr;
    TFdkTipoImpressao tipoDANFE_ = TFdkTipoImpressao::tiRetrato;
};

// Money text (",0.00") and n-decimal text of four-decimal amounts.
std::string TextoMoeda(Currency valor);
std::string TextoDecimais(Currency valor, int casas);
std::string TextoMoeda(double valor);
inline const char* const kCRLF = "\r\n";

}  // namespace printouts
