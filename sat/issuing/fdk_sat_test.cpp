/*
 * Drives the SAT component against an emulated device library and compares what the component
 * reports with what the device recorded. The fixture builds a configured component; Controle sets
 * how the emulated device behaves next, Ultima gives the last call it received and Registro its
 * ledger of sales, so a test can tell a sale that was issued from one merely reported. Emulation
 * hooks replace the driver where a test needs an exact reply. Tests at the end work on a bare
 * component with no device: receipts, batches, INI text and start-up errors.
 */
#include "sat/issuing/fdk_sat.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "platform/util/base64.h"
#include "sat/device/emulador_teste.h"

namespace sat {
namespace {

using namespace std::chrono_literals;

// The sale carries no XML declaration and has a non-ASCII letter in xProd, so every test that
// sends it also goes through the step that adds the declaration and keeps the text in UTF-8.
const std::string kVenda =
    "<CFe><infCFe versaoDadosEnt=\"0.08\"><ide><CNPJ>16716114000172</CNPJ><signAC>SGR</signAC>"
    "<numeroCaixa>002</numeroCaixa></ide><emit><CNPJ>14200166000166</CNPJ></emit><det "
    "nItem=\"1\"><prod>"
    "<xProd>Pão de queijo</xProd></prod></det></infCFe></CFe>";

// Fixture whose components share one activation code and one log, so a test can change the code or
// read the log of whatever its components did.
class ComponenteSAT : public teste::EmuladorTeste {
  protected:
    // Configured as the service configures it.
    std::unique_ptr<TFdkSAT> Novo(const std::string& variante = "Emulador") {
        // Model and library name must be set before Inicializar, which raises when no model is
        // defined or the library file is not found.
        auto s = std::make_unique<TFdkSAT>();
        s->Config().infCFe_versaoDadosEnt = 0.08;
        s->Config().SetEhUTF8(true);
        s->ValidarNumeroSessaoResposta = true;
        s->SetModelo(TFdkSATModelo::satDinamico_stdcall);
        s->SetNomeDLL(teste::CaminhoEmulador(variante));
        // The code is read from the fixture at each request, not copied here, so a test that
        // reassigns codigo changes what the next command sends.
        s->OnGetcodigoDeAtivacao = [this](std::string& c) { c = codigo; };
        // Components running in different threads all append to the same log, so the append is
        // locked. Tests read log without the lock, which holds only while no component is at work.
        s->OnGravarLog = [this](const std::string& l, bool& tratado) {
            std::lock_guard g(mLog);
            log += l + "\n";
            tratado = true;
        };
        // The limit also covers waiting for a device held by another command. With thirty
        // components queueing on one device, the last one waits for the other twenty-nine, so a
        // short limit here would fail it as busy.
        s->TempoLimite = 60s;
        s->Inicializar();
        return s;
    }
    // The code the emulated device accepts; another value is answered with 6001.
    std::string codigo = "12345678";
    std::mutex mLog;
    std::string log;
};

// The ledger read and written per call keeps its size as the device's sales
// accumulate: each sale's CF-e and reply live beside it, and every one of them
// is still found by its session.
TEST_F(ComponenteSAT, RegistroNaoCresceComAsVendas) {
    auto s = Novo();
    std::vector<int> sessoes;
    std::uintmax_t depoisDaPrimeira = 0;
    // The size is taken at i = 100, after 101 sales, and compared after 49 more. Even a bare
    // six-digit session number kept per sale would add 49 x 6 = 294 bytes, well over the 64
    // allowed.
    for (int i = 0; i < 150; ++i) {
        s->EnviarDadosVenda(kVenda);
        ASSERT_EQ(s->Resposta.codigoDeRetorno, 6000) << i;
        sessoes.push_back(s->numeroSessao);
        // The last hundred sessions it keeps to spot a repeat fill up first.
        if (i == 100) depoisDaPrimeira = std::filesystem::file_size(registro);
    }
    // Counters may gain a digit; no sale adds a record.
    EXPECT_LT(std::filesystem::file_size(registro), depoisDaPrimeira + 64);
    const auto r = Registro();
    ASSERT_EQ(r["cfes"].size(), 150u);
    // First, middle and last sale. Sale 0 has long left the last hundred sessions, so finding it
    // shows that the lookup does not depend on that list.
    for (int i : {0, 75, 149}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r["cfes"][i]["sessao"], sessoes[i]);
        s->ConsultarNumeroSessao(sessoes[i]);
        EXPECT_EQ(s->Resposta.codigoDeRetorno, 6000);
        EXPECT_EQ(s->CFe.infCFe.ID, r["cfes"][i]["chave"]);
    }
}

// Runs f and returns the text of the component's error. When nothing is raised it returns "(sem
// erro)", so a comparison fails with a readable text; an exception of another type passes through
// and fails the test.
std::string Erro(const std::function<void()>& f) {
    try {
        f();
    } catch (const EFdkSATErro& e) {
        return e.what();
    }
    return "(sem erro)";
}

TEST_F(ComponenteSAT, TodosOsComandosNoEmulador) {
    auto s = Novo();
    EXPECT_EQ(s->ModeloStr(), "Emulador_SAT_Dinamico");
    s->ConsultarSAT();
    EXPECT_EQ(s->Resposta.codigoDeRetorno, 8000);
    EXPECT_EQ(s->Resposta.codigoSEFAZ, 999);
    // The CNPJ goes in with punctuation and must reach the device as its 14 digits. Argument 0 of
    // a recorded call is the session number, which puts the CNPJ at 3.
    s->AtivarSAT(1, "14.200.166/0001-66", 35);
    EXPECT_EQ(s->Resposta.codigoDeRetorno, 4003);
    EXPECT_EQ(Ultima()["argumentos"][3], "14200166000166");
    // The two literals join into one argument of 28 digits: the CNPJ found in the sale's ide group
    // followed by the one in its emit group.
    s->AssociarAssinatura(
        "16716114000172"
        "14200166000166",
        "SGR");
    EXPECT_EQ(s->Resposta.codigoDeRetorno, 13000);

    s->EnviarDadosVenda(kVenda);
    ASSERT_EQ(s->Resposta.codigoDeRetorno, 6000);
    // Copied now because each later command draws a fresh session number into numeroSessao.
    const int sessaoVenda = s->numeroSessao;
    const std::string chave = s->CFe.infCFe.ID;
    EXPECT_EQ(chave, Registro()["cfes"][0]["chave"]);
    EXPECT_EQ(s->CFe.XMLOriginal().rfind("<?xml", 0), 0u);

    // The reply to a session query carries the session asked about, not the query's own, and it
    // loads the sale into CFe again.
    s->ConsultarNumeroSessao(sessaoVenda);
    EXPECT_EQ(s->Resposta.codigoDeRetorno, 6000);
    EXPECT_EQ(s->Resposta.numeroSessao, sessaoVenda);
    EXPECT_EQ(s->CFe.infCFe.ID, chave);
    // Asked before the cancellation, while the sale is still the last fiscal operation.
    s->ConsultarUltimaSessaoFiscal();
    EXPECT_EQ(s->Resposta.numeroSessao, sessaoVenda);

    // Built from the CFe in memory, so it depends on the sale loaded above. The key is sent with
    // the "CFe" prefix, while infCFe.ID holds only the 44 digits.
    s->CancelarUltimaVenda();
    ASSERT_EQ(s->Resposta.codigoDeRetorno, 7000) << s->RespostaComando;
    EXPECT_EQ(Ultima()["argumentos"][2], "CFe" + chave);
    EXPECT_EQ(s->CFeCanc.infCFe.ID.size(), 44u);

    s->ConsultarStatusOperacional();
    EXPECT_EQ(s->Resposta.codigoDeRetorno, 10000);
    EXPECT_EQ(s->Status.NSERIE, "900004019");
    EXPECT_EQ(s->Rede.tipoLan, "DHCP");
    EXPECT_EQ(s->Status.VER_LAYOUT, "00.06");
    EXPECT_EQ(s->Status.LISTA_FINAL, "00000000000000000000000000000000000000000000");
    EXPECT_GT(s->Status.DH_ATUAL, 0);
    EXPECT_GT(s->Status.CERT_VENCIMENTO, s->Status.CERT_EMISSAO);
    // The device's layout "00.06" is returned as 0.06. Zero demands no minimum; 0.08 is above what
    // the device has and raises.
    EXPECT_DOUBLE_EQ(s->VerificarVersaoSAT(0), 0.06);
    EXPECT_EQ(Erro([&] { s->VerificarVersaoSAT(0.08); }),
              "VerificarVersaoSAT: SAT não suporta a versão [0.080000]");

    struct Caso {
        std::function<void()> comando;
        int codigo;
    };
    // Each row pairs a command with the code its reply must carry. The change of activation code
    // stays last: codigo in the fixture remains 12345678, so a command placed after it would still
    // send the old code.
    const std::vector<Caso> casos{
        {[&] { s->AtualizarSoftwareSAT(); }, 14000},
        {[&] { s->BloquearSAT(); }, 16000},
        {[&] { s->DesbloquearSAT(); }, 17000},
        {[&] { s->ComunicarCertificadoICPBRASIL("CERT"); }, 5000},
        {[&] { s->ConfigurarInterfaceDeRede(); }, 12000},
        {[&] { s->TesteFimAFim(kVenda); }, 9000},
        {[&] { EXPECT_NE(s->ExtrairLogsTexto().find("SAT-SEFAZ"), std::string::npos); }, 15000},
        {[&] { s->TrocarCodigoDeAtivacao("", 1, "NOVO1234"); }, 18000},
    };
    for (const auto& c : casos) {
        c.comando();
        EXPECT_EQ(s->Resposta.codigoDeRetorno, c.codigo) << s->RespostaComando;
    }
    EXPECT_EQ(s->CFe.infCFe.ID.size(), 44u);
    // The codes never reach the log.
    EXPECT_EQ(log.find("NOVO1234"), std::string::npos);
    // Shows that the command was logged up to its first argument; without this, the absence of the
    // new code above could simply mean that nothing was written.
    EXPECT_NE(log.find("TrocarCodigoDeAtivacao(1"), std::string::npos);
    EXPECT_TRUE(Registro()["falhas"].empty()) << Registro()["falhas"].dump();
}

TEST_F(ComponenteSAT, VendaPerdidaERecuperadaPelaSuaSessao) {
    // Each form is a different way for the reply to arrive unusable after the device has already
    // issued the sale.
    for (const std::string forma : {"nulo", "vazio", "sem_separador", "campos_inesperados", "curta",
                                    "barra_na_mensagem", "outra_sessao"}) {
        SCOPED_TRACE(forma);
        // Empties the ledger between forms, so that the count of one sale below belongs to this
        // form alone.
        Controle("reiniciar");
        log.clear();
        auto s = Novo();
        // Applies to the next device call only: the sale loses its reply, while the recovery query
        // that follows is answered normally.
        Controle("proxima perder:" + forma);
        s->EnviarDadosVenda(kVenda);
        const auto r = Registro();
        // Issued once, recovered by asking for that session and no other.
        ASSERT_EQ(r["cfes"].size(), 1u);
        const int sessaoVenda = r["cfes"][0]["sessao"];
        EXPECT_EQ(Ultima()["funcao"], "ConsultarNumeroSessao");
        EXPECT_EQ(Ultima()["argumentos"][2], std::to_string(sessaoVenda));
        EXPECT_EQ(s->Resposta.codigoDeRetorno, 6000);
        EXPECT_EQ(s->Resposta.numeroSessao, sessaoVenda);
        EXPECT_EQ(s->CFe.infCFe.ID, r["cfes"][0]["chave"]);
        EXPECT_NE(
            log.find("   Sessao [" + std::to_string(sessaoVenda) + "] recuperada com sucesso"),
            std::string::npos);
        EXPECT_TRUE(r["falhas"].empty()) << r["falhas"].dump();
    }
}

// A reply in the device's 8-bit code page is read by that code page: the
// sale's own reply, with no recovery query.
TEST_F(ComponenteSAT, RespostaEmPaginaDe8BitsEhLida) {
    auto s = Novo();
    Controle("proxima perder:nao_utf8");
    s->EnviarDadosVenda(kVenda);
    // The last call being the sale itself proves that no session query followed.
    EXPECT_EQ(Ultima()["funcao"], "EnviarDadosVenda");
    EXPECT_EQ(s->Resposta.codigoDeRetorno, 6000);
    // The expected text is UTF-8 in this source, so a match means that the 8-bit bytes were
    // converted and not passed on as received.
    EXPECT_NE(s->Resposta.mensagemRetorno.find("É ç"), std::string::npos) << s->RespostaComando;
    EXPECT_EQ(s->CFe.infCFe.ID, Registro()["cfes"][0]["chave"]);
}

TEST_F(ComponenteSAT, RespostaPerdidaSemRecuperacaoNuncaEhSucesso) {
    for (const std::string forma : {"nulo", "curta", "barra_na_mensagem", "outra_sessao"}) {
        SCOPED_TRACE(forma);
        Controle("reiniciar");
        auto s = Novo();
        // Turns off the recovery by session query. An unusable reply must then raise, leave CFe
        // empty and still close the command, so that the component is not stuck waiting.
        s->ValidarNumeroSessaoResposta = false;
        Controle("proxima perder:" + forma);
        EXPECT_THROW(s->EnviarDadosVenda(kVenda), ErroFdkSATSemResposta);
        EXPECT_TRUE(s->CFe.infCFe.ID.empty());
        EXPECT_FALSE(s->AguardandoResposta());
    }
    // Lost again in the recovery: still undecided, one sale on the device.
    auto s = Novo();
    Controle("reiniciar");
    // The two orders queue up: the empty reply meets the sale, the foreign session meets the
    // recovery query it triggers.
    Controle("proxima perder:vazio");
    Controle("proxima perder:outra_sessao");
    std::string erro;
    try {
        s->EnviarDadosVenda(kVenda);
    } catch (const ErroFdkSATSemResposta& e) {
        erro = e.what();
    }
    EXPECT_EQ(Registro()["cfes"].size(), 1u);
    // That reply's session, and the one drawn for the recovery query itself.
    const int consulta = std::stoi(Ultima()["argumentos"][0].get<std::string>());
    // The emulated foreign session is n % 999998 + 1, which always differs from n: 123456 gives
    // 123457 and 999998 wraps to 1. The error names the query's session as the one sent, not the
    // sale's.
    EXPECT_EQ(erro, "ERRO: Sessao retornada pelo SAT [" + std::to_string(consulta % 999998 + 1) +
                        "], diferente da enviada [" + std::to_string(consulta) + "].");
}

TEST_F(ComponenteSAT, RecuperacaoDeSessaoQueODispositivoNuncaViu) {
    auto s = Novo();
    // Emulated sale whose reply carries another session: the device never ran it.
    s->OnEnviarDadosVenda = [](const std::string&, std::string& r) { r = "1|06000|0000|x|||"; };
    std::string sessao;
    // Runs for the sale and again for the recovery query; only the first number, the sale's, is
    // kept.
    s->OnGetNumeroSessao = [&](int& n) {
        if (sessao.empty()) sessao = std::to_string(n);
    };
    const std::string erro = Erro([&] { s->EnviarDadosVenda(kVenda); });
    EXPECT_EQ(erro, "ERRO: SAT nao respondeu a sessao [" + sessao + "]");
    // Only the sale is hooked, so the recovery query does reach the device, and it asks for the
    // sale's session.
    EXPECT_EQ(Ultima()["argumentos"][2], sessao);
    EXPECT_TRUE(Registro()["cfes"].empty());
}

TEST_F(ComponenteSAT, RespostasSemCommitDefinitivasETransitorias) {
    auto s = Novo();
    struct Caso {
        std::string codigo;
        bool transitorio;
        int consulta;  // what the session query then answers
    };
    // 06010 is a decision: the device remembers it and repeats it when the session is queried.
    // 06098 and 06099 decide nothing, so the same query answers 11003.
    for (const Caso& c :
         {Caso{"06010", false, 6010}, Caso{"06098", true, 11003}, Caso{"06099", true, 11003}}) {
        Controle("proxima recusar:" + c.codigo);
        s->EnviarDadosVenda(kVenda);
        const int cod = std::stoi(c.codigo);
        EXPECT_EQ(s->Resposta.codigoDeRetorno, cod);
        EXPECT_EQ(RetornoTransitorio(cod), c.transitorio);
        // Must be saved before the query, which draws its own number into numeroSessao.
        const int sessao = s->numeroSessao;
        s->ConsultarNumeroSessao(sessao);
        EXPECT_EQ(s->Resposta.codigoDeRetorno, c.consulta) << c.codigo;
    }
    EXPECT_TRUE(Registro()["cfes"].empty());
    // Codes ending in 98 or 99 are transient for other commands too, not only for sales.
    for (int cod : {7099, 11098, 4098, 18098}) EXPECT_TRUE(RetornoTransitorio(cod)) << cod;
    for (int cod : {6000, 6010, 7000, 7007, 11003, 0}) EXPECT_FALSE(RetornoTransitorio(cod)) << cod;
}

TEST_F(ComponenteSAT, DispositivoTravadoFicaOcupadoComOResultadoEmAberto) {
    auto a = Novo();
    // Short, because the next call hangs and the test has to sit through the whole limit.
    a->TempoLimite = 200ms;
    Controle("proxima travar");
    std::string texto;
    try {
        a->EnviarDadosVenda(kVenda);
        FAIL();
    } catch (const ErroFdkSATSemResposta& e) {
        // Raised as no reply rather than busy: the sale did go out, so its outcome stays open and
        // the text names the session to query later.
        texto = e.what();
    }
    const int sessao = a->numeroSessao;
    EXPECT_EQ(texto, "SAT ocupado!\r\nAguardando resposta da sessão " + std::to_string(sessao));
    EXPECT_FALSE(a->AguardandoResposta());
    // Shuts the component down while its abandoned call is still inside the library; the device
    // must stay marked as busy all the same.
    a->DesInicializar();

    auto b = Novo();
    b->TempoLimite = 100ms;
    try {
        b->ConsultarSAT();
        FAIL();
    } catch (const ErroFdkSATOcupado& e) {
        // The second component never sent anything, hence the busy error, yet it shows the first
        // one's text because the pending session belongs to the device.
        EXPECT_STREQ(e.what(), texto.c_str());
    }
    Controle("liberar");
    // Waits until the abandoned call has really returned. Without it, the query below could still
    // find the device busy.
    ASSERT_TRUE(b->SATClass().Dispositivo()->AguardarLivre(30s));
    b->TempoLimite = 30s;
    // The sale that went out is found by its session.
    b->ConsultarNumeroSessao(sessao);
    EXPECT_EQ(b->Resposta.codigoDeRetorno, 6000);
    EXPECT_EQ(b->CFe.infCFe.ID, Registro()["cfes"][0]["chave"]);
    EXPECT_TRUE(Registro()["falhas"].empty()) << Registro()["falhas"].dump();
}

TEST_F(ComponenteSAT, ComandoDuranteOutroDoMesmoComponenteFalhaComASessaoPendente) {
    auto s = Novo();
    std::string dentro;
    // Fires when the sale starts waiting and again when it ends. The flag test skips the second
    // time, and Erro never returns an empty text, so the inner command is not repeated.
    s->OnAguardandoRespostaChange = [&] {
        if (s->AguardandoResposta() && dentro.empty()) dentro = Erro([&] { s->ConsultarSAT(); });
    };
    s->EnviarDadosVenda(kVenda);
    // numeroSessao, read after the sale, still equals the session named in the inner error: the
    // refused command drew no number of its own.
    EXPECT_EQ(dentro,
              "SAT ocupado!\r\nAguardando resposta da sessão " + std::to_string(s->numeroSessao));
}

TEST_F(ComponenteSAT, TrintaComponentesAoMesmoTempoUmDeCadaVezNoDispositivo) {
    constexpr int kThreads = 30;
    // Sized beforehand and written by each thread only at its own index, so the results need no
    // lock.
    std::vector<std::string> chaves(kThreads);
    std::vector<int> sessoes(kThreads);
    std::atomic<int> prontos{0};
    {
        // Leaving this block joins the threads; the ledger and both vectors may be read only after
        // that.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                auto s = Novo();
                // Holds every thread until all components are ready, so that the sales really
                // compete for the device.
                ++prontos;
                while (prontos < kThreads) std::this_thread::yield();
                s->EnviarDadosVenda(kVenda);
                chaves[i] = s->CFe.infCFe.ID;
                sessoes[i] = s->numeroSessao;
            });
    }
    const auto r = Registro();
    EXPECT_EQ(r["cfes"].size(), static_cast<std::size_t>(kThreads));
    EXPECT_EQ(std::set<int>(sessoes.begin(), sessoes.end()).size(),
              static_cast<std::size_t>(kThreads));
    for (const auto& c : chaves) EXPECT_EQ(c.size(), 44u);
    EXPECT_TRUE(r["falhas"].empty()) << r["falhas"].dump();
    // Each thread destroys its component on the way out, so every load of the library must have
    // been matched by an unload.
    EXPECT_EQ(r["carregamentos"], r["descarregamentos"]);
}

