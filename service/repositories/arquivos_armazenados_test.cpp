// The stored XML files and the archive folders of the document repository.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_teste.h"

namespace service {
namespace {

// 44 digits, within the 50 characters a file name's key may have, and containing the CNPJ used by
// the fixture.
const std::string kChave = "35250111222333000181650010000000011000000019";

XmlDocumento xml(const std::string& texto) {
    return std::make_shared<platform::xml::Documento>(platform::xml::Documento::Ler(texto));
}

// Gives an empty string for a file that can't be opened, so a comparison of two results needs a
// separate check that something was read.
std::string ler(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Each call of the helper builds a new record, so a test may alter its copy freely.
class ArquivosArmazenados : public teste::BancoRepositorio {
  protected:
    // An NFC-e issued on 31 January and authorised on 1 February.
    TDocumentoFiscalXML NfceAutorizada() {
        TDocumentoFiscalXML d;
        d.cnpj = "11222333000181";
        d.tipo = TTipoDocumentoFiscal::tdfNfce;
        d.Acao = tAcao::taEnvio;
        d.TipoEmissao = TTipoEmissao::tteNORMAL;
        d.SituacaoSEFAZ = TSituacaoSefaz::tssAutorizado;
        d.chave_acesso = kChave;
        // Off by default; the test that looks into the archive turns it on.
        d.GerarZip = false;
        // The two dates fall in different months, so a folder taken from dhRecbto would show as
        // 202502. The escaped ampersand lets a test see that escaping survives the writing.
        d.xmlAutorizado =
            xml("<nfeProc><NFe><infNFe><ide><dhEmi>2025-01-31T23:50:00-03:00</dhEmi></ide>"
                "<emit><xNome>Loja &amp; Cia</xNome></emit></infNFe></NFe><protNFe><infProt>"
                "<dhRecbto>2025-02-01T00:10:00-03:00</dhRecbto></infProt></protNFe></nfeProc>");
        return d;
    }
};

TEST_F(ArquivosArmazenados, PastaPeloMesDeEmissaoEResultado) {
    auto repo = Repo();
    auto d = NfceAutorizada();
    EXPECT_EQ(repo->RetornaDiretorioNotas(d, tAcao::taDesconhecida),
              pasta + "XMLs/11222333000181/NFCE/202501/Autorizados/");
    EXPECT_EQ(repo->RetornaDiretorioPDF(d, tAcao::taDesconhecida),
              pasta + "PDFs/11222333000181/NFCE/202501/Autorizados/");
    // The action given as argument changes the last folder only; the month is still read from the
    // authorised document.
    EXPECT_EQ(repo->RetornaDiretorioNotas(d, tAcao::taCancelamento),
              pasta + "XMLs/11222333000181/NFCE/202501/Cancelados/");

    // The first row gets its suffix from diretorio and the second already has it in the folder
    // name, so the two must agree. The last row shows that a cancelled status doesn't move a
    // document whose action is still the sending.
    struct Caso {
        TTipoEmissao emissao;
        TSituacaoSefaz situacao;
        const char* saida;
    } casos[] = {
        {TTipoEmissao::tteOFFLINE, TSituacaoSefaz::tssDesconhecido, "Autorizados-Offline"},
        {TTipoEmissao::tteOFFLINE, TSituacaoSefaz::tssAutorizadoOff, "Autorizados-Offline"},
        {TTipoEmissao::tteOFFLINE, TSituacaoSefaz::tssAutorizado, "Autorizados"},
        {TTipoEmissao::tteNORMAL, TSituacaoSefaz::tssDenegadoEmit, "Emitente-Denegado"},
        {TTipoEmissao::tteNORMAL, TSituacaoSefaz::tssDenegadoDest, "Destinatario-Denegado"},
        {TTipoEmissao::tteNORMAL, TSituacaoSefaz::tssCancelado, "Autorizados"},
    };
    // d is reused, which works because each row sets both fields it varies.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.saida);
        d.TipoEmissao = c.emissao;
        d.SituacaoSEFAZ = c.situacao;
        EXPECT_EQ(repo->RetornaDiretorioNotas(d, tAcao::taDesconhecida),
                  pasta + "XMLs/11222333000181/NFCE/202501/" + c.saida + "/");
    }

    // xmlInutilizado is left unset, so the month has to come from the request: dhEvento 2024-07-02
    // gives 202407.
    TDocumentoFiscalXML semCnpj;
    semCnpj.tipo = TTipoDocumentoFiscal::tdfNfe;
    semCnpj.Acao = tAcao::taInutilizacao;
    semCnpj.xmlReq =
        xml("<docinutiliza><dhEvento>2024-07-02T10:00:00-03:00</dhEvento></docinutiliza>");
    EXPECT_EQ(repo->RetornaDiretorioNotas(semCnpj, tAcao::taDesconhecida),
              pasta + "XMLs/Sem CNPJ/NFE/202407/Inutilizados/");

    // A cancellation kept as the authority's answer alone: the month it was registered.
    auto cancelado = NfceAutorizada();
    // The action is what selects xmlCancelado; with taEnvio the date would be read from the
    // authorised document and give 202501.
    cancelado.Acao = tAcao::taCancelamento;
    cancelado.SituacaoSEFAZ = TSituacaoSefaz::tssCancelado;
    cancelado.xmlCancelado =
        xml("<retEnvEvento><retEvento><infEvento><dhRegEvento>2024-11-30T23:59:00-03:00"
            "</dhRegEvento></infEvento></retEvento></retEnvEvento>");
    EXPECT_EQ(repo->RetornaDiretorioNotas(cancelado, tAcao::taDesconhecida),
              pasta + "XMLs/11222333000181/NFCE/202411/Cancelados/");

    // Without a date in the document: the current month.
    semCnpj.xmlReq.reset();
    const auto hoje = platform::DecodeDateTime(platform::Now());
    // Six digits and the terminator fit in eight bytes.
    char mes[8];
    std::snprintf(mes, sizeof mes, "%04d%02d", hoje.ano, hoje.mes);
    EXPECT_EQ(repo->RetornaDiretorioNotas(semCnpj, tAcao::taDesconhecida),
              pasta + "XMLs/Sem CNPJ/NFE/" + mes + "/Inutilizados/");
}

TEST_F(ArquivosArmazenados, ValoresDeForaNaoSaemDaPasta) {
    auto repo = Repo();
    auto d = NfceAutorizada();
    // Nine characters, neither of the two accepted lengths. EXPECT_THROW with the base type also
    // accepts exceptions derived from it.
    d.cnpj = "../../etc";
    EXPECT_THROW(repo->RetornaDiretorioNotas(d, tAcao::taDesconhecida), std::runtime_error);
    // The same bad emitter through a GeraXML method must come back as a result object, not as an
    // exception.
    auto r = repo->GeraXMLAutorizado(d);
    ASSERT_NE(dynamic_cast<TRGXErro*>(r.get()), nullptr);

    d = NfceAutorizada();
    // The emitter is good this time, so the folder is built and it is the check of the key that
    // refuses.
    d.chave_acesso = "../../../x";
    r = repo->GeraXMLAutorizado(d);
    ASSERT_NE(dynamic_cast<TRGXErro*>(r.get()), nullptr);
    EXPECT_FALSE(std::filesystem::exists(pasta + "x-nfce.xml"));

    d = NfceAutorizada();
    // A query has no outcome folder, so asking for one throws with this text.
    d.Acao = tAcao::taConsulta;
    try {
        repo->RetornaDiretorioNotas(d, tAcao::taDesconhecida);
        // Reached only when nothing was thrown; without it the test would pass silently.
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "DESCONHECIDA");
    }
}

TEST_F(ArquivosArmazenados, XmlAutorizadoEscritoUmaVez) {
    auto repo = Repo();
    auto d = NfceAutorizada();
    d.GerarZip = true;
    auto r1 = repo->GeraXMLAutorizado(d);
    auto* ok = dynamic_cast<TRGXSucesso*>(r1.get());
    // The streamed part is evaluated only when the assertion fails, which is when the result
    // should be a TRGXErro.
    ASSERT_NE(ok, nullptr) << dynamic_cast<TRGXErro*>(r1.get())->Erro;
    const std::string esperado =
        pasta + "XMLs/11222333000181/NFCE/202501/Autorizados/" + kChave + "-nfce.xml";
    EXPECT_EQ(ok->Link, esperado);
    // Kept to compare with the file after the second call.
    const std::string primeiro = ler(esperado);
    EXPECT_NE(primeiro.find("<xNome>Loja &amp; Cia</xNome>"), std::string::npos) << primeiro;
    EXPECT_TRUE(TestaEstruturaXML(primeiro));

    // The month's archive holds the file under its outcome folder.
    int erro = 0;
    // The archive lies inside the month's folder and is named after it; its entries are relative
    // to that folder, hence "Autorizados/" before the file name.
    zip_t* z =
        zip_open((pasta + "XMLs/11222333000181/NFCE/202501/202501.zip").c_str(), ZIP_RDONLY, &erro);
    ASSERT_NE(z, nullptr);
    // zip_name_locate gives an index from 0, or -1 when the entry is missing.
    EXPECT_GE(zip_name_locate(z, ("Autorizados/" + kChave + "-nfce.xml").c_str(), 0), 0);
    zip_close(z);

    // The same dhEmi and key lead to the same path, while the content differs. The call must
    // succeed and still leave the first file untouched.
    d.xmlAutorizado = xml(
        "<nfeProc><NFe><infNFe><ide><dhEmi>2025-01-31T23:50:00-03:00</dhEmi></ide></infNFe></NFe>"
        "<outro/></nfeProc>");
    auto r2 = repo->GeraXMLAutorizado(d);
    ASSERT_NE(dynamic_cast<TRGXSucesso*>(r2.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TRGXSucesso*>(r2.get())->Link, esperado);
    EXPECT_EQ(ler(esperado), primeiro);
}

// A document in memory is stored byte for byte as its text used to be:
// public samples and the constructs whose writing could differ.
TEST_F(ArquivosArmazenados, DocumentoGravadoComoSeuTexto) {
    const std::string dados = std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/";
    std::vector<std::string> textos;
    for (const char* n : {"golden_nfe.xml", "nfe_layout4_com_prot.xml", "nfce_com_qrcode.xml"})
        textos.push_back(ler(dados + n));
    // Gathers what a parser may normalise. A literal line break in an attribute is read as a space
    // and \r\n in text as \n, so the values behind &#10; and &#13; survive only if written as
    // references again. The two forms of empty element, the CDATA section, the namespaces and the
    // nodes outside the root are there for the same comparison.
    textos.push_back(
        "<?xml version=\"1.0\"?>\n<!-- c --><a xmlns=\"urn:x\" xmlns:p=\"urn:p\" b=\"1&#10;2\">"
        "<p:c>\r\n x &lt; &gt; &amp; &#13; ç</p:c><d/><e></e><![CDATA[<z>]]>  \n<?pi x?></a>\n");
    int k = 0;
    for (const auto& texto : textos) {
        SCOPED_TRACE(k);
        const auto doc = platform::xml::Documento::Ler(texto);
        const std::string antes = pasta + "antes" + std::to_string(k) + ".xml";
        // The increment waits until here so that both names of a pair carry the same number.
        const std::string depois = pasta + "depois" + std::to_string(k++) + ".xml";
        // This one takes the text overload, which parses doc.Xml() again; the next writes the
        // document directly. Equal files mean the shorter route changes nothing.
        TRepositorioDocsFiscais::GeraArquivoXML(doc.Xml(), antes, false);
        TRepositorioDocsFiscais::GeraArquivoXML(doc, depois, false);
        // Two missing files would also compare equal, both being read as empty.
        ASSERT_FALSE(ler(antes).empty());
        EXPECT_EQ(ler(depois), ler(antes));
    }
}

TEST_F(ArquivosArmazenados, ArquivoDeCadaResultado) {
    auto repo = Repo();
    auto base = NfceAutorizada();
    // The document type decides both the "NFE" folder and the "nfe" in the file suffixes expected
    // below.
    base.tipo = TTipoDocumentoFiscal::tdfNfe;
    // Dated March, while the authorised document is from January, so the month in each path tells
    // which of the two was read.
    const auto evento =
        xml("<procEventoNFe><evento><infEvento><dhEvento>2025-03-05T10:00:00-03:00"
            "</dhEvento></infEvento></evento></procEventoNFe>");
    struct Caso {
        tAcao acao;
        TSituacaoSefaz situacao;
        // Pointers to members let one loop call a different method and fill a different field for
        // each row.
        std::unique_ptr<TRespostaGeraXML> (TRepositorioDocsFiscaisBD::*gera)(TDocumentoFiscalXML&);
        XmlDocumento TDocumentoFiscalXML::*campo;
        std::string relativo;
    } casos[] = {
        {tAcao::taCartaCorrecao, TSituacaoSefaz::tssCorrigido,
         &TRepositorioDocsFiscaisBD::GeraXMLCartaCorrecao, &TDocumentoFiscalXML::xmlCartaCorrecao,
         "202503/Corrigidos/" + kChave + "-2-nfeCorr.xml"},
        {tAcao::taCancelamento, TSituacaoSefaz::tssCancelado,
         &TRepositorioDocsFiscaisBD::GeraXMLCancelado, &TDocumentoFiscalXML::xmlCancelado,
         "202503/Cancelados/" + kChave + "-nfeCancel.xml"},
        {tAcao::taEncerramento, TSituacaoSefaz::tssEncerrado,
         &TRepositorioDocsFiscaisBD::GeraXMLEncerrado, &TDocumentoFiscalXML::xmlEncerrado,
         "202503/Encerrados/" + kChave + "-nfeEncer.xml"},
        {tAcao::taEnvio, TSituacaoSefaz::tssDenegadoEmit,
         &TRepositorioDocsFiscaisBD::GeraXMLDenegadoEmit, &TDocumentoFiscalXML::xmlAutorizado,
         "202501/Emitente-Denegado/" + kChave + "-nfeDeneg.xml"},
        {tAcao::taEnvio, TSituacaoSefaz::tssDenegadoDest,
         &TRepositorioDocsFiscaisBD::GeraXMLDenegadoDest, &TDocumentoFiscalXML::xmlAutorizado,
         "202501/Destinatario-Denegado/" + kChave + "-nfeDeneg.xml"},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.relativo);
        TDocumentoFiscalXML d;
        d.cnpj = base.cnpj;
        d.tipo = base.tipo;
        d.chave_acesso = kChave;
        // Set in every row, yet only the correction's expected name contains "-2".
        d.SeqEvento = "2";
        d.Acao = c.acao;
        d.SituacaoSEFAZ = c.situacao;
        // Present in the event rows as well: a method that took its date from this field would
        // file under 202501 instead of 202503.
        d.xmlAutorizado = base.xmlAutorizado;
        // The denial rows keep the authorised document, whose issue date gives the 202501 they
        // expect.
        if (c.campo != &TDocumentoFiscalXML::xmlAutorizado) d.*(c.campo) = evento;
        auto r = ((*repo).*c.gera)(d);
        auto* ok = dynamic_cast<TRGXSucesso*>(r.get());
        ASSERT_NE(ok, nullptr) << dynamic_cast<TRGXErro*>(r.get())->Erro;
        EXPECT_EQ(ok->Link, pasta + "XMLs/11222333000181/NFE/" + c.relativo);
        EXPECT_TRUE(std::filesystem::exists(ok->Link));
    }

    // A record without the document of the operation.
    TDocumentoFiscalXML vazio = NfceAutorizada();
    // xmlCancelado stays null although the authorised document is there. The folder falls back to
    // the current month, no file exists in it and there is no kept text, so geraXML must report
    // its message rather than store the wrong document.
    vazio.Acao = tAcao::taCancelamento;
    vazio.SituacaoSEFAZ = TSituacaoSefaz::tssCancelado;
    auto r = repo->GeraXMLCancelado(vazio);
    auto* erro = dynamic_cast<TRGXErro*>(r.get());
    ASSERT_NE(erro, nullptr);
    EXPECT_EQ(erro->Erro, "Falha ao Gerar o XML de Cancelamento");
}

}  // namespace
}  // namespace service
