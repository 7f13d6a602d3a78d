#include "tests/support/autoridade_teste.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cctype>
#include <ctime>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "platform/util/base64.h"
#include "platform/util/data_hora.h"
#include "platform/xml/documento.h"
#include "platform/xml/esquema.h"
#include "platform/xml/texto.h"
#include "tests/support/pki_teste.h"
#include "tests/support/processo.h"

extern char** environ;

namespace testes {

namespace x = platform::xml;

namespace {

// Shuts down this process's TCP sockets that `escolhe` picks by their two
// ends; with `umSo`, only the first.
void EncerrarSockets(const std::function<bool(const sockaddr_in&, const sockaddr_in&)>& escolhe,
                     bool umSo) {
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in local{}, par{};
        socklen_t n1 = sizeof local, n2 = sizeof par;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n1) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&par), &n2) != 0 ||
            local.sin_family != AF_INET || !escolhe(local, par))
            continue;
        ::shutdown(fd, SHUT_RDWR);
        if (umSo) return;
    }
}

constexpr const char* kNsNFe = "http://www.portalfiscal.inf.br/nfe";
constexpr const char* kNsSoap12 = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kNsWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";
constexpr const char* kNsMDFe = "http://www.portalfiscal.inf.br/mdfe";
constexpr const char* kNsWsdlMDFe = "http://www.portalfiscal.inf.br/mdfe/wsdl/";
constexpr const char* kPacoteMDFe = "mdfe/PL_MDFe_300b_NT012025_1.03";
// "SV": a virtual authority, so the key tells the state of the protocol time.
constexpr const char* kVerAplic = "SVRS_TOVRIN_TESTE";

// Path of each service in the address table, by table key.
struct Servico {
    const char* chave;  // key of the address table (without version)
    const char* versao;
    const char* caminho;  // path on this server, also the WSDL operation
};
constexpr Servico kServicosNFe[] = {
    {"NfeStatusServico", "4.00", "NFeStatusServico4"},
    {"NfeAutorizacao", "4.00", "NFeAutorizacao4"},
    {"NfeRetAutorizacao", "4.00", "NFeRetAutorizacao4"},
    {"NfeConsultaProtocolo", "4.00", "NFeConsultaProtocolo4"},
    {"NfeInutilizacao", "4.00", "NFeInutilizacao4"},
    {"RecepcaoEvento", "1.00", "NFeRecepcaoEvento4"},
    {"NfeConsultaCadastro", "2.00", "CadConsultaCadastro4"},
    {"AdministrarCSCNFCe", "1.00", "CscNFCe"},
    {"NFeDistribuicaoDFe", "1.01", "NFeDistribuicaoDFe"},
    {"EventoEPEC", "4.00", "RecepcaoEPEC"},
};

constexpr const char* kUFs[] = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO",
                                "MA", "MT", "MS", "MG", "PA", "PB", "PR", "PE", "PI",
                                "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};

std::string Escapar(const std::string& t) {
    return x::EscaparTexto(t);
}

std::string Tag(const std::string& nome, const std::string& valor) {
    return "<" + nome + ">" + Escapar(valor) + "</" + nome + ">";
}

// Brasília time with its offset: the protocol's time.
std::string AgoraBrasilia() {
    std::time_t t = std::time(nullptr) - 3 * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S-03:00", &tm);
    return buf;
}

// As authorities do, an event dated after its receipt is refused; the tests
// run the service's clock fast, so only a difference of zones (hours) counts.
bool EventoDatadoDepois(const std::string& dhEvento) {
    const auto instante = platform::InstanteDataHoraXml(dhEvento);
    return instante && *instante > std::chrono::system_clock::now() + std::chrono::hours(2);
}
constexpr const char* kMotivoEventoDatadoDepois =
    "Rejeição: A data do evento não pode ser maior que a data do processamento";

bool PorDocumento(int cStat) {
    return cStat == 100 || cStat == 150 || cStat == 110 || cStat == 301 || cStat == 302 ||
           cStat == 204;
}

bool DeTransporte(Resultado::Tipo t) {
    using T = Resultado::Tipo;
    return t == T::ErroHttp || t == T::CorpoVazio || t == T::XmlQuebrado ||
           t == T::ConexaoInterrompida || t == T::RespostaPerdida;
}

// Serial number of the client's certificate.
std::string SerieDoCliente(const httplib::Request& q) {
    if (!q.ssl) return "";
    X509* c = SSL_get_peer_certificate(q.ssl);
    if (!c) return "";
    const std::string serie = SerieHexa(c);
    X509_free(c);
    return serie;
}

std::string AcaoDoTipo(const std::string& tipo) {
    const auto p = tipo.find("action=");
    if (p == std::string::npos) return "";
    std::string v = tipo.substr(p + 7);
    if (!v.empty() && v.front() == '"') {
        const auto f = v.find('"', 1);
        return v.substr(1, f == std::string::npos ? std::string::npos : f - 1);
    }
    const auto f = v.find(';');
    return v.substr(0, f);
}

