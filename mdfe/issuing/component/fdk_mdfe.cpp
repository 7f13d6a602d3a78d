/*
 * Drives the MDF-e operations: it checks the loaded manifests or events, fills what the caller
 * left out, runs the matching web service and turns failures into exceptions. Manifests, the event
 * list and the services are objects owned by the component and shared by its methods, so a call
 * leaves its results in them for the caller to read. Sending signs before it validates; cancelling
 * queries the protocol first and then goes through EnviarEvento. The rest builds QR and query
 * addresses, picks schema files and mails or prints the event.
 */
#include "mdfe/issuing/component/fdk_mdfe.h"

#include <fstream>
#include <ostream>

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fuso_horario.h"
#include "mdfe/issuing/component/manifestos.h"
#include "mdfe/issuing/component/pasta_email.h"
#include "mdfe/issuing/webservices/web_services.h"
#include "platform/util/data_hora.h"
#include "platform/util/digitos.h"
#include "platform/util/formatos.h"

namespace mdfe {

namespace {
// Runs the registration while this unit's globals are initialised. The constructor lives in the
// same unit, so a program that creates the component also links this initialiser.
const bool kRegistrado = detalhe::RegistraStrToTpEventoMDFe();

// Strips blanks, tabs and line ends at both ends: " 110112 " has its first kept character at 1 and
// its last at 6, so 6 characters remain. Text made of blanks alone returns early, as substr would
// throw on npos.
std::string Aparar(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}
}  // namespace

std::string VersaoMDFeTexto(double versao) {
    return platform::FormatarDecimal(versao, 2, '.');
}

TFdkMDFe::TFdkMDFe()
    : dfe::TFdkDFe([](dfe::TFdkDFe& d) { return std::make_unique<TConfiguracoesMDFe>(&d); }) {
    (void)kRegistrado;
    // Inside the constructor the virtual call resolves to this class's own version, which returns
    // the MDF-e namespace.
    SSL().NameSpaceURI = GetNameSpaceURI();
    FManifestos = std::make_unique<TManifestos>(*this);
    FEventoMDFe = std::make_unique<TEventoMDFe>();
    FWebServices = std::make_unique<TWebServices>(*this);
}

// Breaks the link from the printing component, which would otherwise keep a pointer to a destroyed
// object.
TFdkMDFe::~TFdkMDFe() {
    SetDAMDFE(nullptr);
}

void TFdkMDFe::Erro(const std::string& Msg) {
    throw EFdkMDFeException(Msg);
}

// Keeps the two-way link with the printing component. The field changes before the new partner is
// told, so if that partner calls back with itself the first test ends the exchange. The old
// partner is released only while it still points to this component.
void TFdkMDFe::SetDAMDFE(TFdkMDFeDAMDFeClass* AValue) {
    if (AValue == FDAMDFE) return;
    TFdkMDFeDAMDFeClass* antigo = FDAMDFE;
    FDAMDFE = AValue;
    if (antigo && antigo->FdkMDFe() == this) antigo->SetFdkMDFe(nullptr);
    if (FDAMDFE && FDAMDFE->FdkMDFe() != this) FDAMDFE->SetFdkMDFe(this);
}

// The handler runs on a real change only, and finds FStatus already holding the new value.
void TFdkMDFe::SetStatus(TStatusFdkMDFe stNewStatus) {
    if (stNewStatus == FStatus) return;
    FStatus = stNewStatus;
    if (OnStatusChange) OnStatusChange();
}

// A service name that maps to no layout gives an empty text, which GerarNomeArqSchema takes as "no
// schema file".
std::string TFdkMDFe::NomeServicoToNomeSchema(const std::string& NomeServico) {
    bool ok = false;
    const TLayOutMDFe l = pmdfeConversaoMDFe::ServicoToLayOut(ok, NomeServico);
    return ok ? SchemaMDFeToStr(pmdfeConversaoMDFe::LayOutToSchema(l)) : std::string();
}

bool TFdkMDFe::cStatConfirmado(int AValue) {
    return AValue == 100 || AValue == 150;
}
// Wider than cStatConfirmado: 110, 301 and 302 count as processed without being confirmed.
bool TFdkMDFe::cStatProcessado(int AValue) {
    return AValue == 100 || AValue == 110 || AValue == 150 || AValue == 301 || AValue == 302;
}
bool TFdkMDFe::cStatCancelado(int AValue) {
    return AValue == 101 || AValue == 151 || AValue == 155;
}

bool TFdkMDFe::Enviar(int64_t ALote, bool Imprimir, bool ASincrono) {
    return Enviar(std::to_string(ALote), Imprimir, ASincrono);
}

// Old send and receipt results are cleared before the checks, so a refused call does not leave
// those of an earlier batch behind. A batch holds exactly one manifest.
bool TFdkMDFe::Enviar(const std::string& ALote, bool Imprimir, bool ASincrono) {
    WebServices().Enviar.Clear();
    WebServices().Retorno.Clear();
    if (Manifestos().Count() <= 0) GerarException("ERRO: Nenhum MDF-e adicionado ao Lote");
    if (Manifestos().Count() > 1)
        GerarException(
            "ERRO: Conjunto de MDF-e transmitidos (máximo de 1 MDF-e) excedido. Quantidade "
            "atual: " +
            std::to_string(Manifestos().Count()));
    // Signing comes first because validation works on the signed XML.
    Manifestos().Assinar();
    Manifestos().Validar();
    const bool r = WebServices().Envia(ALote, ASincrono);
    // Printing looks at the manifest's own confirmation and not at r, and is skipped when no
    // DAMDFE is linked.
    if (DAMDFE() && Imprimir)
        for (int i = 0; i < Manifestos().Count(); ++i)
            if (Manifestos().Items(i).Confirmado()) Manifestos().Items(i).Imprimir();
    return r;
}

// Sends the single event in the list, completing its blank fields from the matching loaded
// manifest. The values are written into the event itself, so they remain there even when a later
// step throws.
bool TFdkMDFe::EnviarEvento(int64_t idLote) {
    TEventoMDFe& ev = EventoMDFe();
    if (ev.Evento.Count() <= 0) GerarException("ERRO: Nenhum Evento adicionado ao Lote");
    if (ev.Evento.Count() > 1)
        GerarException(
            "ERRO: Conjunto de Eventos transmitidos (máximo de 1) excedido. Quantidade atual: " +
            std::to_string(ev.Evento.Count()));
    WebServices().EnvEvento.idLote = idLote;
    TInfEvento& inf = ev.Evento.Items(0).InfEvento;
    if (inf.nSeqEvento == 0) inf.nSeqEvento = 1;
    // The configured environment replaces whatever the caller had put in the event.
    inf.tpAmb = Configuracoes().WebServices().Ambiente;
    // With no manifest loaded there is nothing to complete from: key, issuer and protocol go as
    // the caller gave them.
    if (Manifestos().Count() > 0) {
        const std::string chave = platform::SomenteNumeros(inf.chMDFe);
        TManifesto* m = nullptr;
        if (chave.empty()) {
            // An event without a key takes the first manifest's key.
            m = &Manifestos().Items(0);
            inf.chMDFe = m->NumID();
        } else {
            for (int i = 0; i < Manifestos().Count() && !m; ++i)
                if (Manifestos().Items(i).NumID() == chave) m = &Manifestos().Items(i);
            // m is dereferenced below, so a failed search has to end here with the exception.
            if (!m) GerarException("Não existe MDFe com a chave [" + inf.chMDFe + "] carregado");
        }
        if (Aparar(inf.CNPJCPF).empty()) inf.CNPJCPF = m->MDFe.emit.CNPJCPF;
        // The protocol is sought in three places, in this order: the event, the loaded manifest,
        // then a query to the authority. The network call happens only when the first two are
        // blank.
        if (inf.tpEvento == TFdkTipoEvento::teCancelamento && Aparar(inf.detEvento.nProt).empty()) {
            inf.detEvento.nProt = m->MDFe.procMDFe.nProt;
            if (Aparar(inf.detEvento.nProt).empty()) {
                TMDFeConsulta& c = WebServices().Consulta;
                c.SetMDFeChave(inf.chMDFe);
                if (!c.Executar()) GerarException(c.Msg());
                inf.detEvento.nProt = c.Protocolo;
            }
        }
    }
    if (!WebServices().EnvEvento.Executar()) GerarException(WebServices().EnvEvento.Msg());
    return true;
}

// Cancels the loaded manifests one after another. A failure stops the loop with an exception, and
// the cancellations already accepted stay in force.
bool TFdkMDFe::Cancelamento(const std::string& AJustificativa, int64_t ALote) {
    if (Manifestos().Count() == 0) GerarException("ERRO: Nenhum MDF-e Informado!");
    for (int i = 0; i < Manifestos().Count(); ++i) {
        TManifesto& m = Manifestos().Items(i);
        TMDFeConsulta& c = WebServices().Consulta;
        c.SetMDFeChave(m.NumID());
        if (!c.Executar()) throw EFdkMDFeException(c.Msg());
        // EnviarEvento refuses more than one event, so the list is emptied before each manifest's
        // event is added.
        EventoMDFe().Evento.Clear();
        TInfEvento& inf = EventoMDFe().Evento.New().InfEvento;
        inf.CNPJCPF = m.MDFe.emit.CNPJCPF;
        const std::string ch = c.MDFeChave();
        // The first two digits of the key are the state code: a key starting with 2421 gives 24,
        // which is RN. A key too short for that gives 0.
        inf.cOrgao = ch.size() >= 2 ? platform::StrToIntDef(ch.substr(0, 2), 0) : 0;
        // The event time is the local time of the issuer's state, not of the machine, so cOrgao
        // must be set before this.
        inf.dhEvento = dfe::AgoraNaUF(dfe::CUFtoUF(inf.cOrgao));
        inf.tpEvento = TFdkTipoEvento::teCancelamento;
        inf.chMDFe = ch;
        // With the protocol just queried in place, EnviarEvento has no need to query again.
        inf.detEvento.nProt = c.Protocolo;
        inf.detEvento.xJust = AJustificativa;
        try {
            EnviarEvento(ALote);
        } catch (const std::exception& e) {
            // The authority's reason when it gave one; else what stopped the send.
            const std::string motivo = WebServices().EnvEvento.EventoRetorno->xMotivo;
            throw EFdkMDFeException(motivo.empty() ? e.what() : motivo);
        }
    }
    return true;
}

bool TFdkMDFe::ConsultarMDFeNaoEnc(const std::string& ACNPJCPF) {
    return WebServices().ConsultaMDFeNaoEnc(ACNPJCPF);
}

bool TFdkMDFe::DistribuicaoDFePorUltNSU(const std::string& ACNPJCPF, const std::string& AultNSU) {
    TDistribuicaoDFe& d = WebServices().DistribuicaoDFe;
    d.CNPJCPF = ACNPJCPF;
    d.ultNSU = AultNSU;
    // The service object is reused between calls, so the selectors of an earlier query are
    // emptied; otherwise a leftover NSU or key would go along with ultNSU.
    d.NSU.clear();
    d.chMDFe.clear();
    if (!d.Executar()) GerarException(d.Msg());
    return true;
}

bool TFdkMDFe::DistribuicaoDFePorNSU(const std::string& ACNPJCPF, const std::string& ANSU) {
    TDistribuicaoDFe& d = WebServices().DistribuicaoDFe;
    d.CNPJCPF = ACNPJCPF;
    d.ultNSU.clear();
    d.NSU = ANSU;
    d.chMDFe.clear();
    if (!d.Executar()) GerarException(d.Msg());
    return true;
}

bool TFdkMDFe::DistribuicaoDFePorChaveMDFe(const std::string&, const std::string&) {
    throw EFdkMDFeException(
        "Aguardando a SEFAZ implementar esse recurso já existente para a NF-e.");
}

void TFdkMDFe::EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                           const std::string& sMensagem, const std::vector<std::string>& sCC,
                           const std::vector<std::string>& Anexos, const std::string& ArquivoNFe,
                           const std::string& NomeArq, const std::vector<std::string>& sReplyTo,
                           const std::vector<std::string>& sBCC) {
    // The status returns to idle on both ways out; a failure is passed on unchanged after the
    // reset.
    SetStatus(TStatusFdkMDFe::stMDFeEmail);
    try {
        dfe::TFdkDFe::EnviarEmail(sPara, sAssunto, sMensagem, sCC, Anexos, ArquivoNFe, NomeArq,
                                  sReplyTo, sBCC);
    } catch (...) {
        SetStatus(TStatusFdkMDFe::stMDFeIdle);
        throw;
    }
    SetStatus(TStatusFdkMDFe::stMDFeIdle);
}

