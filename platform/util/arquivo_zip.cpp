#include "platform/util/arquivo_zip.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <list>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

namespace platform {

void (*PontoDeFalhaZip)(const char* etapa) = nullptr;

namespace {

constexpr uint32_t kAssinaturaLocal = 0x04034b50;
constexpr uint32_t kAssinaturaDiretorio = 0x02014b50;
constexpr uint32_t kAssinaturaFim = 0x06054b50;
constexpr uint32_t kAssinaturaFim64 = 0x06064b50;
constexpr uint32_t kAssinaturaLocalizador64 = 0x07064b50;
constexpr std::size_t kTamanhoFim = 22;
constexpr std::size_t kMaiorComentario = 0xFFFF;
constexpr char kMarcaDiario[] = "TVRZIP01";

void falha(const char* etapa) {
    if (PontoDeFalhaZip) PontoDeFalhaZip(etapa);
}

std::runtime_error erroSistema(const std::string& texto) {
    return std::runtime_error(texto + ": " + std::strerror(errno));
}

void poe16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void poe32(std::string& s, uint32_t v) {
    poe16(s, v & 0xFFFF);
    poe16(s, v >> 16);
}
void poe64(std::string& s, uint64_t v) {
    poe32(s, static_cast<uint32_t>(v));
    poe32(s, static_cast<uint32_t>(v >> 32));
}
uint32_t le16(const std::string& s, std::size_t p) {
    return static_cast<unsigned char>(s[p]) | static_cast<unsigned char>(s[p + 1]) << 8;
}
uint32_t le32(const std::string& s, std::size_t p) {
    return le16(s, p) | le16(s, p + 2) << 16;
}
uint64_t le64(const std::string& s, std::size_t p) {
    return le32(s, p) | static_cast<uint64_t>(le32(s, p + 4)) << 32;
}

bool lerEm(int fd, std::string& destino, std::size_t tamanho, uint64_t posicao) {
    destino.resize(tamanho);
    std::size_t feito = 0;
    while (feito < tamanho) {
        const ssize_t n =
            pread(fd, destino.data() + feito, tamanho - feito, static_cast<off_t>(posicao + feito));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        feito += static_cast<std::size_t>(n);
    }
    return true;
}

void gravarEm(int fd, const std::string& caminho, std::initializer_list<std::string_view> partes,
              uint64_t posicao) {
    for (std::string_view parte : partes) {
        while (!parte.empty()) {
            const ssize_t n = pwrite(fd, parte.data(), parte.size(), static_cast<off_t>(posicao));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw erroSistema("Falha ao gravar o arquivo zip " + caminho);
            parte.remove_prefix(static_cast<std::size_t>(n));
            posicao += static_cast<uint64_t>(n);
        }
    }
}

bool lerTudo(int fd, std::string& destino) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    destino.clear();
    destino.reserve(static_cast<std::size_t>(st.st_size));
    char bloco[65536];
    for (;;) {
        const ssize_t n = read(fd, bloco, sizeof bloco);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        destino.append(bloco, static_cast<std::size_t>(n));
    }
}

void travar(int fd, int modo) {
    while (flock(fd, modo) != 0)
        if (errno != EINTR) throw erroSistema("Falha ao travar o arquivo zip");
}

// MS-DOS date and time of the local clock, as zip entries carry them.
uint32_t dataHoraDos(int64_t segundos) {
    const std::time_t t = static_cast<std::time_t>(segundos);
    std::tm tm{};
    localtime_r(&t, &tm);
    if (tm.tm_year < 80) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00
    const uint32_t data =
        static_cast<uint32_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    const uint32_t hora = static_cast<uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    return data << 16 | hora;
}

bool soAscii(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// What is known of an archive after its last write: its end (directory, end
// records, comment) exactly as on disk, and the names it holds.
struct Diretorio {
    uint64_t inicio = 0;      // offset of the directory
    uint64_t fimDados = 0;    // end of the last entry: the room up to `inicio` is free
    std::string cauda;        // the file from `inicio` to its end
    std::size_t tamanho = 0;  // bytes of directory records at the head of `cauda`
    std::size_t entradas = 0;
    std::string comentario;
    std::unordered_set<std::string> nomes;
};

// The directories of the archives written last, while their files are as we
// left them (same file, size and modification time).
struct Lembrado {
    std::string caminho;
    dev_t dispositivo;
    ino_t inode;
    off_t tamanho;
    timespec modificacao;
    Diretorio dir;
};
std::mutex mLembrados;
std::list<Lembrado> lembrados;
constexpr std::size_t kMaxLembrados = 32;

bool mesmoArquivo(const Lembrado& l, const struct stat& st) {
    return l.dispositivo == st.st_dev && l.inode == st.st_ino && l.tamanho == st.st_size &&
           l.modificacao.tv_sec == st.st_mtim.tv_sec && l.modificacao.tv_nsec == st.st_mtim.tv_nsec;
}

bool recuperarLembrado(const std::string& caminho, const struct stat& st, Diretorio& dir) {
    std::lock_guard lk(mLembrados);
    for (auto it = lembrados.begin(); it != lembrados.end(); ++it) {
        if (it->caminho != caminho) continue;
        const bool valido = mesmoArquivo(*it, st);
        if (valido) dir = std::move(it->dir);
        lembrados.erase(it);
        return valido;
    }
    return false;
}

void lembrar(const std::string& caminho, const struct stat& st, Diretorio dir) {
    std::lock_guard lk(mLembrados);
    for (auto it = lembrados.begin(); it != lembrados.end(); ++it)
        if (it->caminho == caminho) {
            lembrados.erase(it);
            break;
        }
    lembrados.push_front({caminho, st.st_dev, st.st_ino, st.st_size, st.st_mtim, std::move(dir)});
    if (lembrados.size() > kMaxLembrados) lembrados.pop_back();
}

void esquecer(const std::string& caminho) {
    std::lock_guard lk(mLembrados);
    lembrados.remove_if([&](const Lembrado& l) { return l.caminho == caminho; });
}

// Reads the directory of the archive of `tamanho` bytes; false when the file
// is no zip archive or its directory does not hold together.
bool lerDiretorio(int fd, uint64_t tamanho, Diretorio& dir) {
    dir = {};
    if (tamanho == 0) return true;
    if (tamanho < kTamanhoFim) return false;
    const std::size_t n =
        static_cast<std::size_t>(std::min<uint64_t>(tamanho, kTamanhoFim + kMaiorComentario));
    std::string fim;
    if (!lerEm(fd, fim, n, tamanho - n)) return false;
    std::size_t p = n - kTamanhoFim + 1;
    bool achou = false;
    while (p-- > 0) {
        if (le32(fim, p) == kAssinaturaFim && le16(fim, p + 20) == n - p - kTamanhoFim) {
            achou = true;
            break;
        }
    }
    if (!achou || le16(fim, p + 4) != 0 || le16(fim, p + 6) != 0) return false;
    const uint64_t posFim = tamanho - n + p;
    uint64_t total = le16(fim, p + 10);
    uint64_t tamDir = le32(fim, p + 12);
    uint64_t inicio = le32(fim, p + 16);
    uint64_t limite = posFim;
    if (total == 0xFFFF || tamDir == 0xFFFFFFFF || inicio == 0xFFFFFFFF) {
        std::string loc, rec;
        if (posFim < 20 || !lerEm(fd, loc, 20, posFim - 20) ||
            le32(loc, 0) != kAssinaturaLocalizador64)
            return false;
        const uint64_t posRec = le64(loc, 8);
        if (posRec + 56 > posFim - 20 || !lerEm(fd, rec, 56, posRec) ||
            le32(rec, 0) != kAssinaturaFim64)
            return false;
        total = le64(rec, 32);
        tamDir = le64(rec, 40);
        inicio = le64(rec, 48);
        limite = posRec;
    }
    if (inicio > limite || tamDir > limite - inicio) return false;
    dir.inicio = inicio;
    if (!lerEm(fd, dir.cauda, static_cast<std::size_t>(tamanho - inicio), inicio)) return false;
    dir.tamanho = static_cast<std::size_t>(tamDir);
    dir.comentario = fim.substr(p + kTamanhoFim);
    const std::string& c = dir.cauda;
    for (std::size_t q = 0; q < dir.tamanho;) {
        if (dir.tamanho - q < 46 || le32(c, q) != kAssinaturaDiretorio) return false;
        const std::size_t nome = le16(c, q + 28), extra = le16(c, q + 30), coment = le16(c, q + 32);
        if (dir.tamanho - q - 46 < nome + extra + coment) return false;
        dir.nomes.insert(c.substr(q + 46, nome));
        ++dir.entradas;
        q += 46 + nome + extra + coment;
    }
    if (dir.entradas != total) return false;
    // The free room before the directory, as this writer leaves it: after the
    // entry that lies last (its local header read for the name and extra
    // lengths). When anything is unclear there is none.
    dir.fimDados = inicio;
    uint64_t ultimo = 0, comprimido = 0;
    bool achado = false;
    for (std::size_t q = 0; q < dir.tamanho;) {
        uint64_t deslocamento = le32(c, q + 42);
        const std::size_t nome = le16(c, q + 28), extra = le16(c, q + 30);
        uint64_t tamanhoComprimido = le32(c, q + 20);
        if (deslocamento == 0xFFFFFFFF || tamanhoComprimido == 0xFFFFFFFF) return true;
        if (!achado || deslocamento > ultimo) {
            ultimo = deslocamento;
            comprimido = tamanhoComprimido;
            achado = le16(c, q + 8) & 0x08 ? false : true;  // sizes after the data: unclear
            if (!achado) return true;
        }
        q += 46 + nome + extra + le16(c, q + 32);
    }
    std::string local;
    if (achado && lerEm(fd, local, 30, ultimo) && le32(local, 0) == kAssinaturaLocal) {
        const uint64_t fim = ultimo + 30 + le16(local, 26) + le16(local, 28) + comprimido;
        if (fim <= inicio) dir.fimDados = fim;
    }
    return true;
}

std::string caminhoDiario(const std::string& caminho) {
    return caminho + ".restaurar";
}

// Puts back the tail saved before an interrupted write. A side file that was
// itself cut short was written before the archive was touched: it is dropped.
void restaurar(int fd, const std::string& caminho) {
    const std::string diario = caminhoDiario(caminho);
    const int d = open(diario.c_str(), O_RDONLY | O_CLOEXEC);
    if (d < 0) return;
    std::string t;
    const bool lido = lerTudo(d, t);
    close(d);
    const std::size_t marca = sizeof kMarcaDiario - 1, cabeca = marca + 24;
    if (lido && t.size() >= cabeca + marca && t.compare(0, marca, kMarcaDiario) == 0) {
        const uint64_t inicio = le64(t, 8), tamanho = le64(t, 16), n = le64(t, 24);
        const bool inteiro =
            t.size() == cabeca + n + marca && t.compare(cabeca + n, marca, kMarcaDiario) == 0;
        if (inteiro) {
            gravarEm(fd, caminho, {std::string_view(t).substr(cabeca, n)}, inicio);
            if (ftruncate(fd, static_cast<off_t>(tamanho)) != 0)
                throw erroSistema("Falha ao restaurar o arquivo zip " + caminho);
        }
    }
    esquecer(caminho);
    unlink(diario.c_str());
}

}  // namespace

struct ArquivoZip::Estado {
    std::string caminho;
    int fd = -1;
    Diretorio dir;
    uint64_t tamanhoAntigo = 0;
    struct stat aberto {};
    uint64_t posicao = 0;        // where the next entry goes
    std::string novos;           // directory records of the entries added, not yet on disk
    bool diarioGravado = false;  // the archive as opened is saved in the side file
    bool algumaEntrada = false;
    z_stream z{};
    bool zIniciado = false;

