#pragma once
// The XML-DSig "Signature" element of a fiscal document: the four values that
// vary (reference URI, digest, signature value, certificate) and the element
// written as text. It computes nothing; signing happens elsewhere.
#include <string>

#include "dfe/gerador.h"

namespace dfe {

inline constexpr const char* kNamespaceDSig = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr const char* kAlgC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline constexpr const char* kAlgRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
inline constexpr const char* kAlgEnveloped =
    "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
inline constexpr const char* kAlgSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
inline constexpr const char* kAlgRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
inline constexpr const char* kAlgSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";

class TSignature {
  public:
    // Written unchanged: the caller decides whether it carries the leading "#".
    std::string URI;
    std::string DigestValue;
    std::string SignatureValue;
    std::string X509Certificate;
    // The algorithms the element names; a family whose signer uses others
    // (the SAT devices sign with RSA-SHA256) sets them.
    std::string MetodoAssinatura = kAlgRsaSha1;
    std::string MetodoDigest = kAlgSha1;
    // GerarXML leaves the element in Gerador.ArquivoFormatoXML.
    TGerador Gerador;

    void Clear();
    // Copies the four values; the generator is left alone.
    void Assign(const TSignature& Source);
    // Writes the element (replacing the generator's text); true when no
    // value broke its limits. The certificate has no upper size limit.
    bool GerarXML();
};

}  // namespace dfe
