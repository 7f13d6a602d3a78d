#pragma once
// The device drivers: the base driver (every command "not implemented") and
// the library driver, which binds the sixteen exports of a vendor library
// opened by full path and calls them one at a time per device.
#include <array>
#include <memory>
#include <string>

#include "sat/device/dispositivo_sat.h"
#include "sat/device/sat_config.h"

namespace sat {

// The exports in binding order; the last one is optional.
inline constexpr std::array<const char*, 16> kExportacoesSAT{"AssociarAssinatura",
                                                             "AtivarSAT",
                                                             "AtualizarSoftwareSAT",
                                                             "BloquearSAT",
                                                             "CancelarUltimaVenda",
                                                             "ComunicarCertificadoICPBRASIL",
                                                             "ConfigurarInterfaceDeRede",
                                                             "ConsultarNumeroSessao",
                                                             "ConsultarSAT",
                                                             "ConsultarStatusOperacional",
                                                             "DesbloquearSAT",
                                                             "EnviarDadosVenda",
                                                             "ExtrairLogs",
                                                             "TesteFimAFim",
                                                             "TrocarCodigoDeAtivacao",
                                                             "ConsultarUltimaSessaoFiscal"};

class TFdkSATClass {
  public:
    explicit TFdkSATClass(DonoSAT* AOwner);
    virtual ~TFdkSATClass();
    TFdkSATClass(const TFdkSATClass&) = delete;
    TFdkSATClass& operator=(const TFdkSATClass&) = delete;

    virtual std::string GetModeloStr() const { return fpModeloStr; }
    virtual void LoadDLLFunctions();
    virtual void UnLoadDLLFunctions();
    void FunctionDetectLibSAT(const std::string& FuncName, void*& FuncPtr);
    virtual void Inicializar() { LoadDLLFunctions(); }
    virtual void DesInicializar() { UnLoadDLLFunctions(); }

    // The device whose lock the component holds around each command; none
    // for a driver that drives no library.
    std::shared_ptr<DispositivoSAT> Dispositivo() const { return fpDispositivo; }

    virtual std::string AssociarAssinatura(const std::string& CNPJvalue,
                                           const std::string& assinaturaCNPJs);
    virtual std::string AtivarSAT(int subComando, const std::string& CNPJ, int cUF);
    virtual std::string AtualizarSoftwareSAT();
    virtual std::string BloquearSAT();
    virtual std::string CancelarUltimaVenda(const std::string& chave,
                                            const std::string& dadosCancelamento);
    virtual std::string ComunicarCertificadoICPBRASIL(const std::string& certificado);
    virtual std::string ConfigurarInterfaceDeRede(const std::string& dadosConfiguracao);
    virtual std::string ConsultarNumeroSessao(int cNumeroDeSessao);
    virtual std::string ConsultarSAT();
    virtual std::string ConsultarStatusOperacional();
    virtual std::string DesbloquearSAT();
    // The sale is shared with the call: a call that outlives a time-out keeps
    // it, and a large sale is never copied for the device.
    virtual std::string EnviarDadosVenda(std::shared_ptr<const std::string> dadosVenda);
    std::string EnviarDadosVenda(const std::string& dadosVenda) {
        return EnviarDadosVenda(std::make_shared<const std::string>(dadosVenda));
    }
    virtual std::string ExtrairLogs();
    virtual std::string TesteFimAFim(const std::string& dadosVenda);
    virtual std::string TrocarCodigoDeAtivacao(const std::string& codigoDeAtivacaoOuEmergencia,
                                               int opcao, const std::string& novoCodigo);
    virtual std::string ConsultarUltimaSessaoFiscal();

    std::string GetNomeDLL() const { return fpOwner->GetNomeDLL(); }
    std::string GetcodigoDeAtivacao() const { return fpOwner->GetcodigoDeAtivacao(); }
    int GetnumeroSessao() const { return fpOwner->GetnumeroSessao(); }

  protected:
    [[noreturn]] void ErroAbstract(const std::string& NomeProcedure) const;

    DonoSAT* fpOwner;
    std::string fpModeloStr = "Não Definido";
    // Our own handle of the library: closing it never touches another
    // component's handle, and a call still inside keeps its own reference.
    std::shared_ptr<BibliotecaSAT> fpBiblioteca;
    std::shared_ptr<DispositivoSAT> fpDispositivo;
};

class TFdkSATDinamico_stdcall : public TFdkSATClass {
  public:
    explicit TFdkSATDinamico_stdcall(DonoSAT* AOwner);
    ~TFdkSATDinamico_stdcall() override;

    void LoadDLLFunctions() override;
    void UnLoadDLLFunctions() override;
    // The bound address of export i of kExportacoesSAT (nullptr when unbound).
    void* PontoDeEntrada(std::size_t i) const { return fPontos[i]; }

    std::string AssociarAssinatura(const std::string& CNPJvalue,
                                   const std::string& assinaturaCNPJs) override;
    std::string AtivarSAT(int subComando, const std::string& CNPJ, int cUF) override;
    std::string AtualizarSoftwareSAT() override;
    std::string BloquearSAT() override;
    std::string CancelarUltimaVenda(const std::string& chave,
                                    const std::string& dadosCancelamento) override;
    std::string ComunicarCertificadoICPBRASIL(const std::string& certificado) override;
    std::string ConfigurarInterfaceDeRede(const std::string& dadosConfiguracao) override;
    std::string ConsultarNumeroSessao(int cNumeroDeSessao) override;
    std::string ConsultarSAT() override;
    std::string ConsultarStatusOperacional() override;
    std::string DesbloquearSAT() override;
    using TFdkSATClass::EnviarDadosVenda;
    std::string EnviarDadosVenda(std::shared_ptr<const std::string> dadosVenda) override;
    std::string ExtrairLogs() override;
    std::string TesteFimAFim(const std::string& dadosVenda) override;
    std::string TrocarCodigoDeAtivacao(const std::string& codigoDeAtivacaoOuEmergencia, int opcao,
                                       const std::string& novoCodigo) override;
    std::string ConsultarUltimaSessaoFiscal() override;

  private:
    std::array<void*, 16> fPontos{};
};

}  // namespace sat
