// A stand-in for the PDF worker in tests. It takes the worker's six
// arguments and behaves by the query id (the fourth argument):
//   SUCESSO...  writes <TOVRIN_HOME>PDFs/<id>.pdf and answers "Sucesso!" + path
//   ERRO...     answers "Erro!Documento não localizado"
//   SILENCIO    prints nothing
//   INUNDACAO   prints 8 MiB, then "Erro!fim"
//   TRAVA       prints its pid and that of a child of its own, then both hang
//   MISTO       "Sucesso!" on standard output, the path on standard error
//   FECHA       closes its output, then hangs
//   anything else answers "Erro!" + the argument count and every argument
//   after a "|"
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void escrever(int fd, const std::string& texto) {
    const char* p = texto.data();
    std::size_t falta = texto.size();
    while (falta > 0) {
        const ssize_t n = ::write(fd, p, falta);
        if (n <= 0) return;
        p += n;
        falta -= static_cast<std::size_t>(n);
    }
}

[[noreturn]] void travar() {
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string id = argc > 4 ? argv[4] : "";
    const char* home = std::getenv("TOVRIN_HOME");
    const std::string pasta = home ? home : "/tmp/";

    if (id.rfind("SUCESSO", 0) == 0) {
        const std::string caminho = pasta + "PDFs/" + id + ".pdf";
        std::ofstream(caminho, std::ios::binary) << "%PDF-1.4\n%teste\n";
        escrever(1, "Sucesso!" + caminho + "\r\n");
        return 0;
    }
    if (id.rfind("ERRO", 0) == 0) {
        escrever(1, "Erro!Documento não localizado\r\n");
        return 0;
    }
    if (id == "SILENCIO") return 0;
    if (id == "INUNDACAO") {
        const std::string bloco(64 * 1024, 'x');
        for (int i = 0; i < 128; ++i) escrever(1, bloco);
        escrever(1, "Erro!fim\r\n");
        return 0;
    }
    if (id == "TRAVA") {
        const pid_t filho = ::fork();
        if (filho == 0) travar();
        escrever(1, "PID:" + std::to_string(::getpid()) + ":" + std::to_string(filho) + ":\n");
        travar();
    }
    if (id == "MISTO") {
        escrever(1, "Sucesso!");
        escrever(2, "/tmp/misto.pdf\r\n");
        return 0;
    }
    if (id == "FECHA") {
        ::close(1);
        ::close(2);
        travar();
    }
    std::string texto = "Erro!" + std::to_string(argc - 1);
    for (int i = 1; i < argc; ++i) texto += std::string("|") + argv[i];
    escrever(1, texto + "\r\n");
    return 0;
}
