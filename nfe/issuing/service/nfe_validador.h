#pragma once
// Checks an NF-e/NFC-e record and its loaded document before the action is
// transmitted; every problem becomes one validation error.
#include <memory>
#include <string>
#include <vector>

#include "service/emission/emissao.h"

namespace nfe {

class TNfeValidador : public service::TValidador {
  public:
    // Never raises: a failure of the checks becomes an error with code "2".
    std::unique_ptr<service::TRespostaTransmissao> validar(
        service::TDocumentoFiscalXML& docFiscal, service::TComponenteFDK* oFDKDFE) override;
    // CR LF separate lines; the " versaoModal=\"3.10\"" attributes are dropped.
    std::vector<std::string> tratarRetornoValidacaoFDK(const std::string& Mensagem) override;

  private:
    void erro(const std::string& campo, const std::string& descricao);
    void validarEnvio(service::TDocumentoFiscalXML& doc, service::TComponenteFDK* c);
    void validarCancelamento(const service::TDocumentoFiscalXML& doc);
    void validarInutilizacao(const service::TDocumentoFiscalXML& doc);
    void validarCartaCorrecao(const service::TDocumentoFiscalXML& doc);
};

class TNfeValidador310 : public TNfeValidador {};
class TNfeValidador400 : public TNfeValidador {};

}  // namespace nfe
