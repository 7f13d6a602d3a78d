// One document from the client's request to the e-mail: decoded, registered,
// picked by the queue, finished, archived and mailed, on a real database and
// a real SMTP server.
#include <gtest/gtest.h>

#include "service/decoding/decodificador_requisicao.h"
#include "service/emission/emissao.h"
#include "service/emission/transmissor_vazio_teste.h"
#include "service/repositories/repositorio_configuracao.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_fila.h"
#include "service/repositories/repositorio_teste.h"
#include "tests/support/servidor_smtp.h"

namespace service {
namespace {

// Used in the request, the lookup, the archive path and the e-mail parameters; these must agree
// for the later steps to find the document.
constexpr const char* kEmitente = "11222333000181";

// The note travels as text inside <dadosdoc>, so its markup is escaped once. The ampersand in the
// name is escaped twice: "&amp;amp;" becomes "&amp;" when the request is read and "&" when the
// note itself is parsed. The day is built as "0" + n, so n must be from 1 to 9; 2 gives
// 2025-03-02.
std::string nfeEscapada(int n) {
    return "&lt;NFe "
           "xmlns=&quot;http://www.portalfiscal.inf.br/nfe&quot;&gt;&lt;infNFe&gt;&lt;ide&gt;"
           "&lt;nNF&gt;" +
           std::to_string(n) + "&lt;/nNF&gt;&lt;dhEmi&gt;2025-03-0" + std::to_string(n) +
           "T09:00:00-03:00&lt;/dhEmi&gt;&lt;/ide&gt;&lt;emit&gt;&lt;xNome&gt;Padaria P&amp;amp;B"
           "&lt;/xNome&gt;&lt;/emit&gt;&lt;/infNFe&gt;&lt;/NFe&gt;";
}

// Both items share the accountant's address but have their own client address and query id, so a
// mix-up between the two documents would show in the recipients checked later.
std::string pedido() {
    std::string itens;
    for (int n : {1, 2})
        itens += "<doc_item><id_consulta>VENDA-" + std::to_string(n) +
                 "</id_consulta><emaildestinatarios>cliente" + std::to_string(n) +
                 "@destino.com.br;contador@destino.com.br</emaildestinatarios><dadosdoc>" +
                 nfeEscapada(n) + "</dadosdoc></doc_item>";
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><docautorizacao><cnpj>") +
           kEmitente +
           "</cnpj><tipo>NFE</tipo><ambiente>HOMOLOGACAO</ambiente><autorizador>SP</autorizador>"
           "<versao>400</versao><tipoemissao>NORMAL</tipoemissao><documentos>" +
           itens + "</documentos></docautorizacao>";
}

using FluxoDocumento = teste::BancoRepositorio;

TEST_F(FluxoDocumento, RegistradoProcessadoArquivadoEEnviadoPorEmail) {
    TDecodificadorRequisicao decodificador;
    auto req =
        decodificador.decodificarDocFiscalReq("application/xml", pedido(), false, tAcao::taEnvio);
    ASSERT_EQ(req->DadosDoc.size(), 2u);
    ASSERT_TRUE(req->DadosDoc[0]->erro.empty()) << req->DadosDoc[0]->erro;

    auto repo = Repo();
    // Registration and the answer work on the same req object, whose id_Controle is compared with
    // the queue's row further down.
    repo->registrarRequisicao(*req);
    const std::string resposta = decodificador.GeraXmlResposta(*req, tAcao::taEnvio);
    // Counts the accepted items. Advancing p by one after a match keeps the next search from
    // finding the same one again.
    std::size_t recebidos = 0;
    for (std::size_t p = 0;
         (p = resposta.find("<situacao>RECEBIDO</situacao>", p)) != std::string::npos; ++p)
        ++recebidos;
    EXPECT_EQ(recebidos, 2u) << resposta;

    // The common loop picks both rows and starts the second's worker.
    RepositorioFilaBD fila(conexoes.get());
    const auto proximos = fila.Selecionar(TTipoProcessamento::tpComum);
    ASSERT_EQ(proximos.size(), 2u);
    const int id = proximos[1].ID;
    EXPECT_EQ(id, req->DadosDoc[1]->id_Controle);
    // Marking comes before loading: the document is then read with status "I", and its row is no
    // longer offered by the next selection.
    fila.Marcar(TTipoProcessamento::tpComum, id);

    // The loaded request holds just the chosen document, so what was DadosDoc[1] in the client's
    // request is DadosDoc[0] here.
    auto doc = repo->GetDocFiscalBD(id);
    ASSERT_TRUE(doc->DadosDoc[0]->erro.empty()) << doc->DadosDoc[0]->erro;
    EXPECT_EQ(doc->Status_Processamento, "I");
    EXPECT_EQ(doc->DadosDoc[0]->id_Consulta, "VENDA-2");
    ASSERT_TRUE(doc->DadosDoc[0]->dados_doc);
    EXPECT_EQ(doc->DadosDoc[0]->dados_doc->Raiz().Descendente("nNF").Texto(), "2");
    EXPECT_EQ(doc->DadosDoc[0]->DestinatariosEmail,
              (std::vector<std::string>{"cliente2@destino.com.br", "contador@destino.com.br"}));

    // The family authorises it.
    const std::string chave = "35250311222333000181550010000000021000000027";
    // The access key has to fit the note: after the state code 35 it carries 2503 for March 2025,
    // then the emitter's CNPJ, and later the number 000000002.
    TRTAutorizacaoAutorizado aut;
    aut.protocolo = "135250000000777";
    aut.chaveacesso = chave;
    aut.dhAutorizacao = platform::EncodeDateTime(2025, 3, 2, 9, 0, 5);
    // Wraps the XML read back from the database rather than the text built above, so the archived
    // file also depends on the stored note being intact.
    aut.xmlAutorizado = "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
                        doc->DadosDoc[0]->dados_doc->Raiz().Xml() + "<protNFe><infProt><chNFe>" +
                        chave +
                        "</chNFe><nProt>135250000000777</nProt>"
                        "</infProt></protNFe></nfeProc>";
    repo->registrarDocProcessado(*doc, aut);
    EXPECT_TRUE(vExisteNotaEnviaServer);
    // One row is left, the first document; the second was marked and has now been finished.
    EXPECT_EQ(fila.Selecionar(TTipoProcessamento::tpComum).size(), 1u);

    // Later, the e-mail path loads the stored document.
    auto final = repo->GetDocFiscalBD(
        repo->getDocAutorizado("", kEmitente, "VENDA-2", true, TSituacaoSefaz::tssDesconhecido));
    // This load goes by emitter and query id instead of the control number used so far, so it also
    // checks that registration made the document findable that way.
    ASSERT_TRUE(final->DadosDoc[0]->erro.empty()) << final->DadosDoc[0]->erro;
    EXPECT_EQ(final->SituacaoSEFAZ, TSituacaoSefaz::tssAutorizado);
    EXPECT_EQ(final->Status_Processamento, "F");
    EXPECT_EQ(final->chave_acesso, chave);
    ASSERT_TRUE(final->xmlAutorizado);

    auto arquivo = repo->GeraXMLAutorizado(*final);
    auto* ok = dynamic_cast<TRGXSucesso*>(arquivo.get());
    // The message after << is evaluated only when the assertion fails, so the cast to the error
    // type is not dereferenced on success.
    ASSERT_NE(ok, nullptr) << dynamic_cast<TRGXErro*>(arquivo.get())->Erro;
    // The month folder is 202503; emission and authorisation both fall in March 2025.
    EXPECT_EQ(ok->Link,
              pasta + "XMLs/" + kEmitente + "/NFE/202503/Autorizados/" + chave + "-nfe.xml");

    // Started before the parameters are built, because its port becomes the PORTA value.
    testes::ServidorSmtpTeste smtp;
    TDocumentoFiscalXML config;
    // The first entry spells out the pair type so that the list's type can be deduced; the others
    // are converted to it. Parameter values are text, hence the port as a string.
    for (auto [nome, valor] : {std::pair<const char*, std::string>{"SERVIDOR", "127.0.0.1"},
                               {"PORTA", std::to_string(smtp.Porta())},
                               {"EMAIL_CONTA", "nfe@padaria.com.br"},
                               {"ASSUNTO_AUTORIZACAO", "Sua NF-e [ide-nNF]"},
                               {"MENSAGEM_AUTORIZACAO", "<p>Emitida por [emit-xNome]</p>"}}) {
        auto p = std::make_unique<TParametro>();
        p->CNPJ_Emitente = kEmitente;
        p->Tipo = TTipoDocumentoFiscal::tdfNfe;
        p->Grupo = "CONFIG_EMAIL";
        p->Nome_Parametro = nome;
        p->Valor_Parametro = valor;
        config.vListaParam.push_back(std::move(p));
    }
    // The parameters must be stored before sending, since TransmiteEmail is not handed config.
    TRepositorioConfiguracaoBD(conexoes.get()).RegistraParametroBD(config);
    teste::TransmissorVazio t;
    // A borrowed pointer: repo still owns the repository and, being declared earlier, outlives t.
    t.FRepoNotas = repo.get();
    auto enviado = t.TransmiteEmail(*final, "", nullptr);
    ASSERT_NE(dynamic_cast<TRESucessoEnvio*>(enviado.get()), nullptr)
        << dynamic_cast<TREErroEnvio*>(enviado.get())->erros;
    const auto msgs = smtp.Mensagens();
    // Two recipients, yet one message: both addresses are in its recipient list.
    ASSERT_EQ(msgs.size(), 1u);
    // The placeholder [ide-nNF] was replaced by the nNF found under ide, here 2.
    EXPECT_EQ(msgs[0]["subject"], "Sua NF-e 2");
    EXPECT_EQ(msgs[0]["rcpt_tos"],
              nlohmann::json({"cliente2@destino.com.br", "contador@destino.com.br"}));
    bool anexo = false;
    for (const auto& p : msgs[0]["partes"]) {
        if (!p["anexo"]) {
            if (p["tipo"] == "text/html") {
                // The name goes into HTML, so its "&" must appear escaped again as "&amp;".
                EXPECT_EQ(p["texto"], "<p>Emitida por Padaria P&amp;B</p>\r\n");
            }
            continue;
        }
        anexo = true;
        EXPECT_EQ(p["nome"], chave + "-nfe.xml");
        // Finding the protocol number shows that the authorised XML was attached, not the note as
        // the client sent it.
        EXPECT_NE(testes::DeBase64(p["base64"]).find("<nProt>135250000000777</nProt>"),
                  std::string::npos);
    }
    // Without this flag a message with no attachment would pass, because the checks in the loop
    // would not run.
    EXPECT_TRUE(anexo);
}

}  // namespace
}  // namespace service
