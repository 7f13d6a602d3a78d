#pragma once
// The printout component of one NF-e/NFC-e record: the DANFE (NF-e) or the
// roll receipt (NFC-e) linked to the record's component and set from the
// record's print options and the emitter's stored parameters, with the
// emitter's logo in a temporary file that lives as long as the job.
#include <memory>
#include <string>

#include "nfe/issuing/service/componente_nfe_servico.h"
#include "nfe/issuing/service/nfe_transmissor.h"
#include "printouts/danfe/fdk_dfe_danfe_report.h"
#include "service/repositories/repositorio_parametros.h"

namespace nfe {

// A file of the temporary folder made with mkstemps, removed on destruction.
class TArquivoTemporario {
  public:
    // `extensao` must be one of png, jpg, jpeg, bmp, gif (any case); the
    // file gets `conteudo` and is readable by the owner only.
    TArquivoTemporario(const std::string& prefixo, const std::string& extensao,
                       const std::string& conteudo);
    ~TArquivoTemporario();
    TArquivoTemporario(const TArquivoTemporario&) = delete;
    TArquivoTemporario& operator=(const TArquivoTemporario&) = delete;
    const std::string& Caminho() const { return caminho_; }

  private:
    std::string caminho_;
};

class TDanfeNFeServico : public IDanfeNFeServico {
  public:
    TDanfeNFeServico(std::unique_ptr<printouts::TFdkDFeDANFeReport> danfe,
                     std::unique_ptr<TArquivoTemporario> logo);
    ~TDanfeNFeServico() override;
    printouts::TFdkDFeDANFeReport& DANFE() const { return *danfe_; }
    void GerarPDF(IComponenteNFeServico& componente, const service::TDocumentoFiscalXML& doc,
                  const std::string& pasta, const std::string& nome) override;
    void Imprimir(IComponenteNFeServico& componente,
                  const service::TDocumentoFiscalXML& doc) override;

  private:
    // The logo outlives the printout that reads it.
    std::unique_ptr<TArquivoTemporario> logo_;
    std::unique_ptr<printouts::TFdkDFeDANFeReport> danfe_;
};

// RetornaFDKDanfeConfigurado: the DANFE for an NF-e record, the receipt for
// an NFC-e record, none for any other; `parametros` reads PARAMETROS.
std::unique_ptr<TDanfeNFeServico> RetornaDanfeConfigurado(
    service::TDocumentoFiscalXML& doc, IComponenteNFeServico& componente,
    service::TRepositorioDocsFiscais* notas, service::TRepositorioParametros& parametros);

}  // namespace nfe
