/*
 * Checks reading and rewriting of event XML. The first tests feed TRetEventoNFe with answers put
 * together by RetEnvEvento and RetEvento, and with small broken or partial documents, to fix what
 * LerXml accepts, skips and refuses. The EventoLido tests load stored samples into TEventoNFe,
 * write them again with GerarXml and check schema, order and signature. The last test joins a
 * signed event and an answer through GerarProcEventoNFe and reads the result back.
 */
#include "nfe/issuing/events/ret_evento_nfe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "dfe/utilidades_dfe.h"
#include "nfe/issuing/events/evento_nfe.h"
#include "nfe/issuing/events/evento_nfe_teste.h"
#include "platform/util/dados_teste.h"
#include "platform/xml/documento.h"

namespace nfe {
namespace {

using E = TFdkTipoEvento;
using teste::Validar;
using teste::VerificarXmlsec;
using ::testing::HasSubstr;

const std::string kChave = teste::kChave55;

// nSeq ends both the Id and the protocol number, so 1 gives protocol 135240000000001; keep it to
// one digit to hold that length. The extra tags go between nSeqEvento and dhRegEvento, the place
// where the recipient and the pending keys belong. There is no namespace here, as it comes from
// the enclosing retEnvEvento.
std::string RetEvento(int cStat, const std::string& motivo, const std::string& extra,
                      int nSeq = 1) {
    return "<retEvento versao=\"1.00\"><infEvento Id=\"ID13524000000000" + std::to_string(nSeq) +
           "\"><tpAmb>2</tpAmb><verAplic>SP_EVENTOS_PL_100</verAplic><cOrgao>35</cOrgao><cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>" + motivo + "</xMotivo><chNFe>" + kChave +
           "</chNFe><tpEvento>110110</tpEvento><xEvento>Carta de Correcao registrada</xEvento>"
           "<nSeqEvento>" +
           std::to_string(nSeq) + "</nSeqEvento>" + extra +
           "<dhRegEvento>2024-05-31T12:00:01-03:00</dhRegEvento><nProt>13524000000000" +
           std::to_string(nSeq) + "</nProt></infEvento></retEvento>";
}

// An empty eventos gives the answer to a batch that was refused as a whole.
std::string RetEnvEvento(int cStat, const std::string& motivo, const std::string& eventos) {
    return "<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
           "<idLote>12345</idLote><tpAmb>2</tpAmb><verAplic>SP_EVENTOS_PL_100</verAplic>"
           "<cOrgao>35</cOrgao><cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>" + motivo + "</xMotivo>" + eventos +
           "</retEnvEvento>";
}

TEST(RetEventoNFe, RespostaComUmEvento) {
    const std::string xml = RetEnvEvento(128, "Lote de Evento Processado",
                                         RetEvento(135, "Evento registrado e vinculado a NF-e",
                                                   "<CNPJDest>11222333000181</CNPJDest>"));
    // Validates the hand-made answer first, so the assertions below rest on a document of the real
    // format.
    EXPECT_EQ(Validar(xml, "retEnvEvento_v1.00.xsd"), "");
    TRetEventoNFe r;
    r.XmlRetorno = xml;
    ASSERT_TRUE(r.LerXml());
    EXPECT_EQ(r.versao, "1.00");
    EXPECT_EQ(r.idLote, 12345);
    EXPECT_EQ(r.tpAmb, dfe::TFdkTipoAmbiente::taHomologacao);
    EXPECT_EQ(r.cStat, 128);
    EXPECT_EQ(r.cOrgao, 35);
    ASSERT_EQ(r.retEvento.Count(), 1);
    const TRetInfEvento& e = r.retEvento.Items(0).RetInfEvento;
    EXPECT_EQ(e.cStat, 135);
    EXPECT_EQ(e.tpEvento, E::teCCe);
    EXPECT_EQ(e.chNFe, kChave);
    EXPECT_EQ(e.nProt, "135240000000001");
    EXPECT_EQ(e.CNPJDest, "11222333000181");
    // The text says 12:00:01-03:00 and the clock time is expected as written, without applying the
    // offset.
    EXPECT_EQ(e.dhRegEvento, platform::EncodeDateTime(2024, 5, 31, 12, 0, 1));
    EXPECT_EQ(e.Id, "ID135240000000001");
    // The kept text starts at infEvento, without the retEvento around it.
    EXPECT_THAT(e.XML, ::testing::StartsWith("<infEvento"));
    EXPECT_THAT(e.XML, HasSubstr("<nProt>135240000000001</nProt>"));
    EXPECT_EQ(e.chNFePend.Count(), 0);
    // The event data is not part of an answer.
    EXPECT_TRUE(r.InfEvento.chNFe.empty());
}

TEST(RetEventoNFe, RespostaComVariosEventosNaOrdemDoDocumento) {
    // The recipient is given as CPF here, and the test expects to find it in CNPJDest.
    const std::string pendentes = "<CPFDest>12345678909</CPFDest><chNFePend>" + kChave +
                                  "</chNFePend><chNFePend>" + kChave + "</chNFePend>";
    const std::string xml =
        RetEnvEvento(128, "Lote de Evento Processado",
                     RetEvento(135, "Evento registrado", "", 1) +
                         RetEvento(573, "Rejeicao: Duplicidade de Evento", pendentes, 2) +
                         "<retEvento versao=\"1.00\"></retEvento>");
    TRetEventoNFe r;
    r.XmlRetorno = xml;
    ASSERT_TRUE(r.LerXml());
    // The document has three retEvento, but the last is empty and must not become an item.
    ASSERT_EQ(r.retEvento.Count(), 2);
    EXPECT_EQ(r.retEvento.Items(0).RetInfEvento.cStat, 135);
    EXPECT_EQ(r.retEvento.Items(0).RetInfEvento.chNFePend.Count(), 0);
    const TRetInfEvento& b = r.retEvento.Items(1).RetInfEvento;
    EXPECT_EQ(b.cStat, 573);
    EXPECT_EQ(b.nSeqEvento, 2);
    EXPECT_EQ(b.CNPJDest, "12345678909");
    ASSERT_EQ(b.chNFePend.Count(), 2);
    EXPECT_EQ(b.chNFePend.Items(1).ChavePend, kChave);
    EXPECT_THAT(b.XML, HasSubstr("Duplicidade"));
    // Each item keeps only its own registration, so the text of the second must not show up in the
    // first.
    EXPECT_THAT(r.retEvento.Items(0).RetInfEvento.XML, ::testing::Not(HasSubstr("Duplicidade")));
}

TEST(RetEventoNFe, RespostaDeErroSemEventos) {
    TRetEventoNFe r;
    r.XmlRetorno = RetEnvEvento(215, "Rejeicao: Falha no schema XML", "");
    // A refusal by the authority is still a successful read: LerXml tells whether the text was
    // understood, and cStat tells what was answered.
    ASSERT_TRUE(r.LerXml());
    EXPECT_EQ(r.cStat, 215);
    EXPECT_EQ(r.xMotivo, "Rejeicao: Falha no schema XML");
    EXPECT_EQ(r.retEvento.Count(), 0);
}

TEST(RetEventoNFe, TextoVazioOuQuebradoNaoELido) {
    TRetEventoNFe r;
    // XmlRetorno has not been set yet, so this is the empty text.
    EXPECT_FALSE(r.LerXml());
    // The root is never closed, so parsing fails before any field is read.
    r.XmlRetorno = "<retEnvEvento><cStat>128</cStat>";
    EXPECT_FALSE(r.LerXml());
    // A document that declares an entity is refused by the safe parse.
    r.XmlRetorno =
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><retEnvEvento><xMotivo>&x;"
        "</xMotivo></retEnvEvento>";
    EXPECT_FALSE(r.LerXml());
    EXPECT_EQ(r.xMotivo, "");
    // Well formed, but a procEventoNFe needs an evento; the exception for the missing one has to
    // come out as false.
    r.XmlRetorno = "<procEventoNFe versao=\"1.00\"><retEvento/></procEventoNFe>";
    EXPECT_FALSE(r.LerXml());
    // An unknown root is no error: nothing is dispatched and the call still returns true, so
    // callers must look at the fields.
    r.XmlRetorno = "<outraCoisa/>";
    EXPECT_TRUE(r.LerXml());
}

TEST(RetEventoNFe, CodigoRecusadoPorConversorEstritoFalhaALeitura) {
    const std::string inicio =
        "<evento versao=\"1.00\"><infEvento Id=\"x\"><chNFe>" + kChave + "</chNFe><tpEvento>";
    TRetEventoNFe pag;
    // Payments are read for every event type, so the refused indPag 7 is enough to fail the read.
    pag.XmlRetorno = inicio +
                     "110750</tpEvento><detEvento><detPag><indPag>7</indPag>"
                     "</detPag></detEvento></infEvento></evento>";
    EXPECT_FALSE(pag.LerXml());
    EXPECT_EQ(pag.InfEvento.chNFe, kChave);  // read before the failure

    TRetEventoNFe aceite;
    // Here the code is missing rather than wrong: indAceitacao is absent and the converter gets an
    // empty text.
    aceite.XmlRetorno = inicio + "211128</tpEvento><detEvento></detEvento></infEvento></evento>";
    EXPECT_FALSE(aceite.LerXml());
}

TEST(RetEventoNFe, ListasDaReformaGuardamONumeroDoItem) {
    TRetEventoNFe r;
    // The items have no stock group, which also shows that the group is optional.
    r.XmlRetorno =
        "<evento><infEvento><tpEvento>211120</tpEvento><detEvento>"
        "<gConsumo nItem=\"3\"><vIBS>1.00</vIBS></gConsumo>"
        "<gConsumo nItem=\"7\"><vIBS>2.00</vIBS></gConsumo>"
        "<gConsumo><vIBS>3.00</vIBS></gConsumo></detEvento></infEvento></evento>";
    ASSERT_TRUE(r.LerXml());
    const auto& lista = r.InfEvento.detEvento.gConsumo;
    ASSERT_EQ(lista.Count(), 3);
    EXPECT_EQ(lista.Items(0).nItem, 3);
    EXPECT_EQ(lista.Items(1).nItem, 7);
    // The result equals the number of the first item: positions are not checked against numbers
    // already used.
    EXPECT_EQ(lista.Items(2).nItem, 3);  // no attribute: its position
    EXPECT_EQ(lista.Items(1).vIBS, 2.0);
}

// ---- Stored events read back and written again ----

TEST(EventoLido, ProcEventoDaCartaDeCorrecao) {
    TEventoNFe w;
    ASSERT_TRUE(w.LerXML(platform::teste::CaminhoDados("eventos/procEventoNFe_cce.xml")));
    ASSERT_EQ(w.Evento.Count(), 1);
    const auto& item = w.Evento.Items(0);
    EXPECT_EQ(item.InfEvento.tpEvento, E::teCCe);
    EXPECT_EQ(item.InfEvento.cOrgao(), 53);
    EXPECT_EQ(item.InfEvento.versaoEvento, "1.00");
    // On reading, the accents of the stored text are kept; they go only when it is written again.
    EXPECT_THAT(item.InfEvento.detEvento.xCorrecao, HasSubstr("Nota 6670 referente a serviços"));
    EXPECT_EQ(item.InfEvento.detEvento.xCondUso(), kCondicaoUsoCCe);
    EXPECT_TRUE(item.signature.URI.empty());
    EXPECT_EQ(item.RetInfEvento.cStat, 135);
    EXPECT_EQ(item.RetInfEvento.nProt, "353180043800804");
    EXPECT_EQ(item.RetInfEvento.CNPJDest, "45453214002448");
    EXPECT_EQ(item.RetInfEvento.dhRegEvento, platform::EncodeDateTime(2018, 10, 5, 17, 34, 57));
    EXPECT_THAT(item.XML, HasSubstr("<procEventoNFe"));

    // Written again: the same event as stored, the text without its accents.
    w.idLote = 1;
    // The Id is rebuilt as ID, the type 110110, the 44-digit key and the sequence in two digits,
    // 01, which gives 52 digits in all.
    w.GerarXml();
    EXPECT_THAT(w.XmlEnvio,
                HasSubstr("<infEvento Id=\"ID1101105318101102879300017355001000006670120427680001"
                          "\"><cOrgao>53</cOrgao><tpAmb>1</tpAmb><CNPJ>11028793000173</CNPJ>"));
    EXPECT_THAT(w.XmlEnvio, HasSubstr("<dhEvento>2018-10-05T17:34:36-03:00</dhEvento>"));
    // "serviços" was read and "servicos" is written.
    EXPECT_THAT(w.XmlEnvio, HasSubstr("referente a servicos de transportes (Frete)"));
}

TEST(EventoLido, RespostaVaziaEDuasLeiturasSeguidas) {
    TEventoNFe w;
    EXPECT_FALSE(w.LerXMLFromString(""));
    // The failed read still leaves one event in the list, holding its defaults: the standard
    // correction-letter condition text and state code 0.
    ASSERT_EQ(w.Evento.Count(), 1);
    EXPECT_EQ(w.Evento.Items(0).InfEvento.detEvento.xCondUso(), kCondicaoUsoCCe);
    EXPECT_EQ(w.Evento.Items(0).InfEvento.cOrgao(), 0);
    // A file that cannot be opened throws, whereas unreadable text returns false; the list does
    // not grow in this case.
    EXPECT_THROW(w.LerXML("/nao/existe/evento.xml"), std::runtime_error);
    EXPECT_EQ(w.Evento.Count(), 1);

    TEventoNFe r;
    ASSERT_TRUE(r.LerXMLFromString(
        RetEnvEvento(128, "Lote de Evento Processado", RetEvento(135, "Evento registrado", ""))));
    // An answer alone fills RetInfEvento and leaves the event side of the item blank.
    EXPECT_TRUE(r.Evento.Items(0).InfEvento.chNFe.empty());
    EXPECT_EQ(r.Evento.Items(0).RetInfEvento.cStat, 135);
}

// The event element of a stored request, as a document of its own.
std::string EventoDaAmostra(const std::string& arquivo) {
    return dfe::ObterDFeXML(platform::teste::LerDados(arquivo), "evento", kNamespaceNFe);
}

TEST(EventoLido, AmostrasAssinadasVoltamNaMesmaOrdem) {
    TEventoNFe w;
    // Two reads into the same object must add up to two events, not replace each other.
    ASSERT_TRUE(w.LerXMLFromString(EventoDaAmostra("assinados/envEvento_cancelamento.xml")));
    ASSERT_TRUE(w.LerXMLFromString(EventoDaAmostra("eventos/envEvento_cce.xml")));
    ASSERT_EQ(w.Evento.Count(), 2);
    EXPECT_EQ(w.Evento.Items(0).InfEvento.tpEvento, E::teCancelamento);
    EXPECT_EQ(w.Evento.Items(0).InfEvento.detEvento.xJust, "Preenchimento incorreto dos dados");
    EXPECT_EQ(w.Evento.Items(0).signature.DigestValue, "8505jqAtQHMa3p3MeE9817tVRGs=");
    EXPECT_EQ(w.Evento.Items(1).InfEvento.tpEvento, E::teCCe);
    // The reference is "#" followed by the Id of the signed infEvento.
    EXPECT_EQ(w.Evento.Items(1).signature.URI,
              "#ID1101103522060573092800014555001000004866158330292301");
    // A bare evento has no registration, so the answer side stays empty.
    EXPECT_TRUE(w.Evento.Items(1).RetInfEvento.Id.empty());

    w.idLote = 123;
    w.GerarXml();
    // The cancellation, 110111, was read first and must come first in the batch, although its code
    // is the higher one; sorting by type would break this.
    const auto cancelamento = w.XmlEnvio.find("<tpEvento>110111");
    const auto carta = w.XmlEnvio.find("<tpEvento>110110");
    // Only the second position needs this check: if the cancellation were missing, find would give
    // npos, the largest value, and the comparison below would fail.
    ASSERT_NE(carta, std::string::npos);
    EXPECT_LT(cancelamento, carta);
    EXPECT_EQ(Validar(w.XmlEnvio, "envEvento_v1.00.xsd"), "");
}

TEST(EventoLido, CancelamentoAssinadoReescritoAindaVerificaNoXmlsec) {
    const std::string original = EventoDaAmostra("assinados/envEvento_cancelamento.xml");
    // Confirms that the sample verifies before it is touched, so a failure at the end points to
    // the rewriting.
    ASSERT_EQ(VerificarXmlsec(original), "OK");

    TEventoNFe w;
    ASSERT_TRUE(w.LerXMLFromString(original));
    w.idLote = 123;
    w.GerarXml();
    const std::string evento = dfe::ObterDFeXML(w.XmlEnvio, "evento", kNamespaceNFe);
    // The signature covers the content of infEvento, so one changed value, tag or order in reading
    // or writing would spoil the digest. The evento is taken out of the batch and must verify by
    // itself.
    EXPECT_EQ(VerificarXmlsec(evento), "OK") << evento;
}

TEST(EventoLido, NFeDFeLeEventoERegistroDoProcEventoInterno) {
    const std::string proc = platform::teste::LerDados("eventos/procEventoNFe_cce.xml");
    // An XML declaration may stand only at the start of a document, so it is cut off before the
    // sample is nested.
    const std::string semDeclaracao = proc.substr(proc.find("<procEventoNFe"));
    TRetEventoNFe r;
    // The outer procEventoNFe has no versao, so the 1.00 expected below can come only from the
    // inner one. The empty procNFe beside it must not disturb the search.
    r.XmlRetorno =
        "<NFeDFe><procNFe/><procEventoNFe>" + semDeclaracao + "</procEventoNFe></NFeDFe>";
    ASSERT_TRUE(r.LerXml());
    EXPECT_EQ(r.InfEvento.tpEvento, E::teCCe);
    EXPECT_EQ(r.versao, "1.00");
    ASSERT_EQ(r.retEvento.Count(), 1);
    EXPECT_EQ(r.retEvento.Items(0).RetInfEvento.nProt, "353180043800804");
}

}  // namespace
}  // namespace nfe

