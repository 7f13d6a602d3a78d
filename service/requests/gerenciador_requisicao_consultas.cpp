// The request manager's handlers that answer without queueing anything:
// authority status and resynchronisation, open MDF-e, printer, SAT and
// terminal lists, ping, terminal registration and login, SAT configuration.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "platform/util/caminhos.h"
#include "platform/util/relogio.h"
#include "service/core/lista_terminais.h"
#include "service/core/modelos_sat.h"
#include "service/core/svc_dfe_util.h"
#include "service/repositories/repositorio_certificados.h"
#include "service/repositories/repositorio_configuracao.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_registro.h"
#include "service/repositories/repositorio_terminais.h"
#include "service/requests/gerenciador_requisicao.h"
#include "service/text/srv_dfe_base64.h"
#include "service/text/texto_ascii.h"
#include "service/text/xml_texto.h"

namespace service {

namespace {

// Guards the callback kept by envioTerminal(). Both senders in this file copy the callback under
// this lock and call it after releasing it, so a slow send does not hold up others, and a send
// that itself calls DefinirEnvioTerminal does not deadlock.
std::mutex mtxEnvioTerminal;
// The callback lives in a function-local static, so it is built on first use. It does no locking
// itself: take mtxEnvioTerminal before calling this, and do not keep the reference once the lock
// is gone.
EnvioTerminal& envioTerminal() {
    static EnvioTerminal e;
    return e;
}

// Gives the catch blocks something to answer with when decoding failed before any document
// existed. An id_Controle of 0 is what the row checks treat as no stored row. It relies on a new
// document already holding one item in DadosDoc, because front() is used unchecked.
std::unique_ptr<TDocumentoFiscalXML> registroDeErro(const std::string& erro) {
    auto doc = std::make_unique<TDocumentoFiscalXML>();
    doc->DadosDoc.front()->id_Controle = 0;
    doc->DadosDoc.front()->erro = erro;
    return doc;
}

std::string textoXml(const XmlDocumento& doc) {
    return doc->Xml(OpcoesXMLConfigurado());
}

// Follows Linux's link to the running program. The error_code overload makes a failed lookup come
// back as an empty string instead of an exception; the ping handler passes that string straight to
// FileVersion.
std::string caminhoExecutavel() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

constexpr const char* kMsgTerminalNaoLocalizado =
    "Computador não localizado para o Número de Terminal informado: ";

// A rejection or validation failure of a family operation, as the error of the answer.
std::string erroDoResultado(const TRespostaTransmissao* r) {
    // An empty return value means no error was found, and callers copy it straight into item.erro.
    // That is why a null result needs a message of its own: it would otherwise read as success.
    if (!r) return kMsgSemRetornoEmissor;
    if (auto* n = dynamic_cast<const TRTAutorizacaoNegada*>(r)) return n->motivo;
    if (auto* v = dynamic_cast<const TRVErrosValidacao*>(r)) {
        std::string texto;
        // The separator is skipped while the text is still empty, so errors "A" and "B" become "A;
        // B" with nothing leading or trailing.
        for (const auto& e : v->erros) texto += (texto.empty() ? "" : "; ") + e.descrErro;
        // A validation failure that lists no errors must still be reported as one, so it falls
        // back to the generic message rather than returning an empty string.
        return texto.empty() ? std::string(kMsgSemRetornoEmissor) : texto;
    }
    return "";
}

}  // namespace

// Sends through the currently installed callback, and throws when none is installed. The copy in
// the inner block keeps the call itself outside the lock.
void EnviaTextoTerminal(const std::string& idTerminal, const std::string& texto) {
    EnvioTerminal envio;
    {
        std::lock_guard lk(mtxEnvioTerminal);
        envio = envioTerminal();
    }
    if (!envio) throw std::runtime_error("Link com os terminais indisponível");
    envio(idTerminal, texto);
}

// Replaces the callback for later sends; an empty one makes them throw. A sender that copied the
// old callback just before the swap can still be calling it, so whatever it refers to has to
// outlive that call.
void DefinirEnvioTerminal(EnvioTerminal envio) {
    std::lock_guard lk(mtxEnvioTerminal);
    envioTerminal() = std::move(envio);
}

// Answers with XML even when something fails: decoding errors arrive in item.erro, and exceptions
// are turned into the same field. Only the path that reaches the end of the try block is logged;
// an exception is answered without a log entry.
std::string TGerenciadorRequisicao::RequisicaStatusSefaz(const std::string& CNPJ_SH,
                                                         const std::string& Req) {
    std::unique_ptr<TDocumentoFiscalXML> doc;
    try {
        doc = decodificador.decodificarDocFiscalReq("application/xml", Req, false,
                                                    tAcao::taConsultaStatusAutorizador);
        doc->cnpj_SH = CNPJ_SH;
        doc->Acao = tAcao::taConsultaStatusAutorizador;
        TDadosDocFiscail& item = *doc->DadosDoc.front();
        // An error already found while decoding skips the authority query and goes back to the
        // client as it is.
        if (item.erro.empty()) {
            auto r = gerenciadorEmissao->ConsultaStatusAutorizador(*doc);
            // Three outcomes count as an error here: no result, contingency and an invalid
            // certificate. Any other result leaves erro empty, and the answer is then built from
            // the document passed to the query, not from r.
            if (!r)
                item.erro = kMsgSemRetornoEmissor;
            else if (dynamic_cast<TRSContingencia*>(r.get()) ||
                     dynamic_cast<TRSCertInvalido*>(r.get()))
                item.erro = r->Motivo;
        }
        const std::string resposta =
            decodificador.GeraXmlResposta(*doc, tAcao::taConsultaStatusAutorizador);
        registrarLog(*doc, tAcao::taConsultaStatusAutorizador, Req, resposta);
        return resposta;
    } catch (const std::exception& e) {
        // The document is null only if decoding itself threw. When it exists it is kept, so that
        // the answer still carries what was decoded from the request.
        if (!doc) doc = registroDeErro("");
        doc->DadosDoc.front()->erro = e.what();
    }
    return decodificador.GeraXmlResposta(*doc, tAcao::taConsultaStatusAutorizador);
}

// Turns the client's own id into the internal one, loads the row, has the emitter synchronise it
// with the authority, then loads it again so the answer shows the row as stored afterwards. Each
// refusal or failure on the way is thrown and becomes the erro of the answer.
std::string TGerenciadorRequisicao::RequisicaoSincronizaSefaz(const std::string& CNPJ_SH,
                                                              const std::string& Req) {
    std::unique_ptr<TDocumentoFiscalXML> doc;
    try {
        auto q = decodificarConsulta(CNPJ_SH, Req, true, true);
        const int id =
            FRepoNotas->GetIDPorIDCliente(CNPJ_SH, q->cnpj, q->DadosDoc.front()->id_Consulta);
        auto linha = FRepoNotas->GetDocFiscalBD(id);
        // The repository reports a missing row through an id_Controle below 1 with the reason in
        // erro, not through a null pointer.
        if (linha->DadosDoc.front()->id_Controle < 1)
            throw std::runtime_error(linha->DadosDoc.front()->erro);
        // A row a worker holds is not touched: this client alone hears why.
        if (linha->Status_Processamento == "A" || linha->Status_Processamento == "I" ||
            linha->SituacaoSEFAZ == TSituacaoSefaz::tssAutorizadoOff)
            throw std::runtime_error("O Documento solicitado está sendo processado. Aguarde");
        // Until this point doc stays null, so the refusals above are answered with a blank error
        // record rather than with the stored row. From here on a failure is reported on the row
        // itself.
        doc = std::move(linha);
        doc->cnpj_SH = CNPJ_SH;
        auto r = gerenciadorEmissao->SincronizarDocSefaz(*doc);
        // The reason is only remembered here and thrown after the reload below. Throwing it at
        // once would answer with the copy loaded before synchronising. When the authority gave no
        // motivo, its codErro is used instead.
        std::string semDecisao;
        if (auto* n = dynamic_cast<TRTAutorizacaoNegada*>(r.get()))
            semDecisao = n->motivo.empty() ? n->codErro : n->motivo;
        else if (auto* a = dynamic_cast<TRTAutorizacaoAtrasoSefaz*>(r.get()))
            semDecisao = a->motivo.empty() ? a->codErro : a->motivo;
        doc = FRepoNotas->GetDocFiscalBD(id);
        if (!semDecisao.empty()) throw std::runtime_error(semDecisao);
    } catch (const std::exception& e) {
        if (!doc) doc = registroDeErro("");
        doc->Acao = tAcao::taConsulta;
        doc->DadosDoc.front()->erro = e.what();
    }
    return responderRegistrando(*doc, tAcao::taConsulta, Req);
}

// Asks for the manifests still open for an emitter. The emission type is set to normal whatever
// the request said, and the result is reduced to an error text by erroDoResultado, which leaves
// erro empty when there was neither a rejection nor a validation failure.
std::string TGerenciadorRequisicao::RequisicaoConsultaNaoEncerrados(const std::string& CNPJ_SH,
                                                                    const std::string& Req) {
    std::unique_ptr<TDocumentoFiscalXML> doc;
    try {
        doc = decodificador.decodificarDocFiscalCons("application/xml", Req, true, false);
        if (!doc) throw std::runtime_error("Tipo Arquivo Desconhecido");
        doc->cnpj_SH = CNPJ_SH;
        doc->Acao = tAcao::taConsultaNaoEncerradas;
        doc->TipoEmissao = TTipoEmissao::tteNORMAL;
        TDadosDocFiscail& item = *doc->DadosDoc.front();
        if (item.erro.empty()) {
            // The list answers the client: stored rows change only by their own outcomes.
            auto r = gerenciadorEmissao->ConsultaMDFeNaoEncerrados(*doc);
            item.erro = erroDoResultado(r.get());
        }
    } catch (const std::exception& e) {
        sendLogException(e);
        if (!doc) doc = registroDeErro("");
        // Cleared so that an answer carrying an error does not point to a stored row, even if
        // decoding had filled the field in.
        doc->DadosDoc.front()->id_Controle = 0;
        doc->DadosDoc.front()->erro = e.what();
    }
    return decodificador.GeraXmlResposta(*doc, tAcao::taConsultaNaoEncerradas);
}

std::string TGerenciadorRequisicao::RequisicaoListaImpressoras(const std::string&) {
    // The list comes from the printers installed where this service runs, so in cloud mode the
    // handler answers with an error instead of listing them.
    if (ModoCloud()) {
        auto doc = registroDeErro("Consulta de Impressoras indisponível para o modo Online");
        return decodificador.GeraXmlResposta(*doc, tAcao::taListaImpressoras);
    }
    auto xml = getXMLConfigurado();
    auto raiz = xml->CriarRaiz("listaimpressoras");
    for (const std::string& nome : ImpressorasInstaladas())
        raiz.AdicionarElemento("impressora", nome);
    return textoXml(xml);
}

// Lists the SAT models that are active for the environment named in the request. Nothing is caught
// here: an unreadable request throws to the caller, unlike in the handlers that answer with an
// error document.
std::string TGerenciadorRequisicao::RequisicaoListaSats(const std::string& Req) {
    auto q = decodificador.decodificarDocFiscalCons("application/xml", Req, false, false);
    if (!q) throw std::runtime_error("Tipo Arquivo Desconhecido");
    auto xml = getXMLConfigurado();
    auto raiz = xml->CriarRaiz("listasats");
    // Walks the model codes by number, so the upper bound must follow the enumeration: a model
    // with code 27 would not be listed until it is raised. Each turn uses a fresh TSatInfo, so no
    // value carries over from the model before.
    for (int codigo = 1; codigo <= 26; ++codigo) {
        TSatInfo sat;
        getModeloSatporIdenficador("", static_cast<TModelosSat>(codigo), sat);
        if (sat.Ambiente != q->ambiente || !sat.Ativado) continue;
        auto no = raiz.AdicionarElemento("sat");
        no.AdicionarElemento("identificador", std::to_string(codigo));
        no.AdicionarElemento("marcasat", sat.MarcaSat);
        no.AdicionarElemento("modelosat", sat.ModeloSat);
        no.AdicionarElemento("ambientesat", AmbienteparaString(sat.Ambiente));
        no.AdicionarElemento("descricaosat", sat.Descricao);
    }
    return textoXml(xml);
}

// Describes the connected terminals of one emitter, with their printers and, where there is one,
// their SAT. Errors in reading the request are thrown to the caller.
std::string TGerenciadorRequisicao::RequisicaoListaTerminais(const std::string& CNPJ_SH,
                                                             const std::string& Req) {
    auto q = decodificador.decodificarDocFiscalCons("application/xml", Req, true, false);
    if (!q) throw std::runtime_error("Tipo Arquivo Desconhecido");
    auto xml = getXMLConfigurado();
    auto raiz = xml->CriarRaiz("listaterminais");
    // A blank CNPJ is answered with an empty listaterminais root, without consulting the
    // connection list.
    if (Aparar(q->cnpj).empty()) return textoXml(xml);
    for (const TDadosTerminal& t : RetornaListaConexaoSock(q->cnpj)) {
        auto no = raiz.AdicionarElemento("terminal");
        no.AdicionarElemento("id_terminal", t.id_terminal);
        no.AdicionarElemento("cnpj", t.cnpj);
        no.AdicionarElemento("nome_terminal", t.Nome_terminal);
        no.AdicionarElemento("ip_terminal", t.ip_terminal);
        auto impressoras = no.AdicionarElemento("lista_impressoras");
        // A terminal may not have reported its printers at all. The test avoids reading an absent
        // list, while the lista_impressoras element is still written, empty.
        if (t.Impressoras)
            for (const std::string& nome : *t.Impressoras)
                impressoras.AdicionarElemento("impressora", nome);
        // The dados_sat element appears only when the terminal has a known model. Brand, model,
        // environment and description come from the model lookup; the signature comes from the
        // terminal's own data.
        if (t.SAT.Identificador != TModelosSat::tmsDesconhecido) {
            TSatInfo modelo;
            getModeloSatporIdenficador(CNPJ_SH, t.SAT.Identificador, modelo);
            auto sat = no.AdicionarElemento("dados_sat");
            sat.AdicionarElemento("identificador_sat", ModeloSatParaString(t.SAT.Identificador));
            sat.AdicionarElemento("marca_sat", modelo.MarcaSat);
            sat.AdicionarElemento("modelo_sat", modelo.ModeloSat);
            sat.AdicionarElemento("ambiente_sat", AmbienteparaString(modelo.Ambiente));
            sat.AdicionarElemento("descricao_sat", modelo.Descricao);
            // The activation code goes only to the terminal that holds it, at its login.
            sat.AdicionarElemento("cod_ativacao_sat", "");
            sat.AdicionarElemento("assinatura_sat", AnsiParaUtf8(t.SAT.AssinaturaSat));
            sat.AdicionarElemento("cnpj_sh", modelo.cnpj_SH);
        }
        no.AdicionarElemento("versao_terminal", t.versao_client);
    }
    return textoXml(xml);
}

std::string TGerenciadorRequisicao::RequisicaoPing() {
    auto xml = getXMLConfigurado();
    auto raiz = xml->CriarRaiz("servico");
    raiz.AdicionarElemento("status", "ok");
    raiz.AdicionarElemento("versao", FileVersion(caminhoExecutavel()));
    return textoXml(xml);
}

// Registers a terminal that is already connected. The request says which terminal is meant, but
// its name, address and handle are taken from the live connection, not from what the client sent.
std::string TGerenciadorRequisicao::RequisicaoRegistraTerminal(const std::string& CNPJ_SH,
                                                               const std::string& Req) {
    auto doc = decodificador.decodificarDocFiscalReq("application/xml", Req, false,
                                                     tAcao::taRegistraTerminal);
    doc->cnpj_SH = CNPJ_SH;
    TDadosDocFiscail& item = *doc->DadosDoc.front();
    TDadosTerminal& terminal = doc->vDadosTerminal;
    if (item.erro.empty()) {
        TDadosTerminal conectado;
        RetornaDadosTerminalLogado(terminal.id_terminal, conectado);
        // A handle below 1 after the lookup is taken to mean that the terminal has no live
        // connection, so nothing is stored.
        if (conectado.handle < 1) {
            item.erro = kMsgTerminalNaoLocalizado + terminal.id_terminal;
        } else {
            try {
                // The database is written before the connection list. If this throws, the list
                // keeps its previous entry and the client receives the reason.
                FRepoTerminais->RegistraTerminal(CNPJ_SH, terminal.cnpj, conectado.id_terminal,
                                                 conectado.Nome_terminal, conectado.ip_terminal,
                                                 terminal.id_terminal_antigo);
                terminal.id_terminal = conectado.id_terminal;
                terminal.ip_terminal = conectado.ip_terminal;
                terminal.Nome_terminal = conectado.Nome_terminal;
                terminal.handle = conectado.handle;
                AdicionaTerminalListaConexao(terminal);
            } catch (const std::exception& e) {
                item.erro = e.what();
            }
        }
    }
    return decodificador.GeraXmlResposta(*doc, tAcao::taRegistraTerminal);
}

// In cloud mode the request is relayed to the terminal that has the device and its answer is
// awaited; otherwise the device is configured directly from this process.
std::string TGerenciadorRequisicao::RequisicaoConfiguraSat(const std::string& CNPJ_SH,
                                                           const std::string& Req) {
    if (ModoCloud()) return RequisicaoServerConfiguraSat(CNPJ_SH, Req);

    auto doc =
        decodificador.decodificarDocFiscalReq("application/xml", Req, false, tAcao::taConfiguraSAT);
    doc->Acao = tAcao::taConfiguraSAT;
    doc->cnpj_SH = CNPJ_SH;
    TDadosDocFiscail& item = *doc->DadosDoc.front();
    // The device hangs on this machine: its terminal is the one logged in here.
    const TDadosTerminal logado = TerminalLogado();
    // When a terminal is logged in, its identity replaces whatever the request carried. The CNPJ
    // is the exception: it is filled in only when the request left it empty.
    if (!logado.id_terminal.empty()) {
        TDadosTerminal& t = doc->vDadosTerminal;
        t.id_terminal = logado.id_terminal;
        t.Nome_terminal = logado.Nome_terminal;
        t.ip_terminal = logado.ip_terminal;
        t.handle = logado.handle;
        if (t.cnpj.empty()) t.cnpj = logado.cnpj;
    }
    if (item.erro.empty()) {
        try {
            auto r = gerenciadorEmissao->ConfiguraSat(*doc);
            item.erro = erroDoResultado(r.get());
        } catch (const std::exception& e) {
            sendLogException(e);
            item.erro = e.what();
        }
    }
    return responderRegistrando(*doc, tAcao::taConfiguraSAT, Req);
}

std::string TGerenciadorRequisicao::RequisicaoServerConfiguraSat(const std::string& CNPJ_SH,
                                                                 const std::string& Req) {
    return RequisicaoSocketTerminalReq(CNPJ_SH, Req, tAcao::taConfiguraSAT,
                                       TAcaoJson::tajServerConfiguraSat);
}

// Relays a request to a connected terminal and waits for the reply. The request is queued, sent
// through the installed callback, and the queue is then polled until the terminal's answer appears
// or time runs out. Either respondida holds the answered record, or doc carries the reason there
// is none; the code after the try block depends on that split.
std::string TGerenciadorRequisicao::RequisicaoSocketTerminalReq(const std::string& CNPJ_SH,
                                                                const std::string& Req, tAcao Acao,
                                                                TAcaoJson AcaoJson) {
    std::unique_ptr<TDocumentoFiscalXML> doc;
    std::unique_ptr<TDocumentoFiscalXML> respondida;
    // Zero means that nothing was queued, which the clean-up after the catch checks before
    // removing anything.
    int idRequisicao = 0;
    try {
        doc = decodificador.decodificarDocFiscalReq("application/xml", Req, false, Acao);
        doc->cnpj_SH = CNPJ_SH;
        TDadosTerminal& terminal = doc->vDadosTerminal;
        TDadosDocFiscail& item = *doc->DadosDoc.front();
        if (item.erro.empty()) {
            terminal.REQ.requisicao = Req;
            terminal.REQ.acaoJson = AcaoJson;
            // Queued first because this call yields the id, and the id must be in the document
            // before GeraXmlReqTerminal builds the text to send. The same id is used afterwards to
            // poll for the answer.
            idRequisicao = AdicionaRequisicaoTerminalFila(*doc);
            terminal.REQ.id_requisicao = idRequisicao;

            TDadosTerminal conectado;
            RetornaDadosTerminalLogado(terminal.id_terminal, conectado);
            // A terminal serves its own emitter only.
            if (conectado.cnpj.empty() || conectado.cnpj != doc->cnpj) {
                item.erro = kMsgTerminalNaoLocalizado + terminal.id_terminal;
            } else {
                if (Acao == tAcao::taConfiguraSAT && terminal.SAT.AssinaturaSat.empty())
                    terminal.SAT.AssinaturaSat = GeraCodVinculacaoSat(
                        CNPJ_SH, doc->cnpj, terminal.SAT.Identificador, *FRepoCerts);
                const std::string texto = decodificador.GeraXmlReqTerminal(*doc, Acao);
                EnvioTerminal envio;
                {
                    std::lock_guard lk(mtxEnvioTerminal);
                    envio = envioTerminal();
                }
                if (!envio) throw std::runtime_error("Link com os terminais indisponível");
                envio(terminal.id_terminal, texto);
                const auto espera =
                    Acao == tAcao::taConfiguraSAT ? kEsperaTerminalConfiguraSat : kEsperaTerminal;
                platform::AguardarAteExterno(espera, kPassoEsperaTerminal, [&] {
                    auto r = BuscaRequisicaoTerminalFila(idRequisicao);
                    if (r->vDadosTerminal.REQ.statusProcessamento != "F") return false;
                    respondida = std::move(r);
                    return true;
                });
                // Silence is no success: the request's own record answers, with the reason.
                if (!respondida)
                    item.erro = "O terminal " + terminal.id_terminal + " não respondeu no prazo.";
            }
        }
    } catch (const std::exception& e) {
        sendLogException(e);
        if (!doc) doc = registroDeErro("");
        doc->DadosDoc.front()->erro = e.what();
        doc->Acao = Acao;
    }
    if (idRequisicao > 0 && !respondida) RemoveRequisicaoTerminalFila(idRequisicao);

    auto completar = [&](TDocumentoFiscalXML& d) {
        if (d.cnpj_SH.empty()) d.cnpj_SH = CNPJ_SH;
        TSatInfo& sat = d.vDadosTerminal.SAT;
        if (sat.cnpj_SH.empty() && sat.Ambiente == TAmbiente::tamProducao) sat.cnpj_SH = CNPJ_SH;
    };
    completar(*doc);
    if (!respondida) return decodificador.GeraXmlResposta(*doc, doc->Acao);

    const std::string& resposta = respondida->vDadosTerminal.REQ.resposta;
    if (IguaisIgnorandoCaixa(LerTagXML(resposta, "situacao", true), "ERRO")) return resposta;
    auto doTerminal =
        decodificador.decodificarDocFiscalReq("application/xml", resposta, false, Acao);
    completar(*doTerminal);
    return decodificador.GeraXmlResposta(*doTerminal, doTerminal->Acao);
}

std::string TGerenciadorRequisicao::RequisicaoUltimaVersaoClient() {
    return FileVersion(platform::CaminhoAplicacao("ClientConnectupdate/TovrinPellux-install.exe"));
}

TDadosTerminal TGerenciadorRequisicao::RequisicaoLogin(
    const std::string& IDTerminal, const std::string& NomeTerminal, const std::string& IpTerminal,
    const std::optional<std::vector<std::string>>& Impressoras, const std::string& VersaoClient,
    long long Handle) {
    TDadosTerminal t = FRepoTerminais->LoginTerminal(IDTerminal, Handle);
    t.ip_terminal = IpTerminal;
    t.id_terminal = IDTerminal;
    t.Nome_terminal = NomeTerminal;
    t.Impressoras = Impressoras;
    t.versao_client = VersaoClient;
    t.handle = Handle;
    AdicionaTerminalListaConexao(t);
    return t;
}

TConexaoCloud TGerenciadorRequisicao::RegistraDadosLogin(TDocumentoFiscalXML& docFiscal) {
    TDadosTerminal& t = docFiscal.vDadosTerminal;
    if (!t.LoginSucesso) return TConexaoCloud::tccFalhaAutenticacao;

    DefinirTerminalLogado(t);
    docFiscal.tipo = TTipoDocumentoFiscal::tdfSat;
    docFiscal.vListaParam.clear();
    AdicionaListaParametro(docFiscal, 0, "", t.SAT.vLogoSAT, "LOGO", "LOGO_EMITENTE",
                           TTipoDocumentoFiscal::tdfSat, docFiscal.cnpj);
    AdicionaListaParametro(docFiscal, 0, "", t.SAT.vFormatoLogo, "FORMATO_LOGO", "LOGO_EMITENTE",
                           TTipoDocumentoFiscal::tdfSat, docFiscal.cnpj);
    FRepoConfig->RegistraParametroBD(docFiscal);
    const TConexaoCloud resultado = t.SAT.AssinaturaSat.empty() ? TConexaoCloud::tccAutenticado
                                                                : TConexaoCloud::tccSatConfigurado;
    if (!t.logo_SW_House.empty()) {
        const std::string caminho = platform::CaminhoAplicacao("logoClient.png");
        std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
        f << TSrvDfeBase64::Decode64(t.logo_SW_House);
    }
    return resultado;
}

void TGerenciadorRequisicao::RequisicaoRegistraResumo(const std::string& IP,
                                                      const std::string& Req) {
    FRepoRegistro->RegistraResumo(IP, Req);
}

}  // namespace service
