/*
 * Facade over three exchangeable back-ends, for certificates, HTTP and XML signatures, together
 * with their base classes, many of whose methods just raise "não suportado". A certificate is
 * loaded on demand: CarregarCertificado picks the configured source, the back-end reads it, and a
 * read flag spares further loads until a source or the password changes. The back-ends keep a
 * reference to the facade and take their settings from it, so a setter called during a load
 * affects both sides. FHTTPLock lets one request through at a time and is not recursive, so a
 * certificate that may need a download is loaded before locking.
 */
#include "dfe/dfe_ssl.h"

#include <openssl/rand.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dfe/dfe_http_curl.h"
#include "dfe/dfe_open_ssl.h"
#include "dfe/dfe_ssl_xml_sign_lib_xml2.h"
#include "dfe/dfe_win_crypt.h"
#include "platform/crypto/token_pkcs11.h"
#include "platform/http/cliente.h"
#include "platform/util/base64.h"
#include "platform/util/cnpj_cpf.h"

namespace dfe {

namespace {

const char* const CRLF = "\r\n";

std::string soDigitos(const std::string& s) {
    // Makes formatted numbers comparable: "12.345.678/0001-95" becomes "12345678000195".
    std::string r;
    for (char c : s)
        if (c >= '0' && c <= '9') r += c;
    return r;
}

std::string lerArquivo(const std::string& nome) {
    std::ifstream f(nome, std::ios::binary);
    if (!f) throw EFdkDFeException("Arquivo: " + nome + " não encontrado");
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// XOR undoes itself, so the same call hides and restores: 0x41 with key byte 0x0F gives 0x4E, and
// 0x4E with 0x0F gives 0x41 again. The key repeats over longer texts and must not be empty, since
// its size is the divisor; both callers see to that.
std::string cifrar(const std::string& texto, const std::string& chave) {
    std::string r = texto;
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<char>(r[i] ^ chave[i % chave.size()]);
    return r;
}

std::string ambiente(const char* nome) {
    const char* v = std::getenv(nome);
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    return v ? v : "";
}

}  // namespace

// The enum value is the index, unchecked, so the table has to follow the declaration order of the
// enum. The next two functions depend on the same rule.
const char* NomeSSLDgst(TSSLDgst d) {
    static const char* const nomes[] = {"dgstMD2", "dgstMD4",  "dgstMD5",    "dgstRMD160",
                                        "dgstSHA", "dgstSHA1", "dgstSHA256", "dgstSHA512"};
    return nomes[static_cast<int>(d)];
}

const char* NomeSSLType(TSSLType t) {
    static const char* const nomes[] = {"LT_all",     "LT_SSLv2",   "LT_SSLv3",   "LT_TLSv1",
                                        "LT_TLSv1_1", "LT_TLSv1_2", "LT_TLSv1_3", "LT_SSHv2"};
    return nomes[static_cast<int>(t)];
}

const char* NomeSSLXmlSignLib(TSSLXmlSignLib x) {
    static const char* const nomes[] = {"xsNone", "xsXmlSec", "xsMsXml", "xsMsXmlCapicom",
                                        "xsLibXml2"};
    return nomes[static_cast<int>(x)];
}

// ------------------------------------------------------------ TDFeSSLCryptClass

void TDFeSSLCryptClass::naoSuportado(const std::string& operacao) const {
    // Every path throws, which is why the value-returning methods that call this have no return
    // statement.
    throw EFdkDFeException("\"" + operacao + "\" não suportado em: " + ClassName());
}

std::string TDFeSSLCryptClass::GetCertPFXData() {
    return FpDFeSSL.DadosPFX();
}

void TDFeSSLCryptClass::CarregarCertificadoDeArquivoPFX() {
    // Held as a copy because SetDadosPFX clears ArquivoPFX; later loads then start from the bytes
    // in memory.
    const std::string nome = FpDFeSSL.ArquivoPFX();
    if (!std::filesystem::exists(nome))
        throw EFdkDFeException("Arquivo: " + nome + " não encontrado");
    // Has to come before the parsing: setting new data unloads whatever certificate is present.
    FpDFeSSL.SetDadosPFX(lerArquivo(nome));
    CarregarCertificadoDeDadosPFX();
}

// Works from the local copy at ArquivoPFX while that is recent enough, otherwise downloads the
// certificate, checks it and renews the copy. On success the bytes stay in DadosPFX and the URL
// has been cleared by SetDadosPFX, so the next load of this component needs no network.
void TDFeSSLCryptClass::CarregarCertificadoDeURLPFX() {
    // Both names are saved now because the first SetDadosPFX below empties them in the facade.
    const std::string url = FpDFeSSL.URLPFX();
    const std::string copia = FpDFeSSL.ArquivoPFX();
    std::string cnpjAnterior;
    if (!copia.empty() && std::filesystem::exists(copia)) {
        FpDFeSSL.SetDadosPFX(lerArquivo(copia));
        CarregarCertificadoDeDadosPFX();
        LerInfoCertificadoCarregado();
        // Remembered to compare with the download; it stays empty when there was no copy.
        cnpjAnterior = FDadosCertificado.CNPJ;
        const platform::TDateTime hoje = platform::DateOf(platform::Now());
        // Whole calendar days: an end tomorrow at 01:00 counts as one day even at 23:00 today.
        const auto diasRestantes =
            static_cast<long>(platform::DateOf(FDadosCertificado.DataVenc) - hoje);
        std::error_code ec;
        const auto escrito = std::filesystem::last_write_time(copia, ec);
        // When the write time can't be read, the copy counts as not written today.
        bool escritoHoje = false;
        if (!ec) {
            // g++ 12 has no clock_cast: move by the two clocks' present difference.
            const auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                escrito - std::filesystem::file_time_type::clock::now() +
                std::chrono::system_clock::now());
            escritoHoje = platform::DateOf(platform::ParaTDateTime(sys)) == hoje;
        }
        // With 16 days left the copy is used; with 15 a new one is fetched, unless the copy was
        // already written today. A renewed copy thus keeps later loads on the same day from
        // downloading again.
        if (diasRestantes > 15 || escritoHoje) return;
    }
    const bool usarCert = FpDFeSSL.UseCertificateHTTP;
    // With the flag on, the transport would ask for the client certificate while none is marked as
    // read, and so start another load inside this one. The old value is put back on both the
    // normal and the failing path.
    FpDFeSSL.UseCertificateHTTP = false;
    std::string dados;
    try {
        dados = FpDFeSSL.HTTPGet(url);
    } catch (...) {
        FpDFeSSL.UseCertificateHTTP = usarCert;
        throw;
    }
    FpDFeSSL.UseCertificateHTTP = usarCert;
    // HTTPGet does not check the status itself, so an error page has to be stopped here, before
    // its body is taken for a certificate.
    const int codigo = FpDFeSSL.HTTPResultCode();
    if (codigo < 200 || codigo > 202) {
        char msg[512];
        // A long URL is cut to fit the buffer; snprintf still ends the text with a zero.
        std::snprintf(msg, sizeof msg, "Http erro %d, baixando Certificado de %s", codigo,
                      url.c_str());
        throw EFdkDFeException(msg);
    }
    if (dados.empty()) throw EFdkDFeException("Certificado obtido de " + url + " é inválido");
    FpDFeSSL.SetDadosPFX(dados);
    try {
        CarregarCertificadoDeDadosPFX();
        LerInfoCertificadoCarregado();
    } catch (const EFdkDFeException&) {
        // Replaces the loader's own message, so a wrong password is also reported as an invalid
        // certificate from that URL.
        throw EFdkDFeException("Certificado obtido de " + url + " é inválido");
    }
    // A renewal must belong to the same holder. The check applies only when the earlier copy
    // supplied a number.
    if (!cnpjAnterior.empty() && cnpjAnterior != FDadosCertificado.CNPJ)
        throw EFdkDFeException("CNPJ do Certificado obtido de " + url +
                               " é diferente do CNPJ atual");
    // Written last, so a failed download, unreadable data or another CNPJ leaves the earlier copy
    // on disk untouched.
    if (!copia.empty()) {
        std::ofstream f(copia, std::ios::binary | std::ios::trunc);
        f << dados;
    }
}

void TDFeSSLCryptClass::CarregarCertificadoDeDadosPFX() {
    throw EFdkDFeException("\"CarregarCertificadoDeDadosPFX\" não implementado em: " + ClassName());
}

void TDFeSSLCryptClass::CarregarCertificadoDeNumeroSerie() {
    naoSuportado("CarregarCertificadoDeNumeroSerie");
}

void TDFeSSLCryptClass::Clear() {
    FDadosCertificado.Clear();
    FCertificadoLido = false;
}

std::string TDFeSSLCryptClass::CalcHash(const std::string&, TSSLDgst, bool) {
    naoSuportado("CalcHash");
}

bool TDFeSSLCryptClass::ValidarHash(const std::string&, TSSLDgst, const std::string&, bool) {
    naoSuportado("ValidarHash");
}

void TDFeSSLCryptClass::DescarregarCertificado() {
    // Clear is virtual, so a derived class's version runs from here.
    Clear();
}

std::string TDFeSSLCryptClass::SelecionarCertificado() {
    naoSuportado("SelecionarCertificado");
}

void TDFeSSLCryptClass::LerCertificadosStore() {
    naoSuportado("LerCertificadosStore");
}

bool TDFeSSLCryptClass::CarregarCertificadoPublico(const std::string&) {
    naoSuportado("CarregarCertificadoPublico");
}

// ------------------------------------------------------------- TDFeSSLHttpClass

void TDFeSSLHttpClass::Clear() {
    DataReq.clear();
    DataResp.clear();
    HeaderReq.clear();
    HeaderResp.clear();
    SoapAction.clear();
    MimeType.clear();
    Method = "POST";
    HTTPResultCode = 0;
    InternalErrorCode = 0;
}

// Resets the results only. Execute calls this when the request fields are already set, so unlike
// Clear it must leave them alone.
void TDFeSSLHttpClass::ConfigConnection() {
    DataResp.clear();
    HeaderResp.clear();
    HTTPResultCode = 0;
    InternalErrorCode = 0;
}

// Runs one request: fills the request fields, lets the derived class's Execute do the transfer,
// and copies both result codes to the facade whether it succeeds or fails. Each failure leaves as
// an EFdkDFeException carrying the internal error number.
std::string TDFeSSLHttpClass::Enviar(const std::string& ConteudoXML, const std::string& AURL,
                                     const std::string& ASoapAction, const std::string& AMimeType,
                                     const std::string& AAuthorizationHeader,
                                     bool AValidateReturnCode) {
    DataReq = ConteudoXML;
    // The content decides the method, which is how HTTPGet gets a GET: it passes an empty text.
    Method = ConteudoXML.empty() ? "GET" : "POST";
    // Rebuilt for each request, so the authorization of one does not travel with the next.
    HeaderReq.clear();
    if (!AAuthorizationHeader.empty())
        HeaderReq.push_back("Authorization: " + AAuthorizationHeader);
    URL = AURL;
    SoapAction = ASoapAction;
    MimeType = AMimeType;
    try {
        Execute();
        // The empty exception only jumps to the handler below, which writes the real message from
        // the stored codes.
        if (AValidateReturnCode && (HTTPResultCode < 200 || HTTPResultCode > 202))
            throw EFdkDFeException("");
    } catch (const std::exception&) {
        // One line, so it reads the same wherever line breaks are dropped;
        // the codes stay where the callers look for them.
        std::string linha = "Erro Interno: " + std::to_string(InternalErrorCode) +
                            " - Erro HTTP: " + std::to_string(HTTPResultCode) + " - URL: " + AURL;
        // A time-out reads "Erro Interno: 12002 - Erro HTTP: 0 - URL: ... - Erro: 12002 - TimeOut
        // de Requisição", followed by the transport's detail in parentheses if there is one.
        if (const std::string desc = GetLastErrorDesc(); !desc.empty()) linha += " - " + desc;
        // Must be set before the throw: the facade's Enviar looks at FInternalErrorCode to
        // recognise a time-out.
        FpDFeSSL.FHTTPResultCode = HTTPResultCode;
        FpDFeSSL.FInternalErrorCode = InternalErrorCode;
        // A body that came with the error status follows on its own line, so the server's
        // explanation is not lost.
        throw EFdkDFeException(DataResp.empty() ? linha : linha + CRLF + DataResp,
                               InternalErrorCode);
    }
    FpDFeSSL.FHTTPResultCode = HTTPResultCode;
    FpDFeSSL.FInternalErrorCode = InternalErrorCode;
    return DataResp;
}

// ----------------------------------------------------------- TDFeSSLXmlSignClass

std::string TDFeSSLXmlSignClass::Assinar(const std::string&, const std::string&, const std::string&,
                                         const std::string&, const std::string&, const std::string&,
                                         const std::string&, const std::string&) {
    throw EFdkDFeException(ClassName() + ".Assinar, não implementado");
}

bool TDFeSSLXmlSignClass::Validar(const std::string&, const std::string&, std::string&) {
    throw EFdkDFeException("\"Validar\" não suportado em: " + ClassName());
}

bool TDFeSSLXmlSignClass::VerificarAssinatura(const std::string&, std::string&, const std::string&,
                                              const std::string&, const std::string&,
                                              const std::string&, const std::string&) {
    throw EFdkDFeException("\"ValidarAssinatura\" não suportado em: " + ClassName());
}

// Finds the digest by text search, not by parsing: the attribute must follow the element name
// after one blank and use double quotes. An algorithm ending in "#rsa-sha256" gives the name
// "rsa-sha256" and so dgstSHA256.
TSSLDgst TDFeSSLXmlSignClass::GetSignDigestAlgorithm(const std::string& SignatureNode) const {
    const std::string marca = "SignatureMethod Algorithm=\"";
    std::size_t p = SignatureNode.find(marca);
    std::string nome;
    if (p != std::string::npos) {
        p += marca.size();
        // The XML signature standards spread the names over two namespaces: rsa-sha1 is in the
        // first, rsa-sha256 and rsa-sha512 are in the second.
        for (const std::string uri :
             {"http://www.w3.org/2000/09/xmldsig#", "http://www.w3.org/2001/04/xmldsig-more#"})
            if (SignatureNode.compare(p, uri.size(), uri) == 0) {
                const std::size_t ini = p + uri.size();
                const std::size_t fim = SignatureNode.find('"', ini);
                if (fim != std::string::npos) nome = SignatureNode.substr(ini, fim - ini);
                break;
            }
    }
    // A missing SignatureMethod, another namespace and an unclosed quote all arrive here with an
    // empty name.
    if (nome.empty())
        throw EFdkDFeException("Não foi possivel recuperar o \"Digest Algorithm\" do XML");
    for (char& c : nome) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (nome == "rsa-sha1") return TSSLDgst::dgstSHA1;
    if (nome == "rsa-sha256") return TSSLDgst::dgstSHA256;
    if (nome == "rsa-sha512") return TSSLDgst::dgstSHA512;
    throw EFdkDFeException("Digest Algorithm, \"" + nome + "\" não suportado");
}

// ----------------------------------------------------------------------- TDFeSSL

TDFeSSL::TDFeSSL()
    : FSSLCryptClass(std::make_unique<TDFeSSLCryptClass>(*this)),
      FSSLHttpClass(std::make_unique<TDFeSSLHttpClass>(*this)),
      FSSLXmlSignClass(std::make_unique<TDFeSSLXmlSignClass>(*this)) {
    // The initialisers above put a base object in each slot, so a call made before any library is
    // chosen meets an object and not a null pointer.
    ModuloPKCS11 = platform::crypto::ModuloPkcs11Padrao();
    ArquivoCA = ambiente("TOVRIN_ARQUIVO_CA");
}

TDFeSSL::~TDFeSSL() {
    // An exception leaving a destructor would end the program, so a failure to unload is dropped.
    try {
        FSSLCryptClass->DescarregarCertificado();
    } catch (...) {
    }
}

void TDFeSSL::SetSSLCryptLib(TSSLCryptLib Value) {
    // Choosing the current library again keeps the back-end and its loaded certificate.
    if (Value == FSSLCryptLib) return;
    if (Value == TSSLCryptLib::cryCapicom)
        throw EFdkDFeException(
            "Suporte a libCapicom foi desativado por compilação {$DEFINE DFE_SEM_CAPICOM}");
    // The old back-end lets go of its certificate before it is replaced. The configured source
    // stays in the facade, so the new back-end can load from it when next needed.
    FSSLCryptClass->DescarregarCertificado();
    switch (Value) {
        case TSSLCryptLib::cryOpenSSL:
            FSSLCryptClass = std::make_unique<TDFeOpenSSL>(*this);
            break;
        case TSSLCryptLib::cryWinCrypt:
            FSSLCryptClass = std::make_unique<TDFeWinCrypt>(*this);
            break;
        default:
            FSSLCryptClass = std::make_unique<TDFeSSLCryptClass>(*this);
            break;
    }
    // Set last, so an exception while creating the back-end does not record a library that is not
    // in place.
    FSSLCryptLib = Value;
}

void TDFeSSL::SetSSLHttpLib(TSSLHttpLib Value) {
    if (Value == FSSLHttpLib) return;
    // The package transport (httpIndy) falls back to the base.
    if (Value == TSSLHttpLib::httpNone || Value == TSSLHttpLib::httpIndy)
        FSSLHttpClass = std::make_unique<TDFeSSLHttpClass>(*this);
    else
        FSSLHttpClass = std::make_unique<DFeHttpCurl>(*this, Value);
    FSSLHttpLib = Value;
}

void TDFeSSL::SetSSLXmlSignLib(TSSLXmlSignLib Value) {
    if (Value == FSSLXmlSignLib) return;
    // Prepared for the refused choices, whose messages all begin with it.
    const std::string nome = std::string("Suporte a \"") + NomeSSLXmlSignLib(Value) + "\"";
    switch (Value) {
        case TSSLXmlSignLib::xsLibXml2:
            FSSLXmlSignClass = std::make_unique<TDFeSSLXmlSignLibXml2>(*this);
            break;
        case TSSLXmlSignLib::xsNone:
            FSSLXmlSignClass = std::make_unique<TDFeSSLXmlSignClass>(*this);
            break;
        case TSSLXmlSignLib::xsXmlSec:
            throw EFdkDFeException(
                nome +
                " foi desativado por compilação {$DEFINE DFE_SEM_OPENSSL} ou {$DEFINE "
                "DFE_SEM_XMLSEC}");
        case TSSLXmlSignLib::xsMsXml:
            throw EFdkDFeException(nome + " foi desativado por compilação {$DEFINE DFE_SEM_MSXML}");
        case TSSLXmlSignLib::xsMsXmlCapicom:
            throw EFdkDFeException(
                nome +
                " disponível apenas em MSWINDOWS, e sem a diretiva de compilação {$DEFINE "
                "DFE_SEM_MSXML}");
    }
    // Reached only when a signer was created; the refused choices leave by exception and keep the
    // previous signer and value.
    FSSLXmlSignLib = Value;
}

void TDFeSSL::descarregarSeLido() {
    // Unloads in every case, without asking whether a certificate was read. The setters depend on
    // it: otherwise the certificate of the former source or password would stay in use.
    FSSLCryptClass->DescarregarCertificado();
}

void TDFeSSL::SetArquivoPFX(const std::string& Value) {
    // Setting the same value again returns before anything is unloaded, so repeated configuration
    // costs no reload. The other source setters do the same.
    if (Value == FArquivoPFX) return;
    FArquivoPFX = Value;
    if (!Value.empty()) {
        // The URL is left alone on purpose of the pairing: with both set, this file is the local
        // copy of the download.
        FNumeroSerie.clear();
        FDadosPFX.clear();
    }
    descarregarSeLido();
}

void TDFeSSL::SetDadosPFX(const std::string& Value) {
    if (Value == FDadosPFX) return;
    FDadosPFX = Value;
    // An empty value just removes this source; only real data displaces the others.
    if (!Value.empty()) {
        FArquivoPFX.clear();
        // The URL goes as well, since CarregarCertificado looks at it first and would otherwise
        // pass over these bytes.
        FURLPFX.clear();
        FNumeroSerie.clear();
    }
    descarregarSeLido();
}

void TDFeSSL::SetURLPFX(const std::string& Value) {
    if (Value == FURLPFX) return;
    FURLPFX = Value;
    if (!Value.empty()) {
        // ArquivoPFX is kept here, to serve as the local copy of the download.
        FNumeroSerie.clear();
        FDadosPFX.clear();
    }
    descarregarSeLido();
}

void TDFeSSL::SetNumeroSerie(const std::string& Value) {
    // Brought to one form before comparing: "4a 3f 01" becomes "4A3F01", the upper-case form that
    // NumeroSerie has in the certificate data.
    std::string v;
    for (char c : Value)
        if (c != ' ' && c != '\t')
            v += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (v == FNumeroSerie) return;
    FNumeroSerie = v;
    if (!v.empty()) {
        FArquivoPFX.clear();
        FDadosPFX.clear();
        FURLPFX.clear();
    }
    descarregarSeLido();
}

std::string TDFeSSL::Senha() const {
    // No key means that no password was ever set, and cifrar could not work with an empty key.
    return FChaveSenha.empty() ? std::string() : cifrar(FSenha, FChaveSenha);
}

void TDFeSSL::SetSenha(const std::string& Value) {
    // The new password is masked with the current key and compared in that form; an equal one
    // keeps the loaded certificate. A different one gets a new 32-byte key below.
    if (!FChaveSenha.empty() && cifrar(Value, FChaveSenha) == FSenha) return;
    FChaveSenha.assign(32, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(FChaveSenha.data()), 32);
    FSenha = cifrar(Value, FChaveSenha);
    // The certificate in memory was opened with the former password, so it has to go.
    descarregarSeLido();
}

// Loads from the first source that is set, in the order URL, data, file, serial number. The URL
// precedes the file because both may be set, the file then being only its copy. After a load from
// a file or URL the bytes are in DadosPFX, and the next load takes that branch.
void TDFeSSL::CarregarCertificado() {
    FSSLCryptClass->DescarregarCertificado();
    FSSLCryptClass->Clear();
    if (!FURLPFX.empty())
        FSSLCryptClass->CarregarCertificadoDeURLPFX();
    else if (!FDadosPFX.empty())
        FSSLCryptClass->CarregarCertificadoDeDadosPFX();
    else if (!FArquivoPFX.empty())
        FSSLCryptClass->CarregarCertificadoDeArquivoPFX();
    else if (!FNumeroSerie.empty())
        FSSLCryptClass->CarregarCertificadoDeNumeroSerie();
    else
        throw EFdkDFeException("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
    FSSLCryptClass->LerInfoCertificadoCarregado();
    // Marked only after reading succeeded; if a step above raises, the flag stays off and the next
    // use tries again.
    FSSLCryptClass->SetCertificadoLido(true);
}

void TDFeSSL::CarregarCertificadoSeNecessario() {
    if (!CertificadoLido()) CarregarCertificado();
}

void TDFeSSL::DescarregarCertificado() {
    FSSLCryptClass->DescarregarCertificado();
}

std::string TDFeSSL::SelecionarCertificado() {
    // An empty serial number means nothing was chosen, and the current source and certificate are
    // kept.
    const std::string serie = FSSLCryptClass->SelecionarCertificado();
    if (!serie.empty()) {
        // Clears the other sources, which would come before the serial number in the load that
        // follows.
        SetNumeroSerie(serie);
        CarregarCertificado();
    }
    return serie;
}

void TDFeSSL::LerCertificadosStore() {
    FSSLCryptClass->LerCertificadosStore();
}

bool TDFeSSL::CarregarCertificadoPublico(const std::string& DadosX509Base64) {
    // The former certificate is unloaded even when the input is empty and the result is false.
    FSSLCryptClass->DescarregarCertificado();
    if (DadosX509Base64.empty()) return false;
    return FSSLCryptClass->CarregarCertificadoPublico(DadosX509Base64);
}

const platform::crypto::Certificado* TDFeSSL::CertContextWinApi() {
    // The back-end is asked only after the load, so the transport can call this without having
    // loaded anything itself.
    CarregarCertificadoSeNecessario();
    return FSSLCryptClass->GetCertContextWinApi();
}

// Each getter loads the certificate when its data has no serial number yet, and so may raise any
// loading error. The test looks at the data, not the read flag, and results are returned by value,
// so they outlive an unload.
#define TDFESSL_GETTER(tipo, nome, campo)                                                  \
    tipo TDFeSSL::nome() {                                                                 \
        if (FSSLCryptClass->DadosCertificado().NumeroSerie.empty()) CarregarCertificado(); \
        return FSSLCryptClass->DadosCertificado().campo;                                   \
    }
TDFESSL_GETTER(std::string, CertNumeroSerie, NumeroSerie)
TDFESSL_GETTER(platform::TDateTime, CertDataVenc, DataVenc)
TDFESSL_GETTER(std::string, CertSubjectName, SubjectName())
TDFESSL_GETTER(std::string, CertRazaoSocial, RazaoSocial)
TDFESSL_GETTER(std::string, CertCNPJ, CNPJ)
TDFESSL_GETTER(std::string, CertIssuerName, IssuerName())
TDFESSL_GETTER(std::string, CertCertificadora, Certificadora)
TDFESSL_GETTER(TSSLTipoCertificado, CertTipo, Tipo)
#undef TDFESSL_GETTER

void TDFeSSL::ValidarCNPJCertificado(const std::string& CNPJDocumento) {
    const std::string doc = soDigitos(CNPJDocumento);
    // Only a CNPJ has 14 digits. A CPF with 11 or an empty value ends the check without error, and
    // without loading the certificate.
    if (doc.size() != 14) return;
    const std::string cert = soDigitos(CertCNPJ());
    // A certificate issued to a person carries a CPF, for which there is no company to compare.
    if (cert.size() != 14) return;
    if (const std::string erro = platform::VerificarCNPJ(doc); !erro.empty())
        throw EFdkDFeException("Erro CNPJ Documento: " + erro);
    // The first 8 digits name the company and the next 4 the branch, so document 12345678000276
    // passes with certificate 12345678000195.
    if (doc.substr(0, 8) != cert.substr(0, 8))
        throw EFdkDFeException("O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
}

std::string TDFeSSL::hashSaida(const std::string& bytes, TSSLHashOutput modo) const {
    switch (modo) {
        case TSSLHashOutput::outHexa:
            return platform::crypto::Hexa(bytes);
        case TSSLHashOutput::outBase64:
            return platform::Base64(bytes);
        case TSSLHashOutput::outBinary:
            break;
    }
    return bytes;
}

std::string TDFeSSL::CalcHash(const std::string& BinaryString, TSSLDgst Digest,
                              TSSLHashOutput ModoSaida, bool Assina) {
    if (BinaryString.empty()) throw EFdkDFeException("Stream vazio");
    // The back-end returns raw bytes; the chosen text form is applied only here.
    return hashSaida(FSSLCryptClass->CalcHash(BinaryString, Digest, Assina), ModoSaida);
}

bool TDFeSSL::ValidarHash(const std::string& BinaryString, TSSLDgst Digest, const std::string& Hash,
                          bool Assinado) {
    if (BinaryString.empty()) throw EFdkDFeException("Stream vazio");
    if (Hash.empty()) throw EFdkDFeException("Hash vazio");
    // Hash is passed on unchanged, so hexadecimal or Base64 text is not decoded on the way.
    return FSSLCryptClass->ValidarHash(BinaryString, Digest, Hash, Assinado);
}

// Standard HMAC: the digest of the outer pad followed by the digest of the inner pad and the
// message. The result is raw bytes, with no conversion to text.
std::string TDFeSSL::CalcHMAC(const std::string& BinaryString, const std::string& AKey,
                              TSSLDgst Digest) {
    // SHA-512 works on 128-byte blocks, the others here on 64.
    const std::size_t bloco = Digest == TSSLDgst::dgstSHA512 ? 128 : 64;
    std::string chave = AKey;
    // With SHA-256 a 100-byte key is first reduced to its 32-byte digest and then filled with
    // zeros to 64. The filling must come second, because the loop below reads exactly one block.
    if (chave.size() > bloco) chave = CalcHash(chave, Digest, TSSLHashOutput::outBinary);
    chave.resize(bloco, '\0');
    std::string interno(bloco, '\0'), externo(bloco, '\0');
    for (std::size_t i = 0; i < bloco; ++i) {
        interno[i] = static_cast<char>(chave[i] ^ 0x36);
        externo[i] = static_cast<char>(chave[i] ^ 0x5C);
    }
    // Goes straight to the back-end. The text always holds at least the pad, so an empty message
    // is accepted here although CalcHash of the facade refuses one.
    const std::string h1 = FSSLCryptClass->CalcHash(interno + BinaryString, Digest, false);
    return FSSLCryptClass->CalcHash(externo + h1, Digest, false);
}

// Signs through the chosen signer and then sees that a UTF-8 XML declaration of the input is at
// the head of the result. AntesDeAssinar runs first and may supply the whole result itself.
std::string TDFeSSL::Assinar(const std::string& ConteudoXML, const std::string& docElement,
                             const std::string& infElement, const std::string& SignatureNode,
                             const std::string& SelectionNamespaces, const std::string& IdSignature,
                             const std::string& IdAttr, const std::string& IdSignatureValue) {
    std::string declaracao;
    if (ConteudoXML.compare(0, 5, "<?xml") == 0) {
        const std::size_t fim = ConteudoXML.find("?>");
        if (fim != std::string::npos) {
            std::string d = ConteudoXML.substr(0, fim + 2);
            std::string m = d;
            for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Compared in lower case, but kept as written. A declaration that does not mention
            // utf-8 is not remembered, so nothing is put back for it.
            if (m.find("utf-8") != std::string::npos) declaracao = d;
        }
    }
    if (AntesDeAssinar) {
        std::string copia = ConteudoXML;
        AntesDeAssinar(copia, docElement, IdSignature, SelectionNamespaces, SignatureNode,
                       infElement);
        // A changed copy counts as the finished document: it is returned at once, without the
        // signer and without the declaration step.
        if (copia != ConteudoXML) return copia;
    }
    std::string r =
        FSSLXmlSignClass->Assinar(ConteudoXML, docElement, infElement, SignatureNode,
                                  SelectionNamespaces, IdSignature, IdAttr, IdSignatureValue);
    if (!declaracao.empty()) {
        // Three cases: a result without declaration gets the original in front, one with a
        // different declaration has it exchanged, and an identical one is left as it is.
        if (r.compare(0, 5, "<?xml") != 0) {
            r = declaracao + r;
        } else {
            const std::size_t fim = r.find("?>");
            if (fim != std::string::npos && r.compare(0, fim + 2, declaracao) != 0)
                r = declaracao + r.substr(fim + 2);
        }
    }
    return r;
}

bool TDFeSSL::Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                      std::string& MsgErro) {
    if (ArqSchema.empty()) throw EFdkDFeException("Arquivo de Schema não especificado");
    // Checked up front, so a wrong path gives this message whichever signer is in use.
    if (!std::filesystem::exists(ArqSchema))
        throw EFdkDFeException(std::string("Arquivo ") + CRLF + ArqSchema + CRLF +
                               "Não encontrado");
    return FSSLXmlSignClass->Validar(ConteudoXML, ArqSchema, MsgErro);
}

bool TDFeSSL::VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                  const std::string& infElement, const std::string& SignatureNode,
                                  const std::string& SelectionNamespaces,
                                  const std::string& IdSignature, const std::string& IdAttr) {
    return FSSLXmlSignClass->VerificarAssinatura(ConteudoXML, MsgErro, infElement, SignatureNode,
                                                 SelectionNamespaces, IdSignature, IdAttr);
}

std::string TDFeSSL::Enviar(const std::string& ConteudoXML, const std::string& AURL,
                            const std::string& ASoapAction, const std::string& AMimeType,
                            const std::string& AAuthorizationHeader, bool AValidateReturnCode) {
    // Must come before the lock: loading from a URL calls HTTPGet, which takes the same mutex and
    // would wait for itself.
    if (UseCertificateHTTP) CarregarCertificadoSeNecessario();
    const std::string mime = AMimeType.empty() ? "application/soap+xml; charset=utf-8" : AMimeType;
    std::lock_guard<std::mutex> g(FHTTPLock);
    // Cleared so that a failure before the transfer does not show the codes of an earlier request.
    FHTTPResultCode = 0;
    FInternalErrorCode = 0;
    if (!TimeOutPorThread)
        return FSSLHttpClass->Enviar(ConteudoXML, AURL, ASoapAction, mime, AAuthorizationHeader,
                                     AValidateReturnCode);
    // The transport's own deadline ends the wait: nothing outlives this call.
    try {
        return FSSLHttpClass->Enviar(ConteudoXML, AURL, ASoapAction, mime, "", true);
    } catch (const EFdkDFeException& e) {
        // The transport stored this number before it threw. The two time-out codes get one common
        // message; other errors keep their text behind a prefix.
        if (FInternalErrorCode == platform::http::kErroTempoRequisicao ||
            FInternalErrorCode == platform::http::kErroTempoSocket)
            throw EFdkDFeException("Timeout - Não foi possível obter a resposta do servidor");
        throw EFdkDFeException(std::string("Erro na thread de envio: ") + e.what());
    }
}

std::string TDFeSSL::HTTPGet(const std::string& AURL) {
    std::lock_guard<std::mutex> g(FHTTPLock);
    // Clears the request fields left by an earlier Enviar, which uses the same transport object.
    FSSLHttpClass->Clear();
    // The final false leaves error statuses to the caller, who has to look at HTTPResultCode; the
    // certificate download does so.
    return FSSLHttpClass->Enviar("", AURL, "", "", "", false);
}

std::string TDFeSSL::HTTPPost(const std::string& ADataToSend, const std::string& AURL) {
    std::lock_guard<std::mutex> g(FHTTPLock);
    FSSLHttpClass->Clear();
    // With action and type empty, DFeHttpCurl adds neither a SOAPAction nor a Content-Type header
    // of its own.
    return FSSLHttpClass->Enviar(ADataToSend, AURL, "", "", "", false);
}

}  // namespace dfe