TEST_F(ComponenteSAT, CodigoDeAtivacaoErradoBloqueiaAposNTentativas) {
    Controle("limite_erros 3");
    auto s = Novo();
    codigo = "00000000";
    // With the limit at 3, these attempts use it up. The fourth sale is refused with 6009 although
    // its code is right, until the device is unblocked.
    for (int i = 0; i < 3; ++i) {
        s->EnviarDadosVenda(kVenda);
        EXPECT_EQ(s->Resposta.codigoDeRetorno, 6001);
    }
    codigo = "12345678";
    s->EnviarDadosVenda(kVenda);
    EXPECT_EQ(s->Resposta.codigoDeRetorno, 6009);
    EXPECT_EQ(MensagemCodigoRetorno(6009), "SAT bloqueado, código de ativação incorreto");
    Controle("desbloquear");
    s->EnviarDadosVenda(kVenda);
    EXPECT_EQ(s->Resposta.codigoDeRetorno, 6000);
}

TEST_F(ComponenteSAT, CancelamentoPeloRelogioDoDispositivo) {
    auto s = Novo();
    s->EnviarDadosVenda(kVenda);
    // The device's clock is moved after the sale, so the sale ages without the test waiting. At
    // 1700 the cancellation still passes; at 3700, set after the second sale, it is refused with
    // 7007.
    Controle("defasagem 1700");
    s->CancelarUltimaVenda();
    EXPECT_EQ(s->Resposta.codigoDeRetorno, 7000);
    s->EnviarDadosVenda(kVenda);
    Controle("defasagem 3700");
    s->CancelarUltimaVenda();
    EXPECT_EQ(s->Resposta.codigoDeRetorno, 7007);
    // A key that is not the last sale's.
    s->CancelarUltimaVenda("CFe" + std::string(44, '1'), "<CFeCanc/>");
    EXPECT_EQ(s->Resposta.codigoDeRetorno, 7002);
}

