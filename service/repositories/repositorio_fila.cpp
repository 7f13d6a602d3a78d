/*
 * Turns a processing type into the matching selection of the document repository, and marks the
 * chosen row through that same repository object, so a loop first selects and then marks with the
 * same type.
 */
#include "service/repositories/repositorio_fila.h"

namespace service {

RepositorioFilaBD::RepositorioFilaBD(platform::db::GerenciadorConexoes* conexoes)
    : repo_(conexoes ? std::make_unique<TRepositorioDocsFiscaisBD>(*conexoes)
                     : std::make_unique<TRepositorioDocsFiscaisBD>()) {}

TProximosDocProcessar RepositorioFilaBD::Selecionar(TTipoProcessamento tipo) {
    switch (tipo) {
        case TTipoProcessamento::tpComum:
            return repo_->getProximoDocProcessarComum();
        case TTipoProcessamento::tpEnvioContingencia:
            return repo_->getProximoDocProcessarContingencia();
        case TTipoProcessamento::tpInterrompidos:
            return repo_->getProximoDocProcessarInterrompido();
        case TTipoProcessamento::tpEnviaClient:
            return repo_->getProximoDocEnviaClient();
        case TTipoProcessamento::tpEnviaServer:
            return repo_->getProximoDocEnviaServer();
        case TTipoProcessamento::tpResolveSefaz:
            return repo_->getProximoDocResolverSefaz();
    }
    // Reached for a value outside the listed types: the result is a default one. The switch has no
    // default label, so compilers that warn on unhandled enumerators can point out a new type.
    return {};
}

bool RepositorioFilaBD::Marcar(TTipoProcessamento tipo, int id) {
    return repo_->marcarSeAindaNaFila(tipo, id);
}

}  // namespace service