    ~Estado() {
        if (zIniciado) deflateEnd(&z);
        if (fd >= 0) close(fd);
    }

    // Header, the old tail, and the header's mark again at the end: a side
    // file cut short by a kill lacks the closing mark and is known as such.
    void gravarDiario(uint64_t inicio, std::string_view antigo) {
        if (diarioGravado) return;
        std::string cabeca = kMarcaDiario;
        poe64(cabeca, inicio);
        poe64(cabeca, tamanhoAntigo);
        poe64(cabeca, antigo.size());
        const std::string diario = caminhoDiario(caminho);
        const int d = open(diario.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (d < 0) throw erroSistema("Falha ao gravar " + diario);
        try {
            gravarEm(d, diario, {cabeca, antigo, kMarcaDiario}, 0);
        } catch (...) {
            close(d);
            unlink(diario.c_str());
            throw;
        }
        close(d);
        diarioGravado = true;
        falha("diario");
    }

    // The end records of a directory of `tamanho` bytes at `inicio`.
    std::string registrosFim(uint64_t inicio, uint64_t tamanho) const;
    // Copies the directory, with the records of the entries added so far, to
    // past `fimEntrada` and past the file's end; the copy names the entries
    // before the old one is given up, so the archive reads whole at every step.
    void moverDiretorio(uint64_t fimEntrada);

    std::string comprimir(const std::string& dados) {
        if (!zIniciado) {
            if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                             Z_DEFAULT_STRATEGY) != Z_OK)
                throw std::runtime_error("Falha ao iniciar a compressão do zip");
            zIniciado = true;
        } else {
            deflateReset(&z);
        }
        std::string saida(deflateBound(&z, static_cast<uLong>(dados.size())), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
        z.avail_in = static_cast<uInt>(dados.size());
        z.next_out = reinterpret_cast<Bytef*>(saida.data());
        z.avail_out = static_cast<uInt>(saida.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END)
            throw std::runtime_error("Falha ao comprimir para o zip " + caminho);
        saida.resize(z.total_out);
        return saida;
    }
};

ArquivoZip::ArquivoZip(const std::string& caminho) : e_(std::make_unique<Estado>()) {
    e_->caminho = std::filesystem::absolute(caminho).lexically_normal().string();
    e_->fd = open(e_->caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (e_->fd < 0) throw erroSistema("Falha ao abrir o arquivo zip " + caminho);
    travar(e_->fd, LOCK_EX);
    restaurar(e_->fd, e_->caminho);
    struct stat& st = e_->aberto;
    if (fstat(e_->fd, &st) != 0) throw erroSistema("Falha ao abrir o arquivo zip " + caminho);
    e_->tamanhoAntigo = static_cast<uint64_t>(st.st_size);
    if (!recuperarLembrado(e_->caminho, st, e_->dir) &&
        !lerDiretorio(e_->fd, e_->tamanhoAntigo, e_->dir)) {
        // No archive there, or a damaged one: start anew.
        if (ftruncate(e_->fd, 0) != 0 || fstat(e_->fd, &st) != 0)
            throw erroSistema("Falha ao recriar o arquivo zip " + caminho);
        e_->tamanhoAntigo = 0;
        e_->dir = {};
    }
    e_->posicao = e_->dir.fimDados;
}

ArquivoZip::~ArquivoZip() {
    try {
        Fechar();
    } catch (...) {
    }
}

bool ArquivoZip::Contem(const std::string& nome) const {
    return e_->fd >= 0 && e_->dir.nomes.count(nome) > 0;
}

std::size_t ArquivoZip::Entradas() const {
    return e_->dir.entradas;
}

bool ArquivoZip::Adicionar(const std::string& nome, const std::string& arquivo) {
    if (Contem(nome)) return false;
    const int fd = open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw erroSistema("Falha ao ler " + arquivo);
    std::string dados;
    struct stat st {};
    const bool lido = fstat(fd, &st) == 0 && lerTudo(fd, dados);
    close(fd);
    if (!lido) throw erroSistema("Falha ao ler " + arquivo);
    return AdicionarDados(nome, dados, st.st_mtim.tv_sec);
}

namespace {

bool JaComprimido(const std::string& nome) {
    if (nome.size() < 4) return false;
    std::string ext = nome.substr(nome.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".pdf";
}

}  // namespace

bool ArquivoZip::AdicionarDados(const std::string& nome, const std::string& dados,
                                int64_t modificacao) {
    Estado& e = *e_;
    if (e.fd < 0) throw std::runtime_error("Arquivo zip já fechado: " + e.caminho);
    if (Contem(nome)) return false;
    if (nome.size() > 0xFFFF || dados.size() >= 0xFFFFFFFF)
        throw std::runtime_error("Arquivo grande demais para o zip: " + nome);
    // A PDF's streams are compressed already: deflating it again takes longer
    // than the rest of the add and saves under a tenth.
    const bool guardado = JaComprimido(nome);
    const uint16_t metodo = guardado ? 0 : Z_DEFLATED;
    const std::string comprimido = guardado ? dados : e.comprimir(dados);
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(dados.data()), static_cast<uInt>(dados.size())));
    const uint32_t dataHora = dataHoraDos(modificacao);
    const uint32_t sinais = soAscii(nome) ? 0 : 0x0800;  // names in UTF-8
    const bool longe = e.posicao >= 0xFFFFFFFF;

    std::string local;
    poe32(local, kAssinaturaLocal);
    poe16(local, 20);
    poe16(local, sinais);
    poe16(local, metodo);
    poe32(local, dataHora);
    poe32(local, crc);
    poe32(local, static_cast<uint32_t>(comprimido.size()));
    poe32(local, static_cast<uint32_t>(dados.size()));
    poe16(local, static_cast<uint32_t>(nome.size()));
    poe16(local, 0);
    local += nome;

    // An entry that fits in the room before the directory touches nothing
    // the archive refers to; for one that does not, the directory moves on
    // first, and the entry goes where the old one was.
    if (e.posicao + local.size() + comprimido.size() > e.dir.inicio)
        e.moverDiretorio(e.posicao + local.size() + comprimido.size());
    gravarEm(e.fd, e.caminho, {local, comprimido}, e.posicao);
    falha("entrada");

    std::string& r = e.novos;
    poe32(r, kAssinaturaDiretorio);
    poe16(r, 3 << 8 | (longe ? 45 : 20));  // made on Unix
    poe16(r, longe ? 45 : 20);
    poe16(r, sinais);
    poe16(r, metodo);
    poe32(r, dataHora);
    poe32(r, crc);
    poe32(r, static_cast<uint32_t>(comprimido.size()));
    poe32(r, static_cast<uint32_t>(dados.size()));
    poe16(r, static_cast<uint32_t>(nome.size()));
    poe16(r, longe ? 12 : 0);
    poe16(r, 0);
    poe16(r, 0);
    poe16(r, 0);
    poe32(r, 0100644u << 16);
    poe32(r, longe ? 0xFFFFFFFF : static_cast<uint32_t>(e.posicao));
    r += nome;
    if (longe) {
        poe16(r, 1);
        poe16(r, 8);
        poe64(r, e.posicao);
    }
    e.posicao += local.size() + comprimido.size();
    e.algumaEntrada = true;
    e.dir.nomes.insert(nome);
    ++e.dir.entradas;
    return true;
}

// Room left before a directory that moves: a sixteenth of the archive (4 KiB
// to 16 MiB), so that it moves seldom and the archive stays near its size.
static uint64_t folgaDiretorio(uint64_t dados) {
    return std::clamp<uint64_t>(dados / 16, 4096, 16u << 20);
}

std::string ArquivoZip::Estado::registrosFim(uint64_t inicio, uint64_t tamanho) const {
    const uint64_t total = dir.entradas;
    const bool zip64 = total >= 0xFFFF || tamanho >= 0xFFFFFFFF || inicio >= 0xFFFFFFFF;
    std::string fim;
    if (zip64) {
        const uint64_t posRec = inicio + tamanho;
        poe32(fim, kAssinaturaFim64);
        poe64(fim, 44);
        poe16(fim, 3 << 8 | 45);
        poe16(fim, 45);
        poe32(fim, 0);
        poe32(fim, 0);
        poe64(fim, total);
        poe64(fim, total);
        poe64(fim, tamanho);
        poe64(fim, inicio);
        poe32(fim, kAssinaturaLocalizador64);
        poe32(fim, 0);
        poe64(fim, posRec);
        poe32(fim, 1);
    }
    poe32(fim, kAssinaturaFim);
    poe16(fim, 0);
    poe16(fim, 0);
    poe16(fim, zip64 ? 0xFFFF : static_cast<uint32_t>(total));
    poe16(fim, zip64 ? 0xFFFF : static_cast<uint32_t>(total));
    poe32(fim, zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(tamanho));
    poe32(fim, zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(inicio));
    poe16(fim, static_cast<uint32_t>(dir.comentario.size()));
    fim += dir.comentario;
    return fim;
}

void ArquivoZip::Estado::moverDiretorio(uint64_t fimEntrada) {
    // Everything from here on may write over what the archive as opened
    // refers to: the next open puts it back should this process die.
    gravarDiario(dir.inicio, dir.cauda);
    const uint64_t fimArquivo = dir.inicio + dir.cauda.size();
    const uint64_t inicio = std::max(fimEntrada, fimArquivo) + folgaDiretorio(fimEntrada);
    std::string cauda = dir.cauda.substr(0, dir.tamanho) + novos;
    const std::size_t tamanho = cauda.size();
    // The entries the copy names count already: the records' count is the end's.
    cauda += registrosFim(inicio, tamanho);
    gravarEm(fd, caminho, {cauda}, inicio);
    falha("mudanca");
    novos.clear();
    dir.inicio = inicio;
    dir.cauda = std::move(cauda);
    dir.tamanho = tamanho;
}

void ArquivoZip::Fechar() {
    Estado& e = *e_;
    if (e.fd < 0) return;
    if (!e.algumaEntrada) {
        lembrar(e.caminho, e.aberto, std::move(e.dir));
        close(e.fd);
        e.fd = -1;
        return;
    }
    Diretorio& d = e.dir;
    // The new records go over the end records, after the directory's own.
    const uint64_t gravarDe = d.inicio + d.tamanho;
    struct stat st {};
    try {
        e.gravarDiario(gravarDe, std::string_view(d.cauda).substr(d.tamanho));
        d.cauda.resize(d.tamanho);
        d.cauda += e.novos;
        e.novos.clear();
        d.tamanho = d.cauda.size();
        d.fimDados = e.posicao;
        const std::string fim = e.registrosFim(d.inicio, d.tamanho);
        d.cauda += fim;
        // Records, then the end that names them.
        const std::string_view novos = std::string_view(d.cauda).substr(
            gravarDe - d.inicio, d.tamanho - (gravarDe - d.inicio));
        gravarEm(e.fd, e.caminho, {novos}, gravarDe);
        falha("registros");
        gravarEm(e.fd, e.caminho, {fim}, d.inicio + d.tamanho);
        falha("diretorio");
        if (ftruncate(e.fd, static_cast<off_t>(d.inicio + d.cauda.size())) != 0 ||
            fstat(e.fd, &st) != 0)
            throw erroSistema("Falha ao gravar o arquivo zip " + e.caminho);
    } catch (...) {
        // The archive as it was before this open, or as the next open finds it.
        try {
            restaurar(e.fd, e.caminho);
        } catch (...) {
        }
        close(e.fd);
        e.fd = -1;
        throw;
    }
    unlink(caminhoDiario(e.caminho).c_str());
    lembrar(e.caminho, st, std::move(d));
    close(e.fd);
    e.fd = -1;
}

bool LerArquivoTravado(const std::string& caminho, std::string& conteudo) {
    int fd = open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = false;
    try {
        travar(fd, LOCK_SH);
        // A side file under a lock we could share: its writer died halfway.
        // The archive is put back before it is read.
        struct stat st {};
        if (stat(caminhoDiario(caminho).c_str(), &st) == 0) {
            close(fd);
            fd = open(caminho.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) return false;
            travar(fd, LOCK_EX);
            restaurar(fd, std::filesystem::absolute(caminho).lexically_normal().string());
            if (lseek(fd, 0, SEEK_SET) != 0) throw erroSistema("Falha ao ler o arquivo zip");
        }
        ok = lerTudo(fd, conteudo);
    } catch (...) {
    }
    close(fd);
    return ok;
}

}  // namespace platform
