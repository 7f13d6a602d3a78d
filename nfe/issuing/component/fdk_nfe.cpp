/*
 * Sends loaded documents and events to the tax authority through a replaceable set of services,
 * and gives the linked DANFE what it prints. Callers fill the document list or the event request
 * first; Enviar and EnviarEvento then check the batch size and the presence of a service set
 * before handing over. The services are built on this component, so a batch stays here as shared
 * state and only its number and flags are passed. The DANFE reads the same lists and the
 * configuration through the const methods at the end.
 */
#include "nfe/issuing/component/fdk_nfe.h"

#include "dfe/conversao_dfe_antigo.h"
#include "nfe/issuing/component/notas_fiscais.h"
#include "nfe/issuing/component/servicos_sefaz_nfe.h"
#include "nfe/issuing/events/evento_danfe.h"
#include "nfe/model/nfe_xml_writer.h"
#include "platform/util/acentos.h"
#include "platform/util/digitos.h"
#include "platform/util/formatos.h"

namespace nfe {

using dfe::TFdkTipoAmbiente;

TFdkNFe::TFdkNFe()
    : dfe::TFdkDFe([](dfe::TFdkDFe& d) { return std::make_unique<TConfiguracoesNFe>(&d); }) {
    // The base built the facade before this class existed.
    SSL().NameSpaceURI = GetNameSpaceURI();
    FNotasFiscais = std::make_unique<TNotasFiscais>(static_cast<dfe::TFdkDFe*>(this));
    FCartaCorrecao = std::make_unique<TCartaCorrecao>();
    FEventoNFe = std::make_unique<TEventoNFe>();
    FInutNFe = std::make_unique<dfe::TinutNFe>();
    // Created last because it receives the whole component: the lists and requests it may reach
    // already exist by then.
    FWebServices = std::make_unique<ServicosSefazNFe>(*this);
}

TFdkNFe::~TFdkNFe() {
    // Freed in the order of creation; the DANFE link goes with the base.
    FNotasFiscais.reset();
    // The explicit resets matter: left to the members' own destructors, the order would be the
    // reverse of their declaration, with the services going first.
    FCartaCorrecao.reset();
    FEventoNFe.reset();
    FInutNFe.reset();
    FWebServices.reset();
}

// Takes ownership and destroys the previous set, so a pointer kept from WebServices() dangles
// afterwards. Null is accepted and leaves the component without services.
void TFdkNFe::SetWebServices(std::unique_ptr<WebServicesNFe> AValue) {
    FWebServices = std::move(AValue);
}

void TFdkNFe::SetStatus(TStatusFdkNFe AValue) {
    if (AValue == FStatus) return;
    // Stored before the callback runs, so a handler that reads Status() sees the new value.
    // Setting the current status again notifies nobody.
    FStatus = AValue;
    if (OnStatusChange) OnStatusChange();
}

// Goes from service name to layout to schema. An unknown service gives an empty text, which
// GerarNomeArqSchema takes as "no schema".
std::string TFdkNFe::NomeServicoToNomeSchema(const std::string& NomeServico) {
    bool ok = false;
    const TLayOut layout = fisConversaoNFe::ServicoToLayOut(ok, NomeServico);
    return ok ? SchemaNFeToStr(fisConversaoNFe::LayOutToSchema(layout)) : std::string();
}

std::string TFdkNFe::GetNomeModeloDFe() {
    return ModeloDFToPrefixo(Configuracoes().Geral().ModeloDF());
}

std::string TFdkNFe::GetNameSpaceURI() {
    return kNamespaceNFe;
}

void TFdkNFe::EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                          const std::string& sMensagem, const std::vector<std::string>& sCC,
                          const std::vector<std::string>& Anexos, const std::string& ArquivoNFe,
                          const std::string& NomeArq, const std::vector<std::string>& sReplyTo,
                          const std::vector<std::string>& sBCC) {
    SetStatus(TStatusFdkNFe::stNFeEmail);
    try {
        dfe::TFdkDFe::EnviarEmail(sPara, sAssunto, sMensagem, sCC, Anexos, ArquivoNFe, NomeArq,
                                  sReplyTo, sBCC);
    } catch (...) {
        // The status returns to idle on failure too, otherwise the component would stay marked as
        // sending mail; the exception still reaches the caller.
        SetStatus(TStatusFdkNFe::stIdle);
        throw;
    }
    SetStatus(TStatusFdkNFe::stIdle);
}

