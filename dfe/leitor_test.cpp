/*
 * Checks the string-based reader on small texts held in the code: cutting out groups by level and
 * item, reading fields and attributes of the current group, and converting field texts to typed
 * values. A test either loads Arquivo and lets rExtrai fill Grupo, or sets Grupo directly when
 * only field reading matters. Odd but accepted inputs are pinned along with the regular ones.
 */
#include "dfe/leitor.h"

#include <gtest/gtest.h>

#include "platform/util/fdk_exception.h"

namespace dfe {
namespace {

using T = TFdkTipoCampo;
using platform::EncodeDate;
using platform::EncodeDateTime;

TEST(Leitor, ExtraiOItemPedidoDeCadaNivel) {
    TLeitor l;
    l.Arquivo =
        "<lote><det nItem=\"1\"><v>1</v></det><det "
        "nItem=\"2\"><v>2</v></det><det><v>3</v></det></lote>";
    // Items are counted by closing tags: one closing det is skipped, then the first opening after
    // it is taken, matched here through the blank after the name.
    EXPECT_EQ(l.rExtrai(1, "det", "", 2), "<det nItem=\"2\"><v>2</v></det>");
    EXPECT_EQ(l.Grupo, l.Nivel[1]);
    EXPECT_EQ(l.rCampo(T::tcInt, "v").AsInteger(), 2);
    EXPECT_EQ(l.rExtrai(1, "det", "", 3), "<det><v>3</v></det>");
    EXPECT_EQ(l.rExtrai(2, "v"), "<v>3</v>");
    EXPECT_EQ(l.Nivel[0], l.Arquivo);
    // Absent groups leave the levels alone.
    EXPECT_EQ(l.rExtrai(1, "det", "", 4), "");
    EXPECT_EQ(l.rExtrai(1, "nada"), "");
    EXPECT_EQ(l.Grupo, "");
    EXPECT_EQ(l.Nivel[1], "<det><v>3</v></det>");
    EXPECT_EQ(l.rExtrai(1, "Det"), "");  // tags keep their case
    // Attributes on the next line, as SAT devices write them.
    l.Arquivo =
        "<CFeCanc>\n  <infCFe\n    Id=\"CFe1\"\n    versao=\"0.06\">\n  </infCFe></CFeCanc>";
    EXPECT_EQ(l.rExtrai(1, "infCFe").substr(0, 8), "<infCFe\n");
    EXPECT_EQ(l.rAtributo("Id"), "CFe1");
    EXPECT_THROW(l.rExtrai(11, "det"), std::out_of_range);
}

TEST(Leitor, CamposSemCaixaComParadaEAtributos) {
    TLeitor l;
    l.Grupo =
        "<retorno><CSTAT>104</CSTAT><xMotivo>  Lote &amp; nota &#231; ok </xMotivo>"
        "<protNFe versao=\"4.00\"><cStat>100</cStat></protNFe><vNF>1.234,56</vNF>"
        "<dhRecbto>2024-05-06T10:20:30-03:00</dhRecbto><xObs tipo=\"a\">com "
        "atributo</xObs></retorno>";
    EXPECT_EQ(l.rCampo(T::tcStr, "XMOTIVO").AsString(), "Lote & nota ç ok");
    EXPECT_EQ(l.rCampo(T::tcEsp, "xmotivo").AsString(), "Lote &amp; nota &#231; ok");
    EXPECT_EQ(l.rCampo(T::tcStr, "cStat").AsString(), "104");
    l.Grupo = "<a><protNFe><cStat>100</cStat></protNFe><xMotivo>x</xMotivo></a>";
    // The stop tag begins at position 4, before cStat at 13, so the field counts as absent and the
    // protocol's status is not taken for the outer one.
    EXPECT_EQ(l.rCampo(T::tcStr, "cStat", "protNFe").AsString(), "");
    EXPECT_EQ(l.rCampo(T::tcStr, "xMotivo", "protNFe").AsString(), "");
    l.Grupo =
        "<a><cStat>100</cStat><protNFe/><vNF>1.234,56</vNF><xObs tipo=\"a\">com "
        "atributo</xObs></a>";
    // The stop tag is searched with its closing bracket, so a self-closed protNFe does not match;
    // the limit falls back to the field's own position and the field is read.
    EXPECT_EQ(l.rCampo(T::tcStr, "cStat", "protNFe").AsString(), "100");
    EXPECT_DOUBLE_EQ(l.rCampo(T::tcDe2, "vNF").AsDouble(), 1234.56);
    EXPECT_EQ(l.rCampo(T::tcStr, "xObs").AsString(), "com atributo");
    EXPECT_EQ(l.rCampo(T::tcStr, "ausente").AsString(), "");
    EXPECT_EQ(l.rCampo(T::tcInt, "ausente").AsInteger(), 0);

    l.Grupo =
        "<NFe><ide Id=\"errado\"/><infNFe versao=\"4.00\" Id = ' NFe123 '><x/></infNFe></NFe>";
    // The first Id belongs to ide, so the search restarts at infNFe. There a blank precedes the
    // equals sign, and only the second form tried, the name plus a blank, finds it.
    EXPECT_EQ(l.rAtributo("Id", "infNFe"), "NFe123 ");  // only leading blanks go
    EXPECT_EQ(l.rAtributo("Id"), "errado");
    EXPECT_EQ(l.rAtributo("versao="), "4.00");
    EXPECT_EQ(l.rAtributo(" "), "");
    EXPECT_EQ(l.rAtributo("nada", "infNFe"), "");
}

// Integers keep just the digits, hence 12 from "-12", and 5000000000 gives 0 where 32 bits cannot
// hold it. In "05/03/202414:07:09" the character after the year is a digit, so the hour starts at
// position 11 instead of 12.
TEST(Leitor, TiposDeCampo) {
    struct Caso {
        T tipo;
        const char* texto;
        double esperado;
    } casos[] = {
        {T::tcInt, "-12", 12},
        {T::tcInt, "", 0},
        {T::tcInt64, "5000000000", 5000000000.0},
        {T::tcInt, "5000000000", 0},
        {T::tcDe2, "1,234.5", 1234.5},
        {T::tcDe2, "abc", 0},
        {T::tcDat, "2024-03-05", EncodeDate(2024, 3, 5)},
        {T::tcDat, "", 0},
        {T::tcDatHor, "2024-03-05T14:07:09-03:00", EncodeDateTime(2024, 3, 5, 14, 7, 9)},
        {T::tcDatHor, "2024-03-05T14:07:xx", EncodeDateTime(2024, 3, 5, 14, 7, 0)},
        {T::tcDatHor, "05/03/2024 14:07:09", EncodeDateTime(2024, 3, 5, 14, 7, 9)},
        {T::tcDatHor, "05/03/202414:07:09", EncodeDateTime(2024, 3, 5, 14, 7, 9)},
        {T::tcDatHor, "2024-03-05", EncodeDate(2024, 3, 5)},
        {T::tcHor, "14:07:09", platform::EncodeTime(14, 7, 9)},
        {T::tcDatCFe, "20240305", EncodeDate(2024, 3, 5)},
        {T::tcHorCFe, "140709", platform::EncodeTime(14, 7, 9)},
        {T::tcDatVcto, "05/03/2024", EncodeDate(2024, 3, 5)},
        {T::tcDatHorCFe, "20240305140709", EncodeDateTime(2024, 3, 5, 14, 7, 9)},
        {T::tcDatBol, "05032024", EncodeDate(2024, 3, 5)},
    };
    for (const auto& c : casos) {
        TLeitor l;
        l.Grupo = std::string("<g><f>") + c.texto + "</f></g>";
        EXPECT_NEAR(l.rCampo(c.tipo, "f").AsDouble(), c.esperado, 1e-9) << c.texto;
    }
    TLeitor l;
    l.FloatIsIntString = true;
    l.Grupo = "<g><a>12345</a><b>5</b></g>";
    EXPECT_DOUBLE_EQ(l.rCampo(T::tcDe2, "a").AsDouble(), 123.45);
    EXPECT_DOUBLE_EQ(l.rCampo(T::tcDe3, "b").AsDouble(), 0.005);

    l.Grupo = "<g><d>2024-02-30</d><b>true</b></g>";
    // The text is well formed but the day does not exist: slicing succeeds and building the date
    // fails, hence ConvertError.
    EXPECT_THROW(l.rCampo(T::tcDat, "d"), platform::ConvertError);
    try {
        l.rCampo(T::tcBool, "b");
        FAIL();
    } catch (const platform::EFdkException& e) {
        // Converter has no branch for tcBool, so it reaches the default; the message carries the
        // tag in upper case although "b" was asked for.
        EXPECT_STREQ(e.what(), "Tag <B> com conteúdo inválido. true");
    }
}

}  // namespace
}  // namespace dfe
