#include "platform/util/arquivo_zip.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Every entry of the archive as libzip reads it (name -> contents), checking
// each entry's CRC on the way (and that ours are Deflate-compressed, but for
// PDFs, which are stored as they are); throws
// when libzip refuses the archive.
std::map<std::string, std::string> lerComLibzip(const std::string& caminho, bool soDeflate = true) {
    int erro = 0;
    zip_t* z = zip_open(caminho.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &erro);
    if (!z) throw std::runtime_error("libzip recusou " + caminho + ": " + std::to_string(erro));
    std::map<std::string, std::string> r;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        std::string dados(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        const zip_int64_t lidos = f ? zip_fread(f, dados.data(), st.size) : -1;
        if (f) zip_fclose(f);
        const std::string nome = st.name;
        const bool pdf = nome.size() > 4 && nome.compare(nome.size() - 4, 4, ".pdf") == 0;
        if (lidos != static_cast<zip_int64_t>(st.size) ||
            (soDeflate && st.comp_method != (pdf ? ZIP_CM_STORE : ZIP_CM_DEFLATE)))
            throw std::runtime_error("entrada ilegível: " + std::string(st.name));
        r[st.name] = dados;
    }
    zip_close(z);
    return r;
}

// Info-ZIP's own test of every entry.
bool unzipAprova(const std::string& caminho) {
    return std::system(("unzip -tqq '" + caminho + "' >/dev/null 2>&1").c_str()) == 0;
}

std::string aleatorio(std::size_t n, unsigned semente) {
    std::mt19937 g(semente);
    std::string s(n, '\0');
    // Half text, half noise: compresses like a PDF with embedded streams.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = i % 2 ? static_cast<char>(g() & 0xFF) : static_cast<char>('a' + i % 7);
    return s;
}

class ArquivoZipTeste : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta = fs::temp_directory_path() /
                ("tovrin-zip-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(pasta);
        fs::create_directories(pasta);
        zip = (pasta / "202501.zip").string();
    }
    void TearDown() override {
        PontoDeFalhaZip = nullptr;
        fs::remove_all(pasta);
    }
    fs::path pasta;
    std::string zip;
};

TEST_F(ArquivoZipTeste, EntradasLidasPorLibzipEUnzipAtravesDeVariasAberturas) {
    std::map<std::string, std::string> esperado;
    for (int abertura = 0; abertura < 3; ++abertura) {
        ArquivoZip z(zip);
        for (int i = 0; i < 4; ++i) {
            const std::string nome = (i % 2 ? "Consulta Situação Sefa/" : "Autorizados/") +
                                     std::to_string(abertura * 10 + i) + ".pdf";
            const std::string dados = aleatorio(1000 + 5000 * i, abertura * 10 + i);
            EXPECT_TRUE(z.AdicionarDados(nome, dados, 1735700000));
            esperado[nome] = dados;
        }
        EXPECT_FALSE(z.AdicionarDados("Autorizados/0.pdf", "outro", 0));  // the name is there
        z.Fechar();
        EXPECT_EQ(lerComLibzip(zip), esperado);
    }
    EXPECT_TRUE(unzipAprova(zip));
    EXPECT_FALSE(fs::exists(zip + ".restaurar"));
}

// Small entries go into the room before the directory, large ones move it;
// both kinds, one at a time and in a batch, read back whole, also when the
// directory is read from the file again (another process wrote it).
TEST_F(ArquivoZipTeste, EntradasCabemAntesDoDiretorioOuOMovem) {
    std::map<std::string, std::string> esperado;
    for (int i = 0; i < 40; ++i) {
        ArquivoZip z(zip);
        const std::string nome = "e/" + std::to_string(i);
        esperado[nome] = aleatorio(i % 5 ? 300 : 30000, 100 + i);
        z.AdicionarDados(nome, esperado[nome], 0);
        if (i % 7 == 0) {
            z.Fechar();
            // As another process leaves it: same bytes, another modification time.
            const std::string bytes = [&] {
                std::ifstream f(zip, std::ios::binary);
                return std::string{std::istreambuf_iterator<char>(f), {}};
            }();
            std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
        }
    }
    EXPECT_EQ(lerComLibzip(zip), esperado);
    EXPECT_TRUE(unzipAprova(zip));
}

TEST_F(ArquivoZipTeste, ContinuaUmArquivoGravadoPorOutroEscritor) {
    {
        ArquivoZip z(zip);
        z.AdicionarDados("a/1.xml", "<a/>", 0);
    }
    // Another writer (libzip, as earlier versions did) changes the archive
    // behind our back: what it added must survive the next add.
    int erro = 0;
    zip_t* l = zip_open(zip.c_str(), 0, &erro);
    ASSERT_TRUE(l);
    const std::string b = "<b>libzip</b>";
    zip_file_add(l, "a/2.xml", zip_source_buffer(l, b.data(), b.size(), 0), 0);
    zip_set_archive_comment(l, "comentário", static_cast<zip_uint16_t>(std::strlen("comentário")));
    ASSERT_EQ(zip_close(l), 0);
    {
        ArquivoZip z(zip);
        EXPECT_TRUE(z.Contem("a/2.xml"));
        z.AdicionarDados("a/3.xml", "<c/>", 0);
    }
    const auto r = lerComLibzip(zip, false);  // libzip stores what does not shrink
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r.at("a/2.xml"), b);
    EXPECT_TRUE(unzipAprova(zip));
}

