/*
 * Feeds small XML texts to the request decoder and checks the record that comes back. Requests are
 * built as a root element around a body, decoded for one action, and judged by the error text in
 * the first document entry and by the parameters gathered in the record. One fixture covers the
 * configuration requests and the other the query requests, each with its own decoder, reused by
 * all decodes inside a test. The table tests set the service mode before each decode, because some
 * values are accepted locally and refused in the cloud. Refusals come back as text in the record,
 * while failed conversions in a query are thrown.
 */
#include "service/decoding/decodificador_configuracao.h"

#include <gtest/gtest.h>

#include <map>

#include "service/core/pasta_teste.h"
#include "service/core/svc_dfe_util.h"
#include "service/decoding/decodificador_requisicao.h"

namespace service {
namespace {

// UTF-8 is declared because some bodies carry accented text, such as the "Olá" in the e-mail
// message.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The body is inserted as it stands, without escaping, so callers write entities or CDATA
// themselves: a password of p&1 has to be passed as p&amp;1.
std::string req(const std::string& raiz, const std::string& corpo) {
    return kDecl + "<" + raiz + ">" + corpo + "</" + raiz + ">";
}

// The stored parameters as "GROUP/NAME" -> value, in a map for comparison.
std::map<std::string, std::string> parametros(const TDocumentoFiscalXML& d) {
    // A map drops the order of the list and keeps only the last value of a repeated name. Tests
    // that care about how many parameters were stored look at the size of vListaParam instead.
    std::map<std::string, std::string> r;
    for (const auto& p : d.vListaParam) {
        // These four checks run for each parameter of each decoded request. A parameter must carry
        // the CNPJ and type of its own record, a code of zero and an empty end value. They are
        // non-fatal, so a mismatch is reported and the map is still filled.
        EXPECT_EQ(p->Codigo_Parametro, 0);
        EXPECT_EQ(p->CNPJ_Emitente, d.cnpj);
        EXPECT_EQ(p->Tipo, d.tipo);
        EXPECT_EQ(p->Valor_Fim_Parametro, "");
        // Group and name are joined by a slash, so the port of the e-mail account is found under
        // CONFIG_EMAIL/PORTA.
        r[p->Grupo + "/" + p->Nome_Parametro] = p->Valor_Parametro;
    }
    return r;
}

// GoogleTest builds a new fixture for each test, but the rows of a table share this one decoder. A
// row that passes alone and fails in the table points to something carried over from an earlier
// decode.
class Configuracao : public teste::PastaAplicacao {
  protected:
    std::unique_ptr<TDocumentoFiscalXML> decodificar(const std::string& xml, tAcao acao) {
        return dec.decodificarDocFiscalReq("application/xml", xml, false, acao);
    }
    TDecodificadorRequisicao dec;
};

using Params = std::map<std::string, std::string>;

// One row of the configuration table. Rows are aggregates filled by position, so a new or moved
// field means revisiting each row. The expected parameters matter for refused requests too:
// decoding stops at the refusal, and what was stored before it stays in the list.
struct Caso {
    const char* nome;
    TTipoTovrin modo;
    tAcao acao;
    std::string xml;
    std::string erro;
    Params esperados;
};

// Twenty characters, which the table expects to be taken as a serial number, against 280
// characters taken as Base64 content. The two rows stand on either side of the distinction and do
// not pin down the exact length where it changes.
const std::string kSerie20 = "1234567890ABCDEF1234";
// Holds all thirteen e-mail elements plus the CNPJ. Entities in the password and message must come
// out decoded, and the markup inside the CDATA signature must come out unchanged. Keep the
// signature last: the empty signature test cuts the text at that element and appends its own.
const std::string kEmailCompleto =
    "<cnpj>12345678000195</cnpj><servidor>smtp.x.com</servidor><porta>587</porta><remetente>"
    "a@x.com</remetente><email_conta>conta@x.com</email_conta><usuario>u</usuario><senha>p&amp;1"
    "</senha><assunto_autorizacao>NF-e</assunto_autorizacao><mensagem_autorizacao>&lt;b&gt;Olá"
    "&lt;/b&gt;</mensagem_autorizacao><assunto_cancelamento>C</assunto_cancelamento>"
    "<mensagem_cancelamento>M</mensagem_cancelamento><utilizassl>S</utilizassl><utilizatls>N"
    "</utilizatls><assinatura><![CDATA[Att, <i>Loja</i> & cia]]></assinatura>";

// Attempts are tested at both edges: 2 and 16 are refused, 3 and 15 are stored. The word "dez" is
// not refused and is stored as written. In the e-mail rows, a missing sender leaves the server and
// port stored, while a missing account is stored as an empty value and decoding goes on to the
// user.
std::vector<Caso> casos() {
    using M = TTipoTovrin;
    using A = tAcao;
    // Logo rows: the format keeps its dot and letter case, so .PNG is stored as given, while bmp
    // is refused after the image itself was stored. Expansion is stored in upper case and becomes
    // NAO when absent. With no logo at all there is no error, and the image and format are stored
    // empty. Print rows: element names match in upper case too, values are stored in upper case,
    // and an unknown one such as "grande" becomes PADRAO. For an NF-e nothing is stored.
    return {
        {"certificado por numero de serie localmente",
         M::ttvOffline,
         A::taEnvioCertificado,
         req("dadoscertificado",
             "<cnpj>1</cnpj><certificado>" + kSerie20 +
                 "</certificado><tipocertificado>a3</tipocertificado><senha>s&amp;nha</senha>"
                 "<config_certificado>externa</config_certificado><idcsc>000001</idcsc><csc>"
                 "ABC</csc>"),
         "",
         {{"CERTIFICADO/TIPO_CONFIG", "externa"}}},
        {"certificado por numero de serie na nuvem",
         M::ttvServer,
         A::taEnvioCertificado,
         req("dadoscertificado", "<cnpj>1</cnpj><certificado>" + kSerie20 + "</certificado>"),
         "Para o servico na nuvem nao é permitido informar o numero de serie.",
         {}},
        {"certificado em Base64 na nuvem",
         M::ttvServerTestes,
         A::taEnvioCertificado,
         req("dadoscertificado",
             "<cnpj>1</cnpj><certificado>" + std::string(280, 'A') + "</certificado>"),
         "",
         {}},
        {"duas tentativas",
         M::ttvOffline,
         A::taEnvioCertificado,
         req("dadoscertificado", "<quantidade_tentativas_falha>2</quantidade_tentativas_falha>"),
         "Quantidade de tentativas em Falha de Conexão com a SEFAZ Inválida. Informar um valor "
         "entre 3 e 15.",
         {}},
        {"dezesseis tentativas",
         M::ttvOffline,
         A::taEnvioCertificado,
         req("dadoscertificado", "<quantidade_tentativas_falha>16</quantidade_tentativas_falha>"),
         "Quantidade de tentativas em Falha de Conexão com a SEFAZ Inválida. Informar um valor "
         "entre 3 e 15.",
         {}},
        {"tres tentativas",
         M::ttvOffline,
         A::taEnvioCertificado,
         req("dadoscertificado", "<quantidade_tentativas_falha>3</quantidade_tentativas_falha>"),
         "",
         {{"CERTIFICADO/QTDE_TENTATIVAS_FALHA", "3"}}},
        {"quinze tentativas",
         M::ttvOffline,
         A::taEnvioCertificado,
         req("dadoscertificado", "<quantidade_tentativas_falha>15</quantidade_tentativas_falha>"),
         "",
         {{"CERTIFICADO/QTDE_TENTATIVAS_FALHA", "15"}}},
        {"tentativas por extenso",
         M::ttvOffline,
         A::taEnvioCertificado,
         req("dadoscertificado", "<quantidade_tentativas_falha>dez</quantidade_tentativas_falha>"),
         "",
         {{"CERTIFICADO/QTDE_TENTATIVAS_FALHA", "dez"}}},
        {"csc sozinho",
         M::ttvOffline,
         A::taEnvioCSC,
         req("dadoscsc", "<cnpj>1</cnpj><idcsc>2</idcsc><csc>XYZ</csc>"),
         "",
         {}},
        {"email completo",
         M::ttvOffline,
         A::taConfigEmail,
         req("configemail", kEmailCompleto),
         "",
         {{"CONFIG_EMAIL/SERVIDOR", "smtp.x.com"},
          {"CONFIG_EMAIL/PORTA", "587"},
          {"CONFIG_EMAIL/REMETENTE", "a@x.com"},
          {"CONFIG_EMAIL/EMAIL_CONTA", "conta@x.com"},
          {"CONFIG_EMAIL/USUARIO", "u"},
          {"CONFIG_EMAIL/SENHA", "p&1"},
          {"CONFIG_EMAIL/ASSUNTO_AUTORIZACAO", "NF-e"},
          {"CONFIG_EMAIL/MENSAGEM_AUTORIZACAO", "<b>Olá</b>"},
          {"CONFIG_EMAIL/ASSUNTO_CANCELAMENTO", "C"},
          {"CONFIG_EMAIL/MENSAGEM_CANCELAMENTO", "M"},
          {"CONFIG_EMAIL/UTILIZASSL", "S"},
          {"CONFIG_EMAIL/UTILIZATLS", "N"},
          {"CONFIG_EMAIL/ASSINATURA", "Att, <i>Loja</i> & cia"}}},
        {"email sem remetente",
         M::ttvOffline,
         A::taConfigEmail,
         req("configemail", "<servidor>s</servidor><porta>25</porta><usuario>u</usuario>"),
         "Informe o Remetente",
         {{"CONFIG_EMAIL/SERVIDOR", "s"}, {"CONFIG_EMAIL/PORTA", "25"}}},
        {"email sem usuario, conta vazia gravada",
         M::ttvOffline,
         A::taConfigEmail,
         req("configemail", "<servidor>s</servidor><porta>25</porta><remetente>r</remetente>"),
         "Informe o Usuário",
         {{"CONFIG_EMAIL/SERVIDOR", "s"},
          {"CONFIG_EMAIL/PORTA", "25"},
          {"CONFIG_EMAIL/REMETENTE", "r"},
          {"CONFIG_EMAIL/EMAIL_CONTA", ""}}},
        {"email sem mensagem de autorizacao",
         M::ttvOffline,
         A::taConfigEmail,
         req("configemail",
             "<servidor>s</servidor><porta>25</porta><remetente>r</remetente><usuario>u</usuario>"
             "<senha>p</senha><assunto_autorizacao>a</assunto_autorizacao>"),
         "Informe a Mensagem  do E-mail de Autorização.",
         {{"CONFIG_EMAIL/SERVIDOR", "s"},
          {"CONFIG_EMAIL/PORTA", "25"},
          {"CONFIG_EMAIL/REMETENTE", "r"},
          {"CONFIG_EMAIL/EMAIL_CONTA", ""},
          {"CONFIG_EMAIL/USUARIO", "u"},
          {"CONFIG_EMAIL/SENHA", "p"},
          {"CONFIG_EMAIL/ASSUNTO_AUTORIZACAO", "a"}}},
        {"logo",
         M::ttvOffline,
         A::taEnvioLogo,
         req("dadoslogo",
             "<cnpj>1</cnpj><tipo>NFCE</tipo><logo>iVBORw0=</logo><formato>png"
             "</formato><expandir>sim</expandir>"),
         "",
         {{"LOGO_EMITENTE/LOGO", "iVBORw0="},
          {"LOGO_EMITENTE/FORMATO", "png"},
          {"LOGO_EMITENTE/EXPANDIR", "SIM"}}},
        {"logo sem formato",
         M::ttvOffline,
         A::taEnvioLogo,
         req("dadoslogo", "<logo>iVBORw0=</logo>"),
         "Informe o Formato de Arquivo da Imagem",
         {{"LOGO_EMITENTE/LOGO", "iVBORw0="}}},
        {"logo de formato com ponto",
         M::ttvOffline,
         A::taEnvioLogo,
         req("dadoslogo", "<logo>iVBORw0=</logo><formato>.PNG</formato>"),
         "",
         {{"LOGO_EMITENTE/LOGO", "iVBORw0="},
          {"LOGO_EMITENTE/FORMATO", ".PNG"},
          {"LOGO_EMITENTE/EXPANDIR", "NAO"}}},
        {"logo de formato que nao se imprime",
         M::ttvOffline,
         A::taEnvioLogo,
         req("dadoslogo", "<logo>Qk0=</logo><formato>bmp</formato>"),
         "Formato de logo inválido: bmp",
         {{"LOGO_EMITENTE/LOGO", "Qk0="}}},
        {"logo vazio",
         M::ttvOffline,
         A::taEnvioLogo,
         req("dadoslogo", "<cnpj>1</cnpj>"),
         "",
         {{"LOGO_EMITENTE/LOGO", ""},
          {"LOGO_EMITENTE/FORMATO", ""},
          {"LOGO_EMITENTE/EXPANDIR", "NAO"}}},
        {"impressao para NF-e",
         M::ttvOffline,
         A::taConfigImpressao,
         req("configimpressao", "<tipo>NFE</tipo><impressao_itens>NEGRITO</impressao_itens>"),
         "Tipo de configuração válida apenas para NFC-e",
         {}},
        {"impressao para NFC-e",
         M::ttvOffline,
         A::taConfigImpressao,
         req("configimpressao",
             "<tipo>NFCE</tipo><impressao_cabecalho>negrito</impressao_cabecalho>"
             "<IMPRESSAO_ITENS>normal</IMPRESSAO_ITENS><impressao_observacao>grande"
             "</impressao_observacao>"),
         "",
         {{"CONFIG_IMPRESSAO/IMPRESSAO_CABECALHO", "NEGRITO"},
          {"CONFIG_IMPRESSAO/IMPRESSAO_ITENS", "NORMAL"},
          {"CONFIG_IMPRESSAO/IMPRESSAO_OBSERVACAO", "PADRAO"}}},
        // Elements of another action are not read.
        {"elementos de email em envio de logo",
         M::ttvOffline,
         A::taEnvioLogo,
         req("dadoslogo", "<servidor>s</servidor><logo>x</logo><formato>jpg</formato>"),
         "",
         {{"LOGO_EMITENTE/LOGO", "x"},
          {"LOGO_EMITENTE/FORMATO", "jpg"},
          {"LOGO_EMITENTE/EXPANDIR", "NAO"}}},
    };
}

// Non-fatal checks let the remaining rows run after a mismatch, and the trace gives the name of
// the row that failed.
TEST_F(Configuracao, TabelaDeElementos) {
    for (const Caso& c : casos()) {
        SCOPED_TRACE(c.nome);
        // Has to come before the decode. The same twenty-character certificate is accepted in
        // ttvOffline and refused in ttvServer, so a row must not depend on the mode chosen by the
        // previous one.
        ConfiguraTipoTovrin(c.modo);
        auto d = decodificar(c.xml, c.acao);
        EXPECT_EQ(d->DadosDoc[0]->erro, c.erro);
        // The whole map is compared, so an unexpected extra parameter fails the row just as a
        // missing one does.
        EXPECT_EQ(parametros(*d), c.esperados);
    }
}

// Certificate and CSC values go into fields of the record, not into the parameter list, so the
// table cannot see them. This request has the same body as the first table row, which expects just
// TIPO_CONFIG among the parameters.
TEST_F(Configuracao, CamposDoCertificado) {
    auto d = decodificar(
        req("dadoscertificado", "<cnpj>1</cnpj><certificado>" + kSerie20 +
                                    "</certificado><tipocertificado>a3</tipocertificado><senha>"
                                    "s&amp;nha</senha><config_certificado>externa"
                                    "</config_certificado><idcsc>000001</idcsc><csc>ABC</csc>"),
        tAcao::taEnvioCertificado);
    // Fatal, because a refusal stops decoding and the fields checked below might then never have
    // been filled.
    ASSERT_EQ(d->DadosDoc[0]->erro, "");
    EXPECT_EQ(d->DadosCertificado, kSerie20);
    // The request says a3 in lower case, so the conversion must ignore letter case.
    EXPECT_EQ(d->TipoCertificado, TTipoCertificado::tcA3);
    EXPECT_EQ(d->SenhaCertificado, "s&nha");
    EXPECT_EQ(d->TipoConfigCertificado, TTipoConfigCertificado::tccExterna);
    // The identifier is kept as text: reading it as a number would turn 000001 into 1.
    EXPECT_EQ(d->IDCSC, "000001");
    EXPECT_EQ(d->CSC, "ABC");

    auto csc = decodificar(req("dadoscsc", "<idcsc>2</idcsc><csc>XYZ</csc>"), tAcao::taEnvioCSC);
    EXPECT_EQ(csc->IDCSC, "2");
    EXPECT_EQ(csc->CSC, "XYZ");
    // A request that carries just the CSC must leave the certificate data empty.
    EXPECT_EQ(csc->DadosCertificado, "");

    // An unknown certificate type does not reach the caller as an exception here. The decoder
    // returns a record whose error is a general sentence, starting with a space, followed directly
    // by the specific reason. The query decoder behaves differently and lets conversion failures
    // through.
    auto errado = decodificar(req("dadoscertificado", "<tipocertificado>A2</tipocertificado>"),
                              tAcao::taEnvioCertificado);
    EXPECT_EQ(errado->DadosDoc[0]->erro,
              " Erro ao Decodificar XML. Verique se a estrutura está correta."
              "Tipo de Certificado Desconhecido");
}

// Each required element missing in turn: its message, and only what came
// before it among the parameters.
TEST_F(Configuracao, CadaElementoObrigatorioDoEmail) {
    // The rows follow the order in which the elements are read, and the size check below relies on
    // it: the index of the missing element equals the number of parameters stored before it. A
    // null message marks the one optional element.
    struct Campo {
        const char* elemento;
        const char* mensagem;
    } campos[] = {
        {"servidor", "Informe o Servidor"},
        {"porta", "Informe a Porta"},
        {"remetente", "Informe o Remetente"},
        {"email_conta", nullptr},
        {"usuario", "Informe o Usuário"},
        {"senha", "Informe o Senha"},
        {"assunto_autorizacao", "Informe o Assunto do E-mail de Autorização."},
        {"mensagem_autorizacao", "Informe a Mensagem  do E-mail de Autorização."},
        {"assunto_cancelamento", "Informe o Assunto do E-mail de Cancelamento."},
        {"mensagem_cancelamento", "Informe a Mensagem do E-mail de Cancelamento"},
        {"utilizassl", "Informe o Utiliza SSL"},
        {"utilizatls", "Informe o Utiliza TLS"},
        {"assinatura", "Informe a Asssinatura do E-mail"},
    };
    for (std::size_t i = 0; i < std::size(campos); ++i) {
        SCOPED_TRACE(campos[i].elemento);
        std::string corpo;
        for (std::size_t j = 0; j < std::size(campos); ++j) {
            const std::string nome = campos[j].elemento;
            // Values are v0, v1 and so on, by position. The port therefore arrives as v1 and is
            // still accepted, so presence is what this test exercises, not content.
            if (j != i) corpo += "<" + nome + ">v" + std::to_string(j) + "</" + nome + ">";
        }
        auto d = decodificar(req("configemail", corpo), tAcao::taConfigEmail);
        // Without the account, decoding runs to the end with no error and stores an empty value.
        // If the parameter were missing altogether, at() would throw and fail the test.
        if (!campos[i].mensagem) {
            EXPECT_EQ(d->DadosDoc[0]->erro, "");
            EXPECT_EQ(parametros(*d).at("CONFIG_EMAIL/EMAIL_CONTA"), "");
            continue;
        }
        EXPECT_EQ(d->DadosDoc[0]->erro, campos[i].mensagem);
        // With the sender missing, i is 2 and just the server and port are stored. With the user
        // missing, i is 4, since the account sent in the body counts as well.
        EXPECT_EQ(d->vListaParam.size(), i);
    }
}

// An empty CDATA section counts as a missing signature, even though the element itself is present.
TEST_F(Configuracao, AssinaturaVaziaEmCData) {
    const std::string semAssinatura = kEmailCompleto.substr(0, kEmailCompleto.find("<assinatura>"));
    auto d =
        decodificar(req("configemail", semAssinatura + "<assinatura><![CDATA[]]></assinatura>"),
                    tAcao::taConfigEmail);
    EXPECT_EQ(d->DadosDoc[0]->erro, "Informe a Asssinatura do E-mail");
    // Twelve of the thirteen e-mail elements come before the signature; the CNPJ is not stored as
    // a parameter.
    EXPECT_EQ(d->vListaParam.size(), 12u);
}

// Fixture for query requests, which go through a different decoder entry point from the
// configuration ones and take no action from the caller: the action is read from the request.
class Consulta : public teste::PastaAplicacao {
  protected:
    // The two flags say whether the CNPJ and the query identifier are required. Both default to
    // true; the refusal rows turn one off to show that its absence is then accepted.
    std::unique_ptr<TDocumentoFiscalXML> consultar(const std::string& corpo, bool cnpj = true,
                                                   bool id = true) {
        return dec.decodificarDocFiscalCons("application/xml", req("docconsulta", corpo), cnpj, id);
    }
    TDecodificadorRequisicao dec;
};

TEST_F(Consulta, ElementosLidos) {
    auto d = consultar(
        "<cnpj>12345678000195</cnpj><tipo>MDFE</tipo><id_consulta>A1</id_consulta><acao>"
        "CONSULTAR</acao><tipoemissao>svcan</tipoemissao><tipo_impressao>2</tipo_impressao>"
        "<modo_etiqueta>sim</modo_etiqueta><id_terminal>T9</id_terminal><ambiente>producao"
        "</ambiente><status_sefaz>CANCELADO</status_sefaz><tamanho_impressao>58"
        "</tamanho_impressao><emaildestinatarios>a@b.com;c@d.com</emaildestinatarios>"
        "<anodownload>2024</anodownload><mesdownload>2</mesdownload><numero_copias>3"
        "</numero_copias>");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->DadosDoc[0]->erro, "");
    // The document type in the request selects the class of the record, so MDFE must yield the
    // MDF-e subclass. The cast gives null for any other class.
    EXPECT_NE(dynamic_cast<TMDFeDocumentoFiscal*>(d.get()), nullptr);
    EXPECT_EQ(d->cnpj, "12345678000195");
    EXPECT_EQ(d->DadosDoc[0]->id_Consulta, "A1");
    EXPECT_EQ(d->Acao, tAcao::taConsulta);
    EXPECT_EQ(d->TipoEmissao, TTipoEmissao::tteSVCAN);
    EXPECT_EQ(d->TipoImpressao, static_cast<dfe::TFdkTipoImpressao>(2));
    EXPECT_TRUE(d->ModoEtiqueta);
    EXPECT_EQ(d->vDadosTerminal.id_terminal, "T9");
    EXPECT_EQ(d->ambiente, TAmbiente::tamProducao);
    EXPECT_EQ(d->SituacaoSEFAZ, TSituacaoSefaz::tssCancelado);
    EXPECT_EQ(d->tamanhoImpressao, TTamanhoImpressao::ti58mm);
    // One element carries several addresses separated by semicolons, which are split into the list
    // in the order given.
    EXPECT_EQ(d->DadosDoc[0]->DestinatariosEmail, (std::vector<std::string>{"a@b.com", "c@d.com"}));
    EXPECT_EQ(d->AnoNotas, 2024);
    EXPECT_EQ(d->MesNotas, 2);
    EXPECT_EQ(d->Numero_Copias, 3);
    EXPECT_FALSE(d->xmlReq);

