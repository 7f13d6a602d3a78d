// Downloads: the PDF through the worker program (a stand-in here), the PDF
// and XML of a stored document, the monthly archives and the certificate package.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "service/requests/familia_teste.h"
#include "service/requests/gerenciador_requisicao.h"
#include "service/requests/pacote_certificado.h"
#include "service/requests/processo_pdf.h"

namespace service {
namespace {

using teste::kEmitente;
using teste::kSH;
using teste::Roteiro;

const std::string kDanfeTeste = std::string(TOVRIN_BIN_DIR) + "/tovrin-danfe-teste";

// Builds the request by plain joining, with no escaping, so a test can pass quotes in the id and
// ready-made tags in extra, which land as siblings right after id_consulta. An empty cnpj still
// writes the element, so that case is a blank value and not a missing tag.
std::string download(const std::string& id, const std::string& extra = "",
                     const std::string& cnpj = kEmitente) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docdownload><cnpj>" + cnpj +
           "</cnpj><id_consulta>" + id + "</id_consulta>" + extra + "</docdownload>";
}

// The month goes in without a leading zero: 5 gives <mesdownload>5</mesdownload>, while the folder
// the tests expect is 202405. The padding is therefore up to the handler.
std::string downloadMes(int ano, int mes, const std::string& cnpj = kEmitente) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docdownloadmes><cnpj>" + cnpj +
           "</cnpj><tipo>NFE</tipo><anodownload>" + std::to_string(ano) +
           "</anodownload><mesdownload>" + std::to_string(mes) + "</mesdownload></docdownloadmes>";
}

// A null answer and an answer of another type both end at the ASSERT, because dynamic_cast gives
// null for either. That ASSERT leaves this helper only; the calling test goes on with its next
// statement.
void esperaSucesso(const std::unique_ptr<TRespostaDownload>& r, const std::string& caminho) {
    auto* s = dynamic_cast<TRDSucesso*>(r.get());
    // The handler's own error text is put in the log, so a failing test shows the reason and not
    // just a null pointer.
    ASSERT_NE(s, nullptr) << (dynamic_cast<TRDFalha*>(r.get())
                                  ? dynamic_cast<TRDFalha*>(r.get())->Erro
                                  : std::string("sem resposta"));
    // An empty path means that the type of the answer is enough, for callers that cannot know the
    // full file name.
    if (!caminho.empty()) {
        EXPECT_EQ(s->CaminhoArquivo, caminho);
    }
}

// The message is compared whole, so accents and the final full stop count. The ASSERT stops the
// helper before Erro is read from an answer that is not a failure.
void esperaFalha(const std::unique_ptr<TRespostaDownload>& r, const std::string& erro) {
    auto* f = dynamic_cast<TRDFalha*>(r.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Erro, erro);
}

// Paths in these tests are joined straight onto pasta, so it has to end with a separator.
class Downloads : public teste::AmbienteFamilia {
  protected:
    void SetUp() override {
        AmbienteFamilia::SetUp();
        std::filesystem::create_directories(pasta + "PDFs");
        // The program is set through a free function and not on the manager, so it outlives a
        // single test and TearDown has to set it back.
        DefinirProgramaDanfe(kDanfeTeste);
    }
    // Undoes what belongs to the process and not to the fixture. GoogleTest runs this after a
    // fatal failure too, so the variable set by the cloud archive test does not reach the next
    // test even if that one stops early.
    void TearDown() override {
        DefinirProgramaDanfe("");
        unsetenv("TOVRIN_CNPJ_SH_PDF_MENSAL");
        AmbienteFamilia::TearDown();
    }
    // The parent folders come first because an ofstream does not create them. The temporary stream
    // is closed at the end of its statement, so the file is complete before a handler looks for
    // it. Its two bytes are no real archive; the callers compare paths and messages, not content.
    void criarArquivo(const std::string& relativo) {
        std::filesystem::create_directories(std::filesystem::path(pasta + relativo).parent_path());
        std::ofstream(pasta + relativo) << "PK";
    }
};