TEST_F(ArquivoZipTeste, ArquivoQueNaoEhZipRecomeca) {
    std::ofstream(zip) << "isto não é um zip";
    {
        ArquivoZip z(zip);
        EXPECT_EQ(z.Entradas(), 0u);
        z.AdicionarDados("x.xml", "<x/>", 0);
    }
    EXPECT_EQ(lerComLibzip(zip).size(), 1u);
}

// A write killed at each of its steps: other tools read the archive at
// once, every old entry whole (a step in the middle of the directory's
// write, which no reader could take, is put back by the locked read the
// downloads use); the next open finds the archive as it was before that
// write, and the side file gone.
TEST_F(ArquivoZipTeste, MortoNoMeioDaGravacaoOArquivoAnteriorFicaInteiro) {
    std::map<std::string, std::string> antes;
    {
        ArquivoZip z(zip);
        for (int i = 0; i < 5; ++i) {
            antes["m/" + std::to_string(i)] = aleatorio(20000, i);
            z.AdicionarDados("m/" + std::to_string(i), antes["m/" + std::to_string(i)], 0);
        }
    }
    struct Caso {
        const char* etapa;
        int vez;            // the step's n-th occurrence that dies
        std::size_t bytes;  // of each new entry: small ones fit before the directory
        bool legivel;       // other tools read the archive right after the kill
    };
    for (const Caso c : {Caso{"diario", 1, 90000, true}, Caso{"mudanca", 1, 90000, true},
                         Caso{"entrada", 1, 90000, true}, Caso{"entrada", 2, 90000, true},
                         Caso{"mudanca", 2, 90000, true}, Caso{"registros", 1, 90000, false},
                         Caso{"diretorio", 1, 90000, true}, Caso{"entrada", 1, 100, true},
                         Caso{"diario", 1, 100, true}, Caso{"registros", 1, 100, false},
                         Caso{"diretorio", 1, 100, true}}) {
        SCOPED_TRACE(std::string(c.etapa) + " " + std::to_string(c.vez) + " " +
                     std::to_string(c.bytes));
        const pid_t filho = fork();
        ASSERT_GE(filho, 0);
        if (filho == 0) {
            static const char* etapa;
            static int restantes;
            etapa = c.etapa;
            restantes = c.vez;
            PontoDeFalhaZip = [](const char* e) {
                if (std::strcmp(e, etapa) == 0 && --restantes == 0) kill(getpid(), SIGKILL);
            };
            ArquivoZip z(zip);
            for (int i = 0; i < 3; ++i)
                z.AdicionarDados("novo/" + std::to_string(i), aleatorio(c.bytes, 50 + i), 0);
            z.Fechar();
            _exit(0);
        }
        int status = 0;
        waitpid(filho, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        if (c.legivel) {
            const auto lido = lerComLibzip(zip);
            for (const auto& [nome, dados] : antes) EXPECT_EQ(lido.at(nome), dados) << nome;
            EXPECT_TRUE(unzipAprova(zip));
        } else {
            EXPECT_THROW(lerComLibzip(zip), std::runtime_error);
            std::string bytes;
            ASSERT_TRUE(LerArquivoTravado(zip, bytes));
            EXPECT_FALSE(fs::exists(zip + ".restaurar"));
            EXPECT_EQ(lerComLibzip(zip), antes);
        }
        {
            ArquivoZip z(zip);
            EXPECT_EQ(z.Entradas(), antes.size());
        }
        EXPECT_FALSE(fs::exists(zip + ".restaurar"));
        EXPECT_EQ(lerComLibzip(zip), antes);
        EXPECT_TRUE(unzipAprova(zip));
    }
    // A side file cut short was written before the archive was touched.
    std::ofstream(zip + ".restaurar") << "TVRZIP01\x10\x00";
    { ArquivoZip z(zip); }
    EXPECT_EQ(lerComLibzip(zip), antes);
    EXPECT_FALSE(fs::exists(zip + ".restaurar"));
}

// More entries than the classic end record counts: the archive gets the
// 64-bit end records, and grows on from them.
TEST_F(ArquivoZipTeste, MaisDe65535Entradas) {
    {
        ArquivoZip z(zip);
        for (int i = 0; i < 65540; ++i) z.AdicionarDados(std::to_string(i), "d", 0);
    }
    {
        ArquivoZip z(zip);
        EXPECT_EQ(z.Entradas(), 65540u);
        z.AdicionarDados("ultimo", "fim", 0);
    }
    const auto r = lerComLibzip(zip);
    EXPECT_EQ(r.size(), 65541u);
    EXPECT_EQ(r.at("ultimo"), "fim");
    EXPECT_TRUE(unzipAprova(zip));
}

TEST_F(ArquivoZipTeste, FalhaDeAberturaEDeLeitura) {
    fs::create_directories(pasta / "pasta.zip");
    EXPECT_THROW(ArquivoZip((pasta / "pasta.zip").string()), std::runtime_error);
    ArquivoZip z(zip);
    EXPECT_THROW(z.Adicionar("x", (pasta / "nao-existe.pdf").string()), std::runtime_error);
    z.AdicionarDados("y", "ok", 0);  // still usable after the failed read
    z.Fechar();
    EXPECT_EQ(lerComLibzip(zip).size(), 1u);
}

}  // namespace
}  // namespace platform
