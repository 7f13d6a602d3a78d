// The request manager's handlers with the test family and a fresh database:
// each request type's answer for a good and a bad request.
#include "service/requests/gerenciador_requisicao.h"

#include <gtest/gtest.h>

#include <set>

#include "service/core/lista_terminais.h"
#include "service/core/modelos_sat.h"
#include "service/repositories/repositorio_certificados.h"
#include "service/repositories/repositorio_parametros.h"
#include "service/repositories/repositorio_terminais.h"
#include "service/requests/familia_teste.h"
#include "service/text/srv_dfe_base64.h"

namespace service {
namespace {

using teste::kEmitente;
using teste::kSH;
using teste::Ocorrencias;
using teste::Roteiro;
using teste::Tag;

// The error message of an answer item, out of its character-data section.
std::string Mensagem(const std::string& xml) {
    // Unwraps by fixed lengths: the opening mark has 9 characters and the closing one 3, so 12 is
    // the shortest wrapped text. For "<![CDATA[abc]]>", 15 characters long, it takes 3 from
    // position 9 and gives "abc". Text without the wrapper comes back as it is.
    std::string m = Tag(xml, "mensagem");
    if (m.rfind("<![CDATA[", 0) == 0 && m.size() >= 12) m = m.substr(9, m.size() - 12);
    return m;
}

// Printing, e-mail and synchronisation requests have the same body as a query, so raiz just swaps
// the root element. The id and extra go in unescaped, which lets a test add ready-made tags.
std::string consulta(const std::string& id, const std::string& extra = "",
                     const std::string& raiz = "docconsulta") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + raiz + "><cnpj>" + kEmitente +
           "</cnpj><id_consulta>" + id + "</id_consulta>" + extra + "</" + raiz + ">";
}

using Requisicao = teste::AmbienteFamilia;

TEST_F(Requisicao, EnvioRegistraCadaDocumentoEResponde) {
    auto g = Gerenciador();
    std::string req = teste::RequisicaoEnvioTeste("E1", "NORMAL", "", "", "");
    // Cuts the item out from its opening tag up to the end of the list. This untouched copy, with
    // id E1, is also the template for the mixed requests further down.
    const std::string item =
        req.substr(req.find("<doc_item>"), req.find("</documentos>") - req.find("<doc_item>"));
    std::string dois = item, tres = item;
    // Replaces the first "E1" in the copy, so the id has to come before other text that holds
    // those letters.
    dois.replace(dois.find("E1"), 2, "E2");
    tres.replace(tres.find("E1"), 2, "E3");
    // Inserted just before the closing tag, the copies follow the first item, which gives the
    // order E1, E2, E3.
    req.insert(req.find("</documentos>"), dois + tres);

    const std::string resp = g->RequisicaoEnvio(kSH, req);
    // Searching backwards from position 0 makes this a "starts with" test on the declaration and
    // the root element.
    EXPECT_EQ(resp.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><retornodocautorizacao>", 0),
              0u)
        << resp;
    EXPECT_EQ(Ocorrencias(resp, "<situacao>RECEBIDO</situacao>"), 3) << resp;
    std::set<int> ids;
    std::size_t p = 0;
    for (const char* id : {"E1", "E2", "E3"}) {
        // Each search starts where the previous id was found, so an answer in another order runs
        // off the end and fails the ASSERT.
        p = resp.find(std::string("<id_consulta>") + id + "</id_consulta>", p);
        ASSERT_NE(p, std::string::npos) << id;  // in the order of the request
        // Takes the first id_controle after the id just found, which relies on it following
        // id_consulta within the item.
        const int controle = std::stoi(Tag(resp.substr(p), "id_controle"));
        // A set drops duplicates, so the size of 3 checked after the loop proves that no two
        // documents share a control number.
        ids.insert(controle);
        auto linha = Linha(controle);
        ASSERT_TRUE(linha);
        EXPECT_EQ(linha->Texto("STATUS_PROCESSAMENTO"), "A");
        EXPECT_EQ(linha->Texto("ID_DOC_CLIENTE"), id);
    }
    EXPECT_EQ(ids.size(), 3u);
    // This flag lives outside the manager and must be up once ordinary documents are waiting to be
    // processed.
    EXPECT_TRUE(vExisteNotaComum);

    // Refused by the decoder: answered with its error, nothing stored.
    const std::string ruim =
        g->RequisicaoEnvio(kSH, teste::RequisicaoEnvioTeste("", "NORMAL", "", "", ""));
    EXPECT_EQ(Tag(ruim, "situacao"), "ERRO");
    EXPECT_EQ(Mensagem(ruim), "Informe o ID para Registrar a Requisição");
    // Still the three rows of E1, E2 and E3: the refused document added none.
    EXPECT_EQ(conexoes->Abrir("Firebird_Pooled")
                  .ConsultarPrimeira("SELECT COUNT(*) AS N FROM DOCUMENTO")
                  ->Inteiro("N"),
              3);

    // Each document of a request is answered on its own: a refused one reads
    // "ERRO" with its message, the others are registered with their own data
    // (and no item reads "RECEBIDO" without a row that loads).
    struct Item {
        // An empty id makes the decoder refuse the item.
        const char* id;
        // False puts plain text in the place of the document's XML, which gives the other kind of
        // refusal.
        bool xmlValido;
    };
    // The bad item stands in the middle, first and last, and then once more in the middle with
    // unreadable XML. If answers or rows slipped by one place after a refusal, one of these
    // positions would show it.
    struct Caso {
        Item itens[3];
    } casos[] = {
        {{{"E4", true}, {"", true}, {"E6", true}}},
        {{{"", true}, {"E8", true}, {"E9", true}}},
        {{{"E10", true}, {"E11", true}, {"", true}}},
        {{{"E12", true}, {"E13", false}, {"E14", true}}},
    };
    // The database already holds rows from above and from earlier cases, so the loop compares the
    // count before and after a request and not its absolute value.
    auto contarLinhas = [&] {
        return conexoes->Abrir("Firebird_Pooled")
            .ConsultarPrimeira("SELECT COUNT(*) AS N FROM DOCUMENTO")
            ->Inteiro("N");
    };
    for (const auto& c : casos) {
        std::string pedido = teste::RequisicaoEnvioTeste("XX", "NORMAL", "", "", "");
        // Takes out the template's own item and leaves an empty list, ready for the three built
        // below.
        pedido.erase(pedido.find("<doc_item>"),
                     pedido.find("</documentos>") - pedido.find("<doc_item>"));
        std::string itens;
        for (int k = 0; k < 3; ++k) {
            std::string i = item;
            // The replacement may have another length than the two characters it replaces: "E10"
            // is longer, and an empty id leaves an empty element.
            i.replace(i.find("E1"), 2, c.itens[k].id);
            // The text replaced is 12 characters long. Numbering the items 1, 2 and 3 gives each
            // its own content, which is how a row can later be traced back to its item.
            i.replace(i.find("<nNF>1</nNF>"), 12, "<nNF>" + std::to_string(k + 1) + "</nNF>");
            if (!c.itens[k].xmlValido) {
                // The 10 is the length of the opening tag, so the text between the tags is
                // replaced and the tags stay.
                const auto ini = i.find("<dadosdoc>") + 10;
                i.replace(ini, i.find("</dadosdoc>") - ini, "nao e xml");
            }
            itens += i;
        }
        pedido.insert(pedido.find("</documentos>"), itens);
        const auto antes = contarLinhas();
        const std::string r = g->RequisicaoEnvio(kSH, pedido);
        SCOPED_TRACE(r);
        std::vector<std::string> respostas;
        // Cuts the answer into one piece per item, so that a Tag lookup cannot pick up a value
        // from the next one. Moving on from p + 1 keeps the search from finding the same item
        // again.
        for (auto p = r.find("<retorno_item>"); p != std::string::npos;
             p = r.find("<retorno_item>", p + 1))
            respostas.push_back(r.substr(p, r.find("</retorno_item>", p) - p));
        // Has to be fatal, since the loop below indexes the pieces 0 to 2.
        ASSERT_EQ(respostas.size(), 3u);
        int validos = 0;
        for (int k = 0; k < 3; ++k) {
            const std::string& resp = respostas[k];
            const std::string id = c.itens[k].id;
            // A refused item must not add to validos, which is compared with the number of new
            // rows after the loop.
            if (id.empty()) {
                EXPECT_EQ(Tag(resp, "situacao"), "ERRO") << k;
                EXPECT_EQ(Mensagem(resp), "Informe o ID para Registrar a Requisição");
                continue;
            }
            if (!c.itens[k].xmlValido) {
                EXPECT_EQ(Tag(resp, "situacao"), "ERRO") << k;
                // Only the beginning is compared, leading blank included; what follows is left
                // open.
                EXPECT_EQ(Mensagem(resp).rfind(" Erro ao Decodificar XML.", 0), 0u)
                    << Mensagem(resp);
                continue;
            }
            ++validos;
            EXPECT_EQ(Tag(resp, "situacao"), "RECEBIDO") << k;
            EXPECT_EQ(Tag(resp, "id_consulta"), id);
            // The "0" in front turns an empty id_controle into 0, so the checks below fail with a
            // message where std::stoi would have thrown.
            auto doc = g->RepoNotas().GetDocFiscalBD(std::stoi("0" + Tag(resp, "id_controle")));
            const auto& entrada = *doc->DadosDoc.front();
            // Fatal, because an entry that failed to load may have no document to read below.
            ASSERT_TRUE(entrada.erro.empty()) << entrada.erro;
            EXPECT_EQ(entrada.id_Consulta, id);
            ASSERT_TRUE(entrada.dados_doc) << id;
            // Ties the row to its own item: in the case that starts with an empty id, E8 is at
            // position 1 and must load with number 2. Data taken from a neighbour would show
            // another number.
            EXPECT_EQ(entrada.dados_doc->Raiz().Descendente("nNF").Texto(), std::to_string(k + 1));
        }
        // Each of the four cases has two good items, so two rows must have been added.
        EXPECT_EQ(contarLinhas() - antes, validos);
    }
}

TEST_F(Requisicao, ConsultaSegueOStatusDaLinha) {
    auto g = Gerenciador();
    // The row is registered but not yet processed, so the query has to answer with the state in
    // which it was received.
    g->RequisicaoEnvio(kSH, teste::RequisicaoEnvioTeste("C1", "NORMAL", "", "", ""));
    std::string r = g->RequisicaoConsulta(kSH, consulta("C1"));
    EXPECT_EQ(Tag(r, "situacao"), "RECEBIDO") << r;
    EXPECT_EQ(Tag(r, "id_consulta"), "C1");

    // This row has already been through the authoriser, so the same query now gives the outcome
    // and the protocol.
    teste::AmbienteFamilia::LinhaProcessada(*g, "C2");
    r = g->RequisicaoConsulta(kSH, consulta("C2"));
    EXPECT_EQ(Tag(r, "situacao"), "AUTORIZADO") << r;
    EXPECT_EQ(Tag(r, "protocolo"), "135240000000001");

    // An id without a row reads "INVALIDO" and not "ERRO", which keeps it apart from a failure
    // such as the missing session in the next test. A blank id is answered in the same way.
    r = g->RequisicaoConsulta(kSH, consulta("NAO-EXISTE"));
    EXPECT_EQ(Tag(r, "situacao"), "INVALIDO") << r;
    EXPECT_EQ(Mensagem(r), "ID \"NAO-EXISTE\" nao localizado no servidor.");
    r = g->RequisicaoConsulta(kSH, consulta(""));
    EXPECT_EQ(Tag(r, "situacao"), "INVALIDO") << r;
}

// No session can be opened for the request: each is answered by its own
// error for the database (the client knows what to do), not by the server's.
TEST_F(Requisicao, SemSessaoDoBancoCadaRequisicaoRespondeSeuErro) {
    // A connection manager of its own, activated with no database defined in it, so opening a
    // session has to fail. The one of the fixture is not used here.
    platform::db::GerenciadorConexoes semBanco;
    semBanco.Ativar();
    TGerenciadorRequisicao g(&semBanco);
    const std::string envio =
        g.RequisicaoEnvio(kSH, teste::RequisicaoEnvioTeste("S1", "NORMAL", "", "", ""));
    // The refusal must say that nothing was registered, so the client knows it has to send again.
    // The query's answer below asks for a new query instead.
    EXPECT_EQ(Tag(envio, "situacao"), "ERRO") << envio;
    EXPECT_NE(Mensagem(envio).find("a requisição não foi registrada"), std::string::npos) << envio;
    const std::string r = g.RequisicaoConsulta(kSH, consulta("S1"));
    EXPECT_EQ(Tag(r, "situacao"), "ERRO") << r;
    EXPECT_NE(Mensagem(r).find("Consulte novamente"), std::string::npos) << r;
}

// Takes the raw bytes of the certificate and encodes them here. The password goes in unescaped, so
// it must not hold markup characters. The fixed PADRAO value is read back from the parameters in
// the test below.
std::string envioCertificado(const std::string& cnpj, const std::string& pfx,
                             const std::string& senha) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><dadoscertificado><cnpj>" + cnpj +
           "</cnpj><certificado>" + teste::Base64Teste(pfx) +
           "</certificado><tipocertificado>A1</tipocertificado><senha>" + senha +
           "</senha><config_certificado>PADRAO</config_certificado><idcsc>1</idcsc>"
           "<csc>ABC</csc></dadoscertificado>";
}

