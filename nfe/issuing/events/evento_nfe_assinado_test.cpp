// Every event type signed with the signing facade and checked by xmlsec1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/dfe_ssl.h"
#include "dfe/utilidades_dfe.h"
#include "nfe/issuing/events/evento_nfe.h"
#include "nfe/issuing/events/evento_nfe_teste.h"
#include "tests/support/pki_teste.h"

namespace nfe {
namespace {

using testes::PkiTeste;

// Holds no state of its own; the parameter brings the event type and the schema its batch must
// satisfy.
class EventoAssinado : public ::testing::TestWithParam<teste::CasoEvento> {};

TEST_P(EventoAssinado, AssinadoVerificaNoXmlsecEValidaNoEsquema) {
    const auto& c = GetParam();
    const auto& pki = PkiTeste::Instancia();
    dfe::TDFeSSL ssl;
    ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
    ssl.SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
    ssl.SetDadosPFX(pki.a1.pfx);
    ssl.SetSenha(pki.a1.senha);

    TEventoNFe w;
    teste::Preencher(w.Evento.New(), c.tipo);
    // The author becomes the holder of the test certificate, so that signer and author are the
    // same.
    w.Evento.Items(0).InfEvento.CNPJ = pki.a1.cnpj;
    w.idLote = 1;
    w.GerarXml();
    // As the event service does: each evento signed after writing.
    const std::string evento = dfe::ObterDFeXML(w.XmlEnvio, "evento", kNamespaceNFe);
    // Only the evento element is signed, cut out of the batch, with the signature covering its
    // infEvento.
    const std::string assinado = ssl.Assinar(evento, "evento", "infEvento");
    EXPECT_EQ(teste::VerificarXmlsec(assinado, pki.arquivoCA), "OK") << assinado;

    // Read back with its signature and written again as the batch.
    TEventoNFe lote;
    // Reading and rewriting must give back the same infEvento: the old signature is carried over
    // and not made again, so any changed field or Id would fail the check at the end.
    ASSERT_TRUE(lote.LerXMLFromString(assinado));
    EXPECT_FALSE(lote.Evento.Items(0).signature.SignatureValue.empty());
    // The batch number is not taken from the XML that was read, so it is set again.
    lote.idLote = 1;
    lote.GerarXml();
    EXPECT_EQ(teste::Validar(lote.XmlEnvio, c.esquemaLote), "");
    EXPECT_EQ(teste::VerificarXmlsec(dfe::ObterDFeXML(lote.XmlEnvio, "evento", kNamespaceNFe),
                                     pki.arquivoCA),
              "OK");
}

INSTANTIATE_TEST_SUITE_P(Tipos, EventoAssinado, ::testing::ValuesIn(teste::kCasosEvento),
                         [](const auto& info) {
                             // The index keeps the names apart when two cases share an event type;
                             // the case at index 3 ends in "_3".
                             return std::string("e") + dfe::TpEventoToStr(info.param.tipo) + "_" +
                                    std::to_string(info.index);
                         });

}  // namespace
}  // namespace nfe
