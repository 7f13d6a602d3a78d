#pragma once
// The NF-e/NFC-e transmitter of the service: signs and sends with a bounded
// retry policy (or issues offline), maps every authority answer to a result
// object, and carries out cancellation, correction letter, voiding, the
// status and the situation query. Authority outcomes are result objects,
// never exceptions.
#include <functional>
#include <memory>
#include <string>

#include "nfe/service/componente_nfe_servico.h"
#include "service/emission/emissao.h"
#include "service/repositories/repositorio_parametros.h"

namespace nfe {

using service::ComponenteFDK;
using service::TDocumentoFiscalXML;
using service::TRespostaTransmissao;
using service::TRetornoSefaz;

class TRANfeAutorizacaoAutorizado : public service::TRTAutorizacaoAutorizado {};
class TRANfeAutorizacaoAutorizadoOffline : public service::TRTAutorizacaoAutorizadoOffline {};
class TRANfeAutorizacaoAtrasada : public service::TRTAutorizacaoAtrasoSefaz {};
class TRANfeAutorizacaoNegada : public service::TRTAutorizacaoNegada {};
class TRANfeAutorizacaoDenegadaEmit : public service::TRTAutorizacaoDenegadaEmit {};
class TRANfeAutorizacaoDenegadaDest : public service::TRTAutorizacaoDenegadaDest {};
class TRANfeAutorizacaoCancelado : public service::TRTAutorizacaoCancelado {};
class TRANfeAutorizacaoCartaCorrecao : public service::TRTAutorizacaoCartaCorrecao {};
class TRANfeAutorizacaoInutilizada : public service::TRTAutorizacaoInutilizada {};

// The two installation settings compared with a record's software house
// (TOVRIN_CNPJ_SH_PDF, TOVRIN_CNPJ_SH_QRCODE_V3); empty: none matches.
std::string CnpjSoftwareHousePDF();
std::string CnpjSoftwareHouseQRCodeV3();

// The printout side the transmitter needs of a DANFE component.
class IDanfeNFeServico : public platform::TFdkComponent {
  public:
    // Writes pasta/nome as the printout of the action for the component's
    // first document; the NF-e DANFE of a send or cancellation renders the
    // first document of `documentos` when one is given.
    virtual void GerarPDF(IComponenteNFeServico& componente, const TDocumentoFiscalXML& doc,
                          const std::string& pasta, const std::string& nome,
                          printouts::FdkNFeParaDANFE* documentos = nullptr) = 0;
    // The printer the printouts go through ("" the default one).
    virtual void DefinirImpressora(const std::string&) {}
    virtual std::string NomeImpressora() const { return ""; }
    // Prints the action's printout for the component's first document on the
    // record's printer (the default one when it names none).
    virtual void Imprimir(IComponenteNFeServico& componente, const TDocumentoFiscalXML& doc) = 0;
};

class TNfeTransmissor : public service::TTransmissor {
  public:
    TNfeTransmissor();

    // A new component for the record (the rebuild after 12157).
    std::function<std::unique_ptr<IComponenteNFeServico>(TDocumentoFiscalXML&)> NovoComponente;
    std::function<std::unique_ptr<service::TRepositorioParametros>()> NovoRepoParametros;

    std::unique_ptr<TRespostaTransmissao> autorizar(TDocumentoFiscalXML& docFiscal,
                                                    ComponenteFDK* oFDKDFE,
                                                    ComponenteFDK* oFDKDFEDANFE,
                                                    bool TrataDuplicidade) override;
    std::unique_ptr<TRespostaTransmissao> trataRetornosSefaz(
        TDocumentoFiscalXML& docFiscal, ComponenteFDK* oFDKDFE, const TRetornoSefaz& retSefaz,
        bool TrataDuplicidade, bool TrataAtrasoProcessamento, service::tAcao OrigemAcao) override;
    std::unique_ptr<TRespostaTransmissao> Cancelar(TDocumentoFiscalXML& docFiscal,
                                                   ComponenteFDK* oFDKDFE,
                                                   ComponenteFDK* oFDKDFEDANFE) override;
    std::unique_ptr<TRespostaTransmissao> CartadeCorrecao(TDocumentoFiscalXML& docFiscal,
                                                          ComponenteFDK* oFDKDFE,
                                                          ComponenteFDK* oFDKDFEDANFE) override;
    std::unique_ptr<TRespostaTransmissao> Inutilizar(TDocumentoFiscalXML& docFiscal,
                                                     ComponenteFDK* oFDKDFE) override;
    std::unique_ptr<service::TRespostaSituacaoAutorizador> ConsultaStatusAutorizador(
        TDocumentoFiscalXML& docFiscal, ComponenteFDK* oFDKDFE) override;
    std::unique_ptr<TRespostaTransmissao> ConsultaDocumentoSefaz(
        TDocumentoFiscalXML& docFiscal, ComponenteFDK* oFDKDFE,
        ComponenteFDK* oFDKDFEDANFE) override;
    std::unique_ptr<service::TRespostaConsulta> consultar(TDocumentoFiscalXML& docFiscal) override;
    // Raises "Falha ao Gerar PDF." when no PDF could be made.
    std::unique_ptr<service::TRespostaEnvioEmail> EnviarEmail(TDocumentoFiscalXML& docFiscal,
                                                              ComponenteFDK* oFDKDFE,
                                                              ComponenteFDK* oFDKDFEDANFE) override;
    std::unique_ptr<service::TRespostaImpressao> Imprimir(TDocumentoFiscalXML& docFiscal,
                                                          ComponenteFDK* oFDKDFE,
                                                          ComponenteFDK* oFDKDFEDANFE) override;
    std::unique_ptr<service::TRespostaImpressaoPDF> ImprimirPDF(TDocumentoFiscalXML& docFiscal,
                                                                ComponenteFDK* oFDKDFE,
                                                                ComponenteFDK* oFDKDFEDANFE,
                                                                bool SubstituiExistente) override;

  private:
    enum class SituacaoEvento { Registrado, Ausente, Indefinido };
    // Sends an event and makes sure its answer is decided: a lost answer or
    // a 573 (already registered) is settled by the situation query, which
    // fills `ret` with the registered event. Returns a delay when the
    // authority could not be asked.
    std::unique_ptr<TRespostaTransmissao> EnviarEventoDecidido(IComponenteNFeServico& comp,
                                                               const EventoServicoNFe& ev,
                                                               RetornoEventoNFe& ret);
    SituacaoEvento EventoNaAutoridade(IComponenteNFeServico& comp, const EventoServicoNFe& ev,
                                      RetornoEventoNFe& ret, std::string& falha);
    std::unique_ptr<TRespostaTransmissao> Cancelamento(TDocumentoFiscalXML& doc,
                                                       ComponenteFDK* oFDKDFE,
                                                       const RetornoEventoNFe& ret);
    std::unique_ptr<TRespostaTransmissao> CartaCorrecao(TDocumentoFiscalXML& doc,
                                                        ComponenteFDK* oFDKDFE,
                                                        const RetornoEventoNFe& ret);
    std::unique_ptr<TRespostaTransmissao> EventoSincronizado(TDocumentoFiscalXML& doc,
                                                             ComponenteFDK* oFDKDFE,
                                                             ComponenteFDK* oFDKDFEDANFE);
    void PDFImediato(TDocumentoFiscalXML& docFiscal, ComponenteFDK* oFDKDFE,
                     ComponenteFDK* oFDKDFEDANFE);
};

// The component a transmitter operation was given; raises when it is none of ours.
IComponenteNFeServico& ComponenteNFe(ComponenteFDK* c);

}  // namespace nfe
