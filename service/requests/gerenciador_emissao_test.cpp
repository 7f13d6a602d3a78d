// The emission core with the test family: outcomes stored, follow-ups by
// outcome, rejections and missing outcomes; and the component helpers
// (certificate check, SAT link signature, e-mail component, GTIN lookup).
#include "service/requests/gerenciador_emissao.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <iterator>
#include <map>

#include "platform/http/servidor_teste.h"
#include "platform/util/caminhos.h"
#include "service/core/pasta_teste.h"
#include "service/repositories/repositorio_certificados.h"
#include "service/repositories/repositorio_parametros.h"
#include "service/requests/familia_teste.h"
#include "service/requests/processamento_documento.h"
#include "service/text/srv_dfe_base64.h"
#include "tests/support/pki_teste.h"
#include "tests/support/servidor_smtp.h"

namespace service {
namespace {

using teste::Ocorrencias;
using teste::Roteiro;
using teste::Tag;

using teste::kEmitente;

using Emissao = teste::AmbienteFamilia;

// Runs the whole core once per case and checks four results together: the stored statuses, the
// print and e-mail calls recorded by the test family, the notifications received over HTTP, and
// the components handed to the follow-ups.
TEST_F(Emissao, SeguimentosPorDesfecho) {
    teste::ReceptorNotificacao receptor;
    // The fields from `desfecho` to `email` set the case up: scripted answer, action, emission
    // type, and whether the row has a printer and an address. The rest is expected. With printer
    // and address both given, a false `imprime` or `enviaEmail` shows that the outcome, emission
    // type or action held the follow-up back, not the row's settings.
    struct Caso {
        const char* desfecho;
        tAcao acao;
        const char* tipoEmissao;
        bool impressora;
        bool email;
        bool imprime, notifica, enviaEmail;
        const char* statusSefaz;
    } casos[] = {
        {"autorizado", tAcao::taEnvio, "NORMAL", true, true, true, true, true, "AUTORIZADO"},
        {"autorizado", tAcao::taEnvio, "SVCAN", true, true, true, true, true, "AUTORIZADO"},
        {"autorizado", tAcao::taEnvio, "SVCRS", true, false, true, true, false, "AUTORIZADO"},
        // Issued offline: printed then, not again at its authorisation; mailed now.
        {"offline", tAcao::taEnvio, "OFFLINE", true, true, true, true, false, "AUTORIZADO-OFF"},
        {"autorizado", tAcao::taEnvio, "OFFLINE", true, true, false, false, true, "AUTORIZADO"},
        {"autorizado", tAcao::taEnvio, "NORMAL", false, true, false, true, true, "AUTORIZADO"},
        {"cancelado", tAcao::taCancelamento, "NORMAL", true, true, true, true, true, "CANCELADO"},
        {"denegado-emit", tAcao::taEnvio, "NORMAL", true, true, true, true, false, "DENEGADOEMIT"},
        {"denegado-dest", tAcao::taEnvio, "NORMAL", true, true, true, true, false, "DENEGADODEST"},
        {"corrigido", tAcao::taCartaCorrecao, "NORMAL", true, true, true, true, false, "CORRIGIDO"},
        {"encerrado", tAcao::taEncerramento, "NORMAL", true, true, true, true, false, "ENCERRADO"},
        {"inutilizado", tAcao::taInutilizacao, "NORMAL", true, true, false, false, false,
         "INUTILIZADO"},
        {"atraso", tAcao::taEnvio, "NORMAL", true, true, false, false, false, "ATRASO-SEFAZ"},
        // A resynchronisation notifies, but never prints or mails.
        {"autorizado", tAcao::taSincronizaSefaz, "NORMAL", true, true, false, true, false,
         "AUTORIZADO"},
        {"cancelado", tAcao::taSincronizaSefaz, "NORMAL", true, true, false, true, false,
         "CANCELADO"},
    };
    // Numbers the rows so that each case has its own query id. The trace is built before the
    // increment, so trace #0 belongs to row "M1".
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.desfecho) + " " + c.tipoEmissao + " #" + std::to_string(n));
        auto g = Gerenciador();
        // An empty printer or address switches that follow-up off for the row. The receiver's URL
        // is given in every case, so a case without a notification is decided by its outcome.
        auto doc =
            LinhaRegistrada(*g, "M" + std::to_string(++n), c.tipoEmissao, c.impressora ? "PDF" : "",
                            c.email ? "cliente@exemplo.com.br" : "", receptor.Url());
        const int id = doc->DadosDoc.front()->id_Controle;
        // Copied into a string that the lambda captures by value, because the script is shared
        // state that outlives this iteration.
        const std::string tipo = c.desfecho;
        // Drops the calls recorded by the row's set-up and by the previous case; the exact counts
        // below depend on it.
        Roteiro().Limpar();
        Roteiro().resultado = [tipo](const std::string&) { return teste::DesfechoTeste(tipo); };
        // The receiver serves all the cases and keeps what it got, so a case's notifications are
        // counted as the growth from here.
        const auto antes = receptor.Recebidas().size();

        g->gerenciadorEmissao->GerenciaPadrao(*doc, c.acao, true);

        auto linha = Linha(id);
        ASSERT_TRUE(linha);
        // Even the undecided "atraso" answer ends the processing with "F". That the document is
        // still open shows in STATUS_SEFAZ alone.
        EXPECT_EQ(linha->Texto("STATUS_PROCESSAMENTO"), "F");
        EXPECT_EQ(linha->Texto("STATUS_SEFAZ"), c.statusSefaz);
        const auto impressoes = Roteiro().Chamadas("Imprimir");
        const auto emails = Roteiro().Chamadas("EnviarEmail");
        EXPECT_EQ(impressoes.size(), c.imprime ? 1u : 0u);
        EXPECT_EQ(emails.size(), c.enviaEmail ? 1u : 0u);
        EXPECT_EQ(receptor.Recebidas().size() - antes, c.notifica ? 1u : 0u);