bool TFdkNFe::CstatConfirmada(int AValue) {
    return AValue == 100 || AValue == 150;
}
bool TFdkNFe::CstatProcessado(int AValue) {
    return AValue == 100 || AValue == 150;
}
// Shares no code with CstatConfirmada, so one status is never both confirmed and cancelled.
bool TFdkNFe::CstatCancelada(int AValue) {
    return AValue == 101 || AValue == 135 || AValue == 151 || AValue == 155;
}

// An NFC-e in version 3.10 depends on the state: code 13 gives false, any other true. Everything
// else depends on the version alone, so an NF-e 3.10 with code 13 gives true. The comparison
// relies on TfisVersaoDF being declared in ascending order.
bool TFdkNFe::EhAutorizacao(TfisVersaoDF AVersao, TfisModeloDF AModelo, int AUFCodigo) {
    if (AModelo == TfisModeloDF::moNFCe && AVersao == TfisVersaoDF::ve310) return AUFCodigo != 13;
    return AVersao >= TfisVersaoDF::ve310;
}

std::string TFdkNFe::GerarNomeArqSchema(TLayOut layOut, double VersaoServico) {
    const std::string nome = NomeServicoToNomeSchema(fisConversaoNFe::LayOutToServico(layOut));
    if (nome.empty()) return "";
    std::string arq;
    AchaArquivoSchema(nome, VersaoServico, arq);
    return arq;
}

// Builds the path by text alone, without looking for the file. With folder "schemas" and version
// 1.0 the result is "schemas/", the event's schema name, then "_v1.00.xsd"; the EPEC schema also
// carries the model prefix before "_v". Version 0 gives an empty text.
std::string TFdkNFe::GerarNomeArqSchemaEvento(TSchemaNFe ASchemaEventoNFe, double VersaoServico) {
    if (VersaoServico == 0) return "";
    std::string pasta = Configuracoes().Arquivos().PathSchemas();
    if (!pasta.empty() && pasta.back() != '/') pasta += '/';
    return pasta + SchemaEventoToStr(ASchemaEventoNFe) +
           (ASchemaEventoNFe == TSchemaNFe::schEnvEPEC ? GetNomeModeloDFe() : "") + "_v" +
           platform::FormatarDecimal(VersaoServico, 2, '.') + ".xsd";
}

// Looks up by the configured UF whatever the emission form, whereas LerServicoDeParams changes
// section for the SVC contingencies.
std::string TFdkNFe::LerVersaoDeParams(TLayOut LayOutServico) {
    const auto& conf = Configuracoes();
    const double v = dfe::TFdkDFe::LerVersaoDeParams(
        GetNomeModeloDFe(), conf.WebServices().UF(), conf.WebServices().Ambiente,
        fisConversaoNFe::LayOutToServico(LayOutServico), VersaoDFToDbl(conf.Geral().VersaoDF()));
    return platform::FormatarDecimal(v, 2, '.');
}

void TFdkNFe::LerServicoDeParams(TLayOut LayOutServico, double& Versao, std::string& URL,
                                 std::string& Servico, std::string& SoapAction) {
    const auto& conf = Configuracoes();
    std::string sessao = conf.WebServices().UF();
    if (conf.Geral().FormaEmissao == dfe::TFdkTipoEmissao::teSVCAN)
        sessao = "SVC-AN";
    else if (conf.Geral().FormaEmissao == dfe::TFdkTipoEmissao::teSVCRS)
        sessao = "SVC-RS";
    // Versao is overwritten with the configured version before the lookup, so the value the caller
    // passes in has no effect.
    Versao = VersaoDFToDbl(conf.Geral().VersaoDF());
    URL.clear();
    Servico.clear();
    SoapAction.clear();
    dfe::TFdkDFe::LerServicoDeParams(GetNomeModeloDFe(), sessao, conf.WebServices().Ambiente,
                                     fisConversaoNFe::LayOutToServico(LayOutServico), Versao, URL,
                                     Servico, SoapAction);
}

bool TFdkNFe::Enviar(int64_t ALote, bool Imprimir, bool Sincrono, bool Zipado) {
    return Enviar(std::to_string(ALote), Imprimir, Sincrono, Zipado);
}

