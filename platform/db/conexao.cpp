/*
 * Hands out database sessions from one pool per named definition and runs statements on them with
 * transactions, deadlines and error translation. Abrir takes a session from its pool, reusing an
 * idle one that still answers or connecting anew, and the Conexao gives it back when destroyed.
 * Statements pass through Conexao::Impl::Rodar, which opens and ends a transaction around each
 * unless a Transacao is open on the connection. A session that failed or missed its deadline is
 * marked as broken, and the pool then discards it instead of keeping it. Definitions are added
 * first, then Ativar is called, then Abrir.
 */
#include "platform/db/conexao.h"

#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>
#include <strings.h>

#include <cctype>
#include <condition_variable>
#include <mutex>

#include "platform/db/comando_preparado.h"
#include "platform/db/comando_sql.h"
#include "platform/db/motor_firebird.h"
#include "platform/db/prazo_resposta.h"
#include "platform/util/caminhos.h"

namespace platform::db {

// A session of a pool and the statements prepared on it, freed before it.
struct SessaoBanco {
    ~SessaoBanco() {
        if (soci) detalhe::EncerrarLeitura(leitura);
    }
    // Declared first and so destroyed last: the prepared statements go while their session still
    // exists. It is null once descartar has let a lost session go, and the destructor then makes
    // no call on it.
    std::unique_ptr<soci::session> soci;
    detalhe::ComandosPreparados preparados;
    detalhe::SocketSessao socket;
    // The session's read transaction between reads (RetomarLeitura).
    std::uint64_t leitura = 0;
};

namespace {

std::string parametro(const DefinicaoConexao& d, const char* nome) {
    for (const auto& [k, v] : d.parametros)
        if (strcasecmp(k.c_str(), nome) == 0) return v;
    return {};
}

// SOCI's Firebird connect string takes values in double quotes, with no way
// to escape one inside.
std::string valorConexao(const std::string& nomeParametro, const std::string& valor) {
    // The message names the parameter but not its value, which may be the password.
    if (valor.find('"') != std::string::npos)
        throw ErroBancoDados("Caractere inválido no parâmetro de conexão " + nomeParametro);
    return "\"" + valor + "\"";
}

// Missing settings come back from parametro as empty text. An empty character set becomes UTF8,
// and an empty role is left out of the string altogether.
std::string textoConexao(const DefinicaoConexao& d) {
    std::string charset = parametro(d, "CharacterSet");
    if (charset.empty()) charset = "UTF8";
    std::string s = "service=" + valorConexao("Database", parametro(d, "Database")) +
                    " user=" + valorConexao("User_Name", parametro(d, "User_Name")) +
                    " password=" + valorConexao("Password", parametro(d, "Password")) +
                    " charset=" + valorConexao("CharacterSet", charset);
    std::string papel = parametro(d, "RoleName");
    if (!papel.empty()) s += " role=" + valorConexao("RoleName", papel);
    return s;
}

bool sessaoViva(soci::session& s) noexcept {
    try {
        return s.is_connected();
    } catch (...) {
        return false;
    }
}

// Ends whatever transaction a caller left open; false when the session is gone.
bool limparTransacao(soci::session& s) noexcept {
    try {
        s.rollback();
        return true;
    } catch (...) {
        return false;
    }
}

// SOCI's Firebird backend ends its transaction and detaches in its destructor
// and raises when that fails, which a lost session does (the server went away,
// the attachment was shut down), and a call on it may never be answered. A
// lost session's socket is therefore shut down and its attachment freed on
// our side alone, and the SOCI object is let go without being destroyed: a
// small leak of memory once per lost connection, no descriptor.
void descartar(std::unique_ptr<SessaoBanco> s, bool perdida) noexcept {
    if (!s) return;
    if (perdida) {
        // The order matters. The statements are forgotten before the attachment under them is
        // freed, and release leaves the pointer null, so that the reset below runs ~SessaoBanco
        // without ending the read transaction or destroying the SOCI object. Either could call a
        // server that no longer answers.
        s->preparados.Esquecer();
        detalhe::SoltarSessaoPerdida(*s->soci, s->socket);
        (void)s->soci.release();
    }
    s.reset();
}

// The server's port of a remote definition ("host/port:path",
// "inet://host:port/path"; 3050 when not given); 0 for an embedded one.
int portaServidor(const std::string& banco) {
    std::string resto = banco;
    if (const auto p = resto.find("://"); p != std::string::npos) {
        resto = resto.substr(p + 3);
        const auto barra = resto.find('/');
        const std::string hostPorta = resto.substr(0, barra);
        const auto dois = hostPorta.rfind(':');
        if (dois != std::string::npos && hostPorta.find(']') == std::string::npos) {
            try {
                return std::stoi(hostPorta.substr(dois + 1));
            } catch (...) {
                return 3050;
            }
        }
        return 3050;
    }
    // db/3051:/x.fdb gives 3051, db:/x.fdb gives 3050, and a path without a colon gives 0. A port
    // that is not a number also falls back to 3050.
    const auto dois = resto.find(':');
    if (dois == std::string::npos) return 0;
    const std::string host = resto.substr(0, dois);
    if (const auto barra = host.find('/'); barra != std::string::npos) {
        try {
            return std::stoi(host.substr(barra + 1));
        } catch (...) {
            return 3050;
        }
    }
    return 3050;
}

// Connects, noting the attachment's socket. Connections are made one at a
// time so that the socket opened meanwhile is this one's.
std::unique_ptr<SessaoBanco> conectar(const DefinicaoConexao& d, const std::string& texto) {
    auto s = std::make_unique<SessaoBanco>();
    if (d.Embarcado()) {
        s->soci = std::make_unique<soci::session>(soci::firebird, texto);
        return s;
    }
    static std::mutex conectando;
    std::lock_guard<std::mutex> lk(conectando);
    // The list must be taken before connecting, as the new socket is found by comparing with it.
    // The static mutex above is shared by all the pools; without it, two connections being made at
    // once could each take the other's socket for its own.
    const auto antes = detalhe::InodesDeSockets();
    const int porta = portaServidor(parametro(d, "Database"));
    {
        detalhe::PrazoResposta prazo(antes, porta, d.PrazoResposta());
        try {
            s->soci = std::make_unique<soci::session>(soci::firebird, texto);
        } catch (const soci::soci_error& e) {
            // Tells a connection cut by the deadline from one the server refused, such as for a
            // wrong password. The refusal goes on unchanged to Tomar, which translates it.
            if (!prazo.Esgotado()) throw;
            throw ErroBancoDados(
                "Sem resposta do servidor de banco de dados ao conectar: " + e.get_error_message(),
                true);
        }
        if (prazo.Esgotado()) {
            // Made just as its socket was cut: it cannot be used.
            detalhe::SoltarSessaoPerdida(*s->soci, detalhe::SocketNovo(antes, porta));
            (void)s->soci.release();
            throw ErroBancoDados("Sem resposta do servidor de banco de dados ao conectar", true);
        }
    }
    s->socket = detalhe::SocketNovo(antes, porta);
    return s;
}

}  // namespace

bool DefinicaoConexao::Embarcado() const {
    std::string banco = parametro(*this, "Database");
    // "host:path", "host/port:path" or "inet://..." name a server; a bare
    // (absolute or relative) path opens the file in-process.
    if (banco.empty() || banco[0] == '/' || banco[0] == '.') return true;
    return banco.find(':') == std::string::npos;
}

bool DefinicaoConexao::Pooled() const {
    return strcasecmp(parametro(*this, "Pooled").c_str(), "True") == 0;
}

std::chrono::milliseconds DefinicaoConexao::PrazoResposta() const {
    constexpr std::chrono::milliseconds padrao = std::chrono::seconds(60);
    const std::string v = parametro(*this, "PrazoResposta");
    if (v.empty()) return padrao;
    try {
        const double segundos = std::stod(v);
        // 2.5 gives 2500 ms. Zero, negative numbers, a day or more and unreadable text give the 60
        // seconds instead; the upper bound also keeps the conversion to an integer in range.
        if (segundos > 0 && segundos < 86400)
            return std::chrono::milliseconds(static_cast<long long>(segundos * 1000));
    } catch (const std::exception&) {
    }
    return padrao;
}

// 0 stands for no maximum, and Tomar does not compare with it when the definition is not pooled.
// With pooling, a missing, unreadable, zero or negative setting gives 50.
int DefinicaoConexao::MaximoConexoes() const {
    if (!Pooled()) return 0;
    std::string v = parametro(*this, "POOL_MaximumItems");
    try {
        int n = v.empty() ? 50 : std::stoi(v);
        return n > 0 ? n : 50;
    } catch (const std::exception&) {
        return 50;
    }
}

// Sessions of one definition. `abertas` counts idle and handed-out sessions;
// a slot is reserved before connecting, so the maximum is never passed.
struct GerenciadorConexoes::Pool {
    // The deadline is read from definicao, not from d, which has been moved from by then. This
    // needs definicao declared before prazoResposta.
    explicit Pool(DefinicaoConexao d)
        : definicao(std::move(d)), prazoResposta(definicao.PrazoResposta()) {}

