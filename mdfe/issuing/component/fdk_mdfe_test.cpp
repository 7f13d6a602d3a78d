// The MDF-e component and its manifest list without an authority: loading,
// signing with the QR supplement, schema validation, file names, the QR text,
// schema names, event checks and the configuration.
#include "mdfe/issuing/component/fdk_mdfe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "dfe/ini_memoria.h"
#include "dfe/prefixo_namespace_teste.h"
#include "mdfe/issuing/component/manifestos.h"
#include "mdfe/issuing/mdfe_teste.h"
#include "platform/util/base64.h"

namespace mdfe {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder and a component of its own. The service table sends RN in production to
// the SVRS section through "Usar", so the QR address is found by way of that redirection.
struct ComponenteMDFe : ::testing::Test {
    std::string pasta = testes::PastaTemporaria() + "/";
    TFdkMDFe comp;
    void SetUp() override {
        teste::Configurar(comp, pasta,
                          "[MDFe_RN_P]\r\nUsar=MDFe_SVRS_P\r\n\r\n[MDFe_SVRS_P]\r\nURL-QRCode="
                          "https://qr.exemplo/mdfe/qrCode\r\n");
    }
    std::string Publicado() { return platform::teste::LerDados("mdfe/mdfeProc_autorizado.xml"); }
};

TEST_F(ComponenteMDFe, CarregaManifestosNusEProcessados) {
    const std::string t = Publicado();
    // Cuts the bare manifest out of the processed document. The blank in "<MDFe " keeps the search
    // on the element itself, and 7 is the length of "</MDFe>", so the closing tag is included.
    const std::string nu = t.substr(t.find("<MDFe "), t.find("</MDFe>") + 7 - t.find("<MDFe "));
    // Two manifests in one text become two items, even with the same key.
    EXPECT_TRUE(comp.Manifestos().LoadFromString(nu + "\n" + nu));
    EXPECT_EQ(comp.Manifestos().Count(), 2);
    comp.Manifestos().Clear();
    // The whole document also brings the authority's protocol, which is what makes the manifest
    // confirmed below.
    EXPECT_TRUE(comp.Manifestos().LoadFromString(t));
    ASSERT_EQ(comp.Manifestos().Count(), 1);
    TManifesto& m = comp.Manifestos().Items(0);
    EXPECT_EQ(m.NumID(), "24210240783110000191580010000004731520374563");
    EXPECT_EQ(m.MDFe.procMDFe.nProt, "924210000197449");
    EXPECT_TRUE(m.Confirmado());
    EXPECT_FALSE(m.XMLAssinado().empty());  // the loaded text carries its signature
    comp.Manifestos().Clear();
    // An unclosed manifest is refused with false and not with an exception.
    EXPECT_FALSE(comp.Manifestos().LoadFromString("<MDFe><infMDFe/>"));
}

TEST_F(ComponenteMDFe, ManifestoComPrefixoDeNamespaceEhOMesmoManifesto) {
    const std::string t = Publicado();
    const std::string nu = t.substr(t.find("<MDFe "), t.find("</MDFe>") + 7 - t.find("<MDFe "));
    // Runs with the processed document and with the bare manifest, since the prefix must be
    // understood in both.
    for (const std::string& xml : {t, nu}) {
        comp.Manifestos().Clear();
        ASSERT_TRUE(comp.Manifestos().LoadFromString(xml, true));
        // Both expected values are taken before Clear, which drops the manifest they come from.
        const std::string esperado = comp.Manifestos().Items(0).GerarXML();
        const std::string nProt = comp.Manifestos().Items(0).MDFe.procMDFe.nProt;
        comp.Manifestos().Clear();
        // The same text with ns0 prefixes has to give the same XML and protocol as the plain one.
        ASSERT_TRUE(comp.Manifestos().LoadFromString(dfe::teste::ComPrefixoNs0(xml), true));
        ASSERT_EQ(comp.Manifestos().Count(), 1);
        EXPECT_EQ(comp.Manifestos().Items(0).GerarXML(), esperado);
        EXPECT_EQ(comp.Manifestos().Items(0).MDFe.procMDFe.nProt, nProt);
    }
}

TEST_F(ComponenteMDFe, AssinaComSuplementoForaDoAssinadoEValida) {
    TManifesto& m = teste::CarregarManifesto(comp);
    TArquivosConfMDFe& arq = comp.Configuracoes().Arquivos();
    arq.Salvar = true;
    arq.SalvarApenasMDFeProcessados = true;
    m.Assinar();
    // Saving is on but limited to processed manifests, and this one is merely signed, so no file
    // may appear.
    EXPECT_FALSE(fs::exists(m.CalcularNomeArquivoCompleto()));
    EXPECT_EQ(m.XMLAssinado(), m.XMLOriginal());
    const std::string& x = m.XMLOriginal();
    const auto fimInf = x.find("</infMDFe>");
    const auto supl = x.find("<infMDFeSupl><qrCodMDFe>");
    // The supplement must lie between the end of infMDFe and the signature, outside the signed
    // element. If it were missing, supl would be npos and the second comparison would fail.
    EXPECT_LT(fimInf, supl);
    EXPECT_LT(supl, x.find("<Signature"));
    EXPECT_NE(x.find("https://qr.exemplo/mdfe/qrCode?chMDFe=" + m.NumID() + "&tpAmb=1"),
              std::string::npos);
    // An external check of the signature comes beside the component's own, so an error shared by
    // signing and verifying would still show.
    EXPECT_EQ(teste::Xmlsec(x, "infMDFe"), "OK");
    EXPECT_TRUE(m.VerificarAssinatura());
    EXPECT_NO_THROW(m.Validar());

    // With the limit lifted, the same call has to write the file; this shows that its absence
    // above came from the switch.
    arq.SalvarApenasMDFeProcessados = false;
    m.Assinar();
    EXPECT_TRUE(fs::exists(m.CalcularNomeArquivoCompleto()));

    // A modal group that breaks its schema is named as such.
    m.MDFe.rodo.veicTracao.placa = "X";
    // The change to the model reaches the XML only through a new signing, which Validar then
    // reads.
    m.Assinar();
    try {
        m.Validar();
        FAIL();
    } catch (const EFdkMDFeException& e) {
        // rfind with position 0 returns 0 only when the text starts with this message; details may
        // follow it.
        EXPECT_EQ(std::string(e.what()).rfind("Falha na validação do Modal do Manifesto: 473", 0),
                  0u);
    }
}

TEST_F(ComponenteMDFe, NomesDeArquivo) {
    TManifesto& m = teste::CarregarManifesto(comp);
    // A file name that carries its own folder wins over the folder argument; a bare name, as in
    // the next case, is joined to it.
    EXPECT_EQ(m.CalcularNomeArquivoCompleto("/outra/pasta/x.xml", "/ignorada"),
              "/outra/pasta/x.xml");
    EXPECT_EQ(m.CalcularNomeArquivoCompleto("x.xml", "/pasta"), "/pasta/x.xml");
    const std::string completo = m.CalcularNomeArquivoCompleto();
    EXPECT_EQ(fs::path(completo).filename(), m.NumID() + "-mdfe.xml");
    // Without arguments the name comes from the key and the folder lies under the one set for the
    // test.
    EXPECT_EQ(completo.rfind(pasta + "mdfe", 0), 0u);
    // A manifest just added has no key, so no file name can be formed and the call must throw.
    TManifesto& vazio = comp.Manifestos().Add();
    EXPECT_THROW(vazio.CalcularNomeArquivo(), EFdkMDFeException);
}

TEST_F(ComponenteMDFe, TextoDoQrCode) {
    TMDFe mdfe;
    mdfe.Ide.cUF = 24;
    mdfe.Ide.tpAmb = dfe::TFdkTipoAmbiente::taProducao;
    // The letters in front of the key must not reach the address, where only its 44 digits are
    // expected.
    mdfe.infMDFe.Id = "MDFe24210211222333000181580010000004731520374563";
    EXPECT_EQ(comp.GetURLQRCode(mdfe),
              "https://qr.exemplo/mdfe/qrCode?chMDFe=24210211222333000181580010000004731520374563"
              "&tpAmb=1");
    // Contingency adds the signature to the same text, with nothing else changed in the manifest.
    mdfe.Ide.tpEmis = dfe::TFdkTipoEmissao::teContingencia;
    const std::string t = comp.GetURLQRCode(mdfe);
    const auto p = t.find("&sign=");
    // 6 is the length of "&sign=", so the rest is the Base64 text; 256 bytes are 2048 bits.
    ASSERT_NE(p, std::string::npos);
    // An RSA signature of the test's 2048-bit key.
    EXPECT_EQ(platform::DeBase64(t.substr(p + 6)).size(), 256u);

    // A second component with a table for the test environment, whose address already has a
    // parameter. The key must follow its "&" directly, with no second "?".
    TFdkMDFe outro;
    teste::Configurar(outro, pasta, "[MDFe_RN_H]\r\nURL-QRCode=https://qr.exemplo/q?x=1&\r\n");
    mdfe.Ide.tpEmis = dfe::TFdkTipoEmissao::teNormal;
    mdfe.Ide.tpAmb = dfe::TFdkTipoAmbiente::taHomologacao;
    EXPECT_EQ(outro.GetURLQRCode(mdfe).rfind("https://qr.exemplo/q?x=1&chMDFe=", 0), 0u);
}

TEST_F(ComponenteMDFe, NomesDeSchema) {
    const std::string rodo = "<infModal versaoModal=\"3.00\"><rodo><x/></rodo></infModal>";
    EXPECT_EQ(comp.GerarNomeArqSchemaModal(rodo, 3.0),
              teste::kSchemas + "mdfeModalRodoviario_v3.00.xsd");
    // Version 0 gives no path at all, even though the modal is known.
    EXPECT_EQ(comp.GerarNomeArqSchemaModal(rodo, 0), "");
    EXPECT_EQ(TFdkMDFe::IdentificaSchemaModal("<infModal><aquav></aquav></infModal>"),
              TSchemaMDFe::schmdfeModalAquaviario);
    // An infModal with no transport tag inside is an error, not a default modal.
    EXPECT_EQ(TFdkMDFe::IdentificaSchemaModal("<infModal></infModal>"), TSchemaMDFe::schErro);
    // Covers a manifest, the three event types and a document that is neither. The code 110112 has
    // blanks around it to show that they are trimmed before the lookup.
    const struct {
        const char* xml;
        TSchemaMDFe schema;
    } documentos[] = {
        {"<MDFe><infMDFe/></MDFe>", TSchemaMDFe::schMDFe},
        {"<infEvento><tpEvento>110111</tpEvento></infEvento>", TSchemaMDFe::schevCancMDFe},
        {"<infEvento><tpEvento> 110112 </tpEvento></infEvento>", TSchemaMDFe::schevEncMDFe},
        {"<infEvento><tpEvento>110116</tpEvento></infEvento>", TSchemaMDFe::schevIncCondutorMDFe},
        {"<outro/>", TSchemaMDFe::schMDFe},
    };
    for (const auto& d : documentos)
        EXPECT_EQ(TFdkMDFe::IdentificaSchema(d.xml), d.schema) << d.xml;
    EXPECT_EQ(comp.GerarNomeArqSchemaEvento(TSchemaMDFe::schevEncMDFe, 3.0),
              teste::kSchemas + "evEncMDFe_v3.00.xsd");
    // Only the file name is compared, as the folder comes from the search for the file.
    EXPECT_EQ(fs::path(comp.GerarNomeArqSchema(TLayOutMDFe::LayMDFeRecepcao, 3.0)).filename(),
              "mdfe_v3.00.xsd");
}

TEST_F(ComponenteMDFe, EventoConfereListaEChave) {
    try {
        // Nothing has been added yet, so the count check must stop the call before any service
        // runs.
        comp.EnviarEvento(1);
        FAIL();
    } catch (const dfe::EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "ERRO: Nenhum Evento adicionado ao Lote");
    }
    teste::CarregarManifesto(comp);
    // A reference into the list, kept to see below what the refused call changed.
    TInfEvento& e = comp.EventoMDFe().Evento.New().InfEvento;
    e.tpEvento = TFdkTipoEvento::teEncerramento;
    // A key that differs from the loaded manifest's, so the search finds nothing and the call ends
    // before the network.
    e.chMDFe = "35260110290739000139580010000000011051128042";
    try {
        comp.EnviarEvento(1);
        FAIL();
    } catch (const dfe::EFdkDFeException& ex) {
        EXPECT_STREQ(ex.what(),
                     "Não existe MDFe com a chave "
                     "[35260110290739000139580010000000011051128042] carregado");
    }
    // The sequence default is set before the key is looked up, so it stays although the call
    // failed.
    EXPECT_EQ(e.nSeqEvento, 1);
    // A second event exceeds the limit of one.
    comp.EventoMDFe().Evento.New();
    EXPECT_THROW(comp.EnviarEvento(1), dfe::EFdkDFeException);
    // A component with no manifest and no key has nothing to query or to send.
    TFdkMDFe vazio;
    try {
        vazio.Consultar();
        FAIL();
    } catch (const dfe::EFdkDFeException& ex) {
        EXPECT_STREQ(ex.what(), "ERRO: Nenhum MDF-e ou Chave Informada!");
    }
    try {
        vazio.Enviar(1);
        FAIL();
    } catch (const dfe::EFdkDFeException& ex) {
        EXPECT_STREQ(ex.what(), "ERRO: Nenhum MDF-e adicionado ao Lote");
    }
}

