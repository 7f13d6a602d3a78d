// The folder import through the window, on a database of the Firebird
// server, with the service's own request manager, repositories, NF-e family
// and DANFE layouts; checked in the rows, the archive files and the PDFs.
#include "tools/importer/dm_sondrel.h"

#include <gtest/gtest.h>
#include <soci/soci.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/familias_programa.h"
#include "platform/util/caminhos.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "service/http/valida_token_cliente.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "tests/e2e/ambiente_servico.h"
#include "tests/support/aplicacao_qt.h"
#include "tests/support/ferramentas_pdf.h"
#include "tools/importer/janela_sondrel.h"
#include "tools/importer/teste_qt.h"

namespace sondrel {
namespace {

namespace fs = std::filesystem;

const std::string kChave = "43180906929383000163550010000000261000010301";
const std::string kCnpj = "06929383000163";
const std::string kChaveDenegada = "35260111222333000181550010000012341123456788";

std::string Ler(const std::string& arquivo) {
    std::ifstream f(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/" + arquivo);
    return {std::istreambuf_iterator<char>(f), {}};
}

void Gravar(const fs::path& caminho, const std::string& texto) {
    fs::create_directories(caminho.parent_path());
    std::ofstream(caminho, std::ios::binary) << texto;
}

std::string SemDeclaracao(std::string xml) {
    if (xml.rfind("<?xml", 0) == 0) xml.erase(0, xml.find("?>") + 2);
    return xml;
}

// A processed event of the NF-e of kChave, as the authority answers it.
std::string Evento(const std::string& tpEvento, int seq, int cStat, const std::string& det,
                   const std::string& nProt) {
    const std::string s = std::to_string(seq);
    const std::string seq2 = seq < 10 ? "0" + s : s;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoNFe versao=\"1.00\" "
           "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento versao=\"1.00\"><infEvento "
           "Id=\"ID" +
           tpEvento + kChave + seq2 + "\"><cOrgao>43</cOrgao><tpAmb>2</tpAmb><CNPJ>" + kCnpj +
           "</CNPJ><chNFe>" + kChave +
           "</chNFe><dhEvento>2018-09-26T10:00:00-03:00</dhEvento><tpEvento>" + tpEvento +
           "</tpEvento><nSeqEvento>" + s +
           "</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">" + det +
           "</detEvento></infEvento></evento><retEvento versao=\"1.00\"><infEvento><tpAmb>2"
           "</tpAmb><verAplic>RS1</verAplic><cOrgao>43</cOrgao><cStat>" +
           std::to_string(cStat) +
           "</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" + kChave +
           "</chNFe><tpEvento>" + tpEvento + "</tpEvento><nSeqEvento>" + s +
           "</nSeqEvento><dhRegEvento>2018-09-26T10:00:05-03:00</dhRegEvento><nProt>" + nProt +
           "</nProt></infEvento></retEvento></procEventoNFe>";
}

std::string Cancelamento(int cStat) {
    return Evento("110111", 1, cStat,
                  "<descEvento>Cancelamento</descEvento><nProt>143180006932433</nProt><xJust>"
                  "Cancelamento por erro &amp; teste &lt;x&gt;</xJust>",
                  "143180006999001");
}

std::string CartaCorrecao(int seq) {
    return Evento("110110", seq, 135,
                  "<descEvento>Carta de Correcao</descEvento><xCorrecao>Correcao numero " +
                      std::to_string(seq) +
                      " do transporte</xCorrecao><xCondUso>A Carta de Correcao e disciplinada "
                      "pelo paragrafo 1o-A do art. 7o do Convenio S/N</xCondUso>",
                  "14318000700000" + std::to_string(seq));
}

// golden_nfe.xml with a protocol denying it for the recipient.
std::string Denegada() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
           "xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
           SemDeclaracao(Ler("nfe/golden_nfe.xml")) +
           "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><verAplic>SP1</verAplic><chNFe>" +
           kChaveDenegada +
           "</chNFe><dhRecbto>2026-01-10T10:00:00-03:00</dhRecbto><nProt>135260000000302"
           "</nProt><digVal>AAAA</digVal><cStat>302</cStat><xMotivo>Uso Denegado</xMotivo>"
           "</infProt></protNFe></nfeProc>";
}

std::vector<std::string> Arquivos(const fs::path& pasta, const std::string& extensao) {
    std::vector<std::string> r;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == extensao)
            r.push_back(it->path().string());
    std::sort(r.begin(), r.end());
    return r;
}

std::string Juntar(const std::vector<std::string>& v) {
    std::string r;
    for (const auto& s : v) r += s + "\n";
    return r;
}

// The last occurrence (the answer's, in an event), or every one.
std::string Trocar(std::string s, const std::string& de, const std::string& para,
                   bool todas = false) {
    for (std::size_t p; (p = s.rfind(de)) != std::string::npos;) {
        s.replace(p, de.size(), para);
        if (!todas) break;
    }
    return s;
}

// Values that name files come from the document: they are checked before
// anything is written, and what is not imported says why.
TEST(LerArquivo, ClasseEMotivoDeCadaArquivo) {
    const std::string nota = Ler("nfe/nfe_layout4_com_prot.xml");
    const std::string outraChave = "43180906929383000163550010000000271000010307";
    struct Caso {
        std::string texto;
        tAcao acao;
        std::string motivo;
    } casos[] = {
        {nota, tAcao::taEnvio, ""},
        {Trocar(nota, "<chNFe>" + kChave, "<chNFe>../../../tmp/x"), tAcao::taEnvio,
         "Chave de acesso inválida: \"../../../tmp/x\""},
        {Trocar(nota, "<chNFe>" + kChave, "<chNFe>" + outraChave), tAcao::taEnvio,
         "O protocolo é de outra chave de acesso (" + outraChave + ")"},
        {Trocar(nota, "<cStat>100", "<cStat>110"), tAcao::taEnvio,
         "Protocolo com situação 110 não é importado"},
        {Ler("nfe/nfe_layout4.xml"), tAcao::taEnvio, "NF-e sem protocolo de autorização"},
        {Trocar(Cancelamento(135), "<chNFe>" + kChave, "<chNFe>../x", true), tAcao::taCancelamento,
         "Chave de acesso inválida: \"../x\""},
        {Trocar(Cancelamento(135), "<chNFe>" + kChave, "<chNFe>" + outraChave),
         tAcao::taCancelamento,
         "A resposta do evento é de outra chave de acesso (" + outraChave + ")"},
        {Trocar(CartaCorrecao(1), "<CNPJ>" + kCnpj, "<CNPJ>1/../2"), tAcao::taCartaCorrecao,
         "CNPJ/CPF do emitente inválido: \"1/../2\""},
        {Trocar(CartaCorrecao(1), "<cStat>135", "<cStat>136"), tAcao::taCartaCorrecao,
         "Evento com situação 136 não é importado"},
        {Ler("eventos/inutNFe_assinado.xml"), tAcao::taInutilizacao,
         "Inutilização não é importada"},
        {"<a>texto</a>", tAcao::taDesconhecida,
         "Não é NF-e, NFC-e, cancelamento nem carta de correção"},
    };
    const std::string pasta = testes::PastaTemporaria();
    int n = 0;
    for (const auto& c : casos) {
        const std::string arquivo = pasta + std::to_string(++n) + ".xml";
        Gravar(arquivo, c.texto);
        const ArquivoImportacao a = TdmSondrel::LerArquivo(arquivo);
        EXPECT_EQ(a.acao, c.acao) << n;
        EXPECT_EQ(a.motivo, c.motivo) << n;
        EXPECT_EQ(a.texto, c.texto) << n;
    }
    const ArquivoImportacao a = TdmSondrel::LerArquivo(pasta + "1.xml");
    EXPECT_EQ(a.chave, kChave);
    EXPECT_EQ(a.cnpj, kCnpj);
    EXPECT_EQ(a.tipo, service::TTipoDocumentoFiscal::tdfNfe);
    EXPECT_EQ(a.ambiente, service::TAmbiente::tamHomologacao);
    EXPECT_EQ(a.versao, service::TVersaoDocumentoFiscal::tvd400);
    EXPECT_EQ(a.autorizador, "RS");
    EXPECT_EQ(a.nProt, "143180006932433");
    fs::remove_all(pasta);
}

// Files written by other programs: another encoding, an event appended to
// the document, a text no parser takes. Each is read as what it is, or its
// reason says what is wrong in the user's terms.
TEST(LerArquivo, ArquivosDeOutrosProgramas) {
    const std::string pasta = testes::PastaTemporaria();
    const std::string nota = Ler("nfe/nfe_layout4_com_prot.xml");

    // ISO-8859-1, as its declaration says: read, and the text parsed in UTF-8.
    const std::string latin1 = Trocar(Trocar(nota, "encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""),
                                      "UMA RAZAO SOCIAL", "UMA RAZ\xC3O SOCIAL");
    Gravar(pasta + "latin1.xml", latin1);
    const ArquivoImportacao l = TdmSondrel::LerArquivo(pasta + "latin1.xml");
    EXPECT_EQ(l.acao, tAcao::taEnvio);
    EXPECT_EQ(l.motivo, "");
    EXPECT_EQ(l.bruto, latin1);
    EXPECT_NE(l.texto.find("UMA RAZÃO SOCIAL"), std::string::npos);

    // The cancellation's answer appended to the nfeProc, after it or inside
    // it: the NF-e, with the cancellation for its turn.
    const std::string antes = nota.substr(0, nota.rfind("</nfeProc>"));
    const std::string depois = nota.substr(nota.rfind("</nfeProc>"));
    const std::string evento = SemDeclaracao(Cancelamento(135));
    const std::string resposta = evento.substr(
        evento.find("<retEvento"), evento.find("</retEvento>") + 12 - evento.find("<retEvento"));
    struct Caso {
        const char* nome;
        std::string texto;
    } anexos[] = {
        {"depois.xml", nota + evento},
        {"dentro.xml", antes + evento + depois},
        {"so-resposta.xml", antes + resposta + depois},
    };
    for (const auto& c : anexos) {
        SCOPED_TRACE(c.nome);
        Gravar(pasta + c.nome, c.texto);
        const ArquivoImportacao a = TdmSondrel::LerArquivo(pasta + c.nome);
        EXPECT_EQ(a.acao, tAcao::taEnvio);
        EXPECT_EQ(a.motivo, "");
        EXPECT_EQ(a.chave, kChave);
        // The document's bytes as they came, without the event.
        EXPECT_EQ(a.bruto.find("procEventoNFe"), std::string::npos);
        EXPECT_EQ(a.bruto.find("retEvento"), std::string::npos);
        EXPECT_EQ(a.bruto.find(SemDeclaracao(nota).substr(0, 200)) != std::string::npos, true);
        ASSERT_TRUE(a.eventoAnexo);
        const ArquivoImportacao& e = *a.eventoAnexo;
        EXPECT_EQ(e.acao, tAcao::taCancelamento);
        EXPECT_EQ(e.motivo, "");
        EXPECT_EQ(e.chave, kChave);
        EXPECT_EQ(e.cnpj, kCnpj);
        EXPECT_EQ(e.nProt, "143180006999001");
        EXPECT_EQ(e.protocoloDocumento, "143180006932433");
    }
    // Appended, but refused by the authority or of another NF-e (whole, or
    // the answer alone): the NF-e still, and a reason that says what the
    // file holds.
    const std::string outra = "43180906929383000163550010000000271000010307";
    const std::string deOutra =
        "NF-e com evento anexado; o evento não é importado: O arquivo tem "
        "a NF-e " +
        kChave + " e um cancelamento de outra NF-e (chave " + outra + ")";
    struct Recusado {
        std::string motivo;
        std::string texto;
    };
    const Recusado recusados[] = {
        {"NF-e com evento anexado; o evento não é importado: Evento com situação 573 não é "
         "importado",
         nota + SemDeclaracao(Cancelamento(573))},
        {deOutra, nota + Trocar(evento, kChave, outra, true)},
        {deOutra, antes + Trocar(resposta, kChave, outra) + depois},
    };
    for (const auto& c : recusados) {
        SCOPED_TRACE(c.motivo);
        Gravar(pasta + "recusado.xml", c.texto);
        const ArquivoImportacao r = TdmSondrel::LerArquivo(pasta + "recusado.xml");
        EXPECT_EQ(r.acao, tAcao::taEnvio);
        EXPECT_EQ(r.motivo, "");
        ASSERT_TRUE(r.eventoAnexo);
        EXPECT_EQ(r.eventoAnexo->motivo, c.motivo);
    }

    // Reasons in the user's terms.
    struct Ruim {
        std::string texto;
        std::string motivo;
    } ruins[] = {
        {"<a>" + std::string(10'500'000, 'x') + "</a>",
         "O arquivo tem um campo de texto com mais de 10 MB: não é um documento fiscal válido"},
        {nota.substr(0, nota.size() / 2),
         "O arquivo não é um XML válido (está incompleto ou com marcação quebrada)"},
        {Trocar(nota, "encoding=\"UTF-8\"", "encoding=\"UTF-16\""),
         "Codificação de caracteres \"UTF-16\" não suportada (use UTF-8 ou ISO-8859-1)"},
    };
    int n = 0;
    for (const auto& c : ruins) {
        const std::string arquivo = pasta + "ruim" + std::to_string(++n) + ".xml";
        Gravar(arquivo, c.texto);
        EXPECT_EQ(TdmSondrel::LerArquivo(arquivo).motivo, c.motivo) << n;
    }
    fs::remove_all(pasta);
}

class ImportacaoPasta : public testes::ServicoNoServidor {
  protected:
    void SetUp() override {
        ServicoNoServidor::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        GarantirQApplication();
        setenv("TOVRIN_HOME", pasta.c_str(), 1);
        service::ConfiguraTipoTovrin(service::TTipoTovrin::ttvOffline);
        app::RegistrarFamiliasPrograma();
        service::CriarDataModule();
        origem = pasta + "importar/";
    }
    void TearDown() override {
        if (service::DataModuleCriado()) service::LiberarDataModule();
        unsetenv("TOVRIN_HOME");
        ServicoNoServidor::TearDown();
    }

    // Runs the import through the window, as the user does; a file's error
    // box fails the test unless the test answers it itself.
    std::string ImportarPelaJanela(TdmSondrel& dm, TForm1& janela, bool caixasDeErro = false) {
        if (!caixasDeErro)
            janela.ErroArquivo = [](const std::string& t) {
                ADD_FAILURE() << t;
                return true;
            };
        std::string mensagem;
        janela.Mensagem = [&](const std::string& t, bool) { mensagem = t; };
        janela.EscolherPasta = [this] { return origem.substr(0, origem.size() - 1); };
        janela.btCaminhoXMLClick();
        EXPECT_EQ(janela.edCaminhoXML()->text().toStdString(), origem);
        janela.btImportarClick();
        EXPECT_FALSE(dm.EmExecucao());
        return mensagem;
    }

    // Makes the database refuse to finish a row that `condicao` (over NEW) names.
    void RecusarAoFinalizar(const std::string& nome, const std::string& condicao) {
        auto c = Banco();
        soci::session& s = c.Sessao();
        s.begin();
        s << "CREATE EXCEPTION E_" + nome + " 'falha de teste'";
        s.commit();
        s.begin();
        s << "CREATE TRIGGER T_" + nome +
                 " FOR DOCUMENTO BEFORE UPDATE AS BEGIN IF "
                 "(NEW.STATUS_PROCESSAMENTO = 'F' AND " +
                 condicao + ") THEN EXCEPTION E_" + nome + "; END";
        s.commit();
    }

    std::vector<platform::db::Linha> Linhas() {
        return Banco().Consultar(
            "SELECT ID_DOCUMENTO, ID_DOC_CLIENTE, ACAO, STATUS_PROCESSAMENTO, STATUS_SEFAZ, "
            "CHAVE_ACESSO, PROTOCOLO, CNPJ_SH, DATA_INI_PROCESSAMENTO FROM DOCUMENTO ORDER BY "
            "ID_DOCUMENTO");
    }

    std::string origem;
};

TEST_F(ImportacaoPasta, ArvoreDeAmostrasViraLinhasFinalizadasArquivosEPDFs) {
    Gravar(origem + "2018/09/" + kChave + "-nfe.xml", Ler("nfe/nfe_layout4_com_prot.xml"));
    Gravar(origem + "2018/09/eventos/" + kChave + "-procEventoNFe.xml", Cancelamento(135));
    Gravar(origem + "2018/09/eventos/cce1-" + kChave + ".xml", CartaCorrecao(1));
    Gravar(origem + "2018/09/eventos/cce2-" + kChave + ".xml", CartaCorrecao(2));
    Gravar(origem + "denegadas/" + kChaveDenegada + "-nfe.XML", Denegada());
    Gravar(origem + "ruins/cancelamento-573.xml", Cancelamento(573));
    Gravar(origem + "ruins/nao-e-xml.xml", "isto não é um XML <<<");
    Gravar(origem + "ruins/nfce-sem-protocolo.xml", Ler("nfe/nfce_com_qrcode.xml"));
    Gravar(origem + "ruins/leia-me.txt", "nada");
    // A link is not followed: its document is not imported twice.
    fs::create_directory_symlink(origem + "2018", origem + "atalho");

    TdmSondrel dm;
    TForm1 janela(dm);
    // What happened, in numbers that add up to the files read: never a
    // success while files were refused.
    EXPECT_EQ(ImportarPelaJanela(dm, janela),
              "Importação concluída com problemas\n8 arquivos lidos: 5 importados, 0 já "
              "registrados, 3 recusados (3 não importáveis, 0 com erro)\nVeja a lista na janela.");

    // The total counts every ".xml" file, and each is done once handled:
    // the five good ones and the three that are not imported.
    EXPECT_EQ(janela.lbTotalImporta()->text().toStdString(), "8");
    EXPECT_EQ(janela.lbqtdeImporta()->text().toStdString(), "8");
    EXPECT_EQ(janela.pbProgressoImporta()->maximum(), 8);
    EXPECT_EQ(janela.pbProgressoImporta()->value(), 8);
    const std::string memo = janela.mmoItensImporta()->toPlainText().toStdString();
    for (const char* ruim : {"cancelamento-573.xml - Evento com situação 573", "nao-e-xml.xml - ",
                             "nfce-sem-protocolo.xml - NF-e sem protocolo"})
        EXPECT_NE(memo.find(ruim), std::string::npos) << ruim << "\n" << memo;
    EXPECT_EQ(memo.find("erro: " + pasta), std::string::npos) << memo;
    EXPECT_EQ(memo.find("leia-me"), std::string::npos) << memo;

    // Finished rows, of the tool's own software house (none).
    const auto linhas = Linhas();
    ASSERT_EQ(linhas.size(), 5u) << memo;
    std::multiset<std::string> situacoes;
    std::vector<int> cces;
    int idCancelado = 0;
    for (const auto& l : linhas) {
        situacoes.insert(l.Texto("ACAO") + "/" + l.Texto("STATUS_SEFAZ"));
        EXPECT_EQ(l.Texto("STATUS_PROCESSAMENTO"), "F");
        EXPECT_TRUE(l.Texto("CNPJ_SH").empty());
        EXPECT_FALSE(l.Nulo("DATA_INI_PROCESSAMENTO"));
        const int id = static_cast<int>(l.Inteiro("ID_DOCUMENTO"));
        if (l.Texto("ACAO") == "CARTA CORR") cces.push_back(id);
        if (l.Texto("ACAO") == "CANCELAR") idCancelado = id;
        if (l.Texto("STATUS_SEFAZ") == "AUTORIZADO") {
            EXPECT_EQ(l.Texto("CHAVE_ACESSO"), kChave);
            EXPECT_EQ(l.Texto("ID_DOC_CLIENTE"), kChave);
            EXPECT_EQ(l.Texto("PROTOCOLO"), "143180006932433");
        }
        if (l.Texto("STATUS_SEFAZ") == "DENEGADODEST") {
            EXPECT_EQ(l.Texto("CHAVE_ACESSO"), kChaveDenegada);
        }
    }
    EXPECT_EQ(situacoes, (std::multiset<std::string>{"ENVIAR/AUTORIZADO", "ENVIAR/DENEGADODEST",
                                                     "CANCELAR/CANCELADO", "CARTA CORR/CORRIGIDO",
                                                     "CARTA CORR/CORRIGIDO"}));

    // The rows read back through the service's own loader: a reason holding
    // "&" and "<" arrives as it was, and each letter keeps its sequence.
    service::TRepositorioDocsFiscaisBD repo;
    const auto cancelado = repo.GetDocFiscalBD(idCancelado);
    EXPECT_EQ(cancelado->chave_acesso, kChave);
    EXPECT_EQ(cancelado->motivo_cancelamento, "Cancelamento por erro & teste <x>");
    std::set<std::string> correcoes;
    for (int id : cces) {
        const auto cce = repo.GetDocFiscalBD(id);
        correcoes.insert(cce->SeqEvento + ":" + cce->Correcao);
    }
    EXPECT_EQ(correcoes, (std::set<std::string>{"1:Correcao numero 1 do transporte",
                                                "2:Correcao numero 2 do transporte"}));

    // Archive files: authorised, denied (named after its key), cancelled, and
    // one per correction letter.
    const auto xmls = Arquivos(pasta + "XMLs", ".xml");
    ASSERT_EQ(xmls.size(), 5u) << Juntar(xmls);
    const auto achou = [&](const std::string& trecho) {
        return std::count_if(xmls.begin(), xmls.end(), [&](const std::string& x) {
            return fs::path(x).filename().string().find(trecho) != std::string::npos;
        });
    };
    EXPECT_EQ(achou(kChaveDenegada), 1) << Juntar(xmls);
    EXPECT_EQ(achou(kChave + "-1-"), 1) << Juntar(xmls);
    EXPECT_EQ(achou(kChave + "-2-"), 1) << Juntar(xmls);

    // PDFs of the authorised document, its cancellation and both letters,
    // each holding the key.
    const auto pdfs = Arquivos(pasta + "PDFs", ".pdf");
    ASSERT_EQ(pdfs.size(), 4u) << Juntar(pdfs) << memo;
    for (const auto& pdf : pdfs) {
        EXPECT_NE(fs::path(pdf).filename().string().find(kChave), std::string::npos) << pdf;
        std::string texto = testes::TextoPDF(pdf);
        texto.erase(std::remove_if(texto.begin(), texto.end(),
                                   [](unsigned char c) { return !std::isdigit(c); }),
                    texto.end());
        EXPECT_NE(texto.find(kChave), std::string::npos) << pdf;
    }

    // A second import of the same tree registers nothing and writes no file twice.
    dm.vMemo = nullptr;
    const ResumoImportacao segunda = dm.Importar(origem);
    EXPECT_EQ(segunda.importados, 0);
    EXPECT_EQ(segunda.jaRegistrados, 5);
    EXPECT_EQ(segunda.erros, 0);
    EXPECT_EQ(Linhas().size(), 5u);
    EXPECT_EQ(Arquivos(pasta + "XMLs", ".xml").size(), 5u);
}

// Storing the outcome fails for one document: its row is not left behind in
// a queue state (where a running service would transmit it), nothing of it
// remains, and the run goes on with the next file.
TEST_F(ImportacaoPasta, FalhaAoGuardarOResultadoNaoDeixaLinhaEASeguinteEntra) {
    RecusarAoFinalizar("SONDREL_TESTE", "NEW.CHAVE_ACESSO = '" + kChave + "'");
    Gravar(origem + kChave + "-nfe.xml", Ler("nfe/nfe_layout4_com_prot.xml"));
    Gravar(origem + "canc.xml", Cancelamento(135));
    Gravar(origem + "cce.xml", CartaCorrecao(1));

    TdmSondrel dm;
    dm.ThreadsPDF = 0;
    std::vector<std::string> memo;
    dm.vMemo = [&](const std::string& l) { memo.push_back(l); };
    const ResumoImportacao r = dm.Importar(origem);
    EXPECT_EQ(r.importados, 1) << Juntar(memo);
    EXPECT_EQ(r.erros, 2) << Juntar(memo);
    EXPECT_EQ(dm.nQtde, 3);
    const std::string tudo = Juntar(memo);
    EXPECT_NE(tudo.find("erro: " + origem + kChave + "-nfe.xml: "), std::string::npos) << tudo;
    // The cancellation finds no authorised document of that key.
    EXPECT_NE(tudo.find("erro: " + origem + "canc.xml: ID \"" + kChave +
                        "\" nao localizado no servidor."),
              std::string::npos)
        << tudo;
    const auto linhas = Linhas();
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0].Texto("ACAO"), "CARTA CORR");
    EXPECT_EQ(linhas[0].Texto("STATUS_PROCESSAMENTO"), "F");
}