    // Tries the idle sessions first, the one returned last before the others, then connects if the
    // maximum allows, and otherwise waits. It loops because another thread may have taken the
    // session or slot between the notification and the wake-up. The wait itself has no time limit.
    std::unique_ptr<SessaoBanco> Tomar() {
        const bool pooled = definicao.Pooled();
        const int maximo = definicao.MaximoConexoes();
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
            while (!ociosas.empty()) {
                std::unique_ptr<SessaoBanco> s = std::move(ociosas.back());
                ociosas.pop_back();
                // The check may wait for the server up to the deadline, so it runs without the
                // lock. The session is in no list meanwhile but still counts in abertas, and its
                // slot is given up only once it has proved dead.
                lk.unlock();
                bool viva = false;
                {
                    detalhe::PrazoResposta prazo(s->socket, prazoResposta);
                    viva = sessaoViva(*s->soci) && !prazo.Esgotado();
                }
                if (viva) return s;
                descartar(std::move(s), true);
                lk.lock();
                --abertas;
            }
            if (!pooled || abertas < maximo) {
                ++abertas;
                lk.unlock();
                try {
                    return conectar(definicao, textoConexao(definicao));
                } catch (const soci::soci_error& e) {
                    // The slot was reserved before connecting. Without giving it back, each failed
                    // attempt would lower the number of sessions the pool can open.
                    liberarVaga();
                    // An attachment shut down as it was made is a lost session:
                    // the caller may try a new one.
                    throw ErroBancoDados(e.get_error_message(), detalhe::ConexaoEncerrada(e));
                } catch (...) {
                    liberarVaga();
                    throw;
                }
            }
            ++aguardando;
            cv.wait(lk);
            --aguardando;
        }
    }

