/*
 * Starts the service, runs it with or without a desktop and takes it down in reverse order.
 * ExecutarServico blocks the stop signals, sets the mode, creates the data module, plugs in the
 * components and then enters one of two loops. Both drive the same TfrmPrincipal: the desktop one
 * through Qt's event loop, the headless one by calling its timers itself. Stop signals are waited
 * for with sigtimedwait, so no signal handler runs.
 */
#include "service/startup/programa_servico.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/ui/janela_progresso.h"
#include "platform/ui/tela.h"
#include "platform/util/log.h"
#include "platform/util/memoria.h"
#include "platform/util/relogio.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "service/decoding/decodificador_requisicao.h"
#include "service/host/principal.h"
#include "service/queues/gerencia_threads.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/requests/gerenciador_requisicao.h"
#include "service/requests/processamento_documento.h"
#include "service/requests/rotas_servico.h"
#include "service/startup/impressoras_sistema.h"
#include "service/startup/sentry_exception_handler.h"
#include "service/terminals/socket_servidor.h"
#include "service/windows/janela_atualizacao.h"
#include "service/windows/janela_exportacao_xml.h"
#include "service/windows/janela_headless.h"
#include "service/windows/janela_principal_qt.h"

namespace service {

namespace {

// One set for both blocking and waiting; a signal that was waited for but not blocked would end
// the process by its default action.
sigset_t sinaisDeParada() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGHUP);
    return s;
}

// Returns 1 when FormCreate refuses to start; FormClose is not called in that case.
int executarHeadless() {
    JanelaHeadless janela;
    TfrmPrincipal frm(janela);
    if (!frm.FormCreate()) return 1;
    sigset_t sinais = sinaisDeParada();
    const auto passo = std::chrono::milliseconds(100);
    auto ultimoLimpa = std::chrono::steady_clock::now();
    while (!janela.Terminar()) {
        timespec espera{0, static_cast<long>(passo.count()) * 1000000L};
        // Serves as signal wait and clock at once: it returns a signal number at once, or -1 after
        // 100 ms, and then the timers below run.
        int sinal = sigtimedwait(&sinais, nullptr, &espera);
        if (sinal > 0) {
            platform::LogInfo(std::string("Sinal recebido (") + strsignal(sinal) +
                              "): finalizando o serviço.");
            frm.teste1Click();
            break;
        }
        frm.tmrConexoesTimer();
        // The steady clock keeps the one-minute interval right when the system time is changed.
        if (std::chrono::steady_clock::now() - ultimoLimpa >= std::chrono::minutes(1)) {
            frm.tmrLimpaMemoriaTimer();
            ultimoLimpa = std::chrono::steady_clock::now();
        }
    }
    frm.FormClose();
    // The exit code is 1 only when the form is ending although the window was not told to finish.
    return frm.Terminando() && !janela.Terminar() ? 1 : 0;
}

int executarDesktop(QApplication& app) {
    JanelaPrincipalQt janela;
    TfrmPrincipal frm(janela);
    // The window is built before the form it serves, so the link back to the form is made here,
    // before FormCreate.
    janela.Conectar(frm);
    if (!frm.FormCreate()) return 1;
    // A signal thread turns SIGTERM/SIGINT into the menu's stop, on the window thread.
    std::jthread vigia([&app, &frm](std::stop_token st) {
        sigset_t sinais = sinaisDeParada();
        while (!st.stop_requested()) {
            timespec espera{0, 200000000L};
            int sinal = sigtimedwait(&sinais, nullptr, &espera);
            if (sinal > 0) {
                // Windows may be touched only on Qt's own thread, so the stop is queued there
                // instead of run on this one.
                QMetaObject::invokeMethod(
                    &app,
                    [&frm] {
                        platform::LogInfo("Sinal recebido: finalizando o serviço.");
                        frm.FormClose();
                        QApplication::quit();
                    },
                    Qt::QueuedConnection);
                return;
            }
        }
    });
    app.exec();
    // The thread notices this within 200 ms and is joined when vigia goes out of scope, which
    // comes before frm is destroyed because vigia was declared later.
    vigia.request_stop();
    // After a signal the queued call has already run FormClose, so it has to bear a second call.
    frm.FormClose();
    return 0;
}

}  // namespace

// Has to run before FormCreate, so that the form finds the routes and factories in place.
void LigarComponentesServico() {
    DefinirListadorImpressoras(ListaImpressorasSistema);
    RegistrarRotasServico();
    auto& c = ComponentesServico();
    // The test is the construction of the repository itself; no query is made here.
    c.testeConexao = [] { TRepositorioDocsFiscaisBD repositorio; };
    c.criarGerenciadorThreads = [] {
        return std::make_unique<GerenciaThreads>(DependenciasFilaServico());
    };
    c.criarServidorSocket = CriarServidorSocket;
    auto& fonte = FonteExportacaoXml();
    fonte.getIdDocsAutorizadosCNPJePeriodo = [](const std::string& cnpj, platform::TDateTime ini,
                                                platform::TDateTime fim) {
        // A repository of its own for each call, released when the call returns.
        TRepositorioDocsFiscaisBD repositorio;
        return repositorio.getIdDocsAutorizadosCNPJePeriodo(cnpj, ini, fim);
    };
    fonte.GeraXMLByID = [](long long id) {
        TGerenciadorRequisicao gerenciador;
        gerenciador.GeraXMLByID(static_cast<int>(id));
    };
}

int ExecutarServico(int argc, char** argv, TTipoTovrin modo) {
    // Stop signals are taken synchronously; block them before any thread exists.
    sigset_t sinais = sinaisDeParada();
    // Threads inherit the mask of their creator, so blocking here keeps the signals pending until
    // sigtimedwait takes them.
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
    // Writing to a socket the peer has closed then fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    platform::ConfigurarMemoria();
    // Stored documents, PDFs and logs hold customers' data: every file and
    // folder the service makes is its owner's and group's only.
    ::umask(027);

    ConfiguraTipoTovrin(modo);
    std::unique_ptr<QApplication> app;
    if (platform::ui::HaDesktop()) {
        app = platform::ui::NovaAplicacao(argc, argv);
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            platform::LogInfo("Área de notificação indisponível: o serviço roda sem janela.");
            // Without a tray the window could not be reached; an empty app selects the headless
            // loop further down.
            app.reset();
        }
    }
    if (app) platform::ui::InstalarJanelaProgresso();
    // A newer version being installed ends this start.
    if (!AtualizacaoPausada() && modo == TTipoTovrin::ttvOffline && ExecutarJanelaAtualizacao())
        return 0;
    try {
        CriarDataModule();
    } catch (const std::exception& e) {
        platform::LogErro(e.what());
        return 1;
    }
    // Owned here, while the data module and the terminate handler hold plain pointers to it.
    std::unique_ptr<TSentryExceptionHandler> reporter;
    if (ModoCloud()) {
        reporter = std::make_unique<TSentryExceptionHandler>(EnderecoSentryModo(modo));
        dmGerenciaFilas().sentryHandler = reporter.get();
        InstalarTratadorExcecoes(reporter.get());
    }
    JanelaPrincipalQt::AbrirExportacaoXml() = AbrirJanelaExportacaoXml;
    LigarComponentesServico();
    int codigo = app ? executarDesktop(*app) : executarHeadless();
    // Both pointers are cleared while the reporter and the data module still exist, hence before
    // LiberarDataModule.
    if (reporter) {
        InstalarTratadorExcecoes(nullptr);
        dmGerenciaFilas().sentryHandler = nullptr;
    }
    LiberarDataModule();
    return codigo;
}

}  // namespace service
