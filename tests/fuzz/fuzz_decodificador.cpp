// libFuzzer target of the request decoder. The first byte picks the caller's
// action and the service mode; the rest is the request text. Whatever the
// text, decoding must not crash, and every answer written from the record
// must be well-formed XML.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/xml/documento.h"
#include "service/core/svc_dfe_util.h"
#include "service/decoding/decodificador_requisicao.h"

namespace {

using service::tAcao;
using service::TTipoTovrin;

struct Caso {
    tAcao decodificar;  // the caller's action
    tAcao responder;    // the action its answer is written for
};

constexpr Caso kCasos[] = {
    {tAcao::taEnvio, tAcao::taEnvio},
    {tAcao::taCancelamento, tAcao::taCancelamento},
    {tAcao::taCartaCorrecao, tAcao::taCartaCorrecao},
    {tAcao::taInutilizacao, tAcao::taInutilizacao},
    {tAcao::taEncerramento, tAcao::taEncerramento},
    {tAcao::taConsultaStatusAutorizador, tAcao::taConsultaStatusAutorizador},
    {tAcao::taConsultaGtin, tAcao::taConsultaGtin},
    {tAcao::taRegistraTerminal, tAcao::taRegistraTerminal},
    {tAcao::taConfiguraSAT, tAcao::taConfiguraSAT},
    {tAcao::taEnvioCertificado, tAcao::taEnvioCertificado},
    {tAcao::taEnvioCSC, tAcao::taEnvioCSC},
    {tAcao::taConfigEmail, tAcao::taConfigEmail},
    {tAcao::taEnvioLogo, tAcao::taEnvioLogo},
    {tAcao::taConfigImpressao, tAcao::taConfigImpressao},
    {tAcao::taDesconhecida, tAcao::taConsulta},
    {tAcao::taServerEnviaClient, tAcao::taLogin},
};
constexpr std::size_t kNumCasos = sizeof(kCasos) / sizeof(kCasos[0]);

constexpr TTipoTovrin kModos[] = {TTipoTovrin::ttvOffline, TTipoTovrin::ttvServer,
                                  TTipoTovrin::ttvClientProducao, TTipoTovrin::ttvOffline};

std::filesystem::path pasta;

void exigirBemFormado(const std::string& xml, const char* origem) {
    if (platform::xml::Documento::BemFormado(xml)) return;
    std::fprintf(stderr, "%s escreveu XML mal formado:\n%s\n", origem, xml.c_str());
    abort();
}

// Files the decoder may write (bad-XML logs, received files) go; the
// application folder stays.
void limparPasta() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(pasta, ec))
        std::filesystem::remove_all(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char modelo[] = "/tmp/tovrin-fuzz-XXXXXX";
    if (!mkdtemp(modelo)) abort();
    pasta = modelo;
    setenv("TOVRIN_HOME", modelo, 1);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(pasta, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho < 1) return 0;
    const uint8_t seletor = dados[0];
    const Caso caso = kCasos[(seletor & 0x3F) % kNumCasos];
    service::ConfiguraTipoTovrin(kModos[seletor >> 6]);
    const std::string texto(reinterpret_cast<const char*>(dados) + 1, tamanho - 1);

    service::TDecodificadorRequisicao decodificador;
    auto doc =
        decodificador.decodificarDocFiscalReq("application/xml", texto, false, caso.decodificar);
    if (!doc || doc->DadosDoc.empty()) abort();
    exigirBemFormado(decodificador.GeraXmlResposta(*doc, caso.responder), "GeraXmlResposta");
    exigirBemFormado(decodificador.GeraXmlRespostaTerminal(*doc, caso.responder),
                     "GeraXmlRespostaTerminal");
    doc->vPathFullPDF.clear();
    doc->vPathFullXML.clear();
    try {
        // The record's own action may lack a request root (taConsultaGtin).
        exigirBemFormado(decodificador.GeraXmlReqTerminal(*doc, tAcao::taServerEnviaClient),
                         "GeraXmlReqTerminal");
    } catch (const std::runtime_error&) {
    }

    std::unique_ptr<service::TDocumentoFiscalXML> consulta;
    try {
        consulta = decodificador.decodificarDocFiscalCons("application/xml", texto, seletor & 1,
                                                          seletor & 2);
    } catch (const std::runtime_error&) {
        // Unknown words raise from the query decoder by design.
    }
    if (consulta)
        exigirBemFormado(decodificador.GeraXmlResposta(*consulta, tAcao::taConsulta),
                         "GeraXmlResposta (consulta)");
    limparPasta();
    return 0;
}