        // The follow-ups get the very components the transmission used.
        const auto danfes = Roteiro().Chamadas("RetornaFDKDanfeConfigurado");
        // The printout component is configured once for every action but the voiding, even where
        // nothing gets printed, as with the "atraso" answer or a row without a printer. It is
        // built before the outcome is known.
        EXPECT_EQ(danfes.size(), c.acao == tAcao::taInutilizacao ? 0u : 1u);
        // The last branch stands for taSincronizaSefaz. An action added to the cases needs its own
        // branch here, or its transmission would be looked up under the query's name.
        const auto transmissoes =
            Roteiro().Chamadas(c.acao == tAcao::taEnvio           ? "autorizar"
                               : c.acao == tAcao::taCancelamento  ? "Cancelar"
                               : c.acao == tAcao::taInutilizacao  ? "Inutilizar"
                               : c.acao == tAcao::taCartaCorrecao ? "CartadeCorrecao"
                               : c.acao == tAcao::taEncerramento  ? "Encerramento"
                                                                  : "ConsultaDocumentoSefaz");
        // Stops the test before `transmissoes[0]` is read, and shows that one run transmits once.
        ASSERT_EQ(transmissoes.size(), 1u);
        // Compares addresses, not contents: a follow-up that built an equal component of its own
        // would fail. Where no print is expected the list is empty and the loop does nothing.
        for (const auto& f : impressoes) {
            EXPECT_EQ(f.componente, transmissoes[0].componente);
            EXPECT_EQ(f.danfe, transmissoes[0].danfe);
        }
        for (const auto& f : emails) EXPECT_EQ(f.componente, transmissoes[0].componente);
    }
    // What the client receives: the query answer of its row.
    const auto recebidas = receptor.Recebidas();
    // The first case notifies, so the first message received is that of row "M1"; the checks below
    // rely on that order of the cases.
    ASSERT_FALSE(recebidas.empty());
    EXPECT_EQ(Tag(recebidas.front().corpo, "situacao"), "AUTORIZADO");
    EXPECT_EQ(Tag(recebidas.front().corpo, "id_consulta"), "M1");
    EXPECT_EQ(recebidas.front().tipo, "application/xml; charset=UTF-8");
    EXPECT_EQ(recebidas.front().agente, "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(recebidas.front().codificacao, "utf-8");
}

// Every dispatcher reads one table: which transmitter operation an action
// runs, whether the printout component is built for it, whether it is a
// query, and how a delayed row of it is settled.
TEST(AcoesDaEmissao, TabelaDeOperacoes) {
    // The flags expected of the table entry. The voiding stands apart in two of them: it gets no
    // printout component, and a delayed row of it is not settled by a query. Only the
    // synchronisation is itself a query.
    struct Caso {
        tAcao acao;
        const char* operacao;
        bool comImpressao, consulta, resolvidaPorConsulta;
    } casos[] = {
        {tAcao::taEnvio, "autorizar", true, false, true},
        {tAcao::taCancelamento, "Cancelar", true, false, true},
        {tAcao::taInutilizacao, "Inutilizar", false, false, false},
        {tAcao::taCartaCorrecao, "CartadeCorrecao", true, false, true},
        {tAcao::taEncerramento, "Encerramento", true, false, true},
        {tAcao::taSincronizaSefaz, "ConsultaDocumentoSefaz", true, true, true},
    };
    // The send alone hands on the duplicate handling.
    struct Transmissor : teste::TransmissorTeste {
        // Keeps the flag that `autorizar` received, then lets the base class record the call and
        // give the scripted answer. The other operations have no such parameter, so it stays false
        // for them.
        bool duplicidade = false;
        std::unique_ptr<TRespostaTransmissao> autorizar(TDocumentoFiscalXML& d, ComponenteFDK* c,
                                                        ComponenteFDK* p, bool dup) override {
            duplicidade = dup;
            return TransmissorTeste::autorizar(d, c, p, dup);
        }
    };
    // An empty record is enough, since the table entry just passes it on to the transmitter. The
    // two components serve as addresses to recognise in the recorded call.
    TDocumentoFiscalXML doc;
    teste::ComponenteFamiliaTeste componente("dfe"), danfe("danfe");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.operacao);
        // An action outside the table gives null, hence the assertion before the entry is read.
        const OperacaoAcao* o = OperacaoDaAcao(c.acao);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->acao, c.acao);
        EXPECT_STREQ(o->operacao, c.operacao);
        EXPECT_EQ(o->comImpressao, c.comImpressao);
        EXPECT_EQ(o->consulta, c.consulta);
        EXPECT_EQ(o->resolvidaPorConsulta, c.resolvidaPorConsulta);

        Roteiro().Limpar();
        Roteiro().resultado = [](const std::string&) { return teste::DesfechoTeste("autorizado"); };
        Transmissor t;
        // The duplicate flag is passed as true for all six actions, so the check on
        // `t.duplicidade` below tells apart the operation that forwards it from those that drop
        // it.
        auto r = o->transmitir(t, doc, &componente, &danfe, true);
        // The cast gives null both for no answer and for an answer of another type, so this one
        // check covers the two.
        EXPECT_NE(dynamic_cast<TRTAutorizacaoAutorizado*>(r.get()), nullptr);
        ASSERT_EQ(Roteiro().chamadas.size(), 1u);
        const auto& chamada = Roteiro().chamadas.front();
        EXPECT_EQ(chamada.operacao, c.operacao);
        EXPECT_EQ(chamada.componente, &componente);
        // The voiding takes no printout component.
        EXPECT_EQ(chamada.danfe, c.comImpressao ? &danfe : nullptr);
        EXPECT_EQ(t.duplicidade, c.acao == tAcao::taEnvio);
    }
    // This test has no fixture, so it empties the shared script itself; the last recorded call
    // still holds the addresses of the local components.
    Roteiro().Limpar();
    // A family without the closing answers as for any missing operation.
    teste::TransmissorVazio semEncerramento;
    EXPECT_THROW(OperacaoDaAcao(tAcao::taEncerramento)
                     ->transmitir(semEncerramento, doc, &componente, &danfe, false),
                 AbstractError);

    // No other action is a transmitter operation: the loops' modes, the
    // requests answered without queueing, the downloads.
    for (int a = static_cast<int>(tAcao::taDesconhecida);
         a <= static_cast<int>(tAcao::taConsultaGtin); ++a) {
        // The sweep casts plain integers, so it covers the enumerators between the two bounds. An
        // action placed after taConsultaGtin would escape it until the upper bound is moved.
        const auto acao = static_cast<tAcao>(a);
        // Ties the table to the list above in both directions: a listed action without an entry
        // fails, and so does an entry for an action that is not listed.
        const bool naTabela = std::any_of(std::begin(casos), std::end(casos),
                                          [&](const Caso& c) { return c.acao == acao; });
        EXPECT_EQ(OperacaoDaAcao(acao) != nullptr, naTabela) << AcaoDocFiscalparaString(acao);
    }
}

