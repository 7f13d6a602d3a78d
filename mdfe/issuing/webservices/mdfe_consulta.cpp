/*
 * Implements the situation query, the sending of events and the query of manifests not closed, and
 * groups the services under TWebServices. Each service first picks its address and environment in
 * DefinirURL, then builds the message in DefinirDadosMsg, which relies on the values chosen
 * before, and TratarResposta reads the answer. The situation query writes its result back into the
 * loaded manifest with the same key; the event service writes it into the events that were sent.
 * TratarResposta returns whether the status counts as success and throws when the answer cannot be
 * read.
 */
#include <cstdlib>
#include <filesystem>

#include "dfe/chave_acesso.h"
#include "dfe/conversao_dfe_antigo.h"
#include "mdfe/issuing/component/manifestos.h"
#include "mdfe/issuing/webservices/resposta_mdfe.h"
#include "mdfe/issuing/webservices/web_services.h"
#include "platform/util/caminhos.h"
#include "platform/util/data_hora.h"
#include "platform/util/digitos.h"
#include "platform/util/formatos.h"

namespace mdfe {

using namespace resposta;
using E = TFdkTipoEvento;

namespace {

const std::string& Ns() {
    static const std::string ns = kNamespaceMDFe;
    return ns;
}

// The value goes in as it is, without escaping, so callers must pass text that holds no markup.
std::string Tag(const std::string& nome, const std::string& valor) {
    return "<" + nome + ">" + valor + "</" + nome + ">";
}

// Gives the schema of a type and, through grupo, the element that holds its detail. grupo must
// point to a variable: it is written on each path, with nullptr for a type outside the table. The
// pairs must agree with GrupoLido, which reads the same groups back.
TSchemaMDFe SchemaDoEvento(E tipo, const char** grupo) {
    struct Linha {
        E tipo;
        TSchemaMDFe schema;
        const char* grupo;
    };
    static const Linha kTabela[] = {
        {E::teCancelamento, TSchemaMDFe::schevCancMDFe, "evCancMDFe"},
        {E::teEncerramento, TSchemaMDFe::schevEncMDFe, "evEncMDFe"},
        {E::teInclusaoCondutor, TSchemaMDFe::schevIncCondutorMDFe, "evIncCondutorMDFe"},
        {E::teInclusaoDFe, TSchemaMDFe::schevInclusaoDFeMDFe, "evIncDFeMDFe"},
        {E::tePagamentoOperacao, TSchemaMDFe::schevPagtoOperMDFe, "evPagtoOperMDFe"},
        {E::teConfirmaServMDFe, TSchemaMDFe::schevConfirmaServMDFe, "evConfirmaServMDFe"},
        {E::teAlteracaoPagtoServMDFe, TSchemaMDFe::schevAlteracaoPagtoServMDFe,
         "evAlteracaoPagtoServMDFe"},
    };
    for (const Linha& l : kTabela)
        if (l.tipo == tipo) {
            *grupo = l.grupo;
            return l.schema;
        }
    *grupo = nullptr;
    return TSchemaMDFe::schErro;
}

}  // namespace

// ---------------------------------------------------------------- requests

std::string TConsSitMDFe::GerarXML() const {
    return "<consSitMDFe xmlns=\"" + Ns() + "\" versao=\"" + Versao + "\">" +
           Tag("tpAmb", dfe::TpAmbToStr(tpAmb)) + Tag("xServ", "CONSULTAR") +
           Tag("chMDFe", chMDFe) + "</consSitMDFe>";
}

std::string TConsSitMDFe::ObterNomeArquivo() const {
    return platform::SomenteNumeros(chMDFe) + "-ped-sit.xml";
}

std::string TConsMDFeNaoEnc::GerarXML() const {
    const std::string d = platform::SomenteNumeros(CNPJCPF);
    // The number of digits picks the element: 14 digits go out as CNPJ, any other length, such as
    // 11, as CPF.
    return "<consMDFeNaoEnc xmlns=\"" + Ns() + "\" versao=\"" + Versao + "\">" +
           Tag("tpAmb", dfe::TpAmbToStr(tpAmb)) + Tag("xServ", "CONSULTAR NÃO ENCERRADOS") +
           Tag(d.size() == 14 ? "CNPJ" : "CPF", d) + "</consMDFeNaoEnc>";
}

// ---------------------------------------------------------------- situation

TMDFeConsulta::TMDFeConsulta(TFdkMDFe& AOwner, TManifestos& AManifestos)
    : TMDFeWebService(AOwner), FManifestos(AManifestos) {
    Clear();
}

// Runs from the constructor too, and gives protMDFe and procEventoMDFe their objects, which is why
// later code uses both without a null test. FMDFeChave is not reset, so the key survives a Clear.
void TMDFeConsulta::Clear() {
    TMDFeWebService::Clear();
    FPStatus = TStatusFdkMDFe::stMDFeConsulta;
    FPLayout = TLayOutMDFe::LayMDFeConsulta;
    FPArqEnv = "ped-sit";
    FPArqResp = "sit";
    Protocolo.clear();
    XMotivo.clear();
    versao.clear();
    verAplic.clear();
    RetMDFeDFe.clear();
    DhRecbto = 0;
    cStat = 0;
    TpAmb = Conf().WebServices().Ambiente;
    cUF = Conf().WebServices().UFCodigo();
    protMDFe = std::make_unique<dfe::TProcDFe>(FPVersaoServico, "MDFe", "mdfeProc",
                                               "xmlns=\"" + Ns() + "\"");
    procEventoMDFe = std::make_unique<TRetEventoMDFeCollection>();
    procInfraSA = TProcInfraSA{};
}

void TMDFeConsulta::SetMDFeChave(const std::string& AValue) {
    // An unchanged value returns before any check. Otherwise the key is reduced to its digits and
    // validated before it is stored, so a failed call leaves the former key in place.
    if (AValue == FMDFeChave) return;
    const std::string d = platform::SomenteNumeros(AValue);
    if (!dfe::ValidarChave(d)) throw EFdkMDFeException("Chave \"" + AValue + "\" inválida.");
    FMDFeChave = d;
}

void TMDFeConsulta::DefinirURL() {
    FPLayout = TLayOutMDFe::LayMDFeConsulta;
    // The state comes from the key and not from the configuration, because a manifest has to be
    // queried where it was issued.
    cUF = dfe::ExtrairUFChaveAcesso(FMDFeChave);
    FPcUFSoap = cUF;
    // With manifests loaded, the first one sets the environment, even when the key being queried
    // belongs to another.
    TpAmb = FManifestos.Count() > 0 ? FManifestos.Items(0).MDFe.Ide.tpAmb
                                    : Conf().WebServices().Ambiente;
    LerServico(dfe::CUFtoUF(cUF), TpAmb, VersaoMDFeToDbl(Conf().Geral().VersaoDF));
}

void TMDFeConsulta::DefinirServicoEAction() {
    DefinirServico("MDFeConsulta", "/mdfeConsultaMDF");
}

std::string TMDFeConsulta::GerarUFSoap() {
    return "<cUF>" + std::to_string(dfe::ExtrairUFChaveAcesso(FMDFeChave)) + "</cUF>";
}

void TMDFeConsulta::DefinirDadosMsg() {
    TConsSitMDFe c;
    // TpAmb was chosen in DefinirURL, so the message and the address speak of the same
    // environment.
    c.tpAmb = TpAmb;
    c.chMDFe = FMDFeChave;
    c.Versao = FPVersaoServico;
    FPDadosMsg = c.GerarXML();
}

std::string TMDFeConsulta::GerarPrefixoArquivo() {
    return ArquivoSeguro(FMDFeChave);
}

// Copies the answer into the service, works out the protocol that counts, and updates the loaded
// manifest with the same key. The public fields are filled before the status is tested, so they
// can be read after a false result as well. A true result says that the status was accepted, not
// that a manifest was updated.
bool TMDFeConsulta::TratarResposta() {
    FPRetWS = ExtrairResposta(FPRetornoWS, {"mdfeConsultaMDFResult"});
    VerificarSemResposta();
    TRetConsSitMDFe r(FPVersaoServico);
    r.XmlRetorno = FPRetWS;
    if (!r.LerXml()) throw EFdkMDFeException("Resposta da autoridade ilegível:\r\n" + FPRetWS);
    versao = r.versao;
    TpAmb = r.tpAmb;
    verAplic = r.verAplic;
    cStat = r.cStat;
    XMotivo = r.xMotivo;
    cUF = r.cUF;
    FPMsg = XMotivo;
    procInfraSA = r.procInfraSA;
    protMDFe->Assign(r.protMDFe);
    const bool temEventos = r.procEventoMDFe && r.procEventoMDFe->Count() > 0;
    // The list changes owner here, so the loop below must go through procEventoMDFe and no longer
    // through r.
    if (temEventos) procEventoMDFe = std::move(r.procEventoMDFe);

    // A cancellation or closure takes precedence over the authorization protocol. Each such
    // registration overwrites the previous one, so the last in the answer gives Protocolo,
    // DhRecbto and FPMsg. With an authorization, a cancellation and no closure, Protocolo is the
    // cancellation's.
    bool cancelado = false, encerrado = false;
    for (int i = 0; i < procEventoMDFe->Count(); ++i) {
        const TRetEventoMDFe& ev = procEventoMDFe->Items(i).RetEventoMDFe;
        for (int j = 0; j < ev.retEvento.Count(); ++j) {
            const TRetInfEvento& reg = ev.retEvento.Items(j).RetInfEvento;
            if (reg.tpEvento != E::teCancelamento && reg.tpEvento != E::teEncerramento) continue;
            (reg.tpEvento == E::teCancelamento ? cancelado : encerrado) = true;
            Protocolo = reg.nProt;
            DhRecbto = reg.dhRegEvento;
            FPMsg = reg.xMotivo;
        }
    }
    // Reached with the authorization only when no cancellation or closure was found; an empty
    // number leaves the values of the header.
    if (!cancelado && !encerrado && !r.protMDFe.nProt.empty()) {
        Protocolo = r.protMDFe.nProt;
        DhRecbto = r.protMDFe.dhRecbto;
        FPMsg = r.protMDFe.xMotivo;
    }
    if (!(TFdkMDFe::cStatProcessado(cStat) || TFdkMDFe::cStatCancelado(cStat) || cStat == 132))
        return false;

    std::string eventos;
    // The events are taken as raw text, from the first opening tag to the end of the answer
    // element, so that they can be saved exactly as received. When the closing tag is not found,
    // the rest of the text is used.
    if (const auto a = FPRetWS.find("<procEventoMDFe"); a != std::string::npos) {
        const auto b = FPRetWS.find("</retConsSitMDFe", a);
        eventos = FPRetWS.substr(a, b == std::string::npos ? std::string::npos : b - a);
    }
    TManifesto* m = nullptr;
    // Stops at the first manifest with the queried key; later duplicates are not touched.
    for (int i = 0; i < FManifestos.Count() && !m; ++i)
        if (FManifestos.Items(i).NumID() == FMDFeChave) m = &FManifestos.Items(i);
    if (!m) {
        if (FManifestos.Count() > 0)
            Avisar("Protocolo " + Protocolo + " da chave " + FMDFeChave +
                   " não corresponde a nenhum MDF-e carregado.");
        // With no manifest loaded there is nothing to update, so the events are saved directly,
        // provided that both settings ask for it.
        if (FManifestos.Count() == 0 && ExtrairEventos && Conf().Arquivos().SalvarEvento &&
            !eventos.empty())
            SalvarEventos(eventos);
        return true;
    }
    // The stored text is rebuilt only with a protocol at hand and a status that is not a
    // cancellation. Otherwise the manifest receives cStat alone.
    const bool atualizar = !r.XMLprotMDFe.empty() && !TFdkMDFe::cStatCancelado(cStat);
    // Compared only when both digests are present. A mismatch means that the loaded document is
    // not the one the authority holds, so the method warns and leaves the manifest as it was.
    if (Conf().Geral().ValidarDigest && !r.protMDFe.digVal.empty() &&
        !m->MDFe.signature.DigestValue.empty() &&
        Minusculas(r.protMDFe.digVal) != Minusculas(m->MDFe.signature.DigestValue)) {
        Avisar("DigestValue do documento " + m->NumID() + " não confere.");
        return true;
    }
    dfe::TProcDFe& p = m->MDFe.procMDFe;
    p.cStat = cStat;
    if (!atualizar) return true;
    p.tpAmb = r.tpAmb;
    p.verAplic = r.verAplic;
    p.chDFe = FMDFeChave;
    p.dhRecbto = DhRecbto;
    p.nProt = Protocolo;
    p.digVal = r.protMDFe.digVal;
    p.xMotivo = r.xMotivo;
    dfe::TProcDFe proc(FPVersaoServico, "MDFe", "mdfeProc", "xmlns=\"" + Ns() + "\"");
    // The signed manifest alone, also when the stored text is already processed.
    std::string doc = ElementoInteiro(m->XMLOriginal(), "MDFe");
    // When no MDFe element is found, the whole stored text is used; its XML declaration has to go,
    // because a declaration may stand only at the start of a document.
    proc.XML_DFe = doc.empty() ? SemDeclaracao(m->XMLOriginal()) : doc;
    proc.XML_prot = r.XMLprotMDFe;
    // Must come before RetMDFeDFe is built, which takes the content of mdfeProc from this new
    // text.
    m->SetXMLOriginal(proc.GerarXML());
    RetMDFeDFe.clear();
    if (!eventos.empty())
        RetMDFeDFe = "<MDFeDFe><procMDFe versao=\"" + versao + "\">" +
                     Conteudo(m->XMLOriginal(), "mdfeProc") +
                     "</procMDFe><procEventoMDFe versao=\"" + versao + "\">" + eventos +
                     "</procEventoMDFe></MDFeDFe>";
    TArquivosConfMDFe& arq = Conf().Arquivos();
    // Under SalvarApenasMDFeProcessados the manifest is written only once Processado() holds, a
    // test made after cStat and the protocol were updated above.
    if (arq.Salvar && (!arq.SalvarApenasMDFeProcessados || m->Processado())) {
        // The folder follows the issue date or the current date, as configured. The slash is added
        // because Gravar gets folder and name apart, and an empty folder becomes "/".
        std::string pasta =
            arq.GetPathMDFe(arq.EmissaoPathMDFe ? m->MDFe.Ide.dhEmi : platform::Now(),
                            m->MDFe.emit.CNPJCPF, m->MDFe.emit.IE);
        if (pasta.empty() || pasta.back() != '/') pasta += '/';
        if (!RetMDFeDFe.empty()) FPDFeOwner.Gravar(FMDFeChave + "-MDFeDFe.xml", RetMDFeDFe, pasta);
        GravarManifesto(*m);
        if (ExtrairEventos && !eventos.empty()) SalvarEventos(eventos);
    }
    return true;
}

// Cuts the events off the front of the text one by one and saves each to its own file. The
// parameter is taken by value because the loop consumes it. It ends when no complete event is
// left.
void TMDFeConsulta::SalvarEventos(std::string eventos) {
    const std::string fecha = "</procEventoMDFe>";
    for (;;) {
        const auto a = eventos.find("<procEventoMDFe");
        if (a == std::string::npos) break;
        const auto b = eventos.find(fecha, a);
        if (b == std::string::npos) break;
        const std::string peca = eventos.substr(a, b + fecha.size() - a);
        eventos = eventos.substr(b + fecha.size());
        // The opening tag is written anew with version and namespace: a piece cut from the answer
        // may have inherited its namespace from the parent and would lose it as a separate file.
        const std::string guardado = "<procEventoMDFe versao=\"" + versao + "\" xmlns=\"" + Ns() +
                                     "\">" + Conteudo(peca, "procEventoMDFe") + fecha;
        std::string nome;
        const auto id = guardado.find("Id=");
        // From the position of Id= six characters are skipped, the three of Id=, the quote and two
        // prefix letters, and the next 52 are taken as the name. Without an Id the current time
        // names the file.
        nome = id == std::string::npos ? platform::FormatDateTime("yyyymmddhhnnss", platform::Now())
                                       : ArquivoSeguro(guardado.substr(id + 6, 52));
        nome += "-procEventoMDFe.xml";
        TRetEventoMDFe lido;
        // Read only to learn the type, document and date that choose the folder. The result is not
        // tested, so an event that fails to read is still saved, under the values obtained so far.
        lido.XmlRetorno = peca;
        lido.LerXml();
        const TInfEvento& inf = lido.InfEvento;
        // The answer's CNPJ/CPF names a folder only when it is a plain document number.
        const std::string doc =
            platform::DocumentoValidoParaCaminho(inf.CNPJCPF) ? inf.CNPJCPF : std::string();
        std::string pasta = Conf().Arquivos().GetPathEvento(inf.tpEvento, doc, "", inf.dhEvento);
        if (pasta.empty() || pasta.back() != '/') pasta += '/';
        if (Conf().Arquivos().SalvarEvento) FPDFeOwner.Gravar(nome, guardado, pasta);
        const auto resto = eventos.find_first_not_of(" \t\r\n");
        // Stops at the infrastructure protocol that can follow the events; the 12 characters
        // compared are the length of "<procInfraSA".
        if (resto != std::string::npos && eventos.compare(resto, 12, "<procInfraSA") == 0) break;
    }
}

std::string TMDFeConsulta::GerarMsgLog() {
    return "Versão Layout: " + versao + " \r\nIdentificador: " + FMDFeChave +
           " \r\nAmbiente: " + dfe::TpAmbToStr(TpAmb) + " \r\nVersão Aplicativo: " + verAplic +
           " \r\nStatus Código: " + std::to_string(cStat) + " \r\nStatus Descrição: " + XMotivo +
           " \r\nUF: " + dfe::CUFtoUF(cUF) + " \r\nChave Acesso: " + FMDFeChave +
           " \r\nRecebimento: " + DataLog(DhRecbto) + " \r\nProtocolo: " + Protocolo +
           " \r\nDigest Value: " + protMDFe->digVal + " \r\n";
}

// ---------------------------------------------------------------- events

TMDFeEnvEvento::TMDFeEnvEvento(TFdkMDFe& AOwner, TEventoMDFe& AEvento)
    : TMDFeWebService(AOwner), FEvento(AEvento) {
    Clear();
}

void TMDFeEnvEvento::Clear() {
    TMDFeWebService::Clear();
    FPStatus = TStatusFdkMDFe::stMDFeEvento;
    FPLayout = TLayOutMDFe::LayMDFeEvento;
    FPArqEnv = "ped-eve";
    FPArqResp = "eve";
    cStat = 0;
    xMotivo.clear();
    CNPJCPF.clear();
    TpAmb = Conf().WebServices().Ambiente;
    EventoRetorno = std::make_unique<TRetEventoMDFe>();
}

// The first event speaks for the whole batch: its document, its environment and the state in its
// key choose the service. A key beginning with "35" gives 35, while one shorter than two
// characters or without a number there gives 0.
void TMDFeEnvEvento::DefinirURL() {
    FPLayout = TLayOutMDFe::LayMDFeEvento;
    if (FEvento.Evento.Count() == 0)
        throw EFdkMDFeException("ERRO: Nenhum Evento adicionado ao Lote");
    const TInfEvento& ev = FEvento.Evento.Items(0).InfEvento;
    CNPJCPF = ev.CNPJCPF;
    TpAmb = ev.tpAmb;
    const int uf = ev.chMDFe.size() >= 2 ? platform::StrToIntDef(ev.chMDFe.substr(0, 2), 0) : 0;
    LerServico(dfe::CUFtoUF(uf), TpAmb, VersaoMDFeToDbl(Conf().Geral().VersaoDF));
}

void TMDFeEnvEvento::DefinirServicoEAction() {
    DefinirServico("MDFeRecepcaoEvento", "/mdfeRecepcaoEvento");
}

// Works on copies, so that forcing the environment and trimming payments do not alter the caller's
// events. The copies are turned into XML, each event is signed by itself, the result is validated,
// and only the generated Ids go back to the originals.
void TMDFeEnvEvento::DefinirDadosMsg() {
    TEventoMDFe envio;
    envio.idLote = idLote;
    envio.FusoHorario = dfe::FusoHorarioDaConfiguracao(Conf().WebServices());
    TSchemaMDFe schema = TSchemaMDFe::schErro;
    const char* grupo = nullptr;
    for (int i = 0; i < FEvento.Evento.Count(); ++i) {
        TInfEvento& copia = envio.Evento.New().InfEvento;
        copia = FEvento.Evento.Items(i).InfEvento;
        // The batch goes to a single address, so each event takes the environment chosen in
        // DefinirURL.
        copia.tpAmb = TpAmb;
        // A change of payment carries one payment: the first.
        if (copia.tpEvento == TFdkTipoEvento::teAlteracaoPagtoServMDFe)
            while (copia.detEvento.infPag.Count() > 1)
                copia.detEvento.infPag.Delete(copia.detEvento.infPag.Count() - 1);
        // Called after the copy is complete; it sets schema and grupo together, and the detail
        // validation below needs the two to match.
        schema = SchemaDoEvento(copia.tpEvento, &grupo);
    }
    envio.Versao = FPVersaoServico;
    AjustarOpcoes(envio.Opcoes());
    envio.GerarXml();

    std::string resto = envio.XmlEnvio;
    std::string dados;
    const std::string fecha = "</eventoMDFe>";
    // A signature covers one infEvento, so the batch is split at each closing tag. AssinarXML
    // leaves its output in FPDadosMsg, overwriting the previous one; the signed pieces are
    // therefore gathered in dados and put back after the loop. Declarations are removed so that
    // none ends up in the middle of the text.
    for (auto b = resto.find(fecha); b != std::string::npos; b = resto.find(fecha)) {
        AssinarXML(resto.substr(0, b + fecha.size()), "eventoMDFe", "infEvento",
                   "Falha ao assinar o Envio de Evento ");
        dados += SemDeclaracao(FPDadosMsg);
        resto = resto.substr(b + fecha.size());
    }
    FPDadosMsg = dados;

    std::string detalhe;
    // The detail has a schema of its own with the group as root, so the group is wrapped again as
    // a separate document with declaration and namespace.
    if (grupo) {
        const std::string det = Conteudo(FPDadosMsg, "detEvento");
        detalhe = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + std::string(grupo) + " xmlns=\"" +
                  Ns() + "\">" + Conteudo(det, grupo) + "</" + grupo + ">";
    }
    FPMsg.clear();
    std::string erro;
    const double v = std::atof(FPVersaoServico.c_str());
    dfe::TDFeSSL& ssl = FPDFeOwner.SSL();
    bool ok =
        ssl.Validar(FPDadosMsg, FPMDFe.GerarNomeArqSchema(TLayOutMDFe::LayMDFeEvento, v), erro);
    // Runs only after the event itself has passed, so erro always holds the first failure.
    if (ok) ok = ssl.Validar(detalhe, FPMDFe.GerarNomeArqSchemaEvento(schema, v), erro);
    if (!ok) {
        FPMsg = erro;
        throw EFdkMDFeException("Falha na validação dos dados do Evento: " + FPMsg);
    }
    // The copies were added in the order of the originals, so equal positions mean the same event.
    // TratarResposta later names the saved files by these Ids.
    for (int i = 0; i < FEvento.Evento.Count() && i < envio.Evento.Count(); ++i)
        FEvento.Evento.Items(i).InfEvento.Id = envio.Evento.Items(i).InfEvento.Id;
}

// Reads the answer, pairs each sent event with its registration and builds the processed event
// from the two. An event without a registration keeps its earlier result and does not fail the
// call.
bool TMDFeEnvEvento::TratarResposta() {
    FEvento.idLote = idLote;
    FPRetWS = ExtrairResposta(FPRetornoWS, {"mdfeRecepcaoEventoResult"});
    VerificarSemResposta();
    EventoRetorno = std::make_unique<TRetEventoMDFe>();
    EventoRetorno->XmlRetorno = FPRetWS;
    if (!EventoRetorno->LerXml())
        throw EFdkMDFeException("Resposta da autoridade ilegível:\r\n" + FPRetWS);
    cStat = EventoRetorno->cStat;
    xMotivo = EventoRetorno->xMotivo;
    TpAmb = EventoRetorno->tpAmb;
    FPMsg = xMotivo;
    // cStat here is that of the last registration in the answer, since the reader overwrites it
    // for each one. Other statuses end before any event is changed, and the answer stays available
    // in EventoRetorno.
    if (cStat != 135 && cStat != 136) return false;

    const std::string V = FPMDFe.LerVersaoDeParams(TLayOutMDFe::LayMDFeEvento);
    TRetInfEventoCollection& regs = EventoRetorno->retEvento;
    // Marks registrations already given out, so that two events with the same key do not receive
    // the same one.
    std::vector<bool> usado(static_cast<std::size_t>(regs.Count()), false);
    for (int i = 0; i < FEvento.Evento.Count(); ++i) {
        TInfEventoCollectionItem& item = FEvento.Evento.Items(i);
        const TInfEvento& ev = item.InfEvento;
        // By key, type and sequence; an answer that names only the key
        // still gives its event the result.
        int achado = -1;
        // If two events share a key and the answer gives neither type nor sequence, the first pass
        // finds nothing, and the second gives the first event registration 0 and the second event
        // registration 1.
        for (int pass = 0; pass < 2 && achado < 0; ++pass)
            for (int j = 0; j < regs.Count() && achado < 0; ++j) {
                const TRetInfEvento& r = regs.Items(j).RetInfEvento;
                if (usado[static_cast<std::size_t>(j)] || r.chMDFe != ev.chMDFe) continue;
                if (pass == 0 && (r.tpEvento != ev.tpEvento || r.nSeqEvento != ev.nSeqEvento))
                    continue;
                achado = j;
            }
        if (achado < 0) continue;
        usado[static_cast<std::size_t>(achado)] = true;
        TRetInfEvento& reg = regs.Items(achado).RetInfEvento;
        item.RetInfEvento.tpAmb = reg.tpAmb;
        item.RetInfEvento.nProt = reg.nProt;
        item.RetInfEvento.dhRegEvento = reg.dhRegEvento;
        item.RetInfEvento.cStat = reg.cStat;
        item.RetInfEvento.xMotivo = reg.xMotivo;
        const std::string assinatura = Conteudo(FPDadosMsg, "Signature");
        // reg.XML still holds the infEvento as read at this point. It is replaced by the whole
        // processed event at the end of the loop, so this text must be built before that
        // assignment.
        const std::string proc = "<procEventoMDFe versao=\"" + V + "\" xmlns=\"" + Ns() +
                                 "\"><eventoMDFe versao=\"" + V + "\">" +
                                 ElementoInteiro(FPDadosMsg, "infEvento") +
                                 "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">" +
                                 assinatura + "</Signature></eventoMDFe><retEventoMDFe versao=\"" +
                                 V + "\">" + reg.XML + "</retEventoMDFe></procEventoMDFe>";
        if (Conf().Arquivos().SalvarEvento) {
            std::string pasta = Conf().Arquivos().PathSalvar();
            if (!pasta.empty() && pasta.back() != '/') pasta += '/';
            // The digits of the Id name the file, which drops its letter prefix.
            const std::string nome = platform::SomenteNumeros(ev.Id) + "-procEventoMDFe.xml";
            FPDFeOwner.Gravar(nome, proc, pasta);
            reg.NomeArquivo = item.RetInfEvento.NomeArquivo = pasta + nome;
        }
        reg.XML = item.RetInfEvento.XML = proc;
    }
    return true;
}

std::string TMDFeEnvEvento::GerarPrefixoArquivo() {
    return std::to_string(idLote);
}

std::string TMDFeEnvEvento::GerarMsgLog() {
    // Clear and TratarResposta both create EventoRetorno, so it can be dereferenced even before an
    // answer has arrived.
    const TRetEventoMDFe& r = *EventoRetorno;
    std::string t = "Versão Layout: " + r.versao + " \r\nAmbiente: " + dfe::TpAmbToStr(r.tpAmb) +
                    " \r\nVersão Aplicativo: " + r.verAplic +
                    " \r\nStatus Código: " + std::to_string(r.cStat) +
                    " \r\nStatus Descrição: " + r.xMotivo + " \r\n";
    if (r.retEvento.Count() > 0)
        t += "Recebimento: " + DataLog(r.retEvento.Items(0).RetInfEvento.dhRegEvento) + " \r\n";
    return t;
}

// ---------------------------------------------------------------- not closed

TMDFeConsultaMDFeNaoEnc::TMDFeConsultaMDFeNaoEnc(TFdkMDFe& AOwner) : TMDFeWebService(AOwner) {
    Clear();
}

// Gives the service an empty list and an empty answer object. CNPJCPF is not reset, so the
// document to query outlasts a Clear.
void TMDFeConsultaMDFeNaoEnc::Clear() {
    TMDFeWebService::Clear();
    FPStatus = TStatusFdkMDFe::stMDFeConsulta;
    FPLayout = TLayOutMDFe::LayMDFeConsNaoEnc;
    FPArqEnv = "ped-cons";
    FPArqResp = "cons";
    versao.clear();
    verAplic.clear();
    xMotivo.clear();
    Msg.clear();
    cStat = 0;
    tpAmb = Conf().WebServices().Ambiente;
    cUF = Conf().WebServices().UFCodigo();
    InfMDFe = std::make_unique<TRetInfMDFeCollection>();
    FRetorno = std::make_unique<TRetConsMDFeNaoEnc>();
}

void TMDFeConsultaMDFeNaoEnc::DefinirURL() {
    FPLayout = TLayOutMDFe::LayMDFeConsNaoEnc;
    TMDFeWebService::DefinirURL();
}

void TMDFeConsultaMDFeNaoEnc::DefinirServicoEAction() {
    DefinirServico("MDFeConsNaoEnc", "/mdfeConsNaoEnc");
}

void TMDFeConsultaMDFeNaoEnc::DefinirDadosMsg() {
    TConsMDFeNaoEnc c;
    c.tpAmb = Conf().WebServices().Ambiente;
    c.CNPJCPF = CNPJCPF;
    c.Versao = FPVersaoServico;
    FPDadosMsg = c.GerarXML();
}

// Copies the answer's header and appends its manifests to InfMDFe, which Clear leaves empty.
// Statuses 111 and 112 are the two accepted; for others the fields are filled all the same.
bool TMDFeConsultaMDFeNaoEnc::TratarResposta() {
    FPRetWS = ExtrairResposta(FPRetornoWS, {"mdfeConsNaoEncResult"});
    VerificarSemResposta();
    FRetorno = std::make_unique<TRetConsMDFeNaoEnc>();
    FRetorno->XmlRetorno = FPRetWS;
    if (!FRetorno->LerXml())
        throw EFdkMDFeException("Resposta da autoridade ilegível:\r\n" + FPRetWS);
    versao = FRetorno->versao;
    tpAmb = FRetorno->tpAmb;
    verAplic = FRetorno->verAplic;
    cStat = FRetorno->cStat;
    xMotivo = FRetorno->xMotivo;
    cUF = FRetorno->cUF;
    Msg = FPMsg = xMotivo;
    // The list is null when the answer was read without a root, so it is tested before the loop.
    if (FRetorno->InfMDFe)
        for (int i = 0; i < FRetorno->InfMDFe->Count(); ++i)
            InfMDFe->New() = FRetorno->InfMDFe->Items(i);
    return cStat == 111 || cStat == 112;
}

std::string TMDFeConsultaMDFeNaoEnc::GerarMsgLog() {
    return "Versão Layout: " + versao + " \r\nAmbiente: " + dfe::TpAmbToStr(tpAmb) +
           " \r\nVersão Aplicativo: " + verAplic + " \r\nStatus Código: " + std::to_string(cStat) +
           " \r\nStatus Descrição: " + xMotivo + " \r\nUF: " + dfe::CUFtoUF(cUF) + " \r\n";
}

// Replaces the text of whatever exception occurred with a fixed message; the parameter is unnamed
// because it is not used.
std::string TMDFeConsultaMDFeNaoEnc::GerarMsgErro(const std::exception&) {
    return "WebService Consulta MDF-e nao Encerradas:\r\n- Inativo ou Inoperante tente novamente.";
}

// ---------------------------------------------------------------- the set

TWebServices::TWebServices(TFdkMDFe& AOwner)
    : FdkMDFe(AOwner),
      StatusServico(AOwner),
      Enviar(AOwner, AOwner.Manifestos()),
      Retorno(AOwner, AOwner.Manifestos()),
      Recibo(AOwner, AOwner.Manifestos()),
      Consulta(AOwner, AOwner.Manifestos()),
      EnvEvento(AOwner, AOwner.EventoMDFe()),
      ConsMDFeNaoEnc(AOwner),
      DistribuicaoDFe(AOwner),
      EnvioWebService(AOwner) {}

TWebServices::~TWebServices() = default;

// Passes the batch number on as text; the overload below does the work.
bool TWebServices::Envia(int64_t ALote, bool ASincrono) {
    return Envia(std::to_string(ALote), ASincrono);
}

// Sends the batch and, when the authority answers with a receipt, polls for its result. Both
// services are cleared first so that nothing from an earlier batch can be taken for this one.
bool TWebServices::Envia(const std::string& ALote, bool ASincrono) {
    Enviar.Clear();
    Retorno.Clear();
    Enviar.Lote = ALote;
    Enviar.Sincrono = ASincrono;
    // Copies the outcome of the send to Retorno, so that callers find status and protocol there
    // even when no poll took place.
    auto entregar = [&] {
        Retorno.TpAmb = Enviar.TpAmb;
        Retorno.verAplic = Enviar.verAplic;
        Retorno.cStat = Enviar.cStat;
        Retorno.xMotivo = Enviar.xMotivo;
        Retorno.cUF = Enviar.cUF;
        Retorno.Recibo = Enviar.Recibo;
        Retorno.Protocolo = Enviar.Protocolo;
    };
    if (!Enviar.Executar()) {
        // Done before the error is raised, so that Retorno already shows the status of the failed
        // send to whoever handles it.
        entregar();
        FdkMDFe.GerarException(Enviar.Msg());
    }
    // Every send is synchronous: a receipt to poll comes only with a batch
    // that the authority took for later (103), whatever the caller asked.
    if (!Enviar.Recibo.empty() && Enviar.cStat == 103) {
        // Clear emptied Retorno, so the receipt has to be handed over before the poll can ask for
        // it.
        Retorno.Recibo = Enviar.Recibo;
        if (!Retorno.Executar()) FdkMDFe.GerarException(Retorno.Msg());
    }
    if (Enviar.Sincrono) entregar();
    return true;
}

bool TWebServices::ConsultaMDFeNaoEnc(const std::string& ACNPJCPF) {
    // Executar builds the request from this member, so it must be set first.
    ConsMDFeNaoEnc.CNPJCPF = ACNPJCPF;
    if (!ConsMDFeNaoEnc.Executar()) FdkMDFe.GerarException(ConsMDFeNaoEnc.Msg);
    return true;
}

}  // namespace mdfe