    // No defaults: nothing given, nothing set.
    auto vazio = consultar("<cnpj>1</cnpj><id_consulta>A1</id_consulta>");
    EXPECT_EQ(vazio->Acao, tAcao::taDesconhecida);
    EXPECT_EQ(vazio->TipoEmissao, TTipoEmissao::tteDesconhecido);
    // The copy count reads 1 when the element is absent, whereas the year reads 0.
    EXPECT_EQ(vazio->Numero_Copias, 1);
    EXPECT_EQ(vazio->AnoNotas, 0);
}

// Limits are tested from both sides. Years 2000 and 2030 pass, 1999 and 2031 are refused; month 12
// passes, 0 and 13 are refused. An identifier of 50 characters passes and one of 53 is refused, as
// are a CNPJ of 15 and a terminal of 61. A printer is refused just in the cloud mode. The row with
// year 20x and month 0 reports the month, not the year.
TEST_F(Consulta, Recusas) {
    // Hides the outer type of the same name inside this test. The cnpj and id flags are passed on
    // to the decoder as the required-value switches.
    struct Caso {
        const char* corpo;
        bool cnpj, id;
        TTipoTovrin modo;
        const char* erro;
    } casos[] = {
        {"<cnpj>1</cnpj><id_consulta> </id_consulta>", true, true, TTipoTovrin::ttvOffline,
         "Informe o ID de Consulta."},
        {"<cnpj>1</cnpj>", true, false, TTipoTovrin::ttvOffline, ""},
        {"<id_consulta>A</id_consulta><cnpj> </cnpj>", true, true, TTipoTovrin::ttvOffline,
         "Informe o CNPJ para Consulta"},
        {"<id_consulta>A</id_consulta>", false, true, TTipoTovrin::ttvOffline, ""},
        {"<cnpj>1</cnpj><id_consulta>A</id_consulta><impressora>HP</impressora>", true, true,
         TTipoTovrin::ttvServer, "Impressão não permitida para serviço na Nuvem."},
        {"<cnpj>1</cnpj><id_consulta>A</id_consulta>", true, true, TTipoTovrin::ttvServer, ""},
        {"<cnpj>1</cnpj><id_consulta>A</id_consulta><impressora>HP</impressora>", true, true,
         TTipoTovrin::ttvOffline, ""},
        {"<cnpj>1</cnpj><id_consulta>A</id_consulta><numero_copias>dois</numero_copias>", true,
         true, TTipoTovrin::ttvOffline, "Número de copias para impressão inválido."},
        {"<cnpj>1</cnpj><anodownload>1999</anodownload>", true, false, TTipoTovrin::ttvOffline,
         "Ano para download inválido"},
        {"<cnpj>1</cnpj><anodownload>2031</anodownload>", true, false, TTipoTovrin::ttvOffline,
         "Ano para download inválido"},
        {"<cnpj>1</cnpj><anodownload>2030</anodownload><mesdownload>13</mesdownload>", true, false,
         TTipoTovrin::ttvOffline, "Mês para download inválido"},
        {"<cnpj>1</cnpj><anodownload>20x</anodownload><mesdownload>0</mesdownload>", true, false,
         TTipoTovrin::ttvOffline, "Mês para download inválido"},
        {"<cnpj>1</cnpj><anodownload>2000</anodownload><mesdownload>12</mesdownload>", true, false,
         TTipoTovrin::ttvOffline, ""},
        // Values that do not fit their column are refused before any query.
        {"<cnpj>1</cnpj><id_consulta>12345678901234567890123456789012345678901234567890123"
         "</id_consulta>",
         true, true, TTipoTovrin::ttvOffline,
         "O campo o id_consulta deve conter no máximo, 50 caracteres"},
        {"<cnpj>1</cnpj><id_consulta>12345678901234567890123456789012345678901234567890"
         "</id_consulta>",
         true, true, TTipoTovrin::ttvOffline, ""},
        {"<cnpj>112223330001810</cnpj><id_consulta>A</id_consulta>", true, true,
         TTipoTovrin::ttvOffline, "O campo cnpj deve conter no máximo 14 caracteres."},
        {"<cnpj>1</cnpj><id_terminal>1234567890123456789012345678901234567890123456789012345678901"
         "</id_terminal>",
         true, false, TTipoTovrin::ttvOffline,
         "O campo id_terminal deve conter no máximo 60 caracteres."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.corpo);
        // Set for each row because the printer element is refused under ttvServer and accepted
        // under ttvOffline.
        ConfiguraTipoTovrin(c.modo);
        auto d = consultar(c.corpo, c.cnpj, c.id);
        // Fatal, because the query decoder can return null, as it does for a JSON content type,
        // and the next line dereferences the record.
        ASSERT_TRUE(d);
        EXPECT_EQ(d->DadosDoc[0]->erro, c.erro);
    }
}

// Text that merely starts with digits is not refused: 2024a gives 2024 and 7b gives 7, with no
// error. The identifier is not required here, so its absence cannot interfere.
TEST_F(Consulta, AnoQueNaoENumeroGuardaOsDigitosIniciais) {
    auto d = consultar(
        "<cnpj>1</cnpj><anodownload>2024a</anodownload><mesdownload>7b"
        "</mesdownload>",
        true, false);
    EXPECT_EQ(d->DadosDoc[0]->erro, "");
    EXPECT_EQ(d->AnoNotas, 2024);
    EXPECT_EQ(d->MesNotas, 7);
}

TEST_F(Consulta, ConversoresLevantamEOutroConteudoNaoDecodifica) {
    // The content type alone decides this case: the body is well-formed XML, yet a JSON type gives
    // null instead of a record with an error.
    EXPECT_EQ(dec.decodificarDocFiscalCons("application/json", req("docconsulta", ""), true, true),
              nullptr);
    for (const char* corpo :
         {"<acao>X</acao>", "<tipoemissao>X</tipoemissao>", "<tipo_impressao>9</tipo_impressao>",
          "<status_sefaz>x</status_sefaz>", "<tamanho_impressao>100</tamanho_impressao>"}) {
        SCOPED_TRACE(corpo);
        // The bodies lack the CNPJ and the identifier although both are required by default, and
        // the exception still takes precedence over any message about them. Callers of the query
        // decoder therefore have to handle three outcomes: null, an error text in the record, and
        // a std::runtime_error.
        EXPECT_THROW(consultar(corpo), std::runtime_error);
    }
}

}  // namespace
}  // namespace service