TEST_F(Requisicao, CertificadoVencidoOuDeOutroCnpjNaoEGuardado) {
    auto g = Gerenciador();
    TRepositorioCertificadosBD certs(conexoes.get());
    // The last argument is the validity in days from now: -1 gives a certificate that expired
    // yesterday, and 30 one that is good for thirty more days.
    const auto vencido = teste::NovoPfx("EMPRESA:11222333000181", "1234", -1);
    // Worked out from the clock, since one unit is one day here; a fixed date in the expected
    // message would soon be wrong.
    const std::string ontem = platform::FormatDateTime("dd/mm/yyyy", platform::Now() - 1.0);
    std::string r =
        g->RequisicaoEnvioCertificado(kSH, envioCertificado(kEmitente, vencido.bytes, "1234"));
    EXPECT_EQ(Tag(r, "situacao"), "ERRO");
    EXPECT_EQ(Mensagem(r),
              "O Certificado Digital está fora da data de Validade. Data de Validade:" + ontem);
    // Looking up a certificate that was not stored throws, so this proves that the refused one
    // left nothing behind.
    EXPECT_THROW(certs.dadosCertificado(kSH, kEmitente), std::runtime_error);

    const auto bom = teste::NovoPfx("EMPRESA:11222333000181", "1234", 30);
    // A good certificate with the right password, but its CNPJ begins with 11222333 and the
    // request's with 99888777.
    r = g->RequisicaoEnvioCertificado(kSH, envioCertificado("99888777000166", bom.bytes, "1234"));
    EXPECT_EQ(Mensagem(r), "CNPJ do certificado diferente do informado");
    EXPECT_THROW(certs.dadosCertificado(kSH, "99888777000166"), std::runtime_error);

    // The same company's branch may use it; the answer carries the expiry date.
    r = g->RequisicaoEnvioCertificado(kSH, envioCertificado("11222333000262", bom.bytes, "1234"));
    EXPECT_EQ(Tag(r, "situacao"), "SUCESSO") << r;
    EXPECT_EQ(Tag(r, "validadecertificado"),
              platform::FormatDateTime("yyyy-mm-dd", platform::Now() + 30));
    // Stored under the CNPJ of the request, ending in 0262, and not under the one in the
    // certificate, ending in 0181. The bytes must match exactly after the trip through Base64.
    auto guardado = certs.dadosCertificado(kSH, "11222333000262");
    EXPECT_EQ(guardado->certificado, bom.bytes);
    EXPECT_EQ(guardado->senha, "1234");
    TRepositorioParametrosBD params(conexoes.get());
    // The parameters have to be loaded before getParametroLista can read them. The document type
    // is the unknown one, because this setting belongs to the certificate and not to one type of
    // document.
    params.BuscaDadosParametro(kSH, "11222333000262", TTipoDocumentoFiscal::tdfDesconhecido,
                               "CERTIFICADO", "");
    EXPECT_EQ(params.getParametroLista("TIPO_CONFIG").Valor_Param, "PADRAO");
}

