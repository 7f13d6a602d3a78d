// Registration, outcome storage, status moves and the queue of the DOCUMENTO
// repository, on a fresh database file each.
#include "service/repositories/repositorio_docs_fiscais.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <thread>

#include "platform/db/banco_dados.h"
#include "service/queues/gerencia_threads.h"
#include "service/repositories/repositorio_fila.h"
#include "service/repositories/repositorio_teste.h"
#include "service/text/xml_texto.h"

namespace service {
namespace {

using platform::db::Parametros;

// Follows a request from registration to its outcome and checks the DOCUMENTO row after each step.
// Records built by registroEnvio are registered, which puts the new row's id in id_Controle, and
// the later calls use that id to start, finish or synchronise the row. The queue tests insert rows
// of a chosen state and age, then check which selection returns them and whether marking still
// succeeds. The vExiste... wake flags and the operating mode are shared by the whole process, so
// tests set them before relying on them. The last test repeats the main path through a Firebird
// server.
constexpr const char* kEmitente = "11222333000181";

// nNF is the last character of the id, so "PED-2" gives 2, and an empty id would make substr
// throw. The values are inserted without escaping, so they must not contain & or <.
std::string itemXml(const std::string& id, const std::string& dhEmi, const std::string& rodape) {
    return "<doc_item><id_consulta>" + id + "</id_consulta><emaildestinatarios>" + id +
           "@cliente.com.br</emaildestinatarios><info_rodape>" + rodape +
           "</info_rodape><dadosdoc><NFe><infNFe><ide><nNF>" + id.substr(id.size() - 1) +
           "</nNF><dhEmi>" + dhEmi + "</dhEmi></ide></infNFe></NFe></dadosdoc></doc_item>";
}

std::string requisicaoEnvio(const std::vector<std::string>& ids) {
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docautorizacao><cnpj>" +
        std::string(kEmitente) +
        "</cnpj><tipo>NFCE</tipo><ambiente>HOMOLOGACAO</ambiente><autorizador>SP</autorizador>"
        "<versao>400</versao><tipoemissao>NORMAL</tipoemissao><impressora>Caixa 1</impressora>"
        "<margem_esquerda>1,5</margem_esquerda><numero_copias>2</numero_copias>"
        "<url_notificacao>https://pdv.cliente.com.br/retorno?a=1&amp;b=2</url_notificacao>"
        "<gerar_zip>NAO</gerar_zip><documentos>";
    int n = 0;
    for (const auto& id : ids) {
        ++n;
        x += itemXml(id, "2025-01-3" + std::to_string(n - 1) + "T10:00:00-03:00", "Rodapé " + id);
    }
    return x + "</documentos></docautorizacao>";
}

// A send request as the decoder makes it: one entry per document.
std::unique_ptr<TDocumentoFiscalXML> registroEnvio(const std::vector<std::string>& ids) {
    // The class is the NF-e one while tipo says NFC-e, so the type stored in the row comes from
    // the field and not from the class.
    auto d = std::make_unique<TNfeDocumentoFiscal>();
    d->cnpj = kEmitente;
    d->cnpj_SH = "99888777000166";
    d->tipo = TTipoDocumentoFiscal::tdfNfce;
    d->versao = TVersaoDocumentoFiscal::tvd400;
    d->ambiente = TAmbiente::tamHomologacao;
    d->TipoEmissao = TTipoEmissao::tteNORMAL;
    d->Acao = tAcao::taEnvio;
    d->autorizador = "SP";
    d->Impressora = "Caixa 1";
    // The record carries the whole request, with every document named in ids, and not one request
    // per entry.
    d->xmlReq = std::make_shared<platform::xml::Documento>(
        platform::xml::Documento::Ler(requisicaoEnvio(ids)));
    // A new record already has one entry, so without this there would be an extra one without an
    // id in front of the real ones.
    d->DadosDoc.clear();
    for (const auto& id : ids) {
        auto e = std::make_unique<TDadosDocFiscail>();
        e->id_Consulta = id;
        // Two recipients, so that the way they are joined in the column can be checked.
        e->DestinatariosEmail = {id + "@cliente.com.br", "copia@cliente.com.br"};
        d->DadosDoc.push_back(std::move(e));
    }
    return d;
}

using RepositorioDocs = teste::BancoRepositorio;

TEST_F(RepositorioDocs, RegistraUmaLinhaPorDocumentoSemErro) {
    auto repo = Repo();
    auto doc = registroEnvio({"PED-1", "PED-2", "PED-3"});
    // The entry is marked as refused before registration, as a failed validation would leave it.
    doc->DadosDoc[1]->erro = "Informe o ID para Registrar a Requisição";
    repo->registrarRequisicao(*doc);

    // Registration answers through the record: each entry that got a row has that row's id in
    // id_Controle, and 0 means no row.
    const int id1 = doc->DadosDoc[0]->id_Controle;
    const int id3 = doc->DadosDoc[2]->id_Controle;
    EXPECT_GT(id1, 0);
    EXPECT_EQ(id3, id1 + 1);  // the entry with an error takes no generator value
    EXPECT_EQ(doc->DadosDoc[1]->id_Controle, 0);
    EXPECT_EQ(doc->DadosDoc[1]->erro, "Informe o ID para Registrar a Requisição");
    // A new row raises the wake flags, which tell the queues that there is something to select.
    EXPECT_TRUE(vExisteNotaComum);
    EXPECT_TRUE(vExisteNotaEnviaClient);

    const auto l = Linha(id3);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->Texto("STATUS_PROCESSAMENTO"), "A");
    EXPECT_EQ(l->Texto("ID_DOC_CLIENTE"), "PED-3");
    EXPECT_EQ(l->Texto("ACAO"), "ENVIAR");
    EXPECT_EQ(l->Texto("TIPO_DOCUMENTO"), "NFCE");
    EXPECT_EQ(l->Texto("TIPO_EMISSAO"), "NORMAL");
    EXPECT_EQ(l->Texto("AMBIENTE"), "HOMOLOGACAO");
    EXPECT_EQ(l->Texto("VERSAO_DOCUMENTO"), "400");
    EXPECT_EQ(l->Texto("AUTORIZADOR"), "SP");
    EXPECT_EQ(l->Texto("CNPJ_EMITENTE"), kEmitente);
    EXPECT_EQ(l->Texto("IMPRESSORA"), "Caixa 1");
    // Every address is followed by CRLF, the last one included.
    EXPECT_EQ(l->Texto("EMAIL_DESTINATARIOS"), "PED-3@cliente.com.br\r\ncopia@cliente.com.br\r\n");
    EXPECT_FALSE(l->Nulo("DATA_INCLUSAO"));
    // The start time stays null until registrarInicioProcessamento fills it.
    EXPECT_TRUE(l->Nulo("DATA_INI_PROCESSAMENTO"));
    // The whole request in every row of it.
    EXPECT_NE(l->Texto("DADOS_DOCUMENTO").find("<id_consulta>PED-1</id_consulta>"),
              std::string::npos);
    EXPECT_TRUE(TestaEstruturaXML(l->Texto("DADOS_DOCUMENTO")));
    // OFFLINE: no software house, no server id, no change amount.
    EXPECT_TRUE(l->Nulo("CNPJ_SH"));
    EXPECT_TRUE(l->Nulo("ID_SERVER"));
    EXPECT_TRUE(l->Nulo("VALOR_TROCO"));
}

TEST_F(RepositorioDocs, FalhaDoBancoNaoDeixaDocumentoSemLinhaComoRecebido) {
    auto repo = Repo();
    // A query id longer than the column makes the database refuse the second insert.
    auto doc = registroEnvio({"PED-1", std::string(60, 'X'), "PED-3"});
    // The call returns normally; a refusal by the database is reported in the entries and not
    // thrown.
    repo->registrarRequisicao(*doc);

    // The first entry keeps its row: a failure later in the request does not undo what was already
    // registered.
    EXPECT_GT(doc->DadosDoc[0]->id_Controle, 0);
    EXPECT_TRUE(doc->DadosDoc[0]->erro.empty());
    EXPECT_TRUE(Linha(doc->DadosDoc[0]->id_Controle));
    // Entry 2 would have been valid by itself. It still gets the error, because the entries after
    // a database failure are not registered, and the client must not take them for received.
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(doc->DadosDoc[i]->id_Controle, 0);
        // rfind with position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(doc->DadosDoc[i]->erro.rfind("Erro ao Registrar Requisição. ", 0), 0u)
            << doc->DadosDoc[i]->erro;
        // The client reads a plain message, never the database's own text.
        EXPECT_EQ(doc->DadosDoc[i]->erro,
                  "Erro ao Registrar Requisição. Falha no banco de dados; a requisição não foi "
                  "registrada.");
    }
    EXPECT_EQ(Direta().ConsultarPrimeira("SELECT COUNT(*) AS N FROM DOCUMENTO")->Inteiro("N"), 1);
}

