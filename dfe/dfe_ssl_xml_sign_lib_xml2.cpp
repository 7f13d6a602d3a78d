/*
 * Signs, validates and verifies XML documents with enveloped XML-DSig signatures. Signing first
 * tries a pass over the text itself and falls back to a parsed tree when that pass gives an empty
 * answer; both ways fill an empty signature template in the same order, digest first, then the
 * signature over SignedInfo. Verification repeats those steps from the algorithms and certificate
 * held in the signature, while schema validation stands apart and shares just the parsing and
 * error-text helpers. The hash and certificate work goes through the FpDFeSSL facade, whose
 * settings choose the digest and the canonicalisation mode for signing.
 */
#include "dfe/dfe_ssl_xml_sign_lib_xml2.h"

#include <cstring>

#include "dfe/signature.h"
#include "dfe/utilidades_dfe.h"
#include "platform/util/base64.h"
#include "platform/xml/c14n.h"
#include "platform/xml/documento.h"
#include "platform/xml/esquema.h"

namespace dfe {

namespace {

using platform::xml::Documento;
using platform::xml::ModoC14N;
using platform::xml::No;

const std::string kMsgParse = "Erro: Falha ao interpretar o XML \"xmlParseDoc\"";

// Adds one library error to a message: "Falha" with code 76 and text "tag" becomes "Falha --> 76 -
// tag". An error with code 0 and no text adds nothing, so the message comes back unchanged.
std::string detalhe(const std::string& msg, const platform::xml::ErroXml& e) {
    if (e.codigo == 0 && e.mensagem.empty()) return msg;
    std::string r = msg + " --> " + std::to_string(e.codigo);
    if (!e.mensagem.empty()) r += " - " + e.mensagem;
    return r;
}

// Feeds the growing text back into detalhe, so the errors are chained in their order. From an
// empty start the result begins with " --> ", and it stays empty if no error has a code or a text,
// which Validar checks for.
std::string detalhes(const std::string& msg, const std::vector<platform::xml::ErroXml>& erros) {
    std::string r = msg;
    for (const auto& e : erros) r = detalhe(r, e);
    return r;
}

// Callers may pass qualified names while the tree search goes by local name: "nfe:infNFe " gives
// "infNFe". The cut is at the first colon, and just blanks are trimmed.
std::string localDe(const std::string& nome) {
    const std::size_t p = nome.find(':');
    std::string r = p == std::string::npos ? nome : nome.substr(p + 1);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    while (!r.empty() && r.front() == ' ') r.erase(r.begin());
    return r;
}

// The null test comes first, so callers can pass the result of a navigation step directly.
// Comparing local name and namespace finds the signature whatever prefix it was written with.
bool ehAssinatura(No n) {
    return n && n.EhElemento() && n.NomeLocal() == "Signature" &&
           n.NamespaceUri() == kNamespaceDSig;
}

// The signature of the signed element: among its parent's children from the
// last one back to it, then after it; else the root's last child; else the
// first signature anywhere.
No acharAssinatura(const Documento& doc, const std::string& infElement) {
    No raiz = doc.Raiz();
    if (!raiz) return {};
    if (!infElement.empty()) {
        No inf = raiz.Descendente(localDe(infElement));
        if (inf && inf.Pai()) {
            // Starting from the end gives the last signature among the siblings when there are
            // several. The walk stops on reaching the element itself.
            for (No n = inf.Pai().UltimoFilho(); n && !(n == inf); n = n.Anterior())
                if (ehAssinatura(n)) return n;
            for (No n = inf.Proximo(); n; n = n.Proximo())
                if (ehAssinatura(n)) return n;
        }
    }
    if (ehAssinatura(raiz.UltimoFilho())) return raiz.UltimoFilho();
    return raiz.Descendente("Signature", kNamespaceDSig);
}

// Turns the parser's exception into the facade's own type, with the library's error details in the
// text. The last error is cleared beforehand so that one left by an earlier parse cannot be
// reported for this text; if none was recorded, the exception's own text is used.
Documento ler(const std::string& xml, const platform::xml::OpcoesLeitura& op = {}) {
    platform::xml::LimparUltimoErro();
    try {
        return Documento::Ler(xml, op);
    } catch (const platform::xml::XmlErro& e) {
        platform::xml::ErroXml u = platform::xml::UltimoErro();
        if (u.mensagem.empty()) u.mensagem = e.what();
        throw EFdkDFeException(detalhe(kMsgParse, u));
    }
}

// Two memchr passes: a search for either byte goes one byte at a time.
bool temQuebras(const std::string& s) {
    return std::memchr(s.data(), '\n', s.size()) || std::memchr(s.data(), '\r', s.size());
}

// Breaks are dropped, not turned into blanks: "a\r\nb" becomes "ab".
std::string semQuebras(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s)
        if (c != '\r' && c != '\n') r += c;
    return r;
}

// Returns an offset from the start of the text, not from de. The first test keeps the unsigned
// subtraction below from wrapping round when de lies past the end.
std::size_t achar(const std::string& xml, const std::string& nome, std::size_t de = 0) {
    if (de > xml.size()) return std::string::npos;
    const void* p = memmem(xml.data() + de, xml.size() - de, nome.data(), nome.size());
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - xml.data())
             : std::string::npos;
}

