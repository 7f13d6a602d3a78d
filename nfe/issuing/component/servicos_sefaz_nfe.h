#pragma once
// The authority services of an NF-e component: the NF-e service set over
// views of the component and its document list.
#include <memory>
#include <string>
#include <vector>

#include "nfe/issuing/component/fdk_nfe.h"
#include "nfe/issuing/webservices/web_services.h"

namespace nfe {

class ServicosSefazNFe : public WebServicesNFe {
  public:
    explicit ServicosSefazNFe(TFdkNFe& AOwner);
    ~ServicosSefazNFe() override;

    void LimparEnvio() override;
    bool Envia(const std::string& ALote, bool Sincrono, bool Zipado) override;
    bool EnviarEvento(int64_t idLote, std::string& Msg) override;
    bool ConsultarProtocolo(const std::string& Chave, std::string& Protocolo,
                            std::string& Msg) override;
    bool AdministrarCSC(const std::string& RaizCNPJ, dfe::TfisIndOperacao indOP, int idCsc,
                        const std::string& codigoCsc, std::string& Msg) override;
    bool DistribuicaoDFe(int cUFAutor, const std::string& CNPJCPF, const std::string& ultNSU,
                         const std::string& NSU, const std::string& chNFe,
                         std::string& Msg) override;

    // Each service with its answer fields.
    TWebServices& Servicos() { return *FServicos; }

  private:
    class Dono;
    class Lista;
    std::unique_ptr<Dono> FDono;
    std::unique_ptr<Lista> FLista;
    std::unique_ptr<TWebServices> FServicos;
};

}  // namespace nfe
