// MDF-e events: the request of every type signed and checked against the
// published schemas, the Id and issuer rules, and the answers read back.
#include "mdfe/issuing/events/evento_mdfe.h"

#include <gtest/gtest.h>

#include <regex>

#include "dfe/dfe_ssl.h"
#include "mdfe/issuing/events/ret_cons_sit_mdfe.h"
#include "mdfe/issuing/events/ret_evento_mdfe.h"
#include "platform/xml/documento.h"
#include "platform/xml/esquema.h"
#include "tests/support/pki_teste.h"

namespace mdfe {
namespace {

using E = TFdkTipoEvento;
namespace x = platform::xml;

// Built from the source directory given at compile time, so the tests find the schemas whatever
// the working directory is.
const std::string kSchemas =
    std::string(TOVRIN_SOURCE_DIR) + "/schemas/mdfe/PL_MDFe_300b_NT012025_1.03/";
// Starts with state 35 and carries the CNPJ 10290739000139 and series 001. Tests that leave cOrgao
// or the issuer out get values from these digits, and the series lies outside the 910 to 969 range
// of CPF issuers.
constexpr const char* kChave = "35260110290739000139580010000000011051128042";

// Validates a text and joins the messages, one per line. An empty result means valid, so comparing
// it with "" prints the actual schema errors when a test fails.
std::string Erros(const std::string& xml, const std::string& xsd) {
    std::string t;
    for (const auto& e : x::Esquema::CarregarCache(kSchemas + xsd).Validar(x::Documento::Ler(xml)))
        t += e.mensagem + "\n";
    return t;
}

// Adds an event with the data common to the types and returns a reference into the list, so a test
// can adjust it before GerarXml and read the Id after it. cOrgao is left unset on purpose of the
// fallback to the state of the key.
TInfEvento& Novo(TEventoMDFe& ev, E tipo) {
    TInfEvento& inf = ev.Evento.New().InfEvento;
    inf.tpEvento = tipo;
    inf.chMDFe = kChave;
    // Punctuated so that each request also exercises the reduction to digits.
    inf.CNPJCPF = "10.290.739/0001-39";
    inf.tpAmb = TFdkTipoAmbiente::taHomologacao;
    inf.nSeqEvento = 1;
    inf.dhEvento = platform::EncodeDateTime(2026, 1, 10, 9, 30, 0, 0);
    inf.detEvento.nProt = "135260000000001";
    return inf;
}

// The first event written, signed by the test certificate, against the event
// schema and its detail group against `xsd`.
void ConferirAssinadoNosSchemas(TEventoMDFe& ev, const std::string& xsd) {
    const testes::PkiTeste& pki = testes::PkiTeste::Instancia();
    dfe::TDFeSSL ssl;
    ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
    ssl.SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
    ssl.SetDadosPFX(pki.a1.pfx);
    ssl.SetSenha(pki.a1.senha);
    // A fatal failure here leaves this helper but not the test that called it, so a loop over
    // types goes on to its next case.
    ASSERT_TRUE(ev.GerarXml());
    SCOPED_TRACE(ev.XmlEnvio);
    // The message after << is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(ev.ListaDeAlertas.empty()) << ev.ListaDeAlertas.front();
    const std::string assinado = ssl.Assinar(ev.XmlEnvio, "eventoMDFe", "infEvento");
    EXPECT_EQ(Erros(assinado, "eventoMDFe_v3.00.xsd"), "");
    // The detail group is read back from the signed text, not from the writer's tree, so what is
    // checked is what would be sent.
    const x::Documento doc = x::Documento::Ler(assinado);
    const x::No grupo = doc.Raiz().Descendente("detEvento").PrimeiroElemento();
    // The group is rebuilt as a document of its own, because its schema describes it as a root
    // element. The namespace has to be declared again, as the new opening tag is written by hand.
    EXPECT_EQ(Erros("<" + grupo.NomeLocal() + " xmlns=\"http://www.portalfiscal.inf.br/mdfe\">" +
                        grupo.XmlInterno() + "</" + grupo.NomeLocal() + ">",
                    xsd),
              "");
}

// One row per event type. preencher is a plain function pointer, so the lambdas in the table
// cannot capture anything.
struct Caso {
    E tipo;
    const char* xsd;
    void (*preencher)(TDetEvento&);
};

TEST(EventoMDFe, CadaTipoAssinadoValidaNoSchemaDoEventoENoDoDetalhe) {
    const Caso casos[] = {
        {E::teCancelamento, "evCancMDFe_v3.00.xsd",
         [](TDetEvento& d) { d.xJust = "Manifesto emitido com erro de digitacao"; }},
        {E::teEncerramento, "evEncMDFe_v3.00.xsd",
         [](TDetEvento& d) {
             d.dtEnc = platform::EncodeDate(2026, 1, 10);
             d.cUF = 35;
             d.cMun = 3550308;
             // Makes the optional indEncPorTerceiro element appear, so that the schema checks its
             // name and position too.
             d.indEncPorTerceiro = TIndicador::tiSim;
         }},
        {E::teInclusaoCondutor, "evIncCondutorMDFe_v3.00.xsd",
         [](TDetEvento& d) {
             d.xNome = "José da Silva";
             d.CPF = "11144477735";
         }},
        {E::teInclusaoDFe, "evInclusaoDFeMDFe_v3.00.xsd",
         [](TDetEvento& d) {
             d.cMunCarrega = 3550308;
             d.xMunCarrega = "São Paulo";
             auto& doc = d.infDoc.New();
             doc.cMunDescarga = 4106902;
             doc.xMunDescarga = "Curitiba";
             // The same digits as kChave but with 55 where the manifest has 58, and another final
             // digit.
             doc.chNFe = "35260110290739000139550010000000011051128049";
         }},
        {E::tePagamentoOperacao, "evPagtoOperMDFe_v3.00.xsd",
         [](TDetEvento& d) {
             d.infViagens.qtdViagens = 1;
             d.infViagens.nroViagem = 1;
             auto& p = d.infPag.New();
             p.xNome = "Transportes Ltda";
             p.CNPJCPF = "10290739000139";
             auto& c = p.Comp.New();
             c.tpComp = TComp::tcFrete;
             c.vComp = 1500;
             p.vContrato = 1500;
             // Payment in terms, otherwise the instalment added next would not be written.
             p.indPag = TIndPag::ipPrazo;
             auto& pr = p.infPrazo.New();
             pr.nParcela = 1;
             pr.dVenc = platform::EncodeDate(2026, 2, 10);
             pr.vParcela = 1500;
             p.tpAntecip = TtpAntecip::taPermiteAntecipar;
             p.infBanc.PIX = "pix@transportes.com.br";
             // Filled together with the PIX to show that the request stays valid: the writer
             // outputs the PIX and leaves the bank out.
             p.infBanc.codBanco = "001";
         }},
    };
    for (const Caso& c : casos) {
        // A new object per row keeps each type as the first event of its list, the one GerarXml
        // writes.
        TEventoMDFe ev;
        ev.Versao = "3.00";
        c.preencher(Novo(ev, c.tipo).detEvento);
        ConferirAssinadoNosSchemas(ev, c.xsd);
    }
}

// An INI text gives the events up to the first "FIM"; documents, trips and
// payments are shared by every event.
TEST(EventoMDFe, LidoDeIniValidaNosSchemas) {
    TEventoMDFe ev;
    ev.Evento.New();  // replaced
    // EVENTO003 holds a good key but comes after the "FIM" of EVENTO002, so it must not be read.
    // The amounts use a decimal comma and the dates put the day first, and both are checked in the
    // request further down.
    const std::string ini = std::string("[EVENTO]\nidLote=42\n[EVENTO001]\nchMDFe=") + kChave +
                            "\ncOrgao=35\nCNPJCPF=10290739000139\ndhEvento=10/01/2026 09:30:00\n"
                            "tpEvento=110116\nnSeqEvento=2\nnProt=135260000000001\n"
                            "[EVENTO002]\nchMDFe=FIM\n[EVENTO003]\nchMDFe=" +
                            kChave +
                            "\n"
                            "[infViagens]\nqtdViagens=1\nnroViagem=1\n"
                            "[infPag001]\nxNome=Transportes Ltda\nCNPJCPF=10290739000139\n"
                            "vContrato=1500,00\nindPag=1\ntpAntecip=0\n"
                            "[Comp001001]\ntpComp=02\nvComp=1000,00\n"
                            "[Comp001002]\ntpComp=99\nvComp=500,00\nxComp=Seguro\n"
                            "[infPrazo001001]\nnParcela=1\ndVenc=10/02/2026\nvParcela=1500,00\n"
                            "[infBanc001]\ncodBanco=001\ncodAgencia=1234\n";
    ASSERT_TRUE(ev.LerFromIni(ini));
    EXPECT_EQ(ev.idLote, 42);
    // One event is left: the entry added before the call was cleared and the section after "FIM"
    // was not reached.
    ASSERT_EQ(ev.Evento.Count(), 1u);
    const TInfEvento& e = ev.Evento.Items(0).InfEvento;
    EXPECT_EQ(e.tpEvento, E::tePagamentoOperacao);
    EXPECT_EQ(e.nSeqEvento, 2);
    ASSERT_EQ(e.detEvento.infPag.Count(), 1u);
    const TinfPagCollectionItem& p = e.detEvento.infPag.Items(0);
    EXPECT_EQ(p.Comp.Count(), 2u);
    // Shows that indPag=1 was read as payment in terms, since instalments are not loaded for the
    // other values.
    EXPECT_EQ(p.infPrazo.Count(), 1u);
    EXPECT_EQ(p.infBanc.codAgencia, "1234");
    ev.Versao = "3.00";
    // The INI reader does not set the environment or the version, so both are filled in before
    // writing.
    ev.Evento.Items(0).InfEvento.tpAmb = TFdkTipoAmbiente::taHomologacao;
    ConferirAssinadoNosSchemas(ev, "evPagtoOperMDFe_v3.00.xsd");
    // "1500,00" in the INI becomes 1500.00 in the XML.
    EXPECT_NE(ev.XmlEnvio.find("<vContrato>1500.00</vContrato>"), std::string::npos);
    EXPECT_NE(ev.XmlEnvio.find("<dVenc>2026-02-10</dVenc>"), std::string::npos);
}

// Three requests check the rules of infEvento: a normal one, one of another version with a key
// typed with separators, and one issued by a person.
TEST(EventoMDFe, IdEmitenteEDataDoEvento) {
    TEventoMDFe ev;
    ev.Versao = "3.00";
    TInfEvento& inf = Novo(ev, E::teCancelamento);
    // Two digits already, so the Id must end in "12" with no extra zero.
    inf.nSeqEvento = 12;
    ev.GerarXml();
    // The Id is seen through inf because GerarXml writes it into the event of the list.
    EXPECT_EQ(inf.Id, std::string("ID110111") + kChave + "12");
    EXPECT_NE(ev.XmlEnvio.find("<CNPJ>10290739000139</CNPJ>"), std::string::npos);
    // The offset -03:00 follows from state 35, taken from the key as cOrgao was not set.
    EXPECT_NE(ev.XmlEnvio.find("<dhEvento>2026-01-10T09:30:00-03:00</dhEvento>"),
              std::string::npos);
    EXPECT_EQ(ev.XmlEnvio.find("\n"), std::string::npos);

    // Another version writes the moment without offset; a key typed with
    // separators keeps them in chMDFe (with an alert) and only its digits in the Id.
    TEventoMDFe outro;
    outro.Versao = "1.00";
    TInfEvento& i2 = Novo(outro, E::teEncerramento);
    i2.chMDFe = "3526-0110-2907-3900-0139-5800-1000-0000-0110-5112-8042";
    i2.cOrgao = 35;
    outro.GerarXml();
    // Sequence 1 is padded to "01", and the dashes of the key are gone from the Id.
    EXPECT_EQ(i2.Id, std::string("ID110112") + kChave + "01");
    EXPECT_NE(outro.XmlEnvio.find("<dhEvento>2026-01-10T09:30:00</dhEvento>"), std::string::npos);
    EXPECT_NE(outro.XmlEnvio.find("<CNPJ>10290739000139</CNPJ>"), std::string::npos);
    // The indicator was not set to yes, so the closing request must not mention it.
    EXPECT_EQ(outro.XmlEnvio.find("indEncPorTerceiro"), std::string::npos);
    // Looks for the field name in any alert, so the test does not depend on the exact wording or
    // on how many alerts there are.
    bool alerta = false;
    for (const auto& a : outro.ListaDeAlertas)
        alerta = alerta || a.find("chMDFe") != std::string::npos;
    EXPECT_TRUE(alerta);

    // Series 920: the CPF carried in the key's CNPJ field.
    TEventoMDFe pf;
    pf.Versao = "3.00";
    TInfEvento& i3 = Novo(pf, E::teCancelamento);
    // After 35 and 2601 come the 14 digits 00011144477735, then 58 and series 920. Dropping the
    // three zeros leaves the CPF expected below.
    i3.chMDFe =
        "3526010001114447773558920000000001105112804"
        "1";
    // Without a given issuer the writer has to extract it from the key.
    i3.CNPJCPF.clear();
    pf.GerarXml();
    EXPECT_NE(pf.XmlEnvio.find("<CPF>11144477735</CPF>"), std::string::npos) << pf.XmlEnvio;
}

// Fills fields that do not apply next to those that do, and checks that just the latter reach the
// request.
TEST(EventoMDFe, PagamentoSoComOQueSeAplica) {
    TEventoMDFe ev;
    ev.Versao = "3.00";
    TInfEvento& inf = Novo(ev, E::tePagamentoOperacao);
    auto& p = inf.detEvento.infPag.New();
    p.CNPJCPF = "10290739000139";
    p.vContrato = 10;
    p.indPag = TIndPag::ipVista;
    // An instalment on a payment at sight, which the writer must ignore.
    p.infPrazo.New().vParcela = 10;
    p.infBanc.PIX = "chave";
    p.infBanc.codBanco = "001";
    inf.detEvento.infViagens.qtdViagens = 1;
    // A second event with an easily found key. GerarXml writes the first event alone, so no run of
    // nines may appear.
    Novo(ev, E::teCancelamento).chMDFe = "99999999999999999999999999999999999999999999";
    ev.GerarXml();
    const std::string& t = ev.XmlEnvio;
    EXPECT_NE(t.find("<qtdViagens>00001</qtdViagens>"), std::string::npos);
    // vAdiant and tpAntecip were never set, infPrazo and codBanco were set but do not apply, and
    // the nines belong to the second event.
    for (const char* ausente : {"vAdiant", "infPrazo", "tpAntecip", "codBanco", "9999999999"})
        EXPECT_EQ(t.find(ausente), std::string::npos) << ausente;
    EXPECT_NE(t.find("<infBanc><PIX>chave</PIX></infBanc>"), std::string::npos);
    EXPECT_EQ(ev.ObterNomeArquivo(E::tePagamentoOperacao), std::string(kChave) + "-pag-eve.xml");
    // A type without a file suffix raises the exception instead of returning a name.
    EXPECT_THROW(ev.ObterNomeArquivo(E::teCCe), EventoException);
}

// An answer for a registered event, used alone and also nested inside the processed-event and
// query answers below. Changing its cStat, type or protocol affects the expectations of those
// tests.
const std::string kRegistro =
    "<retEventoMDFe xmlns=\"http://www.portalfiscal.inf.br/mdfe\" versao=\"3.00\"><infEvento "
    "Id=\"ID135260000000002\"><tpAmb>2</tpAmb><verAplic>SVRS</verAplic><cOrgao>35</cOrgao>"
    "<cStat>135</cStat><xMotivo>Evento registrado e vinculado a MDF-e</xMotivo><chMDFe>" +
    std::string(kChave) +
    "</chMDFe><tpEvento>310112</tpEvento><xEvento>Encerramento</xEvento><nSeqEvento>1</"
    "nSeqEvento><dhRegEvento>2026-01-10T10:00:00-03:00</dhRegEvento><nProt>135260000000002</"
    "nProt></infEvento></retEventoMDFe>";

// Covers the answer read alone, a processed event loaded twice into the list, and texts that must
// be refused.
TEST(RetEventoMDFe, RegistroEventoProcessadoECampoEstrito) {
    TRetEventoMDFe r;
    r.XmlRetorno = kRegistro;
    ASSERT_TRUE(r.LerXml());
    EXPECT_EQ(r.cStat, 135);
    ASSERT_EQ(r.retEvento.Count(), 1);
    const TRetInfEvento& reg = r.retEvento.Items(0).RetInfEvento;
    // The code 310112 in the answer is a different type from the 110112 of a closing request,
    // although both describe a closing.
    EXPECT_EQ(reg.tpEvento, E::teEncerramentoFisco);
    EXPECT_EQ(reg.nProt, "135260000000002");
    // The stored XML begins at infEvento, without the retEventoMDFe element around it.
    EXPECT_EQ(reg.XML.rfind("<infEvento", 0), 0u);

    // A processed event whose event element is named evento, read into the list.
    const std::string proc =
        "<procEventoMDFe xmlns=\"http://www.portalfiscal.inf.br/mdfe\" "
        "versao=\"3.00\"><evento versao=\"3.00\"><infEvento Id=\"ID110112" +
        std::string(kChave) + "01\"><tpAmb>2</tpAmb><CPF>11144477735</CPF><chMDFe>" + kChave +
        "</chMDFe><tpEvento>110112</tpEvento><nSeqEvento>1</nSeqEvento>"
        "<detEvento versaoEvento=\"3.00\"><evEncMDFe><nProt>1</nProt>"
        "<indEncPorTerceiro>1</indEncPorTerceiro></evEncMDFe></detEvento>"
        "</infEvento></evento>" +
        kRegistro + "</procEventoMDFe>";
    TEventoMDFe lista;
    EXPECT_TRUE(lista.LerXMLFromString(proc));
    // The second read of the same text must add a second entry rather than replace the first; the
    // checks below look at that second one.
    EXPECT_TRUE(lista.LerXMLFromString(proc));
    ASSERT_EQ(lista.Evento.Count(), 2);
    const TInfEventoCollectionItem& it = lista.Evento.Items(1);
    // The event element has no cOrgao, so 35 comes from the first digits of the key.
    EXPECT_EQ(it.InfEvento.cOrgao, 35);
    EXPECT_EQ(it.InfEvento.CNPJCPF, "11144477735");
    EXPECT_EQ(it.InfEvento.detEvento.indEncPorTerceiro, TIndicador::tiSim);
    // The answer nested in the same text was attached to the event.
    EXPECT_EQ(it.RetInfEvento.cStat, 135);
    EXPECT_EQ(it.XML, proc);

    // Three ways to fail: an empty text, XML cut short, and well-formed XML whose tpAmb has a
    // value that is not accepted. Each must give false rather than an exception.
    for (const std::string& ruim :
         {std::string(), std::string("<x"),
          std::regex_replace(kRegistro, std::regex("<tpAmb>2"), "<tpAmb>3")}) {
        TRetEventoMDFe q;
        q.XmlRetorno = ruim;
        EXPECT_FALSE(q.LerXml()) << ruim;
    }
}

// Two status codes sit in the answer: 132 for the query as a whole and 100 inside the protocol.
// The outer one decides whether the protocol is kept.
TEST(RetConsSitMDFe, ProtocoloSoParaAutorizadoCanceladoOuEncerrado) {
    const std::string resposta =
        "<retConsSitMDFe xmlns=\"http://www.portalfiscal.inf.br/mdfe\" versao=\"3.00\">"
        "<tpAmb>2</tpAmb><verAplic>SVRS</verAplic><cStat>132</cStat><xMotivo>Encerramento de "
        "MDF-e homologado</xMotivo><cUF>35</cUF><protMDFe versao=\"3.00\"><infProt><tpAmb>2</"
        "tpAmb><verAplic>SVRS</verAplic><chMDFe>" +
        std::string(kChave) +
        "</chMDFe><dhRecbto>2026-01-10T09:00:00-03:00</dhRecbto><nProt>135260000000001</nProt>"
        "<digVal>abc=</digVal><cStat>100</cStat><xMotivo>Autorizado o uso do MDF-e</xMotivo>"
        "</infProt><procInfraSA><nProtDTe>1</nProtDTe><dhProt>2026-01-10T09:00:00-03:00</dhProt>"
        "</procInfraSA></protMDFe><procEventoMDFe versao=\"3.00\"><eventoMDFe versao=\"3.00\">"
        "<infEvento><tpAmb>2</tpAmb><chMDFe>" +
        kChave + "</chMDFe><tpEvento>110112</tpEvento></infEvento></eventoMDFe>" + kRegistro +
        "</procEventoMDFe></retConsSitMDFe>";
    TRetConsSitMDFe s;
    s.XmlRetorno = resposta;
    ASSERT_TRUE(s.LerXml());
    EXPECT_EQ(s.protMDFe.nProt, "135260000000001");
    EXPECT_EQ(s.protMDFe.chDFe, kChave);
    EXPECT_EQ(s.procInfraSA.nProtDTe, "1");
    EXPECT_EQ(s.XMLprotMDFe.rfind("<protMDFe", 0), 0u);
    ASSERT_EQ(s.procEventoMDFe->Count(), 1);
    // The registered event is reached through two levels: the processed event of the query, then
    // the answer inside it.
    EXPECT_EQ(s.procEventoMDFe->Items(0).RetEventoMDFe.retEvento.Count(), 1);

    TRetConsSitMDFe rejeitado;
    // "<cStat>132" occurs once in the text, so just the outer status changes and the protocol
    // block stays in place, still with its own 100.
    rejeitado.XmlRetorno = std::regex_replace(resposta, std::regex("<cStat>132"), "<cStat>217");
    ASSERT_TRUE(rejeitado.LerXml());
    // The protocol is present in the text yet must not be loaded under status 217, neither its
    // fields nor its XML.
    EXPECT_EQ(rejeitado.protMDFe.nProt, "");
    EXPECT_EQ(rejeitado.XMLprotMDFe, "");
    // The events do not depend on that status and are still read.
    EXPECT_EQ(rejeitado.procEventoMDFe->Count(), 1);

    // The list of manifests not closed yet: two infMDFe elements must give two entries in the
    // order of the text.
    TRetConsMDFeNaoEnc n;
    n.XmlRetorno =
        "<retConsMDFeNaoEnc xmlns=\"http://www.portalfiscal.inf.br/mdfe\" versao=\"3.00\">"
        "<tpAmb>2</tpAmb><verAplic>SVRS</verAplic><cStat>111</cStat><xMotivo>ok</xMotivo>"
        "<cUF>35</cUF><infMDFe><chMDFe>A</chMDFe><nProt>1</nProt></infMDFe><infMDFe><chMDFe>B"
        "</chMDFe><nProt>2</nProt></infMDFe></retConsMDFeNaoEnc>";
    ASSERT_TRUE(n.LerXml());
    ASSERT_EQ(n.InfMDFe->Count(), 2);
    EXPECT_EQ(n.InfMDFe->Items(1).chMDFe, "B");
}

}  // namespace
}  // namespace mdfe
