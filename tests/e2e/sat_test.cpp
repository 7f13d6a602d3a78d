// The real tovrin with the SAT family and the emulator library placed where a
// vendor's library goes (sat/ of the application folder), driven over HTTP as
// a point-of-sale program; the emulator's ledger is what the device holds.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <tuple>

#include "sat/device/registro_emulador.h"
#include "sat/model/cfe.h"
#include "sat/printouts/fdk_sat_extrato.h"
#include "service/http/valida_token_cliente.h"
#include "service/text/xml_texto.h"
#include "tests/e2e/ambiente_servico.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"
#include "tests/support/servidor_smtp.h"

namespace {

using namespace std::chrono_literals;

const char* const kEmitente = "14200166000166";

class SatNoServico : public testes::ServicoNoServidor {
  protected:
    void SetUp() override {
        testes::ServicoNoServidor::SetUp();
        if (IsSkipped()) return;
        std::filesystem::create_directories(pasta + "sat");
        biblioteca = pasta + "sat/Emulador.so";
        std::filesystem::copy_file(std::string(TOVRIN_BIN_DIR) + "/sat/Emulador.so", biblioteca);
    }
    std::map<std::string, std::string> EnvSat(const std::string& escala = "0.01") const {
        auto e = Env(escala);
        // The device time-out is real time, whatever the scale.
        e["TOVRIN_SAT_TEMPO_LIMITE"] = "3";
        return e;
    }
    // The emulator's scripting export, through a handle of the test's own
    // (of the fixture's library unless another is named).
    void Controle(const std::string& comando, std::string lib = "") {
        if (lib.empty()) lib = biblioteca;
        void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        auto f = reinterpret_cast<const char* (*)(const char*)>(dlsym(h, "EmuladorControle"));
        ASSERT_NE(f, nullptr);
        const std::string r = f(comando.c_str());
        dlclose(h);
        ASSERT_EQ(r, "OK") << comando;
    }
    // The device's ledger (the one device of that library file).
    nlohmann::json Registro(std::string lib = "") const {
        if (lib.empty()) lib = biblioteca;
        const auto todos = nlohmann::json::parse(testes::LerArquivoTexto(lib + ".registro.json"));
        return sat::emulador::RegistroCompleto(todos["dispositivos"].begin().value());
    }
    std::vector<nlohmann::json> Cfes(const std::string& tipo, const std::string& lib = "") const {
        std::vector<nlohmann::json> r;
        const auto registro = Registro(lib);
        for (const auto& c : registro["cfes"])
            if (c["tipo"] == tipo) r.push_back(c);
        return r;
    }
    std::string Post(const std::string& caminho, const std::string& corpo) {
        auto par = service::CredenciaisPadrao().padrao[0];
        return testes::HttpPost(porta, caminho, corpo,
                                {"client_cnpj: " + par.first, "client_token: " + par.second});
    }
    std::string Moldura(const std::string& cnpj = kEmitente) const {
        return std::string("<cnpj>") + cnpj +
               "</cnpj><tipo>SAT</tipo><ambiente>HOMOLOGACAO</ambiente><autorizador>SP"
               "</autorizador><tipoemissao>NORMAL</tipoemissao>";
    }
    // The README's body.
    std::string Configurar(const std::string& cnpj = kEmitente, const std::string& modelo = "1") {
        return Post("/CONFIGURASAT",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><configurasat><cnpj>" + cnpj +
                        "</cnpj><modelo_sat>" + modelo +
                        "</modelo_sat><cod_ativacao_sat>12345678"
                        "</cod_ativacao_sat><assinatura_sat>SGR-SAT SISTEMA DE GESTAO E "
                        "RETAGUARDA DO SAT</assinatura_sat></configurasat>");
    }
    std::string Venda(const std::string& id, const std::string& email = "",
                      const std::string& cnpj = kEmitente, const std::string& infCpl = "") {
        std::string cfe = testes::LerArquivoTexto(
            std::string(TOVRIN_SOURCE_DIR) + "/sat/emulator/fixtures/cfe/cfe-entrada-ac-0.06.xml");
        cfe = cfe.substr(cfe.find("<CFe"));
        if (!infCpl.empty()) cfe.insert(cfe.find("<infCpl>") + 8, infCpl);
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docautorizacao>" + Moldura(cnpj) +
               "<gerar_zip>NAO</gerar_zip><documentos><doc_item><id_consulta>" + id +
               "</id_consulta>" +
               (email.empty() ? "" : "<emaildestinatarios>" + email + "</emaildestinatarios>") +
               "<dadosdoc>" + cfe + "</dadosdoc></doc_item></documentos></docautorizacao>";
    }
    std::string Cancelamento(const std::string& id, const std::string& chave) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><doccancelamento>" + Moldura() +
               "<id_consulta>" + id + "</id_consulta><chaveacesso>" + chave +
               "</chaveacesso><motivo>Venda desfeita</motivo></doccancelamento>";
    }
    std::string Consultar(const std::string& id, const std::string& cnpj = kEmitente) {
        return Post("/CONSULTAR", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsulta><cnpj>" +
                                      cnpj + "</cnpj><tipo>SAT</tipo><id_consulta>" + id +
                                      "</id_consulta></docconsulta>");
    }
    // The answer once the row is neither waiting nor being worked on (and,
    // with `decidido`, no longer undecided either).
    std::string Desfecho(const std::string& id, bool decidido = false,
                         std::chrono::seconds limite = 60s, const std::string& cnpj = kEmitente) {
        std::string r;
        for (auto fim = std::chrono::steady_clock::now() + limite;
             std::chrono::steady_clock::now() < fim;) {
            r = Consultar(id, cnpj);
            const std::string s = testes::TextoDaTag(r, "situacao");
            if (s != "RECEBIDO" && s != "PROCESSANDO" && (!decidido || s != "ATRASO-SEFAZ")) break;
            std::this_thread::sleep_for(50ms);
        }
        return r;
    }
    std::string Enviar(const std::string& id, const std::string& email = "",
                       const std::string& cnpj = kEmitente, const std::string& infCpl = "") {
        const std::string r = Post("/ENVIAR", Venda(id, email, cnpj, infCpl));
        EXPECT_EQ(testes::TextoDaTag(r, "situacao"), "RECEBIDO") << r;
        return Desfecho(id, false, 60s, cnpj);
    }
    // The client's last answer is what the device's ledger holds: the row's
    // key is the CF-e the device issued in the row's stored session.
    void ComoORegistro(const std::string& id, const std::string& r, const std::string& lib = "") {
        ASSERT_EQ(testes::TextoDaTag(r, "situacao"), "AUTORIZADO") << r;
        const auto [chave, sessao] = Linha(id);
        bool noRegistro = false;
        for (const auto& v : Cfes("venda", lib))
            noRegistro |= v["sessao"].get<int>() == sessao && v["chave"] == chave;
        EXPECT_TRUE(noRegistro) << chave << " " << sessao;
        EXPECT_EQ(testes::TextoDaTag(r, "chaveacesso"), chave);
    }
    int Chamadas(const std::string& funcao) const {
        const auto c = Registro()["chamadas"];
        return c.contains(funcao) ? c[funcao].get<int>() : 0;
    }
    // The caller's faults the ledger saw, a library unloaded with a call
    // still inside included.
    std::vector<std::string> Falhas(const std::string& lib = "") const {
        std::vector<std::string> r;
        for (const auto& f : Registro(lib)["falhas"]) r.push_back(f);
        return r;
    }
    // The stored row of a query id: its key and the session it sent.
    std::pair<std::string, int> Linha(const std::string& id) {
        auto l = Banco().ConsultarPrimeira(
            "SELECT CHAVE_ACESSO, SESSAO_SAT FROM DOCUMENTO WHERE ID_DOC_CLIENTE = '" + id +
            "' ORDER BY ID_DOCUMENTO DESC");
        if (!l) return {"", 0};
        return {l->Nulo("CHAVE_ACESSO") ? "" : l->Texto("CHAVE_ACESSO"),
                l->Nulo("SESSAO_SAT") ? 0 : static_cast<int>(l->Inteiro("SESSAO_SAT"))};
    }
    // The text of a CF-e of the ledger, as the device wrote it.
    std::string TextoDoDispositivo(const nlohmann::json& cfe) const {
        return testes::LerArquivoTexto(Registro()["textos"].get<std::string>() +
                                       cfe["arquivo"].get<std::string>());
    }
    std::string BaixarXml(const std::string& id) {
        return Post("/DOWNLOADXML",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsulta><cnpj>" +
                        std::string(kEmitente) + "</cnpj><id_consulta>" + id +
                        "</id_consulta></docconsulta>");
    }
    std::string Pdf(const std::string& id) {
        return Post("/DOWNLOADPDF",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsulta><cnpj>" +
                        std::string(kEmitente) + "</cnpj><id_consulta>" + id +
                        "</id_consulta><tipo_impressao>0</tipo_impressao>"
                        "</docconsulta>");
    }
    std::string biblioteca;
};

