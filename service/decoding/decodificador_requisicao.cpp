/*
 * Turns the text of one request into a TDocumentoFiscalXML record. decodificarDocFiscalReq checks
 * the content type and hands the text to a Decodificacao object, whose executar runs a chain of
 * readers, each filling part of the record and returning false to stop the chain. A refused value
 * leaves its message in the first entry's erro; an exception goes through falha, which also dumps
 * the request to the log folder. The readers share doc_ and texto_, so their order matters: the
 * record must exist before anything is read into it, and the text may be narrowed to an inner
 * group before later readers search it.
 */
#include "service/decoding/decodificador_requisicao.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "dfe/leitor.h"
#include "platform/db/banco_dados.h"
#include "platform/util/caminhos.h"
#include "platform/util/data_hora.h"
#include "platform/util/formatos.h"
#include "service/core/modelos_sat.h"
#include "service/core/svc_dfe_util.h"
#include "service/decoding/decodificador_configuracao.h"
#include "service/decoding/destinatarios_email.h"
#include "service/text/requisicao_texto.h"
#include "service/text/srv_dfe_base64.h"
#include "service/text/texto_ascii.h"

namespace service {

namespace xml = platform::xml;

namespace {

using TD = TTipoDocumentoFiscal;

// The cause is appended straight after the final period, and the tests compare the text literally,
// leading space included.
constexpr const char* kErroDecodificar =
    " Erro ao Decodificar XML. Verique se a estrutura está correta.";

// What a dump of a refused request keeps: its beginning, enough to see the
// structure, and a bounded number of dumps in the folder.
constexpr std::size_t kInicioRegistrado = 64 * 1024;
constexpr std::size_t kMaximoRegistros = 100;

// The oldest dumps beyond the bound are removed.
void limitarRegistros(const std::filesystem::path& pasta) {
    namespace fs = std::filesystem;
    // The time comes first in the pair, so the default ordering puts the oldest dump first and
    // uses the path to break ties.
    std::vector<std::pair<fs::file_time_type, fs::path>> dumps;
    std::error_code ec;
    for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
        const std::string nome = it->path().filename().string();
        // Only names of the form written by registrarXmlComErro count towards the bound, so other
        // files in the same folder are neither counted nor removed.
        if (nome.rfind("erro_XML_", 0) != 0 || it->path().extension() != ".txt") continue;
        std::error_code e2;
        // A file whose time cannot be read, for instance because it has just been removed, is left
        // out instead of raising.
        const auto quando = it->last_write_time(e2);
        if (!e2) dumps.emplace_back(quando, it->path());
    }
    if (dumps.size() <= kMaximoRegistros) return;
    std::sort(dumps.begin(), dumps.end());
    // With 103 dumps this removes indexes 0, 1 and 2. The bound is added to i rather than
    // subtracted from size(), so the unsigned arithmetic cannot wrap.
    for (std::size_t i = 0; i + kMaximoRegistros < dumps.size(); ++i)
        fs::remove(dumps[i].second, ec);
}

// The request's beginning as one line, secrets hidden, with its full length
// when it was cut, in a new Logs/erro_XML_<letters>.txt. A log that cannot be
// written is given up: the request is answered anyway.
void registrarXmlComErro(const std::string& requisicao) {
    // falha calls this from inside executar's catch handlers, so an exception escaping here would
    // reach the caller in place of the decoded record.
    try {
        const std::string pasta = platform::CaminhoAplicacao("Logs/");
        platform::CriarPastas(pasta);
        // Cut before the secrets are hidden: a secret cut open is hidden to the end.
        const bool cortado = requisicao.size() > kInicioRegistrado;
        std::string linha =
            OcultarSegredosXML(cortado ? requisicao.substr(0, kInicioRegistrado) : requisicao);
        linha = SubstituirTudo(linha, "\r", "");
        linha = SubstituirTudo(linha, "\n", "");
        if (cortado)
            linha += " [requisição de " + std::to_string(requisicao.size()) +
                     " bytes: registrados os primeiros " + std::to_string(kInicioRegistrado) + "]";
        std::random_device aleatorio;
        std::uniform_int_distribution<int> letra(0, 24);  // A to Y
        // A name already taken is drawn again, up to 16 times; any other open error gives up at
        // once.
        for (int tentativa = 0; tentativa < 16; ++tentativa) {
            std::string nome = "erro_XML_";
            for (int i = 0; i < 10; ++i) nome += static_cast<char>('A' + letra(aleatorio));
            const std::string caminho = pasta + nome + ".txt";
            // O_EXCL makes the call fail with EEXIST instead of opening an existing dump, so two
            // requests failing together cannot write to the same file.
            const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return;
            }
            const char* p = linha.data();
            std::size_t resto = linha.size();
            // write may take fewer bytes than it was given, so the loop advances by what was
            // accepted. An interrupted call is repeated; any other error leaves the dump
            // shortened.
            while (resto > 0) {
                const ssize_t n = ::write(fd, p, resto);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                p += n;
                resto -= static_cast<std::size_t>(n);
            }
            ::close(fd);
            // Runs after the new dump is closed, so that dump is part of the count.
            limitarRegistros(pasta);
            return;
        }
    } catch (...) {
    }
}