bool TFdkMDFe::GravarStream(std::ostream& AStream) {
    TEventoMDFe& ev = EventoMDFe();
    // A loaded processed event is sent as it was stored.
    std::string xml = ev.Evento.Count() > 0 ? ev.Evento.Items(0).RetInfEvento.XML : "";
    if (xml.empty()) {
        // Generation happens only when XmlEnvio is empty; text already there is written as it
        // stands.
        if (ev.XmlEnvio.empty()) ev.GerarXml();
        xml = ev.XmlEnvio;
    }
    AStream << xml;
    return static_cast<bool>(AStream);
}

void TFdkMDFe::EnviarEmailEvento(const std::string& sPara, const std::string& sAssunto,
                                 const std::string& sMensagem, const std::vector<std::string>& sCC,
                                 const std::vector<std::string>& Anexos,
                                 const std::vector<std::string>& sReplyTo) {
    if (EventoMDFe().Evento.Count() == 0) throw EFdkMDFeException("Nenhum evento carregado.");
    const TInfEvento& inf = EventoMDFe().Evento.Items(0).InfEvento;
    std::string chave = platform::SomenteNumeros(inf.Id);
    // An event not written yet: the digits its Id will have.
    if (chave.empty())
        chave = inf.getTipoEvento() + platform::SomenteNumeros(inf.chMDFe) +
                (inf.nSeqEvento < 10 ? "0" : "") + std::to_string(inf.nSeqEvento);
    // With type 110111, a key of 44 digits and sequence 1, the name starts with 110111, the key
    // and 01: 52 digits. A sequence below 10 is padded so that the length stays the same.
    const std::string nome = chave + "-procEventoMDFe.xml";
    // Has to live until EnviarEmail returns, since the attachments are handed over as paths inside
    // it.
    PastaEmail tmp;
    {
        // The inner block closes the file, and so flushes it, before the mail reads it by its
        // path.
        std::ofstream f(tmp.Arquivo(nome), std::ios::binary);
        if (!GravarStream(f)) throw EFdkMDFeException("Falha ao gravar o XML do evento.");
    }
    std::vector<std::string> anexos = Anexos;
    if (DAMDFE()) {
        std::string pdf;
        DAMDFE()->ImprimirEVENTOPDF(&pdf, nullptr);
        const std::string arq = tmp.Arquivo(chave + "-procEventoMDFe.pdf");
        // The unnamed stream closes at the end of this statement, so the PDF is complete before
        // its path is attached.
        std::ofstream(arq, std::ios::binary) << pdf;
        anexos.push_back(arq);
    }
    EnviarEmail(sPara, sAssunto, sMensagem, sCC, anexos, tmp.Arquivo(nome), nome, sReplyTo);
}

