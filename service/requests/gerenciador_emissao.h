#pragma once
// The emission manager: the one place where the service core meets the
// document families. For a record it creates the family's emitter,
// transmitter, validator and component wrapper, validates, runs the
// transmitter operation of the action, stores the outcome and then prints,
// notifies the client and sends the e-mail as the outcome asks. Beside it the
// component helpers that the request manager calls directly: the GTIN query,
// the SAT link signature, the e-mail component and the check of an uploaded
// certificate.
#include <memory>
#include <string>

#include "platform/mail/fdk_mail.h"
#include "platform/util/data_hora.h"
#include "platform/util/fdk_component.h"
#include "service/core/documento_fiscal.h"
#include "service/core/respostas.h"
#include "service/emission/emissao.h"

namespace service {

class TRepositorioCertificados;
class TRepositorioParametros;

// The follow-ups of a stored outcome, carried out by the request manager
// that owns the emission manager: the print and e-mail requests with the
// record and the components that transmitted it, and the client's
// notification. `Req` is the record's request text, for the request log.
class ISeguimentosEmissao {
  public:
    virtual ~ISeguimentosEmissao() = default;
    virtual void ImprimirSeguimento(TDocumentoFiscalXML& docFiscal, const std::string& Req,
                                    ComponenteFDK* vFdkDFe, ComponenteFDK* FdkDanfe) = 0;
    virtual void EnviarEmailSeguimento(TDocumentoFiscalXML& docFiscal, const std::string& Req,
                                       ComponenteFDK* vFdkDFe, ComponenteFDK* FdkDanfe) = 0;
    virtual void NotificarSeguimento(int ID_Documento) = 0;
};

class TGerenciadorEmissao {
  public:
    // Both lent by the request manager, which owns them.
    TGerenciadorEmissao(const RepositoriosEmprestados& repositorios,
                        ISeguimentosEmissao& seguimentos)
        : repositorios_(repositorios), seguimentos_(seguimentos) {}

    // The emitter of the record's type with this manager's repositories;
    // "Não implementado" for a type without a registered family.
    std::unique_ptr<TEmissor> emissorDocFiscal(TDocumentoFiscalXML& docFiscal);

    // Validate, transmit, store the outcome and run the follow-ups. Exceptions
    // are not caught: the processing dispatcher stores them.
    void autorizar(TDocumentoFiscalXML& docFiscal, bool TrataDuplicidade);
    void cancelar(TDocumentoFiscalXML& docFiscal);
    void Inutilizar(TDocumentoFiscalXML& docFiscal);
    void CartadeCorrecao(TDocumentoFiscalXML& docFiscal);
    void Encerrar(TDocumentoFiscalXML& docFiscal);
    // Queries the document at the authority and stores a decided outcome;
    // never prints or e-mails. An undecided or refused query leaves the row
    // as it was (a row of the authority-delay loop keeps "ATRASO-SEFAZ");
    // the family's answer is returned for the caller to act on (none when
    // the family gave none).
    std::unique_ptr<TRespostaTransmissao> SincronizarDocSefaz(TDocumentoFiscalXML& docFiscal);

    // Single transmitter operations with fresh components; the caller owns the answer.
    std::unique_ptr<TRespostaSituacaoAutorizador> ConsultaStatusAutorizador(
        TDocumentoFiscalXML& docFiscal);
    std::unique_ptr<TRespostaTransmissao> ConfiguraSat(TDocumentoFiscalXML& docFiscal);
    std::unique_ptr<TRespostaTransmissao> ConsultaMDFeNaoEncerrados(TDocumentoFiscalXML& docFiscal);
    // With components given (after an outcome) they are used; missing ones
    // are built for the call and freed after it.
    std::unique_ptr<TRespostaImpressao> Imprimir(TDocumentoFiscalXML& docFiscal,
                                                 ComponenteFDK* vFdkDFe, ComponenteFDK* FdkDanfe);
    std::unique_ptr<TRespostaEnvioEmail> EnviarEmail(TDocumentoFiscalXML& docFiscal,
                                                     ComponenteFDK* vFdkDFe,
                                                     ComponenteFDK* FdkDanfe);