// A file's error is shown in a box while the run goes on behind it; the box
// offers to take the rest of the run without asking again.
TEST_F(ImportacaoPasta, ErroDeUmArquivoNaCaixaSemPararAExecucao) {
    // Cancellations of three keys of which no authorised document exists.
    const std::string chaves[] = {kChave, "43180906929383000163550010000000271000010309",
                                  "43180906929383000163550010000000281000010306"};
    for (const std::string& chave : chaves)
        Gravar(
            origem + chave.substr(40) + "/canc.xml",
            chave == kChave ? Cancelamento(135) : Trocar(Cancelamento(135), kChave, chave, true));
    TdmSondrel dm;
    dm.ThreadsPDF = 0;
    TForm1 janela(dm);
    for (const bool seguirSemPerguntar : {false, true}) {
        std::vector<std::string> caixas;
        std::function<void()> responder = [&] {
            testes::AoAbrirJanelaModal([&](QWidget* m) {
                auto* caixa = qobject_cast<QMessageBox*>(m);
                ASSERT_NE(caixa, nullptr);
                caixas.push_back(caixa->text().toStdString());
                if (seguirSemPerguntar) {
                    caixa->findChild<QPushButton*>("btSemPerguntar")->click();
                    return;
                }
                if (caixas.size() < 3) responder();
                for (QAbstractButton* b : caixa->buttons())
                    if (b->text() == "Continuar") b->click();
            });
        };
        responder();
        EXPECT_EQ(ImportarPelaJanela(dm, janela, true),
                  "Importação concluída com problemas\n3 arquivos lidos: 0 importados, 0 já "
                  "registrados, 3 recusados (0 não importáveis, 3 com erro)\nVeja a lista na "
                  "janela.");
        ASSERT_EQ(caixas.size(), seguirSemPerguntar ? 1u : 3u)
            << janela.mmoItensImporta()->toPlainText().toStdString();
        for (const std::string& c : caixas) {
            EXPECT_EQ(c.rfind("erro: " + origem, 0), 0u) << c;
            EXPECT_NE(c.find("canc.xml: ID \""), std::string::npos) << c;
            EXPECT_NE(c.find("\" nao localizado no servidor."), std::string::npos) << c;
        }
        EXPECT_EQ(janela.lbqtdeImporta()->text().toStdString(), "3");
        const std::string memo = janela.mmoItensImporta()->toPlainText().toStdString();
        EXPECT_NE(memo.find("3 recusados (0 não importáveis, 3 com erro)"), std::string::npos)
            << memo;
    }
    EXPECT_TRUE(Linhas().empty());
}

