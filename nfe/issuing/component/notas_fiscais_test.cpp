// The document list: loading from text, signing (NFC-e with its QR code),
// the certificate check, schema validation and file names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "dfe/prefixo_namespace_teste.h"
#include "dfe/utilidades_dfe.h"
#include "nfe/issuing/component/componente_teste.h"

namespace nfe {
namespace {

using teste::ComponenteTeste;
using ::testing::HasSubstr;
using ::testing::Not;

// Checks how LoadFromString splits a text, through the number of entries, their order and the text
// each one keeps.
TEST(NotasFiscais, CarregaDocumentosNusEProcessadosNaOrdemDoTexto) {
    ComponenteTeste t;
    TNotasFiscais& lista = t.nfe.NotasFiscais();
    const std::string nfe = teste::DadosTeste("nfe_layout4.xml");
    const std::string nfce = teste::DadosTeste("nfce_sem_qrcode.xml");
    // Two bare documents, the first with a byte-order mark and a declaration.
    ASSERT_TRUE(lista.LoadFromString("\xEF\xBB\xBF" + nfe + "\n" + nfce));
    ASSERT_EQ(lista.Count(), 2);
    EXPECT_EQ(lista.Items(0).NumID(), "43180906929383000163550010000000261000010301");
    EXPECT_EQ(lista.Items(0).NFe.Ide.modelo, 55);
    EXPECT_EQ(lista.Items(1).NFe.Ide.modelo, 65);
    EXPECT_THAT(lista.Items(0).XMLOriginal(), Not(HasSubstr("<?xml")));
    // Without a protocol in the text, the processing record keeps status 0.
    EXPECT_EQ(lista.Items(0).cStat(), 0);

    // A processed document: one entry whose processing record is filled.
    lista.Clear();
    ASSERT_TRUE(lista.LoadFromString(teste::DadosTeste("nfe_layout4_com_prot.xml")));
    ASSERT_EQ(lista.Count(), 1);
    const NotaFiscal& proc = lista.Items(0);
    EXPECT_FALSE(proc.NFe.procNFe.nProt.empty());
    EXPECT_TRUE(proc.Confirmada());
    EXPECT_TRUE(proc.Processada());
    // The entry keeps the whole wrapper, not just the inner NFe, so the protocol is still in its
    // text.
    EXPECT_THAT(proc.XMLOriginal(), HasSubstr("<protNFe"));
    EXPECT_FALSE(proc.Msg().empty());

    // Bare documents around a processed one: none of them is lost.
    lista.Clear();
    ASSERT_TRUE(
        lista.LoadFromString(nfce + teste::DadosTeste("nfe_layout4_com_prot.xml") + nfe, true));
    // The first pass meets a bare document ahead of the wrapper, the second takes the whole
    // nfeProc, the third the bare rest. The load also regenerates each XML, so the "<nfeProc"
    // expected below was written from the model and not merely kept from the input.
    ASSERT_EQ(lista.Count(), 3);
    EXPECT_EQ(lista.Items(0).NFe.Ide.modelo, 65);
    EXPECT_TRUE(lista.Items(1).Confirmada());
    EXPECT_FALSE(lista.Items(2).Confirmada());
    EXPECT_THAT(lista.Items(1).XMLOriginal(), HasSubstr("<nfeProc"));

    // The list must be empty here, because LoadFromString returns true whenever any entry exists.
    // The first text has no "</NFe>", so the loop is never entered; the second is only blanks.
    lista.Clear();
    EXPECT_FALSE(lista.LoadFromString("<NFe><infNFe/>"));
    EXPECT_FALSE(lista.LoadFromString("   "));
    EXPECT_EQ(lista.Count(), 0);
}

TEST(NotasFiscais, DocumentoComPrefixoDeNamespaceEhOMesmoDocumento) {
    ComponenteTeste t;
    TNotasFiscais& lista = t.nfe.NotasFiscais();
    for (const char* arquivo : {"nfe_layout4.xml", "nfe_layout4_com_prot.xml", "golden_nfe.xml"}) {
        const std::string xml = teste::DadosTeste(arquivo);
        lista.Clear();
        ASSERT_TRUE(lista.LoadFromString(xml, true)) << arquivo;
        // The XML generated from the unprefixed file is the reference. Comparing generated texts
        // shows that both inputs filled the model alike.
        const std::string esperado = lista.Items(0).GerarXML();
        const std::string nProt = lista.Items(0).NFe.procNFe.nProt;
        const std::string prefixado = dfe::teste::ComPrefixoNs0(xml);
        // Makes sure the helper really added the prefix; otherwise the test would compare a file
        // with itself.
        ASSERT_NE(prefixado.find("<ns0:infNFe"), std::string::npos);
        lista.Clear();
        ASSERT_TRUE(lista.LoadFromString(prefixado, true)) << arquivo;
        ASSERT_EQ(lista.Count(), 1);
        EXPECT_EQ(lista.Items(0).GerarXML(), esperado) << arquivo;
        EXPECT_EQ(lista.Items(0).NFe.procNFe.nProt, nProt) << arquivo;
    }
}

TEST(NotasFiscais, NFCeAssinadaGuardaAAssinaturaComQRCodeEValida) {
    ComponenteTeste t(true);
    NotaFiscal& nota = t.NovaNota(true);
    // One call covers the whole sequence: generate, sign, copy the signature into the model, add
    // the QR code and generate again.
    nota.Assinar();
    const std::string& xml = nota.XMLAssinado();
    EXPECT_THAT(xml, HasSubstr("<infNFeSupl>"));
    EXPECT_FALSE(nota.NFe.infNFeSupl.qrCode.empty());
    EXPECT_EQ(nota.NFe.infNFeSupl.urlChave,
              "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica");
    // The second generation must leave both texts equal, each with infNFeSupl.
    EXPECT_EQ(nota.XMLOriginal(), xml);
    EXPECT_FALSE(nota.NFe.signature.SignatureValue.empty());
    // The signature refers to the signed element by its ID, so the URI is "#" followed by
    // infNFe.ID.
    EXPECT_EQ(nota.NFe.signature.URI, "#" + nota.NFe.infNFe.ID);

    const auto& pki = testes::PkiTeste::Instancia();
    // Verifying the final text shows that adding infNFeSupl after signing left the signed infNFe
    // unchanged.
    EXPECT_EQ(teste::VerificarXmlsec(xml, pki.arquivoCA, "infNFe"), "OK") << xml;
    EXPECT_EQ(teste::Validar(xml, "nfe_v4.00.xsd"), "") << xml;
    EXPECT_NO_THROW(nota.Validar());

    // Read back, the signed document is the same and stays signed.
    TNotasFiscais& lista = t.nfe.NotasFiscais();
    ASSERT_TRUE(lista.LoadFromString(xml));
    // Loading appends, so the document created above is entry 0 and the one read back is entry 1.
    // The reference `nota` stays valid because the list holds its entries by pointer.
    NotaFiscal& lida = lista.Items(1);
    EXPECT_EQ(lida.NFe.infNFeSupl.qrCode, nota.NFe.infNFeSupl.qrCode);
    EXPECT_EQ(lida.XMLAssinado(), xml);
    EXPECT_EQ(lida.CalcularNomeArquivo(), nota.NumID() + "-nfce.xml");
}

TEST(NotasFiscais, CertificadoDeOutraEmpresaRecusaAssinar) {
    ComponenteTeste t;
    const auto& pki = testes::PkiTeste::Instancia();
    t.nfe.Configuracoes().Certificados().SetDadosPFX(pki.outroCnpj.pfx);
    t.nfe.Configuracoes().Certificados().SetSenha(pki.outroCnpj.senha);
    NotaFiscal& nota = t.NovaNota();
    // Saving is switched on so that the empty folder checked at the end means something: had
    // signing gone further, a file would be there.
    t.nfe.Configuracoes().Arquivos().Salvar = true;
    try {
        nota.Assinar();
        FAIL();
    } catch (const dfe::EFdkDFeException& e) {
        EXPECT_THAT(e.what(), HasSubstr("diferente do CNPJ do Certificado"));
    }
    // An empty text shows that the certificate was checked before GerarXML ran.
    EXPECT_TRUE(nota.XMLOriginal().empty());
    EXPECT_TRUE(nota.NFe.signature.SignatureValue.empty());
    EXPECT_TRUE(std::filesystem::is_empty(t.pasta));
}

TEST(NotasFiscais, NFeAssinadaSalvaPelaChaveQuandoPedido) {
    ComponenteTeste t;
    t.nfe.Configuracoes().Arquivos().Salvar = true;
    // NomeArq is empty when Assinar runs, so the file goes to this folder under the key's digits.
    t.nfe.Configuracoes().Arquivos().PathNFe = t.pasta + "/nfe";
    NotaFiscal& nota = t.NovaNota();
    nota.Assinar();
    EXPECT_THAT(nota.XMLAssinado(), Not(HasSubstr("infNFeSupl")));
    const std::string arquivo = t.pasta + "/nfe/" + nota.NumID() + "-nfe.xml";
    ASSERT_TRUE(std::filesystem::exists(arquivo));
    EXPECT_EQ(teste::VerificarXmlsec(teste::LerArquivo(arquivo),
                                     testes::PkiTeste::Instancia().arquivoCA, "infNFe"),
              "OK");

    // An explicit name and folder replace the calculated ones, and NomeArq then holds the joined
    // path. A name that is already a path ignores the folder argument.
    EXPECT_TRUE(nota.GravarXML("copia.xml", t.pasta + "/outra"));
    EXPECT_EQ(nota.NomeArq, t.pasta + "/outra/copia.xml");
    EXPECT_TRUE(std::filesystem::exists(nota.NomeArq));
    EXPECT_EQ(nota.CalcularNomeArquivoCompleto("/x/y.xml", "/ignorada"), "/x/y.xml");

    // A new entry has no ID yet, so there are no digits to build a name from.
    NotaFiscal& vazia = t.nfe.NotasFiscais().Add();
    try {
        vazia.CalcularNomeArquivo();
        FAIL();
    } catch (const EFdkNFeException& e) {
        EXPECT_STREQ(e.what(), "ID Inválido. Impossível Salvar XML");
    }
}

// The service's alert template names each field's group; the same field in
// two groups is told apart, and no placeholder is left for the client.
TEST(NotasFiscais, AlertaDeCampoNomeiaOGrupo) {
    ComponenteTeste t;
    t.nfe.Configuracoes().Geral().SetFormatoAlerta(
        "<CAMINHO>%TAGNIVEL%->%TAG%</CAMINHO><CAMPO>%DESCRICAO%</CAMPO><MENSAGEM>%MSG%</MENSAGEM>");
    NotaFiscal& nota = t.NovaNota();
    // The three faults lie in different places: a municipality code under dest, a name under emit,
    // and eleven entries of autXML. The last alert concerns the group itself, so its path ends at
    // autXML and not at a field.
    nota.NFe.Dest.EnderDest.cMun = 3550309;
    nota.NFe.Emit.xNome = "";
    for (int i = 0; i < 11; ++i) nota.NFe.autXML.New().CNPJCPF = "11222333000181";
    nota.GerarXML();
    const std::string alertas = nota.Alertas();
    EXPECT_THAT(alertas, HasSubstr("<CAMINHO>NFe->infNFe->autXML</CAMINHO>"));
    EXPECT_THAT(alertas, HasSubstr("<CAMINHO>NFe->infNFe->dest->enderDest->cMun</CAMINHO>"));
    EXPECT_THAT(alertas, HasSubstr("<CAMINHO>NFe->infNFe->emit->xNome</CAMINHO>"));
    EXPECT_THAT(alertas, Not(HasSubstr("%TAGNIVEL%")));
}

TEST(NotasFiscais, ErroDeValidacaoMostraDetalhesDoSchemaSoQuandoPedido) {
    for (const bool exibir : {false, true}) {
        // A fresh component for each setting keeps the messages and entries of one pass out of the
        // next.
        ComponenteTeste t;
        t.nfe.Configuracoes().Geral().ExibirErroSchema = exibir;
        NotaFiscal& nota = t.NovaNota();
        nota.NFe.Emit.xNome = "";  // required: alert and schema error
        // Signing succeeds although a required field is empty: GerarXML only records the alert,
        // and it is Validar that throws.
        nota.Assinar();
        try {
            nota.Validar();
            FAIL();
        } catch (const EFdkNFeException& e) {
            const std::string msg = e.what();
            EXPECT_THAT(msg, HasSubstr("Falha na validação dos dados da nota: 1234\r\n"));
            EXPECT_THAT(msg, HasSubstr("xNome"));
            EXPECT_EQ(msg, exibir ? nota.ErroValidacaoCompleto() : nota.ErroValidacao());
            // The short message is the heading with the document number, a CRLF and the alerts;
            // the full one adds another CRLF and the schema error, so it is longer.
            EXPECT_EQ(nota.ErroValidacao(),
                      "Falha na validação dos dados da nota: 1234\r\n" + nota.Alertas());
            EXPECT_GT(nota.ErroValidacaoCompleto().size(), nota.ErroValidacao().size());
        }
    }

    ComponenteTeste t;
    NotaFiscal& nota = t.nfe.NotasFiscais().Add();
    // The text is set directly, without reading or signing, so Validar falls back to XMLOriginal
    // and finds no NFe element in it. The detail asserted below is only in the full message, so
    // the fixture must have ExibirErroSchema on by default.
    nota.SetXMLOriginal("<outro/>");
    try {
        nota.Validar();
        FAIL();
    } catch (const EFdkNFeException& e) {
        EXPECT_THAT(e.what(), HasSubstr("NFe não encontrada no XML"));
    }
}

}  // namespace
}  // namespace nfe