TEST_F(RepositorioDocs, ColunasDeCadaModo) {
    // Says which optional column each mode fills: the server's id on a client, the software house
    // on a server.
    struct Caso {
        TTipoTovrin modo;
        bool comServidor;
        bool comSoftwareHouse;
    } casos[] = {
        {TTipoTovrin::ttvClientProducao, true, false},
        {TTipoTovrin::ttvServerTestes, false, true},
        {TTipoTovrin::ttvServer, false, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(TipoTovrinParaString(c.modo));
        // The mode is set before the repository is made, so the repository works under the mode of
        // its own case.
        Modo(c.modo);
        auto repo = Repo();
        auto doc = registroEnvio({"PED-1"});
        // id_Controle is both input and output here. On the client the 777 must move to ID_SERVER
        // before the local row's id replaces it.
        doc->DadosDoc[0]->id_Controle = 777;  // the server's id, as a connector receives it
        repo->registrarRequisicao(*doc);
        const auto l = Linha(doc->DadosDoc[0]->id_Controle);
        ASSERT_TRUE(l) << doc->DadosDoc[0]->erro;
        EXPECT_NE(doc->DadosDoc[0]->id_Controle, 777);
        EXPECT_EQ(l->Nulo("ID_SERVER"), !c.comServidor);
        if (c.comServidor) {
            EXPECT_EQ(l->Inteiro("ID_SERVER"), 777);
        }
        EXPECT_EQ(l->Texto("CNPJ_SH"), c.comSoftwareHouse ? "99888777000166" : "");
    }
}

TEST_F(RepositorioDocs, DocumentoOfflineNaoEhDeNenhumaSoftwareHouseNaNuvem) {
    auto doc = registroEnvio({"PED-1"});
    Repo()->registrarRequisicao(*doc);
    // Without a software house the lookup goes by emitter and client id, and finds the row.
    EXPECT_EQ(Repo()->GetIDPorIDCliente("", kEmitente, "PED-1"), doc->DadosDoc[0]->id_Controle);
    Modo(TTipoTovrin::ttvServerTestes);
    // The row was registered offline with a null CNPJ_SH, so a search by software house in the
    // cloud cannot match it, although emitter and id are right.
    EXPECT_THROW(Repo()->GetIDPorIDCliente("99888777000166", kEmitente, "PED-1"),
                 std::runtime_error);
}

TEST_F(RepositorioDocs, StatusVaiDeAParaIParaF) {
    auto repo = Repo();
    auto doc = registroEnvio({"PED-1"});
    repo->registrarRequisicao(*doc);
    const int id = doc->DadosDoc[0]->id_Controle;

    // The start changes the letter from "A" to "I" and records the time, which the queue for
    // interrupted rows later measures against.
    repo->registrarInicioProcessamento(id);
    auto l = Linha(id);
    EXPECT_EQ(l->Texto("STATUS_PROCESSAMENTO"), "I");
    EXPECT_FALSE(l->Nulo("DATA_INI_PROCESSAMENTO"));

    TRTAutorizacaoAutorizado aut;
    aut.protocolo = "135250000000001";
    aut.chaveacesso = std::string(44, '3');
    // The authorised XML becomes part of the stored outcome as elements: the search for
    // <nNF>1</nNF> below would fail if it were escaped as text.
    aut.xmlAutorizado = "<nfeProc><NFe><infNFe><ide><nNF>1</nNF></ide></infNFe></NFe></nfeProc>";
    aut.dhAutorizacao = platform::EncodeDateTime(2025, 2, 1, 10, 0, 0);
    // The row is found by the id_Controle of the record's first entry, which registration filled.
    repo->registrarDocProcessado(*doc, aut);
    l = Linha(id);
    EXPECT_EQ(l->Texto("STATUS_PROCESSAMENTO"), "F");
    EXPECT_EQ(l->Texto("STATUS_SEFAZ"), "AUTORIZADO");
    EXPECT_EQ(l->Texto("PROTOCOLO"), "135250000000001");
    EXPECT_EQ(l->Texto("CHAVE_ACESSO"), std::string(44, '3'));
    EXPECT_EQ(l->Texto("ACAO"), "ENVIAR");
    EXPECT_FALSE(l->Nulo("DATA_FIM_PROCESSAMENTO"));
    const std::string retorno = l->Texto("RETORNO_PROCESSAMENTO");
    EXPECT_TRUE(TestaEstruturaXML(retorno)) << retorno;
    EXPECT_NE(retorno.find("<protocolo>135250000000001</protocolo>"), std::string::npos) << retorno;
    EXPECT_NE(retorno.find("<nNF>1</nNF>"), std::string::npos) << retorno;
    EXPECT_TRUE(vExisteNotaEnviaServer);
    // A normal authorisation has to be sent to the server but needs no contingency processing, so
    // the second flag stays down.
    EXPECT_FALSE(vExisteNotaContigencia);
}

TEST_F(RepositorioDocs, ColunasDoResultadoPorClasse) {
    TRTAutorizacaoAutorizadoOffline off;
    off.chaveacesso = std::string(44, '1');
    TRTAutorizacaoCancelado can;
    can.xmlAutorizado = "<nfeProc><NFe/></nfeProc>";
    // The cancellation's own protocol does not go to PROTOCOLO: that column is expected empty in
    // this case.
    can.protocoloCancelamento = "135";
    TRTAutorizacaoDenegadaDest den;
    den.protocolo = "P-DEN";
    den.chaveacesso = std::string(44, '2');
    TRTAutorizacaoAtrasoSefaz atraso;
    TRVErrosValidacao rej;
    rej.erros.push_back(TErroValidacao(platform::Now(), "539", "Duplicidade", "", ""));
    TRTAutorizacaoInutilizada inut;
    TRTAutorizacaoNegada negada;  // not turned into validation errors: no status word
    struct Caso {
        // A pointer to the base class: the dynamic type of the response decides the situation word
        // and the columns filled. The objects above outlive the table.
        const TRespostaTransmissao* resposta;
        tAcao acaoRegistro;
        const char* status;
        const char* protocolo;
        // A std::string and not a pointer, because the keys are built at run time and a pointer
        // into such a temporary would dangle.
        std::string chave;
        const char* acao;
        // XML_ORIGINAL is filled in the cancellation case, with the authorised XML that the
        // response carries.
        bool original;
        bool contingencia;
        bool atrasada;
    } casos[] = {
        {&off, tAcao::taEnvio, "AUTORIZADO-OFF", "", std::string(44, '1'), "ENVIAR", false, true,
         false},
        {&can, tAcao::taCancelamento, "CANCELADO", "", "", "CANCELAR", true, false, false},
        {&den, tAcao::taEnvio, "DENEGADODEST", "P-DEN", std::string(44, '2'), "ENVIAR", false,
         false, false},
        {&atraso, tAcao::taEnvio, "ATRASO-SEFAZ", "", "", "ENVIAR", false, false, true},
        {&rej, tAcao::taCancelamento, "REJEITADO", "", "", "CANCELAR", false, false, false},
        {&inut, tAcao::taInutilizacao, "INUTILIZADO", "", "", "INUTILIZAR", false, false, false},
        {&negada, tAcao::taEnvio, "", "", "", "ENVIAR", false, false, false},
    };
    auto repo = Repo();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.status);
        // The flags keep their value from one case to the next, so each case starts with all three
        // down.
        vExisteNotaContigencia = vExisteNotaAtrasada = vExisteNotaEnviaServer = false;
        auto doc = registroEnvio({"PED-1"});
        // Only the action differs; the XML is still that of a send. The action column must follow
        // the record and survive the outcome.
        doc->Acao = c.acaoRegistro;
        repo->registrarRequisicao(*doc);
        const int id = doc->DadosDoc[0]->id_Controle;
        repo->registrarInicioProcessamento(id);
        repo->registrarDocProcessado(*doc, *c.resposta);
        const auto l = Linha(id);
        EXPECT_EQ(l->Texto("STATUS_PROCESSAMENTO"), "F");
        EXPECT_EQ(l->Texto("STATUS_SEFAZ"), c.status);
        EXPECT_EQ(l->Texto("PROTOCOLO"), c.protocolo);
        EXPECT_EQ(l->Texto("CHAVE_ACESSO"), c.chave);
        EXPECT_EQ(l->Texto("ACAO"), c.acao);
        EXPECT_EQ(l->Texto("XML_ORIGINAL"), c.original ? can.xmlAutorizado : "");
        // Among these outcomes AUTORIZADO-OFF alone raises the contingency flag and ATRASO-SEFAZ
        // alone the delayed one. The server's flag rises each time, even for the outcome without a
        // situation word.
        EXPECT_EQ(bool(vExisteNotaContigencia), c.contingencia);
        EXPECT_EQ(bool(vExisteNotaAtrasada), c.atrasada);
        EXPECT_TRUE(vExisteNotaEnviaServer);
    }
}

