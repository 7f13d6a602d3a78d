/*
 * Checks how CF-e text becomes a TCFe, first with fixed texts whose fields are asserted after
 * SetXMLString, then by comparing the two ways of reading. For the comparison Textos() supplies
 * the texts, Lido() flattens what one reading gave into a single string, and the results of LerXml
 * and LerXmlDoTexto must be equal for both TCFeR and TCFeCancR. The last test goes below the
 * readers to leitura::AbrirFonte and tells which source it chose by whether taking an item changes
 * the reader's Arquivo.
 */
#include "sat/model/cfe_r.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/util/dados_teste.h"
#include "platform/util/utf8.h"
#include "sat/model/arquivo_xml.h"
#include "sat/model/cfe.h"
#include "sat/model/cfe_canc.h"
#include "sat/model/cfe_canc_r.h"

namespace sat {
namespace {

// Expected amounts are raw ten-thousandths, so C(15000) is 1.5 and C(165) is 0.0165, and no
// floating-point rounding enters the comparison.
Currency C(int64_t decimilesimos) {
    return Currency::DeBruto(decimilesimos);
}

// An input text: its infCFe has versaoDadosEnt but no versao, and its ide has no nserieSAT. CEST
// and cAut are filled although a reading without versao skips them, so the next test needs to add
// only that attribute to see them appear.
const char* const kEntrada =
    "<CFe><infCFe versaoDadosEnt=\"0.08\"><ide><CNPJ>16716114000172</CNPJ>"
    "<signAC>AC</signAC><numeroCaixa>002</numeroCaixa></ide>"
    "<emit><CNPJ>14200166000166</CNPJ><IE>111111111111</IE><indRatISSQN>N</indRatISSQN></emit>"
    "<dest/><det nItem=\"1\"><prod><cProd>1</cProd><xProd>A</xProd><CEST>0202400</CEST>"
    "<CFOP>5102</CFOP><uCom>UN</uCom><qCom>1,5</qCom><vUnCom>2.345</vUnCom><indRegra>T</indRegra>"
    "</prod><imposto><PIS><PISAliq><CST>02</CST><vBC>1.00</vBC><pPIS>0.0165</pPIS></PISAliq></PIS>"
    "<PISST><vBC>3.00</vBC><pPIS>0.0100</pPIS></PISST></imposto></det>"
    "<det nItem=\"2\"><prod><cProd>2</cProd></prod></det>"
    "<total/><pgto><MP><cMP>17</cMP><vMP>5.00</vMP><cAut>99</cAut></MP></pgto></infCFe></CFe>";

TEST(CFeLeitura, TextoDeEntradaLidoSobreODocumento) {
    TCFe cfe;
    cfe.Emit.xNome = "Mantido";
    cfe.ide.cUF = 35;
    cfe.SetXMLString(kEntrada);
    EXPECT_EQ(cfe.ide.tpAmb, dfe::TFdkTipoAmbiente::taProducao);  // no tpAmb in the text
    // A field missing from the text is not treated alike everywhere: cUF loses its 35 because ide
    // is read with the absent number as 0, while the emitter's xNome on the next line stays.
    EXPECT_EQ(cfe.ide.cUF, 0);
    EXPECT_EQ(cfe.Emit.xNome, "Mantido");
    EXPECT_EQ(cfe.Emit.indRatISSQN, dfe::TindRatISSQN::irNao);
    EXPECT_EQ(cfe.infCFe.versaoDadosEnt, kVersao008);
    ASSERT_EQ(cfe.Det.Count(), 2);
    EXPECT_EQ(cfe.Det[0].nItem, 1);
    EXPECT_EQ(cfe.Det[1].nItem, 2);
    const auto& p = cfe.Det[0].Prod;
    EXPECT_EQ(p.qCom, C(15000));    // "," read as the decimal point
    EXPECT_EQ(p.vUnCom, C(23450));  // exactly, as fixed point
    EXPECT_TRUE(p.EhCombustivel);
    // versao (not versaoDadosEnt) keys the reading rules: 0 here.
    EXPECT_EQ(p.CEST, "");
    EXPECT_EQ(cfe.Pagto[0].cAut, "");
    EXPECT_EQ(cfe.Pagto[0].cMP, dfe::TCodigoMP::mpPagamentoInstantaneo);
    const auto& imp = cfe.Det[0].Imposto;
    EXPECT_EQ(imp.PIS.CST, dfe::TCSTPis::pis02);
    EXPECT_EQ(imp.PIS.pPIS, C(165));
    EXPECT_EQ(imp.PISST.vBc, C(30000));
    EXPECT_EQ(imp.PISST.pPis, C(100));

    // Read again without clearing: the lists grow.
    cfe.SetXMLString(kEntrada);
    // Each reading appends its two items and one payment, so a caller that wants only the new sale
    // has to clear the document first.
    EXPECT_EQ(cfe.Det.Count(), 4);
    EXPECT_EQ(cfe.Pagto.Count(), 2);
}

TEST(CFeLeitura, VersaoDoDocumentoLigaCESTECAut) {
    std::string texto = kEntrada;
    // A length of 0 makes replace a pure insertion: infCFe gets versao 0.09 in front of its
    // versaoDadosEnt 0.08. Nothing else differs from the text above, so CEST and cAut can appear
    // only through versao.
    texto.replace(texto.find("versaoDadosEnt"), 0, "versao=\"0.09\" ");
    TCFe cfe;
    cfe.SetXMLString(texto);
    EXPECT_EQ(cfe.Det[0].Prod.CEST, "0202400");
    EXPECT_EQ(cfe.Pagto[0].cAut, "99");
}

TEST(CFeLeitura, CompletoComApostrofosSubstituiODocumento) {
    TCFe cfe;
    // An emitter name and an item that must both disappear: if the complete text were read over
    // them, Det would end with 2 items and not 1.
    cfe.Emit.xNome = "Outro";
    cfe.Det.New();
    cfe.SetXMLString(
        "<CFe><infCFe Id='CFe35210814200166000166599000238700000482452078' versao='0.08' "
        "versaoSB='030014'><ide><nserieSAT>900023870</nserieSAT><dEmi>20210812</dEmi>"
        "<hEmi>154540</hEmi><tpAmb>1</tpAmb></ide><det nItem='7'><prod><cProd>1</cProd></prod>"
        "</det><total><vCFe>3.40</vCFe></total><det nItem='8'></det></infCFe></CFe>");
    // Id loses its CFe prefix and keeps the 44 digits; versaoSB goes through a number, so 030014
    // comes out as 30014.
    EXPECT_EQ(cfe.infCFe.ID, "35210814200166000166599000238700000482452078");
    EXPECT_EQ(cfe.infCFe.versao, kVersao008);
    EXPECT_EQ(cfe.infCFe.versaoSB, 30014);
    EXPECT_EQ(cfe.Emit.xNome, "");
    EXPECT_EQ(cfe.ide.tpAmb, dfe::TFdkTipoAmbiente::taProducao);
    EXPECT_EQ(cfe.ide.dhEmi, platform::EncodeDateTime(2021, 8, 12, 15, 45, 40));
    ASSERT_EQ(cfe.Det.Count(), 1);  // the item after total is not read
    EXPECT_EQ(cfe.Det[0].nItem, 7);
    EXPECT_EQ(cfe.Total.vCFe, C(34000));
}

TEST(CFeLeitura, NumeroDeItemOuDataInvalidosLevantam) {
    using namespace std::string_literals;
    // The first three texts fail on the item number um, on month 13 with day 32, and on hour 25
    // with minute 60. The s suffix matters for the last one, which has a NUL byte in the middle:
    // built from a plain character pointer, the string would stop there.
    for (const std::string& texto :
         {"<CFe><infCFe><det nItem=\"um\"></det><total/></infCFe></CFe>"s,
          "<CFe><infCFe><ide><nserieSAT>1</nserieSAT><dEmi>20211332</dEmi></ide></infCFe></CFe>"s,
          "<CFe><infCFe><ide><hEmi>256000</hEmi></ide></infCFe></CFe>"s,
          // Tags that do not close (found by fuzzing): read by text, the number
          // would be one the writer cannot write back.
          "<CFe><infCFe><ide><nserieSAT>1</nserieSAT><nCFe>000048</fCFe></ide></infCFe></CFe>"s,
          // No element at all around a signature's fields and an item (found
          // by fuzzing): its CF-e would be written with an empty item number.
          ">i</SIGNATUREVALUE>F</DigestValue><X509Certificate>IDversao=\0'1\"<det nItem=\"1\"@"
          "<total</X509Certificate>"s}) {
        TCFe cfe;
        EXPECT_ANY_THROW(cfe.SetXMLString(texto)) << texto;
        // The text is stored only once its reading has succeeded, so a refusal leaves the empty
        // original of a new document.
        EXPECT_EQ(cfe.XMLOriginal(), "") << texto;
    }
}

// A document's bytes that are not UTF-8 (a point of sale's 8-bit code page)
// become UTF-8 text in the model; XMLOriginal keeps the bytes.
TEST(CFeLeitura, TextoEmCodigoDePagina8Bits) {
    // Byte E9 is é in both Latin-1 and Windows-1252, but 80 is the euro sign only in the latter,
    // so the pair tells the two code pages apart. Neither byte is valid UTF-8 where it stands.
    const std::string texto =
        "<CFe><infCFe><dest><xNome>Jos\xE9 \x80</xNome></dest></infCFe></CFe>";
    TCFe cfe;
    cfe.SetXMLString(texto);
    EXPECT_EQ(cfe.Dest.xNome, "José €");
    EXPECT_EQ(cfe.XMLOriginal(), texto);
}

// Well-formed and small enough to be read from its tree. The self-closed vDesc inside prod does
// not prevent that, unlike the self-closed dest of the input text, which the last test expects to
// go by the text.
const char* const kCompleto =
    "<CFe><infCFe versao=\"0.08\"><ide><nserieSAT>1</nserieSAT></ide><det nItem=\"1\"><prod>"
    "<vDesc/></prod></det><total></total></infCFe></CFe>";

// What a reading gave: both written forms and the fields they leave out;
// a refusal gives its message.
template <typename Documento, typename Leitor>
std::string Lido(const std::string& texto, bool pelaArvore) {
    Documento doc;
    Leitor r(doc);
    // The reader is given its text directly here, without SetXMLString, so a UTF-8 declaration has
    // to be removed first. A Latin-1 declaration stays in and takes part in the comparison.
    r.Leitor.Arquivo = platform::DeclaraUTF8(texto) ? arquivo::SemDeclaracao(texto) : texto;
    try {
        pelaArvore ? r.LerXml() : r.LerXmlDoTexto();
    } catch (const std::exception& e) {
        return std::string("recusado: ") + e.what();
    }
    std::string r1 = doc.GerarXML(false) + "\n" + doc.GerarXML(true) + "\n" + doc.infCFe.ID;
    // The branch is discarded for TCFeCanc, which therefore needs none of these members for the
    // template to compile.
    if constexpr (std::is_same_v<Documento, TCFe>) {
        for (int i = 0; i < doc.Det.Count(); ++i)
            r1 += "\n" + std::to_string(doc.Det[i].Prod.EhCombustivel);
        r1 += "\n" + doc.signature.URI + "\n" + std::to_string(doc.obsFisco.Count());
    }
    return r1;
}

// The texts the readers meet: the samples, the fuzzing corpus, and the
// shapes the text reader tolerates.
std::vector<std::pair<std::string, std::string>> Textos() {
    std::vector<std::pair<std::string, std::string>> r;
    for (const char* pasta : {"sat", "../fuzz/corpus/leitor_cfe"})
        for (const auto& e :
             std::filesystem::directory_iterator(platform::teste::CaminhoDados(pasta)))
            r.emplace_back(
                e.path().filename().string(),
                platform::teste::LerDados(std::string(pasta) + "/" + e.path().filename().string()));
    const std::string venda = platform::teste::LerDados("sat/cfe-sat-0.08.xml");
    // A long sale: the sample's item repeated with every number.
    std::string longa = venda;
    const size_t ini = longa.find("<det nItem=\"1\">"), fim = longa.find("</det>") + 6;
    const std::string item = longa.substr(ini, fim - ini);
    for (int i = 2; i <= 60; ++i) {
        std::string outro = item;
        // Position 11 is the opening quote after the equals sign and 3 covers the quoted 1, so
        // only the number changes. Inserting before the first total keeps the items in rising
        // order and ahead of the tag that ends them.
        outro.replace(11, 3, "\"" + std::to_string(i) + "\"");
        longa.insert(longa.find("<total"), outro);
    }
    r.emplace_back("venda longa", longa);
    r.emplace_back("entrada", kEntrada);
    std::string comBrancos = kEntrada;
    for (size_t p = 0; (p = comBrancos.find("><", p)) != std::string::npos; p += 4)
        comBrancos.replace(p, 2, ">\n  <");
    r.emplace_back("entrada com brancos", comBrancos);
    r.emplace_back("referências e caixa",
                   "<CFe><infCFe Id=\" CFe3521\" versao=\"0.08\"><ide><nserieSAT>9</nserieSAT>"
                   "<CNPJ> 16716114000172 </CNPJ></ide><dest><CPF>123</CPF>"
                   "<xNome>A &amp; B &#233; &lt;C&gt;</xNome></dest>"
                   "<det nItem=\"1\"><prod><XPROD>Caixa</XPROD><vDesc/><qCom a=\"1\">2.5</qCom>"
                   "<CFOP>51&amp;02</CFOP></prod><infAdProd> x </infAdProd></det><total><VCFE>1,50"
                   "</VCFE></total><infAdic><infCpl>fim</infCpl></infAdic>"
                   "<obsFisco xCampo=\"a&amp;b\"><xTexto>t</xTexto></obsFisco>"
                   "<obsFisco xCampo=\"2\"><xTexto>u</xTexto></obsFisco></infCFe>"
                   "<Signature><SignedInfo><Reference URI=\"#CFe3521\"><DigestValue>d</DigestValue>"
                   "</Reference></SignedInfo></Signature></CFe>");
    r.emplace_back("prefixos",
                   "<CFe><infCFe versao=\"0.08\"><ide><nserieSAT>9</nserieSAT></ide></infCFe>"
                   "<ds:Signature xmlns:ds=\"urn:x\"><ds:Reference URI=\"#a\"/>"
                   "<ds:DigestValue>d</ds:DigestValue></ds:Signature></CFe>");
    r.emplace_back(
        "itens sem total",
        "<CFe><infCFe><det nItem=\"1\"><prod><cProd>1</cProd></prod></det></infCFe></CFe>");
    r.emplace_back("item sem número",
                   "<CFe><infCFe><det><prod><cProd>1</cProd></prod></det><det nItem=\"2\"/>"
                   "<total/></infCFe></CFe>");
    // Item tags that a plain search for det followed by nItem would miss or misread: blanks around
    // the equals sign, another attribute first, a reference inside the number. totalizador begins
    // like total without being it, and an item follows it.
    r.emplace_back(
        "itens escritos de outro modo",
        "<CFe><infCFe><det nItem = \"1\"><prod><cProd>1</cProd></prod></det>"
        "<det x=\"1\" nItem=\"2\"><prod><cProd>2</cProd></prod></det>"
        "<det nItem=\"3&amp;\"/><totalizador/><det nItem=\"4\"/><total/></infCFe></CFe>");
    r.emplace_back("número de item com referência",
                   "<CFe><infCFe><det nItem=\"&#49;\"><prod><cProd>1</cProd></prod></det>"
                   "<total></total></infCFe></CFe>");
    r.emplace_back("referências em números e dígitos",
                   "<CFe><infCFe><emit><CNPJ>&quot;1&apos;2&gt;</CNPJ></emit><total><vCFe>&#49;0.00"
                   "</vCFe></total></infCFe></CFe>");
    r.emplace_back("brancos em atributos",
                   "<CFe><infCFe Id=\"CFe\t1\" versao=\"0.08\"><obsFisco xCampo=\"a\nb\">"
                   "<xTexto>t</xTexto></obsFisco></infCFe></CFe>");
    // Found by comparing the readers on mutated samples.
    r.emplace_back("campo com elemento dentro",
                   "<CFe><infCFe><ide><nserieSAT>1</nserieSAT><signAC>a<IE>1</IE>b</signAC></ide>"
                   "</infCFe></CFe>");
    r.emplace_back("entrada com campo com elemento dentro",
                   "<CFe><infCFe><dest><xNome>a<b>c</b></xNome></dest></infCFe></CFe>");
    // The name starts with versao and ends in versaoDadosEnt, yet is neither attribute; a search
    // by substring would find both.
    r.emplace_back("nome de atributo emendado",
                   "<CFe><infCFe versaoversaoDadosEnt=\"0.07\"><ide><nserieSAT>1</nserieSAT></ide>"
                   "</infCFe></CFe>");
    r.emplace_back("atributo ausente citado no texto",
                   "<CFe><infCFe><dest><xNome>Id \"7\"</xNome></dest></infCFe></CFe>");
    r.emplace_back("fechamento com branco",
                   "<CFe><infCFe><total><vCFe>1.00</vCFe ></total></infCFe></CFe>");
    // Read by the text alone, which keeps what the tree would change.
    r.emplace_back(
        "comentário e CDATA",
        "<CFe><infCFe><dest><xNome><![CDATA[A]]><!-- x --></xNome></dest></infCFe></CFe>");
    r.emplace_back("quebras CRLF",
                   "<CFe><infCFe><infAdic><infCpl>a\r\nb</infCpl></infAdic>"
                   "</infCFe></CFe>");
    r.emplace_back("declaração Latin-1",
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><CFe><infCFe><dest><xNome>é"
                   "</xNome></dest></infCFe></CFe>");
    r.emplace_back("menor e e-comercial soltos",
                   "<CFe><infCFe><dest><xNome>A < B & C</xNome></dest></infCFe></CFe>");
    r.emplace_back("marcação que não fecha", "<CFe><infCFe><dest><xNome>A</dest></infCFe></CFe>");
    return r;
}

// The parse tree reads every text exactly as the text reader does, refusals
// included.
TEST(CFeLeitura, ArvoreLeComoOTexto) {
    for (const auto& [nome, texto] : Textos()) {
        // The second pair of parentheses is needed: the macro would otherwise split its arguments
        // at the comma between the template arguments. Sale texts go through the cancellation
        // reader as well, since a refusal there must match too.
        EXPECT_EQ((Lido<TCFe, TCFeR>(texto, true)), (Lido<TCFe, TCFeR>(texto, false))) << nome;
        EXPECT_EQ((Lido<TCFeCanc, TCFeCancR>(texto, true)),
                  (Lido<TCFeCanc, TCFeCancR>(texto, false)))
            << nome;
    }
}

// A well-formed text is read from its tree: the text reader's item cutting
// leaves the reader's text alone.
TEST(CFeLeitura, TextoBemFormadoLidoPelaArvore) {
    // The flag says whether the tree is expected. The last four go by the text for different
    // reasons: a self-closed dest, a comment after the root, a bare ampersand, and 5 MiB of
    // trailing blanks, which leave the text well-formed but too large.
    for (const auto& [texto, arvore] : std::vector<std::pair<std::string, bool>>{
             {kCompleto, true},
             {kEntrada, false},  // <dest/>
             {std::string(kCompleto) + "<!-- -->", false},
             {"<CFe><det nItem=\"1\">&</det><total/></CFe>", false},
             {std::string(kCompleto) + std::string(5u << 20, ' '), false}}) {  // too large
        dfe::TLeitor l;
        l.Arquivo = arquivo::SemDeclaracao(texto);
        auto fonte = leitura::AbrirFonte(l);
        std::string numero;
        ASSERT_TRUE(fonte->ProximoItem(numero)) << texto.substr(0, 200);
        EXPECT_EQ(numero, "1");
        // ProximoItem must have run before this comparison, since cutting the item out is what
        // alters Arquivo when the text is the source.
        EXPECT_EQ(l.Arquivo == arquivo::SemDeclaracao(texto), arvore) << texto.substr(0, 200);
    }
}

}  // namespace
}  // namespace sat
