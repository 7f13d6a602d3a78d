#include "tools/importer/dm_sondrel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "dfe/conversao_dfe_antigo.h"
#include "nfe/issuing/component/fdk_nfe.h"
#include "nfe/issuing/component/notas_fiscais.h"
#include "nfe/issuing/events/evento_nfe.h"
#include "nfe/service/componente_nfe_fdk.h"
#include "nfe/service/danfe_nfe_servico.h"
#include "nfe/service/nfe_emissor.h"
#include "nfe/service/nfe_transmissor.h"
#include "platform/util/arquivo_zip.h"
#include "platform/xml/documento.h"
#include "service/core/arquivos_doc.h"
#include "service/core/documento_fiscal.h"
#include "service/core/svc_dfe_util.h"
#include "service/emission/fabrica_emissor.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_parametros.h"
#include "service/requests/gerenciador_requisicao.h"
#include "service/text/requisicao_texto.h"
#include "service/text/texto_ascii.h"
#include "service/text/xml_texto.h"
#include "tools/importer/codificador_requisicao.h"

namespace sondrel {

namespace fs = std::filesystem;
using platform::db::Parametros;
using service::TAmbiente;
using service::TDocumentoFiscalXML;
using service::TSituacaoSefaz;
using service::TTipoDocumentoFiscal;
using service::TVersaoDocumentoFiscal;

namespace {

std::string aparar(const std::string& s) {
    const auto ini = s.find_first_not_of(" \t\r\n");
    if (ini == std::string::npos) return "";
    return s.substr(ini, s.find_last_not_of(" \t\r\n") - ini + 1);
}

bool soDigitos(const std::string& s, std::size_t tamanho) {
    return s.size() == tamanho &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool terminaEm(const std::string& nome, const char* sufixo) {
    const std::string n = service::MaiusculasAscii(aparar(nome));
    const std::string s = sufixo;
    return n.size() >= s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0;
}

// The client's id an imported document takes from its file: the digits of
// the file name (without folder and extension), at most 50; the access key
// when the name holds none.
std::string idDoNome(const ArquivoImportacao& a) {
    std::string id;
    for (char c : a.caminho.stem().string())
        if (std::isdigit(static_cast<unsigned char>(c))) id += c;
    if (id.size() > 50) id.resize(50);
    return id.empty() ? a.chave : id;
}

// A file-system failure in the user's words.
std::string motivoSistema(const std::error_code& ec) {
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
        return "sem permissão de leitura";
    if (ec == std::errc::no_such_file_or_directory) return "não existe mais";
    return ec.message();
}

std::string lerArquivo(const fs::path& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    if (!f)
        throw std::runtime_error("Não foi possível ler o arquivo (" +
                                 motivoSistema(std::error_code(errno, std::generic_category())) +
                                 ")");
    std::ostringstream s;
    s << f.rdbuf();
    if (f.bad()) throw std::runtime_error("Não foi possível ler o arquivo");
    return s.str();
}

// The encoding the XML declaration names, in upper case; empty without one.
std::string codificacaoDeclarada(const std::string& bytes) {
    std::size_t ini = bytes.rfind("<?xml", 8);
    if (ini == std::string::npos) return "";
    const std::size_t fim = bytes.find("?>", ini);
    const std::size_t p = bytes.find("encoding", ini);
    if (fim == std::string::npos || p == std::string::npos || p > fim) return "";
    const std::size_t aspa = bytes.find_first_of("\"'", p);
    if (aspa == std::string::npos || aspa > fim) return "";
    const std::size_t fecha = bytes.find(bytes[aspa], aspa + 1);
    if (fecha == std::string::npos || fecha > fim) return "";
    return service::MaiusculasAscii(bytes.substr(aspa + 1, fecha - aspa - 1));
}

// The file's text in UTF-8: a Latin-1 or Windows-1252 file is converted and
// its declaration made to say so; other encodings are refused.
std::string textoUtf8(const std::string& bytes) {
    const std::string cod = codificacaoDeclarada(bytes);
    if (cod.empty() || cod == "UTF-8" || cod == "UTF8" || cod == "US-ASCII" || cod == "ASCII")
        return bytes;
    if (cod != "ISO-8859-1" && cod != "ISO8859-1" && cod != "LATIN1" && cod != "LATIN-1" &&
        cod != "WINDOWS-1252" && cod != "CP1252" && cod != "ISO-8859-15")
        throw std::runtime_error("Codificação de caracteres \"" + cod +
                                 "\" não suportada (use UTF-8 ou ISO-8859-1)");
    std::string r = service::AnsiParaUtf8(bytes);
    const std::size_t ini = r.find("<?xml");
    const std::size_t p = r.find("encoding", ini);
    const std::size_t aspa = r.find_first_of("\"'", p);
    const std::size_t fecha = r.find(r[aspa], aspa + 1);
    r.replace(aspa + 1, fecha - aspa - 1, "UTF-8");
    return r;
}

// Where an element named `nome` (prefix-free) opens in `texto`, from `de`.
std::size_t abreElemento(const std::string& texto, const std::string& nome, std::size_t de = 0) {
    for (std::size_t p = texto.find("<" + nome, de); p != std::string::npos;
         p = texto.find("<" + nome, p + 1)) {
        const std::size_t f = p + nome.size() + 1;
        if (f < texto.size() && (texto[f] == '>' || texto[f] == ' ' || texto[f] == '\t' ||
                                 texto[f] == '\r' || texto[f] == '\n' || texto[f] == '/'))
            return p;
    }
    return std::string::npos;
}

// A document and an event written in one file (the authority's answer to
// the cancellation appended to the nfeProc, inside it or after it): the
// document's bytes without the event, and the event's.
struct PartesArquivo {
    std::string documento;
    std::string evento;
};
std::optional<PartesArquivo> separarEventoAnexo(const std::string& texto) {
    const std::size_t nota = abreElemento(texto, "NFe");
    if (nota == std::string::npos || abreElemento(texto, "infNFe") == std::string::npos)
        return std::nullopt;
    for (const char* nome : {"procEventoNFe", "retEnvEvento", "retEvento", "evento"}) {
        const std::size_t ini = abreElemento(texto, nome);
        if (ini == std::string::npos) continue;
        const std::string fecha = std::string("</") + nome + ">";
        const std::size_t fim = texto.rfind(fecha);
        if (fim == std::string::npos || fim < ini) continue;
        const std::size_t ate = fim + fecha.size();
        // Nothing of the document may lie inside what is taken as the event.
        if (ini < nota && ate > nota) return std::nullopt;
        PartesArquivo r;
        r.documento = texto.substr(0, ini) + texto.substr(ate);
        // The event keeps the file's declaration, so its encoding is known.
        const std::size_t decl = texto.rfind("<?xml", 8);
        if (decl != std::string::npos) r.evento = texto.substr(0, texto.find("?>") + 2);
        // The answer alone is read as the authority sends it, in its envelope.
        if (std::string_view(nome) == "retEvento")
            r.evento +=
                "<retEnvEvento versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
                texto.substr(ini, ate - ini) + "</retEnvEvento>";
        else
            r.evento += texto.substr(ini, ate - ini);
        return r;
    }
    return std::nullopt;
}

// Why a text that no reader took is not imported, in the user's words.
std::string motivoIlegivel(const std::string& texto) {
    // The document readers take no text node of more than 10 MB: no field of
    // these documents comes near it.
    std::size_t corrida = 0;
    for (std::size_t p = 0, fim; p < texto.size(); p = fim + 1) {
        fim = texto.find('<', p);
        if (fim == std::string::npos) fim = texto.size();
        corrida = std::max(corrida, fim - p);
    }
    if (corrida > 10'000'000)
        return "O arquivo tem um campo de texto com mais de 10 MB: não é um documento fiscal "
               "válido";
    if (platform::xml::Documento::BemFormado(texto))
        return "Não é NF-e, NFC-e, cancelamento nem carta de correção";
    return "O arquivo não é um XML válido (está incompleto ou com marcação quebrada)";
}

std::string semDeclaracao(const std::string& xml) {
    const std::size_t ini = xml.find("<?xml");
    if (ini == std::string::npos || xml.find_first_not_of(" \t\r\n\xEF\xBB\xBF") != ini) return xml;
    const std::size_t fim = xml.find("?>", ini);
    return fim == std::string::npos ? xml : aparar(xml.substr(fim + 2));
}

std::string textoXml(const service::XmlDocumento& d) {
    return d && d->Raiz() ? d->Xml() : std::string();
}

TTipoDocumentoFiscal tipoDaChave(const std::string& chave) {
    return chave.substr(20, 2) == "65" ? TTipoDocumentoFiscal::tdfNfce
                                       : TTipoDocumentoFiscal::tdfNfe;
}

TAmbiente ambienteDe(dfe::TFdkTipoAmbiente a) {
    return a == dfe::TFdkTipoAmbiente::taHomologacao ? TAmbiente::tamHomologacao
                                                     : TAmbiente::tamProducao;
}

// The checks of values that name files and folders.
std::string conferirCnpjChave(const std::string& cnpj, const std::string& chave) {
    if (!soDigitos(chave, 44)) return "Chave de acesso inválida: \"" + chave + "\"";
    if (!soDigitos(cnpj, 14) && !soDigitos(cnpj, 11))
        return "CNPJ/CPF do emitente inválido: \"" + cnpj + "\"";
    return "";
}

void lerNota(ArquivoImportacao& a, nfe::TFdkNFe& componente) {
    const nfe::NotaFiscal& nota = componente.NotasFiscais().Items(0);
    const nfe::TNFe& n = nota.NFe;
    a.cnpj = n.Emit.CNPJCPF;
    switch (n.Ide.tpEmis) {
        case dfe::TFdkTipoEmissao::teNormal:
            a.tipoEmissao = service::TTipoEmissao::tteNORMAL;
            break;
        case dfe::TFdkTipoEmissao::teSVCAN:
            a.tipoEmissao = service::TTipoEmissao::tteSVCAN;
            break;
        case dfe::TFdkTipoEmissao::teSVCRS:
            a.tipoEmissao = service::TTipoEmissao::tteSVCRS;
            break;
        case dfe::TFdkTipoEmissao::teOffLine:
            a.tipoEmissao = service::TTipoEmissao::tteOFFLINE;
            break;
        default:
            break;
    }
    a.ambiente = ambienteDe(n.Ide.tpAmb);
    a.autorizador = dfe::CUFtoUF(n.Ide.cUF);
    a.cStat = n.procNFe.cStat;
    a.nProt = n.procNFe.nProt;
    a.chave = n.procNFe.chNFe;
    a.xMotivo = n.procNFe.xMotivo;
    a.dhRecbto = n.procNFe.dhRecbto;
    if (n.Ide.modelo == 55)
        a.tipo = TTipoDocumentoFiscal::tdfNfe;
    else if (n.Ide.modelo == 65)
        a.tipo = TTipoDocumentoFiscal::tdfNfce;
    else
        a.motivo = "Modelo " + std::to_string(n.Ide.modelo) + " não é NF-e nem NFC-e";
    if (std::abs(n.infNFe.Versao - 3.1) < 1e-9)
        a.versao = TVersaoDocumentoFiscal::tvd310;
    else if (std::abs(n.infNFe.Versao - 4) < 1e-9)
        a.versao = TVersaoDocumentoFiscal::tvd400;
    else if (a.motivo.empty())
        a.motivo = "Versão de leiaute não importada";
    if (!a.motivo.empty()) return;
    if (a.cStat == 0 || aparar(a.nProt).empty()) {
        a.motivo = "NF-e sem protocolo de autorização";
        return;
    }
    if (a.cStat != 100 && a.cStat != 150 && a.cStat != 301 && a.cStat != 302) {
        a.motivo = "Protocolo com situação " + std::to_string(a.cStat) + " não é importado";
        return;
    }
    a.motivo = conferirCnpjChave(a.cnpj, a.chave);
    if (a.motivo.empty() && nota.NumID() != a.chave)
        a.motivo = "O protocolo é de outra chave de acesso (" + a.chave + ")";
}

void conferirEvento(ArquivoImportacao& a);

void lerEvento(ArquivoImportacao& a) {
    nfe::TEventoNFe evento;
    if (!evento.LerXMLFromString(a.texto) || evento.Evento.Count() == 0) {
        a.motivo = "Evento ilegível";
        return;
    }
    const auto& e = evento.Evento[0];
    a.cnpj = e.InfEvento.CNPJ;
    a.chave = e.InfEvento.chNFe;
    a.ambiente = ambienteDe(e.InfEvento.tpAmb);
    a.nSeqEvento = e.InfEvento.nSeqEvento;
    // The authority's answer alone: its own key, sequence and environment.
    if (a.chave.empty()) {
        a.chave = e.RetInfEvento.chNFe;
        a.ambiente = ambienteDe(e.RetInfEvento.tpAmb);
        a.nSeqEvento = e.RetInfEvento.nSeqEvento;
    }
    a.idEvento = e.InfEvento.id;
    a.protocoloDocumento = e.InfEvento.detEvento.nProt;
    a.xJust = e.InfEvento.detEvento.xJust;
    a.xCorrecao = e.InfEvento.detEvento.xCorrecao;
    a.cStat = e.RetInfEvento.cStat;
    a.nProt = e.RetInfEvento.nProt;
    a.xMotivo = e.RetInfEvento.xMotivo;
    a.dhRecbto = e.RetInfEvento.dhRegEvento;
    a.versao = TVersaoDocumentoFiscal::tvd310;
    a.tipoEmissao = service::TTipoEmissao::tteNORMAL;
    a.chaveResposta = e.RetInfEvento.chNFe;
    conferirEvento(a);
}

// The checks of an event's values.
void conferirEvento(ArquivoImportacao& a) {
    const bool aceito = a.cStat == 135 || (a.acao == tAcao::taCancelamento && a.cStat == 155);
    if (!aceito) {
        a.motivo = "Evento com situação " + std::to_string(a.cStat) + " não é importado";
        return;
    }
    a.motivo = conferirCnpjChave(a.cnpj, a.chave);
    if (!a.motivo.empty()) return;
    if (const std::string& daResposta = a.chaveResposta;
        !daResposta.empty() && daResposta != a.chave) {
        a.motivo = "A resposta do evento é de outra chave de acesso (" + daResposta + ")";
        return;
    }
    a.tipo = tipoDaChave(a.chave);
    a.autorizador = dfe::CUFtoUF(std::stoi(a.chave.substr(0, 2)));
    if (a.nSeqEvento < 1) a.motivo = "Sequência do evento inválida";
}

// One parsing component per thread (the reader keeps state between loads).
nfe::TFdkNFe& componenteLeitura() {
    thread_local nfe::TFdkNFe componente;
    return componente;
}

bool carregaNFe(const std::string& texto) {
    auto& c = componenteLeitura();
    c.NotasFiscais().Clear();
    try {
        return c.NotasFiscais().LoadFromString(texto, false) && c.NotasFiscais().Count() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool temElemento(const std::string& texto, const std::string& tag) {
    for (std::size_t p = texto.find("<" + tag); p != std::string::npos;
         p = texto.find("<" + tag, p + 1)) {
        const std::size_t f = p + tag.size() + 1;
        if (f < texto.size() && (texto[f] == '>' || texto[f] == ' ' || texto[f] == '\t' ||
                                 texto[f] == '\r' || texto[f] == '\n'))
            return true;
    }
    return false;
}

// PDFs of the registered rows, rendered through the service's own road on
// a few threads while the import goes on; each thread keeps its own
// request manager (and connections).
class FilaPDF {
  public:
    FilaPDF(unsigned threads, platform::db::GerenciadorConexoes* conexoes) {
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this, conexoes] { trabalhar(conexoes); });
    }
    ~FilaPDF() {
        {
            std::lock_guard lk(m_);
            fim_ = true;
        }
        cv_.notify_all();
    }
    // `seFaltar`: only when the row's PDF file is not there (a row of an
    // earlier run that ended before its PDF).
    void Adicionar(int id, const std::string& nome, bool seFaltar = false) {
        {
            std::lock_guard lk(m_);
            pendentes_.push_back({id, nome, seFaltar});
        }
        cv_.notify_one();
    }
    // Waits up to `prazo` for the queue to empty; true when it did.
    bool Aguardar(std::chrono::milliseconds prazo) {
        std::unique_lock lk(m_);
        return cvFim_.wait_for(lk, prazo, [this] { return pendentes_.empty() && ativos_ == 0; });
    }
    std::vector<std::pair<bool, std::string>> Retirar() {
        std::lock_guard lk(m_);
        return std::exchange(resultados_, {});
    }

  private:
    void trabalhar(platform::db::GerenciadorConexoes* conexoes) {
        std::unique_ptr<service::TRepositorioDocsFiscaisBD> repo;
        std::unique_ptr<service::TRepositorioParametrosBD> parametros;
        std::string falhaBanco;
        try {
            repo = conexoes ? std::make_unique<service::TRepositorioDocsFiscaisBD>(*conexoes)
                            : std::make_unique<service::TRepositorioDocsFiscaisBD>();
            parametros = std::make_unique<service::TRepositorioParametrosBD>(conexoes);
        } catch (const std::exception& e) {
            falhaBanco = e.what();
        }
        for (;;) {
            Pedido item;
            {
                std::unique_lock lk(m_);
                cv_.wait(lk, [this] { return fim_ || !pendentes_.empty(); });
                if (pendentes_.empty()) return;
                item = pendentes_.front();
                pendentes_.pop_front();
                ++ativos_;
            }
            std::pair<bool, std::string> r{false, "erro: PDF de " + item.nome + ": "};
            try {
                if (!repo) throw std::runtime_error(falhaBanco);
                const std::string pdf = GerarPDF(*repo, *parametros, item.id, item.seFaltar);
                r = {true, pdf.empty() ? std::string() : "PDF: " + pdf};
            } catch (const std::exception& e) {
                r.second += e.what();
            }
            {
                std::lock_guard lk(m_);
                if (!r.second.empty()) resultados_.push_back(std::move(r));
                --ativos_;
            }
            cvFim_.notify_all();
        }
    }

    // The stored row rendered as the service renders it (the NF-e family's
    // transmitter and DANFE layouts), on a component that only reads: the
    // imported documents need no certificate of their issuer.
    // Empty when `seFaltar` and the file is there.
    static std::string GerarPDF(service::TRepositorioDocsFiscaisBD& repo,
                                service::TRepositorioParametrosBD& parametros, int id,
                                bool seFaltar) {
        auto doc = repo.GetDocFiscalBD(id);
        if (!doc->DadosDoc.front()->erro.empty())
            throw std::runtime_error(doc->DadosDoc.front()->erro);
        if (seFaltar) {
            std::error_code ec;
            if (fs::is_regular_file(repo.RetornaCaminhoPDF(*doc), ec)) return "";
        }
        // The import writes its files outside the month's archives, as its
        // archive XMLs; the packing tab adds them when asked.
        doc->GerarZip = false;
        auto emissor = service::EmissorDocFiscalporTipo(*doc);
        emissor->FRepoNotas = &repo;
        auto transmissor = emissor->transmissor(*doc);
        transmissor->FRepoNotas = &repo;
        nfe::ConfigComponenteNFe config = nfe::MontaConfigComponenteNFe(
            *doc, repo.RetornaDiretorioNotas(*doc, tAcao::taDesconhecida), "",
            service::TDadosCertificadoDfe{});
        config.Salvar = false;
        auto componente = nfe::NovoComponenteNFeFdk(config);
        // The event printouts read the processed event from the component.
        const service::XmlDocumento* evento =
            doc->Acao == tAcao::taCartaCorrecao  ? &doc->xmlCartaCorrecao
            : doc->Acao == tAcao::taCancelamento ? &doc->xmlCancelado
                                                 : nullptr;
        if (evento && componente->QuantidadeEventos() == 0) {
            const std::string texto = textoXml(*evento);
            if (!texto.empty()) componente->CarregarEventoXML(texto);
        }
        auto danfe = nfe::RetornaDanfeConfigurado(*doc, *componente, &repo, parametros);
        const auto pdf = transmissor->ImprimirPDF(*doc, componente.get(), danfe.get(), true);
        if (const auto* s = dynamic_cast<const service::TRISucessoImpressaoPDF*>(pdf.get()))
            return s->CaminhoPDF;
        if (const auto* e = dynamic_cast<const service::TRIErroImpressaoPDF*>(pdf.get()))
            throw std::runtime_error(e->erros);
        throw std::runtime_error("O Arquivo PDF informado não foi localizado.");
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::condition_variable cvFim_;
    struct Pedido {
        int id = 0;
        std::string nome;
        bool seFaltar = false;
    };
    std::deque<Pedido> pendentes_;
    std::vector<std::pair<bool, std::string>> resultados_;
    int ativos_ = 0;
    bool fim_ = false;
    std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

// Clears the running flag on every way out.
struct Execucao {
    std::atomic<bool>& flag;
    explicit Execucao(std::atomic<bool>& f) : flag(f) {
        if (flag.exchange(true)) throw std::runtime_error("Importação em andamento");
    }
    ~Execucao() { flag = false; }
};

// What this run is registering and has registered, so two files of one
// document are never both registered: the second waits for the first and
// then finds it registered, or takes its place when the first failed.
class Reservas {
  public:
    // False when this run already registered `chave`; else `chave` is held
    // until Soltar.
    bool Tomar(const std::string& chave) {
        std::unique_lock lk(m_);
        cv_.wait(lk, [&] { return !emCurso_.count(chave); });
        if (feitas_.count(chave)) return false;
        emCurso_.insert(chave);
        return true;
    }
    void Soltar(const std::string& chave, bool registrada) {
        {
            std::lock_guard lk(m_);
            emCurso_.erase(chave);
            if (registrada) feitas_.insert(chave);
        }
        cv_.notify_all();
    }
    // Claims the client id `id` of issuer `cnpj` for the document `dono`;
    // false when another document of this run claimed it.
    bool ReivindicarId(const std::string& cnpj, const std::string& id, const std::string& dono) {
        std::lock_guard lk(m_);
        return ids_.try_emplace(cnpj + "|" + id, dono).first->second == dono;
    }
    void Limpar() {
        std::lock_guard lk(m_);
        emCurso_.clear();
        feitas_.clear();
        ids_.clear();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::set<std::string> emCurso_;
    std::set<std::string> feitas_;
    std::map<std::string, std::string> ids_;
};

// One held document of a run: released on every way out, as registered only
// when the import said so.
class Reserva {
  public:
    Reserva(Reservas* r, std::string chave) : r_(r), chave_(std::move(chave)) {
        livre_ = !r_ || r_->Tomar(chave_);
    }
    ~Reserva() {
        if (r_ && livre_) r_->Soltar(chave_, registrada_);
    }
    Reserva(const Reserva&) = delete;
    Reserva& operator=(const Reserva&) = delete;
    // False when this run registered the document already.
    bool Livre() const { return livre_; }
    void Registrada() { registrada_ = true; }

  private:
    Reservas* r_;
    std::string chave_;
    bool livre_ = true;
    bool registrada_ = false;
};

// What one import thread works with: its own request manager (and so its
// own connections and transaction), the PDF queue and the run's claims.
struct Contexto {
    platform::db::GerenciadorConexoes* conexoes = nullptr;
    std::unique_ptr<service::TGerenciadorRequisicao> gerenciador;
    TSrvDFeCodificadorRequisicao codificador;
    FilaPDF* pdfs = nullptr;
    Reservas* reservas = nullptr;
    // The events already in the database when their turn began, by
    // reservation key; absent for a single file.
    const std::map<std::string, int>* eventos = nullptr;

    service::TGerenciadorRequisicao& G() {
        if (!gerenciador) gerenciador = std::make_unique<service::TGerenciadorRequisicao>(conexoes);
        return *gerenciador;
    }
    service::TRepositorioDocsFiscaisBD& Repo() { return G().RepoNotas(); }

    // Lines for the log about this file (the client id chosen).
    std::vector<std::string> avisos;

    // The row the query finds, or 0.
    int existe(const std::string& sql, const Parametros& p) {
        const auto l = Repo().Conexao().ConsultarPrimeira(sql, p);
        return l ? static_cast<int>(l->Inteiro("ID_DOCUMENTO")) : 0;
    }

    // The client id of the file's document or event: the one its name gives
    // when no other row of the issuer holds it (a query by id must find this
    // row, and an event's row must not hide its NF-e from a query of the
    // NF-e's id), else one made of its access key (with the environment when
    // that is taken too), told in the log.
    std::string idCliente(const ArquivoImportacao& a) {
        const std::string ambiente = service::AmbienteparaString(a.ambiente);
        const char* acao = a.acao == tAcao::taCancelamento    ? "CANCELAR"
                           : a.acao == tAcao::taCartaCorrecao ? "CARTA CORR"
                                                              : "ENVIAR";
        // An event names itself after its document's key: "-C" for the
        // cancellation, "-R" and the sequence for a letter.
        const std::string proprio =
            a.chave + (a.acao == tAcao::taCancelamento    ? std::string("-C")
                       : a.acao == tAcao::taCartaCorrecao ? "-R" + std::to_string(a.nSeqEvento)
                                                          : std::string());
        const std::string dono = std::string(acao) + "|" + proprio + "|" + ambiente;
        const std::string doNome = idDoNome(a);
        const std::string candidatos[] = {
            doNome, proprio, proprio + (a.ambiente == TAmbiente::tamHomologacao ? "-2" : "-1")};
        for (const std::string& id : candidatos) {
            if (&id != &candidatos[0] && id == doNome) continue;
            const bool livre =
                !existe(
                    "SELECT FIRST 1 ID_DOCUMENTO FROM DOCUMENTO WHERE CNPJ_EMITENTE = :CNPJ "
                    "AND ID_DOC_CLIENTE = :ID AND (COALESCE(CHAVE_ACESSO, '') <> :CHAVE OR "
                    "COALESCE(AMBIENTE, '') <> :AMBIENTE OR COALESCE(ACAO, '') <> :ACAO)",
                    Parametros()
                        .Texto("CNPJ", a.cnpj)
                        .Texto("ID", id)
                        .Texto("CHAVE", a.chave)
                        .Texto("AMBIENTE", ambiente)
                        .Texto("ACAO", acao)) &&
                (!reservas || reservas->ReivindicarId(a.cnpj, id, dono));
            if (!livre) continue;
            if (id != doNome)
                avisos.push_back("Identificador \"" + doNome + "\" de " + a.caminho.string() +
                                 " já é de outro documento do emitente: registrado como \"" + id +
                                 "\"");
            return id;
        }
        throw std::runtime_error("Nenhum identificador livre para o documento " + a.chave);
    }

    // Registers the request and stores its outcome in one transaction: the
    // row is never seen by anyone in "A" or "I". Returns the row's id.
    int registrar(TDocumentoFiscalXML& doc, const service::TRespostaTransmissao& resultado,
                  const std::function<std::string()>& requisicao) {
        auto& repo = Repo();
        platform::db::Transacao t(repo.Conexao());
        const std::string resposta = requisicao();
        const std::string idTexto = aparar(service::LerTagXML(resposta, "id_controle", true));
        int id = 0;
        if (!service::EhInteiro(idTexto, id) || id <= 0) {
            std::string motivo = aparar(service::LerTagXML(resposta, "motivo", true));
            if (motivo.empty()) motivo = aparar(service::LerTagXML(resposta, "erro", true));
            throw std::runtime_error("Requisição não registrada" +
                                     (motivo.empty() ? std::string() : ": " + motivo));
        }
        repo.registrarInicioProcessamento(id);
        doc.DadosDoc.front()->id_Controle = id;
        repo.registrarDocProcessado(doc, resultado);
        t.Confirmar();
        return id;
    }

    void pdf(int id, const ArquivoImportacao& a, bool seFaltar = false) {
        if (pdfs) pdfs->Adicionar(id, a.caminho.string(), seFaltar);
    }
};

bool importarAutorizada(Contexto& c, const ArquivoImportacao& a);
bool importarCancelada(Contexto& c, const ArquivoImportacao& a);
bool importarCartaCorrecao(Contexto& c, const ArquivoImportacao& a);

}  // namespace

struct TdmSondrel::Impl {
    Contexto principal;
    std::unique_ptr<FilaPDF> pdfs;
    Reservas reservas;
};

TdmSondrel::TdmSondrel(platform::db::GerenciadorConexoes* conexoes)
    : ThreadsPDF(std::max(1u, std::thread::hardware_concurrency())),
      ThreadsImportacao(std::min(8u, std::max(1u, std::thread::hardware_concurrency()))),
      d(std::make_unique<Impl>()) {
    conexoes_ = conexoes;
    d->principal.conexoes = conexoes;
}

TdmSondrel::~TdmSondrel() = default;

void TdmSondrel::ZerarContadores() {
    nTotal = 0;
    nQtde = 0;
}

void TdmSondrel::memo(const std::string& linha) {
    if (vMemo) vMemo(linha);
}

std::vector<fs::path> TdmSondrel::ListarArquivos(const fs::path& Path, bool xml, bool pdf,
                                                 std::vector<std::string>* ilegiveis) {
    std::vector<fs::path> r;
    std::vector<fs::path> pastas{Path};
    while (!pastas.empty()) {
        const fs::path pasta = std::move(pastas.back());
        pastas.pop_back();
        std::error_code ec;
        fs::directory_iterator it(pasta, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            // Links are neither followed nor taken: what is imported or packed
            // lies inside the chosen folder.
            std::error_code e2;
            if (it->is_symlink(e2)) continue;
            if (it->is_directory(e2)) {
                pastas.push_back(it->path());
                continue;
            }
            if (!it->is_regular_file(e2)) continue;
            const std::string nome = it->path().filename().string();
            // The service's renderings in another form belong to no month's archive.
            const bool avulso = it->path().parent_path().filename() == service::kPastaPDFsAvulsos;
            if ((xml && terminaEm(nome, "XML")) || (pdf && terminaEm(nome, "PDF") && !avulso))
                r.push_back(it->path());
        }
        if (ec && ilegiveis)
            ilegiveis->push_back("Pasta ilegível: " + pasta.string() + " (" + motivoSistema(ec) +
                                 ")");
    }
    std::sort(r.begin(), r.end());
    return r;
}

void TdmSondrel::GetQtdeRegistros(const fs::path& Path, bool ContarXML, bool ContarPDF) {
    nTotal += static_cast<int>(ListarArquivos(Path, ContarXML, ContarPDF).size());
}

tAcao TdmSondrel::DescobreAcaoXML(const std::string& texto) {
    const std::string tpEvento = aparar(service::LerTagXML(texto, "tpEvento", true));
    if (tpEvento == "110110") return tAcao::taCartaCorrecao;
    if (tpEvento == "110111") return tAcao::taCancelamento;
    if (temElemento(texto, "infInut")) return tAcao::taInutilizacao;
    if (carregaNFe(texto)) return tAcao::taEnvio;
    return tAcao::taDesconhecida;
}

namespace {

// Classifies a text and reads the values its import needs.
void classificar(ArquivoImportacao& a) {
    a.acao = TdmSondrel::DescobreAcaoXML(a.texto);
    switch (a.acao) {
        case tAcao::taEnvio:
            lerNota(a, componenteLeitura());
            break;
        case tAcao::taCancelamento:
        case tAcao::taCartaCorrecao:
            lerEvento(a);
            break;
        case tAcao::taInutilizacao:
            a.motivo = "Inutilização não é importada";
            break;
        default:
            a.motivo = motivoIlegivel(a.texto);
            break;
    }
    componenteLeitura().NotasFiscais().Clear();
}

// The NF-e of a file that also holds its cancellation, and the cancellation
// with what it lacks taken from the NF-e (an answer alone names no issuer).
bool lerNotaComEvento(ArquivoImportacao& a) {
    const auto partes = separarEventoAnexo(a.bruto);
    if (!partes) return false;
    ArquivoImportacao nota;
    nota.caminho = a.caminho;
    nota.bruto = partes->documento;
    nota.texto = textoUtf8(nota.bruto);
    classificar(nota);
    if (nota.acao != tAcao::taEnvio) return false;
    auto evento = std::make_shared<ArquivoImportacao>();
    evento->caminho = a.caminho;
    evento->bruto = partes->evento;
    evento->texto = textoUtf8(evento->bruto);
    evento->acao = TdmSondrel::DescobreAcaoXML(evento->texto);
    if (evento->acao == tAcao::taCancelamento || evento->acao == tAcao::taCartaCorrecao) {
        lerEvento(*evento);
        const char* tipoEvento =
            evento->acao == tAcao::taCancelamento ? "um cancelamento" : "uma carta de correção";
        if (!evento->chave.empty() && evento->chave != nota.chave) {
            // What the file holds, before any check of the event's own values.
            evento->motivo = std::string("O arquivo tem a NF-e ") + nota.chave + " e " +
                             tipoEvento + " de outra NF-e (chave " + evento->chave + ")";
        } else if (evento->cnpj.empty() && evento->chave == nota.chave && evento->cStat != 0) {
            // An answer alone names no issuer nor the document's protocol.
            evento->cnpj = nota.cnpj;
            if (evento->protocoloDocumento.empty()) evento->protocoloDocumento = nota.nProt;
            evento->motivo.clear();
            conferirEvento(*evento);
        }
    } else {
        evento->motivo = "O evento anexado não é cancelamento nem carta de correção";
    }
    if (!evento->motivo.empty())
        evento->motivo = "NF-e com evento anexado; o evento não é importado: " + evento->motivo;
    nota.eventoAnexo = std::move(evento);
    a = std::move(nota);
    return true;
}

}  // namespace

ArquivoImportacao TdmSondrel::LerArquivo(const fs::path& caminho) {
    ArquivoImportacao a;
    a.caminho = caminho;
    try {
        a.bruto = lerArquivo(caminho);
        a.texto = textoUtf8(a.bruto);
        classificar(a);
        if (a.acao == tAcao::taCancelamento || a.acao == tAcao::taCartaCorrecao) {
            ArquivoImportacao evento = std::move(a);
            a = ArquivoImportacao{};
            a.caminho = caminho;
            a.bruto = evento.bruto;
            if (!lerNotaComEvento(a)) a = std::move(evento);
        }
    } catch (const std::exception& e) {
        a.motivo = e.what();
    }
    componenteLeitura().NotasFiscais().Clear();
    return a;
}

void TdmSondrel::RegistraProgresso(const std::string& XMLImportado) {
    memo(XMLImportado);
    AvancarProgresso();
}

void TdmSondrel::AvancarProgresso() {
    ++nQtde;
    if (vlbQtde) vlbQtde(nQtde);
    if (vprogress) vprogress(nQtde);
    if (vProcessarMensagens) vProcessarMensagens();
}

bool TdmSondrel::SondrelNotaAutorizada(const ArquivoImportacao& a) {
    return importarAutorizada(d->principal, a);
}

bool TdmSondrel::SondrelNotaCancelada(const ArquivoImportacao& a) {
    return importarCancelada(d->principal, a);
}

bool TdmSondrel::SondrelNotaCartaCorrecao(const ArquivoImportacao& a) {
    return importarCartaCorrecao(d->principal, a);
}

namespace {

// The record of an imported file with what every action takes from it: the
// issuer, the document's type, environment, version and authority, its key,
// and the file's text as the request.
TDocumentoFiscalXML documentoDoArquivo(const ArquivoImportacao& a, tAcao acao) {
    TDocumentoFiscalXML doc;
    doc.cnpj = a.cnpj;
    doc.TipoEmissao = a.tipoEmissao;
    doc.tipo = a.tipo;
    doc.Acao = acao;
    doc.ambiente = a.ambiente;
    doc.versao = a.versao;
    doc.autorizador = a.autorizador;
    doc.chave_acesso = a.chave;
    doc.xmlReq = service::CarregarXml(a.texto);
    return doc;
}

// The archive file of a document as the file brought it, byte for byte; the
// repository then finds it in place.
void gravarOriginal(service::TRepositorioDocsFiscaisBD& repo, const TDocumentoFiscalXML& doc,
                    const ArquivoImportacao& a, tAcao pasta, const std::string& sequencia) {
    std::string caminho = repo.RetornaDiretorioNotas(doc, pasta);
    if (!caminho.empty() && caminho.back() != '/') caminho += '/';
    caminho += service::GeraNomeXmlPadrao(a.chave, sequencia, doc.tipo, doc.SituacaoSEFAZ);
    std::error_code ec;
    if (!fs::exists(caminho, ec))
        service::TRepositorioDocsFiscais::GeraArquivoOriginal(a.bruto, caminho, doc.GerarZip);
}

std::string chaveReserva(const char* acao, const ArquivoImportacao& a) {
    return std::string(acao) + "|" + a.cnpj + "|" + a.chave + "|" +
           service::AmbienteparaString(a.ambiente);
}

Parametros porChave(const ArquivoImportacao& a) {
    return Parametros()
        .Texto("CNPJ", a.cnpj)
        .Texto("CHAVE", a.chave)
        .Texto("AMBIENTE", service::AmbienteparaString(a.ambiente));
}

// True when the file's document is in the database already (`sql` finds
// its row); when `comPDF` it then gets its PDF if its file is missing.
bool jaRegistrado(Contexto& c, const ArquivoImportacao& a, const std::string& sql,
                  const Parametros& p, bool comPDF, const std::string& chaveEvento = "") {
    int id = 0;
    if (c.eventos && !chaveEvento.empty()) {
        const auto it = c.eventos->find(chaveEvento);
        id = it == c.eventos->end() ? 0 : it->second;
    } else {
        id = c.existe(sql, p);
    }
    if (id && comPDF) c.pdf(id, a, true);
    return id != 0;
}

bool importarAutorizada(Contexto& c, const ArquivoImportacao& a) {
    Reserva reserva(c.reservas, chaveReserva("E", a));
    if (!reserva.Livre() ||
        jaRegistrado(
            c, a,
            "SELECT FIRST 1 ID_DOCUMENTO FROM DOCUMENTO WHERE CHAVE_ACESSO = :CHAVE "
            "AND CNPJ_EMITENTE = :CNPJ AND AMBIENTE = :AMBIENTE AND ACAO = 'ENVIAR' AND "
            "STATUS_SEFAZ IN ('AUTORIZADO', 'DENEGADOEMIT', 'DENEGADODEST') ORDER BY ID_DOCUMENTO",
            porChave(a), a.cStat == 100 || a.cStat == 150))
        return false;
    TDocumentoFiscalXML doc = documentoDoArquivo(a, tAcao::taEnvio);
    doc.protocolo_autorizacao = a.nProt;
    doc.xmlAutorizado = doc.xmlReq.Documento();

    const std::string xmlSemDeclaracao = semDeclaracao(a.texto);
    std::unique_ptr<service::TRespostaTransmissao> resultado;
    std::unique_ptr<service::TRespostaGeraXML> arquivo;
    auto& repo = c.Repo();
    if (a.cStat == 100 || a.cStat == 150) {
        auto r = std::make_unique<nfe::TRANfeAutorizacaoAutorizado>();
        r->protocolo = a.nProt;
        r->xmlAutorizado = xmlSemDeclaracao;
        r->chaveacesso = a.chave;
        r->dhAutorizacao = a.dhRecbto;
        doc.SituacaoSEFAZ = TSituacaoSefaz::tssAutorizado;
        gravarOriginal(repo, doc, a, tAcao::taEnvio, "");
        arquivo = repo.GeraXMLAutorizado(doc);
        resultado = std::move(r);
    } else {
        const auto preenche = [&](auto& r) {
            r->protocolo = a.nProt;
            r->XmlDenegado = xmlSemDeclaracao;
            r->chaveacesso = a.chave;
            r->dhDenegado = a.dhRecbto;
        };
        if (a.cStat == 301) {
            auto r = std::make_unique<nfe::TRANfeAutorizacaoDenegadaEmit>();
            preenche(r);
            doc.SituacaoSEFAZ = TSituacaoSefaz::tssDenegadoEmit;
            gravarOriginal(repo, doc, a, tAcao::taEnvio, "");
            arquivo = repo.GeraXMLDenegadoEmit(doc);
            resultado = std::move(r);
        } else {
            auto r = std::make_unique<nfe::TRANfeAutorizacaoDenegadaDest>();
            preenche(r);
            doc.SituacaoSEFAZ = TSituacaoSefaz::tssDenegadoDest;
            gravarOriginal(repo, doc, a, tAcao::taEnvio, "");
            arquivo = repo.GeraXMLDenegadoDest(doc);
            resultado = std::move(r);
        }
    }
    if (const auto* e = dynamic_cast<const service::TRGXErro*>(arquivo.get()))
        throw std::runtime_error(e->Erro);

    tDocsEnvio entrada;
    entrada.Id_doc_cliente = c.idCliente(a);
    entrada.XML = service::RetornaTagXML(a.texto, "infNFe", true);
    const std::string req =
        c.codificador.GeraXMLRequisicaoEnvio(a.tipoEmissao, a.cnpj, {entrada}, 0, 0, 0, 0, 0, "",
                                             a.autorizador, a.versao, a.ambiente, a.tipo);
    const int id = c.registrar(doc, *resultado, [&] { return c.G().RequisicaoEnvio("", req); });
    reserva.Registrada();
    if (doc.SituacaoSEFAZ == TSituacaoSefaz::tssAutorizado) c.pdf(id, a);
    return true;
}

bool importarCancelada(Contexto& c, const ArquivoImportacao& a) {
    const std::string chave = chaveReserva("C", a);
    Reserva reserva(c.reservas, chave);
    if (!reserva.Livre() ||
        jaRegistrado(
            c, a,
            "SELECT FIRST 1 ID_DOCUMENTO FROM DOCUMENTO WHERE CNPJ_EMITENTE = :CNPJ AND ACAO = "
            "'CANCELAR' AND STATUS_SEFAZ = 'CANCELADO' AND AMBIENTE = :AMBIENTE AND "
            "DADOS_DOCUMENTO CONTAINING CAST(:CHAVE AS VARCHAR(80)) ORDER BY ID_DOCUMENTO",
            porChave(a).Texto("CHAVE", "<chaveacesso>" + a.chave + "</chaveacesso>"), true, chave))
        return false;
    // The cancelled document, known by its key.
    const int idAutorizado = c.existe(
        "SELECT FIRST 1 ID_DOCUMENTO FROM DOCUMENTO WHERE CNPJ_EMITENTE = :CNPJ AND CHAVE_ACESSO "
        "= :CHAVE AND AMBIENTE = :AMBIENTE AND ACAO = 'ENVIAR' AND STATUS_SEFAZ = 'AUTORIZADO' "
        "ORDER BY ID_DOCUMENTO DESC",
        porChave(a));
    if (!idAutorizado)
        throw service::ErroDocumentoNaoLocalizado("ID \"" + a.chave +
                                                  "\" nao localizado no servidor.");
    const auto autorizado = c.Repo().GetDocFiscalBD(idAutorizado);
    if (!autorizado->DadosDoc.front()->erro.empty())
        throw std::runtime_error(autorizado->DadosDoc.front()->erro);

    TDocumentoFiscalXML doc = documentoDoArquivo(a, tAcao::taCancelamento);
    doc.motivo_cancelamento = a.xJust;
    doc.protocolo_cancelamento = a.protocoloDocumento;
    doc.SeqEvento = std::to_string(a.nSeqEvento);
    doc.SituacaoSEFAZ = TSituacaoSefaz::tssCancelado;
    doc.xmlCancelado = doc.xmlReq.Documento();
    doc.xmlAutorizado = autorizado->xmlAutorizado;

    nfe::TRANfeAutorizacaoCancelado resultado;
    resultado.xmlCancelamento = semDeclaracao(a.texto);
    resultado.xmlAutorizado = semDeclaracao(textoXml(autorizado->xmlAutorizado));
    resultado.protocoloCancelamento = a.nProt;
    resultado.motivo_cancelamento = a.xMotivo;
    resultado.dhCancelamento = a.dhRecbto;
    gravarOriginal(c.Repo(), doc, a, tAcao::taCancelamento, "");
    const auto arquivo = c.Repo().GeraXMLCancelado(doc);
    if (const auto* e = dynamic_cast<const service::TRGXErro*>(arquivo.get()))
        throw std::runtime_error(e->Erro);

    const std::string req = c.codificador.GeraXMLRequisicaoCancelamento(
        a.cnpj, a.tipo, a.nSeqEvento, a.xJust, a.protocoloDocumento, a.chave, c.idCliente(a),
        a.autorizador, a.versao, a.ambiente);
    const int id =
        c.registrar(doc, resultado, [&] { return c.G().RequisicaoCancelamento("", req); });
    reserva.Registrada();
    c.pdf(id, a);
    return true;
}

bool importarCartaCorrecao(Contexto& c, const ArquivoImportacao& a) {
    const std::string seq = std::to_string(a.nSeqEvento);
    const std::string chave = chaveReserva("R", a) + "|" + seq;
    Reserva reserva(c.reservas, chave);
    if (!reserva.Livre() ||
        jaRegistrado(
            c, a,
            "SELECT FIRST 1 ID_DOCUMENTO FROM DOCUMENTO WHERE CNPJ_EMITENTE = :CNPJ AND ACAO = "
            "'CARTA CORR' AND STATUS_SEFAZ = 'CORRIGIDO' AND AMBIENTE = :AMBIENTE AND "
            "DADOS_DOCUMENTO CONTAINING CAST(:CHAVE AS VARCHAR(80)) AND DADOS_DOCUMENTO "
            "CONTAINING CAST(:SEQ AS VARCHAR(40)) ORDER BY ID_DOCUMENTO",
            porChave(a)
                .Texto("CHAVE", "<chaveacesso>" + a.chave + "</chaveacesso>")
                .Texto("SEQ", "<seqevento>" + seq + "</seqevento>"),
            true, chave))
        return false;
    TDocumentoFiscalXML doc = documentoDoArquivo(a, tAcao::taCartaCorrecao);
    doc.Correcao = a.xCorrecao;
    doc.SeqEvento = seq;
    doc.SituacaoSEFAZ = TSituacaoSefaz::tssCorrigido;
    doc.protocolo_autorizacao = a.nProt;
    doc.xmlRetornoProcessamento = doc.xmlReq.Documento();
    doc.xmlCartaCorrecao = doc.xmlReq.Documento();

    nfe::TRANfeAutorizacaoCartaCorrecao resultado;
    resultado.xmlCartaCorrecao = semDeclaracao(a.texto);
    resultado.cce_id = a.idEvento;
    resultado.dhCorrecao = a.dhRecbto;
    resultado.protocolo = a.nProt;
    // Named with its sequence: a later correction never replaces an earlier one.
    gravarOriginal(c.Repo(), doc, a, tAcao::taCartaCorrecao, seq);
    const auto arquivo = c.Repo().GeraXMLCartaCorrecao(doc);
    if (const auto* e = dynamic_cast<const service::TRGXErro*>(arquivo.get()))
        throw std::runtime_error(e->Erro);

    const std::string req = c.codificador.GeraXMLRequisicaoCartaCorrecao(
        a.cnpj, a.tipo, a.nSeqEvento, a.xCorrecao, a.chave, c.idCliente(a), a.autorizador, a.versao,
        a.ambiente);
    const int id =
        c.registrar(doc, resultado, [&] { return c.G().RequisicaoCartaCorrecao("", req); });
    reserva.Registrada();
    c.pdf(id, a);
    return true;
}

}  // namespace

namespace {

// One file's outcome, or one part's, handed from a worker to the window's thread.
struct Feito {
    // In the order a file's parts give way to one another in its outcome.
    enum Tipo { Ignorado, JaRegistrado, Importado, Erro };
    std::string caminho;
    Tipo tipo = Importado;
    std::string texto;  // the reason or the error
    std::vector<std::string> avisos;
    bool conta = true;   // the file is done with it
    bool anexo = false;  // an event appended to the file's document
};

// An event kept for its turn after the documents, by name only.
struct Adiado {
    fs::path caminho;
    tAcao acao;
    bool anexo;  // written after the document in the document's file
};

// The cancellations or CC-e in the database, read in one pass for their
// turn (a check per file would read every event row's request each time):
// reservation key -> the first row. The key and sequence come from the
// stored request, as the check per file finds them.
std::map<std::string, int> eventosRegistrados(Contexto& c, tAcao acao) {
    const bool cancelamento = acao == tAcao::taCancelamento;
    std::map<std::string, int> r;
    const auto linhas = c.Repo().Conexao().Consultar(
        std::string("SELECT ID_DOCUMENTO, CNPJ_EMITENTE, AMBIENTE, CAST(SUBSTRING(DADOS_DOCUMENTO "
                    "FROM POSITION('<chaveacesso>' IN DADOS_DOCUMENTO) + 13 FOR 60) AS "
                    "VARCHAR(60)) AS CHAVE, CAST(SUBSTRING(DADOS_DOCUMENTO FROM "
                    "POSITION('<seqevento>' IN DADOS_DOCUMENTO) + 11 FOR 20) AS VARCHAR(20)) AS "
                    "SEQ FROM DOCUMENTO WHERE ") +
        (cancelamento ? "ACAO = 'CANCELAR' AND STATUS_SEFAZ = 'CANCELADO'"
                      : "ACAO = 'CARTA CORR' AND STATUS_SEFAZ = 'CORRIGIDO'") +
        " ORDER BY ID_DOCUMENTO");
    const auto ate = [](const std::string& t, const char* fim) {
        const std::size_t p = t.find(fim);
        return p == std::string::npos ? std::string() : t.substr(0, p);
    };
    for (const auto& l : linhas) {
        std::string k = std::string(cancelamento ? "C|" : "R|") + l.Texto("CNPJ_EMITENTE") + "|" +
                        ate(l.Texto("CHAVE"), "</chaveacesso>") + "|" + l.Texto("AMBIENTE");
        if (!cancelamento) k += "|" + ate(l.Texto("SEQ"), "</seqevento>");
        r.emplace(std::move(k), static_cast<int>(l.Inteiro("ID_DOCUMENTO")));
    }
    return r;
}

Feito importar(Contexto& c, const ArquivoImportacao& a) {
    Feito f;
    f.caminho = a.caminho.string();
    try {
        bool novo = false;
        if (a.acao == tAcao::taEnvio)
            novo = importarAutorizada(c, a);
        else if (a.acao == tAcao::taCancelamento)
            novo = importarCancelada(c, a);
        else
            novo = importarCartaCorrecao(c, a);
        f.tipo = novo ? Feito::Importado : Feito::JaRegistrado;
    } catch (const std::exception& e) {
        f.tipo = Feito::Erro;
        f.texto = e.what();
    }
    f.avisos = std::exchange(c.avisos, {});
    return f;
}

Feito ignorado(const ArquivoImportacao& a, const std::string& motivo, bool conta = true) {
    Feito f;
    f.caminho = a.caminho.string();
    f.tipo = Feito::Ignorado;
    f.texto = motivo;
    f.conta = conta;
    return f;
}

}  // namespace

ResumoImportacao TdmSondrel::Importar(const fs::path& pasta) {
    Execucao execucao(emExecucao_);
    ResumoImportacao resumo;
    std::error_code ec;
    if (!fs::is_directory(pasta, ec))
        throw std::runtime_error("Diretório de XMLs não Encontrado: " + pasta.string());

    // Names only: each file is read by the thread that imports it, so no
    // more texts are held than files in flight.
    std::vector<std::string> ilegiveis;
    const std::vector<fs::path> lista = ListarArquivos(pasta, true, false, &ilegiveis);
    nTotal += static_cast<int>(lista.size());
    resumo.lidos = static_cast<int>(lista.size());
    if (vTotal) vTotal(nTotal);
    for (const std::string& linha : ilegiveis) {
        ++resumo.pastasIlegiveis;
        memo(linha);
    }
    if (vProcessarMensagens) vProcessarMensagens();

    d->reservas.Limpar();
    d->pdfs = ThreadsPDF > 0 ? std::make_unique<FilaPDF>(ThreadsPDF, conexoes_) : nullptr;
    const auto relatarPDFs = [&] {
        if (!d->pdfs) return;
        for (auto& [ok, linha] : d->pdfs->Retirar()) {
            memo(linha);
            if (ok) continue;
            ++resumo.pdfsComErro;
            if (vErro) vErro(linha);
        }
    };
    // The outcome so far of a file whose other part is still to come.
    std::map<std::string, Feito::Tipo> partes;
    const auto contar = [&](const Feito& f) {
        // A refused appended event leaves the file's outcome to its document.
        if (f.anexo && f.tipo == Feito::Ignorado) {
            ++resumo.anexosRecusados;
            if (!f.conta) return;
        }
        Feito::Tipo t = f.tipo;
        if (const auto it = partes.find(f.caminho); it != partes.end()) {
            t = std::max(t, it->second);
            partes.erase(it);
        }
        if (!f.conta) {
            partes[f.caminho] = t;
            return;
        }
        // In the order of Feito::Tipo.
        int* const contadores[] = {&resumo.ignorados, &resumo.jaRegistrados, &resumo.importados,
                                   &resumo.erros};
        ++*contadores[t];
    };
    const auto relatar = [&](const Feito& f) {
        for (const std::string& aviso : f.avisos) memo(aviso);
        switch (f.tipo) {
            case Feito::Erro: {
                const std::string linha = "erro: " + f.caminho + ": " + f.texto;
                memo(linha);
                if (vErro) vErro(linha);
                break;
            }
            case Feito::Importado:
                break;
            case Feito::JaRegistrado:
                memo("Já registrado: " + f.caminho);
                break;
            case Feito::Ignorado:
                memo("Ignorado: " + f.caminho + " - " + f.texto);
                break;
        }
        contar(f);
        if (f.conta) RegistraProgresso(f.caminho);
        relatarPDFs();
    };

    std::mutex m;
    std::condition_variable cv;
    std::deque<Feito> feitos;
    const auto entregar = [&](Feito f) {
        {
            std::lock_guard lk(m);
            feitos.push_back(std::move(f));
        }
        cv.notify_one();
    };
    // `fazer(i)` for i below n on the import threads, each document in its
    // own transaction; this thread shows each outcome as it comes.
    const std::map<std::string, int>* eventos = nullptr;
    const auto emParalelo = [&](std::size_t n,
                                const std::function<void(Contexto&, std::size_t)>& fazer) {
        if (n == 0) return;
        std::atomic<std::size_t> proximo{0};
        std::size_t terminados = 0;
        const std::size_t nThreads =
            std::max<std::size_t>(1, std::min<std::size_t>(ThreadsImportacao, n));
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < nThreads; ++t)
            threads.emplace_back([&] {
                Contexto c;
                c.conexoes = conexoes_;
                c.pdfs = d->pdfs.get();
                c.reservas = &d->reservas;
                c.eventos = eventos;
                for (std::size_t i; (i = proximo++) < n;) fazer(c, i);
                {
                    std::lock_guard lk(m);
                    ++terminados;
                }
                cv.notify_one();
            });
        for (;;) {
            std::deque<Feito> lote;
            bool fim = false;
            {
                std::unique_lock lk(m);
                cv.wait_for(lk, std::chrono::milliseconds(100),
                            [&] { return !feitos.empty() || terminados == nThreads; });
                lote.swap(feitos);
                fim = terminados == nThreads;
            }
            for (const Feito& f : lote) relatar(f);
            if (lote.empty() && vProcessarMensagens) vProcessarMensagens();
            if (fim) break;
        }
    };

    // Documents first, as each file is read: the events find them in the
    // database, so they wait for their turn, cancellations before letters.
    std::mutex mAdiados;
    std::vector<Adiado> adiados;
    emParalelo(lista.size(), [&](Contexto& c, std::size_t i) {
        ArquivoImportacao a = LerArquivo(lista[i]);
        if (!a.motivo.empty()) return entregar(ignorado(a, a.motivo));
        if (a.acao != tAcao::taEnvio) {
            std::lock_guard lk(mAdiados);
            adiados.push_back({a.caminho, a.acao, false});
            return;
        }
        const auto& anexo = a.eventoAnexo;
        const bool comEvento = anexo && anexo->motivo.empty();
        // The event's refusal before the document's outcome, which ends the file.
        if (anexo && !anexo->motivo.empty()) {
            Feito recusado = ignorado(a, anexo->motivo, false);
            recusado.anexo = true;
            entregar(std::move(recusado));
        }
        Feito f = importar(c, a);
        f.conta = !comEvento;
        entregar(std::move(f));
        if (comEvento) {
            std::lock_guard lk(mAdiados);
            adiados.push_back({a.caminho, anexo->acao, true});
        }
    });
    std::sort(adiados.begin(), adiados.end(),
              [](const Adiado& x, const Adiado& y) { return x.caminho < y.caminho; });
    for (const tAcao acao : {tAcao::taCancelamento, tAcao::taCartaCorrecao}) {
        std::vector<const Adiado*> vez;
        for (const Adiado& a : adiados)
            if (a.acao == acao) vez.push_back(&a);
        if (vez.empty()) continue;
        std::map<std::string, int> registrados;
        {
            Contexto c;
            c.conexoes = conexoes_;
            registrados = eventosRegistrados(c, acao);
        }
        eventos = &registrados;
        emParalelo(vez.size(), [&](Contexto& c, std::size_t i) {
            ArquivoImportacao lido = LerArquivo(vez[i]->caminho);
            const ArquivoImportacao& a =
                vez[i]->anexo && lido.eventoAnexo ? *lido.eventoAnexo : lido;
            // The file changed since it was first read.
            if (!a.motivo.empty() || a.acao != acao)
                return entregar(ignorado(a, a.motivo.empty() ? "Arquivo alterado durante a "
                                                               "importação"
                                                             : a.motivo));
            entregar(importar(c, a));
        });
        eventos = nullptr;
    }
    if (d->pdfs) {
        while (!d->pdfs->Aguardar(std::chrono::milliseconds(100))) {
            relatarPDFs();
            if (vProcessarMensagens) vProcessarMensagens();
        }
        relatarPDFs();
        d->pdfs.reset();
    }
    return resumo;
}

namespace {

// Why a file cannot be read, or empty when it can.
std::string motivoIlegivelArquivo(const fs::path& arquivo) {
    std::ifstream f(arquivo, std::ios::binary);
    if (f) return "";
    const std::error_code ec(errno, std::generic_category());
    return motivoSistema(ec);
}

}  // namespace

int TdmSondrel::Compactar(const fs::path& pasta, bool xml, bool pdf) {
    Execucao execucao(emExecucao_);
    fs::path raiz = pasta.lexically_normal();
    if (!raiz.has_filename()) raiz = raiz.parent_path();
    std::vector<std::string> ilegiveis;
    const auto arquivos = ListarArquivos(pasta, xml, pdf, &ilegiveis);
    int faltas = static_cast<int>(ilegiveis.size());
    for (const std::string& linha : ilegiveis) memo("erro: " + linha);
    // The walk is sorted, so a month's files come one after another: each
    // month's archive is opened once and its directory written once.
    std::unique_ptr<platform::ArquivoZip> zip;
    std::string zipAberto;
    std::unique_lock<std::recursive_mutex> trava;
    const auto fechar = [&] {
        if (!zip) return;
        try {
            zip->Fechar();
        } catch (const std::exception& e) {
            ++faltas;
            memo("erro: " + zipAberto + ": " + e.what());
        }
        zip.reset();
        trava = {};
    };
    for (const fs::path& arquivo : arquivos) {
        const bool ehPDF = terminaEm(arquivo.filename().string(), "PDF");
        try {
            // The archive lies two folders above the file: a file right in
            // the packed folder would put it outside.
            if (arquivo.lexically_normal().parent_path() == raiz)
                throw std::runtime_error("fora das pastas do mês");
            // What cannot be read is named as such, not as a fault of the archive.
            if (const std::string motivo = motivoIlegivelArquivo(arquivo); !motivo.empty())
                throw std::runtime_error("Arquivo ilegível (" + motivo + ")");
            memo("Adicionando Arquivo: " + arquivo.string());
            const service::DestinoZipMes entrada = service::EntradaZipMes(arquivo.string());
            if (!zip || entrada.zip != zipAberto) {
                fechar();
                trava = std::unique_lock(ehPDF ? service::csCriaZipPDF : service::csCriaZipXML);
                zipAberto = entrada.zip;
                zip = std::make_unique<platform::ArquivoZip>(entrada.zip);
            }
            zip->Adicionar(entrada.nome, entrada.arquivo);
        } catch (const std::exception& e) {
            ++faltas;
            memo("erro: " + arquivo.string() + ": " + e.what());
        }
        // The file's line is the one above: counted, not listed again.
        AvancarProgresso();
    }
    fechar();
    return faltas;
}

namespace {

std::string quantos(int n, const char* um, const char* varios) {
    return std::to_string(n) + " " + (n == 1 ? um : varios);
}

}  // namespace

std::string TextoResumoImportacao(const ResumoImportacao& r) {
    std::string t = quantos(r.lidos, "arquivo lido", "arquivos lidos") + ": " +
                    quantos(r.importados, "importado", "importados") + ", " +
                    quantos(r.jaRegistrados, "já registrado", "já registrados") + ", " +
                    quantos(r.recusados(), "recusado", "recusados");
    if (r.recusados() > 0)
        t += " (" + quantos(r.ignorados, "não importável", "não importáveis") + ", " +
             quantos(r.erros, "com erro", "com erro") + ")";
    if (r.pdfsComErro > 0) t += "; " + quantos(r.pdfsComErro, "PDF não gerado", "PDFs não gerados");
    if (r.anexosRecusados > 0)
        t += "; " + quantos(r.anexosRecusados, "evento anexado não importado",
                            "eventos anexados não importados");
    if (r.pastasIlegiveis > 0)
        t += "; " + quantos(r.pastasIlegiveis, "pasta ilegível", "pastas ilegíveis");
    return t;
}

std::string TextoForaDosZips(int faltas) {
    return std::to_string(faltas) +
           (faltas == 1 ? " arquivo ou pasta ficou" : " arquivos ou pastas ficaram") +
           " fora dos zips";
}

int TdmSondrel::GerarZips(const fs::path& instalacao, bool xml, bool pdf, bool automatico) {
    const fs::path pastaXML = instalacao / "XMLs";
    const fs::path pastaPDF = instalacao / "PDFs";
    ZerarContadores();
    if (xml) GetQtdeRegistros(pastaXML, true, false);
    if (pdf) GetQtdeRegistros(pastaPDF, false, true);
    if (vTotal) vTotal(nTotal);
    if (vProcessarMensagens) vProcessarMensagens();
    std::error_code ec;
    int faltas = 0;
    if (xml) {
        if (fs::is_directory(pastaXML, ec))
            faltas += Compactar(pastaXML, true, false);
        else if (!automatico)
            throw std::runtime_error("Diretório de XMLs não Encontrado");
    }
    if (pdf) {
        if (fs::is_directory(pastaPDF, ec))
            faltas += Compactar(pastaPDF, false, true);
        else if (!automatico)
            throw std::runtime_error("Diretório de PDFs não Encontrado");
    }
    return faltas;
}

}  // namespace sondrel