// Where the end tag of the only element of that name begins; npos when the
// name occurs more than once or the tags are not plain.
std::size_t fimUnico(const std::string& xml, const std::string& nome) {
    std::size_t inicio = std::string::npos;
    const std::string abre = "<" + nome;
    for (std::size_t p = achar(xml, abre); p != std::string::npos; p = achar(xml, abre, p + 1)) {
        const char c = p + 1 + nome.size() < xml.size() ? xml[p + 1 + nome.size()] : '\0';
        // The character after the name must end it, so a search for "NFe" passes over "<NFeProc".
        // A self-closed tag counts as an occurrence, but having no end tag it leads to npos.
        if (c != ' ' && c != '>' && c != '\t' && c != '/') continue;
        if (inicio != std::string::npos) return std::string::npos;
        inicio = p;
    }
    const std::string fecha = "</" + nome + ">";
    const std::size_t fim = achar(xml, fecha);
    if (inicio == std::string::npos || fim == std::string::npos || fim < inicio ||
        achar(xml, fecha, fim + 1) != std::string::npos)
        return std::string::npos;
    return fim;
}

// Any mode other than the exclusive one is treated as inclusive.
ModoC14N modoDe(TSSLC14NMode m) {
    return m == TSSLC14NMode::cmC14N_EXCLUSIVE ? ModoC14N::Exclusivo : ModoC14N::Inclusivo;
}

}  // namespace