// One decoding of one request. It keeps a reference to the caller's text and moves the record out
// at the end, so it must not outlive that text and executar is to be called once.
class Decodificacao {
  public:
    Decodificacao(const std::string& conteudo, tAcao acao) : conteudo_(conteudo), acao_(acao) {}

    // Turns any exception of the readers into an erro in the record. Values read before the
    // failure stay in it, so a request with an unknown emission type still reports the action it
    // asked for.
    std::unique_ptr<TDocumentoFiscalXML> executar() {
        try {
            decodificar();
        } catch (const std::exception& e) {
            falha(e.what(), &e);
        } catch (...) {
            // An exception outside std::exception has no text to show or log, so the client gets
            // the general message alone.
            falha("", nullptr);
        }
        return std::move(doc_);
    }

  private:
    // Both helpers search texto_ as it stands at the call, so the same tag can give another result
    // once lerMoldura has narrowed the text. valor serves simple values, conteudo serves groups
    // and file contents.
    std::string valor(const char* tag) const { return LerValorRequisicao(texto_, tag); }
    std::string conteudo(const char* tag) const { return LerConteudoRequisicao(texto_, tag); }
    // Relies on a new record already holding one entry; frame values that belong to a document are
    // stored there before any item is read.
    TDadosDocFiscail& primeira() { return *doc_->DadosDoc.front(); }
    // Returns false so that a reader can store the message and stop the chain in one return
    // statement.
    bool recusar(const std::string& mensagem) {
        primeira().erro = mensagem;
        return false;
    }

    // The message is taken by value because it may be cleared before use. A null e means that
    // nothing is known about the cause.
    void falha(std::string mensagem, const std::exception* e) {
        // System and database texts name folders and tables: not for the client.
        if (dynamic_cast<const std::system_error*>(e) ||
            dynamic_cast<const platform::db::ErroBancoDados*>(e))
            mensagem.clear();
        if (e) {
            // A failure to log must not replace the decoding error that is being reported.
            try {
                sendLogException(*e);
            } catch (...) {
            }
        }
        // Dumps the text as received: texto_ may still be empty if normalising failed, or hold
        // just the inner group.
        registrarXmlComErro(conteudo_);
        if (!doc_) doc_ = std::make_unique<TDocumentoFiscalXML>();
        primeira().erro = kErroDecodificar + mensagem;
        // Nothing of the request can be registered: no entry may read "RECEBIDO".
        for (auto& entrada : doc_->DadosDoc)
            if (entrada->erro.empty()) entrada->erro = primeira().erro;
    }