// A refused update reaches the caller; the row and the wake flags stay as they were.
TEST_F(RepositorioDocs, ResultadoRecusadoPeloBancoNaoAcordaFilas) {
    auto repo = Repo();
    auto doc = registroEnvio({"PED-1"});
    repo->registrarRequisicao(*doc);
    const int id = doc->DadosDoc[0]->id_Controle;
    repo->registrarInicioProcessamento(id);
    TRTAutorizacaoAutorizadoOffline off;
    off.chaveacesso = std::string(60, '3');  // longer than the column
    // Lowered here because registration and earlier tests may have raised them.
    vExisteNotaContigencia = vExisteNotaAtrasada = vExisteNotaEnviaServer = false;
    // The flags may be raised only after the update has gone through; otherwise a queue would wake
    // for an outcome that no row holds.
    EXPECT_THROW(repo->registrarDocProcessado(*doc, off), std::runtime_error);
    EXPECT_FALSE(vExisteNotaContigencia);
    EXPECT_FALSE(vExisteNotaEnviaServer);
    EXPECT_EQ(Linha(id)->Texto("STATUS_PROCESSAMENTO"), "I");
}

// The worker's session dropped while the authority decided (attachments
// deleted): the outcome it holds is stored through a new session.
TEST_F(RepositorioDocs, ResultadoGuardadoPorOutraSessaoQuandoAsConexoesCaem) {
    auto repo = Repo();
    auto doc = registroEnvio({"PED-1"});
    repo->registrarRequisicao(*doc);
    const int id = doc->DadosDoc[0]->id_Controle;
    repo->registrarInicioProcessamento(id);
    // Deleting from MON$ATTACHMENTS makes Firebird close those sessions. CURRENT_CONNECTION spares
    // the session that runs the statement, and the system flag leaves the engine's own attachments
    // alone.
    Direta().Executar(
        "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
        "MON$SYSTEM_FLAG = 0");
    TRTAutorizacaoAutorizado aut;
    aut.protocolo = "135250000000002";
    aut.chaveacesso = std::string(44, '3');
    // The same repository object is used, whose session has just been closed. The call has to
    // recover by itself, without an exception reaching the worker.
    repo->registrarDocProcessado(*doc, aut);
    const auto l = Linha(id);
    EXPECT_EQ(l->Texto("STATUS_PROCESSAMENTO"), "F");
    EXPECT_EQ(l->Texto("STATUS_SEFAZ"), "AUTORIZADO");
    EXPECT_EQ(l->Texto("PROTOCOLO"), "135250000000002");
}

