/*
 * Checks the reader against the writer: what TMDFeXmlWriter writes must read back into a model
 * that writes the same document. Escrever and Ler carry a model to XML and back, and Canonico
 * levels out formatting where a stored sample is compared. The tests then go from whole documents
 * to the wrapper and its failures, to single values in small hand-made manifests, and to a second
 * read into the same model. No state is shared between tests; models, readers and XML strings are
 * built inside them.
 */
#include "mdfe/model/mdfe_xml_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mdfe/model/mdfe_casos_teste.h"
#include "mdfe/model/mdfe_teste.h"
#include "mdfe/model/mdfe_xml_writer.h"
#include "platform/util/data_hora.h"
#include "platform/util/fdk_exception.h"
#include "platform/xml/c14n.h"
#include "platform/xml/documento.h"

namespace mdfe {
namespace {

using platform::EncodeDateTime;
using namespace teste;

// The path hangs on TOVRIN_SOURCE_DIR, so the working directory of the test run does not matter. A
// file that cannot be opened gives an empty string, which the reader then refuses as not loaded.
std::string LerDados(const std::string& nome) {
    std::ifstream f(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/mdfe/" + nome);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The parameter is not const because the writer takes TMDFe&, and GerarXml assigns the Id, check
// digit, code and signature URI in its model while writing.
std::string Escrever(TMDFe& m) {
    TMDFeXmlWriter w(m);
    w.GerarXml();
    return w.Document->Xml();
}

// For XML that must read: the reader reports failure by raising, so an error here leaves the
// helper as an exception and fails the calling test. Failure cases drive TMDFeXmlReader directly
// instead.
void Ler(TMDFe& m, const std::string& xml) {
    TMDFeXmlReader r(&m);
    r.Arquivo = xml;
    EXPECT_TRUE(r.LerXml());
}

// Whitespace between elements is indentation, not content.
std::string Canonico(const std::string& xml) {
    // Canonical form also settles attribute order, turns CDATA into plain text and writes an empty
    // element as a start and end pair. Patterns applied to the result must therefore look for
    // <infANTT></infANTT>, not <infANTT/>.
    platform::xml::OpcoesLeitura o;
    o.descartarBrancos = true;
    return platform::xml::Canonizar(platform::xml::Documento::Ler(xml, o));
}

// Every manifest of the writer's table reads back into a model that writes
// the same document again, bare and processed.
TEST(MDFeXmlReader, IdaEVoltaDaTabelaDoEscritor) {
    // The comparison is on the raw text, without Canonico. Writing builds the access key again
    // from the fields read, so a misread state, date, issuer, series, number or code also shows up
    // as a different Id.
    for (const Caso& c : Casos()) {
        for (bool processado : {false, true}) {
            TMDFe m;
            PreencherMDFe(m);
            c.ajustar(m);
            AssinaturaFicticia(m);
            m.infRespTec.idCSRT = 0;
            if (processado) ProtocoloFicticio(m, "35260311222333000181580010000012341234567810");
            const std::string xml = Escrever(m);
            // A fresh model, so that a group the reader skips stays at its defaults and cannot
            // pass on values left in m.
            TMDFe lido;
            Ler(lido, xml);
            EXPECT_EQ(Escrever(lido), xml) << c.nome << (processado ? " (processado)" : "");
        }
    }
}

// The published sample reads and writes back equal after canonicalisation,
// but for the differences each rule below names.
TEST(MDFeXmlReader, AmostraAutorizadaVoltaIgual) {
    const std::string original = LerDados("mdfeProc_autorizado.xml");
    TMDFe m;
    Ler(m, original);
    EXPECT_EQ(m.infMDFe.Id, "MDFe24210240783110000191580010000004731520374563");
    EXPECT_EQ(m.procMDFe.nProt, "924210000197449");
    // One field holds either document of the owner; here it is the 11 digits of a CPF.
    EXPECT_EQ(m.rodo.veicTracao.prop.CNPJCPF, "03384472535");
    EXPECT_EQ(m.infDoc.infMunDescarga.Items(0).infNFe.Count(), 1);
    EXPECT_EQ(m.tot.vCarga, 5792.0);
    EXPECT_EQ(m.signature.DigestValue, "f4CJhqOF1CST24V42l8KQgGNn8I=");

    TMDFeXmlWriter w(m);
    w.GerarXml();
    // The key is computed from the fields, not copied from the Id: 24, 2102, the issuer's 14
    // digits, 58, 001, 000000473, 1, 52037456 and the check digit 3.
    EXPECT_EQ(w.ChaveMDFe, "24210240783110000191580010000004731520374563");
    const std::string escrito = Canonico(w.Document->Xml());

    // A known difference: de is searched in the canonical sample and replaced by para. The rules
    // change the expected text only, never what the writer produced.
    struct Regra {
        const char* nome;
        std::regex de;
        const char* para;
    };
    const std::vector<Regra> regras = {
        // The writer leaves out an infANTT without registration and lists.
        {"infANTT vazio omitido", std::regex("<infANTT></infANTT>"), ""},
        // Date-times carry the UTC offset of the issuer's state (RN: -03:00).
        {"fuso do estado do emitente", std::regex("(<dhEmi>[0-9T:-]{19})-00:00"), "$1-03:00"},
        // The QR text is read trimmed and written as CDATA without blanks.
        {"texto do QR aparado", std::regex("<qrCodMDFe>\\s*([^<]*?)\\s*</qrCodMDFe>"),
         "<qrCodMDFe>$1</qrCodMDFe>"},
        // The protocol's Id attribute is the authority's, not part of the model.
        {"infProt sem Id", std::regex("<infProt Id=\"[^\"]*\">"), "<infProt>"},
    };
    std::string esperado = Canonico(original);
    // Rules run in order, each on the result of the one before. One that changes nothing fails the
    // test, so an exception that is no longer needed cannot stay in the list unnoticed.
    for (const auto& r : regras) {
        const std::string antes = esperado;
        esperado = std::regex_replace(esperado, r.de, r.para);
        EXPECT_NE(esperado, antes) << "a regra não se aplica mais: " << r.nome;
    }
    EXPECT_EQ(escrito, esperado);
}

TEST(MDFeXmlReader, EnvelopesEFalhasDoDocumento) {
    TMDFe base;
    PreencherMDFe(base);
    AssinaturaFicticia(base);
    const std::string nu = Escrever(base);
    // A protocol number is what makes the writer add the mdfeProc wrapper, so nu above is bare and
    // proc below is the same manifest wrapped.
    base.procMDFe.nProt = "935260000000001";
    base.procMDFe.cStat = 100;
    base.procMDFe.tpAmb = TFdkTipoAmbiente::taHomologacao;
    const std::string proc = Escrever(base);

    TMDFe a, b;
    Ler(a, nu);
    Ler(b, proc);
    EXPECT_TRUE(a.procMDFe.nProt.empty());
    EXPECT_EQ(b.procMDFe.nProt, "935260000000001");
    EXPECT_EQ(b.procMDFe.tpAmb, TFdkTipoAmbiente::taHomologacao);
    // Without the number the writer leaves out wrapper and protocol, though cStat and tpAmb are
    // still set in b. What remains must equal the manifest read bare.
    b.procMDFe.nProt.clear();
    EXPECT_EQ(Escrever(a), Escrever(b));

    // The other root name of the wrapper, and a wrapper without the document.
    std::string maiusculo = proc;
    // Position 1 is just after the opening "<", which holds as long as the text starts with the
    // root element. The rfind below then meets the closing tag, and both names have 8 characters.
    maiusculo.replace(1, 8, "MDFeProc");
    maiusculo.replace(maiusculo.rfind("mdfeProc"), 8, "MDFeProc");
    TMDFe c;
    Ler(c, maiusculo);
    EXPECT_EQ(c.procMDFe.nProt, "935260000000001");
    EXPECT_EQ(c.Ide.nMDF, 1234);
    TMDFe d;
    // The protocol is read even though the wrapper holds no manifest, and the manifest's own
    // fields keep their defaults.
    Ler(d,
        "<mdfeProc xmlns=\"http://www.portalfiscal.inf.br/mdfe\"><protMDFe><infProt>"
        "<tpAmb>1</tpAmb><nProt>1</nProt></infProt></protMDFe></mdfeProc>");
    EXPECT_EQ(d.procMDFe.nProt, "1");
    EXPECT_EQ(d.Ide.nMDF, 0);

    struct Falha {
        const char* nome;
        std::string xml;
        const char* mensagem;
    };
    std::string semId = nu, semVersao = nu, tpAmbRuim = proc;
    // 54 characters are the whole attribute: 5 for the blank, Id, = and quote, 4 for MDFe, 44 for
    // the key and 1 for the closing quote. The 14 below cover the versao attribute in the same
    // way.
    semId.erase(semId.find(" Id=\""), 54);
    semVersao.erase(semVersao.find(" versao=\"3.00\""), 14);
    // The ide group has a tpAmb too; rfind picks the last one, which belongs to the protocol. Only
    // there does an unknown code raise.
    tpAmbRuim.replace(tpAmbRuim.rfind("<tpAmb>2</tpAmb>"), 16, "<tpAmb>9</tpAmb>");
    // Root names are matched with their case: mdfeProc and MDFeProc pass, mdfeproc does not.
    const std::vector<Falha> falhas = {
        {"vazio", "", "Arquivo xml da MDFe não carregado."},
        {"raiz procMDFe", "<procMDFe><MDFe/></procMDFe>", "Arquivo xml incorreto."},
        {"mdfeproc em outra caixa", "<mdfeproc><MDFe><infMDFe/></MDFe></mdfeproc>",
         "Arquivo xml incorreto."},
        {"sem Id", semId, "Não encontrei o atributo: Id"},
        {"sem versao", semVersao, "Não encontrei o atributo: versao"},
        {"tpAmb do protocolo", tpAmbRuim, "Valor string inválido para TFdkTipoAmbiente: 9"},
    };
    // Only the message is compared, so the exception's type may differ between cases. A case that
    // does not raise is reported by name and the loop goes on.
    for (const auto& f : falhas) {
        TMDFe m;
        TMDFeXmlReader r(&m);
        r.Arquivo = f.xml;
        try {
            r.LerXml();
            ADD_FAILURE() << f.nome;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), f.mensagem) << f.nome;
        }
    }
    TMDFeXmlReader semDestino(nullptr);
    semDestino.Arquivo = nu;
    EXPECT_THROW(
        {
            try {
                semDestino.LerXml();
            } catch (const platform::EFdkException& e) {
                EXPECT_STREQ(e.what(),
                             "Destino não informado, informe a classe [TMDFe] de destino.");
                // Thrown on so that EXPECT_THROW still sees the exception and checks its type
                // after the message was compared.
                throw;
            }
        },
        platform::EFdkException);
    TMDFeXmlReader quebrado(&a);
    quebrado.Arquivo = "<MDFe><infMDFe>";
    EXPECT_ANY_THROW(quebrado.LerXml());
}

// The tolerant and the strict values, on one small manifest.
TEST(MDFeXmlReader, ValoresTolerantesEEstritos) {
    // The Id starts with a blank on purpose, to show that it is kept. The version goes in as text,
    // which lets a case use a comma.
    auto manifesto = [](const std::string& versao, const std::string& ide,
                        const std::string& resto) {
        return "<MDFe xmlns=\"http://www.portalfiscal.inf.br/mdfe\"><infMDFe Id=\" MDFe1\" "
               "versao=\"" +
               versao + "\"><ide>" + ide + "</ide>" + resto + "</infMDFe></MDFe>";
    };
    // Hides the Caso of the writer's table used in the first test; here a case is an XML text and
    // a check on the model read from it.
    struct Caso {
        const char* nome;
        std::string xml;
        std::function<void(const TMDFe&)> verificar;
    };
    const std::vector<Caso> casos = {
        {"versao com virgula e Id sem aparar",
         manifesto("3,00", "<indCanalVerde>1</indCanalVerde>", ""),
         [](const TMDFe& m) {
             EXPECT_EQ(m.infMDFe.versao, 3.0);
             EXPECT_EQ(m.infMDFe.Id, " MDFe1");
             EXPECT_EQ(m.Ide.indCanalVerde, TIndicador::tiSim);
         }},
        {"indicadores fora da 3.00", manifesto("1.00", "<indCanalVerde>1</indCanalVerde>", ""),
         [](const TMDFe& m) { EXPECT_EQ(m.Ide.indCanalVerde, TIndicador::tiNao); }},
        {"indicador que nao e 1",
         manifesto("3.00", "<indCarregaPosterior>S</indCarregaPosterior>", ""),
         [](const TMDFe& m) { EXPECT_EQ(m.Ide.indCarregaPosterior, TIndicador::tiNao); }},
        {"inteiros pelos digitos",
         manifesto("3.00",
                   "<serie>-5</serie><nMDF>abc</nMDF><cMDF>99999999999</cMDF><mod>058</mod>", ""),
         [](const TMDFe& m) {
             // Only the digits count: -5 gives 5, abc has none and gives 0, and 99999999999 does
             // not fit an int and gives 0 as well. The model is text but takes the same way, so
             // 058 becomes 58.
             EXPECT_EQ(m.Ide.serie, 5);
             EXPECT_EQ(m.Ide.nMDF, 0);
             EXPECT_EQ(m.Ide.cMDF, 0);
             EXPECT_EQ(m.Ide.modelo, "58");
         }},
        {"codigos desconhecidos e datas com fuso",
         manifesto("3.00",
                   "<tpEmit>9</tpEmit><modal>2</modal><dhEmi>2024-05-10T08:30:00Z</dhEmi>"
                   "<dhIniViagem>2024-05-10T08:30:00-03:00</dhIniViagem>",
                   "<infModal><rodo><codAgPorto>X</codAgPorto></rodo><aereo><nac>PR</nac>"
                   "</aereo></infModal>"),
         [](const TMDFe& m) {
             EXPECT_EQ(m.Ide.tpEmit, TTpEmitenteMDFe::teTransportadora);
             EXPECT_EQ(m.Ide.dhEmi, EncodeDateTime(2024, 5, 10, 8, 30, 0));
             // The offset is dropped, not applied: 08:30 with Z and 08:30 with -03:00 give the
             // same value.
             EXPECT_EQ(m.Ide.dhIniViagem, m.Ide.dhEmi);
             EXPECT_EQ(m.aereo.nac, "PR");
             EXPECT_TRUE(m.rodo.codAgPorto.empty());  // not the chosen modal
         }},
        {"decimais com separadores",
         manifesto("3.00", "",
                   "<tot><vCarga>1.234,56</vCarga><qCarga>1,234.56</qCarga></tot>"
                   "<seg><nAver>  A1  </nAver></seg>"),
         [](const TMDFe& m) {
             // Both conventions are understood, point for thousands with decimal comma and the
             // reverse.
             EXPECT_DOUBLE_EQ(m.tot.vCarga, 1234.56);
             EXPECT_DOUBLE_EQ(m.tot.qCarga, 1234.56);
             EXPECT_EQ(m.seg.Items(0).aver.Items(0).nAver, "  A1  ");
         }},
        {"veicPrincipal sobrepoe veicTracao e CPFPg",
         manifesto("3.00", "",
                   "<infModal><rodo><infANTT><valePed><disp><CNPJPg></CNPJPg><CPFPg>11144477735"
                   "</CPFPg></disp></valePed><infPag><CPF>11144477735</CPF></infPag>"
                   "<infPag><indAntecipaAdiant>1</indAntecipaAdiant></infPag></infANTT>"
                   "<veicTracao><placa>AAA1111</placa><prop><xNome>P1</xNome></prop>"
                   "<condutor><xNome>A</xNome></condutor></veicTracao>"
                   "<veicPrincipal><placa>BBB2222</placa><condutor><xNome>B</xNome></condutor>"
                   "</veicPrincipal></rodo></infModal>"),
         [](const TMDFe& m) {
             const auto& v = m.rodo.veicTracao;
             EXPECT_EQ(v.placa, "BBB2222");
             ASSERT_EQ(v.condutor.Count(), 1);
             // The second vehicle group replaces the plate and the whole driver list, so A is
             // gone. It has no prop, and the owner read from veicTracao stays.
             EXPECT_EQ(v.condutor.Items(0).xNome, "B");
             EXPECT_EQ(v.prop.xNome, "P1");
             // An empty CNPJPg does not count as present, so the CPF is taken.
             EXPECT_EQ(m.rodo.infANTT.valePed.disp.Items(0).CNPJPg, "11144477735");
             EXPECT_EQ(m.rodo.infANTT.infPag.Items(0).indAntecipaAdiant, TIndicador::tiNao);
             EXPECT_EQ(m.rodo.infANTT.infPag.Items(0).indAltoDesemp, TIndicador::tiNao);
             EXPECT_EQ(m.rodo.infANTT.infPag.Items(1).indAntecipaAdiant, TIndicador::tiSim);
         }},
        {"emitente por CPF",
         manifesto("3.00", "", "<emit><CNPJ></CNPJ><CPF>11144477735</CPF></emit>"),
         [](const TMDFe& m) { EXPECT_EQ(m.emit.CNPJCPF, "11144477735"); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TMDFe m;
        Ler(m, c.xml);
        c.verificar(m);
    }

    // A QR text escaped as plain text loses its markers like a CDATA section.
    const std::string qr = "https://dfe-portal.svrs.rs.gov.br/mdfe/qrCode?chMDFe=1&amp;tpAmb=2";
    // The first form is a real CDATA section with a bare ampersand; the other two are escaped, and
    // the second still carries the markers as text once parsed.
    const std::vector<std::string> formas = {
        "<![CDATA[https://dfe-portal.svrs.rs.gov.br/mdfe/qrCode?chMDFe=1&tpAmb=2]]>",
        "&lt;![CDATA[" + qr + "]]&gt;", qr};
    for (const std::string& forma : formas) {
        TMDFe n;
        Ler(n, "<MDFe><infMDFe Id=\"x\" versao=\"3.00\"/><infMDFeSupl><qrCodMDFe>" + forma +
                   "</qrCodMDFe></infMDFeSupl></MDFe>");
        EXPECT_EQ(n.infMDFeSupl.qrCodMDFe,
                  "https://dfe-portal.svrs.rs.gov.br/mdfe/qrCode?chMDFe=1&tpAmb=2")
            << forma;
    }

    // A paper invoice without a number fails after the groups before it were read.
    TMDFe m;
    TMDFeXmlReader r(&m);
    r.Arquivo = manifesto("3.00", "<nMDF>7</nMDF>",
                          "<infDoc><infMunDescarga><infNF><CNPJ>1</CNPJ></infNF>"
                          "</infMunDescarga></infDoc>");
    EXPECT_THROW(r.LerXml(), platform::ConvertError);
    // Nothing is rolled back, so after a failed read the model holds a mix of new and former
    // values.
    EXPECT_EQ(m.Ide.nMDF, 7);
}

// Reading again overwrites the groups the second XML holds and keeps the rest.
TEST(MDFeXmlReader, SegundaLeituraNoMesmoModelo) {
    TMDFe m;
    Ler(m,
        "<MDFe><infMDFe Id=\"a\" versao=\"3.00\"><ide><nMDF>1</nMDF><infPercurso><UFPer>MG"
        "</UFPer></infPercurso></ide><tot><vCarga>5</vCarga></tot></infMDFe></MDFe>");
    // Lacks nMDF, infPercurso and tot, which tells apart a group read again from a group left
    // alone.
    Ler(m, "<MDFe><infMDFe Id=\"b\" versao=\"3.00\"><ide><serie>2</serie></ide></infMDFe></MDFe>");
    EXPECT_EQ(m.infMDFe.Id, "b");
    EXPECT_EQ(m.Ide.nMDF, 0);  // the group was read again, whole
    EXPECT_EQ(m.Ide.serie, 2);
    EXPECT_EQ(m.Ide.infPercurso.Count(), 0);
    EXPECT_EQ(m.tot.vCarga, 5.0);  // no tot in the second: kept
}

}  // namespace
}  // namespace mdfe