// Only a decided answer changes a stored outcome: an undecided send leaves
// the row to the delay loop (or in the contingency selection), and a
// synchronisation's failure or refusal is never stored over the row.
TEST_F(Emissao, SoRespostaDecididaMudaODesfecho) {
    // For example, an authorised row whose synchronisation answers "atraso" must still read
    // "AUTORIZADO", while a delayed row whose synchronisation answers "autorizado" moves to
    // "AUTORIZADO". For a row just received, an undecided send is what first gives it
    // "ATRASO-SEFAZ".
    struct Caso {
        const char* antes;  // the row's outcome; "" for a row just received
        tAcao acao;
        const char* resposta;
        const char* statusSefaz;
    } casos[] = {
        {"autorizado", tAcao::taSincronizaSefaz, "atraso", "AUTORIZADO"},
        {"autorizado", tAcao::taSincronizaSefaz, "negada", "AUTORIZADO"},
        {"cancelado", tAcao::taSincronizaSefaz, "atraso", "CANCELADO"},
        {"atraso", tAcao::taSincronizaSefaz, "atraso", "ATRASO-SEFAZ"},
        {"atraso", tAcao::taSincronizaSefaz, "autorizado", "AUTORIZADO"},
        {"atraso", tAcao::taEnvio, "atraso", "ATRASO-SEFAZ"},
        {"offline", tAcao::taEnvio, "atraso", "AUTORIZADO-OFF"},
        {"", tAcao::taEnvio, "atraso", "ATRASO-SEFAZ"},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.antes) + " -> " + c.resposta + " #" + std::to_string(n));
        auto g = Gerenciador();
        const std::string id = "D" + std::to_string(++n);
        // The earlier outcome has to come from an action that can produce it: "cancelado" from a
        // cancellation, the others from a send.
        const tAcao acaoAntes =
            std::string(c.antes) == "cancelado" ? tAcao::taCancelamento : tAcao::taEnvio;
        // An empty `antes` takes the second branch, where the row is registered but not processed.
        // The record returned there is freed at the end of the statement; only its row id is kept.
        const int linha = *c.antes ? LinhaProcessada(*g, id, c.antes, acaoAntes)
                                   : LinhaRegistrada(*g, id)->DadosDoc.front()->id_Controle;
        // Sets STATUS_PROCESSAMENTO to "I". A case that still shows "I" at the end proves that the
        // core wrote no new processing status; one that shows "F" was finished by it.
        g->RepoNotas().registrarInicioProcessamento(linha);  // as the loops mark it
        // Loaded after the set-up and the mark, so the core works on the row as it is stored now
        // and not on an earlier record.
        auto doc = g->RepoNotas().GetDocFiscalBD(linha);
        const std::string resposta = c.resposta;
        // Scripted after the row got its earlier outcome, so that this answer serves the operation
        // under test and not the set-up.
        Roteiro().resultado = [resposta](const std::string&) {
            return teste::DesfechoTeste(resposta);
        };
        g->gerenciadorEmissao->GerenciaPadrao(*doc, c.acao, true);
        auto l = Linha(linha);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->Texto("STATUS_SEFAZ"), c.statusSefaz);
        // A client's synchronisation does not mark the row; the loops' rows end "F".
        EXPECT_EQ(l->Texto("STATUS_PROCESSAMENTO"),
                  c.acao == tAcao::taSincronizaSefaz && std::string(c.resposta) != "autorizado" &&
                          std::string(c.antes) != "atraso"
                      ? "I"
                      : "F");
    }
}

