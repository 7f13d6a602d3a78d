#include "tools/importer/dm_sondrel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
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

// The client's id of an imported document: the digits of the file name
// (without folder and extension), at most 50; the access key when the name
// holds none.
std::string idCliente(const TArquivoImportacao& a) {
    std::string id;
    for (char c : a.caminho.stem().string())
        if (std::isdigit(static_cast<unsigned char>(c))) id += c;
    if (id.size() > 50) id.resize(50);
    return id.empty() ? a.chave : id;
}

std::string lerArquivo(const fs::path& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    if (!f) throw std::runtime_error("Não foi possível ler o arquivo");
    std::ostringstream s;
    s << f.rdbuf();
    if (f.bad()) throw std::runtime_error("Não foi possível ler o arquivo");
    return s.str();
}

std::string semDeclaracao(const std::string& xml) {
    const std::size_t ini = xml.find("<?xml");
    if (ini == std::string::npos || xml.find_first_not_of(" \t\r\n\xEF\xBB\xBF") != ini) return xml;
    const std::size_t fim = xml.find("?>", ini);
    return fim == std::string::npos ? xml : aparar(xml.substr(fim + 2));
}

std::string textoXml(const service::TXmlDocumento& d) {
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

void lerNota(TArquivoImportacao& a, nfe::TFdkNFe& componente) {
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

void lerEvento(TArquivoImportacao& a) {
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
    const bool aceito = a.cStat == 135 || (a.acao == tAcao::taCancelamento && a.cStat == 155);
    if (!aceito) {
        a.motivo = "Evento com situação " + std::to_string(a.cStat) + " não é importado";
        return;
    }
    a.motivo = conferirCnpjChave(a.cnpj, a.chave);
    if (!a.motivo.empty()) return;
    if (const std::string& daResposta = e.RetInfEvento.chNFe;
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
    void Adicionar(int id, const std::string& nome) {
        {
            std::lock_guard lk(m_);
            pendentes_.emplace_back(id, nome);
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
            std::pair<int, std::string> item;
            {
                std::unique_lock lk(m_);
                cv_.wait(lk, [this] { return fim_ || !pendentes_.empty(); });
                if (pendentes_.empty()) return;
                item = pendentes_.front();
                pendentes_.pop_front();
                ++ativos_;
            }
            std::pair<bool, std::string> r{false, "erro: PDF de " + item.second + ": "};
            try {
                if (!repo) throw std::runtime_error(falhaBanco);
                r = {true, "PDF: " + GerarPDF(*repo, *parametros, item.first)};
            } catch (const std::exception& e) {
                r.second += e.what();
            }
            {
                std::lock_guard lk(m_);
                resultados_.push_back(std::move(r));
                --ativos_;
            }
            cvFim_.notify_all();
        }
    }

    // The stored row rendered as the service renders it (the NF-e family's
    // transmitter and DANFE layouts), on a component that only reads: the
    // imported documents need no certificate of their issuer.
    static std::string GerarPDF(service::TRepositorioDocsFiscaisBD& repo,
                                service::TRepositorioParametrosBD& parametros, int id) {
        auto doc = repo.GetDocFiscalBD(id);
        if (!doc->DadosDoc.front()->erro.empty())
            throw std::runtime_error(doc->DadosDoc.front()->erro);
        // The import writes its files outside the month's archives, as its
        // archive XMLs; the packing tab adds them when asked.
        doc->GerarZip = false;
        auto emissor = service::EmissorDocFiscalporTipo(*doc);
        emissor->FRepoNotas = &repo;
        auto transmissor = emissor->transmissor(*doc);
        transmissor->FRepoNotas = &repo;
        nfe::TConfigComponenteNFe config = nfe::MontaConfigComponenteNFe(
            *doc, repo.RetornaDiretorioNotas(*doc, tAcao::taDesconhecida), "",
            service::TDadosCertificadoDfe{});
        config.Salvar = false;
        auto componente = nfe::NovoComponenteNFeFdk(config);
        // The event printouts read the processed event from the component.
        const service::TXmlDocumento* evento =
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
    std::deque<std::pair<int, std::string>> pendentes_;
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

// The documents this run took, so two files of one document never both
// pass the database check while the first is being registered.
class Reservas {
  public:
    bool Reservar(const std::string& chave) {
        std::lock_guard lk(m_);
        return tomadas_.insert(chave).second;
    }
    void Limpar() {
        std::lock_guard lk(m_);
        tomadas_.clear();
    }

  private:
    std::mutex m_;
    std::set<std::string> tomadas_;
};


// What one import thread works with: its own request manager (and so its
// own connections and transaction), the PDF queue and the run's claims.
struct Contexto {
    platform::db::GerenciadorConexoes* conexoes = nullptr;
    std::unique_ptr<service::TGerenciadorRequisicao> gerenciador;
    TSrvDFeCodificadorRequisicao codificador;
    FilaPDF* pdfs = nullptr;
    Reservas* reservas = nullptr;

    service::TGerenciadorRequisicao& G() {
        if (!gerenciador) gerenciador = std::make_unique<service::TGerenciadorRequisicao>(conexoes);
        return *gerenciador;
    }
    service::TRepositorioDocsFiscaisBD& Repo() { return G().RepoNotas(); }

    // False when another file of this run took the same document first.
    bool reservar(const std::string& chave) { return !reservas || reservas->Reservar(chave); }

    bool existe(const std::string& sql, const Parametros& p) {
        return Repo().Conexao().ConsultarPrimeira(sql, p).has_value();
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

    void pdf(int id, const TArquivoImportacao& a) {
        if (pdfs) pdfs->Adicionar(id, a.caminho.string());
    }
};

bool importarAutorizada(Contexto& c, const TArquivoImportacao& a);
bool importarCancelada(Contexto& c, const TArquivoImportacao& a);
bool importarCartaCorrecao(Contexto& c, const TArquivoImportacao& a);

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

std::vector<fs::path> TdmSondrel::ListarArquivos(const fs::path& Path, bool xml, bool pdf) {
    std::vector<fs::path> r;
    std::error_code ec;
    fs::recursive_directory_iterator it(Path, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are neither followed nor taken: what is imported or packed
        // lies inside the chosen folder.
        if (it->is_symlink(ec)) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec)) continue;
        const std::string nome = it->path().filename().string();
        // The service's renderings in another form belong to no month's archive.
        const bool avulso = it->path().parent_path().filename() == service::kPastaPDFsAvulsos;
        if ((xml && terminaEm(nome, "XML")) || (pdf && terminaEm(nome, "PDF") && !avulso))
            r.push_back(it->path());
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

TArquivoImportacao TdmSondrel::LerArquivo(const fs::path& caminho) {
    TArquivoImportacao a;
    a.caminho = caminho;
    try {
        a.texto = lerArquivo(caminho);
        a.acao = DescobreAcaoXML(a.texto);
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
                a.motivo = "Não é NF-e, NFC-e, cancelamento nem carta de correção";
                break;
        }
    } catch (const std::exception& e) {
        a.motivo = e.what();
    }
    componenteLeitura().NotasFiscais().Clear();
    return a;
}

void TdmSondrel::RegistraProgresso(const std::string& XMLImportado) {
    memo(XMLImportado);
    ++nQtde;
    if (vlbQtde) vlbQtde(nQtde);
    if (vprogress) vprogress(nQtde);
    if (vProcessarMensagens) vProcessarMensagens();
}

bool TdmSondrel::SondrelNotaAutorizada(const TArquivoImportacao& a) {
    return importarAutorizada(d->principal, a);
}

bool TdmSondrel::SondrelNotaCancelada(const TArquivoImportacao& a) {
    return importarCancelada(d->principal, a);
}

bool TdmSondrel::SondrelNotaCartaCorrecao(const TArquivoImportacao& a) {
    return importarCartaCorrecao(d->principal, a);
}

namespace {

// The record of an imported file with what every action takes from it: the
// issuer, the document's type, environment, version and authority, its key,
// and the file's text as the request.
TDocumentoFiscalXML documentoDoArquivo(const TArquivoImportacao& a, tAcao acao) {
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

bool importarAutorizada(Contexto& c, const TArquivoImportacao& a) {
    if (!c.reservar("E|" + a.cnpj + "|" + a.chave)) return false;
    if (c.existe("SELECT FIRST 1 ID_DOCUMENTO FROM DOCUMENTO WHERE CHAVE_ACESSO = :CHAVE AND "
                 "CNPJ_EMITENTE = :CNPJ AND ACAO = 'ENVIAR' AND STATUS_SEFAZ IN ('AUTORIZADO', "
                 "'DENEGADOEMIT', 'DENEGADODEST')",
                 Parametros().Texto("CHAVE", a.chave).Texto("CNPJ", a.cnpj)))
        return false;
    TDocumentoFiscalXML doc = documentoDoArquivo(a, tAcao::taEnvio);
    doc.protocolo_autorizacao = a.nProt;
    doc.xmlAutorizado = doc.xmlReq;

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
            arquivo = repo.GeraXMLDenegadoEmit(doc);
            resultado = std::move(r);
        } else {
            auto r = std::make_unique<nfe::TRANfeAutorizacaoDenegadaDest>();
            preenche(r);
            doc.SituacaoSEFAZ = TSituacaoSefaz::tssDenegadoDest;
            arquivo = repo.GeraXMLDenegadoDest(doc);
            resultado = std::move(r);
        }
    }
    if (const auto* e = dynamic_cast<const service::TRGXErro*>(arquivo.get()))
        throw std::runtime_error(e->Erro);

    tDocsEnvio entrada;
    entrada.Id_doc_cliente = idCliente(a);
    entrada.XML = service::RetornaTagXML(a.texto, "infNFe", true);
    const std::string req = c.codificador.GeraXMLRequisicaoEnvio(
        a.tipoEmissao, a.cnpj, {entrada}, 0, 0, 0, 0, 0, "", a.autorizador, a.versao, a.ambiente,
        a.tipo);
    const int id = c.registrar(doc, *resultado, [&] { return c.G().RequisicaoEnvio("", req); });
    if (doc.SituacaoSEFAZ == TSituacaoSefaz::tssAutorizado) c.pdf(id, a);
    return true;
}

bool importarCancelada(Contexto& c, const TArquivoImportacao& a) {
    if (!c.reservar("C|" + a.cnpj + "|" + a.chave)) return false;
    if (c.existe("SELECT FIRST 1 ID_DOCUMENTO FROM DOCUMENTO WHERE CNPJ_EMITENTE = :CNPJ AND "
                  "ACAO = 'CANCELAR' AND STATUS_SEFAZ = 'CANCELADO' AND DADOS_DOCUMENTO "
                  "CONTAINING CAST(:CHAVE AS VARCHAR(80))",
                  Parametros()
                      .Texto("CNPJ", a.cnpj)
                      .Texto("CHAVE", "<chaveacesso>" + a.chave + "</chaveacesso>")))
        return false;
    // The cancelled document, known by its key.
    const auto linha = c.Repo().Conexao().ConsultarPrimeira(
        "SELECT FIRST 1 ID_DOCUMENTO FROM DOCUMENTO WHERE CNPJ_EMITENTE = :CNPJ AND CHAVE_ACESSO "
        "= :CHAVE AND ACAO = 'ENVIAR' AND STATUS_SEFAZ = 'AUTORIZADO' ORDER BY ID_DOCUMENTO DESC",
        Parametros().Texto("CNPJ", a.cnpj).Texto("CHAVE", a.chave));
    if (!linha)
        throw service::EDocumentoNaoLocalizado("ID \"" + a.chave + "\" nao localizado no servidor.");
    const auto autorizado = c.Repo().GetDocFiscalBD(static_cast<int>(linha->Inteiro("ID_DOCUMENTO")));
    if (!autorizado->DadosDoc.front()->erro.empty())
        throw std::runtime_error(autorizado->DadosDoc.front()->erro);

    TDocumentoFiscalXML doc = documentoDoArquivo(a, tAcao::taCancelamento);
    doc.motivo_cancelamento = a.xJust;
    doc.protocolo_cancelamento = a.protocoloDocumento;
    doc.SeqEvento = std::to_string(a.nSeqEvento);
    doc.SituacaoSEFAZ = TSituacaoSefaz::tssCancelado;
    doc.xmlCancelado = doc.xmlReq;
    doc.xmlAutorizado = autorizado->xmlAutorizado;

    nfe::TRANfeAutorizacaoCancelado resultado;
    resultado.xmlCancelamento = semDeclaracao(a.texto);
    resultado.xmlAutorizado = semDeclaracao(textoXml(autorizado->xmlAutorizado));
    resultado.protocoloCancelamento = a.nProt;
    resultado.motivo_cancelamento = a.xMotivo;
    resultado.dhCancelamento = a.dhRecbto;
    const auto arquivo = c.Repo().GeraXMLCancelado(doc);
    if (const auto* e = dynamic_cast<const service::TRGXErro*>(arquivo.get()))
        throw std::runtime_error(e->Erro);

    const std::string req = c.codificador.GeraXMLRequisicaoCancelamento(
        a.cnpj, a.tipo, a.nSeqEvento, a.xJust, a.protocoloDocumento, a.chave, idCliente(a),
        a.autorizador, a.versao, a.ambiente);
    const int id =
        c.registrar(doc, resultado, [&] { return c.G().RequisicaoCancelamento("", req); });
    c.pdf(id, a);
    return true;
}

bool importarCartaCorrecao(Contexto& c, const TArquivoImportacao& a) {
    const std::string seq = std::to_string(a.nSeqEvento);
    if (!c.reservar("R|" + a.cnpj + "|" + a.chave + "|" + seq)) return false;
    if (c.existe("SELECT FIRST 1 ID_DOCUMENTO FROM DOCUMENTO WHERE CNPJ_EMITENTE = :CNPJ AND "
                  "ACAO = 'CARTA CORR' AND STATUS_SEFAZ = 'CORRIGIDO' AND DADOS_DOCUMENTO "
                  "CONTAINING CAST(:CHAVE AS VARCHAR(80)) AND DADOS_DOCUMENTO CONTAINING "
                  "CAST(:SEQ AS VARCHAR(40))",
                  Parametros()
                      .Texto("CNPJ", a.cnpj)
                      .Texto("CHAVE", "<chaveacesso>" + a.chave + "</chaveacesso>")
                      .Texto("SEQ", "<seqevento>" + seq + "</seqevento>")))
        return false;
    TDocumentoFiscalXML doc = documentoDoArquivo(a, tAcao::taCartaCorrecao);
    doc.Correcao = a.xCorrecao;
    doc.SeqEvento = seq;
    doc.SituacaoSEFAZ = TSituacaoSefaz::tssCorrigido;
    doc.protocolo_autorizacao = a.nProt;
    doc.xmlRetornoProcessamento = doc.xmlReq;
    doc.xmlCartaCorrecao = doc.xmlReq;

    nfe::TRANfeAutorizacaoCartaCorrecao resultado;
    resultado.xmlCartaCorrecao = semDeclaracao(a.texto);
    resultado.cce_id = a.idEvento;
    resultado.dhCorrecao = a.dhRecbto;
    resultado.protocolo = a.nProt;
    // Named with its sequence: a later correction never replaces an earlier one.
    const auto arquivo = c.Repo().GeraXMLCartaCorrecao(doc);
    if (const auto* e = dynamic_cast<const service::TRGXErro*>(arquivo.get()))
        throw std::runtime_error(e->Erro);

    const std::string req = c.codificador.GeraXMLRequisicaoCartaCorrecao(
        a.cnpj, a.tipo, a.nSeqEvento, a.xCorrecao, a.chave, idCliente(a), a.autorizador,
        a.versao, a.ambiente);
    const int id =
        c.registrar(doc, resultado, [&] { return c.G().RequisicaoCartaCorrecao("", req); });
    c.pdf(id, a);
    return true;
}

}  // namespace

TResumoImportacao TdmSondrel::Importar(const fs::path& pasta) {
    Execucao execucao(emExecucao_);
    TResumoImportacao resumo;
    std::error_code ec;
    if (!fs::is_directory(pasta, ec))
        throw std::runtime_error("Diretório de XMLs não Encontrado: " + pasta.string());

    // Every file read and parsed once; the total is what will be imported.
    std::vector<TArquivoImportacao> arquivos;
    for (const fs::path& caminho : ListarArquivos(pasta, true, false)) {
        TArquivoImportacao a = LerArquivo(caminho);
        if (!a.motivo.empty()) {
            ++resumo.ignorados;
            memo("Ignorado: " + caminho.string() + " - " + a.motivo);
            continue;
        }
        arquivos.push_back(std::move(a));
    }
    nTotal += static_cast<int>(arquivos.size());
    if (vTotal) vTotal(nTotal);
    if (vProcessarMensagens) vProcessarMensagens();

    d->reservas.Limpar();
    d->pdfs = ThreadsPDF > 0 ? std::make_unique<FilaPDF>(ThreadsPDF, conexoes_) : nullptr;
    const auto relatarPDFs = [&] {
        if (!d->pdfs) return;
        for (auto& [ok, linha] : d->pdfs->Retirar()) {
            memo(linha);
            if (ok) continue;
            ++resumo.erros;
            if (vErro) vErro(linha);
        }
    };

    // One file's outcome, handed from a worker to this thread.
    struct Feito {
        const TArquivoImportacao* arquivo;
        bool novo;
        std::string erro;
    };
    std::mutex m;
    std::condition_variable cv;
    std::deque<Feito> feitos;
    const auto relatar = [&](const Feito& f) {
        if (!f.erro.empty()) {
            ++resumo.erros;
            const std::string linha = "erro: " + f.arquivo->caminho.string() + ": " + f.erro;
            memo(linha);
            if (vErro) vErro(linha);
        } else if (f.novo) {
            ++resumo.importados;
        } else {
            ++resumo.jaRegistrados;
            memo("Já registrado: " + f.arquivo->caminho.string());
        }
        RegistraProgresso(f.arquivo->caminho.string());
        relatarPDFs();
    };

    // Documents first: the events find them in the database. Within one kind
    // the files go side by side, each document in its own transaction.
    for (const tAcao acao : {tAcao::taEnvio, tAcao::taCancelamento, tAcao::taCartaCorrecao}) {
        std::vector<const TArquivoImportacao*> lista;
        for (const TArquivoImportacao& a : arquivos)
            if (a.acao == acao) lista.push_back(&a);
        if (lista.empty()) continue;
        std::atomic<std::size_t> proximo{0};
        const auto trabalhar = [&] {
            Contexto c;
            c.conexoes = conexoes_;
            c.pdfs = d->pdfs.get();
            c.reservas = &d->reservas;
            for (std::size_t i; (i = proximo++) < lista.size();) {
                Feito f{lista[i], false, ""};
                try {
                    if (acao == tAcao::taEnvio)
                        f.novo = importarAutorizada(c, *lista[i]);
                    else if (acao == tAcao::taCancelamento)
                        f.novo = importarCancelada(c, *lista[i]);
                    else
                        f.novo = importarCartaCorrecao(c, *lista[i]);
                } catch (const std::exception& e) {
                    f.erro = e.what();
                }
                {
                    std::lock_guard lk(m);
                    feitos.push_back(std::move(f));
                }
                cv.notify_one();
            }
        };
        const std::size_t nThreads =
            std::max<std::size_t>(1, std::min<std::size_t>(ThreadsImportacao, lista.size()));
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < nThreads; ++t) threads.emplace_back(trabalhar);
        for (std::size_t relatados = 0; relatados < lista.size();) {
            std::deque<Feito> lote;
            {
                std::unique_lock lk(m);
                cv.wait_for(lk, std::chrono::milliseconds(100), [&] { return !feitos.empty(); });
                lote.swap(feitos);
            }
            for (const Feito& f : lote) relatar(f);
            relatados += lote.size();
            if (lote.empty() && vProcessarMensagens) vProcessarMensagens();
        }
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

void TdmSondrel::Compactar(const fs::path& pasta, bool xml, bool pdf) {
    Execucao execucao(emExecucao_);
    fs::path raiz = pasta.lexically_normal();
    if (!raiz.has_filename()) raiz = raiz.parent_path();
    // The walk is sorted, so a month's files come one after another: each
    // month's archive is opened once and its directory written once.
    std::unique_ptr<platform::TArquivoZip> zip;
    std::string zipAberto;
    std::unique_lock<std::recursive_mutex> trava;
    const auto fechar = [&] {
        if (!zip) return;
        try {
            zip->Fechar();
        } catch (const std::exception& e) {
            memo("erro: " + zipAberto + ": " + e.what());
        }
        zip.reset();
        trava = {};
    };
    for (const fs::path& arquivo : ListarArquivos(pasta, xml, pdf)) {
        const bool ehPDF = terminaEm(arquivo.filename().string(), "PDF");
        try {
            // The archive lies two folders above the file: a file right in
            // the packed folder would put it outside.
            if (arquivo.lexically_normal().parent_path() == raiz)
                throw std::runtime_error("fora das pastas do mês");
            memo("Adicionando Arquivo: " + arquivo.string());
            const service::TEntradaZipMes entrada = service::EntradaZipMes(arquivo.string());
            if (!zip || entrada.zip != zipAberto) {
                fechar();
                trava = std::unique_lock(ehPDF ? service::csCriaZipPDF : service::csCriaZipXML);
                zipAberto = entrada.zip;
                zip = std::make_unique<platform::TArquivoZip>(entrada.zip);
            }
            zip->Adicionar(entrada.nome, entrada.arquivo);
        } catch (const std::exception& e) {
            memo("erro: " + arquivo.string() + ": " + e.what());
        }
        RegistraProgresso(arquivo.string());
    }
    fechar();
}

void TdmSondrel::GerarZips(const fs::path& instalacao, bool xml, bool pdf, bool automatico) {
    const fs::path pastaXML = instalacao / "XMLs";
    const fs::path pastaPDF = instalacao / "PDFs";
    ZerarContadores();
    if (xml) GetQtdeRegistros(pastaXML, true, false);
    if (pdf) GetQtdeRegistros(pastaPDF, false, true);
    if (vTotal) vTotal(nTotal);
    if (vProcessarMensagens) vProcessarMensagens();
    std::error_code ec;
    if (xml) {
        if (fs::is_directory(pastaXML, ec))
            Compactar(pastaXML, true, false);
        else if (!automatico)
            throw std::runtime_error("Diretório de XMLs não Encontrado");
    }
    if (pdf) {
        if (fs::is_directory(pastaPDF, ec))
            Compactar(pastaPDF, false, true);
        else if (!automatico)
            throw std::runtime_error("Diretório de PDFs não Encontrado");
    }
}

}  // namespace sondrel
