/*
 * Checks the fiscal-document record: its state when new, field lookup by path, the class made for
 * each type, and the release and return of large texts around a step. The lookup, class and
 * large-text tests run over tables of cases, each failure naming its case. The large-text test
 * builds parts that share one buffer and looks at them before, during and after the step, because
 * the release depends on who holds that buffer.
 */
#include "service/core/documento_fiscal.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

namespace service {
namespace {

TEST(DocumentoFiscalXML, NovoRegistroTemUmaEntradaVazia) {
    TDocumentoFiscalXML d;
    // ASSERT rather than EXPECT, since the lines below index the first entry and follow its
    // pointer.
    ASSERT_EQ(d.DadosDoc.size(), 1u);
    ASSERT_TRUE(d.DadosDoc[0]);
    EXPECT_TRUE(d.DadosDoc[0]->erro.empty());
    EXPECT_EQ(d.DadosDoc[0]->id_Controle, 0);
    EXPECT_TRUE(d.DadosDoc[0]->id_Consulta.empty());
    EXPECT_TRUE(d.DadosDoc[0]->DestinatariosEmail.empty());
    EXPECT_FALSE(d.DadosDoc[0]->dados_doc);
    EXPECT_TRUE(d.vListaParam.empty());
    EXPECT_FALSE(d.DadosGtin);
    EXPECT_EQ(d.id_server, 0);
    EXPECT_EQ(d.id_client, 0);
    EXPECT_FALSE(d.xmlReq);
    EXPECT_FALSE(d.xmlAutorizado);
    EXPECT_EQ(d.tipo, TTipoDocumentoFiscal::tdfDesconhecido);
    EXPECT_EQ(d.Acao, tAcao::taDesconhecida);
    EXPECT_EQ(d.TipoEmissao, TTipoEmissao::tteDesconhecido);
    EXPECT_EQ(d.SituacaoSEFAZ, TSituacaoSefaz::tssDesconhecido);
    EXPECT_EQ(d.Numero_Copias, 0);
    EXPECT_EQ(d.DataEmissaoDoc, 0);
    // The optional itself must be unset: an empty list would mean that the terminal sent one
    // without printers.
    EXPECT_FALSE(d.vDadosTerminal.Impressoras);
}

TEST(DocumentoFiscalXML, ExtrairValorCampoPercorreNomesEmMaiusculas) {
    TDocumentoFiscalXML d;
    EXPECT_EQ(d.extrairValorCampo("CNPJ"), nullptr);  // no request document
    d.xmlReq = std::make_shared<platform::xml::Documento>(platform::xml::Documento::Ler(
        "<docautorizacao><DADOS><CNPJ>11222333000181</CNPJ><EMIT><NOME>A <b>B</b></NOME></EMIT>"
        "</DADOS><cnpj>x</cnpj></docautorizacao>"));
    // "dados" alone yields the text of all its descendants run together. "cnpj" fails because the
    // path becomes "CNPJ" while the root's direct child is lower-case, and the search does not
    // descend into DADOS. "dados;;cnpj" asks for a child with an empty name, and "dados;cnpj;mais"
    // for a child of an element that holds only text.
    struct Caso {
        const char* caminho;
        const char* valor;  // nullptr: none
    } casos[] = {
        {"dados;cnpj", "11222333000181"}, {"DADOS;Emit;nome", "A B"},
        {"dados", "11222333000181A B"},   {"cnpj", nullptr},  // only upper-case elements are found
        {"naoexiste;cnpj", nullptr},      {"dados;;cnpj", nullptr},
        {"dados;cnpj;mais", nullptr},
    };
    for (const auto& c : casos) {
        auto v = d.extrairValorCampo(c.caminho);
        if (!c.valor) {
            EXPECT_EQ(v, nullptr) << c.caminho;
            continue;
        }
        // The lookup returns the base class, which carries no value, so the text is reachable only
        // through the derived type.
        auto* unico = dynamic_cast<TValorCampoUnico*>(v.get());
        ASSERT_NE(unico, nullptr) << c.caminho;
        EXPECT_EQ(unico->valor, c.valor) << c.caminho;
    }
}

TEST(ClasseDocFiscalPorTipo, ClassePorTipo) {
    using T = TTipoDocumentoFiscal;
    struct Caso {
        T tipo;
        // A reference, because type_info cannot be copied.
        const std::type_info& classe;
    } casos[] = {
        {T::tdfNfe, typeid(TNfeDocumentoFiscal)},
        {T::tdfNfce, typeid(TNfeDocumentoFiscal)},
        {T::tdfSat, typeid(TSATDocumentoFiscal)},
        {T::tdfMfe, typeid(TSATDocumentoFiscal)},
        {T::tdfMDFe, typeid(TMDFeDocumentoFiscal)},
        {T::tdfNfse, typeid(TDocumentoFiscalXML)},
        {T::tdfCTe, typeid(TDocumentoFiscalXML)},
        {T::tdfGeral, typeid(TDocumentoFiscalXML)},
        {T::tdfDesconhecido, typeid(TDocumentoFiscalXML)},
    };
    for (const auto& c : casos) {
        // The first call picks the factory, the second makes the record.
        auto doc = classeDocFiscalPorTipo(c.tipo)();
        ASSERT_TRUE(doc);
        // The record comes back as a base pointer; typeid on the dereferenced object gives its
        // real class because the base is polymorphic.
        EXPECT_EQ(typeid(*doc), c.classe) << static_cast<int>(c.tipo);
        EXPECT_EQ(doc->DadosDoc.size(), 1u);
    }
}

// A part as it lies in its text, without reading a tree from it.
std::string Visto(const XmlAdiado& x) {
    // A length of 0 is read as the whole text, and a part whose text has been let go shows as "".
    const auto [inicio, tamanho] = x.LugarParte();
    if (!x.TextoPartilhado()) return "";
    return tamanho ? x.TextoPartilhado()->substr(inicio, tamanho) : *x.TextoPartilhado();
}

// A large request shared by the record's parts and a large device document
// are let go while the step runs and come back byte for byte, sharing one
// text again, when it ends and when it raises; small texts and a text held
// outside the record stay where they are.
TEST(SemTextosGrandes, SoltaEDevolveOsTextosGrandes) {
    std::string itens;
    // Grows to at least 1.5 MiB (1,572,864 bytes), above the 1 MiB limit for a large text, so the
    // request qualifies; the device document below holds the items twice.
    for (int i = 0; itens.size() < (std::size_t{3} << 20) / 2; ++i)
        itens += "<det nItem=\"" + std::to_string(i) + "\"><xProd>Produto " + std::to_string(i) +
                 "</xProd></det>";
    const std::string item = "<doc_item><id_consulta>A</id_consulta><dadosdoc><CFe>" + itens +
                             "</CFe></dadosdoc></doc_item>";
    const std::string escrito = std::string(platform::xml::kDeclaracaoEscrita) +
                                "\n<requisicao><documentos>" + item + "</documentos></requisicao>";
    const std::string cfe = "<CFe>" + itens + itens + "</CFe>";
    struct Caso {
        const char* nome;
        bool falha;
        bool partilhadoFora;
    } casos[] = {{"termina", false, false}, {"falha", true, false}, {"fora", false, true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TDocumentoFiscalXML d;
        std::shared_ptr<const std::string> fora;
        {
            // Lives only in this block. Were it still alive at the call, it would count as an
            // outside holder and the first two cases would release nothing.
            const auto texto = std::make_shared<const std::string>(escrito);
            const std::string_view itemVisto =
                std::string_view(*texto).substr(texto->find(item), item.size());
            d.xmlReq = XmlAdiado::EscritoParte(texto, itemVisto);
            d.xmlDadosDocumento = XmlAdiado::Escrito(texto);
            // The 11 added characters are the tags, 5 for "<CFe>" and 6 for "</CFe>". The view has
            // to point into the shared text itself, not into `item`, for the part to lie within
            // it.
            d.DadosDoc.front()->dados_doc =
                XmlAdiado::Parte(texto, itemVisto.substr(item.find("<CFe>"), itens.size() + 11));
            if (c.partilhadoFora) fora = texto;
        }
        // A second entry with a small text of its own, which must stay readable during the step.
        d.DadosDoc.push_back(std::make_unique<TDadosDocFiscail>());
        d.DadosDoc.back()->dados_doc = XmlAdiado(std::string("<pequeno/>"));
        d.textoAutorizado = cfe;
        d.textoCancelado = "<CFeCanc/>";
        const std::string req = d.xmlReq.Texto(), todo = d.xmlDadosDocumento.Texto();
        const std::string embutido = "<CFe>" + itens + "</CFe>";
        ASSERT_TRUE(Visto(d.DadosDoc.front()->dados_doc) == embutido);
        // Shows that the step was run; otherwise the checks inside it could be skipped without a
        // failure.
        bool rodou = false;
        auto passo = [&] {
            rodou = true;
            EXPECT_TRUE(d.textoAutorizado.empty());
            EXPECT_EQ(d.textoCancelado, "<CFeCanc/>");
            EXPECT_EQ(Visto(d.DadosDoc.back()->dados_doc), "<pequeno/>");
            // A released part tests false, so these three are true only in the case with the
            // outside holder.
            EXPECT_EQ(static_cast<bool>(d.xmlReq), c.partilhadoFora);
            EXPECT_EQ(static_cast<bool>(d.xmlDadosDocumento), c.partilhadoFora);
            EXPECT_EQ(static_cast<bool>(d.DadosDoc.front()->dados_doc), c.partilhadoFora);
            // Thrown after the checks, so the failing case also sees the released state.
            if (c.falha) throw std::runtime_error("falha no passo");
        };
        if (c.falha)
            EXPECT_THROW(SemTextosGrandes(d, passo), std::runtime_error);
        else
            SemTextosGrandes(d, passo);
        EXPECT_TRUE(rodou);
        // Compared whole, not printed: each is over a megabyte.
        EXPECT_TRUE(d.textoAutorizado == cfe);
        EXPECT_TRUE(d.xmlReq.Texto() == req);
        // The part's place within the text has to survive the release too, not just the text.
        EXPECT_TRUE(d.xmlReq.ParteEscrita() == item);
        EXPECT_TRUE(d.xmlDadosDocumento.Texto() == todo);
        EXPECT_TRUE(Visto(d.DadosDoc.front()->dados_doc) == embutido);
        // Compares the pointers, not the contents: the parts must be back on one buffer, where
        // equal copies would fail.
        EXPECT_EQ(d.xmlReq.TextoPartilhado(), d.xmlDadosDocumento.TextoPartilhado());
        EXPECT_EQ(d.xmlReq.TextoPartilhado(), d.DadosDoc.front()->dados_doc.TextoPartilhado());
        // With an outside holder the parts must still be on the original buffer, never replaced by
        // a restored copy.
        if (fora) EXPECT_EQ(d.xmlReq.TextoPartilhado(), fora);
    }
}

}  // namespace
}  // namespace service
