/*
 * Holds what the NF-e web services share: finding the service address, taking the result out of a
 * SOAP answer, and helpers for dates, file names and XML fragments. InicializarServico saves the
 * SSL type and header, LerServico fills URL, service, action and version from the parameters, and
 * FinalizarServico puts the saved values back. Derived services set FPLayout before LerServico and
 * afterwards supply names it left empty. Documents count as confirmed by the status stored in
 * their procNFe.
 */
#include "nfe/issuing/webservices/nfe_web_service.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/dist_dfe_int.h"
#include "dfe/fdk_xml_document.h"
#include "dfe/mensagens_util.h"
#include "nfe/model/fdk_nfe_exception.h"
#include "platform/util/caminhos.h"
#include "platform/util/formatos.h"

namespace nfe {

using fisConversaoNFe::LayOutToSchema;
using fisConversaoNFe::LayOutToServico;

namespace {

std::string Minusculas(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Aparar(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    const auto b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Depth first, a node before its children, so the outermost match of a branch is returned. nome
// must already be in lower case; the namespace prefix plays no part because LocalName is compared.
const dfe::TFdkXmlNode* Procurar(const dfe::TFdkXmlNode* no, const std::string& nome) {
    if (!no) return nullptr;
    if (Minusculas(no->LocalName()) == nome) return no;
    for (std::size_t i = 0; i < no->Childrens().Count(); ++i)
        if (const auto* r = Procurar(no->Childrens().Items(i), nome)) return r;
    return nullptr;
}

}  // namespace

// NFe() is not const, hence the cast; the document is only read. A denied document is not
// confirmed.
bool NotaFiscalWS::Confirmada() const {
    const int c = const_cast<NotaFiscalWS*>(this)->NFe().procNFe.cStat;
    return c == 100 || c == 150;
}

std::string NotaFiscalWS::Msg() const {
    return const_cast<NotaFiscalWS*>(this)->NFe().procNFe.xMotivo;
}

std::string DonoNFe::GetPathNFe(platform::TDateTime Data, const std::string& CNPJ,
                                const std::string& IE, int Modelo) {
    return DFe().Configuracoes().Arquivos().GetPath("", Modelo == 65 ? "NFCe" : "NFe", CNPJ, IE,
                                                    Data, Modelo == 65 ? "NFCe" : "NFe");
}

// The date goes in as 0 and the IE as empty text, since this path depends on neither.
std::string DonoNFe::GetPathInu(const std::string& CNPJ, const std::string& ModeloDescr) {
    return DFe().Configuracoes().Arquivos().GetPath("", "Inu", CNPJ, "", 0, ModeloDescr);
}

std::string DonoNFe::GetPathEvento(TFdkTipoEvento, const std::string& CNPJ, const std::string& IE,
                                   platform::TDateTime Data) {
    return DFe().Configuracoes().Arquivos().GetPath("", "Evento", CNPJ, IE, Data, "");
}

// The folder and the name are joined with no separator between them. Version 4 gives a name ending
// in "_v4.00.xsd".
std::string DonoNFe::GerarNomeArqSchema(TLayOut ALayOut, double AVersao) {
    return DFe().Configuracoes().Arquivos().PathSchemas() +
           SchemaNFeToStr(LayOutToSchema(ALayOut)) + "_v" + VersaoServicoTexto(AVersao) + ".xsd";
}

std::string DonoNFe::GerarNomeArqSchemaEvento(TSchemaNFe ASchema, double AVersao) {
    return DFe().Configuracoes().Arquivos().PathSchemas() + SchemaEventoToStr(ASchema) + "_v" +
           VersaoServicoTexto(AVersao) + ".xsd";
}

// A zero date means "not informed" and shows as empty text instead of the calendar's starting day.
std::string DataLog(platform::TDateTime dt) {
    return dt == 0 ? "" : platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", dt);
}

std::string CompactarGZip(const std::string& dados) {
    auto saida = dfe::CompactarGZip(dados, Z_BEST_COMPRESSION);
    if (!saida) throw EFdkNFeException("Falha ao compactar o lote");
    return std::move(*saida);
}

std::string VersaoServicoTexto(double versao) {
    return platform::FormatarDecimal(versao, 2, '.');
}

// The order of nomes is the priority: the whole tree is searched for the first name before the
// second is tried. An answer that cannot be read and one without these elements both give empty
// text.
std::string ExtrairResposta(const std::string& resposta, std::initializer_list<const char*> nomes) {
    auto doc = dfe::LerDocumentoResposta(resposta);
    if (!doc) return "";
    for (const char* nome : nomes)
        if (const auto* no = Procurar(doc->Root(), Minusculas(nome))) return Aparar(no->InnerXml());
    return "";
}

// Takes the clock time as written and ignores an offset behind it: "T11:27:13-03:00" stays
// 11:27:13. Fewer than six fields or an impossible date such as day 31 of February gives 0, which
// DataLog shows as empty.
platform::TDateTime DataHoraTexto(const std::string& texto) {
    int a = 0, me = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(texto.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &a, &me, &d, &h, &mi, &s) != 6)
        return 0;
    platform::TDateTime dt = 0;
    return platform::TryEncodeDateTime(a, me, d, h, mi, s, 0, dt) ? dt : 0;
}

// Counts the bytes that begin a character and skips continuation bytes (10xxxxxx): "ção" has 5
// bytes and counts 3.
std::size_t ComprimentoUtf8(const std::string& texto) {
    return static_cast<std::size_t>(std::count_if(texto.begin(), texto.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Letters and digits only, up to 64 bytes, so separators and dots cannot get into a path. Empty
// text passes.
std::string PrefixoArquivoSeguro(const std::string& valor, const char* oque) {
    const bool ok =
        valor.size() <= 64 && std::all_of(valor.begin(), valor.end(),
                                          [](unsigned char c) { return std::isalnum(c) != 0; });
    if (!ok)
        throw EFdkNFeException(std::string(oque) + " inválido para nome de arquivo: \"" + valor +
                               "\"");
    return valor;
}

// Returns the first element with this tag, from its opening to the next closing tag, or empty text
// if either is absent.
std::string ElementoInteiro(const std::string& xml, const std::string& tag) {
    std::size_t a = 0;
    for (;;) {
        a = xml.find("<" + tag, a);
        if (a == std::string::npos) return "";
        // The character after the name tells the tag from a longer one: searching for "NFe" skips
        // "<NFeX>" and goes on one position further.
        const char c = a + tag.size() + 1 < xml.size() ? xml[a + tag.size() + 1] : '\0';
        if (c == ' ' || c == '>' || c == '/') break;
        ++a;
    }
    const std::string fecha = "</" + tag + ">";
    const auto b = xml.find(fecha, a);
    if (b == std::string::npos) return "";
    return xml.substr(a, b + fecha.size() - a);
}

TNFeWebService::TNFeWebService(DonoNFe& AOwner) : dfe::TDFeWebService(AOwner.DFe()), FPNFe(AOwner) {
    FPLayout = TLayOut::LayNfeStatusServico;
}

void TNFeWebService::Clear() {
    dfe::TDFeWebService::Clear();
    FPStatus = TStatusFdkNFe::stIdle;
    // The pointer is tested because Clear can run while no SSL object exists.
    if (auto* ssl = FPDFeOwner.SSLPtr()) ssl->UseCertificateHTTP = true;
}

void TNFeWebService::InicializarServico() {
    dfe::TDFeWebService::InicializarServico();
    // Saved before the header is cleared below, because FinalizarServico restores from these two
    // fields.
    FOldSSLType = FPDFeOwner.SSL().SSLType;
    FOldHeaderElement = FPHeaderElement;
    if (Layout400()) FPHeaderElement.clear();
    FPNFe.SetStatus(FPStatus);
}

void TNFeWebService::DefinirURL() {
    auto& ws = FPConfiguracoes.WebServices();
    LerServico(FPNFe.ModeloDF(), ws.UF(), ws.Ambiente, VersaoDFToDbl(FPNFe.VersaoDF()));
}

void TNFeWebService::LerServico(TfisModeloDF modelo, const std::string& lugar, TFdkTipoAmbiente amb,
                                double versao) {
    // Emptied first so that nothing remains from an earlier service; derived classes take an empty
    // FPServico or FPSoapAction as the sign to use their default.
    FPVersaoServico.clear();
    FPURL.clear();
    FPServico.clear();
    FPSoapAction.clear();
    FPDFeOwner.LerServicoDeParams(ModeloDFToPrefixo(modelo), lugar, amb, LayOutToServico(FPLayout),
                                  versao, FPURL, FPServico, FPSoapAction);
    // The version text comes from the version asked for, with two decimals: 3.1 becomes "3.10".
    FPVersaoServico = VersaoServicoTexto(versao);
}

// The two SVC forms of emission replace the state by the contingency service's own section; the
// others keep the state.
std::string TNFeWebService::LugarContingencia(const std::string& UF) const {
    switch (FPConfiguracoes.Geral().FormaEmissao) {
        case TFdkTipoEmissao::teSVCAN:
            return "SVC-AN";
        case TFdkTipoEmissao::teSVCRS:
            return "SVC-RS";
        default:
            return UF;
    }
}

void TNFeWebService::FinalizarServico() {
    FPDFeOwner.SSL().SSLType = FOldSSLType;
    FPHeaderElement = FOldHeaderElement;
    FPNFe.SetStatus(TStatusFdkNFe::stIdle);
}

std::string TNFeWebService::GerarVersaoDadosSoap() {
    // Looks the version up only when LerServico has not set it, and keeps it for later calls.
    if (FPVersaoServico.empty()) {
        auto& ws = FPConfiguracoes.WebServices();
        FPVersaoServico = VersaoServicoTexto(FPDFeOwner.LerVersaoDeParams(
            ModeloDFToPrefixo(FPNFe.ModeloDF()), ws.UF(), ws.Ambiente, LayOutToServico(FPLayout),
            VersaoDFToDbl(FPNFe.VersaoDF())));
    }
    return "<versaoDados>" + FPVersaoServico + "</versaoDados>";
}

void TNFeWebService::ErroNFe(const std::string& msg) const {
    throw EFdkNFeException(msg);
}

}  // namespace nfe
