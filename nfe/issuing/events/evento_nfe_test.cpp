/*
 * Exercises building, writing and reading back NF-e event requests, and the rules for single
 * fields. Most tests follow one path: add an item to a TEventoNFe, let Preencher fill it for an
 * event type, override the field under test, then call Gerar and inspect the XML. Gerar works on
 * the caller's object, so the item's id and ListaDeAlertas can be checked afterwards as well.
 * Cases validated against a schema get AssinaturaFicticia before generation. The last two tests
 * skip XML and call the file name and field accessors directly.
 */
#include "nfe/issuing/events/evento_nfe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dfe/chave_acesso.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/utilidades_dfe.h"
#include "nfe/issuing/events/evento_nfe_teste.h"
#include "nfe/issuing/events/ret_evento_nfe.h"
#include "platform/util/dados_teste.h"
#include "platform/xml/documento.h"
#include "platform/xml/esquema.h"
#include "tests/support/processo.h"

namespace nfe {
namespace {

using dfe::TFdkTipoAmbiente;
using E = TFdkTipoEvento;
using ::testing::HasSubstr;
using namespace teste;

// The schemas demand a signature: placeholder values stand for the signer's.
void AssinaturaFicticia(TInfEventoCollectionItem& item) {
    item.signature.URI = "#ID";
    item.signature.DigestValue = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    item.signature.SignatureValue = "AAAA";
    item.signature.X509Certificate = "AAAA";
}

// Takes the request by reference because generation leaves results on it: the computed
// InfEvento.id, the alerts and XmlEnvio. Tests read those after this call, so they have to
// generate first.
std::string Gerar(TEventoNFe& w) {
    w.idLote = 12345;
    w.GerarXml();
    return w.XmlEnvio;
}

class EventoPorTipo : public ::testing::TestWithParam<CasoEvento> {};

// Runs once per entry of kCasosEvento. The same XML has to pass both the batch schema named by the
// case and the generic envelope schema.
TEST_P(EventoPorTipo, ValidaNoEsquemaEVoltaIgualDepoisDeLido) {
    const CasoEvento& c = GetParam();
    TEventoNFe w;
    auto& item = w.Evento.New();
    Preencher(item, c.tipo);
    AssinaturaFicticia(item);
    const std::string xml = Gerar(w);
    SCOPED_TRACE(xml);

    EXPECT_EQ(Validar(xml, c.esquemaLote), "");
    EXPECT_EQ(Validar(xml, "envEvento_v1.00.xsd"), "");
    // A case with an empty detail schema name skips this check. Otherwise detEvento is cut out and
    // validated alone, against the name plus "_v1.00.xsd".
    if (*c.esquemaDetalhe) {
        EXPECT_EQ(Validar(DetEventoSozinho(xml), std::string(c.esquemaDetalhe) + "_v1.00.xsd"), "");
    }
    // 54 is "ID" (2) + event type (6) + access key (44) + sequence (2).
    EXPECT_EQ(item.InfEvento.id.size(), 54u);
    EXPECT_EQ(SchemaEventoToStr(SchemaEventoNFe(c.tipo)), "e" + item.InfEvento.TipoEvento());
    EXPECT_THAT(xml, HasSubstr("<tpEvento>" + item.InfEvento.TipoEvento() + "</tpEvento>"));

    // Read back from the written request and written again: the same XML.
    TEventoNFe lido;
    ASSERT_TRUE(lido.LerXMLFromString(xml));
    ASSERT_EQ(lido.Evento.Count(), 1);
    EXPECT_EQ(lido.Evento.Items(0).InfEvento.tpEvento, c.tipo);
    // The placeholder signature is set again so that both texts carry the same signature block and
    // the comparison covers the event data alone.
    AssinaturaFicticia(lido.Evento.Items(0));
    EXPECT_EQ(Gerar(lido), xml);
}

INSTANTIATE_TEST_SUITE_P(Tipos, EventoPorTipo, ::testing::ValuesIn(kCasosEvento),
                         [](const auto& info) {
                             // The index keeps names unique when an event type appears in more
                             // than one case, since gtest rejects duplicate parameterized names.
                             return std::string("e") + dfe::TpEventoToStr(info.param.tipo) + "_" +
                                    std::to_string(info.index);
                         });

TEST(EventoNFe, EpecDeNFCeSemDestinatarioPoeValoresNoDetalhe) {
    TEventoNFe w;
    auto& item = w.Evento.New();
    Preencher(item, E::teEPECNFe);
    // The final argument, 65, makes this an NFC-e key instead of the model 55 one. With it, vNF
    // and vICMS are expected after dest, directly under detEvento.
    item.InfEvento.chNFe =
        dfe::GerarChaveAcesso(35, Momento(2024, 5, 31, 0, 0, 0), kCNPJ, 1, 7, 4, 12345678, 65);
    AssinaturaFicticia(item);
    const std::string comDest = Gerar(w);
    EXPECT_THAT(comDest, HasSubstr("<dest><UF>SP</UF><CNPJ>11222333000181</CNPJ></dest>"
                                   "<vNF>150.50</vNF><vICMS>18.00</vICMS></detEvento>"));
    EXPECT_EQ(Validar(DetEventoSozinho(comDest), "e110140NFCe_v1.00.xsd"), "");

    // Without a recipient the dest group disappears entirely, and the totals follow IE directly
    // instead of being lost with it.
    item.InfEvento.detEvento.dest = {};
    const std::string xml = Gerar(w);
    EXPECT_THAT(xml, HasSubstr("<IE>110042490114</IE><vNF>150.50</vNF><vICMS>18.00</vICMS>"
                               "</detEvento>"));

    // The values an NFC-e EPEC carries in detEvento are read back too.
    TEventoNFe lido;
    ASSERT_TRUE(lido.LerXMLFromString(xml));
    EXPECT_EQ(lido.Evento.Items(0).InfEvento.detEvento.vNF, Currency::DeDouble(150.5));
    AssinaturaFicticia(lido.Evento.Items(0));
    EXPECT_EQ(Gerar(lido), xml);
}

TEST(EventoNFe, CancelamentoEscreveExatamenteSeusCampos) {
    TEventoNFe w;
    auto& item = w.Evento.New();
    Preencher(item, E::teCancelamento);
    // A text below the minimum length raises an alert but does not stop generation: the short
    // xJust is still written unchanged.
    item.InfEvento.detEvento.xJust = "Catorze letras";  // 14: one too few
    const std::string xml = Gerar(w);
    EXPECT_THAT(xml, HasSubstr("<detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento>"
                               "<nProt>135240000012345</nProt><xJust>Catorze letras</xJust>"
                               "</detEvento>"));
    EXPECT_THAT(w.ListaDeAlertas,
                ::testing::Contains(HasSubstr("HP21/xJust() - Tamanho menor que o mínimo")));
    // The id joins "ID", type 110111, the key and the sequence padded to two digits.
    EXPECT_EQ(item.InfEvento.id, "ID110111" + kChave55 + "01");
    EXPECT_THAT(xml, HasSubstr("<dhEvento>2024-05-31T11:59:12-03:00</dhEvento>"));
}

// The condition-of-use text comes from the fallback in TDetEvento. The correction text is expected
// without accents, as this event type does not keep them.
TEST(EventoNFe, CartaDeCorrecaoSemCondicaoDeUsoEscreveATextoPadrao) {
    TEventoNFe w;
    Preencher(w.Evento.New(), E::teCCe);
    EXPECT_THAT(Gerar(w), HasSubstr(std::string("<xCondUso>") + kCondicaoUsoCCe + "</xCondUso>"));
    EXPECT_THAT(w.XmlEnvio, HasSubstr("<xCorrecao>Correcao do endereco de entrega</xCorrecao>"));
}

// Going over the limit of 20 is reported, not enforced: all 21 events are written, and the alert
// appears once for the request, not once per surplus event.
TEST(EventoNFe, MaisDeVinteEventosSaoTodosEscritosComUmAlerta) {
    TEventoNFe w;
    for (int i = 0; i < 21; ++i) {
        Preencher(w.Evento.New(), E::teCCe);
        w.Evento.Items(i).InfEvento.nSeqEvento = i + 1;
    }
    const std::string xml = Gerar(w);
    auto doc = platform::xml::Documento::Ler(xml);
    EXPECT_EQ(doc.Raiz().Elementos("evento").size(), 21u);
    const std::string alerta =
        "ID:#1/evento() - Número de ocorrências maior que o máximo permitido - Máximo 20.";
    EXPECT_EQ(
        std::count_if(w.ListaDeAlertas.begin(), w.ListaDeAlertas.end(),
                      [&](const std::string& a) { return a.find(alerta) != std::string::npos; }),
        1);

    // Exactly 20 is the boundary and must raise no occurrence alert.
    TEventoNFe vinte;
    for (int i = 0; i < 20; ++i) Preencher(vinte.Evento.New(), E::teCCe);
    Gerar(vinte);
    EXPECT_THAT(vinte.ListaDeAlertas, ::testing::Not(::testing::Contains(HasSubstr("evento()"))));
}

TEST(EventoNFe, IdESequencia) {
    struct {
        int seq;
        std::string fimId, nSeq;
        bool alerta;
    } casos[] = {{1, "01", "1", false}, {0, "00", "0", false}, {100, "100", "100", false}};
    // The sequence is padded to at least two digits in the id but written plain in nSeqEvento: 1
    // gives "01" and "1". Three digits are not cut, so 100 stays "100" in both.
    for (const auto& c : casos) {
        TEventoNFe w;
        auto& item = w.Evento.New();
        Preencher(item, E::teCCe);
        item.InfEvento.nSeqEvento = c.seq;
        const std::string xml = Gerar(w);
        EXPECT_EQ(item.InfEvento.id, "ID110110" + kChave55 + c.fimId);
        EXPECT_THAT(xml, HasSubstr("<nSeqEvento>" + c.nSeq + "</nSeqEvento>"));
    }
    TEventoNFe curto;
    auto& item = curto.Evento.New();
    Preencher(item, E::teCCe);
    // A four-digit key leaves the id far short of 54 characters. Generation still completes and
    // records one alert for the id and another for the key.
    item.InfEvento.chNFe = "3515";
    Gerar(curto);
    EXPECT_THAT(curto.ListaDeAlertas,
                ::testing::Contains(HasSubstr("HP07/ID() - ID de Evento inválido")));
    EXPECT_THAT(curto.ListaDeAlertas, ::testing::Contains(HasSubstr("Chave de NF-e inválida")));
}

TEST(EventoNFe, AutorDoEventoPelaSerieEPelaChave) {
    // Series 920 with "000" and a CPF in the key's document field.
    const std::string cpf = "12345678909";
    const std::string chave = dfe::GerarChaveAcesso(35, Momento(2024, 5, 1, 0, 0, 0), "000" + cpf,
                                                    920, 1, 1, 12345678, 55);
    auto gerar = [&](TFdkTipoEvento tipo, const std::string& cnpj) {
        TEventoNFe w;
        auto& item = w.Evento.New();
        Preencher(item, tipo);
        item.InfEvento.chNFe = chave;
        item.InfEvento.CNPJ = cnpj;
        return Gerar(w);
    };
    // For a cancellation the author is taken from the key, so the CPF is written with its "000"
    // padding removed, even when CNPJ is empty.
    EXPECT_THAT(gerar(E::teCancelamento, ""), HasSubstr("<CPF>" + cpf + "</CPF>"));
    // A recipient's manifestation uses the CNPJ field as given, so the same 14 digits stay a CNPJ
    // here.
    EXPECT_THAT(gerar(E::teManifDestCiencia, "000" + cpf),
                HasSubstr("<CNPJ>000" + cpf + "</CNPJ>"));
    // Filling in a CNPJ does not override the CPF that the key supplies for a cancellation.
    EXPECT_THAT(gerar(E::teCancelamento, "00.822.602/0001-24"), HasSubstr("<CPF>"));
}

TEST(EventoNFe, AcentosSeguemOPrimeiroEventoQueOsMantem) {
    auto gerar = [](std::vector<TFdkTipoEvento> tipos) {
        TEventoNFe w;
        for (auto t : tipos) Preencher(w.Evento.New(), t);
        return Gerar(w);
    };
    // Order matters: a CCe written after an event that keeps accents keeps its own too, while one
    // written before it loses them.
    EXPECT_THAT(gerar({E::teImobilizacaoItem, E::teCCe}),
                HasSubstr("<xCorrecao>Correção do endereço de entrega</xCorrecao>"));
    EXPECT_THAT(gerar({E::teCCe, E::teImobilizacaoItem}),
                HasSubstr("<xCorrecao>Correcao do endereco de entrega</xCorrecao>"));
    EXPECT_THAT(gerar({E::teImobilizacaoItem}),
                HasSubstr("<descEvento>Imobilização de Item</descEvento>"));
}

TEST(EventoNFe, XmlEnvioSemQuebraDeLinha) {
    TEventoNFe w;
    auto& item = w.Evento.New();
    Preencher(item, E::teImobilizacaoItem);  // keeps accents: the text goes through whole
    // Space removal is turned off so that it cannot be what takes the line break out of verAplic.
    w.Opcoes().RetirarEspacos = false;
    item.InfEvento.detEvento.verAplic = "linha 1\nlinha 2";
    EXPECT_EQ(Gerar(w).find('\n'), std::string::npos);
}

TEST(EventoNFe, DetalhesOpcionaisETextosFixos) {
    // The adjustment runs after Preencher, so it overrides the filled values. Only the detEvento
    // part is returned, which keeps the negative checks from matching text elsewhere in the
    // request.
    auto detalhe = [](TFdkTipoEvento tipo, auto ajustar) {
        TEventoNFe w;
        auto& item = w.Evento.New();
        Preencher(item, tipo);
        ajustar(item.InfEvento.detEvento);
        return DetEventoSozinho(Gerar(w));
    };
    // Leaving the authorization uninformed drops xCondUso together with tpAutorizacao. With the
    // filled value both are written.
    const std::string semAutorizacao = detalhe(E::teAtorInteressadoNFe, [](TDetEvento& d) {
        d.tpAutorizacao = TAutorizacao::taNaoInformar;
    });
    EXPECT_THAT(semAutorizacao, ::testing::Not(HasSubstr("tpAutorizacao")));
    EXPECT_THAT(semAutorizacao, ::testing::Not(HasSubstr("xCondUso")));
    EXPECT_THAT(detalhe(E::teAtorInteressadoNFe, [](TDetEvento&) {}),
                HasSubstr("<tpAutorizacao>1</tpAutorizacao><xCondUso>O emitente ou destinatário"));

    const std::string recusa = detalhe(E::teInsucessoEntregaNFe, [](TDetEvento& d) {
        d.tpMotivo = TtpMotivo::tmRecusa;
        // Zero means no attempt number and omits the tag, while 1 is written padded to three
        // digits as "001". A refusal reason likewise leaves out xJustMotivo.
        d.nTentativa = 0;
    });
    EXPECT_THAT(recusa, ::testing::Not(HasSubstr("xJustMotivo")));
    EXPECT_THAT(recusa, ::testing::Not(HasSubstr("nTentativa")));
    EXPECT_THAT(detalhe(E::teInsucessoEntregaNFe, [](TDetEvento&) {}),
                HasSubstr("<nTentativa>001</nTentativa>"));

    // An empty gIBS leaves no tag behind, so vBC is followed at once by the closing gCredPres.
    EXPECT_THAT(
        detalhe(E::teSolicApropCredPres, [](TDetEvento& d) { d.gCredPres.Items(0).gIBS = {}; }),
        HasSubstr("<gCredPres nItem=\"1\"><vBC>100.00</vBC></gCredPres>"));
    EXPECT_THAT(detalhe(E::teImporALCZFM, [](TDetEvento&) {}),
                HasSubstr("<gConsumo nItem=\"1\"><vIBS>1.50</vIBS><vCBS>2.25</vCBS>"
                          "<gControleEstoque><qtde>3.0000</qtde><unidade>UN</unidade>"));
}

TEST(EventoNFe, NomeDoArquivo) {
    TEventoNFe w;
    w.idLote = 7;
    Preencher(w.Evento.New(), E::teEPECNFe);
    // The argument picks the name, not the event in the list: the only item is an EPEC, yet teCCe
    // gives the batch number 7 plus a suffix. For teEPECNFe the event's access key replaces the
    // batch number.
    EXPECT_EQ(w.ObterNomeArquivo(E::teCCe), "7-cce.xml");
    EXPECT_EQ(w.ObterNomeArquivo(E::teCancSubst), "7-can-eve.xml");
    EXPECT_EQ(w.ObterNomeArquivo(E::teEPECNFe), kChave55 + "-ped-epec.xml");
    try {
        w.ObterNomeArquivo(E::teImobilizacaoItem);
        // Reached only if no exception was thrown. FAIL records the failure and returns, so the
        // catch below cannot hide it.
        FAIL();
    } catch (const EventoException& e) {
        EXPECT_STREQ(e.what(), "Obter nome do arquivo de Evento não Implementado!");
    }
}

TEST(InfEvento, OrgaoDescricaoECodigo) {
    TInfEvento e;
    // Until it is set, cOrgao is derived from the first two characters of the key: 0 for an empty
    // or non-numeric start, 35 for kChave55. An explicit SetcOrgao(91) then wins over the key.
    EXPECT_EQ(e.cOrgao(), 0);
    e.chNFe = "x5";
    EXPECT_EQ(e.cOrgao(), 0);
    e.chNFe = kChave55;
    EXPECT_EQ(e.cOrgao(), 35);
    e.SetcOrgao(91);
    EXPECT_EQ(e.cOrgao(), 91);
    // With no event type assigned, the description is empty and the code is the text "-99999".
    EXPECT_EQ(e.DescEvento(), "");
    EXPECT_EQ(e.TipoEvento(), "-99999");
    e.tpEvento = E::teCancConcFinanceira;
    EXPECT_EQ(e.DescEvento(), "Cancelamento Conciliação Financeira");

    TDetEvento d;
    EXPECT_EQ(d.xCondUso(), kCondicaoUsoCCe);
    d.setxCondUso("outra");
    EXPECT_EQ(d.xCondUso(), "outra");
    // Setting an empty text brings the default back instead of storing a blank condition.
    d.setxCondUso("");
    EXPECT_EQ(d.xCondUso(), kCondicaoUsoCCe);
}

}  // namespace
}  // namespace nfe
