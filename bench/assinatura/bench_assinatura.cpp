// tovrin-bench-assinatura: NF-e documents signed per second on one core by
// our signer and by libxmlsec1 in the same run, OpenSSL's raw RSA-2048
// signing rate as the ceiling, and the time to parse and validate one NF-e
// against the 4.00 schemas (loaded once).
//
//   tovrin-bench-assinatura [seconds per measure, default 2] [perfil]
#include <libxml/xmlschemas.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dfe/dfe_ssl.h"
#include "dfe/utilidades_dfe.h"
#include "platform/xml/c14n.h"
#include "platform/xml/documento.h"
#include "platform/xml/esquema.h"

namespace {

using Relogio = std::chrono::steady_clock;

// Must stay above kEsquema, which is built from it: within one source file, globals are
// initialised in the order they are written.
const std::string kRaiz = TOVRIN_SOURCE_DIR;
const std::string kEsquema = kRaiz + "/schemas/nfe/PL_009o_NT2024_001_v100/nfe_v4.00.xsd";

// Read by medir at each call; main sets it from the first argument, divides it among the rounds
// and later restores it.
double segundosPorMedida = 2.0;

// Mean time of one call in milliseconds, over about segundosPorMedida.
double medir(const std::function<void()>& f) {
    // One call outside the clock, so that first-use costs such as cold caches and lazy loading
    // don't enter the mean.
    f();
    long n = 0;
    const auto inicio = Relogio::now();
    auto agora = inicio;
    do {
        // The clock is read once per ten calls, which keeps its cost out of short measures. At
        // least ten calls are timed: with a 1.6 ms call and a target of 0.286 s the loop stops
        // after 18 batches, 288 ms / 180 = 1.6 ms.
        for (int i = 0; i < 10; ++i) f();
        n += 10;
        agora = Relogio::now();
    } while (std::chrono::duration<double>(agora - inicio).count() < segundosPorMedida);
    return std::chrono::duration<double, std::milli>(agora - inicio).count() / n;
}

// One key in the two shapes the measures need: the OpenSSL object for the raw RSA rate, and the
// same key with its certificate as PKCS#12 bytes for both signers, so that all of them do the same
// RSA work.
struct Chave {
    std::shared_ptr<EVP_PKEY> chave;
    std::shared_ptr<X509> cert;
    std::string pfx;
};

// Makes a throwaway self-signed certificate in memory, so the benchmark needs no certificate file
// and no installed key.
Chave novaChave() {
    Chave k;
    k.chave.reset(EVP_RSA_gen(2048), EVP_PKEY_free);
    k.cert.reset(X509_new(), X509_free);
    X509* c = k.cert.get();
    // The field counts from zero: 2 means X.509 version 3.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    // Starts an hour in the past, so that the certificate is already valid at the first signature;
    // it lasts 365 days.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 86400L * 365);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("BENCH LTDA:11222333000181"),
                               -1, -1, 0);
    // Issuer equal to subject, and signed below with its own key: that makes it self-signed.
    X509_set_issuer_name(c, X509_get_subject_name(c));
    X509_set_pubkey(c, k.chave.get());
    // Has to come after all the fields are set, because the signature covers them.
    X509_sign(c, k.chave.get(), EVP_sha256());
    // The password "bench" is repeated in main and in XmlSec and must be the same in the three
    // places; the zeros select OpenSSL's default algorithms and iteration counts.
    PKCS12* p = PKCS12_create("bench", "bench", k.chave.get(), c, nullptr, 0, 0, 0, 0, 0);
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer itself; the bytes are copied into pfx before it
    // is freed.
    const int n = i2d_PKCS12(p, &der);
    k.pfx.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    PKCS12_free(p);
    return k;
}

