#pragma once
// TDFeSSL: the one object through which a document component loads its
// certificate, hashes and signs, signs and validates XML and posts SOAP over
// HTTPS. It delegates to three exchangeable back-ends: certificates and
// hashing (TDFeSSLCryptClass), HTTPS (TDFeSSLHttpClass) and XML signature
// and schemas (TDFeSSLXmlSignClass); the bases below do nothing or refuse.
// The certificate is an A1 (PKCS#12 data, file or address) or an A3 on the
// PKCS#11 token, found by its serial number; XML signatures are enveloped
// XML-DSig, and SOAP goes over mutual TLS.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dfe/dados_certificado.h"
#include "dfe/fdk_exception.h"
#include "dfe/ssl_tipos.h"
#include "platform/crypto/certificado.h"

namespace dfe {

class TDFeSSL;

class TDFeSSLCryptClass {
  public:
    explicit TDFeSSLCryptClass(TDFeSSL& ADFeSSL) : FpDFeSSL(ADFeSSL) {}
    virtual ~TDFeSSLCryptClass() = default;
    virtual std::string ClassName() const { return "TDFeSSLCryptClass"; }

    // The loaded certificate with its key: what signs and what TLS presents
    // (the certificate context of the platform). Null for the base.
    virtual const platform::crypto::Certificado* GetCertContextWinApi() { return nullptr; }
    virtual std::string GetCertPFXData();
    virtual void CarregarCertificadoDeArquivoPFX();
    virtual void CarregarCertificadoDeURLPFX();
    virtual void CarregarCertificadoDeDadosPFX();
    virtual void CarregarCertificadoDeNumeroSerie();
    virtual void LerInfoCertificadoCarregado() {}
    virtual void Clear();
    virtual std::string Versao() { return ""; }
    // Digest of the bytes, or with `Assina` their RSA signature (PKCS#1 v1.5).
    virtual std::string CalcHash(const std::string& AStream, TSSLDgst Digest, bool Assina);
    virtual bool ValidarHash(const std::string& AStream, TSSLDgst Digest, const std::string& Hash,
                             bool Assinado);
    virtual void DescarregarCertificado();
    virtual std::string SelecionarCertificado();
    virtual void LerCertificadosStore();
    virtual bool CarregarCertificadoPublico(const std::string& DadosX509Base64);

    TDadosCertificado& DadosCertificado() { return FDadosCertificado; }
    TListaCertificados& ListaCertificados() { return FListaCertificados; }
    bool CertificadoLido() const { return FCertificadoLido; }
    void SetCertificadoLido(bool v) { FCertificadoLido = v; }

  protected:
    [[noreturn]] void naoSuportado(const std::string& operacao) const;
    TDFeSSL& FpDFeSSL;
    TDadosCertificado FDadosCertificado;
    TListaCertificados FListaCertificados;
    bool FCertificadoLido = false;
};

class TDFeSSLHttpClass {
  public:
    explicit TDFeSSLHttpClass(TDFeSSL& ADFeSSL) : FpDFeSSL(ADFeSSL) {}
    virtual ~TDFeSSLHttpClass() = default;
    virtual std::string ClassName() const { return "TDFeSSLHttpClass"; }

    // Posts the content (GET when empty) and gives the answer's bytes; a
    // failure raises the combined "Erro Interno / Erro HTTP / URL" message.
    std::string Enviar(const std::string& ConteudoXML, const std::string& AURL,
                       const std::string& ASoapAction, const std::string& AMimeType,
                       const std::string& AAuthorizationHeader = "",
                       bool AValidateReturnCode = true);
    void Clear();

    virtual void ConfigConnection();
    virtual std::string GetLastErrorDesc() { return ""; }
    virtual void Execute() { ConfigConnection(); }
    virtual void Abortar() {}

    std::string DataReq;
    std::string DataResp;
    std::vector<std::string> HeaderReq;  // "Name: value"
    std::vector<std::string> HeaderResp;
    std::string URL;
    std::string Method = "POST";
    std::string SoapAction;
    std::string MimeType;
    int HTTPResultCode = 0;
    int InternalErrorCode = 0;

