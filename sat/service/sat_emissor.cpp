/*
 * Supplies what the service needs to handle a SAT document: the transmitter, the validator, the
 * configured component and the receipt printer. Settings go from the document and its terminal
 * through MontaConfigComponenteSAT into NovoComponenteSATFdk, and the receipt printer is then
 * linked to the component that resulted. The receipt layout is shared by the whole process and is
 * read each time a receipt printer is built. RegistrarFamiliaSATServico is the entry point: it
 * registers the emitter from which the service gets the rest.
 */
#include "sat/service/sat_emissor.h"

#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/util/caminhos.h"
#include "platform/util/log.h"
#include "sat/device/dispositivo_sat.h"
#include "sat/printouts/fdk_sat_extrato_bandas.h"
#include "sat/service/componente_sat_fdk.h"
#include "sat/service/sat_servico_util.h"
#include "service/core/modelos_sat.h"
#include "service/core/svc_dfe_util.h"
#include "service/emission/servicos_familias.h"
#include "service/repositories/repositorio_log.h"
#include "service/text/srv_dfe_base64.h"
#include "service/text/xml_texto.h"

namespace sat {

using service::tAcao;
using service::TDocumentoFiscalXML;
using service::TextoDoXml;

namespace {

namespace fs = std::filesystem;

using servico::DadosDoc;
using servico::TerminalGuardado;

LayoutExtratoSAT& LayoutExtrato() {
    // Created on first use, so it can be set at any point of start-up. No lock guards later
    // changes, so the layout must be set before other threads build receipts.
    static LayoutExtratoSAT layout;
    return layout;
}

// The folder of the document's device logs, created; empty when it cannot be.
std::string PastaLogDoc(const TDocumentoFiscalXML& doc, service::TRepositorioLog* log) {
    // A log folder that cannot be made must not stop a sale: the error is logged and the empty
    // result makes the component run without a log path from here.
    try {
        service::TRepositorioLog proprio;
        // The caller's repository when there is one, else a local one that lasts for this call.
        service::TRepositorioLog& l = log ? *log : proprio;
        std::string p =
            l.RetornaDiretorioLog(doc.tipo, doc.Acao, doc.cnpj, service::TTipoLog::tlTransmissao);
        l.VerificaDiretorioLog(p);
        // The caller appends "SAT.log" directly, so the path needs its final slash.
        if (!p.empty() && p.back() != '/') p += '/';
        return p;
    } catch (const std::exception& e) {
        platform::LogErro(std::string("Pasta de log do SAT: ") + e.what());
        return "";
    }
}

}  // namespace

// Picks one text for the sale: the authorised text, else the authorised XML, else the request. A
// sale already authorised is therefore read as it was signed and not as it was asked for.
ConfigComponenteSAT MontaConfigComponenteSAT(const TDocumentoFiscalXML& doc,
                                             const std::string& pastaLog) {
    const auto& terminal = doc.vDadosTerminal;
    ConfigComponenteSAT c;
    c.CodigoAtivacao = terminal.SAT.Cod_AtivacaoSat;
    c.Assinatura = terminal.SAT.AssinaturaSat;
    c.Ambiente = service::AmbienteParaFDK(doc.ambiente);
    // A CNPJ set on the terminal wins over the document's own, for the software house here and for
    // the issuer on the next line.
    c.CnpjSoftwareHouse = terminal.SAT.cnpj_SH.empty() ? doc.cnpj_SH : terminal.SAT.cnpj_SH;
    c.CnpjEmitente = terminal.SAT.cnpj_emit_fixo.empty() ? doc.cnpj : terminal.SAT.cnpj_emit_fixo;
    c.NomeDLL = service::GetDLLPorModeloSAT(terminal.SAT.Identificador);
    // The device's log beside the document's other logs.
    if (!pastaLog.empty()) c.ArquivoLog = pastaLog + "SAT.log";
    // The sale is read as the device gets it, and the authorised CF-e as the
    // device signed it: unescaping either would break its text ("&lt;" in
    // infCpl for one); the request was cleaned once when it was stored.
    c.TextoVenda = !doc.textoAutorizado.empty() ? doc.textoAutorizado
                   : doc.xmlAutorizado          ? DadosDoc(TextoDoXml(doc.xmlAutorizado))
                                                : DadosDoc(doc.xmlReq);
    // Without a cancelled document the text stays empty, and the factory then reads no
    // cancellation.
    if (doc.xmlCancelado || !doc.textoCancelado.empty())
        c.TextoCancelamento = !doc.textoCancelado.empty() ? doc.textoCancelado
                                                          : DadosDoc(TextoDoXml(doc.xmlCancelado));
    return c;
}

TObjetoFDKSAT::TObjetoFDKSAT(service::TRepositorioDocsFiscais* notas,
                             service::TRepositorioCertificados* certs,
                             service::TRepositorioLog* log)
    : ObjetoFDKRepositorios(notas, certs, log),
      NovoRepoTerminais([] { return std::make_unique<service::TRepositorioTerminaisBD>(); }) {}

std::unique_ptr<service::ComponenteFDK> TObjetoFDKSAT::RetornaFDKConfigurado(
    TDocumentoFiscalXML& doc) {
    auto& terminal = doc.vDadosTerminal;
    // A stored row carries only its terminal's id: its device data is that
    // terminal's (a configuration request brings its own).
    if (terminal.SAT.Identificador == service::TModelosSat::tmsDesconhecido && NovoRepoTerminais &&
        doc.Acao != tAcao::taConfiguraSAT) {
        // If the stored terminal has no known device either, the document's data stays as it is.
        const service::TDadosTerminal t = TerminalGuardado(*NovoRepoTerminais(), doc);
        if (t.SAT.Identificador != service::TModelosSat::tmsDesconhecido) {
            service::getModeloSatporIdenficador(doc.cnpj_SH, t.SAT.Identificador, terminal.SAT);
            // Set after the call above, which is handed the whole of terminal.SAT, so that the
            // terminal's own activation code and signature are what remains. terminal refers into
            // doc, so later steps on the same document find this data too.
            terminal.SAT.Cod_AtivacaoSat = t.SAT.Cod_AtivacaoSat;
            terminal.SAT.AssinaturaSat = t.SAT.AssinaturaSat;
        }
    }
    return NovoComponenteSATFdk(MontaConfigComponenteSAT(doc, PastaLogDoc(doc, log_)));
}

std::unique_ptr<service::ComponenteFDK> TObjetoFDKSAT::RetornaFDKDanfeConfigurado(
    TDocumentoFiscalXML& doc, service::ComponenteFDK* componente) {
    // The issuer's logo as picture bytes; else logo.png or logo.jpg of the program folder.
    std::string logo;
    // A logo that cannot be read or decoded is only logged; the receipt goes on with the picture
    // files below, or with none.
    try {
        auto p = NovoRepoParametros();
        p->BuscaDadosParametro(doc.cnpj_SH, doc.cnpj, doc.tipo, "LOGO_EMITENTE", "");
        if (p->qtdeParam() > 0) {
            const std::string v = p->getParametroLista("LOGO").Valor_Param;
            if (!v.empty()) logo = service::TSrvDfeBase64::Decode64(v);
        }
    } catch (const std::exception& e) {
        platform::LogErro(std::string("Logo do emitente: ") + e.what());
    }
    if (logo.empty()) {
        // The first file that exists wins, so logo.png goes before logo.jpg. From here logo may
        // hold a path instead of picture bytes.
        for (const char* nome : {"logo.png", "logo.jpg"})
            if (fs::exists(platform::CaminhoAplicacao(nome))) {
                logo = platform::CaminhoAplicacao(nome);
                break;
            }
    }
    const LayoutExtratoSAT& layout = LayoutExtrato();
    std::unique_ptr<TFdkSATExtratoReportClass> e =
        layout.Novo ? layout.Novo() : std::make_unique<TFdkSATExtratoBandas>();
    // Only the first entry's footer is used; an empty one gets the default text on the next line.
    if (!doc.DadosDoc.empty()) e->Sistema = doc.DadosDoc.front()->dados_rodape;
    if (e->Sistema.empty()) e->Sistema = "Transmitido por Tovrin";
    // A null component or one of another type gives null here, and the printer is then left
    // without a linked component.
    if (auto* sat = dynamic_cast<TFdkSAT*>(componente)) e->SetFdkSAT(sat);
    e->Impressora = doc.Impressora;
    e->SetNumCopias(doc.Numero_Copias);
    e->CasasDecimais.MaskqCom = ",0.000";
    e->CasasDecimais.MaskvUnCom = ",0.000";
    e->LarguraBobina = 272;
    const auto& m = doc.ConfigDanfe;
    // Zero means not set. The side margins then keep the printer's default, while top and bottom
    // become 5. Otherwise a little is added: a right margin of 2 gives 5, a top margin of 10 gives
    // 15.
    if (m.MargemEsquerda != 0) e->MargemEsquerda = m.MargemEsquerda;
    if (m.MargemDireita != 0) e->MargemDireita = m.MargemDireita + 3;
    e->MargemSuperior = m.MargemSuperior != 0 ? m.MargemSuperior + 5 : 5;
    e->MargemInferior = m.MargemInferior != 0 ? m.MargemInferior + 5 : 5;
    // Comes last so that the layout's margin beats the document's. A negative value means no
    // choice, while 0 is a real margin.
    if (layout.MargemLateral >= 0) e->MargemEsquerda = e->MargemDireita = layout.MargemLateral;
    e->ImprimeQRCodeLateral = true;
    // The preview is modal and would hold the service until somebody closed it.
    e->MostraPreview = false;
    e->MostraSetup = false;
    e->ImprimeDescAcrescItem = false;
    if (!logo.empty()) e->Logo = logo;
    return e;
}

// ---- emitter -----------------------------------------------------------------

std::unique_ptr<service::TTransmissor> TSatEmissor::transmissor(TDocumentoFiscalXML&) {
    return std::make_unique<TSatTransmissor>();
}

std::unique_ptr<service::TValidador> TSatEmissor::validador(TDocumentoFiscalXML&) {
    return std::make_unique<TSATValidador>();
}

std::unique_ptr<service::TObjetoFDK> TSatEmissor::objetoFdk(TDocumentoFiscalXML&) {
    return std::make_unique<TObjetoFDKSAT>(FRepoNotas, FRepoCerts, FRepoLog);
}

void DefinirLayoutExtratoSAT(LayoutExtratoSAT layout) {
    // Affects receipt printers built from now on. A layout with an empty Novo brings back
    // TFdkSATExtratoBandas.
    LayoutExtrato() = std::move(layout);
}

void RegistrarFamiliaSATServico() {
    // A factory is registered, not an object, so each request for the family gets an emitter of
    // its own.
    service::RegistrarFamiliaSAT([] { return std::make_unique<TSatEmissor>(); });
    // A stop never waits for a device that does not answer.
    static std::once_flag uma;
    // Calling the registration again must not add the shutdown hook a second time.
    std::call_once(uma, [] { service::AoFinalizarServico(EncerrarEsperasSAT); });
}

}  // namespace sat
