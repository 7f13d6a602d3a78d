#include "service/emission/intervalo_envios.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/util/relogio.h"
#include "platform/util/relogio_virtual_teste.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/pasta_teste.h"

namespace service {
namespace {

using IntervaloEnvios = teste::PastaAplicacao;

// Time moves only when someone sleeps, so the test measures the waits
// exactly, whatever the scheduler does, and never waits a real second.
TEST_F(IntervaloEnvios, EnviosDoMesmoEmitenteETipoDistamUmSegundo) {
    auto relogio = std::make_shared<platform::teste::RelogioVirtual>();
    platform::DefinirRelogio(relogio);
    const std::string cnpj = "11222333000181";
    auto enviar = [&] { AguardaTempoProxEnvio(cnpj, TTipoDocumentoFiscal::tdfNfe); };
    std::thread a(enviar), b(enviar);
    a.join();
    b.join();
    // The first went at once, the second a whole second later (polling every 100 ms).
    EXPECT_GE(relogio->decorrido.load(), 1000);
    EXPECT_LE(relogio->decorrido.load(), 1100);

    // Another emitter, or another type of the same one, goes at once.
    const long long antes = relogio->decorrido.load();
    AguardaTempoProxEnvio("99888777000166", TTipoDocumentoFiscal::tdfNfe);
    AguardaTempoProxEnvio(cnpj, TTipoDocumentoFiscal::tdfMDFe);
    AguardaTempoProxEnvio(cnpj, TTipoDocumentoFiscal::tdfNfce);
    EXPECT_EQ(relogio->decorrido.load(), antes);
    EXPECT_EQ(dmGerenciaFilas().cdsUltEnvio.size(), 4u);
    // A second after the last one, the same pair goes at once again.
    relogio->Dormir(std::chrono::milliseconds(1000));
    const int dormidas = relogio->dormidas.load();
    enviar();
    EXPECT_EQ(relogio->dormidas.load(), dormidas);
}

}  // namespace
}  // namespace service
