/*
 * Carries out the two operations that take more than one plain call: sending a batch and following
 * its receipt, and voiding a number range. The service objects are all built on one owner, and the
 * batch services share one document list. Where a service returns false, these methods throw
 * EFdkNFeException with that service's message, so callers handle failure as an exception.
 */
#include "nfe/issuing/webservices/web_services.h"

#include "dfe/utilidades_dfe.h"
#include "nfe/model/fdk_nfe_exception.h"
#include "platform/util/acentos.h"
#include "platform/util/digitos.h"

namespace nfe {

TWebServices::TWebServices(DonoNFe& AOwner, ListaNotasWS& ANotasFiscais, TEventoNFe& AEvento)
    : FdkNFe(AOwner),
      StatusServico(AOwner),
      Enviar(AOwner, ANotasFiscais),
      Retorno(AOwner, ANotasFiscais),
      Recibo(AOwner, ANotasFiscais),
      Consulta(AOwner, ANotasFiscais),
      Inutilizacao(AOwner),
      ConsultaCadastro(AOwner),
      EnvEvento(AOwner, AEvento),
      AdministrarCSCNFCe(AOwner),
      DistribuicaoDFe(AOwner),
      EnvioWebService(AOwner) {}

bool TWebServices::Envia(int64_t ALote, bool ASincrono, bool AZipado) {
    return Envia(std::to_string(ALote), ASincrono, AZipado);
}

bool TWebServices::Envia(const std::string& ALote, bool ASincrono, bool AZipado) {
    Enviar.Clear();
    Retorno.Clear();
    Enviar.SetLote(ALote);
    Enviar.Sincrono = ASincrono;
    Enviar.Zipado = AZipado;
    if (!Enviar.Executar()) throw EFdkNFeException(Enviar.Msg());
    // A synchronous send ends here unless the authority queued the batch after all: cStat 100
    // returns at once, while 103 with a receipt goes on to polling.
    if (Enviar.Sincrono && (Enviar.Recibo().empty() || Enviar.cStat != 103)) return true;
    Retorno.SetRecibo(Enviar.Recibo());
    if (!Retorno.Executar()) throw EFdkNFeException(Retorno.Msg());
    return true;
}

void TWebServices::Inutiliza(const std::string& ACNPJ, const std::string& AJustificativa, int Ano,
                             int Modelo, int Serie, int NumeroInicial, int NumeroFinal) {
    // Punctuation goes before the check, so 11.222.333/0001-81 is validated and stored as
    // 11222333000181.
    const std::string cnpj = platform::SomenteNumeros(ACNPJ);
    if (!dfe::ValidarCNPJ(cnpj)) throw EFdkNFeException("CNPJ: " + cnpj + ", inválido.");
    Inutilizacao.CNPJ = cnpj;
    Inutilizacao.Modelo = Modelo;
    Inutilizacao.Serie = Serie;
    Inutilizacao.Ano = Ano;
    Inutilizacao.NumeroInicial = NumeroInicial;
    Inutilizacao.NumeroFinal = NumeroFinal;
    Inutilizacao.SetJustificativa(AJustificativa);
    if (!Inutilizacao.Executar()) throw EFdkNFeException(Inutilizacao.Msg());
}

}  // namespace nfe