  protected:
    TDFeSSL& FpDFeSSL;
};

class TDFeSSLXmlSignClass {
  public:
    explicit TDFeSSLXmlSignClass(TDFeSSL& ADFeSSL) : FpDFeSSL(ADFeSSL) {}
    virtual ~TDFeSSLXmlSignClass() = default;
    virtual std::string ClassName() const { return "TDFeSSLXmlSignClass"; }

    virtual std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                                const std::string& infElement, const std::string& SignatureNode,
                                const std::string& SelectionNamespaces,
                                const std::string& IdSignature, const std::string& IdAttr,
                                const std::string& IdSignatureValue);
    virtual bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                         std::string& MsgErro);
    virtual bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                     const std::string& infElement,
                                     const std::string& SignatureNode,
                                     const std::string& SelectionNamespaces,
                                     const std::string& IdSignature, const std::string& IdAttr);

  protected:
    // The digest named by the SignatureMethod of a signature's text.
    TSSLDgst GetSignDigestAlgorithm(const std::string& SignatureNode) const;
    TDFeSSL& FpDFeSSL;
};

// The callback that may sign in place of the back-end: it receives a copy of
// the XML (changing it counts as signing) and the signing arguments.
using DFeSSLAntesDeAssinar =
    std::function<void(std::string& ConteudoXML, const std::string& docElement,
                       const std::string& IdSignature, const std::string& SelectionNamespaces,
                       const std::string& SignatureNode, const std::string& infElement)>;

// One object per component. Its settings, certificate and signing are not
// guarded: configure and use it from one thread at a time. The transport
// calls (Enviar, HTTPGet, HTTPPost) may run from several threads at once:
// they take turns on the one HTTP object under FHTTPLock, and HTTPResultCode
// and InternalErrorCode then hold those of the call that ended last.
class TDFeSSL {
  public:
    TDFeSSL();
    ~TDFeSSL();
    TDFeSSL(const TDFeSSL&) = delete;
    TDFeSSL& operator=(const TDFeSSL&) = delete;

    // Back-ends.
    TSSLCryptLib SSLCryptLib() const { return FSSLCryptLib; }
    void SetSSLCryptLib(TSSLCryptLib Value);
    TSSLHttpLib SSLHttpLib() const { return FSSLHttpLib; }
    void SetSSLHttpLib(TSSLHttpLib Value);
    TSSLXmlSignLib SSLXmlSignLib() const { return FSSLXmlSignLib; }
    void SetSSLXmlSignLib(TSSLXmlSignLib Value);
    TDFeSSLCryptClass& SSLCryptClass() { return *FSSLCryptClass; }
    TDFeSSLHttpClass& SSLHttpClass() { return *FSSLHttpClass; }
    TDFeSSLXmlSignClass& SSLXmlSignClass() { return *FSSLXmlSignClass; }

    TSSLType SSLType = TSSLType::LT_TLSv1_2;
    TSSLDgst SSLDgst = TSSLDgst::dgstSHA1;
    TSSLC14NMode SSLC14NMode = TSSLC14NMode::cmC14N_1_0;
    TSSLStoreLocation StoreLocation = TSSLStoreLocation::slCurrentUser;
    std::string StoreName = "My";
    std::string ProxyHost, ProxyPort, ProxyUser, ProxyPass;
    int TimeOut = 5000;  // milliseconds
    bool TimeOutPorThread = false;
    std::string NameSpaceURI;
    bool UseCertificateHTTP = true;
    DFeSSLAntesDeAssinar AntesDeAssinar;
    // PKCS#11 module of the token back-end (TOVRIN_MODULO_PKCS11 by default).
    std::string ModuloPKCS11;
    // CAs trusted for the authorities besides the system's store
    // (TOVRIN_ARQUIVO_CA by default): Debian lacks the Brazilian roots.
    std::string ArquivoCA;

