/*
 * Runs the SAT drivers against emulator libraries that keep a ledger of what reaches them.
 * Typically a test gives a DonoTeste the library path, activation code, session number and time
 * limit, passes it to a TFdkSATDinamico_stdcall, binds the exports with Inicializar and then
 * issues commands. Registro and Ultima read the ledger back, so the checks rest on what crossed
 * the library boundary and not only on what the driver returned. Tests of hangs and aborts script
 * the emulator through Controle before the call that is to go wrong. The closing tests exercise
 * the device lock and the session numbers without loading a library.
 */
#include "sat/device/sat_class.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "platform/util/relogio.h"
#include "sat/device/dispositivo_sat.h"
#include "sat/device/emulador_teste.h"
#include "sat/device/sat_erro.h"

namespace sat {
namespace {

using namespace std::chrono_literals;

// An owner with plain public fields, so a test can change the code, session or limit between two
// commands on the same driver and see the next call pick the new value up.
class DonoTeste : public DonoSAT {
  public:
    explicit DonoTeste(std::string nome) : nome_(std::move(nome)) {}
    std::string GetNomeDLL() const override { return nome_; }
    std::string GetcodigoDeAtivacao() override { return codigo; }
    int GetnumeroSessao() const override { return sessao; }
    std::chrono::milliseconds TempoLimiteComando() const override { return limite; }
    std::string ConfigEmitCNPJ() const override { return {}; }
    std::string GetNomeModeloCFe() const override { return "CFe"; }
    void CalcPathEvento(std::string&, const std::string&, TDateTime) override {}
    void DefinirXmlSignLib(dfe::TSSLXmlSignLib) override {}

    std::string codigo = "12345678";
    int sessao = 0;
    // Long enough that an ordinary command should not time out; tests about waiting put their own
    // limit here before the call.
    std::chrono::milliseconds limite = 60s;

