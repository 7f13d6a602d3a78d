/*
 * Checks the generator by comparing the exact text it writes and the exact alert lines it
 * collects. A table runs one field per fresh generator, and further tests cover the options,
 * nested groups, alert formats, CNPJ or CPF numbers and the text filter. The last test hands the
 * generated text to the reader and compares the values that come back. Group tests depend on the
 * order of calls, because the path and the indentation level carry over from one call to the next.
 */
#include "dfe/gerador.h"

#include <gtest/gtest.h>

#include "dfe/campo_valor.h"
#include "dfe/casos_cnpj_cpf_teste.h"
#include "dfe/leitor.h"
#include "platform/util/data_hora.h"

namespace dfe {
namespace {

using T = TFdkTipoCampo;
using platform::Currency;
using platform::EncodeDate;
using platform::EncodeDateTime;

// One field call and its result. The limits are the caller's, before the generator widens them for
// a decimal separator, and the alert is the bare message without the path, ID and tag around it.
struct CasoCampo {
    const char* nome;
    T tipo;
    int min, max, ocorrencias;
    Variant valor;
    const char* xml;     // what the field writes
    const char* alerta;  // the message of the one alert, or "" for none
};

// Some rows need arithmetic. DeBruto(12350) is 1.2350, which rounds to 1.24 and alerts because a
// third decimal is lost. A minimum of 5 becomes 6 with the separator, so 5 is padded to "005.00".
// 5000000000 does not fit 32 bits, so tcInt writes 0 while tcInt64 keeps it. "ação" passes a
// maximum of 4 because its four characters are counted, not its six bytes. A time of midnight
// counts as empty, so the optional field disappears.
const CasoCampo kCasos[] = {
    {"decimal opcional zero", T::tcDe2, 1, 15, 0, 0.0, "", ""},
    {"decimal obrigatorio zero", T::tcDe2, 1, 15, 1, 0.0, "<v>0.00</v>", ""},
    {"decimal dez", T::tcDe2, 1, 15, 1, 10, "<v>10.00</v>", ""},
    {"decimal meio para longe do zero", T::tcDe2, 1, 15, 1, 1.005, "<v>1.01</v>",
     "Numero máximo de casas decimais permitidas 2"},
    {"decimal negativo", T::tcDe2, 1, 15, 1, -1.005, "<v>-1.01</v>",
     "Numero máximo de casas decimais permitidas 2"},
    {"currency arredonda", T::tcDe2, 1, 15, 1, Currency::DeBruto(12350), "<v>1.24</v>",
     "Numero máximo de casas decimais permitidas 2"},
    {"decimal preenchido ao minimo com o separador", T::tcDe2, 5, 5, 1, 5, "<v>005.00</v>", ""},
    {"duas casas de um double", T::tcDe2, 1, 15, 1, 84.90, "<v>84.90</v>", ""},
    {"texto sem caracteres de controle", T::tcStr, 1, 60, 1,
     std::string("a\x01"
                 "b\x7F"
                 "c\xEF\xBF\xBE"),
     "<v>abc</v>", ""},
    {"currency com dez casas", T::tcDe10, 1, 15, 1, Currency::DeBruto(12345), "<v>1.2345000000</v>",
     ""},
    {"decimal no limite conta o separador", T::tcDe2, 1, 15, 1, 1234567890123.5,
     "<v>1234567890123.50</v>", ""},
    {"decimal acima do limite", T::tcDe2, 1, 5, 1, 123456.5, "<v>123456.50</v>",
     "Tamanho maior que o máximo permitido [123456,5]"},
    {"decimal que nao eh numero", T::tcDe2, 1, 15, 1, "abc", "<v>0.00</v>", ""},
    {"decimal que nao eh numero opcional", T::tcDe2, 1, 15, 0, "abc", "", ""},
    {"decimal de texto", T::tcDe3, 1, 15, 1, "2,5", "<v>2.500</v>", ""},
    {"inteiro opcional zero", T::tcInt, 1, 9, 0, 0, "", ""},
    {"inteiro obrigatorio zero", T::tcInt, 1, 9, 1, 0, "<v>0</v>", ""},
    {"inteiro preenchido ao minimo", T::tcInt, 2, 2, 1, 5, "<v>05</v>", ""},
    {"inteiro que nao converte", T::tcInt, 1, 9, 1, "x", "<v>0</v>", ""},
    {"inteiro fora de 32 bits", T::tcInt, 1, 12, 1, int64_t{5000000000}, "<v>0</v>", ""},
    {"inteiro de 64 bits", T::tcInt64, 1, 12, 1, int64_t{5000000000}, "<v>5000000000</v>", ""},
    {"texto obrigatorio vazio", T::tcStr, 0, 60, 1, "", "<v/>", ""},
    {"texto opcional vazio", T::tcStr, 0, 60, 0, "   ", "", ""},
    {"texto obrigatorio vazio com minimo", T::tcStr, 1, 60, 1, "", "<v/>",
     "Nenhum valor informado"},
    {"texto maior que o maximo", T::tcStr, 1, 10, 1, "123456789012345", "<v>123456789012345</v>",
     "Tamanho maior que o máximo permitido [123456789012345]"},
    {"texto menor que o minimo", T::tcStr, 3, 10, 1, "ab", "<v>ab</v>",
     "Tamanho menor que o mínimo permitido [ab]"},
    {"um caractere tambem alerta minimo", T::tcStr, 2, 10, 1, "a", "<v>a</v>",
     "Tamanho menor que o mínimo permitido [a]"},
    {"decimal de uma casa", T::tcDe1, 1, 15, 1, 2.25, "<v>2.3</v>",
     "Numero máximo de casas decimais permitidas 1"},
    {"de7 sem forma de texto", T::tcDe7, 0, 15, 1, 1.5, "<v></v>", ""},
    {"texto conta caracteres e nao bytes", T::tcStr, 1, 4, 1, "ação", "<v>acao</v>", ""},
    {"texto aparado", T::tcStr, 1, 10, 1, "  ab  ", "<v>ab</v>", ""},
    {"texto original nao aparado", T::tcStrOrig, 1, 10, 1, " ab", "<v>ab</v>", ""},
    {"texto filtrado", T::tcStr, 1, 60, 1, "a  b & <c>", "<v>a b &amp; &lt;c&gt;</v>", ""},
    {"numero em texto", T::tcNumStr, 5, 5, 1, "12", "<v>00012</v>", ""},
    {"especial com letra", T::tcEsp, 1, 10, 1, "12a", "<v>12a</v>", "Conteúdo inválido"},
    {"especial so digitos", T::tcEsp, 1, 10, 1, "0123", "<v>0123</v>", ""},
    {"data", T::tcDat, 10, 10, 1, EncodeDate(2024, 3, 5), "<v>2024-03-05</v>", ""},
    {"data vazia obrigatoria", T::tcDat, 10, 10, 1, 0.0, "<v/>", "Nenhum valor informado"},
    {"data vazia opcional", T::tcDat, 10, 10, 0, 0.0, "", ""},
    {"data e hora", T::tcDatHor, 19, 19, 1, EncodeDateTime(2024, 3, 5, 14, 7, 9),
     "<v>2024-03-05T14:07:09</v>", ""},
    {"data e hora CF-e", T::tcDatHorCFe, 14, 14, 1, EncodeDateTime(2024, 3, 5, 14, 7, 9),
     "<v>20240305140709</v>", ""},
    {"data CF-e", T::tcDatCFe, 8, 8, 1, EncodeDate(2024, 3, 5), "<v>20240305</v>", ""},
    {"vencimento", T::tcDatVcto, 10, 10, 1, EncodeDate(2024, 3, 5), "<v>05/03/2024</v>", ""},
    {"hora", T::tcHor, 8, 8, 1, platform::EncodeTime(9, 8, 7), "<v>09:08:07</v>", ""},
    {"hora CF-e", T::tcHorCFe, 6, 6, 1, EncodeDateTime(2024, 3, 5, 9, 8, 7), "<v>090807</v>", ""},
    {"hora meia-noite opcional", T::tcHor, 8, 8, 0, EncodeDate(2024, 3, 5), "", ""},
    {"booleano em texto", T::tcBoolStr, 4, 5, 1, true, "<v>true</v>", ""},
    {"ocorrencia negativa", T::tcStr, 1, 10, -1, "nunca", "", ""},
};

TEST(Gerador, TabelaDeCampos) {
    for (const auto& c : kCasos) {
        // A new generator per row keeps the text and alerts of one row out of the next.
        TGerador g;
        g.wCampo(c.tipo, "X01", "v", c.min, c.max, c.ocorrencias, c.valor, "Valor");
        EXPECT_EQ(g.ArquivoFormatoXML, c.xml) << c.nome;
        if (*c.alerta) {
            // Stops the test here if the count is wrong, since the next check indexes the list.
            ASSERT_EQ(g.ListaDeAlertas.size(), 1u) << c.nome;
            // No group is open, so the path between "TAG:" and " ID:" is empty.
            EXPECT_EQ(g.ListaDeAlertas[0], std::string("TAG: ID:X01/v(Valor) - ") + c.alerta + ".")
                << c.nome;
        } else {
            // The message is built just when the check fails, and then the list has a first entry
            // to show.
            EXPECT_TRUE(g.ListaDeAlertas.empty()) << c.nome << ": " << g.ListaDeAlertas[0];
        }
    }
}

// Binary rounding is no excess: every value given with N decimals passes at N.
TEST(Gerador, CasasDecimaisContadasNoTextoMaisCurto) {
    // Covers 0.01 to 999.99 with two decimals and 0.0001 to 9.9999 with four. Many of these have
    // no exact binary form, so a check on the binary digits would report decimals nobody gave.
    // ASSERT stops at the first failure instead of printing thousands.
    for (int i = 1; i <= 99999; ++i) {
        ASSERT_FALSE(campo::DecimaisAlemDe(i / 100.0, 2)) << i;
        ASSERT_FALSE(campo::DecimaisAlemDe(i / 10000.0, 4)) << i;
    }
    EXPECT_TRUE(campo::DecimaisAlemDe(84.901, 2));
    EXPECT_TRUE(campo::DecimaisAlemDe(0.00001, 4));
}

TEST(Gerador, OpcoesMudamAEscrita) {
    TGerador g;
    g.Opcoes.TagVaziaNoFormatoResumido = false;
    g.Opcoes.SuprimirDecimais = true;
    g.Opcoes.DecimalChar = ',';
    g.Opcoes.RetirarAcentos = false;
    g.Prefixo = "ns:";
    g.wCampo(T::tcStr, "A", "x", 0, 9, 1, "");
    // With decimals suppressed the limits are not widened, so "10" fills the maximum of 2 exactly.
    g.wCampo(T::tcDe2, "B", "y", 1, 2, 1, 10);     // whole: no decimals, no size alert
    // A fraction is not cut off: 10.5 still gets both decimals, with the configured comma.
    g.wCampo(T::tcDe2, "C", "z", 1, 15, 1, 10.5);  // not whole
    // The blanks around the attribute are trimmed and one is put back, so the tag reads "w a=...".
    g.wCampo(T::tcStr, "D", "w", 1, 15, 1, "Ação", "", true, "  a=\"1\" ");
    EXPECT_EQ(g.ArquivoFormatoXML,
              "<ns:x></ns:x><ns:y>10</ns:y><ns:z>10,50</ns:z><ns:w a=\"1\">Ação</ns:w>");
    EXPECT_TRUE(g.ListaDeAlertas.empty());

    TGerador v;
    v.Opcoes.SomenteValidar = true;
    // The required value is missing, so the check has something to report while the text stays
    // empty.
    v.wCampo(T::tcStr, "A", "x", 1, 9, 1, "");
    EXPECT_EQ(v.ArquivoFormatoXML, "");
    EXPECT_EQ(v.ListaDeAlertas.size(), 1u);
}

TEST(Gerador, DataQueNaoEhDataFalha) {
    TGerador g;
    // An unreadable date is not turned into an alert or an empty field, unlike text given to a
    // decimal or integer field.
    EXPECT_THROW(g.wCampo(T::tcDat, "A", "d", 10, 10, 1, "amanhã"), platform::ConvertError);
}

TEST(Gerador, GruposFormamOCaminhoDosAlertasEAIndentacao) {
    TGerador g;
    g.Opcoes.IdentarXML = true;
    g.wGrupo("infNFe Id=\"NFe1\"", "A01");
    g.wGrupo("det nItem=\"1\"", "H01");
    g.wGrupo("prod", "I01");
    // Three groups are open, so the element is indented by three levels of three blanks. It is
    // empty but required, which yields the first alert.
    g.wCampo(T::tcStr, "I02", "cProd", 1, 60, 1, "", "Código");
    g.wGrupo("/prod");
    g.wGrupo("/det");
    // Written after "/prod" and "/det", so its alert shows whether both left the path. The closing
    // "/det" has no attribute and must still remove the entry opened with nItem.
    g.wCampo(T::tcStr, "W01", "total", 1, 60, 1, "");
    g.wGrupo("/infNFe");
    ASSERT_EQ(g.ListaDeAlertas.size(), 2u);
    EXPECT_EQ(g.ListaDeAlertas[0],
              "TAG:<infNFe Id=\"NFe1\"><det nItem=\"1\"><prod> ID:I02/cProd(Código) - Nenhum valor "
              "informado.");
    // The empty brackets come from the missing description; the format keeps its fixed characters.
    EXPECT_EQ(g.ListaDeAlertas[1],
              "TAG:<infNFe Id=\"NFe1\"> ID:W01/total() - Nenhum valor informado.");
    // Closing groups does not restore an earlier ID, so the last one opened remains.
    EXPECT_EQ(g.IDNivel, "I01");
    EXPECT_EQ(g.ArquivoFormatoXML,
              "<infNFe Id=\"NFe1\">\r\n"
              "   <det nItem=\"1\">\r\n"
              "      <prod>\r\n"
              "         <cProd/>\r\n"
              "      </prod>\r\n"
              "   </det>\r\n"
              "   <total/>\r\n"
              "</infNFe>\r\n");
    // Each opening above has its closing, so the level returns to where it began.
    EXPECT_EQ(g.Opcoes.NivelIdentacao, 0);
}

TEST(Gerador, FormatoDoAlertaTrocaTodasAsMarcas) {
    TGerador g;
    // %ID% stands twice because a replacement that stopped at the first match would pass with the
    // default format.
    g.Opcoes.FormatoAlerta = "%ID%|%ID%|%TAG%|%DESCRICAO%|%MSG%|%TAGNIVEL%";
    g.wGrupo("a");
    g.wAlerta("X", "t", "  d  ", "m");
    // A blank message must add nothing, hence the single line expected below.
    g.wAlerta("X", "t", "d", "   ");
    ASSERT_EQ(g.ListaDeAlertas.size(), 1u);
    EXPECT_EQ(g.ListaDeAlertas[0], "X|X|t|d|m|<a>");
}

TEST(Gerador, CnpjOuCpf) {
    for (const auto& c : teste::CasosCNPJCPF()) {
        TGerador g;
        g.wCampoCNPJCPF("C1", "C2", c.numero, c.obrigatorio, c.preenche);
        EXPECT_EQ(g.ArquivoFormatoXML, c.xml) << c.numero;
        // Compares the whole list, so an extra alert fails as well as a missing one.
        EXPECT_EQ(g.ListaDeAlertas, teste::AlertasCom("TAG: ID:", c)) << c.numero;
    }
}

TEST(Gerador, FiltroDeTexto) {
    using fisAuxiliar::FiltrarTextoXML;
    // Covers four steps at once: accents go, quotes become entities, the inner run of blanks
    // shrinks to one and the outer blanks are trimmed.
    EXPECT_EQ(FiltrarTextoXML(true, "  São   \"João\" d'Ávila  "),
              "Sao &quot;Joao&quot; d&#39;Avila");
    // "\r\n" counts as one break, and a lone "\r" or "\n" as one each, so three breaks give three
    // semicolons.
    EXPECT_EQ(FiltrarTextoXML(true, "linha1\r\nlinha2\rlinha3\n", true, true, ";"),
              "linha1;linha2;linha3;");
    // With an empty replacement "b" and "c" join, while the two blanks stay because collapsing is
    // off.
    EXPECT_EQ(FiltrarTextoXML(false, "a  b\r\nc", false, true, ""), "a  bc");
    EXPECT_EQ(FiltrarTextoXML(false, "a\nb", false, false), "a\nb");
    // Starting at position 3 passes over the "b" at 2, and the result still counts from the start
    // of the text.
    EXPECT_EQ(fisAuxiliar::RetornarPosEx("b", "abcb", 3), 4);
    EXPECT_EQ(fisAuxiliar::RetornarPosEx("x", "abcb", 1), 0);
}

// What the generator writes, the reader reads back.
TEST(Gerador, LeitorLeDeVoltaOQueFoiEscrito) {
    TGerador g;
    g.wGrupo("grupo");
    g.wCampo(T::tcStr, "1", "xNome", 1, 60, 1, "Tom & Jerry <Ltda>");
    g.wCampo(T::tcInt, "2", "nNF", 1, 9, 1, 123);
    g.wCampo(T::tcDe2, "3", "vNF", 1, 15, 1, 1234.5);
    g.wCampo(T::tcDatHor, "4", "dhEmi", 19, 19, 1, EncodeDateTime(2024, 3, 5, 14, 7, 9));
    g.wCampo(T::tcDatCFe, "5", "dEmi", 8, 8, 1, EncodeDate(2024, 3, 5));
    g.wCampo(T::tcHorCFe, "6", "hEmi", 6, 6, 1, EncodeDateTime(2024, 3, 5, 14, 7, 9));
    g.wCampoCNPJCPF("7", "8", "11222333000181");
    g.wGrupo("/grupo");
    TLeitor l;
    l.Arquivo = g.ArquivoFormatoXML;
    // The reads below rely on this group having been found, so the test ends here if it was not.
    ASSERT_FALSE(l.rExtrai(1, "grupo").empty());
    // The entities written for "&", "<" and ">" must come back as the plain characters.
    EXPECT_EQ(l.rCampo(T::tcStr, "xNome").AsString(), "Tom & Jerry <Ltda>");
    EXPECT_EQ(l.rCampo(T::tcInt, "nNF").AsInteger(), 123);
    EXPECT_DOUBLE_EQ(l.rCampo(T::tcDe2, "vNF").AsDouble(), 1234.5);
    EXPECT_DOUBLE_EQ(l.rCampo(T::tcDatHor, "dhEmi").AsDouble(),
                     EncodeDateTime(2024, 3, 5, 14, 7, 9));
    EXPECT_DOUBLE_EQ(l.rCampo(T::tcDatCFe, "dEmi").AsDouble(), EncodeDate(2024, 3, 5));
    // The written text "140709" holds no date, so just the time of day can return. The tolerance
    // is in days, under a tenth of a millisecond.
    EXPECT_NEAR(l.rCampo(T::tcHorCFe, "hEmi").AsDouble(), platform::EncodeTime(14, 7, 9), 1e-9);
    EXPECT_EQ(l.rCampoCNPJCPF(), "11222333000181");
}

}  // namespace
}  // namespace dfe