void TFdkMDFe::ImprimirEvento() {
    if (!DAMDFE()) throw EFdkMDFeException("Componente DAMDFE não associado.");
    DAMDFE()->ImprimirEVENTO(nullptr);
}

void TFdkMDFe::ImprimirEventoPDF() {
    if (!DAMDFE()) throw EFdkMDFeException("Componente DAMDFE não associado.");
    // With one argument nullptr can only mean "no manifest": the overload that fills a string
    // takes two.
    DAMDFE()->ImprimirEVENTOPDF(nullptr);
}

// Joins the state's QR address with the key digits and the environment, and in contingency with a
// signature of the key as well.
std::string TFdkMDFe::GetURLQRCode(const TMDFe& AMDFe) {
    std::string url =
        LerURLDeParams("MDFe", dfe::CUFtoUF(AMDFe.Ide.cUF), AMDFe.Ide.tpAmb, "URL-QRCode", 0);
    // An address without a query gets its "?". One that already has parameters must end in "&" in
    // the table, as "q?x=1&" does, because no separator is added.
    if (url.find('?') == std::string::npos) url += "?";
    const std::string chave = platform::SomenteNumeros(AMDFe.infMDFe.Id);
    std::string r = url + "chMDFe=" + chave + "&tpAmb=" + dfe::TpAmbToStr(AMDFe.Ide.tpAmb);
    if (AMDFe.Ide.tpEmis == dfe::TFdkTipoEmissao::teContingencia) {
        // The certificate has to be loaded before CalcHash, which signs the key with it.
        SSL().CarregarCertificadoSeNecessario();
        r += "&sign=" +
             SSL().CalcHash(chave, dfe::TSSLDgst::dgstSHA1, dfe::TSSLHashOutput::outBase64, true);
    }
    return r;
}