// A client's request repeated with its query id: answered by the newest row
// of that id, action and type while that row holds a document or is still
// undecided; after a refusal (or an outcome without a situation) it is
// carried out anew, in a row of its own.
TEST_F(RepositorioDocs, RepeticaoDoPedidoRespondidaPelaLinhaQueValeAinda) {
    auto repo = Repo();
    // mesmaLinha tells whether the repeat is answered by the first row or gets a new one. The last
    // two cases differ in action or emitter alone, which shows that both belong to the key.
    const struct {
        const char* nome;
        const char* status;
        const char* sefaz;  // nullptr: none
        const char* acao;   // the first row's action
        const char* cnpj;   // the first row's emitter
        bool mesmaLinha;
    } casos[] = {
        {"na fila", "A", nullptr, "ENVIAR", kEmitente, true},
        {"em processamento", "I", nullptr, "ENVIAR", kEmitente, true},
        {"com o terminal", "C", nullptr, "ENVIAR", kEmitente, true},
        {"em atraso", "F", "ATRASO-SEFAZ", "ENVIAR", kEmitente, true},
        {"autorizado", "F", "AUTORIZADO", "ENVIAR", kEmitente, true},
        {"autorizado em contingencia", "F", "AUTORIZADO-OFF", "ENVIAR", kEmitente, true},
        {"cancelado", "F", "CANCELADO", "ENVIAR", kEmitente, true},
        {"sincronizado", "S", "AUTORIZADO", "ENVIAR", kEmitente, true},
        {"rejeitado", "F", "REJEITADO", "ENVIAR", kEmitente, false},
        {"sem situacao", "F", "", "ENVIAR", kEmitente, false},
        {"outra acao", "F", "AUTORIZADO", "CANCELAR", kEmitente, false},
        {"outro emitente", "F", "AUTORIZADO", "ENVIAR", "44555666000177", false},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string id = "REP-" + std::to_string(++n);
        auto primeiro = registroEnvio({id});
        repo->registrarRequisicaoUnica(*primeiro);
        const int linha = primeiro->DadosDoc[0]->id_Controle;
        ASSERT_GT(linha, 0);
        Parametros p;
        // The first row is put by SQL into the state of the case, as if a worker had already taken
        // it that far.
        p.Texto("ST", c.status).Texto("ACAO", c.acao).Texto("CNPJ", c.cnpj).Inteiro("ID", linha);
        // nullptr becomes a null column, a row not decided yet, while the empty text of "sem
        // situacao" is an outcome without a word. The first blocks a new row and the second does
        // not.
        if (c.sefaz)
            p.Texto("SEFAZ", c.sefaz);
        else
            p.Nulo("SEFAZ");
        Direta().Executar(
            "UPDATE DOCUMENTO SET STATUS_PROCESSAMENTO = :ST, STATUS_SEFAZ = :SEFAZ, ACAO = :ACAO, "
            "CNPJ_EMITENTE = :CNPJ WHERE ID_DOCUMENTO = :ID",
            p);
        // Lowered after the first registration, so that it shows whether the repeat alone raised
        // it.
        vExisteNotaComum = false;
        // A new record, as a repeated request would arrive, since the first one already carries
        // the id of its row.
        auto repetido = registroEnvio({id});
        repo->registrarRequisicaoUnica(*repetido);
        const int segunda = repetido->DadosDoc[0]->id_Controle;
        EXPECT_TRUE(repetido->DadosDoc[0]->erro.empty()) << repetido->DadosDoc[0]->erro;
        // Counts by client id alone, so the row whose emitter was changed is counted too and that
        // case expects 2.
        const auto linhas =
            Direta()
                .ConsultarPrimeira("SELECT COUNT(*) AS N FROM DOCUMENTO WHERE ID_DOC_CLIENTE = :ID",
                                   Parametros().Texto("ID", id))
                ->Inteiro("N");
        if (c.mesmaLinha) {
            EXPECT_EQ(segunda, linha);
            EXPECT_EQ(linhas, 1);
            EXPECT_FALSE(vExisteNotaComum);  // nothing new for the queue
            // The row is as it was.
            EXPECT_EQ(Linha(linha)->Texto("STATUS_PROCESSAMENTO"), c.status);
        } else {
            EXPECT_GT(segunda, linha);
            EXPECT_EQ(linhas, 2);
            EXPECT_EQ(Linha(segunda)->Texto("STATUS_PROCESSAMENTO"), "A");
        }
    }

    // Repeats arriving together: one row, every one answered by it.
    std::vector<std::unique_ptr<TDocumentoFiscalXML>> juntos;
    // The records are built before any thread starts, and each thread gets a different one, so the
    // threads meet in the database and not in shared objects.
    for (int i = 0; i < 8; ++i) juntos.push_back(registroEnvio({"JUNTOS"}));
    {
        // The jthreads join when the vector is destroyed at the end of this block, so the ids are
        // read after all registrations are over.
        std::vector<std::jthread> threads;
        for (auto& d : juntos)
            threads.emplace_back([this, &d] { Repo()->registrarRequisicaoUnica(*d); });
    }
    std::set<int> ids;
    for (const auto& d : juntos) ids.insert(d->DadosDoc[0]->id_Controle);
    // Eight failures would also leave a single value in the set, namely 0; the next check rules
    // that out.
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_GT(*ids.begin(), 0);
}

// The registration's session dropped (attachments deleted): the entry is
// registered through a new one, once, and answered with its row.
TEST_F(RepositorioDocs, RegistroSegueEmOutraSessaoQuandoAsConexoesCaem) {
    // The two ways to register run one after the other on the same database, with different client
    // ids, so the final count covers both.
    for (bool unica : {false, true}) {
        SCOPED_TRACE(unica ? "pedido do cliente" : "registro simples");
        auto repo = Repo();
        auto antes = registroEnvio({unica ? "U-0" : "S-0"});
        repo->registrarRequisicao(*antes);  // the repository's session is open
        Direta().Executar(
            "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
            "MON$SYSTEM_FLAG = 0");
        // Two entries, so that both the one that meets the closed session and the one after it are
        // checked.
        auto doc = registroEnvio({unica ? "U-1" : "S-1", unica ? "U-2" : "S-2"});
        if (unica)
            repo->registrarRequisicaoUnica(*doc);
        else
            repo->registrarRequisicao(*doc);
        for (const auto& e : doc->DadosDoc) {
            EXPECT_TRUE(e->erro.empty()) << e->erro;
            ASSERT_GT(e->id_Controle, 0);
            // Each entry must point to the row with its own client id, not just to some row.
            EXPECT_EQ(Linha(e->id_Controle)->Texto("ID_DOC_CLIENTE"), e->id_Consulta);
        }
    }
    // Each pass registers one row before the drop and two after it, so 2 x 3 = 6. A seventh would
    // mean that an entry had been inserted twice on the retry.
    EXPECT_EQ(Direta().ConsultarPrimeira("SELECT COUNT(*) AS N FROM DOCUMENTO")->Inteiro("N"), 6);
}

// An outcome that reaches no row is lost: the caller must hear of it.
TEST_F(RepositorioDocs, ResultadoSemLinhaEhErroEAcaoDesconhecidaMantemADaLinha) {
    auto repo = Repo();
    auto doc = registroEnvio({"PED-1"});
    repo->registrarRequisicao(*doc);
    const int id = doc->DadosDoc[0]->id_Controle;
    TRVErrosValidacao rej;
    rej.erros.push_back(TErroValidacao(platform::Now(), "0", "Falha", "", ""));
    // An id that was never set and an id without a row: in both cases the update reaches nothing,
    // and that has to raise an error.
    for (int semLinha : {0, id + 1000}) {
        doc->DadosDoc[0]->id_Controle = semLinha;
        vExisteNotaEnviaServer = false;
        EXPECT_THROW(repo->registrarDocProcessado(*doc, rej), std::runtime_error) << semLinha;
        // The flag was lowered just before, so it shows that a failed store wakes no queue.
        EXPECT_FALSE(vExisteNotaEnviaServer);
    }
    // A record that could not be rebuilt has no action: the row keeps "ENVIAR".
    TDocumentoFiscalXML vazio;
    // A new record has one entry, and its id is all that is needed to find the row.
    vazio.DadosDoc.front()->id_Controle = id;
    repo->registrarDocProcessado(vazio, rej);
    const auto l = Linha(id);
    EXPECT_EQ(l->Texto("STATUS_PROCESSAMENTO"), "F");
    EXPECT_EQ(l->Texto("STATUS_SEFAZ"), "REJEITADO");
    EXPECT_EQ(l->Texto("ACAO"), "ENVIAR");
}

