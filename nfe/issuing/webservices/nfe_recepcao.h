#pragma once
// Batch authorisation (enviNFe), synchronous or with a receipt, and the
// receipt polling that follows an asynchronous send.
#include <memory>
#include <string>

#include "dfe/cons_reci_dfe.h"
#include "dfe/proc_dfe.h"
#include "dfe/proc_nfe.h"
#include "nfe/issuing/webservices/nfe_web_service.h"

namespace nfe {

// The protocol of one document as an answer gives it.
using ProtocoloRespostaNFe = dfe::TProtDFeCollectionItem;

// From the protocol of a situation answer, with the protocol element's XML.
ProtocoloRespostaNFe ProtocoloDe(const dfe::TProcDFe& p, const std::string& XMLprotNFe);
// The protocol into a document's processing record.
void CopiarProtocolo(dfe::TProcNFe& destino, const ProtocoloRespostaNFe& p);

// The digits of the document's Id (its access key).
std::string ChaveDoDocumento(NotaFiscalWS& nota);
// The first document of the list with that key, or none.
NotaFiscalWS* DocumentoDaChave(ListaNotasWS& lista, const std::string& chave);

class TNFeRecepcao : public TNFeWebService {
  public:
    TNFeRecepcao(DonoNFe& AOwner, ListaNotasWS& ANotasFiscais);
    std::string ClassName() const override { return "TNFeRecepcao"; }
    void Clear() override;

    std::string Lote() const;
    void SetLote(const std::string& v) { FLote = v; }
    std::string Recibo() const;
    bool Sincrono = false;
    bool Zipado = false;

    std::string versao;
    TFdkTipoAmbiente TpAmb = TFdkTipoAmbiente::taHomologacao;
    std::string verAplic;
    int cStat = 0;
    int cUF = 0;
    std::string xMotivo;
    platform::TDateTime dhRecbto = 0;
    int TMed = 0;
    std::string Protocolo;

  protected:
    void InicializarServico() override;
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarPrefixoArquivo() override;

  private:
    ListaNotasWS& FNotasFiscais;
    TfisVersaoDF FVersaoDF = TfisVersaoDF::ve400;
    std::string FLote;
    std::string FRecibo;
    std::string FChNFe;
};

class TNFeRetRecepcao : public TNFeWebService {
  public:
    TNFeRetRecepcao(DonoNFe& AOwner, ListaNotasWS& ANotasFiscais);
    std::string ClassName() const override { return "TNFeRetRecepcao"; }
    void Clear() override;
    // Polls while the batch is in processing (105).
    bool Executar() override;

    std::string Recibo() const;
    void SetRecibo(const std::string& v) { FRecibo = v; }

    std::string versao;
    TFdkTipoAmbiente TpAmb = TFdkTipoAmbiente::taHomologacao;
    std::string verAplic;
    int cStat = 0;
    int cUF = 0;
    std::string xMotivo;
    int cMsg = 0;
    std::string xMsg;
    std::string Protocolo;
    std::string ChaveNFe;
    dfe::TRetConsReciDFe& NFeRetorno() const { return *FNFeRetorno; }

  protected:
    void InicializarServico() override;
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    void FinalizarServico() override;
    std::string GerarMsgLog() override;
    std::string GerarPrefixoArquivo() override;

    // A second send forgets what the previous answer put into the documents.
    bool FLimparDocumentos = true;

  private:
    bool TratarRecibo();

    ListaNotasWS& FNotasFiscais;
    TfisVersaoDF FVersaoDF = TfisVersaoDF::ve400;
    std::string FRecibo;
    std::unique_ptr<dfe::TRetConsReciDFe> FNFeRetorno;
};

// Shared by the batch, receipt and situation services: the protocol goes
// into the document's processing record, the nfeProc becomes its XML and is
// saved by the file rules. Raises on a digest that does not match.
void AtualizarDocumento(DonoNFe& dono, NotaFiscalWS& nota, const ProtocoloRespostaNFe& prot,
                        const std::string& versao, bool montarProc);
// The document's files: the file it came from rewritten, then its default name.
void SalvarDocumento(DonoNFe& dono, NotaFiscalWS& nota);

}  // namespace nfe
