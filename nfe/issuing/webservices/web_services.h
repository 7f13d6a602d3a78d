#pragma once
// The NF-e service set of one component: one object per authority service,
// and the two combined operations (send then poll, void a range).
// The services: status, batch authorisation (synchronous, or with receipt
// polling on the injectable clock), single receipt query, situation query,
// number-range voiding, events, taxpayer register, CSC administration,
// distribution and the generic send. A component reaches the set through
// the narrow DonoNFe and ListaNotasWS views.
#include <cstdint>
#include <memory>
#include <string>

#include "nfe/issuing/webservices/nfe_consulta.h"
#include "nfe/issuing/webservices/nfe_outros_servicos.h"
#include "nfe/issuing/webservices/nfe_recepcao.h"
#include "nfe/issuing/webservices/nfe_status_servico.h"

namespace nfe {

class TWebServices {
  public:
    TWebServices(DonoNFe& AOwner, ListaNotasWS& ANotasFiscais, TEventoNFe& AEvento);

    DonoNFe& FdkNFe;
    TNFeStatusServico StatusServico;
    TNFeRecepcao Enviar;
    TNFeRetRecepcao Retorno;
    TNFeRecibo Recibo;
    TNFeConsulta Consulta;
    TNFeInutilizacao Inutilizacao;
    TNFeConsultaCadastro ConsultaCadastro;
    TNFeEnvEvento EnvEvento;
    TAdministrarCSCNFCe AdministrarCSCNFCe;
    TDistribuicaoDFe DistribuicaoDFe;
    TNFeEnvioWebService EnvioWebService;

    bool Envia(int64_t ALote, bool ASincrono = false, bool AZipado = false);
    bool Envia(const std::string& ALote, bool ASincrono = false, bool AZipado = false);
    void Inutiliza(const std::string& ACNPJ, const std::string& AJustificativa, int Ano, int Modelo,
                   int Serie, int NumeroInicial, int NumeroFinal);
};

}  // namespace nfe
