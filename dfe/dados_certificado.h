#pragma once
// Data of one certificate as the facade shows it, and an owning list of them.
#include <memory>
#include <string>
#include <vector>

#include "dfe/ssl_tipos.h"
#include "platform/util/data_hora.h"

namespace dfe {

class TDadosCertificado {
  public:
    std::string ThumbPrint;  // SHA-1 of the certificate, upper-case hexadecimal
    std::string Certificadora;
    std::string CNPJ;
    platform::TDateTime DataVenc = 0;  // end of validity, local time
    std::string NumeroSerie;           // upper-case hexadecimal, most significant byte first
    std::string RazaoSocial;
    TSSLTipoCertificado Tipo = TSSLTipoCertificado::tpcDesconhecido;
    std::string DER64base;
    platform::TDateTime DataInicioValidade = 0;

    const std::string& SubjectName() const { return FSubjectName; }
    // Also derives RazaoSocial and CNPJ from "CN=razão:CNPJ".
    void SetSubjectName(const std::string& valor);
    const std::string& IssuerName() const { return FIssuerName; }
    // Also derives Certificadora.
    void SetIssuerName(const std::string& valor);

    void Clear();

  private:
    std::string FSubjectName;
    std::string FIssuerName;
};

class TListaCertificados {
  public:
    TDadosCertificado& New();
    std::size_t Count() const { return FItens.size(); }
    TDadosCertificado& Items(std::size_t i) { return *FItens.at(i); }
    const TDadosCertificado& Items(std::size_t i) const { return *FItens.at(i); }
    void Clear() { FItens.clear(); }

  private:
    std::vector<std::unique_ptr<TDadosCertificado>> FItens;
};

}  // namespace dfe