    // The && chain gives the readers their order and stops at the first refusal. Sizes are
    // measured last because the item ids exist only after lerDocumentos; a record refused there
    // can therefore already hold xmlReq, and erro is what marks it as refused.
    void decodificar() {
        texto_ = NormalizarRequisicao(conteudo_);
        criarRegistro();
        lerMoldura() && lerTerminalESat() && lerImpressao() &&
            LerElementosConfiguracao(*doc_, texto_, acao_) && lerDocumentos() && conferirTamanhos();
    }

    bool conferirTamanhos() {
        std::string motivo = ValorAlemDaColuna(*doc_);
        // An event's key and protocol stay in the request text until its row
        // is worked, and are then stored and looked up in their columns.
        const tAcao a = doc_->Acao;
        // The record's own columns are checked first, and a message found there is kept. For these
        // three actions the key is measured before the protocol, so when both are too long the key
        // is the one reported.
        if (motivo.empty() && (a == tAcao::taCancelamento || a == tAcao::taCartaCorrecao ||
                               a == tAcao::taEncerramento)) {
            // A CF-e's key comes as the device names it ("CFe" and its digits)
            // and is not kept as sent.
            if (doc_->tipo != TTipoDocumentoFiscal::tdfSat)
                motivo = ValorAlemDaColuna(valor("chaveacesso"), "chaveacesso", 44);
            if (motivo.empty()) motivo = ValorAlemDaColuna(valor("protocolo"), "protocolo", 50);
        }
        return motivo.empty() || recusar(motivo);
    }

    // The tipo value selects the record class, so "NFE" yields a TNfeDocumentoFiscal. Without it a
    // base record is used, which is enough for requests such as a GTIN query.
    void criarRegistro() {
        if (const std::string tipo = valor("tipo"); !tipo.empty()) {
            const TD t = tipoDocFiscalPorStr(tipo);
            doc_ = classeDocFiscalPorTipo(t)();
            doc_->tipo = t;
        } else {
            doc_ = std::make_unique<TDocumentoFiscalXML>();
        }
    }

    bool lerMoldura() {
        // Like tipo, this value and gerar_zip are read from the whole message, before the text is
        // narrowed to the dados group below.
        doc_->tamanhoImpressao = TamanhoImpressaoporStr(valor("tamanho_impressao"));
        // Compared exactly: "nao" or a missing element leaves zipping on.
        doc_->GerarZip = valor("gerar_zip") != "NAO";
        // A message from the server wraps the real request in dados. From here on, elements
        // outside that group are invisible, so a cnpj placed before dados no longer wins over the
        // one inside.
        if (acao_ == tAcao::taServerEnviaClient && !conteudo("dados").empty())
            texto_ = RetornaTagXML(texto_, "dados", true);

        // The request's own action replaces the caller's in doc_->Acao. acao_ keeps saying where
        // the request came from, and the checks on file contents depend on that one.
        const std::string acao = valor("acao");
        doc_->Acao = acao.empty() ? acao_ : AcaoDocFiscalporStr(acao);
        // The numeric ids are converted only when present; text that is not a number raises and
        // ends in falha.
        if (const std::string v = valor("id_server"); !v.empty())
            doc_->id_server = platform::StrToInt(v);
        if (const std::string v = valor("id_client"); !v.empty())
            doc_->id_client = platform::StrToInt(v);
        if (const std::string v = valor("id_documento"); !v.empty())
            primeira().id_Controle = platform::StrToInt(v);
        doc_->GTIN = valor("gtin");

        doc_->Status_Processamento = valor("status_processamento");
        primeira().id_Consulta = valor("id_consulta");
        // Counts characters, not bytes: 25 "a" and 25 "ç" take 75 bytes in UTF-8 but are 50
        // characters and pass.
        if (ContarCaracteres(primeira().id_Consulta) > 50) return recusar(kErroTamanhoIdConsulta);
        doc_->Versao_Client = valor("versao_client");

        if (!conteudo("login").empty()) lerImpressorasDoTerminal();
        doc_->vDadosTerminal.LoginSucesso = IguaisIgnorandoCaixa(valor("sucesso_login"), "SIM");
        if (const std::string v = conteudo("retorno_processamento"); !v.empty())
            doc_->xmlRetornoProcessamento = CarregarXml(v);
        // Only a terminal returns files, for a row sent over its link; the
        // socket server writes them once it has stored that row's outcome.
        const bool arquivos = !conteudo("ARQ_PDF").empty() || !conteudo("ARQ_XML").empty();
        // Checked before the forwarded document is read, so none of the file contents is decoded
        // for a refused request. A message from the server passes this test, but
        // lerArquivosRecebidos keeps no bytes for it.
        if (arquivos && acao_ != tAcao::taDesconhecida && acao_ != tAcao::taServerEnviaClient)
            return recusar(
                "Os elementos ARQ_PDF e ARQ_XML não são aceitos nesta requisição: os arquivos de "
                "um documento só são recebidos do terminal que o emitiu.");
        if (!conteudo("docenviaclient").empty() && !lerDocumentoEncaminhado()) return false;
        // Tested after the forwarded document because that step may replace Acao. The type is
        // forced to SAT even when the request names none, while the record's class stays as
        // criarRegistro chose it.
        if (doc_->Acao == tAcao::taConfiguraSAT) {
            doc_->tipo = TD::tdfSat;
            if (valor("situacao") == "SUCESSO") doc_->vDadosTerminal.SAT.SatConfigurado = true;
        }
        return true;
    }

