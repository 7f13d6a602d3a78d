/*
 * Checks the encryption round trip, the choice between key sources and the refusal of altered
 * values. Every test gets its own temporary folder as the application folder. As the key is looked
 * up on each call, a test changes keys midway just by setting the variable or writing Tovrin.ini.
 */
#include "service/text/cifra_segredos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/processo.h"

namespace service {
namespace {

class CifraSegredos : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta = testes::PastaTemporaria();
        // Must come before the first cipher call, so that the key file is created in this folder.
        setenv("TOVRIN_HOME", pasta.c_str(), 1);
        // A value inherited from the shell would take precedence over both files.
        unsetenv("TOVRIN_CHAVE_SEGREDOS");
    }
    void TearDown() override {
        unsetenv("TOVRIN_CHAVE_SEGREDOS");
        unsetenv("TOVRIN_HOME");
        std::filesystem::remove_all(pasta);
    }
    std::string pasta;
};

TEST_F(CifraSegredos, CifraComNonceNovoEDecifra) {
    const std::string senha = "s3nh@ do certificado ç";
    const std::string a = CifrarSegredo(senha);
    const std::string b = CifrarSegredo(senha);
    EXPECT_TRUE(SegredoCifrado(a));
    EXPECT_EQ(a.find(senha), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_EQ(DecifrarSegredo(a), senha);
    EXPECT_EQ(DecifrarSegredo(b), senha);
    EXPECT_EQ(CifrarSegredo(""), "");
    // Values of earlier installations are read as they are.
    EXPECT_EQ(DecifrarSegredo("senha-antiga"), "senha-antiga");
    EXPECT_EQ(DecifrarSegredo(""), "");
}

TEST_F(CifraSegredos, ChaveDoArquivoDaInstalacaoCriadaUmaVez) {
    const std::string c = CifrarSegredo("x");
    const std::string arquivo = pasta + "Tovrin.chave";
    ASSERT_TRUE(std::filesystem::exists(arquivo));
    struct stat st {};
    ASSERT_EQ(::stat(arquivo.c_str(), &st), 0);
    // The mask keeps the group and other bits: 0600 leaves 0, while 0640 would leave 040.
    EXPECT_EQ(st.st_mode & 077, 0u);  // owner only
    EXPECT_EQ(OrigemChaveSegredos(), arquivo);
    EXPECT_EQ(DecifrarSegredo(c), "x");

    // Another key cannot read it, and says so.
    setenv("TOVRIN_CHAVE_SEGREDOS", "outra frase secreta", 1);
    EXPECT_EQ(OrigemChaveSegredos(), "TOVRIN_CHAVE_SEGREDOS");
    EXPECT_THROW(DecifrarSegredo(c), ErroCifraSegredo);
    // Written under the passphrase, to show later that the same phrase read from Tovrin.ini gives
    // the same key.
    const std::string e = CifrarSegredo("y");
    EXPECT_EQ(DecifrarSegredo(e), "y");
    unsetenv("TOVRIN_CHAVE_SEGREDOS");
    EXPECT_THROW(DecifrarSegredo(e), ErroCifraSegredo);

    // The setting of Tovrin.ini comes before the key file.
    std::ofstream(pasta + "Tovrin.ini") << "[Seguranca]\nChaveSegredos=outra frase secreta\n";
    // The key file from the first call still exists, so this does show precedence.
    EXPECT_EQ(OrigemChaveSegredos(), "Tovrin.ini");
    EXPECT_EQ(DecifrarSegredo(e), "y");
}

TEST_F(CifraSegredos, ValorAdulteradoNaoDecifra) {
    std::string c = CifrarSegredo("1234");
    // Padding takes at most the last two characters, so this one carries data and the text remains
    // valid Base64; the failure comes from authentication.
    c[c.size() - 3] = c[c.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_THROW(DecifrarSegredo(c), ErroCifraSegredo);
    // The 12 characters pass the multiple-of-four test, so it is the decoder that rejects the "-".
    EXPECT_THROW(DecifrarSegredo("ENC1:nao-e-base64"), ErroCifraSegredo);
}

}  // namespace
}  // namespace service
