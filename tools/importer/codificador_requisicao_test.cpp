// The request texts the import hands to the service, and the service's own
// decoder reading them back.
#include "tools/importer/codificador_requisicao.h"

#include <gtest/gtest.h>

#include "service/core/documento_fiscal.h"
#include "service/decoding/decodificador_requisicao.h"
#include "service/text/requisicao_texto.h"

namespace sondrel {
namespace {

using service::TAmbiente;
using service::TTipoDocumentoFiscal;
using service::TVersaoDocumentoFiscal;

// Expected at the start of the builders' texts. The first test also puts it in front of the
// document itself, where it has to disappear, since a second declaration inside "dadosdoc" would
// make the request malformed XML.
constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// Carries both kinds of text a builder must treat differently: the CR LF and tab between tags are
// dropped from the request, while the "&amp;" inside natOp must stay as written and not become
// "&amp;amp;".
const std::string kInfNFe =
    "<infNFe Id=\"NFe43180906929383000163550010000000261000010301\" versao=\"4.00\">\r\n"
    "\t<ide><cUF>43</cUF><natOp>Venda &amp; troca</natOp></ide></infNFe>";

// Reads a built request back through the service's decoder. The action has to match the request's
// root, and the decoder must yield at least one item, because front() on an empty DadosDoc is
// undefined.
std::unique_ptr<service::TDocumentoFiscalXML> Decodificar(const std::string& req,
                                                          service::tAcao acao) {
    auto doc = service::TDecodificadorRequisicao().decodificarDocFiscalReq("application/xml", req,
                                                                           false, acao);
    // A non-fatal check, so the document is still returned and the caller's own comparisons run
    // and add to the failure report.
    EXPECT_EQ(doc->DadosDoc.front()->erro, "");
    return doc;
}

// Pins the authorisation request character by character, then decodes the same text, so a change
// to the layout and a change to what the service understands show up as separate failures.
TEST(CodificadorRequisicao, EnvioTextoExatoEDecodificadoDeVolta) {
    TSrvDFeCodificadorRequisicao c;
    // Fields in order: id, e-mails, change, document. The id holds "&" and "<" to exercise
    // escaping, and a change of 0 must leave "valortroco" out.
    tDocsEnvio e{"4318 0906&<1>", "a@b.com", 0, std::string(kDecl) + "\r\n" + kInfNFe};
    // The four margins, the copies and the printer are all zero or empty here. The margins are
    // still written, as "0", whereas "numero_copias" and "impressora" are left out of the expected
    // text.
    const std::string req = c.GeraXMLRequisicaoEnvio(
        TTipoEmissao::tteNORMAL, "06929383000163", {e}, 0, 0, 0, 0, 0, "", "RS",
        TVersaoDocumentoFiscal::tvd400, TAmbiente::tamHomologacao, TTipoDocumentoFiscal::tdfNfe);
    EXPECT_EQ(req, std::string(kDecl) +
                       "<docautorizacao><cnpj>06929383000163</cnpj><tipo>NFE</tipo><ambiente>"
                       "HOMOLOGACAO</ambiente><autorizador>RS</autorizador><versao>400</versao>"
                       "<tipoemissao>NORMAL</tipoemissao><margem_esquerda>0</margem_esquerda>"
                       "<margem_direita>0</margem_direita><margem_superior>0</margem_superior>"
                       "<margem_inferior>0</margem_inferior><documentos><doc_item><id_consulta>"
                       "4318 0906&amp;&lt;1&gt;</id_consulta><emaildestinatarios>a@b.com"
                       "</emaildestinatarios><dadosdoc><infNFe Id=\"NFe4318090692938300016355001000"
                       "0000261000010301\" versao=\"4.00\"><ide><cUF>43</cUF><natOp>Venda &amp; "
                       "troca</natOp></ide></infNFe></dadosdoc></doc_item></documentos>"
                       "</docautorizacao>");

    const auto doc = Decodificar(req, service::tAcao::taEnvio);
    EXPECT_EQ(doc->cnpj, "06929383000163");
    EXPECT_EQ(doc->tipo, TTipoDocumentoFiscal::tdfNfe);
    EXPECT_EQ(doc->ambiente, TAmbiente::tamHomologacao);
    EXPECT_EQ(doc->versao, TVersaoDocumentoFiscal::tvd400);
    EXPECT_EQ(doc->TipoEmissao, TTipoEmissao::tteNORMAL);
    EXPECT_EQ(doc->autorizador, "RS");
    // The request holds no "numero_copias", so this 1 is the value the decoder supplies for a
    // missing element; the 0 given to the builder never travels.
    EXPECT_EQ(doc->Numero_Copias, 1);
    const auto& item = *doc->DadosDoc.front();
    // Back to the raw characters: "&amp;" and "&lt;" in the text were undone once, and only once.
    EXPECT_EQ(item.id_Consulta, "4318 0906&<1>");
    ASSERT_EQ(item.DestinatariosEmail.size(), 1u);
    // Fatal on purpose: the checks below dereference dados_doc, which would crash the run if the
    // decoder had left it null.
    ASSERT_TRUE(item.dados_doc);
    // The document arrives as markup, its own escaped text intact.
    EXPECT_EQ(item.dados_doc->Raiz().Nome(), "infNFe");
    EXPECT_NE(item.dados_doc->Xml().find("Venda &amp; troca"), std::string::npos);
}

// The counterpart of the previous test: here the optional elements are filled in, and two
// documents differ only in id and change, so the effect of "valortroco" can be seen in isolation.
TEST(CodificadorRequisicao, EnvioComTrocoImpressoraCopiasEMargens) {
    TSrvDFeCodificadorRequisicao c;
    const std::string req = c.GeraXMLRequisicaoEnvio(
        TTipoEmissao::tteOFFLINE, "1", {{"A", "", 2.5, "<NFe/>"}, {"B", "", 0, "<NFe/>"}}, 1.5, 0,
        10, 0.25, 2, "Fila 1", "SP", TVersaoDocumentoFiscal::tvd310, TAmbiente::tamProducao,
        TTipoDocumentoFiscal::tdfNfce);
    // Searching for long runs rather than single elements also checks order and adjacency. Margins
    // 1.5, 0, 10 and 0.25 become "1,5", "0", "10" and "0,25". For document B, whose change is 0,
    // "dadosdoc" must follow the e-mails directly.
    for (const char* parte :
         {"<tipoemissao>OFFLINE</tipoemissao><impressora>Fila 1</impressora><margem_esquerda>1,5"
          "</margem_esquerda><margem_direita>0</margem_direita><margem_superior>10"
          "</margem_superior><margem_inferior>0,25</margem_inferior><numero_copias>2"
          "</numero_copias>",
          "<id_consulta>A</id_consulta><emaildestinatarios></emaildestinatarios><valortroco>2,5"
          "</valortroco><dadosdoc><NFe/></dadosdoc>",
          "<id_consulta>B</id_consulta><emaildestinatarios></emaildestinatarios><dadosdoc>"})
        EXPECT_NE(req.find(parte), std::string::npos) << parte << "\n" << req;
    const auto doc = Decodificar(req, service::tAcao::taEnvio);
    EXPECT_EQ(doc->Impressora, "Fila 1");
    EXPECT_EQ(doc->Numero_Copias, 2);
    // The decimal comma has to survive the return trip: "1,5" must be read as 1.5, not cut at the
    // comma to 1.
    EXPECT_DOUBLE_EQ(doc->ConfigDanfe.MargemEsquerda, 1.5);
    EXPECT_DOUBLE_EQ(doc->ConfigDanfe.MargemInferior, 0.25);
    EXPECT_EQ(doc->DadosDoc.size(), 2u);
}

TEST(CodificadorRequisicao, CancelamentoECartaCorrecaoTextosExatosEDeVolta) {
    TSrvDFeCodificadorRequisicao c;
    const std::string chave = "43180906929383000163550010000000261000010301";
    // Mixes accented UTF-8, markup characters and a line break. The break is written as
    // "&#13;&#10;" because an XML parser turns a literal CR LF into a single LF, and the text read
    // back would then differ from this one.
    const std::string motivo = "Erro de digitação & valor <errado>\r\nsegunda linha";
    // Protocol comes before access key in the arguments, but the request writes "chaveacesso"
    // first. Both are plain strings, so the compiler would not notice them being swapped; the
    // exact text below does. Printer and copies keep their defaults and produce no elements.
    const std::string canc = c.GeraXMLRequisicaoCancelamento(
        "06929383000163", TTipoDocumentoFiscal::tdfNfe, 1, motivo, "143180006932433", chave, "K1",
        "RS", TVersaoDocumentoFiscal::tvd310, TAmbiente::tamHomologacao);
    EXPECT_EQ(canc, std::string(kDecl) +
                        "<doccancelamento><cnpj>06929383000163</cnpj><tipo>NFE</tipo><ambiente>"
                        "HOMOLOGACAO</ambiente><autorizador>RS</autorizador><id_consulta>K1"
                        "</id_consulta><versao>310</versao><chaveacesso>" +
                        chave +
                        "</chaveacesso><protocolo>143180006932433</protocolo><motivo>Erro de "
                        "digitação &amp; valor &lt;errado&gt;&#13;&#10;segunda linha</motivo>"
                        "<seqevento>1</seqevento></doccancelamento>");
    // The event's values are read from the stored request when its row is worked.
    auto d = Decodificar(canc, service::tAcao::taCancelamento);
    // A copy of the XML kept by the decoded document. The reads below therefore work on what came
    // through decoding, not on the string the builder returned.
    std::string guardada = d->xmlReq->Xml();
    EXPECT_EQ(service::LerValorRequisicao(guardada, "chaveacesso"), chave);
    EXPECT_EQ(service::LerValorRequisicao(guardada, "protocolo"), "143180006932433");
    EXPECT_EQ(service::LerValorRequisicao(guardada, "motivo"), motivo);
    EXPECT_EQ(service::LerValorRequisicao(guardada, "seqevento"), "1");
    EXPECT_EQ(d->versao, TVersaoDocumentoFiscal::tvd310);
    EXPECT_EQ(d->ambiente, TAmbiente::tamHomologacao);
    EXPECT_EQ(d->DadosDoc.front()->id_Consulta, "K1");

    // Double quotes are escaped too, as "&quot;", although XML would allow them unescaped in
    // element text; the exact comparison below depends on it.
    const std::string correcao = "Onde se lê \"a & b\", leia-se <c>";
    // Passes a printer and 3 copies, so the two optional elements missing from the cancellation
    // appear here, after "seqevento".
    const std::string cce = c.GeraXMLRequisicaoCartaCorrecao(
        "06929383000163", TTipoDocumentoFiscal::tdfNfe, 2, correcao, chave, "K1", "RS",
        TVersaoDocumentoFiscal::tvd310, TAmbiente::tamProducao, "Fila", 3);
    EXPECT_EQ(cce, std::string(kDecl) +
                       "<doccartacorrecao><cnpj>06929383000163</cnpj><tipo>NFE</tipo><ambiente>"
                       "PRODUCAO</ambiente><autorizador>RS</autorizador><id_consulta>K1"
                       "</id_consulta><versao>310</versao><chaveacesso>" +
                       chave +
                       "</chaveacesso><correcao>Onde se lê &quot;a &amp; b&quot;, leia-se "
                       "&lt;c&gt;</correcao><seqevento>2</seqevento><impressora>Fila"
                       "</impressora><numero_copias>3</numero_copias></doccartacorrecao>");
    // Replaces the cancellation's document; guardada must be taken again from the new one before
    // reading the correction's values.
    d = Decodificar(cce, service::tAcao::taCartaCorrecao);
    guardada = d->xmlReq->Xml();
    EXPECT_EQ(service::LerValorRequisicao(guardada, "correcao"), correcao);
    EXPECT_EQ(service::LerValorRequisicao(guardada, "seqevento"), "2");
    EXPECT_EQ(service::LerValorRequisicao(guardada, "chaveacesso"), chave);
    EXPECT_EQ(d->Impressora, "Fila");
    EXPECT_EQ(d->Numero_Copias, 3);
}

// Each case keeps the other enumeration arguments acceptable to its call, so the message compared
// can come only from the value under test.
TEST(CodificadorRequisicao, ValoresForaDasTabelasSaoRecusados) {
    TSrvDFeCodificadorRequisicao c;
    struct Caso {
        std::function<void()> chamada;
        const char* mensagem;
    } casos[] = {
        {[&] {
             c.GeraXMLRequisicaoCancelamento("1", TTipoDocumentoFiscal::tdfMDFe, 1, "", "", "", "",
                                             "", TVersaoDocumentoFiscal::tvd400,
                                             TAmbiente::tamProducao);
         },
         "Tipo de Documento Desconhecido"},
        {[&] {
             c.GeraXMLRequisicaoCancelamento("1", TTipoDocumentoFiscal::tdfNfe, 1, "", "", "", "",
                                             "", TVersaoDocumentoFiscal::tvd400,
                                             TAmbiente::tamDesconhecido);
         },
         "Ambiente Desconhecido"},
        {[&] {
             // tvd007 is a real enumerator, yet the version converter has no text for it: being
             // declared in the enumeration is not enough to be accepted in a request.
             c.GeraXMLRequisicaoCartaCorrecao("1", TTipoDocumentoFiscal::tdfNfe, 1, "", "", "", "",
                                              TVersaoDocumentoFiscal::tvd007,
                                              TAmbiente::tamProducao);
         },
         "Versão Desconhecida"},
        {[&] {
             // Needs an action other than taEnvioCSC, since the "dadoscsc" request has no
             // certificate type. The unset configuration type does not raise here, because the
             // builder skips it; only the direct converter call in the next case refuses it.
             c.GeraXMLRequisicaoEnvioCertificadoCSC(
                 service::tAcao::taEnvioCertificado, "1", "", static_cast<TTipoCertificado>(7), "",
                 TTipoConfigCertificado::tccDesconhecido, "", "");
         },
         "Tipo de Certificado Desconhecido"},
        {[&] { TipoConfigCertificadoparaString(TTipoConfigCertificado::tccDesconhecido); },
         "Tipo de Config de Certificado Desconhecido"},
        {[&] { sondrel::TipoFonteImpressaoParaString(static_cast<TTipoFonte>(9)); },
         "Tipo de Fonte informada para Impressão Inválida"},
    };
    for (const auto& caso : casos) {
        // A call that returns normally is recorded as a failure without stopping the loop, so the
        // remaining cases still run. An exception not derived from std::runtime_error would leave
        // the loop and end the test.
        try {
            caso.chamada();
            ADD_FAILURE() << "aceitou: " << caso.mensagem;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), caso.mensagem);
        }
    }
    // These two converters answer an empty string instead of raising. The argument's type belongs
    // to namespace service, so an unqualified call would also search there; the prefix settles
    // which function is tested.
    EXPECT_EQ(sondrel::TipoEmissaoParaString(TTipoEmissao::tteDesconhecido), "");
    EXPECT_EQ(FormatoImagemparaString(FormatoImagem::tfiDesconhecido), "");
    EXPECT_EQ(FormatoImagemPorSTR(".png"), FormatoImagem::tfiPNG);
    // The leading dot is part of the match: "jpg" is unknown where ".png" above is recognised
    // despite its lower case.
    EXPECT_EQ(FormatoImagemPorSTR("jpg"), FormatoImagem::tfiDesconhecido);
    EXPECT_EQ(sondrel::TipoFonteImpressaoPorStr("negrito"), TTipoFonte::tfNegrito);
    EXPECT_EQ(sondrel::TipoFonteImpressaoPorStr("outro"), TTipoFonte::tfPadrao);
}

