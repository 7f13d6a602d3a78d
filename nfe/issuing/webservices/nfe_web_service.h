#pragma once
// The NF-e specialisation of the SOAP call template: address, namespace,
// action and version from the service-address table by model, place and
// environment; the SOAP header only for layouts before 4.00; the component's
// activity status while a service runs.
//
// The services reach the component through DonoNFe, a narrow view of what
// they use (the configuration, the document list, schema names, the event
// folders, the clock), so that any NF-e component can carry them.
#include <cstddef>
#include <initializer_list>
#include <string>

#include "dfe/dfe_web_service.h"
#include "dfe/fdk_dfe.h"
#include "nfe/model/conversao_nfe.h"
#include "nfe/model/nfe.h"
#include "platform/util/relogio.h"

namespace nfe {

// One loaded document as the services see it.
class NotaFiscalWS {
  public:
    virtual ~NotaFiscalWS() = default;
    virtual TNFe& NFe() = 0;
    // The signed XML (the document signs itself when it must).
    virtual std::string XMLAssinado() = 0;
    virtual std::string XMLOriginal() const = 0;
    virtual void SetXMLOriginal(const std::string& AXML) = 0;
    // Authorised (100, 150) by its processing record.
    virtual bool Confirmada() const;
    virtual std::string Msg() const;
    // The file it was loaded from or saved to, "" when none.
    virtual std::string NomeArq() const = 0;
    // The full name it is saved under by default.
    virtual std::string CalcularNomeArquivoCompleto() = 0;
    virtual void GravarXML(const std::string& NomeArquivo) = 0;
    // Writes the XML anew from the model.
    virtual void GerarXML() = 0;
};

class ListaNotasWS {
  public:
    virtual ~ListaNotasWS() = default;
    virtual std::size_t Count() const = 0;
    virtual NotaFiscalWS& Items(std::size_t i) = 0;
};

// What the services need of the NF-e component beyond the base component.
class DonoNFe {
  public:
    virtual ~DonoNFe() = default;
    virtual dfe::TFdkDFe& DFe() = 0;
    virtual TfisModeloDF ModeloDF() const = 0;
    virtual TfisVersaoDF VersaoDF() const = 0;
    virtual bool AtualizarXMLCancelado() const { return false; }
    virtual bool SalvarEvento() const { return false; }
    virtual bool SalvarApenasNFeProcessadas() const { return false; }
    virtual bool EmissaoPathNFe() const { return false; }
    // Folders of documents, voidings and events (created when missing).
    virtual std::string GetPathNFe(platform::TDateTime Data, const std::string& CNPJ,
                                   const std::string& IE, int Modelo);
    virtual std::string GetPathInu(const std::string& CNPJ, const std::string& ModeloDescr);
    virtual std::string GetPathEvento(TFdkTipoEvento tipo, const std::string& CNPJ,
                                      const std::string& IE, platform::TDateTime Data);
    virtual void SetStatus(TStatusFdkNFe AStatus) { FStatus = AStatus; }
    TStatusFdkNFe Status() const { return FStatus; }
    // The schema folder, the schema name of the layout, "_v", "0.00", ".xsd".
    virtual std::string GerarNomeArqSchema(TLayOut ALayOut, double AVersao);
    virtual std::string GerarNomeArqSchemaEvento(TSchemaNFe ASchema, double AVersao);
    // Where the waits of the receipt polling go.
    virtual const platform::Relogio& Relogio() const { return platform::RelogioAtual(); }

  private:
    TStatusFdkNFe FStatus = TStatusFdkNFe::stIdle;
};

inline constexpr const char* CRLF = "\r\n";
// "DD/MM/YYYY hh:nn:ss" of the log summaries; "" for no date.
std::string DataLog(platform::TDateTime dt);
// The bytes compressed as gzip.
std::string CompactarGZip(const std::string& dados);
// "0.00" with a point.
std::string VersaoServicoTexto(double versao);
// Trimmed content of the first element of `nomes` present in `resposta`
// (names compared without case, any namespace prefix); "" when none is.
std::string ExtrairResposta(const std::string& resposta, std::initializer_list<const char*> nomes);
// The clock time of an XML date-time ("2026-01-12T11:27:13-03:00"); its
// offset is dropped, 0 when it does not read.
platform::TDateTime DataHoraTexto(const std::string& texto);
// Characters (not bytes) of a UTF-8 text.
std::size_t ComprimentoUtf8(const std::string& texto);
// A key, batch or receipt number as a file-name prefix: letters and digits
// only (or nothing), else EFdkNFeException naming what it is ("Recibo", "Chave").
std::string PrefixoArquivoSeguro(const std::string& valor, const char* oque);
// The first element `tag` of `xml` whole ("<tag ...>...</tag>"), "" when absent.
std::string ElementoInteiro(const std::string& xml, const std::string& tag);

// A denial of use (110, 301, 302): decided, with a protocol that is the
// document's legal record.
inline bool Denegado(int cStat) {
    return cStat == 110 || cStat == 301 || cStat == 302;
}

class TNFeWebService : public dfe::TDFeWebService {
  public:
    explicit TNFeWebService(DonoNFe& AOwner);
    std::string ClassName() const override { return "TNFeWebService"; }
    void Clear() override;

    TStatusFdkNFe Status() const { return FPStatus; }
    TLayOut Layout() const { return FPLayout; }
    const std::string& VersaoServico() const { return FPVersaoServico; }

  protected:
    DonoNFe& FPNFe;
    TStatusFdkNFe FPStatus = TStatusFdkNFe::stIdle;
    TLayOut FPLayout = TLayOut::LayNfeStatusServico;
    dfe::TSSLType FOldSSLType = dfe::TSSLType::LT_TLSv1_2;
    std::string FOldHeaderElement;

    void InicializarServico() override;
    void DefinirURL() override;
    void FinalizarServico() override;
    std::string GerarVersaoDadosSoap() override;

    // Address lookup for a model, place, environment and version wanted;
    // VersaoServico becomes the version found.
    void LerServico(TfisModeloDF modelo, const std::string& lugar, TFdkTipoAmbiente amb,
                    double versao);
    // The place of the status, send, receipt, situation and event services:
    // the contingency place of the emission type, else the given UF.
    std::string LugarContingencia(const std::string& UF) const;
    std::string NameSpaceNFe() const { return FPDFeOwner.GetNameSpaceURI(); }
    bool Layout400() const { return FPNFe.VersaoDF() >= TfisVersaoDF::ve400; }
    // Raises EFdkNFeException (never handled by the log hook).
    [[noreturn]] void ErroNFe(const std::string& msg) const;
};

}  // namespace nfe
