#pragma once
// Helpers shared by every document family: the signature skeleton and the
// reference finder of the XML signer, the technical-responsible hash (CSRT),
// the field checks of the XML writers and the municipality lookups.
#include <string>

#include "dfe/ssl_tipos.h"
#include "platform/util/municipios.h"

namespace dfe {

// XML signature skeleton, on one line, with empty digest, signature and
// certificate values. `idSignature` and `idSignatureValue` are written as
// given right after the element names (pass them with their leading blank).
std::string SignatureElement(const std::string& URI, bool AddX509Data,
                             const std::string& idSignature = "",
                             TSSLDgst digest = TSSLDgst::dgstSHA1,
                             const std::string& idSignatureValue = "",
                             TSSLC14NMode c14n = TSSLC14NMode::cmC14N_1_0);

// The value of the identifier attribute (empty name: "Id") of the first
// `elemento` (any element when empty); empty when there is none. Raises
// EFdkDFeException when the value has no opening or no closing quote.
std::string EncontrarURI(const std::string& xml, const std::string& elemento = "",
                         const std::string& atributoId = "");

bool XmlEstaAssinado(const std::string& xml);

// The document element `elemento` cut out of a larger text, keeping the text's
// XML declaration; when it has no namespace of its own it gets `nameSpace`.
// Empty when the element is not there.
std::string ObterDFeXML(const std::string& xml, const std::string& elemento,
                        const std::string& nameSpace);

// The documents of a text with every element of an authority's namespace
// ("http://www.portalfiscal.inf.br/...") in that namespace as the default
// one, without the prefix that common XML libraries write (`<ns0:NFe>`): the
// same documents, readable by their names. A text without such a prefix, or
// one that does not parse, comes back as it was.
std::string SemPrefixoNamespaceFiscal(const std::string& xml);

// Base64 of the SHA-1 of the CSRT followed by the access key, taken as
// Windows-1252 bytes: 28 characters.
std::string CalcularHashCSRT(const std::string& CSRT, const std::string& chave);

// Field checks of the XML writers.
bool ValidaRE(const std::string& re);
bool ValidaDrawback(const std::string& drawback);
bool ValidaRECOPI(const std::string& recopi);
bool ValidaNVE(const std::string& nve);
bool ValidarAAMM(const std::string& aamm);
bool ValidarCListServ(int item);
// 1 for a listed country code, 0 for a code whose check digit holds, -1 otherwise.
int ValidarCodigoPais(int codigo);
bool ValidarCodigoUF(int codigo);
bool ValidarUF(const std::string& uf);
bool ValidarMunicipio(int codigo);
bool ValidarMod(int modelo, double versao);
bool ValidarISUF(const std::string& isuf);
bool ValidarNumeros(const std::string& texto);
bool ValidarCNPJ(const std::string& cnpj);
bool ValidarCPF(const std::string& cpf);
bool ValidarCNPJouCPF(const std::string& documento);
bool ValidarIE(const std::string& ie, const std::string& uf);
bool ValidarGTIN(const std::string& gtin);
bool ValidarPrefixoGTIN(const std::string& gtin);

// The process's municipality table. It is built into the program, so the
// folder (where a cache file used to live) is not needed.
const platform::TFdkIBGE& GetFdkIBGE(const std::string& diretorio = "");

// Name and state of a municipality code; both empty when the code's state is
// unknown or the code is not in the table. A lookup failure raises
// EFdkDFeException only when `gerarExcecao` is set.
std::string ObterNomeMunicipio(int codigo, std::string& UF, const std::string& diretorio = "",
                               bool gerarExcecao = false);
// Code of the first municipality of that name (not necessarily exact) in the
// state; 0 when none.
int ObterCodigoMunicipio(const std::string& nome, const std::string& UF,
                         const std::string& diretorio = "");

// The municipality code, name and state an address writes: the given ones in
// Brazil (country 1058, or 0), 9999999 "EXTERIOR" "EX" abroad; with
// `normatizar` a missing code is looked up by name, or a missing name (and
// its state) by code, in the municipality file under `diretorio` (a failure
// to read it raises EFdkDFeException).
void AjustarMunicipioUF(std::string& xUF, std::string& xMun, int& cMun, int cPais,
                        const std::string& vxUF, const std::string& vxMun, int vcMun,
                        bool normatizar, const std::string& diretorio);

// The trimmed number; with `corrigir`, one or two digits are padded to three.
std::string ExecutarAjusteTagNro(bool corrigir, const std::string& numero);

}  // namespace dfe