// Returns the signed text or throws EFdkDFeException when a needed node is not found. An empty URI
// means the whole document is digested; otherwise the element whose Id attribute holds that URI
// is. The two unnamed parameters have no effect here.
std::string TDFeSSLXmlSignLibXml2::Assinar(const std::string& ConteudoXML,
                                           const std::string& docElement,
                                           const std::string& infElement, const std::string&,
                                           const std::string&, const std::string& IdSignature,
                                           const std::string& IdAttr,
                                           const std::string& IdSignatureValue) {
    // A declaration naming another encoding is replaced: the text is UTF-8.
    // The one pass reads a view of the text; only the tree needs a copy.
    std::string limpo;
    if (temQuebras(ConteudoXML)) limpo = semQuebras(ConteudoXML);
    // An empty limpo means that there was nothing to take out, so the caller's text is used
    // without a copy. corpo is a view into one of these two strings, which must therefore stay
    // unchanged while it is in use.
    const std::string& fonte = limpo.empty() ? ConteudoXML : limpo;
    std::string_view corpo = fonte;
    // A byte-order mark says nothing the declaration does not.
    if (corpo.substr(0, 3) == "\xEF\xBB\xBF") corpo.remove_prefix(3);
    bool declarado = false;
    // The search ignores case, so "UTF-8" and "utf-8" both keep the declaration. One that names
    // another encoding, or none, is cut off: from one with ISO-8859-1 followed by "<a/>", just
    // "<a/>" remains. With no closing "?>" nothing is cut.
    if (corpo.substr(0, 5) == "<?xml") {
        const std::size_t fim = corpo.find("?>");
        std::string d(corpo.substr(0, fim == std::string::npos ? 0 : fim + 2));
        for (char& c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        declarado = d.find("utf-8") != std::string::npos;
        if (!declarado && fim != std::string::npos) corpo.remove_prefix(fim + 2);
    }

    const std::string uri = EncontrarURI(fonte, docElement, IdAttr);
    // The text pass is limited to inclusive canonicalisation 1.0 of an element found by its Id. An
    // empty result is no error: it sends the document on to the tree below.
    if (!uri.empty() && FpDFeSSL.SSLC14NMode == TSSLC14NMode::cmC14N_1_0) {
        std::string r =
            assinarDoTexto(corpo, uri, docElement, IdAttr, IdSignature, IdSignatureValue);
        if (!r.empty()) return r;
    }
    // The parser gets a UTF-8 declaration in either case. One added here is for parsing alone and
    // does not reach the caller: both ways out below leave it off when declarado is false.
    const std::string xml = declarado
                                ? std::string(corpo)
                                : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + std::string(corpo);
    platform::xml::OpcoesLeitura leitura;
    leitura.nomesCompartilhados = true;
    Documento doc = ler(xml, leitura);
    // The old signature has to go before the content is canonicalised, or it would enter the new
    // digest. xml still holds its text, which is why reassinar later forces the result to be
    // written from the tree.
    No velha = acharAssinatura(doc, infElement);
    const bool reassinar = static_cast<bool>(velha);
    if (velha) velha.Remover();

    const ModoC14N modo = modoDe(FpDFeSSL.SSLC14NMode);
    No raiz = doc.Raiz();
    // Canonicalised before the template is attached, because an enveloped signature must not be
    // part of what it digests.
    std::string canonico;
    if (uri.empty()) {
        canonico = platform::xml::Canonizar(doc, modo);
    } else {
        No inf = raiz.DescendentePorAtributo(IdAttr.empty() ? "Id" : IdAttr, uri);
        // The element's name is a second chance when no element carries the Id value.
        if (!inf && !infElement.empty()) inf = raiz.Descendente(localDe(infElement));
        if (!inf) throw EFdkDFeException("Erro: Falha ao localizar o nó de Assinatura");
        canonico = platform::xml::Canonizar(inf, modo);
    }

    No destino = docElement.empty() ? raiz : raiz.Descendente(localDe(docElement));
    if (!destino) throw EFdkDFeException("Nenhum elemento encontrado");
    const std::string modelo = SignatureElement(uri, true, IdSignature, FpDFeSSL.SSLDgst,
                                                IdSignatureValue, FpDFeSSL.SSLC14NMode);
    // The wrapper gives the parser a single root whatever SignatureElement returns. Its children
    // are copied under the destination, and the copy is the one kept, so the values set below land
    // in doc and not in tmp.
    Documento tmp = Documento::Ler("<a>" + modelo + "</a>");
    No assinatura;
    for (No n = tmp.Raiz().PrimeiroFilho(); n; n = n.Proximo()) {
        No c = destino.AnexarCopia(n);
        if (ehAssinatura(c)) assinatura = c;
    }
    // The nodes to fill are looked up before any hash is computed, so an incomplete template fails
    // without using the key.
    No signedInfo = assinatura ? assinatura.FilhoLocal("SignedInfo") : No();
    if (!signedInfo) throw EFdkDFeException("Node SignedInfo não encontrado");
    No digestValue = signedInfo.Descendente("DigestValue");
    if (!digestValue) throw EFdkDFeException("Node DigestValue não encontrado");
    No signatureValue = assinatura.FilhoLocal("SignatureValue");
    if (!signatureValue) throw EFdkDFeException("Node SignatureValue não encontrado");
    No x509 = assinatura.Descendente("X509Certificate");
    if (!x509) throw EFdkDFeException("Node X509Certificate não encontrado");

    // This must come before the next step: DigestValue lies inside SignedInfo, so filling it later
    // would change the bytes that were signed. The last argument of CalcHash is false for a plain
    // digest and true for a signature.
    digestValue.DefinirTexto(
        FpDFeSSL.CalcHash(canonico, FpDFeSSL.SSLDgst, TSSLHashOutput::outBase64, false));
    // SignedInfo is canonicalised where it now sits in doc, so the namespaces it inherits there
    // count in the signed bytes, as they will for whoever verifies the document.
    signatureValue.DefinirTexto(FpDFeSSL.CalcHash(platform::xml::Canonizar(signedInfo, modo),
                                                  FpDFeSSL.SSLDgst, TSSLHashOutput::outBase64,
                                                  true));
    x509.DefinirTexto(FpDFeSSL.DadosCertificado().DER64base);

    platform::xml::OpcoesEscrita op;
    op.declaracao = declarado;
    op.tagVaziaCurta = false;
    // Usually the signature goes into the text as it came, before the one
    // end tag of its element: writing the whole tree out again costs more
    // than the rest of the signing.
    if (!reassinar) {
        // Leaving the declaration aside, "<N><i/></N>" gives offset 7, and the signature goes
        // between "<i/>" and "</N>". If the name occurs twice, the offset is npos and the tree is
        // written instead.
        const std::size_t fim = fimUnico(xml, destino.Nome());
        if (fim != std::string::npos) {
            std::string r = xml.substr(0, fim) + assinatura.Xml(op) + xml.substr(fim);
            if (!declarado) r.erase(0, r.find("?>") + 2);
            return r;
        }
    }
    // The writer's own break after the declaration is the only one it adds.
    std::string r = doc.Xml(op);
    if (declarado) {
        const std::size_t fim = r.find("?>");
        if (fim != std::string::npos && r.compare(fim + 2, 1, "\n") == 0) r.erase(fim + 2, 1);
    }
    return r;
}

// Works on the text after Assinar has removed breaks and any declaration not naming UTF-8. An
// empty answer means "use the tree"; once the pass has accepted the document, a template that does
// not fit raises an exception instead.
std::string TDFeSSLXmlSignLibXml2::assinarDoTexto(std::string_view xml, const std::string& uri,
                                                  const std::string& docElement,
                                                  const std::string& IdAttr,
                                                  const std::string& IdSignature,
                                                  const std::string& IdSignatureValue) {
    // The common case in one pass over the text, without a tree: the signed
    // element canonicalised as it is read, the signature put in as text. A
    // signature already there, a document type or an unusual layout goes the
    // tree's way (empty answer).
    const platform::xml::ResultadoTexto lido = platform::xml::CanonizarElementoDoTexto(
        xml, IdAttr.empty() ? "Id" : IdAttr, uri, localDe(docElement));
    if (!lido.ok || !lido.achouApice || !lido.achouEscopo || lido.temAssinatura ||
        lido.fimEscopo == std::string::npos)
        return "";
    // An offset into xml itself; the signature text is put in at this point at the end.
    const std::size_t fim = lido.fimEscopo;

    std::string assinatura = SignatureElement(uri, true, IdSignature, FpDFeSSL.SSLDgst,
                                              IdSignatureValue, FpDFeSSL.SSLC14NMode);
    // Edits assinatura in place and returns false if the empty element is not there in exactly
    // this form. In "<DigestValue></DigestValue>" the last '<' is at 13, so a match at 200 puts
    // the value at 213.
    auto preencher = [&](const std::string& vazio, const std::string& valor) {
        const std::size_t p = assinatura.find(vazio);
        if (p == std::string::npos) return false;
        // Before the end tag of the empty element.
        assinatura.insert(p + vazio.rfind('<'), valor);
        return true;
    };
    // The digest goes in first because the SignedInfo text taken further down contains it.
    const std::string digest =
        FpDFeSSL.CalcHash(lido.canonico, FpDFeSSL.SSLDgst, TSSLHashOutput::outBase64, false);
    if (!preencher("<DigestValue></DigestValue>", digest))
        throw EFdkDFeException("Node DigestValue não encontrado");

    // SignedInfo is canonicalised in its place: under Signature, with the
    // prefixed namespaces in scope where the signature goes (their URIs are
    // plain text, or the pass would not have taken the document).
    std::string lugar = "<l";
    // Inclusive canonicalisation writes inherited namespaces on the top element, so leaving these
    // out would give a signature that fails in the finished document. A scope holding "ds" with
    // URI B yields a wrapper with xmlns:ds="B"; the entry with an empty prefix is skipped.
    for (const auto& [prefixo, ns] : lido.escopo)
        if (!prefixo.empty())
            lugar.append(" xmlns:").append(prefixo).append("=\"").append(ns) += '"';
    lugar.append(">").append(assinatura).append("</l>");
    std::string signedInfo =
        platform::xml::CanonizarElementoDoTexto(lugar, "", "SignedInfo", "").canonico;
    // If the text pass yields nothing for SignedInfo, the signature is parsed alone and the same
    // prefixed namespaces are declared on its root, so SignedInfo again inherits them.
    if (signedInfo.empty()) {
        Documento modelo = Documento::Ler(assinatura);
        No no = modelo.Raiz().FilhoLocal("SignedInfo");
        if (!no) throw EFdkDFeException("Node SignedInfo não encontrado");
        for (const auto& [prefixo, ns] : lido.escopo)
            if (!prefixo.empty()) modelo.Raiz().DeclararNamespace(ns, prefixo);
        signedInfo = platform::xml::Canonizar(no);
    }
    const std::string valor =
        FpDFeSSL.CalcHash(signedInfo, FpDFeSSL.SSLDgst, TSSLHashOutput::outBase64, true);
    // IdSignatureValue is pasted straight after the tag name, so it must bring its own leading
    // blank and match what SignatureElement wrote. This value and the certificate lie outside
    // SignedInfo, so filling them now leaves the signed bytes alone.
    if (!preencher("<SignatureValue" + IdSignatureValue + "></SignatureValue>", valor))
        throw EFdkDFeException("Node SignatureValue não encontrado");
    if (!preencher("<X509Certificate></X509Certificate>", FpDFeSSL.DadosCertificado().DER64base))
        throw EFdkDFeException("Node X509Certificate não encontrado");
    std::string r;
    r.reserve(xml.size() + assinatura.size());
    r.append(xml, 0, fim).append(assinatura).append(xml, fim);
    return r;
}

// Failures to parse, to load the schema or to validate are returned as false with the reason in
// MsgErro. On success MsgErro is empty.
bool TDFeSSLXmlSignLibXml2::Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                                    std::string& MsgErro) {
    MsgErro.clear();
    Documento doc;
    try {
        doc = ler(ConteudoXML);
    } catch (const EFdkDFeException& e) {
        MsgErro = e.what();
        return false;
    }
    platform::xml::Esquema esquema;
    try {
        esquema = platform::xml::Esquema::CarregarCache(ArqSchema);
    } catch (const platform::xml::ErroEsquemaInvalido& e) {
        // An invalid schema brings a list of errors, which are chained into the message. The other
        // failures have one text, passed on with code 0, so they read " --> 0 - " and then that
        // text.
        MsgErro = detalhes("Erro: Schema inválido", e.Erros());
        return false;
    } catch (const platform::xml::XmlErro& e) {
        MsgErro = detalhe("Error: não foi possivel criar um contexto de validação para o Schema",
                          {0, 0, e.what()});
        return false;
    }
    std::vector<platform::xml::ErroXml> erros;
    try {
        erros = esquema.Validar(doc);
    } catch (const platform::xml::XmlErro& e) {
        MsgErro =
            detalhe("Erro: Não foi possivel criar um contexto para o Schema", {0, 0, e.what()});
        return false;
    }
    if (erros.empty()) return true;
    MsgErro = detalhes("", erros);
    // Errors without code or text leave the message empty; this keeps a false result from coming
    // without a reason.
    if (MsgErro.empty()) MsgErro = "Erro indefinido, ao validar o Documento com o Schema";
    return false;
}