    // The emission core behind the six operations above, in its steps:
    // prepare (build and validate), transmit the action's operation, store
    // the outcome, run the follow-ups. Answers the family's outcome (none
    // after a validation error or when it gave none).
    std::unique_ptr<TRespostaTransmissao> GerenciaPadrao(TDocumentoFiscalXML& docFiscal, tAcao Acao,
                                                         bool TrataDuplicidade);

  private:
    struct PreparoEmissao;
    // False when the record did not validate (its errors are stored).
    bool preparar(TDocumentoFiscalXML& docFiscal, const OperacaoAcao* operacao, PreparoEmissao& p);
    std::unique_ptr<TRespostaTransmissao> transmitir(TDocumentoFiscalXML& docFiscal, tAcao Acao,
                                                     const OperacaoAcao* operacao,
                                                     PreparoEmissao& p, bool TrataDuplicidade);
    // False when the answer is not the row's outcome or was stored as an
    // error: no follow-up runs.
    bool armazenar(TDocumentoFiscalXML& docFiscal, const OperacaoAcao& operacao, PreparoEmissao& p,
                   const TRespostaTransmissao* resultado);
    void seguimentos(TDocumentoFiscalXML& docFiscal, const OperacaoAcao& operacao,
                     PreparoEmissao& p, const TRespostaTransmissao& resultado);

    // The family's transmitter, lent this manager's repositories.
    std::unique_ptr<TTransmissor> transmissorDe(TEmissor& emissor, TDocumentoFiscalXML& docFiscal);
    // Runs `operacao(transmissor, componente)` with a fresh emitter, transmitter
    // and configured component for the record.
    template <class Operacao>
    auto comTransmissor(TDocumentoFiscalXML& docFiscal, Operacao&& operacao);
    // The same with the document and DANFE components, built for the call
    // where not given: `operacao(transmissor, dfe, danfe)`.
    template <class Operacao>
    auto comComponentesImpressao(TDocumentoFiscalXML& docFiscal, ComponenteFDK* vFdkDFe,
                                 ComponenteFDK* FdkDanfe, Operacao&& operacao);

    RepositoriosEmprestados repositorios_;
    ISeguimentosEmissao& seguimentos_;
};

// Text of the stored error when a family answers an operation with no outcome.
inline constexpr const char* kMsgSemRetornoEmissor =
    "O emissor do documento não retornou resultado para a operação.";

// Component helpers of the emission framework.

// Puts the answer of a GTIN lookup into DocXml.DadosGtin, with the
// certificate stored for (CNPJ_SH, CNPJEmitente). An empty GTIN is not
// looked up: the answer's Motivo is "Informe o GTIN". Failures raise.
void ConsultaGtin(TDocumentoFiscalXML& DocXml, const std::string& CNPJ_SH,
                  const std::string& CNPJEmitente, const std::string& Gtin,
                  TRepositorioCertificados& repoCerts);

// The software house's link signature for a SAT device: fixed texts for the
// emulator and the development devices, otherwise the Base64 of the RSA
// SHA-256 signature of the digits of CNPJ_SH followed by those of
// CNPJEmitente, made with the software house's certificate (stored under
// CNPJ_SH for CNPJ_SH). Failures raise.
std::string GeraCodVinculacaoSat(const std::string& CNPJ_SH, const std::string& CNPJEmitente,
                                 TModelosSat ModeloSAT, TRepositorioCertificados& repoCerts);

// The e-mail component set up from the loaded "CONFIG_EMAIL" parameters;
// none when the repository holds no loaded parameters.
std::unique_ptr<platform::mail::TFdkMail> RetornaFDKMailConfigurado(
    const TRepositorioParametros& RepoParam);

// Checks an uploaded certificate (the record's DadosCertificado in Base64 and
// SenhaCertificado) and returns its expiry. A certificate of another CNPJ
// root, an expired one, or one that cannot be read sets entry 0's `erro`
// and returns 0.
platform::TDateTime RetornaDataValidadeCertificado(TDocumentoFiscalXML& docFiscal);

}  // namespace service
