/*
 * Brings the service up and takes it down. FormCreate runs the checks, waits for the database,
 * then starts the servers and last the thread manager; a failure at any step shows a message, asks
 * the application to end and returns false. FormClose asks every part to stop, waits for running
 * work and only then frees them. Optional parts come from ComponentesServico, which must be filled
 * before FormCreate. The window is held by reference and must outlive this object, since the
 * destructor still writes to it.
 */
#include "service/host/principal.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/util/data_hora.h"
#include "platform/util/log.h"
#include "platform/util/relogio.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/segundo_plano.h"
#include "service/core/svc_dfe_util.h"

namespace service {

using namespace std::chrono_literals;

// Created on the first call and shared by the whole process; callers change it through the
// returned reference.
FabricasComponentes& ComponentesServico() {
    static FabricasComponentes c;
    return c;
}

// Takes the number between the first slash and the first colon. For "host/3055:/dados/DFE.FDB" the
// slash is at 4 and the colon at 9, so the 4 characters from 5 give 3055. A bare path, a missing
// definition or a number that isn't positive falls through to 3050.
int PortaServidorBanco() {
    if (DataModuleCriado()) {
        if (auto* def = dmGerenciaFilas().Conexoes().Definicao("Firebird_Pooled")) {
            auto it = def->parametros.find("Database");
            if (it != def->parametros.end()) {
                const std::string& banco = it->second;
                auto barra = banco.find('/');
                auto doisPontos = banco.find(':');
                if (barra != std::string::npos && doisPontos != std::string::npos &&
                    barra < doisPontos && barra > 0) {
                    int porta = std::atoi(banco.substr(barra + 1, doisPontos - barra - 1).c_str());
                    if (porta > 0) return porta;
                }
            }
        }
    }
    return 3050;
}

// Connects and closes at once, sending nothing. A listening port is all it proves, not that the
// database accepts a login; AguardaBancoDados tests that separately.
bool ServidorBancoDisponivel(int porta) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(porta));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

namespace {
// The modification time of the running executable, used as its build date. Any file error gives an
// empty text, so the title loses its date but start-up goes on.
std::string dataArquivoExecutavel() {
    std::error_code ec;
    auto caminho = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    auto quando = std::filesystem::last_write_time(caminho, ec);
    if (ec) return "";
    // File times use a clock of their own, so they are converted to the system clock and then to
    // its tick length before formatting.
    auto sis = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(quando));
    return platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", platform::ParaTDateTime(sis));
}

std::string caminhoExecutavel() {
    std::error_code ec;
    auto caminho = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "" : caminho.string();
}
}  // namespace

TfrmPrincipal::TfrmPrincipal(IJanelaPrincipal& janela) : janela_(janela) {}

TfrmPrincipal::~TfrmPrincipal() {
    FormClose();
}

// The flag is set first, so Terminando is already true if the window reacts inside the call.
void TfrmPrincipal::terminar() {
    terminando_ = true;
    janela_.TerminarAplicacao();
}

bool TfrmPrincipal::FormCreate() {
    janela_.MostrarMenuAdmin(ModoCloud());
    servHttp_.reset();
    if (DataModuleCriado()) dmGerenciaFilas().servSock = nullptr;

    if (!VerificaVersaoWindows()) {
        janela_.MostrarMensagem("Versao do Windows incompatível com Tovrin.");
        terminar();
        return false;
    }
    if (!AguardaBancoDados()) {
        terminar();
        return false;
    }
    try {
        janela_.DefinirJanelaVisivel(DepuradorAnexado() || ModoCloud());

        std::string dica = "Tovrin - Versão: " + FileVersion(caminhoExecutavel());
        if (getTipoTovrin() == TTipoTovrin::ttvServer) dica += " - Cloud";
        if (getTipoTovrin() == TTipoTovrin::ttvServerTestes) dica += " - Cloud (STAGING)";
        janela_.DefinirDicaBandeja(dica);

        // The constructor raises in the connector modes, which have no HTTP server; the catch
        // below turns that into a message and a refused start.
        servHttp_ = std::make_unique<TServidorHttp>();
        if (ModoCloud() && ComponentesServico().criarServidorSocket)
            servSock_ = ComponentesServico().criarServidorSocket();

        // The check comes first in the condition, so cloud modes also try to take the lock; they
        // just go on when another instance has it. It must stay ahead of IniciaServidor, so that a
        // second local instance ends before starting its servers.
        if (!VerificaInstanciaUnica("TOVRIN") && !ModoCloud()) {
            janela_.MostrarMensagem("Já existe uma instância do Programa em execução.");
            terminar();
            return false;
        }

        servHttp_->IniciaServidor();
        if (servSock_) servSock_->IniciaServidor();

        std::string rotulo = "AMBIENTE: " + DescricaoTipoTovrin() +
                             " IP: " + THTTPWatch::GetIPServer() + ":" +
                             std::to_string(servHttp_->PortServer);
        janela_.DefinirRotuloIP(rotulo);
        janela_.DefinirTitulo("Compilação: " + dataArquivoExecutavel());

        // Created last, once the servers have been started.
        if (ComponentesServico().criarGerenciadorThreads)
            vThread_ = ComponentesServico().criarGerenciadorThreads();

        platform::LogInfo("Serviço iniciado no modo " + TipoTovrinParaString(getTipoTovrin()) +
                          " (" + rotulo + ")");
        return true;
    } catch (const std::exception& e) {
        janela_.MostrarMensagem(e.what());
        terminar();
        return false;
    }
}