TEST_F(Downloads, PdfPeloGeradorExterno) {
    auto g = Gerenciador();
    // No row is stored beforehand: the id alone steers the outcome here, as in the ERRO1, SILENCIO
    // and ECO cases that follow.
    esperaSucesso(g->RequisicaoDownloadPDFExterno(kSH, download("SUCESSO7")),
                  pasta + "PDFs/SUCESSO7.pdf");
    esperaFalha(g->RequisicaoDownloadPDFExterno(kSH, download("ERRO1")),
                "Documento não localizado");
    // A worker that gives nothing usable still yields a TRDFalha, with an empty message, and not a
    // null answer.
    esperaFalha(g->RequisicaoDownloadPDFExterno(kSH, download("SILENCIO")), "");
    // The layout chosen by the request reaches the worker, one argument each.
    esperaFalha(
        g->RequisicaoDownloadPDFExterno(kSH, download("ECO",
                                                      "<tipo_impressao>4</tipo_impressao>"
                                                      "<modo_etiqueta>SIM</modo_etiqueta>")),
        std::string("6|OFFLINE|") + kSH + "|" + kEmitente + "|ECO|4|SIM");
    // Values that would not be safe as arguments never start the worker.
    esperaFalha(g->RequisicaoDownloadPDFExterno(kSH, download("PED \"1\"")),
                "Parâmetro inválido para a geração do PDF: id_consulta");
    // The software house comes as a method argument and not from the XML, yet it is checked in the
    // same way: the blank in "x y" is enough to refuse it.
    esperaFalha(g->RequisicaoDownloadPDFExterno("x y", download("ECO")),
                "Parâmetro inválido para a geração do PDF: cnpj da software house");
    // With the emitter blank, the ECO id would otherwise have echoed its arguments; the message
    // shows that the request was refused before that.
    esperaFalha(g->RequisicaoDownloadPDFExterno(kSH, download("ECO", "", "")),
                "Informe o CNPJ para Consulta");
}

TEST_F(Downloads, PdfRenderizadoNoProcesso) {
    auto g = Gerenciador();
    LinhaProcessada(*g, "P1");
    // The scripted renderer builds the path from the document it is handed, so getting PDFs/P1.pdf
    // back shows that the stored record was loaded and passed on.
    Roteiro().pdf = [this](TDocumentoFiscalXML& d, bool) {
        auto r = std::make_unique<TRISucessoImpressaoPDF>();
        r->CaminhoPDF = pasta + "PDFs/" + d.DadosDoc.front()->id_Consulta + ".pdf";
        return r;
    };
    esperaSucesso(g->RequisicaoDownloadPDF(kSH, download("P1")), pasta + "PDFs/P1.pdf");
    // Outside the cloud an existing PDF is always rendered again.
    EXPECT_EQ(Roteiro().Chamadas("ImprimirPDF-substitui").size(), 1u);

    Roteiro().pdf = [](TDocumentoFiscalXML&, bool) {
        auto r = std::make_unique<TRIErroImpressaoPDF>();
        r->erros = "Falha no layout";
        return r;
    };
    esperaFalha(g->RequisicaoDownloadPDF(kSH, download("P1")), "Falha no layout");
    // With no scripted renderer the handler has no file to offer, and answers with a message of
    // its own.
    Roteiro().pdf = nullptr;
    esperaFalha(g->RequisicaoDownloadPDF(kSH, download("P1")),
                "O Arquivo PDF informado não foi localizado.");
    esperaFalha(g->RequisicaoDownloadPDF(kSH, download("P9")),
                "ID \"P9\" nao localizado no servidor.");

    // The cloud keeps what it has, unless a size is asked for.
    Modo(TTipoTovrin::ttvServerTestes);
    // A second manager is made after the switch of mode; g was made under the earlier one.
    auto nuvem = Gerenciador();
    LinhaProcessada(*nuvem, "P2");
    // Both answers are dropped, because the renderer script is still nullptr. What counts is which
    // kind of call each request leaves in the log.
    nuvem->RequisicaoDownloadPDF(kSH, download("P2"));
    nuvem->RequisicaoDownloadPDF(kSH, download("P2", "<tamanho_impressao>80</tamanho_impressao>"));
    // The log name carries the choice: the plain P2 request is logged as "mantem", the one with
    // size 80 as "substitui". The first P1 render was logged as "substitui" as well, so the count
    // of 1 relies on the log having been emptied since.
    const auto mantem = Roteiro().Chamadas("ImprimirPDF-mantem");
    const auto substitui = Roteiro().Chamadas("ImprimirPDF-substitui");
    EXPECT_EQ(mantem.size(), 1u);
    EXPECT_EQ(substitui.size(), 1u);
    // Another software house does not reach the row.
    esperaFalha(nuvem->RequisicaoDownloadPDF("55444333000122", download("P2")),
                "ID \"P2\" nao localizado no servidor.");
}