TEST_F(Requisicao, ConfiguracaoDeEmailGuardaOuRecusa) {
    auto g = Gerenciador();
    // The fields are split in two so that the sender can be left out or put in between them, where
    // req() places its argument.
    const std::string campos = "<servidor>smtp.exemplo.com.br</servidor><porta>587</porta>";
    const std::string resto =
        "<usuario>u@exemplo.com.br</usuario><senha>x</senha>"
        "<assunto_autorizacao>A</assunto_autorizacao><mensagem_autorizacao>M</mensagem_autorizacao>"
        "<assunto_cancelamento>C</assunto_cancelamento><mensagem_cancelamento>N"
        "</mensagem_cancelamento><utilizassl>N</utilizassl><utilizatls>S</utilizatls>"
        "<assinatura>Loja</assinatura>";
    auto req = [&](const std::string& meio) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><configemail><cnpj>" +
               std::string(kEmitente) + "</cnpj><tipo>NFE</tipo>" + campos + meio + resto +
               "</configemail>";
    };
    std::string r = g->RequisicaoConfigEmail(kSH, req(""));
    EXPECT_EQ(Mensagem(r), "Informe o Remetente");
    TRepositorioParametrosBD params(conexoes.get());
    params.BuscaDadosParametro(kSH, kEmitente, TTipoDocumentoFiscal::tdfNfe, "CONFIG_EMAIL", "");
    // The server and the port were given, yet nothing may be stored: a refused configuration
    // leaves no partial set behind.
    EXPECT_EQ(params.qtdeParam(), 0);

    r = g->RequisicaoConfigEmail(kSH, req("<remetente>Loja Exemplo</remetente>"));
    EXPECT_EQ(Tag(r, "situacao"), "SUCESSO") << r;
    // Loaded again because params still holds the empty result from before the second request.
    params.BuscaDadosParametro(kSH, kEmitente, TTipoDocumentoFiscal::tdfNfe, "CONFIG_EMAIL", "");
    EXPECT_EQ(params.getParametroLista("REMETENTE").Valor_Param, "Loja Exemplo");
    // Builds the mail object from the stored parameters alone, which shows that the saved names
    // are the ones read when mail is sent.
    auto mail = RetornaFDKMailConfigurado(params);
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->Host, "smtp.exemplo.com.br");
    // The request had "S" for TLS and "N" for SSL.
    EXPECT_TRUE(mail->SetTLS);
}

// Stands in for the outside lookup with fixed answers: one GTIN is unknown, and any other is a
// product. The values in braces follow the field order of RetornoConsultaGtin.
class GtinFixo : public IConsultaGtin {
  public:
    void Configurar(const ConfigConsultaGtin&) override {}
    RetornoConsultaGtin Consultar(const std::string& gtin) override {
        if (gtin == "7890000000000") return {9494, "GTIN inexistente", 0, "", "", ""};
        return {9490, "Consulta realizada com sucesso", 13, "Café 500 g", "09012100", "1700100"};
    }
};

TEST_F(Requisicao, ConsultaGtin) {
    auto g = Gerenciador();
    auto req = [](const std::string& gtin) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><consultagtin><cnpj>" +
               std::string(kEmitente) + "</cnpj><gtin>" + gtin + "</gtin></consultagtin>";
    };
    std::string r = g->RequisicaoConsultaGtin(kSH, req(""));
    EXPECT_EQ(Tag(r, "situacao"), "ERRO") << r;
    EXPECT_NE(r.find("Informe o GTIN"), std::string::npos);

    RegistrarConsultaGtin([] { return std::make_unique<GtinFixo>(); });
    const auto pfx = teste::NovoPfx("EMPRESA:11222333000181", "1234");
    // The certificate is stored first, for the same emitter as in the two lookups that follow.
    g->RequisicaoEnvioCertificado(kSH, envioCertificado(kEmitente, pfx.bytes, "1234"));
    r = g->RequisicaoConsultaGtin(kSH, req("7891000100103"));
    EXPECT_EQ(Tag(r, "situacao"), "SUCESSO") << r;
    EXPECT_EQ(Tag(r, "produto"), "Café 500 g");
    EXPECT_EQ(Tag(r, "ncm"), "09012100");
    r = g->RequisicaoConsultaGtin(kSH, req("7890000000000"));
    EXPECT_EQ(Tag(r, "situacao"), "ERRO") << r;
    EXPECT_NE(r.find("GTIN inexistente"), std::string::npos);
    RegistrarConsultaGtin({});
}

