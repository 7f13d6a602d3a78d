#pragma once
// A configured NF-e component for the tests, documents to load into it and
// the openssl command as the independent computer of hashes and signatures.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nfe/issuing/component/fdk_nfe.h"
#include "nfe/issuing/component/notas_fiscais.h"
#include "nfe/issuing/events/evento_nfe_teste.h"
#include "nfe/model/nfe_xml_writer_teste.h"
#include "tests/support/pki_teste.h"
#include "tests/support/processo.h"

namespace nfe::teste {

inline const std::string kCSC = "A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6Q7R8";

inline std::string LerArquivo(const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string DadosTeste(const std::string& nome) {
    return LerArquivo(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/" + nome);
}

// A component with the test certificate (CNPJ 11222333000181), the published
// schemas, SP homologation, a CSC, and nothing saved unless a test asks.
class ComponenteTeste {
  public:
    explicit ComponenteTeste(bool nfce = false) : pasta(testes::PastaTemporaria()) {
        const auto& pki = testes::PkiTeste::Instancia();
        TConfiguracoesNFe& c = nfe.Configuracoes();
        c.Geral().SetSSLLib(dfe::TSSLLib::libOpenSSL);
        c.Geral().SetModeloDF(nfce ? TfisModeloDF::moNFCe : TfisModeloDF::moNFe);
        c.Geral().SetIdCSC("1");
        c.Geral().SetCSC(kCSC);
        c.Certificados().SetDadosPFX(pki.a1.pfx);
        c.Certificados().SetSenha(pki.a1.senha);
        c.Arquivos().SetPathSchemas(PastaEsquemas());
        c.Arquivos().SetPathSalvar(pasta);
        c.Arquivos().Salvar = false;
        c.WebServices().SetUF("SP");
        c.WebServices().Ambiente = dfe::TFdkTipoAmbiente::taHomologacao;
    }
    ~ComponenteTeste() { std::filesystem::remove_all(pasta); }

    // A new entry holding the writer tests' document, ready to be signed.
    NotaFiscal& NovaNota(bool nfce = false) {
        NotaFiscal& n = nfe.NotasFiscais().Add();
        nfce ? PreencherNFCe(n.NFe) : PreencherNFe(n.NFe);
        n.NFe.Ide.tpAmb = dfe::TFdkTipoAmbiente::taHomologacao;
        n.NFe.signature = dfe::TSignature{};
        return n;
    }

    std::string pasta;
    TFdkNFe nfe;
};

// Output of `openssl args... arquivo` with `dados` in the file.
inline std::string Openssl(std::vector<std::string> args, const std::string& dados) {
    const std::string pasta = testes::PastaTemporaria();
    const std::string arquivo = pasta + "/dados.bin";
    std::ofstream(arquivo, std::ios::binary) << dados;
    args.push_back(arquivo);
    testes::ProcessoFilho p("/usr/bin/openssl", args, {});
    p.AguardarFim(std::chrono::seconds(30));
    std::string saida = p.Saida();
    std::filesystem::remove_all(pasta);
    return saida;
}

// Upper-case hexadecimal SHA-1 of the bytes, by openssl.
inline std::string Sha1Openssl(const std::string& dados) {
    std::string hex = Openssl({"dgst", "-sha1", "-r"}, dados).substr(0, 40);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// Base64 of the RSA-SHA1 signature of the bytes with the test certificate's key.
inline std::string AssinaturaOpenssl(const std::string& dados) {
    const auto& pki = testes::PkiTeste::Instancia();
    const std::string pasta = testes::PastaTemporaria();
    const std::string assinatura = pasta + "/assinatura.bin";
    Openssl({"dgst", "-sha1", "-sign", pki.a1.arquivoChavePem, "-out", assinatura}, dados);
    std::string b64 = Openssl({"base64", "-A", "-in"}, LerArquivo(assinatura));
    std::filesystem::remove_all(pasta);
    while (!b64.empty() && (b64.back() == '\n' || b64.back() == '\r')) b64.pop_back();
    return b64;
}

}  // namespace nfe::teste