TEST_F(ComponenteSAT, VendaVaiEmUTF8UmaVez) {
    auto s = Novo();
    const std::string semDeclaracao = kVenda;
    // Byte E3 is the letter ã in ISO-8859-1. The escape ends before "o" only because "o" is not a
    // hex digit; a letter from a to f there would be read as part of it.
    const std::string latin1 =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><CFe><x>P\xE3o</x></CFe>";
    const std::string declarado = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe><x>Pão</x></CFe>";
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // No declaration: one is added. ISO-8859-1: text converted and declaration replaced. Already
    // UTF-8: sent as it is, without a second declaration.
    for (const auto& [entrada, esperado] :
         std::vector<std::pair<std::string, std::string>>{{semDeclaracao, decl + kVenda},
                                                          {latin1, decl + "<CFe><x>Pão</x></CFe>"},
                                                          {declarado, declarado}}) {
        s->EnviarDadosVenda(entrada);
        EXPECT_EQ(Ultima()["argumentos"][2], esperado);
    }
}

TEST_F(ComponenteSAT, ParametrosVaziosFalhamAntesDeSortearSessao) {
    auto s = Novo();
    // Gives a known session number and last device call; both must be unchanged after the
    // refusals, which shows that empty or blank input stops before a number is drawn.
    s->ConsultarSAT();
    const int antes = s->numeroSessao;
    EXPECT_EQ(Erro([&] { s->EnviarDadosVenda("  \r\n"); }),
              "Parâmetro: \"dadosVenda\" não informado");
    EXPECT_EQ(Erro([&] { s->CancelarUltimaVenda("", "x"); }), "Parâmetro: \"chave\" não informado");
    EXPECT_EQ(Erro([&] { s->CancelarUltimaVenda("CFe1", " "); }),
              "Parâmetro: \"dadosCancelamento\" não informado");
    EXPECT_EQ(s->numeroSessao, antes);
    EXPECT_EQ(Ultima()["funcao"], "ConsultarSAT");
}