  private:
    std::string nome_;
};

class DriverSAT : public teste::EmuladorTeste {};

// Returns the text of an EFdkSATErro, or "(sem erro)" when f finishes, so a missing error shows up
// as a text mismatch. An exception of an unrelated type is not caught here and fails the test.
std::string Mensagem(const std::function<void()>& f) {
    try {
        f();
    } catch (const EFdkSATErro& e) {
        return e.what();
    }
    return "(sem erro)";
}

// Each row pairs a command with the arguments the export must receive, without the session number,
// which the loop puts in front. AtivarSAT is the second row, so the ledger must show 102, 1, the
// code, the CNPJ and 35.
TEST_F(DriverSAT, CadaExportacaoRecebeOsArgumentosNaOrdemDoContrato) {
    DonoTeste dono(teste::CaminhoEmulador());
    TFdkSATDinamico_stdcall d(&dono);
    d.Inicializar();
    struct Caso {
        std::function<void()> chamar;
        const char* funcao;
        std::vector<std::string> argumentos;
    };
    // The expected lists are built before any command runs, so they hold the initial code even
    // though the last two rows change dono.codigo.
    const std::string cod = dono.codigo;
    const std::vector<Caso> casos{
        {[&] { d.AssociarAssinatura("1111111111111122222222222222", "ASSIN"); },
         "AssociarAssinatura",
         {cod, "1111111111111122222222222222", "ASSIN"}},
        {[&] { d.AtivarSAT(1, "22222222222222", 35); },
         "AtivarSAT",
         {"1", cod, "22222222222222", "35"}},
        {[&] { d.AtualizarSoftwareSAT(); }, "AtualizarSoftwareSAT", {cod}},
        {[&] { d.BloquearSAT(); }, "BloquearSAT", {cod}},
        {[&] { d.CancelarUltimaVenda("CFe123", "<CFeCanc/>"); },
         "CancelarUltimaVenda",
         {cod, "CFe123", "<CFeCanc/>"}},
        {[&] { d.ComunicarCertificadoICPBRASIL("CERT"); },
         "ComunicarCertificadoICPBRASIL",
         {cod, "CERT"}},
        {[&] { d.ConfigurarInterfaceDeRede("<config/>"); },
         "ConfigurarInterfaceDeRede",
         {cod, "<config/>"}},
        {[&] { d.ConsultarNumeroSessao(4321); }, "ConsultarNumeroSessao", {cod, "4321"}},
        {[&] { d.ConsultarSAT(); }, "ConsultarSAT", {}},
        {[&] { d.ConsultarStatusOperacional(); }, "ConsultarStatusOperacional", {cod}},
        {[&] { d.DesbloquearSAT(); }, "DesbloquearSAT", {cod}},
        {[&] { d.EnviarDadosVenda("<CFe>á</CFe>"); }, "EnviarDadosVenda", {cod, "<CFe>á</CFe>"}},
        {[&] { d.ExtrairLogs(); }, "ExtrairLogs", {cod}},
        {[&] { d.TesteFimAFim("<CFe/>"); }, "TesteFimAFim", {cod, "<CFe/>"}},
        // The new code goes twice, as its confirmation.
        {[&] { d.TrocarCodigoDeAtivacao("87654321", 2, "NOVO1234"); },
         "TrocarCodigoDeAtivacao",
         {"87654321", "2", "NOVO1234", "NOVO1234"}},
        // An empty code argument sends the owner's code; by now it is the new one.
        {[&] {
             dono.codigo = "NOVO1234";
             d.TrocarCodigoDeAtivacao("", 1, "OUTRO567");
         },
         "TrocarCodigoDeAtivacao",
         {"NOVO1234", "1", "OUTRO567", "OUTRO567"}},
        {[&] {
             // DonoSAT offers no way to set the code, so the driver cannot store the one it has
             // just changed; the row does it by hand, as the owner would.
             dono.codigo = "OUTRO567";
             d.ConsultarUltimaSessaoFiscal();
         },
         "ConsultarUltimaSessaoFiscal",
         {"OUTRO567"}},
    };
    int sessao = 100;
    for (const auto& c : casos) {
        // A fresh number for each call, 101 to 117 over the seventeen rows, because the emulator
        // records a repeated session as a failure and the final check wants none.
        dono.sessao = ++sessao;
        c.chamar();
        const auto ultima = Ultima();
        std::vector<std::string> esperado{std::to_string(sessao)};
        esperado.insert(esperado.end(), c.argumentos.begin(), c.argumentos.end());
        EXPECT_EQ(ultima["funcao"], c.funcao);
        EXPECT_EQ(ultima["argumentos"].get<std::vector<std::string>>(), esperado) << c.funcao;
    }
    EXPECT_TRUE(Registro()["falhas"].empty()) << Registro()["falhas"].dump();
}

// Each refusal must carry its exact message and leave the first entry point unbound, so a failed
// Inicializar does not look like a loaded driver.
TEST_F(DriverSAT, BibliotecaAusenteVaziaOuSemCaminhoCompletoERecusadaAntesDeCarregar) {
    struct Caso {
        std::string nome;
        std::string mensagem;
    };
    const std::vector<Caso> casos{
        {pasta + "sat/Nenhum.so", "Arquivo não encontrado: " + pasta + "sat/Nenhum.so"},
        // dlopen("") would hand back the program itself.
        {"", "Erro ao carregar a função: AssociarAssinatura na Biblioteca: "},
        // A bare name would go through the library search path.
        {"Emulador.so", "Arquivo não encontrado: Emulador.so"},
        {"sat/../Emulador.so", "Arquivo não encontrado: sat/../Emulador.so"},
    };
    for (const auto& c : casos) {
        DonoTeste dono(c.nome);
        TFdkSATDinamico_stdcall d(&dono);
        EXPECT_EQ(Mensagem([&] { d.Inicializar(); }), c.mensagem);
        EXPECT_EQ(d.PontoDeEntrada(0), nullptr);
    }
    // A file that is not a library names the first export.
    std::ofstream(pasta + "falsa.so") << "nada";
    DonoTeste dono(pasta + "falsa.so");
    TFdkSATDinamico_stdcall d(&dono);
    EXPECT_EQ(Mensagem([&] { d.Inicializar(); }),
              "Erro ao carregar a função: AssociarAssinatura na Biblioteca: " + pasta + "falsa.so");
}

// Entry 14 is the last mandatory export and entry 15 the optional one. Inicializar must succeed
// with 15 unbound, and the error is raised only when ConsultarUltimaSessaoFiscal is called.
TEST_F(DriverSAT, ExportacaoOpcionalAusenteSoFalhaNoSeuComando) {
    DonoTeste dono(teste::CaminhoEmulador("EmuladorSemUltimaSessao"));
    TFdkSATDinamico_stdcall d(&dono);
    d.Inicializar();
    EXPECT_NE(d.PontoDeEntrada(14), nullptr);
    EXPECT_EQ(d.PontoDeEntrada(15), nullptr);
    dono.sessao = 7;
    EXPECT_NE(d.ConsultarSAT().find("|08000|"), std::string::npos);
    dono.sessao = 8;
    EXPECT_EQ(Mensagem([&] { d.ConsultarUltimaSessaoFiscal(); }),
              "Erro ao carregar a função: ConsultarUltimaSessaoFiscal na Biblioteca: " +
                  dono.GetNomeDLL());
    // The newest ledger entry is still the call of session 7, which shows that the failing command
    // of session 8 never entered the library.
    EXPECT_EQ(Ultima("EmuladorSemUltimaSessao")["funcao"], "ConsultarSAT");
}

// EnviarDadosVenda is mandatory, so its absence is reported by Inicializar itself and names that
// export, long before a sale is attempted.
TEST_F(DriverSAT, ExportacaoObrigatoriaAusenteImpedeAInicializacao) {
    DonoTeste dono(teste::CaminhoEmulador("EmuladorSemEnvio"));
    TFdkSATDinamico_stdcall d(&dono);
    EXPECT_EQ(Mensagem([&] { d.Inicializar(); }),
              "Erro ao carregar a função: EnviarDadosVenda na Biblioteca: " + dono.GetNomeDLL());
}

// Two drivers open the same library; closing one must clear its own entry points without pulling
// the library from under the other. The inner block destroys all three drivers before the load and
// unload counts are compared.
TEST_F(DriverSAT, DesinicializarEsvaziaOsPontosEDescarregaPeloProprioHandle) {
    {
        DonoTeste dono(teste::CaminhoEmulador());
        TFdkSATDinamico_stdcall a(&dono);
        TFdkSATDinamico_stdcall b(&dono);
        a.Inicializar();
        b.Inicializar();
        a.DesInicializar();
        for (std::size_t i = 0; i < kExportacoesSAT.size(); ++i)
            EXPECT_EQ(a.PontoDeEntrada(i), nullptr);
        // b's handle still holds the library: its call works.
        dono.sessao = 31;
        // The session number comes back padded with zeros to six digits, so 31 is looked for as
        // 000031.
        EXPECT_NE(b.ConsultarSAT().find("000031|08000|"), std::string::npos);
        a.Inicializar();
        EXPECT_NE(a.PontoDeEntrada(11), nullptr);
        // A link to the same file is the same device, with the same lock.
        std::filesystem::create_symlink(teste::CaminhoEmulador(), pasta + "ligacao.so");
        DonoTeste porLigacao(pasta + "ligacao.so");
        TFdkSATDinamico_stdcall c(&porLigacao);
        c.Inicializar();
        // Compares the shared pointers themselves: both drivers must hold the very same
        // DispositivoSAT object, since two objects would mean two locks for one device.
        EXPECT_EQ(c.Dispositivo(), a.Dispositivo());
    }
    const auto r = Registro();
    // Holds only once every handle is closed, including the one a reopened after its
    // DesInicializar; a leaked handle would leave more loads than unloads.
    EXPECT_EQ(r["carregamentos"], r["descarregamentos"]);
    EXPECT_GE(r["carregamentos"].get<int>(), 1);
    EXPECT_TRUE(r["falhas"].empty()) << r["falhas"].dump();
}

TEST_F(DriverSAT, DriverBaseENaoImplementadoEDonoObrigatorio) {
    DonoTeste dono("");
    TFdkSATClass base(&dono);
    // A text literal selects the std::string overload, which wraps it in a shared pointer and
    // forwards to the virtual method, so this also covers the forwarding.
    EXPECT_EQ(Mensagem([&] { base.EnviarDadosVenda("x"); }),
              "Procedure: EnviarDadosVenda \r\n não implementada para o SAT: Não "
              "Definido\r\n\r\nAjude no "
              "desenvolvimento do FdkSAT. \r\nAcesse nosso Forum em: https://forum.tovrin.com.br");
    // The base Inicializar goes through LoadDLLFunctions, so that is the name reported. The first
    // 29 characters end just after the carriage return that follows the name.
    EXPECT_EQ(Mensagem([&] { base.Inicializar(); }).substr(0, 29),
              "Procedure: LoadDLLFunctions \r");
    EXPECT_EQ(Mensagem([] { TFdkSATDinamico_stdcall d(nullptr); }),
              "Essa Classe deve ser instanciada por TFdkSAT");
}

// Follows one hung sale from start to end: the caller gets its time-out, the device stays busy for
// everybody, and once the call returns the device serves again and the sale is found in the
// ledger.
TEST_F(DriverSAT, ChamadaQueNaoVoltaDeixaODispositivoOcupadoSemPrenderQuemChamou) {
    DonoTeste dono(teste::CaminhoEmulador());
    dono.limite = 200ms;
    TFdkSATDinamico_stdcall a(&dono);
    a.Inicializar();
    // Must come before the sale, since it scripts the next call that enters the emulator.
    Controle("proxima travar");
    dono.sessao = 4242;
    std::string texto;
    try {
        a.EnviarDadosVenda("<CFe><infCFe/></CFe>");
        FAIL() << "a chamada travada voltou";
    } catch (const ErroFdkSATSemResposta& e) {
        texto = e.what();
    }
    EXPECT_EQ(texto, "SAT ocupado!\r\nAguardando resposta da sessão 4242");
    // Unloaded while the call is still inside: the call keeps its reference.
    a.DesInicializar();

    // Busy at once, however long another caller would wait: that call may
    // never come back.
    EXPECT_EQ(ChamadasSATAbandonadas(), 1);
    DonoTeste outro(teste::CaminhoEmulador());
    // If the busy device were waited for, the test would stall here for ten minutes; an immediate
    // ErroFdkSATOcupado is what lets it go on.
    outro.limite = 600s;
    outro.sessao = 5151;
    TFdkSATDinamico_stdcall b(&outro);
    b.Inicializar();
    EXPECT_THROW(b.ConsultarSAT(), ErroFdkSATOcupado);
    // Only the address matters: it identifies who asks for the device, and Liberar is later given
    // the same pointer.
    int quem = 0;
    EXPECT_THROW(b.Dispositivo()->Reservar(&quem, 600s), ErroFdkSATOcupado);

    Controle("liberar");
    // The hung call needs a moment to leave the library after being released. The checks below
    // hold only when it has left, hence ASSERT and not EXPECT.
    ASSERT_TRUE(b.Dispositivo()->AguardarLivre(30s));
    EXPECT_EQ(ChamadasSATAbandonadas(), 0);
    outro.limite = 30s;
    EXPECT_NE(b.ConsultarSAT().find("005151|08000"), std::string::npos);
    const auto r = Registro();
    // The hung sale was committed: a session query will find it.
    ASSERT_EQ(r["cfes"].size(), 1u);
    EXPECT_EQ(r["cfes"][0]["sessao"], 4242);
    EXPECT_TRUE(r["sessoes"].contains("4242"));
    EXPECT_TRUE(r["falhas"].empty()) << r["falhas"].dump();
}

// Thirty drivers, each with its own owner and handle, send a sale at once. The emulator records
// overlapping calls and repeated sessions, so an empty failure list proves that the lock kept them
// apart.
TEST_F(DriverSAT, TrintaThreadsAoMesmoTempoSaoAtendidasUmaDeCadaVez) {
    constexpr int kThreads = 30;
    std::vector<std::string> respostas(kThreads);
    std::atomic<int> prontos{0};
    {
        // The threads join when this vector is destroyed at the end of the block, so respostas is
        // complete before it is read. Each thread writes only its own element, which needs no
        // lock.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                DonoTeste dono(teste::CaminhoEmulador());
                TFdkSATDinamico_stdcall d(&dono);
                d.Inicializar();
                auto disp = d.Dispositivo();
                // Counted after loading, and everyone spins until all thirty are ready, so the
                // threads compete for the device and not for the library load.
                ++prontos;
                while (prontos < kThreads) std::this_thread::yield();
                // Reserved under the owner's address before the session number is drawn and held
                // until the answer is in, so number and sale form one step that no other thread
                // can split.
                disp->Reservar(&dono, 60s);
                dono.sessao = SortearNumeroSessao();
                respostas[i] = d.EnviarDadosVenda("<CFe><infCFe/></CFe>");
                disp->Liberar(&dono);
            });
    }
    std::set<std::string> sessoes;
    for (const auto& r : respostas) {
        EXPECT_NE(r.find("|06000|"), std::string::npos) << r;
        // The text before the first bar is the session number; a set of thirty proves that no two
        // answers share one.
        sessoes.insert(r.substr(0, r.find('|')));
    }
    EXPECT_EQ(sessoes.size(), static_cast<std::size_t>(kThreads));
    const auto r = Registro();
    EXPECT_EQ(r["cfes"].size(), static_cast<std::size_t>(kThreads));
    EXPECT_TRUE(r["falhas"].empty()) << r["falhas"].dump();
}

