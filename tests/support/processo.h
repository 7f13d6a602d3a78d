#pragma once
// A child program for end-to-end tests: started with an argument vector and its
// own environment, stdout and stderr read through one pipe.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace testes {

class ProcessoFilho {
  public:
    ProcessoFilho(const std::string& programa, const std::vector<std::string>& argumentos,
                  const std::map<std::string, std::string>& ambienteExtra);
    ~ProcessoFilho();  // kills a child still running
    ProcessoFilho(const ProcessoFilho&) = delete;
    ProcessoFilho& operator=(const ProcessoFilho&) = delete;

    // Reads output until it contains `texto`, the child ends or the time is up.
    bool AguardarSaida(const std::string& texto, std::chrono::milliseconds limite);
    // Waits for the child to end; -1 when it is still running after `limite`.
    // Returns the exit code, or 128 + signal.
    int AguardarFim(std::chrono::milliseconds limite);
    void EnviarSinal(int sinal);
    bool Ativo();
    const std::string& Saida() const { return saida_; }
    pid_t Pid() const { return pid_; }

  private:
    void lerDisponivel(int esperaMs);
    pid_t pid_ = -1;
    int fd_ = -1;
    int status_ = -1;
    bool terminou_ = false;
    std::string saida_;
};

// A TCP port on loopback that was free a moment ago.
int PortaLivre();
// Text of an HTTP GET on 127.0.0.1:porta (empty when nothing listens). An
// exchange not over within two minutes raises std::runtime_error.
std::string HttpGet(int porta, const std::string& caminho);
// Body of an HTTP POST on 127.0.0.1:porta with extra headers ("Nome: valor").
std::string HttpPost(int porta, const std::string& caminho, const std::string& corpo,
                     const std::vector<std::string>& cabecalhos);
// The bytes of a file (empty when it cannot be read).
std::string LerArquivoTexto(const std::string& caminho);
// The text of the first <tag>…</tag> without child elements (empty when there is none).
std::string TextoDaTag(const std::string& xml, const std::string& tag);
// A fresh empty folder under the system's temporary folder (or `base`).
std::string PastaTemporaria(const std::string& base = "");

}  // namespace testes
