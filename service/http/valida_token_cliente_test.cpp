/*
 * Exercises the credential check at three levels: the shipped lists and their nesting, the
 * overload that reads the current mode, and the lists read from an ini file. The mode cases take
 * their pairs from the shipped lists by position, so reordering those lists can break them.
 */
#include "service/http/valida_token_cliente.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "service/core/svc_dfe_util.h"
#include "tests/support/processo.h"

namespace service {
namespace {

TEST(ValidaTokenCliente, ListasPadraoEncaixadas) {
    auto l = CredenciaisPadrao();
    EXPECT_EQ(l.serverTestes.size(), 8u);
    EXPECT_EQ(l.server.size(), 7u);
    EXPECT_EQ(l.padrao.size(), 5u);
    for (const auto& p : l.server)
        EXPECT_TRUE(ValidaTokenCliente(l.serverTestes, p.first, p.second));
    for (const auto& p : l.padrao) EXPECT_TRUE(ValidaTokenCliente(l.server, p.first, p.second));
    for (const auto& p : l.padrao) {
        EXPECT_EQ(p.first.size(), 14u);
        EXPECT_EQ(p.second.size(), 32u);
    }
}

TEST(ValidaTokenCliente, CasosPorModo) {
    const auto l = CredenciaisPadrao();
    // The first two pairs of padrao must share one CNPJ with different tokens; the cases below use
    // them to show that either token is accepted for it.
    const auto& [cnpjDuplo, token1] = l.padrao[0];
    const auto& token2 = l.padrao[1].second;
    ASSERT_EQ(l.padrao[1].first, cnpjDuplo);
    const auto& [outroCnpj, outroToken] = l.padrao[2];
    // The last pair of the longest list has to be missing from server and padrao, since the same
    // pair is expected to pass in one mode and fail in two.
    const auto& soTestes = l.serverTestes.back();
    std::string maiusculo = token1;
    for (char& c : maiusculo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    struct Caso {
        TTipoTovrin modo;
        std::string cnpj, token;
        bool aceito;
    } casos[] = {
        {TTipoTovrin::ttvOffline, cnpjDuplo, token1, true},
        {TTipoTovrin::ttvOffline, cnpjDuplo, token2, true},
        {TTipoTovrin::ttvOffline, outroCnpj, outroToken, true},
        {TTipoTovrin::ttvOffline, cnpjDuplo, outroToken, false},  // another house's token
        {TTipoTovrin::ttvOffline, cnpjDuplo, maiusculo, false},   // case counts
        {TTipoTovrin::ttvOffline, cnpjDuplo, token1 + " ", false},
        {TTipoTovrin::ttvOffline, "", "", false},
        {TTipoTovrin::ttvServerTestes, soTestes.first, soTestes.second, true},
        {TTipoTovrin::ttvServer, soTestes.first, soTestes.second, false},
        {TTipoTovrin::ttvOffline, soTestes.first, soTestes.second, false},
        {TTipoTovrin::ttvServer, cnpjDuplo, token2, true},
    };
    for (const auto& c : casos) {
        // The two-argument overload takes no list, so the mode has to be set before each call.
        ConfiguraTipoTovrin(c.modo);
        EXPECT_EQ(ValidaTokenCliente(c.cnpj, c.token), c.aceito)
            << TipoTovrinParaString(c.modo) << " " << c.cnpj << " " << c.token;
    }
}

TEST(ValidaTokenCliente, ArquivoSubstituiAsListasQueTraz) {
    std::string pasta = testes::PastaTemporaria();
    // The stream is a temporary: it is closed at the end of this statement, so the file is
    // complete before it is read.
    std::ofstream(pasta + "Credenciais.ini")
        << "[PADRAO]\na = 11222333000181 abcdef0123456789abcdef0123456789\n"
           "b = 11222333000181 00000000000000000000000000000000\n";
    auto l = LerCredenciais(pasta + "Credenciais.ini", CredenciaisPadrao());
    ASSERT_EQ(l.padrao.size(), 2u);
    EXPECT_TRUE(ValidaTokenCliente(l.padrao, "11222333000181", "00000000000000000000000000000000"));
    EXPECT_EQ(l.server.size(), 7u);
    auto semArquivo = LerCredenciais(pasta + "nao-existe.ini", CredenciaisPadrao());
    EXPECT_EQ(semArquivo.padrao.size(), 5u);
    std::filesystem::remove_all(pasta);
}

}  // namespace
}  // namespace service
