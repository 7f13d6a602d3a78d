#pragma once
// The service's MDF-e emitter: its component builder (the stored request
// into a configured MDF-e component and DAMDFE), its validator and its
// transmitter, which sends, cancels and closes manifests, queries the
// authority and prints. Outcomes follow one rule: only a decided answer of
// the authority becomes an outcome; a request that went out without one is a
// delay, settled later by a situation query.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mdfe/issuing/component/fdk_mdfe.h"
#include "mdfe/printouts/fdk_mdfe_damdfe_class.h"
#include "service/emission/emissao.h"
#include "service/repositories/repositorio_parametros.h"
#include "service/repositories/repositorios_emissor.h"

namespace mdfe {

using service::TComponenteFDK;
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

// The request text with a numeric code drawn from the cryptographic source
// for each manifest that gives none (absent, empty or zero); the same text
// when every manifest has one. Stored with the row before the first send, so
// every rebuild and retry signs the same key.
std::string ComCodigoNumerico(const std::string& requisicao);

class TObjetoFDKMDFe : public service::TObjetoFDKRepositorios {
  public:
    using TObjetoFDKRepositorios::TObjetoFDKRepositorios;
    std::unique_ptr<TComponenteFDK> RetornaFDKConfigurado(TDocumentoFiscalXML& docFiscal) override;
    std::unique_ptr<TComponenteFDK> RetornaFDKDanfeConfigurado(TDocumentoFiscalXML& docFiscal,
                                                               TComponenteFDK* objFDK) override;
    std::unique_ptr<TFdkMDFe> Componente(TDocumentoFiscalXML& docFiscal);
};

class TMDFeTransmissor : public service::TTransmissor, public service::IEncerramentoMDFe {
  public:
    TMDFeTransmissor();

    // A new component for the record (the rebuild after 12157).
    std::function<std::unique_ptr<TFdkMDFe>(TDocumentoFiscalXML&)> NovoComponente;
    std::function<std::unique_ptr<service::TRepositorioParametros>()> NovoRepoParametros;

    std::unique_ptr<TRespostaTransmissao> autorizar(TDocumentoFiscalXML& docFiscal,
                                                    TComponenteFDK* oFDKDFE,
                                                    TComponenteFDK* oFDKDFEDAMDFe,
                                                    bool TrataDuplicidade) override;
    std::unique_ptr<TRespostaTransmissao> trataRetornosSefaz(
        TDocumentoFiscalXML& docFiscal, TComponenteFDK* oFDKDFE, const TRetornoSefaz& retSefaz,
        bool TrataDuplicidade, bool TrataAtrasoProcessamento, service::tAcao OrigemAcao) override;
    std::unique_ptr<TRespostaTransmissao> Cancelar(TDocumentoFiscalXML& docFiscal,
                                                   TComponenteFDK* oFDKDFE,
                                                   TComponenteFDK* oFDKDFEDAMDFe) override;
    std::unique_ptr<TRespostaTransmissao> Encerramento(TDocumentoFiscalXML& docFiscal,
                                                       TComponenteFDK* oFDKDFE,
                                                       TComponenteFDK* oFDKDFEDAMDFe) override;
    std::unique_ptr<TRespostaTransmissao> ConsultaNaoEncerrados(
        TDocumentoFiscalXML& docFiscal, TComponenteFDK* oFDKDFE,
        TComponenteFDK* oFDKDFEDAMDFe) override;
    std::unique_ptr<TRespostaTransmissao> ConsultaDocumentoSefaz(
        TDocumentoFiscalXML& docFiscal, TComponenteFDK* oFDKDFE,
        TComponenteFDK* oFDKDFEDAMDFe) override;
    std::unique_ptr<TRespostaTransmissao> Inutilizar(TDocumentoFiscalXML& docFiscal,
                                                     TComponenteFDK* oFDKDFE) override;
    std::unique_ptr<TRespostaTransmissao> CartadeCorrecao(TDocumentoFiscalXML& docFiscal,
                                                          TComponenteFDK* oFDKDFE,
                                                          TComponenteFDK* oFDKDFEDAMDFe) override;
    std::unique_ptr<service::TRespostaConsulta> consultar(TDocumentoFiscalXML& docFiscal) override;
    std::unique_ptr<service::TRespostaSituacaoAutorizador> ConsultaStatusAutorizador(
        TDocumentoFiscalXML& docFiscal, TComponenteFDK* oFDKDFE) override;
    std::unique_ptr<service::TRespostaImpressao> Imprimir(TDocumentoFiscalXML& docFiscal,
                                                          TComponenteFDK* oFDKDFE,
                                                          TComponenteFDK* oFDKDFEDAMDFe) override;
    std::unique_ptr<service::TRespostaImpressaoPDF> ImprimirPDF(TDocumentoFiscalXML& docFiscal,
                                                                TComponenteFDK* oFDKDFE,
                                                                TComponenteFDK* oFDKDFEDAMDFe,
                                                                bool SubstituiExistente) override;
    // Raises "Falha ao Gerar PDF." when no PDF could be made.
    std::unique_ptr<service::TRespostaEnvioEmail> EnviarEmail(
        TDocumentoFiscalXML& docFiscal, TComponenteFDK* oFDKDFE,
        TComponenteFDK* oFDKDFEDAMDFe) override;

  private:
    // Sends the component's one event (cancellation or closing) and settles
    // its outcome by what the authority holds.
    std::unique_ptr<TRespostaTransmissao> EnviarEventoDecidido(TDocumentoFiscalXML& docFiscal,
                                                               TFdkMDFe& comp, service::tAcao acao);
};

class TMDFeEmissor : public service::TEmissor {
  public:
    std::unique_ptr<service::TTransmissor> transmissor(TDocumentoFiscalXML& docFiscal) override;
    // tvd300 only; "Versão de NF-e Inválida!" for any other version.
    std::unique_ptr<service::TValidador> validador(TDocumentoFiscalXML& docFiscal) override;
    std::unique_ptr<service::TObjetoFDK> objetoFdk(TDocumentoFiscalXML& docFiscal) override;
};

// The HTML lines of a manifest's e-mail, with the cancellation's block for a
// cancelled record; every text of the documents escaped.
std::vector<std::string> CorpoEmailMDFe(const TManifesto& item, const TDocumentoFiscalXML& doc);

// The component a transmitter operation was given; raises when it is none of ours.
TFdkMDFe& ComponenteMDFe(TComponenteFDK* c);

// Registers the MDF-e family with the emitter factory.
void RegistrarFamiliaMDFeServico();

}  // namespace mdfe
