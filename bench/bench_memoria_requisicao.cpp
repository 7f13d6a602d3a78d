// Memory per request: the peak resident growth of the real `tovrin` (on a
// database of the Firebird server, request log on) while it takes one
// request of nearly 16 MB of each family through "/ENVIAR" and works on it
// until the row is settled, and while it takes four such requests at once.
// Aims: one request at most 10 times its body; four at once at most 1 GB.
// The CF-e is a sale of many items issued by the SAT emulator (placed where
// the service finds model 1 and configured by "/CONFIGURASAT"), whose
// complete CF-e comes back through the device's reply; each row's outcome is
// printed beside its figure.
//
//   tovrin-bench-memoria [FAMÍLIA]   (TOVRIN_FB_PORTA, TOVRIN_FB_PASTA, TOVRIN_FB_SENHA as for the
//   tests)
//
// With a family's name (NF-e, MDF-e, CF-e) only its one request is measured,
// to profile it alone (under heaptrack, for instance).
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "bench/ambiente_bench.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kCorpo = 16'000'000;  // under the 16 MiB limit

const char* Env(const char* nome) {
    const char* v = std::getenv(nome);
    return v && *v ? v : nullptr;
}

std::string Ler(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    if (!f) throw std::runtime_error("não abre " + caminho);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Entre(const std::string& t, const std::string& abre, const std::string& fecha) {
    const auto i = t.find(abre);
    const auto j = t.find(fecha, i);
    if (i == std::string::npos || j == std::string::npos)
        throw std::runtime_error("amostra sem " + abre);
    return t.substr(i, j + fecha.size() - i);
}

// The sample with `parte` repeated after its first occurrence until the
// request reaches kCorpo.
std::string Inflar(const std::string& doc, const std::string& parte, std::size_t moldura) {
    const auto p = doc.find(parte);
    if (p == std::string::npos) throw std::runtime_error("parte não encontrada");
    std::string r = doc.substr(0, p + parte.size());
    r.reserve(kCorpo);
    while (r.size() + parte.size() + (doc.size() - p - parte.size()) + moldura < kCorpo) r += parte;
    r += doc.substr(p + parte.size());
    return r;
}

struct Familia {
    std::string nome, tipo, versao, cnpj, ambiente, documento;
};

std::string Envio(const Familia& f, const std::string& id) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docautorizacao><cnpj>" + f.cnpj +
           "</cnpj><tipo>" + f.tipo + "</tipo><ambiente>" + f.ambiente +
           "</ambiente><autorizador>SP</autorizador><versao>" + f.versao +
           "</versao><tipoemissao>NORMAL</tipoemissao><documentos><doc_item><id_consulta>" + id +
           "</id_consulta><dadosdoc>" + f.documento +
           "</dadosdoc></doc_item></documentos></docautorizacao>";
}

std::vector<Familia> Familias() {
    const std::string fonte = TOVRIN_SOURCE_DIR;
    auto semDeclaracao = [](std::string t) {
        if (t.rfind("<?xml", 0) == 0) t.erase(0, t.find("?>") + 2);
        return t;
    };
    const std::string nfe = semDeclaracao(Ler(fonte + "/tests/data/nfe/golden_nfe.xml"));
    const std::string det = Entre(nfe, "<det ", "</det>");
    const std::string mdfe =
        Entre(Ler(fonte + "/tests/data/mdfe/mdfeProc_autorizado.xml"), "<MDFe ", "</MDFe>");
    const std::string chave = Entre(mdfe, "<infNFe>", "</infNFe>");
    const std::string cfe =
        semDeclaracao(Ler(fonte + "/sat/emulator/fixtures/cfe/cfe-entrada-ac-0.06.xml"));
    const std::string item = Entre(cfe, "<det ", "</det>");
    constexpr std::size_t moldura = 600;
    return {
        {"NF-e", "NFE", "400", bench::kEmitente, "PRODUCAO", Inflar(nfe, det, moldura)},
        {"MDF-e", "MDFE", "300", bench::kEmitente, "PRODUCAO", Inflar(mdfe, chave, moldura)},
        {"CF-e", "SAT", "", "14200166000166", "HOMOLOGACAO", Inflar(cfe, item, moldura)},
    };
}

// The service's resident set, and its peak since the last reset.
long Kb(pid_t pid, const char* campo) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string linha; std::getline(f, linha);)
        if (linha.rfind(campo, 0) == 0) return std::atol(linha.c_str() + std::strlen(campo));
    return -1;
}

