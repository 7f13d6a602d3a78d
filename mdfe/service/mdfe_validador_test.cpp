/*
 * Runs whole validations through TMDFeValidador300 and compares the reported errors as text. Erros
 * flattens a result into lines, Base supplies a document that passes, and each test then alters
 * it. The first test walks a table of cancellation and closing cases with no manifest loaded; the
 * second loads manifests to check a send.
 */
#include "mdfe/service/mdfe_validador.h"

#include <gtest/gtest.h>

#include "mdfe/issuing/component/fdk_mdfe.h"
#include "mdfe/issuing/component/manifestos.h"
#include "mdfe/model/mdfe_teste.h"
#include "platform/xml/documento.h"

namespace mdfe {
namespace {

using service::tAcao;
using service::TDocumentoFiscalXML;
using service::TRVErrosValidacao;

// The errors of one validation as "campo: descrição" lines.
std::vector<std::string> Erros(TDocumentoFiscalXML& doc, TFdkMDFe* comp) {
    TMDFeValidador300 v;
    auto r = v.validar(doc, comp);
    std::vector<std::string> linhas;
    // A result of another type gives an empty list, which the tests read as no errors.
    if (auto* e = dynamic_cast<TRVErrosValidacao*>(r.get()))
        for (const auto& x : e->erros)
            linhas.push_back(x.codErro + " " + x.campo + ": " + x.descrErro);
    return linhas;
}

// Satisfies the rules of both cancellation and closing, so a case fails only through what it
// changes. The protocol has exactly the 15 characters that a cancellation needs.
TDocumentoFiscalXML Base(tAcao acao) {
    TDocumentoFiscalXML d;
    d.cnpj = teste::kCNPJ;
    d.Acao = acao;
    d.TipoEmissao = service::TTipoEmissao::tteNORMAL;
    d.ambiente = service::TAmbiente::tamHomologacao;
    d.chave_acesso = teste::Chave(58, 1);
    d.protocolo_autorizacao = "935260000000001";
    d.motivo_cancelamento = "Carga devolvida ao remetente";
    d.SeqEvento = "1";
    return d;
}

TEST(MDFeValidador, RegrasDeCancelamentoEEncerramento) {
    // One row: the action, the change made to the base document and the exact error lines
    // expected, in order.
    struct Caso {
        tAcao acao;
        std::function<void(TDocumentoFiscalXML&)> muda;
        std::vector<std::string> erros;
    };
    // Both limits are inclusive: 14 and 256 characters fail below, 15 and 255 pass.
    const std::string motivo = "O motivo do Cancelamento deve conter entre 15 e 255 caracteres";
    const std::vector<Caso> casos = {
        {tAcao::taCancelamento, [](auto&) {}, {}},
        {tAcao::taCancelamento,
         [](auto& d) { d.motivo_cancelamento = std::string(14, 'x'); },
         {"0 motivo: " + motivo}},
        {tAcao::taCancelamento,
         [](auto& d) { d.motivo_cancelamento = std::string(256, 'x'); },
         {"0 motivo: " + motivo}},
        {tAcao::taCancelamento, [](auto& d) { d.motivo_cancelamento = std::string(15, 'x'); }, {}},
        {tAcao::taCancelamento, [](auto& d) { d.motivo_cancelamento = std::string(255, 'x'); }, {}},
        // Several broken rules, in the order of the checks.
        {tAcao::taCancelamento,
         [](auto& d) {
             d.cnpj.clear();
             d.chave_acesso = "123";
             d.SeqEvento = "x";
             d.protocolo_autorizacao = "12345";
         },
         {"0 CNPJ: Informe o CNPJ", "0 chaveacesso: A Chave de Acesso deve conter 44 caracteres",
          "0 seqevento: O Sequencial do Evento de cancelamento deve ser numérico",
          "0 protocolo: O Número de Protocolo para cancelamento deve conter ao menos 15 "
          "caracteres"}},
        {tAcao::taEncerramento, [](auto&) {}, {}},
        {tAcao::taEncerramento,
         [](auto& d) { d.SeqEvento = "0"; },
         {"0 seqevento: O Sequencial do Evento deve ser maior que 0"}},
        {tAcao::taEncerramento,
         [](auto& d) { d.protocolo_autorizacao.clear(); },
         {"0 protocolo: O Protocolo de Autorização deve ser informado"}},
        {tAcao::taEncerramento,
         [](auto& d) {
             // The key is emptied as well, yet only the emission type is expected, because
             // validarOutraAcao returns after that error.
             d.TipoEmissao = service::TTipoEmissao::tteOFFLINE;
             d.chave_acesso.clear();
         },
         {"0 tipoemissao: O Tipo de Emissão para Encerramento não pode ser diferente de "
          "\"Normal\""}},
    };
    for (size_t i = 0; i < casos.size(); ++i) {
        TDocumentoFiscalXML d = Base(casos[i].acao);
        casos[i].muda(d);
        // A new component with no manifest, so the closing case without a protocol cannot be
        // excused by a loaded one.
        TFdkMDFe comp;
        EXPECT_EQ(Erros(d, &comp), casos[i].erros) << i;
    }
}

TEST(MDFeValidador, EnvioVerificaSchemaAlertasEAmbiente) {
    TFdkMDFe comp;
    // In the first error expected below, the field name is the description from this format and
    // the text is its message; the path does not show.
    comp.Configuracoes().Geral().SetFormatoAlerta(
        "<CAMINHO>%TAGNIVEL%->%TAG%</CAMINHO><CAMPO>%DESCRICAO%</CAMPO><MENSAGEM>%MSG%</MENSAGEM>");
    TMDFe m;
    teste::PreencherMDFe(m);
    comp.Manifestos().Add().MDFe = m;
    TDocumentoFiscalXML d = Base(tAcao::taEnvio);
    // tpAmb 2 agrees with the homologation environment set by Base, so the first send has no
    // errors.
    d.xmlReq = std::make_shared<platform::xml::Documento>(platform::xml::Documento::Ler(
        "<docautorizacao><dadosdoc><MDFe><ide><tpAmb>2</tpAmb></ide></MDFe></dadosdoc>"
        "</docautorizacao>"));
    EXPECT_TRUE(Erros(d, &comp).empty());

    // The writer's alert on a broken field reaches the errors.
    comp.Manifestos().Clear();
    m.emit.xNome.clear();
    comp.Manifestos().Add().MDFe = m;
    // The request XML still says tpAmb 2, so this mismatch adds the environment error, which comes
    // last because validarEnvio checks it after the alerts.
    d.ambiente = service::TAmbiente::tamProducao;
    const auto erros = Erros(d, &comp);
    // Only the first and last errors are fixed, leaving room for further alerts between them. The
    // assertion also stops the test before front() could run on an empty list.
    ASSERT_GE(erros.size(), 2u);
    EXPECT_EQ(erros.front(), "0 Razão social ou Nome: Nenhum valor informado");
    EXPECT_EQ(erros.back(),
              "0 tpamb: O Ambiente informado na Nota está diferente do ambiente informado na "
              "requisição");

    // Nothing loaded: one error with code 2, never an exception.
    TFdkMDFe vazio;
    // The environment mismatch is still in the document but goes unreported, since validarEnvio
    // throws before reaching that check.
    EXPECT_EQ(Erros(d, &vazio),
              std::vector<std::string>{"2 : Nenhum MDF-e carregado para validação"});
}

}  // namespace
}  // namespace mdfe
