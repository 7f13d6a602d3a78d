#include "dfe/chave_acesso.h"

#include <gtest/gtest.h>

#include <set>

namespace dfe {
namespace {

const platform::TDateTime kMarco2026 = platform::EncodeDate(2026, 3, 15);

// Keys of authorised documents published as samples (NF-e, NFC-e, MDF-e);
// their check digits were made by other software.
const char* const kChavesReais[] = {
    "24210240783110000191550010000008641690118870", "35150300822602000124550010009923461099234656",
    "43180906929383000163550010000000261000010301", "53181011028793000173550010000066701204276800",
    "35260106916714000120550010000012451440396743", "24210240783110000191580010000004731520374563",
};

TEST(ChaveAcessoTest, MontadaDasPartes) {
    const std::string chave =
        GerarChaveAcesso(35, kMarco2026, "11.222.333/0001-81", 1, 1234, 1, 87654321, 55, -1);
    // The check digit was worked out by hand (modulus 11, weights 2..9).
    EXPECT_EQ(chave,
              "35"
              "2603"
              "11222333000181"
              "55"
              "001"
              "000001234"
              "1"
              "87654321"
              "9");
    EXPECT_TRUE(ValidarChave(chave));
    EXPECT_EQ(ExtrairUFChaveAcesso(chave), 35);
    EXPECT_EQ(ExtrairModeloChaveAcesso(chave), "55");
    EXPECT_EQ(ExtrairSerieChaveAcesso(chave), 1);
    EXPECT_EQ(ExtrairTipoEmissaoChaveAcesso(chave), 1);
    EXPECT_EQ(ExtrairCodigoChaveAcesso(chave), 87654321);
    EXPECT_EQ(ExtrairDigitoChaveAcesso(chave), 9);
    EXPECT_EQ(ExtrairCNPJCPFChaveAcesso(chave), "11222333000181");

    // Contingency changes only the emission-type digit (and the check digit).
    const std::string contingencia =
        GerarChaveAcesso(35, kMarco2026, "11222333000181", 1, 1234, 9, 87654321);
    EXPECT_EQ(contingencia.substr(0, 34), chave.substr(0, 34));
    EXPECT_EQ(contingencia[34], '9');
    EXPECT_EQ(contingencia.substr(35, 8), "87654321");
    EXPECT_TRUE(ValidarChave(contingencia));
}

TEST(ChaveAcessoTest, EmitentePessoaFisica) {
    // A CPF fills positions 10-20 with zeros before it; series 910-969 mark it.
    const std::string chave =
        GerarChaveAcesso(35, kMarco2026, "529.982.247-25", 920, 1234, 1, 87654321);
    EXPECT_EQ(chave, "35260300052998224725559200000012341876543216");
    EXPECT_EQ(ExtrairCNPJCPFChaveAcesso(chave), "52998224725");
    EXPECT_TRUE(ValidarChave(chave));
    // With a CNPJ series the same digits are read as a CNPJ, which fails.
    const std::string comoCNPJ =
        GerarChaveAcesso(35, kMarco2026, "52998224725", 1, 1234, 1, 87654321);
    EXPECT_EQ(ExtrairCNPJCPFChaveAcesso(comoCNPJ), "00052998224725");
    EXPECT_FALSE(ValidarChave(comoCNPJ));
}

TEST(ChaveAcessoTest, CodigoNumericoGerado) {
    for (int pedido : {0, -1}) {
        for (int i = 0; i < 200; ++i) {
            const std::string chave =
                GerarChaveAcesso(35, kMarco2026, "11222333000181", 1, 12345678, 1, pedido);
            ASSERT_TRUE(ValidarChave(chave)) << chave;
            const int codigo = ExtrairCodigoChaveAcesso(chave);
            EXPECT_NE(codigo, 12345678);
            EXPECT_TRUE(ValidarCodigoDFe(codigo, 12345678, 8)) << codigo;
        }
    }
    // Below -1 the code is written as zeros.
    const std::string zeros = GerarChaveAcesso(35, kMarco2026, "11222333000181", 1, 1234, 1, -5);
    EXPECT_EQ(zeros.substr(35, 8), "00000000");

    std::set<int> vistos;
    for (int i = 0; i < 50; ++i) vistos.insert(GerarCodigoDFe(1, 8));
    EXPECT_GT(vistos.size(), 40u);  // random, not a counter or a constant
    for (int v : vistos) EXPECT_LT(v, 99999999);
    for (int i = 0; i < 50; ++i) EXPECT_LT(GerarCodigoDFe(1, 7), 9999999);
}

TEST(ChaveAcessoTest, CodigosProibidos) {
    for (int c : {0, 11111111, 99999999, 12345678, 23456789, 90123456, 1234567})
        EXPECT_FALSE(ValidarCodigoDFe(c, 1, 8)) << c;
    for (int c : {0, 1111111, 9999999, 1234567, 9012345, 123456})
        EXPECT_FALSE(ValidarCodigoDFe(c, 1, 7)) << c;
    EXPECT_TRUE(ValidarCodigoDFe(87654321, 1, 8));
    EXPECT_FALSE(ValidarCodigoDFe(87654321, 87654321, 8));  // the document number itself
    EXPECT_TRUE(ValidarCodigoDFe(123456, 1, 8));            // forbidden only for seven digits
}

TEST(ChaveAcessoTest, Validacao) {
    for (const char* chave : kChavesReais) {
        EXPECT_TRUE(ValidarChave(chave)) << chave;
        EXPECT_TRUE(ValidarChave(FormatarChaveAcesso(chave))) << chave;
        EXPECT_TRUE(ValidarChave("NFe" + std::string(chave)));
    }
    const std::string boa = kChavesReais[1];
    std::string outroDigito = boa;
    outroDigito[43] = '7';
    EXPECT_FALSE(ValidarChave(outroDigito));
    std::string trocada = boa;
    trocada[30] = trocada[30] == '9' ? '8' : '9';
    EXPECT_FALSE(ValidarChave(trocada));
    EXPECT_FALSE(ValidarChave(boa.substr(0, 43)));  // short key
    EXPECT_FALSE(ValidarChave(boa + "1"));
    EXPECT_FALSE(ValidarChave(""));
    // Right check digits, wrong fields: state 99, month 13, a broken CNPJ.
    EXPECT_FALSE(ValidarChave("99260311222333000181550010000012341876543216"));
    EXPECT_FALSE(ValidarChave("35261311222333000181550010000012341876543211"));
    EXPECT_FALSE(ValidarChave("35260311222333000182550010000012341876543210"));
}

TEST(ChaveAcessoTest, DigitoVerificador) {
    const std::string chave = kChavesReais[0];
    int digito = -1;
    EXPECT_TRUE(GerarDigito(digito, chave.substr(0, 43)));
    EXPECT_EQ(digito, 0);
    digito = -1;
    EXPECT_FALSE(GerarDigito(digito, chave.substr(0, 42)));
    EXPECT_EQ(digito, 0);
    // 44 digits: the digit of the first 43 is computed, the answer is false.
    EXPECT_FALSE(GerarDigito(digito, kChavesReais[1]));
    EXPECT_EQ(digito, 6);
}

TEST(ChaveAcessoTest, VariantesDeModelo) {
    // CF-e (model 59): nine-digit series, six-digit code, no emission type.
    const std::string cfe = "35210814200166000166599000238290000408855230";
    EXPECT_EQ(ExtrairModeloChaveAcesso(cfe), "59");
    EXPECT_EQ(ExtrairSerieChaveAcesso(cfe), 900023829);
    EXPECT_EQ(ExtrairTipoEmissaoChaveAcesso(cfe), 0);
    EXPECT_EQ(ExtrairCodigoChaveAcesso(cfe), 885523);
    EXPECT_EQ(ExtrairCNPJCPFChaveAcesso(cfe), "14200166000166");
    EXPECT_TRUE(ValidarChave(cfe));

    // The extra digit goes before a seven-digit code (models 62, 66, 99).
    const std::string extra =
        GerarChaveAcesso(35, kMarco2026, "11222333000181", 1, 1234, 1, 1234567, 99, 3);
    EXPECT_EQ(extra, "35260311222333000181990010000012341312345676");
    EXPECT_EQ(ExtrairCodigoChaveAcesso(extra), 1234567);

    // MDF-e (58): CPF for the series 920-969.
    const std::string mdfe =
        GerarChaveAcesso(35, kMarco2026, "52998224725", 930, 1, 1, 87654321, 58);
    EXPECT_EQ(ExtrairCNPJCPFChaveAcesso(mdfe), "52998224725");
    // CT-e (57): CPF with emission type 3.
    const std::string cte = GerarChaveAcesso(35, kMarco2026, "52998224725", 1, 1, 3, 87654321, 57);
    EXPECT_EQ(ExtrairCNPJCPFChaveAcesso(cte), "52998224725");
    EXPECT_EQ(ExtrairCNPJCPFChaveAcesso(
                  GerarChaveAcesso(35, kMarco2026, "11222333000181", 1, 1, 1, 87654321, 57)),
              "11222333000181");
}

TEST(ChaveAcessoTest, Formatos) {
    const std::string f = FormatarChaveAcesso(kChavesReais[1]);
    EXPECT_EQ(f, "3515 0300 8226 0200 0124 5500 1000 9923 4610 9923 4656");
    EXPECT_EQ(f.size(), 54u);
    EXPECT_EQ(FormatarChaveAcesso(f), f);
    EXPECT_EQ(FormatarChaveAcesso(std::string(kChavesReais[1]) + "7"),
              "3515 0300 8226 0200 0124 5500 1000 9923 4610 9923 4656 7");
    EXPECT_EQ(FormatarChaveAcesso(""), "");

    EXPECT_EQ(FormatarNumeroDocumentoFiscal("1234"), "000.001.234");
    EXPECT_EQ(FormatarNumeroDocumentoFiscal(" 1234 "), "000.001.234");
    EXPECT_EQ(FormatarNumeroDocumentoFiscal("1234567890"), "123.456.789");
}

TEST(ChaveAcessoTest, IdDaInutilizacao) {
    const std::string id = GerarIDInutilizacao(35, 2024, "11.222.333/0001-81", 55, 1, 10, 20);
    EXPECT_EQ(id,
              "ID"
              "35"
              "24"
              "11222333000181"
              "55"
              "001"
              "000000010"
              "000000020");
    EXPECT_EQ(id.size(), 43u);
    EXPECT_EQ(GerarIDInutilizacao(35, 24, "11222333000181", 55, 1, 10, 20), id);
    // Mato Grosso pads a CPF with three zeros; other states keep its 11 digits.
    EXPECT_EQ(GerarIDInutilizacao(51, 2024, "52998224725", 55, 1, 1, 1),
              "ID5124"
              "00052998224725"
              "55001000000001000000001");
    EXPECT_EQ(GerarIDInutilizacao(35, 2024, "52998224725", 55, 1, 1, 1),
              "ID3524"
              "52998224725"
              "55001000000001000000001");
}

}  // namespace
}  // namespace dfe