    // Leaves Impressoras unset when the list is missing or has no impressora, so a terminal that
    // reported no printers has no value here instead of an empty list.
    void lerImpressorasDoTerminal() {
        // Needs a parsed tree because valor returns just the first element of a name, and
        // impressora repeats.
        const xml::Documento req = xml::Documento::Ler(texto_);
        const xml::No lista = req.Raiz().Filho("lista_impressoras");
        if (!lista) return;
        auto& impressoras = doc_->vDadosTerminal.Impressoras;
        for (xml::No n = lista.Filho("impressora"); n; n = n.ProximoElemento()) {
            if (!impressoras) impressoras.emplace();
            impressoras->push_back(n.Texto());
        }
    }

    // The outcome of a row forwarded over the socket link, with its files.
    bool lerDocumentoEncaminhado() {
        doc_->Hash = valor("hash");
        // Fields of the row come from this reader, which is confined to the group; the later valor
        // and conteudo calls still search the whole text.
        dfe::TLeitor leitor;
        leitor.Arquivo = texto_;
        // The stored request travels inside the result and has the same root:
        // the group runs to the last closing tag, not to the inner one.
        const size_t inicio = texto_.find("<docenviaclient>");
        const size_t fim = texto_.rfind("</docenviaclient>");
        // The 16 is the length of "<docenviaclient>". With the opening tag at 0 and the last
        // closing tag at 40, the group is the 24 characters from 16 on. When the pair is not found
        // as written, rExtrai looks for the group instead.
        if (inicio != std::string::npos && fim != std::string::npos && fim > inicio)
            leitor.Grupo = texto_.substr(inicio + 16, fim - inicio - 16);
        else
            leitor.rExtrai(1, "docenviaclient");
        auto texto = [&](const char* tag) {
            return leitor.rCampo(dfe::TFdkTipoCampo::tcStr, tag).AsString();
        };
        auto dataHora = [&](const char* tag) {
            return leitor.rCampo(dfe::TFdkTipoCampo::tcDatHor, tag).AsDateTime();
        };
        // The writer names the row's own query id; a bare "id_consulta" would
        // be the first item of the embedded request, whichever row this is.
        std::string id = texto("id_doc_cliente");
        // Remembered for lerDocumentos, which otherwise would read id_consulta again and overwrite
        // this id with the first one in the embedded request.
        idDaLinha_ = !id.empty();
        if (id.empty()) id = texto("id_consulta");
        primeira().id_Consulta = id;
        // Overrides the action read by lerMoldura with the one found in the row's group.
        doc_->Acao = AcaoDocFiscalporStr(texto("acao"));
        doc_->Status_Processamento = texto("status_processamento");
        doc_->dhInclusao = dataHora("data_inclusao");
        doc_->dhIniProcessamento = dataHora("data_ini_processamento");
        doc_->dhFimProcessamento = dataHora("data_fim_processamento");
        doc_->protocolo_autorizacao = texto("protocolo");

        if (const std::string v = conteudo("retorno_processamento"); !v.empty())
            doc_->xmlRetornoProcessamento = CarregarXml(v);
        doc_->SituacaoSEFAZ = SituacaoSefazPorStr(valor("status_sefaz"));
        doc_->chave_acesso = valor("chave_acesso");
        // Line breaks are taken out first, so a list wrapped over several lines is split as a
        // single one.
        if (std::string v = valor("email_destinatarios"); !v.empty()) {
            v = SubstituirTudo(SubstituirTudo(v, "\r", ""), "\n", "");
            primeira().DestinatariosEmail = GetDestinatariosEmail(v);
        }
        if (const std::string v = conteudo("xml_original"); !v.empty())
            doc_->xmlOriginal = CarregarXml(v);
        primeira().dados_rodape = valor("info_rodape");
        return lerArquivosRecebidos();
    }