TEST_F(ComponenteMDFe, ConfiguracaoPorIni) {
    TFdkMDFe novo;
    TConfiguracoesMDFe& c = novo.Configuracoes();
    // The section exists but holds none of the known keys, so the defaults must survive the load.
    c.LerIni(dfe::IniMemoria("[MDFe]\r\nOutra=1\r\n"));
    EXPECT_EQ(c.Geral().VersaoDF, TVersaoMDFe::ve300);
    EXPECT_FALSE(c.Arquivos().SalvarEvento);
    EXPECT_EQ(c.Arquivos().PathMDFe, "");
    // 0 is a valid version and selects ve100; it must not be taken for an absent key.
    c.LerIni(dfe::IniMemoria("[MDFe]\r\nVersaoDF=0\r\nSalvarEvento=1\r\nPathMDFe=/x\r\n"));
    EXPECT_EQ(c.Geral().VersaoDF, TVersaoMDFe::ve100);
    EXPECT_TRUE(c.Arquivos().SalvarEvento);
    EXPECT_EQ(c.Arquivos().PathMDFe, "/x");
    EXPECT_EQ(c.WebServices().ResourceName, "FdkMDFeServicos");
    TFdkMDFe copia;
    // The copy goes through the base configuration, and the MDF-e fields must arrive with it.
    copia.Configuracoes().Assign(c);
    EXPECT_EQ(copia.Configuracoes().Arquivos().PathMDFe, "/x");
    EXPECT_EQ(copia.Configuracoes().Geral().VersaoDF, TVersaoMDFe::ve100);
}

