// The component against the fake authority: a signed NF-e sent and
// authorised, then cancelled with the protocol it received.
#include "nfe/issuing/component/servicos_sefaz_nfe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nfe/issuing/component/componente_teste.h"
#include "tests/support/autoridade_teste.h"

namespace nfe {
namespace {

using ::testing::HasSubstr;

// The steps share one authority and one component, so their order matters: the cancellation needs
// the protocol that the authorisation stored in the note, and the last query needs the note's key.
TEST(ServicosSefazNFe, DocumentoAssinadoEhAutorizadoEDepoisCancelado) {
    const auto& pki = testes::PkiTeste::Instancia();
    testes::AutoridadeTeste autoridade{testes::CredenciaisDaPkiTeste(), teste::PastaEsquemas()};
    autoridade.Iniciar();
    teste::ComponenteTeste t;
    TConfiguracoesNFe& c = t.nfe.Configuracoes();
    const std::string tabela = t.pasta + "/FdkNFeServicos.ini";
    // The temporary stream is closed at the end of this statement, so the table is complete on
    // disk before its path goes into the configuration.
    std::ofstream(tabela, std::ios::binary) << autoridade.TabelaServicos();
    c.Arquivos().SetIniServicos(tabela);
    c.WebServices().Params.clear();
    c.WebServices().Ambiente = dfe::TFdkTipoAmbiente::taProducao;
    c.WebServices().SetTimeOut(15000);
    c.Geral().Salvar = false;
    t.nfe.SSL().ArquivoCA = pki.arquivoCA;
    t.nfe.LerParamsIni();
    std::vector<TStatusFdkNFe> status;
    // Reads the status at the moment of each call, so the vector keeps the sequence of states. The
    // test asks only that the handler ran at all and that the component ended idle.
    t.nfe.OnStatusChange = [&] { status.push_back(t.nfe.Status()); };

    NotaFiscal& nota = t.NovaNota();
    nota.NFe.Ide.tpAmb = dfe::TFdkTipoAmbiente::taProducao;
    nota.Assinar();
    nota.Validar();
    // ASSERT rather than EXPECT, because without an authorised note the cancellation below has
    // nothing to work on.
    ASSERT_TRUE(t.nfe.Enviar(int64_t{1}, false, true));
    EXPECT_TRUE(nota.Confirmada());
    EXPECT_FALSE(nota.NFe.procNFe.nProt.empty());
    EXPECT_THAT(nota.XMLOriginal(), HasSubstr("<nfeProc"));
    // Joining the protocol must leave the signed infNFe as it was, so the signature is verified
    // again inside the nfeProc wrapper.
    EXPECT_EQ(teste::VerificarXmlsec(nota.XMLOriginal(), pki.arquivoCA, "infNFe"), "OK");
    EXPECT_FALSE(status.empty());
    EXPECT_EQ(t.nfe.Status(), TStatusFdkNFe::stIdle);

    // Neither the key nor the protocol is set here. The comparison after sending shows that the
    // component took the protocol from the loaded note.
    TInfEvento& ev = t.nfe.EventoNFe().Evento.New().InfEvento;
    ev.tpEvento = dfe::TFdkTipoEvento::teCancelamento;
    ev.dhEvento = platform::Now();
    ev.detEvento.xJust = "Cancelamento de teste do componente";
    ASSERT_TRUE(t.nfe.EnviarEvento(2));
    EXPECT_EQ(ev.detEvento.nProt, nota.NFe.procNFe.nProt);
    const auto& ret = t.nfe.EventoNFe().Evento.Items(0).RetInfEvento;
    EXPECT_EQ(ret.cStat, 135) << ret.xMotivo;
    EXPECT_THAT(ret.XML, HasSubstr("<procEventoNFe"));

    // The services the issuing never runs, through the component; what goes
    // out validates at the authority against the published schemas.
    t.nfe.Configuracoes().Geral().SetModeloDF(TfisModeloDF::moNFCe);
    EXPECT_TRUE(t.nfe.AdministrarCSC("11222333", dfe::TfisIndOperacao::ioConsultaCSC));
    EXPECT_THAT(autoridade.Recebidas().back().corpo, HasSubstr("<raizCNPJ>11222333</raizCNPJ>"));
    t.nfe.Configuracoes().Geral().SetModeloDF(TfisModeloDF::moNFe);
    // The NSU goes out with fifteen digits: "0" becomes fifteen zeros, and "7" below becomes
    // fourteen zeros and a 7.
    EXPECT_TRUE(t.nfe.DistribuicaoDFePorUltNSU(35, "11222333000181", "0"));
    EXPECT_THAT(autoridade.Recebidas().back().corpo,
                HasSubstr("<distNSU><ultNSU>000000000000000</ultNSU></distNSU>"));
    EXPECT_TRUE(t.nfe.DistribuicaoDFePorNSU(35, "11222333000181", "7"));
    EXPECT_THAT(autoridade.Recebidas().back().corpo,
                HasSubstr("<consNSU><NSU>000000000000007</NSU></consNSU>"));
    EXPECT_TRUE(t.nfe.DistribuicaoDFePorChaveNFe(35, "11222333000181", nota.NumID()));
    EXPECT_THAT(autoridade.Recebidas().back().corpo,
                HasSubstr("<consChNFe><chNFe>" + nota.NumID() + "</chNFe></consChNFe>"));
    EXPECT_EQ(t.nfe.Status(), TStatusFdkNFe::stIdle);
    // Compared with an empty list instead of asking empty(), so that a failing run prints what the
    // authority refused.
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
}

}  // namespace
}  // namespace nfe