// Configuration, a sale answered with its key and stored, its receipt through
// the PDF worker (key as text, QR code as the device signed it), cancellation
// within and after 30 minutes on the device's clock.
TEST_F(SatNoServico, ConfiguracaoVendaReciboECancelamento) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvSat("0.5"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    const std::string config = Configurar();
    ASSERT_EQ(testes::TextoDaTag(config, "situacao"), "SUCESSO") << config << servico.Saida();

    const std::string venda = Enviar("S1");
    ASSERT_EQ(testes::TextoDaTag(venda, "situacao"), "AUTORIZADO") << venda << servico.Saida();
    const auto vendas = Cfes("venda");
    ASSERT_EQ(vendas.size(), 1u);
    const std::string chave = vendas[0]["chave"];
    EXPECT_EQ(testes::TextoDaTag(venda, "chaveacesso"), chave) << venda;
    const auto [guardada, sessao] = Linha("S1");
    EXPECT_EQ(guardada, chave);
    EXPECT_EQ(sessao, vendas[0]["sessao"].get<int>());
    const std::string xml = service::TrataXML(venda, false);
    ASSERT_NE(xml.find("<CFe"), std::string::npos) << venda;

    const std::string pdf = Pdf("S1");
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u) << pdf.substr(0, 300) << servico.Saida();
    testes::GravarBytes(pasta + "extrato.pdf", pdf);
    std::string texto = testes::TextoPDF(pasta + "extrato.pdf");
    std::erase_if(texto, [](char c) { return c == ' ' || c == '\n'; });
    EXPECT_NE(texto.find(chave), std::string::npos) << texto;
    sat::TCFe cfe;
    cfe.SetXMLString(xml.substr(xml.find("<CFe"), xml.find("</CFe>") + 6 - xml.find("<CFe")));
    const std::string qr = sat::CalcularConteudoQRCode(chave, cfe.ide.dhEmi, cfe.Total.vCFe,
                                                       cfe.Dest.CNPJCPF, cfe.ide.assinaturaQRCODE);
    testes::SaidaComando(
        {"pdftoppm", "-r", "300", "-png", "-singlefile", pasta + "extrato.pdf", pasta + "extrato"});
    const auto codigos = testes::CodigosImagem(pasta + "extrato.png");
    EXPECT_NE(std::find(codigos.begin(), codigos.end(), "QR-Code:" + qr), codigos.end())
        << qr << "\n"
        << (codigos.empty() ? "" : codigos[0]);

    // Within 30 minutes of the sale.
    ASSERT_EQ(testes::TextoDaTag(Post("/CANCELAR", Cancelamento("X1", chave)), "situacao"),
              "RECEBIDO");
    const std::string cancelada = Desfecho("X1");
    EXPECT_EQ(testes::TextoDaTag(cancelada, "situacao"), "CANCELADO")
        << cancelada << servico.Saida();
    EXPECT_EQ(Cfes("cancelamento").size(), 1u);

    // Another sale, cancelled 31 minutes later by the device's clock.
    ASSERT_EQ(testes::TextoDaTag(Enviar("S2"), "situacao"), "AUTORIZADO");
    const std::string chave2 = Cfes("venda").back()["chave"];
    Controle("defasagem 1860");
    ASSERT_EQ(testes::TextoDaTag(Post("/CANCELAR", Cancelamento("X2", chave2)), "situacao"),
              "RECEBIDO");
    const std::string tarde = Desfecho("X2");
    EXPECT_EQ(testes::TextoDaTag(tarde, "situacao"), "REJEITADO") << tarde;
    EXPECT_NE(tarde.find("Não é permitido cancelar um SAT após 30 minutos de sua autorização."),
              std::string::npos)
        << tarde;
    EXPECT_EQ(Cfes("cancelamento").size(), 1u);

    // A device clock 31 minutes behind: the sale's own time is the device's,
    // and the cancellation at once is within its 30 minutes.
    Controle("defasagem -1860");
    ASSERT_EQ(testes::TextoDaTag(Enviar("S3"), "situacao"), "AUTORIZADO");
    const std::string chave3 = Cfes("venda").back()["chave"];
    ASSERT_EQ(testes::TextoDaTag(Post("/CANCELAR", Cancelamento("X3", chave3)), "situacao"),
              "RECEBIDO");
    const std::string atrasado = Desfecho("X3");
    EXPECT_EQ(testes::TextoDaTag(atrasado, "situacao"), "CANCELADO") << atrasado;
    ASSERT_EQ(Cfes("cancelamento").size(), 2u);
    EXPECT_EQ(Cfes("cancelamento")[1]["cancela"], chave3);
    EXPECT_TRUE(Registro()["falhas"].empty()) << Registro()["falhas"].dump();
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// The README's CF-e section as written (with the NF-e section's "H"), the
// emulator placed where its section puts it, run by bash from the tree's
// root against this service: every outcome its comments name.
TEST_F(SatNoServico, EstradaDoReadmeComoEscrita) {
    std::smatch h, copia;
    const std::string nfe = testes::SecaoDoReadme("## Issuing an NF-e or NFC-e");
    ASSERT_TRUE(std::regex_search(nfe, h, std::regex("\nH='[^'\n]*'\n")));
    const std::string emulador = testes::SecaoDoReadme("## The SAT emulator");
    ASSERT_TRUE(std::regex_search(
        emulador, copia,
        std::regex(
            "copy\\s+`build/release/([^`]+)`\\s+to\\s+`([^`]+)`\\s+in\\s+the\\s+application")))
        << emulador;
    // The fixture placed this build's library there.
    EXPECT_EQ(pasta + copia[2].str(), biblioteca);
    EXPECT_TRUE(std::filesystem::exists(std::string(TOVRIN_BIN_DIR) + "/../" + copia[1].str()));
    const std::string bloco =
        testes::BlocosSh(testes::SecaoDoReadme("## Issuing a CF-e (SAT/MFE)"));
    ASSERT_FALSE(bloco.empty());

    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvSat("0.5"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    const std::string trabalho = pasta + "readme";
    const auto [rc, saida] = testes::RodarScriptDoReadme(
        h.str().substr(1) + bloco, trabalho,
        {{"http://127.0.0.1:8091", "http://127.0.0.1:" + std::to_string(porta)}});
    ASSERT_EQ(rc, 0) << saida << servico.Saida();
    // The device issued the sale of the configured issuer and cancelled it.
    const auto vendas = Cfes("venda"), cancelamentos = Cfes("cancelamento");
    ASSERT_EQ(vendas.size(), 1u) << saida;
    const std::string chave = vendas[0]["chave"];
    EXPECT_EQ(chave.substr(6, 14), kEmitente);
    ASSERT_EQ(cancelamentos.size(), 1u) << saida;
    EXPECT_EQ(cancelamentos[0]["cancela"], chave);
    // Each answer the comments name, in their order, with what they say it carries.
    testes::ConferirRespostas(saida,
                              {{"", "SUCESSO", ""},
                               {"S1", "RECEBIDO", ""},
                               {"S1", "AUTORIZADO", "<chaveacesso>" + chave + "</chaveacesso>"},
                               {"S1C", "RECEBIDO", ""},
                               {"S1C", "CANCELADO", "<xmlcancelado>"}});
    EXPECT_NE(service::TrataXML(saida, false).find("<infCFe Id=\"CFe" + chave), std::string::npos);
    // The receipt the block saved.
    const std::string pdf = testes::LerArquivoTexto(trabalho + "/extrato.pdf");
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u) << pdf.substr(0, 300);
    std::string texto = testes::TextoPDF(trabalho + "/extrato.pdf");
    std::erase_if(texto, [](char c) { return c == ' ' || c == '\n'; });
    EXPECT_NE(texto.find(chave), std::string::npos) << texto;
    EXPECT_TRUE(Falhas().empty()) << Registro()["falhas"].dump();
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// The receipt and the CF-e reach the recipient by e-mail.
TEST_F(SatNoServico, EmailComXmlEPdf) {
    testes::ServidorSmtpTeste smtp;
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvSat("0.5"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    ASSERT_EQ(testes::TextoDaTag(Configurar(), "situacao"), "SUCESSO");
    const std::string config =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><configemail><cnpj>" + std::string(kEmitente) +
        "</cnpj><tipo>SAT</tipo><servidor>127.0.0.1</servidor><porta>" +
        std::to_string(smtp.Porta()) +
        "</porta><remetente>Loja</remetente><email_conta>notas@loja.com.br</email_conta>"
        "<usuario>notas@loja.com.br</usuario><senha>x</senha><assunto_autorizacao>Cupom emitido"
        "</assunto_autorizacao><mensagem_autorizacao>Segue o cupom</mensagem_autorizacao>"
        "<assunto_cancelamento>C</assunto_cancelamento><mensagem_cancelamento>C"
        "</mensagem_cancelamento><utilizassl>N</utilizassl><utilizatls>N</utilizatls>"
        "<assinatura>Loja</assinatura></configemail>";
    ASSERT_EQ(testes::TextoDaTag(Post("/CONFIGEMAIL", config), "situacao"), "SUCESSO");
    const std::string venda = Enviar("E1", "cliente@destino.com.br");
    ASSERT_EQ(testes::TextoDaTag(venda, "situacao"), "AUTORIZADO") << venda << servico.Saida();
    const std::string chave = Cfes("venda").at(0)["chave"];

    const std::vector<nlohmann::json> mensagens = smtp.AguardarMensagens(60s);
    ASSERT_EQ(mensagens.size(), 1u) << servico.Saida();
    EXPECT_EQ(mensagens[0]["subject"], "Cupom emitido");
    const auto partes = testes::SepararPartes(mensagens[0]);
    const std::string xml = partes.Anexo(".xml"), pdf = partes.Anexo(".pdf");
    EXPECT_NE(xml.find(chave), std::string::npos) << mensagens[0].dump().substr(0, 1500);
    EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// Each device fault on one sale: whatever the device did, the client's last
// answer is what the ledger holds, and the ledger holds one CF-e per sale.
TEST_F(SatNoServico, FalhasDoDispositivoTerminamComoORegistro) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvSat());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    ASSERT_EQ(testes::TextoDaTag(Configurar(), "situacao"), "SUCESSO");
    struct Caso {
        std::string id, roteiro;
        bool liberar;  // the hung call is released once the row waits undecided
    } casos[] = {
        {"F1", "perder:vazio", false},
        {"F2", "perder:nulo", false},
        {"F3", "perder:sem_separador", false},
        {"F4", "perder:campos_inesperados", false},
        {"F5", "perder:curta", false},
        {"F6", "perder:nao_utf8", false},
        {"F7", "perder:barra_na_mensagem", false},
        {"F8", "perder:outra_sessao", false},
        {"F9", "recusar:06098", false},
        {"F10", "recusar:06099", false},
        {"F11", "travar", true},
        // The CF-e of another sale in this session's reply.
        {"F12", "perder:outra_venda", false},
        // A device that answers in its 8-bit code page, status check included.
        {"F13", "8bits", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.id + " " + c.roteiro);
        if (c.roteiro == "8bits") {
            Controle("pagina_8bits 1");
        } else {
            Controle("proxima normal");  // the status check before the sale
            Controle("proxima " + c.roteiro);
        }
        const std::string r = Enviar(c.id);
        EXPECT_NE(testes::TextoDaTag(r, "situacao"), "REJEITADO") << r;
        if (c.liberar) {
            Controle("liberar");
            // A device still held by the hung call answers busy at once: the
            // next rows' scripts wait until that call came back and its row
            // is decided.
            Desfecho(c.id, true, 150s);
        }
        if (c.roteiro == "8bits") {
            // Read by its code page: decided at once.
            EXPECT_EQ(testes::TextoDaTag(r, "situacao"), "AUTORIZADO") << r;
            Controle("pagina_8bits 0");
        }
    }
    for (const auto& c : casos) {
        SCOPED_TRACE(c.id + " " + c.roteiro);
        ComoORegistro(c.id, Desfecho(c.id, true, 150s));
    }
    EXPECT_EQ(Cfes("venda").size(), std::size(casos));
    EXPECT_TRUE(Falhas().empty()) << Registro()["falhas"].dump();
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// The service dies inside the sale, after the device registered it; once
// restarted and the row's 420 s have passed, the interrupted loop asks the
// device for the stored session and stores the CF-e the device issued,
// without a second sale.
TEST_F(SatNoServico, AbortoDuranteAVendaERetomada) {
    {
        testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvSat());
        ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s))
            << servico.Saida();
        ASSERT_EQ(testes::TextoDaTag(Configurar(), "situacao"), "SUCESSO");
        Controle("proxima normal");
        Controle("proxima abortar");
        ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", Venda("A1")), "situacao"), "RECEBIDO");
        EXPECT_NE(servico.AguardarFim(60s), 0);
    }
    ASSERT_EQ(Cfes("venda").size(), 1u);
    const int sessao = Linha("A1").second;
    EXPECT_EQ(sessao, Cfes("venda")[0]["sessao"].get<int>());
    // The 420 s of an interrupted row, passed on the row's own start time.
    Banco().Executar(
        "UPDATE DOCUMENTO SET DATA_INI_PROCESSAMENTO = DATEADD(-421 SECOND TO CURRENT_TIMESTAMP) "
        "WHERE ID_DOC_CLIENTE = 'A1' AND STATUS_PROCESSAMENTO = 'I'");
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvSat());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    const std::string r = Desfecho("A1", true, 120s);
    EXPECT_EQ(testes::TextoDaTag(r, "situacao"), "AUTORIZADO") << r << servico.Saida();
    EXPECT_EQ(testes::TextoDaTag(r, "chaveacesso"), Cfes("venda")[0]["chave"].get<std::string>());
    EXPECT_EQ(Cfes("venda").size(), 1u);
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// A hung device holds nothing but itself: the sale inside it and two more
// queued behind it wait undecided, a configuration meanwhile is told the
// device is busy, and a stop ends in its usual time. Restarted, each row ends
// as the ledger holds it, one CF-e per sale.
TEST_F(SatNoServico, DispositivoTravadoEParadaDoServico) {
    {
        testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvSat());
        ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s))
            << servico.Saida();
        ASSERT_EQ(testes::TextoDaTag(Configurar(), "situacao"), "SUCESSO");
        Controle("proxima normal");
        Controle("proxima travar");
        for (const char* id : {"T1", "T2", "T3"})
            ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", Venda(id)), "situacao"), "RECEBIDO");
        for (const char* id : {"T1", "T2", "T3"}) {
            const std::string r = Desfecho(id);
            EXPECT_EQ(testes::TextoDaTag(r, "situacao"), "ATRASO-SEFAZ")
                << id << r << servico.Saida();
        }
        const std::string config = Configurar();
        EXPECT_NE(config.find("SAT ocupado!"), std::string::npos) << config;
        EXPECT_NE(testes::TextoDaTag(config, "situacao"), "SUCESSO") << config;
        const auto inicio = std::chrono::steady_clock::now();
        servico.EnviarSinal(SIGTERM);
        EXPECT_EQ(servico.AguardarFim(30s), 0) << servico.Saida();
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, 20s);
    }
    ASSERT_EQ(Cfes("venda").size(), 1u);  // the hung sale, registered before it hung
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvSat());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    for (const char* id : {"T1", "T2", "T3"}) {
        SCOPED_TRACE(id);
        ComoORegistro(id, Desfecho(id, true, 150s));
    }
    EXPECT_EQ(Cfes("venda").size(), 3u);
    EXPECT_TRUE(Falhas().empty()) << Registro()["falhas"].dump();
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// Two emitters' devices, one hung: the other's sales are issued while the
// first stays hung (its rows wait undecided, without holding the other), and
// the stop ends with the hung call still inside a library left loaded.
TEST_F(SatNoServico, DispositivoTravadoSoPrendeASiMesmo) {
    const std::string outro = "11222333000181", segundo = pasta + "sat/Elgin_Linker_II.so";
    std::filesystem::copy_file(biblioteca, segundo);
    {
        testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvSat());
        ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s))
            << servico.Saida();
        ASSERT_EQ(testes::TextoDaTag(Configurar(), "situacao"), "SUCESSO");
        const std::string config = Configurar(outro, "2");
        ASSERT_EQ(testes::TextoDaTag(config, "situacao"), "SUCESSO") << config;
        Controle("proxima normal");
        Controle("proxima travar");
        for (const char* id : {"H1", "H2", "H3"})
            ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", Venda(id)), "situacao"), "RECEBIDO");
        EXPECT_EQ(testes::TextoDaTag(Desfecho("H1"), "situacao"), "ATRASO-SEFAZ");
        for (const char* id : {"B1", "B2", "B3", "B4"}) {
            SCOPED_TRACE(id);
            ComoORegistro(id, Enviar(id, "", outro), segundo);
        }
        for (const char* id : {"H2", "H3"})
            EXPECT_EQ(testes::TextoDaTag(Desfecho(id), "situacao"), "ATRASO-SEFAZ") << id;
        EXPECT_EQ(Cfes("venda").size(), 1u);  // the hung sale, registered before it hung
        servico.EnviarSinal(SIGTERM);
        EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
    }
    EXPECT_EQ(Cfes("venda", segundo).size(), 4u);
    EXPECT_TRUE(Falhas().empty()) << Registro()["falhas"].dump();
    EXPECT_TRUE(Falhas(segundo).empty()) << Registro(segundo)["falhas"].dump();
}

