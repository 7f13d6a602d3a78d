/*
 * Checks terminal registration, SAT configuration, login and the client summary against the
 * fixture's database file. The repositories do the writing and Direta() then reads the tables, so
 * stored columns are checked as well as returned values. Tests that depend on the software house
 * call Modo before registering, because CNPJ_SH is stored only in the cloud modes.
 */
#include "service/repositories/repositorio_terminais.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "service/repositories/repositorio_configuracao.h"
#include "service/repositories/repositorio_registro.h"
#include "service/repositories/repositorio_teste.h"
#include "service/text/cifra_segredos.h"

namespace service {
namespace {

constexpr const char* kEmitente = "11222333000181";
constexpr const char* kSH = "99888777000166";

using Terminais = teste::BancoRepositorio;

TEST_F(Terminais, RegistroSubstituiOIdAntigoEONovo) {
    TRepositorioTerminaisBD repo(conexoes.get());
    repo.RegistraTerminal(kSH, kEmitente, "T1", "Caixa 1", "10.0.0.1", "");
    repo.RegistraTerminal(kSH, "44555666000177", "T2", "Outro", "10.0.0.9", "");
    // Gives T2 a configuration, so that the NULL checks below prove the new registration dropped
    // it.
    repo.ConfiguraSat("44555666000177", "T2", TModelosSat::tmsEmulador, "123456789", "ASSIN");
    // Old id T1 and new id T2 both exist, and T2 belongs to another emitter. Both rows are deleted
    // and one is inserted, hence the single row expected.
    repo.RegistraTerminal(kSH, kEmitente, "T2", "Caixa 2", "10.0.0.2", "T1");
    const auto linhas = Direta().Consultar("SELECT * FROM TERMINAIS");
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0].Texto("ID_TERMINAL"), "T2");
    EXPECT_EQ(linhas[0].Texto("CNPJ_EMITENTE"), kEmitente);
    EXPECT_EQ(linhas[0].Texto("NOME_TERMINAL"), "Caixa 2");
    EXPECT_TRUE(linhas[0].Nulo("MODELO_SAT"));
    EXPECT_TRUE(linhas[0].Nulo("COD_ATIVACAO_SAT"));
    EXPECT_FALSE(linhas[0].Nulo("DATA_CADASTRO"));
    EXPECT_TRUE(linhas[0].Nulo("CNPJ_SH"));  // OFFLINE

    // Without an old id only an earlier row of the same id goes.
    repo.RegistraTerminal(kSH, kEmitente, "T3", "Caixa 3", "10.0.0.3", "");
    repo.RegistraTerminal(kSH, kEmitente, "T3", "Caixa 3b", "10.0.0.3", "");
    // T2 from above and one T3: the second registration of T3 replaced the first.
    EXPECT_EQ(Direta().Consultar("SELECT * FROM TERMINAIS").size(), 2u);
}

TEST_F(Terminais, LoginComDadosDoSatEDosLogos) {
    // A cloud mode is needed so that kSH is stored with the terminal; login builds the logo's file
    // name from that column.
    Modo(TTipoTovrin::ttvServerTestes);
    TRepositorioTerminaisBD repo(conexoes.get());
    EXPECT_FALSE(repo.LoginTerminal("NAO-EXISTE", 5).LoginSucesso);

    repo.RegistraTerminal(kSH, kEmitente, "T1", "Caixa 1", "10.0.0.1", "");
    auto t = repo.LoginTerminal("T1", 42);
    EXPECT_TRUE(t.LoginSucesso);
    // Nothing has been configured yet, so the NULL model reads as unknown; the logo file does not
    // exist yet either.
    EXPECT_EQ(t.SAT.Identificador, TModelosSat::tmsDesconhecido);
    EXPECT_EQ(t.handle, 42);
    EXPECT_TRUE(t.logo_SW_House.empty());

    repo.ConfiguraSat(kEmitente, "T1", TModelosSat::tmsTancaTS_1000, "cod-ativacao",
                      "ASSINATURA-AC");
    const auto l = Direta().ConsultarPrimeira("SELECT * FROM TERMINAIS WHERE ID_TERMINAL = 'T1'");
    EXPECT_EQ(l->Inteiro("MODELO_SAT"), static_cast<int>(TModelosSat::tmsTancaTS_1000));
    // Read from the table because login returns the code already decrypted.
    EXPECT_TRUE(SegredoCifrado(l->Texto("COD_ATIVACAO_SAT")));

    TRepositorioConfiguracaoBD config(conexoes.get());
    TDocumentoFiscalXML logo;
    // Has to match the terminal's software house: in a cloud mode, login would not find logo
    // parameters stored under another one.
    logo.cnpj_SH = kSH;
    for (auto [nome, valor] : {std::pair{"LOGO", "iVBORw0KGgo="}, std::pair{"FORMATO", "PNG"}}) {
        auto p = std::make_unique<TParametro>();
        p->CNPJ_Emitente = kEmitente;
        // Login asks for this type and for the group LOGO_EMITENTE; a logo stored under another
        // type would stay unseen.
        p->Tipo = TTipoDocumentoFiscal::tdfSat;
        p->Grupo = "LOGO_EMITENTE";
        p->Nome_Parametro = nome;
        p->Valor_Parametro = valor;
        logo.vListaParam.push_back(std::move(p));
    }
    config.RegistraParametroBD(logo);
    std::filesystem::create_directories(pasta + "ClientConnectupdate");
    // The length is given because the bytes include a zero, where a string built from the pointer
    // alone would end after eight bytes.
    const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
    // The temporary stream closes at the end of the statement, so the bytes are on file before
    // login reads them.
    std::ofstream(pasta + "ClientConnectupdate/" + kSH + ".png", std::ios::binary) << png;

    t = repo.LoginTerminal("T1", 43);
    EXPECT_TRUE(t.LoginSucesso);
    EXPECT_EQ(t.cnpj, kEmitente);
    EXPECT_EQ(t.id_terminal, "T1");
    EXPECT_EQ(t.SAT.Identificador, TModelosSat::tmsTancaTS_1000);
    EXPECT_EQ(t.SAT.Cod_AtivacaoSat, "cod-ativacao");
    EXPECT_EQ(t.SAT.AssinaturaSat, "ASSINATURA-AC");
    EXPECT_EQ(t.SAT.vLogoSAT, "iVBORw0KGgo=");
    EXPECT_EQ(t.SAT.vFormatoLogo, "PNG");
    // Ten bytes in Base64: the first nine give twelve characters, and the last one, 0xFF, gives
    // "/w==".
    EXPECT_EQ(t.logo_SW_House, "iVBORw0KGgoA/w==");

    const auto dados = repo.GetDadosTerminal(kEmitente, "T1");
    EXPECT_EQ(dados.SAT.Cod_AtivacaoSat, "cod-ativacao");
    repo.LimpaConfiguraSat(kEmitente, "T1");
    // The row still exists after the clearing; only its device data is gone.
    t = repo.LoginTerminal("T1", 44);
    EXPECT_EQ(t.SAT.Identificador, TModelosSat::tmsDesconhecido);
    EXPECT_EQ(t.SAT.Cod_AtivacaoSat, "");
}