// Checks the digest of the signed content first and the signature over SignedInfo second, so
// altered content is reported as such. A false result comes with a message, and standard
// exceptions raised inside the try end as one too.
bool TDFeSSLXmlSignLibXml2::VerificarAssinatura(const std::string& ConteudoXML,
                                                std::string& MsgErro, const std::string& infElement,
                                                const std::string&, const std::string&,
                                                const std::string&, const std::string& IdAttr) {
    MsgErro.clear();
    // Unloads the certificate on leaving the method by whichever return, even if none was loaded
    // yet. Errors are swallowed because an exception leaving a destructor would end the program.
    struct Descarregar {
        TDFeSSL& ssl;
        ~Descarregar() {
            try {
                ssl.DescarregarCertificado();
            } catch (...) {
            }
        }
    } descarregar{FpDFeSSL};
    try {
        Documento doc = ler(ConteudoXML);
        No raiz = doc.Raiz();
        if (!raiz) {
            MsgErro = "Erro: Falha ao localizar o nó Raiz";
            return false;
        }
        No assinatura = acharAssinatura(doc, infElement);
        if (!assinatura) {
            MsgErro = "Erro: Falha ao localizar o nó de Assinatura";
            return false;
        }
        No signedInfo = assinatura.FilhoLocal("SignedInfo", kNamespaceDSig);
        No reference = signedInfo ? signedInfo.FilhoLocal("Reference", kNamespaceDSig) : No();
        No digestValue = reference ? reference.FilhoLocal("DigestValue", kNamespaceDSig) : No();
        No signatureValue = assinatura.FilhoLocal("SignatureValue", kNamespaceDSig);
        No x509 = assinatura.Descendente("X509Certificate", kNamespaceDSig);
        if (!digestValue || !signatureValue || !x509) {
            MsgErro = "Erro: Falha ao localizar o nó de Assinatura";
            return false;
        }
        // Digest and canonicalisation are read from the signature, not from the settings, since
        // the document may have been signed with others. Without a CanonicalizationMethod the
        // inclusive mode applies; the mode found serves both the content and SignedInfo.
        const TSSLDgst dgst = GetSignDigestAlgorithm(assinatura.Xml());
        No canon = signedInfo.FilhoLocal("CanonicalizationMethod", kNamespaceDSig);
        const ModoC14N modo =
            canon && canon.Atributo("Algorithm").find("xml-exc-c14n") != std::string::npos
                ? ModoC14N::Exclusivo
                : ModoC14N::Inclusivo;

        std::string uri = reference.Atributo("URI");
        std::string canonico;
        std::string nomeAssinado = infElement;
        if (uri.empty()) {
            // The signature node is passed along because the digest was taken before the signature
            // was there; with it included the values could not match.
            canonico = platform::xml::Canonizar(raiz, modo, assinatura);
        } else {
            // A URI of "#NFe123" refers to the Id "NFe123". Unlike signing, there is no second
            // search by element name here.
            if (uri[0] == '#') uri.erase(0, 1);
            No assinado = raiz.DescendentePorAtributo(IdAttr.empty() ? "Id" : IdAttr, uri);
            if (!assinado) {
                MsgErro = "Erro: Falha ao localizar o nó de Assinatura";
                return false;
            }
            if (nomeAssinado.empty()) nomeAssinado = assinado.NomeLocal();
            canonico = platform::xml::Canonizar(assinado, modo, assinatura);
        }
        // The comparison is between raw digest bytes, with the base64 of the document decoded
        // first.
        const std::string esperado = platform::DeBase64(digestValue.Texto());
        if (FpDFeSSL.CalcHash(canonico, dgst, TSSLHashOutput::outBinary, false) != esperado) {
            MsgErro = "DigestValue não confere. Conteúdo de \"" + nomeAssinado + "\" foi alterado";
            return false;
        }
        // ValidarHash takes no key argument, so the certificate carried by the signature must be
        // loaded into FpDFeSSL before it is called.
        if (!FpDFeSSL.CarregarCertificadoPublico(x509.Texto())) {
            MsgErro = "Erro: Certificado da assinatura inválido";
            return false;
        }
        const bool ok = FpDFeSSL.ValidarHash(platform::xml::Canonizar(signedInfo, modo), dgst,
                                             platform::DeBase64(signatureValue.Texto()), true);
        if (!ok) MsgErro = "SignatureValue não confere";
        return ok;
    } catch (const std::exception& e) {
        MsgErro = e.what();
        return false;
    }
}

}  // namespace dfe