// Two copies of one letter in the tree, taken side by side: one row.
TEST_F(ImportacaoPasta, DuasCopiasDoMesmoDocumentoNumaExecucaoUmaLinha) {
    for (const char* nome : {"a/cce.xml", "b/cce.xml", "c/cce.xml"})
        Gravar(origem + nome, CartaCorrecao(1));
    TdmSondrel dm;
    dm.ThreadsPDF = 0;
    const ResumoImportacao r = dm.Importar(origem);
    EXPECT_EQ(r.importados, 1);
    EXPECT_EQ(r.jaRegistrados, 2);
    EXPECT_EQ(Linhas().size(), 1u);
}

// The cancelled document is found by its key, whatever its file was named.
TEST_F(ImportacaoPasta, CancelamentoAchaANotaPelaChaveQualquerQueSejaONomeDoArquivo) {
    Gravar(origem + "NF 26 de setembro.xml", Ler("nfe/nfe_layout4_com_prot.xml"));
    Gravar(origem + "cancelamento.xml", Cancelamento(135));
    TdmSondrel dm;
    dm.ThreadsPDF = 0;
    const ResumoImportacao r = dm.Importar(origem);
    EXPECT_EQ(r.importados, 2);
    EXPECT_EQ(r.erros, 0);
    const auto linhas = Linhas();
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].Texto("ID_DOC_CLIENTE"), "26");
    EXPECT_EQ(linhas[1].Texto("STATUS_SEFAZ"), "CANCELADO");
}

