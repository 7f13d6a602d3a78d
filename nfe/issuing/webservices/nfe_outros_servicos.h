#pragma once
// The services of the set that the service's requests never run: a single
// receipt query, the taxpayer register, the NFC-e CSC administration, the
// distribution of documents of interest and the generic send.
#include <memory>
#include <string>
#include <vector>

#include "dfe/adm_csc_nfce.h"
#include "dfe/cons_cad.h"
#include "dfe/cons_reci_dfe.h"
#include "dfe/dist_dfe_int.h"
#include "nfe/issuing/webservices/envio_web_service.h"
#include "nfe/issuing/webservices/nfe_recepcao.h"

namespace nfe {

// One receipt query: no waiting, no repeating, no document touched.
class TNFeRecibo : public TNFeRetRecepcao {
  public:
    TNFeRecibo(DonoNFe& AOwner, ListaNotasWS& ANotasFiscais);
    std::string ClassName() const override { return "TNFeRecibo"; }
    void Clear() override;
    bool Executar() override;

  protected:
    bool TratarResposta() override;
    void FinalizarServico() override;
    std::string GerarPrefixoArquivo() override;
};

class TNFeConsultaCadastro : public TNFeWebService {
  public:
    explicit TNFeConsultaCadastro(DonoNFe& AOwner);
    std::string ClassName() const override { return "TNFeConsultaCadastro"; }
    void Clear() override;

    std::string UF;
    const std::string& IE() const { return FIE; }
    const std::string& CNPJ() const { return FCNPJ; }
    const std::string& CPF() const { return FCPF; }
    // A non-empty value empties the other two.
    void SetIE(const std::string& v);
    void SetCNPJ(const std::string& v);
    void SetCPF(const std::string& v);

    std::string versao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    platform::TDateTime DhCons = 0;
    int cUF = 0;
    dfe::TRetConsCad& RetConsCad() const { return *FRetConsCad; }

  protected:
    void InicializarServico() override;
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    void FinalizarServico() override;
    std::string GerarUFSoap() override;

  private:
    std::string FIE, FCNPJ, FCPF;
    std::string FOldBodyElement;
    std::unique_ptr<dfe::TRetConsCad> FRetConsCad;
};

class TAdministrarCSCNFCe : public TNFeWebService {
  public:
    explicit TAdministrarCSCNFCe(DonoNFe& AOwner);
    std::string ClassName() const override { return "TAdministrarCSCNFCe"; }
    void Clear() override;

    std::string RaizCNPJ;
    dfe::TfisIndOperacao indOP = dfe::TfisIndOperacao::ioConsultaCSC;
    int idCsc = 0;
    std::string codigoCsc;
    dfe::TRetAdmCSCNFCe& retAdmCSCNFCe() const { return *FRet; }

  protected:
    void InicializarServico() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarMsgErro(const std::exception&) override;

  private:
    std::unique_ptr<dfe::TRetAdmCSCNFCe> FRet;
};

class TDistribuicaoDFe : public TNFeWebService {
  public:
    explicit TDistribuicaoDFe(DonoNFe& AOwner);
    std::string ClassName() const override { return "TDistribuicaoDFe"; }
    void Clear() override;

    int cUFAutor = 0;
    std::string CNPJCPF;
    std::string ultNSU;
    std::string NSU;
    std::string chNFe;

    std::string NomeArq;
    std::vector<std::string> ListaArqs;
    dfe::TRetDistDFeInt& retDistDFeInt() const { return *FRet; }

  protected:
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarMsgErro(const std::exception&) override;

  private:
    std::unique_ptr<dfe::TRetDistDFeInt> FRet;
};

class TNFeEnvioWebService : public EnvioWebServiceComum<TNFeWebService> {
  public:
    explicit TNFeEnvioWebService(DonoNFe& AOwner);
    std::string ClassName() const override { return "TNFeEnvioWebService"; }
};

}  // namespace nfe
