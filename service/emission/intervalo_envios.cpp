/*
 * Paces transmissions through a shared table of last-send times, keyed by CNPJ and type text. A
 * caller either claims its turn by writing the current time, or leaves the lock and polls again
 * after 100 ms.
 */
#include "service/emission/intervalo_envios.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>

#include "platform/util/data_hora.h"
#include "platform/util/relogio.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"

namespace service {

void AguardaTempoProxEnvio(const std::string& cnpj, TTipoDocumentoFiscal tipo) {
    const auto chave = std::make_pair(cnpj, TipoDocFiscalparaString(tipo));
    while (true) {
        {
            std::lock_guard lk(csAguardaEnvio);
            auto& tabela = dmGerenciaFilas().cdsUltEnvio;
            const platform::TDateTime agora = platform::Now();
            auto it = tabela.find(chave);
            if (it == tabela.end()) {
                tabela.emplace(chave, agora);
                return;
            }
            // Whole seconds between the two, as the clock may also have gone back.
            const long long ms = std::llround(std::fabs(agora - it->second) * 86400000.0);
            // The test and the write share one lock, so two waiting workers cannot both claim a
            // turn. At 999 ms the caller sleeps again.
            if (ms >= 1000) {
                it->second = agora;
                return;
            }
        }
        platform::RelogioAtual().Dormir(std::chrono::milliseconds(100));
    }
}

}  // namespace service
