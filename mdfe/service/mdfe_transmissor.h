#pragma once
// The service's MDF-e transmitter: sends, cancels and closes manifests,
// queries the authority and prints, over the narrow component port
// (componente_mdfe_servico.h). Outcomes follow one rule: only a decided
// answer of the authority becomes an outcome; a request that went out without
// one is a delay, settled later by a situation query.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mdfe/service/componente_mdfe_servico.h"
#include "service/emission/emissao.h"
#include "service/repositories/repositorio_parametros.h"

namespace mdfe {

using service::ComponenteFDK;
using service::TDocumentoFiscalXML;
using service::TRespostaTransmissao;
using service::TRetornoSefaz;

class TRAMDFeAutorizacaoAutorizado : public service::TRTAutorizacaoAutorizado {};
class TRAMDFeAutorizacaoCancelado : public service::TRTAutorizacaoCancelado {};
class TRAMDFeAutorizacaoNegada : public service::TRTAutorizacaoNegada {};
class TRAMDFeAutorizacaoDenegadaEmit : public service::TRTAutorizacaoDenegadaEmit {};
class TRAMDFeAutorizacaoDenegadaDest : public service::TRTAutorizacaoDenegadaDest {};
class TRAMDFeAutorizacaoEncerrado : public service::TRTAutorizacaoEncerrado {};
class TRAMDFeAutorizacaoAtrasada : public service::TRTAutorizacaoAtrasoSefaz {};
class TRAMDFeAutorizacaoConsultaNaoEncerrados
    : public service::TRTAutorizacaoConsultaNaoEncerrados {};

// The processed event of that type inside an answer text (a situation
// answer holds them all, a stored answer wraps one), or empty.
std::string ProcEventoMDFe(const std::string& texto, dfe::TFdkTipoEvento tipo);

class TMDFeTransmissor : public service::TTransmissor, public service::IEncerramentoMDFe {
  public:
    TMDFeTransmissor();

    // A new component for the record (the rebuild after 12157).
    std::function<std::unique_ptr<IComponenteMDFeServico>(TDocumentoFiscalXML&)> NovoComponente;
    std::function<std::unique_ptr<service::TRepositorioParametros>()> NovoRepoParametros;

    // Each operation takes the component through its port: the builder's,
    // or a bare TFdkMDFe.
    std::unique_ptr<TRespostaTransmissao> autorizar(TDocumentoFiscalXML& docFiscal,
                                                    ComponenteFDK* oFDKDFE,
                                                    ComponenteFDK* oFDKDFEDAMDFe,
                                                    bool TrataDuplicidade) override;
    std::unique_ptr<TRespostaTransmissao> trataRetornosSefaz(
        TDocumentoFiscalXML& docFiscal, ComponenteFDK* oFDKDFE, const TRetornoSefaz& retSefaz,
        bool TrataDuplicidade, bool TrataAtrasoProcessamento, service::tAcao OrigemAcao) override;
    std::unique_ptr<TRespostaTransmissao> Cancelar(TDocumentoFiscalXML& docFiscal,
                                                   ComponenteFDK* oFDKDFE,
                                                   ComponenteFDK* oFDKDFEDAMDFe) override;
    std::unique_ptr<TRespostaTransmissao> Encerramento(TDocumentoFiscalXML& docFiscal,
                                                       ComponenteFDK* oFDKDFE,
                                                       ComponenteFDK* oFDKDFEDAMDFe) override;
    std::unique_ptr<TRespostaTransmissao> ConsultaNaoEncerrados(
        TDocumentoFiscalXML& docFiscal, ComponenteFDK* oFDKDFE,
        ComponenteFDK* oFDKDFEDAMDFe) override;
    std::unique_ptr<TRespostaTransmissao> ConsultaDocumentoSefaz(
        TDocumentoFiscalXML& docFiscal, ComponenteFDK* oFDKDFE,
        ComponenteFDK* oFDKDFEDAMDFe) override;
    std::unique_ptr<TRespostaTransmissao> Inutilizar(TDocumentoFiscalXML& docFiscal,
                                                     ComponenteFDK* oFDKDFE) override;
    std::unique_ptr<TRespostaTransmissao> CartadeCorrecao(TDocumentoFiscalXML& docFiscal,
                                                          ComponenteFDK* oFDKDFE,
                                                          ComponenteFDK* oFDKDFEDAMDFe) override;
    std::unique_ptr<service::TRespostaConsulta> consultar(TDocumentoFiscalXML& docFiscal) override;
    std::unique_ptr<service::TRespostaSituacaoAutorizador> ConsultaStatusAutorizador(
        TDocumentoFiscalXML& docFiscal, ComponenteFDK* oFDKDFE) override;
    std::unique_ptr<service::TRespostaImpressao> Imprimir(TDocumentoFiscalXML& docFiscal,
                                                          ComponenteFDK* oFDKDFE,
                                                          ComponenteFDK* oFDKDFEDAMDFe) override;
    std::unique_ptr<service::TRespostaImpressaoPDF> ImprimirPDF(TDocumentoFiscalXML& docFiscal,
                                                                ComponenteFDK* oFDKDFE,
                                                                ComponenteFDK* oFDKDFEDAMDFe,
                                                                bool SubstituiExistente) override;
    // Raises "Falha ao Gerar PDF." when no PDF could be made.
    std::unique_ptr<service::TRespostaEnvioEmail> EnviarEmail(
        TDocumentoFiscalXML& docFiscal, ComponenteFDK* oFDKDFE,
        ComponenteFDK* oFDKDFEDAMDFe) override;

  private:
    // Sends the component's one event (cancellation or closing) and settles
    // its outcome by what the authority holds.
    std::unique_ptr<TRespostaTransmissao> EnviarEventoDecidido(TDocumentoFiscalXML& docFiscal,
                                                               IComponenteMDFeServico& comp,
                                                               const EventoServicoMDFe& evento,
                                                               service::tAcao acao);
};

// The HTML lines of a manifest's e-mail, with the cancellation's block for a
// cancelled record; every text of the documents escaped.
std::vector<std::string> CorpoEmailMDFe(const TManifesto& item, const TDocumentoFiscalXML& doc);

}  // namespace mdfe