// The NF-e with its cancellation appended imports both, and the archive
// files hold the bytes that came: the nfeProc without the event, an
// ISO-8859-1 file as it was.
TEST_F(ImportacaoPasta, NotaComCancelamentoAnexadoEArquivosComoVieram) {
    const std::string nota = Ler("nfe/nfe_layout4_com_prot.xml");
    const std::string latin1 =
        Trocar(Trocar(Denegada(), "encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""),
               "<xMotivo>Uso Denegado", "<xMotivo>Uso Denegado n\xE3o");
    Gravar(origem + kChave + ".xml", nota + "\n" + SemDeclaracao(Cancelamento(135)));
    Gravar(origem + kChaveDenegada + ".xml", latin1);
    TdmSondrel dm;
    dm.ThreadsPDF = 0;
    std::vector<std::string> memo;
    dm.vMemo = [&](const std::string& l) { memo.push_back(l); };
    const ResumoImportacao r = dm.Importar(origem);
    // One outcome per file: the NF-e with its cancellation is one file.
    EXPECT_EQ(r.lidos, 2) << Juntar(memo);
    EXPECT_EQ(r.importados, 2) << Juntar(memo);
    EXPECT_EQ(r.erros + r.ignorados + r.anexosRecusados, 0) << Juntar(memo);
    EXPECT_EQ(dm.nQtde, 2);
    std::multiset<std::string> situacoes;
    for (const auto& l : Linhas())
        situacoes.insert(l.Texto("ACAO") + "/" + l.Texto("STATUS_SEFAZ") + "/" +
                         l.Texto("ID_DOC_CLIENTE"));
    // The cancellation under an id of its own: a query of the NF-e's id
    // still finds the NF-e.
    EXPECT_EQ(situacoes, (std::multiset<std::string>{"ENVIAR/AUTORIZADO/" + kChave,
                                                     "ENVIAR/DENEGADODEST/" + kChaveDenegada,
                                                     "CANCELAR/CANCELADO/" + kChave + "-C"}));
    service::TRepositorioDocsFiscaisBD repo;
    const int idNota =
        repo.getDocAutorizado("", kCnpj, kChave, false, service::TSituacaoSefaz::tssDesconhecido);
    EXPECT_EQ(repo.GetDocFiscalBD(idNota)->SituacaoSEFAZ, service::TSituacaoSefaz::tssAutorizado);
    const auto xmls = Arquivos(pasta + "XMLs", ".xml");
    ASSERT_EQ(xmls.size(), 3u) << Juntar(xmls);
    const auto conteudo = [](const std::string& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const auto& x : xmls) {
        const std::string nome = fs::path(x).filename().string();
        if (nome.find(kChaveDenegada) != std::string::npos)
            EXPECT_EQ(conteudo(x), latin1) << x;
        else if (nome.find("Cancel") != std::string::npos)
            EXPECT_EQ(conteudo(x),
                      nota.substr(0, nota.find("?>") + 2) + SemDeclaracao(Cancelamento(135)))
                << x;
        else
            EXPECT_EQ(conteudo(x), nota + "\n") << x;
    }
}

// The cancellation's answer alone appended to the nfeProc, as some programs
// keep it: archived under the month the authority registered it, its row
// under an id of its own. A cancellation of another NF-e appended to a
// denied one is refused as such; the window's counts add up to the files.
TEST_F(ImportacaoPasta, RespostaAnexadaNoMesDoEventoEEventoDeOutraNota) {
    const std::string nota = Ler("nfe/nfe_layout4_com_prot.xml");
    const std::string evento = SemDeclaracao(Cancelamento(135));
    const std::size_t ini = evento.find("<retEvento");
    const std::string resposta =
        evento.substr(ini, evento.find("</retEvento>") + std::strlen("</retEvento>") - ini);
    const std::size_t fim = nota.rfind("</nfeProc>");
    Gravar(origem + "nota.xml", nota.substr(0, fim) + resposta + nota.substr(fim));
    Gravar(origem + "denegada.xml", Denegada() + evento);
    TdmSondrel dm;
    dm.ThreadsPDF = 0;
    TForm1 janela(dm);
    EXPECT_EQ(ImportarPelaJanela(dm, janela),
              "Importação concluída com problemas\n2 arquivos lidos: 2 importados, 0 já "
              "registrados, 0 recusados; 1 evento anexado não importado\nVeja a lista na janela.");
    EXPECT_EQ(janela.lbqtdeImporta()->text().toStdString(), "2");
    const std::string memo = janela.mmoItensImporta()->toPlainText().toStdString();
    EXPECT_NE(memo.find("Ignorado: " + origem +
                        "denegada.xml - NF-e com evento anexado; o evento não é importado: O "
                        "arquivo tem a NF-e " +
                        kChaveDenegada + " e um cancelamento de outra NF-e (chave " + kChave + ")"),
              std::string::npos)
        << memo;
    std::multiset<std::string> situacoes;
    for (const auto& l : Linhas())
        situacoes.insert(l.Texto("ACAO") + "/" + l.Texto("STATUS_SEFAZ"));
    EXPECT_EQ(situacoes, (std::multiset<std::string>{"ENVIAR/AUTORIZADO", "ENVIAR/DENEGADODEST",
                                                     "CANCELAR/CANCELADO"}));
    std::vector<std::string> cancelados;
    for (const auto& x : Arquivos(pasta + "XMLs", ".xml"))
        if (x.find("Cancel") != std::string::npos) cancelados.push_back(x);
    ASSERT_EQ(cancelados.size(), 1u) << Juntar(Arquivos(pasta + "XMLs", ".xml"));
    EXPECT_NE(cancelados[0].find("/201809/"), std::string::npos) << cancelados[0];
}

// A copy that fails to register leaves its document to a good copy, in this
// run and in the summary; only what was committed counts as imported.
TEST_F(ImportacaoPasta, CopiaQueFalhaNaoTomaODocumentoDeOutra) {
    RecusarAoFinalizar("SONDREL_COPIA", "NEW.ID_DOC_CLIENTE = '111'");
    Gravar(origem + "a/copia111.xml", Ler("nfe/nfe_layout4_com_prot.xml"));
    Gravar(origem + "b/" + kChave + "-nfe.xml", Ler("nfe/nfe_layout4_com_prot.xml"));
    TdmSondrel dm;
    dm.ThreadsPDF = 0;
    dm.ThreadsImportacao = 1;  // the bad copy first
    const ResumoImportacao r = dm.Importar(origem);
    EXPECT_EQ(r.importados, 1);
    EXPECT_EQ(r.erros, 1);
    EXPECT_EQ(r.jaRegistrados, 0);
    const auto linhas = Linhas();
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0].Texto("ID_DOC_CLIENTE"), kChave);
    EXPECT_EQ(linhas[0].Texto("STATUS_PROCESSAMENTO"), "F");
}