TEST_F(Requisicao, ImpressaoPelaRequisicao) {
    auto g = Gerenciador();
    LinhaProcessada(*g, "I1");
    // An authorised voiding: it has been processed, but there is nothing of it to print.
    LinhaProcessada(*g, "I2", "inutilizado", tAcao::taInutilizacao);
    // Sent but not processed, so it stays in its first state for the case below.
    g->RequisicaoEnvio(kSH, teste::RequisicaoEnvioTeste("I3", "NORMAL", "", "", ""));
    Roteiro().resultado = [](const std::string&) {
        auto r = std::make_unique<TRTAutorizacaoNegada>();
        r->motivo = "Rejeitada";
        r->codErro = "215";
        return r;
    };
    auto rejeitada = LinhaRegistrada(*g, "I4", "NORMAL", "");
    g->gerenciadorEmissao->autorizar(*rejeitada, true);
    // Clears the script and the calls logged while the rows were made, so that the counts of
    // "Imprimir" below start from zero.
    Roteiro().Limpar();

    const std::string impressora =
        "<impressora>Caixa 2</impressora><numero_copias>2</numero_copias>";
    std::string r = g->RequisicaoImpressao(kSH, consulta("I1", impressora, "docimpressao"));
    EXPECT_EQ(Tag(r, "situacao"), "SUCESSO") << r;
    ASSERT_EQ(Roteiro().Chamadas("Imprimir").size(), 1u);

    // The printer is checked even for a document that could be printed, and the four remaining
    // rows fail on the lookup with the same message, whatever the reason.
    struct Caso {
        const char* id;
        const char* extra;
        const char* erro;
    } casos[] = {
        {"I1", "", "Informe a Impressora"},
        // Nothing to print for a voiding, a row not yet processed or a rejection.
        {"I2", "<impressora>Caixa 2</impressora>", "ID:I2 Não localizado na base de Dados"},
        {"I3", "<impressora>Caixa 2</impressora>", "ID:I3 Não localizado na base de Dados"},
        {"I4", "<impressora>Caixa 2</impressora>", "ID:I4 Não localizado na base de Dados"},
        {"XX", "<impressora>Caixa 2</impressora>", "ID:XX Não localizado na base de Dados"},
    };
    for (const auto& c : casos) {
        r = g->RequisicaoImpressao(kSH, consulta(c.id, c.extra, "docimpressao"));
        EXPECT_EQ(Tag(r, "situacao"), "ERRO") << c.id << r;
        EXPECT_EQ(Mensagem(r), c.erro) << c.id;
    }
    // Still the single print of I1: none of the five refused requests reached the family.
    EXPECT_EQ(Roteiro().Chamadas("Imprimir").size(), 1u);

    Roteiro().impressao = [] {
        auto e = std::make_unique<TRIErroImpressao>();
        e->erros = "Impressora Caixa 2 desligada";
        return e;
    };
    // The family's own error text must reach the client unchanged.
    r = g->RequisicaoImpressao(kSH, consulta("I1", impressora, "docimpressao"));
    EXPECT_EQ(Mensagem(r), "Impressora Caixa 2 desligada");

    // No answer from the family is no print.
    Roteiro().impressao = []() -> std::unique_ptr<TRespostaImpressao> { return nullptr; };
    r = g->RequisicaoImpressao(kSH, consulta("I1", impressora, "docimpressao"));
    EXPECT_EQ(Tag(r, "situacao"), "ERRO") << r;
    EXPECT_EQ(Mensagem(r), kMsgSemRetornoEmissor);

    // A database that fails during the lookup is not a missing document.
    Roteiro().Limpar();
    // Asks the server for the id of the manager's own session, so that exactly this one can be cut
    // below. RDB$DATABASE has a single row, which makes the query return one value.
    const long long sessao =
        g->RepoNotas()
            .Conexao()
            .ConsultarPrimeira("SELECT CURRENT_CONNECTION AS ID FROM RDB$DATABASE")
            ->Inteiro("ID");
    // In Firebird, deleting a row of MON$ATTACHMENTS closes that connection. It is done through
    // the fixture's connections, so the manager finds its session gone at the next request.
    conexoes->Abrir("Firebird_Pooled")
        .Executar("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID",
                  platform::db::Parametros().Inteiro("ID", sessao));
    r = g->RequisicaoImpressao(kSH, consulta("I1", impressora, "docimpressao"));
    EXPECT_EQ(Tag(r, "situacao"), "ERRO") << r;
    // The text of the database error is left open; it just must not be empty, nor say that the
    // document was not found, as a client could take that for an invitation to send it again.
    EXPECT_FALSE(Mensagem(r).empty()) << r;
    EXPECT_EQ(Mensagem(r).find("Não localizado"), std::string::npos) << r;
    EXPECT_TRUE(Roteiro().Chamadas("Imprimir").empty());
}

TEST_F(Requisicao, EmailPelaRequisicao) {
    auto g = Gerenciador();
    LinhaProcessada(*g, "M1");
    // Without recipients the request is refused before the family is called, as the empty log
    // shows.
    std::string r = g->RequisicaoEnvioEmail(kSH, consulta("M1", "", "docenvioemail"));
    EXPECT_EQ(Mensagem(r), "Informe o destinatário para envio de e-mail");
    EXPECT_TRUE(Roteiro().Chamadas("EnviarEmail").empty());

    const std::string para =
        "<emaildestinatarios>a@exemplo.com.br;b@exemplo.com.br</emaildestinatarios>";
    // Two addresses separated by a semicolon make one call to the family, not two.
    r = g->RequisicaoEnvioEmail(kSH, consulta("M1", para, "docenvioemail"));
    EXPECT_EQ(Tag(r, "situacao"), "SUCESSO") << r;
    EXPECT_EQ(Roteiro().Chamadas("EnviarEmail").size(), 1u);

    Roteiro().email = [] {
        auto e = std::make_unique<TREErroEnvio>();
        e->erros = "Falha ao Realizar Login.SMTP Error: Unable to login.";
        return e;
    };
    r = g->RequisicaoEnvioEmail(kSH, consulta("M1", para, "docenvioemail"));
    EXPECT_EQ(Mensagem(r), "Falha ao Realizar Login.SMTP Error: Unable to login.");
    // The failing script is still in place, yet the message is the one of the lookup: an unknown
    // id does not get as far as sending.
    r = g->RequisicaoEnvioEmail(kSH, consulta("NADA", para, "docenvioemail"));
    EXPECT_EQ(Tag(r, "situacao"), "ERRO");
    EXPECT_EQ(Mensagem(r), "ID \"NADA\" nao localizado no servidor.");
}

