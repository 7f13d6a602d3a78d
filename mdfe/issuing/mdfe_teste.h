/*
 * Prepares a component for tests and checks what it produces. Configurar must run first, because
 * CarregarManifesto regenerates a manifest with the component's settings. The resulting XML can
 * then be checked against a schema or by the external xmlsec1 tool, and saved files read back for
 * comparison. The test PKI is the shared source of the certificate, its password, the CNPJ and the
 * CA file.
 */
#pragma once
// A component configured for the fake authority and the test PKI, and the
// published manifest issued by the test certificate's CNPJ.
#include <chrono>
#include <fstream>
#include <string>

#include "mdfe/issuing/component/fdk_mdfe.h"
#include "mdfe/issuing/component/manifestos.h"
#include "platform/util/dados_teste.h"
#include "platform/xml/documento.h"
#include "platform/xml/esquema.h"
#include "tests/support/pki_teste.h"
#include "tests/support/processo.h"

namespace mdfe::teste {

// Ends with a slash because schema file names are appended to it directly.
inline const std::string kSchemas =
    std::string(TOVRIN_SOURCE_DIR) + "/schemas/mdfe/PL_MDFe_300b_NT012025_1.03/";

// pasta must end with a slash, since names are appended as they are: "/tmp/t/" gives
// "/tmp/t/mdfe", while "/tmp/t" would give "/tmp/tmdfe". A non-empty tabela replaces the service
// table.
inline void Configurar(TFdkMDFe& c, const std::string& pasta, const std::string& tabela = "") {
    const testes::PkiTeste& pki = testes::PkiTeste::Instancia();
    TConfiguracoesMDFe& conf = c.Configuracoes();
    conf.Geral().SetSSLLib(dfe::TSSLLib::libOpenSSL);
    conf.Certificados().SetDadosPFX(pki.a1.pfx);
    conf.Certificados().SetSenha(pki.a1.senha);
    conf.WebServices().SetTimeOut(15000);
    conf.WebServices().SetUF("RN");
    conf.WebServices().Ambiente = dfe::TFdkTipoAmbiente::taProducao;
    conf.Arquivos().SetPathSalvar(pasta);
    conf.Arquivos().SetPathSchemas(kSchemas);
    conf.Arquivos().PathMDFe = pasta + "mdfe";
    conf.Arquivos().PathEvento = pasta + "eventos";
    conf.Geral().Salvar = false;
    c.SSL().ArquivoCA = pki.arquivoCA;
    if (!tabela.empty()) {
        const std::string arq = pasta + "FdkMDFeServicos.ini";
        // The temporary stream is destroyed at the end of this statement, so the file is closed
        // and complete before LerParamsIni reads it.
        std::ofstream(arq, std::ios::binary) << tabela;
        conf.Arquivos().SetIniServicos(arq);
        // Emptied so that the parameters come from the new table and not from an earlier one.
        conf.WebServices().Params.clear();
        c.LerParamsIni();
    }
}

// The published manifest, now issued by the test certificate's CNPJ (a new key).
inline TManifesto& CarregarManifesto(TFdkMDFe& c) {
    const std::string t = platform::teste::LerDados("mdfe/mdfeProc_autorizado.xml");
    // Cuts from "<MDFe " up to and including "</MDFe>", whose 7 characters are added. With the
    // opening at 100 and the closing at 900 the length is 900 + 7 - 100 = 807.
    const std::string mdfe = t.substr(t.find("<MDFe "), t.find("</MDFe>") + 7 - t.find("<MDFe "));
    c.Manifestos().LoadFromString(mdfe);
    TManifesto& m = c.Manifestos().Items(c.Manifestos().Count() - 1);
    m.MDFe.emit.CNPJCPF = testes::PkiTeste::Instancia().a1.cnpj;
    // The old signature and QR code belong to the former key, so both are dropped before the XML
    // is generated again. The returned reference points into the component's own list.
    m.MDFe.signature = dfe::TSignature{};
    m.MDFe.infMDFeSupl.qrCodMDFe.clear();
    m.GerarXML();
    return m;
}

// Returns one message per line; the empty text means that the document is valid.
inline std::string ErrosSchema(const std::string& xml, const std::string& xsd) {
    std::string t;
    for (const auto& e : platform::xml::Esquema::CarregarCache(kSchemas + xsd)
                             .Validar(platform::xml::Documento::Ler(xml)))
        t += e.mensagem + "\n";
    return t;
}

// xmlsec1's verdict on a signed document: "OK", or its output.
inline std::string Xmlsec(const std::string& xml, const std::string& elemento) {
    const std::string arquivo = testes::PastaTemporaria() + "/doc.xml";
    std::ofstream(arquivo, std::ios::binary) << xml;
    // The --id-attr option names the element whose Id attribute the signature refers to; without
    // it xmlsec1 cannot resolve the reference.
    testes::ProcessoFilho p(
        "/usr/bin/xmlsec1",
        {"--verify", "--trusted-pem", testes::PkiTeste::Instancia().arquivoCA, "--id-attr:Id",
         std::string("http://www.portalfiscal.inf.br/mdfe:") + elemento, arquivo},
        {});
    return p.AguardarFim(std::chrono::seconds(30)) == 0 ? "OK" : p.Saida();
}

inline std::string LerArquivo(const std::string& arq) {
    std::ifstream f(arq, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace mdfe::teste
