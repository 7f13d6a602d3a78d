// The MDF-e services that the send does not drive: the receipt query on its
// own, the distribution of documents of interest and the generic sender.
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/mensagens_util.h"
#include "mdfe/issuing/component/manifestos.h"
#include "mdfe/issuing/webservices/resposta_mdfe.h"
#include "mdfe/issuing/webservices/web_services.h"
#include "platform/util/caminhos.h"
#include "platform/util/data_hora.h"
#include "platform/util/digitos.h"
#include "platform/util/formatos.h"

namespace mdfe {

using namespace resposta;

// ---------------------------------------------------------------- receipt

TMDFeRecibo::TMDFeRecibo(TFdkMDFe& AOwner, TManifestos& AManifestos)
    : TMDFeWebService(AOwner), FManifestos(AManifestos) {
    Clear();
}

// Leaves Recibo alone, so a receipt number set by the caller is still there when the request is
// built.
void TMDFeRecibo::Clear() {
    TMDFeWebService::Clear();
    FPStatus = TStatusFdkMDFe::stMDFeRecibo;
    FPLayout = TLayOutMDFe::LayMDFeRetRecepcao;
    FPArqEnv = "ped-rec";
    FPArqResp = "pro-rec";
    versao.clear();
    verAplic.clear();
    xMotivo.clear();
    xMsg.clear();
    cStat = cUF = cMsg = 0;
    TpAmb = Conf().WebServices().Ambiente;
    // A fresh, empty result replaces the previous one, so nothing from an earlier batch survives
    // and the pointer is not null before the first answer.
    MDFeRetorno = std::make_unique<dfe::TRetConsReciDFe>("MDFe");
}

void TMDFeRecibo::DefinirURL() {
    FPLayout = TLayOutMDFe::LayMDFeRetRecepcao;
    DefinirURLDaLista(FVersaoDF);
}

void TMDFeRecibo::DefinirServicoEAction() {
    DefinirServico("MDFeRetRecepcao", "/mdfeRetRecepcao");
}

void TMDFeRecibo::DefinirDadosMsg() {
    FPDadosMsg = PedidoRecibo(TpAmb, platform::Aparar(Recibo));
}

// True means only that the batch was processed (104). Each manifest has its own cStat inside
// MDFeRetorno->ProtDFe, such as 100, and must be checked there. Other codes give false, as 106
// does for an unknown receipt.
bool TMDFeRecibo::TratarResposta() {
    MDFeRetorno = LerResultadoLote();
    // Must come before FPMsg is set and cStat is tested, since both are read from this object's
    // own fields and not from MDFeRetorno.
    CopiarCabecalhoLote(*MDFeRetorno, *this);
    FPMsg = xMotivo;
    return cStat == 104;
}

std::string TMDFeRecibo::GerarMsgLog() {
    return "Versão Layout: " + versao + " \r\nAmbiente: " + dfe::TpAmbToStr(TpAmb) +
           " \r\nVersão Aplicativo: " + verAplic + " \r\nRecibo: " + Recibo +
           " \r\nStatus Código: " + std::to_string(cStat) + " \r\nStatus Descrição: " + xMotivo +
           " \r\nUF: " + dfe::CUFtoUF(cUF) + " \r\n";
}

// ---------------------------------------------------------------- distribution

TDistribuicaoDFe::TDistribuicaoDFe(TFdkMDFe& AOwner) : TMDFeWebService(AOwner) {
    Clear();
}

void TDistribuicaoDFe::Clear() {
    TMDFeWebService::Clear();
    FPStatus = TStatusFdkMDFe::stMDFeDistDFeInt;
    FPLayout = TLayOutMDFe::LayMDFeDistDFeInt;
    FPArqEnv = "con-dist-dfe";
    FPArqResp = "dist-dfe";
    FRet = std::make_unique<dfe::TRetDistDFeInt>(nullptr, "MDFe");
    NomeArq.clear();
    ListaArqs.clear();
}

void TDistribuicaoDFe::DefinirURL() {
    FPLayout = TLayOutMDFe::LayMDFeDistDFeInt;
    TMDFeWebService::DefinirURL();
}

void TDistribuicaoDFe::DefinirServicoEAction() {
    DefinirServico("MDFeDistribuicaoDFe", "/mdfeDistDFeInteresse");
}

void TDistribuicaoDFe::DefinirDadosMsg() {
    // CNPJCPF, ultNSU, NSU and chMDFe all go in as the caller left them; the choice between the
    // kinds of query is made in GerarXML. An ultNSU of "0" goes out as fifteen zeros inside
    // distNSU.
    dfe::TDistDFeInt d(FPVersaoServico, false, "chMDFe", "consChMDFe", "",
                       std::string("xmlns=\"") + kNamespaceMDFe + "\"");
    d.tpAmb = Conf().WebServices().Ambiente;
    d.CNPJCPF = CNPJCPF;
    d.ultNSU = platform::Aparar(ultNSU);
    d.NSU = platform::Aparar(NSU);
    d.Chave = platform::Aparar(chMDFe);
    FPDadosMsg = d.GerarXML();
}

// Besides reading the answer, works out a file name and folder for each document and saves it when
// the configuration asks. NomeArq and ListaArqs are filled here but emptied only in Clear, which
// therefore has to run between queries.
bool TDistribuicaoDFe::TratarResposta() {
    FPRetWS = ExtrairResposta(FPRetornoWS, {"mdfeDistDFeInteresseResult"});
    VerificarSemResposta();
    FRet = std::make_unique<dfe::TRetDistDFeInt>(nullptr, "MDFe");
    FRet->XML = FPRetWS;
    // An unreadable answer stops here, before any file is written, and the exception carries the
    // raw text.
    if (!FRet->LerXml()) throw EFdkMDFeException("Resposta da autoridade ilegível:\r\n" + FPRetWS);
    TArquivosConfMDFe& arq = Conf().Arquivos();
    for (auto& doc : FRet->docZip) {
        if (doc.XML.empty()) continue;
        // Names and folders come from the answer: checked characters only.
        std::string nome;
        bool evento = false;
        // Schemas other than these two leave nome empty; such documents stay in docZip but get no
        // path and no file.
        if (doc.schema == dfe::TSchemaDFe::schprocMDFe) {
            const std::string chave = platform::SomenteNumeros(doc.chDFe);
            // An access key has exactly 44 digits; any other length leaves nome empty and the
            // document is skipped.
            if (chave.size() == 44) nome = chave + "-mdfe.xml";
        } else if (doc.schema == dfe::TSchemaDFe::schprocEventoMDFe) {
            const std::string id = platform::SomenteNumeros(doc.Id);
            // Only the digits of the Id are kept: event type, key and sequence, as in 110112 + key
            // + 01.
            if (!id.empty()) nome = id + "-procEventoMDFe.xml";
            evento = true;
        }
        if (nome.empty()) continue;
        // With EmissaoPathMDFe the folder follows the document's own date; a dhEmi of zero counts
        // as absent and dhEvento is used. Otherwise the current time decides.
        const platform::TDateTime data =
            arq.EmissaoPathMDFe ? (doc.dhEmi != 0 ? doc.dhEmi : doc.dhEvento) : platform::Now();
        // A document number that fails the check becomes empty, and the folder is then built
        // without it.
        const std::string cnpj =
            platform::DocumentoValidoParaCaminho(doc.CNPJCPF) ? doc.CNPJCPF : "";
        const std::string ie = platform::SomenteNumeros(doc.IE);
        const std::string xNome = platform::IdSeguroParaCaminho(doc.xNome);
        std::string pasta;
        if (evento) {
            bool ok = false;
            const dfe::TFdkTipoEvento tipo = StrToTpEventoMDFe(ok, doc.tpEvento);
            pasta = arq.GetPathDownloadEvento(tipo, xNome, cnpj, ie, data);
        } else {
            pasta = arq.GetPathDownload(xNome, cnpj, ie, data);
        }
        // An empty folder stays empty; adding the slash would turn a relative name into one at the
        // root.
        if (!pasta.empty() && pasta.back() != '/') pasta += '/';
        // The full path is recorded even when nothing is saved. NomeArq ends up with the last
        // document's path, while ListaArqs keeps bare names.
        doc.NomeArq = pasta + nome;
        NomeArq = doc.NomeArq;
        ListaArqs.push_back(nome);
        // Manifests need only Salvar; events need both Salvar and SalvarEvento.
        if (arq.Salvar && (!evento || arq.SalvarEvento)) FPDFeOwner.Gravar(nome, doc.XML, pasta);
    }
    FPMsg = FRet->xMotivo;
    // 138 brings documents and 137 says there are none after the given NSU; both are successful
    // queries.
    return FRet->cStat == 137 || FRet->cStat == 138;
}

std::string TDistribuicaoDFe::GerarMsgLog() {
    return "Versão Layout: " + FRet->versao + " \r\nAmbiente: " + dfe::TpAmbToStr(FRet->tpAmb) +
           " \r\nVersão Aplicativo: " + FRet->verAplic +
           " \r\nStatus Código: " + std::to_string(FRet->cStat) +
           " \r\nStatus Descrição: " + FRet->xMotivo + " \r\nResposta: " + DataLog(FRet->dhResp) +
           " \r\nÚltimo NSU: " + FRet->ultNSU + " \r\nMáximo NSU: " + FRet->maxNSU + " \r\n";
}

std::string TDistribuicaoDFe::GerarMsgErro(const std::exception&) {
    return "WebService Distribuição de DFe:\r\n- Inativo ou Inoperante tente novamente.";
}

// ---------------------------------------------------------------- generic sender

TMDFeEnvioWebService::TMDFeEnvioWebService(TFdkMDFe& AOwner) : TMDFeWebService(AOwner) {
    Clear();
    FPStatus = TStatusFdkMDFe::stMDFeEnvioWebService;
}

// URLEnvio, SoapActionEnvio and XMLEnvio are the caller's input and are not reset here.
void TMDFeEnvioWebService::Clear() {
    TMDFeWebService::Clear();
    // No exchange files.
    FPArqEnv.clear();
    FPArqResp.clear();
    FVersao.clear();
}

void TMDFeEnvioWebService::DefinirURL() {
    FPURL = URLEnvio;
}

void TMDFeEnvioWebService::DefinirServicoEAction() {
    // The caller's action names the service as well.
    FPSoapAction = SoapActionEnvio;
    FPServico = SoapActionEnvio;
}

void TMDFeEnvioWebService::DefinirDadosMsg() {
    // Parsed only to read versao from the root element, for example 3.00. XML that cannot be
    // parsed gives an empty version, and the text is sent unchanged either way.
    auto doc = dfe::LerDocumentoResposta(XMLEnvio);
    FVersao = doc ? dfe::AtributoNo(doc->Root(), "versao") : "";
    FPDadosMsg = XMLEnvio;
}

// No status code is examined: true means an answer came back, not that the authority accepted the
// request. The caller has to read RetWS.
bool TMDFeEnvioWebService::TratarResposta() {
    FPRetWS = ExtrairResposta(FPRetornoWS, {"Body"});
    VerificarSemResposta();
    return true;
}

std::string TMDFeEnvioWebService::GerarVersaoDadosSoap() {
    // Relies on DefinirDadosMsg having run first, since that is where FVersao is filled.
    return "<versaoDados>" + FVersao + "</versaoDados>";
}

std::string TMDFeEnvioWebService::GerarMsgErro(const std::exception&) {
    return "WebService: " + FPServico + "\r\n- Inativo ou Inoperante tente novamente.";
}

}  // namespace mdfe