TEST_F(Requisicao, NotificacaoQueFalhaNaoMudaODesfecho) {
    auto g = Gerenciador();
    teste::ReceptorNotificacao receptor;
    // A port that nothing listens on, for the case of a refused connection.
    const int semResposta = testes::PortaLivre();
    // Four ways to fail: no listener, a receiver path meant to fail, and two schemes other than
    // HTTP. The authorisation must end in the same way for each of them.
    const std::string enderecos[] = {
        "http://127.0.0.1:" + std::to_string(semResposta) + "/n",
        receptor.Url("/falha"),
        "ftp://127.0.0.1/n",
        "file:///etc/passwd",
    };
    int n = 0;
    for (const auto& url : enderecos) {
        // The counter gives the ids N1 to N4, so each address has a row of its own and no outcome
        // is left over from the previous one.
        auto doc = LinhaRegistrada(*g, "N" + std::to_string(++n), "NORMAL", "", "", url);
        Roteiro().resultado = [](const std::string&) { return teste::DesfechoTeste("autorizado"); };
        // The notification is part of processing the row, so an error in it must be caught inside
        // and must not reach the caller.
        EXPECT_NO_THROW(g->gerenciadorEmissao->autorizar(*doc, true)) << url;
        auto linha = Linha(doc->DadosDoc.front()->id_Controle);
        // Read from the database and not from doc, to show that the outcome was stored in spite of
        // the failed notification.
        EXPECT_EQ(linha->Texto("STATUS_SEFAZ"), "AUTORIZADO") << url;
        EXPECT_EQ(linha->Texto("STATUS_PROCESSAMENTO"), "F") << url;
    }
    // The receiver has recorded nothing, which also covers the request to its failing path.
    EXPECT_TRUE(receptor.Recebidas().empty());
}

TEST_F(Requisicao, StatusDoAutorizador) {
    auto g = Gerenciador();
    const std::string req =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><consultasituacaosefaz><cnpj>" +
        std::string(kEmitente) +
        "</cnpj><tipo>NFE</tipo><ambiente>HOMOLOGACAO</ambiente><autorizador>SP</autorizador>"
        "<versao>400</versao><tipoemissao>NORMAL</tipoemissao></consultasituacaosefaz>";
    struct Caso {
        // A function and not a ready answer, since a unique_ptr can be handed over once and one of
        // the cases has to throw.
        std::function<std::unique_ptr<TRespostaSituacaoAutorizador>()> status;
        // Empty stands for success; the checks below derive the expected situation from it.
        const char* erro;
    } casos[] = {
        {[] { return std::make_unique<TRSOnline>(); }, ""},
        {[] {
             auto r = std::make_unique<TRSContingencia>();
             r->Motivo = "Serviço Paralisado Momentaneamente";
             return r;
         },
         "Serviço Paralisado Momentaneamente"},
        {[] {
             auto r = std::make_unique<TRSCertInvalido>();
             r->Motivo = "O Certificado Digital está fora da data de validade.";
             return r;
         },
         "O Certificado Digital está fora da data de validade."},
        {[]() -> std::unique_ptr<TRespostaSituacaoAutorizador> {
             throw std::runtime_error("Método Não Permitido para SAT");
         },
         "Método Não Permitido para SAT"},
    };
    for (const auto& c : casos) {
        Roteiro().status = c.status;
        const std::string r = g->RequisicaStatusSefaz(kSH, req);
        EXPECT_EQ(r.find("<retornosituacaosefaz>") != std::string::npos, true) << r;
        // Looks at the first character of the text: an empty one ends at once and expects
        // "SUCESSO", any other expects "ERRO".
        EXPECT_EQ(Tag(r, "situacao"), *c.erro ? "ERRO" : "SUCESSO") << r;
        EXPECT_EQ(Mensagem(r), c.erro);
    }
    // The case that throws is counted too, so the call has to be logged before the script runs.
    EXPECT_EQ(Roteiro().Chamadas("ConsultaStatusAutorizador").size(), 4u);
}

TEST_F(Requisicao, SincronizacaoGuardaSemImprimir) {
    auto g = Gerenciador();
    teste::ReceptorNotificacao receptor;
    // The row asks for a print, an e-mail and a notification, so there is something for the
    // synchronisation to leave undone.
    auto doc = LinhaRegistrada(*g, "Z1", "NORMAL", "PDF", "a@exemplo.com.br", receptor.Url());
    // The first attempt is scripted as delayed, which leaves the row for the synchronisation to
    // settle.
    Roteiro().resultado = [](const std::string&) { return teste::DesfechoTeste("atraso"); };
    g->gerenciadorEmissao->autorizar(*doc, true);
    // Empties the log so that the counts below belong to the synchronisation alone.
    Roteiro().Limpar();

    Roteiro().resultado = [](const std::string&) { return teste::DesfechoTeste("autorizado"); };
    std::string r = g->RequisicaoSincronizaSefaz(kSH, consulta("Z1", "", "docconsultasefaz"));
    EXPECT_EQ(Tag(r, "situacao"), "AUTORIZADO") << r;
    // The outcome comes from one query to the authoriser. The row's print and e-mail options are
    // not acted upon, as the two empty logs below show.
    EXPECT_EQ(Roteiro().Chamadas("ConsultaDocumentoSefaz").size(), 1u);
    EXPECT_TRUE(Roteiro().Chamadas("Imprimir").empty());
    EXPECT_TRUE(Roteiro().Chamadas("EnviarEmail").empty());

    r = g->RequisicaoSincronizaSefaz(kSH, consulta("Z9", "", "docconsultasefaz"));
    EXPECT_EQ(Tag(r, "situacao"), "INVALIDO") << r;
}

TEST_F(Requisicao, MdfeNaoEncerrados) {
    auto g = Gerenciador();
    // This script fills the list inside the document it is given and returns nothing, so the
    // handler has to read the result from there.
    Roteiro().naoEncerrados = [](TDocumentoFiscalXML& d) {
        d.MDFEsNaoEncerrados = {{std::string(44, '5'), "941240000000001"},
                                {std::string(44, '6'), "941240000000002"}};
    };
    const std::string base = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><consultanaoencerrados>";
    std::string r = g->RequisicaoConsultaNaoEncerrados(
        kSH, base + "<cnpj>" + kEmitente + "</cnpj><tipo>MDFE</tipo></consultanaoencerrados>");
    EXPECT_EQ(Tag(r, "situacao"), "SUCESSO") << r;
    EXPECT_EQ(Ocorrencias(r, "<nao_encerrado>"), 2) << r;
    // Tag gives the first match, so this also checks that the first entry of the list comes first
    // in the answer.
    EXPECT_EQ(Tag(r, "protocolo"), "941240000000001");

    // The element is left out altogether here, and the message is the same one that a download
    // with a blank CNPJ gets.
    r = g->RequisicaoConsultaNaoEncerrados(kSH, base + "<tipo>MDFE</tipo></consultanaoencerrados>");
    EXPECT_EQ(Mensagem(r), "Informe o CNPJ para Consulta");
    // A well-formed request for another document type is refused by its type.
    r = g->RequisicaoConsultaNaoEncerrados(
        kSH, base + "<cnpj>" + kEmitente + "</cnpj><tipo>CTE</tipo></consultanaoencerrados>");
    EXPECT_EQ(Mensagem(r), "Não implementado");
}

