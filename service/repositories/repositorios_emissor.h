#pragma once
// The repositories a family's component builder and transmitter work with:
// the ones the caller lent, else the database's own, each made on first use.
#include <functional>
#include <memory>
#include <string>

#include "service/core/documento_fiscal.h"
#include "service/emission/emissao.h"
#include "service/repositories/repositorio_certificados.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_log.h"
#include "service/repositories/repositorio_parametros.h"

namespace service {

class RepositoriosEmissor {
  public:
    explicit RepositoriosEmissor(TRepositorioDocsFiscais* notas,
                                 TRepositorioCertificados* certs = nullptr,
                                 TRepositorioLog* log = nullptr);

    TRepositorioDocsFiscais& Notas();
    TRepositorioCertificados& Certificados();
    TRepositorioLog& Log();

    // The record's transmission log folder, made for its owner alone: the
    // SOAP traffic holds the documents and the parties.
    std::string PastaLogTransmissao(const TDocumentoFiscalXML& doc);

  private:
    TRepositorioDocsFiscais* notas_;
    TRepositorioCertificados* certs_;
    TRepositorioLog* log_;
    std::unique_ptr<TRepositorioDocsFiscais> notasProprio_;
    std::unique_ptr<TRepositorioCertificados> certsProprio_;
    std::unique_ptr<TRepositorioLog> logProprio_;
};

// A family's component builder over the repositories its emitter lent
// (any of them absent: each build takes the database's own).
class ObjetoFDKRepositorios : public TObjetoFDK {
  public:
    ObjetoFDKRepositorios(TRepositorioDocsFiscais* notas, TRepositorioCertificados* certs,
                          TRepositorioLog* log);

    // The emitter's parameters; the database's by default.
    std::function<std::unique_ptr<TRepositorioParametros>()> NovoRepoParametros;

  protected:
    TRepositorioDocsFiscais* notas_;
    TRepositorioCertificados* certs_;
    TRepositorioLog* log_;
};

// How many times the emitter's send is tried after a failure: its
// "QTDE_TENTATIVAS_FALHA" of the "CERTIFICADO" parameters, at least 4.
int LimiteTentativasFalha(TRepositorioParametros& parametros, const TDocumentoFiscalXML& doc);

}  // namespace service