// Gzip data of a text, as the authorities compress what they hand out.
std::string Compactar(const std::string& dados) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib");
    std::string saida(deflateBound(&z, static_cast<uLong>(dados.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    z.avail_in = static_cast<uInt>(dados.size());
    z.next_out = reinterpret_cast<Bytef*>(saida.data());
    z.avail_out = static_cast<uInt>(saida.size());
    deflate(&z, Z_FINISH);
    saida.resize(z.total_out);
    deflateEnd(&z);
    return saida;
}

// Gzip data inflated; the sender compresses one manifest, a few hundred kB at most.
std::string Descompactar(const std::string& gz) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("zlib");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    std::string r;
    char buf[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        r.append(buf, sizeof buf - z.avail_out);
        if (r.size() > 64u * 1024 * 1024) rc = Z_MEM_ERROR;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("dados gzip inválidos");
    return r;
}

}  // namespace

Resultado Resultado::Denegado(int cStat) {
    const char* motivo = cStat == 301   ? "Uso Denegado: Irregularidade fiscal do emitente"
                         : cStat == 302 ? "Uso Denegado: Irregularidade fiscal do destinatário"
                                        : "Uso Denegado";
    return De(Tipo::Rejeicao, cStat, motivo);
}

CredenciaisServidor CredenciaisDaPkiTeste() {
    const PkiTeste& pki = PkiTeste::Instancia();
    return {pki.servidor.certPem, LerArquivoTexto(pki.servidor.arquivoChavePem), pki.caPem,
            pki.caDesconhecida.certPem, LerArquivoTexto(pki.caDesconhecida.arquivoChavePem)};
}

struct AutoridadeTeste::Impl {
    struct Documento {
        std::string chave, digVal, nProt, protocolo, xMotivo;
        int cStat = 0;
        bool cancelado = false;
        // Every registered event, by type and sequence ("110111/1"), as procEventoNFe.
        std::map<std::string, std::string> eventos;
    };

    std::string pasta;  // PEM files and work files
    std::string pastaSchemas;
    std::string pastaSchemasMDFe;
    std::string certificadoErrado, chaveErrada;
    std::unique_ptr<httplib::SSLServer> srv;
    std::unique_ptr<httplib::SSLServer> srvErrado;
    std::thread th, thErrado;
    int portaErrado = 0;

    mutable std::mutex m;
    std::condition_variable cv;
    bool parando = false;
    std::map<std::string, std::deque<Resultado>> porServico, porChave;
    std::set<std::string> faixasInutilizadas;
    std::deque<Resultado> padrao;
    std::vector<RequisicaoRecebida> recebidas;
    std::vector<std::string> falhas;
    std::map<std::string, Documento> documentos;              // by key
    std::map<std::string, int> autorizacoes;                  // protocols issued, by key
    std::map<std::string, std::vector<std::string>> recibos;  // nRec -> protocols
    long long sequencia = 0;
    std::function<void(const std::string&)> log;
    std::map<std::string, x::Esquema> esquemas;

    void Falha(const std::string& texto) {
        std::lock_guard l(m);
        falhas.push_back(texto);
        if (log) log("FALHA: " + texto);
    }

    std::optional<Resultado> Retirar(std::deque<Resultado>& fila) {
        if (fila.empty()) return std::nullopt;
        Resultado r = fila.front();
        fila.pop_front();
        return r;
    }
    // Service queue, else default queue; nothing scripted gives Padrao.
    Resultado DoServico(const std::string& servico, const std::string& raiz) {
        std::lock_guard l(m);
        for (const auto& nome : {servico, raiz}) {
            auto it = porServico.find(nome);
            if (it != porServico.end())
                if (auto r = Retirar(it->second)) return *r;
        }
        if (auto r = Retirar(padrao)) return *r;
        return Resultado{};
    }
    std::optional<Resultado> DaChave(const std::string& chave) {
        std::lock_guard l(m);
        auto it = porChave.find(chave);
        return it == porChave.end() ? std::nullopt : Retirar(it->second);
    }

    std::string NovoNumero(const std::string& cUF) {
        std::lock_guard l(m);
        ++sequencia;
        std::string s = std::to_string(sequencia);
        std::string base = (cUF.size() == 2 ? cUF : "35") + std::string("26");
        return base + std::string(15 - base.size() - s.size(), '0') + s;
    }

    // Waits, unless the server stops first.
    void Aguardar(std::chrono::milliseconds t) {
        if (t.count() <= 0) return;
        std::unique_lock l(m);
        cv.wait_for(l, t, [&] { return parando; });
    }

    const x::Esquema* EsquemaDe(const std::string& arquivo, const std::string& pasta = {}) {
        std::lock_guard l(m);
        const std::string caminho = (pasta.empty() ? pastaSchemas : pasta) + "/" + arquivo;
        auto it = esquemas.find(caminho);
        if (it != esquemas.end()) return &it->second;
        try {
            return &esquemas.emplace(caminho, x::Esquema::Carregar(caminho)).first->second;
        } catch (const std::exception& e) {
            falhas.push_back("schema " + arquivo + " não carregou: " + e.what());
            return nullptr;
        }
    }

    std::string ArquivoSchema(const std::string& raiz, const x::No& msg) {
        if (raiz == "consStatServ") return "consStatServ_v4.00.xsd";
        if (raiz == "enviNFe") return "enviNFe_v4.00.xsd";
        if (raiz == "consReciNFe") return "consReciNFe_v4.00.xsd";
        if (raiz == "consSitNFe") return "consSitNFe_v4.00.xsd";
        if (raiz == "inutNFe") return "inutNFe_v4.00.xsd";
        if (raiz == "ConsCad") return "consCad_v2.00.xsd";
        if (raiz == "distDFeInt") return "distDFeInt_v1.01.xsd";
        if (raiz == "consGTIN") return "consGTIN_v1.00.xsd";
        if (raiz == "envEvento") {
            const std::string tp = msg.Descendente("tpEvento").Texto();
            if (tp == "110111") return "envEventoCancNFe_v1.00.xsd";
            if (tp == "110110") return "envCCe_v1.00.xsd";
            if (tp == "110112") return "envEventoCancSubst_v1.00.xsd";
            if (tp == "110140") return "envEPEC_v1.00.xsd";
            return "envEvento_v1.00.xsd";
        }
        return "";
    }

    // xmlsec1 verifies one signed element against the test CA.
    bool VerificarAssinatura(const std::string& xml, const std::string& elementoId,
                             std::string& erro, const char* ns = kNsNFe) {
        const std::string arq = pasta + "/assinado-" + std::to_string(::gettid()) + "-" +
                                std::to_string(std::rand()) + ".xml";
        std::ofstream(arq, std::ios::binary) << xml;
        const std::string saida = arq + ".out";
        std::vector<std::string> args = {"xmlsec1",
                                         "--verify",
                                         "--trusted-pem",
                                         pasta + "/ca.pem",
                                         "--id-attr:Id",
                                         std::string(ns) + ":" + elementoId,
                                         arq};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_addopen(&acoes, 1, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&acoes, 1, 2);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "xmlsec1", &acoes, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&acoes);
        int status = -1;
        if (rc == 0) ::waitpid(pid, &status, 0);
        erro = LerArquivoTexto(saida);
        ::unlink(arq.c_str());
        ::unlink(saida.c_str());
        return rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Every signed element of the message verifies.
    bool Assinaturas(const std::string& raiz, const x::No& msg, RequisicaoRecebida& req) {
        std::vector<std::pair<x::No, std::string>> assinados;
        if (raiz == "enviNFe")
            for (const x::No& n : msg.Elementos("NFe")) assinados.emplace_back(n, "infNFe");
        if (raiz == "envEvento")
            for (const x::No& n : msg.Elementos("evento")) assinados.emplace_back(n, "infEvento");
        if (raiz == "inutNFe") assinados.emplace_back(msg, "infInut");
        for (const auto& [no, inf] : assinados) {
            std::string erro;
            if (!no.Descendente("Signature")) {
                Falha(req.servico + ": " + raiz + " sem assinatura");
                return false;
            }
            if (!VerificarAssinatura(no.Xml(), inf, erro)) {
                Falha(req.servico + ": assinatura inválida em " + inf + ": " + erro);
                return false;
            }
        }
        return true;
    }

    // Closes the request's connection before anything of the answer is
    // written: the socket whose ends are the request's two ports.
    static void FecharConexao(const httplib::Request& q) {
        EncerrarSockets(
            [&](const sockaddr_in& local, const sockaddr_in& par) {
                return ntohs(local.sin_port) == q.local_port &&
                       ntohs(par.sin_port) == q.remote_port;
            },
            true);
    }

    std::string Envelope(const std::string& operacao, const std::string& corpo) {
        return std::string(
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") +
               kNsSoap12 +
               "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body><nfeResultMsg xmlns=\"" +
               kNsWsdl + operacao + "\">" + corpo + "</nfeResultMsg></soap:Body></soap:Envelope>";
    }

    std::string Protocolo(const std::string& tpAmb, const Documento& d, int cStat,
                          const std::string& xMotivo) {
        std::string r = "<protNFe versao=\"4.00\"><infProt" +
                        (d.nProt.empty() ? std::string() : " Id=\"ID" + d.nProt + "\"") + ">" +
                        Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) + Tag("chNFe", d.chave) +
                        Tag("dhRecbto", AgoraBrasilia());
        if (!d.nProt.empty()) r += Tag("nProt", d.nProt);
        if (!d.digVal.empty()) r += Tag("digVal", d.digVal);
        return r + Tag("cStat", std::to_string(cStat)) + Tag("xMotivo", xMotivo) +
               "</infProt></protNFe>";
    }

    // The outcome of one NF-e of a batch: its protocol, remembered by key.
    std::string DecidirDocumento(const x::No& nfe, const std::string& tpAmb, const std::string& cUF,
                                 const Resultado& doServico, Resultado* transporte) {
        Documento d;
        const x::No inf = nfe.Descendente("infNFe");
        d.chave = inf.Atributo("Id").substr(inf.Atributo("Id").rfind("NFe") == 0 ? 3 : 0);
        d.digVal = nfe.Descendente("DigestValue").Texto();
        Resultado r = Resultado::Autorizado();
        if (auto k = DaChave(d.chave)) {
            if (DeTransporte(k->tipo) && transporte) *transporte = *k;
            if (k->tipo == Resultado::Tipo::Rejeicao || k->tipo == Resultado::Tipo::Autorizado)
                r = *k;
        } else if (doServico.tipo == Resultado::Tipo::Rejeicao && PorDocumento(doServico.cStat)) {
            r = doServico;
        }
        {
            // A key held authorised or denied is never decided again: a
            // resend is told what the key is (204, 205), whatever was scripted.
            std::lock_guard l(m);
            auto it = documentos.find(d.chave);
            if (it != documentos.end()) {
                const int held = it->second.cStat;
                if (held == 100 || held == 150)
                    r = Resultado::Duplicidade();
                else if (held == 110 || held == 301 || held == 302)
                    r = Resultado::Rejeicao(
                        205, "Rejeição: NF-e está denegada na base de dados da SEFAZ");
            }
        }
        const bool usa =
            r.cStat == 100 || r.cStat == 150 || r.cStat == 110 || r.cStat == 301 || r.cStat == 302;
        if (usa)
            d.nProt = NovoNumero(cUF);
        else
            d.digVal.clear();
        std::string motivo = r.xMotivo;
        if (r.cStat == 204 || r.cStat == 205) {
            std::lock_guard l(m);
            auto it = documentos.find(d.chave);
            if (it != documentos.end()) motivo += " [nProt:" + it->second.nProt + "]";
        }
        d.cStat = r.cStat;
        d.xMotivo = r.xMotivo;
        d.protocolo = Protocolo(tpAmb, d, r.cStat, motivo);
        if (usa) {
            std::lock_guard l(m);
            documentos[d.chave] = d;
            ++autorizacoes[d.chave];
        }
        return d.protocolo;
    }

    // Our own answers follow the published layouts, so what a client reads
    // from them is what an authority would send.
    void ConferirResposta(const std::string& servico, const std::string& ret) {
        static const std::map<std::string, std::string> esquemasRet = {
            {"retConsStatServ", "retConsStatServ_v4.00.xsd"},
            {"retEnviNFe", "retEnviNFe_v4.00.xsd"},
            {"retConsReciNFe", "retConsReciNFe_v4.00.xsd"},
            {"retConsSitNFe", "retConsSitNFe_v4.00.xsd"},
            {"retInutNFe", "retInutNFe_v4.00.xsd"},
            {"retEnvEvento", "retEnvEvento_v1.00.xsd"},
            {"retConsCad", "retConsCad_v2.00.xsd"},
            {"retDistDFeInt", "retDistDFeInt_v1.01.xsd"},
            {"retConsGTIN", "retConsGTIN_v1.00.xsd"}};
        try {
            x::Documento d = x::Documento::Ler(ret);
            auto it = esquemasRet.find(d.Raiz().NomeLocal());
            if (it == esquemasRet.end()) return;
            if (const x::Esquema* e = EsquemaDe(it->second)) {
                std::string t;
                for (const auto& er : e->Validar(d)) t += " " + er.mensagem;
                if (!t.empty())
                    Falha(servico + ": resposta da autoridade de teste fora do schema:" + t);
            }
        } catch (const std::exception& e) {
            Falha(servico + ": resposta da autoridade de teste não é XML: " + e.what());
        }
    }

    // ---------------------------------------------------------------- MDF-e
    // What this authority holds of one authorised manifest.
    struct Manifesto {
        std::string chave, digVal, nProt, protocolo, tpAmb;
        int cStat = 0;
        bool cancelado = false, encerrado = false;
        std::string nProtCancelamento, nProtEncerramento;
        std::vector<std::string> eventos;      // procEventoMDFe, in order
        std::set<std::string> eventosAceitos;  // tpEvento + nSeqEvento
    };
    std::map<std::string, Manifesto> manifestos;  // by key
    // What the distribution service hands out, numbered from 1 (the NSU):
    // each authorised manifest's mdfeProc and each registered event.
    struct Distribuido {
        std::string chave, schema, xml;
    };
    std::vector<Distribuido> distribuidos;
    std::map<std::string, std::string> recibosMDFe;  // nRec -> protMDFe

    // One MDF-e service: path (also the WSDL name), action, answer element,
    // the message it takes, its schema and its answer root.
    struct ServicoMDFe {
        const char* nome;
        const char* acao;
        const char* resultado;
        const char* raiz;
        const char* xsd;
        const char* ret;
    };
    static const ServicoMDFe* ServicoMDFeDe(const std::string& nome) {
        static const ServicoMDFe t[] = {
            {"MDFeStatusServico", "mdfeStatusServicoMDF", "mdfeStatusServicoMDFResult",
             "consStatServMDFe", "consStatServMDFe_v3.00.xsd", "retConsStatServMDFe"},
            {"MDFeRecepcaoSinc", "mdfeRecepcao", "mdfeRecepcaoResult", "MDFe", "mdfe_v3.00.xsd",
             "retMDFe"},
            {"MDFeRecepcao", "mdfeRecepcaoLote", "mdfeRecepcaoLoteResult", "enviMDFe",
             "enviMDFe_v3.00.xsd", "retEnviMDFe"},
            {"MDFeRetRecepcao", "mdfeRetRecepcao", "mdfeRetRecepcaoResult", "consReciMDFe",
             "consReciMDFe_v3.00.xsd", "retConsReciMDFe"},
            {"MDFeConsulta", "mdfeConsultaMDF", "mdfeConsultaMDFResult", "consSitMDFe",
             "consSitMDFe_v3.00.xsd", "retConsSitMDFe"},
            {"MDFeRecepcaoEvento", "mdfeRecepcaoEvento", "mdfeRecepcaoEventoResult", "eventoMDFe",
             "eventoMDFe_v3.00.xsd", "retEventoMDFe"},
            {"MDFeConsNaoEnc", "mdfeConsNaoEnc", "mdfeConsNaoEncResult", "consMDFeNaoEnc",
             "consMDFeNaoEnc_v3.00.xsd", "retConsMDFeNaoEnc"},
            // No published schema has this message in the MDF-e namespace.
            {"MDFeDistribuicaoDFe", "mdfeDistDFeInteresse", "mdfeDistDFeInteresseResult",
             "distDFeInt", "", "retDistDFeInt"},
        };
        for (const auto& s : t)
            if (nome == s.nome) return &s;
        return nullptr;
    }

    static std::string EnvelopeMDFe(const ServicoMDFe& sv, const std::string& ret) {
        return std::string(
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") +
               kNsSoap12 + "\"><soap:Body><" + sv.resultado + " xmlns=\"" + kNsWsdlMDFe + sv.nome +
               "\">" + ret + "</" + sv.resultado + "></soap:Body></soap:Envelope>";
    }

    // Schema violations of a text against a file of the MDF-e package.
    std::string ErrosMDFe(const std::string& xml, const std::string& arquivo) {
        const x::Esquema* e = EsquemaDe(arquivo, pastaSchemasMDFe);
        if (!e) return " schema " + arquivo + " indisponível";
        std::string t;
        try {
            for (const auto& er : e->Validar(x::Documento::Ler(xml))) t += " " + er.mensagem;
        } catch (const std::exception& ex) {
            t = std::string(" ") + ex.what();
        }
        return t;
    }

    // A group carried inside another (modal, event detail), as a document of
    // its own in the MDF-e namespace, against its own schema.
    std::string ErrosGrupo(const x::No& grupo, const std::string& arquivo) {
        if (!grupo) return " grupo ausente para " + arquivo;
        const std::string nome = grupo.NomeLocal();
        return ErrosMDFe(
            "<" + nome + " xmlns=\"" + kNsMDFe + "\">" + grupo.XmlInterno() + "</" + nome + ">",
            arquivo);
    }

    std::string ErrosModal(const x::No& mdfe) {
        static const std::map<std::string, std::string> modais = {
            {"rodo", "mdfeModalRodoviario_v3.00.xsd"},
            {"aereo", "mdfeModalAereo_v3.00.xsd"},
            {"aquav", "mdfeModalAquaviario_v3.00.xsd"},
            {"ferrov", "mdfeModalFerroviario_v3.00.xsd"}};
        const x::No grupo = mdfe.Descendente("infModal").PrimeiroElemento();
        const auto it = modais.find(grupo ? grupo.NomeLocal() : "");
        if (it == modais.end()) return " modal desconhecido";
        return ErrosGrupo(grupo, it->second);
    }

    std::string ErrosDetalheEvento(const x::No& evento) {
        static const std::map<std::string, std::string> detalhes = {
            {"110111", "evCancMDFe_v3.00.xsd"},
            {"110112", "evEncMDFe_v3.00.xsd"},
            {"110114", "evIncCondutorMDFe_v3.00.xsd"},
            {"110115", "evInclusaoDFeMDFe_v3.00.xsd"},
            {"110116", "evPagtoOperMDFe_v3.00.xsd"},
            {"110117", "evConfirmaServMDFe_v3.00.xsd"},
            {"110118", "evAlteracaoPagtoServMDFe_v3.00.xsd"}};
        const x::No inf = evento.FilhoLocal("infEvento");
        const auto it = detalhes.find(inf.TextoFilho("tpEvento"));
        if (it == detalhes.end()) return " tipo de evento desconhecido";
        return ErrosGrupo(inf.FilhoLocal("detEvento").PrimeiroElemento(), it->second);
    }

    std::string ProtocoloMDFe(const std::string& tpAmb, const Manifesto& d, int cStat,
                              const std::string& xMotivo) {
        std::string r = "<protMDFe versao=\"3.00\"><infProt" +
                        (d.nProt.empty() ? std::string() : " Id=\"ID" + d.nProt + "\"") + ">" +
                        Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) + Tag("chMDFe", d.chave) +
                        Tag("dhRecbto", AgoraBrasilia());
        if (!d.nProt.empty()) r += Tag("nProt", d.nProt);
        if (!d.digVal.empty()) r += Tag("digVal", d.digVal);
        return r + Tag("cStat", std::to_string(cStat)) + Tag("xMotivo", xMotivo) +
               "</infProt></protMDFe>";
    }

    struct Decisao {
        std::string protocolo;
        int cStat = 0;
        std::string xMotivo;
        bool pendente = false;  // decided here, answered "in processing"
    };

    // The outcome of one manifest, remembered by key before anything is answered.
    Decisao DecidirManifesto(const x::No& mdfe, const std::string& tpAmb, const std::string& cUF,
                             const Resultado& doServico, Resultado* transporte) {
        Manifesto d;
        const std::string id = mdfe.Descendente("infMDFe").Atributo("Id");
        d.chave = id.rfind("MDFe", 0) == 0 ? id.substr(4) : id;
        d.digVal = mdfe.Descendente("DigestValue").Texto();
        d.tpAmb = tpAmb;
        Resultado r = Resultado::De(Resultado::Tipo::Autorizado, 100, "Autorizado o uso do MDF-e");
        Decisao dec;
        dec.pendente = doServico.tipo == Resultado::Tipo::EmProcessamento;
        if (auto k = DaChave(d.chave)) {
            if (DeTransporte(k->tipo) && transporte) *transporte = *k;
            if (k->tipo == Resultado::Tipo::Rejeicao || k->tipo == Resultado::Tipo::Autorizado)
                r = *k;
            if (k->tipo == Resultado::Tipo::EmProcessamento) dec.pendente = true;
        } else if (doServico.tipo == Resultado::Tipo::Rejeicao && PorDocumento(doServico.cStat)) {
            r = doServico;
        }
        std::string motivo = r.xMotivo;
        {
            std::lock_guard l(m);
            auto it = manifestos.find(d.chave);
            if (it != manifestos.end() && r.cStat == 100) {
                r = Resultado::Rejeicao(204, "Rejeição: Duplicidade de MDF-e");
                motivo = r.xMotivo + " [nProt:" + it->second.nProt + "]";
            }
        }
        const bool usa = r.cStat == 100;
        if (usa)
            d.nProt = NovoNumero(cUF);
        else
            d.digVal.clear();
        d.cStat = r.cStat;
        d.protocolo = ProtocoloMDFe(tpAmb, d, r.cStat, motivo);
        Manifesto respondido = d;
        if (doServico.digestTrocado && !d.digVal.empty())
            respondido.digVal = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
        const std::string protocoloRespondido = ProtocoloMDFe(tpAmb, respondido, r.cStat, motivo);
        if (usa) {
            std::lock_guard l(m);
            manifestos[d.chave] = d;
            distribuidos.push_back({d.chave, "procMDFe_v3.00.xsd",
                                    "<mdfeProc xmlns=\"" + std::string(kNsMDFe) +
                                        "\" versao=\"3.00\">" + mdfe.Xml() + d.protocolo +
                                        "</mdfeProc>"});
        }
        dec.protocolo = protocoloRespondido;
        dec.cStat = r.cStat;
        dec.xMotivo = motivo;
        return dec;
    }

    void ResponderMDFe(const httplib::Request& q, RequisicaoRecebida& req, const x::No& raizEnv,
                       httplib::Response& s, const std::function<void()>& registrar) {
        const x::No cab = raizEnv.FilhoLocal("Header", kNsSoap12).FilhoLocal("mdfeCabecMsg");
        const x::No dados = raizEnv.FilhoLocal("Body", kNsSoap12).FilhoLocal("mdfeDadosMsg");
        if (cab) req.cUF = cab.TextoFilho("cUF");
        const ServicoMDFe* sv = ServicoMDFeDe(req.servico);
        if (!sv || !dados) {
            registrar();
            Falha(req.servico + ": serviço MDF-e desconhecido ou corpo sem mdfeDadosMsg");
            s.status = 500;
            return;
        }
        const std::string wsdl = kNsWsdlMDFe + std::string(sv->nome);
        if (!cab)
            Falha(req.servico + ": envelope sem mdfeCabecMsg");
        else {
            if (cab.NamespaceUri() != wsdl)
                Falha(req.servico + ": mdfeCabecMsg com namespace " + cab.NamespaceUri());
            if (cab.TextoFilho("versaoDados") != (sv->xsd[0] ? "3.00" : "1.00"))
                Falha(req.servico + ": versaoDados " + cab.TextoFilho("versaoDados"));
            if (req.cUF.size() != 2) Falha(req.servico + ": cUF do cabeçalho " + req.cUF);
        }
        if (dados.NamespaceUri() != wsdl)
            Falha(req.servico + ": mdfeDadosMsg com namespace " + dados.NamespaceUri());
        if (req.acaoSoap != wsdl + "/" + sv->acao)
            Falha(req.servico + ": ação SOAP " + req.acaoSoap);

        // The message as a document of its own; the synchronous send carries
        // the manifest gzip-compressed, as Base64 text.
        std::string textoMsg;
        x::Documento docMsg;
        try {
            if (std::string(sv->raiz) == "MDFe") {
                if (dados.PrimeiroElemento()) throw std::runtime_error("manifesto não compactado");
                textoMsg = Descompactar(platform::DeBase64(dados.Texto()));
            } else {
                if (!dados.PrimeiroElemento()) throw std::runtime_error("mdfeDadosMsg vazio");
                textoMsg = dados.PrimeiroElemento().Xml();
            }
            docMsg = x::Documento::Ler(textoMsg);
        } catch (const std::exception& e) {
            registrar();
            Falha(req.servico + ": mensagem ilegível: " + e.what());
            s.status = 500;
            return;
        }
        const x::No msg = docMsg.Raiz();
        req.raizCorpo = msg.NomeLocal();
        req.idLote = msg.TextoFilho("idLote");
        std::vector<x::No> mdfes;
        if (req.raizCorpo == "MDFe") mdfes.push_back(msg);
        if (req.raizCorpo == "enviMDFe") mdfes = msg.Elementos("MDFe");
        for (const x::No& n : mdfes) {
            const std::string id = n.Descendente("infMDFe").Atributo("Id");
            req.chaves.push_back(id.rfind("MDFe", 0) == 0 ? id.substr(4) : id);
        }
        if (const std::string ch = msg.Descendente("chMDFe").Texto();
            !ch.empty() && req.chaves.empty())
            req.chaves.push_back(ch);
        req.documentos = req.raizCorpo == "eventoMDFe" ? 1 : static_cast<int>(mdfes.size());
        registrar();

        const std::string raiz = req.raizCorpo;
        const std::string tpAmbMsg = msg.Descendente("tpAmb").Texto();
        const std::string tpAmb = tpAmbMsg == "1" ? "1" : "2";
        const std::string cUF = req.cUF.size() == 2 ? req.cUF : "43";
        const std::string nomeRet = sv->ret;
        Resultado doServico = DoServico(req.servico, raiz);
        if (doServico.tipo == Resultado::Tipo::Recusada) {
            Aguardar(doServico.atraso);
            s.status = doServico.http;
            s.set_content("<html><body>Servico indisponivel</body></html>", "text/html");
            return;
        }
        Resultado transporte = DeTransporte(doServico.tipo) ? doServico : Resultado{};
        transporte.atraso = doServico.atraso;

        auto responder = [&](const std::string& ret) {
            ConferirRespostaMDFe(req.servico, ret);
            Entregar(s, EnvelopeMDFe(*sv, ret), transporte, &q);
        };
        const std::string cab0 = "<" + nomeRet + " xmlns=\"" + kNsMDFe + "\" versao=\"3.00\">";
        const std::string fim = "</" + nomeRet + ">";
        // A message refused as a whole: the answer's own header with the code.
        auto rejeitar = [&](int c, const std::string& motivo) {
            const std::string st = Tag("cStat", std::to_string(c)) + Tag("xMotivo", motivo);
            std::string r = cab0;
            if (nomeRet == "retEventoMDFe")
                r += "<infEvento>" + Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) +
                     Tag("cOrgao", cUF) + st + "</infEvento>";
            else if (nomeRet == "retMDFe" || nomeRet == "retEnviMDFe")
                r += Tag("tpAmb", tpAmb) + Tag("cUF", cUF) + Tag("verAplic", kVerAplic) + st;
            else if (nomeRet == "retConsReciMDFe")
                r += Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) +
                     Tag("nRec", msg.TextoFilho("nRec")) + st + Tag("cUF", cUF);
            else {
                r += Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) + st + Tag("cUF", cUF);
                if (nomeRet == "retConsStatServMDFe") r += Tag("dhRecbto", AgoraBrasilia());
            }
            responder(r + fim);
        };

        if (raiz != sv->raiz || msg.NamespaceUri() != kNsMDFe) {
            Falha(req.servico + ": mensagem " + raiz + " em " + msg.NamespaceUri() + " (esperada " +
                  sv->raiz + ")");
            return rejeitar(215, "Rejeição: Falha no schema XML");
        }
        // Schema and signatures first, as the authorities do.
        std::string erros = sv->xsd[0] ? ErrosMDFe(textoMsg, sv->xsd) : ErrosDistribuicao(msg);
        for (const x::No& n : mdfes)
            if (erros.empty()) erros = ErrosModal(n);
        if (erros.empty() && raiz == "eventoMDFe") erros = ErrosDetalheEvento(msg);
        if (!erros.empty()) {
            Falha(req.servico + ": " + raiz + " não valida:" + erros);
            return rejeitar(mdfes.empty() ? 215 : 225, "Rejeição: Falha no schema XML");
        }
        const char* assinado = !mdfes.empty()         ? "infMDFe"
                               : raiz == "eventoMDFe" ? "infEvento"
                                                      : nullptr;
        if (assinado) {
            std::string erro;
            if (!msg.Descendente("Signature")) {
                Falha(req.servico + ": " + raiz + " sem assinatura");
                return rejeitar(297, "Rejeição: Assinatura difere do calculado");
            }
            if (!VerificarAssinatura(textoMsg, assinado, erro, kNsMDFe)) {
                Falha(req.servico + ": assinatura inválida em " + assinado + ": " + erro);
                return rejeitar(297, "Rejeição: Assinatura difere do calculado");
            }
        }
        if (doServico.tipo == Resultado::Tipo::Rejeicao && !PorDocumento(doServico.cStat))
            return rejeitar(doServico.cStat, doServico.xMotivo);

        if (raiz == "consStatServMDFe")
            return responder(cab0 + Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) +
                             Tag("cStat", "107") + Tag("xMotivo", "Serviço em Operação") +
                             Tag("cUF", cUF) + Tag("dhRecbto", AgoraBrasilia()) + Tag("tMed", "1") +
                             fim);
        if (raiz == "MDFe") {
            const Decisao d = DecidirManifesto(msg, tpAmb, cUF, doServico, &transporte);
            std::string corpo =
                cab0 + Tag("tpAmb", tpAmb) + Tag("cUF", cUF) + Tag("verAplic", kVerAplic);
            if (d.pendente)
                corpo += Tag("cStat", "105") + Tag("xMotivo", "Lote em processamento");
            else
                corpo +=
                    Tag("cStat", std::to_string(d.cStat)) + Tag("xMotivo", d.xMotivo) + d.protocolo;
            return responder(corpo + fim);
        }
        if (raiz == "enviMDFe") {
            std::string prot;
            for (const x::No& n : mdfes)
                prot = DecidirManifesto(n, tpAmb, cUF, doServico, &transporte).protocolo;
            const std::string nRec = NovoNumero(cUF);
            {
                std::lock_guard l(m);
                recibosMDFe[nRec] = prot;
            }
            return responder(cab0 + Tag("tpAmb", tpAmb) + Tag("cUF", cUF) +
                             Tag("verAplic", kVerAplic) + Tag("cStat", "103") +
                             Tag("xMotivo", "Lote recebido com sucesso") + "<infRec>" +
                             Tag("nRec", nRec) + Tag("dhRecbto", AgoraBrasilia()) +
                             Tag("tMed", "1") + "</infRec>" + fim);
        }
        if (raiz == "consReciMDFe") {
            const std::string nRec = msg.TextoFilho("nRec");
            std::string corpo =
                cab0 + Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) + Tag("nRec", nRec);
            std::optional<std::string> prot;
            {
                std::lock_guard l(m);
                auto it = recibosMDFe.find(nRec);
                if (it != recibosMDFe.end()) prot = it->second;
            }
            if (doServico.tipo == Resultado::Tipo::EmProcessamento)
                corpo +=
                    Tag("cStat", "105") + Tag("xMotivo", "Lote em processamento") + Tag("cUF", cUF);
            else if (!prot)
                corpo +=
                    Tag("cStat", "106") + Tag("xMotivo", "Lote não localizado") + Tag("cUF", cUF);
            else
                corpo += Tag("cStat", "104") + Tag("xMotivo", "Lote processado") + Tag("cUF", cUF) +
                         *prot;
            return responder(corpo + fim);
        }
        if (raiz == "consSitMDFe") {
            const std::string ch = msg.TextoFilho("chMDFe");
            std::optional<Manifesto> d;
            {
                std::lock_guard l(m);
                auto it = manifestos.find(ch);
                if (it != manifestos.end()) d = it->second;
            }
            auto k = DaChave(ch);
            if (k && DeTransporte(k->tipo)) transporte = *k;
            int c = 217;
            std::string motivo = "Rejeição: MDF-e não consta na base de dados da SEFAZ";
            if (k && k->tipo == Resultado::Tipo::Rejeicao) {
                c = k->cStat;
                motivo = k->xMotivo;
            } else if (d) {
                c = d->cancelado ? 101 : d->encerrado ? 132 : d->cStat;
                motivo = d->cancelado   ? "Cancelamento de MDF-e homologado"
                         : d->encerrado ? "Encerramento de MDF-e homologado"
                                        : "Autorizado o uso do MDF-e";
            }
            std::string corpo = cab0 + Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) +
                                Tag("cStat", std::to_string(c)) + Tag("xMotivo", motivo) +
                                Tag("cUF", ch.substr(0, 2));
            if (d && (c == 100 || c == 101 || c == 132)) {
                corpo += d->protocolo;
                for (const auto& e : d->eventos) corpo += e;
            }
            return responder(corpo + fim);
        }
        if (raiz == "eventoMDFe") {
            const x::No inf = msg.FilhoLocal("infEvento");
            const std::string ch = inf.TextoFilho("chMDFe");
            const std::string tp = inf.TextoFilho("tpEvento");
            const std::string seq = inf.TextoFilho("nSeqEvento");
            const x::No det = inf.FilhoLocal("detEvento").PrimeiroElemento();
            const bool fechaOuCancela = tp == "110111" || tp == "110112";
            int c = 135;
            std::string motivo = "Evento registrado e vinculado a MDF-e";
            if (EventoDatadoDepois(inf.TextoFilho("dhEvento"))) {
                c = 578;
                motivo = kMotivoEventoDatadoDepois;
            }
            bool semProtocolo = doServico.eventoSemProtocolo;
            bool outraSequencia = doServico.eventoDeOutraSequencia;
            if (auto k = DaChave(ch)) {
                if (DeTransporte(k->tipo))
                    transporte = *k;
                else if (k->tipo == Resultado::Tipo::Rejeicao) {
                    c = k->cStat;
                    motivo = k->xMotivo;
                }
                semProtocolo = semProtocolo || k->eventoSemProtocolo;
                outraSequencia = outraSequencia || k->eventoDeOutraSequencia;
            }
            std::unique_lock l(m);
            auto it = manifestos.find(ch);
            if (c == 135 && it == manifestos.end()) {
                // An event needs a manifest this authority holds.
                c = 217;
                motivo = "Rejeição: MDF-e não consta na base de dados da SEFAZ";
            }
            if (c == 135 && it != manifestos.end()) {
                const Manifesto& d = it->second;
                if (d.eventosAceitos.count(tp + "/" + seq)) {
                    c = 631;
                    motivo = "Rejeição: Duplicidade de evento";
                } else if (d.cancelado) {
                    c = 218;
                    motivo = "Rejeição: MDF-e já está cancelado";
                } else if (fechaOuCancela && d.encerrado) {
                    c = 609;
                    motivo = "Rejeição: MDF-e já está encerrado";
                } else if (det.TextoFilho("nProt") != d.nProt && fechaOuCancela) {
                    c = 222;
                    motivo = "Rejeição: Protocolo de Autorização de Uso difere do cadastrado";
                }
            }
            std::string nProt;
            if (c == 135) {
                ++sequencia;
                const std::string n = std::to_string(sequencia);
                const std::string base = (ch.size() >= 2 ? ch.substr(0, 2) : "43") + "26";
                nProt = base + std::string(15 - base.size() - n.size(), '0') + n;
            }
            // What the ledger keeps, and what this answer says of it.
            const auto registro = [&](bool danificado) {
                const bool comProtocolo = !nProt.empty() && !(danificado && semProtocolo);
                const std::string seqDita =
                    danificado && outraSequencia ? std::to_string(std::atoi(seq.c_str()) + 1) : seq;
                std::string r = cab0 + "<infEvento" +
                                (comProtocolo ? " Id=\"ID" + nProt + "\"" : std::string()) + ">" +
                                Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) +
                                Tag("cOrgao", inf.TextoFilho("cOrgao")) +
                                Tag("cStat", std::to_string(c)) + Tag("xMotivo", motivo) +
                                Tag("chMDFe", ch) + Tag("tpEvento", tp) +
                                Tag("xEvento", det.TextoFilho("descEvento")) +
                                Tag("nSeqEvento", seqDita) + Tag("dhRegEvento", AgoraBrasilia());
                if (comProtocolo) r += Tag("nProt", nProt);
                return r + "</infEvento>" + fim;
            };
            const std::string ret = registro(false);
            if (c == 135 && it != manifestos.end()) {
                Manifesto& d = it->second;
                d.eventosAceitos.insert(tp + "/" + seq);
                d.eventos.push_back("<procEventoMDFe xmlns=\"" + std::string(kNsMDFe) +
                                    "\" versao=\"3.00\">" + msg.Xml() + ret + "</procEventoMDFe>");
                distribuidos.push_back({ch, "procEventoMDFe_v3.00.xsd", d.eventos.back()});
                if (tp == "110111") d.cancelado = true, d.nProtCancelamento = nProt;
                if (tp == "110112") d.encerrado = true, d.nProtEncerramento = nProt;
            }
            l.unlock();
            return responder(registro(true));
        }
        if (raiz == "distDFeInt") return responder(Distribuicao(msg, tpAmb));
        // consMDFeNaoEnc: the issuer's authorised manifests still open.
        const std::string cnpj = msg.TextoFilho("CNPJ"), cpf = msg.TextoFilho("CPF");
        std::string lista;
        {
            std::lock_guard l(m);
            for (const auto& [ch, d] : manifestos) {
                if (d.cancelado || d.encerrado || d.tpAmb != tpAmb || ch.size() != 44) continue;
                if (cnpj.empty() ? ch.substr(6, 14) != "000" + cpf : ch.substr(6, 14) != cnpj)
                    continue;
                lista += "<infMDFe>" + Tag("chMDFe", ch) + Tag("nProt", d.nProt) + "</infMDFe>";
            }
        }
        return responder(cab0 + Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) +
                         (lista.empty()
                              ? Tag("cStat", "112") +
                                    Tag("xMotivo", "Consulta não encerrados não localizou MDF-e")
                              : Tag("cStat", "111") +
                                    Tag("xMotivo", "Consulta não encerrados localizou MDF-e")) +
                         Tag("cUF", cUF) + lista + fim);
    }

    // The distribution request: its one query group and the taxpayer.
    static std::string ErrosDistribuicao(const x::No& msg) {
        std::string t;
        if (msg.Atributo("versao") != "1.00") t += " versao " + msg.Atributo("versao");
        const std::string amb = msg.TextoFilho("tpAmb");
        if (amb != "1" && amb != "2") t += " tpAmb " + amb;
        const std::string cnpj = msg.TextoFilho("CNPJ"), cpf = msg.TextoFilho("CPF");
        if (!(cnpj.size() == 14 && cpf.empty()) && !(cpf.size() == 11 && cnpj.empty()))
            t += " sem CNPJ/CPF";
        int grupos = 0;
        for (const char* g : {"distNSU", "consNSU", "consChMDFe"})
            if (msg.FilhoLocal(g)) ++grupos;
        if (grupos != 1) t += " grupos de consulta: " + std::to_string(grupos);
        if (const x::No n = msg.FilhoLocal("distNSU"); n && n.TextoFilho("ultNSU").size() != 15)
            t += " ultNSU " + n.TextoFilho("ultNSU");
        if (const x::No n = msg.FilhoLocal("consNSU"); n && n.TextoFilho("NSU").size() != 15)
            t += " NSU " + n.TextoFilho("NSU");
        return t;
    }

    // The taxpayer's documents after the last NSU (at most 50), the one NSU
    // asked, or those of one key.
    std::string Distribuicao(const x::No& msg, const std::string& tpAmb) {
        const std::string doc =
            msg.TextoFilho("CNPJ").empty() ? "000" + msg.TextoFilho("CPF") : msg.TextoFilho("CNPJ");
        const x::No porUlt = msg.FilhoLocal("distNSU"), porNSU = msg.FilhoLocal("consNSU");
        const long long ult = porUlt ? std::atoll(porUlt.TextoFilho("ultNSU").c_str()) : 0;
        const long long nsu = porNSU ? std::atoll(porNSU.TextoFilho("NSU").c_str()) : 0;
        const x::No porChave = msg.FilhoLocal("consChMDFe");
        const std::string chave = porChave ? porChave.TextoFilho("chMDFe") : "";
        auto nsuTexto = [](long long n) {
            std::string t = std::to_string(n);
            return std::string(15 - t.size(), '0') + t;
        };
        std::string lote;
        long long ultimo = ult, maximo = 0;
        int quantos = 0;
        {
            std::lock_guard l(m);
            maximo = static_cast<long long>(distribuidos.size());
            for (std::size_t i = 0; i < distribuidos.size() && quantos < 50; ++i) {
                const long long n = static_cast<long long>(i) + 1;
                const Distribuido& d = distribuidos[i];
                if (d.chave.size() != 44 || d.chave.substr(6, 14) != doc) continue;
                if ((porUlt && n <= ult) || (porNSU && n != nsu) ||
                    (!porUlt && !porNSU && d.chave != chave))
                    continue;
                lote += "<docZip NSU=\"" + nsuTexto(n) + "\" schema=\"" + d.schema + "\">" +
                        platform::Base64(Compactar(d.xml)) + "</docZip>";
                ultimo = n;
                ++quantos;
            }
        }
        std::string r = "<retDistDFeInt xmlns=\"" + std::string(kNsMDFe) + "\" versao=\"1.00\">" +
                        Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic);
        if (lote.empty())
            r += Tag("cStat", "137") + Tag("xMotivo", "Nenhum documento localizado");
        else
            r += Tag("cStat", "138") + Tag("xMotivo", "Documento localizado");
        r += Tag("dhResp", AgoraBrasilia()) + Tag("ultNSU", nsuTexto(ultimo)) +
             Tag("maxNSU", nsuTexto(maximo));
        if (!lote.empty()) r += "<loteDistDFeInt>" + lote + "</loteDistDFeInt>";
        return r + "</retDistDFeInt>";
    }

    // Our MDF-e answers follow the published layouts too.
    void ConferirRespostaMDFe(const std::string& servico, const std::string& ret) {
        try {
            const std::string raiz = x::Documento::Ler(ret).Raiz().NomeLocal();
            // The situation schema allows one element inside each procEventoMDFe,
            // where the authorities put the event and its registration: each is
            // checked as a processed event of its own.
            std::string resto = ret, t;
            for (std::size_t a; (a = resto.find("<procEventoMDFe")) != std::string::npos;) {
                const std::size_t b = resto.find("</procEventoMDFe>", a) + 17;
                t += ErrosMDFe(resto.substr(a, b - a), "procEventoMDFe_v3.00.xsd");
                resto.erase(a, b - a);
            }
            // The distribution answer has no MDF-e schema: each document it hands out does.
            if (raiz == "retDistDFeInt") {
                const x::Documento doc = x::Documento::Ler(ret);
                for (const x::No& z : doc.Raiz().FilhoLocal("loteDistDFeInt").Elementos("docZip"))
                    t += ErrosMDFe(Descompactar(platform::DeBase64(z.Texto())),
                                   z.Atributo("schema"));
            } else {
                t += ErrosMDFe(resto, raiz + "_v3.00.xsd");
            }
            if (!t.empty())
                Falha(servico + ": resposta da autoridade de teste fora do schema:" + t);
        } catch (const std::exception& e) {
            Falha(servico + ": resposta da autoridade de teste não é XML: " + e.what());
        }
    }

    // The answer as the scripted transport outcome leaves it.
    // `q`, when given, lets the answer be lost before its first byte.
    void Entregar(httplib::Response& s, const std::string& envelope, const Resultado& transporte,
                  const httplib::Request* q = nullptr) {
        Aguardar(transporte.atraso);
        using T = Resultado::Tipo;
        switch (transporte.tipo) {
            case T::ErroHttp:
                s.status = transporte.http;
                s.set_content(
                    "<html><body>Erro " + std::to_string(transporte.http) + "</body></html>",
                    "text/html");
                return;
            case T::CorpoVazio:
                s.status = 200;
                return;
            case T::XmlQuebrado:
                s.set_content("<soap:Envelope><soap:Body><ret",
                              "application/soap+xml; charset=utf-8");
                return;
            case T::RespostaPerdida:
                if (q) {
                    FecharConexao(*q);
                    return;
                }
                [[fallthrough]];
            case T::ConexaoInterrompida: {
                // Whatever was decided stays decided: only the answer is lost.
                auto texto = std::make_shared<std::string>(envelope);
                s.set_content_provider(texto->size(), "application/soap+xml; charset=utf-8",
                                       [texto](size_t, size_t, httplib::DataSink& sink) {
                                           sink.write(texto->data(), texto->size() / 2);
                                           return false;
                                       });
                return;
            }
            default:
                s.set_content(envelope, "application/soap+xml; charset=utf-8");
        }
    }

    void Responder(const httplib::Request& q, httplib::Response& s) {
        RequisicaoRecebida req;
        req.caminho = q.path;
        req.servico = q.path.substr(q.path.rfind('/') + 1);
        req.tipoConteudo = q.get_header_value("Content-Type");
        req.acaoSoap = AcaoDoTipo(req.tipoConteudo);
        if (req.acaoSoap.empty()) {
            req.acaoSoap = q.get_header_value("SOAPAction");
            if (req.acaoSoap.size() >= 2 && req.acaoSoap.front() == '"' &&
                req.acaoSoap.back() == '"')
                req.acaoSoap = req.acaoSoap.substr(1, req.acaoSoap.size() - 2);
        }
        req.corpo = q.body;
        req.certificadoCliente = SerieDoCliente(q);

        auto responder = [&](const std::string& operacao, const std::string& ret,
                             const Resultado& transporte) {
            ConferirResposta(req.servico, ret);
            Entregar(s, Envelope(operacao, ret), transporte, &q);
        };
        auto registrar = [&] {
            std::lock_guard l(m);
            recebidas.push_back(req);
            if (log)
                log("POST " + req.caminho + " acao=" + req.acaoSoap + " cUF=" + req.cUF +
                    " raiz=" + req.raizCorpo + " idLote=" + req.idLote + " indSinc=" + req.indSinc +
                    " documentos=" + std::to_string(req.documentos));
        };

        // The envelope as the authorities expect it.
        x::Documento env;
        try {
            env = x::Documento::Ler(q.body);
        } catch (const std::exception& e) {
            registrar();
            Falha(req.servico + ": envelope não é XML: " + e.what());
            s.status = 500;
            return;
        }
        const x::No raizEnv = env.Raiz();
        if (req.tipoConteudo.find("application/soap+xml") == std::string::npos)
            Falha(req.servico + ": tipo de conteúdo não é SOAP 1.2: " + req.tipoConteudo);
        if (raizEnv.NomeLocal() != "Envelope" || raizEnv.NamespaceUri() != kNsSoap12)
            Falha(req.servico + ": raiz não é um envelope SOAP 1.2");
        const x::No cab = raizEnv.FilhoLocal("Header", kNsSoap12).FilhoLocal("nfeCabecMsg");
        if (cab) req.cUF = cab.TextoFilho("cUF");
        const x::No corpoSoap = raizEnv.FilhoLocal("Body", kNsSoap12);
        if (corpoSoap.FilhoLocal("mdfeDadosMsg") ||
            raizEnv.FilhoLocal("Header", kNsSoap12).FilhoLocal("mdfeCabecMsg"))
            return ResponderMDFe(q, req, raizEnv, s, registrar);
        x::No dados = corpoSoap.FilhoLocal("nfeDadosMsg");
        // The distribution and the GTIN registry take the message inside
        // their operation element.
        if (!dados) dados = corpoSoap.PrimeiroElemento().FilhoLocal("nfeDadosMsg");
        const x::No msg = dados ? dados.PrimeiroElemento() : x::No();
        if (!msg) {
            registrar();
            Falha(req.servico + ": corpo sem nfeDadosMsg e mensagem");
            s.status = 500;
            return;
        }
        // Compared without case: the GTIN registry's namespace ends in "ccgConsGtin".
        auto minusculas = [](std::string t) {
            for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return t;
        };
        if (minusculas(dados.NamespaceUri()) != minusculas(kNsWsdl + req.servico))
            Falha(req.servico + ": nfeDadosMsg com namespace " + dados.NamespaceUri());
        req.raizCorpo = msg.NomeLocal();
        req.idLote = msg.TextoFilho("idLote");
        req.indSinc = msg.TextoFilho("indSinc");
        if (req.raizCorpo == "enviNFe")
            req.documentos = static_cast<int>(msg.Elementos("NFe").size());
        if (req.raizCorpo == "envEvento")
            req.documentos = static_cast<int>(msg.Elementos("evento").size());
        for (const x::No& n : msg.Elementos("NFe")) {
            const std::string id = n.Descendente("infNFe").Atributo("Id");
            req.chaves.push_back(id.rfind("NFe", 0) == 0 ? id.substr(3) : id);
        }
        if (const std::string ch = msg.Descendente("chNFe").Texto();
            !ch.empty() && req.chaves.empty())
            req.chaves.push_back(ch);
        registrar();

        const std::string tpAmb = msg.Descendente("tpAmb").Texto();
        std::string cUF = !req.cUF.empty() ? req.cUF : msg.Descendente("cUF").Texto();
        // Without a SOAP header a receipt query names its state only in the receipt.
        if (cUF.empty() && req.raizCorpo == "consReciNFe")
            cUF = msg.TextoFilho("nRec").substr(0, 2);
        const std::string& raiz = req.raizCorpo;
        Resultado doServico = DoServico(req.servico, raiz);
        if (doServico.tipo == Resultado::Tipo::Recusada) {
            Aguardar(doServico.atraso);
            s.status = doServico.http;
            s.set_content("<html><body>Servico indisponivel</body></html>", "text/html");
            return;
        }
        Resultado transporte = DeTransporte(doServico.tipo) ? doServico : Resultado{};
        transporte.atraso = doServico.atraso;
        if (doServico.perdida) transporte.tipo = Resultado::Tipo::RespostaPerdida;

        // A message refused as a whole, in its answer's own layout.
        auto rejeitarMensagem = [&](const std::string& nomeRet, int cStat,
                                    const std::string& motivo) {
            const std::string amb = Tag("tpAmb", tpAmb.empty() ? "2" : tpAmb);
            const std::string st = Tag("cStat", std::to_string(cStat)) + Tag("xMotivo", motivo);
            const std::string uf = Tag("cUF", cUF.empty() ? "35" : cUF);
            const std::string dh = Tag("dhRecbto", AgoraBrasilia());
            const std::string cab = "<" + nomeRet + " xmlns=\"" + kNsNFe + "\" versao=\"" +
                                    (nomeRet == "retEnvEvento" ? "1.00"
                                     : nomeRet == "retConsCad" ? "2.00"
                                                               : "4.00") +
                                    "\">";
            std::string corpo;
            if (nomeRet == "retInutNFe")
                corpo =
                    "<infInut>" + amb + Tag("verAplic", kVerAplic) + st + uf + dh + "</infInut>";
            else if (nomeRet == "retConsSitNFe")
                corpo = amb + Tag("verAplic", kVerAplic) + st + uf + dh +
                        Tag("chNFe", msg.TextoFilho("chNFe"));
            else if (nomeRet == "retConsReciNFe")
                corpo = amb + Tag("verAplic", kVerAplic) + Tag("nRec", msg.TextoFilho("nRec")) +
                        st + uf + dh;
            else if (nomeRet == "retEnvEvento")
                corpo = Tag("idLote", req.idLote.empty() ? "0" : req.idLote) + amb +
                        Tag("verAplic", kVerAplic) + Tag("cOrgao", cUF.empty() ? "35" : cUF) + st;
            else if (nomeRet == "retConsCad") {
                const x::No inf = msg.FilhoLocal("infCons");
                corpo =
                    "<infCons>" + Tag("verAplic", kVerAplic) + st + Tag("UF", inf.TextoFilho("UF"));
                for (const char* d : {"IE", "CNPJ", "CPF"})
                    if (inf.FilhoLocal(d)) corpo += Tag(d, inf.TextoFilho(d));
                corpo += Tag("dhCons", AgoraBrasilia()) + uf + "</infCons>";
            } else
                corpo = amb + Tag("verAplic", kVerAplic) + st + uf + dh;
            responder(req.servico, cab + corpo + "</" + nomeRet + ">", transporte);
        };
        const std::map<std::string, std::string> nomesRet = {
            {"consStatServ", "retConsStatServ"}, {"enviNFe", "retEnviNFe"},
            {"consReciNFe", "retConsReciNFe"},   {"consSitNFe", "retConsSitNFe"},
            {"inutNFe", "retInutNFe"},           {"envEvento", "retEnvEvento"},
            {"ConsCad", "retConsCad"},           {"distDFeInt", "retDistDFeInt"},
            {"admCscNFCe", "retAdmCscNFCe"},     {"consGTIN", "retConsGTIN"}};
        const auto itRet = nomesRet.find(raiz);
        if (itRet == nomesRet.end()) {
            Falha(req.servico + ": mensagem desconhecida " + raiz);
            s.status = 500;
            return;
        }
        const std::string nomeRet = itRet->second;

        // Schema and signatures first, as the authorities do.
        if (const std::string xsd = ArquivoSchema(raiz, msg); !xsd.empty()) {
            if (const x::Esquema* e = EsquemaDe(xsd)) {
                const auto erros = e->Validar(x::Documento::Ler(msg.Xml()));
                if (!erros.empty()) {
                    std::string t;
                    for (const auto& er : erros) t += " " + er.mensagem;
                    Falha(req.servico + ": " + raiz + " não valida em " + xsd + ":" + t);
                    return rejeitarMensagem(nomeRet, raiz == "enviNFe" ? 225 : 215,
                                            "Rejeição: Falha no schema XML");
                }
            }
        }
        if (!Assinaturas(raiz, msg, req))
            return rejeitarMensagem(nomeRet, 297, "Rejeição: Assinatura difere do calculado");

        if (doServico.tipo == Resultado::Tipo::Rejeicao && !PorDocumento(doServico.cStat))
            return rejeitarMensagem(nomeRet, doServico.cStat, doServico.xMotivo);

        const std::string cab0 = "<" + nomeRet + " xmlns=\"" + kNsNFe + "\" versao=\"" +
                                 (raiz == "ConsCad"                            ? "2.00"
                                  : raiz == "envEvento"                        ? "1.00"
                                  : raiz == "distDFeInt"                       ? "1.01"
                                  : raiz == "admCscNFCe" || raiz == "consGTIN" ? "1.00"
                                                                               : "4.00") +
                                 "\">";
        const std::string fim = "</" + nomeRet + ">";
        if (raiz == "consStatServ") {
            const int c = doServico.cStat ? doServico.cStat : 107;
            return responder(
                req.servico,
                cab0 + Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) +
                    Tag("cStat", std::to_string(c)) +
                    Tag("xMotivo", doServico.cStat ? doServico.xMotivo : "Serviço em Operação") +
                    Tag("cUF", cUF) + Tag("dhRecbto", AgoraBrasilia()) + Tag("tMed", "1") + fim,
                transporte);
        }
        if (raiz == "enviNFe") {
            const bool sinc = req.indSinc == "1" && doServico.tipo != Resultado::Tipo::LoteRecebido;
            std::vector<std::string> prots;
            for (const x::No& nfe : msg.Elementos("NFe"))
                prots.push_back(DecidirDocumento(nfe, tpAmb, cUF, doServico, &transporte));
            std::string corpo = cab0 + Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic);
            if (sinc) {
                corpo += Tag("cStat", "104") + Tag("xMotivo", "Lote processado") + Tag("cUF", cUF) +
                         Tag("dhRecbto", AgoraBrasilia());
                for (const auto& p : prots) corpo += p;
            } else {
                const std::string nRec = NovoNumero(cUF);
                {
                    std::lock_guard l(m);
                    recibos[nRec] = prots;
                }
                corpo += Tag("cStat", "103") + Tag("xMotivo", "Lote recebido com sucesso") +
                         Tag("cUF", cUF) + Tag("dhRecbto", AgoraBrasilia()) + "<infRec>" +
                         Tag("nRec", nRec) + Tag("tMed", "1") + "</infRec>";
            }
            return responder(req.servico, corpo + fim, transporte);
        }
        if (raiz == "consReciNFe") {
            const std::string nRec = msg.TextoFilho("nRec");
            std::string corpo =
                cab0 + Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) + Tag("nRec", nRec);
            std::vector<std::string> prots;
            bool achou = false;
            {
                std::lock_guard l(m);
                auto it = recibos.find(nRec);
                if (it != recibos.end()) {
                    achou = true;
                    prots = it->second;
                }
            }
            if (doServico.tipo == Resultado::Tipo::EmProcessamento)
                corpo += Tag("cStat", "105") + Tag("xMotivo", "Lote em processamento") +
                         Tag("cUF", cUF) + Tag("dhRecbto", AgoraBrasilia());
            else if (!achou)
                corpo += Tag("cStat", "106") + Tag("xMotivo", "Lote não localizado") +
                         Tag("cUF", cUF) + Tag("dhRecbto", AgoraBrasilia());
            else {
                corpo += Tag("cStat", "104") + Tag("xMotivo", "Lote processado") + Tag("cUF", cUF) +
                         Tag("dhRecbto", AgoraBrasilia());
                for (const auto& p : prots) corpo += p;
            }
            return responder(req.servico, corpo + fim, transporte);
        }
        if (raiz == "consSitNFe") {
            const std::string ch = msg.TextoFilho("chNFe");
            Documento d;
            bool achou = false;
            {
                std::lock_guard l(m);
                auto it = documentos.find(ch);
                if (it != documentos.end()) {
                    achou = true;
                    d = it->second;
                }
            }
            auto k = DaChave(ch);
            if (k && DeTransporte(k->tipo)) transporte = *k;
            int c = 217;
            std::string motivo = "Rejeição: NF-e não consta na base de dados da SEFAZ";
            if (k && k->tipo == Resultado::Tipo::Rejeicao) {
                c = k->cStat;
                motivo = k->xMotivo;
            } else if (achou) {
                c = d.cancelado ? 101 : d.cStat;
                motivo = d.cancelado ? "Cancelamento de NF-e homologado" : d.xMotivo;
            }
            std::string corpo = cab0 + Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) +
                                Tag("cStat", std::to_string(c)) + Tag("xMotivo", motivo) +
                                Tag("cUF", ch.substr(0, 2)) + Tag("dhRecbto", AgoraBrasilia()) +
                                Tag("chNFe", ch);
            if (achou && (c == 100 || c == 101 || c == 110 || c == 150 || c == 301 || c == 302)) {
                corpo += d.protocolo;
                for (const auto& [_, proc] : d.eventos) corpo += proc;
            }
            return responder(req.servico, corpo + fim, transporte);
        }
        if (raiz == "inutNFe") {
            const x::No inf = msg.FilhoLocal("infInut");
            // A range is voided once; asked again it is answered 563.
            const std::string faixa = inf.TextoFilho("CNPJ") + inf.TextoFilho("CPF") + "/" +
                                      inf.TextoFilho("ano") + "/" + inf.TextoFilho("mod") + "/" +
                                      inf.TextoFilho("serie") + "/" + inf.TextoFilho("nNFIni") +
                                      "/" + inf.TextoFilho("nNFFin");
            bool repetida = false;
            {
                std::lock_guard l(m);
                repetida = !faixasInutilizadas.insert(faixa).second;
            }
            std::string corpo =
                cab0 + "<infInut>" + Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) +
                (repetida
                     ? Tag("cStat", "563") + Tag("xMotivo",
                                                 "Rejeição: Já existe pedido de Inutilização com a "
                                                 "mesma faixa de inutilização")
                     : Tag("cStat", "102") + Tag("xMotivo", "Inutilização de número homologado")) +
                Tag("cUF", inf.TextoFilho("cUF")) + Tag("ano", inf.TextoFilho("ano"));
            if (inf.FilhoLocal("CNPJ"))
                corpo += Tag("CNPJ", inf.TextoFilho("CNPJ"));
            else
                corpo += Tag("CPF", inf.TextoFilho("CPF"));
            corpo += Tag("mod", inf.TextoFilho("mod")) + Tag("serie", inf.TextoFilho("serie")) +
                     Tag("nNFIni", inf.TextoFilho("nNFIni")) +
                     Tag("nNFFin", inf.TextoFilho("nNFFin")) + Tag("dhRecbto", AgoraBrasilia()) +
                     (repetida ? "" : Tag("nProt", NovoNumero(inf.TextoFilho("cUF")))) +
                     "</infInut>";
            return responder(req.servico, corpo + fim, transporte);
        }
        if (raiz == "envEvento") {
            std::string corpo = cab0 + Tag("idLote", req.idLote) + Tag("tpAmb", tpAmb) +
                                Tag("verAplic", kVerAplic) +
                                Tag("cOrgao", cUF.empty() ? "35" : cUF) + Tag("cStat", "128") +
                                Tag("xMotivo", "Lote de Evento Processado");
            for (const x::No& ev : msg.Elementos("evento")) {
                const x::No inf = ev.FilhoLocal("infEvento");
                const std::string ch = inf.TextoFilho("chNFe");
                const std::string tp = inf.TextoFilho("tpEvento");
                int c = 135;
                std::string motivo = "Evento registrado e vinculado a NF-e";
                const std::string idEvento = tp + "/" + inf.TextoFilho("nSeqEvento");
                bool duplicado = false;
                {
                    std::lock_guard l(m);
                    auto it = documentos.find(ch);
                    duplicado = it != documentos.end() && it->second.eventos.count(idEvento);
                }
                if (EventoDatadoDepois(inf.TextoFilho("dhEvento"))) {
                    c = 578;
                    motivo = kMotivoEventoDatadoDepois;
                }
                {
                    // An event needs a document this authority holds; a
                    // correction letter, one in use.
                    std::lock_guard l(m);
                    auto it = documentos.find(ch);
                    if (it == documentos.end() && c == 135) {
                        c = 217;
                        motivo = "Rejeição: NF-e não consta na base de dados da SEFAZ";
                    } else if (tp == "110110" && it->second.cancelado) {
                        c = 218;
                        motivo =
                            "Rejeição: NF-e já está cancelada na base de dados da SEFAZ [nProt:" +
                            it->second.nProt + "]";
                    }
                }
                bool semProtocolo = doServico.eventoSemProtocolo;
                bool outraSequencia = doServico.eventoDeOutraSequencia;
                if (auto k = DaChave(ch)) {
                    if (DeTransporte(k->tipo))
                        transporte = *k;
                    else if (k->tipo == Resultado::Tipo::Rejeicao) {
                        c = k->cStat;
                        motivo = k->xMotivo;
                    }
                    semProtocolo = semProtocolo || k->eventoSemProtocolo;
                    outraSequencia = outraSequencia || k->eventoDeOutraSequencia;
                }
                if (duplicado && c == 135) {
                    // As authorities answer it: the key alone, no type, no sequence.
                    corpo += "<retEvento versao=\"1.00\"><infEvento>" + Tag("tpAmb", tpAmb) +
                             Tag("verAplic", kVerAplic) + Tag("cOrgao", inf.TextoFilho("cOrgao")) +
                             Tag("cStat", "573") +
                             Tag("xMotivo", "Rejeição: Duplicidade de evento") + Tag("chNFe", ch) +
                             Tag("dhRegEvento", AgoraBrasilia()) + "</infEvento></retEvento>";
                    continue;
                }
                const std::string nProt = c == 135 ? NovoNumero(ch.substr(0, 2)) : "";
                // What the ledger keeps, and what this answer says of it.
                const auto registro = [&](bool danificado) {
                    const bool comProtocolo = !nProt.empty() && !(danificado && semProtocolo);
                    const std::string seq = inf.TextoFilho("nSeqEvento");
                    std::string r =
                        "<retEvento versao=\"1.00\"><infEvento>" + Tag("tpAmb", tpAmb) +
                        Tag("verAplic", kVerAplic) + Tag("cOrgao", inf.TextoFilho("cOrgao")) +
                        Tag("cStat", std::to_string(c)) + Tag("xMotivo", motivo) +
                        Tag("chNFe", ch) + Tag("tpEvento", tp) +
                        Tag("xEvento", inf.FilhoLocal("detEvento").TextoFilho("descEvento")) +
                        Tag("nSeqEvento", danificado && outraSequencia
                                              ? std::to_string(std::atoi(seq.c_str()) + 1)
                                              : seq) +
                        Tag("dhRegEvento", AgoraBrasilia());
                    if (comProtocolo) r += Tag("nProt", nProt);
                    return r + "</infEvento></retEvento>";
                };
                const std::string ret = registro(false);
                corpo += registro(true);
                if (c == 135) {
                    std::lock_guard l(m);
                    auto it = documentos.find(ch);
                    if (it != documentos.end()) {
                        if (tp == "110111") it->second.cancelado = true;
                        it->second.eventos[idEvento] = "<procEventoNFe xmlns=\"" +
                                                       std::string(kNsNFe) + "\" versao=\"1.00\">" +
                                                       ev.Xml() + ret + "</procEventoNFe>";
                    }
                }
            }
            return responder(req.servico, corpo + fim, transporte);
        }
        if (raiz == "ConsCad") {
            const x::No inf = msg.FilhoLocal("infCons");
            std::string corpo = cab0 + "<infCons>" + Tag("verAplic", kVerAplic) +
                                Tag("cStat", "111") +
                                Tag("xMotivo", "Consulta cadastro com uma ocorrência") +
                                Tag("UF", inf.TextoFilho("UF"));
            for (const char* d : {"IE", "CNPJ", "CPF"})
                if (inf.FilhoLocal(d)) corpo += Tag(d, inf.TextoFilho(d));
            corpo += Tag("dhCons", AgoraBrasilia()) + Tag("cUF", "35") + "</infCons>";
            return responder(req.servico, corpo + fim, transporte);
        }
        if (raiz == "distDFeInt")
            return responder(
                req.servico,
                cab0 + Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) + Tag("cStat", "137") +
                    Tag("xMotivo", "Nenhum documento localizado") + Tag("dhResp", AgoraBrasilia()) +
                    Tag("ultNSU", "000000000000000") + Tag("maxNSU", "000000000000000") + fim,
                transporte);
        if (raiz == "admCscNFCe")
            return responder(req.servico,
                             cab0 + Tag("tpAmb", tpAmb) + Tag("indOp", msg.TextoFilho("indOp")) +
                                 Tag("cStat", "150") + Tag("xMotivo", "Consulta CSC realizada") +
                                 fim,
                             transporte);
        // consGTIN
        return responder(req.servico,
                         cab0 + Tag("verAplic", kVerAplic) + Tag("cStat", "9490") +
                             Tag("xMotivo", "Consulta realizada com sucesso") +
                             Tag("dhResp", AgoraBrasilia()) + Tag("GTIN", msg.TextoFilho("GTIN")) +
                             fim,
                         transporte);
    }
};

