#pragma once
// The SAT/MFE transmitter of the service: the sale, the cancellation of the
// last sale and the device configuration, the receipt printed, as PDF and by
// e-mail, and every device reply turned into an outcome.
//
// Only a decided reply of the device changes a stored outcome. The session
// number of each sale or cancellation is stored on the row before the
// command goes out; a command that got no decided reply (lost or garbled
// reply, a busy or unknown-error code, a time-out, a failure after the
// device issued the CF-e) is undecided ("ATRASO-SEFAZ"), and every retry
// first asks the device for that session: what the device holds is the
// outcome, and only a device that never registered it gets the command again.
//
// The transmitter works through the component's IComponenteSATServico
// alone; a component without it is "Componente FdkSAT não atribuído".
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sat/service/componente_sat_servico.h"
#include "service/emission/emissao.h"
#include "service/repositories/repositorio_terminais.h"

namespace sat {

class TRASATAutorizacaoAutorizado : public service::TRTAutorizacaoAutorizado {};
class TRASATAutorizacaoCancelado : public service::TRTAutorizacaoCancelado {};
class TRASATAutorizacaoNegada : public service::TRTAutorizacaoNegada {};
class TRASATConfiguracaoSucesso : public service::TRTConfiguracaoSucesso {};

extern const char* const kMsg30Minutos;
extern const char* const kMsgModeloDesconhecido;

class TSatTransmissor : public service::TTransmissor, public service::IConfiguracaoSAT {
  public:
    TSatTransmissor();

    int vNumSessaoSat = 0;
    // Session numbers 1 to 999998 (0 stands for "none sent" on the row); by
    // default the device layer's draw, never one of the emitter's last stored
    // sessions.
    std::function<int()> SorteiaSessao;
    // Where the device's logs go (the document's log folder when empty).
    std::string PastaLog;
    // Terminal data is stored through this after a confirmed configuration.
    std::function<std::unique_ptr<service::TRepositorioTerminais>()> NovoRepoTerminais;

    std::unique_ptr<service::TRespostaTransmissao> autorizar(service::TDocumentoFiscalXML& doc,
                                                             service::ComponenteFDK* componente,
                                                             service::ComponenteFDK* extrato,
                                                             bool TrataDuplicidade) override;
    std::unique_ptr<service::TRespostaTransmissao> Cancelar(
        service::TDocumentoFiscalXML& doc, service::ComponenteFDK* componente,
        service::ComponenteFDK* extrato) override;
    std::unique_ptr<service::TRespostaTransmissao> Inutilizar(service::TDocumentoFiscalXML& doc,
                                                              service::ComponenteFDK* sat) override;
    std::unique_ptr<service::TRespostaTransmissao> CartadeCorrecao(
        service::TDocumentoFiscalXML& doc, service::ComponenteFDK* sat,
        service::ComponenteFDK* extrato) override;
    std::unique_ptr<service::TRespostaConsulta> consultar(
        service::TDocumentoFiscalXML& doc) override;
    std::unique_ptr<service::TRespostaImpressao> Imprimir(service::TDocumentoFiscalXML& doc,
                                                          service::ComponenteFDK* componente,
                                                          service::ComponenteFDK* extrato) override;
    std::unique_ptr<service::TRespostaEnvioEmail> EnviarEmail(
        service::TDocumentoFiscalXML& doc, service::ComponenteFDK* componente,
        service::ComponenteFDK* extrato) override;
    std::unique_ptr<service::TRespostaSituacaoAutorizador> ConsultaStatusAutorizador(
        service::TDocumentoFiscalXML& doc, service::ComponenteFDK* sat) override;
    std::unique_ptr<service::TRespostaTransmissao> ConfiguraSAT(
        service::TDocumentoFiscalXML& doc, service::ComponenteFDK* componente) override;
    std::unique_ptr<service::TRespostaImpressaoPDF> ImprimirPDF(service::TDocumentoFiscalXML& doc,
                                                                service::ComponenteFDK* componente,
                                                                service::ComponenteFDK* extrato,
                                                                bool zip) override;
    std::unique_ptr<service::TRespostaTransmissao> trataRetornosSefaz(
        service::TDocumentoFiscalXML& doc, service::ComponenteFDK* sat,
        const service::TRetornoSefaz& ret, bool TrataDuplicidade, bool TrataAtraso,
        service::tAcao OrigemAcao) override;
    // An undecided sale or cancellation: resolved by the session query of
    // its stored session (what the delay loop runs); any other row raises
    // "Método Não Permitido para SAT".
    std::unique_ptr<service::TRespostaTransmissao> ConsultaDocumentoSefaz(
        service::TDocumentoFiscalXML& doc, service::ComponenteFDK* componente,
        service::ComponenteFDK* extrato) override;

    void InicializaSat(IComponenteSATServico& sat);
    void ValidaComunicacaoSAT(IComponenteSATServico& sat);
    void GeraNumSessaoSat(int& numeroSessao);

  private:
    // Runs a sale or cancellation command under the outcome rule; without
    // `podeEnviar` it only asks the device for the stored session.
    std::unique_ptr<service::TRespostaTransmissao> Comando(service::TDocumentoFiscalXML& doc,
                                                           IComponenteSATServico& sat, bool venda,
                                                           bool podeEnviar);
    // trataRetornosSefaz on an answer of its own: the device's documents are
    // moved into the outcome, never copied.
    std::unique_ptr<service::TRespostaTransmissao> TratarRetorno(service::TDocumentoFiscalXML& doc,
                                                                 service::TRetornoSefaz R);
    // The emitter's stored sessions, which no command of this attempt draws.
    void CarregarSessoesGuardadas(const service::TDocumentoFiscalXML& doc);
    int idDoc_ = 0;
    std::vector<int> evitar_;
    bool guardarProximaSessao_ = false;
    bool comandoSaiu_ = false;
};

}  // namespace sat