TEST_F(ComponenteSAT, CFeSalvoAPartePorDonoEGrupo) {
    auto s = Novo();
    s->ConfigArquivos().SalvarCFe = true;
    s->ConfigArquivos().SetPastaCFeVenda(pasta + "Vendas/");
    s->ConfigArquivos().SepararPorCNPJ = true;
    s->EnviarDadosVenda(kVenda);
    const std::string arq =
        pasta + "Vendas/" + s->CFe.Emit.CNPJ + "/AD" + s->CFe.infCFe.ID + ".xml";
    struct stat st {};
    ASSERT_EQ(::stat(arq.c_str(), &st), 0) << arq;
    // The mask drops the file-type bits. What remains is read and write for owner and group,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    int arquivos = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta + "Vendas"))
        arquivos += e.is_regular_file();
    // One sale leaves exactly one file, with no temporary or second copy beside it.
    EXPECT_EQ(arquivos, 1);
    EXPECT_NE(log.find("  Gravando XML Venda recebido: " + arq), std::string::npos);
}

TEST_F(ComponenteSAT, ChaveInvalidaNaRespostaNaoNomeiaArquivo) {
    auto s = Novo();
    s->ConfigArquivos().SalvarCFe = true;
    s->ConfigArquivos().SetPastaCFeVenda(pasta + "Vendas");
    const std::string xml =
        "<?xml version=\"1.0\"?><CFe><infCFe Id=\"CFe../../x\" versao=\"0.08\"></infCFe></CFe>";
    // The session is the right one and the code is success, so the key in the Id is the only
    // reason to refuse. The key becomes part of the file name, so it must be checked before a
    // folder or file is created.
    s->OnEnviarDadosVenda = [&](const std::string&, std::string& r) {
        r = std::to_string(s->numeroSessao) + "|06000|0000|Emitido|||" + platform::Base64(xml);
    };
    EXPECT_THROW(s->EnviarDadosVenda(kVenda), ErroFdkSATSemResposta);
    EXPECT_TRUE(s->CFe.infCFe.ID.empty());
    EXPECT_FALSE(std::filesystem::exists(pasta + "Vendas"));
}

