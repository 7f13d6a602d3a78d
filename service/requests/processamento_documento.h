#pragma once
// The road of one queued row: the worker's entry by processing type and
// action, and the dispatcher that refuses documents dated in the future, asks
// the authority's status on the follow-up paths and hands the document to the
// emission manager.
#include <functional>
#include <memory>
#include <string>

#include "service/queues/gerencia_threads.h"
#include "service/requests/gerenciador_requisicao.h"

namespace service {

// Sends a terminal request text to the cloud server over the connector's
// socket link; installed by the socket client. Without one, a result waits "C".
using EnvioServidor = std::function<void(const std::string& texto)>;
void DefinirEnvioServidor(EnvioServidor envio);

// Whole hours by which the emission lies after `agora` (0 when not after it).
int HorasNoFuturo(platform::TDateTime emissao, platform::TDateTime agora);

void BuscaDadosPadrao(TGerenciadorRequisicao& gerenciador, int ID, tAcao Acao);
void BuscaDadosAutorizar(TGerenciadorRequisicao& g, int ID);
void BuscaDadosCancelar(TGerenciadorRequisicao& g, int ID);
void BuscaDadosInutilizar(TGerenciadorRequisicao& g, int ID);
void BuscaDadosCartaCorrecao(TGerenciadorRequisicao& g, int ID);
void BuscaDadosEncerrar(TGerenciadorRequisicao& g, int ID);
void BuscaDadosEnviaContingencia(TGerenciadorRequisicao& g, int ID);
void BuscaDadosAutInterrompidos(TGerenciadorRequisicao& g, int ID);
void BuscaDadosResolver(TGerenciadorRequisicao& g, int ID);
void BuscaDadosEnviaClientProcessar(TGerenciadorRequisicao& g, int ID);
void BuscaDadosEnviaServer(TGerenciadorRequisicao& g, int ID);

// The worker's work for one row: its own request manager, the entry of the
// row's processing type and action, and the clean-up.
void ProcessarDocumento(const TProxDocProcessar& doc);

// The production wiring of the thread manager.
DependenciasFila DependenciasFilaServico();

}  // namespace service
