// Answers are checked by parsing them back.
#include <gtest/gtest.h>

#include <functional>

#include "platform/util/data_hora.h"
#include "platform/xml/documento.h"
#include "service/decoding/decodificador_requisicao.h"
#include "service/text/requisicao_texto.h"

namespace service {
namespace {

namespace xml = platform::xml;

// The fixture helpers require an answer to begin with exactly this declaration. Tests also put it
// in front of XML that they hand to the decoder as stored documents, where it must be gone once
// the document is nested.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// One fixed moment for the dates the tests expect back. The value counts in days, so kData + 1 is
// the same time on 2024-01-06.
const platform::TDateTime kData = platform::EncodeDateTime(2024, 1, 5, 10, 20, 30);

// Builds a filled record whose entries can be told apart. Acao and Status_Processamento stay
// unset, so a test that depends on either must set it; the caller owns the result.
std::unique_ptr<TDocumentoFiscalXML> registro(int documentos = 1) {
    auto d = std::make_unique<TNfeDocumentoFiscal>();
    d->cnpj = "12345678000195";
    d->tipo = TTipoDocumentoFiscal::tdfNfe;
    d->ambiente = TAmbiente::tamHomologacao;
    d->autorizador = "SP";
    d->versao = TVersaoDocumentoFiscal::tvd400;
    d->TipoEmissao = TTipoEmissao::tteNORMAL;
    d->dhInclusao = kData;
    // Starts at 1 because a new record already holds one entry: registro(3) adds two, and
    // registro(1) adds none.
    for (int i = 1; i < documentos; ++i)
        d->DadosDoc.push_back(std::make_unique<TDadosDocFiscail>());
    // Ids count from 1 and control numbers from 100, so the third entry is "ID3" with 102. An
    // answer that swaps entries or mixes up the two fields therefore shows.
    for (int i = 0; i < documentos; ++i) {
        d->DadosDoc[i]->id_Consulta = "ID" + std::to_string(i + 1);
        d->DadosDoc[i]->id_Controle = 100 + i;
    }
    return d;
}

// Lists the child elements in document order. Comparing the whole list checks presence, order and
// the absence of extra elements in one step, which looking up single names would not.
std::vector<std::string> nomesFilhos(xml::No no) {
    std::vector<std::string> r;
    for (xml::No f : no.Elementos()) r.push_back(f.Nome());
    return r;
}

using Nomes = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so no state held by the decoder passes from one
// test to the next.
class Respostas : public ::testing::Test {
  protected:
    // Generates the client's answer, checks its raw form, then parses it. The raw checks come
    // first because the declaration and line breaks are no longer visible in the parsed tree. They
    // are EXPECT checks because the fatal ASSERT forms cannot be used in a function that returns a
    // value.
    xml::Documento cliente(const TDocumentoFiscalXML& d, tAcao acao) {
        const std::string texto = dec.GeraXmlResposta(d, acao);
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // starts-with check.
        EXPECT_EQ(texto.rfind(kDecl, 0), 0u) << texto;
        // The client's answer must be a single line, unlike the terminal's, which is indented.
        EXPECT_EQ(texto.find('\n'), std::string::npos) << texto;
        return xml::Documento::Ler(texto);
    }
    // The terminal counterpart of cliente. It leaves out the line-break check because this form is
    // written with line breaks.
    xml::Documento terminal(const TDocumentoFiscalXML& d, tAcao acao) {
        const std::string texto = dec.GeraXmlRespostaTerminal(d, acao);
        EXPECT_EQ(texto.rfind(kDecl, 0), 0u) << texto;
        return xml::Documento::Ler(texto);
    }
    // Picks the i-th entry of the answer. An index past the end gives an empty node instead of
    // reading outside the list, so a test can also assert that no further entry exists.
    static xml::No item(const xml::Documento& doc, std::size_t i = 0) {
        auto itens = doc.Raiz().Filho("retornos").Elementos("retorno_item");
        return i < itens.size() ? itens[i] : xml::No();
    }
    TDecodificadorRequisicao dec;
};

// Full header and several entries: the optional ids set here must each show up in the header, and
// the entries must keep the record's order.
TEST_F(Respostas, EnvioComTresDocumentosNaOrdem) {
    auto d = registro(3);
    d->id_server = 5;
    d->vDadosTerminal.id_terminal = "T1";
    d->vDadosTerminal.REQ.id_requisicao = 8;
    const auto doc = cliente(*d, tAcao::taEnvio);
    const xml::No raiz = doc.Raiz();
    EXPECT_EQ(raiz.Nome(), "retornodocautorizacao");
    EXPECT_EQ(nomesFilhos(raiz),
              (Nomes{"cnpj", "tipo", "ambiente", "autorizador", "versao", "acao", "id_server",
                     "id_terminal", "id_requisicao", "tipoemissao", "retornos"}));
    EXPECT_EQ(raiz.TextoFilho("tipo"), "NFE");
    EXPECT_EQ(raiz.TextoFilho("ambiente"), "HOMOLOGACAO");
    EXPECT_EQ(raiz.TextoFilho("versao"), "400");
    // The record's action is unset: the caller's is written.
    EXPECT_EQ(raiz.TextoFilho("acao"), "ENVIAR");
    EXPECT_EQ(raiz.TextoFilho("tipoemissao"), "NORMAL");
    for (std::size_t i = 0; i < 3; ++i) {
        const xml::No it = item(doc, i);
        // Stops the test when an entry is missing, so the checks below do not run on an empty
        // node.
        ASSERT_TRUE(it);
        EXPECT_EQ(nomesFilhos(it), (Nomes{"situacao", "id_consulta", "id_controle", "dhrecebido"}));
        EXPECT_EQ(it.TextoFilho("situacao"), "RECEBIDO");
        EXPECT_EQ(it.TextoFilho("id_consulta"), "ID" + std::to_string(i + 1));
        EXPECT_EQ(it.TextoFilho("id_controle"), std::to_string(100 + i));
        EXPECT_EQ(it.TextoFilho("dhrecebido"), "2024-01-05 10:20:30");
    }
    // Index 3 would be a fourth entry, so this proves that three documents give exactly three
    // answers.
    EXPECT_FALSE(item(doc, 3));
}

// With nothing filled in, the optional header elements are left out instead of being written
// empty, while tipo and tipoemissao are still written with their default words.
TEST_F(Respostas, CabecalhoSemOpcionais) {
    TDocumentoFiscalXML d;
    // Differs from the action passed below on purpose, so that the root name and the acao element
    // show which of the two each one follows.
    d.Acao = tAcao::taCancelamento;
    const auto doc = cliente(d, tAcao::taEnvio);
    // The record's own action wins over the caller's; the root follows the caller.
    EXPECT_EQ(doc.Raiz().Nome(), "retornodocautorizacao");
    EXPECT_EQ(nomesFilhos(doc.Raiz()),
              (Nomes{"cnpj", "tipo", "ambiente", "acao", "tipoemissao", "retornos"}));
    EXPECT_EQ(doc.Raiz().TextoFilho("acao"), "CANCELAR");
    EXPECT_EQ(doc.Raiz().TextoFilho("tipo"), "GERAL");
    EXPECT_EQ(doc.Raiz().TextoFilho("tipoemissao"), "DESCONHECIDO");

    // With no optional values the terminal's header has the same elements in the same order as the
    // client's; the two part ways once ids are set, as RespostaAoTerminal shows.
    const auto t = terminal(d, tAcao::taEnvio);
    EXPECT_EQ(nomesFilhos(t.Raiz()),
              (Nomes{"cnpj", "tipo", "ambiente", "acao", "tipoemissao", "retornos"}));
}

// An entry with an error gives up its ids and date for an erro element, and the error stays with
// that entry: the second one is still answered normally.
TEST_F(Respostas, ErroComMensagemEmCData) {
    auto d = registro(2);
    // The text holds the sequence that ends a CDATA section. Written as it is, it would close the
    // section early and leave the rest as loose markup, so the writer has to break it up and the
    // parse must still give back the whole message.
    d->DadosDoc[0]->erro = "Falhou: a < b & ]]> fim";
    // Calls the decoder directly because the CDATA marker can be seen only in the raw text.
    const std::string texto = dec.GeraXmlResposta(*d, tAcao::taEnvio);
    EXPECT_NE(texto.find("<![CDATA["), std::string::npos);
    const auto doc = xml::Documento::Ler(texto);
    const xml::No it = item(doc);
    EXPECT_EQ(nomesFilhos(it), (Nomes{"situacao", "erro"}));
    EXPECT_EQ(it.TextoFilho("situacao"), "ERRO");
    EXPECT_EQ(it.Filho("erro").TextoFilho("mensagem"), "Falhou: a < b & ]]> fim");
    // The second entry is fine.
    EXPECT_EQ(item(doc, 1).TextoFilho("situacao"), "RECEBIDO");
}

// Status "E" is answered as SINCRONIZADO to a client under the sync action, while the terminal's
// answer to a send gives RECEBIDO for the same record.
TEST_F(Respostas, SincronizadoSoNaRespostaAoCliente) {
    auto d = registro();
    d->Status_Processamento = "E";
    // Without this the header would fall back to the caller's taSincronizaBase and the call would
    // throw, as AcaoSemRaizOuSemPalavraLevanta expects.
    d->Acao = tAcao::taEnvio;  // the sync action has no word of its own
    const auto paraCliente = cliente(*d, tAcao::taSincronizaBase);
    EXPECT_EQ(item(paraCliente).TextoFilho("situacao"), "SINCRONIZADO");
    const auto paraTerminal = terminal(*d, tAcao::taEnvio);
    EXPECT_EQ(item(paraTerminal).TextoFilho("situacao"), "RECEBIDO");
}

// In a query the row's status letter picks both the situation word and the date element. For "F"
// the word comes from SituacaoSEFAZ instead, and no date is written.
TEST_F(Respostas, ConsultaPelaSituacaoDaLinha) {
    const std::string retorno =
        "<retorno><autorizado><protocolo>135</protocolo><xmlautorizado><NFe><xNome>A &amp; B"
        "</xNome></NFe></xmlautorizado></autorizado></retorno>";
    // One row per stored state. comRetorno tells whether the record carries a stored return, which
    // must then appear as the retorno element. The last row uses an unknown letter: its situacao
    // is present but empty, and the ids are still written.
    struct Caso {
        const char* status;
        TSituacaoSefaz sefaz;
        bool comRetorno;
        const char* situacao;
        Nomes elementos;
    } casos[] = {
        {"A",
         TSituacaoSefaz::tssDesconhecido,
         false,
         "RECEBIDO",
         {"situacao", "id_consulta", "id_controle", "dhrecebido"}},
        {"I",
         TSituacaoSefaz::tssDesconhecido,
         false,
         "PROCESSANDO",
         {"situacao", "id_consulta", "id_controle", "dhprocessamento"}},
        {"C",
         TSituacaoSefaz::tssDesconhecido,
         false,
         "AGUARDANDO-CLIENT",
         {"situacao", "id_consulta", "id_controle", "dhrecebido"}},
        {"E",
         TSituacaoSefaz::tssDesconhecido,
         false,
         "ENVIADO-CLIENT",
         {"situacao", "id_consulta", "id_controle", "dhrecebido"}},
        {"F",
         TSituacaoSefaz::tssAutorizado,
         true,
         "AUTORIZADO",
         {"situacao", "id_consulta", "id_controle", "retorno"}},
        {"F",
         TSituacaoSefaz::tssRejeitado,
         false,
         "REJEITADO",
         {"situacao", "id_consulta", "id_controle"}},
        {"X",
         TSituacaoSefaz::tssDesconhecido,
         false,
         "",
         {"situacao", "id_consulta", "id_controle"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.status);
        auto d = registro();
        d->Status_Processamento = c.status;
        d->SituacaoSEFAZ = c.sefaz;
        // One day after the inclusion date, so the two cannot be confused: the "I" row must give
        // 2024-01-06 as dhprocessamento, where the inclusion date would give 2024-01-05.
        d->dhIniProcessamento = kData + 1;
        // The record holds the return in parsed form, so the text goes through CarregarXml first.
        // Rows without it expect no retorno element at all.
        if (c.comRetorno) d->xmlRetornoProcessamento = CarregarXml(kDecl + retorno);
        const auto doc = cliente(*d, tAcao::taConsulta);
        EXPECT_EQ(doc.Raiz().Nome(), "retornodocconsulta");
        const xml::No it = item(doc);
        EXPECT_EQ(nomesFilhos(it), c.elementos);
        EXPECT_EQ(it.TextoFilho("situacao"), c.situacao);
        if (std::string(c.status) == "I") {
            EXPECT_EQ(it.TextoFilho("dhprocessamento"), "2024-01-06 10:20:30");
        }
        if (c.comRetorno) {
            // Nested markup, not text.
            EXPECT_EQ(it.Filho("retorno").Descendente("xNome").Texto(), "A & B");
        }
    }
}

// A record whose Status_Processamento was never set is answered as INVALIDO, unlike the unknown
// letter "X" above, which gives an empty word. The requested id is echoed, and the unset control
// number is written as 0.
TEST_F(Respostas, ConsultaSemLinhaEInvalida) {
    TDocumentoFiscalXML d;
    d.DadosDoc[0]->id_Consulta = "NAO-EXISTE";
    const auto doc = cliente(d, tAcao::taConsulta);
    const xml::No it = item(doc);
    EXPECT_EQ(nomesFilhos(it), (Nomes{"situacao", "id_consulta", "id_controle"}));
    EXPECT_EQ(it.TextoFilho("situacao"), "INVALIDO");
    EXPECT_EQ(it.TextoFilho("id_consulta"), "NAO-EXISTE");
    EXPECT_EQ(it.TextoFilho("id_controle"), "0");

    // In a query an error does not turn the situation into ERRO as it does for a send. INVALIDO
    // stays, but the erro element takes the place of the ids.
    d.DadosDoc[0]->erro = "Documento não localizado";
    const auto docErro = cliente(d, tAcao::taConsulta);
    const xml::No comErro = item(docErro);
    EXPECT_EQ(comErro.TextoFilho("situacao"), "INVALIDO");
    EXPECT_EQ(nomesFilhos(comErro), (Nomes{"situacao", "erro"}));
}

// Each row prepares a record, asks for one action and states the exact elements of its entry. Some
// actions occur twice because the client and the terminal get different elements for them.
TEST_F(Respostas, ElementosPorAcao) {
    using Preparo = std::function<void(TDocumentoFiscalXML&)>;
    // cliente chooses between the client's and the terminal's answer. preparar is called for each
    // row and must be set, while verificar may be null when the element names and the situation
    // say enough.
    struct Caso {
        tAcao acao;
        bool cliente;
        Preparo preparar;
        const char* situacao;
        Nomes elementos;
        std::function<void(xml::No)> verificar;
    };
    const std::vector<Caso> casos = {
        {tAcao::taEnvioCertificado,
         true,
         [](TDocumentoFiscalXML& d) { d.ValidadeCertificado = kData; },
         "SUCESSO",
         {"situacao", "validadecertificado"},
         [](xml::No it) { EXPECT_EQ(it.TextoFilho("validadecertificado"), "2024-01-05"); }},
        {tAcao::taRegistraTerminal,
         true,
         [](TDocumentoFiscalXML& d) {
             d.vDadosTerminal.ip_terminal = "10.0.0.2";
             d.vDadosTerminal.Nome_terminal = "CAIXA & 1";
         },
         "SUCESSO",
         {"situacao", "ip_terminal", "nome_terminal"},
         [](xml::No it) { EXPECT_EQ(it.TextoFilho("nome_terminal"), "CAIXA & 1"); }},
        {tAcao::taConfiguraSAT,
         true,
         [](TDocumentoFiscalXML& d) {
             auto& t = d.vDadosTerminal;
             t.LoginSucesso = true;
             // The development model decides several elements at once: modelo_sat is 2,
             // ambiente_sat is HOMOLOGACAO, and the description is its own.
             t.SAT.Identificador = TModelosSat::tmsElginLinkerIIDev;
             t.SAT.Cod_AtivacaoSat = "123";
             // The single byte E7 is ç in Latin-1 but not valid UTF-8 by itself. The check below
             // expects a proper UTF-8 ç, so this field has to be converted and not copied byte for
             // byte.
             t.SAT.AssinaturaSat = "Assinatura \xE7";
             t.logo_SW_House = "LOGO";
         },
         "SUCESSO",
         {"situacao", "sucesso_login", "modelo_sat", "ambiente_sat", "descricao_sat",
          "cod_ativacao_sat", "assinatura_sat", "cnpj_sh", "logo_SW_House"},
         [](xml::No it) {
             // The client's login row below leaves the flag unset and expects NAO with this same
             // list of elements, so they are written even when the record has nothing to put in
             // them.
             EXPECT_EQ(it.TextoFilho("sucesso_login"), "SIM");
             EXPECT_EQ(it.TextoFilho("modelo_sat"), "2");
             EXPECT_EQ(it.TextoFilho("ambiente_sat"), "HOMOLOGACAO");
             EXPECT_EQ(it.TextoFilho("descricao_sat"), "Sat Elgin Linker II - Desenvolvedor");
             EXPECT_EQ(it.TextoFilho("assinatura_sat"), "Assinatura ç");
             // This row sets no cnpj_SH. With the development model the number does not depend on
             // the record, in contrast to the production model in the terminal's row below.
             EXPECT_EQ(it.TextoFilho("cnpj_sh"), "16716114000172");
         }},
        {tAcao::taLogin,
         true,
         [](TDocumentoFiscalXML&) {},
         "SUCESSO",
         {"situacao", "sucesso_login", "modelo_sat", "ambiente_sat", "descricao_sat",
          "cod_ativacao_sat", "assinatura_sat", "cnpj_sh", "logo_SW_House"},
         [](xml::No it) { EXPECT_EQ(it.TextoFilho("sucesso_login"), "NAO"); }},
        {tAcao::taLogin, false, [](TDocumentoFiscalXML&) {}, "", {"situacao"}, nullptr},
        {tAcao::taConfiguraSAT,
         false,
         [](TDocumentoFiscalXML& d) {
             // The terminal's answer for this action differs from the client's: it adds marca_sat
             // and leaves out sucesso_login and logo_SW_House.
             d.cnpj_SH = "99999999000191";
             d.vDadosTerminal.SAT.Identificador = TModelosSat::tmsElginLinkerII;
         },
         "SUCESSO",
         {"situacao", "marca_sat", "modelo_sat", "ambiente_sat", "descricao_sat",
          "cod_ativacao_sat", "assinatura_sat", "cnpj_sh"},
         [](xml::No it) {
             EXPECT_EQ(it.TextoFilho("marca_sat"), "Elgin");
             // A production model takes the record's software house.
             EXPECT_EQ(it.TextoFilho("cnpj_sh"), "99999999000191");
         }},
        {tAcao::taConsultaGtin,
         true,
         [](TDocumentoFiscalXML& d) {
             d.DadosGtin = std::make_unique<TDadosGtin>();
             // The status decides the shape of the answer. 9490 gives SUCESSO with the product
             // fields, while 9491 in the next row gives ERRO with a message in their place.
             d.DadosGtin->Status = 9490;
             d.DadosGtin->Produto = "Café <500g>";
             d.DadosGtin->TipoGtin = 13;
             d.DadosGtin->NCM = "09012100";
             d.DadosGtin->Cest = "1709600";
         },
         "SUCESSO",
         {"situacao", "dados_gtin"},
         [](xml::No it) {
             const xml::No g = it.Filho("dados_gtin");
             EXPECT_EQ(nomesFilhos(g), (Nomes{"status", "produto", "tipo_gtin", "ncm", "cest"}));
             EXPECT_EQ(g.TextoFilho("status"), "9490");
             EXPECT_EQ(g.TextoFilho("produto"), "Café <500g>");
             EXPECT_EQ(g.TextoFilho("tipo_gtin"), "13");
         }},
        {tAcao::taConsultaGtin,
         true,
         [](TDocumentoFiscalXML& d) {
             // Motivo comes back as mensagem, and no product elements are written. The row after
             // this one leaves DadosGtin as a new record has it and still expects ERRO with a
             // dados_gtin element, so a lookup without data counts as an error.
             d.DadosGtin = std::make_unique<TDadosGtin>();
             d.DadosGtin->Status = 9491;
             d.DadosGtin->Motivo = "GTIN inexistente";
         },
         "ERRO",
         {"situacao", "dados_gtin"},
         [](xml::No it) {
             const xml::No g = it.Filho("dados_gtin");
             EXPECT_EQ(nomesFilhos(g), (Nomes{"status", "mensagem"}));
             EXPECT_EQ(g.TextoFilho("mensagem"), "GTIN inexistente");
         }},
        {tAcao::taConsultaGtin,
         true,
         [](TDocumentoFiscalXML&) {},
         "ERRO",
         {"situacao", "dados_gtin"},
         nullptr},
        {tAcao::taConsultaNaoEncerradas,
         true,
         [](TDocumentoFiscalXML& d) {
             // Each pair is an access key and its protocol. Two pairs must give two nao_encerrado
             // elements, followed by the stored reply as nested markup.
             d.MDFEsNaoEncerrados = {{"41", "p1"}, {"42", "p2"}};
             d.xmlNaoEncerrado =
                 CarregarXml("<retConsMDFeNaoEnc><cStat>112</cStat></retConsMDFeNaoEnc>");
         },
         "SUCESSO",
         {"situacao", "id_controle", "nao_encerrados"},
         [](xml::No it) {
             // The entry's own control number is 100, set by registro, so 999 shows that this
             // action writes a fixed number instead of the record's.
             EXPECT_EQ(it.TextoFilho("id_controle"), "999");
             const xml::No lista = it.Filho("nao_encerrados");
             EXPECT_EQ(nomesFilhos(lista),
                       (Nomes{"nao_encerrado", "nao_encerrado", "xmlnaoencerrado"}));
             // Index 1 is the second pair, which checks the order of the list and that key and
             // protocol are not swapped.
             EXPECT_EQ(lista.Elementos()[1].TextoFilho("chave_acesso"), "42");
             EXPECT_EQ(lista.Elementos()[1].TextoFilho("protocolo"), "p2");
             EXPECT_EQ(
                 lista.Filho("xmlnaoencerrado").Filho("retConsMDFeNaoEnc").TextoFilho("cStat"),
                 "112");
         }},
        {tAcao::taEnvioCSC, true, [](TDocumentoFiscalXML&) {}, "SUCESSO", {"situacao"}, nullptr},
        {tAcao::taConfigImpressao,
         false,
         [](TDocumentoFiscalXML&) {},
         "SUCESSO",
         {"situacao"},
         nullptr},
        {tAcao::taListaImpressoras, true, [](TDocumentoFiscalXML&) {}, "", {"situacao"}, nullptr},
    };
    for (const auto& c : casos) {
        // Names the side as well as the action, since an action such as taLogin has a row for each
        // side and a failure would otherwise be ambiguous.
        SCOPED_TRACE(AcaoDocFiscalparaTagXMLResposta(c.acao) +
                     (c.cliente ? " cliente" : " terminal"));
        auto d = registro();
        // Set before preparar runs, so a row could still change it. Record and caller agree on the
        // action here, which keeps the question of which one wins out of these rows.
        d->Acao = c.acao;
        c.preparar(*d);
        const auto doc = c.cliente ? cliente(*d, c.acao) : terminal(*d, c.acao);
        EXPECT_EQ(doc.Raiz().Nome(), AcaoDocFiscalparaTagXMLResposta(c.acao));
        const xml::No it = item(doc);
        EXPECT_EQ(nomesFilhos(it), c.elementos);
        // The name check above already proves that situacao exists, so a row with an empty string
        // expects the element to be there without a word, as for the printer list.
        EXPECT_EQ(it.TextoFilho("situacao"), c.situacao);
        if (c.verificar) c.verificar(it);
    }
}

// The terminal's header is not the client's with line breaks added: id_server moves up to follow
// ambiente, and neither id_client nor id_terminal is written although both are set.
TEST_F(Respostas, RespostaAoTerminal) {
    auto d = registro();
    d->id_server = 4;
    d->id_client = 6;
    d->vDadosTerminal.id_terminal = "T1";
    // Calls the decoder directly because the helper returns the parsed tree, in which the
    // indentation can no longer be checked.
    const std::string texto = dec.GeraXmlRespostaTerminal(*d, tAcao::taCancelamento);
    EXPECT_NE(texto.find('\n'), std::string::npos);  // indented
    const auto doc = xml::Documento::Ler(texto);
    EXPECT_EQ(nomesFilhos(doc.Raiz()),
              (Nomes{"cnpj", "tipo", "ambiente", "id_server", "autorizador", "versao", "acao",
                     "tipoemissao", "retornos"}));
    EXPECT_EQ(doc.Raiz().TextoFilho("acao"), "CANCELAR");
}

TEST_F(Respostas, AcaoSemRaizOuSemPalavraLevanta) {
    auto d = registro();
    // The record's Acao is unset in both calls, so the caller's action has to supply everything.
    // The failure must surface as an exception, not as an incomplete answer.
    EXPECT_THROW(dec.GeraXmlResposta(*d, tAcao::taSincronizaSefaz), std::runtime_error);
    // This action does have a root: the sync test gets an answer for it once the record's own Acao
    // supplies the word. Here nothing does, so the call throws.
    EXPECT_THROW(dec.GeraXmlResposta(*d, tAcao::taSincronizaBase), std::runtime_error);
}

// Whatever a record holds, the answer parses and carries the values back.
TEST_F(Respostas, ValoresEscapadosEValidos) {
    auto d = registro();
    // Contains a literal &amp; that must return as those five characters. A writer that took it
    // for an existing escape and left it alone would give back a plain & after parsing.
    d->cnpj = "<cnpj>&amp;\"'";
    d->autorizador = "São Paulo & <Região>";
    // XML forbids this sequence in ordinary text too, not just inside CDATA, so it must be escaped
    // in an element's value as well.
    d->DadosDoc[0]->id_Consulta = "a]]>b";
    // Mixes three kinds of bytes. 01 and 1F are control characters that XML 1.0 forbids, and they
    // are dropped; 7F is allowed and kept; FF and the lone C3 are not valid UTF-8, and each
    // becomes a question mark. The result is T, 7F, two question marks and z.
    d->vDadosTerminal.id_terminal = std::string("T\x01\x1F\x7F") + "\xFF\xC3" + "z";
    for (bool clienteAlvo : {true, false}) {
        const auto doc = clienteAlvo ? cliente(*d, tAcao::taEnvio) : terminal(*d, tAcao::taEnvio);
        EXPECT_EQ(doc.Raiz().TextoFilho("cnpj"), "<cnpj>&amp;\"'");
        EXPECT_EQ(doc.Raiz().TextoFilho("autorizador"), "São Paulo & <Região>");
        EXPECT_EQ(item(doc).TextoFilho("id_consulta"), "a]]>b");
        // The terminal's header has no id_terminal, so this value can be checked in the client's
        // answer only.
        if (clienteAlvo) {
            EXPECT_EQ(doc.Raiz().TextoFilho("id_terminal"), "T\x7F??z");
        }
    }
}

// The processed-document XML of each outcome class.
class DocProcessado : public Respostas {
  protected:
    // Turns a transmission result into the processed XML and parses it. The pointer is only
    // borrowed, and null is accepted: it gives an empty retorno.
    xml::Documento processado(const TRespostaTransmissao* r) {
        const std::string texto = dec.GeraXMLDocProcessado(r);
        EXPECT_EQ(texto.rfind(kDecl, 0), 0u) << texto;
        return xml::Documento::Ler(texto);
    }
};

// A stored document with a default namespace and escaped characters in its text. It must stay
// below kDecl, because strings at this level are initialised in the order they are defined and
// this one is built from it.
const std::string kNFe = kDecl +
                         "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe><emit><xNome>"
                         "Pão &amp; Cia &lt;1&gt;</xNome></emit></infNFe></NFe>";

// Gives each result class its own child under retorno, with a fixed list of elements, and embeds
// the same stored document in all of them so that one check can cover every class.
TEST_F(DocProcessado, CadaClasseDeResultado) {
    // elementoXml names the element that must hold the stored document, since that name differs
    // between classes. The row owns its result, which has to outlive the checks after the loop.
    struct Caso {
        std::unique_ptr<TRespostaTransmissao> resposta;
        const char* filho;
        Nomes elementos;
        const char* elementoXml;
    };
    // The order of the rows matters: casos[6] and casos[9] are read by position further down, so a
    // row inserted before them shifts those checks to another class.
    std::vector<Caso> casos;
    {
        auto r = std::make_unique<TRTAutorizacaoAutorizado>();
        r->protocolo = "135";
        r->dhAutorizacao = kData;
        r->chaveacesso = "3524";
        r->xmlAutorizado = kNFe;
        casos.push_back({std::move(r),
                         "autorizado",
                         {"protocolo", "dhautorizacao", "chaveacesso", "xmlautorizado"},
                         "xmlautorizado"});
    }
    {
        // The generation date and document take the same element names as an authorised result,
        // dhautorizacao and xmlautorizado, but no protocolo is written. The access key is not set
        // here and its element still appears.
        auto r = std::make_unique<TRTAutorizacaoAutorizadoOffline>();
        r->dhGerado = kData;
        r->xmlGerado = kNFe;
        casos.push_back({std::move(r),
                         "autorizado-offline",
                         {"dhautorizacao", "chaveacesso", "xmlautorizado"},
                         "xmlautorizado"});
    }
    {
        auto r = std::make_unique<TRTAutorizacaoDenegadaEmit>();
        r->XmlDenegado = kNFe;
        r->dhDenegado = kData;
        casos.push_back({std::move(r),
                         "denegadoemit",
                         {"protocolo", "dhdenegado", "chaveacesso", "xmldenegado"},
                         "xmldenegado"});
    }
    {
        // Has the same fields and elements as the previous class, so the name of the child is what
        // tells a reader which kind of denial it was.
        auto r = std::make_unique<TRTAutorizacaoDenegadaDest>();
        r->XmlDenegado = kNFe;
        r->dhDenegado = kData;
        casos.push_back({std::move(r),
                         "denegadodest",
                         {"protocolo", "dhdenegado", "chaveacesso", "xmldenegado"},
                         "xmldenegado"});
    }
    {
        auto r = std::make_unique<TRTAutorizacaoInutilizada>();
        r->xmlInutilizacao = kNFe;
        r->dhInutilizacao = kData;
        casos.push_back({std::move(r),
                         "inutilizado",
                         {"dhinutilizacao", "protocolo", "xmlinutilizado"},
                         "xmlinutilizado"});
    }
    {
        auto r = std::make_unique<TRTAutorizacaoCartaCorrecao>();
        r->xmlCartaCorrecao = kNFe;
        r->dhCorrecao = kData;
        r->cce_id = "ID110110";
        casos.push_back({std::move(r),
                         "corrigido",
                         {"dhcorrigido", "protocolo", "cce_id", "xmlcartacorrecao"},
                         "xmlcartacorrecao"});
    }
    {
        // codErro and motivo come out as codmensagem and mensagem, placed after the stored
        // document and not before it as in the other classes.
        auto r = std::make_unique<TRTAutorizacaoAtrasoSefaz>();
        r->xmlSefaz = kNFe;
        r->dhUltimaConsulta = kData;
        r->codErro = "108";
        r->motivo = "Serviço Paralisado <Momentaneamente>";
        casos.push_back({std::move(r),
                         "atraso",
                         {"dhultimaconsulta", "xmlsefaz", "codmensagem", "mensagem"},
                         "xmlsefaz"});
    }
    {
        auto r = std::make_unique<TRTAutorizacaoCancelado>();
        // This class keeps its protocol in a field of its own, yet it is written under the common
        // name protocolo.
        r->protocoloCancelamento = "136";
        r->xmlCancelamento = kNFe;
        r->dhCancelamento = kData;
        r->motivo_cancelamento = "Erro & acerto";
        casos.push_back({std::move(r),
                         "cancelado",
                         {"protocolo", "dhcancelamento", "motivo", "xmlcancelado"},
                         "xmlcancelado"});
    }
    {
        auto r = std::make_unique<TRTAutorizacaoEncerrado>();
        r->XmlEncerrado = kNFe;
        r->dhEncerrado = kData;
        casos.push_back({std::move(r),
                         "encerrado",
                         {"dhencerramento", "protocolo", "xmlencerrado"},
                         "xmlencerrado"});
    }
    {
        auto r = std::make_unique<TRVErrosValidacao>();
        r->xmlErro = kNFe;
        // The third argument is the message and the fifth the path. The output puts them in
        // another order, with caminho ahead of mensagem, so the checks at the end guard against
        // mixing them up.
        r->erros.emplace_back(kData, "5", "Data de Emissão <inválida>", "dhEmi", "NFe/ide");
        // A second error must give a second erro element beside the first, not a wrapper around
        // both.
        r->erros.emplace_back(kData, "6", "Outra", "x", "y");
        casos.push_back(
            {std::move(r), "rejeitado", {"xmlrejeicao", "erro", "erro"}, "xmlrejeicao"});
    }
    for (const auto& c : casos) {
        SCOPED_TRACE(c.filho);
        const auto doc = processado(c.resposta.get());
        EXPECT_EQ(doc.Raiz().Nome(), "retorno");
        // The braces make a list with a single name, so any further child under retorno fails the
        // check.
        EXPECT_EQ(nomesFilhos(doc.Raiz()), Nomes{c.filho});
        const xml::No n = doc.Raiz().Filho(c.filho);
        EXPECT_EQ(nomesFilhos(n), c.elementos);
        // The stored document is nested markup with its text intact.
        EXPECT_EQ(n.Filho(c.elementoXml).Filho("NFe").Descendente("xNome").Texto(),
                  "Pão & Cia <1>");
        // Goes through every date name used by the rows and checks those present. Skipping an
        // absent one hides nothing, because the element list above has already settled which must
        // exist.
        for (const char* data : {"dhautorizacao", "dhdenegado", "dhinutilizacao", "dhcorrigido",
                                 "dhultimaconsulta", "dhcancelamento", "dhencerramento"}) {
            if (n.Filho(data)) {
                EXPECT_EQ(n.TextoFilho(data), "2024-01-05 10:20:30") << data;
            }
        }
    }
    // Position 6 is the delayed result, the row with angle brackets in its reason.
    const auto atraso = processado(casos[6].resposta.get());
    EXPECT_EQ(atraso.Raiz().Filho("atraso").TextoFilho("mensagem"),
              "Serviço Paralisado <Momentaneamente>");
    const auto rejeitado = processado(casos[9].resposta.get());
    // Takes the first of the two errors, the one whose message contains characters that need
    // escaping.
    const xml::No erro = rejeitado.Raiz().Filho("rejeitado").Filho("erro");
    EXPECT_EQ(nomesFilhos(erro),
              (Nomes{"dhrejeicao", "caminho", "campo", "codmensagem", "mensagem"}));
    EXPECT_EQ(erro.TextoFilho("mensagem"), "Data de Emissão <inválida>");
    EXPECT_EQ(erro.TextoFilho("caminho"), "NFe/ide");
}

// A result class without a form of its own, or no result at all, still gives a well-formed
// document with an empty root. The reason set on the refused result is not written.
TEST_F(DocProcessado, OutrasClassesDaoRetornoVazio) {
    TRTAutorizacaoNegada negada;
    negada.motivo = "Rejeição";
    TRTConfiguracaoSucesso config;
    // The list type is spelled out because the two addresses and nullptr have different types,
    // from which the compiler could not deduce one.
    for (const TRespostaTransmissao* r :
         std::initializer_list<const TRespostaTransmissao*>{&negada, &config, nullptr}) {
        const auto doc = processado(r);
        EXPECT_EQ(doc.Raiz().Nome(), "retorno");
        EXPECT_FALSE(doc.Raiz().PrimeiroFilho());
    }
}

TEST_F(DocProcessado, XmlArmazenadoMalFormadoFicaComoTexto) {
    TRTAutorizacaoAutorizado r;
    // Broken XML cannot be nested as markup without breaking the whole answer, so it is written as
    // escaped text. The declaration in front is removed, which is why the expected value starts at
    // the NFe tag.
    r.xmlAutorizado = kDecl + "<NFe><sem fim";
    const auto doc = processado(&r);
    EXPECT_EQ(doc.Raiz().Filho("autorizado").TextoFilho("xmlautorizado"), "<NFe><sem fim");
}

// The stored processed XML, copied into a query answer, reaches the client as markup.
TEST_F(DocProcessado, ConsultaDevolveODocumentoProcessado) {
    TRTAutorizacaoAutorizado r;
    r.protocolo = "135";
    r.xmlAutorizado = kNFe;
    auto d = registro();
    d->Status_Processamento = "F";
    d->SituacaoSEFAZ = TSituacaoSefaz::tssAutorizado;
    // Chains the two steps: the text made from the result is parsed and becomes the stored return
    // of a finished record. textoRetornoProcessamento stays unset here, so the parsed form has to
    // be enough for the answer.
    d->xmlRetornoProcessamento = CarregarXml(dec.GeraXMLDocProcessado(&r));
    const auto doc = cliente(*d, tAcao::taConsulta);
    const xml::No autorizado = item(doc).Filho("retorno").Filho("autorizado");
    EXPECT_EQ(autorizado.TextoFilho("protocolo"), "135");
    EXPECT_EQ(autorizado.Filho("xmlautorizado").Descendente("xNome").Texto(), "Pão & Cia <1>");
}

// A stored document reaches the processed document and the query's answer
// as its own bytes when it can stand inside them as it is (UTF-8, no types
// of its own); any other is written from its parse.
TEST_F(DocProcessado, DocumentoGuardadoChegaComoSeusBytes) {
    struct Caso {
        // The empty dest pair shows which path was taken: copied bytes keep the two tags, while a
        // document written from its parse has the short form. The first row also keeps its double
        // space, single quotes and character reference. The second loses its trailing line break.
        std::string guardado, esperado;
    } casos[] = {
        {kDecl + "<CFe><dest></dest><x  a='1'>&#233;</x></CFe>",
         "<CFe><dest></dest><x  a='1'>&#233;</x></CFe>"},
        {"<CFe><dest></dest></CFe>\n", "<CFe><dest></dest></CFe>"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><CFe><dest></dest></CFe>",
         "<CFe><dest/></CFe>"},
        {"<!DOCTYPE CFe><CFe><dest></dest></CFe>", "<CFe><dest/></CFe>"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.guardado);
        TRTAutorizacaoAutorizado r;
        r.xmlAutorizado = c.guardado;
        const std::string processado = dec.GeraXMLDocProcessado(&r);
        // The wrapper tags are part of the search, so nothing may stand between them and the
        // document, not even a leftover declaration or line break.
        EXPECT_NE(processado.find("<xmlautorizado>" + c.esperado + "</xmlautorizado>"),
                  std::string::npos)
            << processado;
        auto d = registro();
        d->Status_Processamento = "F";
        d->SituacaoSEFAZ = TSituacaoSefaz::tssAutorizado;
        d->xmlRetornoProcessamento = CarregarXml(processado);
        // Sets the text beside the parsed form, because details such as an empty tag pair are not
        // kept by a parse.
        d->textoRetornoProcessamento = processado;
        const std::string resposta = dec.GeraXmlResposta(*d, tAcao::taConsulta);
        // Searching from the retorno tag leaves out the declaration, which may not appear inside
        // another document. The rest, to its last byte, must occur unchanged in the answer.
        EXPECT_NE(resposta.find(processado.substr(processado.find("<retorno>"))), std::string::npos)
            << resposta;
    }
}

}  // namespace
}  // namespace service
