#pragma once
// What the service's SAT transmitter asks of one SAT component: the device
// held for a series of commands, the sale, cancellation, status, session and
// configuration commands, the device's reply and the documents it returned,
// which the receipt prints. The transmitter works only through this, so the
// outcome rule and the session queries run the same over the real component
// and over a scripted one.
#include <functional>
#include <string>

#include "sat/device/sat_resposta.h"
#include "sat/model/cfe.h"
#include "sat/model/cfe_canc.h"

namespace sat {

class IComponenteSATServico {
  public:
    virtual ~IComponenteSATServico() = default;

    // Holds the component's device for a series of commands; raises
    // ErroFdkSATOcupado. LiberarDispositivo only after it succeeded.
    virtual void ReservarDispositivo() = 0;
    virtual void LiberarDispositivo() = 0;
    virtual bool Inicializado() const = 0;
    virtual void Inicializar() = 0;
    virtual void DesInicializar() = 0;
    // A fresh header for the sale that was read in.
    virtual void InicializaCFe() = 0;
    // Where each command's session number comes from.
    virtual void DefinirGeradorSessao(std::function<void(int& numeroSessao)> gerador) = 0;
    // The device's log file ("" when none).
    virtual const std::string& ArquivoLog() const = 0;

    // Device commands: each leaves its reply in Resposta() and TextoResposta().
    virtual void ConsultarSAT() = 0;
    virtual void ConsultarNumeroSessao(int numeroSessao) = 0;
    virtual void EnviarDadosVenda(std::string dadosVenda) = 0;
    // The cancellation of the sale in Venda().
    virtual void CancelarUltimaVenda() = 0;
    virtual void AtivarSAT(int subComando, const std::string& cnpj, int cUF) = 0;
    virtual void AssociarAssinatura(const std::string& cnpjs, const std::string& assinatura) = 0;
    // A session query's reply read as the sale's (6000) or the cancellation's
    // (7000) reply, its documents into Venda() and Cancelamento().
    virtual void DecodificaRetorno6000() = 0;
    virtual void DecodificaRetorno7000() = 0;

    // The last command's reply, decoded and as the device gave it.
    virtual const TFdkSATResposta& Resposta() const = 0;
    virtual const std::string& TextoResposta() const = 0;
    // The sale read from the record, replaced by the CF-e the device
    // returned; the cancellation likewise.
    virtual TCFe& Venda() = 0;
    virtual TCFeCanc& Cancelamento() = 0;
};

}  // namespace sat
