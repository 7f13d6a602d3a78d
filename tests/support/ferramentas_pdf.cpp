#include "tests/support/ferramentas_pdf.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/util/relogio.h"

namespace testes {

std::string SaidaComando(const std::vector<std::string>& argumentos) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        const int nulo = open("/dev/null", O_WRONLY);
        if (nulo >= 0) dup2(nulo, 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string saida;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) saida.append(buf, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return saida;
}

std::string TextoPDF(const std::string& arquivo, int pagina) {
    std::vector<std::string> a{"pdftotext", "-enc", "UTF-8"};
    if (pagina > 0) {
        a.insert(a.end(), {"-f", std::to_string(pagina), "-l", std::to_string(pagina)});
    }
    a.insert(a.end(), {arquivo, "-"});
    return SaidaComando(a);
}

std::string CampoPDF(const std::string& arquivo, const std::string& campo) {
    std::istringstream in(SaidaComando({"pdfinfo", "-enc", "UTF-8", arquivo}));
    for (std::string linha; std::getline(in, linha);) {
        if (linha.rfind(campo + ":", 0) != 0) continue;
        std::string v = linha.substr(campo.size() + 1);
        const auto i = v.find_first_not_of(' ');
        return i == std::string::npos ? "" : v.substr(i);
    }
    return "";
}

std::vector<std::string> CodigosImagem(const std::string& arquivo) {
    std::istringstream in(SaidaComando({"zbarimg", "-q", arquivo}));
    std::vector<std::string> r;
    for (std::string linha; std::getline(in, linha);)
        if (!linha.empty()) r.push_back(linha);
    return r;
}

std::string FilaCupsTeste() {
    const char* v = std::getenv("TOVRIN_FILA_CUPS_TESTE");
    return v && *v ? v : "TovrinPDF";
}

std::string AguardarPDFImpresso(const std::function<bool(const std::string&)>& aceita) {
    const char* home = std::getenv("HOME");
    const std::filesystem::path saida = std::filesystem::path(home ? home : "/root") / "PDF";
    std::string achado;
    platform::AguardarAte(std::chrono::seconds(60), std::chrono::milliseconds(200), [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(saida, ec))
            if (aceita(e.path().string())) achado = e.path().string();
        return !achado.empty();
    });
    return achado;
}

void GravarBytes(const std::string& arquivo, const std::string& bytes) {
    std::ofstream out(arquivo, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("não gravou " + arquivo);
}

}  // namespace testes
