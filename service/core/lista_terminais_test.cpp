/*
 * These tests cover the SAT model table and the terminal helpers that store its identifiers. The
 * model tests compare lookups with literal expected values and walk the numeric range past both
 * ends. The terminal tests log terminals in through the public functions, then check both what the
 * readers return and what is left in the data module's tables. The queue test follows requests
 * from insertion to removal, and its steps depend on their order, since reading an answered
 * request deletes it.
 */
#include "service/core/lista_terminais.h"

#include <gtest/gtest.h>

#include "service/core/modelos_sat.h"
#include "service/core/pasta_teste.h"

namespace service {
namespace {

// Checks a sample of rows: development and production models, both inactive ones, and 10, which
// has no row and must come back as tmsDesconhecido.
TEST(ModelosSat, TabelaDosModelos) {
    struct Caso {
        int id;
        TModelosSat modelo;
        const char* marca;
        const char* nomeModelo;
        TAmbiente ambiente;
        const char* cnpjSH;  // "X": the caller's
        const char* emitFixo;
        bool ativo;
    } casos[] = {
        {1, TModelosSat::tmsEmulador, "Emulador", "Emulador", TAmbiente::tamHomologacao,
         "11111111111111", "11111111111111", true},
        {2, TModelosSat::tmsElginLinkerIIDev, "Elgin", "Linker II - Desenvolvedor",
         TAmbiente::tamHomologacao, "16716114000172", "14200166000166", true},
        {3, TModelosSat::tmsElginLinkerII, "Elgin", "Linker II ", TAmbiente::tamProducao, "X", "",
         true},
        {6, TModelosSat::tmsDimepProd, "Dimep", "Genérico", TAmbiente::tamProducao,
         "16716114000172", "", true},
        {10, TModelosSat::tmsDesconhecido, "Desconhecido", "", TAmbiente::tamDesconhecido, "", "",
         true},
        {16, TModelosSat::tmsBematech_RB2000, "Bematech", "RB-2000", TAmbiente::tamProducao, "X",
         "", false},
        {17, TModelosSat::tmsBematech_GO, "Bematech", "GO", TAmbiente::tamProducao, "X", "", false},
        {21, TModelosSat::tmsControlIDSATIDDev, "Control ID", "SAT ID", TAmbiente::tamHomologacao,
         "16716114000172", "08238299000129", true},
        {25, TModelosSat::tmsMFeDev, "MFe SDK", "MFe SDK", TAmbiente::tamHomologacao,
         "10615281000140", "14200166000166", true},
        {26, TModelosSat::tmsMFeProd, "MFe Ce", "MFe Ce", TAmbiente::tamProducao, "X", "", true},
    };
    for (const auto& c : casos) {
        TSatInfo sat;
        // A leftover value proves that the fixed emitter is overwritten even for models whose own
        // value is empty.
        sat.cnpj_emit_fixo = "lixo";
        // The activation code belongs to the caller's configuration, so the lookup must leave it
        // alone; the last check in the loop confirms it.
        sat.Cod_AtivacaoSat = "mantido";
        // "X" stands for the caller's CNPJ: it must appear for model 3 but not for model 6, which
        // is a production model with a software house of its own.
        getModeloSatporIdenficador("X", static_cast<TModelosSat>(c.id), sat);
        EXPECT_EQ(sat.Identificador, c.modelo) << c.id;
        EXPECT_EQ(sat.MarcaSat, c.marca) << c.id;
        EXPECT_EQ(sat.ModeloSat, c.nomeModelo) << c.id;
        EXPECT_EQ(sat.Ambiente, c.ambiente) << c.id;
        EXPECT_EQ(sat.cnpj_SH, c.cnpjSH) << c.id;
        EXPECT_EQ(sat.cnpj_emit_fixo, c.emitFixo) << c.id;
        EXPECT_EQ(sat.Ativado, c.ativo) << c.id;
        EXPECT_EQ(sat.Cod_AtivacaoSat, "mantido");
    }
    // The description is not part of the case table, so one model is checked separately.
    TSatInfo sat;
    getModeloSatporIdenficador("X", TModelosSat::tmsTancaTS_2000, sat);
    EXPECT_EQ(sat.Descricao, "Sat Fiscal Touch TS-2000");
}

TEST(ModelosSat, IdentificadoresEBibliotecas) {
    // Fixes the application folder so that the expected library paths can be written as literals;
    // it is unset at the end so that later tests do not inherit it.
    setenv("TOVRIN_HOME", "/opt/tovrin", 1);
    // 0 and 27 lie just outside the valid range and test both limits.
    for (int i = 0; i <= 27; ++i) {
        const TModelosSat m = ModeloSatporIdentificador(i);
        // 10 counts as known here: its number converts both ways and it has a library, although it
        // has no row in the model table.
        const bool conhecido = i >= 1 && i <= 26 && i != 16 && i != 17;
        EXPECT_EQ(m, conhecido ? static_cast<TModelosSat>(i) : TModelosSat::tmsDesconhecido) << i;
        // 27 names no model, so it is only tried in the number-to-model direction.
        if (i <= 26) {
            EXPECT_EQ(ModeloSatParaString(static_cast<TModelosSat>(i)),
                      conhecido ? std::to_string(i) : "0")
                << i;
        }
    }
    // The round trip loses an inactive model on purpose: tmsBematech_GO gives "0", and 0 gives
    // tmsDesconhecido.
    EXPECT_EQ(
        ModeloSatporIdentificador(std::stoi(ModeloSatParaString(TModelosSat::tmsBematech_GO))),
        TModelosSat::tmsDesconhecido);
    EXPECT_EQ(GetDLLPorModeloSAT(TModelosSat::tmsEmulador), "/opt/tovrin/sat/Emulador.so");
    EXPECT_EQ(GetDLLPorModeloSAT(TModelosSat::tmsTancaMDK1000),
              "/opt/tovrin/sat/Tanca_MDK_1000.so");
    // Both MFe models share one library, in the mfe folder instead of sat.
    EXPECT_EQ(GetDLLPorModeloSAT(TModelosSat::tmsMFeDev), "/opt/tovrin/mfe/mfe.so");
    EXPECT_EQ(GetDLLPorModeloSAT(TModelosSat::tmsMFeProd), "/opt/tovrin/mfe/mfe.so");
    // Inactive and unknown models have no library, and the empty path tells the caller so.
    EXPECT_EQ(GetDLLPorModeloSAT(TModelosSat::tmsBematech_RB2000), "");
    EXPECT_EQ(GetDLLPorModeloSAT(TModelosSat::tmsBematech_GO), "");
    EXPECT_EQ(GetDLLPorModeloSAT(TModelosSat::tmsDesconhecido), "");
    unsetenv("TOVRIN_HOME");
}

class ListaTerminais : public teste::PastaAplicacao {
  protected:
    // Builds a complete login record. Name and address derive from id and handle, so that a test
    // can tell which terminal a row came from. Impressoras stays unset, as for a client that sends
    // no list.
    static TDadosTerminal terminal(const std::string& id, const std::string& cnpj,
                                   long long handle) {
        TDadosTerminal t;
        t.id_terminal = id;
        t.cnpj = cnpj;
        t.handle = handle;
        t.Nome_terminal = "PC-" + id;
        t.ip_terminal = "10.0.0." + std::to_string(handle);
        t.SAT.Identificador = TModelosSat::tmsElginSmart;
        t.SAT.Cod_AtivacaoSat = "12345678";
        t.SAT.AssinaturaSat = "ASSINATURA";
        t.versao_client = "1.2.3";
        return t;
    }
};

// A second login with the same id must refresh the row, not add another.
TEST_F(ListaTerminais, LoginRepetidoAtualizaAMesmaLinha) {
    TDadosTerminal t = terminal("T1", "11222333000181", 5);
    t.Impressoras = std::vector<std::string>{"EPSON", "TOVRIN"};
    AdicionaTerminalListaConexao(t);
    // A reconnection brings a new socket handle, and the row must follow it, or the terminal could
    // no longer be reached or removed by handle.
    t.handle = 9;
    t.Impressoras.reset();  // no list sent: the stored printers stay
    AdicionaTerminalListaConexao(t);
    auto& tabela = dmGerenciaFilas().cdsSockConexoes;
    ASSERT_EQ(tabela.size(), 1u);
    EXPECT_EQ(tabela[0].handle, 9);
    EXPECT_TRUE(tabela[0].registrado);
    // 8 is the stored number of tmsElginSmart; reading the row back below turns it into the model
    // again.
    EXPECT_EQ(tabela[0].modelo_sat, 8);

    TDadosTerminal lido;
    // The row holds version "1.2.3", but this reader does not copy it, so the marker must survive.
    lido.versao_client = "intocado";
    RetornaDadosTerminalLogado("T1", lido);
    EXPECT_EQ(lido.handle, 9);
    EXPECT_EQ(lido.id_terminal, "T1");
    EXPECT_EQ(lido.cnpj, "11222333000181");
    EXPECT_EQ(lido.Nome_terminal, "PC-T1");
    EXPECT_EQ(lido.SAT.Identificador, TModelosSat::tmsElginSmart);
    EXPECT_EQ(lido.SAT.Cod_AtivacaoSat, "12345678");
    EXPECT_EQ(lido.versao_client, "intocado");
    ASSERT_TRUE(lido.Impressoras);
    // The names come from the first login and have passed through the joined text and back.
    EXPECT_EQ(*lido.Impressoras, (std::vector<std::string>{"EPSON", "TOVRIN"}));
}

TEST_F(ListaTerminais, TerminalDesconhecidoDevolveIdZero) {
    AdicionaTerminalListaConexao(terminal("T1", "11222333000181", 5));
    // The record starts with another terminal's data, which shows that the identifying fields are
    // cleared when the search fails.
    TDadosTerminal lido = terminal("velho", "99", 77);
    RetornaDadosTerminalLogado("T2", lido);
    EXPECT_EQ(lido.id_terminal, "0");
    EXPECT_EQ(lido.handle, 0);
    EXPECT_TRUE(lido.cnpj.empty());
    EXPECT_TRUE(lido.ip_terminal.empty());
    EXPECT_TRUE(lido.Nome_terminal.empty());
}

// The terminal of the other emitter sits between the two matches, so the test covers both
// filtering and order.
TEST_F(ListaTerminais, ListaPorEmitenteEmOrdemDaTabela) {
    AdicionaTerminalListaConexao(terminal("A", "11222333000181", 1));
    AdicionaTerminalListaConexao(terminal("B", "99888777000166", 2));
    AdicionaTerminalListaConexao(terminal("C", "11222333000181", 3));
    TListaDadosTerminal lista = RetornaListaConexaoSock("11222333000181");
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[0].id_terminal, "A");
    EXPECT_EQ(lista[1].id_terminal, "C");
    EXPECT_EQ(lista[1].ip_terminal, "10.0.0.3");
    EXPECT_EQ(lista[1].versao_client, "1.2.3");
    // The list is present but empty, because the row's printer text is empty.
    ASSERT_TRUE(lista[1].Impressoras);
    EXPECT_TRUE(lista[1].Impressoras->empty());
    EXPECT_TRUE(RetornaListaConexaoSock("00000000000000").empty());
    // The queries only read: all three rows are still there.
    EXPECT_EQ(dmGerenciaFilas().cdsSockConexoes.size(), 3u);
}

// A and B share handle 7, so one call must remove both and leave C on handle 8.
TEST_F(ListaTerminais, FecharSocketRemoveTodasAsLinhasDoHandle) {
    AdicionaTerminalListaConexao(terminal("A", "11222333000181", 7));
    AdicionaTerminalListaConexao(terminal("B", "11222333000181", 7));
    AdicionaTerminalListaConexao(terminal("C", "11222333000181", 8));
    RemoveHandleConexao(7);
    auto& tabela = dmGerenciaFilas().cdsSockConexoes;
    ASSERT_EQ(tabela.size(), 1u);
    EXPECT_EQ(tabela[0].id_terminal, "C");
}

TEST_F(ListaTerminais, FilaDeRequisicoesDoTerminal) {
    TDocumentoFiscalXML doc;
    doc.cnpj = "11222333000181";
    doc.vDadosTerminal = terminal("T1", doc.cnpj, 4);
    doc.vDadosTerminal.REQ.requisicao = "<configurasat/>";
    // The same record is queued twice; the entries differ only by id, so nothing is merged.
    const int id1 = AdicionaRequisicaoTerminalFila(doc);
    const int id2 = AdicionaRequisicaoTerminalFila(doc);
    EXPECT_GT(id2, id1);

    // Reading a request that is still "A" leaves it queued, which allows a waiting caller to poll.
    auto pendente = BuscaRequisicaoTerminalFila(id1);
    EXPECT_EQ(pendente->vDadosTerminal.REQ.statusProcessamento, "A");
    EXPECT_EQ(pendente->vDadosTerminal.REQ.id_requisicao, id1);
    EXPECT_EQ(pendente->vDadosTerminal.REQ.requisicao, "<configurasat/>");
    EXPECT_EQ(pendente->vDadosTerminal.id_terminal, "T1");
    EXPECT_EQ(pendente->vDadosTerminal.handle, 4);
    EXPECT_EQ(pendente->cnpj, doc.cnpj);

    // An answer for an id that was never issued must not reach the other entries; id1 is answered
    // only by the next call.
    RegistraProcessamentoTerminalFila(id1 + 1000, "ignorado");
    RegistraProcessamentoTerminalFila(id1, "<retorno>ok</retorno>");
    // This read returns the answer and removes the entry, so it can succeed only once.
    auto respondido = BuscaRequisicaoTerminalFila(id1);
    EXPECT_EQ(respondido->vDadosTerminal.REQ.statusProcessamento, "F");
    EXPECT_EQ(respondido->vDadosTerminal.REQ.resposta, "<retorno>ok</retorno>");

    // Read once answered: the entry is gone, the other one stays.
    auto depois = BuscaRequisicaoTerminalFila(id1);
    // An empty status is how a caller recognises that the id is no longer queued.
    EXPECT_TRUE(depois->vDadosTerminal.REQ.statusProcessamento.empty());
    EXPECT_TRUE(depois->cnpj.empty());
    ASSERT_EQ(dmGerenciaFilas().cdsFilaProcessosSock.size(), 1u);
    // id2 was never answered, so no read would have removed it; it has to be dropped explicitly.
    RemoveRequisicaoTerminalFila(id2);
    EXPECT_TRUE(dmGerenciaFilas().cdsFilaProcessosSock.empty());
}

// Needs no fixture, because the record lives in a variable of its own and not in the data module.
// The value stays set for later tests in the same process.
TEST(TerminalLogado, CopiaGuardada) {
    TDadosTerminal t;
    t.id_terminal = "T9";
    t.SAT.Cod_AtivacaoSat = "abc";
    DefinirTerminalLogado(t);
    EXPECT_EQ(TerminalLogado().id_terminal, "T9");
    EXPECT_EQ(TerminalLogado().SAT.Cod_AtivacaoSat, "abc");
}

}  // namespace
}  // namespace service
