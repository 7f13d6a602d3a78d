/*
 * Stores parameters through TRepositorioConfiguracaoBD and reads them back through
 * TRepositorioParametrosBD, both on the fixture's connection manager. The helper fills a
 * document's vListaParam, RegistraParametroBD saves that list, and a failed save shows up as text
 * in DadosDoc[0]->erro, not as an exception. Direta() looks at the raw columns where the reader
 * would hide them, as with the encrypted password.
 */
#include "service/repositories/repositorio_parametros.h"

#include <gtest/gtest.h>

#include "service/repositories/repositorio_configuracao.h"
#include "service/repositories/repositorio_teste.h"
#include "service/text/cifra_segredos.h"

namespace service {
namespace {

constexpr const char* kEmitente = "11222333000181";

// Appends one parameter of kEmitente to the document, which takes ownership of it. The default
// type is tdfNfe, so the readers below must ask for that type to find it.
void adicionar(TDocumentoFiscalXML& d, const std::string& grupo, const std::string& nome,
               const std::string& valor, TTipoDocumentoFiscal tipo = TTipoDocumentoFiscal::tdfNfe) {
    auto p = std::make_unique<TParametro>();
    p->CNPJ_Emitente = kEmitente;
    p->Tipo = tipo;
    p->Grupo = grupo;
    p->Nome_Parametro = nome;
    p->Valor_Parametro = valor;
    d.vListaParam.push_back(std::move(p));
}

using Parametros = teste::BancoRepositorio;

TEST_F(Parametros, GravaUmaLinhaPorNomeELeOGrupo) {
    TRepositorioConfiguracaoBD config(conexoes.get());
    TDocumentoFiscalXML d;
    adicionar(d, "CONFIG_EMAIL", "SERVIDOR", "smtp.antigo.com");
    adicionar(d, "CONFIG_EMAIL", "SENHA", "senha-smtp");
    adicionar(d, "CONFIG_EMAIL", "ASSINATURA", std::string(5000, 'x'));  // a blob
    adicionar(d, "LOGO_EMITENTE", "LOGO", "iVBORw0KGgo=");
    config.RegistraParametroBD(d);
    ASSERT_TRUE(d.DadosDoc[0]->erro.empty()) << d.DadosDoc[0]->erro;

    // Holds only SERVIDOR: saving it has to replace that one value and leave the rows saved before
    // in place.
    TDocumentoFiscalXML segundo;
    adicionar(segundo, "CONFIG_EMAIL", "SERVIDOR", "smtp.novo.com");
    config.RegistraParametroBD(segundo);

    EXPECT_EQ(
        Direta()
            .ConsultarPrimeira("SELECT COUNT(*) AS N FROM PARAMETROS WHERE NOME_PARAM = 'SERVIDOR'")
            ->Inteiro("N"),
        1);
    // Read directly because the reader decrypts this value; only the raw column shows that it is
    // stored encrypted.
    const auto senha = Direta().ConsultarPrimeira(
        "SELECT VALOR_PARAM, CNPJ_SH FROM PARAMETROS WHERE NOME_PARAM = 'SENHA'");
    EXPECT_TRUE(SegredoCifrado(senha->Texto("VALOR_PARAM")));
    // The fixture starts in ttvOffline, where no software house is recorded.
    EXPECT_TRUE(senha->Nulo("CNPJ_SH"));

    TRepositorioParametrosBD leitor(conexoes.get());
    leitor.BuscaDadosParametro("", kEmitente, TTipoDocumentoFiscal::tdfNfe, "CONFIG_EMAIL");
    // Four names were stored and LOGO belongs to another group, which leaves SERVIDOR, SENHA and
    // ASSINATURA. The second SERVIDOR took the place of the first and adds no row.
    EXPECT_EQ(leitor.qtdeParam(), 3);
    // Lower case on purpose: the lookup upper-cases its argument before comparing.
    EXPECT_EQ(leitor.getParametroLista("servidor").Valor_Param, "smtp.novo.com");
    EXPECT_EQ(leitor.getParametroLista("SENHA").Valor_Param, "senha-smtp");
    EXPECT_EQ(leitor.getParametroLista("ASSINATURA").Valor_Param.size(), 5000u);
    EXPECT_EQ(leitor.getParametroLista("NAO_EXISTE").Valor_Param, "");
    EXPECT_EQ(leitor.vParametros[0].tipo_documento, TTipoDocumentoFiscal::tdfNfe);

    // The same reader is used again, so the counts 1, 0 and 0 below also show that each load drops
    // the rows of the previous one.
    leitor.BuscaDadosParametro("", kEmitente, TTipoDocumentoFiscal::tdfNfe, "CONFIG_EMAIL",
                               "SENHA");
    EXPECT_EQ(leitor.qtdeParam(), 1);
    // The same emitter and group under another document type: the type is part of the condition,
    // so nothing is found.
    leitor.BuscaDadosParametro("", kEmitente, TTipoDocumentoFiscal::tdfNfce, "CONFIG_EMAIL");
    EXPECT_EQ(leitor.qtdeParam(), 0);
    leitor.BuscaDadosParametro("", kEmitente, TTipoDocumentoFiscal::tdfNfe, "GRUPO_INEXISTENTE");
    EXPECT_EQ(leitor.qtdeParam(), 0);
}

TEST_F(Parametros, FalhaNoTerceiroGuardaOsAnteriores) {
    TRepositorioConfiguracaoBD config(conexoes.get());
    TDocumentoFiscalXML d;
    adicionar(d, "CONFIG_IMPRESSAO", "IMPRESSAO_CABECALHO", "NEGRITO");
    adicionar(d, "CONFIG_IMPRESSAO", "IMPRESSAO_ITENS", "NORMAL");
    // Third of five entries, so that two valid ones come before the failure and two after it.
    adicionar(d, std::string(80, 'G'), "NOME", "valor");  // wider than GRUPO
    adicionar(d, "CONFIG_IMPRESSAO", "IMPRESSAO_TOTALIZADORES", "NORMAL");
    adicionar(d, "CONFIG_IMPRESSAO", "IMPRESSAO_OBSERVACAO", "NORMAL");
    config.RegistraParametroBD(d);
    // The client reads a plain message; the database's text goes to the log.
    EXPECT_EQ(d.DadosDoc[0]->erro,
              "Erro ao Registrar Parâmetro de Banco de Dados. Falha no banco de dados.");
    TRepositorioParametrosBD leitor(conexoes.get());
    leitor.BuscaDadosParametro("", kEmitente, TTipoDocumentoFiscal::tdfNfe, "CONFIG_IMPRESSAO");
    // CABECALHO and ITENS stay stored although the third entry failed; the two entries after it
    // are not in the table.
    EXPECT_EQ(leitor.qtdeParam(), 2);
}

TEST_F(Parametros, NaNuvemCadaSoftwareHouseLeSoOsSeus) {
    TRepositorioConfiguracaoBD config(conexoes.get());
    // Saved before the mode changes, so this row carries no software house. In the cloud mode it
    // must stay hidden, since in SQL a NULL CNPJ_SH equals no value.
    TDocumentoFiscalXML offline;
    adicionar(offline, "CERTIFICADO", "TIPO_CONFIG", "EXTERNA");
    config.RegistraParametroBD(offline);

    Modo(TTipoTovrin::ttvServer);
    TDocumentoFiscalXML a, b;
    a.cnpj_SH = "99888777000166";
    b.cnpj_SH = "55444333000122";
    // Same emitter, type, group and name as the entry of b and of the offline document; only the
    // software house keeps the three rows apart.
    adicionar(a, "CERTIFICADO", "TIPO_CONFIG", "PADRAO");
    adicionar(b, "CERTIFICADO", "TIPO_CONFIG", "EXTERNA");
    config.RegistraParametroBD(a);
    config.RegistraParametroBD(b);
    ASSERT_TRUE(a.DadosDoc[0]->erro.empty() && b.DadosDoc[0]->erro.empty());

    TRepositorioParametrosBD leitor(conexoes.get());
    leitor.BuscaDadosParametro("99888777000166", kEmitente, TTipoDocumentoFiscal::tdfNfe,
                               "CERTIFICADO");
    // Exactly one row: with more, the lookup would return the first one loaded and the value check
    // could pass by chance.
    ASSERT_EQ(leitor.qtdeParam(), 1);
    EXPECT_EQ(leitor.getParametroLista("TIPO_CONFIG").Valor_Param, "PADRAO");
    leitor.BuscaDadosParametro("55444333000122", kEmitente, TTipoDocumentoFiscal::tdfNfe,
                               "CERTIFICADO");
    ASSERT_EQ(leitor.qtdeParam(), 1);
    EXPECT_EQ(leitor.getParametroLista("TIPO_CONFIG").Valor_Param, "EXTERNA");
    // A software house without parameters gets nothing, not even the row saved offline.
    leitor.BuscaDadosParametro("11111111000191", kEmitente, TTipoDocumentoFiscal::tdfNfe,
                               "CERTIFICADO");
    EXPECT_EQ(leitor.qtdeParam(), 0);

    Modo(TTipoTovrin::ttvOffline);
    leitor.BuscaDadosParametro("", kEmitente, TTipoDocumentoFiscal::tdfNfe, "CERTIFICADO");
    // Outside the cloud modes the software house is no condition, so the offline row and those of
    // a and b are all loaded: 1 + 1 + 1 = 3.
    EXPECT_EQ(leitor.qtdeParam(), 3);
}

}  // namespace
}  // namespace service