// The delay loop: a query that finds nothing for a send sends it again; a
// client asking while a worker holds the row is told so, and the row is
// left alone.
TEST_F(Emissao, AtrasoResolvidoPelaConsultaEClienteSoOuve) {
    auto g = Gerenciador();
    const int id = LinhaProcessada(*g, "A1", "atraso");
    g->RepoNotas().registrarInicioProcessamento(id);
    // Answers by operation: the query is refused and the send authorised. An authorised row at the
    // end can therefore come only from the second step.
    Roteiro().resultado = [](const std::string& op) {
        return teste::DesfechoTeste(op == "ConsultaDocumentoSefaz" ? "negada" : "autorizado");
    };
    // Follows the row through both steps: the query answers "negada", which for a delayed send
    // means the authority does not have the document, so `autorizar` runs and its answer is
    // stored.
    BuscaDadosResolver(*g, id);
    EXPECT_EQ(Roteiro().Chamadas("ConsultaDocumentoSefaz").size(), 1u);
    EXPECT_EQ(Roteiro().Chamadas("autorizar").size(), 1u);
    EXPECT_EQ(Linha(id)->Texto("STATUS_SEFAZ"), "AUTORIZADO");

    // A local failure on a delayed row decides nothing: it stays delayed.
    Roteiro().Limpar();
    const int falha = LinhaProcessada(*g, "A3", "atraso");
    g->RepoNotas().registrarInicioProcessamento(falha);
    // The return type is written out because a body that only throws would be deduced as void,
    // which the script's function type does not accept.
    Roteiro().resultado = [](const std::string&) -> std::unique_ptr<TRespostaTransmissao> {
        throw std::runtime_error("Falha ao carregar o certificado");
    };
    // Called without a guard: the failure has to be handled inside, since an exception leaving it
    // would fail the test. The checks below show that the processing is closed with "F" while the
    // delay stays.
    BuscaDadosResolver(*g, falha);
    EXPECT_EQ(Linha(falha)->Texto("STATUS_PROCESSAMENTO"), "F");
    EXPECT_EQ(Linha(falha)->Texto("STATUS_SEFAZ"), "ATRASO-SEFAZ");

    Roteiro().Limpar();
    const int outro = LinhaProcessada(*g, "A2", "atraso");
    // This mark is what makes the row count as held by a worker; the client's request below meets
    // it in state "I".
    g->RepoNotas().registrarInicioProcessamento(outro);
    // The client names the row by issuer CNPJ and query id and goes through the request manager,
    // so the state check under test comes ahead of the emission core.
    const std::string r = g->RequisicaoSincronizaSefaz(
        teste::kSH, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsultasefaz><cnpj>" +
                        std::string(kEmitente) +
                        "</cnpj><id_consulta>A2</id_consulta></docconsultasefaz>");
    EXPECT_NE(r.find("O Documento solicitado está sendo processado. Aguarde"), std::string::npos)
        << r;
    EXPECT_TRUE(Roteiro().Chamadas("ConsultaDocumentoSefaz").empty());
    // Still "I": the request did not end the processing that belongs to the worker.
    EXPECT_EQ(Linha(outro)->Texto("STATUS_PROCESSAMENTO"), "I");
    EXPECT_EQ(Linha(outro)->Texto("STATUS_SEFAZ"), "ATRASO-SEFAZ");
}

// Takes the follow-up all the way: the settings are stored through the client request, and the
// message is read back from a local SMTP server instead of from the recorded calls.
TEST_F(Emissao, EmailDoSeguimentoChegaAoServidor) {
    testes::ServidorSmtpTeste smtp;
    auto g = Gerenciador();
    const std::string config =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><configemail><cnpj>" + std::string(kEmitente) +
        "</cnpj><tipo>NFE</tipo><servidor>127.0.0.1</servidor><porta>" +
        std::to_string(smtp.Porta()) +
        "</porta><remetente>Loja</remetente><email_conta>notas@loja.com.br</email_conta>"
        "<usuario>notas@loja.com.br</usuario><senha>x</senha><assunto_autorizacao>Nota autorizada"
        "</assunto_autorizacao><mensagem_autorizacao>Segue a nota</mensagem_autorizacao>"
        "<assunto_cancelamento>C</assunto_cancelamento><mensagem_cancelamento>C"
        "</mensagem_cancelamento><utilizassl>N</utilizassl><utilizatls>N</utilizatls>"
        "<assinatura>Loja</assinatura></configemail>";
    // The settings must be stored before the authorisation, because the e-mail follow-up runs
    // inside `autorizar`. Without them there is no server to reach, so the test stops here.
    ASSERT_EQ(Tag(g->RequisicaoConfigEmail(teste::kSH, config), "situacao"), "SUCESSO");
    // No printer is given, which leaves the e-mail as the follow-up that uses the components.
    auto doc = LinhaRegistrada(*g, "EM1", "NORMAL", "", "cliente@destino.com.br");
    // Makes the test family send through the mail component; other tests here only count the call.
    Roteiro().emailReal = true;
    Roteiro().resultado = [](const std::string&) { return teste::DesfechoTeste("autorizado"); };
    g->gerenciadorEmissao->autorizar(*doc, true);

    const auto mensagens = smtp.Mensagens();
    ASSERT_EQ(mensagens.size(), 1u);
    // The authorisation texts were chosen: the cancellation subject in the same settings is "C".
    EXPECT_EQ(mensagens[0]["subject"], "Nota autorizada");
    EXPECT_EQ(mensagens[0]["rcpt_tos"][0], "cliente@destino.com.br");
}

// The outcome is stored before the follow-ups run, and each follow-up fails on its own. A printer
// error must reach neither the caller nor the stored status, and the e-mail that comes after the
// print still goes out.
TEST_F(Emissao, FalhaAoImprimirNaoMudaODesfechoNemImpedeOEmail) {
    auto g = Gerenciador();
    auto doc = LinhaRegistrada(*g, "F1", "NORMAL", "Caixa 1", "cliente@destino.com.br");
    Roteiro().resultado = [](const std::string&) { return teste::DesfechoTeste("autorizado"); };
    Roteiro().impressao = []() -> std::unique_ptr<TRespostaImpressao> {
        throw std::runtime_error("Impressora Caixa 1 não encontrada");
    };
    // Exceptions of the transmission do leave `autorizar`; one thrown while printing must not.
    EXPECT_NO_THROW(g->gerenciadorEmissao->autorizar(*doc, true));
    EXPECT_EQ(Linha(doc->DadosDoc.front()->id_Controle)->Texto("STATUS_SEFAZ"), "AUTORIZADO");
    EXPECT_EQ(Roteiro().Chamadas("EnviarEmail").size(), 1u);
}