TEST_F(RepositorioDocs, MovimentosDeStatus) {
    auto repo = Repo();
    auto doc = registroEnvio({"PED-1"});
    repo->registrarRequisicao(*doc);
    const int id = doc->DadosDoc[0]->id_Controle;
    struct Caso {
        // Each move is a member function that takes the row's id, so the table can call them all
        // in the same way.
        void (TRepositorioDocsFiscaisBD::*mover)(int);
        const char* letra;
        // Two of the moves end in "C"; what tells them apart is that the start of a transmission
        // renews the start time and the record of a send leaves it alone.
        bool renovaInicio;
    } casos[] = {
        {&TRepositorioDocsFiscaisBD::registrarInicioTransmissaoBase, "C", true},
        {&TRepositorioDocsFiscaisBD::registrarDocEnviadosSincronizacao, "C", false},
        {&TRepositorioDocsFiscaisBD::registrarInformacaoConfirmadoSocket, "E", false},
        {&TRepositorioDocsFiscaisBD::CancelarInicioProcessamento, "F", false},
        {&TRepositorioDocsFiscaisBD::marcaDocSincronizado, "S", false},
    };
    // One row passes through the cases in table order, so each move starts from the letter left by
    // the one before, beginning at "A". Reordering the table changes what is tested.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.letra);
        // Cleared before each move, so a non-null time afterwards was written by that move.
        Direta().Executar(
            "UPDATE DOCUMENTO SET DATA_INI_PROCESSAMENTO = NULL WHERE ID_DOCUMENTO = :ID",
            Parametros().Inteiro("ID", id));
        ((*repo).*c.mover)(id);
        const auto l = Linha(id);
        EXPECT_EQ(l->Texto("STATUS_PROCESSAMENTO"), c.letra);
        EXPECT_EQ(l->Nulo("DATA_INI_PROCESSAMENTO"), !c.renovaInicio);
    }
    // A confirmation that overtook the send record is not undone by it.
    repo->registrarInicioTransmissaoBase(id);
    // The row goes from "C" to "E". The send record that follows would write "C", but it applies
    // no longer once the row is confirmed.
    repo->registrarInformacaoConfirmadoSocket(id);
    repo->registrarDocEnviadosSincronizacao(id);
    EXPECT_EQ(Linha(id)->Texto("STATUS_PROCESSAMENTO"), "E");
}

