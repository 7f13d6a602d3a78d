/*
 * Writes the Signature element by handing groups and values to the generator in document order, so
 * the order of the calls is the order of the output. A group opened here needs its matching close
 * call, except those whose text ends in a slash, which are complete empty elements. The result
 * comes from the generator's alert list.
 */
#include "dfe/signature.h"

#include <climits>

namespace dfe {

// The two algorithm names and the generator survive; a cleared object still names the methods set
// before.
void TSignature::Clear() {
    URI.clear();
    DigestValue.clear();
    SignatureValue.clear();
    X509Certificate.clear();
}

// The algorithm names travel with the values, so a copy of a SHA-256 signature still names
// SHA-256.
void TSignature::Assign(const TSignature& Source) {
    URI = Source.URI;
    DigestValue = Source.DigestValue;
    SignatureValue = Source.SignatureValue;
    X509Certificate = Source.X509Certificate;
    MetodoAssinatura = Source.MetodoAssinatura;
    MetodoDigest = Source.MetodoDigest;
}

bool TSignature::GerarXML() {
    using T = TFdkTipoCampo;
    TGerador& g = Gerador;
    g.ArquivoFormatoXML.clear();
    // The result speaks of this build only.
    g.ListaDeAlertas.clear();
    // With this off, an empty value is written as an opening and a closing tag, not as one short
    // tag.
    g.Opcoes.TagVaziaNoFormatoResumido = false;
    g.IgnorarTagIdentacao =
        std::string("|Reference URI|SignatureMethod|Transform Algorithm=\"http://www.w3.org/TR|") +
        "/Transforms|/Reference|";
    const std::string alg = "Algorithm=\"";

    g.wGrupo(std::string("Signature xmlns=\"") + kNamespaceDSig + "\"", "XS01");
    g.wGrupo("SignedInfo", "XS02");
    g.wGrupo("CanonicalizationMethod " + alg + kAlgC14N + "\"/", "XS03");
    g.wGrupo("SignatureMethod " + alg + MetodoAssinatura + "\"/", "XS05");
    g.wGrupo("Reference URI=\"" + URI + "\"", "XS07");
    g.wGrupo("Transforms", "XS10");
    g.wGrupo("Transform " + alg + kAlgEnveloped + "\"/", "SX12");
    g.wGrupo("Transform " + alg + kAlgC14N + "\"/", "SX12");
    g.wGrupo("/Transforms");
    g.wGrupo("DigestMethod " + alg + MetodoDigest + "\"/", "XS15");
    // An empty digest raises no alert, and the value is written without escaping: a&b comes out as
    // a&b.
    g.wCampo(T::tcStr, "XS17", "DigestValue", 0, 999, 1, DigestValue, "Digest Value", false);
    g.wGrupo("/Reference");
    g.wGrupo("/SignedInfo");
    g.wCampo(T::tcStr, "XS18", "SignatureValue", 0, 999, 1, SignatureValue, "Signature Value",
             false);
    g.wGrupo("KeyInfo", "XS19");
    g.wGrupo("X509Data", "XS20");
    // A certificate in Base64 is normally longer than 999 characters; a limit
    // there would fail every real one.
    g.wCampo(T::tcStr, "XS21", "X509Certificate", 0, INT_MAX, 1, X509Certificate,
             "X509 Certificate", false);
    g.wGrupo("/X509Data");
    g.wGrupo("/KeyInfo");
    g.wGrupo("/Signature");
    return g.ListaDeAlertas.empty();
}

}  // namespace dfe