TEST_F(Emissao, RejeicaoFicaComoUnicoErroDeValidacao) {
    auto g = Gerenciador();
    // Printer and address are both set, so the two empty call lists at the end are due to the
    // rejection.
    auto doc = LinhaRegistrada(*g, "R1", "NORMAL", "PDF", "cliente@exemplo.com.br");
    Roteiro().resultado = [](const std::string&) {
        // A refusal is a normal answer object, not an exception: the authority's code, reason, XML
        // and time travel in it to the stored reply.
        auto r = std::make_unique<TRTAutorizacaoNegada>();
        r->codErro = "539";
        r->motivo = "Rejeição: Duplicidade de NF-e";
        r->xmlErro = "<retEnviNFe><cStat>539</cStat></retEnviNFe>";
        r->dhRejeicao = platform::EncodeDateTime(2024, 5, 10, 11, 0, 0);
        return r;
    };
    g->gerenciadorEmissao->autorizar(*doc, true);

    auto linha = Linha(doc->DadosDoc.front()->id_Controle);
    ASSERT_TRUE(linha);
    EXPECT_EQ(linha->Texto("STATUS_PROCESSAMENTO"), "F");
    EXPECT_EQ(linha->Texto("STATUS_SEFAZ"), "REJEITADO");
    const std::string retorno = linha->Texto("RETORNO_PROCESSAMENTO");
    // A single entry: the refusal is stored as one validation error, with `codErro` as its
    // "codmensagem".
    EXPECT_EQ(Ocorrencias(retorno, "<erro>"), 1) << retorno;
    EXPECT_EQ(Tag(retorno, "codmensagem"), "539");
    EXPECT_NE(retorno.find("Rejeição: Duplicidade de NF-e"), std::string::npos);
    // The authority's XML is found with its tags as they were, so it is stored without turning the
    // angle brackets into entities.
    EXPECT_NE(retorno.find("<cStat>539</cStat>"), std::string::npos) << retorno;
    EXPECT_TRUE(Roteiro().Chamadas("Imprimir").empty());
    EXPECT_TRUE(Roteiro().Chamadas("EnviarEmail").empty());
}

TEST_F(Emissao, ErroDeValidacaoNaoTransmite) {
    auto g = Gerenciador();
    auto doc = LinhaRegistrada(*g, "V1");
    // A single validation error is enough to stop the run. Its fourth argument is the field name
    // that comes back in the "campo" tag.
    Roteiro().errosValidacao = {TErroValidacao(1.0, "225", "Falha no Schema", "xNome", "emit")};
    g->gerenciadorEmissao->autorizar(*doc, true);

    auto linha = Linha(doc->DadosDoc.front()->id_Controle);
    EXPECT_EQ(linha->Texto("STATUS_SEFAZ"), "REJEITADO");
    EXPECT_EQ(Tag(linha->Texto("RETORNO_PROCESSAMENTO"), "campo"), "xNome");
    // Nothing was sent and no printout component was configured: preparation ends at the failed
    // validation, before that component is built.
    EXPECT_TRUE(Roteiro().Chamadas("autorizar").empty());
    EXPECT_TRUE(Roteiro().Chamadas("RetornaFDKDanfeConfigurado").empty());
}

TEST_F(Emissao, FamiliaSemDesfechoDeixaErroGuardado) {
    auto g = Gerenciador();
    auto doc = LinhaRegistrada(*g, "S1");
    // The lambda yields a null pointer, which converts to an empty answer: the family ran the
    // operation but gave no outcome.
    Roteiro().resultado = [](const std::string&) { return nullptr; };
    EXPECT_NO_THROW(g->gerenciadorEmissao->CartadeCorrecao(*doc));

    auto linha = Linha(doc->DadosDoc.front()->id_Controle);
    EXPECT_EQ(linha->Texto("STATUS_PROCESSAMENTO"), "F");
    // The row is closed with an error of its own instead of staying in processing, and the caller
    // sees no exception.
    EXPECT_EQ(linha->Texto("STATUS_SEFAZ"), "REJEITADO");
    EXPECT_NE(linha->Texto("RETORNO_PROCESSAMENTO").find(kMsgSemRetornoEmissor), std::string::npos);
}

