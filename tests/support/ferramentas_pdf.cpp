/*
 * Runs poppler's and zbar's command-line programs and turns what they produce into text, fields,
 * word boxes and grey pixels. The readers go through SaidaComando, which passes on no exit status,
 * so a missing program looks like empty output; PaginaEmCinza alone raises an error then, because
 * it finds no image. Word boxes are in points and page pixels depend on the dpi, so PaginaCinza
 * scales each box by pixelsPorPonto, and both must come from the same page of the same file.
 */
#include "tests/support/ferramentas_pdf.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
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
        // execvp finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which exit would run and flush a second time.
        _exit(127);
    }
    // While the parent holds a write end open, read never reports end of file and the loop below
    // would not finish.
    close(fds[1]);
    std::string saida;
    char buf[4096];
    // Read to the end before waitpid: a child that fills the pipe blocks until someone reads, so
    // waiting first could hang both.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) saida.append(buf, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return saida;
}

std::string TextoPDF(const std::string& arquivo, int pagina) {
    std::vector<std::string> a{"pdftotext", "-enc", "UTF-8"};
    // First and last page are the same number, which selects one page; 0 leaves the range out and
    // gives the whole document.
    if (pagina > 0) {
        a.insert(a.end(), {"-f", std::to_string(pagina), "-l", std::to_string(pagina)});
    }
    a.insert(a.end(), {arquivo, "-"});
    return SaidaComando(a);
}

std::vector<PalavraPDF> PalavrasPDF(const std::string& arquivo, int pagina) {
    const std::string p = std::to_string(pagina);
    const std::string html =
        SaidaComando({"pdftotext", "-enc", "UTF-8", "-bbox", "-f", p, "-l", p, arquivo, "-"});
    // Groups 1 to 4 are the box and group 5 the text, which keeps its HTML escapes: "&" arrives as
    // "&amp;".
    static const std::regex palavra(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
        "yMax=\"([0-9.]+)\">([^<]*)</word>");
    std::vector<PalavraPDF> r;
    for (std::sregex_iterator it(html.begin(), html.end(), palavra), fim; it != fim; ++it)
        r.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                     std::stod((*it)[4])});
    return r;
}

PaginaCinza PaginaEmCinza(const std::string& arquivo, const std::string& pastaTemporaria,
                          int pagina, int dpi) {
    const std::string p = std::to_string(pagina);
    const std::string base = pastaTemporaria + "/cinza-" + p;
    // With -singlefile the output is exactly base + ".pgm", without a page number added by the
    // tool.
    SaidaComando({"pdftoppm", "-r", std::to_string(dpi), "-gray", "-f", p, "-l", p, "-singlefile",
                  arquivo, base});
    std::ifstream f(base + ".pgm", std::ios::binary);
    std::string magia;
    int maximo = 0;
    PaginaCinza r;
    f >> magia >> r.largura >> r.altura >> maximo;
    // Takes exactly the one separator after the header. Skipping blanks instead would also eat
    // first pixels whose values happen to be whitespace codes.
    f.get();
    if (!f || magia != "P5" || maximo != 255)
        throw std::runtime_error("pdftoppm não gerou a página " + p + " de " + arquivo);
    r.pixels.resize(static_cast<std::size_t>(r.largura) * r.altura);
    f.read(reinterpret_cast<char*>(r.pixels.data()), static_cast<std::streamsize>(r.pixels.size()));
    if (!f) throw std::runtime_error("página incompleta: " + base + ".pgm");
    // A point is 1/72 inch, so 300 dpi gives about 4.17 pixels per point.
    r.pixelsPorPonto = dpi / 72.0;
    return r;
}

int PaginaCinza::Tinta(const PalavraPDF& p) const {
    int n = 0;
    for (int y = static_cast<int>(p.yMin * pixelsPorPonto); y <= p.yMax * pixelsPorPonto; ++y)
        for (int x = static_cast<int>(p.xMin * pixelsPorPonto); x <= p.xMax * pixelsPorPonto; ++x)
            n += Escuro(x, y);
    return n;
}

// At 300 dpi a box with x 73 to 90 and y 100 to 112 is searched over columns 305 to 372 and rows
// 417 to 465.
bool PaginaCinza::Cortada(const PalavraPDF& p) const {
    const int x0 = static_cast<int>(p.xMin * pixelsPorPonto) + 1;
    const int x1 = static_cast<int>((p.xMax - 0.5) * pixelsPorPonto);
    const int y0 = static_cast<int>(p.yMin * pixelsPorPonto) + 1;
    const int y1 = static_cast<int>(p.yMax * pixelsPorPonto) - 1;
    for (int x = x0; x <= x1; ++x) {
        // A box too low to leave two rows starts as false, so it never counts as cut.
        bool coluna = y1 > y0;
        for (int y = y0; coluna && y <= y1; ++y) coluna = Escuro(x, y);
        if (coluna) return true;
    }
    return false;
}

std::string CampoPDF(const std::string& arquivo, const std::string& campo) {
    std::istringstream in(SaidaComando({"pdfinfo", "-enc", "UTF-8", arquivo}));
    for (std::string linha; std::getline(in, linha);) {
        // The colon and the match at the start of the line keep "Page" from matching "Pages:".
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
    platform::AguardarAteExterno(std::chrono::seconds(60), std::chrono::milliseconds(200), [&] {
        std::error_code ec;
        // With the error code, a folder that does not exist yet yields no entries instead of an
        // exception, and the next poll looks again.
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