TEST_F(RepositorioDocs, SincronizacaoDoTerminalSoNasLinhasQueEsperamPorEle) {
    Modo(TTipoTovrin::ttvServer);
    auto repo = Repo();
    auto original = registroEnvio({"CF-1"});
    // SAT documents are processed by the terminal, so the server's row waits for a result from
    // there.
    original->tipo = TTipoDocumentoFiscal::tdfSat;
    repo->registrarRequisicao(*original);
    const int id = original->DadosDoc[0]->id_Controle;

    // Builds what a terminal sends back: id_server names the row on the server, letra is the
    // status the row should take, and cnpj is the emitter the record claims.
    auto resultado = [&](const std::string& letra, const std::string& cnpj) {
        auto r = registroEnvio({"CF-1"});
        r->tipo = TTipoDocumentoFiscal::tdfSat;
        r->cnpj = cnpj;
        r->id_server = id;
        r->Status_Processamento = letra;
        r->SituacaoSEFAZ = TSituacaoSefaz::tssAutorizado;
        r->chave_acesso = std::string(44, '5');
        r->xmlRetornoProcessamento = std::make_shared<platform::xml::Documento>(
            platform::xml::Documento::Ler("<retorno><autorizado/></retorno>"));
        return r;
    };

    // Still "A": not sent over any link yet.
    auto r = resultado("F", kEmitente);
    repo->registrarDocSincroniza(*r, kEmitente);
    // A refused synchronisation is reported in the entry's erro and not thrown.
    EXPECT_FALSE(r->DadosDoc[0]->erro.empty());
    EXPECT_EQ(Linha(id)->Texto("STATUS_PROCESSAMENTO"), "A");

    // Brings the row to "E", the state in which a result from the terminal is accepted below.
    repo->registrarInicioTransmissaoBase(id);
    repo->registrarInformacaoConfirmadoSocket(id);
    // Another emitter's terminal, or a move back to "A", changes nothing.
    r = resultado("F", "44555666000177");
    repo->registrarDocSincroniza(*r, "44555666000177");
    EXPECT_FALSE(r->DadosDoc[0]->erro.empty());
    r = resultado("F", kEmitente);
    // The record names the right emitter, but the number passed beside it is another one. Both
    // must fit the row, so a correct record alone is not enough.
    repo->registrarDocSincroniza(*r, "44555666000177");
    EXPECT_FALSE(r->DadosDoc[0]->erro.empty());
    r = resultado("A", kEmitente);
    repo->registrarDocSincroniza(*r, kEmitente);
    EXPECT_FALSE(r->DadosDoc[0]->erro.empty());
    // After three refusals the row is still in the state it had before them.
    EXPECT_EQ(Linha(id)->Texto("STATUS_PROCESSAMENTO"), "E");

    r = resultado("F", kEmitente);
    repo->registrarDocSincroniza(*r, kEmitente);
    EXPECT_TRUE(r->DadosDoc[0]->erro.empty()) << r->DadosDoc[0]->erro;
    const auto l = Linha(id);
    EXPECT_EQ(l->Texto("STATUS_PROCESSAMENTO"), "F");
    EXPECT_EQ(l->Texto("STATUS_SEFAZ"), "AUTORIZADO");
    EXPECT_EQ(l->Texto("CHAVE_ACESSO"), std::string(44, '5'));
    // The stored outcome is the terminal's XML with the declaration added, which the text parsed
    // above did not have.
    EXPECT_EQ(l->Texto("RETORNO_PROCESSAMENTO"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><retorno><autorizado/></retorno>");
    EXPECT_TRUE(l->Nulo("VALOR_TROCO"));
    // Once final, the peer cannot change it again.
    r = resultado("F", kEmitente);
    // The same result that was accepted a moment ago is now refused, because the row is no longer
    // waiting for the terminal.
    repo->registrarDocSincroniza(*r, kEmitente);
    EXPECT_FALSE(r->DadosDoc[0]->erro.empty());
}

TEST_F(RepositorioDocs, DuasThreadsRegistramComIdsDistintosELinhasInteiras) {
    constexpr int kPorThread = 20;
    // Both threads write to these containers, and each write is made under the mutex.
    std::vector<int> ids[2];
    std::vector<std::string> erros;
    std::mutex mtx;
    // Each thread works with its own repository, so the ids have to be kept apart by the database.
    auto registrar = [&](int t) {
        auto repo = Repo();
        for (int i = 0; i < kPorThread; ++i) {
            // Two entries per request, such as "T0-3" and "T0-3b", so the requests of both threads
            // can interleave between the rows of one request.
            auto doc = registroEnvio({"T" + std::to_string(t) + "-" + std::to_string(i),
                                      "T" + std::to_string(t) + "-" + std::to_string(i) + "b"});
            repo->registrarRequisicao(*doc);
            for (const auto& e : doc->DadosDoc) {
                std::lock_guard lk(mtx);
                if (!e->erro.empty()) erros.push_back(e->erro);
                ids[t].push_back(e->id_Controle);
            }
        }
    };
    std::thread a(registrar, 0), b(registrar, 1);
    a.join();
    b.join();
    // The message is evaluated only when the check fails, and then the vector has a first element.
    EXPECT_TRUE(erros.empty()) << erros.front();
    std::set<int> todos(ids[0].begin(), ids[0].end());
    todos.insert(ids[1].begin(), ids[1].end());
    // 2 threads x 20 requests x 2 entries = 80 ids. A duplicate would make the set smaller, and so
    // would failures, which all leave 0.
    EXPECT_EQ(todos.size(), 4u * kPorThread);
    const auto linhas = Direta().Consultar(
        "SELECT ID_DOCUMENTO, ID_DOC_CLIENTE, STATUS_PROCESSAMENTO, DADOS_DOCUMENTO FROM "
        "DOCUMENTO");
    ASSERT_EQ(linhas.size(), 4u * kPorThread);
    for (const auto& l : linhas) {
        EXPECT_EQ(l.Texto("STATUS_PROCESSAMENTO"), "A");
        // Every row carries the whole request that named its query id.
        EXPECT_NE(l.Texto("DADOS_DOCUMENTO")
                      .find("<id_consulta>" + l.Texto("ID_DOC_CLIENTE") + "</id_consulta>"),
                  std::string::npos);
    }
}

// ---- queue selections ---------------------------------------------------------

class FilaDocs : public teste::BancoRepositorio {
  protected:
    // A row as the loops find it; times are seconds before the database's now.
    void Inserir(int id, const char* status, const char* tipo = "NFE", const char* acao = "ENVIAR",
                 const char* sefaz = nullptr, int iniAtras = -1, int fimAtras = -1) {
        // The times are written as expressions of the database's own clock, so an age does not
        // depend on how that clock compares with the test's. 421 gives DATEADD(-421 SECOND TO
        // CURRENT_TIMESTAMP), and a negative argument gives NULL.
        std::string sql =
            "INSERT INTO DOCUMENTO (ID_DOCUMENTO, ID_DOC_CLIENTE, STATUS_PROCESSAMENTO, "
            "TIPO_DOCUMENTO, ACAO, STATUS_SEFAZ, CNPJ_EMITENTE, DATA_INI_PROCESSAMENTO, "
            "DATA_FIM_PROCESSAMENTO) VALUES (:ID, :ID_CLI, :STATUS, :TIPO, :ACAO, :SEFAZ, :CNPJ, ";
        sql += iniAtras < 0
                   ? "NULL, "
                   : "DATEADD(-" + std::to_string(iniAtras) + " SECOND TO CURRENT_TIMESTAMP), ";
        sql += fimAtras < 0
                   ? "NULL)"
                   : "DATEADD(-" + std::to_string(fimAtras) + " SECOND TO CURRENT_TIMESTAMP))";
        Parametros p;
        p.Inteiro("ID", id)
            .Texto("ID_CLI", "C" + std::to_string(id))
            .Texto("STATUS", status)
            .Texto("TIPO", tipo)
            .Texto("ACAO", acao)
            .Texto("CNPJ", kEmitente);
        if (sefaz)
            p.Texto("SEFAZ", sefaz);
        else
            p.Nulo("SEFAZ");
        Direta().Executar(sql, p);
    }
    // Keeps the order of the selection, so comparing with a vector checks the order as well as the
    // content.
    static std::vector<int> Ids(const TProximosDocProcessar& r) {
        std::vector<int> v;
        for (const auto& p : r) v.push_back(p.ID);
        return v;
    }
};

TEST_F(FilaDocs, CadaSelecaoPegaSoSuasLinhasEmOrdemDeId) {
    // The rows are inserted out of order, 9 first and 1 near the end, so a selection that returned
    // insertion order would be noticed.
    Inserir(9, "A");
    Inserir(2, "A", "SAT");
    Inserir(3, "F", "NFCE", "ENVIAR", "AUTORIZADO-OFF");
    Inserir(4, "F", "NFE", "ENVIAR", "AUTORIZADO");
    // Rows 5 and 6 lie on either side of the 420 s limit: 421 s is taken as interrupted and 400 s
    // is still left to its worker.
    Inserir(5, "I", "NFE", "ENVIAR", nullptr, 421);
    Inserir(6, "I", "NFE", "ENVIAR", nullptr, 400);
    Inserir(7, "I", "NFE", "CANCELAR", nullptr, 500);
    // For a delayed answer the wait is shorter: row 8 at 61 s is asked about again, row 10 at 30 s
    // is not yet.
    Inserir(8, "F", "NFE", "ENVIAR", "ATRASO-SEFAZ", -1, 61);
    Inserir(10, "F", "NFE", "ENVIAR", "ATRASO-SEFAZ", -1, 30);
    // Rows for the terminal come back to the client selection sooner than the 420 s of the others:
    // 61 s is enough for row 11, and 30 s is too early for row 12.
    Inserir(11, "I", "SAT", "ENVIAR", nullptr, 61);
    Inserir(12, "I", "MFE", "ENVIAR", nullptr, 30);
    // An unconfirmed "C" row of 90 s is offered again. As an MFE, row 13 appears in both the
    // client and the server selection, while row 14 appears in the server one alone; row 15, at 10
    // s, is too recent for either.
    Inserir(13, "C", "MFE", "CANCELAR", nullptr, 90);
    Inserir(14, "C", "NFE", "ENVIAR", nullptr, 90);
    Inserir(15, "C", "NFE", "ENVIAR", nullptr, 10);
    // Already confirmed by its terminal, so it must appear in none of the selections.
    Inserir(1, "E", "SAT");
    // Every action that may have gone out is retaken after 420 s.
    Inserir(16, "I", "NFE", "INUTILIZAR", nullptr, 421);
    Inserir(17, "I", "NFE", "CARTA CORR", nullptr, 421);
    Inserir(18, "I", "MDFE", "ENCERRAR", nullptr, 421);
    Inserir(19, "I", "NFE", "CANCELAR", nullptr, 400);
    Inserir(20, "I", "NFE", "ACAO ANTIGA", nullptr, 500);

    auto repo = Repo();
    EXPECT_EQ(Ids(repo->getProximoDocProcessarComum()), (std::vector<int>{2, 9}));
    EXPECT_EQ(Ids(repo->getProximoDocProcessarContingencia()), (std::vector<int>{3}));
    // Row 20 is 500 s old and is still left out, since its action is not among those retaken; row
    // 19 is too recent.
    EXPECT_EQ(Ids(repo->getProximoDocProcessarInterrompido()),
              (std::vector<int>{5, 7, 16, 17, 18}));
    // Index 1 is row 7, which shows that the action is read from the row and not assumed to be a
    // send.
    EXPECT_EQ(repo->getProximoDocProcessarInterrompido()[1].Acao, tAcao::taCancelamento);
    EXPECT_EQ(Ids(repo->getProximoDocResolverSefaz()), (std::vector<int>{8}));
    EXPECT_EQ(Ids(repo->getProximoDocEnviaClient()), (std::vector<int>{2, 11, 13}));
    // Finished rows go to the server whatever their situation, the delayed 8 and 10 included.
    EXPECT_EQ(Ids(repo->getProximoDocEnviaServer()), (std::vector<int>{3, 4, 8, 10, 13, 14}));

    const auto comum = repo->getProximoDocProcessarComum();
    EXPECT_EQ(comum[0].TipoDoc, TTipoDocumentoFiscal::tdfSat);
    EXPECT_EQ(comum[0].Acao, tAcao::taEnvio);
    EXPECT_EQ(comum[0].TipoProcessamento, TTipoProcessamento::tpComum);
    EXPECT_TRUE(comum[0].HASH.empty());
    EXPECT_EQ(repo->getProximoDocEnviaClient()[2].Acao, tAcao::taCancelamento);
    // TipoProcessamento names the selection that was asked. Row 2 is in both lists and is tagged
    // differently in each.
    EXPECT_EQ(repo->getProximoDocEnviaClient()[0].TipoProcessamento,
              TTipoProcessamento::tpEnviaClient);

    // In the cloud the terminals take the SAT and MFE rows.
    Modo(TTipoTovrin::ttvServerTestes);
    // Row 2 is a SAT, so it disappears from the common list, which held 2 and 9 before the mode
    // changed.
    EXPECT_EQ(Ids(Repo()->getProximoDocProcessarComum()), (std::vector<int>{9}));
}

TEST_F(FilaDocs, LinhaComAcaoDesconhecidaNaoParaAFila) {
    Inserir(1, "A", "NFE", "ACAO ANTIGA");
    Inserir(2, "A");
    const auto r = Repo()->getProximoDocProcessarComum();
    // The unknown action neither throws nor hides the row: it is returned in its place, with row 2
    // still behind it.
    ASSERT_EQ(Ids(r), (std::vector<int>{1, 2}));
    EXPECT_EQ(r[0].Acao, tAcao::taDesconhecida);
}

TEST_F(FilaDocs, ConexaoDeLongaDuracaoDaFilaVeLinhasNovas) {
    RepositorioFilaBD fila(conexoes.get());
    // Selecting once while the table is empty opens the connection first. If that read stayed in
    // an open snapshot, the rows registered later would remain invisible to it.
    EXPECT_TRUE(fila.Selecionar(TTipoProcessamento::tpComum).empty());
    auto doc = registroEnvio({"PED-1", "PED-2"});
    Repo()->registrarRequisicao(*doc);
    const auto r = fila.Selecionar(TTipoProcessamento::tpComum);
    ASSERT_EQ(Ids(r),
              (std::vector<int>{doc->DadosDoc[0]->id_Controle, doc->DadosDoc[1]->id_Controle}));

    // The mark is what takes a row out of the queue: a successful one returns true, and the letter
    // depends on the selection, "I" for processing and "C" for sending.
    EXPECT_TRUE(fila.Marcar(TTipoProcessamento::tpComum, r[0].ID));
    EXPECT_EQ(Linha(r[0].ID)->Texto("STATUS_PROCESSAMENTO"), "I");
    Repo()->CancelarInicioProcessamento(r[1].ID);  // "F": the server's to take
    EXPECT_TRUE(fila.Marcar(TTipoProcessamento::tpEnviaServer, r[1].ID));
    EXPECT_EQ(Linha(r[1].ID)->Texto("STATUS_PROCESSAMENTO"), "C");
    EXPECT_TRUE(fila.Selecionar(TTipoProcessamento::tpComum).empty());
}

// Selections take no lock: a row that moved on before its mark keeps what it holds.
TEST_F(FilaDocs, MarcaSoALinhaQueAindaEstaNaSelecao) {
    using TP = TTipoProcessamento;
    // status, sefaz and the two ages describe a row that belongs to the selection tipo; letra is
    // what a successful mark writes.
    struct Caso {
        TP tipo;
        const char* status;
        const char* sefaz;
        int iniAtras;
        int fimAtras;
        const char* letra;
    } casos[] = {
        {TP::tpComum, "A", nullptr, -1, -1, "I"},
        {TP::tpInterrompidos, "I", nullptr, 500, -1, "I"},
        {TP::tpEnvioContingencia, "F", "AUTORIZADO-OFF", -1, 10, "I"},
        {TP::tpResolveSefaz, "F", "ATRASO-SEFAZ", -1, 90, "I"},
        {TP::tpEnviaServer, "F", "AUTORIZADO", -1, 10, "C"},
    };
    // The same queue repository serves all the cases, as a long-running loop would use it.
    RepositorioFilaBD fila(conexoes.get());
    int id = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.status + std::string(" ") + std::to_string(id));
        // Still in the selection: marked, with a new start time.
        Inserir(++id, c.status, "NFE", "ENVIAR", c.sefaz, c.iniAtras, c.fimAtras);
        ASSERT_EQ(Ids(fila.Selecionar(c.tipo)), std::vector<int>{id});
        EXPECT_TRUE(fila.Marcar(c.tipo, id));
        EXPECT_EQ(Linha(id)->Texto("STATUS_PROCESSAMENTO"), c.letra);
        // The marked row must leave its selection at once. For the interrupted kind the letter
        // stays "I", so it is the renewed start time, now instead of 500 s ago, that removes it.
        EXPECT_TRUE(Ids(fila.Selecionar(c.tipo)).empty());
        // Finished by a worker after the selection: left as it is.
        Inserir(++id, c.status, "NFE", "ENVIAR", c.sefaz, c.iniAtras, c.fimAtras);
        ASSERT_EQ(Ids(fila.Selecionar(c.tipo)), std::vector<int>{id});
        // Plays the part of a worker that finishes between selection and mark.
        Direta().Executar(
            "UPDATE DOCUMENTO SET STATUS_PROCESSAMENTO = 'S', STATUS_SEFAZ = 'AUTORIZADO' WHERE "
            "ID_DOCUMENTO = :ID",
            Parametros().Inteiro("ID", id));
        // The mark has to test the row's state again in its own update; false tells the loop that
        // the document is no longer its to process.
        EXPECT_FALSE(fila.Marcar(c.tipo, id));
        const auto l = Linha(id);
        EXPECT_EQ(l->Texto("STATUS_PROCESSAMENTO"), "S");
        // A mark that went through would have filled the start time, so a null one in the rows
        // that began without it shows that nothing was written.
        EXPECT_EQ(l->Nulo("DATA_INI_PROCESSAMENTO"), c.iniAtras < 0);
        // Empties the table, so that the next selection holds exactly the one row its case
        // inserts. The ids go on rising.
        Direta().Executar("DELETE FROM DOCUMENTO");
    }
    // The interrupted loop's case: a slow worker stored its outcome ("F") meanwhile.
    Inserir(++id, "I", "NFE", "ENVIAR", nullptr, 500);
    ASSERT_EQ(Ids(fila.Selecionar(TP::tpInterrompidos)), std::vector<int>{id});
    TDocumentoFiscalXML doc;
    doc.Acao = tAcao::taEnvio;
    doc.DadosDoc.front()->id_Controle = id;
    // The slow worker's outcome moves the row from "I" to "F" after it was selected as
    // interrupted. Marking it now would send a finished document through processing again.
    Repo()->registrarDocProcessado(doc, TRTAutorizacaoAutorizado());
    EXPECT_FALSE(fila.Marcar(TP::tpInterrompidos, id));
    EXPECT_EQ(Linha(id)->Texto("STATUS_PROCESSAMENTO"), "F");
}