// All the operations run on one row and one manager, so this also shows that the calls do not
// depend on state left by the one before.
TEST_F(Emissao, CadaOperacaoChegaAoTransmissorDaFamilia) {
    auto g = Gerenciador();
    auto doc = LinhaRegistrada(*g, "O1");
    auto& e = *g->gerenciadorEmissao;
    // An undecided answer starts no follow-up. The single "Imprimir" and the single "EnviarEmail"
    // counted below are therefore those of the two direct calls.
    Roteiro().resultado = [](const std::string&) { return teste::DesfechoTeste("atraso"); };
    e.autorizar(*doc, true);
    e.cancelar(*doc);
    e.Inutilizar(*doc);
    e.CartadeCorrecao(*doc);
    e.Encerrar(*doc);
    e.SincronizarDocSefaz(*doc);
    EXPECT_NE(e.ConsultaStatusAutorizador(*doc), nullptr);
    EXPECT_NE(e.ConfiguraSat(*doc), nullptr);
    EXPECT_NE(e.ConsultaMDFeNaoEncerrados(*doc), nullptr);
    EXPECT_NE(e.Imprimir(*doc, nullptr, nullptr), nullptr);
    EXPECT_NE(e.EnviarEmail(*doc, nullptr, nullptr), nullptr);
    for (const char* op : {"autorizar", "Cancelar", "Inutilizar", "CartadeCorrecao", "Encerramento",
                           "ConsultaDocumentoSefaz", "ConsultaStatusAutorizador", "ConfiguraSAT",
                           "ConsultaNaoEncerrados", "Imprimir", "EnviarEmail"})
        EXPECT_EQ(Roteiro().Chamadas(op).size(), 1u) << op;
    // Without components given, printing and e-mail build their own.
    EXPECT_NE(Roteiro().Chamadas("Imprimir")[0].danfe, nullptr);
    // This query runs with the document component alone; no printout component is built for it.
    EXPECT_EQ(Roteiro().Chamadas("ConsultaNaoEncerrados")[0].danfe, nullptr);
}

TEST_F(Emissao, TipoSemFamiliaNaoEImplementado) {
    auto g = Gerenciador();
    // A record that was not stored is enough, because the lookup of the family fails before any
    // row is touched.
    TDocumentoFiscalXML doc;
    doc.tipo = TTipoDocumentoFiscal::tdfCTe;
    try {
        g->gerenciadorEmissao->autorizar(doc, true);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Não implementado");
    }
}

// --- component helpers ----------------------------------------------------

using teste::Base64Teste;
using teste::NovoPfx;
using teste::Pfx;

// Certificates held in memory. Unlike a stub that returns an empty certificate, a pair without an
// entry throws, so a test with an empty repository also proves that no certificate was asked for.
class RepoCertsTeste : public TRepositorioCertificados {
  public:
    // Keyed by software house first and holder second. The software house's own certificate sits
    // under its CNPJ twice.
    std::map<std::pair<std::string, std::string>, TDadosCertificadoDfe> certs;
    std::unique_ptr<TDadosCertificadoDfe> dadosCertificado(const std::string& sh,
                                                           const std::string& cnpj) override {
        auto it = certs.find({sh, cnpj});
        if (it == certs.end())
            throw std::runtime_error("Não existe Certificado informado para este CNPJ");
        // Hands out a copy that the caller owns; the entry in the map can be replaced between
        // calls.
        return std::make_unique<TDadosCertificadoDfe>(it->second);
    }
    bool ChecaSenhaCert(const std::string&, const std::string&, const std::string&) override {
        return false;
    }
};

TEST(ValidadeCertificado, ChecaRaizDoCnpjEValidade) {
    // Here the CNPJ follows the colon in the common name. `porSan` below has none there and
    // carries it in the subject alternative name, so both places must be read.
    const Pfx bom = NovoPfx("EMPRESA TESTE LTDA:11222333000181", "1234");
    const Pfx vencido = NovoPfx("EMPRESA TESTE LTDA:11222333000181", "1234", -1);
    const Pfx porSan =
        NovoPfx("EMPRESA TESTE LTDA", "1234", 30, "otherName:2.16.76.1.3.3;UTF8:11222333000181");
    // The expired certificate ended one day ago, and the message quotes that date as
    // day/month/year.
    const std::string ontem = platform::FormatDateTime("dd/mm/yyyy", platform::Now() - 1.0);
    // The company is compared by the first eight digits of the CNPJ: 11222333000181 and
    // 11222333000262 share 11222333 and pass with the same certificate, while 99888777000166 has
    // another root and is refused.
    struct Caso {
        const Pfx* pfx;
        std::string dados;  // when no pfx
        const char* senha;
        const char* cnpj;
        std::string erro;  // "" accepted
    } casos[] = {
        {&bom, "", "1234", "11222333000181", ""},
        {&bom, "", "1234", "11222333000262", ""},  // another branch of the same company
        {&porSan, "", "1234", "11222333000181", ""},
        {&bom, "", "1234", "99888777000166", "CNPJ do certificado diferente do informado"},
        {&vencido, "", "1234", "11222333000181",
         "O Certificado Digital está fora da data de Validade. Data de Validade:" + ontem},
        {&bom, "", "errada", "11222333000181",
         "PFXDataToCertContextWinApi: Senha informada está errada"},
    };
    for (const auto& c : casos) {
        TDocumentoFiscalXML doc;
        doc.cnpj = c.cnpj;
        doc.DadosCertificado = c.pfx ? Base64Teste(c.pfx->bytes) : Base64Teste(c.dados);
        doc.SenhaCertificado = c.senha;
        // A wrong password or an expired certificate does not throw here: the call returns and the
        // reason is left in the record.
        const platform::TDateTime validade = RetornaDataValidadeCertificado(doc);
        EXPECT_EQ(doc.DadosDoc.front()->erro, c.erro) << c.cnpj;
        if (c.erro.empty()) {
            // An accepted certificate returns its own expiry. The test certificates last 30 days,
            // and a day on either side leaves room for the time between issue and check.
            EXPECT_GT(validade, platform::Now() + 29);
            EXPECT_LT(validade, platform::Now() + 31);
        } else {
            EXPECT_EQ(validade, 0);
        }
    }
}