// The key is checked as the reader reads it: an Id in apostrophes is the
// document's own key.
TEST_F(ComponenteSAT, ChaveEntreApostrofosEhAceita) {
    auto s = Novo();
    std::string xml = teste::Amostra("cfe/cfe-sat-0.08.xml");
    const auto p = xml.find("Id=\"CFe");
    ASSERT_NE(p, std::string::npos);
    // p is at the "I" of Id=, so p + 3 is the opening quote; the next double quote from p + 4 on
    // closes the attribute.
    xml[p + 3] = '\'';
    xml[xml.find('"', p + 4)] = '\'';
    s->OnEnviarDadosVenda = [&](const std::string&, std::string& r) {
        r = std::to_string(s->numeroSessao) + "|06000|0000|Emitido|||" + platform::Base64(xml);
    };
    s->EnviarDadosVenda(kVenda);
    EXPECT_EQ(s->CFe.infCFe.ID, "35210814200166000166599000238700000482452078");
}

TEST_F(ComponenteSAT, StatusDeVinteESeteCamposETempoDaVendaNoLog) {
    auto s = Novo();
    s->OnConsultaStatusOperacional = [&](std::string& r) {
        r = std::to_string(s->numeroSessao) +
            "|10000|Resposta com "
            "Sucesso|||900003522|DHCP|192.168.000.100|00:07:25:15:14:cd|255.255.255.000|"
            "192.168.000.001|192.168.000.001|000.000.000.000|NAO_CONECTADO|BAIXO|1870127104|"
            "1174929408|"
            "20150922165839|01.00.00|0.07|35150908723218000186599000040190000723645630|0000|"
            "20150919233139|"
            "20150905|20200905|20250101|BLOQUEIO_SEFAZ";
    };
    s->ConsultarStatusOperacional();
    // With 27 fields there is none for LISTA_FINAL, which comes out empty while the later fields
    // still reach their own members: 20150919233139 becomes 19/09/2015 23:31:39, and 20150905,
    // with no time, is that day at midnight.
    EXPECT_EQ(s->Resposta.RetornoLst.size(), 27u);
    EXPECT_EQ(s->Status.LISTA_FINAL, "");
    EXPECT_EQ(s->Status.STATUS_LAN, TFdkSATStatusLan::lanNAO_CONECTADO);
    EXPECT_EQ(s->Status.NIVEL_BATERIA, TFdkSATNivelBateria::batBAIXO);
    EXPECT_DOUBLE_EQ(s->Status.DH_CFe, platform::EncodeDateTime(2015, 9, 19, 23, 31, 39));
    EXPECT_DOUBLE_EQ(s->Status.DH_ULTIMA, platform::EncodeDate(2015, 9, 5));
    EXPECT_DOUBLE_EQ(s->Status.CERT_VENCIMENTO, platform::EncodeDate(2025, 1, 1));
    EXPECT_EQ(s->Status.ESTADO_OPERACAO, TFdkSATEstadoOperacao::opBLOQUEIO_SEFAZ);
    s->EnviarDadosVenda(kVenda);
    EXPECT_TRUE(std::regex_search(
        log, std::regex("\n  Tempo de Processamento: [0-9]+,[0-9]{3} segundos\n")));
}

