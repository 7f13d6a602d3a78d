#pragma once
// The checks every fiscal-document family's validator shares: the issuer
// CNPJ, the certificate's validity, the cancellation, voiding and
// correction-letter fields, the writer's alert lines and the request's
// environment. A family adds its send checks and the actions of its own.
#include <memory>
#include <string>
#include <vector>

#include "service/emission/emissao.h"

namespace service {

class ValidadorDocumento : public TValidador {
  public:
    // Never raises: a failure of the checks is reported to the crash
    // reporter and becomes an error with code "2".
    std::unique_ptr<TRespostaTransmissao> validar(TDocumentoFiscalXML& docFiscal,
                                                  ComponenteFDK* oFDKDFE) override;
    // CR LF separate lines; the " versaoModal=\"3.10\"" attributes are dropped.
    virtual std::vector<std::string> tratarRetornoValidacaoFDK(const std::string& Mensagem);

  protected:
    // The loaded certificate's expiry date (0: none).
    virtual platform::TDateTime VencimentoCertificado(ComponenteFDK* oFDKDFE) = 0;
    virtual void validarEnvio(TDocumentoFiscalXML& doc, ComponenteFDK* oFDKDFE) = 0;
    // Actions other than send, cancellation, voiding and correction letter.
    virtual void validarOutraAcao(TDocumentoFiscalXML&, ComponenteFDK*) {}

    void erro(const std::string& campo, const std::string& descricao);
    // One error per non-blank alert line of the writer.
    void adicionarAlertas(const std::string& alertas);
    // The request XML's first tpAmb ("1", "2") must match the record's environment.
    void validarAmbienteRequisicao(const TDocumentoFiscalXML& doc);
    void validarCancelamento(const TDocumentoFiscalXML& doc);
    void validarInutilizacao(const TDocumentoFiscalXML& doc);
    void validarCartaCorrecao(const TDocumentoFiscalXML& doc);
};

// Whole text as an integer (no blanks, no sign-only text).
bool TextoInteiro(const std::string& texto, int& valor);
// Length in characters of a UTF-8 text.
std::size_t CaracteresUtf8(const std::string& s);

}  // namespace service