// A certificate named by its serial number is read from the PKCS#11 token.
TEST(ValidadeCertificado, NumeroDeSerieNoToken) {
    // The token and its certificate belong to a shared instance. The environment variable set next
    // names the PKCS#11 module and must be in place before the first check.
    const auto& pki = testes::PkiTeste::Instancia();
    ::setenv("TOVRIN_MODULO_PKCS11", pki.token.modulo.c_str(), 1);
    struct Caso {
        std::string serie, pin, cnpj, erro;
    } casos[] = {
        {pki.token.cert.numeroSerie, pki.token.pin, "11222333000181", ""},
        {pki.token.cert.numeroSerie, pki.token.pin, "99888777000166",
         "CNPJ do certificado diferente do informado"},
        {"0BADC0DE", pki.token.pin, "11222333000181",
         "Certificado Série: \"0BADC0DE\", não encontrado!"},
    };
    for (const auto& c : casos) {
        TDocumentoFiscalXML doc;
        doc.cnpj = c.cnpj;
        // The serial number travels in the field that otherwise carries the certificate file,
        // Base64 included, and the PIN takes the place of the password. The content decides where
        // the certificate is read from.
        doc.DadosCertificado = Base64Teste(c.serie);
        doc.SenhaCertificado = c.pin;
        const platform::TDateTime validade = RetornaDataValidadeCertificado(doc);
        EXPECT_EQ(doc.DadosDoc.front()->erro, c.erro) << c.serie;
        if (c.erro.empty()) {
            EXPECT_GT(validade, platform::Now() + 300);
        }
    }
}

TEST(CodVinculacaoSat, TextosFixosEAssinaturaDaSoftwareHouse) {
    RepoCertsTeste repo;
    // The emulator's text is 344 characters, the Base64 length of a 2048-bit RSA signature: 256
    // bytes make 86 groups of 4. The repository is still empty and would throw, so the fixed texts
    // are given without a certificate.
    EXPECT_EQ(GeraCodVinculacaoSat("16716114000172", kEmitente, TModelosSat::tmsEmulador, repo),
              std::string(344, 'a'));
    for (auto m : {TModelosSat::tmsElginLinkerIIDev, TModelosSat::tmsDarumaDS_100IDev,
                   TModelosSat::tmsDimepDev, TModelosSat::tmsControlIDSATIDDev})
        EXPECT_EQ(GeraCodVinculacaoSat("1", "2", m, repo),
                  "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT");
    EXPECT_EQ(GeraCodVinculacaoSat("1", "2", TModelosSat::tmsMFeDev, repo),
              "CODIGO DE VINCULACAO AC DO MFE-CFE");

    // Any other model: the software house's own certificate signs both CNPJs.
    EXPECT_THROW(
        GeraCodVinculacaoSat("99888777000166", kEmitente, TModelosSat::tmsElginSmart, repo),
        std::runtime_error);
    const Pfx sh = NovoPfx("SOFTWARE HOUSE:99888777000166", "s3nha");
    // Both halves of the key are the software house: it signs with its own certificate, not with
    // the issuer's.
    repo.certs[{"99888777000166", "99888777000166"}] = {sh.bytes, "", "", "s3nha",
                                                        TTipoCertificado::tcA1};
    // The issuer's CNPJ is given with punctuation on purpose. The signature below is verified over
    // digits alone, so it fits only if the dots, slash and hyphen were removed first.
    const std::string assinatura = GeraCodVinculacaoSat("99888777000166", "11.222.333/0001-81",
                                                        TModelosSat::tmsElginSmart, repo);
    const std::string bytes = TSrvDfeBase64::Decode64(assinatura);
    EXPECT_EQ(bytes.size(), 256u);  // RSA 2048
    // Fourteen digits of the software house followed by fourteen of the issuer, with nothing
    // between them. Swapping the two or adding a separator would break the signature.
    const std::string dados = "9988877700016611222333000181";
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Verification uses the key generated with the certificate, so the result does not rest on the
    // code that signed. OpenSSL returns 1 for a match; other values mean a mismatch or an error.
    ASSERT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, sh.chave.get()), 1);
    EXPECT_EQ(
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         reinterpret_cast<const unsigned char*>(dados.data()), dados.size()),
        1);
    EVP_MD_CTX_free(ctx);
}

class ParametrosTeste : public TRepositorioParametros {
  public:
    // Loads nothing: the helper has to work from the parameters already in the repository, which
    // here come from `Com`.
    void BuscaDadosParametro(const std::string&, const std::string&, TTipoDocumentoFiscal,
                             const std::string&, const std::string&) override {}
    // Appends without looking for the name, so a repeated name leaves two entries in their order
    // of arrival; a check below depends on that.
    void Com(const std::string& nome, const std::string& valor) {
        TDadosParametroDfe p;
        p.grupo = "CONFIG_EMAIL";
        p.nome_param = nome;
        p.valor_param = valor;
        vParametros.push_back(p);
    }
};