void ZerarPico(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// Posts the requests at once and waits until every row is settled (its
// answer to "/CONSULTAR" no longer RECEBIDO); the peak growth in MB, each
// row's last situation in `situacoes`.
double Pico(pid_t pid, uint16_t porta, const std::vector<std::string>& corpos,
            const std::vector<std::string>& consultas, std::vector<std::string>& situacoes) {
    situacoes.assign(corpos.size(), "");
    const auto cred = service::CredenciaisPadrao().padrao.front();
    // Freed memory the allocator kept from the last round is no growth.
    std::this_thread::sleep_for(1s);
    ZerarPico(pid);
    const long base = Kb(pid, "VmRSS:");
    std::vector<std::thread> clientes;
    for (std::size_t i = 0; i < corpos.size(); ++i)
        clientes.emplace_back([&, i] {
            try {
                bench::ClienteHttp c(porta);
                const std::string r = c.Post("/ENVIAR", corpos[i], cred.first, cred.second);
                if (bench::Tag(r, "situacao") != "RECEBIDO") std::cerr << "envio: " << r << "\n";
                const auto limite = bench::Relogio::now() + 120s;
                while (bench::Relogio::now() < limite) {
                    const std::string s =
                        c.Post("/CONSULTAR", consultas[i], cred.first, cred.second);
                    const std::string situacao = bench::Tag(s, "situacao");
                    situacoes[i] = situacao;
                    if (situacao != "RECEBIDO" && situacao != "PROCESSANDO") break;
                    std::this_thread::sleep_for(100ms);
                }
            } catch (const std::exception& e) {
                std::cerr << e.what() << "\n";
            }
        });
    for (auto& t : clientes) t.join();
    return (Kb(pid, "VmHWM:") - base) / 1024.0;
}

int Medir(const std::string& so) {
    bench::ServicoReal servico;
    const int porta = servico.porta;
    const pid_t pid = servico.processo->Pid();

    // The device of the CF-e.
    std::filesystem::create_directories(servico.pasta + "sat");
    std::filesystem::copy_file(std::string(TOVRIN_BIN_DIR) + "/sat/Emulador.so",
                               servico.pasta + "sat/Emulador.so");
    {
        const auto cred = service::CredenciaisPadrao().padrao.front();
        bench::ClienteHttp c(static_cast<uint16_t>(porta));
        const std::string r = c.Post(
            "/CONFIGURASAT",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><configurasat><cnpj>14200166000166</cnpj>"
            "<modelo_sat>1</modelo_sat><cod_ativacao_sat>12345678</cod_ativacao_sat>"
            "<assinatura_sat>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</assinatura_sat>"
            "</configurasat>",
            cred.first, cred.second);
        if (bench::Tag(r, "situacao") != "SUCESSO")
            throw std::runtime_error("SAT não configurado: " + r);
    }
    const auto familias = Familias();
    auto consulta = [](const Familia& f, const std::string& id) {
        return "<docconsulta><cnpj>" + f.cnpj + "</cnpj><tipo>" + f.tipo + "</tipo><id_consulta>" +
               id + "</id_consulta></docconsulta>";
    };
    bool ok = true;
    std::printf("peak resident growth of tovrin per request of about %.1f MB:\n", kCorpo / 1e6);
    int n = 0;
    for (const Familia& f : familias) {
        if (!so.empty() && f.nome != so) continue;
        const std::string id = "MEM" + std::to_string(++n);
        const std::string corpo = Envio(f, id);
        std::vector<std::string> situacao;
        const double mb =
            Pico(pid, static_cast<uint16_t>(porta), {corpo}, {consulta(f, id)}, situacao);
        const double vezes = mb / (corpo.size() / 1048576.0);
        const bool met = vezes <= 10;
        ok = ok && met;
        std::printf("  %-6s one request: %7.1f MB, %5.1f x the body (aim <= 10 x): %s; %s\n",
                    f.nome.c_str(), mb, vezes, met ? "met" : "NOT met", situacao[0].c_str());
    }
    if (!so.empty()) return ok ? 0 : 1;
    std::vector<std::string> corpos, consultas;
    for (int i = 0; i < 4; ++i) {
        const Familia& f = familias[static_cast<std::size_t>(i) % familias.size()];
        const std::string id = "MEMQ" + std::to_string(i);
        corpos.push_back(Envio(f, id));
        consultas.push_back(consulta(f, id));
    }
    std::vector<std::string> situacoes;
    const double quatro = Pico(pid, static_cast<uint16_t>(porta), corpos, consultas, situacoes);
    const bool met = quatro <= 1024;
    ok = ok && met;
    std::string todas;
    for (const auto& x : situacoes) todas += (todas.empty() ? "" : ", ") + x;
    std::printf("  four requests at once: %7.1f MB (aim <= 1024 MB): %s; %s\n", quatro,
                met ? "met" : "NOT met", todas.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!Env("TOVRIN_FB_PORTA")) {
        std::cerr << "tovrin-bench-memoria: TOVRIN_FB_PORTA (and TOVRIN_FB_PASTA, TOVRIN_FB_SENHA) "
                     "name the Firebird server\n";
        return 2;
    }
    try {
        return Medir(argc > 1 ? argv[1] : "");
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
}
