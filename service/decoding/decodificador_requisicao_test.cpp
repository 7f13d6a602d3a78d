/*
 * Feeds literal request XML to the decoder and checks the record, the error text and the files
 * left on disk. Most behaviour is covered by a table of cases that one test walks; separate tests
 * deal with the roots client programs send, the content type, the log dumps, escaping in both
 * directions and files forwarded by a terminal. The fixture inherits an application folder, pasta,
 * and the decoder's Logs folder appears below it, so a test can prove both what was written and
 * that nothing was.
 */
#include "service/decoding/decodificador_requisicao.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "service/core/pasta_teste.h"
#include "service/core/svc_dfe_util.h"
#include "service/text/srv_dfe_base64.h"

namespace service {
namespace {

namespace fs = std::filesystem;

// Put in front of each request by req, so the decoder also has to cope with a declaration before
// the root.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// Repeats the decoder's own constant, which is private to its source file. A change to the message
// has to be made in both places.
const std::string kErroXml = " Erro ao Decodificar XML. Verique se a estrutura está correta.";

// Inserts the body as it stands, without escaping or checking, so a case can pass attributes,
// stray line breaks or broken markup on purpose.
std::string req(const std::string& raiz, const std::string& corpo) {
    return kDecl + "<" + raiz + ">" + corpo + "</" + raiz + ">";
}

// The optional second part lands inside doc_item, after the id, and is inserted unescaped.
std::string item(const std::string& id, const std::string& resto = "") {
    return "<doc_item><id_consulta>" + id + "</id_consulta>" + resto + "</doc_item>";
}

// The smallest document the cases need: an emitter CNPJ, which can compete with the frame's cnpj,
// and an xNome to recognise the document by. The name must already be escaped.
std::string nfe(const std::string& nome) {
    return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe><emit><CNPJ>98765432000198"
           "</CNPJ><xNome>" +
           nome + "</xNome></emit></infNFe></NFe>";
}

// Looks at each input character once, so the "&" of an entity it has just written is not escaped
// again: "<a&" becomes "&lt;a&amp;". Quotes stay as they are, since the result is used as element
// text and not in attributes.
std::string escapar(const std::string& t) {
    std::string r;
    for (char c : t) {
        if (c == '&')
            r += "&amp;";
        else if (c == '<')
            r += "&lt;";
        else if (c == '>')
            r += "&gt;";
        else
            r += c;
    }
    return r;
}

// Binary mode keeps carriage returns as they are on disk, which the log tests look for. A file
// that cannot be opened reads as empty text.
std::string lerArquivo(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Passing an error code makes a folder that does not exist give an empty list instead of an
// exception, so a test can ask about Logs before it has been created.
std::vector<fs::path> arquivosAbaixo(const fs::path& pasta) {
    std::vector<fs::path> r;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(pasta, ec))
        if (e.is_regular_file()) r.push_back(e.path());
    return r;
}

// Base of all the tests here. The inherited pasta stands for the application folder, so dumps are
// looked for there.
class Decodificador : public teste::PastaAplicacao {
  protected:
    // Uses the submission action unless a case says otherwise, and the content type the decoder
    // accepts. The false is the parameter the decoder ignores.
    std::unique_ptr<TDocumentoFiscalXML> decodificar(const std::string& xml,
                                                     tAcao acao = tAcao::taEnvio) {
        return dec.decodificarDocFiscalReq("application/xml", xml, false, acao);
    }
    TDecodificadorRequisicao dec;
};

using Verificacao = std::function<void(const TDocumentoFiscalXML&)>;

// One row of the table. An empty erro expects success, kErroXml alone expects a decoding failure
// of whatever cause, and any other text must match exactly. TabelaDeRequisicoes holds these rules.
struct Caso {
    const char* nome;
    tAcao acao;
    std::string xml;
    std::string erro;  // expected in the first entry ("" none)
    // May be null; a successful case without it gets the general checks of the table test instead.
    Verificacao verificar;
};

// Exactly the longest query id accepted; adding one letter gives the shortest one refused.
const std::string k50(50, 'a');

// A new request form is covered by adding a row here. The cases are built at each call because
// many of their texts are put together from the helpers.
std::vector<Caso> casosDeDecodificacao() {
    // Has no documentos group. Followed by an item, it makes the decoder treat the whole request
    // as the single document and find the id inside the doc_item.
    const std::string envioBase =
        "<cnpj>12345678000195</cnpj><tipo>NFE</tipo><ambiente>HOMOLOGACAO</ambiente>"
        "<autorizador>SP</autorizador><versao>400</versao>";
    return {
        // Frame options.
        {"gerar_zip ausente liga", tAcao::taEnvio, req("docautorizacao", envioBase + item("1")), "",
         [](const TDocumentoFiscalXML& d) { EXPECT_TRUE(d.GerarZip); }},
        {"gerar_zip nao minusculo liga", tAcao::taEnvio,
         req("docautorizacao", "<gerar_zip>nao</gerar_zip>" + envioBase + item("1")), "",
         [](const TDocumentoFiscalXML& d) { EXPECT_TRUE(d.GerarZip); }},
        {"gerar_zip NAO desliga", tAcao::taEnvio,
         req("docautorizacao", "<gerar_zip>NAO</gerar_zip>" + envioBase + item("1")), "",
         [](const TDocumentoFiscalXML& d) { EXPECT_FALSE(d.GerarZip); }},
        {"envio completo", tAcao::taEnvio,
         req("docautorizacao", envioBase +
                                   "<tipoemissao>OFFLINE</tipoemissao><remove_acentos>sim"
                                   "</remove_acentos><tamanho_impressao>80</tamanho_impressao>" +
                                   item("1")),
         "",
         [](const TDocumentoFiscalXML& d) {
             // Proves that the type chose the class of the record and did not merely fill the tipo
             // field.
             EXPECT_NE(dynamic_cast<const TNfeDocumentoFiscal*>(&d), nullptr);
             EXPECT_EQ(d.tipo, TTipoDocumentoFiscal::tdfNfe);
             EXPECT_EQ(d.cnpj, "12345678000195");
             // The frame's cnpj is copied to the terminal data as well.
             EXPECT_EQ(d.vDadosTerminal.cnpj, "12345678000195");
             EXPECT_EQ(d.ambiente, TAmbiente::tamHomologacao);
             EXPECT_EQ(d.autorizador, "SP");
             EXPECT_EQ(d.versao, TVersaoDocumentoFiscal::tvd400);
             EXPECT_EQ(d.TipoEmissao, TTipoEmissao::tteOFFLINE);
             // Sent in lower case: this flag ignores case, unlike gerar_zip in the cases above.
             EXPECT_TRUE(d.RemoveAcentos);
             EXPECT_EQ(d.tamanhoImpressao, TTamanhoImpressao::ti80mm);
             EXPECT_EQ(d.Acao, tAcao::taEnvio);
             // The request gives no number of copies, so this is the default.
             EXPECT_EQ(d.Numero_Copias, 1);
         }},
        {"sem tipo: registro base, emissao normal", tAcao::taConsultaGtin,
         req("consultagtin", "<cnpj>1</cnpj><gtin>7891234567895</gtin>"), "",
         [](const TDocumentoFiscalXML& d) {
             // Compares the exact type, because a cast to the base class would succeed for any
             // derived record too.
             EXPECT_EQ(typeid(d), typeid(TDocumentoFiscalXML));
             EXPECT_EQ(d.tipo, TTipoDocumentoFiscal::tdfDesconhecido);
             EXPECT_EQ(d.TipoEmissao, TTipoEmissao::tteNORMAL);
             EXPECT_EQ(d.GTIN, "7891234567895");
             // The request has no acao element, so the caller's action is kept.
             EXPECT_EQ(d.Acao, tAcao::taConsultaGtin);
         }},
        {"acao ENVIAR CLIENT em /ENVIAR", tAcao::taEnvio,
         req("docautorizacao", "<acao>ENVIAR CLIENT</acao>" + envioBase + item("1")), "",
         [](const TDocumentoFiscalXML& d) { EXPECT_EQ(d.Acao, tAcao::taServerEnviaClient); }},
        {"ids numericos", tAcao::taEnvio,
         req("docautorizacao",
             "<id_server>7</id_server><id_client>9</id_client><id_documento>11</id_documento>" +
                 envioBase + item("1")),
         "",
         [](const TDocumentoFiscalXML& d) {
             EXPECT_EQ(d.id_server, 7);
             EXPECT_EQ(d.id_client, 9);
             // The document's id goes to the first entry, while the two other ids belong to the
             // record.
             EXPECT_EQ(d.DadosDoc[0]->id_Controle, 11);
         }},
        {"elemento vazio ou com atributo nao e lido", tAcao::taEnvio,
         req("docautorizacao", "<cnpj/><autorizador x=\"1\">SP</autorizador>" + item("1")), "",
         [](const TDocumentoFiscalXML& d) {
             // The frame reader matches opening tags without attributes, so both elements count as
             // absent and neither raises an error.
             EXPECT_EQ(d.cnpj, "");
             EXPECT_EQ(d.autorizador, "");
         }},
        {"NF-e antes do cnpj da moldura", tAcao::taEnvio,
         req("docautorizacao", "<documentos>" + item("1", "<dadosdoc>" + nfe("X") + "</dadosdoc>") +
                                   "</documentos><cnpj>12345678000195</cnpj>"),
         "", [](const TDocumentoFiscalXML& d) { EXPECT_EQ(d.cnpj, "98765432000198"); }},

        // Query id limit.
        {"id_consulta de 50 caracteres", tAcao::taEnvio, req("docautorizacao", item(k50)), "",
         [](const TDocumentoFiscalXML& d) { EXPECT_EQ(d.DadosDoc[0]->id_Consulta, k50); }},
        {"id_consulta de 51 caracteres", tAcao::taEnvio, req("docautorizacao", item(k50 + "b")),
         "O campo o id_consulta deve conter no máximo, 50 caracteres",
         [](const TDocumentoFiscalXML& d) { EXPECT_FALSE(d.xmlReq); }},
        // Every item's id is stored: a longer one refuses the whole request.
        {"cada id_consulta e medido", tAcao::taEnvio,
         req("docautorizacao", "<documentos>" + item("1") + item(k50 + "b") + "</documentos>"),
         "O campo o id_consulta deve conter no máximo, 50 caracteres", nullptr},
        {"cnpj longo", tAcao::taEnvio,
         req("docautorizacao", "<cnpj>123456780001951234567890</cnpj>" + item("1")),
         "O campo cnpj deve conter no máximo 14 caracteres.", nullptr},
        {"impressora longa", tAcao::taEnvio,
         req("docautorizacao",
             "<impressora>" + std::string(256, 'x') + "</impressora>" + item("1")),
         "O campo impressora deve conter no máximo 255 caracteres.", nullptr},
        // An event's key and protocol are stored and looked up in their columns.
        {"protocolo de cancelamento de 50 caracteres", tAcao::taCancelamento,
         req("doccancelamento",
             "<id_consulta>C1</id_consulta><protocolo>" + std::string(50, '1') + "</protocolo>"),
         "", nullptr},
        {"protocolo de cancelamento de 51 caracteres", tAcao::taCancelamento,
         req("doccancelamento", "<id_consulta>C1</id_consulta><chaveacesso>" +
                                    std::string(44, '3') + "</chaveacesso><protocolo>" +
                                    std::string(51, '1') + "</protocolo>"),
         "O campo protocolo deve conter no máximo 50 caracteres.", nullptr},
        {"protocolo de encerramento longo", tAcao::taEncerramento,
         req("docencerramento",
             "<id_consulta>E1</id_consulta><protocolo>" + std::string(60, '1') + "</protocolo>"),
         "O campo protocolo deve conter no máximo 50 caracteres.", nullptr},
        // A CF-e cancellation names the key as the device does.
        {"chave de CF-e com prefixo", tAcao::taCancelamento,
         req("doccancelamento", "<tipo>SAT</tipo><id_consulta>S1C</id_consulta><chaveacesso>CFe" +
                                    std::string(44, '3') + "</chaveacesso>"),
         "", nullptr},
        {"chave da carta de correcao longa", tAcao::taCartaCorrecao,
         req("doccartacorrecao", "<id_consulta>K1</id_consulta><chaveacesso>" +
                                     std::string(45, '3') + "</chaveacesso>"),
         "O campo chaveacesso deve conter no máximo 44 caracteres.", nullptr},
        {"50 caracteres acentuados", tAcao::taEnvio,
         req("docautorizacao", item(std::string(25, 'a') +
                                    [] {
                                        // Each "ç" takes two bytes in UTF-8: together with the 25
                                        // plain letters the id has 50 characters in 75 bytes, and
                                        // must pass because characters are what is counted.
                                        std::string s;
                                        for (int i = 0; i < 25; ++i) s += "ç";
                                        return s;
                                    }())),
         "", nullptr},

        // Copies, margins and decimals.
        {"zero copias", tAcao::taEnvio,
         req("docautorizacao", "<numero_copias>0</numero_copias>" + item("1")), "",
         [](const TDocumentoFiscalXML& d) { EXPECT_EQ(d.Numero_Copias, 0); }},
        {"copias decimais", tAcao::taEnvio,
         req("docautorizacao", "<numero_copias>1,5</numero_copias>" + item("1")),
         "Número de copias para impressão inválido.", nullptr},
        {"margens", tAcao::taEnvio,
         req("docautorizacao",
             "<impressora>HP</impressora><margem_esquerda>1,5</margem_esquerda>"
             "<margem_direita>x</margem_direita><margem_superior>2</margem_superior>" +
                 item("1")),
         "",
         [](const TDocumentoFiscalXML& d) {
             EXPECT_EQ(d.Impressora, "HP");
             // A decimal comma is accepted.
             EXPECT_DOUBLE_EQ(d.ConfigDanfe.MargemEsquerda, 1.5);
             // "x" is not a number, so the margin keeps its default of 0 and the request is not
             // refused.
             EXPECT_DOUBLE_EQ(d.ConfigDanfe.MargemDireita, 0);
             EXPECT_DOUBLE_EQ(d.ConfigDanfe.MargemSuperior, 2);
         }},
        {"cinco casas para quantidade", tAcao::taEnvio,
         req("docautorizacao", "<casas_decimais_quantidade>5</casas_decimais_quantidade>"),
         "Para o campo \"Quantidade de Casas Decimais do campo QTDE\" são permitidos apenas "
         "valores entre 2 e 4.",
         nullptr},
        {"uma casa para valor", tAcao::taEnvio,
         req("docautorizacao", "<casas_decimais_valor>1</casas_decimais_valor>"),
         "Para o campo \"Quantidade de Casas Decimais do campo VALOR\" são permitidos apenas "
         "valores entre 2 e 10.",
         nullptr},
        {"dez casas para valor, digitos iniciais para quantidade", tAcao::taEnvio,
         req("docautorizacao",
             "<casas_decimais_quantidade>3x</casas_decimais_quantidade>"
             "<casas_decimais_valor>10</casas_decimais_valor>" +
                 item("1")),
         "",
         [](const TDocumentoFiscalXML& d) {
             // Only the leading digit of "3x" is read, and it lies within the accepted range of 2
             // to 4.
             EXPECT_EQ(d.ConfigDanfe.CasasDecimaisQtde, 3);
             // Ten is the upper bound and is itself allowed.
             EXPECT_EQ(d.ConfigDanfe.CasasDecimaisValor, 10);
         }},

        // Documents.
        {"envio com dois documentos", tAcao::taEnvio,
         req("docautorizacao",
             envioBase + "<documentos>" +
                 item("A1",
                      "<emaildestinatarios>a@b.com;c@d.com</emaildestinatarios>"
                      "<info_rodape>Volte sempre</info_rodape><dadosdoc>" +
                          nfe("Um") + "</dadosdoc><valortroco>1,00</valortroco>") +
                 item("A2", "<dadosdoc>" + escapar(nfe("Dois")) + "</dadosdoc>") + "</documentos>"),
         "",
         [](const TDocumentoFiscalXML& d) {
             // Stops the case here if an entry is missing, since the lines below index both.
             ASSERT_EQ(d.DadosDoc.size(), 2u);
             const auto& a = *d.DadosDoc[0];
             EXPECT_EQ(a.id_Consulta, "A1");
             // The list is split at the semicolon, in the order sent.
             EXPECT_EQ(a.DestinatariosEmail, (std::vector<std::string>{"a@b.com", "c@d.com"}));
             EXPECT_EQ(a.dados_rodape, "Volte sempre");
             ASSERT_TRUE(a.dados_doc);
             // Walking dados_doc parses the text that decoding had merely checked.
             EXPECT_EQ(a.dados_doc->Raiz().Descendente("xNome").Texto(), "Um");
             // Sent escaped, read the same as nested markup.
             ASSERT_TRUE(d.DadosDoc[1]->dados_doc);
             EXPECT_EQ(d.DadosDoc[1]->dados_doc->Raiz().Descendente("xNome").Texto(), "Dois");
             // The request itself is kept next to the separate documents, under the root it was
             // sent with.
             ASSERT_TRUE(d.xmlReq);
             EXPECT_EQ(d.xmlReq->Raiz().Nome(), "docautorizacao");
         }},
        {"envio sem id no primeiro item", tAcao::taEnvio,
         req("docautorizacao",
             "<documentos><doc_item><id_consulta> </id_consulta></doc_item>"
             "</documentos>"),
         "Informe o ID para Registrar a Requisição",
         [](const TDocumentoFiscalXML& d) { EXPECT_FALSE(d.xmlReq); }},
        {"segundo item sem id marca so o item", tAcao::taEnvio,
         req("docautorizacao", "<documentos>" + item("1") + "<doc_item/>" +
                                   item("3", "<dadosdoc>" + nfe("Tres") + "</dadosdoc>") +
                                   "</documentos>"),
         "",
         [](const TDocumentoFiscalXML& d) {
             // The others are still read, to be registered and answered.
             ASSERT_EQ(d.DadosDoc.size(), 3u);
             // The empty doc_item takes its own place in the list, so its error lands in the
             // second entry and the third document stays at index 2.
             EXPECT_EQ(d.DadosDoc[1]->erro, "Informe o ID para Registrar a Requisição");
             EXPECT_EQ(d.DadosDoc[2]->id_Consulta, "3");
             EXPECT_TRUE(d.DadosDoc[2]->erro.empty());
             ASSERT_TRUE(d.DadosDoc[2]->dados_doc);
             // One entry without an error is enough for the request text to be kept.
             EXPECT_TRUE(d.xmlReq);
         }},
        {"cancelamento sem documentos", tAcao::taCancelamento,
         req("doccancelamento",
             "<cnpj>1</cnpj><id_consulta>C1</id_consulta><emaildestinatarios>"
             "x@y.com</emaildestinatarios><chaveacesso>1</chaveacesso>"),
         "",
         [](const TDocumentoFiscalXML& d) {
             // With no documentos group, the id and the addresses are read from the request as a
             // whole.
             EXPECT_EQ(d.DadosDoc[0]->id_Consulta, "C1");
             EXPECT_EQ(d.DadosDoc[0]->DestinatariosEmail, std::vector<std::string>{"x@y.com"});
             ASSERT_TRUE(d.xmlReq);
         }},
        {"cancelamento sem id", tAcao::taCancelamento, req("doccancelamento", "<cnpj>1</cnpj>"),
         "Informe o ID para Registrar a Requisição", nullptr},
        {"documentos sem doc_item", tAcao::taEnvio,
         req("docautorizacao", "<documentos><outro>1</outro></documentos>"), "",
         [](const TDocumentoFiscalXML& d) {
             // outro is not a doc_item, so no entry is added or filled and the record keeps the
             // one it was created with.
             EXPECT_EQ(d.DadosDoc.size(), 1u);
             EXPECT_TRUE(d.xmlReq);
         }},
        {"configuracao de impressao sem id", tAcao::taConfigImpressao,
         req("configimpressao", "<cnpj>1</cnpj><tipo>NFCE</tipo>"), "",
         [](const TDocumentoFiscalXML& d) { EXPECT_TRUE(d.xmlReq); }},

        // Terminals and SAT devices.
        {"login com impressoras", tAcao::taDesconhecida,
         req("login",
             "<acao>LOGIN</acao><cnpj>1</cnpj><id_terminal>T1</id_terminal><nome_terminal>"
             "CAIXA</nome_terminal><ip_terminal>10.0.0.2</ip_terminal><lista_impressoras>"
             "<impressora>HP</impressora><impressora>Epson &amp; Co</impressora>"
             "</lista_impressoras><versao_client>2.1</versao_client>"),
         "",
         [](const TDocumentoFiscalXML& d) {
             // The caller passes taDesconhecida, so the action can only come from the acao
             // element.
             EXPECT_EQ(d.Acao, tAcao::taLogin);
             const auto& t = d.vDadosTerminal;
             EXPECT_EQ(t.id_terminal, "T1");
             EXPECT_EQ(t.Nome_terminal, "CAIXA");
             EXPECT_EQ(t.ip_terminal, "10.0.0.2");
             // One versao_client element fills this field and the record's own Versao_Client.
             EXPECT_EQ(t.versao_client, "2.1");
             EXPECT_EQ(d.Versao_Client, "2.1");
             // Must hold before the list is dereferenced on the next line.
             ASSERT_TRUE(t.Impressoras);
             // The order is kept and "&amp;" is read back as "&".
             EXPECT_EQ(*t.Impressoras, (std::vector<std::string>{"HP", "Epson & Co"}));
         }},
        {"login com lista vazia", tAcao::taDesconhecida,
         req("login", "<acao>LOGIN</acao><lista_impressoras></lista_impressoras>"), "",
         [](const TDocumentoFiscalXML& d) { EXPECT_FALSE(d.vDadosTerminal.Impressoras); }},
        {"configuracao de SAT", tAcao::taConfiguraSAT,
         req("configurasat",
             "<cnpj>12345678000195</cnpj><cnpj_sh>99999999000191</cnpj_sh><modelo_sat>2"
             "</modelo_sat><cod_ativacao_sat>123</cod_ativacao_sat><assinatura_sat>Assinatura "
             "ç</assinatura_sat><situacao>SUCESSO</situacao><configura_automatico>nao"
             "</configura_automatico><id_requisicao>12abc</id_requisicao>"),
         "",
         [](const TDocumentoFiscalXML& d) {
             // The request names no type; the SAT action sets it.
             EXPECT_EQ(d.tipo, TTipoDocumentoFiscal::tdfSat);
             const auto& t = d.vDadosTerminal;
             // Takes the word SUCESSO in capitals; the next case sends it in lower case and gets
             // false.
             EXPECT_TRUE(t.SAT.SatConfigurado);
             // Sent as "nao": here the case does not matter.
             EXPECT_FALSE(t.configurar);
             // The leading digits of "12abc".
             EXPECT_EQ(t.REQ.id_requisicao, 12);
             // The record keeps the software house the request sent, although the device data
             // below takes another one from the model table.
             EXPECT_EQ(d.cnpj_SH, "99999999000191");
             EXPECT_EQ(t.SAT.Identificador, TModelosSat::tmsElginLinkerIIDev);
             // The development device fixes its software house.
             EXPECT_EQ(t.SAT.cnpj_SH, "16716114000172");
             EXPECT_EQ(t.SAT.ModeloSat, "Linker II - Desenvolvedor");
             EXPECT_EQ(t.SAT.Ambiente, TAmbiente::tamHomologacao);
             EXPECT_EQ(t.SAT.cnpj_emit_fixo, "14200166000166");
             EXPECT_EQ(t.SAT.Cod_AtivacaoSat, "123");
             // A single byte for "ç": the signature is converted from UTF-8 when it is read.
             EXPECT_EQ(t.SAT.AssinaturaSat, "Assinatura \xE7");  // Windows-1252
         }},
        {"SAT sem sucesso e configuracao automatica por omissao", tAcao::taConfiguraSAT,
         req("configurasat", "<situacao>sucesso</situacao><id_requisicao>x</id_requisicao>"), "",
         [](const TDocumentoFiscalXML& d) {
             EXPECT_FALSE(d.vDadosTerminal.SAT.SatConfigurado);
             // Without the element, automatic configuration is on.
             EXPECT_TRUE(d.vDadosTerminal.configurar);
             // "x" has no leading digit and reads as zero instead of failing.
             EXPECT_EQ(d.vDadosTerminal.REQ.id_requisicao, 0);
             // No modelo_sat was sent, so the model table is not consulted.
             EXPECT_EQ(d.vDadosTerminal.SAT.Identificador, TModelosSat::tmsDesconhecido);
         }},
        {"mensagem do cliente dentro de dados", tAcao::taServerEnviaClient,
         req("mensagem",
             "<cnpj>fora</cnpj><dados><docconsulta><cnpj>dentro</cnpj><acao>"
             "CONSULTAR</acao></docconsulta></dados>"),
         "",
         [](const TDocumentoFiscalXML& d) {
             // The outer cnpj comes first in the message, so this also proves that the text was
             // narrowed to dados before the cnpj was read.
             EXPECT_EQ(d.cnpj, "dentro");
             EXPECT_EQ(d.Acao, tAcao::taConsulta);
             ASSERT_TRUE(d.xmlReq);
             // The narrowed text keeps its enclosing tag, which therefore becomes the root of what
             // is stored.
             EXPECT_EQ(d.xmlReq->Raiz().Nome(), "dados");
         }},
        {"sucesso_login", tAcao::taDesconhecida,
         req("retornologin", "<acao>LOGIN</acao><sucesso_login>sim</sucesso_login>"), "",
         [](const TDocumentoFiscalXML& d) { EXPECT_TRUE(d.vDadosTerminal.LoginSucesso); }},

        // Malformed input: the decoder's own message followed by the cause.
        {"forma de emissao desconhecida", tAcao::taEnvio,
         req("docautorizacao", "<cnpj>1</cnpj><tipoemissao>XYZ</tipoemissao>"),
         kErroXml + "Forma de Emissão Desconhecida",
         [](const TDocumentoFiscalXML& d) {
             // What was read before the failure stays.
             EXPECT_EQ(d.Acao, tAcao::taEnvio);
         }},
        {"acao desconhecida", tAcao::taEnvio, req("docautorizacao", "<acao>VOAR</acao>"),
         kErroXml + "AÇÃO DESCONHECIDA", nullptr},
        {"versao desconhecida", tAcao::taEnvio, req("docautorizacao", "<versao>999</versao>"),
         kErroXml + "Versão Do Documento Desconhecida", nullptr},
        {"id_server que nao e numero", tAcao::taEnvio,
         req("docautorizacao", "<id_server>sete</id_server>"), kErroXml, nullptr},
        {"documento embutido mal formado", tAcao::taEnvio,
         req("docautorizacao",
             "<documentos>" + item("1", "<dadosdoc>texto</dadosdoc>") + "</documentos>"),
         kErroXml, nullptr},
    };
}

// Runs each row through the decoder. The branches follow the meaning of erro described at Caso,
// and the row's own check runs last, whatever branch was taken.
TEST_F(Decodificador, TabelaDeRequisicoes) {
    for (const Caso& c : casosDeDecodificacao()) {
        // Adds the name of the row to a failure message, since all rows share these lines.
        SCOPED_TRACE(c.nome);
        auto d = decodificar(c.xml, c.acao);
        // A record with at least one entry is expected even after a failure, because the error is
        // reported there. If this does not hold, the remaining rows are not run.
        ASSERT_TRUE(d);
        ASSERT_FALSE(d->DadosDoc.empty());
        // Just the beginning is compared here, since a cause may follow it. Rows that know the
        // cause add it to kErroXml and are compared in full by the last branch.
        if (c.erro == kErroXml) {
            // A decoding failure, whatever the cause.
            EXPECT_EQ(d->DadosDoc[0]->erro.rfind(kErroXml, 0), 0u) << d->DadosDoc[0]->erro;
        } else if (c.erro.empty()) {
            // Without a check of its own, a row must have no error in any entry and must have kept
            // the request. Rows with a check are exempt, because one of them expects an error in
            // its second entry.
            if (!c.verificar) {
                for (const auto& e : d->DadosDoc) EXPECT_EQ(e->erro, "");
                EXPECT_TRUE(d->xmlReq);
            }
            EXPECT_EQ(d->DadosDoc[0]->erro, "");
        } else {
            EXPECT_EQ(d->DadosDoc[0]->erro, c.erro);
        }
        if (c.verificar) c.verificar(*d);
    }
}

// Every root client programs send decodes with its route's decoder and is answered.
TEST_F(Decodificador, CadaRaizDosClientes) {
    // The frame elements shared by many of the roots below; bodies without it send just a cnpj.
    const std::string moldura =
        "<cnpj>12345678000195</cnpj><tipo>NFCE</tipo><ambiente>HOMOLOGACAO</ambiente>"
        "<autorizador>SP</autorizador><versao>400</versao>";
    // Hides the outer Caso within this test. consulta selects the decoder to call, and
    // idObrigatorio matters only to the query decoder.
    struct Caso {
        const char* raiz;
        tAcao acao;
        bool consulta;
        bool idObrigatorio;
        std::string corpo;
    } casos[] = {
        {"docautorizacao", tAcao::taEnvio, false, false,
         moldura +
             "<tipoemissao>NORMAL</tipoemissao><impressora>HP</impressora><margem_esquerda>"
             "1</margem_esquerda><margem_direita>1</margem_direita><margem_superior>1"
             "</margem_superior><margem_inferior>1</margem_inferior><numero_copias>2"
             "</numero_copias><documentos>" +
             item("A1", "<dadosdoc>" + nfe("X") + "</dadosdoc>") + "</documentos>"},
        {"doccancelamento", tAcao::taCancelamento, false, false,
         moldura + "<id_consulta>C1</id_consulta><chaveacesso>3524</chaveacesso><protocolo>1"
                   "</protocolo><motivo>Erro de digitação</motivo><seqevento>1</seqevento>"
                   "<emaildestinatarios>a@b.com</emaildestinatarios><impressora>HP</impressora>"
                   "<numero_copias>1</numero_copias>"},
        {"doccartacorrecao", tAcao::taCartaCorrecao, false, false,
         moldura + "<id_consulta>CC1</id_consulta><chaveacesso>3524</chaveacesso><correcao>"
                   "Corrige o endereço</correcao><seqevento>2</seqevento>"},
        {"docinutiliza", tAcao::taInutilizacao, false, false,
         moldura + "<id_consulta>I1</id_consulta><anoinutilizacao>24</anoinutilizacao><serie>1"
                   "</serie><ndocini>1</ndocini><ndocfim>9</ndocfim><justificativa>Falha do "
                   "sistema</justificativa>"},
        {"consultasituacaosefaz", tAcao::taConsultaStatusAutorizador, false, false,
         moldura + "<tipoemissao>NORMAL</tipoemissao>"},
        {"dadoscertificado", tAcao::taEnvioCertificado, false, false,
         "<cnpj>1</cnpj><certificado>MIIB</certificado><tipocertificado>A1</tipocertificado>"
         "<senha>x</senha><config_certificado>PADRAO</config_certificado><idcsc>1</idcsc><csc>"
         "c</csc>"},
        {"dadoscsc", tAcao::taEnvioCSC, false, false, "<cnpj>1</cnpj><idcsc>1</idcsc><csc>c</csc>"},
        {"configemail", tAcao::taConfigEmail, false, false,
         "<cnpj>1</cnpj><servidor>s</servidor><porta>1</porta><remetente>r</remetente><usuario>u"
         "</usuario><senha>p</senha><assunto_autorizacao>a</assunto_autorizacao>"
         "<mensagem_autorizacao>m</mensagem_autorizacao><assunto_cancelamento>a"
         "</assunto_cancelamento><mensagem_cancelamento>m</mensagem_cancelamento><utilizassl>S"
         "</utilizassl><utilizatls>N</utilizatls><assinatura>x</assinatura>"},
        {"configimpressao", tAcao::taConfigImpressao, false, false,
         moldura + "<impressao_itens>NEGRITO</impressao_itens>"},
        {"dadoslogo", tAcao::taEnvioLogo, false, false,
         moldura + "<logo>iVBO</logo><formato>png</formato><expandir>NAO</expandir>"},
        {"docconsulta", tAcao::taConsulta, true, true,
         "<cnpj>1</cnpj><id_consulta>A1</id_consulta>"},
        {"docdownload", tAcao::taDownloadPDF, true, false,
         "<cnpj>1</cnpj><id_consulta>A1</id_consulta><tipo_impressao>1</tipo_impressao>"
         "<modo_etiqueta>NAO</modo_etiqueta>"},
        {"docdownloadmes", tAcao::taDownloadXMLMes, true, false,
         "<cnpj>1</cnpj><tipo>NFE</tipo><anodownload>2024</anodownload><mesdownload>5"
         "</mesdownload>"},
        {"docenvioemail", tAcao::taEnvioEmail, true, true,
         "<cnpj>1</cnpj><id_consulta>A1</id_consulta><emaildestinatarios>a@b.com"
         "</emaildestinatarios>"},
        {"docimpressao", tAcao::taImpressao, true, true,
         "<cnpj>1</cnpj><id_consulta>A1</id_consulta><impressora>HP</impressora><numero_copias>"
         "1</numero_copias>"},
        {"docconsultasefaz", tAcao::taSincronizaSefaz, true, true,
         "<cnpj>1</cnpj><id_consulta>A1</id_consulta>"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.raiz);
        const std::string xml = req(c.raiz, c.corpo);
        // Query roots go through decodificarDocFiscalCons, the others through the fixture's helper
        // with the row's action.
        auto d = c.consulta
                     ? dec.decodificarDocFiscalCons("application/xml", xml, true, c.idObrigatorio)
                     : decodificar(xml, c.acao);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->DadosDoc[0]->erro, "");
        // Each body carries a cnpj, so an empty one would mean that the frame was not read.
        EXPECT_FALSE(d->cnpj.empty());
        // Downloads and the sync answer as a query does.
        const tAcao resposta =
            c.consulta && c.acao != tAcao::taImpressao && c.acao != tAcao::taEnvioEmail
                ? tAcao::taConsulta
                : c.acao;
        // Parsing the answer shows that it is well-formed, and its root must be the one defined
        // for the action it answers.
        const std::string texto = dec.GeraXmlResposta(*d, resposta);
        EXPECT_EQ(platform::xml::Documento::Ler(texto).Raiz().Nome(),
                  AcaoDocFiscalparaTagXMLResposta(resposta));
    }
}

// The one failure that leaves the decoder as an exception. The body is valid, so the content type
// alone must cause it.
TEST_F(Decodificador, OutroTipoDeConteudoLevanta) {
    try {
        dec.decodificarDocFiscalReq("text/xml", req("docautorizacao", item("1")), true,
                                    tAcao::taEnvio);
        // Reached only when nothing was raised. An exception of a type not caught below fails the
        // test too.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Tipo Arquivo Desconhecido");
    }
}

TEST_F(Decodificador, XmlComErroVaiParaOLogSemSegredos) {
    // Carries four secrets and both kinds of line break. The emission type "?" makes decoding
    // fail, which is what causes the dump.
    const std::string xml =
        req("dadoscertificado",
            "<cnpj>1</cnpj>\r\n<certificado>MIIBASE64</certificado><senha>s3gr3d0</senha>"
            "<csc>C5C</csc><cod_ativacao_sat>999</cod_ativacao_sat>\n<tipoemissao>?</tipoemissao>");
    auto d = decodificar(xml, tAcao::taEnvioCertificado);
    EXPECT_EQ(d->DadosDoc[0]->erro, kErroXml + "Forma de Emissão Desconhecida");

    const auto logs = arquivosAbaixo(fs::path(pasta) / "Logs");
    // One failure leaves one dump.
    ASSERT_EQ(logs.size(), 1u);
    const std::string nome = logs[0].filename().string();
    // The letters are random, so just the shape can be tested: 9 characters of prefix, 10 letters
    // and 4 of ".txt", 23 in all.
    ASSERT_EQ(nome.size(), std::string("erro_XML_").size() + 10 + 4) << nome;
    EXPECT_EQ(nome.rfind("erro_XML_", 0), 0u);
    // Position 9 is the first character after the prefix.
    for (char c : nome.substr(9, 10)) EXPECT_TRUE(c >= 'A' && c <= 'Y') << nome;
    const std::string conteudo = lerArquivo(logs[0]);
    // The request contained "\r\n" and "\n"; both must be gone for the dump to be a single line.
    EXPECT_EQ(conteudo.find('\n'), std::string::npos);
    EXPECT_EQ(conteudo.find('\r'), std::string::npos);
    // Each value is searched for by itself, so it would be found under any tag.
    for (const char* segredo : {"MIIBASE64", "s3gr3d0", "C5C", "999"})
        EXPECT_EQ(conteudo.find(segredo), std::string::npos) << segredo;
    // The tag stays and its content is masked, so the structure can still be read.
    EXPECT_NE(conteudo.find("<senha>***</senha>"), std::string::npos) << conteudo;
    // Ordinary values must survive the masking, or the dump would be of no use for finding the
    // error.
    EXPECT_NE(conteudo.find("<cnpj>1</cnpj>"), std::string::npos);
}

// A large malformed body leaves its beginning and its length, and the
// folder keeps a bounded number of dumps.
TEST_F(Decodificador, RegistroDeXmlComErroTemTamanhoELimite) {
    // Over 3 MiB, with the useful elements in front and the password far beyond the part that is
    // kept. The dados element is left open.
    const std::string grande =
        req("dadoscertificado", "<cnpj>1</cnpj><tipoemissao>?</tipoemissao><dados>" +
                                    std::string(3 * 1024 * 1024, 'x') + "<senha>s3gr3d0</senha>");
    decodificar(grande, tAcao::taEnvioCertificado);
    auto logs = arquivosAbaixo(fs::path(pasta) / "Logs");
    ASSERT_EQ(logs.size(), 1u);
    const std::string conteudo = lerArquivo(logs[0]);
    // 64 KiB of the request are kept; the rest of the allowance is room for the note about the
    // full length.
    EXPECT_LT(conteudo.size(), 70u * 1024);
    EXPECT_NE(conteudo.find("<cnpj>1</cnpj>"), std::string::npos);
    // The note must give the size of the whole request, not of the part that was kept.
    EXPECT_NE(conteudo.find("[requisição de " + std::to_string(grande.size()) + " bytes"),
              std::string::npos);
    EXPECT_EQ(conteudo.find("s3gr3d0"), std::string::npos);

    // A secret cut open at the end of what is kept stays hidden.
    const std::string corpo = "<cnpj>1</cnpj><tipoemissao>?</tipoemissao><senha>";
    // The value is longer than the 64 KiB that are kept, so the cut falls inside it and the
    // closing senha tag is lost.
    const std::string cortado = req("dadoscertificado", corpo + std::string(70 * 1024, 's'));
    // Removes the earlier dump, so that the one found next belongs to this request.
    fs::remove_all(fs::path(pasta) / "Logs");
    decodificar(cortado, tAcao::taEnvioCertificado);
    logs = arquivosAbaixo(fs::path(pasta) / "Logs");
    ASSERT_EQ(logs.size(), 1u);
    // A run of three letters is enough to reveal any piece of the value left unmasked.
    EXPECT_EQ(lerArquivo(logs[0]).find("sss"), std::string::npos);

    // With the dump already there, 121 are written in all, so the 21 oldest must go.
    for (int i = 0; i < 120; ++i)
        decodificar(req("docautorizacao", "<tipoemissao>?</tipoemissao>"), tAcao::taEnvio);
    EXPECT_EQ(arquivosAbaixo(fs::path(pasta) / "Logs").size(), 100u);
}

// A refused value is an ordinary answer and leaves no dump, unlike a failure of decoding. The
// search covers the whole application folder, not just Logs.
TEST_F(Decodificador, RecusaNaoEscreveLog) {
    auto d = decodificar(req("docautorizacao", item(k50 + "b")));
    EXPECT_FALSE(d->DadosDoc[0]->erro.empty());
    EXPECT_TRUE(arquivosAbaixo(pasta).empty());
}

// Values with "&", "<" and accents come out as the client meant them and go
// back unchanged in the answer.
TEST_F(Decodificador, AmpersandMenorQueEAcentosFazemIdaEVolta) {
    // Holds the characters that XML text must escape, together with accented letters.
    const std::string nome = "Padaria & Cia <Filial> São João";
    const std::string autorizador = "SP & <Aç>";
    // The embedded document is sent once as nested markup and once as escaped text, and both must
    // give the same record.
    for (bool embutidoEscapado : {false, true}) {
        SCOPED_TRACE(embutidoEscapado);
        // In the escaped form the name is escaped twice, so its "&" travels as "&amp;amp;". One
        // level is undone to recover the markup and the other when the name is read as text.
        const std::string doc = embutidoEscapado ? escapar(nfe(escapar(nome))) : nfe(escapar(nome));
        const std::string xml = req(
            "docautorizacao", "<cnpj>12345678000195</cnpj><autorizador>" + escapar(autorizador) +
                                  "</autorizador><impressora>HP &amp; &lt;Sala 2&gt;</impressora>"
                                  "<documentos>" +
                                  item("ID-1",
                                       "<info_rodape>Obrigado &amp; até logo"
                                       "</info_rodape><dadosdoc>" +
                                           doc + "</dadosdoc>") +
                                  "</documentos>");
        auto d = decodificar(xml);
        ASSERT_EQ(d->DadosDoc[0]->erro, "");
        // Compared with the unescaped text: the record holds the plain value, not its entities.
        EXPECT_EQ(d->autorizador, autorizador);
        EXPECT_EQ(d->Impressora, "HP & <Sala 2>");
        EXPECT_EQ(d->DadosDoc[0]->dados_rodape, "Obrigado & até logo");
        ASSERT_TRUE(d->DadosDoc[0]->dados_doc);
        EXPECT_EQ(d->DadosDoc[0]->dados_doc->Raiz().Descendente("xNome").Texto(), nome);
        ASSERT_TRUE(d->xmlReq);
        // xNome is found as an element even when the document was sent as text, so the stored
        // request holds the embedded document as markup in both rounds.
        EXPECT_EQ(d->xmlReq->Raiz().Descendente("xNome").Texto(), nome);

        const std::string resposta = dec.GeraXmlResposta(*d, tAcao::taEnvio);
        const auto lida = platform::xml::Documento::Ler(resposta);
        // Reading the value back from the parsed answer proves that it was escaped exactly once on
        // the way out.
        EXPECT_EQ(lida.Raiz().TextoFilho("autorizador"), autorizador);
    }
}

// A forwarded document's files: the decoder never writes them. Only the
// socket server's decoding keeps them; any other request carrying them is refused.
class ArquivosRecebidos : public Decodificador {
  protected:
    // A row as a terminal returns it, with its two files in Base64. The tag names mix upper and
    // lower case on purpose, since the decoder must accept either. The paths are inserted
    // unescaped.
    std::string payload(const std::string& pathPdf, const std::string& pathXml) {
        return req("docenviaclient",
                   "<acao>ENVIAR</acao><cnpj>12345678000195</cnpj><id_doc_cliente>A1"
                   "</id_doc_cliente><status_processamento>F</status_processamento>"
                   "<ARQ_PDF>" +
                       TSrvDfeBase64::Code64("%PDF-1.4") + "</ARQ_PDF><path_pdf>" + pathPdf +
                       "</path_pdf><arq_xml>" + TSrvDfeBase64::Code64("<NFe/>") +
                       "</arq_xml><PATH_XML>" + pathXml + "</PATH_XML><hash>" +
                       kHashPayloadTerminal + "</hash>");
    }
};

TEST_F(ArquivosRecebidos, SoOServidorDeSocketGuardaOsBytesENadaEGravado) {
    // A path in the log folder, one that looks like a normal storage path, one that climbs out of
    // the application folder and one with a line break in it. The outcome must be the same for all
    // four.
    const std::string caminhos[] = {"Logs/x.xml",
                                    "XMLs/99999999000191/NFE/202401/Autorizados/1-nfe.xml",
                                    "../../fora/1-nfe.xml", "XMLs/a\nb/1.xml"};
    for (const std::string& c : caminhos) {
        SCOPED_TRACE(c);
        // None of these callers is the socket link, so the file elements alone get the request
        // refused, whatever the path says.
        for (tAcao acao : {tAcao::taEnvio, tAcao::taCancelamento, tAcao::taConfiguraSAT}) {
            auto d = decodificar(payload(c, c), acao);
            EXPECT_EQ(
                d->DadosDoc[0]->erro,
                "Os elementos ARQ_PDF e ARQ_XML não são aceitos nesta requisição: os arquivos "
                "de um documento só são recebidos do terminal que o emitiu.");
            // The refusal comes before the contents are decoded, so the record holds none of the
            // bytes.
            EXPECT_TRUE(d->ArquivoPDFRecebido.empty());
        }
        // The same payload as the socket server would pass it on: accepted, with the bytes held in
        // the record.
        auto d = decodificar(payload(c, c), tAcao::taDesconhecida);
        EXPECT_EQ(d->DadosDoc[0]->erro, "");
        EXPECT_EQ(d->Hash, kHashPayloadTerminal);
        // The content is returned already decoded from Base64.
        EXPECT_EQ(d->ArquivoPDFRecebido, "%PDF-1.4");
        EXPECT_EQ(d->ArquivoXMLRecebido, "<NFe/>");
        // Neither the files nor an error dump may appear, since this decoding succeeded and the
        // earlier ones were refusals.
        EXPECT_TRUE(arquivosAbaixo(pasta).empty());
        // A file written through "../../fora" would lie outside the folder searched on the
        // previous line, so that place is looked at separately.
        EXPECT_FALSE(fs::exists(fs::path(pasta).parent_path().parent_path() / "fora"));
    }
}

}  // namespace
}  // namespace service