// One key in homologation and in production (test data): two documents.
// Both file names give the client id "2": the second takes its access key,
// says so, and a query by each id finds its own row.
TEST_F(ImportacaoPasta, MesmaChaveEmDoisAmbientesEIdDoNomeRepetido) {
    const std::string hom = Ler("nfe/nfe_layout4_com_prot.xml");
    Gravar(origem + "NFCeHom2.xml", hom);
    Gravar(origem + "NFCeProd2.xml", Trocar(hom, "<tpAmb>2</tpAmb>", "<tpAmb>1</tpAmb>", true));
    TdmSondrel dm;
    dm.ThreadsPDF = 0;
    dm.ThreadsImportacao = 1;
    std::vector<std::string> memo;
    dm.vMemo = [&](const std::string& l) { memo.push_back(l); };
    const ResumoImportacao r = dm.Importar(origem);
    EXPECT_EQ(r.importados, 2) << Juntar(memo);
    const auto linhas = Banco().Consultar(
        "SELECT ID_DOCUMENTO, ID_DOC_CLIENTE, AMBIENTE FROM DOCUMENTO ORDER BY ID_DOCUMENTO");
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].Texto("ID_DOC_CLIENTE"), "2");
    EXPECT_EQ(linhas[1].Texto("ID_DOC_CLIENTE"), kChave);
    EXPECT_NE(linhas[0].Texto("AMBIENTE"), linhas[1].Texto("AMBIENTE"));
    EXPECT_NE(Juntar(memo).find("Identificador \"2\" de " + origem +
                                "NFCeProd2.xml já é de outro documento do emitente: registrado "
                                "como \"" +
                                kChave + "\""),
              std::string::npos)
        << Juntar(memo);
    service::TRepositorioDocsFiscaisBD repo;
    for (const auto& l : linhas)
        EXPECT_EQ(repo.getDocAutorizado("", kCnpj, l.Texto("ID_DOC_CLIENTE"), false,
                                        service::TSituacaoSefaz::tssDesconhecido),
                  l.Inteiro("ID_DOCUMENTO"));
}

