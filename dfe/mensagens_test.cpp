// The shared authority messages against published answers and their edge cases.
#include <gtest/gtest.h>
#include <zlib.h>

#include "dfe/adm_csc_nfce.h"
#include "dfe/cons_cad.h"
#include "dfe/cons_reci_dfe.h"
#include "dfe/cons_sit_nfe.h"
#include "dfe/cons_stat_serv.h"
#include "dfe/dist_dfe_int.h"
#include "dfe/fdk_exception.h"
#include "dfe/inut_nfe.h"
#include "dfe/mensagens_util.h"
#include "dfe/proc_dfe.h"
#include "dfe/ret_env_dfe.h"
#include "platform/util/base64.h"
#include "platform/util/dados_teste.h"

namespace dfe {
namespace {

using platform::teste::LerDados;
// The whole xmlns attribute, not just its address: the request constructors below take it in this
// form and it appears unchanged in the root element of the expected texts.
constexpr const char* kNsNFe = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";

// Whole texts are compared, so element order and the absence of blanks between elements are part
// of the check. The "MDFe" argument is appended to the root name, and that request, built with
// false and no cUF set, has no cUF element. tpAmb is left at its default, written as 2.
TEST(Status, PedidoEmUmaLinha) {
    TConsStatServ nfe("4.00", true, "", kNsNFe);
    nfe.cUF = 35;
    EXPECT_EQ(nfe.GerarXML(),
              "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
              "versao=\"4.00\"><tpAmb>2</tpAmb>"
              "<cUF>35</cUF><xServ>STATUS</xServ></consStatServ>");
    TConsStatServ mdfe("3.00", false, "MDFe", "xmlns=\"http://www.portalfiscal.inf.br/mdfe\"");
    EXPECT_EQ(mdfe.GerarXML(),
              "<consStatServMDFe xmlns=\"http://www.portalfiscal.inf.br/mdfe\" versao=\"3.00\">"
              "<tpAmb>2</tpAmb><xServ>STATUS</xServ></consStatServMDFe>");
}

TEST(Status, RespostaPublicada) {
    TRetConsStatServ r;
    // The stored answer is cut down to the retConsStatServ element before reading, so LerXml sees
    // that element as the root.
    r.XmlRetorno = ExtrairElemento(LerDados("respostas/retConsStatServ.xml"), "retConsStatServ");
    ASSERT_TRUE(r.LerXml());
    EXPECT_EQ(r.versao, "3.10");
    EXPECT_EQ(r.tpAmb, TFdkTipoAmbiente::taHomologacao);
    EXPECT_EQ(r.verAplic, "SP_NFE_PL_008f");
    EXPECT_EQ(r.cStat, 107);
    EXPECT_EQ(r.xMotivo, "Serviço em Operação");
    EXPECT_EQ(r.cUF, 35);
    EXPECT_EQ(r.tMed, 1);
    EXPECT_EQ(platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", r.dhRecbto), "2015-05-31 12:24:12");
    // Without tpAmb, or with no text, it fails.
    r.XmlRetorno = "<retConsStatServ versao=\"4.00\"><cStat>107</cStat></retConsStatServ>";
    // The object still holds the fields of the good answer read above, so false has to come from
    // the new text alone.
    EXPECT_FALSE(r.LerXml());
    r.XmlRetorno = "";
    EXPECT_FALSE(r.LerXml());
}

TEST(Lote, RespostasPublicadas) {
    TretEnvDFe ret;
    // The file goes in whole here, while the synchronous answer below is first cut out of the text
    // around it.
    ret.XmlRetorno = LerDados("respostas/retEnviNFe.xml");
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 104);
    EXPECT_EQ(ret.cUF, 43);
    EXPECT_EQ(ret.verAplic, "RSnfce202111190951");
    // The synchronous answer carries its protocol like a situation answer.
    TRetConsSitNFe sinc("4.00");
    sinc.XmlRetorno = ExtrairElemento(LerDados("respostas/retEnviNFe_lote_soap.xml"), "retEnviNFe");
    ASSERT_TRUE(sinc.LerXml());
    // Two statuses at different depths: 104 belongs to the lot and 100 to the document's protocol
    // inside it. Reading cStat from the wrong element would show up as one in place of the other.
    EXPECT_EQ(sinc.cStat, 104);
    EXPECT_NE(sinc.XMLprotNFe.find("<protNFe"), std::string::npos);
    EXPECT_EQ(sinc.protNFe.cStat, 100);
    // An access key has 44 digits; checking the length catches a key that is cut short or still
    // carries a prefix.
    EXPECT_EQ(sinc.protNFe.chDFe.size(), 44u);
    EXPECT_FALSE(sinc.protNFe.nProt.empty());
}

TEST(Inutilizacao, RespostaPublicadaEArquivoProcessado) {
    TRetInutNFe r;
    r.XmlRetorno = ExtrairElemento(LerDados("respostas/retInutNFe.xml"), "retInutNFe");
    ASSERT_TRUE(r.LerXml());
    EXPECT_EQ(r.cStat, 102);
    EXPECT_EQ(r.ano, 17);
    EXPECT_EQ(r.CNPJ, "58716523000119");
    EXPECT_EQ(r.Modelo, 55);
    EXPECT_EQ(r.nNFIni, 234);
    EXPECT_EQ(r.nNFFin, 235);
    EXPECT_EQ(r.nProt, "135130006498891");
    // A processed file holds the request before the answer, both with an infInut. The request's
    // 999 is a decoy: cStat must come from retInutNFe. versao, in contrast, is read from the root,
    // so 4.00 is expected and not the 3.10 of the inner elements.
    TRetInutNFe proc;
    proc.XmlRetorno =
        "<procInutNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
        "<inutNFe versao=\"3.10\"><infInut><cStat>999</cStat></infInut></inutNFe>"
        "<retInutNFe versao=\"3.10\"><infInut><cStat>102</cStat></infInut></retInutNFe>"
        "</procInutNFe>";
    ASSERT_TRUE(proc.LerXml());
    EXPECT_EQ(proc.versao, "4.00");
    EXPECT_EQ(proc.cStat, 102);
}

TEST(Inutilizacao, IdEAno) {
    TinutNFe i;
    i.cUF = 35;
    i.ano = 2024;
    i.CNPJ = "12.345.678/0001-95";
    i.modelo = 55;
    i.serie = 1;
    i.nNFIni = 10;
    i.nNFFin = 20;
    i.xJust = "Numeracao pulada & <teste>";
    i.Versao = "4.00";
    const std::string xml = i.GerarXML();
    // In order: ID, state 35, year 24, the 14 digits of the CNPJ without punctuation, model 55,
    // series 001, then 000000010 and 000000020 as first and last number.
    EXPECT_EQ(i.IDInutilizacao,
              "ID352412345678000195550010000000100000000"
              "20");
    EXPECT_EQ(i.IDInutilizacao.size(), 43u);
    EXPECT_EQ(i.ano, 24);
    EXPECT_NE(xml.find("<ano>24</ano><CNPJ>12345678000195</CNPJ>"), std::string::npos);
    EXPECT_NE(xml.find("<xJust>Numeracao pulada &amp; &lt;teste&gt;</xJust>"), std::string::npos);
    const std::string id = i.IDInutilizacao;
    // The first call left ano at 24, so this one starts from a two-digit year and must still reach
    // the same Id.
    i.GerarXML();
    EXPECT_EQ(i.IDInutilizacao, id);
    // Mato Grosso voids by CPF, the Id padded with three zeros.
    i.cUF = 51;
    i.CNPJ = "12345678909";
    EXPECT_NE(i.GerarXML().find("<CPF>12345678909</CPF>"), std::string::npos);
    // The 20 characters are ID, 51, 24, 000 and the 11 digits of the CPF; the zeros fill the place
    // of a 14-digit CNPJ.
    EXPECT_EQ(i.IDInutilizacao.substr(0, 20), "ID512400012345678909");
    // Eleven digits alone do not select the CPF element: with any state other than 51 the same
    // number goes out as CNPJ.
    i.cUF = 35;
    EXPECT_NE(i.GerarXML().find("<CNPJ>12345678909</CNPJ>"), std::string::npos);
}

TEST(Recibo, ProtocolosSoDeLoteProcessado) {
    // The number n goes into the Id, the key and the protocol number, so a protocol that is out of
    // order or mixed with its neighbour is noticed.
    auto prot = [](int n) {
        return "<protNFe versao=\"4.00\"><infProt Id=\"ID" + std::to_string(n) +
               "\"><tpAmb>2</tpAmb><chNFe>3524" + std::to_string(n) + "</chNFe><nProt>" +
               std::to_string(n) + "</nProt><cStat>100</cStat></infProt></protNFe>";
    };
    // Both answers carry the same three protocols and differ only in the lot's cStat, so the
    // different counts below can come from nothing else.
    auto resposta = [&](int cStat) {
        return "<retConsReciNFe "
               "versao=\"4.00\"><tpAmb>2</tpAmb><nRec>351000000000001</nRec><cStat>" +
               std::to_string(cStat) + "</cStat><xMotivo>x</xMotivo>" + prot(1) + prot(2) +
               prot(3) + "</retConsReciNFe>";
    };
    TRetConsReciDFe r103("NFe");
    r103.Leitor.Arquivo = resposta(103);
    ASSERT_TRUE(r103.LerXML());
    // With status 103 the answer is read successfully but its protocols are not collected; a
    // caller has to look at cStat, not just at the result of LerXML.
    EXPECT_EQ(r103.ProtDFe.Count(), 0u);
    TRetConsReciDFe r104("NFe");
    r104.Leitor.Arquivo = resposta(104);
    ASSERT_TRUE(r104.LerXML());
    ASSERT_EQ(r104.ProtDFe.Count(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r104.ProtDFe.Items(i).nProt, std::to_string(i + 1));
        // The stored XML must equal the fragment that was sent in, character for character, not a
        // rewritten form of it.
        EXPECT_EQ(r104.ProtDFe.Items(i).XMLprotDFe, prot(i + 1));
    }
    // A web error page can arrive in place of an answer; it has to be reported as unreadable
    // rather than as an answer without protocols.
    TRetConsReciDFe pagina("NFe");
    pagina.Leitor.Arquivo = "<html><body>erro</body></html>";
    EXPECT_FALSE(pagina.LerXML());

    // This GerarXML returns a success flag and leaves the text in Gerador, unlike the requests
    // above that return the text itself.
    TConsReciDFe pedido("4.00", "NFe", kNsNFe);
    pedido.nRec = "351000000000001";
    EXPECT_TRUE(pedido.GerarXML());
    EXPECT_EQ(
        pedido.Gerador.ArquivoFormatoXML,
        "<consReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
        "<nRec>351000000000001</nRec></consReciNFe>");
    pedido.nRec = "123";
    // A receipt number of three digits makes the result false, yet the text is still composed with
    // it, so a caller must check the result before sending.
    EXPECT_FALSE(pedido.GerarXML());
    EXPECT_NE(pedido.Gerador.ArquivoFormatoXML.find("<nRec>123</nRec>"), std::string::npos);
}

TEST(Situacao, CanceladaComEventosENaoEncontrada) {
    // The three events are identical on purpose: they must be counted as three and not merged.
    const std::string evento = "<procEventoNFe versao=\"1.00\"><evento/></procEventoNFe>";
    TRetConsSitNFe r("4.00");
    r.XmlRetorno =
        "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"4.00\"><tpAmb>2</tpAmb>"
        "<verAplic>SP</verAplic><cStat>101</cStat><xMotivo>Cancelada</xMotivo><cUF>35</cUF>"
        "<chNFe>35240112345678000195550010000000101000000101</chNFe>"
        "<protNFe versao=\"4.00\"><infProt><nProt>135</nProt><cStat>100</cStat></infProt></protNFe>"
        "<retCancNFe "
        "versao=\"4.00\"><infCanc><cStat>101</cStat><nProt>136</nProt></infCanc></retCancNFe>" +
        evento + evento + evento + "</retConsSitNFe>";
    ASSERT_TRUE(r.LerXml());
    // Authorization and cancellation each have their own nProt, 135 and 136, and their own cStat,
    // so values taken from the neighbouring group would fail here.
    EXPECT_EQ(r.protNFe.nProt, "135");
    EXPECT_EQ(r.retCancNFe.nProt, "136");
    EXPECT_EQ(r.retCancNFe.cStat, 101);
    EXPECT_EQ(r.procEventoNFe->Count(), 3u);
    TRetConsSitNFe n("4.00");
    n.XmlRetorno =
        "<retConsSitNFe versao=\"4.00\"><tpAmb>2</tpAmb><cStat>217</cStat></retConsSitNFe>";
    // Status 217 with no protocol is still a successful read: LerXml reports that the answer was
    // understood, not that the document was found. procEventoNFe can be dereferenced even without
    // events and then counts 0.
    ASSERT_TRUE(n.LerXml());
    EXPECT_EQ(n.XMLprotNFe, "");
    EXPECT_EQ(n.procEventoNFe->Count(), 0u);
    TRetConsSitNFe semProt("4.00");
    // This answer has neither tpAmb nor a protocol and is accepted, whereas the status answer
    // above is refused without tpAmb.
    semProt.XmlRetorno = "<retConsSitNFe versao=\"4.00\"><cStat>100</cStat></retConsSitNFe>";
    EXPECT_TRUE(semProt.LerXml());
    EXPECT_EQ(semProt.XMLprotNFe, "");
    TConsSitNFe c;
    c.chNFe = "35240112345678000195550010000000101000000101";
    c.Versao = "4.00";
    EXPECT_EQ(c.GerarXML(),
              "<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
              "<tpAmb>2</tpAmb><xServ>CONSULTAR</xServ><chNFe>" +
                  c.chNFe + "</chNFe></consSitNFe>");
}

TEST(Processado, NFeUmaVezSemDeclaracaoENuncaSemProtocolo) {
    // The NFe comes with its own XML declaration, which is legal only at the start of a document.
    // It has to be dropped from the inner text, leaving a single one in front of nfeProc.
    TProcNFe p;
    p.Versao = "4.00";
    p.XML_NFe =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe "
        "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe/></NFe>";
    p.XML_prot = "<protNFe versao=\"4.00\"><infProt/></protNFe>";
    ASSERT_TRUE(p.GerarXML());
    EXPECT_EQ(p.Gerador.ArquivoFormatoXML,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
              "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe "
              "xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
              "<infNFe/></NFe><protNFe versao=\"4.00\"><infProt/></protNFe></nfeProc>");
    // Without a protocol nothing may be written: the result is false, the output stays empty and
    // an alert is left in ListaDeAlertas.
    TProcNFe semProt;
    semProt.XML_NFe = p.XML_NFe;
    EXPECT_FALSE(semProt.GerarXML());
    EXPECT_EQ(semProt.Gerador.ArquivoFormatoXML, "");
    EXPECT_FALSE(semProt.Gerador.ListaDeAlertas.empty());

    // The general class returns the text directly, writes no XML declaration and puts xmlns before
    // versao, the reverse of the order in nfeProc above.
    TProcDFe m("3.00", "MDFe", "mdfeProc", "xmlns=\"http://www.portalfiscal.inf.br/mdfe\"");
    m.XML_DFe = "<MDFe xmlns=\"http://www.portalfiscal.inf.br/mdfe\"><infMDFe/></MDFe>";
    m.XML_prot = "<protMDFe versao=\"3.00\"/>";
    EXPECT_EQ(m.GerarXML(),
              "<mdfeProc xmlns=\"http://www.portalfiscal.inf.br/mdfe\" versao=\"3.00\">"
              "<MDFe xmlns=\"http://www.portalfiscal.inf.br/mdfe\"><infMDFe/></MDFe>"
              "<protMDFe versao=\"3.00\"/></mdfeProc>");
}

std::string Gzip(const std::string& texto) {
    z_stream z{};
    // In zlib, adding 16 to the window bits asks for a gzip header and trailer instead of the zlib
    // ones; 15 is the largest window, 32 KiB.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest possible output for this input and these settings, so the one
    // deflate call with Z_FINISH can complete without a loop.
    std::string saida(deflateBound(&z, texto.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(texto.data()));
    z.avail_in = static_cast<uInt>(texto.size());
    z.next_out = reinterpret_cast<Bytef*>(saida.data());
    z.avail_out = static_cast<uInt>(saida.size());
    deflate(&z, Z_FINISH);
    // The buffer is larger than the stream; uncut, its trailing zero bytes would be encoded into
    // the answer as well.
    saida.resize(z.total_out);
    deflateEnd(&z);
    return saida;
}

// A distribution answer of one compressed document.
std::string RespostaDistribuicao(const std::string& nsu, const std::string& schema,
                                 const std::string& documento) {
    // One nsu fills ultNSU, maxNSU and the docZip attribute, so the answer describes a queue whose
    // last document is this one. The document is compressed and then encoded in Base64, which the
    // reader has to undo in reverse order.
    return "<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
           "<tpAmb>2</tpAmb><cStat>138</cStat><ultNSU>" +
           nsu + "</ultNSU><maxNSU>" + nsu + "</maxNSU><loteDistDFeInt><docZip NSU=\"" + nsu +
           "\" schema=\"" + schema + "\">" + platform::Base64(Gzip(documento)) +
           "</docZip></loteDistDFeInt></retDistDFeInt>";
}

TEST(Distribuicao, PedidoEResumoCompactadoComLimite) {
    TDistDFeInt d("1.01", true, "chNFe", "consChNFe", "nfeDadosMsg", kNsNFe);
    d.cUFAutor = 35;
    d.CNPJCPF = "123.456.789-09";
    d.ultNSU = "12";
    // Punctuation is removed from CNPJCPF and the 11 remaining digits select the CPF element;
    // ultNSU "12" is padded to 15 digits.
    EXPECT_EQ(d.GerarXML(),
              "<nfeDadosMsg><distDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
              "versao=\"1.01\"><tpAmb>2</tpAmb><cUFAutor>35</cUFAutor><CPF>12345678909</CPF>"
              "<distNSU><ultNSU>000000000000012</ultNSU></distNSU></distDFeInt></nfeDadosMsg>");
    const std::string res =
        "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
        "<chNFe>35240112345678000195550010000000101000000101</chNFe><CNPJ>12345678000195</CNPJ>"
        "<xNome>Emitente</xNome><vNF>10.50</vNF><cSitNFe>1</cSitNFe></resNFe>";
    TRetDistDFeInt r(nullptr, "NFe");
    r.XML = RespostaDistribuicao("000000000000013", "resNFe_v1.01.xsd", res);
    ASSERT_TRUE(r.LerXml());
    ASSERT_EQ(r.docZip.size(), 1u);
    // InfZip must give back the original text exactly, which covers the Base64 and gzip steps
    // together; the fields after it are read from that text.
    EXPECT_EQ(r.docZip[0].InfZip, res);
    EXPECT_EQ(r.docZip[0].xNome, "Emitente");
    EXPECT_DOUBLE_EQ(r.docZip[0].vNF, 10.5);
    EXPECT_EQ(r.docZip[0].NomeArq, "35240112345678000195550010000000101000000101-resNFe.xml");
    // A small bomb does not inflate past the limit.
    const std::string bomba = Gzip(std::string(64 * 1024, 'a'));
    // The compressed input is itself far below 1024 bytes, so the exception can only come from a
    // limit on the output. With a limit of 1 MiB the same data yields all 65536 characters.
    EXPECT_THROW(DescompactarGZip(bomba, 1024), EFdkDFeException);
    EXPECT_EQ(DescompactarGZip(bomba, 1 << 20).size(), 64u * 1024);
}

TEST(Distribuicao, DocumentoProcessadoIndentado) {
    // The authorities send documents indented too: blank text between elements
    // must not be taken for the document or its protocol.
    const std::string proc =
        "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">\n"
        "  <NFe>\n    <infNFe Id=\"NFe35240112345678000195550010000000101000000101\" "
        "versao=\"4.00\">\n      <ide><tpNF>1</tpNF></ide>\n"
        "      <emit><CNPJ>12345678000195</CNPJ><xNome>Emitente</xNome></emit>\n"
        "      <total><ICMSTot><vNF>10.50</vNF></ICMSTot></total>\n    </infNFe>\n  </NFe>\n"
        "  <protNFe versao=\"4.00\">\n    <infProt><digVal>abc=</digVal><nProt>135240000000001"
        "</nProt></infProt>\n  </protNFe>\n</nfeProc>";
    TRetDistDFeInt r(nullptr, "NFe");
    r.XML = RespostaDistribuicao("000000000000014", "procNFe_v4.00.xsd", proc);
    ASSERT_TRUE(r.LerXml());
    ASSERT_EQ(r.docZip.size(), 1u);
    // This protocol has no chNFe, so the key can only come from the Id of infNFe, with its "NFe"
    // prefix removed to leave 44 digits.
    EXPECT_EQ(r.docZip[0].chDFe, "35240112345678000195550010000000101000000101");
    EXPECT_EQ(r.docZip[0].xNome, "Emitente");
    EXPECT_DOUBLE_EQ(r.docZip[0].vNF, 10.5);
    EXPECT_EQ(r.docZip[0].nProt, "135240000000001");
}

TEST(CadastroECsc, Pedidos) {
    TConsCad c;
    c.UF = "SP";
    c.CNPJ = "12345678000195";
    c.Versao = "2.00";
    EXPECT_EQ(c.GerarXML(),
              "<ConsCad xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"2.00\"><infCons>"
              "<xServ>CONS-CAD</xServ><UF>SP</UF><CNPJ>12345678000195</CNPJ></infCons></ConsCad>");
    TAdmCSCNFCe a;
    a.indOP = TfisIndOperacao::ioRevogaCSC;
    a.raizCNPJ = "12345678";
    a.idCsc = 2;
    a.codigoCsc = "ABC";
    a.Versao = "1.00";
    // The revoke operation is written as indOp 3, and idCsc 2 is padded to six digits, 000002.
    EXPECT_EQ(a.GerarXML(),
              "<admCscNFCe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
              "<tpAmb>2</tpAmb><indOp>3</indOp><raizCNPJ>12345678</raizCNPJ><dadosCsc>"
              "<idCsc>000002</idCsc><codigoCsc>ABC</codigoCsc></dadosCsc></admCscNFCe>");
}

}  // namespace
}  // namespace dfe