    bool lerArquivosRecebidos() {
        // Bytes are kept only for a message received by the socket server. They are decoded into
        // memory for the caller to store.
        if (acao_ != tAcao::taDesconhecida) return true;
        if (const std::string v = conteudo("ARQ_PDF"); !v.empty())
            doc_->ArquivoPDFRecebido = TSrvDfeBase64::Decode64(v);
        if (const std::string v = conteudo("ARQ_XML"); !v.empty())
            doc_->ArquivoXMLRecebido = TSrvDfeBase64::Decode64(v);
        return true;
    }

    bool lerTerminalESat() {
        TDadosTerminal& t = doc_->vDadosTerminal;
        t.id_terminal = valor("id_terminal");
        t.Nome_terminal = valor("nome_terminal");
        t.ip_terminal = valor("ip_terminal");
        t.versao_client = valor("versao_client");
        t.logo_SW_House = valor("logo_sw_house");
        // Automatic configuration is on unless the request says NAO, in upper or lower case.
        t.configurar = !IguaisIgnorandoCaixa(valor("configura_automatico"), "NAO");
        // Takes the leading digits: "12abc" gives 12, and "x" gives 0.
        t.REQ.id_requisicao = InteiroDosDigitosIniciais(valor("id_requisicao"));
        doc_->cnpj_SH = valor("cnpj_sh");
        // Starts as the request's software house; a known device model replaces it below, while
        // doc_->cnpj_SH keeps the value sent.
        t.SAT.cnpj_SH = doc_->cnpj_SH;

        t.SAT.Identificador = TModelosSat::tmsDesconhecido;
        if (const std::string v = valor("modelo_sat"); !v.empty()) {
            t.SAT.Identificador = ModeloSatporIdentificador(platform::StrToInt(v));
            // An unknown model keeps the request's software house and leaves the other device
            // fields as they were.
            if (t.SAT.Identificador != TModelosSat::tmsDesconhecido) {
                TSatInfo tabela;
                getModeloSatporIdenficador(doc_->cnpj_SH, t.SAT.Identificador, tabela);
                t.SAT.cnpj_SH = tabela.cnpj_SH;
                t.SAT.ModeloSat = tabela.ModeloSat;
                t.SAT.Ambiente = tabela.Ambiente;
                t.SAT.cnpj_emit_fixo = tabela.cnpj_emit_fixo;
            }
        }
        t.SAT.Cod_AtivacaoSat = valor("cod_ativacao_sat");
        // The signature is kept in the single-byte Windows encoding, so "ç" becomes the byte E7.
        t.SAT.AssinaturaSat = Utf8ParaAnsi(valor("assinatura_sat"));
        return true;
    }