// The abort kills only the forked child. The parent then reads the ledger the child left, where
// the sale of session 77 must already stand.
TEST_F(DriverSAT, AbortarRegistraAVendaAntesDeTerminarOProcesso) {
    // Forked in place, so the child writes the same ledger.
    GTEST_FLAG_SET(death_test_style, "fast");
    Controle("proxima abortar");
    EXPECT_DEATH(
        {
            DonoTeste dono(teste::CaminhoEmulador());
            TFdkSATDinamico_stdcall d(&dono);
            d.Inicializar();
            dono.sessao = 77;
            d.EnviarDadosVenda("<CFe/>");
        },
        "");
    const auto r = Registro();
    ASSERT_EQ(r["cfes"].size(), 1u);
    EXPECT_EQ(r["cfes"][0]["sessao"], 77);
}

// The audits that the tests above find clean do see a caller at fault.
TEST_F(DriverSAT, EmuladorAcusaDuasChamadasDentroESessaoRepetida) {
    // Opens the library directly, bypassing the driver and its device lock, because through them
    // two calls could not be inside at once.
    void* h = dlopen(teste::CaminhoEmulador().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr);
    auto consultar = reinterpret_cast<const char* (*)(int)>(dlsym(h, "ConsultarSAT"));
    auto inspecao = reinterpret_cast<const char* (*)(const char*)>(dlsym(h, "EmuladorInspecao"));
    Controle("proxima travar");
    std::jthread travada([&] { consultar(5); });
    // Inside, and past taking its scripted hang.
    while (std::string(inspecao("dentro")) != "1" || !Registro()["roteiro"].empty())
        std::this_thread::yield();
    // One call that breaks both rules: session 5 is still inside the library, and its number is
    // being used again. The ledger lists the overlap first, then the repetition.
    consultar(5);
    Controle("liberar");
    travada.join();
    const auto falhas = Registro()["falhas"].get<std::vector<std::string>>();
    EXPECT_EQ(falhas, (std::vector<std::string>{"duas chamadas ao mesmo tempo: ConsultarSAT",
                                                "sessão repetida: 5"}));
    // Only after the join, since the thread was running code that belongs to this library.
    dlclose(h);
}

