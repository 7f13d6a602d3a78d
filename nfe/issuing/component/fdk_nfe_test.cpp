// The NF-e component: its configuration, the batch and event limits, the
// event completion before sending and the link to a DANFE.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "dfe/ini_memoria.h"
#include "nfe/issuing/component/componente_teste.h"
#include "tests/support/processo.h"

namespace nfe {
namespace {

using teste::ComponenteTeste;
using ::testing::HasSubstr;

// Starts from the defaults, then shows that setters store a cleaned value and not the text they
// were given.
TEST(ConfiguracoesNFe, SettersNormalizamIdCSCCSCEModelo) {
    TConfiguracoesNFe c;
    EXPECT_EQ(c.SessaoIni, "NFe");
    EXPECT_EQ(c.WebServices().ResourceName, "FdkNFeServicos");
    EXPECT_EQ(c.Geral().ModeloDFCodigo(), 55);
    EXPECT_EQ(c.Geral().VersaoQRCode, TfisVersaoQrCode::veqr200);
    // Filled to six digits on the left; the QR code of 2.00 later removes these zeros again.
    c.Geral().SetIdCSC("1");
    EXPECT_EQ(c.Geral().IdCSC(), "000001");
    // Text that is not a number becomes zero, not an error.
    c.Geral().SetIdCSC("abc");
    EXPECT_EQ(c.Geral().IdCSC(), "000000");
    c.Geral().SetCSC("  SEGREDO  ");
    EXPECT_EQ(c.Geral().CSC(), "SEGREDO");
    // The model is set as an enumeration and read back as the number used in the key and file
    // names, here 65.
    c.Geral().SetModeloDF(TfisModeloDF::moNFCe);
    EXPECT_EQ(c.Geral().ModeloDFCodigo(), 65);

    // A copy must carry the secret and the model too, or it would issue under other settings than
    // its source.
    TConfiguracoesNFe copia;
    copia.Assign(c);
    EXPECT_EQ(copia.Geral().ModeloDFCodigo(), 65);
    EXPECT_EQ(copia.Geral().CSC(), "SEGREDO");
}

// The CSC signs every 1.00 and 2.00 QR code, so the settings file may hold it encrypted or not at
// all.
TEST(ConfiguracoesNFe, CSCNuncaChegaAoIniEmClaro) {
    TConfiguracoesNFe c;
    c.Geral().SetIdCSC("7");
    c.Geral().SetCSC("CSC-MUITO-SECRETO");
    c.Geral().VersaoQRCode = TfisVersaoQrCode::veqr300;
    c.Arquivos().PathNFe = "/tmp/nfe";
    c.Arquivos().SalvarEvento = true;

    // With no encryption key the entry is left out entirely, while the token number, which is no
    // secret, is still written.
    dfe::IniMemoria semChave;
    c.GravarIni(semChave);
    EXPECT_THAT(semChave.Texto(), ::testing::Not(HasSubstr("CSC-MUITO-SECRETO")));
    EXPECT_FALSE(semChave.Valor("NFe", "CSC").has_value());
    EXPECT_EQ(semChave.ReadString("NFe", "IdCSC", ""), "000007");

    c.ChaveCryptINI = "chave do arquivo";
    dfe::IniMemoria comChave;
    c.GravarIni(comChave);
    EXPECT_THAT(comChave.Texto(), ::testing::Not(HasSubstr("CSC-MUITO-SECRETO")));
    // Asserted, because the reading below needs the entry; its text was already shown not to
    // contain the CSC.
    ASSERT_TRUE(comChave.Valor("NFe", "CSC").has_value());

    TConfiguracoesNFe lida;
    // The same key has to be set before LerIni, as the CSC is decrypted with it while loading.
    lida.ChaveCryptINI = "chave do arquivo";
    lida.LerIni(comChave);
    EXPECT_EQ(lida.Geral().CSC(), "CSC-MUITO-SECRETO");
    EXPECT_EQ(lida.Geral().IdCSC(), "000007");
    EXPECT_EQ(lida.Geral().VersaoQRCode, TfisVersaoQrCode::veqr300);
    EXPECT_EQ(lida.Arquivos().PathNFe, "/tmp/nfe");
    EXPECT_TRUE(lida.Arquivos().SalvarEvento);
}

TEST(ConfiguracoesNFe, PastasDeDocumentoEDeEvento) {
    const std::string pasta = testes::PastaTemporaria();
    TConfiguracoesNFe c;
    // With both options on, the literal folder name follows the model: 65 gives NFCe.
    c.Arquivos().AdicionarLiteral = true;
    c.Arquivos().SepararPorModelo = true;
    c.Arquivos().PathNFe = pasta + "/docs";
    c.Arquivos().PathEvento = pasta + "/eventos";
    EXPECT_THAT(c.Arquivos().GetPathNFe(0, "", "", 65), ::testing::EndsWith("/docs/NFCe"));
    // No owner: model 0 is "NFe".
    EXPECT_THAT(c.Arquivos().GetPathNFe(0, "", "", 0), ::testing::EndsWith("/docs/NFe"));
    EXPECT_THAT(c.Arquivos().GetPathInu(), HasSubstr("Inu"));

    const std::string ev = c.Arquivos().GetPathEvento(dfe::TFdkTipoEvento::teCancelamento);
    EXPECT_THAT(ev, HasSubstr(pasta + "/eventos"));
    // The test never creates this folder, so asking for the event path must create it.
    EXPECT_TRUE(std::filesystem::is_directory(ev));
    std::filesystem::remove_all(pasta);
}

// A service set that records what the component asks of it.
class ServicosFalsos : public WebServicesNFe {
  public:
    // Counters let a test tell a refusal made by the component, where they stay unchanged, from an
    // answer of the service.
    int envios = 0, eventos = 0, consultas = 0;
    bool eventoOk = true;
    std::string protocoloConsulta = "135260000000001";
    // Filled while the event is being sent, so it shows the numbers after the component has
    // completed them.
    std::vector<int> sequencias;
    // Not owned; it has to be set before the first event is sent, because EnviarEvento reads the
    // events through it.
    TFdkNFe* componente = nullptr;