bool TFdkNFe::Enviar(const std::string& ALote, bool Imprimir, bool Sincrono, bool Zipado) {
    // Runs before the checks, so even a refused batch clears the results of the previous sending.
    // A missing service set is only reported further down, after the count checks.
    if (FWebServices) FWebServices->LimparEnvio();
    const int n = FNotasFiscais->Count();
    if (n <= 0) {
        GerarException("ERRO: Nenhuma NF-e adicionada ao Lote");
        return false;
    }
    // Exactly 50 documents pass; 51 are refused with the count in the message.
    if (n > 50) {
        GerarException(
            "ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: " +
            std::to_string(n));
        return false;
    }
    if (!FWebServices) {
        GerarException("Serviços da SEFAZ não associados ao componente.");
        return false;
    }
    const bool resultado = FWebServices->Envia(ALote, Sincrono, Zipado);
    // Printing looks at each document, not at the overall result: when Envia returns false, those
    // already confirmed are still printed. With no DANFE linked, Imprimir is ignored.
    if (Imprimir && DANFE()) {
        for (int i = 0; i < FNotasFiscais->Count(); ++i)
            if (FNotasFiscais->Items(i).Confirmada()) FNotasFiscais->Items(i).Imprimir();
    }
    return resultado;
}

// Default for service sets that do not offer this operation: it fails with a message, which
// TFdkNFe::AdministrarCSC passes to GerarException.
bool WebServicesNFe::AdministrarCSC(const std::string&, dfe::TfisIndOperacao, int,
                                    const std::string&, std::string& Msg) {
    Msg = "Administração do CSC não disponível nestes serviços.";
    return false;
}

bool WebServicesNFe::DistribuicaoDFe(int, const std::string&, const std::string&,
                                     const std::string&, const std::string&, std::string& Msg) {
    Msg = "Distribuição de DF-e não disponível nestes serviços.";
    return false;
}

bool TFdkNFe::AdministrarCSC(const std::string& ARaizCNPJ, dfe::TfisIndOperacao AIndOP, int AIdCSC,
                             const std::string& ACodigoCSC) {
    if (!FWebServices) {
        GerarException("Serviços da SEFAZ não associados ao componente.");
        return false;
    }
    std::string msg;
    if (!FWebServices->AdministrarCSC(ARaizCNPJ, AIndOP, AIdCSC, ACodigoCSC, msg)) {
        GerarException(msg);
        return false;
    }
    return true;
}

bool TFdkNFe::DistribuicaoDFe(int AcUFAutor, const std::string& ACNPJCPF,
                              const std::string& AultNSU, const std::string& ANSU,
                              const std::string& AchNFe) {
    if (!FWebServices) {
        GerarException("Serviços da SEFAZ não associados ao componente.");
        return false;
    }
    std::string msg;
    if (!FWebServices->DistribuicaoDFe(AcUFAutor, ACNPJCPF, AultNSU, ANSU, AchNFe, msg)) {
        GerarException(msg);
        return false;
    }
    return true;
}

// This and the next two methods fill one of the three search keys and leave the others empty, so
// the service's choice between them is unambiguous.
bool TFdkNFe::DistribuicaoDFePorUltNSU(int AcUFAutor, const std::string& ACNPJCPF,
                                       const std::string& AultNSU) {
    return DistribuicaoDFe(AcUFAutor, ACNPJCPF, AultNSU, "", "");
}

bool TFdkNFe::DistribuicaoDFePorNSU(int AcUFAutor, const std::string& ACNPJCPF,
                                    const std::string& ANSU) {
    return DistribuicaoDFe(AcUFAutor, ACNPJCPF, "", ANSU, "");
}

bool TFdkNFe::DistribuicaoDFePorChaveNFe(int AcUFAutor, const std::string& ACNPJCPF,
                                         const std::string& AchNFe) {
    return DistribuicaoDFe(AcUFAutor, ACNPJCPF, "", "", AchNFe);
}

