#include "service/core/documento_fiscal.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace service {
namespace {

TEST(DocumentoFiscalXML, NovoRegistroTemUmaEntradaVazia) {
    TDocumentoFiscalXML d;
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
    EXPECT_FALSE(d.vDadosTerminal.Impressoras);
}

TEST(DocumentoFiscalXML, ExtrairValorCampoPercorreNomesEmMaiusculas) {
    TDocumentoFiscalXML d;
    EXPECT_EQ(d.extrairValorCampo("CNPJ"), nullptr);  // no request document
    d.xmlReq = std::make_shared<platform::xml::Documento>(platform::xml::Documento::Ler(
        "<docautorizacao><DADOS><CNPJ>11222333000181</CNPJ><EMIT><NOME>A <b>B</b></NOME></EMIT>"
        "</DADOS><cnpj>x</cnpj></docautorizacao>"));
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
        auto* unico = dynamic_cast<TValorCampoUnico*>(v.get());
        ASSERT_NE(unico, nullptr) << c.caminho;
        EXPECT_EQ(unico->valor, c.valor) << c.caminho;
    }
}

TEST(ClasseDocFiscalPorTipo, ClassePorTipo) {
    using T = TTipoDocumentoFiscal;
    struct Caso {
        T tipo;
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
        auto doc = classeDocFiscalPorTipo(c.tipo)();
        ASSERT_TRUE(doc);
        EXPECT_EQ(typeid(*doc), c.classe) << static_cast<int>(c.tipo);
        EXPECT_EQ(doc->DadosDoc.size(), 1u);
    }
}

}  // namespace
}  // namespace service