    void Devolver(std::unique_ptr<SessaoBanco> s, bool quebrada) noexcept {
        if (!s) return;
        // Rolls back what the caller left open, so the next user starts clean. If that fails or
        // outlasts the deadline, the session is treated as broken and its slot freed for a new
        // one.
        if (!quebrada) {
            detalhe::PrazoResposta prazo(s->socket, prazoResposta);
            if (!limparTransacao(*s->soci) || prazo.Esgotado()) quebrada = true;
        }
        if (definicao.Pooled() && !quebrada) {
            {
                std::lock_guard<std::mutex> lk(m);
                ociosas.push_back(std::move(s));
            }
            cv.notify_one();
            return;
        }
        descartar(std::move(s), quebrada);
        liberarVaga();
    }

    int Abertas() {
        std::lock_guard<std::mutex> lk(m);
        return abertas;
    }

    int Aguardando() {
        std::lock_guard<std::mutex> lk(m);
        return aguardando;
    }

    void liberarVaga() noexcept {
        {
            std::lock_guard<std::mutex> lk(m);
            --abertas;
        }
        cv.notify_one();
    }

    const DefinicaoConexao definicao;
    const std::chrono::milliseconds prazoResposta;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::unique_ptr<SessaoBanco>> ociosas;
    int abertas = 0;
    int aguardando = 0;
};

struct Conexao::Impl {
    // Shared, so a connection still in use keeps its pool alive even if the manager is destroyed
    // first.
    std::shared_ptr<GerenciadorConexoes::Pool> pool;
    std::unique_ptr<SessaoBanco> sessao;
    bool quebrada = false;
    bool emTransacao = false;

    ~Impl() {
        if (pool) pool->Devolver(std::move(sessao), quebrada);
    }

    // The calls on the session within its scope wait for the server's
    // answer up to the definition's deadline; past it the session is lost.
    struct Vigiada {
        explicit Vigiada(Impl& im) : prazo(im.sessao->socket, im.pool->prazoResposta), im(im) {}
        ~Vigiada() {
            if (prazo.Esgotado()) im.quebrada = true;
        }
        detalhe::PrazoResposta prazo;
        Impl& im;
    };