// Local modes poll the port once a second for up to 180 s; cloud modes go straight to the
// connection test. Any exception, from the time limit or from the test, becomes the single message
// the operator sees.
bool TfrmPrincipal::AguardaBancoDados() {
    const auto& relogio = platform::RelogioAtual();
    const auto inicio = relogio.Monotonico();
    try {
        if (!ModoCloud()) {
            const int porta = PortaServidorBanco();
            for (;;) {
                // The port is tried before the time is checked, so there is at least one attempt.
                if (ServidorBancoDisponivel(porta)) break;
                if (relogio.Monotonico() - inicio >= 180s)
                    throw std::runtime_error(
                        "Não foi localizado o serviço de Banco de dados. Verifique a instalação!");
                relogio.Dormir(1000ms);
            }
            // A further 5 s pause, taken even when the port answered on the first try, and skipped
            // under a debugger.
            if (!DepuradorAnexado()) relogio.Dormir(5000ms);
        }
        janela_.DefinirIconeBandeja(1);
        janela_.DefinirBalaoBandeja("");
        janela_.ReexibirBandeja();

        if (ComponentesServico().testeConexao) {
            ComponentesServico().testeConexao();
        } else {
            auto conexao = dmGerenciaFilas().AbrirConexao("Firebird_Pooled");
        }
        return true;
    } catch (const std::exception& e) {
        janela_.MostrarMensagem(e.what());
        terminar();
        return false;
    }
}

void TfrmPrincipal::FormClose() {
    // The menu, the destructor or a direct call may each get here; only the first does the work.
    if (fechada_) return;
    fechada_ = true;
    janela_.DefinirTitulo("Finalizando Serviço...");
    NotificarFinalizacaoServico();
    // Every part is asked to stop before anything is waited for, so they wind down together.
    if (vThread_) vThread_->Terminate();
    if (servHttp_) servHttp_->FinalizaServidor();
    if (servSock_) servSock_->FinalizaServidor();
    AguardarSegundoPlano();
    // Polls without a time limit: closing takes as long as the slowest worker. Freeing the manager
    // earlier would destroy it while its threads still run.
    if (vThread_) {
        while (!vThread_->Finalizada()) platform::RelogioAtual().Dormir(50ms);
        vThread_.reset();
    }
    servHttp_.reset();
    servSock_.reset();
    if (DataModuleCriado()) dmGerenciaFilas().servSock = nullptr;
    platform::LogInfo("Serviço finalizado.");
}

// Terminates only after FormClose has returned, so the message loop is asked to end when the work
// is already done.
bool TfrmPrincipal::teste1Click() {
    if (!janela_.Confirmar("Deseja Finalizar o Serviço?", "Confirmação")) return false;
    FormClose();
    terminar();
    return true;
}

void TfrmPrincipal::AtivarDebugtxtAutorizao1Click() {
    vDebugTXT = true;
}
void TfrmPrincipal::DesativarDebugtxtAutorizao1Click() {
    vDebugTXT = false;
}
void TfrmPrincipal::AtivarLogSQL1Click() {
    vDebugSQL = true;
}
void TfrmPrincipal::DesativarLogSQL1Click() {
    vDebugSQL = false;
}

// The count is asked for only when the data module exists; before that, or after its release, the
// label shows 0.
void TfrmPrincipal::tmrConexoesTimer() {
    int total = DataModuleCriado() ? dmGerenciaFilas().Conexoes().ConexoesAbertas() : 0;
    janela_.DefinirRotuloConexoes("Total Conexões: " + std::to_string(total));
}

void TfrmPrincipal::tmrLimpaMemoriaTimer() {
    LimpaMemoria();
}

// Gives freed heap pages back to the system, the nearest thing to a working-set trim.
void TfrmPrincipal::LimpaMemoria() {
    malloc_trim(0);
}

}  // namespace service