// A row whose PDF was never made (a run killed before it) gets it on the
// next run, which registers nothing again.
TEST_F(ImportacaoPasta, JaRegistradoSemPDFGanhaOPDF) {
    Gravar(origem + kChave + "-nfe.xml", Ler("nfe/nfe_layout4_com_prot.xml"));
    Gravar(origem + "canc.xml", Cancelamento(135));
    TdmSondrel dm;
    dm.ThreadsPDF = 0;
    EXPECT_EQ(dm.Importar(origem).importados, 2);
    EXPECT_TRUE(Arquivos(pasta + "PDFs", ".pdf").empty());
    dm.ThreadsPDF = 2;
    std::vector<std::string> memo;
    dm.vMemo = [&](const std::string& l) { memo.push_back(l); };
    const ResumoImportacao r = dm.Importar(origem);
    EXPECT_EQ(r.jaRegistrados, 2);
    EXPECT_EQ(r.erros, 0) << Juntar(memo);
    EXPECT_EQ(Arquivos(pasta + "PDFs", ".pdf").size(), 2u) << Juntar(memo);
    EXPECT_EQ(Linhas().size(), 2u);
    // With its PDF there, a third run makes none.
    memo.clear();
    EXPECT_EQ(dm.Importar(origem).jaRegistrados, 2);
    EXPECT_EQ(Juntar(memo).find("PDF: "), std::string::npos) << Juntar(memo);
}