// A loop whose connection is shut down (an attachment deleted, a server
// restart) goes on with a new one and processes what arrives next.
TEST_F(FilaDocs, FilaQuePerdeAConexaoSegueComOutra) {
    // Replaces the clock of the whole process, so the end of the test has to put the usual one
    // back.
    platform::DefinirRelogio(std::make_shared<platform::RelogioSistema>(0.001));
    DependenciasFila d;
    // The queue gets a function and not a repository, so it can ask for a new one, with a new
    // connection, after losing the first.
    d.criarRepositorio = [this] { return std::make_unique<RepositorioFilaBD>(conexoes.get()); };
    // Processing is reduced to loading the record and storing an authorisation, through
    // repositories separate from the queue's own.
    d.processarDocumento = [this](const TProxDocProcessar& p) {
        auto doc = Repo()->GetDocFiscalBD(p.ID);
        Repo()->registrarDocProcessado(*doc, TRTAutorizacaoAutorizado());
    };
    // Held in an optional so that the queue can be destroyed at a chosen point, before the clock
    // and the fixture it refers to.
    std::optional<FilaProcessos> comum;
    comum.emplace(TTipoProcessamento::tpComum, 1000, d);
    // Polls the row for up to 20 s and returns false when the time is over. It measures with
    // steady_clock, which the replaced clock does not affect.
    auto processado = [&](int id) {
        const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < fim) {
            if (Linha(id)->Texto("STATUS_PROCESSAMENTO") == "F") return true;
            std::this_thread::yield();
        }
        return false;
    };
    auto primeiro = registroEnvio({"PED-1"});
    Repo()->registrarRequisicao(*primeiro);
    // Waiting for the first document proves that the loop was running with an open connection
    // before that connection is cut.
    ASSERT_TRUE(processado(primeiro->DadosDoc[0]->id_Controle));

    Direta().Executar(
        "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
        "MON$SYSTEM_FLAG = 0");
    auto segundo = registroEnvio({"PED-2"});
    Repo()->registrarRequisicao(*segundo);
    // This row was registered after the cut, so reaching "F" means that the loop is selecting
    // again and did not end with its session.
    EXPECT_TRUE(processado(segundo->DadosDoc[0]->id_Controle));
    // The queue is destroyed before the clock is restored, so it does not go on running across the
    // change.
    comum.reset();
    platform::DefinirRelogio(nullptr);
}