// The sample NF-e without its signature and without blanks between elements;
// with `itens` the product item is repeated until the text reaches that many bytes.
std::string documento(std::size_t tamanho) {
    // Blank nodes are dropped on reading so that the text written at the end has none between
    // elements.
    platform::xml::OpcoesLeitura op;
    op.descartarBrancos = true;
    auto doc = platform::xml::Documento::LerArquivo(kRaiz + "/tests/data/nfe/nfe_layout4.xml", op);
    platform::xml::No raiz = doc.Raiz();
    // Each signer adds a signature of its own, so the sample's must go first.
    if (auto s = raiz.FilhoLocal("Signature")) s.Remover();
    platform::xml::No inf = raiz.FilhoLocal("infNFe");
    platform::xml::No det = inf.FilhoLocal("det");
    platform::xml::OpcoesEscrita esc;
    esc.declaracao = false;
    int n = 1;
    // Measures the written text again after each added item, so the result passes tamanho by less
    // than one item. With 0 the loop never runs and the sample keeps its own items.
    while (doc.Xml(esc).size() < tamanho) {
        platform::xml::NoSolto copia = doc.Importar(det);
        // The counter starts at 1 and is raised before use, so the first copy gets nItem 2.
        copia.no().DefinirAtributo("nItem", std::to_string(++n));
        // Keep the items together, before the totals.
        platform::xml::No depois = det;
        while (depois.ProximoElemento() && depois.ProximoElemento().NomeLocal() == "det")
            depois = depois.ProximoElemento();
        // Linking the copy into the tree makes the document its owner, so it has to be released by
        // its holder at this point.
        xmlAddNextSibling(depois.Lib(), copia.Soltar());
    }
    return doc.Xml(esc);
}

// libxmlsec1: parse, template, enveloped RSA-SHA1 of infNFe, write out.
struct XmlSec {
    // Owned by this object for its whole life; Assinar only lends it to each signing context.
    xmlSecKeyPtr chave = nullptr;
    explicit XmlSec(const Chave& k) {
        // The library, its application layer and its crypto engine are started in this order; the
        // destructor shuts them down in reverse, after the key is gone.
        if (xmlSecInit() < 0 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
            throw std::runtime_error("xmlsec init");
        chave = xmlSecCryptoAppPkcs12LoadMemory(reinterpret_cast<const xmlSecByte*>(k.pfx.data()),
                                                static_cast<xmlSecSize>(k.pfx.size()), "bench",
                                                nullptr, nullptr);
        if (!chave) throw std::runtime_error("xmlsec key");
    }
    ~XmlSec() {
        xmlSecKeyDestroy(chave);
        xmlSecCryptoShutdown();
        xmlSecCryptoAppShutdown();
        xmlSecShutdown();
    }
    std::string Assinar(const std::string& texto) {
        // Parsing is part of the measured work, because our signer is also handed plain text.
        xmlDocPtr doc = xmlReadMemory(texto.data(), static_cast<int>(texto.size()), nullptr,
                                      nullptr, XML_PARSE_NONET);
        xmlNodePtr raiz = xmlDocGetRootElement(doc);
        // Takes the root's first element to be infNFe, which holds for the text that documento
        // returns.
        xmlNodePtr inf = xmlFirstElementChild(raiz);
        xmlAttrPtr id = xmlHasProp(inf, BAD_CAST "Id");
        xmlChar* valor = xmlNodeListGetString(doc, id->children, 1);
        // Without a DTD the parser doesn't know that Id is an identifier; registering it lets the
        // "#..." reference below find the element.
        xmlAddID(nullptr, doc, valor, id);
        const std::string uri = std::string("#") + reinterpret_cast<char*>(valor);
        xmlFree(valor);
        xmlNodePtr sig = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId,
                                                   xmlSecTransformRsaSha1Id, nullptr);
        // The signature becomes the last child of the root, beside infNFe, and must be in the tree
        // before signing, since the reference is resolved in that document.
        xmlAddChild(raiz, sig);
        xmlNodePtr ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha1Id, nullptr,
                                                         BAD_CAST uri.c_str(), nullptr);
        // Transforms are applied in the order they are added: the signature is left out first,
        // then the rest is put in canonical form.
        xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId);
        xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId);
        xmlNodePtr ki = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
        xmlNodePtr x509 = xmlSecTmplKeyInfoAddX509Data(ki);
        // Adds only an empty certificate element to the template; signing fills it from the
        // certificate loaded with the key.
        xmlSecTmplX509DataAddCertificate(x509);
        xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
        ctx->signKey = chave;
        const int r = xmlSecDSigCtxSign(ctx, sig);
        // Destroying the context also destroys the key it holds, so the key is detached first;
        // otherwise the next call would sign with freed memory.
        ctx->signKey = nullptr;
        xmlSecDSigCtxDestroy(ctx);
        if (r < 0) throw std::runtime_error("xmlSecDSigCtxSign");
        xmlChar* saida = nullptr;
        int tam = 0;
        xmlDocDumpMemory(doc, &saida, &tam);
        std::string s(reinterpret_cast<char*>(saida), static_cast<std::size_t>(tam));
        xmlFree(saida);
        xmlFreeDoc(doc);
        return s;
    }
};

