#pragma once
// The SAT and MFE terminals of the cloud service (table TERMINAIS): their
// registration, a terminal's login with its stored data, and the device
// configuration a terminal reports. The activation code is kept encrypted and
// given out only to the terminal itself, at its login.
#include <string>

#include "platform/db/conexao.h"
#include "service/core/documento_fiscal.h"
#include "service/core/enumeracoes.h"

namespace service {

class TRepositorioTerminais {
  public:
    virtual ~TRepositorioTerminais() = default;
    virtual TDadosTerminal LoginTerminal(const std::string& IDTerminal, long long Handle) = 0;
    virtual void RegistraTerminal(const std::string& CNPJ_SH, const std::string& CNPJ,
                                  const std::string& IDTerminal, const std::string& Nome_Terminal,
                                  const std::string& IPTerminal,
                                  const std::string& IDTerminal_Antigo) = 0;
    virtual void ConfiguraSat(const std::string& CNPJ, const std::string& IDTerminal,
                              TModelosSat Modelo_SAT, const std::string& Cod_Ativacao_Sat,
                              const std::string& AssinaturaSat) = 0;
    virtual void LimpaConfiguraSat(const std::string& CNPJ, const std::string& IDTerminal) = 0;
    virtual TDadosTerminal GetDadosTerminal(const std::string& CNPJ,
                                            const std::string& IDTerminal) = 0;
    // True when no row holds that id, or the emitter's own does.
    virtual bool TerminalLivreOuDoEmitente(const std::string&, const std::string&) { return true; }
};

// Holds no state: each operation opens a document repository for its duration.
// Every operation raises the database's message.
class TRepositorioTerminaisBD : public TRepositorioTerminais {
  public:
    explicit TRepositorioTerminaisBD(platform::db::GerenciadorConexoes* conexoes = nullptr)
        : conexoes_(conexoes) {}

    // The terminal of that id, whatever its emitter, with its device data,
    // the emitter's SAT logo and the software house's logo
    // (ClientConnectupdate/<CNPJ_SH>.png). An unknown id: LoginSucesso false.
    TDadosTerminal LoginTerminal(const std::string& IDTerminal, long long Handle) override;
    // Replaces the rows of IDTerminal and of IDTerminal_Antigo ("" means "0")
    // by one new row without device configuration. In the cloud modes a
    // terminal id held by another software house is refused and nothing changes.
    void RegistraTerminal(const std::string& CNPJ_SH, const std::string& CNPJ,
                          const std::string& IDTerminal, const std::string& Nome_Terminal,
                          const std::string& IPTerminal,
                          const std::string& IDTerminal_Antigo) override;
    // Stores the device model ("0" for a model without identifier), the
    // activation code and the signature of that emitter's terminal.
    void ConfiguraSat(const std::string& CNPJ, const std::string& IDTerminal,
                      TModelosSat Modelo_SAT, const std::string& Cod_Ativacao_Sat,
                      const std::string& AssinaturaSat) override;
    void LimpaConfiguraSat(const std::string& CNPJ, const std::string& IDTerminal) override;
    // The terminal's id and device data (activation code included). Nothing in
    // the service calls it.
    TDadosTerminal GetDadosTerminal(const std::string& CNPJ,
                                    const std::string& IDTerminal) override;
    bool TerminalLivreOuDoEmitente(const std::string& IDTerminal, const std::string& CNPJ) override;

  private:
    platform::db::GerenciadorConexoes* conexoes_;
};

}  // namespace service