    // Certificate sources; each setter unloads a loaded certificate.
    const std::string& ArquivoPFX() const { return FArquivoPFX; }
    void SetArquivoPFX(const std::string& Value);
    const std::string& URLPFX() const { return FURLPFX; }
    void SetURLPFX(const std::string& Value);
    const std::string& DadosPFX() const { return FDadosPFX; }
    void SetDadosPFX(const std::string& Value);
    const std::string& NumeroSerie() const { return FNumeroSerie; }
    void SetNumeroSerie(const std::string& Value);
    // Certificate password or token PIN. Kept XORed with a random key of this
    // object, so it is not in plain sight in a memory dump; anyone who can
    // read this process's memory can still recover it.
    std::string Senha() const;
    void SetSenha(const std::string& Value);

    // Certificate data (loaded on first use).
    std::string CertNumeroSerie();
    platform::TDateTime CertDataVenc();
    std::string CertSubjectName();
    std::string CertRazaoSocial();
    std::string CertCNPJ();
    std::string CertIssuerName();
    std::string CertCertificadora();
    TSSLTipoCertificado CertTipo();
    bool CertificadoLido() const { return FSSLCryptClass->CertificadoLido(); }
    TDadosCertificado& DadosCertificado() { return FSSLCryptClass->DadosCertificado(); }
    TListaCertificados& ListaCertificados() { return FSSLCryptClass->ListaCertificados(); }
    const platform::crypto::Certificado* CertContextWinApi();
    int HTTPResultCode() const { return FHTTPResultCode; }
    int InternalErrorCode() const { return FInternalErrorCode; }

    void CarregarCertificado();
    void CarregarCertificadoSeNecessario();
    void DescarregarCertificado();
    std::string SelecionarCertificado();
    void LerCertificadosStore();
    bool CarregarCertificadoPublico(const std::string& DadosX509Base64);
    void ValidarCNPJCertificado(const std::string& CNPJDocumento);

    // Hashing.
    std::string CalcHash(const std::string& BinaryString, TSSLDgst Digest,
                         TSSLHashOutput ModoSaida = TSSLHashOutput::outHexa, bool Assina = false);
    bool ValidarHash(const std::string& BinaryString, TSSLDgst Digest, const std::string& Hash,
                     bool Assinado = false);
    // HMAC (RFC 2104) with the digest's own block size, raw bytes.
    std::string CalcHMAC(const std::string& BinaryString, const std::string& AKey, TSSLDgst Digest);

    // XML.
    std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                        const std::string& infElement, const std::string& SignatureNode = "",
                        const std::string& SelectionNamespaces = "",
                        const std::string& IdSignature = "", const std::string& IdAttr = "",
                        const std::string& IdSignatureValue = "");
    bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                 std::string& MsgErro);
    bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                             const std::string& infElement = "",
                             const std::string& SignatureNode = "",
                             const std::string& SelectionNamespaces = "",
                             const std::string& IdSignature = "", const std::string& IdAttr = "");

    // Transport.
    std::string Enviar(const std::string& ConteudoXML, const std::string& AURL,
                       const std::string& ASoapAction, const std::string& AMimeType = "",
                       const std::string& AAuthorizationHeader = "",
                       bool AValidateReturnCode = true);
    std::string HTTPGet(const std::string& AURL);
    std::string HTTPPost(const std::string& ADataToSend, const std::string& AURL);

  private:
    friend class TDFeSSLHttpClass;
    void descarregarSeLido();
    std::string hashSaida(const std::string& bytes, TSSLHashOutput modo) const;

    TSSLCryptLib FSSLCryptLib = TSSLCryptLib::cryNone;
    TSSLHttpLib FSSLHttpLib = TSSLHttpLib::httpNone;
    TSSLXmlSignLib FSSLXmlSignLib = TSSLXmlSignLib::xsNone;
    std::unique_ptr<TDFeSSLCryptClass> FSSLCryptClass;
    std::unique_ptr<TDFeSSLHttpClass> FSSLHttpClass;
    std::unique_ptr<TDFeSSLXmlSignClass> FSSLXmlSignClass;
    std::string FArquivoPFX, FURLPFX, FDadosPFX, FNumeroSerie;
    std::string FSenha;       // enciphered under FChaveSenha
    std::string FChaveSenha;  // per-object random key
    // Written by the transport under FHTTPLock, read by anyone.
    std::atomic<int> FHTTPResultCode = 0;
    std::atomic<int> FInternalErrorCode = 0;
    std::mutex FHTTPLock;
};

}  // namespace dfe