// Sorts a copy and takes the middle value, the fourth of seven rounds. The list must not be empty.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The rate is derived from the time, so 2 ms prints as 500 per second; ms must be above zero.
void linha(const char* nome, double ms, const char* nota = "") {
    std::printf("%-46s %9.3f ms %10.0f /s  %s\n", nome, ms, 1000.0 / ms, nota);
}

}  // namespace

// Prepares one key and two documents, checks our signature once, then times signing in rounds and
// validation afterwards.
int main(int argc, char** argv) {
    if (argc > 1) segundosPorMedida = std::atof(argv[1]);
    try {
        const Chave k = novaChave();
        // The library choices, the PKCS#12 bytes and the password all have to be set before the
        // certificate is loaded from them.
        dfe::TDFeSSL ssl;
        ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
        ssl.SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
        ssl.SetDadosPFX(k.pfx);
        ssl.SetSenha("bench");
        ssl.CarregarCertificado();

        const std::string pequeno = documento(0);
        const std::string grande = documento(60000);
        // "perfil" ("perfil pequeno"): only our signer on the large (small)
        // document, for a profiler.
        if (argc > 2 && std::string(argv[2]) == "perfil") {
            const std::string& d = argc > 3 && std::string(argv[3]) == "pequeno" ? pequeno : grande;
            // The return value of medir is dropped: the call serves only to keep the signer busy
            // for the profiler.
            medir([&] { ssl.Assinar(d, "NFe", "infNFe"); });
            return 0;
        }
        std::printf("documents: %zu and %zu bytes; RSA-2048, SHA-1, one core\n\n", pequeno.size(),
                    grande.size());

        EVP_PKEY* chave = k.chave.get();
        // Short enough for the hash to cost next to nothing beside the RSA operation, which is
        // what this measure is after.
        const std::string dados(64, 'x');
        auto rsa = [&] {
            std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> c(EVP_MD_CTX_new(),
                                                                      EVP_MD_CTX_free);
            // An RSA-2048 signature takes 256 bytes, so the buffer has room to spare; n tells
            // OpenSSL its size on entry.
            unsigned char sig[512];
            std::size_t n = sizeof sig;
            EVP_DigestSignInit(c.get(), nullptr, EVP_sha1(), nullptr, chave);
            EVP_DigestSign(c.get(), sig, &n, reinterpret_cast<const unsigned char*>(dados.data()),
                           dados.size());
        };
        XmlSec xs(k);
        const std::string* docs[2] = {&pequeno, &grande};
        for (const std::string* d : docs) {
            std::string msg;
            // A signature that doesn't verify ends the run here, before any time is spent
            // measuring it.
            if (!ssl.VerificarAssinatura(ssl.Assinar(*d, "NFe", "infNFe"), msg, "infNFe"))
                throw std::runtime_error("our signature does not verify: " + msg);
            ssl.CarregarCertificado();
        }
        // Rounds alternate the measures, so that a busy spell of the
        // machine weighs on all of them alike; each figure is the median of
        // its rounds, each ratio the median of the ratios within a round.
        const int rodadas = 7;
        const double total = segundosPorMedida;
        // Shares the time out among the rounds, so each measure takes about as long in total as
        // asked: 2 s over 7 rounds is about 0.29 s each time.
        segundosPorMedida = total / rodadas;
        // The large document's parts on their own: the one pass over the
        // text that gives the canonical form, and its digest.
        const std::string uri = dfe::EncontrarURI(grande, "NFe", "Id");
        auto passada = [&] {
            return platform::xml::CanonizarElementoDoTexto(grande, "Id", uri, "NFe");
        };
        const std::string canonico = passada().canonico;
        // An empty result means that the single pass didn't accept this text, and timing it would
        // give a figure for work not done.
        if (canonico.empty()) throw std::runtime_error("the one pass does not take the large NF-e");
        // In nosso and deles, index 0 is the small document and 1 the large one, as in docs.
        std::vector<double> r, nosso[2], deles[2], pct, vezes, alem, c14n, sha1, razao;
        for (int i = 0; i < rodadas; ++i) {
            r.push_back(medir(rsa));
            for (int j = 0; j < 2; ++j) {
                nosso[j].push_back(medir([&] { ssl.Assinar(*docs[j], "NFe", "infNFe"); }));
                deles[j].push_back(medir([&] { xs.Assinar(*docs[j]); }));
            }
            c14n.push_back(medir([&] { passada(); }));
            sha1.push_back(medir([&] {
                ssl.CalcHash(canonico, dfe::TSSLDgst::dgstSHA1, dfe::TSSLHashOutput::outBinary,
                             false);
            }));
            // Rates are the inverse of times, so RSA time over our time gives our share of the RSA
            // rate: 0.60 ms against 0.75 ms is 80 %.
            pct.push_back(100.0 * r.back() / nosso[0].back());
            alem.push_back(nosso[1].back() - r.back());
            razao.push_back(nosso[1].back() / r.back());
            // Also times turned round to compare rates: above 1 means our signer handles more
            // large documents per second.
            vezes.push_back(deles[1].back() / nosso[1].back());
        }
        // The measures below are taken once each, not in rounds, so they get the full time back.
        segundosPorMedida = total;
        linha("OpenSSL raw RSA-2048 signature", mediana(r), "(ceiling)");
        const char* nomes[2] = {"small", "large"};
        for (int j = 0; j < 2; ++j) {
            char t[64];
            std::snprintf(t, sizeof t, "Tovrin signer, %s NF-e (%zu B)", nomes[j], docs[j]->size());
            linha(t, mediana(nosso[j]));
            std::snprintf(t, sizeof t, "libxmlsec1, %s NF-e (%zu B)", nomes[j], docs[j]->size());
            linha(t, mediana(deles[j]));
        }
        std::printf("\nsmall NF-e: %.0f %% of the raw RSA rate (aim >= 80 %%)\n", mediana(pct));
        std::printf("large NF-e: %.1f x libxmlsec1's rate\n", mediana(vezes));
        // The raw RSA operation is the floor on this machine: the aim is a
        // ratio to it, measured in the same rounds (each round's own ratio).
        std::printf("large NF-e: %.2f x the raw RSA-2048 signature (aim <= 1.25 x: %s); rounds:",
                    mediana(razao), mediana(razao) <= 1.25 ? "met" : "not met");
        for (double v : razao) std::printf(" %.2f", v);
        std::printf("\n");
        // What the machine's load does to the RSA signature it does to this
        // figure as a whole; the part beyond it is ours.
        std::printf(
            "large NF-e beyond the raw RSA signature: %.3f ms, of which the canonical form "
            "%.3f ms and its SHA-1 %.3f ms\n\n",
            mediana(alem), mediana(c14n), mediana(sha1));

        // Parse and validate a signed NF-e, schemas parsed once.
        const std::string assinado = ssl.Assinar(pequeno, "NFe", "infNFe");
        std::string msg;
        // Checks the sample once before timing, because the timed calls ignore their result and an
        // invalid document would go unnoticed there.
        if (!ssl.Validar(assinado, kEsquema, msg)) throw std::runtime_error("invalid: " + msg);
        const double facade = medir([&] { ssl.Validar(assinado, kEsquema, msg); });
        linha("parse + validate, TDFeSSL::Validar", facade, "(aim <= 0.3 ms)");
        // Loaded outside the timed function, so that only parsing and validating the document are
        // measured.
        const auto esquema = platform::xml::Esquema::Carregar(kEsquema);
        const double camada = medir([&] {
            auto d = platform::xml::Documento::Ler(assinado);
            esquema.Validar(d);
        });
        linha("parse + validate, platform/xml", camada);
        xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(kEsquema.c_str());
        xmlSchemaPtr s = xmlSchemaParse(pc);
        const double lib = medir([&] {
            xmlDocPtr d = xmlReadMemory(assinado.data(), static_cast<int>(assinado.size()), nullptr,
                                        nullptr, XML_PARSE_NONET);
            // The parsed schema is shared by all the calls, but a validation context holds the
            // state of one run and is made anew for each document.
            xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
            xmlSchemaValidateDoc(v, d);
            xmlSchemaFreeValidCtxt(v);
            xmlFreeDoc(d);
        });
        linha("parse + validate, libxml2 alone", lib);
        // Freed only after the last measure, since the timed function uses the schema at every
        // call.
        xmlSchemaFree(s);
        xmlSchemaFreeParserCtxt(pc);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tovrin-bench-assinatura: %s\n", e.what());
        return 1;
    }
    // Reached even when an aim was missed: aims are only printed, and the exit code tells failures
    // alone.
    return 0;
}