// A sale whose text holds "&lt;" is cancelled, and the device's cancellation
// names it; a session the device never registered is sent again once, and a
// refused resend is the outcome, not sent again.
TEST_F(SatNoServico, CancelamentoComTextoEscapadoESessaoNaoRegistrada) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvSat());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    ASSERT_EQ(testes::TextoDaTag(Configurar(), "situacao"), "SUCESSO");
    const std::string venda = Enviar("L1", "", kEmitente, "Troco &lt; R$ 1,00 &amp; brinde; ");
    ASSERT_EQ(testes::TextoDaTag(venda, "situacao"), "AUTORIZADO") << venda << servico.Saida();
    const std::string chave = Cfes("venda").at(0)["chave"];
    ASSERT_EQ(testes::TextoDaTag(Post("/CANCELAR", Cancelamento("LX1", chave)), "situacao"),
              "RECEBIDO");
    const std::string cancelada = Desfecho("LX1", true);
    EXPECT_EQ(testes::TextoDaTag(cancelada, "situacao"), "CANCELADO")
        << cancelada << servico.Saida();
    ASSERT_EQ(Cfes("cancelamento").size(), 1u);
    EXPECT_EQ(Cfes("cancelamento")[0]["cancela"], chave);

    // Busy without registering: undecided; the device then refuses this
    // point of sale's signature.
    Controle("proxima normal");
    Controle("proxima recusar:06098");
    const std::string r = Enviar("N1");
    EXPECT_EQ(testes::TextoDaTag(r, "situacao"), "ATRASO-SEFAZ") << r;
    Controle("assinatura OUTRO AC");
    const std::string fim = Desfecho("N1", true, 150s);
    EXPECT_EQ(testes::TextoDaTag(fim, "situacao"), "REJEITADO") << fim;
    EXPECT_NE(fim.find("6004"), std::string::npos) << fim;
    EXPECT_EQ(Chamadas("EnviarDadosVenda"), 3);  // L1, N1 and its one resend
    EXPECT_EQ(Cfes("venda").size(), 1u);
    EXPECT_TRUE(Falhas().empty()) << Registro()["falhas"].dump();
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// The CF-e reaches the client as the device wrote it, byte for byte: in the
// query's answer, as the downloaded file (also when the archive's file is
// gone and the download writes it again) and, cancelled, in the answer of the
// cancellation.
TEST_F(SatNoServico, CFeEntregueComoODispositivoOEscreveu) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvSat());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    ASSERT_EQ(testes::TextoDaTag(Configurar(), "situacao"), "SUCESSO");
    const std::string venda = Enviar("B1");
    ASSERT_EQ(testes::TextoDaTag(venda, "situacao"), "AUTORIZADO") << venda << servico.Saida();
    const std::string proprio = TextoDoDispositivo(Cfes("venda").at(0));
    // What a writing of its tree would give as "<dest/>".
    ASSERT_NE(proprio.find("<dest></dest>"), std::string::npos) << proprio;
    const std::string corpo = proprio.substr(proprio.find("<CFe"));
    EXPECT_NE(Consultar("B1").find("<xmlautorizado>" + corpo + "</xmlautorizado>"),
              std::string::npos)
        << venda;
    EXPECT_EQ(BaixarXml("B1"), proprio);
    const std::string chave = Linha("B1").first;
    int removidos = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta + "XMLs"))
        if (e.is_regular_file() && e.path().filename().string().find(chave) != std::string::npos)
            removidos += std::filesystem::remove(e.path());
    EXPECT_EQ(removidos, 1);
    EXPECT_EQ(BaixarXml("B1"), proprio);

    ASSERT_EQ(testes::TextoDaTag(Post("/CANCELAR", Cancelamento("BX", chave)), "situacao"),
              "RECEBIDO");
    const std::string cancelada = Desfecho("BX", true);
    ASSERT_EQ(testes::TextoDaTag(cancelada, "situacao"), "CANCELADO") << cancelada;
    const std::string cancelamento = TextoDoDispositivo(Cfes("cancelamento").at(0));
    EXPECT_NE(cancelada.find("<xmlcancelado>" + cancelamento.substr(cancelamento.find("<CFeCanc")) +
                             "</xmlcancelado>"),
              std::string::npos)
        << cancelada;
    EXPECT_TRUE(Falhas().empty()) << Registro()["falhas"].dump();
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// A point of sale that lost the answer, or tired of waiting, sends the same
// sale or cancellation again with its id: answered by what the first one
// did, nothing more goes to the device (one CF-e per sale, one cancellation
// per cancellation), also while the first waits on a hung device. A
// cancellation of a key with no sale of the emitter never reaches it, and
// is refused again when repeated.
TEST_F(SatNoServico, ReenvioComOMesmoIdRespondidoPeloPrimeiro) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvSat());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    ASSERT_EQ(testes::TextoDaTag(Configurar(), "situacao"), "SUCESSO");
    // Posts the request and gives the row its answer names.
    const auto postar = [&](const std::string& caminho, const std::string& corpo) {
        const std::string r = Post(caminho, corpo);
        EXPECT_EQ(testes::TextoDaTag(r, "situacao"), "RECEBIDO") << r;
        return testes::TextoDaTag(r, "id_controle");
    };
    std::map<std::string, std::string> chaves;  // of each sale's id
    struct Caso {
        std::string nome, id;
        std::string venda;  // a cancellation's sale id ("" : this is a sale)
        bool travado;       // the first waits in a hung device while it is repeated
        const char* situacao;
        std::size_t vendas, cancelamentos;  // the ledger afterwards
    } casos[] = {
        // A device cancels only its last sale: each sale is cancelled before the next.
        {"venda autorizada", "R1", "", false, "AUTORIZADO", 1, 0},
        {"cancelamento feito", "RX1", "R1", false, "CANCELADO", 1, 1},
        {"venda presa no dispositivo", "R2", "", true, "AUTORIZADO", 2, 1},
        {"cancelamento preso no dispositivo", "RX2", "R2", true, "CANCELADO", 2, 2},
        {"cancelamento sem venda", "RX3", "?", false, "REJEITADO", 2, 2},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const bool venda = c.venda.empty();
        std::string chave = c.venda == "?" ? "35" + std::string(42, '1') : chaves[c.venda];
        const std::string caminho = venda ? "/ENVIAR" : "/CANCELAR";
        const std::string corpo = venda ? Venda(c.id) : Cancelamento(c.id, chave);
        if (c.travado) {
            Controle("proxima normal");
            Controle("proxima travar");
        }
        const std::string controle = postar(caminho, corpo);
        if (c.travado) {
            // At once (waiting or in the device) and once it waits undecided.
            EXPECT_EQ(postar(caminho, corpo), controle);
            const std::string r = Desfecho(c.id);
            EXPECT_EQ(testes::TextoDaTag(r, "situacao"), "ATRASO-SEFAZ") << r;
            EXPECT_EQ(postar(caminho, corpo), controle);
            Controle("liberar");
        }
        const std::string primeiro = Desfecho(c.id, true, 150s);
        ASSERT_EQ(testes::TextoDaTag(primeiro, "situacao"), c.situacao)
            << primeiro << servico.Saida();
        // A refusal decided nothing: its repeat is carried out anew, in a row of its own.
        const bool recusado = std::string(c.situacao) == "REJEITADO";
        EXPECT_EQ(postar(caminho, corpo) == controle, !recusado);
        const std::string ultimo = Desfecho(c.id, true);
        EXPECT_EQ(testes::TextoDaTag(ultimo, "situacao"), c.situacao) << ultimo;
        if (venda) {
            ComoORegistro(c.id, ultimo);
            chaves[c.id] = testes::TextoDaTag(ultimo, "chaveacesso");
        } else if (c.venda == "?") {
            EXPECT_NE(ultimo.find("Nenhuma venda autorizada deste emitente tem a Chave de Acesso "
                                  "informada: " +
                                  chave),
                      std::string::npos)
                << ultimo;
        } else {
            EXPECT_EQ(Cfes("cancelamento").back()["cancela"], chave);
        }
        EXPECT_EQ(Cfes("venda").size(), c.vendas);
        EXPECT_EQ(Cfes("cancelamento").size(), c.cancelamentos);
        EXPECT_EQ(Banco()
                      .ConsultarPrimeira("SELECT COUNT(*) AS N FROM DOCUMENTO WHERE "
                                         "ID_DOC_CLIENTE = '" +
                                         c.id + "'")
                      ->Inteiro("N"),
                  recusado ? 2 : 1);
    }
    // Every command went to the device once.
    EXPECT_EQ(Chamadas("EnviarDadosVenda"), 2);
    EXPECT_EQ(Chamadas("CancelarUltimaVenda"), 2);
    EXPECT_TRUE(Falhas().empty()) << Registro()["falhas"].dump();
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// Two emitters configured with the README's body side by side keep their
// own device data; an unknown model is refused with a clear text.
TEST_F(SatNoServico, DoisEmitentesEModeloDesconhecido) {
    const std::string outro = "11222333000181";
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvSat());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    ASSERT_EQ(testes::TextoDaTag(Configurar(), "situacao"), "SUCESSO");
    ASSERT_EQ(testes::TextoDaTag(Configurar(outro), "situacao"), "SUCESSO");
    const std::string a = Enviar("D1");
    EXPECT_EQ(testes::TextoDaTag(a, "situacao"), "AUTORIZADO") << a;
    const std::string b = Enviar("D2", "", outro);
    EXPECT_EQ(testes::TextoDaTag(b, "situacao"), "AUTORIZADO") << b;
    for (const char* modelo : {"0", "27", "99", "-1", ""}) {
        SCOPED_TRACE(modelo);
        const std::string r = Configurar(kEmitente, modelo);
        EXPECT_NE(testes::TextoDaTag(r, "situacao"), "SUCESSO") << r;
        EXPECT_NE(r.find("Modelo de SAT desconhecido"), std::string::npos) << r;
    }
    // The emitter's configuration stays as it was.
    EXPECT_EQ(testes::TextoDaTag(Enviar("D3"), "situacao"), "AUTORIZADO");
    // A key written as the CF-e's Id ("CFe" and 44 digits) is refused in words.
    const std::string chave = Linha("D3").first;
    ASSERT_EQ(testes::TextoDaTag(Post("/CANCELAR", Cancelamento("DX", "CFe" + chave)), "situacao"),
              "RECEBIDO");
    const std::string longa = Desfecho("DX");
    EXPECT_EQ(longa.find("truncation"), std::string::npos) << longa;
    EXPECT_NE(longa.find("sem o prefixo"), std::string::npos) << longa;
    EXPECT_EQ(Cfes("cancelamento").size(), 0u);
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

}  // namespace
