/*
 * Derives holder name, CNPJ and issuing authority from a certificate's distinguished names, each
 * setter storing the raw text and recomputing its derived fields from scratch, and hands out the
 * records of an owning list.
 */
#include "dfe/dados_certificado.h"

#include "platform/util/cnpj_cpf.h"

namespace dfe {

namespace {

std::string aparar(const std::string& s) {
    std::size_t i = 0, f = s.size();
    while (i < f && s[i] == ' ') ++i;
    while (f > i && s[f - 1] == ' ') --f;
    return s.substr(i, f - i);
}

// From after "CN=" up to the first of `fins` (or the end); npos when no "CN=".
std::string depoisDeCN(const std::string& nome, const std::string& fins, std::size_t& fim) {
    const std::size_t p = nome.find("CN=");
    fim = std::string::npos;
    if (p == std::string::npos) return "";
    const std::size_t ini = p + 3;
    fim = nome.find_first_of(fins, ini);
    return nome.substr(ini, fim == std::string::npos ? std::string::npos : fim - ini);
}

}  // namespace

void TDadosCertificado::SetSubjectName(const std::string& valor) {
    FSubjectName = valor;
    std::size_t fim;
    RazaoSocial = depoisDeCN(valor, ":,", fim);
    CNPJ.clear();
    if (fim != std::string::npos && valor[fim] == ':') {
        // "CN=ACME:12345678909,OU=X" gives the 14 characters "12345678909,OU", of which the 11
        // digits stay, so a CPF fits as well.
        for (char c : valor.substr(fim + 1, 14))
            if (c >= '0' && c <= '9') CNPJ += c;
        // An empty text means valid: the number is dropped only when it fails both as CNPJ and as
        // CPF.
        if (!platform::VerificarCNPJ(CNPJ).empty() && !platform::VerificarCPF(CNPJ).empty())
            CNPJ.clear();
    }
}

void TDadosCertificado::SetIssuerName(const std::string& valor) {
    FIssuerName = valor;
    const std::size_t p = valor.find("CN=");
    if (p == std::string::npos) {
        Certificadora.clear();
        return;
    }
    const std::size_t ini = p + 3;
    // "CN=AC Exemplo RFB v5,O=X" gives "AC Exemplo"; the comma ends the name only when there is no
    // "RFB".
    std::size_t fim = valor.find("RFB", ini);
    if (fim == std::string::npos) fim = valor.find(',', ini);
    Certificadora =
        aparar(valor.substr(ini, fim == std::string::npos ? std::string::npos : fim - ini));
}

void TDadosCertificado::Clear() {
    *this = TDadosCertificado();
}

TDadosCertificado& TListaCertificados::New() {
    FItens.push_back(std::make_unique<TDadosCertificado>());
    // Heap storage keeps earlier references valid when the vector grows.
    return *FItens.back();
}

}  // namespace dfe