TEST_F(RepositorioDocs, FalhaDeConexaoTemMensagemDoServico) {
    // A manager without any definition cannot give a connection, so the constructor itself has to
    // fail.
    platform::db::GerenciadorConexoes vazio;
    vazio.Ativar();
    try {
        TRepositorioDocsFiscaisBD repo(vazio);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // Only the beginning is compared: after the opening quote comes the text of the underlying
        // error, which is not the service's own.
        EXPECT_EQ(
            std::string(e.what()).rfind(
                "Erro ao se Conectar a Base de Dados. Verifique se não existe outra aplicação "
                "conectada ao banco de dados Tovrin\r\n\r\n\"",
                0),
            0u)
            << e.what();
    }
}

TEST_F(RepositorioDocs, HashDoRegistroEAtualizacaoDoEsquema) {
    auto repo = Repo();
    // An id without a row gives an empty hash and no error, even when storing is requested.
    EXPECT_EQ(repo->GeraMD5Reg(12345, true), "");
    auto doc = registroEnvio({"PED-1"});
    repo->registrarRequisicao(*doc);
    const int id = doc->DadosDoc[0]->id_Controle;
    // With false the hash is only computed: the column is still null two lines below. With true
    // the same value is also written to HASH.
    const std::string h = repo->GeraMD5Reg(id, false);
    EXPECT_EQ(h.size(), 32u);
    EXPECT_TRUE(Linha(id)->Nulo("HASH"));
    EXPECT_EQ(repo->GeraMD5Reg(id, true), h);
    EXPECT_EQ(Linha(id)->Texto("HASH"), h);
    repo->registrarInicioProcessamento(id);
    // Starting the processing changes the row, and the hash has to change with it.
    EXPECT_NE(repo->GeraMD5Reg(id, false), h);
    // The installed schema already has both columns: nothing to add.
    EXPECT_NO_THROW(repo->VerificaAtualizacaoBD());
}

// The server path, once: the same registration and queue through the
// Firebird server that scripts/test starts.
TEST(RepositorioDocsServidor, RegistraSelecionaEFechaPeloServidor) {
    // No server is a reason to skip and not to fail, so the other tests can run without one.
    const auto servidor = testes::ServidorFirebirdTeste();
    if (!servidor) GTEST_SKIP() << "sem servidor Firebird (scripts/test o inicia)";
    // There is no fixture here to set the mode, so it is set by hand and put back at the end.
    ConfiguraTipoTovrin(TTipoTovrin::ttvOffline);
    testes::BancoServidorTeste banco(*servidor);
    platform::db::GerenciadorConexoes conexoes;
    // The definition is added before the manager is activated, and the queue and the repository
    // are created on it afterwards.
    conexoes.AdicionarDefinicao(banco.Definicao());
    conexoes.Ativar();
    RepositorioFilaBD fila(&conexoes);
    TRepositorioDocsFiscaisBD repo(conexoes);
    auto doc = registroEnvio({"PED-1", "PED-2"});
    repo.registrarRequisicao(*doc);
    const auto r = fila.Selecionar(TTipoProcessamento::tpComum);
    ASSERT_EQ(r.size(), 2u);
    fila.Marcar(TTipoProcessamento::tpComum, r[0].ID);
    TRTAutorizacaoAutorizado aut;
    aut.chaveacesso = std::string(44, '7');
    // The record has two entries, but the outcome goes to the row of the first one, the row just
    // marked.
    repo.registrarDocProcessado(*doc, aut);
    const auto lido = repo.GetDocFiscalBD(r[0].ID);
    EXPECT_TRUE(lido->DadosDoc[0]->erro.empty()) << lido->DadosDoc[0]->erro;
    EXPECT_EQ(lido->Status_Processamento, "F");
    EXPECT_EQ(lido->SituacaoSEFAZ, TSituacaoSefaz::tssAutorizado);
    // The second row was neither marked nor finished, so it is the one left in the selection.
    EXPECT_EQ(fila.Selecionar(TTipoProcessamento::tpComum).size(), 1u);
    ConfiguraTipoTovrin(TTipoTovrin::ttvDesconhecido);
}

}  // namespace
}  // namespace service