AutoridadeTeste::AutoridadeTeste(const CredenciaisServidor& credenciais, std::string pastaSchemas)
    : impl_(std::make_unique<Impl>()) {
    impl_->pasta = PastaTemporaria();
    impl_->pastaSchemas = std::move(pastaSchemas);
    // The MDF-e package sits beside the NF-e one (schemas/nfe/X, schemas/mdfe/Y).
    {
        std::string base = impl_->pastaSchemas;
        while (!base.empty() && base.back() == '/') base.pop_back();
        for (int i = 0; i < 2 && base.find('/') != std::string::npos; ++i)
            base.erase(base.rfind('/'));
        impl_->pastaSchemasMDFe = base + "/" + kPacoteMDFe;
    }
    impl_->certificadoErrado = credenciais.certificadoErradoPem;
    impl_->chaveErrada = credenciais.chaveErradaPem;
    std::ofstream(impl_->pasta + "/servidor.pem") << credenciais.certificadoPem;
    std::ofstream(impl_->pasta + "/servidor.key") << credenciais.chavePem;
    std::ofstream(impl_->pasta + "/ca.pem") << credenciais.caClientesPem;
    impl_->srv = std::make_unique<httplib::SSLServer>((impl_->pasta + "/servidor.pem").c_str(),
                                                      (impl_->pasta + "/servidor.key").c_str(),
                                                      (impl_->pasta + "/ca.pem").c_str());
    if (!impl_->srv->is_valid())
        throw std::runtime_error("autoridade de teste: certificado inválido");
    // Resumes the TLS sessions of its clients, as the authorities' servers do.
    static const unsigned char contexto[] = "tovrin-autoridade-teste";
    SSL_CTX_set_session_id_context(impl_->srv->ssl_context(), contexto, sizeof contexto - 1);
    impl_->srv->set_tcp_nodelay(true);
    impl_->srv->set_payload_max_length(64 * 1024 * 1024);
    impl_->srv->Post(".*", [this](const httplib::Request& q, httplib::Response& s) {
        const auto t0 = std::chrono::steady_clock::now();
        impl_->Responder(q, s);
        tempoProprio_ += (std::chrono::steady_clock::now() - t0).count();
    });
}