bool TFdkMDFe::Consultar(const std::string& AChave) {
    if (Manifestos().Count() == 0 && Aparar(AChave).empty())
        GerarException("ERRO: Nenhum MDF-e ou Chave Informada!");
    TMDFeConsulta& c = WebServices().Consulta;
    // A key given by the caller wins over the loaded manifests, which are then not queried.
    if (!Aparar(AChave).empty()) {
        c.SetMDFeChave(AChave);
        c.Executar();
        return true;
    }
    for (int i = 0; i < Manifestos().Count(); ++i) {
        c.SetMDFeChave(Manifestos().Items(i).NumID());
        c.Executar();
    }
    return true;
}

std::string TFdkMDFe::GetURLConsulta(int CUF, dfe::TFdkTipoAmbiente TipoAmbiente) {
    return LerURLDeParams("MDFe", dfe::CUFtoUF(CUF), TipoAmbiente, "URL-ConsultaMDFe", 0);
}

// Decides by text search, without parsing. A manifest is recognised before an event, and text with
// neither mark counts as a manifest.
TSchemaMDFe TFdkMDFe::IdentificaSchema(const std::string& AXML) {
    if (AXML.find("<infMDFe") != std::string::npos) return TSchemaMDFe::schMDFe;
    if (AXML.find("<infEvento") == std::string::npos) return TSchemaMDFe::schMDFe;
    const auto a = AXML.find("<tpEvento>");
    const auto b = AXML.find("</tpEvento>");
    std::string codigo;
    // 10 is the length of "<tpEvento>", so the cut starts at the code and ends before the closing
    // tag. A missing tag leaves codigo empty.
    if (a != std::string::npos && b != std::string::npos && b > a)
        codigo = Aparar(AXML.substr(a + 10, b - a - 10));
    bool ok = false;
    switch (StrToTpEventoMDFe(ok, codigo)) {
        case TFdkTipoEvento::teCancelamento:
            return TSchemaMDFe::schevCancMDFe;
        case TFdkTipoEvento::teEncerramento:
            return TSchemaMDFe::schevEncMDFe;
        default:
            // Reached by 110116 and also by an empty or unknown code.
            return TSchemaMDFe::schevIncCondutorMDFe;
    }
}