TEST_F(ComponenteSAT, GanchosDeEmulacaoEMensagemDaSefaz) {
    auto s = Novo();
    std::vector<std::pair<int, std::string>> sefaz;
    s->OnMensagemSEFAZ = [&](int c, const std::string& m) { sefaz.emplace_back(c, m); };
    // The hook's reply takes the place of the driver call but is decoded like a device's, so its
    // fourth and fifth fields reach OnMensagemSEFAZ. The session is already drawn when the hook
    // runs.
    s->OnConsultarSAT = [&](std::string& r) {
        r = std::to_string(s->numeroSessao) + "|08000|Em operação|12|Aviso";
    };
    EXPECT_NE(s->ConsultarSAT().find("|08000|Em operação"), std::string::npos);
    ASSERT_EQ(sefaz.size(), 1u);
    EXPECT_EQ(sefaz[0], std::make_pair(12, std::string("Aviso")));
    // Null means that no call reached the device.
    EXPECT_EQ(Ultima(), nullptr);
    // An empty hook reply falls through to the device.
    s->OnConsultarSAT = [](std::string&) {};
    s->ConsultarSAT();
    EXPECT_EQ(Ultima()["funcao"], "ConsultarSAT");
}

TEST_F(ComponenteSAT, BibliotecaSemAUltimaSessaoFiscal) {
    // This library lacks one function, yet Inicializar accepts it: the error comes only from the
    // command that needs the function, and the component keeps working afterwards.
    auto s = Novo("EmuladorSemUltimaSessao");
    EXPECT_EQ(Erro([&] { s->ConsultarUltimaSessaoFiscal(); }),
              "Erro ao carregar a função: ConsultarUltimaSessaoFiscal na Biblioteca: " +
                  teste::CaminhoEmulador("EmuladorSemUltimaSessao"));
    EXPECT_FALSE(s->AguardandoResposta());
    s->ConsultarSAT();
    EXPECT_EQ(s->Resposta.codigoDeRetorno, 8000);
}