TEST(CodificadorRequisicao, DemaisRaizesUmaLinhaSemTabulacao) {
    TSrvDFeCodificadorRequisicao c;
    // Certificate, type, password and configuration type are all given, but taEnvioCSC must ignore
    // them and write just the CNPJ and the two CSC values.
    EXPECT_EQ(
        c.GeraXMLRequisicaoEnvioCertificadoCSC(service::tAcao::taEnvioCSC, "1", "PFX",
                                               TTipoCertificado::tcA1, "s",
                                               TTipoConfigCertificado::tccPadrao, "7", "C"),
        std::string(kDecl) + "<dadoscsc><cnpj>1</cnpj><idcsc>7</idcsc><csc>C</csc></dadoscsc>");
    // With no configuration type set, "config_certificado" is absent altogether, while the empty
    // CSC values still produce empty elements.
    EXPECT_EQ(c.GeraXMLRequisicaoEnvioCertificadoCSC(
                  service::tAcao::taEnvioCertificado, "1", "PFX", TTipoCertificado::tcA3, "s",
                  TTipoConfigCertificado::tccDesconhecido, "", ""),
              std::string(kDecl) +
                  "<dadoscertificado><cnpj>1</cnpj><certificado>PFX</certificado>"
                  "<tipocertificado>A3</tipocertificado><senha>s</senha><idcsc></idcsc><csc>"
                  "</csc></dadoscertificado>");
    ConfigEmailReq email;
    email.porta = 587;
    // Two steps in a fixed order: the CR LF becomes "<br>" first and is escaped afterwards, giving
    // "&lt;br&gt;". Escaping first would leave a bare tag inside the element.
    email.mensagem_autorizacao = "Olá\r\nSegue a nota";
    // Contains "]]>", the sequence that ends a CDATA section. The builder splits it over two
    // sections, "]]" closing the first and ">" opening the second, so the signature cannot end its
    // own section early.
    email.assinatura = "<b>Loja</b> ]]> fim";
    email.utilizatls = true;
    const std::string cfg = c.GeraXMLConfigEmail("1", TTipoDocumentoFiscal::tdfNfce, email);
    EXPECT_NE(cfg.find("<porta>587</porta>"), std::string::npos);
    EXPECT_NE(cfg.find("<mensagem_autorizacao>Olá&lt;br&gt;Segue a nota</mensagem_autorizacao>"),
              std::string::npos);
    EXPECT_NE(cfg.find("<utilizassl>N</utilizassl><utilizatls>S</utilizatls><assinatura>"
                       "<![CDATA[<b>Loja</b> ]]]]><![CDATA[> fim]]></assinatura>"),
              std::string::npos)
        << cfg;
    // The reader has to join the two sections again and return the signature without any trace of
    // the split.
    EXPECT_EQ(service::LerValorRequisicao(cfg, "assinatura"), email.assinatura);

    // The checks after the loop pick entries by position: 0 is the inutilizacao, 4 the monthly XML
    // download, 6 the logo and 7 the print request. Add new texts at the end, or adjust those
    // indexes.
    const std::vector<std::string> textos = {
        c.GeraXMLRequisicaoInutilizacao("1", TTipoDocumentoFiscal::tdfNfe, TAmbiente::tamProducao,
                                        "SP", "I1", TVersaoDocumentoFiscal::tvd400, 25, 1, 10, 20,
                                        "Falha\tno sistema"),
        c.GeraXmlRequisicaoConsulta("1", "C1"),
        c.GeraXMLRequisicaoConsultaSitSefaz("1", TTipoDocumentoFiscal::tdfNfe,
                                            TAmbiente::tamProducao, "SP",
                                            TVersaoDocumentoFiscal::tvd400, TTipoEmissao::tteSVCAN),
        c.GeraXmlRequisicaoDownloadPDF("1", "C1"),
        c.GeraXmlRequisicaoDownloadXMLMes("1", TTipoDocumentoFiscal::tdfSat, 2025, 3),
        c.GeraXmlRequisicaoEnvioEmail("1", "C1", "a@b;c@d"),
        c.GeraXMLRequisicaoEnvioLogo("1", TTipoDocumentoFiscal::tdfNfe, "iVBOR",
                                     FormatoImagem::tfiPNG, true),
        c.GeraXmlRequisicaoImpressao("1", "C1", "", 0),
        c.GeraXmlRequisicaoSincronizaSefaz("1", "C1"),
        c.GeraXMLConfigImpressao("1", TTipoDocumentoFiscal::tdfSat, {}),
    };
    for (const std::string& t : textos) {
        // rfind with position 0 can match only at the very start, so this is a prefix test, not a
        // search through the whole text.
        EXPECT_EQ(t.rfind(kDecl, 0), 0u) << t;
        EXPECT_EQ(t.find_first_of("\r\n\t"), std::string::npos) << t;
    }
    // The tab in the reason is written as "&#9;", which is how this text passes the check for raw
    // tabs above without losing the character.
    EXPECT_NE(textos[0].find("<anoinutilizacao>25</anoinutilizacao><serie>1</serie><ndocini>10"
                             "</ndocini><ndocfim>20</ndocfim><justificativa>Falha&#9;no sistema"),
              std::string::npos);
    // An empty printer and 0 copies leave nothing but the CNPJ and the id.
    EXPECT_EQ(textos[7], std::string(kDecl) +
                             "<docimpressao><cnpj>1</cnpj><id_consulta>C1</id_consulta>"
                             "</docimpressao>");
    // This flag is written as "sim", unlike the "S" and "N" of the e-mail settings; the two forms
    // are not interchangeable.
    EXPECT_NE(textos[6].find("<formato>PNG</formato><expandir>sim</expandir>"), std::string::npos);
    // Month 3 goes out as "3", with no leading zero.
    EXPECT_NE(textos[4].find("<tipo>SAT</tipo><anodownload>2025</anodownload><mesdownload>3"),
              std::string::npos);
}

}  // namespace
}  // namespace sondrel