TEST_F(Requisicao, ListaDeImpressoras) {
    auto g = Gerenciador();
    // Replaces the system's printer list, so the result does not depend on the machine. It is set
    // outside the manager and has to be cleared at the end.
    DefinirListadorImpressoras([] { return std::vector<std::string>{"Caixa 1", "PDF", "Balcão"}; });
    std::string r = g->RequisicaoListaImpressoras("");
    EXPECT_EQ(r.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << r;
    const auto a = r.find("<impressora>Caixa 1</impressora>");
    const auto b = r.find("<impressora>PDF</impressora>");
    const auto c = r.find("<impressora>Balcão</impressora>");
    // npos is the largest value of its type, so if the last name is found and the positions rise,
    // the first two were found as well.
    EXPECT_TRUE(a != std::string::npos && a < b && b < c && c != std::string::npos) << r;

    // The replaced list is still in place, so this refusal comes from the mode and not from a lack
    // of printers.
    ConfiguraTipoTovrin(TTipoTovrin::ttvServerTestes);
    r = g->RequisicaoListaImpressoras("");
    EXPECT_EQ(Tag(r, "situacao"), "ERRO") << r;
    EXPECT_EQ(Mensagem(r), "Consulta de Impressoras indisponível para o modo Online");
    DefinirListadorImpressoras({});
}

TEST_F(Requisicao, ListaDeSatsDoAmbiente) {
    auto g = Gerenciador();
    const std::string r = g->RequisicaoListaSats(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><x><ambiente>PRODUCAO</ambiente></x>");
    std::vector<int> ids;
    // The tag has 15 characters, so the number starts at p + 15, and std::stoi stops at the next
    // tag by itself.
    for (auto p = r.find("<identificador>"); p != std::string::npos;
         p = r.find("<identificador>", p + 1))
        ids.push_back(std::stoi(r.substr(p + 15)));
    // Without this, the order check and the loop below would pass on an empty list without having
    // tested anything.
    ASSERT_FALSE(ids.empty()) << r;
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // Checks the answer against the model table itself, so a model added to the table later is
    // covered without a change here.
    for (int id : ids) {
        TSatInfo s;
        getModeloSatporIdenficador("", static_cast<TModelosSat>(id), s);
        EXPECT_EQ(s.Ambiente, TAmbiente::tamProducao) << id;
        EXPECT_TRUE(s.Ativado) << id;
    }
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 16), 0);  // inactive
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 1), 0);   // the emulator is homologation
    // Exactly once: the model is listed and not repeated.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 3), 1);
    EXPECT_NE(r.find("<ambientesat>PRODUCAO</ambientesat>"), std::string::npos);
}

// The last part of the address is the handle, so terminal("T7", 9, "") has 10.0.0.9. The
// activation code is a text that is easy to search for, which lets a test prove that it does not
// leak into an answer.
TDadosTerminal terminal(const std::string& id, long long handle, const std::string& cnpj) {
    TDadosTerminal t;
    t.id_terminal = id;
    t.handle = handle;
    t.cnpj = cnpj;
    t.Nome_terminal = "CAIXA-" + id;
    t.ip_terminal = "10.0.0." + std::to_string(handle);
    t.Impressoras = std::vector<std::string>{"Térmica"};
    t.SAT.Identificador = TModelosSat::tmsElginSmart;
    t.SAT.Cod_AtivacaoSat = "codigo-secreto";
    t.SAT.AssinaturaSat = "ASSINATURA";
    t.versao_client = "1.2.3.4";
    return t;
}

TEST_F(Requisicao, ListaDeTerminaisSemCodigoDeAtivacao) {
    auto g = Gerenciador();
    // The list of connected terminals is shared and not part of the manager. T2 belongs to another
    // emitter and must be left out of the answer.
    AdicionaTerminalListaConexao(terminal("T1", 5, kEmitente));
    AdicionaTerminalListaConexao(terminal("T2", 6, "99888777000166"));
    const std::string req = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><x><cnpj>" +
                            std::string(kEmitente) + "</cnpj></x>";
    std::string r = g->RequisicaoListaTerminais(kSH, req);
    EXPECT_EQ(Ocorrencias(r, "<terminal>"), 1) << r;
    EXPECT_EQ(Tag(r, "id_terminal"), "T1");
    EXPECT_EQ(Tag(r, "impressora"), "Térmica");
    EXPECT_EQ(Tag(r, "identificador_sat"), "8");
    // terminal() sets no software house, so this value has to come from the request.
    EXPECT_EQ(Tag(r, "cnpj_sh"), kSH);
    EXPECT_EQ(Tag(r, "versao_terminal"), "1.2.3.4");
    // Searches the whole answer and not one tag, so the code may not turn up under another name
    // either.
    EXPECT_EQ(r.find("codigo-secreto"), std::string::npos) << r;

    // Without a CNPJ the answer is an empty list, not the terminals of all emitters and not an
    // error.
    r = g->RequisicaoListaTerminais(kSH, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><x></x>");
    EXPECT_EQ(Ocorrencias(r, "<terminal>"), 0) << r;
    EXPECT_NE(r.find("listaterminais"), std::string::npos);
}

TEST_F(Requisicao, Ping) {
    auto g = Gerenciador();
    // Takes no request and no software house, so it can be answered without knowing the client.
    const std::string r = g->RequisicaoPing();
    EXPECT_EQ(Tag(r, "status"), "ok") << r;
    EXPECT_NE(r.find("<servico>"), std::string::npos);
}

TEST_F(Requisicao, RegistroDeTerminal) {
    auto g = Gerenciador();
    auto req = [](const std::string& id) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><registraterminal><cnpj>" +
               std::string(kEmitente) + "</cnpj><id_terminal>" + id +
               "</id_terminal></registraterminal>";
    };
    // A terminal has to be connected before it can be registered; a valid request is not enough.
    std::string r = g->RequisicaoRegistraTerminal(kSH, req("T7"));
    EXPECT_EQ(Mensagem(r), "Computador não localizado para o Número de Terminal informado: T7");

    // Connected, but without an emitter yet, which is the state that the registration has to
    // change.
    AdicionaTerminalListaConexao(terminal("T7", 9, ""));
    r = g->RequisicaoRegistraTerminal(kSH, req("T7"));
    EXPECT_EQ(Tag(r, "situacao"), "SUCESSO") << r;
    // The request carries just the CNPJ and the id, so the name and the address must come from the
    // connection.
    EXPECT_EQ(Tag(r, "nome_terminal"), "CAIXA-T7");
    EXPECT_EQ(Tag(r, "ip_terminal"), "10.0.0.9");
    // The registration has two effects: a stored row, and the emitter filled in on the connection
    // that is already open. Without the second, the terminal would have to connect again to be
    // found by its CNPJ.
    auto linha = conexoes->Abrir("Firebird_Pooled")
                     .ConsultarPrimeira("SELECT * FROM TERMINAIS WHERE ID_TERMINAL = 'T7'");
    ASSERT_TRUE(linha);
    EXPECT_EQ(linha->Texto("CNPJ_EMITENTE"), kEmitente);
    TDadosTerminal conectado;
    RetornaDadosTerminalLogado("T7", conectado);
    EXPECT_EQ(conectado.cnpj, kEmitente);  // the connection now knows its emitter
}