TEST_F(Terminais, NaNuvemUmaSoftwareHouseNaoTomaOTerminalDeOutra) {
    Modo(TTipoTovrin::ttvServer);
    TRepositorioTerminaisBD repo(conexoes.get());
    repo.RegistraTerminal(kSH, kEmitente, "T1", "Caixa 1", "10.0.0.1", "");
    EXPECT_THROW(repo.RegistraTerminal("55444333000122", kEmitente, "T1", "Intruso", "1.1.1.1", ""),
                 std::runtime_error);
    // T9 is free but the old id T1 belongs to kSH. Without a check on the old id, the DELETE would
    // remove another software house's terminal.
    EXPECT_THROW(
        repo.RegistraTerminal("55444333000122", kEmitente, "T9", "Intruso", "1.1.1.1", "T1"),
        std::runtime_error);
    // The unchanged row shows that both refusals came before the DELETE.
    const auto linhas = Direta().Consultar("SELECT * FROM TERMINAIS");
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0].Texto("NOME_TERMINAL"), "Caixa 1");
    EXPECT_EQ(linhas[0].Texto("CNPJ_SH"), kSH);
    // Its own software house may register it again.
    repo.RegistraTerminal(kSH, kEmitente, "T1", "Caixa 1b", "10.0.0.1", "");
    EXPECT_EQ(
        Direta().ConsultarPrimeira("SELECT NOME_TERMINAL FROM TERMINAIS")->Texto("NOME_TERMINAL"),
        "Caixa 1b");
}

TEST_F(Terminais, ResumoPorIpENomeDoComputador) {
    TRepositorioRegistroBD repo(conexoes.get());
    repo.RegistraResumo("10.0.0.1", "<resumo><nome_pc>CAIXA01</nome_pc><n>1</n></resumo>");
    repo.RegistraResumo("10.0.0.1", "<resumo><nome_pc>CAIXA01</nome_pc><n>2</n></resumo>");
    repo.RegistraResumo("10.0.0.2", "<resumo><nome_pc>CAIXA01</nome_pc><n>3</n></resumo>");
    // Without nome_pc the row is stored under an empty computer name.
    repo.RegistraResumo("10.0.0.3", "<resumo><n>4</n></resumo>");
    const auto linhas = Direta().Consultar("SELECT * FROM RESUMO_CLIENTE ORDER BY IP");
    // Four calls and one replacement leave three rows; ordering by IP fixes which index holds
    // which.
    ASSERT_EQ(linhas.size(), 3u);
    EXPECT_EQ(linhas[0].Texto("DADOS"), "<resumo><nome_pc>CAIXA01</nome_pc><n>2</n></resumo>");
    EXPECT_EQ(linhas[1].Texto("IP"), "10.0.0.2");
    EXPECT_EQ(linhas[2].Texto("PC_NAME"), "");
}

}  // namespace
}  // namespace service