namespace nfe {
namespace {

TEST(ProcEventoNFe, EventoAssinadoEResultadoFormamODocumentoGuardado) {
    const std::string lote = platform::teste::LerDados("assinados/envEvento_cancelamento.xml");
    TRetEventoNFe resposta;
    resposta.XmlRetorno = RetEnvEvento(128, "Lote de Evento Processado",
                                       RetEvento(135, "Evento registrado e vinculado a NF-e",
                                                 "<CNPJDest>11222333000181</CNPJDest>"));
    ASSERT_TRUE(resposta.LerXml());
    const std::string proc =
        GerarProcEventoNFe("1.00", lote, resposta.retEvento.Items(0).RetInfEvento.XML);

    EXPECT_THAT(proc, ::testing::StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_EQ(Validar(proc, "procEventoNFe_v1.00.xsd"), "");
    // The event now sits under another parent, and its signature must still verify there.
    EXPECT_EQ(VerificarXmlsec(proc), "OK");

    TEventoNFe lido;
    // Closes the circle: the generated document has to give back both the event and its
    // registration.
    ASSERT_TRUE(lido.LerXMLFromString(proc));
    const auto& item = lido.Evento.Items(0);
    EXPECT_EQ(item.InfEvento.tpEvento, E::teCancelamento);
    EXPECT_EQ(item.RetInfEvento.cStat, 135);
    EXPECT_EQ(item.RetInfEvento.nProt, "135240000000001");
    EXPECT_EQ(NomeArquivoProcEventoNFe(item.InfEvento.id),
              "1101113515030082260200012455001000992346109923465601-procEventoNFe.xml");

    // The text parses but holds no signed evento, so the check after parsing throws.
    EXPECT_THROW(GerarProcEventoNFe("1.00", "<envEvento/>", "<infEvento/>"), EventoException);
    // The answer is not XML at all; the parser's error must reach the caller as EventoException.
    EXPECT_THROW(GerarProcEventoNFe("1.00", lote, "quebrado"), EventoException);
}

}  // namespace
}  // namespace nfe