AutoridadeTeste::~AutoridadeTeste() {
    Parar();
    for (const auto& f : impl_->falhas) ADD_FAILURE() << "autoridade de teste: " << f;
}

void AutoridadeTeste::Iniciar(int porta) {
    if (porta == 0)
        porta_ = impl_->srv->bind_to_any_port("127.0.0.1");
    else
        porta_ = impl_->srv->bind_to_port("127.0.0.1", porta) ? porta : -1;
    if (porta_ <= 0) throw std::runtime_error("autoridade de teste: porta indisponível");
    impl_->th = std::thread([this] { impl_->srv->listen_after_bind(); });
    while (!impl_->srv->is_running()) std::this_thread::yield();
}

void AutoridadeTeste::Parar() {
    {
        std::lock_guard l(impl_->m);
        impl_->parando = true;
    }
    impl_->cv.notify_all();
    for (auto* par : {&impl_->srv, &impl_->srvErrado})
        if (*par) (*par)->stop();
    // A stopped server keeps serving its idle keep-alive connections until
    // their time-out (seconds), and the client's pool holds them open: end
    // them as a server going down does.
    EncerrarSockets(
        [&](const sockaddr_in& local, const sockaddr_in&) {
            const int p = ntohs(local.sin_port);
            return p == porta_ || (impl_->portaErrado > 0 && p == impl_->portaErrado);
        },
        false);
    if (impl_->th.joinable()) impl_->th.join();
    if (impl_->thErrado.joinable()) impl_->thErrado.join();
}