// An empty assinatura leaves its element out altogether, while an empty terminal still writes the
// tag. The model and the activation code are fixed, and the simulated terminal's answer further
// down repeats them.
std::string configuraSat(const std::string& terminal, const std::string& assinatura = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><configurasat><cnpj>" +
           std::string(kEmitente) + "</cnpj><id_terminal>" + terminal +
           "</id_terminal><modelo_sat>1</modelo_sat><cod_ativacao_sat>12345678"
           "</cod_ativacao_sat>" +
           (assinatura.empty() ? "" : "<assinatura_sat>" + assinatura + "</assinatura_sat>") +
           "</configurasat>";
}

TEST_F(Requisicao, ConfiguracaoDeSatLocal) {
    auto g = Gerenciador();
    // A blank terminal id means that the device is on this machine, so the family is called
    // directly and nothing is sent to a terminal.
    std::string r = g->RequisicaoConfiguraSat(kSH, configuraSat(""));
    EXPECT_EQ(Tag(r, "situacao"), "SUCESSO") << r;
    ASSERT_EQ(Roteiro().Chamadas("ConfiguraSAT").size(), 1u);

    Roteiro().configuraSat = [] {
        auto n = std::make_unique<TRTAutorizacaoNegada>();
        n->motivo = "Código de ativação inválido";
        return n;
    };
    r = g->RequisicaoConfiguraSat(kSH, configuraSat(""));
    EXPECT_EQ(Mensagem(r), "Código de ativação inválido");
}

// A clock whose sleeps pass at once, so that a terminal "answers" after
// simulated minutes (a terminal's deadline is an outside one, on the same
// simulated time).
class RelogioVirtual : public platform::Relogio {
  public:
    // Called after each sleep with the total time passed since the clock was made, not with the
    // length of that sleep.
    std::function<void(std::chrono::milliseconds)> aoAvancar;
    std::chrono::system_clock::time_point Agora() const override {
        return inicio_ +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(decorrido_);
    }
    // Counts from zero and moves by sleeps alone, so a deadline is reached after the same number
    // of waits on a slow machine as on a fast one.
    std::chrono::steady_clock::time_point Monotonico() const override {
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(decorrido_));
    }
    // Adds the time first and then calls back on the same thread. An answer given in the callback
    // is therefore in place before the waiting code looks again.
    void Dormir(Duracao d) const override {
        decorrido_ += d;
        if (aoAvancar) aoAvancar(decorrido_);
    }
    // The outside clock and its sleep share the same count. If they used real time, a wait for a
    // terminal would take real minutes.
    std::chrono::steady_clock::time_point MonotonicoExterno() const override {
        return Monotonico();
    }
    void DormirExterno(Duracao d) const override { Dormir(d); }

  private:
    std::chrono::system_clock::time_point inicio_ = std::chrono::system_clock::now();
    // Mutable because the interface declares its sleeps const, while a sleep is what moves this
    // clock.
    mutable std::chrono::milliseconds decorrido_{0};
};