    bool lerImpressao() {
        doc_->Impressora.clear();
        const std::string emissao = valor("tipoemissao");
        // A missing value means normal emission, but an unknown word raises and fails the request.
        doc_->TipoEmissao = emissao.empty() ? TTipoEmissao::tteNORMAL : TipoEmissaoporStr(emissao);
        // Takes the first cnpj anywhere in the text, ignoring case: an NF-e placed before the
        // frame's own element supplies its emitter's CNPJ.
        doc_->cnpj = valor("cnpj");
        doc_->vDadosTerminal.cnpj = doc_->cnpj;
        if (const std::string v = valor("ambiente"); !v.empty()) doc_->ambiente = AmbientePorStr(v);
        doc_->RemoveAcentos = IguaisIgnorandoCaixa(valor("remove_acentos"), "SIM");
        if (const std::string v = valor("versao"); !v.empty())
            doc_->versao = VersaoDocFiscalPorStr(v);
        doc_->Impressora = valor("impressora");
        doc_->Numero_Copias = 1;
        // Zero is accepted, "1,5" is refused, and a missing element leaves one copy.
        if (const std::string v = valor("numero_copias"); !v.empty()) {
            if (!EhInteiro(v, doc_->Numero_Copias))
                return recusar("Número de copias para impressão inválido.");
        }
        TConfigDanfe& c = doc_->ConfigDanfe;
        margem("margem_esquerda", c.MargemEsquerda);
        margem("margem_direita", c.MargemDireita);
        margem("margem_superior", c.MargemSuperior);
        margem("margem_inferior", c.MargemInferior);
        // Reads leading digits before testing the range, so "3x" counts as 3, and "5" is refused.
        // A missing element skips the test and keeps the record's default.
        if (const std::string v = valor("casas_decimais_quantidade"); !v.empty()) {
            c.CasasDecimaisQtde = InteiroDosDigitosIniciais(v);
            if (c.CasasDecimaisQtde < 2 || c.CasasDecimaisQtde > 4)
                return recusar(
                    "Para o campo \"Quantidade de Casas Decimais do campo QTDE\" são permitidos "
                    "apenas valores entre 2 e 4.");
        }
        if (const std::string v = valor("casas_decimais_valor"); !v.empty()) {
            c.CasasDecimaisValor = InteiroDosDigitosIniciais(v);
            if (c.CasasDecimaisValor < 2 || c.CasasDecimaisValor > 10)
                return recusar(
                    "Para o campo \"Quantidade de Casas Decimais do campo VALOR\" são permitidos "
                    "apenas valores entre 2 e 10.");
        }
        doc_->autorizador = valor("autorizador");
        return true;
    }

    // Leaves the target untouched when the element is missing or is not a number: "1,5" sets 1.5,
    // "x" changes nothing.
    void margem(const char* tag, double& destino) const {
        double v = 0;
        if (platform::TryStrToFloat(valor(tag), v)) destino = v;
    }

    // Decides by the action the request asked for. Others, such as print configuration, may come
    // without a query id.
    bool idObrigatorio() const {
        switch (doc_->Acao) {
            case tAcao::taEnvio:
            case tAcao::taCancelamento:
            case tAcao::taInutilizacao:
            case tAcao::taCartaCorrecao:
                return true;
            default:
                return false;
        }
    }