TEST_F(ComponenteMDFe, CarregaDeStreamDoInicio) {
    std::istringstream s(Publicado());
    // Leaves the stream at its end: the loader has to go back to the start by itself, or it would
    // read nothing.
    s.seekg(0, std::ios::end);
    EXPECT_TRUE(comp.Manifestos().LoadFromStream(s));
    ASSERT_EQ(comp.Manifestos().Count(), 1);
    EXPECT_EQ(comp.Manifestos().Items(0).NumID(), "24210240783110000191580010000004731520374563");
}

// Each rule broken alone gives its message; the published manifest breaks none.
TEST_F(ComponenteMDFe, RegrasDeNegocio) {
    std::vector<std::string> log;
    // Collects the log lines, so that the opening and closing ones can be checked below.
    comp.OnGerarLog = [&](const std::string& l, bool&) { log.push_back(l); };
    comp.Manifestos().LoadFromString(Publicado());
    TManifesto& m = comp.Manifestos().Items(0);
    ASSERT_TRUE(m.ValidarRegrasdeNegocios()) << m.ErroRegrasdeNegocios;
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log.front().find(" - Inicio da Validação"), std::string::npos);
    EXPECT_NE(log.back().find(" - Fim da Validação. Tempo: "), std::string::npos);
    // Copied before any change, as the cases below write to the manifest in the list.
    const TMDFe original = m.MDFe;
    using Ajuste = void (*)(TMDFe&);
    // Pairs the code expected in the message with the change that breaks its rule. The lambdas
    // capture nothing, which lets them convert to plain function pointers. In the "666-" case,
    // positions 6 and 7 of the Id follow the four letters and the two state digits, so the year in
    // the key becomes 11.
    const std::pair<const char*, Ajuste> casos[] = {
        {"226-", [](TMDFe& x) { x.emit.enderEmit.cMun = 3550308; }},
        {"247-", [](TMDFe& x) { x.emit.enderEmit.UF = "SP"; }},
        {"252-", [](TMDFe& x) { x.Ide.tpAmb = dfe::TFdkTipoAmbiente::taHomologacao; }},
        {"458-",
         [](TMDFe& x) {
             x.Ide.tpEmit = TTpEmitenteMDFe::teTransportadora;
             x.Ide.tpTransp = TTransportadorMDFe::ttETC;
         }},
        {"540-",
         [](TMDFe& x) {
             x.Ide.tpEmit = TTpEmitenteMDFe::teTranspCTeGlobalizado;
             // One CT-e is enough to break the rule for this kind of issuer, because the lists
             // were emptied beforehand.
             x.infDoc.infMunDescarga.Items(0).infCTe.New();
         }},
        {"541-",
         [](TMDFe& x) {
             x.Ide.tpEmit = TTpEmitenteMDFe::teTranspCTeGlobalizado;
             x.Ide.UFFim = "EX";
         }},
        {"638-",
         [](TMDFe& x) {
             x.Ide.tpEmit = TTpEmitenteMDFe::teTransportadora;
             x.infDoc.infMunDescarga.Items(0).infNFe.New();
         }},
        {"639-",
         [](TMDFe& x) {
             x.Ide.tpEmit = TTpEmitenteMDFe::teTranspCargaPropria;
             x.infDoc.infMunDescarga.Items(0).infCTe.New();
         }},
        {"666-", [](TMDFe& x) { x.infMDFe.Id.replace(6, 2, "11"); }},
        {"897-", [](TMDFe& x) { x.Ide.cMDF = x.Ide.nMDF; }},
    };
    for (const auto& [codigo, ajustar] : casos) {
        // Starting again from the untouched copy keeps the change of one case out of the next.
        m.MDFe = original;
        // A base free of the documents the case adds.
        for (int i = 0; i < m.MDFe.infDoc.infMunDescarga.Count(); ++i) {
            m.MDFe.infDoc.infMunDescarga.Items(i).infCTe.Clear();
            m.MDFe.infDoc.infMunDescarga.Items(i).infNFe.Clear();
        }
        // Start and end state are made equal before the change is applied, so the case that sets
        // UFFim to "EX" still has its effect.
        if (m.MDFe.Ide.UFIni != m.MDFe.Ide.UFFim) m.MDFe.Ide.UFFim = m.MDFe.Ide.UFIni;
        ajustar(m.MDFe);
        EXPECT_FALSE(m.ValidarRegrasdeNegocios()) << codigo;
        // The tested code must be the first one after the heading; further messages behind it
        // would not fail the case.
        EXPECT_EQ(
            m.ErroRegrasdeNegocios.rfind("Erro(s) nas Regras de negócios do Manifesto: " +
                                             std::to_string(m.MDFe.Ide.nMDF) + "\r\n" + codigo,
                                         0),
            0u)
            << m.ErroRegrasdeNegocios;
    }
    std::string erros;
    // Relies on the loop having left the last case in place, where cMDF equals nMDF, so the list's
    // check must report 897 too.
    EXPECT_FALSE(comp.Manifestos().ValidarRegrasdeNegocios(erros));
    EXPECT_NE(erros.find("897-"), std::string::npos);
}

}  // namespace
}  // namespace mdfe