// A PDF of another form than the record's is made for the request only.
TEST_F(Downloads, PdfDeOutroFormatoForaDoArquivoDoMes) {
    auto g = Gerenciador();
    LinhaProcessada(*g, "P3");
    std::vector<bool> fora;
    // Notes the flag at the moment of rendering, since the document is not at hand once the
    // request has been answered.
    Roteiro().pdf = [&](TDocumentoFiscalXML& d, bool) {
        fora.push_back(d.PDFForaDoArquivo);
        auto r = std::make_unique<TRISucessoImpressaoPDF>();
        r->CaminhoPDF = pasta + "PDFs/P3.pdf";
        return r;
    };
    // Four requests for the same row: a plain one, then one for each tag that changes the form.
    // They give false, true, true, true in that order, so one such tag is enough to set
    // PDFForaDoArquivo.
    for (const char* extra :
         {"", "<tipo_impressao>3</tipo_impressao>", "<modo_etiqueta>SIM</modo_etiqueta>",
          "<tamanho_impressao>58</tamanho_impressao>"})
        g->RequisicaoDownloadPDF(kSH, download("P3", extra));
    EXPECT_EQ(fora, (std::vector<bool>{false, true, true, true}));
}

TEST_F(Downloads, XmlDoDocumento) {
    auto g = Gerenciador();
    LinhaProcessada(*g, "X1");
    auto r = g->RequisicaoDownloadXML(kSH, download("X1"));
    // The file name is not known here, so the path is left unchecked and its folder is compared
    // below.
    esperaSucesso(r, "");
    const std::string caminho = dynamic_cast<TRDSucesso*>(r.get())->CaminhoArquivo;
    // Searching backwards from position 0 makes this a "starts with" test: the file must lie in
    // the emitter's folder for its type, month and outcome.
    EXPECT_EQ(caminho.rfind(pasta + "XMLs/" + kEmitente + "/NFE/202405/Autorizados/", 0), 0u)
        << caminho;
    std::ifstream f(caminho);
    const std::string conteudo((std::istreambuf_iterator<char>(f)), {});
    EXPECT_NE(conteudo.find("<NFe>"), std::string::npos) << conteudo;

    // Scripts the authoriser's answer before the row is processed, so that X2 ends as rejected.
    Roteiro().resultado = [](const std::string&) {
        auto n = std::make_unique<TRTAutorizacaoNegada>();
        n->motivo = "Rejeição";
        n->codErro = "999";
        return n;
    };
    auto rejeitada = LinhaRegistrada(*g, "X2", "NORMAL", "");
    g->gerenciadorEmissao->autorizar(*rejeitada, true);
    // Asked for by its status, the rejected row is found and then refused for its situation.
    // Without the tag, the same row counts as not found.
    esperaFalha(
        g->RequisicaoDownloadXML(kSH, download("X2", "<status_sefaz>REJEITADO</status_sefaz>")),
        "Erro ao realizar download de PDF: Situação Inválida para geração de XML");
    esperaFalha(g->RequisicaoDownloadXML(kSH, download("X2")),
                "ID \"X2\" nao localizado no servidor.");

    // An authorised row without its authorised XML has no file to give.
    Roteiro().resultado = [](const std::string&) {
        auto a = std::make_unique<TRTAutorizacaoAutorizado>();
        a->protocolo = "135240000000009";
        a->chaveacesso = std::string(44, '4');
        return a;
    };
    auto semXml = LinhaRegistrada(*g, "X3", "NORMAL", "");
    g->gerenciadorEmissao->autorizar(*semXml, true);
    // Drops the script once X3 has been processed with a protocol and a key but no XML.
    Roteiro().Limpar();
    esperaFalha(g->RequisicaoDownloadXML(kSH, download("X3")),
                "O Arquivo XML informado não foi localizado.");
}