// The window shows the total before the files are read, and each file is
// read when its turn comes: one removed once the total is shown is not
// imported from a copy read beforehand.
TEST_F(ImportacaoPasta, TotalAntesDaLeituraECadaArquivoLidoNaSuaVez) {
    for (int i = 1; i <= 3; ++i)
        Gravar(origem + "cce" + std::to_string(i) + ".xml", CartaCorrecao(i));
    TdmSondrel dm;
    dm.ThreadsPDF = 0;
    std::vector<std::string> ordem;
    dm.vTotal = [&](int total) {
        ordem.push_back("total " + std::to_string(total));
        fs::remove(origem + "cce3.xml");
    };
    dm.vlbQtde = [&](int n) { ordem.push_back(std::to_string(n)); };
    std::vector<std::string> memo;
    dm.vMemo = [&](const std::string& l) { memo.push_back(l); };
    const ResumoImportacao r = dm.Importar(origem);
    EXPECT_EQ(r.importados, 2);
    EXPECT_EQ(r.ignorados, 1);
    EXPECT_NE(Juntar(memo).find("Ignorado: " + origem +
                                "cce3.xml - Não foi possível ler o arquivo (não existe mais)"),
              std::string::npos)
        << Juntar(memo);
    ASSERT_FALSE(ordem.empty());
    EXPECT_EQ(ordem.front(), "total 3");
    EXPECT_EQ(ordem.back(), "3");
    EXPECT_EQ(Linhas().size(), 2u);
}

