// tovrin-autoridade-teste <porta> <pasta>: the fake authority of the tests
// as a program, so a person can point a service at it by hand. It writes
// its test PKI and the service-address tables into the folder, answers
// "authorised" unless told otherwise and logs every request it receives.
#include <openssl/pem.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/http/servidor_teste.h"
#include "platform/util/caminhos.h"
#include "tests/support/autoridade_teste.h"

namespace {

volatile std::sig_atomic_t parar = 0;
void aoSinal(int) {
    parar = 1;
}

std::string PemChave(EVP_PKEY* k) {
    std::unique_ptr<BIO, decltype(&BIO_free)> b(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
    char* d = nullptr;
    long n = BIO_get_mem_data(b.get(), &d);
    return std::string(d, static_cast<size_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "uso: tovrin-autoridade-teste <porta> <pasta>\n";
        return 2;
    }
    namespace t = platform::http::teste;
    const int porta = std::atoi(argv[1]);
    std::string pasta = argv[2];
    if (pasta.back() != '/') pasta += '/';
    std::filesystem::create_directories(pasta);
    try {
        t::PkiTeste pki;
        t::GravarArquivo(pasta + "ca.pem", pki.CaPem());
        t::GravarArquivo(pasta + "servidor.pem", t::PemDe(pki.certServidor.get()));
        const char* cnpj = "11222333000181";
        t::GravarArquivo(pasta + "cliente-a1.pfx",
                         pki.Pkcs12Cliente(std::string("EMPRESA TESTE:") + cnpj, "1234"));
        testes::AutoridadeTeste autoridade(
            {t::PemDe(pki.certServidor.get()), PemChave(pki.chaveServidor.get()), pki.CaPem()},
            platform::PastaExecutavel() + "Schemas/nfe/PL_010b_NT2025_002_v1.30");
        std::mutex m;
        autoridade.RegistrarEm([&](const std::string& linha) {
            std::lock_guard l(m);
            std::cout << linha << std::endl;
        });
        autoridade.AceitarProgramacaoRemota();
        autoridade.Iniciar(porta);
        t::GravarArquivo(pasta + "FdkNFeServicos.ini", autoridade.TabelaServicos("FdkNFeServicos"));
        t::GravarArquivo(pasta + "FdkMDFeServicos.ini",
                         autoridade.TabelaServicos("FdkMDFeServicos"));
        std::cout << "Autoridade de teste em https://localhost:" << autoridade.Porta()
                  << "/ (pasta " << pasta
                  << "; certificado do cliente cliente-a1.pfx, senha 1234, CNPJ " << cnpj << ")"
                  << std::endl;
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