    // Runs `f` in its own transaction (unless a Transacao is open), turning
    // SOCI's errors into ErroBancoDados and noting a lost session.
    template <typename F>
    auto Rodar(F&& f, bool leitura = false) -> decltype(f(std::declval<soci::session&>())) {
        soci::session& s = *sessao->soci;
        // Declared outside the try so that the deadline also covers the rollback and the liveness
        // check made while an error is handled.
        Vigiada vigiada(*this);
        try {
            // With a Transacao open, leitura has no effect and nothing is begun or committed here:
            // the work belongs to that transaction.
            if (emTransacao) return f(s);
            if (leitura)
                detalhe::RetomarLeitura(s, sessao->leitura);
            else
                s.begin();
            // Runs after f but before its result is returned. If the commit fails, the caller gets
            // the error and not a result that was never stored.
            auto fim = [&] {
                if (leitura)
                    detalhe::GuardarLeitura(s, sessao->leitura);
                else
                    s.commit();
            };
            if constexpr (std::is_void_v<decltype(f(s))>) {
                f(s);
                fim();
            } else {
                auto r = f(s);
                fim();
                return r;
            }
        } catch (const soci::soci_error& e) {
            throw Falha(e.get_error_message(), detalhe::ConexaoEncerrada(e));
        } catch (const ErroBancoDados& e) {
            throw Falha(e.what(), e.ConexaoPerdida());
        } catch (...) {
            if (!emTransacao) limparTransacao(s);
            throw;
        }
    }

    // A session the server has shut down gets no further call: it would
    // never be answered. Any other failure ends the transaction and asks.
    ErroBancoDados Falha(const std::string& mensagem, bool encerrada) {
        if (encerrada) {
            quebrada = true;
            return ErroBancoDados(mensagem, true);
        }
        // Inside a Transacao the failed statement's transaction stays open, for the Transacao to
        // end.
        if (!emTransacao) limparTransacao(*sessao->soci);
        if (!sessaoViva(*sessao->soci)) quebrada = true;
        return ErroBancoDados(mensagem, quebrada);
    }
};

