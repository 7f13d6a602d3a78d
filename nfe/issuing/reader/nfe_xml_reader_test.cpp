/*
 * Runs TNFeXmlReader over small documents assembled in the tests and over published samples, then
 * compares the resulting TNFe, or the exact error message, with what is expected. Doc and Det
 * build the XML; Ler reads into a new document, LerEm into one the test has prepared, and Erro
 * returns the exception text. The tests cover the accepted roots, number and date forms, the
 * layout differences between 2.00, 3.10 and 4.00, strict codes, and the values left when elements
 * are missing. Messages are compared literally, so rewording one in the reader breaks these tests.
 */
#include "nfe/issuing/reader/nfe_xml_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "nfe/issuing/reader/amostras_nfe_teste.h"
#include "platform/util/dados_teste.h"
#include "platform/util/data_hora.h"

namespace nfe {
namespace {

using platform::Currency;
using platform::EncodeDate;
using platform::EncodeDateTime;

// A small header that reads without error. tpAmb is needed because its absence is an error, and
// tpNF 1 makes this an outgoing document, which the IPI default depends on.
const std::string kIde = "<cUF>35</cUF><tpAmb>2</tpAmb><mod>55</mod><tpNF>1</tpNF>";

// Puts corpo after ide, inside infNFe. The version is a parameter because the reader chooses which
// elements to look at by it; without one the document is 4.00.
std::string Doc(const std::string& ide, const std::string& corpo = "",
                const std::string& versao = "4.00") {
    return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe123\" versao=\"" +
           versao + "\"><ide>" + ide + "</ide>" + corpo + "</infNFe></NFe>";
}

// The imposto element is written even when its content is empty, so the tax reader still runs on a
// real node.
std::string Det(const std::string& prod, const std::string& imposto = "") {
    return "<det nItem=\"1\"><prod>" + prod + "</prod><imposto>" + imposto + "</imposto></det>";
}

// Reads into an existing document, which lets a test fill fields beforehand and see whether they
// survive. It returns void because ASSERT_TRUE leaves the function with a plain return and would
// not compile in one that returns a value.
void LerEm(TNFe& n, const std::string& xml) {
    TNFeXmlReader r(&n);
    r.Arquivo = xml;
    ASSERT_TRUE(r.LerXml());
}

// Wraps LerEm for tests that need no prepared state. A failed assertion in LerEm does not stop
// this function, which then returns the document as far as it was filled.
TNFe Ler(const std::string& xml) {
    TNFe n;
    LerEm(n, xml);
    return n;
}

// The message of the read's exception; empty when it succeeds.
std::string Erro(const std::string& xml, TNFe* destino = nullptr) {
    // The local document is the target unless the caller passes its own, which it does to check
    // that a failed read changed nothing.
    TNFe n;
    TNFeXmlReader r(destino ? destino : &n);
    r.Arquivo = xml;
    try {
        r.LerXml();
    } catch (const std::exception& e) {
        // The text is copied into the returned string before the exception object is destroyed.
        return e.what();
    }
    return {};
}

// The name is relative to the nfe folder of the test data.
std::string Amostra(const std::string& arquivo) {
    return platform::teste::LerDados("nfe/" + arquivo);
}

// Values read from the published samples, one row per document.
struct LinhaAmostra {
    const char* arquivo;
    const char* id;
    int modelo;
    TFdkTipoAmbiente tpAmb;
    int nNF;
    int itens;
    // Held as text with four decimals, as ParaTexto gives it, so the total is compared digit by
    // digit without floating point.
    const char* vNF;
    const char* emitente;
    int pagamentos;
    // Zero in the rows whose document yields no such total.
    double vNFTot;
};

// A broad check over all samples: one row of expected header, item, issuer, payment and total
// values for each document.
TEST(NFeXmlReader, AmostrasPublicadas) {
    const auto hom = TFdkTipoAmbiente::taHomologacao;
    const auto prod = TFdkTipoAmbiente::taProducao;
    // Rows stand in the order AmostrasNFe delivers the documents, because the loop pairs them by
    // index.
    const LinhaAmostra linhas[] = {
        {"enviNFe_IbsCbs.xml", "NFe35260106916714000120550010000012451440396743", 55, prod, 1245, 1,
         "103.0000", "99999999999999", 1, 103.84},
        {"enviNFe_IbsCbsDiferimento.xml", "NFe35260106916714000120550010000012451440396743", 55,
         prod, 1245, 1, "103.0000", "99999999999999", 1, 103.00},
        {"enviNFe_IbsCbsMonofasico.xml", "NFe35260106916714000120550010000012451440396743", 55,
         prod, 1245, 1, "103.0000", "99999999999999", 1, 103.00},
        {"enviNFe_IbsCbsRegular.xml", "NFe35260106916714000120550010000012451440396743", 55, prod,
         1245, 1, "103.0000", "99999999999999", 1, 103.00},
        {"enviNFe_lote_modelo_65.xml", "NFe43211105730928000145650010000002401717268120", 65, hom,
         240, 1, "1.0000", "42530613000180", 1, 0},
        {"nfce_com_qrcode.xml", "NFe29181033657677000156650010001654399001654399", 65, hom, 165439,
         2, "150.0000", "33657677000156", 1, 0},
        {"nfce_sem_qrcode.xml", "NFe29181033657677000156650010001654399001654399", 65, hom, 165439,
         2, "150.0000", "33657677000156", 1, 0},
        {"nfe_layout4.xml", "NFe43180906929383000163550010000000261000010301", 55, hom, 26, 1,
         "500.0000", "06929383000163", 1, 0},
        {"nfe_layout4_com_prot.xml", "NFe43180906929383000163550010000000261000010301", 55, hom, 26,
         1, "500.0000", "06929383000163", 1, 0},
    };
    const auto amostras = teste::AmostrasNFe();
    // Must be fatal: with fewer rows than samples the loop would index past the end of linhas.
    // Adding a sample therefore also requires adding a row.
    ASSERT_EQ(amostras.size(), std::size(linhas)) << "uma linha por documento das amostras";
    for (std::size_t i = 0; i < amostras.size(); ++i) {
        const LinhaAmostra& l = linhas[i];
        SCOPED_TRACE(amostras[i].Nome());
        // Confirms that row and document belong together. Otherwise a changed order would show up
        // as a series of misleading value differences.
        ASSERT_EQ(amostras[i].arquivo, l.arquivo);
        const TNFe n = Ler(amostras[i].xml);
        EXPECT_EQ(n.infNFe.ID, l.id);
        EXPECT_DOUBLE_EQ(n.infNFe.Versao, 4.0);
        EXPECT_EQ(n.Ide.modelo, l.modelo);
        EXPECT_EQ(n.Ide.tpAmb, l.tpAmb);
        EXPECT_EQ(n.Ide.nNF, l.nNF);
        ASSERT_EQ(n.Det.Count(), l.itens);
        // Item numbers are expected to run from 1 by position.
        for (int k = 0; k < n.Det.Count(); ++k) EXPECT_EQ(n.Det[k].Prod.nItem, k + 1);
        EXPECT_EQ(n.Total.ICMSTot.vNF.ParaTexto(), l.vNF);
        EXPECT_EQ(n.Emit.CNPJCPF, l.emitente);
        EXPECT_EQ(n.pag.Count(), l.pagamentos);
        EXPECT_DOUBLE_EQ(n.Total.vNFTot, l.vNFTot);
    }
}

// Follows one authorised sample through its groups: protocol, header, parties, item, billing,
// payment and signature.
TEST(NFeXmlReader, AmostraComProtocoloLeTodosOsGrupos) {
    const TNFe n = Ler(Amostra("nfe_layout4_com_prot.xml"));
    EXPECT_EQ(n.procNFe.nProt, "143180006932433");
    EXPECT_EQ(n.procNFe.cStat, 100);
    EXPECT_EQ(n.procNFe.tpAmb, TFdkTipoAmbiente::taHomologacao);
    // The receipt time is expected as local clock time, with no shift for a time zone.
    EXPECT_EQ(n.procNFe.dhRecbto, EncodeDateTime(2018, 9, 25, 16, 21, 5));
    EXPECT_EQ(n.procNFe.xMotivo, "Autorizado o uso da NF-e");
    EXPECT_EQ(n.Ide.cNF, 1030);
    EXPECT_EQ(n.Ide.dSaiEnt, EncodeDateTime(2018, 9, 25, 15, 14, 0));
    EXPECT_EQ(n.Ide.idDest, TfisDestinoOperacao::doInterestadual);
    EXPECT_EQ(n.Emit.CRT, TfisCRT::crtSimplesNacional);
    EXPECT_EQ(n.Emit.EnderEmit.CEP, 93800000);
    // The postal code is an integer in the model, so an eight digit code beginning with zero shows
    // here with seven digits.
    EXPECT_EQ(n.Dest.EnderDest.CEP, 4207040);
    EXPECT_EQ(n.Dest.indIEDest, TindIEDest::inContribuinte);
    const TDetCollectionItem& d = n.Det[0];
    EXPECT_DOUBLE_EQ(d.Prod.vUnCom, 50);
    EXPECT_EQ(d.Prod.qCom, Currency(10));
    EXPECT_EQ(d.Prod.IndTot, TfisIndicadorTotal::itSomaTotalNFe);
    // This sample's item is taxed under a CSOSN variant, so the code is checked in CSOSN and not
    // in CST.
    EXPECT_EQ(d.Imposto.ICMS.CSOSN, dfe::TCSOSNIcms::csosn202);
    EXPECT_EQ(d.Imposto.ICMS.modBCST, TfisDeterminacaoBaseIcmsST::dbisMargemValorAgregado);
    EXPECT_EQ(d.Imposto.PIS.CST, dfe::TCSTPis::pis49);
    EXPECT_EQ(n.Transp.modFrete, TfisModalidadeFrete::mfSemFrete);
    ASSERT_EQ(n.Cobr.Dup.Count(), 1);
    EXPECT_EQ(n.Cobr.Dup[0].nDup, "001");
    EXPECT_EQ(n.Cobr.Dup[0].dVenc, EncodeDate(2018, 12, 31));
    EXPECT_EQ(n.pag[0].indPag, TfisIndicadorPagamento::ipNenhum);
    // The signature refers to the signed element by its identifier: this is "#" followed by the
    // infNFe Id listed for the sample above.
    EXPECT_EQ(n.signature.URI, "#NFe43180906929383000163550010000000261000010301");
    EXPECT_EQ(n.signature.DigestValue, "Hwr3X8T6PR7EUzdSHZYeHpn14e4=");
    // rfind with position 0 can match only at the start, so this is a prefix test on a long
    // certificate text.
    EXPECT_EQ(n.signature.X509Certificate.rfind("MIIH2DCC", 0), 0u);
}

TEST(NFeXmlReader, AmostraComGruposDaReforma) {
    const auto amostras = teste::AmostrasNFe();
    // Index 0 relies on the sample order that AmostrasPublicadas checks by file name.
    const TNFe n = Ler(amostras[0].xml);  // enviNFe_IbsCbs.xml
    const TIBSCBS& t = n.Det[0].Imposto.IBSCBS;
    EXPECT_EQ(t.CST, dfe::TCSTIBSCBS::cst000);
    EXPECT_DOUBLE_EQ(t.gIBSCBS.vBC, 84.79);
    // With a single item in the document, the total base equals the item base of 84.79.
    EXPECT_DOUBLE_EQ(n.Total.IBSCBSTot.vBCIBSCBS, 84.79);
    EXPECT_GT(t.gIBSCBS.gCBS.pCBS, 0);
}

// Reading twice into one object must replace the lists, not append to them. The document has one
// entry in each list under test, so a list that was not emptied would show 2.
TEST(NFeXmlReader, LerDuasVezesNaoDuplicaListas) {
    const std::string xml =
        Doc(kIde +
                "<NFref><refNFe>1</refNFe></NFref><gPagAntecipado><refNFe>2</refNFe>"
                "</gPagAntecipado>",
            "<autXML><CPF>1</CPF></autXML>" + Det("<cProd>A</cProd><NVE>AA0001</NVE>") +
                "<pag><detPag><tPag>01</tPag></detPag></pag>"
                "<agropecuario><defensivo><nReceituario>1</nReceituario></defensivo>"
                "</agropecuario>");
    TNFe n;
    LerEm(n, xml);
    LerEm(n, xml);
    EXPECT_EQ(n.Ide.NFref.Count(), 1);
    EXPECT_EQ(n.Ide.gPagAntecipado.Count(), 1);
    EXPECT_EQ(n.autXML.Count(), 1);
    ASSERT_EQ(n.Det.Count(), 1);
    // The number restarts as well: a counter carried over from the first read would give 2.
    EXPECT_EQ(n.Det[0].Prod.nItem, 1);
    EXPECT_EQ(n.Det[0].Prod.NVE.Count(), 1);
    EXPECT_EQ(n.pag.Count(), 1);
    EXPECT_EQ(n.agropecuario.defensivo.Count(), 1);

    TNFe amostra;
    LerEm(amostra, Amostra("nfce_com_qrcode.xml"));
    LerEm(amostra, Amostra("nfce_com_qrcode.xml"));
    // The sample has two items, so a missing reset would give 4.
    EXPECT_EQ(amostra.Det.Count(), 2);
}

// Checks which root elements are accepted, that the protocol is read along with the document, and
// which message each unusable input produces.
TEST(NFeXmlReader, RaizesEInvolucros) {
    const std::string nfe = Doc(kIde);
    const std::string prot =
        "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><nProt>135</nProt><cStat>100</cStat>"
        "</infProt></protNFe>";
    // Both wrapper names must behave alike, so the same two checks run for each.
    for (const char* raiz : {"nfeProc", "procNFe"}) {
        SCOPED_TRACE(raiz);
        const std::string abre = std::string("<") + raiz +
                                 " xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">";
        const std::string fecha = std::string("</") + raiz + ">";
        const TNFe n = Ler(abre + nfe + prot + fecha);
        EXPECT_EQ(n.procNFe.nProt, "135");
        EXPECT_EQ(n.Ide.cUF, 35);
        // Only the protocol: not a document read, and nothing changes.
        TNFe vazio;
        // The protocol carries number 135, yet the target must still have an empty nProt
        // afterwards. The refusal therefore has to come before any protocol field is stored.
        EXPECT_EQ(Erro(abre + prot + fecha, &vazio), "Arquivo xml incorreto.");
        EXPECT_EQ(vazio.procNFe.nProt, "");
    }
    // A batch root is refused even though it contains a valid document. The cases with an empty
    // ide also show that Id and versao are checked before the environment, whose absence would
    // otherwise be reported.
    const struct {
        std::string xml, erro;
    } casos[] = {
        {"<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><idLote>1</idLote>" + nfe +
             "</enviNFe>",
         "Arquivo xml incorreto."},
        {"<NFe><outro/></NFe>", "Arquivo xml incorreto."},
        {"<NFe><infNFe versao=\"4.00\"><ide/></infNFe></NFe>", "Não encontrei o atributo: Id"},
        {"<NFe><infNFe Id=\"NFe1\"><ide/></infNFe></NFe>", "Não encontrei o atributo: versao"},
        {"<NFe><infNFe Id=\"NFe1\" versao=\"quatro\"/></NFe>",
         "'quatro' não é um valor de ponto flutuante válido"},
        {"", "Arquivo xml da Nfe não carregado."},
    };
    for (const auto& c : casos) EXPECT_EQ(Erro(c.xml), c.erro) << c.xml;
    // For XML cut off in the middle, only the presence of a message is required, not its wording.
    EXPECT_NE(Erro("<NFe><infNFe"), "");
    // Constructing the reader without a destination is allowed; the error is raised when LerXml is
    // called.
    TNFeXmlReader semDestino(nullptr);
    semDestino.Arquivo = nfe;
    // The inner catch compares the message and then rethrows. The bare throw keeps the original
    // exception type, which EXPECT_THROW needs to recognise EFdkException.
    EXPECT_THROW(
        {
            try {
                semDestino.LerXml();
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(),
                             "Destino não informado, informe a classe [TNFe] de destino.");
                throw;
            }
        },
        dfe::EFdkException);
}

// One document combines several liberties of form: a namespace prefix, attributes in the other
// order, a decimal comma in the version, and emit before ide.
TEST(NFeXmlReader, OrdemPrefixosEDuplicatas) {
    const TNFe n =
        Ler("<n:NFe xmlns:n=\"http://www.portalfiscal.inf.br/nfe\"><n:infNFe versao=\"4,00\" "
            "Id=\"NFe9\"><n:emit><n:xNome>PRIMEIRO</n:xNome><n:xNome>SEGUNDO</n:xNome>"
            "<n:CPF>12345678909</n:CPF></n:emit><n:ide><n:tpAmb>1</n:tpAmb><n:cUF>43</n:cUF>"
            "</n:ide></n:infNFe></n:NFe>");
    EXPECT_DOUBLE_EQ(n.infNFe.Versao, 4.0);
    // When an element is repeated, the first occurrence is the one read.
    EXPECT_EQ(n.Emit.xNome, "PRIMEIRO");
    // With no CNPJ present, the CPF fills the shared CNPJCPF field.
    EXPECT_EQ(n.Emit.CNPJCPF, "12345678909");
    EXPECT_EQ(n.Ide.cUF, 43);
    EXPECT_EQ(n.Ide.tpAmb, TFdkTipoAmbiente::taProducao);
}

// Separates a missing tag, which is reported by name, from one that is present but unknown or
// empty, which is reported as an invalid value.
TEST(NFeXmlReader, AmbienteAusenteOuDesconhecidoEhErro) {
    EXPECT_EQ(Erro(Doc("<cUF>35</cUF>")), "Não encontrei a tag: tpAmb");
    EXPECT_EQ(Erro(Doc("<cUF>35</cUF><tpAmb>x</tpAmb>")),
              "Valor string inválido para TFdkTipoAmbiente: x");
    // The message ends after the colon and space because the refused text is empty.
    EXPECT_EQ(Erro(Doc("<cUF>35</cUF><tpAmb></tpAmb>")),
              "Valor string inválido para TFdkTipoAmbiente: ");
    // Here the header has its tpAmb but the protocol does not. The error shows that the protocol
    // needs its own and does not borrow the header's.
    const std::string semAmbiente =
        "<nfeProc><NFe><infNFe Id=\"NFe1\" versao=\"4.00\"><ide>" + kIde +
        "</ide></infNFe></NFe><protNFe><infProt><nProt>1</nProt></infProt></protNFe></nfeProc>";
    EXPECT_EQ(Erro(semAmbiente), "Não encontrei a tag: tpAmb");
}

// Integer elements accept digits with surrounding blanks and leading zeros, and empty text counts
// as zero. Signs, decimals, letters and a number too large for int are refused, with the element
// named.
TEST(NFeXmlReader, InteirosSoComDigitos) {
    const struct {
        const char* texto;
        int valor;  // -1: refused
    } casos[] = {{"35", 35},  {" 35 ", 35}, {"0035", 35},       {"", 0}, {"-5", -1}, {"1.5", -1},
                 {"12a", -1}, {"+5", -1},   {"99999999999", -1}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        // kIde is not used because it already holds a cUF, and the first of two equal elements
        // would win, hiding the value under test.
        const std::string xml = Doc("<tpAmb>1</tpAmb><cUF>" + std::string(c.texto) + "</cUF>");
        if (c.valor < 0)
            EXPECT_EQ(Erro(xml), "Node <cUF> com conteúdo inválido. " + std::string(c.texto));
        else
            EXPECT_EQ(Ler(xml).Ide.cUF, c.valor);
    }
    // A cNF of zeros only is stored as -2, a value that ordinary digits cannot produce.
    EXPECT_EQ(Ler(Doc(kIde + "<cNF>00000000</cNF>")).Ide.cNF, -2);
    EXPECT_EQ(Ler(Doc(kIde + "<cNF>12345678</cNF>")).Ide.cNF, 12345678);
    // The day is an attribute, yet it follows the same digits rule and the same message form as an
    // element.
    EXPECT_EQ(Erro(Doc(kIde, "<cana><forDia dia=\"1.5\"><qtde>1</qtde></forDia></cana>")),
              "Node <dia> com conteúdo inválido. 1.5");
    // A missing dia is an error, not a zero.
    EXPECT_EQ(Erro(Doc(kIde, "<cana><forDia><qtde>1</qtde></forDia></cana>")),
              "Não encontrei o atributo: dia");
    EXPECT_EQ(Erro(Doc(kIde, "<transp><vol><qVol>-2</qVol></vol></transp>")),
              "Node <qVol> com conteúdo inválido. -2");
}

// A number no field can hold is refused with its element named, never read
// as some other value (a 400-digit quantity issued as 0.0000).
TEST(NFeXmlReader, NumerosQueNaoCabemSaoRecusados) {
    // 400 digits exceed even the range of a double, so this length must be refused for both kinds
    // of field.
    const std::string longo(400, '9');
    const struct {
        // The two fields have different limits: qCom is a Currency with four decimals, vUnCom a
        // double. So 1e308 is refused for the first and kept by the second. 922337203685477 times
        // 10000 is 9223372036854770000, just short of 2 to the 63rd, and is already refused.
        // 123456789,12345 rounds to 123456789.1235, and text that is no number reads as zero.
        const char* campo;
        std::string texto;
        const char* lido;  // nullptr: refused
    } casos[] = {{"qCom", longo, nullptr},       {"qCom", "1e308", nullptr},
                 {"qCom", "-1e308", nullptr},    {"qCom", "922337203685477", nullptr},
                 {"qCom", "-2.0000", "-2.0000"}, {"qCom", "123456789,12345", "123456789.1235"},
                 {"qCom", "abc", "0.0000"},      {"vUnCom", longo + ".5", nullptr},
                 {"vUnCom", "1e308", "1e+308"}};
    for (const auto& c : casos) {
        // The trace is cut to 20 characters so the 400 digit case stays readable.
        SCOPED_TRACE(std::string(c.campo) + "=" + c.texto.substr(0, 20));
        const std::string xml = Doc(kIde, "<det nItem=\"1\"><prod><" + std::string(c.campo) + ">" +
                                              c.texto + "</" + c.campo + "></prod></det>");
        if (!c.lido) {
            // Unlike the trace, the message repeats the whole refused text.
            EXPECT_EQ(Erro(xml), "Node <" + std::string(c.campo) +
                                     "> com valor fora do intervalo. " + c.texto);
            continue;
        }
        const TProd& p = Ler(xml).Det[0].Prod;
        if (std::string(c.campo) == "qCom") {
            EXPECT_EQ(p.qCom.ParaTexto(4), c.lido);
        } else {
            std::ostringstream s;
            s << p.vUnCom;
            EXPECT_EQ(s.str(), c.lido);
        }
    }
}

// The offset is accepted but not applied: 10:30 stays 10:30 with -03:00, Z or +05:30. Fractions of
// a second are dropped, missing seconds count as zero, and both an empty text and 0000-00-00 give
// the zero date.
TEST(NFeXmlReader, FormasDeData) {
    const struct {
        const char* texto;
        platform::TDateTime valor;
    } casos[] = {
        {"2024-01-15T10:30:00-03:00", EncodeDateTime(2024, 1, 15, 10, 30, 0)},
        {"2024-01-15T10:30:00Z", EncodeDateTime(2024, 1, 15, 10, 30, 0)},
        {"2024-01-15T10:30:00.123-02:00", EncodeDateTime(2024, 1, 15, 10, 30, 0)},
        {"2024-01-15T10:30:00+05:30", EncodeDateTime(2024, 1, 15, 10, 30, 0)},
        {"2024-01-15 10:30", EncodeDateTime(2024, 1, 15, 10, 30, 0)},
        {"2024-01-15", EncodeDate(2024, 1, 15)},
        {"2024/01/15", EncodeDate(2024, 1, 15)},
        {"0000-00-00", 0},
        {"", 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        // In the default version the dhEmi element is what fills Ide.dEmi.
        EXPECT_EQ(Ler(Doc(kIde + "<dhEmi>" + c.texto + "</dhEmi>")).Ide.dEmi, c.valor);
    }
    // These must fail instead of being partly read: day first, month 13, hour 25, an hour without
    // minutes, an offset with one digit, and plain words.
    for (const char* ruim : {"15/01/2024", "2024-13-01", "2024-01-15T25:00:00", "2024-01-15T10",
                             "2024-01-15T10:30:00-3", "ontem"}) {
        SCOPED_TRACE(ruim);
        EXPECT_EQ(Erro(Doc(kIde + "<dhEmi>" + ruim + "</dhEmi>")),
                  "'" + std::string(ruim) + "' não é uma data válida");
    }
    // Version 2.00 is needed because hSaiEnt is read as a separate time in that layout. A bad time
    // has its own message, distinct from the one for dates.
    EXPECT_EQ(Erro(Doc(kIde + "<dEmi>2010-01-01</dEmi><hSaiEnt>9h</hSaiEnt>", "", "2.00")),
              "'9h' não é uma hora válida");
}

// Reads one and the same content as 2.00, 3.10 and 4.00. The content mixes elements of all three
// layouts, so each block shows what its version takes and what it ignores.
TEST(NFeXmlReader, PortasDeVersao) {
    // Both dEmi and dhEmi are present with different dates, which reveals which of the two was
    // used.
    const std::string ide = kIde +
                            "<dEmi>2010-05-02</dEmi><dSaiEnt>2010-05-03</dSaiEnt>"
                            "<hSaiEnt>08:15:00</hSaiEnt><dhEmi>2015-01-01T10:00:00-03:00</dhEmi>"
                            "<idDest>2</idDest><indFinal>1</indFinal><indPres>1</indPres>"
                            "<indIntermed>1</indIntermed><tpNFDebito>01</tpNFDebito>";
    // Two pag elements have the flat form and the third has the grouped form with detPag, so the
    // count after reading tells how the version treats them.
    const std::string corpo =
        "<dest><idEstrangeiro>X1</idEstrangeiro><xNome>D</xNome></dest>" +
        Det("<cProd>1</cProd><indEscala>N</indEscala><cBenef>B</cBenef><gCred>"
            "<cCredPresumido>C</cCredPresumido></gCred>") +
        "<pag><tPag>03</tPag><vPag>1</vPag></pag><pag><tPag>04</tPag></pag>"
        "<pag><vTroco>5.00</vTroco><detPag><tPag>01</tPag></detPag>"
        "<detPag><tPag>02</tPag></detPag></pag>";
    // The values set beforehand differ from what the document contains. A field that still holds
    // doExterior, or a list that still holds "anterior", was not touched by the read.
    auto preparado = [] {
        TNFe n;
        n.Ide.idDest = TfisDestinoOperacao::doExterior;
        n.pag.New().xPag = "anterior";
        return n;
    };

    TNFe v2 = preparado();
    LerEm(v2, Doc(ide, corpo, "2.00"));
    // Version 2.00 takes the date from dEmi and ignores dhEmi, and keeps the exit date and time in
    // separate fields.
    EXPECT_EQ(v2.Ide.dEmi, EncodeDate(2010, 5, 2));
    EXPECT_EQ(v2.Ide.dSaiEnt, EncodeDate(2010, 5, 3));
    EXPECT_EQ(v2.Ide.hSaiEnt, platform::EncodeTime(8, 15, 0));
    // idDest is not read in this version: the prepared value survives although the document says
    // 2.
    EXPECT_EQ(v2.Ide.idDest, TfisDestinoOperacao::doExterior);
    EXPECT_EQ(v2.Ide.indFinal, TfisConsumidorFinal::cfNao);
    EXPECT_EQ(v2.Ide.indPres, TfisPresencaComprador::pcNao);
    EXPECT_EQ(v2.Dest.idEstrangeiro, "");
    ASSERT_EQ(v2.pag.Count(), 1);
    // The payment list is neither filled nor emptied in 2.00.
    EXPECT_EQ(v2.pag[0].xPag, "anterior");

    TNFe v3 = preparado();
    LerEm(v3, Doc(ide, corpo, "3.10"));
    // From 3.10 the issue moment comes from dhEmi, time included, and hSaiEnt is no longer read.
    EXPECT_EQ(v3.Ide.dEmi, EncodeDateTime(2015, 1, 1, 10, 0, 0));
    EXPECT_EQ(v3.Ide.hSaiEnt, 0);
    EXPECT_EQ(v3.Ide.idDest, TfisDestinoOperacao::doInterestadual);
    EXPECT_EQ(v3.Ide.indFinal, TfisConsumidorFinal::cfConsumidorFinal);
    // indIntermed and tpNFDebito are in the header but stay at their initial values, since 3.10
    // does not read them. The same goes for the product fields checked below.
    EXPECT_EQ(v3.Ide.indIntermed, TindIntermed::iiSemOperacao);
    EXPECT_EQ(v3.Ide.tpNFDebito, TtpNFDebito::tdNenhum);
    EXPECT_EQ(v3.Dest.idEstrangeiro, "X1");
    EXPECT_EQ(v3.Det[0].Prod.cBenef, "");
    EXPECT_EQ(v3.Det[0].Prod.indEscala, TfisIndEscala::ieNenhum);
    EXPECT_EQ(v3.Det[0].Prod.CredPresumido.Count(), 0);
    ASSERT_EQ(v3.pag.Count(), 3);  // every "pag" under infNFe, the 4.00 one too
    // The prepared entry is gone, so the list was emptied before the elements of the document were
    // added.
    EXPECT_EQ(v3.pag[0].tPag, TfisFormaPagamento::fpCartaoCredito);
    EXPECT_EQ(v3.pag[1].tPag, TfisFormaPagamento::fpCartaoDebito);

    TNFe v4 = preparado();
    LerEm(v4, Doc(ide, corpo));
    // The fields ignored under 3.10 are now filled from the very same text.
    EXPECT_EQ(v4.Ide.indIntermed, TindIntermed::iiOperacaoComIntermediador);
    EXPECT_EQ(v4.Ide.tpNFDebito, TtpNFDebito::tdTransferenciaCreditoCooperativa);
    EXPECT_EQ(v4.Det[0].Prod.cBenef, "B");
    EXPECT_EQ(v4.Det[0].Prod.indEscala, TfisIndEscala::ieNaoRelevante);
    ASSERT_EQ(v4.Det[0].Prod.CredPresumido.Count(), 1);
    // The first "pag" is the group of 4.00: its detPag only.
    ASSERT_EQ(v4.pag.Count(), 0);
    // With the grouped form alone, each detPag becomes one entry, while vTroco belongs to the list
    // as a whole.
    TNFe v4b = Ler(Doc(kIde,
                       "<pag><vTroco>5.00</vTroco><detPag><tPag>01</tPag></detPag>"
                       "<detPag><tPag>02</tPag></detPag></pag>"));
    ASSERT_EQ(v4b.pag.Count(), 2);
    EXPECT_EQ(v4b.pag.vTroco, Currency(5));
    EXPECT_EQ(v4b.pag[1].tPag, TfisFormaPagamento::fpCheque);
    TNFe semPag = preparado();
    LerEm(semPag, Doc(kIde));
    // In 4.00 the list is emptied even when the document has no pag at all, in contrast to 2.00.
    EXPECT_EQ(semPag.pag.Count(), 0);
}

// For these codes an unknown value must stop the read with the type and the text in the message,
// because a silent default would change the meaning of the document.
TEST(NFeXmlReader, ConversoresEstritosRecusamCodigos) {
    // The CST is a valid one, so the error can come only from cCredPres.
    const std::string ibs =
        "<IBSCBS><CST>000</CST><gCredPresOper><cCredPres>99</cCredPres>"
        "</gCredPresOper></IBSCBS>";
    const struct {
        std::string xml, erro;
    } casos[] = {
        {Doc(kIde + "<indPag>5</indPag>"), "Valor string inválido para TfisIndicadorPagamento: 5"},
        {Doc(kIde, "<pag><detPag><indPag>3</indPag></detPag></pag>"),
         "Valor string inválido para TfisIndicadorPagamento: 3"},
        {Doc(kIde + "<tpNFDebito>99</tpNFDebito>"), "Valor string inválido para TtpNFDebito: 99"},
        {Doc(kIde + "<tpNFCredito>9</tpNFCredito>"), "Valor string inválido para TtpNFCredito: 9"},
        {Doc(kIde, "<agropecuario><guiaTransito><tpGuia>9</tpGuia></guiaTransito></agropecuario>"),
         "Valor string inválido para TtpGuia: 9"},
        {Doc(kIde, Det("<tpCredPresIBSZFM>7</tpCredPresIBSZFM>")),
         "Valor string inválido para TTpCredPresIBSZFM: 7"},
        {Doc(kIde + "<gCompraGov><tpEnteGov>9</tpEnteGov></gCompraGov>"),
         "Valor string inválido para TtpEnteGov: 9"},
        {Doc(kIde + "<gCompraGov><tpOperGov>3</tpOperGov></gCompraGov>"),
         "Valor string inválido para TtpOperGov: 3"},
        {Doc(kIde, Det("", "<IBSCBS><CST>999</CST></IBSCBS>")),
         "Valor string inválido para TCSTIBSCBS: 999"},
        {Doc(kIde, Det("", ibs)), "Valor string inválido para TcCredPres: 99"},
        {Doc(kIde, Det("", "<IBSCBS><gAjusteCompet><vIBS>1</vIBS></gAjusteCompet></IBSCBS>")),
         "'-01' não é uma data válida"},
    };
    // The whole XML is attached to a failure because the cases have no name of their own.
    for (const auto& c : casos) EXPECT_EQ(Erro(c.xml), c.erro) << c.xml;

    // Empty codes give the none values; the table converters never stop the read.
    const TNFe n = Ler(Doc(kIde + "<indPag></indPag>",
                           Det("<tpCredPresIBSZFM/><indTot>7</indTot>",
                               "<IBSCBS><CST/><gAjusteCompet><competApur>2026-03</competApur>"
                               "</gAjusteCompet></IBSCBS>") +
                               "<transp/><pag><detPag><vPag>1</vPag></detPag></pag>"));
    EXPECT_EQ(n.Ide.indPag, TfisIndicadorPagamento::ipNenhum);
    const TDetCollectionItem& d = n.Det[0];
    EXPECT_EQ(d.Prod.tpCredPresIBSZFM, TTpCredPresIBSZFM::tcpNenhum);
    // Here the unknown indTot 7 is accepted and falls to itNaoSomaTotalNFe, where the strict
    // converters would have refused it.
    EXPECT_EQ(d.Prod.IndTot, TfisIndicadorTotal::itNaoSomaTotalNFe);
    EXPECT_EQ(d.Imposto.IBSCBS.CST, dfe::TCSTIBSCBS::cstNenhum);
    // A year and month become the first day: 2026-03 is stored as 1 March 2026.
    EXPECT_EQ(d.Imposto.IBSCBS.gAjusteCompet.competApur, EncodeDate(2026, 3, 1));
    // An empty transp still sets the freight mode, and likewise a payment without tPag is taken as
    // cash.
    EXPECT_EQ(n.Transp.modFrete, TfisModalidadeFrete::mfContaEmitente);
    EXPECT_EQ(n.pag[0].tPag, TfisFormaPagamento::fpDinheiro);
    EXPECT_EQ(n.pag[0].indPag, TfisIndicadorPagamento::ipNenhum);
}

// Shows what is left or filled in when elements are missing, which differs from group to group and
// is easy to change by accident.
TEST(NFeXmlReader, PadroesDosGrupos) {
    TNFe antes;
    // The document has no dest, so this name has to survive the read.
    antes.Dest.xNome = "MANTIDO";
    LerEm(antes, Doc(kIde + "<NFref><refNFP><cUF>35</cUF><CPF>1</CPF></refNFP></NFref>"
                            "<NFref><refNFP><mod>04</mod></refNFP></NFref>",
                     "<emit><CNPJ>1</CNPJ><enderEmit><xLgr>R</xLgr></enderEmit></emit>"
                     "<entrega><CNPJ></CNPJ><CPF>2</CPF><xLgr>E</xLgr></entrega>"
                     "<infAdic><obsCont><xTexto>sem campo</xTexto></obsCont>"
                     "<obsCont xCampo=\" C \"><xTexto>T</xTexto></obsCont></infAdic>"
                     "<exporta><UFEmbarq>SP</UFEmbarq></exporta>"));
    EXPECT_EQ(antes.Dest.indIEDest, TindIEDest::inNaoContribuinte);
    EXPECT_EQ(antes.Dest.xNome, "MANTIDO");
    // The issuer address gets country 1058 and BRASIL when it names none. The delivery address
    // further down does not: it stays at 0 with an empty name.
    EXPECT_EQ(antes.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(antes.Emit.EnderEmit.xPais, "BRASIL");
    EXPECT_EQ(antes.Emit.CRT, TfisCRT::crtRegimeNormal);
    EXPECT_EQ(antes.Entrega.cPais, 0);
    EXPECT_EQ(antes.Entrega.xPais, "");
    // An empty CNPJ counts as absent, so the CPF is used.
    EXPECT_EQ(antes.Entrega.CNPJCPF, "2");
    ASSERT_EQ(antes.Ide.NFref.Count(), 2);
    // The model passes through a number on its way to text: a missing one becomes "0" and "04"
    // becomes "4".
    EXPECT_EQ(antes.Ide.NFref[0].RefNFP.modelo, "0");
    EXPECT_EQ(antes.Ide.NFref[0].RefNFP.CNPJCPF, "1");
    EXPECT_EQ(antes.Ide.NFref[1].RefNFP.modelo, "4");
    ASSERT_EQ(antes.InfAdic.obsCont.Count(), 2);
    // A missing xCampo attribute is tolerated and gives empty text, unlike dia in forDia. Blanks
    // inside the attribute are kept, as the second entry shows.
    EXPECT_EQ(antes.InfAdic.obsCont[0].xCampo, "");
    EXPECT_EQ(antes.InfAdic.obsCont[0].xTexto, "sem campo");
    EXPECT_EQ(antes.InfAdic.obsCont[1].xCampo, " C ");
    EXPECT_EQ(antes.exporta.UFembarq, "SP");

    std::string comSupl = Doc(kIde);
    // infNFeSupl is a sibling of infNFe, so it cannot go in through corpo and is inserted just
    // before the closing NFe tag.
    comSupl.insert(comSupl.rfind("</NFe>"),
                   "<infNFeSupl><qrCode>&lt;![CDATA[abc]]&gt;</qrCode><urlChave>u</urlChave>"
                   "</infNFeSupl>");
    // The markers are escaped in the source, so the parser delivers them as ordinary text and the
    // reader itself has to strip them.
    EXPECT_EQ(Ler(comSupl).infNFeSupl.qrCode, "abc");

    const TNFe v310 = Ler(Doc(kIde,
                              "<total><ISSQNtot><vServ>1</vServ></ISSQNtot></total>"
                              "<cobr><dup><nDup>1</nDup></dup><dup><nDup>2</nDup></dup>"
                              "</cobr><dup><nDup>3</nDup></dup>",
                              "3.10"));
    EXPECT_EQ(v310.Total.ISSQNtot.cRegTrib, dfe::TRegTribISSQN::RTISSNenhum);
    // The dup outside cobr is not counted, so the result is 2 and not 3.
    EXPECT_EQ(v310.Cobr.Dup.Count(), 2);
}

// The three items test numbering, precision and elements that share a name at different depths.
TEST(NFeXmlReader, ItensEProduto) {
    const std::string itens =
        "<det nItem=\"5\"><prod><cProd>A</cProd><vUnCom>1.1234567891</vUnCom>"
        "<qCom>1.23456</qCom><qTrib>1.234,56</qTrib><indBemMovelUsado>0</indBemMovelUsado>"
        "<DI><nDI>1</nDI><tpViaTransp>01</tpViaTransp><CPF>12345678909</CPF><adi>"
        "<nAdicao>1</nAdicao><nSeqAdic>2</nSeqAdic></adi></DI>"
        "<comb><UFCons>SP</UFCons><ICMSCons><UFCons>RJ</UFCons></ICMSCons></comb>"
        "</prod></det><det nItem=\"7\"><prod><comb><UFCons>MG</UFCons></comb></prod>"
        "<obsItem><obsCont><xTexto>X</xTexto></obsCont></obsItem></det>"
        "<det nItem=\"9\"/>";
    const TNFe lido = Ler(Doc(kIde, itens));
    ASSERT_EQ(lido.Det.Count(), 3);
    const TProd& p = lido.Det[0].Prod;
    // The document numbers its items 5, 7 and 9, but nItem follows their position: 1, 2 and 3.
    EXPECT_EQ(p.nItem, 1);
    EXPECT_EQ(lido.Det[1].Prod.nItem, 2);
    EXPECT_EQ(lido.Det[2].Prod.nItem, 3);
    EXPECT_DOUBLE_EQ(p.vUnCom, 1.1234567891);
    // The raw value counts ten-thousandths, so 1.23456 rounds to 1.2346, which is 12346. vUnCom
    // above is a double and keeps all ten decimals.
    EXPECT_EQ(p.qCom, Currency::DeBruto(12346));
    // With both separators present, the dot groups thousands and the comma marks the decimals:
    // 1.234,56 is 1234.56.
    EXPECT_EQ(p.qTrib.ParaTexto(2), "1234.56");
    EXPECT_EQ(p.indBemMovelUsado, dfe::TIndicadorEx::tieNao);
    EXPECT_EQ(p.IndTot, TfisIndicadorTotal::itNaoSomaTotalNFe);
    ASSERT_EQ(p.DI.Count(), 1);
    EXPECT_EQ(p.DI[0].tpViaTransp, TfisTipoViaTransp::tvMaritima);
    // A DI identified by CPF stores it in the field called CNPJ.
    EXPECT_EQ(p.DI[0].CNPJ, "12345678909");
    EXPECT_EQ(p.DI[0].adi[0].nSeqAdi, 2);
    // UFCons occurs both in comb and in ICMSCons, and each level must get its own. In the second
    // item, which has no ICMSCons, MG must not leak into the inner field.
    EXPECT_EQ(p.comb.UFcons, "SP");
    EXPECT_EQ(p.comb.ICMSCons.UFcons, "RJ");
    EXPECT_EQ(lido.Det[1].Prod.comb.ICMSCons.UFcons, "");
    EXPECT_EQ(lido.Det[1].obsCont.xTexto, "X");
    // The third det has no prod, yet it still counts as an item and has empty fields.
    EXPECT_EQ(lido.Det[2].Prod.cProd, "");
}

// Exercises the ICMS variant handling through complete documents, then the defaults of IPI, PIS
// and COFINS.
TEST(NFeXmlReader, VariantesDeICMSEDemaisImpostos) {
    auto icms = [](const std::string& grupos) {
        // Returned by value, because the document it comes from is a temporary that ends with this
        // statement.
        return Ler(Doc(kIde, Det("", "<ICMS>" + grupos + "</ICMS>"))).Det[0].Imposto.ICMS;
    };
    EXPECT_EQ(icms("<ICMS40><CST>41</CST></ICMS40>").CST, dfe::TCSTIcms::cst41);
    EXPECT_EQ(icms("<ICMSST><CST>41</CST></ICMSST>").CST, dfe::TCSTIcms::cstRep41);
    EXPECT_EQ(icms("<ICMSST><CST>60</CST></ICMSST>").CST, dfe::TCSTIcms::cstRep60);
    EXPECT_EQ(icms("<ICMSPart><CST>10</CST></ICMSPart>").CST, dfe::TCSTIcms::cstPart10);
    EXPECT_EQ(icms("<ICMSPart><CST>90</CST></ICMSPart>").CST, dfe::TCSTIcms::cstPart90);
    // Only 10 and 90 have a form of their own under ICMSPart, so 20 is left alone.
    EXPECT_EQ(icms("<ICMSPart><CST>20</CST></ICMSPart>").CST, dfe::TCSTIcms::cst20);
    const TICMS sn = icms("<ICMSSN102><CSOSN>400</CSOSN></ICMSSN102>");
    EXPECT_EQ(sn.CSOSN, dfe::TCSOSNIcms::csosn400);
    EXPECT_EQ(sn.CST, dfe::TCSTIcms::cstVazio);
    // The second variant has no vICMS and clears the 18.00 of the first.
    EXPECT_EQ(icms("<ICMS00><vICMS>18.00</vICMS></ICMS00><ICMS20><CST>20</CST></ICMS20>").vICMS,
              Currency());
    const TICMS ad = icms(
        "<ICMS61><pRedAdRem>0</pRedAdRem><motRedAdRem>9</motRedAdRem>"
        "<indDeduzDeson>1</indDeduzDeson></ICMS61>");
    // With a zero reduction the reason 9 is not read and the initial value remains. The next case
    // differs in the reduction of 1 and does take it.
    EXPECT_EQ(ad.motRedAdRem, TmotRedAdRem::motTranspColetivo);
    EXPECT_EQ(ad.indDeduzDeson, dfe::TIndicadorEx::tieSim);
    const TICMS ad2 = icms(
        "<ICMS61><pRedAdRem>1</pRedAdRem><motRedAdRem>9</motRedAdRem>"
        "<indDeduzDeson>true</indDeduzDeson></ICMS61>");
    EXPECT_EQ(ad2.motRedAdRem, TmotRedAdRem::motOutros);
    EXPECT_EQ(ad2.indDeduzDeson, dfe::TIndicadorEx::tieNenhum);

    // An imposto without any ICMS group leaves the origin at its initial value.
    EXPECT_EQ(Ler(Doc(kIde, Det(""))).Det[0].Imposto.ICMS.orig, dfe::TOrigemMercadoria::oeNacional);

    // The same header as kIde, as far as the read needs it, but with tpNF 0 for an incoming
    // document.
    const std::string entrada = "<cUF>35</cUF><tpAmb>2</tpAmb><tpNF>0</tpNF>";
    // The IPI group has neither IPITrib nor IPINT, so the CST can come only from the direction of
    // the document. The next check repeats it with the incoming header.
    EXPECT_EQ(Ler(Doc(kIde, Det("", "<IPI><cEnq>999</cEnq></IPI>"))).Det[0].Imposto.IPI.CST,
              TfisCstIpi::ipi03);
    EXPECT_EQ(Ler(Doc(entrada, Det("", "<IPI><cEnq>999</cEnq></IPI>"))).Det[0].Imposto.IPI.CST,
              TfisCstIpi::ipi53);
    const TImposto imp = Ler(Doc(kIde, Det("",
                                           "<PIS><PISNT><CST>07</CST></PISNT></PIS>"
                                           "<COFINS><COFINSAliq><vCOFINS>2</vCOFINS>"
                                           "</COFINSAliq></COFINS>")))
                             .Det[0]
                             .Imposto;
    EXPECT_EQ(imp.PIS.CST, dfe::TCSTPis::pis07);
    EXPECT_EQ(imp.PIS.vPIS, Currency());
    // COFINSAliq has no CST here; the empty code converts to cof01 and the read goes on to the
    // value.
    EXPECT_EQ(imp.COFINS.CST, dfe::TCSTCofins::cof01);
    EXPECT_EQ(imp.COFINS.vCOFINS, Currency(2));
}

// Covers the repeated groups of transport and the cane section.
TEST(NFeXmlReader, TransporteECana) {
    const TNFe n =
        Ler(Doc(kIde,
                "<transp><modFrete>1</modFrete><vol><qVol>2</qVol><lacres><nLacre>1</nLacre>"
                "</lacres><lacres><nLacre>2</nLacre></lacres><lacres><nLacre>3</nLacre></lacres>"
                "</vol><reboque><placa>AAA</placa></reboque></transp>"
                "<cana><qTotMes>1.5</qTotMes><forDia dia=\"3\"><qtde>2.5</qtde></forDia></cana>"));
    ASSERT_EQ(n.Transp.Vol.Count(), 1);
    EXPECT_EQ(n.Transp.Vol[0].qVol, 2);
    // The lacres elements stand directly under vol, one per seal, and three of them must give
    // three entries rather than the first alone.
    EXPECT_EQ(n.Transp.Vol[0].Lacres.Count(), 3);
    EXPECT_EQ(n.Transp.Reboque[0].placa, "AAA");
    EXPECT_EQ(n.Transp.modFrete, TfisModalidadeFrete::mfContaDestinatario);
    EXPECT_DOUBLE_EQ(n.cana.qTotMes, 1.5);
    ASSERT_EQ(n.cana.fordia.Count(), 1);
    // The day comes from the attribute of forDia, while the quantity is an element inside it.
    EXPECT_EQ(n.cana.fordia[0].dia, 3);
}

}  // namespace
}  // namespace nfe