// Looks for the transport tag inside infModal only. The tag must be written bare, as "<rodo>"; one
// with attributes or a prefix is not recognised and gives schErro.
TSchemaMDFe TFdkMDFe::IdentificaSchemaModal(const std::string& AXML) {
    const auto a = AXML.find("<infModal");
    const auto b = AXML.find("</infModal>");
    if (a == std::string::npos || b == std::string::npos || b < a) return TSchemaMDFe::schErro;
    const std::string t = Aparar(AXML.substr(a, b - a));
    if (t.find("<rodo>") != std::string::npos) return TSchemaMDFe::schmdfeModalRodoviario;
    if (t.find("<aereo>") != std::string::npos) return TSchemaMDFe::schmdfeModalAereo;
    if (t.find("<aquav>") != std::string::npos) return TSchemaMDFe::schmdfeModalAquaviario;
    if (t.find("<ferrov>") != std::string::npos) return TSchemaMDFe::schmdfeModalFerroviario;
    return TSchemaMDFe::schErro;
}

std::string TFdkMDFe::GerarNomeArqSchema(TLayOutMDFe ALayOut, double VersaoServico) {
    const std::string nome = NomeServicoToNomeSchema(pmdfeConversaoMDFe::LayOutToServico(ALayOut));
    if (nome.empty()) return "";
    std::string arq;
    AchaArquivoSchema(nome, VersaoServico, arq);
    return arq;
}

namespace {
std::string ArquivoDoSchema(TConfiguracoesMDFe& c, TSchemaMDFe s, double versao) {
    if (versao == 0) return "";
    std::string pasta = c.Arquivos().PathSchemas();
    if (!pasta.empty() && pasta.back() != '/') pasta += '/';
    return pasta + SchemaMDFeToStr(s) + "_v" + VersaoMDFeTexto(versao) + ".xsd";
}
}  // namespace

std::string TFdkMDFe::GerarNomeArqSchemaModal(const std::string& AXML, double VersaoServico) {
    return ArquivoDoSchema(Configuracoes(), IdentificaSchemaModal(AXML), VersaoServico);
}

std::string TFdkMDFe::GerarNomeArqSchemaEvento(TSchemaMDFe ASchemaEventoMDFe,
                                               double VersaoServico) {
    return ArquivoDoSchema(Configuracoes(), ASchemaEventoMDFe, VersaoServico);
}

void TFdkMDFe::LerServicoDeParams(TLayOutMDFe LayOutServico, double& Versao, std::string& URL) {
    // The incoming Versao is discarded: the configured layout version is what the lookup starts
    // from.
    Versao = VersaoMDFeToDbl(Configuracoes().Geral().VersaoDF);
    URL.clear();
    auto& ws = Configuracoes().WebServices();
    // Six arguments select the base class's overload, visible here through the using-declaration
    // in the header.
    LerServicoDeParams("MDFe", ws.UF(), ws.Ambiente,
                       pmdfeConversaoMDFe::LayOutToServico(LayOutServico), Versao, URL);
}

std::string TFdkMDFe::LerVersaoDeParams(TLayOutMDFe LayOutServico) {
    double v = 0;
    std::string url;
    LerServicoDeParams(LayOutServico, v, url);
    return VersaoMDFeTexto(v);
}

}  // namespace mdfe
