/*
 * Keeps a process-wide map from document type to emitter creator, guarded by one mutex:
 * registration takes it exclusively, lookup shares it. A family must be registered before its
 * documents can be handled, and a later registration replaces the earlier one.
 */
#include "service/emission/fabrica_emissor.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

namespace service {

namespace {

std::shared_mutex mtxRegistro;

// Callers hold mtxRegistro while they use the returned map.
std::map<TTipoDocumentoFiscal, CriadorEmissor>& registro() {
    static std::map<TTipoDocumentoFiscal, CriadorEmissor> r;
    return r;
}

bool temFamilia(TTipoDocumentoFiscal tipo) {
    switch (tipo) {
        case TTipoDocumentoFiscal::tdfNfe:
        case TTipoDocumentoFiscal::tdfNfce:
        case TTipoDocumentoFiscal::tdfSat:
        case TTipoDocumentoFiscal::tdfMfe:
        case TTipoDocumentoFiscal::tdfMDFe:
            return true;
        default:
            return false;
    }
}

}  // namespace

void RegistrarEmissor(TTipoDocumentoFiscal tipo, CriadorEmissor criador) {
    if (!temFamilia(tipo))
        throw std::invalid_argument("Tipo de documento sem emissor: " +
                                    TipoDocFiscalparaString(tipo));
    std::unique_lock lk(mtxRegistro);
    // An empty creator is never stored; it removes the type's entry instead.
    if (criador)
        registro()[tipo] = std::move(criador);
    else
        registro().erase(tipo);
}

std::unique_ptr<TEmissor> EmissorDocFiscalporTipo(const TDocumentoFiscalXML& docFiscal) {
    // Copied under the lock and called after its release, so a creator may itself use the registry
    // without deadlock.
    CriadorEmissor criador;
    {
        std::shared_lock lk(mtxRegistro);
        auto it = registro().find(docFiscal.tipo);
        if (it != registro().end()) criador = it->second;
    }
    if (!criador) throw std::runtime_error("Não implementado");
    return criador();
}

}  // namespace service