Conexao::Conexao(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Conexao::Conexao(Conexao&&) noexcept = default;
// A connection assigned over gives its old session back to the pool first, through ~Impl.
Conexao& Conexao::operator=(Conexao&&) noexcept = default;
Conexao::~Conexao() = default;

Conexao::Impl& Conexao::impl() {
    if (!impl_) throw std::logic_error("Conexão já devolvida");
    return *impl_;
}

// Calls made directly on this session bypass Rodar: no deadline, no transaction of their own and
// no translation of SOCI's errors.
soci::session& Conexao::Sessao() {
    return *impl().sessao->soci;
}

const std::string& Conexao::NomeDefinicao() const {
    if (!impl_) throw std::logic_error("Conexão já devolvida");
    return impl_->pool->definicao.nome;
}

long long Conexao::Executar(const std::string& sql, const Parametros& parametros) {
    return impl().Rodar(
        [&](soci::session& s) { return detalhe::ExecutarComando(s, sql, parametros, nullptr); });
}

std::vector<Linha> Conexao::Consultar(const std::string& sql, const Parametros& parametros) {
    return impl().Rodar(
        [&](soci::session& s) {
            std::vector<Linha> linhas;
            detalhe::ExecutarComando(s, sql, parametros, &linhas);
            return linhas;
        },
        true);
}

struct ComandoVinculado::Impl {
    // Not owned. The Conexao must outlive this command and stay where it is: after a move this
    // still points to the emptied object, whose EmTransacao is false, and running the command
    // raises.
    Conexao* conexao = nullptr;
    std::string sql;
    std::shared_ptr<detalhe::ComandoPreparado> comando;
    std::shared_ptr<detalhe::ComandoPreparado::Vinculo> vinculo;
};

ComandoVinculado::ComandoVinculado(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ComandoVinculado::ComandoVinculado(ComandoVinculado&&) noexcept = default;
ComandoVinculado& ComandoVinculado::operator=(ComandoVinculado&&) noexcept = default;
ComandoVinculado::~ComandoVinculado() = default;

Linha ComandoVinculado::Executar() {
    return Rodar(nullptr);
}

long long ComandoVinculado::ExecutarContando() {
    long long afetadas = 0;
    Rodar(&afetadas);
    return afetadas;
}

Linha ComandoVinculado::Rodar(long long* afetadas) {
    if (!impl_ || !impl_->conexao->EmTransacao())
        throw std::logic_error("Comando vinculado fora da sua transação");
    Conexao::Impl& im = impl_->conexao->impl();
    // A transaction is open at this point, so Rodar neither begins nor commits one. On failure the
    // statement leaves the session's cache here, because this path does not go through
    // ComPreparado.
    return im.Rodar([&](soci::session& s) {
        try {
            return impl_->comando->Executar(s, *impl_->vinculo, afetadas);
        } catch (...) {
            im.sessao->preparados.Descartar(impl_->sql);
            throw;
        }
    });
}

// Runs `f` with the session's prepared statement of `sql`, in its own
// transaction or the open one; a statement that failed is prepared again
// next time.
template <typename F>
auto Conexao::ComPreparado(const std::string& sql, F&& f, bool leitura) {
    Impl& im = impl();
    return im.Rodar(
        [&](soci::session& s) {
            try {
                return f(s, *im.sessao->preparados.Obter(s, sql));
            } catch (...) {
                im.sessao->preparados.Descartar(sql);
                throw;
            }
        },
        leitura);
}

Linha Conexao::ExecutarRetornando(const std::string& sql, const Parametros& parametros) {
    return ComPreparado(
        sql,
        [&](soci::session& s, detalhe::ComandoPreparado& c) {
            return c.Executar(s, *c.Vincular(s, parametros));
        },
        false);
}

std::vector<Linha> Conexao::ConsultarPreparada(const std::string& sql,
                                               const Parametros& parametros) {
    return ComPreparado(
        sql,
        [&](soci::session& s, detalhe::ComandoPreparado& c) {
            return c.Consultar(s, *c.Vincular(s, parametros));
        },
        true);
}

ComandoVinculado Conexao::VincularRetornando(const std::string& sql, const Parametros& parametros) {
    Impl& im = impl();
    if (!im.emTransacao) throw std::logic_error("VincularRetornando pede uma transação aberta");
    auto r = std::make_unique<ComandoVinculado::Impl>();
    r->conexao = this;
    r->sql = sql;
    im.Rodar([&](soci::session& s) {
        r->comando = im.sessao->preparados.Obter(s, sql);
        try {
            r->vinculo = r->comando->Vincular(s, parametros);
        } catch (...) {
            im.sessao->preparados.Descartar(sql);
            throw;
        }
    });
    return ComandoVinculado(std::move(r));
}

// Fetches every row and keeps the first, so a query over many rows should limit them itself. No
// row gives nullopt.
std::optional<Linha> Conexao::ConsultarPrimeira(const std::string& sql,
                                                const Parametros& parametros) {
    std::vector<Linha> linhas = Consultar(sql, parametros);
    if (linhas.empty()) return std::nullopt;
    return std::move(linhas.front());
}

long long Conexao::ProximoValorGerador(const std::string& gerador) {
    // The name is joined to the SQL, so it must start with a letter and go on with letters,
    // digits, underscore or dollar sign. GEN_DOCUMENTO passes; an empty name or 1X raises.
    bool valido = !gerador.empty() && (std::isalpha(static_cast<unsigned char>(gerador[0])) != 0);
    for (char c : gerador)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') valido = false;
    if (!valido) throw ErroBancoDados("Nome de gerador inválido: " + gerador);
    auto linha = ConsultarPrimeira("SELECT GEN_ID(" + gerador + ", 1) AS CODIGO FROM RDB$DATABASE");
    return linha ? linha->Inteiro("CODIGO") : 0;
}

bool Conexao::EmTransacao() const {
    return impl_ && impl_->emTransacao;
}

Transacao::Transacao(Conexao& conexao) : conexao_(conexao) {
    auto& impl = conexao_.impl();
    if (impl.emTransacao) throw std::logic_error("Transação já aberta nesta conexão");
    Conexao::Impl::Vigiada vigiada(impl);
    try {
        impl.sessao->soci->begin();
    } catch (const soci::soci_error& e) {
        throw impl.Falha(e.get_error_message(), detalhe::ConexaoEncerrada(e));
    }
    // Set only after begin has succeeded. If begin fails, the constructor raises, no destructor
    // runs, and the connection is still marked as outside a transaction.
    impl.emTransacao = true;
}

Transacao::~Transacao() {
    if (!aberta_ || !conexao_.impl_) return;
    auto& impl = *conexao_.impl_;
    impl.emTransacao = false;
    // A broken session gets no rollback, since the call might never be answered; the pool discards
    // it when the connection is returned.
    if (impl.quebrada) return;
    Conexao::Impl::Vigiada vigiada(impl);
    if (!limparTransacao(*impl.sessao->soci) || !sessaoViva(*impl.sessao->soci))
        impl.quebrada = true;
}

void Transacao::Confirmar() {
    auto& impl = conexao_.impl();
    if (!aberta_) throw std::logic_error("Transação já encerrada");
    // Both marks are cleared before the commit. If it fails, Falha sees no open transaction and
    // rolls back itself, and the destructor does not try a second time.
    aberta_ = false;
    impl.emTransacao = false;
    Conexao::Impl::Vigiada vigiada(impl);
    try {
        impl.sessao->soci->commit();
    } catch (const soci::soci_error& e) {
        throw impl.Falha(e.get_error_message(), detalhe::ConexaoEncerrada(e));
    }
}

GerenciadorConexoes::GerenciadorConexoes() = default;
GerenciadorConexoes::~GerenciadorConexoes() = default;

void GerenciadorConexoes::AdicionarDefinicao(DefinicaoConexao definicao) {
    std::lock_guard<std::mutex> lk(mtx_);
    if (pools_.count(definicao.nome))
        throw std::invalid_argument("Definição de conexão já existe: " + definicao.nome);
    // Copied first, because the definition is moved into the pool before emplace builds the map's
    // key.
    std::string nome = definicao.nome;
    pools_.emplace(std::move(nome), std::make_shared<Pool>(std::move(definicao)));
}

const DefinicaoConexao* GerenciadorConexoes::Definicao(const std::string& nome) const {
    std::lock_guard<std::mutex> lk(mtx_);
    auto it = pools_.find(nome);
    return it == pools_.end() ? nullptr : &it->second->definicao;
}

// Prepares the in-process engine when a definition opens a file directly, and only if that has not
// been done yet. Just the definitions added so far are looked at, so embedded ones belong before
// this call. If preparing raises, the manager stays inactive.
void GerenciadorConexoes::Ativar() {
    std::lock_guard<std::mutex> lk(mtx_);
    bool embarcado = false;
    for (const auto& [nome, pool] : pools_) embarcado = embarcado || pool->definicao.Embarcado();
    if (embarcado && !MotorFirebirdPreparado())
        PrepararMotorFirebird(PastaAplicacao() + "firebird");
    ativo_ = true;
}

bool GerenciadorConexoes::Ativo() const {
    std::lock_guard<std::mutex> lk(mtx_);
    return ativo_;
}

Conexao GerenciadorConexoes::Abrir(const std::string& nome) {
    std::shared_ptr<Pool> pool;
    {
        std::lock_guard<std::mutex> lk(mtx_);
        if (!ativo_) throw ErroBancoDados("Gerenciador de conexões inativo");
        auto it = pools_.find(nome);
        if (it == pools_.end())
            throw ErroBancoDados("Definição de conexão não encontrada: " + nome);
        // The pool is picked under the lock but used after it is released: Tomar may wait long for
        // a session, and other threads must still reach the manager meanwhile.
        pool = it->second;
    }
    auto impl = std::make_unique<Conexao::Impl>();
    // The session is taken before the pool is stored. If Tomar raises, ~Impl finds no pool and
    // gives nothing back.
    impl->sessao = pool->Tomar();
    impl->pool = std::move(pool);
    return Conexao(std::move(impl));
}

// Counts idle sessions, those in use and those still connecting. Each pool is locked in turn under
// the manager's lock, so with several pools the total is not that of a single instant.
int GerenciadorConexoes::ConexoesAbertas() const {
    std::lock_guard<std::mutex> lk(mtx_);
    int total = 0;
    for (const auto& [nome, pool] : pools_) total += pool->Abertas();
    return total;
}

int GerenciadorConexoes::AguardandoConexao() const {
    std::lock_guard<std::mutex> lk(mtx_);
    int total = 0;
    for (const auto& [nome, pool] : pools_) total += pool->Aguardando();
    return total;
}

}  // namespace platform::db
