#pragma once
// Each emitter's certificate, its password and type, and its CSC (one row of
// CERTIFICADO per emitter, and per software house in the cloud modes).
// Registration is TRepositorioDocsFiscaisBD::registrarEnvioCertificadoCSC;
// this repository reads. The password and the CSC are kept encrypted.
#include <memory>
#include <string>

#include "platform/db/conexao.h"
#include "service/core/enumeracoes.h"

namespace service {

// One stored certificate as read back.
class TDadosCertificadoDfe {
  public:
    // The certificate data decoded from the stored Base64 (bytes as they are):
    // up to 200 characters a serial number in the system store, else the PFX.
    std::string certificado;
    std::string idCSC;
    std::string CSC;
    std::string senha;
    TTipoCertificado TipoCertificado = TTipoCertificado::tcA1;
};

class TRepositorioCertificados {
  public:
    virtual ~TRepositorioCertificados() = default;
    virtual std::unique_ptr<TDadosCertificadoDfe> dadosCertificado(const std::string& cnpj_sh,
                                                                   const std::string& cnpj) = 0;
    virtual bool ChecaSenhaCert(const std::string& cnpj_sh, const std::string& CNPJ,
                                const std::string& Senha) = 0;
};

// Holds no connection: each operation opens a document repository for its duration.
class TRepositorioCertificadosBD : public TRepositorioCertificados {
  public:
    // Connections from the data module's pool, or from `conexoes`.
    explicit TRepositorioCertificadosBD(platform::db::GerenciadorConexoes* conexoes = nullptr)
        : conexoes_(conexoes) {}

    // The certificate of the emitter (of that software house in the cloud
    // modes). Raises "Não existe Certificado informado para este CNPJ" without
    // a row and "Tipo de Certificado Desconhecido" for a type word other than
    // A1/A3 (any case).
    std::unique_ptr<TDadosCertificadoDfe> dadosCertificado(const std::string& cnpj_sh,
                                                           const std::string& cnpj) override;
    // True when a row of the emitter (of that software house in the cloud
    // modes) holds exactly that password. Nothing in the service calls it.
    bool ChecaSenhaCert(const std::string& cnpj_sh, const std::string& CNPJ,
                        const std::string& Senha) override;

  private:
    platform::db::GerenciadorConexoes* conexoes_;
};

}  // namespace service