std::string AutoridadeTeste::Url(const std::string& servico) const {
    return "https://localhost:" + std::to_string(porta_) + "/" + servico;
}

std::string AutoridadeTeste::UrlCertificadoErrado(const std::string& servico) {
    if (!impl_->srvErrado) {
        const std::string p = impl_->pasta;
        if (impl_->certificadoErrado.empty()) throw std::runtime_error("sem certificado errado");
        std::ofstream(p + "/errado.pem") << impl_->certificadoErrado;
        std::ofstream(p + "/errado.key") << impl_->chaveErrada;
        impl_->srvErrado = std::make_unique<httplib::SSLServer>((p + "/errado.pem").c_str(),
                                                                (p + "/errado.key").c_str());
        impl_->srvErrado->Post(".*", [this](const httplib::Request& q, httplib::Response& s) {
            impl_->Responder(q, s);
        });
        impl_->portaErrado = impl_->srvErrado->bind_to_any_port("127.0.0.1");
        impl_->thErrado = std::thread([this] { impl_->srvErrado->listen_after_bind(); });
        while (!impl_->srvErrado->is_running()) std::this_thread::yield();
    }
    return "https://localhost:" + std::to_string(impl_->portaErrado) + "/" + servico;
}

std::string AutoridadeTeste::TabelaServicos(const std::string& recurso) const {
    std::string t = "; Todos os serviços apontam para a autoridade de teste.\r\n";
    if (recurso == "FdkGTINServicos") {
        for (const char* uf : kUFs)
            for (const char* amb : {"P", "H"})
                t += std::string("[GTIN_") + uf + "_" + amb + "]\r\nUsar=GTIN_SVRS_" + amb +
                     "\r\n\r\n";
        for (const char* amb : {"P", "H"})
            t += std::string("[GTIN_SVRS_") + amb + "]\r\nGTINConsulta_1.00=" + Url("ccgConsGTIN") +
                 "\r\n\r\n";
        return t;
    }
    const bool mdfe = recurso == "FdkMDFeServicos";
    for (const char* modelo :
         mdfe ? std::vector<const char*>{"MDFe"} : std::vector<const char*>{"NFe", "NFCe"})
        for (const char* uf : kUFs)
            for (const char* amb : {"P", "H"})
                t += std::string("[") + modelo + "_" + uf + "_" + amb + "]\r\nUsar=" + modelo +
                     "_SVRS_" + amb + "\r\n\r\n";
    const std::vector<std::string> lugares =
        mdfe ? std::vector<std::string>{"SVRS"}
             : std::vector<std::string>{"SVRS", "SVAN", "SVC-AN", "SVC-RS", "AN"};
    for (const char* modelo :
         mdfe ? std::vector<const char*>{"MDFe"} : std::vector<const char*>{"NFe", "NFCe"})
        for (const auto& lugar : lugares)
            for (const char* amb : {"P", "H"}) {
                t += std::string("[") + modelo + "_" + lugar + "_" + amb + "]\r\n";
                if (mdfe) {
                    // Paths are the WSDL service names, so a request's path
                    // tells the service it was meant for.
                    for (const auto& [chave, caminho] :
                         std::initializer_list<std::pair<const char*, const char*>>{
                             {"MDFeRecepcao", "MDFeRecepcao"},
                             {"MDFeRecepcaoSinc", "MDFeRecepcaoSinc"},
                             {"MDFeRetRecepcao", "MDFeRetRecepcao"},
                             {"RecepcaoEvento", "MDFeRecepcaoEvento"},
                             {"MDFeConsultaProtocolo", "MDFeConsulta"},
                             {"MDFeStatusServico", "MDFeStatusServico"},
                             {"MDFeConsNaoEnc", "MDFeConsNaoEnc"}})
                        t += std::string(chave) + "_3.00=" + Url(caminho) + "\r\n";
                    t += "MDFeDistDFeInt_1.00=" + Url("MDFeDistribuicaoDFe") + "\r\n";
                    t += "URL-QRCode=https://localhost:" + std::to_string(porta_) +
                         "/mdfe/qrCode\r\nURL-ConsultaMDFe=https://localhost:" +
                         std::to_string(porta_) + "/mdfe/consulta\r\n";
                } else {
                    for (const auto& s : kServicosNFe)
                        t += std::string(s.chave) + "_" + s.versao + "=" + Url(s.caminho) + "\r\n";
                    t += "URL-QRCode=https://localhost:" + std::to_string(porta_) + "/qrcode\r\n";
                    t += "URL-ConsultaNFCe=https://localhost:" + std::to_string(porta_) +
                         "/consulta\r\n";
                }
                t += "\r\n";
            }
    return t;
}

