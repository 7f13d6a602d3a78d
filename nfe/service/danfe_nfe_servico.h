#pragma once
// The printout component of one NF-e/NFC-e record: the DANFE (NF-e) or the
// roll receipt (NFC-e) linked to the record's component and set from the
// record's print options and the emitter's stored parameters, the emitter's
// logo handed over as picture bytes.
#include <memory>
#include <string>

#include "nfe/issuing/component/fdk_dfe_danfe_report.h"
#include "nfe/service/componente_nfe_servico.h"
#include "nfe/service/nfe_transmissor.h"
#include "service/repositories/repositorio_parametros.h"

namespace nfe {

class DanfeNFeServico : public IDanfeNFeServico {
  public:
    explicit DanfeNFeServico(std::unique_ptr<printouts::TFdkDFeDANFeReport> danfe);
    ~DanfeNFeServico() override;
    printouts::TFdkDFeDANFeReport& DANFE() const { return *danfe_; }
    void GerarPDF(IComponenteNFeServico& componente, const service::TDocumentoFiscalXML& doc,
                  const std::string& pasta, const std::string& nome,
                  printouts::FdkNFeParaDANFE* documentos = nullptr) override;
    void Imprimir(IComponenteNFeServico& componente,
                  const service::TDocumentoFiscalXML& doc) override;
    void DefinirImpressora(const std::string& nome) override;
    std::string NomeImpressora() const override;

  private:
    std::unique_ptr<printouts::TFdkDFeDANFeReport> danfe_;
};

// RetornaFDKDanfeConfigurado: the DANFE for an NF-e record, the receipt for
// an NFC-e record, none for any other; `parametros` reads PARAMETROS.
std::unique_ptr<DanfeNFeServico> RetornaDanfeConfigurado(
    service::TDocumentoFiscalXML& doc, IComponenteNFeServico& componente,
    service::TRepositorioDocsFiscais* notas, service::TRepositorioParametros& parametros);

}  // namespace nfe