class ExtratoTeste : public TFdkSATExtratoClass {
  public:
    void ImprimirExtrato(TCFe* c) override {
        chamadas.push_back(c ? "venda com documento" : "venda");
    }
    void ImprimirExtratoResumido(TCFe*) override { chamadas.push_back("resumido"); }
    void ImprimirExtratoCancelamento(TCFe*, TCFeCanc*) override {
        chamadas.push_back("cancelamento");
    }
    std::vector<std::string> chamadas;
};

TEST(ComponenteSATConfiguracao, ExtratoLoteValidacaoEEmail) {
    TFdkSAT s;
    EXPECT_EQ(Erro([&] { s.ImprimirExtrato(); }), "Nenhum componente \"FdkSATExtrato\" associado");
    {
        // The receipt component dies before the SAT component, which must then drop its pointer
        // rather than keep one to a destroyed object.
        ExtratoTeste e;
        s.SetExtrato(&e);
        EXPECT_EQ(e.FdkSAT(), &s);
        EXPECT_EQ(Erro([&] { s.ImprimirExtrato(); }), "Nenhum CFe carregado na memória");
        EXPECT_EQ(Erro([&] { s.ImprimirExtratoCancelamento(); }),
                  "Nenhum CFeCanc ou CFe carregado na memória");
        // A key is enough for CFe to count as loaded, for the sale's receipt and the
        // cancellation's alike. The print then gets no document, hence "venda".
        s.CFe.infCFe.ID = std::string(44, '1');
        s.ImprimirExtrato();
        s.ImprimirExtratoCancelamento();
        EXPECT_EQ(e.chamadas, (std::vector<std::string>{"venda", "cancelamento"}));
    }
    // The receipt freed: the link is gone.
    EXPECT_EQ(s.Extrato(), nullptr);

    const std::string pasta = testes::PastaTemporaria();
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // LerLoteCFe opens it.
    std::ofstream(pasta + "lote.xml")
        << "<LoteCFe>" << teste::Amostra("cfe/cfe-sat-0.07.xml") << "\n"
        << teste::Amostra("cfe/cfe-sat-0.08.xml") << "</LoteCFe>";
    s.ConfigArquivos().SetPastaCFeVenda(pasta + "Vendas");
    ASSERT_TRUE(s.LerLoteCFe(pasta + "lote.xml", true));
    ASSERT_EQ(s.LoteCFe.Count(), 2);
    EXPECT_EQ(s.LoteCFe[1].infCFe.ID, "35210814200166000166599000238700000482452078");
    EXPECT_TRUE(std::filesystem::exists(
        pasta + "Vendas/AD35210814200166000166599000238700000482452078.xml"));
    std::ofstream(pasta + "nada.xml") << "<CFe/>";
    EXPECT_FALSE(s.LerLoteCFe(pasta + "nada.xml"));
    // A file with no batch also clears the list left by the previous one.
    EXPECT_EQ(s.LoteCFe.Count(), 0);
    std::filesystem::remove_all(pasta);

    std::string msg;
    // The schema setting is checked before the data, so the blank sale is reported only once
    // ArqSchema is set.
    EXPECT_EQ(Erro([&] { s.ValidarDadosVenda("<CFe/>", msg); }), "Config.ArqSchema não informado");
    s.Config().ArqSchema = "CfeSat.xsd";
    EXPECT_EQ(Erro([&] { s.ValidarDadosVenda(" ", msg); }),
              "Parâmetro: \"dadosVenda\" não informado");
    EXPECT_EQ(Erro([&] { s.EnviarEmail("a@b.com", "CF-e", {"Segue"}); }),
              "Componente FdkMail não associado");
}