void AutoridadeTeste::Esquecer(const std::string& chave) {
    std::lock_guard l(impl_->m);
    impl_->documentos.erase(chave);
    impl_->autorizacoes.erase(chave);
}

void AutoridadeTeste::Programar(const std::string& servico, const Resultado& r) {
    std::lock_guard l(impl_->m);
    impl_->porServico[servico].push_back(r);
}

void AutoridadeTeste::ProgramarChave(const std::string& chave, const Resultado& r) {
    std::lock_guard l(impl_->m);
    impl_->porChave[chave].push_back(r);
}

void AutoridadeTeste::ProgramarPadrao(const Resultado& r) {
    std::lock_guard l(impl_->m);
    impl_->padrao.push_back(r);
}

void AutoridadeTeste::LimparProgramacao() {
    std::lock_guard l(impl_->m);
    impl_->porServico.clear();
    impl_->porChave.clear();
    impl_->padrao.clear();
}

std::vector<RequisicaoRecebida> AutoridadeTeste::Recebidas() const {
    std::lock_guard l(impl_->m);
    return impl_->recebidas;
}

LancamentoLivro AutoridadeTeste::Livro(const std::string& chave) const {
    std::lock_guard l(impl_->m);
    LancamentoLivro r;
    if (auto it = impl_->documentos.find(chave); it != impl_->documentos.end()) {
        r.cStat = it->second.cStat;
        r.nProt = it->second.nProt;
        r.cancelado = it->second.cancelado;
    }
    if (auto it = impl_->autorizacoes.find(chave); it != impl_->autorizacoes.end())
        r.autorizacoes = it->second;
    // A manifest is held once: a second send of its key is a duplicate.
    if (auto it = impl_->manifestos.find(chave); it != impl_->manifestos.end()) {
        r.cStat = it->second.cStat;
        r.nProt = it->second.nProt;
        r.cancelado = it->second.cancelado;
        r.encerrado = it->second.encerrado;
        r.nProtCancelamento = it->second.nProtCancelamento;
        r.nProtEncerramento = it->second.nProtEncerramento;
        r.autorizacoes = 1;
    }
    return r;
}