// "/DOWNLOADPDF" of an imported NF-e through the running service and its PDF
// worker: the issuer has no certificate here, and the client gets the PDF
// the import stored, byte for byte.
TEST_F(ImportacaoPasta, DownloadPDFDoServicoEntregaOPDFDaImportacao) {
    Gravar(origem + kChave + "-nfe.xml", Ler("nfe/nfe_layout4_com_prot.xml"));
    {
        TdmSondrel dm;
        ASSERT_EQ(dm.Importar(origem).importados, 1);
    }
    const auto pdfs = Arquivos(pasta + "PDFs", ".pdf");
    ASSERT_EQ(pdfs.size(), 1u);
    const std::string guardado = testes::LerArquivoTexto(pdfs[0]);
    service::LiberarDataModule();  // the service opens the database on its own
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, Env());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", std::chrono::seconds(60)))
        << servico.Saida();
    const auto par = service::CredenciaisPadrao().padrao[0];
    const std::string pdf =
        testes::HttpPost(porta, "/DOWNLOADPDF",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsulta><cnpj>" + kCnpj +
                             "</cnpj><id_consulta>" + kChave + "</id_consulta></docconsulta>",
                         {"client_cnpj: " + par.first, "client_token: " + par.second});
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u) << pdf.substr(0, 300) << servico.Saida();
    EXPECT_EQ(pdf, guardado);
}

TEST_F(ImportacaoPasta, UmaImportacaoPorVez) {
    Gravar(origem + "cce.xml", CartaCorrecao(1));
    TdmSondrel dm;
    dm.ThreadsPDF = 0;
    bool recusou = false;
    // The window repaints during a run; a second run asked for then is refused.
    dm.vProcessarMensagens = [&] {
        if (recusou) return;
        try {
            dm.Importar(origem);
        } catch (const std::runtime_error& e) {
            recusou = std::string(e.what()) == "Importação em andamento";
        }
    };
    EXPECT_EQ(dm.Importar(origem).importados, 1);
    EXPECT_TRUE(recusou);
    EXPECT_EQ(Linhas().size(), 1u);
}

}  // namespace
}  // namespace sondrel