TEST(ComponenteSATConfiguracao, CFeEmTextoIni) {
    TFdkSAT s;
    s.CFe.SetXMLString(teste::Amostra("cfe/cfe-sat-0.08.xml"));
    const std::string ini = s.GerarCFeIni();
    for (const char* trecho :
         {"[infCFe]\nID=35210814200166000166599000238700000482452078\nVersaoDadosEnt=0.08\nversao="
          "0.08\n",
          "\n\n[Identificacao]\ncUF=35\n", "dEmi=12/08/2021\nhEmi=15:45:40\n",
          "\n[Emitente]\nCNPJ=14200166000166\n", "cRegTrib=3\ncRegTribISSQN=1\nindRatISSQN=S\n",
          "\n[Produto001]\ncProd=00026\n", "xProd=Produto com ST\n", "\n[ICMS001]\n",
          "\n[pag001]\ncMP=01\n", "\n[DadosAdicionais]\n"})
        EXPECT_NE(ini.find(trecho), std::string::npos) << trecho << "\n" << ini.substr(0, 600);
    // Sections are separated by one blank line, never two.
    EXPECT_EQ(ini.find("\n\n\n"), std::string::npos);

    // Read back, the sale writes the same XML, and the same INI again.
    TCFe lido;
    ASSERT_TRUE(lido.LoadFromIni(ini));
    EXPECT_EQ(lido.GerarXML(true), s.CFe.GerarXML(true));
    TFdkSAT outro;
    outro.CFe = lido;
    EXPECT_EQ(outro.GerarCFeIni(), ini);

    // The older files' aliases; the items end at the code "FIM".
    ASSERT_TRUE(
        lido.LoadFromIni("[Identificacao]\nCodigo=123\n[Emitente]\nRazao=Loja Ltda\n"
                         "[Produto001]\nCodigo=A1\nValorUnitario=2,50\n"
                         "[Produto002]\nCodigo=FIM\n[Produto003]\nCodigo=A3\n"
                         "[Pagto001]\ncMP=03\nvMP=2,50\n"));
    EXPECT_EQ(lido.ide.cNF, 123);
    EXPECT_EQ(lido.Emit.xNome, "Loja Ltda");
    // Three product sections, one item: the second ends the list with "FIM", so the third is not
    // read.
    ASSERT_EQ(lido.Det.Count(), 1);
    EXPECT_EQ(lido.Det[0].Prod.vUnCom.ParaTexto(2), "2.50");
    ASSERT_EQ(lido.Pagto.Count(), 1);
    EXPECT_EQ(lido.Pagto[0].cMP, dfe::TCodigoMP::mpCartaodeCredito);
}

TEST(ComponenteSATConfiguracao, ModeloNomeDaBibliotecaEInicializacao) {
    TFdkSAT s;
    EXPECT_EQ(Erro([&] { s.Inicializar(); }), "Modelo de SAT não definido");
    EXPECT_EQ(Erro([&] { s.ConsultarSAT(); }), "FdkSAT não foi inicializado corretamente");
    EXPECT_EQ(Erro([&] { s.SetModelo(TFdkSATModelo::mfe_Integrador_XML); }),
              "Componente FdkIntegrador não atribuido a FdkSAT");
    // Blanks around the name are trimmed, and a name ending in "/" is taken as a folder to which
    // the default SAT.so is added.
    s.SetNomeDLL(" /opt/sat/ ");
    EXPECT_EQ(s.NomeDLL(), "/opt/sat/SAT.so");
    s.SetModelo(TFdkSATModelo::satDinamico_stdcall);
    s.SetNomeDLL("");
    // No library for the model: refused before any loading.
    EXPECT_EQ(Erro([&] { s.Inicializar(); }), "Arquivo não encontrado: SAT.so");
    EXPECT_FALSE(s.Inicializado());
    EXPECT_EQ(MensagemCodigoRetorno(9099), "Erro desconhecido Informar o ");
    EXPECT_EQ(MensagemCodigoRetorno(1234), "");
    EXPECT_EQ(MensagemCodigoRetorno(0), "");
    int codigos = 0;
    // Counts the codes from 0 to 19999 that have a text, so adding or removing a table entry in
    // that range means changing the expected 100.
    for (int c = 0; c < 20000; ++c) codigos += !MensagemCodigoRetorno(c).empty();
    EXPECT_EQ(codigos, 100);
}

}  // namespace
}  // namespace sat