// No document is registered: outside the cloud the archive on disk is enough for an answer, unlike
// in the cloud test below.
TEST_F(Downloads, ArquivoDoMes) {
    auto g = Gerenciador();
    criarArquivo(std::string("XMLs/") + kEmitente + "/NFE/202405/202405.zip");
    criarArquivo(std::string("PDFs/") + kEmitente + "/NFE/202405/202405.zip");
    esperaSucesso(g->RequisicaoDownloadXMLPeriodo(kSH, downloadMes(2024, 5)),
                  pasta + "XMLs/" + kEmitente + "/NFE/202405/202405.zip");
    esperaSucesso(g->RequisicaoDownloadPDFPeriodo(kSH, downloadMes(2024, 5)),
                  pasta + "PDFs/" + kEmitente + "/NFE/202405/202405.zip");
    esperaFalha(g->RequisicaoDownloadXMLPeriodo(kSH, downloadMes(2024, 6)),
                "Arquivo Não encontrado no servidor");
    // The year is refused by its value, with another message than June 2024, which is a valid
    // month without an archive.
    esperaFalha(g->RequisicaoDownloadXMLPeriodo(kSH, downloadMes(1999, 6)),
                "Ano para download inválido");
    // A CNPJ that fits its column but names another folder; a longer one is
    // refused by its length first.
    esperaFalha(g->RequisicaoDownloadXMLPeriodo(kSH, downloadMes(2024, 5, "../11222333000")),
                "CNPJ inválido para o download.");
    // With "../" in front, the full CNPJ is 3 + 14 = 17 characters and breaks the limit of 14. The
    // value above has 3 + 11 = 14, so it passes the length check and meets the CNPJ check.
    esperaFalha(g->RequisicaoDownloadXMLPeriodo(kSH, downloadMes(2024, 5, "../11222333000181")),
                "O campo cnpj deve conter no máximo 14 caracteres.");
}

TEST_F(Downloads, ArquivoDoMesNaNuvemSoDaSoftwareHouseDoEmitente) {
    Modo(TTipoTovrin::ttvServerTestes);
    auto g = Gerenciador();
    // Both archives exist from the start, so the refusals below come from the access rules and not
    // from a missing file.
    criarArquivo(std::string("XMLs/") + kEmitente + "/NFE/202405/202405.zip");
    criarArquivo(std::string("PDFs/") + kEmitente + "/NFE/202405/202405.zip");
    // No document of this emitter came from this software house yet.
    esperaFalha(g->RequisicaoDownloadXMLPeriodo(kSH, downloadMes(2024, 5)),
                "Arquivo Não encontrado no servidor");
    // One registered document links the emitter to kSH, and that alone changes the answer to the
    // same request. Another software house still reads "not found", just as if the archive did not
    // exist.
    LinhaRegistrada(*g, "D1");
    esperaSucesso(g->RequisicaoDownloadXMLPeriodo(kSH, downloadMes(2024, 5)), "");
    esperaFalha(g->RequisicaoDownloadXMLPeriodo("55444333000122", downloadMes(2024, 5)),
                "Arquivo Não encontrado no servidor");

    // Monthly PDFs only for the configured client identity.
    esperaFalha(g->RequisicaoDownloadPDFPeriodo(kSH, downloadMes(2024, 5)), "Serviço Inativo");
    // The same manager then answers differently, so the variable must not be read once and kept
    // when the manager is made.
    setenv("TOVRIN_CNPJ_SH_PDF_MENSAL", kSH, 1);
    esperaSucesso(g->RequisicaoDownloadPDFPeriodo(kSH, downloadMes(2024, 5)), "");
    esperaFalha(g->RequisicaoDownloadPDFPeriodo("55444333000122", downloadMes(2024, 5)),
                "Serviço Inativo");
}

TEST_F(Downloads, PacoteDeCertificado) {
    auto g = Gerenciador();
    // Without a package the answer is a null pointer and not a TRDFalha, so callers have to test
    // for null.
    EXPECT_EQ(g->RequisicaoDownloadCertEnvio(), nullptr);
    std::ofstream(CaminhoPacoteCertificado()) << "pacote";
    esperaSucesso(g->RequisicaoDownloadCertEnvio(), CaminhoPacoteCertificado());
}

}  // namespace
}  // namespace service