// Completes each event from its loaded document, then sends the batch. Events are changed in
// place, so after a failure halfway the earlier ones keep their filled-in data.
bool TFdkNFe::EnviarEvento(int64_t idLote) {
    const int n = FEventoNFe->Evento.Count();
    if (n <= 0) {
        GerarException("ERRO: Nenhum Evento adicionado ao Lote");
        return false;
    }
    if (n > 20) {
        GerarException(
            "ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: " +
            std::to_string(n));
        return false;
    }
    if (!FWebServices) {
        GerarException("Serviços da SEFAZ não associados ao componente.");
        return false;
    }
    FEventoNFe->idLote = idLote;
    for (int i = 0; i < n; ++i) {
        TInfEvento& ev = FEventoNFe->Evento.Items(i).InfEvento;
        if (ev.nSeqEvento == 0) ev.nSeqEvento = 1;
        // The configured environment replaces whatever the event carried.
        ev.tpAmb = Configuracoes().WebServices().Ambiente;
        // With no document loaded there is nothing to complete from, and the event goes with the
        // data the caller gave.
        if (FNotasFiscais->Count() == 0) continue;
        // Reduced to digits so that a key typed with spaces or punctuation still matches the
        // document's NumID.
        const std::string chave = platform::SomenteNumeros(ev.chNFe);
        NotaFiscal* nota = nullptr;
        if (!chave.empty()) {
            for (int j = 0; j < FNotasFiscais->Count() && !nota; ++j)
                if (FNotasFiscais->Items(j).NumID() == chave) nota = &FNotasFiscais->Items(j);
            if (!nota) {
                GerarException("Não existe NFe com a chave [" + chave + "] carregada");
                return false;
            }
        } else {
            // An event without a key refers to the first loaded document, and takes its key below.
            nota = &FNotasFiscais->Items(0);
        }
        if (platform::Aparar(ev.CNPJ).empty()) ev.CNPJ = nota->NFe.Emit.CNPJCPF;
        if (chave.empty()) ev.chNFe = nota->NumID();
        // A cancellation's protocol is sought in three steps: the event's own, the document's, and
        // only then a query to the authority, which spares a call when it is already known.
        if (ev.tpEvento == dfe::TFdkTipoEvento::teCancelamento &&
            platform::Aparar(ev.detEvento.nProt).empty()) {
            ev.detEvento.nProt = nota->NFe.procNFe.nProt;
            if (platform::Aparar(ev.detEvento.nProt).empty()) {
                std::string protocolo, msg;
                // ev.chNFe is already filled here, even for an event that arrived without a key.
                if (!FWebServices->ConsultarProtocolo(ev.chNFe, protocolo, msg)) {
                    GerarException(msg);
                    return false;
                }
                ev.detEvento.nProt = protocolo;
            }
        }
    }
    std::string msg;
    if (!FWebServices->EnviarEvento(idLote, msg)) {
        GerarException(msg);
        return false;
    }
    return true;
}

void TFdkNFe::ImprimirEvento() {
    if (!DANFE()) {
        GerarException("Componente DANFE não associado.");
        return;
    }
    // A null document stands for every document of the component.
    DANFE()->ImprimirEVENTO(nullptr);
}

void TFdkNFe::ImprimirEventoPDF() {
    if (!DANFE()) {
        GerarException("Componente DANFE não associado.");
        return;
    }
    // The cast picks the overload: a bare nullptr would fit the stream version equally well and
    // not compile.
    DANFE()->ImprimirEVENTOPDF(static_cast<const TNFe*>(nullptr));
}

// ---- what the DANFE reads

int TFdkNFe::QuantidadeNotas() const {
    return FNotasFiscais->Count();
}
// Returns a reference into the list, valid only while that document stays loaded. The index is not
// checked here; callers keep it below QuantidadeNotas().
const TNFe& TFdkNFe::Nota(int indice) const {
    return FNotasFiscais->Items(indice).NFe;
}
int TFdkNFe::QuantidadeEventos() const {
    return FEventoNFe->Evento.Count();
}
std::string TFdkNFe::ChaveEvento(int indice) const {
    return FEventoNFe->Evento.Items(indice).InfEvento.chNFe;
}
std::string TFdkNFe::IdEvento(int indice) const {
    return FEventoNFe->Evento.Items(indice).InfEvento.id;
}
printouts::EventoDANFE TFdkNFe::DadosEvento(int indice) const {
    printouts::EventoDANFE e = EventoParaImpressao(FEventoNFe->Evento.Items(indice));
    // An event made here, not read back, carries the version it is written with.
    if (e.versaoEvento.empty()) e.versaoEvento = FEventoNFe->Versao;
    return e;
}
std::string TFdkNFe::QuebradeLinha() const {
    return Configuracoes().WebServices().QuebradeLinha;
}
bool TFdkNFe::EmissaoPathNFe() const {
    return Configuracoes().Arquivos().EmissaoPathNFe;
}
bool TFdkNFe::AdicionarLiteral() const {
    return Configuracoes().Arquivos().AdicionarLiteral;
}
// Same prefix as GetNomeModeloDFe, which is not const and so cannot be called from here.
std::string TFdkNFe::ModeloDFNome() const {
    return ModeloDFToPrefixo(Configuracoes().Geral().ModeloDF());
}
std::string TFdkNFe::GetPath(const std::string& pasta, const std::string& literal,
                             const std::string& cnpj, const std::string& ie,
                             platform::TDateTime data, const std::string& modelo) const {
    return Configuracoes().Arquivos().GetPath(pasta, literal, cnpj, ie, data, modelo);
}

}  // namespace nfe