    // Reads one document item out of its own XML text.
    bool lerItem(TDadosDocFiscail& entrada, const std::string& item, bool manterId = false) {
        // manterId protects the id a forwarded row gave itself; see idDaLinha_.
        if (!manterId) entrada.id_Consulta = LerValorRequisicao(item, "id_consulta");
        // An id of blanks counts as missing, though an accepted id is stored untrimmed.
        if (Aparar(entrada.id_Consulta).empty() && idObrigatorio()) {
            entrada.erro = "Informe o ID para Registrar a Requisição";
            return false;
        }
        if (const std::string v = LerValorRequisicao(item, "emaildestinatarios"); !v.empty())
            entrada.DestinatariosEmail = GetDestinatariosEmail(v);
        entrada.dados_rodape = LerValorRequisicao(item, "info_rodape");
        // The check raises on malformed XML. Within documentos this fails just the item; in a
        // request without that group it fails the whole decoding.
        if (const std::string v = LerConteudoRequisicao(item, "dadosdoc"); !v.empty()) {
            // Checked here, parsed only if someone walks it.
            std::string texto = Aparar(v);
            platform::xml::Documento::Verificar(texto);
            entrada.dados_doc = XmlAdiado(std::move(texto));
        }
        return true;
    }

    // Handles two forms: a documentos group with one entry per item, or a request that is itself
    // the single item. A faulty item in the group does not stop the chain, while a faulty single
    // item does.
    bool lerDocumentos() {
        if (!conteudo("documentos").empty()) {
            // Read in the request's written text: no tree of a large request.
            const std::string escrito = xml::Documento::Reescrever(NormalizarRequisicao(texto_));
            if (const auto documentos = xml::ElementoEscrito::Raiz(escrito).Filho("documentos")) {
                // Each document is answered on its own: one that fails keeps its
                // error and the others are still read and registered. The
                // entries are the elements from the first doc_item on.
                std::size_t i = 0;
                // Given outro, doc_item, doc_item, the first element is skipped and the others
                // become entries 0 and 1.
                bool primeiro = false;
                for (const auto& n : documentos.Elementos({})) {
                    primeiro = primeiro || n.Nome() == "doc_item";
                    if (!primeiro) continue;
                    // Entry 0 exists since the record was created and may hold frame values such
                    // as id_Controle, so it is filled in place; later entries are added as needed.
                    if (doc_->DadosDoc.size() <= i)
                        doc_->DadosDoc.push_back(std::make_unique<TDadosDocFiscail>());
                    TDadosDocFiscail& entrada = *doc_->DadosDoc[i];
                    // The result of lerItem is not needed here because a refusal is already in the
                    // entry's erro.
                    try {
                        lerItem(entrada, std::string(n.Xml()));
                    } catch (const std::exception& e) {
                        try {
                            sendLogException(e);
                        } catch (...) {
                        }
                        registrarXmlComErro(conteudo_);
                        entrada.erro = kErroDecodificar + std::string(e.what());
                    }
                    // Advances after a failed item too, so the entry at position n belongs to the
                    // n-th item sent.
                    ++i;
                }
            }
        } else if (!lerItem(primeira(), texto_, idDaLinha_)) {
            return false;
        }
        bool algumValido = false;
        for (const auto& entrada : doc_->DadosDoc)
            algumValido = algumValido || entrada->erro.empty();
        // The request text is kept only if some entry is free of errors. It is the narrowed text,
        // so a message from the server is stored with dados as its root.
        if (algumValido) doc_->xmlReq = CarregarXmlAdiado(texto_);
        return true;
    }

    const std::string& conteudo_;
    const tAcao acao_;
    std::string texto_;
    std::unique_ptr<TDocumentoFiscalXML> doc_;
    bool idDaLinha_ = false;  // a forwarded row named its own query id
};

}  // namespace

std::unique_ptr<TDocumentoFiscalXML> TDecodificadorRequisicao::decodificarDocFiscalReq(
    const std::string& mimeContentReq, const std::string& conteudo, bool /*cnpjObrigatorio*/,
    tAcao Acao) const {
    // Stands outside executar, so this exception reaches the caller instead of becoming an erro.
    // The comparison is exact: a type with a charset parameter added is refused as well.
    if (mimeContentReq != "application/xml") throw std::runtime_error("Tipo Arquivo Desconhecido");
    return Decodificacao(conteudo, Acao).executar();
}

}  // namespace service