    void LimparEnvio() override {}
    // The comma counts the call and then returns true, so each sending succeeds.
    bool Envia(const std::string&, bool, bool) override { return ++envios, true; }
    bool EnviarEvento(int64_t, std::string& Msg) override {
        ++eventos;
        for (const auto& e : componente->EventoNFe().Evento)
            sequencias.push_back(e.InfEvento.nSeqEvento);
        // Filled on success as well, so the tests also show that the text alone does not make the
        // component throw; the false result does.
        Msg = "Rejeição: evento recusado";
        return eventoOk;
    }
    bool ConsultarProtocolo(const std::string&, std::string& Protocolo, std::string&) override {
        ++consultas;
        Protocolo = protocoloConsulta;
        return true;
    }
};

// Replaces the component's services with the recording set, so nothing here reaches the network
// through them.
class ComponenteComServicos : public ::testing::Test {
  protected:
    ComponenteComServicos() {
        auto s = std::make_unique<ServicosFalsos>();
        s->componente = &t.nfe;
        // Taken before the move, which hands ownership to the component. The pointer is good as
        // long as the component keeps this set.
        servicos = s.get();
        t.nfe.SetWebServices(std::move(s));
    }
    ComponenteTeste t;
    ServicosFalsos* servicos = nullptr;
};

TEST_F(ComponenteComServicos, LoteVazioOuComMaisDeCinquentaEhRecusadoAntesDeEnviar) {
    // The inner catch checks the message and rethrows, so the outer macro can still check that
    // something of the right type was thrown.
    EXPECT_THROW(
        {
            try {
                t.nfe.Enviar(int64_t{1}, false);
            } catch (const dfe::EFdkDFeException& e) {
                EXPECT_STREQ(e.what(), "ERRO: Nenhuma NF-e adicionada ao Lote");
                throw;
            }
        },
        dfe::EFdkDFeException);
    // Fifty is the last accepted size; the documents can stay empty because the recording service
    // looks at none of them.
    for (int i = 0; i < 50; ++i) t.nfe.NotasFiscais().Add();
    EXPECT_TRUE(t.nfe.Enviar(int64_t{2}, false));
    EXPECT_EQ(servicos->envios, 1);
    t.nfe.NotasFiscais().Add();
    try {
        // The text form of the batch number goes through the same limit as the numeric one.
        t.nfe.Enviar("3", false);
        FAIL();
    } catch (const dfe::EFdkDFeException& e) {
        EXPECT_STREQ(e.what(),
                     "ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. "
                     "Quantidade atual: 51");
    }
    // Still the one sending from before: the 51st document was refused before the service was
    // called.
    EXPECT_EQ(servicos->envios, 1);
}

TEST_F(ComponenteComServicos, EventosLimitadosECompletadosPeloDocumentoCarregado) {
    // An empty event list is refused just like an empty batch.
    EXPECT_THROW(t.nfe.EnviarEvento(1), dfe::EFdkDFeException);
    // One more than the limit of 20.
    for (int i = 0; i < 21; ++i) t.nfe.EventoNFe().Evento.New();
    try {
        t.nfe.EnviarEvento(1);
        FAIL();
    } catch (const dfe::EFdkDFeException& e) {
        EXPECT_STREQ(e.what(),
                     "ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade "
                     "atual: 21");
    }
    // Neither refusal reached the service.
    EXPECT_EQ(servicos->eventos, 0);

    // A cancellation of the loaded document with no protocol anywhere: one
    // situation query gives it, the sequence 0 goes as 1, CNPJ and key come
    // from the document.
    t.nfe.EventoNFe().Evento.Clear();
    NotaFiscal& nota = t.NovaNota();
    nota.GerarXML();
    TInfEvento& ev = t.nfe.EventoNFe().Evento.New().InfEvento;
    // The type is all that is given; the rest has to be filled in by EnviarEvento before sending.
    ev.tpEvento = dfe::TFdkTipoEvento::teCancelamento;
    EXPECT_TRUE(t.nfe.EnviarEvento(5));
    // One query, because the loaded document has no protocol to take; its answer ends up in nProt
    // below.
    EXPECT_EQ(servicos->consultas, 1);
    EXPECT_EQ(servicos->sequencias, std::vector<int>{1});
    EXPECT_EQ(ev.detEvento.nProt, "135260000000001");
    EXPECT_EQ(ev.chNFe, nota.NumID());
    EXPECT_EQ(ev.CNPJ, nota.NFe.Emit.CNPJCPF);
    EXPECT_EQ(ev.tpAmb, dfe::TFdkTipoAmbiente::taHomologacao);
    EXPECT_EQ(t.nfe.EventoNFe().idLote, 5);

    // A key that matches no loaded document.
    ev.chNFe = "35260111222333000181550010000012341000000001";
    try {
        t.nfe.EnviarEvento(6);
        FAIL();
    } catch (const dfe::EFdkDFeException& e) {
        EXPECT_STREQ(e.what(),
                     "Não existe NFe com a chave [35260111222333000181550010000012341000000001] "
                     "carregada");
    }
    // With an empty list the key is not checked; a refusal carries the message.
    t.nfe.NotasFiscais().Clear();
    servicos->eventoOk = false;
    try {
        t.nfe.EnviarEvento(7);
        FAIL();
    } catch (const dfe::EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "Rejeição: evento recusado");
    }
}

// Covers a component whose service set was taken away: it must throw and not follow a null
// pointer.
TEST(FdkNFe, SemConjuntoDeServicosNadaEhEnviado) {
    ComponenteTeste t;
    ASSERT_NE(t.nfe.WebServices(), nullptr);
    t.nfe.SetWebServices(nullptr);
    // Added so that the empty-batch check cannot be the cause of the exception; the event below
    // serves the same purpose.
    t.nfe.NotasFiscais().Add();
    EXPECT_THROW(t.nfe.Enviar(int64_t{1}, false), dfe::EFdkDFeException);
    t.nfe.EventoNFe().Evento.New();
    EXPECT_THROW(t.nfe.EnviarEvento(1), dfe::EFdkDFeException);
}

TEST(FdkNFe, AuxiliaresDeStatusENomesDeSchema) {
    // 100 and 101 fall on opposite sides: the first is confirmed and not cancelled, the second
    // cancelled and not confirmed.
    EXPECT_TRUE(TFdkNFe::CstatConfirmada(100));
    EXPECT_TRUE(TFdkNFe::CstatProcessado(150));
    EXPECT_FALSE(TFdkNFe::CstatConfirmada(101));
    for (int c : {101, 135, 151, 155}) EXPECT_TRUE(TFdkNFe::CstatCancelada(c)) << c;
    EXPECT_FALSE(TFdkNFe::CstatCancelada(100));
    // The answer depends on layout, model and state together: for NFC-e in 3.10 state 13 gives
    // false and 35 true, while 4.00 accepts 13 for NF-e and 3.00 refuses 35.
    EXPECT_FALSE(TFdkNFe::EhAutorizacao(TfisVersaoDF::ve310, TfisModeloDF::moNFCe, 13));
    EXPECT_TRUE(TFdkNFe::EhAutorizacao(TfisVersaoDF::ve310, TfisModeloDF::moNFCe, 35));
    EXPECT_TRUE(TFdkNFe::EhAutorizacao(TfisVersaoDF::ve400, TfisModeloDF::moNFe, 13));
    EXPECT_FALSE(TFdkNFe::EhAutorizacao(TfisVersaoDF::ve300, TfisModeloDF::moNFe, 35));

    ComponenteTeste t(true);
    EXPECT_EQ(t.nfe.GetNomeModeloDFe(), "NFCe");
    EXPECT_EQ(t.nfe.GerarNomeArqSchema(TLayOut::LayNfeAutorizacao, 4.00),
              teste::PastaEsquemas() + "nfe_v4.00.xsd");
    // The event name carries the model, here NFCe, between the schema name and the version; the
    // authorization schema above does not.
    EXPECT_EQ(
        t.nfe.GerarNomeArqSchemaEvento(TSchemaNFe::schEnvEPEC, 1.00),
        teste::PastaEsquemas() + SchemaEventoToStr(TSchemaNFe::schEnvEPEC) + "NFCe_v1.00.xsd");
    // Version 0 gives an empty name instead of a path to a schema.
    EXPECT_EQ(t.nfe.GerarNomeArqSchemaEvento(TSchemaNFe::schEnvEPEC, 0), "");
    EXPECT_EQ(t.nfe.LerVersaoDeParams(TLayOut::LayNfeAutorizacao), "4.00");
    double versao = 0;
    std::string url, servico, acao;
    // This contingency form must lead to the national virtual service and not to the issuer's own
    // state.
    t.nfe.Configuracoes().Geral().FormaEmissao = dfe::TFdkTipoEmissao::teSVCAN;
    // The component was created for NFC-e, so the model is switched before the service address is
    // read.
    t.nfe.Configuracoes().Geral().SetModeloDF(TfisModeloDF::moNFe);
    t.nfe.LerServicoDeParams(TLayOut::LayNfeStatusServico, versao, url, servico, acao);
    EXPECT_THAT(url, HasSubstr("hom.sefazvirtual.fazenda.gov.br/NFeStatusServico4"));
}

TEST(FdkNFe, MudancaDeStatusDisparaOEventoSoQuandoMuda) {
    ComponenteTeste t;
    int vezes = 0;
    // Captures the counter by reference; it is declared in the same test, so it outlives the calls
    // that use it.
    t.nfe.OnStatusChange = [&] { ++vezes; };
    t.nfe.SetStatus(TStatusFdkNFe::stNFeEmail);
    t.nfe.SetStatus(TStatusFdkNFe::stNFeEmail);
    t.nfe.SetStatus(TStatusFdkNFe::stIdle);
    // Three calls but two changes: repeating stNFeEmail fires nothing.
    EXPECT_EQ(vezes, 2);
    // No mail component: the sending fails and the status is idle again.
    EXPECT_THROW(t.nfe.EnviarEmail("a@b.com", "assunto", "", {}, {}), dfe::EFdkDFeException);
    // The status has to come back even when sending throws, or the component would seem busy
    // forever.
    EXPECT_EQ(t.nfe.Status(), TStatusFdkNFe::stIdle);
}

TEST(FdkNFe, LigacaoComODanfeDesfeitaQuandoUmDosLadosSome) {
    ComponenteTeste t;
    {
        printouts::TFdkDFeDANFeReport danfe;
        t.nfe.SetDANFE(&danfe);
        // The report knows the component through an interface, so the address is converted to that
        // type before comparing.
        EXPECT_EQ(danfe.FdkNFe(), static_cast<printouts::FdkNFeParaDANFE*>(&t.nfe));
        // A linked DANFE decides the print type of new documents.
        danfe.SetTipoDANFE(dfe::TFdkTipoImpressao::tiPaisagem);
        EXPECT_EQ(t.nfe.NotasFiscais().Add().NFe.Ide.tpImp, dfe::TFdkTipoImpressao::tiPaisagem);
    }
    EXPECT_EQ(t.nfe.DANFE(), nullptr);
    try {
        t.nfe.ImprimirEvento();
        FAIL();
    } catch (const dfe::EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "Componente DANFE não associado.");
    }
    try {
        // Printing a document reports the missing report with another exception type and a
        // slightly different spelling from printing an event; both texts are fixed here.
        t.nfe.NotasFiscais().Items(0).Imprimir();
        FAIL();
    } catch (const EFdkNFeException& e) {
        EXPECT_STREQ(e.what(), "Componente DANFe não associado.");
    }

    // Now the other way round: the report outlives the component, whose destructor must remove
    // itself from the report.
    printouts::TFdkDFeDANFeReport danfe;
    {
        auto componente = std::make_unique<TFdkNFe>();
        componente->SetDANFE(&danfe);
        // Makes sure the link existed, so the null pointer afterwards really comes from the
        // destruction.
        EXPECT_NE(danfe.FdkNFe(), nullptr);
    }
    EXPECT_EQ(danfe.FdkNFe(), nullptr);
}

TEST(NotasFiscais, DonoPrecisaSerUmComponenteNFe) {
    // An owner of the general document type, not TFdkNFe, so the list has to refuse it in its
    // constructor.
    dfe::TFdkDFe outro;
    try {
        TNotasFiscais lista(&outro);
        FAIL();
    } catch (const EFdkNFeException& e) {
        EXPECT_STREQ(e.what(), "AOwner deve ser do tipo TFdkNFe");
    }
}

}  // namespace
}  // namespace nfe