std::size_t AutoridadeTeste::TotalRecebidas() const {
    std::lock_guard l(impl_->m);
    return impl_->recebidas.size();
}

std::vector<std::string> AutoridadeTeste::Falhas() const {
    std::lock_guard l(impl_->m);
    return impl_->falhas;
}

std::vector<std::string> AutoridadeTeste::TomarFalhas() {
    std::lock_guard l(impl_->m);
    return std::exchange(impl_->falhas, {});
}

void AutoridadeTeste::AceitarProgramacaoRemota() {
    impl_->srv->Get("/programar", [this](const httplib::Request& q, httplib::Response& s) {
        Resultado r = Resultado::Autorizado();
        const std::string tipo = q.get_param_value("tipo");
        if (q.has_param("cStat"))
            r = Resultado::Rejeicao(std::atoi(q.get_param_value("cStat").c_str()),
                                    q.get_param_value("xMotivo"));
        if (q.has_param("http"))
            r = Resultado::ErroHttp(std::atoi(q.get_param_value("http").c_str()));
        if (tipo == "vazio") r = Resultado::CorpoVazio();
        if (tipo == "quebrado") r = Resultado::XmlQuebrado();
        if (tipo == "interrompida") r = Resultado::ConexaoInterrompida();
        if (tipo == "perdida") r = Resultado::RespostaPerdida();
        if (tipo == "recebido") r = Resultado::LoteRecebido();
        if (tipo == "processamento") r = Resultado::EmProcessamento();
        if (tipo == "recusada") r = Resultado::Recusada();
        if (q.has_param("atraso"))
            r = r.Atrasado(
                std::chrono::milliseconds(std::atoi(q.get_param_value("atraso").c_str())));
        if (q.has_param("chave"))
            ProgramarChave(q.get_param_value("chave"), r);
        else if (q.has_param("servico"))
            Programar(q.get_param_value("servico"), r);
        else
            ProgramarPadrao(r);
        s.set_content("ok\n", "text/plain");
    });
    impl_->srv->Get("/livro", [this](const httplib::Request& q, httplib::Response& s) {
        const LancamentoLivro l = Livro(q.get_param_value("chave"));
        s.set_content("cStat=" + std::to_string(l.cStat) + " nProt=" + l.nProt + " cancelado=" +
                          (l.cancelado ? "1" : "0") + " encerrado=" + (l.encerrado ? "1" : "0") +
                          " nProtCancelamento=" + l.nProtCancelamento +
                          " nProtEncerramento=" + l.nProtEncerramento +
                          " autorizacoes=" + std::to_string(l.autorizacoes) + "\n",
                      "text/plain");
    });
}

void AutoridadeTeste::RegistrarEm(std::function<void(const std::string&)> log) {
    std::lock_guard l(impl_->m);
    impl_->log = std::move(log);
}

}  // namespace testes