TEST(EmailConfigurado, CamposDosParametros) {
    ParametrosTeste vazio;
    // With no parameters loaded the answer is null, so a caller has to test it before use.
    EXPECT_EQ(RetornaFDKMailConfigurado(vazio), nullptr);

    ParametrosTeste p;
    p.Com("SERVIDOR", "smtp.exemplo.com.br");
    p.Com("PORTA", "587");
    p.Com("USUARIO", "envio@exemplo.com.br");
    p.Com("SENHA", "segredo");
    // Present but empty, which counts as no account address and makes the sender fall back to the
    // user name.
    p.Com("EMAIL_CONTA", "");
    p.Com("REMETENTE", "Loja Exemplo");
    p.Com("UTILIZASSL", "N");
    p.Com("UTILIZATLS", "S");
    auto m = RetornaFDKMailConfigurado(p);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Host, "smtp.exemplo.com.br");
    EXPECT_EQ(m->Port, 587);
    EXPECT_EQ(m->Username, "envio@exemplo.com.br");
    EXPECT_EQ(m->Password, "segredo");
    EXPECT_EQ(m->From, "envio@exemplo.com.br");  // no account address: the user name
    EXPECT_EQ(m->FromName, "Loja Exemplo");
    EXPECT_FALSE(m->SetSSL);
    EXPECT_TRUE(m->SetTLS);
    EXPECT_TRUE(m->IsHTML);
    EXPECT_FALSE(m->ReadingConfirmation);

    p.Com("EMAIL_CONTA", "conta@exemplo.com.br");  // the first of a name counts
    // The empty EMAIL_CONTA added earlier is the one found, so the later address is ignored and
    // the user name stays the sender.
    EXPECT_EQ(RetornaFDKMailConfigurado(p)->From, "envio@exemplo.com.br");
    ParametrosTeste q;
    // With an account address given, the sender comes from it and no user name is needed.
    q.Com("EMAIL_CONTA", "conta@exemplo.com.br");
    q.Com("UTILIZASSL", "S");
    q.Com("PORTA", "x");
    auto m2 = RetornaFDKMailConfigurado(q);
    EXPECT_EQ(m2->From, "conta@exemplo.com.br");
    EXPECT_TRUE(m2->SetSSL);
    // A port that is not a number becomes 0 instead of raising an error.
    EXPECT_EQ(m2->Port, 0);
}

// Stands in for the lookup component. `ConsultaGtin` creates the instance through the registered
// factory and the test has no hold on it, so what it received is kept in static members.
class GtinTeste : public IConsultaGtin {
  public:
    static inline ConfigConsultaGtin ultimaConfig;
    static inline std::string ultimoGtin;
    void Configurar(const ConfigConsultaGtin& c) override { ultimaConfig = c; }
    RetornoConsultaGtin Consultar(const std::string& gtin) override {
        ultimoGtin = gtin;
        // The values differ from one another, so the checks on DadosGtin would show two fields
        // swapped on the way to the record.
        return {9490,     "Consulta realizada com sucesso", 13, "Água mineral 500 ml", "22011000",
                "0300100"};
    }
};

class Gtin : public teste::PastaAplicacao {
  protected:
    // The factory is registered for the whole process. It is emptied before the folder is torn
    // down, so that another test does not find this one's lookup.
    void TearDown() override {
        RegistrarConsultaGtin({});
        PastaAplicacao::TearDown();
    }
};

TEST_F(Gtin, VazioNaoConsultaEResultadoVaiAoRegistro) {
    RepoCertsTeste repo;
    TDocumentoFiscalXML doc;
    // At this point no lookup is registered and the repository is empty, and either would raise an
    // error. The plain "Informe o GTIN" shows that neither was consulted.
    ConsultaGtin(doc, "99888777000166", kEmitente, "", repo);
    ASSERT_NE(doc.DadosGtin, nullptr);
    EXPECT_EQ(doc.DadosGtin->Motivo, "Informe o GTIN");
    EXPECT_EQ(doc.DadosGtin->Status, 0);

    try {
        // Both the lookup and the certificate are absent now, and the error is that of the lookup:
        // its factory is asked for before the certificate repository.
        ConsultaGtin(doc, "99888777000166", kEmitente, "7891234567895", repo);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Não implementado");
    }

    RegistrarConsultaGtin([] { return std::make_unique<GtinTeste>(); });
    // Long enough to be taken as the certificate's own data, in contrast to the four characters
    // used further down.
    const std::string pfx(600, 'p');
    repo.certs[{"99888777000166", kEmitente}] = {pfx, "", "", "1234", TTipoCertificado::tcA1};
    ConsultaGtin(doc, "99888777000166", kEmitente, "7891234567895", repo);
    EXPECT_EQ(GtinTeste::ultimoGtin, "7891234567895");
    EXPECT_EQ(GtinTeste::ultimaConfig.Certificado.DadosPFX, pfx);
    EXPECT_EQ(GtinTeste::ultimaConfig.Certificado.Senha, "1234");
    EXPECT_FALSE(GtinTeste::ultimaConfig.ModoNuvem);
    // Shipped with the program: beside the executable, not in the application folder.
    EXPECT_EQ(GtinTeste::ultimaConfig.PastaSchemas, platform::PastaExecutavel() + "Schemas/GTIN");
    // The answer replaces what the empty request left in the same record: Status goes from 0 to
    // 9490.
    EXPECT_EQ(doc.DadosGtin->Status, 9490);
    EXPECT_EQ(doc.DadosGtin->Produto, "Água mineral 500 ml");
    EXPECT_EQ(doc.DadosGtin->TipoGtin, 13);
    EXPECT_EQ(doc.DadosGtin->NCM, "22011000");
    EXPECT_EQ(doc.DadosGtin->Cest, "0300100");

    // A short stored value names a certificate of the system store.
    repo.certs[{"99888777000166", kEmitente}] = {"3A1F", "", "", "", TTipoCertificado::tcA3};
    // The program type alone switches the cloud mode: ModoNuvem was false for the lookup above and
    // is true for the next one.
    ConfiguraTipoTovrin(TTipoTovrin::ttvServer);
    ConsultaGtin(doc, "99888777000166", kEmitente, "7891234567895", repo);
    EXPECT_EQ(GtinTeste::ultimaConfig.Certificado.NumeroSerie, "3A1F");
    // The long data of the earlier lookup is gone: a certificate is passed either as data or as a
    // serial number, not as both.
    EXPECT_TRUE(GtinTeste::ultimaConfig.Certificado.DadosPFX.empty());
    EXPECT_TRUE(GtinTeste::ultimaConfig.ModoNuvem);
}

}  // namespace
}  // namespace service