TEST_F(Requisicao, ConfiguracaoDeSatPeloTerminalNaNuvem) {
    ConfiguraTipoTovrin(TTipoTovrin::ttvServerTestes);
    auto g = Gerenciador();
    AdicionaTerminalListaConexao(terminal("T1", 5, kEmitente));
    auto relogio = std::make_shared<RelogioVirtual>();
    // Installed before the first request, so that its deadline is already worked out in simulated
    // time.
    platform::DefinirRelogio(relogio);

    std::string enviado;
    int idRequisicao = 0;
    // Takes the place of the link to the terminals. It keeps the text sent and its request number,
    // which the simulated answer needs to reach the right waiting request. It holds references to
    // locals of this test, so it has to be removed before the test ends.
    DefinirEnvioTerminal([&](const std::string& id, const std::string& texto) {
        EXPECT_EQ(id, "T1");
        enviado = texto;
        idRequisicao = std::stoi(Tag(texto, "id_requisicao"));
    });
    // The signature XYZ is not in the request, so finding it in the result proves that the
    // terminal's answer was used.
    const std::string respostaTerminal =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><retornoconfigurasat><cnpj>" +
        std::string(kEmitente) +
        "</cnpj><acao>CONFIGURAR SAT</acao><id_terminal>T1</id_terminal><modelo_sat>1"
        "</modelo_sat><cod_ativacao_sat>12345678</cod_ativacao_sat><assinatura_sat>XYZ"
        "</assinatura_sat><retornos><retorno_item><situacao>SUCESSO</situacao></retorno_item>"
        "</retornos></retornoconfigurasat>";
    // The terminal answers after 250 s: still within a SAT configuration's wait.
    relogio->aoAvancar = [&](std::chrono::milliseconds t) {
        // Answers on the first sleep that brings the total to 250 s. Setting the number back to 0
        // keeps later sleeps from answering again.
        if (t >= std::chrono::seconds(250) && idRequisicao > 0) {
            RegistraProcessamentoTerminalFila(idRequisicao, respostaTerminal);
            idRequisicao = 0;
        }
    };
    std::string r = g->RequisicaoConfiguraSat(kSH, configuraSat("T1"));
    EXPECT_EQ(Tag(r, "situacao"), "SUCESSO") << r;
    EXPECT_EQ(Tag(r, "assinatura_sat"), "XYZ") << r;
    EXPECT_TRUE(Roteiro().Chamadas("ConfiguraSAT").empty());  // the device is the terminal's
    // The emulator's link signature went with the request.
    EXPECT_EQ(Tag(enviado, "assinatura_sat"), std::string(344, 'a')) << enviado;

    // Another forwarded request waits 20 s only, then answers from its own record.
    relogio->aoAvancar = nullptr;
    const std::string status =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><situacaosefaz><cnpj>" + std::string(kEmitente) +
        "</cnpj><tipo>SAT</tipo><id_terminal>T1</id_terminal></situacaosefaz>";
    // Calls the forwarding step directly with another action. With no callback the clock still
    // advances but no answer arrives, so the wait runs out.
    r = g->RequisicaoSocketTerminalReq(kSH, status, tAcao::taConsultaStatusAutorizador,
                                       TAcaoJson::tajServerEnviaClient);
    EXPECT_EQ(Tag(r, "situacao"), "ERRO") << r;
    EXPECT_EQ(Mensagem(r), "O terminal T1 não respondeu no prazo.");

    // A terminal that answers "ERRO" has its answer passed on as it is.
    const std::string erroTerminal =
        "<retornoconfigurasat><retornos><retorno_item><situacao>ERRO</situacao><erro><mensagem>"
        "SAT não encontrado</mensagem></erro></retorno_item></retornos></retornoconfigurasat>";
    // Answers on the first sleep after the send, by which time the hook has stored the number of
    // the new request.
    relogio->aoAvancar = [&](std::chrono::milliseconds) {
        if (idRequisicao > 0) RegistraProcessamentoTerminalFila(idRequisicao, erroTerminal);
        idRequisicao = 0;
    };
    r = g->RequisicaoConfiguraSat(kSH, configuraSat("T1", "JA-ASSINADO"));
    // Compared as a whole: the answer is handed on as it came and is not decoded and built again.
    EXPECT_EQ(r, erroTerminal);
    // A signature that came with the request is kept; the generated one is for requests without
    // it.
    EXPECT_EQ(Tag(enviado, "assinatura_sat"), "JA-ASSINADO");

    // A terminal of another emitter, or none at all, is not reached.
    for (const char* id : {"T2", "T9"}) {
        // T2 is connected but belongs to another emitter, and T9 is not connected at all. Both get
        // the same message, so the answer does not reveal that T2 exists.
        AdicionaTerminalListaConexao(terminal("T2", 6, "99888777000166"));
        // Cleared so that the check below sees what this request sent and not the text of an
        // earlier one.
        enviado.clear();
        r = g->RequisicaoConfiguraSat(kSH, configuraSat(id));
        EXPECT_EQ(
            Mensagem(r),
            std::string("Computador não localizado para o Número de Terminal informado: ") + id);
        EXPECT_TRUE(enviado.empty());
    }
    // T1 is still connected, so the different message shows that a missing link is told apart from
    // an unknown terminal.
    DefinirEnvioTerminal({});
    r = g->RequisicaoConfiguraSat(kSH, configuraSat("T1"));
    EXPECT_EQ(Mensagem(r), "Link com os terminais indisponível");
}

TEST_F(Requisicao, LoginDeTerminais) {
    auto g = Gerenciador();
    TRepositorioTerminaisBD terminais(conexoes.get());
    // A terminal can log in only once it is registered; T6 below has no such row and is refused.
    terminais.RegistraTerminal(kSH, kEmitente, "T5", "CAIXA-5", "10.0.0.5", "");
    TDadosTerminal t = g->RequisicaoLogin("T5", "CAIXA-5", "10.0.0.5",
                                          std::vector<std::string>{"PDF"}, "1.0.0.1", 42);
    EXPECT_TRUE(t.LoginSucesso);
    // The login call carries no CNPJ, so the emitter has to come from the registered row. The
    // connection list must then show it too, along with the handle 42.
    EXPECT_EQ(t.cnpj, kEmitente);
    TDadosTerminal conectado;
    RetornaDadosTerminalLogado("T5", conectado);
    EXPECT_EQ(conectado.handle, 42);
    EXPECT_EQ(conectado.cnpj, kEmitente);
    EXPECT_FALSE(g->RequisicaoLogin("T6", "X", "10.0.0.6", std::nullopt, "1", 43).LoginSucesso);

    // The connector's side of the answer.
    struct Caso {
        // The result of the login comes first: the third case has a signature and still counts as
        // a failed login. The signature only tells the two kinds of success apart.
        bool sucesso;
        const char* assinatura;
        TConexaoCloud esperado;
    } casos[] = {{true, "", TConexaoCloud::tccAutenticado},
                 {true, "ASSINATURA", TConexaoCloud::tccSatConfigurado},
                 {false, "ASSINATURA", TConexaoCloud::tccFalhaAutenticacao}};
    for (const auto& c : casos) {
        TDocumentoFiscalXML doc;
        doc.cnpj = kEmitente;
        doc.vDadosTerminal.LoginSucesso = c.sucesso;
        doc.vDadosTerminal.id_terminal = "T5";
        doc.vDadosTerminal.SAT.AssinaturaSat = c.assinatura;
        // Two logos travel in different ways: this one is stored as a parameter in the text form
        // it has here, while the software house's is decoded and written to a file.
        doc.vDadosTerminal.SAT.vLogoSAT = "iVBORw0KGgo=";
        doc.vDadosTerminal.SAT.vFormatoLogo = "PNG";
        doc.vDadosTerminal.logo_SW_House = TSrvDfeBase64::Code64("logo");
        EXPECT_EQ(g->RegistraDadosLogin(doc), c.esperado);
    }
    EXPECT_EQ(TerminalLogado().id_terminal, "T5");
    TRepositorioParametrosBD params(conexoes.get());
    // Looked up with a blank software house and the SAT document type, so the emitter's logo does
    // not depend on who asks for it.
    params.BuscaDadosParametro("", kEmitente, TTipoDocumentoFiscal::tdfSat, "LOGO_EMITENTE", "");
    EXPECT_EQ(params.getParametroLista("LOGO").Valor_Param, "iVBORw0KGgo=");
    EXPECT_EQ(params.getParametroLista("FORMATO_LOGO").Valor_Param, "PNG");
    std::ifstream logo(pasta + "logoClient.png", std::ios::binary);
    // The file holds the decoded bytes and not the Base64 text: "logo" was encoded above and must
    // come back unchanged.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(logo), {}), "logo");
}

TEST_F(Requisicao, ResumoDoCliente) {
    Modo(TTipoTovrin::ttvServerTestes);
    auto g = Gerenciador();
    // The client's address comes as an argument beside the XML and is not read from it.
    g->RequisicaoRegistraResumo("10.1.1.1", "<resumo><nome_pc>LOJA-1</nome_pc></resumo>");
    // The database is new for the test, so the first row can only be the one just stored.
    auto linha =
        conexoes->Abrir("Firebird_Pooled").ConsultarPrimeira("SELECT * FROM RESUMO_CLIENTE");
    ASSERT_TRUE(linha);
    EXPECT_EQ(linha->Texto("PC_NAME"), "LOJA-1");
}

}  // namespace
}  // namespace service
