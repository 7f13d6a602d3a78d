// The socket-link payload, read back by the decoder on the other side.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/util/data_hora.h"
#include "platform/xml/documento.h"
#include "service/core/pasta_teste.h"
#include "service/core/svc_dfe_util.h"
#include "service/decoding/decodificador_requisicao.h"
#include "service/text/requisicao_texto.h"

namespace service {
namespace {

namespace fs = std::filesystem;
namespace xml = platform::xml;

// payload() compares this with the start of the generated text byte for byte, so quotes, case and
// spacing have to match what the generator writes. The stored documents below open with it too,
// which lets the tests see where a declaration is dropped and where it is kept.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// A TDateTime counts in days, so the row below adds fractions of a day to it: 1.0 / 24 is one hour
// and turns 10:20:30 into 11:20:30.
const platform::TDateTime kData = platform::EncodeDateTime(2024, 1, 5, 10, 20, 30);
// The name holds escaped characters and a non-ASCII letter. Inside the payload this markup is
// escaped once more as text, so one escape too few or too many on either side changes the name
// that is read back.
const std::string kNFe =
    "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe><emit><xNome>Pão &amp; Cia "
    "&lt;1&gt;</xNome></emit></infNFe></NFe>";

// Gives the child names in document order and keeps repeats, so comparing the lists checks order,
// absence and duplicates at once; "acao" occurs twice in some payloads.
std::vector<std::string> nomesFilhos(xml::No no) {
    std::vector<std::string> r;
    for (xml::No f : no.Elementos()) r.push_back(f.Nome());
    return r;
}

// Binary mode stops newline translation, which would alter the byte values 10 and 13 in the test
// PDF. The stream is a temporary, so the file is flushed and closed when the statement ends and
// can be read right after.
void gravar(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The running mode and the printer lister are set through free functions and not on the decoder,
// so each test that depends on one sets it before generating or decoding.
class PayloadTerminal : public teste::PastaAplicacao {
  protected:
    void TearDown() override {
        // Done here and not at the end of the login test, because a failed ASSERT there returns
        // early and its printer names would stay in place for the next test.
        DefinirListadorImpressoras(nullptr);
        teste::PastaAplicacao::TearDown();
    }

    // A processed row as the repository loads it.
    std::unique_ptr<TDocumentoFiscalXML> linhaProcessada() {
        // DadosDoc[0] is filled below without being added, so the row relies on a new object
        // already holding one entry.
        auto d = std::make_unique<TNfeDocumentoFiscal>();
        d->Acao = tAcao::taEnvio;
        d->tipo = TTipoDocumentoFiscal::tdfNfce;
        d->cnpj = "12345678000195";
        d->cnpj_SH = "99999999000191";
        d->ambiente = TAmbiente::tamHomologacao;
        d->versao = TVersaoDocumentoFiscal::tvd400;
        // Markup characters in a plain field: if the generator left them unescaped, the payload
        // could not be parsed back.
        d->autorizador = "SP & <RS>";
        d->TipoEmissao = TTipoEmissao::tteNORMAL;
        d->Status_Processamento = "I";
        // This number and id_Controle, 12, differ on purpose: the tests can then tell which of the
        // two went out as id_server and which as id_client.
        d->id_server = 77;
        d->dhInclusao = kData;
        d->dhIniProcessamento = kData + 1.0 / 24;
        d->dhFimProcessamento = kData + 2.0 / 24;
        d->protocolo_autorizacao = "135240000000001";
        d->SituacaoSEFAZ = TSituacaoSefaz::tssAutorizado;
        d->chave_acesso = "35240112345678000195650010000000011000000010";
        d->Impressora = "Caixa & <1>";
        d->DadosDoc[0]->id_Controle = 12;
        d->DadosDoc[0]->id_Consulta = "A2";
        d->DadosDoc[0]->DestinatariosEmail = {"a@b.com", "c@d.com"};
        d->DadosDoc[0]->dados_rodape = "Volte sempre & até logo";
        // The stored request names two documents; this row is the second.
        d->xmlDadosDocumento = CarregarXml(
            kDecl +
            "<docautorizacao><cnpj>12345678000195</cnpj><tipo>NFCE</tipo><versao>400</versao>"
            "<documentos><doc_item><id_consulta>A1</id_consulta></doc_item><doc_item>"
            "<id_consulta>A2</id_consulta><dadosdoc>" +
            kNFe + "</dadosdoc></doc_item></documentos></docautorizacao>");
        // The same invoice sits two levels down, so the decoding test has to search the
        // descendants of the result for the name.
        d->xmlRetornoProcessamento = CarregarXml(
            kDecl + "<retorno><autorizado><protocolo>135240000000001</protocolo><xmlautorizado>" +
            kNFe + "</xmlautorizado></autorizado></retorno>");
        // Unlike the other two stored documents, this one is expected to keep its declaration in
        // the payload.
        d->xmlOriginal = CarregarXml(kDecl + kNFe);
        return d;
    }

    // Generates and parses in one step. The declaration check is an EXPECT, so a wrong start is
    // reported with the whole text and the test still goes on to parse it.
    xml::Documento payload(const TDocumentoFiscalXML& d, tAcao acao) {
        const std::string texto = dec.GeraXmlReqTerminal(d, acao);
        EXPECT_EQ(texto.rfind(kDecl, 0), 0u) << texto;
        return xml::Documento::Ler(texto);
    }

    // Plays both ends of the link: it writes the payload and, after the mode is switched, reads
    // it.
    TDecodificadorRequisicao dec;
};

TEST_F(PayloadTerminal, DocumentoProcessadoEmCadaModo) {
    auto d = linhaProcessada();
    // Which id is whose depends on the side that writes. A server sends its own 12 as id_server
    // and the stored 77 as id_client; a client sends 77 as id_server and its own 12 as id_client.
    // Null means that neither element is expected, as in offline mode.
    struct Caso {
        TTipoTovrin modo;
        const char* idServer;
        const char* idClient;
    } casos[] = {
        {TTipoTovrin::ttvServer, "12", "77"},
        {TTipoTovrin::ttvClientStaging, "77", "12"},
        {TTipoTovrin::ttvOffline, nullptr, nullptr},
    };
    for (const auto& c : casos) {
        // Names the mode in each failure message, since all three rounds run the same checks.
        SCOPED_TRACE(TipoTovrinParaString(c.modo));
        // Has to come before payload(), which gives different ids for the same row depending on
        // the mode.
        ConfiguraTipoTovrin(c.modo);
        const auto doc = payload(*d, tAcao::taServerEnviaClient);
        const xml::No raiz = doc.Raiz();
        EXPECT_EQ(raiz.Nome(), "docenviaclient");
        std::vector<std::string> esperados = {"acao", "cnpj", "cnpj_sh"};
        // The ids belong between cnpj_sh and id_documento, so the expected list is built in three
        // steps instead of being patched afterwards.
        if (c.idServer) esperados.insert(esperados.end(), {"id_server", "id_client"});
        esperados.insert(esperados.end(), {"id_documento",
                                           "id_doc_cliente",
                                           "acao",
                                           "status_processamento",
                                           "tipo_documento",
                                           "ambiente",
                                           "versao_documento",
                                           "autorizador",
                                           "data_inclusao",
                                           "data_ini_processamento",
                                           "data_fim_processamento",
                                           "dados_documento",
                                           "cnpj_emitente",
                                           "retorno_processamento",
                                           "protocolo",
                                           "status_sefaz",
                                           "chave_acesso",
                                           "impressora",
                                           "email_destinatarios",
                                           "xml_original",
                                           "info_rodape",
                                           "tipo_emissao",
                                           "hash",
                                           "versao_client"});
        EXPECT_EQ(nomesFilhos(raiz), esperados);
        // The expected values are null in offline mode and must not be compared as strings.
        if (c.idServer) {
            EXPECT_EQ(raiz.TextoFilho("id_server"), c.idServer);
            EXPECT_EQ(raiz.TextoFilho("id_client"), c.idClient);
        }
        // The action is the row's own, taEnvio, although the caller passed taServerEnviaClient;
        // the caller's action shows in the root name only.
        EXPECT_EQ(raiz.TextoFilho("acao"), "ENVIAR");
        EXPECT_EQ(raiz.TextoFilho("id_documento"), "12");
        // The row was loaded with "I", so the payload does not simply copy Status_Processamento.
        EXPECT_EQ(raiz.TextoFilho("status_processamento"), "F");
        EXPECT_EQ(raiz.TextoFilho("tipo_documento"), "NFCE");
        EXPECT_EQ(raiz.TextoFilho("data_ini_processamento"), "2024-01-05 11:20:30");
        EXPECT_EQ(raiz.TextoFilho("hash"), kHashPayloadTerminal);
        // Pins the constant itself: the comparison above would still pass if the constant and the
        // generator changed together.
        EXPECT_EQ(std::string(kHashPayloadTerminal).size(), 21u);
        // Embedded documents travel as text, without declaration but the original.
        const std::string dados = raiz.TextoFilho("dados_documento");
        // rfind with position 0 can match at index 0 only, so this is a "starts with" test and
        // proves that the declaration is gone.
        EXPECT_EQ(dados.rfind("<docautorizacao>", 0), 0u) << dados;
        EXPECT_EQ(raiz.TextoFilho("xml_original").rfind("<?xml", 0), 0u);
        EXPECT_EQ(raiz.TextoFilho("retorno_processamento").rfind("<retorno>", 0), 0u);
    }
}

TEST_F(PayloadTerminal, IdaEVoltaPeloDecodificador) {
    // The mode at writing time decides the ids: as a client, this side sends 77 as id_server and
    // 12 as id_client.
    ConfiguraTipoTovrin(TTipoTovrin::ttvClientProducao);
    auto origem = linhaProcessada();
    const std::string texto = dec.GeraXmlReqTerminal(*origem, tAcao::taServerEnviaClient);

    // The server receives it on its socket.
    ConfiguraTipoTovrin(TTipoTovrin::ttvServer);
    // With taDesconhecida the caller gives no hint, so the action checked below has to come from
    // the payload.
    auto d = dec.decodificarDocFiscalReq("application/xml", texto, false, tAcao::taDesconhecida);
    // A decoding failure shows up as text in erro, so the test stops here instead of reporting
    // every field as wrong.
    ASSERT_EQ(d->DadosDoc[0]->erro, "");
    EXPECT_EQ(d->Acao, tAcao::taEnvio);
    EXPECT_EQ(d->cnpj, "12345678000195");
    EXPECT_EQ(d->cnpj_SH, "99999999000191");
    EXPECT_EQ(d->id_server, 77);
    EXPECT_EQ(d->id_client, 12);
    EXPECT_EQ(d->DadosDoc[0]->id_Controle, 12);
    // The row's own query id, not the first item of its stored request.
    EXPECT_EQ(d->DadosDoc[0]->id_Consulta, "A2");
    EXPECT_EQ(d->Status_Processamento, "F");
    EXPECT_EQ(d->dhInclusao, kData);
    // The time went through text with whole seconds and back, and 2.0 / 24 has no exact binary
    // form, so the last bits may differ. EXPECT_DOUBLE_EQ allows for that.
    EXPECT_DOUBLE_EQ(d->dhFimProcessamento, kData + 2.0 / 24);
    EXPECT_EQ(d->protocolo_autorizacao, "135240000000001");
    EXPECT_EQ(d->SituacaoSEFAZ, TSituacaoSefaz::tssAutorizado);
    EXPECT_EQ(d->chave_acesso, origem->chave_acesso);
    EXPECT_EQ(d->DadosDoc[0]->DestinatariosEmail, origem->DadosDoc[0]->DestinatariosEmail);
    EXPECT_EQ(d->DadosDoc[0]->dados_rodape, "Volte sempre & até logo");
    EXPECT_EQ(d->Hash, kHashPayloadTerminal);
    // An ASSERT, because the next line dereferences the pointer; the same holds for the two
    // documents after it.
    ASSERT_TRUE(d->xmlRetornoProcessamento);
    EXPECT_EQ(d->xmlRetornoProcessamento->Raiz().Descendente("xNome").Texto(), "Pão & Cia <1>");
    ASSERT_TRUE(d->xmlOriginal);
    EXPECT_EQ(d->xmlOriginal->Raiz().Descendente("xNome").Texto(), "Pão & Cia <1>");
    ASSERT_TRUE(d->xmlReq);
    // The decoded record also keeps the payload it came from, as a tree.
    EXPECT_EQ(d->xmlReq->Raiz().Nome(), "docenviaclient");
}

TEST_F(PayloadTerminal, ArquivosViajamComCaminhoRelativo) {
    ConfiguraTipoTovrin(TTipoTovrin::ttvClientProducao);
    // Relative to the application folder, and the exact text expected in path_pdf.
    const std::string relPdf = "PDFs/12345678000195/NFCE/202401/Autorizados/1-nfce.pdf";
    const std::string relXml = "XMLs/12345678000195/NFCE/202401/Autorizados/1-nfce.xml";
    std::string bytes;
    // 300 bytes cover all 256 values, NUL included, and then repeat the first 44, so a text
    // conversion or a stop at NUL would show.
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i);
    gravar(fs::path(pasta) / relPdf, bytes);
    gravar(fs::path(pasta) / relXml, "<NFe/>");
    auto d = linhaProcessada();
    // Plain concatenation: pasta has to end with a separator for this to name the file written
    // above.
    d->vPathFullPDF = pasta + relPdf;
    d->vPathFullXML = pasta + relXml;
    const std::string texto = dec.GeraXmlReqTerminal(*d, tAcao::taServerEnviaClient);
    const auto doc = xml::Documento::Ler(texto);
    const xml::No raiz = doc.Raiz();
    EXPECT_EQ(raiz.TextoFilho("path_pdf"), relPdf);
    EXPECT_EQ(raiz.TextoFilho("path_xml"), relXml);
    // 76 characters a line.
    const std::string b64 = raiz.TextoFilho("arq_pdf");
    EXPECT_EQ(b64.find('\n'), 76u);
    // 300 bytes are 100 groups of three and give 400 base64 characters without padding. Five full
    // lines take 380, the last holds 20, and so there are five breaks between lines and none at
    // the end.
    EXPECT_EQ(b64.size(), 400u + 5);

    // Received by a server with its own application folder: the decoder
    // keeps the bytes and writes nothing (the socket server does, once the
    // row's outcome is stored).
    const std::string outra = testes::PastaTemporaria();
    // From here on the environment names another folder. The checks that follow are EXPECTs, so a
    // failed one still reaches the lines that restore the variable and delete the folder.
    setenv("TOVRIN_HOME", outra.c_str(), 1);
    ConfiguraTipoTovrin(TTipoTovrin::ttvServer);
    auto r = dec.decodificarDocFiscalReq("application/xml", texto, false, tAcao::taDesconhecida);
    EXPECT_EQ(r->DadosDoc[0]->erro, "");
    // std::string compares by length, so the NUL bytes and all that follows them are checked too.
    EXPECT_EQ(r->ArquivoPDFRecebido, bytes);
    EXPECT_EQ(r->ArquivoXMLRecebido, "<NFe/>");
    EXPECT_TRUE(fs::is_empty(outra));
    setenv("TOVRIN_HOME", pasta.c_str(), 1);
    fs::remove_all(outra);
}

TEST_F(PayloadTerminal, ArquivoForaDaPastaGuardaCaminhoCompletoEOutroLadoNaoOUsa) {
    // A second temporary folder, not below pasta, so no relative path can be made for the file in
    // it.
    const std::string fora = testes::PastaTemporaria();
    gravar(fs::path(fora) / "x.pdf", "%PDF");
    auto d = linhaProcessada();
    d->vPathFullPDF = fora + "x.pdf";
    const std::string texto = dec.GeraXmlReqTerminal(*d, tAcao::taServerEnviaClient);
    const auto doc = xml::Documento::Ler(texto);
    EXPECT_EQ(doc.Raiz().TextoFilho("path_pdf"), fora + "x.pdf");
    // Only the PDF path was set; an empty path leaves its file element out.
    EXPECT_FALSE(doc.Raiz().Filho("arq_xml"));

    // Removed before decoding, so that the last check can tell whether the decoder created the
    // folder again from the full path it received.
    fs::remove_all(fora);
    auto r = dec.decodificarDocFiscalReq("application/xml", texto, false, tAcao::taDesconhecida);
    EXPECT_EQ(r->DadosDoc[0]->erro, "");
    EXPECT_EQ(r->ArquivoPDFRecebido, "%PDF");
    EXPECT_FALSE(fs::exists(fora));
}

TEST_F(PayloadTerminal, SemArquivosNemOpcionais) {
    TDocumentoFiscalXML d;
    d.Acao = tAcao::taCancelamento;
    const auto doc = payload(d, tAcao::taServerEnviaClient);
    // These elements are written even for a record with nothing but an action. Ids, cnpj, stored
    // documents, e-mails and files are left out when they are unset.
    EXPECT_EQ(
        nomesFilhos(doc.Raiz()),
        (std::vector<std::string>{
            "acao", "id_documento", "acao", "status_processamento", "tipo_documento", "ambiente",
            "versao_documento", "autorizador", "data_inclusao", "data_ini_processamento",
            "data_fim_processamento", "cnpj_emitente", "hash", "versao_client"}));

    // An unset path just skips the file, but a path that names a missing file makes the whole
    // generation throw.
    auto sem = linhaProcessada();
    sem->vPathFullPDF = pasta + "nao-existe.pdf";
    EXPECT_THROW(dec.GeraXmlReqTerminal(*sem, tAcao::taServerEnviaClient), std::runtime_error);
}

TEST_F(PayloadTerminal, RaizPelaAcaoDoRegistroOuDoChamador) {
    auto d = linhaProcessada();
    d->Acao = tAcao::taCancelamento;
    // With no action from the caller, the root follows the record: taCancelamento gives
    // doccancelamento.
    EXPECT_EQ(payload(*d, tAcao::taDesconhecida).Raiz().Nome(), "doccancelamento");
    // A caller's action takes precedence for the root, although the record is still a
    // cancellation.
    EXPECT_EQ(payload(*d, tAcao::taEnvio).Raiz().Nome(), "docautorizacao");
    d->Acao = tAcao::taDesconhecida;
    // A root from the caller is not enough: a record without an action of its own is refused.
    EXPECT_THROW(dec.GeraXmlReqTerminal(*d, tAcao::taServerEnviaClient), std::runtime_error);
    d->Acao = tAcao::taConsultaGtin;
    EXPECT_THROW(dec.GeraXmlReqTerminal(*d, tAcao::taDesconhecida), std::runtime_error);
}

TEST_F(PayloadTerminal, LoginComAsImpressorasDaMaquina) {
    TDocumentoFiscalXML d;
    d.Acao = tAcao::taLogin;
    d.cnpj = "12345678000195";
    d.vDadosTerminal.id_terminal = "T1";
    d.vDadosTerminal.Nome_terminal = "CAIXA";
    d.vDadosTerminal.ip_terminal = "10.0.0.2";
    d.vDadosTerminal.logo_SW_House = "LOGO";
    d.vDadosTerminal.REQ.id_requisicao = 3;

    // No lister is installed yet. The lista_impressoras element is still expected, and the decoder
    // turns it into a null list and not into an empty one.
    const auto semImpressoras = payload(d, tAcao::taLogin);
    EXPECT_EQ(nomesFilhos(semImpressoras.Raiz()),
              (std::vector<std::string>{"acao", "cnpj", "logo_sw_house", "id_terminal",
                                        "id_requisicao", "nome_terminal", "ip_terminal",
                                        "lista_impressoras", "hash", "versao_client"}));
    auto r = dec.decodificarDocFiscalReq(
        "application/xml", dec.GeraXmlReqTerminal(d, tAcao::taLogin), false, tAcao::taDesconhecida);
    EXPECT_EQ(r->DadosDoc[0]->erro, "");
    EXPECT_FALSE(r->vDadosTerminal.Impressoras);

    // Names with markup and a non-ASCII letter, to check that each one comes back whole and in the
    // same order.
    DefinirListadorImpressoras([] { return std::vector<std::string>{"HP & Co", "Térmica <80>"}; });
    const std::string texto = dec.GeraXmlReqTerminal(d, tAcao::taLogin);
    r = dec.decodificarDocFiscalReq("application/xml", texto, false, tAcao::taDesconhecida);
    ASSERT_EQ(r->DadosDoc[0]->erro, "");
    EXPECT_EQ(r->Acao, tAcao::taLogin);
    EXPECT_EQ(r->vDadosTerminal.id_terminal, "T1");
    EXPECT_EQ(r->vDadosTerminal.Nome_terminal, "CAIXA");
    EXPECT_EQ(r->vDadosTerminal.ip_terminal, "10.0.0.2");
    EXPECT_EQ(r->vDadosTerminal.logo_SW_House, "LOGO");
    EXPECT_EQ(r->vDadosTerminal.REQ.id_requisicao, 3);
    ASSERT_TRUE(r->vDadosTerminal.Impressoras);
    EXPECT_EQ(*r->vDadosTerminal.Impressoras,
              (std::vector<std::string>{"HP & Co", "Térmica <80>"}));
}

TEST_F(PayloadTerminal, ConfiguracaoDeSat) {
    TDocumentoFiscalXML d;
    d.Acao = tAcao::taConfiguraSAT;
    d.cnpj_SH = "99999999000191";
    d.vDadosTerminal.SAT.Identificador = TModelosSat::tmsEmulador;
    d.vDadosTerminal.SAT.Cod_AtivacaoSat = "12345678";
    // A lone E7 byte is a letter in the ANSI code page but not valid UTF-8. It has to be converted
    // on the way into the XML and come back as the same single byte.
    d.vDadosTerminal.SAT.AssinaturaSat = "Assinatura \xE7";
    d.vDadosTerminal.configurar = false;
    const std::string texto = dec.GeraXmlReqTerminal(d, tAcao::taConfiguraSAT);
    const auto doc = xml::Documento::Ler(texto);
    EXPECT_EQ(doc.Raiz().Nome(), "configurasat");
    EXPECT_EQ(nomesFilhos(doc.Raiz()),
              (std::vector<std::string>{"acao", "cnpj_sh", "modelo_sat", "cod_ativacao_sat",
                                        "assinatura_sat", "configura_automatico", "hash",
                                        "versao_client"}));
    EXPECT_EQ(doc.Raiz().TextoFilho("configura_automatico"), "NAO");

    // The action is passed in here, unlike in the other tests, which leave it to the payload.
    auto r = dec.decodificarDocFiscalReq("application/xml", texto, false, tAcao::taConfiguraSAT);
    ASSERT_EQ(r->DadosDoc[0]->erro, "");
    // The record never set tipo and the payload has no such element, so the decoder sets it for
    // this action.
    EXPECT_EQ(r->tipo, TTipoDocumentoFiscal::tdfSat);
    EXPECT_EQ(r->vDadosTerminal.SAT.Identificador, TModelosSat::tmsEmulador);
    EXPECT_EQ(r->vDadosTerminal.SAT.Cod_AtivacaoSat, "12345678");
    EXPECT_EQ(r->vDadosTerminal.SAT.AssinaturaSat, "Assinatura \xE7");
    EXPECT_FALSE(r->vDadosTerminal.configurar);
}

}  // namespace
}  // namespace service
