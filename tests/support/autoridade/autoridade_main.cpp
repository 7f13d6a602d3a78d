// tovrin-autoridade-teste <porta> <pasta>: the fake authority of the tests
// as a program, so a person can point a service at it by hand. It writes
// its test PKI and the service-address tables into the folder, answers
// "authorised" unless told otherwise and logs every request it receives.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/util/caminhos.h"
#include "tests/support/autoridade_teste.h"
#include "tests/support/pki_teste.h"

namespace {

volatile std::sig_atomic_t parar = 0;
void aoSinal(int) {
    parar = 1;
}

void Gravar(const std::string& caminho, const std::string& texto) {
    std::ofstream(caminho, std::ios::binary | std::ios::trunc) << texto;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "uso: tovrin-autoridade-teste <porta> <pasta>\n";
        return 2;
    }
    const int porta = std::atoi(argv[1]);
    std::string pasta = argv[2];
    if (pasta.back() != '/') pasta += '/';
    try {
        std::filesystem::create_directories(pasta);
        const testes::PkiTeste& pki = testes::PkiTeste::Instancia();
        Gravar(pasta + "ca.pem", pki.caPem);
        Gravar(pasta + "servidor.pem", pki.servidor.certPem);
        for (const auto& [nome, c] :
             {std::pair{"cliente-a1", &pki.a1}, std::pair{"cliente-outro-cnpj", &pki.outroCnpj},
              std::pair{"cliente-expirado", &pki.expirado}}) {
            Gravar(pasta + nome + ".pfx", c->pfx);
            Gravar(pasta + nome + ".senha", c->senha);
        }
        testes::AutoridadeTeste autoridade(
            testes::CredenciaisDaPkiTeste(),
            platform::PastaExecutavel() + "Schemas/nfe/PL_010b_NT2025_002_v1.30");
        std::mutex m;
        autoridade.RegistrarEm([&](const std::string& linha) {
            std::lock_guard l(m);
            std::cout << linha << std::endl;
        });
        autoridade.AceitarProgramacaoRemota();
        autoridade.Iniciar(porta);
        Gravar(pasta + "FdkNFeServicos.ini", autoridade.TabelaServicos("FdkNFeServicos"));
        Gravar(pasta + "FdkMDFeServicos.ini", autoridade.TabelaServicos("FdkMDFeServicos"));
        Gravar(pasta + "FdkGTINServicos.ini", autoridade.TabelaServicos("FdkGTINServicos"));
        std::cout << "Autoridade de teste em https://localhost:" << autoridade.Porta()
                  << "/ (pasta " << pasta << "; certificado do cliente cliente-a1.pfx, CNPJ "
                  << pki.a1.cnpj << ")" << std::endl;
        std::signal(SIGINT, aoSinal);
        std::signal(SIGTERM, aoSinal);
        while (!parar) ::pause();
        autoridade.TomarFalhas();
    } catch (const std::exception& e) {
        std::cerr << "tovrin-autoridade-teste: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