// A signature that is not UTF-8 goes into the ledger replaced, and the
// ledger's lock is given back: the next call is answered.
TEST_F(DriverSAT, AssinaturaNaoUtf8NaoPrendeORegistro) {
    DonoTeste dono(teste::CaminhoEmulador());
    TFdkSATDinamico_stdcall d(&dono);
    d.Inicializar();
    dono.sessao = 31;
    // The bytes C9 C7 are invalid UTF-8: C9 opens a two-byte sequence, and C7 is outside the 80 to
    // BF range that must follow.
    d.AssociarAssinatura("1671611400017214200166000166", "ASSINATURA \xC9\xC7 DO AC");
    std::promise<std::string> resposta;
    auto futura = resposta.get_future();
    // Detached so that a call stuck on the ledger's lock shows up as a failed 30-second wait;
    // joining the thread would hang the whole test run.
    std::thread([&d, &dono, p = std::move(resposta)]() mutable {
        dono.sessao = 32;
        p.set_value(d.ConsultarSAT());
    }).detach();
    ASSERT_EQ(futura.wait_for(30s), std::future_status::ready) << "registro preso";
    EXPECT_NE(futura.get().find("000032|08000"), std::string::npos);
}

// A stop wakes the caller of a call that never came back and whoever waits
// for the device, and no wait begins after it.
TEST_F(DriverSAT, ParadaAcordaQuemEsperaODispositivo) {
    // The stop holds for the whole process and is not undone here, so it runs in a forked child
    // and leaves the other tests their waits.
    GTEST_FLAG_SET(death_test_style, "fast");
    Controle("proxima travar");
    EXPECT_EXIT(
        {
            DonoTeste dono(teste::CaminhoEmulador());
            DonoTeste outro(teste::CaminhoEmulador());
            dono.sessao = 41;
            outro.sessao = 42;
            TFdkSATDinamico_stdcall a(&dono);
            TFdkSATDinamico_stdcall b(&outro);
            a.Inicializar();
            b.Inicializar();
            std::atomic<int> acordados{0};
            std::thread ta([&] {
                // This caller is inside the hung call and must be woken as unanswered, while the
                // second one, which never got the device, must be told it is busy. With limits of
                // 60 seconds, finishing within 20 shows that the stop woke them and not the
                // time-out.
                try {
                    a.EnviarDadosVenda("<CFe><infCFe/></CFe>");
                } catch (const ErroFdkSATSemResposta&) {
                    ++acordados;
                }
            });
            while (Exportacao("Emulador", "EmuladorInspecao", "dentro") != "1")
                std::this_thread::yield();
            std::thread tb([&] {
                try {
                    b.ConsultarSAT();
                } catch (const ErroFdkSATOcupado&) {
                    ++acordados;
                }
            });
            const auto inicio = std::chrono::steady_clock::now();
            EncerrarEsperasSAT();
            ta.join();
            tb.join();
            bool depois = false;
            try {
                // A command issued after the stop must be refused too, not start a new wait.
                b.ConsultarSAT();
            } catch (const ErroFdkSATOcupado&) {
                depois = true;
            }
            const bool rapido = std::chrono::steady_clock::now() - inicio < 20s;
            std::fflush(nullptr);
            // The library's thread stays inside the hung call: leave at once.
            _exit(acordados == 2 && depois && rapido ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The device's time-out is real time: a test clock that runs a thousand
// times faster leaves it whole (a lower bound only, which no load breaks).
TEST(DispositivoSAT, TempoLimiteNaoSegueORelogioDeTeste) {
    platform::DefinirRelogio(std::make_shared<platform::RelogioSistema>(0.001));
    // A path no other test uses gives this test a device of its own, so no earlier reservation can
    // disturb the timing.
    const auto dispositivo = DispositivoSAT::Do("/tempo-limite-real/Emulador.so");
    int dono = 0, outro = 0;
    dispositivo->Reservar(&dono, 1s);
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_THROW(dispositivo->Reservar(&outro, 300ms), ErroFdkSATOcupado);
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 300ms);
    dispositivo->Liberar(&dono);
    EXPECT_NO_THROW(dispositivo->Reservar(&outro, 300ms));
    dispositivo->Liberar(&outro);
    // The clock is shared by the process, so the replacement is removed before other tests run.
    platform::DefinirRelogio(nullptr);
}

TEST(SessoesSAT, NuncaZeroNemUmaDasUltimasCem) {
    std::vector<int> ultimas;
    for (int i = 0; i < 20000; ++i) {
        const int n = SortearNumeroSessao();
        ASSERT_GT(n, 0);
        ASSERT_LE(n, 999999);
        // Looks back over at most the last hundred draws: with 250 numbers drawn it compares from
        // index 150 on, and with fewer than 101 from the start.
        for (std::size_t j = ultimas.size() > 100 ? ultimas.size() - 100 : 0; j < ultimas.size();
             ++j)
            ASSERT_NE(ultimas[j], n);
        ultimas.push_back(n);
    }
}

TEST(SessoesSAT, NuncaUmaDasEvitadas) {
    std::vector<int> evitar;
    for (int n = 1; n <= 999998; ++n)
        if (n != 424242 && n != 515151) evitar.push_back(n);
    // Just two draws, because the generator also avoids its recent numbers and each of the two
    // permitted ones can serve only once.
    for (int i = 0; i < 2; ++i) {
        const int n = SortearNumeroSessao(evitar);
        EXPECT_TRUE(n == 424242 || n == 515151) << n;
    }
}

}  // namespace
}  // namespace sat
