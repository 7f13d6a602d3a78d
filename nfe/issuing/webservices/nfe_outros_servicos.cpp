#include "nfe/issuing/webservices/nfe_outros_servicos.h"

#include <cstdio>

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/mensagens_util.h"
#include "nfe/issuing/events/evento_nfe.h"
#include "nfe/model/fdk_nfe_exception.h"
#include "platform/util/acentos.h"
#include "platform/util/caminhos.h"
#include "platform/util/digitos.h"

namespace nfe {

using fisConversaoNFe::LayOutToServico;

namespace {

std::string Maiusculas(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

int CodigoDaUF(const std::string& UF) {
    const std::string u = Maiusculas(UF);
    for (std::size_t i = 0; i < dfe::TabelaUF.size(); ++i)
        if (dfe::TabelaUF[i] == u) return dfe::TabelaCodigoUF[i];
    return 0;
}

// A text of an answer as one folder name: every character outside
// A-Z a-z 0-9 . _ - (and a leading dot) as %XX.
std::string NomeDePastaSeguro(const std::string& texto) {
    std::string r;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(texto[i]);
        if (std::isalnum(c) || c == '_' || c == '-' || (c == '.' && i > 0)) {
            r += static_cast<char>(c);
        } else {
            char b[4];
            std::snprintf(b, sizeof b, "%%%02X", c);
            r += b;
        }
    }
    return r;
}

}  // namespace

// ---- TNFeRecibo ----

TNFeRecibo::TNFeRecibo(DonoNFe& AOwner, ListaNotasWS& ANotasFiscais)
    : TNFeRetRecepcao(AOwner, ANotasFiscais) {
    FLimparDocumentos = false;
}

void TNFeRecibo::Clear() {
    TNFeRetRecepcao::Clear();
    FPStatus = TStatusFdkNFe::stNFeRecibo;
}

bool TNFeRecibo::Executar() {
    return TNFeWebService::Executar();
}

bool TNFeRecibo::TratarResposta() {
    TNFeRetRecepcao::TratarResposta();
    return cStat == 104;
}

void TNFeRecibo::FinalizarServico() {
    TNFeWebService::FinalizarServico();
}

std::string TNFeRecibo::GerarPrefixoArquivo() {
    return TNFeWebService::GerarPrefixoArquivo();
}

// ---- TNFeConsultaCadastro ----

TNFeConsultaCadastro::TNFeConsultaCadastro(DonoNFe& AOwner) : TNFeWebService(AOwner) {}

void TNFeConsultaCadastro::SetIE(const std::string& v) {
    FIE = v;
    if (!v.empty()) FCNPJ.clear(), FCPF.clear();
}
void TNFeConsultaCadastro::SetCNPJ(const std::string& v) {
    FCNPJ = v;
    if (!v.empty()) FIE.clear(), FCPF.clear();
}
void TNFeConsultaCadastro::SetCPF(const std::string& v) {
    FCPF = v;
    if (!v.empty()) FIE.clear(), FCNPJ.clear();
}

void TNFeConsultaCadastro::Clear() {
    TNFeWebService::Clear();
    FPStatus = TStatusFdkNFe::stNFeCadastro;
    FPLayout = TLayOut::LayNfeCadastro;
    FPArqEnv = "ped-cad";
    FPArqResp = "cad";
    versao.clear();
    verAplic.clear();
    cStat = 0;
    xMotivo.clear();
    DhCons = 0;
    cUF = FPConfiguracoes.WebServices().UFCodigo();
    FRetConsCad = std::make_unique<dfe::TRetConsCad>();
}

void TNFeConsultaCadastro::InicializarServico() {
    TNFeWebService::InicializarServico();
    FOldBodyElement = FPBodyElement;
    if (Layout400() && Maiusculas(UF) == "MT") FPBodyElement = "consultaCadastro";
}

void TNFeConsultaCadastro::FinalizarServico() {
    TNFeWebService::FinalizarServico();
    if (!FOldBodyElement.empty()) FPBodyElement = FOldBodyElement;
}

void TNFeConsultaCadastro::DefinirURL() {
    if (UF.empty()) UF = FPConfiguracoes.WebServices().UF();
    LerServico(FPNFe.ModeloDF(), UF, FPConfiguracoes.WebServices().Ambiente,
               VersaoDFToDbl(FPNFe.VersaoDF()));
}

void TNFeConsultaCadastro::DefinirServicoEAction() {
    const std::string ns = NameSpaceNFe() + "/wsdl/";
    if (Layout400()) {
        if (FPServico.empty()) FPServico = ns + "CadConsultaCadastro4";
        if (FPSoapAction.empty()) FPSoapAction = FPServico + "/consultaCadastro";
    } else {
        FPServico = ns + "CadConsultaCadastro2";
        FPSoapAction = FPServico;
    }
}

void TNFeConsultaCadastro::DefinirDadosMsg() {
    dfe::TConsCad c;
    c.UF = UF;
    c.IE = FIE;
    c.CNPJ = FCNPJ;
    c.CPF = FCPF;
    c.Versao = FPVersaoServico;
    FPDadosMsg = c.GerarXML();
    if (Layout400() && Maiusculas(UF) == "MT")
        FPDadosMsg = "<nfeDadosMsg>" + FPDadosMsg + "</nfeDadosMsg>";
}

std::string TNFeConsultaCadastro::GerarUFSoap() {
    return "<cUF>" + std::to_string(CodigoDaUF(UF)) + "</cUF>";
}

bool TNFeConsultaCadastro::TratarResposta() {
    FPRetWS = ExtrairResposta(FPRetornoWS, {"consultaCadastroResult", "consultaCadastro2Result",
                                            "nfeResultMsg", "consultaCadastro4Result"});
    VerificarSemResposta();
    FRetConsCad = std::make_unique<dfe::TRetConsCad>();
    FRetConsCad->XmlRetorno = FPRetWS;
    FRetConsCad->LerXml();
    versao = FRetConsCad->versao;
    verAplic = FRetConsCad->verAplic;
    cStat = FRetConsCad->cStat;
    xMotivo = FRetConsCad->xMotivo;
    DhCons = FRetConsCad->dhCons;
    cUF = FRetConsCad->cUF;
    FPMsg = xMotivo;
    return cStat == 111 || cStat == 112;
}

// ---- TAdministrarCSCNFCe ----

TAdministrarCSCNFCe::TAdministrarCSCNFCe(DonoNFe& AOwner) : TNFeWebService(AOwner) {}

void TAdministrarCSCNFCe::Clear() {
    TNFeWebService::Clear();
    FPStatus = TStatusFdkNFe::stAdmCSCNFCe;
    FPLayout = TLayOut::LayAdministrarCSCNFCe;
    FPArqEnv = "ped-csc";
    FPArqResp = "csc";
    FRet = std::make_unique<dfe::TRetAdmCSCNFCe>();
}

void TAdministrarCSCNFCe::InicializarServico() {
    TNFeWebService::InicializarServico();
    FPHeaderElement = "nfeCabecMsg";
}

void TAdministrarCSCNFCe::DefinirServicoEAction() {
    FPServico = NameSpaceNFe() + "/wsdl/CscNFCe";
    FPSoapAction = FPServico + "/admCscNFCe";
}

void TAdministrarCSCNFCe::DefinirDadosMsg() {
    dfe::TAdmCSCNFCe c;
    c.tpAmb = FPConfiguracoes.WebServices().Ambiente;
    c.raizCNPJ = RaizCNPJ;
    c.indOP = indOP;
    c.idCsc = idCsc;
    c.codigoCsc = codigoCsc;
    c.Versao = FPVersaoServico;
    FPDadosMsg = c.GerarXML();
}

bool TAdministrarCSCNFCe::TratarResposta() {
    FPRetWS = ExtrairResposta(FPRetornoWS, {"admCscNFCeResult", "nfeResultMsg"});
    VerificarSemResposta();
    FRet = std::make_unique<dfe::TRetAdmCSCNFCe>();
    FRet->XmlRetorno = FPRetWS;
    FRet->LerXml();
    FPMsg = FRet->xMotivo;
    return FRet->cStat >= 150 && FRet->cStat <= 153;
}

std::string TAdministrarCSCNFCe::GerarMsgErro(const std::exception&) {
    return std::string("WebService Administrar CSC da NFC-e:") + CRLF +
           "- Inativo ou Inoperante tente novamente.";
}

// ---- TDistribuicaoDFe ----

TDistribuicaoDFe::TDistribuicaoDFe(DonoNFe& AOwner) : TNFeWebService(AOwner) {}

void TDistribuicaoDFe::Clear() {
    TNFeWebService::Clear();
    FPStatus = TStatusFdkNFe::stDistDFeInt;
    FPLayout = TLayOut::LayDistDFeInt;
    FPArqEnv = "con-dist-dfe";
    FPArqResp = "dist-dfe";
    FPBodyElement = "nfeDistDFeInteresse";
    FPHeaderElement.clear();
    FRet = std::make_unique<dfe::TRetDistDFeInt>(nullptr, "NFe");
    ListaArqs.clear();
}

void TDistribuicaoDFe::DefinirURL() {
    const std::string m = chNFe.size() >= 22 ? chNFe.substr(20, 2) : "";
    const TfisModeloDF modelo = m == "65"   ? TfisModeloDF::moNFCe
                                : m == "55" ? TfisModeloDF::moNFe
                                            : FPNFe.ModeloDF();
    LerServico(modelo, "AN", FPConfiguracoes.WebServices().Ambiente,
               VersaoDFToDbl(FPNFe.VersaoDF()));
}

void TDistribuicaoDFe::DefinirServicoEAction() {
    FPServico = NameSpaceNFe() + "/wsdl/NFeDistribuicaoDFe";
    FPSoapAction = FPServico + "/nfeDistDFeInteresse";
}

void TDistribuicaoDFe::DefinirDadosMsg() {
    dfe::TDistDFeInt d(FPVersaoServico, true, "chNFe", "consChNFe", "nfeDadosMsg",
                       std::string("xmlns=\"") + kNamespaceNFe + "\"");
    d.tpAmb = FPConfiguracoes.WebServices().Ambiente;
    d.cUFAutor = cUFAutor;
    d.CNPJCPF = CNPJCPF;
    d.ultNSU = platform::Aparar(ultNSU);
    d.NSU = platform::Aparar(NSU);
    d.Chave = platform::Aparar(chNFe);
    FPDadosMsg = d.GerarXML();
}

bool TDistribuicaoDFe::TratarResposta() {
    FPRetWS = ExtrairResposta(FPRetornoWS, {"nfeDistDFeInteresseResult", "nfeResultMsg"});
    VerificarSemResposta();
    FRet = std::make_unique<dfe::TRetDistDFeInt>(nullptr, "NFe");
    FRet->XML = FPRetWS;
    FRet->LerXml();
    auto& arq = FPConfiguracoes.Arquivos();
    for (auto& doc : FRet->docZip) {
        if (doc.XML.empty()) continue;
        // Names and folders from the answer use checked characters only.
        std::string chave = platform::SomenteNumeros(doc.chDFe);
        if (chave.empty() && doc.schema == dfe::TSchemaDFe::schprocNFe) {
            // An indented document may hide its Id from the reader: take it from the text.
            const auto p = doc.XML.find("Id=\"NFe");
            const std::string id = p == std::string::npos ? "" : doc.XML.substr(p + 7, 44);
            if (id.size() == 44 && platform::SomenteNumeros(id) == id) chave = id;
        }
        std::string nome;
        bool evento = false;
        switch (doc.schema) {
            case dfe::TSchemaDFe::schresNFe:
                nome = chave + "-resNFe.xml";
                break;
            case dfe::TSchemaDFe::schresEvento:
                nome = platform::SomenteNumeros(
                           doc.tpEvento + chave +
                           platform::PreencherEsquerda(std::to_string(doc.nSeqEvento), 2)) +
                       "-resEventoNFe.xml";
                evento = true;
                break;
            case dfe::TSchemaDFe::schprocNFe:
                nome = chave + "-nfe.xml";
                break;
            case dfe::TSchemaDFe::schprocEventoNFe:
                nome = platform::SomenteNumeros(doc.Id) + "-procEventoNFe.xml";
                evento = true;
                break;
            default:
                break;
        }
        if (nome.empty() || nome[0] == '-') continue;
        const platform::TDateTime data = FPNFe.EmissaoPathNFe()
                                             ? (doc.dhEmi != 0      ? doc.dhEmi
                                                : doc.dhEvento != 0 ? doc.dhEvento
                                                                    : platform::Now())
                                             : platform::Now();
        const std::string cnpj =
            platform::DocumentoValidoParaCaminho(doc.CNPJCPF) ? doc.CNPJCPF : "";
        const std::string ie = platform::SomenteNumeros(doc.IE);
        const std::string xNome = NomeDePastaSeguro(doc.xNome);
        bool ok = false;
        const TFdkTipoEvento tipo = StrToTpEventoNFe(ok, doc.tpEvento);
        std::string pasta = evento ? arq.GetPathDownloadEvento(tipo, xNome, cnpj, ie, data)
                                   : arq.GetPathDownload(xNome, cnpj, ie, data);
        if (!pasta.empty() && pasta.back() != '/') pasta += '/';
        doc.NomeArq = pasta + nome;
        NomeArq = doc.NomeArq;
        ListaArqs.push_back(doc.NomeArq);
        if (arq.Salvar && (!evento || FPNFe.SalvarEvento()))
            FPDFeOwner.Gravar(nome, doc.XML, pasta);
    }
    FPMsg = FRet->xMotivo;
    return FRet->cStat == 137 || FRet->cStat == 138;
}

std::string TDistribuicaoDFe::GerarMsgErro(const std::exception&) {
    return std::string("WebService Distribuição de DFe:") + CRLF +
           "- Inativo ou Inoperante tente novamente.";
}

// ---- TNFeEnvioWebService ----

TNFeEnvioWebService::TNFeEnvioWebService(DonoNFe& AOwner)
    : EnvioWebServiceComum<TNFeWebService>(AOwner) {
    FPStatus = TStatusFdkNFe::stEnvioWebService;
}

}  // namespace nfe
