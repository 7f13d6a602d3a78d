#include "mdfe/service/mdfe_emissor.h"

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "dfe/chave_acesso.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fuso_horario.h"
#include "mdfe/issuing/component/manifestos.h"
#include "mdfe/issuing/webservices/web_services.h"
#include "mdfe/printouts/frl_damdfe_rl_retrato.h"
#include "mdfe/printouts/frm_mdfe_da_evento_rl_retrato.h"
#include "mdfe/service/codigos_mdfe.h"
#include "mdfe/service/mdfe_validador.h"
#include "platform/util/caminhos.h"
#include "platform/util/cnpj_cpf.h"
#include "platform/util/data_hora.h"
#include "platform/util/formatos.h"
#include "service/core/arquivos_doc.h"
#include "service/core/svc_dfe_util.h"
#include "service/emission/intervalo_envios.h"
#include "service/emission/servicos_familias.h"
#include "service/emission/transmissao.h"
#include "service/repositories/repositorios_emissor.h"
#include "service/requests/pacote_certificado.h"
#include "service/text/srv_dfe_base64.h"
#include "service/text/xml_texto.h"

namespace mdfe {

using dfe::TFdkTipoEvento;
using printouts::TFdkMDFeDAMDFeRL;
using service::LoteAleatorio;
using service::tAcao;
using service::TextoDoXml;
using service::TSituacaoSefaz;
using service::TTipoDocumentoFiscal;
using service::XmlOuNenhum;

namespace {

// Date-times of the answers in the host's zone, as the NF-e answers give them.
constexpr auto NoFusoLocal = &dfe::DataHoraLocalDaResposta;

template <class T>
bool Eh(const TRespostaTransmissao* r) {
    return dynamic_cast<const T*>(r) != nullptr;
}

std::string SemDeclaracao(const std::string& xml) {
    if (xml.rfind("<?xml", 0) != 0) return xml;
    const auto f = xml.find("?>");
    return f == std::string::npos ? xml : xml.substr(f + 2);
}

// A rejection; stamped now when the authority gave no time.
std::unique_ptr<TRespostaTransmissao> Negada(const std::string& codigo, const std::string& motivo,
                                             platform::TDateTime quando, const std::string& xml) {
    return service::RespostaNegada<TRAMDFeAutorizacaoNegada>(
        codigo, motivo, quando == 0 ? platform::Now() : quando, xml);
}

std::unique_ptr<TRespostaTransmissao> Atrasada(const std::string& codigo, const std::string& motivo,
                                               const std::string& xmlSefaz) {
    return service::RespostaAtraso<TRAMDFeAutorizacaoAtrasada>(codigo, motivo, xmlSefaz);
}

std::string Chave(TFdkMDFe& c) {
    if (c.Manifestos().Count() == 0) return "";
    const std::string& id = c.Manifestos().Items(0).MDFe.infMDFe.Id;
    return id.size() > 4 ? id.substr(4, 44) : id;
}

std::string XmlManifesto(TFdkMDFe& c) {
    return c.Manifestos().Count() > 0 ? SemDeclaracao(c.Manifestos().Items(0).XMLOriginal()) : "";
}

// The processed event of that type inside an answer text (a situation
// answer holds them all), or empty.
std::string ProcEvento(const std::string& texto, TFdkTipoEvento tipo) {
    const std::string codigo =
        std::to_string(tipo == TFdkTipoEvento::teCancelamento ? kTpEventoCancelamentoMDFe
                                                              : kTpEventoEncerramentoMDFe);
    for (auto a = texto.find("<procEventoMDFe"); a != std::string::npos;
         a = texto.find("<procEventoMDFe", a + 1)) {
        const auto b = texto.find("</procEventoMDFe>", a);
        if (b == std::string::npos) break;
        std::string p = texto.substr(a, b + 17 - a);
        if (p.find("<tpEvento>" + codigo + "</tpEvento>") != std::string::npos) {
            // A nested element inherits the answer's namespace: name it.
            const auto fim = p.find('>');
            if (p.substr(0, fim).find("xmlns") == std::string::npos)
                p.insert(15, " xmlns=\"" + std::string(kNamespaceMDFe) + "\"");
            return p;
        }
    }
    return "";
}

// What the authority registered for an event, read from its processed text.
struct EventoRegistrado {
    std::string nProt;
    platform::TDateTime dhRegEvento = 0;
    std::string xJust;
};

EventoRegistrado LerEventoRegistrado(const std::string& proc) {
    EventoRegistrado e;
    const auto doc = platform::xml::Documento::Ler(proc);
    const auto ret = doc.Raiz().Descendente("retEventoMDFe");
    e.nProt = ret.Descendente("nProt").Texto();
    // The registration's own time, not the manifest's authorisation.
    const auto a = proc.find("<retEventoMDFe");
    if (a != std::string::npos) e.dhRegEvento = NoFusoLocal(proc.substr(a), "dhRegEvento", 0);
    e.xJust = doc.Raiz().Descendente("xJust").Texto();
    return e;
}

// The authority's answer text kept with an outcome: the one read last.
std::string RespostaGuardada(TFdkMDFe& c, const TRetornoSefaz& R) {
    if (!R.RetWS.empty()) return R.RetWS;
    auto& ws = c.WebServices();
    return !ws.Retorno.RetWS().empty() ? ws.Retorno.RetWS() : ws.Enviar.RetWS();
}

// The transport code a failure of the pending check carries, 0 for none.
int CodigoDaFalhaConsulta(const std::exception& m) {
    return service::CodigoDeTransporte(m, service::kFalhasTransporteMDFe,
                                       service::kFalhasTransporteMDFeErroInterno);
}

// An event of the manifest whose key `inf` holds: its authority (the key's
// state), now, its type and its sequence (1 when the request's is no number).
void DadosDoEvento(TInfEvento& inf, TFdkTipoEvento tipo, const std::string& seqEvento) {
    inf.cOrgao = platform::StrToIntDef(inf.chMDFe.substr(0, 2), 0);
    // The writer stamps the state's offset: the time must be the state's clock too.
    inf.dhEvento = dfe::AgoraNaUF(dfe::CUFtoUF(inf.cOrgao));
    inf.tpEvento = tipo;
    int seq = 1;
    if (!service::TextoInteiro(seqEvento, seq)) seq = 1;
    inf.nSeqEvento = seq;
}

// The sends of one event: a second only after a query found the first not
// registered (the NF-e's event check asks three times instead, pausing).
constexpr int kPassesEventoMDFe = 2;

// The situation answers that say what the authority holds for the key: a
// manifest in use, or nothing (217). Any other decides nothing.
bool ConsultaDecide(int c) {
    return ChaveEmUsoMDFe(c) || c == service::kCStatNaoConsta;
}

}  // namespace

std::string ComCodigoNumerico(const std::string& requisicao) {
    static const std::regex numero("<nMDF>\\s*([0-9]+)\\s*</nMDF>");
    static const std::regex codigo("<cMDF>\\s*([0-9]*)\\s*</cMDF>|<cMDF\\s*/>");
    std::string r;
    std::size_t de = 0;
    for (auto a = requisicao.find("<ide>"); a != std::string::npos;
         a = requisicao.find("<ide>", a + 1)) {
        const auto b = requisicao.find("</ide>", a);
        if (b == std::string::npos) break;
        std::string ide = requisicao.substr(a, b - a);
        std::smatch n, c;
        if (!std::regex_search(ide, n, numero)) continue;
        const bool temCodigo = std::regex_search(ide, c, codigo);
        if (temCodigo && c[1].matched && std::stoll("0" + c[1].str()) != 0) continue;
        std::string novo = std::to_string(dfe::GerarCodigoDFe(std::stoi(n[1].str()), 8));
        novo = "<cMDF>" + std::string(8 - novo.size(), '0') + novo + "</cMDF>";
        if (temCodigo)
            ide.replace(c.position(0), c.length(0), novo);
        else
            ide.insert(n.position(0) + n.length(0), novo);
        r += requisicao.substr(de, a - de) + ide;
        de = b;
    }
    return de == 0 ? requisicao : r + requisicao.substr(de);
}

TFdkMDFe& ComponenteMDFe(TComponenteFDK* c) {
    auto* m = dynamic_cast<TFdkMDFe*>(c);
    if (!m) throw EFdkMDFeException("Componente MDF-e não informado");
    return *m;
}

// ------------------------------------------------------------- TObjetoFDKMDFe

std::unique_ptr<TFdkMDFe> TObjetoFDKMDFe::Componente(TDocumentoFiscalXML& doc) {
    service::TRepositoriosEmissor repos(notas_, certs_, log_);
    service::TRepositorioDocsFiscais& notas = repos.Notas();
    const std::string pastaNotas = notas.RetornaDiretorioNotas(doc, tAcao::taDesconhecida);
    const std::string pastaLog = repos.PastaLogTransmissao(doc);

    auto c = std::make_unique<TFdkMDFe>();
    auto& conf = c->Configuracoes();
    auto& arq = conf.Arquivos();
    arq.SalvarApenasMDFeProcessados = true;
    arq.SetPathSchemas(service::PastaSchemasFamilia("MDFe", "mdfe"));
    arq.Salvar = false;
    arq.PathMDFe = pastaNotas;
    arq.PathEvento = pastaNotas;
    arq.SetPathSalvar(pastaLog);
    if (const char* ini = std::getenv("TOVRIN_INI_SERVICOS_MDFE"); ini && *ini)
        arq.SetIniServicos(ini);
    auto& g = conf.Geral();
    g.Salvar = true;
    g.ExibirErroSchema = true;
    g.SetFormatoAlerta(service::kFormatoAlertaComponente);
    g.FormaEmissao = service::TipoEmissaoParaFormaFDK(doc.TipoEmissao);
    g.ValidarDigest = true;
    g.SetSSLLib(dfe::TSSLLib::libOpenSSL);
    auto& w = conf.WebServices();
    w.SetTimeOut(60000);
    w.SetIntervaloTentativas(5000);
    w.SetTentativas(10);
    w.AjustaAguardaConsultaRet = true;
    w.Visualizar = false;
    w.Ambiente = service::AmbienteParaFDK(doc.ambiente);
    w.AguardarConsultaRet = 0;
    w.SetUF(doc.autorizador);
    w.QuebradeLinha = "|";
    w.SetSSLType(dfe::TSSLType::LT_TLSv1_2);
    auto& cert = conf.Certificados();
    cert.VerificarValidade = true;
    if (const auto dados = repos.Certificados().dadosCertificado(doc.cnpj_SH, doc.cnpj)) {
        const auto cc = service::CertificadoDeDadosArmazenados(dados->certificado, dados->senha);
        if (!cc.DadosPFX.empty())
            cert.SetDadosPFX(cc.DadosPFX);
        else if (!cc.NumeroSerie.empty())
            cert.SetNumeroSerie(cc.NumeroSerie);
        cert.SetSenha(cc.Senha);
        // A certificate named by serial number lives on a token, which only the
        // PKCS#11 back-end reaches.
        if (cc.DadosPFX.empty() && !cc.NumeroSerie.empty()) g.SetSSLLib(dfe::TSSLLib::libWinCrypt);
    }
    if (const char* ca = std::getenv("TOVRIN_ARQUIVO_CA"); ca && *ca) c->SSL().ArquivoCA = ca;

    // The manifest: the authorised one when stored, else the request's.
    c->Manifestos().Clear();
    std::string fonte = doc.xmlAutorizado ? TextoDoXml(doc.xmlAutorizado) : TextoDoXml(doc.xmlReq);
    if (!doc.xmlAutorizado && !fonte.empty()) {
        // A manifest without its code gets one drawn once, kept with the row.
        const std::string comCodigo = ComCodigoNumerico(fonte);
        if (comCodigo != fonte) {
            const int id = doc.DadosDoc.empty() ? 0 : doc.DadosDoc.front()->id_Controle;
            if (id > 0) notas.registrarDadosDocumento(id, comCodigo);
            doc.xmlReq = XmlOuNenhum(comCodigo);
            fonte = comCodigo;
        }
    }
    std::string manifesto = service::LerTagXML(fonte, "dadosdoc", true);
    if (manifesto.empty()) manifesto = fonte;
    if (!manifesto.empty()) c->Manifestos().LoadFromString(manifesto);
    if (doc.Acao == tAcao::taEncerramento) {
        // The row's own processed event: the stored answer wraps it, and a
        // delayed row's answer holds none.
        std::string evento = TextoDoXml(doc.xmlEncerrado);
        if (evento.find("<procEventoMDFe") == std::string::npos && doc.xmlRetornoProcessamento)
            evento = service::TrataXML(TextoDoXml(doc.xmlRetornoProcessamento), false);
        evento = ProcEvento(evento, TFdkTipoEvento::teEncerramento);
        if (!evento.empty()) c->EventoMDFe().LerXMLFromString(evento);
    }
    return c;
}

std::unique_ptr<TComponenteFDK> TObjetoFDKMDFe::RetornaFDKConfigurado(TDocumentoFiscalXML& doc) {
    return Componente(doc);
}

std::unique_ptr<TComponenteFDK> TObjetoFDKMDFe::RetornaFDKDanfeConfigurado(TDocumentoFiscalXML& doc,
                                                                           TComponenteFDK* objFDK) {
    auto d = std::make_unique<TFdkMDFeDAMDFeRL>();
    if (auto* c = dynamic_cast<TFdkMDFe*>(objFDK)) d->SetFdkMDFe(c);
    // The logo: the emitter's stored picture, else logo.png or logo.jpg of the program.
    auto params = NovoRepoParametros();
    params->BuscaDadosParametro(doc.cnpj_SH, doc.cnpj, doc.tipo, "LOGO_EMITENTE", "");
    std::string logo;
    bool expandir = false;
    if (params->qtdeParam() > 0) {
        const std::string dados =
            service::TSrvDfeBase64::Decode64(params->getParametroLista("LOGO").Valor_Param);
        if (!dados.empty()) logo = dados;  // picture bytes: no temporary file to leave behind
        expandir = params->getParametroLista("EXPANDIR").Valor_Param == "SIM";
    }
    if (logo.empty())
        for (const char* nome : {"logo.png", "logo.jpg"})
            if (std::filesystem::exists(platform::PastaAplicacao() + nome)) {
                logo = platform::PastaAplicacao() + nome;
                break;
            }
    service::TRepositoriosEmissor repos(notas_);
    d->SetPathPDF(repos.Notas().RetornaDiretorioPDF(doc, tAcao::taDesconhecida));
    d->PastaBasePDF = d->PathPDFArmazenado();
    d->Impressora = doc.Impressora;
    d->SetNumCopias(doc.Numero_Copias);
    d->CasasDecimais.SetqCom(3);
    d->CasasDecimais.MaskqCom = ",0.000";
    d->CasasDecimais.MaskvUnCom = ",0.000";
    d->MostraPreview = false;
    d->MostraStatus = false;
    d->Sistema = !doc.DadosDoc.empty() ? doc.DadosDoc.front()->dados_rodape : "";
    if (d->Sistema.empty()) d->Sistema = "Transmitido por Tovrin";
    if (doc.ConfigDanfe.MargemEsquerda != 0) d->MargemEsquerda = doc.ConfigDanfe.MargemEsquerda;
    if (doc.ConfigDanfe.MargemDireita != 0) d->MargemDireita = doc.ConfigDanfe.MargemDireita;
    if (doc.ConfigDanfe.MargemSuperior != 0) d->MargemSuperior = doc.ConfigDanfe.MargemSuperior;
    if (doc.ConfigDanfe.MargemInferior != 0) d->MargemInferior = doc.ConfigDanfe.MargemInferior;
    d->Cancelada = doc.Acao == tAcao::taCancelamento;
    d->ExpandeLogoMarca = false;
    if (!logo.empty()) {
        d->Logo = logo;
        d->ExpandeLogoMarca = expandir;
    }
    return d;
}

// ------------------------------------------------------------- TMDFeTransmissor

TMDFeTransmissor::TMDFeTransmissor()
    : NovoRepoParametros([] { return std::make_unique<service::TRepositorioParametrosBD>(); }) {}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::autorizar(TDocumentoFiscalXML& doc,
                                                                  TComponenteFDK* oFDKDFE,
                                                                  TComponenteFDK* oFDKDFEDAMDFe,
                                                                  bool TrataDuplicidade) {
    TFdkMDFe* comp = &ComponenteMDFe(oFDKDFE);
    const int limite = service::LimiteTentativasFalha(*NovoRepoParametros(), doc);
    std::unique_ptr<TFdkMDFe> reconstruido;
    bool assinado = false;
    bool naoAssinou = false;
    const auto tentativa = [&](int) {
        TRetornoSefaz R;
        auto& ws = comp->WebServices();
        ws.Enviar.Clear();
        try {
            service::AguardaTempoProxEnvio(doc.cnpj, doc.tipo);
            // Signed once: every attempt sends the same signed manifest.
            if (!assinado) {
                comp->Manifestos().Assinar();
                assinado = true;
            }
            if (doc.TipoCertificado == service::TTipoCertificado::tcA3) {
                service::TDadosCert pacote;
                service::RetornaDadosCertTransm(pacote);
                if (!pacote.chavePrivada.empty()) {
                    comp->Configuracoes().Certificados().SetDadosPFX(pacote.chavePrivada);
                    comp->Configuracoes().Certificados().SetSenha(pacote.senha);
                    comp->SSL().CarregarCertificado();
                }
            }
            comp->Enviar(LoteAleatorio(), false, true);
            R.CStat = ws.Enviar.cStat;
            R.protocolo = ws.Enviar.Protocolo;
            if (R.protocolo.empty() && comp->Manifestos().Count() > 0)
                R.protocolo = comp->Manifestos().Items(0).MDFe.procMDFe.nProt;
            R.dhRecbto = NoFusoLocal(ws.Enviar.RetWS(), "dhRecbto", ws.Enviar.dhRecbto);
            R.xMotivo = ws.Enviar.xMotivo;
            R.ChaveNfe = Chave(*comp);
            R.XmlAut = XmlManifesto(*comp);
            // Authorised under a digest other than the signed manifest's: the
            // protocol was not taken, the situation query settles what is held.
            if (service::NaLista(R.CStat, service::kListaAutorizado) &&
                comp->Manifestos().Count() > 0 &&
                comp->Manifestos().Items(0).MDFe.procMDFe.nProt.empty()) {
                R.CStat = service::kCStatLoteEmProcessamento;
                R.Indeciso = true;
            }
        } catch (const std::exception& ex) {
            const int ultimo = ws.Retorno.cStat != 0 ? ws.Retorno.cStat : ws.Enviar.cStat;
            R = service::RetornoDaFalha(ex, ultimo, Chave(*comp));
            if (R.CStat == service::kCStatUsoDenegado || R.CStat == service::kCStatDuplicidade)
                R.XmlAut = XmlManifesto(*comp);
            if (!ws.Retorno.xMotivo.empty()) R.xMotivo = ws.Retorno.xMotivo;
            // Signing and the schemas come before the post: a failure there
            // reached no authority and is the request's own error.
            R.Indeciso = service::EnvioSemDecisao(ws.Enviar.EnvioIniciado(), ultimo, R.CStat);
            // Refused here before anything went out (the manifest could not be
            // signed, as one of another issuer than the certificate's): no
            // pause mends it.
            naoAssinou = !assinado;
        }
        return R;
    };
    const auto recarregar = [&] {
        comp->SSL().DescarregarCertificado();
        if (NovoComponente) {
            reconstruido = NovoComponente(doc);
            reconstruido->SSL().CarregarCertificado();
            comp = reconstruido.get();
            assinado = false;
        }
    };
    // A send that may have reached the authority is never resent blind: the
    // situation query decides it at once, or the row waits.
    const TRetornoSefaz R = service::EnviarComTentativas(
        limite, service::TReenvioIndeciso::Consultar, tentativa, recarregar,
        [&] { return naoAssinou; }, doc.AcaoPodeTerSaido);
    auto r = trataRetornosSefaz(doc, comp, R, TrataDuplicidade, true, tAcao::taEnvio);
    if (service::AutorizadoOuDenegado(r.get())) ImprimirPDF(doc, comp, oFDKDFEDAMDFe, false);
    return r;
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::trataRetornosSefaz(
    TDocumentoFiscalXML& doc, TComponenteFDK* oFDKDFE, const TRetornoSefaz& retSefaz,
    bool TrataDuplicidade, bool TrataAtrasoProcessamento, tAcao OrigemAcao) {
    TFdkMDFe& comp = ComponenteMDFe(oFDKDFE);
    TRetornoSefaz R = retSefaz;
    service::VerificarRetorno(
        R, TrataDuplicidade, TrataAtrasoProcessamento,
        [&] {
            comp.Configuracoes().Geral().ValidarDigest = false;
            auto& q = comp.WebServices().Consulta;
            q.SetMDFeChave(R.ChaveNfe);
            q.Executar();
            const std::string digest = comp.Manifestos().Count() > 0
                                           ? comp.Manifestos().Items(0).MDFe.signature.DigestValue
                                           : "";
            const std::string digQuery = q.protMDFe ? q.protMDFe->digVal : "";
            if (ChaveEmUsoMDFe(q.cStat) && !digQuery.empty() && digQuery == digest) {
                // The authority holds this very manifest: its outcome is ours.
                // A send of a manifest closed since is answered by its
                // authorisation: the closing is its own row's.
                const bool eventoPosterior =
                    OrigemAcao == tAcao::taEnvio && q.cStat == kCStatEncerramentoHomologado;
                R.CStat = eventoPosterior ? service::kCStatAutorizado : q.cStat;
                R.protocolo = eventoPosterior ? q.protMDFe->nProt : q.Protocolo;
                R.dhRecbto = NoFusoLocal(q.RetWS(), "dhRecbto", q.protMDFe->dhRecbto);
                R.ChaveNfe = q.protMDFe->chDFe.empty() ? R.ChaveNfe : q.protMDFe->chDFe;
                R.xMotivo = eventoPosterior ? q.protMDFe->xMotivo : q.XMotivo;
                R.RetWS = q.RetWS();
                R.Indeciso = false;
                if (comp.Manifestos().Count() > 0) {
                    comp.Manifestos().Items(0).MDFe.procMDFe.nProt = R.protocolo;
                    R.XmlAut = XmlManifesto(comp);
                }
            } else if (ChaveEmUsoMDFe(q.cStat)) {
                // Another manifest holds this key: a genuine duplicate.
                // The authority's refusal keeps its text; the query's is about the other manifest.
                if (R.CStat != service::kCStatDuplicidade)
                    R.xMotivo =
                        "Rejeição: Duplicidade de MDF-e (a chave de acesso pertence a outro "
                        "manifesto)";
                R.CStat = service::kCStatDuplicidade;
                R.RetWS = q.RetWS();
                R.Indeciso = false;
            } else {
                // Not there (yet), or the query got no answer: still undecided.
                R.RetWS = q.RetWS();
                R.Indeciso = true;
            }
        },
        CodigoDaFalhaConsulta);

    const auto gera = [this](auto metodo, TDocumentoFiscalXML& d) {
        if (FRepoNotas) (FRepoNotas->*metodo)(d);
    };
    const int c = R.CStat;
    if (service::NaLista(c, service::kListaAutorizado)) {
        auto r = service::RespostaAutorizado<TRAMDFeAutorizacaoAutorizado>(doc, R);
        if (!R.XmlAut.empty()) doc.xmlAutorizado = XmlOuNenhum(R.XmlAut);
        gera(&service::TRepositorioDocsFiscais::GeraXMLAutorizado, doc);
        return r;
    }
    if ((c == service::kCStatEventoRegistrado && OrigemAcao == tAcao::taCancelamento) ||
        c == service::kCStatCancelamentoHomologado ||
        c == service::kCStatEventoCancelamentoForaDePrazo) {
        auto r = service::RespostaCancelado<TRAMDFeAutorizacaoCancelado>(doc, R);
        if (!R.XmlCan.empty()) doc.xmlCancelado = XmlOuNenhum(R.XmlCan);
        if (!R.XmlAut.empty()) doc.xmlAutorizado = XmlOuNenhum(R.XmlAut);
        gera(&service::TRepositorioDocsFiscais::GeraXMLCancelado, doc);
        return r;
    }
    if ((c == kCStatNaoEncerradosEncontrados || c == kCStatNaoEncerradosNenhum) &&
        OrigemAcao == tAcao::taConsultaNaoEncerradas) {
        auto r = std::make_unique<TRAMDFeAutorizacaoConsultaNaoEncerrados>();
        r->XmlNaoEncerrados = R.XmlNaoEncerrados;
        const auto& lista = comp.WebServices().ConsMDFeNaoEnc.InfMDFe;
        if (lista)
            for (const auto& i : *lista) r->MDFeNaoEncerrados.push_back({i.chMDFe, i.nProt});
        doc.MDFEsNaoEncerrados = r->MDFeNaoEncerrados;
        doc.xmlNaoEncerrado = XmlOuNenhum(R.XmlNaoEncerrados);
        return r;
    }
    if (service::NaLista(c, kListaDenegadoMDFe)) {
        auto r = service::RespostaDenegada<TRAMDFeAutorizacaoDenegadaEmit,
                                           TRAMDFeAutorizacaoDenegadaDest>(doc, R);
        if (!R.XmlAut.empty()) doc.xmlAutorizado = XmlOuNenhum(R.XmlAut);
        gera(c == service::kCStatDenegadoEmitente
                 ? &service::TRepositorioDocsFiscais::GeraXMLDenegadoEmit
                 : &service::TRepositorioDocsFiscais::GeraXMLDenegadoDest,
             doc);
        return r;
    }
    if ((c == service::kCStatEventoRegistrado && OrigemAcao == tAcao::taEncerramento) ||
        c == kCStatEncerramentoHomologado) {
        auto r = std::make_unique<TRAMDFeAutorizacaoEncerrado>();
        r->protocolo = R.protocolo;
        r->XmlEncerrado = R.XmlEncerrado;
        r->chaveacesso = R.ChaveNfe;
        r->dhEncerrado = R.dhRecbto;
        doc.SituacaoSEFAZ = TSituacaoSefaz::tssEncerrado;
        doc.chave_acesso = R.ChaveNfe;
        // The authorisation protocol stays; the closing's is the event's own.
        if (doc.protocolo_autorizacao.empty() && comp.Manifestos().Count() > 0)
            doc.protocolo_autorizacao = comp.Manifestos().Items(0).MDFe.procMDFe.nProt;
        if (!R.XmlAut.empty()) doc.xmlAutorizado = XmlOuNenhum(R.XmlAut);
        if (!R.XmlEncerrado.empty()) doc.xmlEncerrado = XmlOuNenhum(R.XmlEncerrado);
        gera(&service::TRepositorioDocsFiscais::GeraXMLEncerrado, doc);
        return r;
    }
    if (service::RetornoEmAtraso(R, OrigemAcao))
        return Atrasada(std::to_string(c), R.xMotivo, RespostaGuardada(comp, R));
    const std::string xml = RespostaGuardada(comp, R);
    return Negada(std::to_string(c), R.xMotivo, R.dhRecbto, xml);
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::EnviarEventoDecidido(
    TDocumentoFiscalXML& doc, TFdkMDFe& comp, tAcao acao) {
    const bool cancelamento = acao == tAcao::taCancelamento;
    const TFdkTipoEvento tipo =
        cancelamento ? TFdkTipoEvento::teCancelamento : TFdkTipoEvento::teEncerramento;
    auto& ws = comp.WebServices();
    TRetornoSefaz R;
    R.ChaveNfe = comp.EventoMDFe().Evento.Items(0).InfEvento.chMDFe;
    R.XmlAut = XmlManifesto(comp);
    std::string& xmlEvento = cancelamento ? R.XmlCan : R.XmlEncerrado;
    const int seqEvento = comp.EventoMDFe().Evento.Items(0).InfEvento.nSeqEvento;
    bool decidido = false;
    // Once an attempt may have registered the event, a refusal of the
    // message decides nothing: only the authority's copy of the event does.
    bool indeciso = doc.AcaoPodeTerSaido;
    // The event goes once more only after a query that found it not
    // registered; the pacing of sends stands between the two.
    std::unique_ptr<TRespostaTransmissao> recusa;
    platform::Tentar(kPassesEventoMDFe, platform::TPausaTentativa::Nenhuma(), [&](int) {
        bool resposta = false;
        ws.EnvEvento.Clear();
        try {
            service::AguardaTempoProxEnvio(doc.cnpj, doc.tipo);
            comp.EnviarEvento(LoteAleatorio());
            resposta = true;
        } catch (const std::exception& e) {
            R.xMotivo = e.what();
            resposta =
                ws.EnvEvento.EventoRetorno && ws.EnvEvento.EventoRetorno->retEvento.Count() > 0;
            // Signing, the schema or the event's data failed before the post:
            // no authority saw it, the request's own error.
            if (!resposta && !ws.EnvEvento.EnvioIniciado()) {
                recusa = Negada("0", e.what(), 0, "");
                return true;
            }
        }
        if (resposta) {
            const TRetInfEvento& reg = ws.EnvEvento.EventoRetorno->retEvento.Items(0).RetInfEvento;
            const auto& item = comp.EventoMDFe().Evento.Items(0).RetInfEvento;
            // Registered: 135, and 155 for a cancellation out of time; 136
            // (registered, not linked) is no cancellation nor closing.
            const bool registrado =
                reg.cStat == service::kCStatEventoRegistrado ||
                (reg.cStat == service::kCStatEventoCancelamentoForaDePrazo && cancelamento);
            // Only a registration that names this event (key, type,
            // sequence) and carries its protocol decides; any other is
            // settled by the authority's copy.
            const bool desteEvento = reg.chMDFe == R.ChaveNfe && reg.tpEvento == tipo &&
                                     reg.nSeqEvento == seqEvento && !reg.nProt.empty();
            if (registrado && desteEvento) {
                R.CStat = reg.cStat;
                R.protocolo = reg.nProt;
                R.dhRecbto = NoFusoLocal(ws.EnvEvento.RetWS(), "dhRegEvento", reg.dhRegEvento);
                xmlEvento = item.XML.empty() ? reg.XML : item.XML;
                decidido = true;
                return true;
            }
            // 631: this very event was registered before; the authority's copy decides.
            if (!registrado && reg.cStat != kCStatEventoDuplicadoMDFe && !indeciso) {
                recusa = Negada(std::to_string(reg.cStat), reg.xMotivo, reg.dhRegEvento,
                                ws.EnvEvento.RetWS());
                return true;
            }
            if (registrado) R.xMotivo = "Registro do evento sem protocolo ou de outro evento";
        }
        indeciso = true;
        // No answer, or a duplicate: has the authority registered the event?
        try {
            auto& q = ws.Consulta;
            q.SetMDFeChave(R.ChaveNfe);
            q.Executar();
            const std::string proc = ProcEvento(q.RetWS(), tipo);
            const EventoRegistrado ev =
                proc.empty() ? EventoRegistrado{} : LerEventoRegistrado(proc);
            if (!ev.nProt.empty()) {
                R.CStat = service::kCStatEventoRegistrado;
                R.protocolo = ev.nProt;
                R.dhRecbto = ev.dhRegEvento;
                xmlEvento = proc;
                // The authority's copy, with its registration, is the one printed.
                comp.EventoMDFe().Evento.Clear();
                comp.EventoMDFe().LerXMLFromString(proc);
                decidido = true;
                return true;
            }
            // A decided answer without the event: it was not registered, and
            // the same event goes once more. Anything else decides nothing.
            if (!ConsultaDecide(q.cStat)) {
                R.xMotivo = q.XMotivo.empty() ? R.xMotivo : q.XMotivo;
                return true;
            }
            indeciso = false;
        } catch (const std::exception& e) {
            R.xMotivo = e.what();
            return true;  // the query itself got no answer: undecided
        }
        return false;
    });
    if (recusa) return recusa;
    if (!decidido) return Atrasada("0", R.xMotivo, ws.EnvEvento.RetWS());
    if (cancelamento) R.xMotivo = doc.motivo_cancelamento;
    return trataRetornosSefaz(doc, &comp, R, false, false, acao);
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::Cancelar(TDocumentoFiscalXML& doc,
                                                                 TComponenteFDK* oFDKDFE,
                                                                 TComponenteFDK* oFDKDFEDAMDFe) {
    try {
        TFdkMDFe& comp = ComponenteMDFe(oFDKDFE);
        if (doc.xmlAutorizado && comp.Manifestos().Count() == 0)
            comp.Manifestos().LoadFromString(TextoDoXml(doc.xmlAutorizado));
        if (comp.Manifestos().Count() == 0)
            throw EFdkMDFeException("Manifesto não localizado para Cancelamento");
        TManifesto& m = comp.Manifestos().Items(0);
        comp.EventoMDFe().Evento.Clear();
        TInfEvento& inf = comp.EventoMDFe().Evento.New().InfEvento;
        inf.CNPJCPF = m.MDFe.emit.CNPJCPF;
        inf.chMDFe = m.NumID();
        DadosDoEvento(inf, TFdkTipoEvento::teCancelamento, doc.SeqEvento);
        // The request's protocol, else the stored manifest's: never a query's guess.
        inf.detEvento.nProt =
            !doc.protocolo_autorizacao.empty() ? doc.protocolo_autorizacao : m.MDFe.procMDFe.nProt;
        inf.detEvento.xJust = doc.motivo_cancelamento;
        auto r = EnviarEventoDecidido(doc, comp, tAcao::taCancelamento);
        if (Eh<service::TRTAutorizacaoCancelado>(r.get()))
            ImprimirPDF(doc, &comp, oFDKDFEDAMDFe, false);
        return r;
    } catch (const std::exception& e) {
        return Negada("0", e.what(), 0, "");
    }
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::Encerramento(
    TDocumentoFiscalXML& doc, TComponenteFDK* oFDKDFE, TComponenteFDK* oFDKDFEDAMDFe) {
    TFdkMDFe& comp = ComponenteMDFe(oFDKDFE);
    comp.EventoMDFe().Evento.Clear();
    TInfEvento& inf = comp.EventoMDFe().Evento.New().InfEvento;
    if (comp.Manifestos().Count() == 0) {
        inf.chMDFe = doc.chave_acesso;
        inf.detEvento.nProt = doc.protocolo_autorizacao;
    } else {
        inf.chMDFe = Chave(comp);
        inf.detEvento.nProt = comp.Manifestos().Items(0).MDFe.procMDFe.nProt;
    }
    inf.CNPJCPF = doc.cnpj;
    DadosDoEvento(inf, TFdkTipoEvento::teEncerramento, doc.SeqEvento);
    inf.detEvento.dtEnc = platform::DateOf(inf.dhEvento);
    inf.detEvento.cUF = doc.cUFEncerramento;
    inf.detEvento.cMun = doc.cMunEncerramento;
    auto r = EnviarEventoDecidido(doc, comp, tAcao::taEncerramento);
    if (Eh<service::TRTAutorizacaoEncerrado>(r.get()) && comp.Manifestos().Count() > 0)
        ImprimirPDF(doc, &comp, oFDKDFEDAMDFe, false);
    return r;
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::ConsultaNaoEncerrados(
    TDocumentoFiscalXML& doc, TComponenteFDK* oFDKDFE, TComponenteFDK*) {
    TFdkMDFe& comp = ComponenteMDFe(oFDKDFE);
    comp.WebServices().ConsultaMDFeNaoEnc(doc.cnpj);
    TRetornoSefaz R;
    R.CStat = comp.WebServices().ConsMDFeNaoEnc.cStat;
    R.XmlNaoEncerrados = comp.WebServices().ConsMDFeNaoEnc.RetWS();
    return trataRetornosSefaz(doc, &comp, R, false, false, tAcao::taConsultaNaoEncerradas);
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::ConsultaDocumentoSefaz(
    TDocumentoFiscalXML& doc, TComponenteFDK* oFDKDFE, TComponenteFDK* oFDKDFEDAMDFe) {
    TFdkMDFe& comp = ComponenteMDFe(oFDKDFE);
    if (comp.Manifestos().Count() > 0) doc.chave_acesso = Chave(comp);
    // Whether a row may be queried is the service core's call: the delay
    // loop queries the rows it holds.
    auto& q = comp.WebServices().Consulta;
    TRetornoSefaz R;
    try {
        q.SetMDFeChave(doc.chave_acesso);
        q.Executar();
        R.CStat = q.cStat;
        R.protocolo = q.Protocolo;
        R.dhRecbto = NoFusoLocal(q.RetWS(), "dhRecbto", q.DhRecbto);
        R.ChaveNfe = doc.chave_acesso;
        R.RetWS = q.RetWS();
        R.xMotivo = q.XMotivo;
        // Decided: the manifest's outcome, or that the authority has none.
        R.Indeciso = !ConsultaDecide(q.cStat);
    } catch (const std::exception& e) {
        // The failure's own code only: an earlier answer's status is no decision.
        R = service::RetornoDaFalha(e, 0, Chave(comp));
        R.Indeciso = true;
    }
    const bool cancelamento = doc.Acao == tAcao::taCancelamento;
    if (cancelamento || doc.Acao == tAcao::taEncerramento) {
        // An event's row is answered about its event alone: registered, or
        // not (and the delay loop sends it again); the manifest's own
        // state is never its outcome.
        if (R.Indeciso)
            return trataRetornosSefaz(doc, &comp, R, false, false, tAcao::taSincronizaSefaz);
        const TFdkTipoEvento tipo =
            cancelamento ? TFdkTipoEvento::teCancelamento : TFdkTipoEvento::teEncerramento;
        const std::string proc = ProcEvento(R.RetWS, tipo);
        if (proc.empty())
            return Negada(std::to_string(R.CStat), "Evento não registrado na SEFAZ: " + R.xMotivo,
                          0, R.RetWS);
        const EventoRegistrado ev = LerEventoRegistrado(proc);
        R.CStat =
            cancelamento ? service::kCStatCancelamentoHomologado : kCStatEncerramentoHomologado;
        R.protocolo = ev.nProt;
        R.dhRecbto = ev.dhRegEvento;
        R.XmlAut = XmlManifesto(comp);
        if (cancelamento) {
            R.XmlCan = proc;
            R.xMotivo = !doc.motivo_cancelamento.empty() ? doc.motivo_cancelamento : ev.xJust;
        } else {
            R.XmlEncerrado = proc;
            comp.EventoMDFe().Evento.Clear();
            comp.EventoMDFe().LerXMLFromString(proc);
        }
        auto r = trataRetornosSefaz(doc, &comp, R, false, false, tAcao::taSincronizaSefaz);
        ImprimirPDF(doc, &comp, oFDKDFEDAMDFe, false);
        return r;
    }
    // A digest that differs is another manifest under this key: nothing of ours.
    const std::string digest =
        comp.Manifestos().Count() > 0 ? comp.Manifestos().Items(0).MDFe.signature.DigestValue : "";
    if (ChaveEmUsoMDFe(R.CStat) && q.protMDFe && !q.protMDFe->digVal.empty() && !digest.empty() &&
        q.protMDFe->digVal != digest) {
        R.CStat = service::kCStatDuplicidade;
        R.xMotivo = "Rejeição: Duplicidade de MDF-e (a chave de acesso pertence a outro manifesto)";
        R.Indeciso = false;
    }
    // A manifest's row holds its authorisation: closed or cancelled later
    // by rows of their own, it stays authorised, with its key, protocol and
    // processed manifest.
    if ((R.CStat == service::kCStatCancelamentoHomologado ||
         R.CStat == kCStatEncerramentoHomologado) &&
        q.protMDFe && !q.protMDFe->nProt.empty()) {
        R.CStat = service::kCStatAutorizado;
        R.protocolo = q.protMDFe->nProt;
        R.dhRecbto = NoFusoLocal(q.RetWS(), "dhRecbto", q.protMDFe->dhRecbto);
    }
    const int c = R.CStat;
    if (c == service::kCStatAutorizado || c == service::kCStatDenegadoEmitente ||
        c == service::kCStatDenegadoDestinatario)
        R.XmlAut = XmlManifesto(comp);
    auto r = trataRetornosSefaz(doc, &comp, R, false, false, tAcao::taSincronizaSefaz);
    if (Eh<service::TRTAutorizacaoAutorizado>(r.get()))
        ImprimirPDF(doc, &comp, oFDKDFEDAMDFe, false);
    return r;
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::Inutilizar(TDocumentoFiscalXML&,
                                                                   TComponenteFDK*) {
    return Negada("", "Inutilização Não permitida para MDF-e", 0, "");
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::CartadeCorrecao(TDocumentoFiscalXML&,
                                                                        TComponenteFDK*,
                                                                        TComponenteFDK*) {
    return Negada("", "Carta de Correção Não permitida para MDF-e", 0, "");
}

std::unique_ptr<service::TRespostaConsulta> TMDFeTransmissor::consultar(TDocumentoFiscalXML&) {
    return nullptr;
}

std::unique_ptr<service::TRespostaSituacaoAutorizador> TMDFeTransmissor::ConsultaStatusAutorizador(
    TDocumentoFiscalXML&, TComponenteFDK* oFDKDFE) {
    TFdkMDFe& comp = ComponenteMDFe(oFDKDFE);
    try {
        if (auto vencido = service::CertificadoForaDaValidade(comp.SSL().CertDataVenc(),
                                                              "Data de Vencimento:"))
            return vencido;
        auto& s = comp.WebServices().StatusServico;
        s.Executar();
        return service::SituacaoDoAutorizador(s.cStat, s.xMotivo, s.xObs);
    } catch (const std::exception& e) {
        return service::SituacaoSemResposta(e);
    }
}

std::unique_ptr<service::TRespostaImpressao> TMDFeTransmissor::Imprimir(
    TDocumentoFiscalXML& doc, TComponenteFDK* oFDKDFE, TComponenteFDK* oFDKDFEDAMDFe) {
    try {
        TFdkMDFe& comp = ComponenteMDFe(oFDKDFE);
        auto* d = dynamic_cast<TFdkMDFeDAMDFeRL*>(oFDKDFEDAMDFe);
        if (!d) throw EFdkMDFeException("Componente DAMDFE não informado");
        if (comp.Manifestos().Count() == 0) {
            if (doc.Acao == tAcao::taEnvio) {
                if (!doc.xmlReq)
                    throw EFdkMDFeException("Erro ao Recuperar XML de Envio para Impressão");
                comp.Manifestos().LoadFromString(TextoDoXml(doc.xmlReq));
            } else if (doc.Acao == tAcao::taCancelamento) {
                if (!doc.xmlAutorizado)
                    throw EFdkMDFeException("Erro ao Recuperar XML de Cancelamento para Impressão");
                comp.Manifestos().LoadFromString(TextoDoXml(doc.xmlAutorizado));
            }
        }
        if (!doc.Impressora.empty()) d->Impressora = doc.Impressora;
        d->SetNumCopias(doc.Numero_Copias);
        d->Cancelada = doc.Acao == tAcao::taCancelamento;
        if (doc.Acao == tAcao::taEnvio || doc.Acao == tAcao::taCancelamento)
            d->ImprimirDAMDFe(&comp.Manifestos().Items(0).MDFe);
        else
            comp.ImprimirEvento();
        return std::make_unique<service::TRISucessoImpressao>();
    } catch (const std::exception& e) {
        return service::ErroDeImpressao<service::TRIErroImpressao>(e);
    }
}

std::unique_ptr<service::TRespostaImpressaoPDF> TMDFeTransmissor::ImprimirPDF(
    TDocumentoFiscalXML& doc, TComponenteFDK* oFDKDFE, TComponenteFDK* oFDKDFEDAMDFe, bool) {
    try {
        TFdkMDFe& comp = ComponenteMDFe(oFDKDFE);
        auto* d = dynamic_cast<TFdkMDFeDAMDFeRL*>(oFDKDFEDAMDFe);
        if (!d) throw EFdkMDFeException("Componente DAMDFE não informado");
        service::TRepositoriosEmissor repos(FRepoNotas);
        std::string pasta = repos.Notas().RetornaDiretorioPDF(doc, tAcao::taDesconhecida);
        if (!pasta.empty() && pasta.back() != '/') pasta += '/';
        const std::string nome = service::GeraNomePDFPadrao(doc.chave_acesso, doc.SeqEvento,
                                                            doc.tipo, doc.SituacaoSEFAZ);
        const std::string caminho = pasta + nome;
        auto ok = std::make_unique<service::TRISucessoImpressaoPDF>();
        ok->CaminhoPDF = caminho;
        std::error_code ec;
        if (std::filesystem::exists(caminho, ec)) return ok;
        service::ConferirPastaGravavel(pasta, caminho);
        d->SetPathPDF(pasta);
        d->PastaBasePDF = pasta;
        d->Cancelada = doc.Acao == tAcao::taCancelamento;
        d->Encerrado = doc.SituacaoSEFAZ == TSituacaoSefaz::tssEncerrado;
        TMDFe* m = comp.Manifestos().Count() > 0 ? &comp.Manifestos().Items(0).MDFe : nullptr;
        switch (doc.Acao) {
            case tAcao::taEnvio:
            case tAcao::taCancelamento:
            case tAcao::taSincronizaSefaz: {
                if (!m) throw EFdkMDFeException("Manifesto não localizado para geração de PDF");
                printouts::TfrlDAMDFeRLRetrato::SalvarPDF(*d, *m, caminho);
                break;
            }
            case tAcao::taEncerramento: {
                if (comp.EventoMDFe().Evento.Count() == 0)
                    throw EFdkMDFeException("Evento não localizado para geração de PDF");
                printouts::TfrmMDFeDAEventoRLRetrato::SalvarPDF(
                    *d, comp.EventoMDFe().Evento.Items(0), m, caminho);
                break;
            }
            default:
                throw EFdkMDFeException("Ação desconhecida para geração de PDF");
        }
        service::GerarPDFcomFonteAgregada(caminho);
        if (doc.GerarZip) service::AdicionarArquivoaoZip(caminho, service::TTipoArquivo::taPDF);
        return ok;
    } catch (const std::exception& e) {
        return service::ErroDeImpressao<service::TRIErroImpressaoPDF>(e);
    }
}

std::vector<std::string> CorpoEmailMDFe(const TManifesto& item, const TDocumentoFiscalXML& doc) {
    std::vector<std::string> corpo;
    const TMDFe& m = item.MDFe;
    const auto E = [](const std::string& v) { return service::EscaparEntidadesXML(v); };
    const std::string fonte2 =
        "<font face=\"Arial, Helvetica, Times, sans-serif\" color=\"#006d83\" "
        "style=\"font-size:15px\">";
    corpo.push_back("<br><br>");
    corpo.push_back(
        "<font face=\"Helvetica, Times, sans-serif\" color=\"#006d83\" "
        "style=\"font-size:18px\">");
    corpo.push_back("<b>Dados MDF-e</b><br><br>");
    corpo.push_back("</font>");
    corpo.push_back(fonte2);
    corpo.push_back("<b>Número: </b>" + platform::FormatFloat("###,##0", m.Ide.nMDF) + "<br>");
    corpo.push_back("<b>Série: </b>" + std::to_string(m.Ide.serie) + "<br>");
    corpo.push_back("<b>Valor da Carga: </b>" + platform::FormatFloat(",0.00", m.tot.vCarga) +
                    "<br>");
    corpo.push_back("<b>Data de Emissão: </b>" +
                    platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", m.Ide.dhEmi) + "<br>");
    corpo.push_back("<b>Chave de Acesso: </b>" + item.NumID() + "<br>");
    const std::string nProt = service::LerTagXML(item.XMLOriginal(), "nProt", true);
    if (!nProt.empty()) corpo.push_back("<b>Protocolo:</b>" + E(nProt) + "</b><br>");
    corpo.push_back(fonte2 + "<br><br>");
    corpo.push_back("<b>Emitente: </b><br>");
    corpo.push_back("</font>");
    corpo.push_back("<b>Razão Social: </b>" + E(m.emit.xNome) + "<br>");
    corpo.push_back("<b>CNPJ: </b>" + platform::FormatarCNPJouCPF(m.emit.CNPJCPF) + "</b><br>");
    corpo.push_back("<b>Nome Fantasia: </b>" + E(m.emit.xFant) + "</b><br><br>");
    for (auto& linha : service::LinhasCancelamentoEmail(doc, " MDF-e Cancelado"))
        corpo.push_back(std::move(linha));
    const char* portal = std::getenv("TOVRIN_URL_PORTAL_MDFE");
    corpo.push_back("<p><a href=\"" +
                    E(portal && *portal ? portal : "https://dfe-portal.svrs.rs.gov.br/MDFE") +
                    "\" target=\"_blank\"><b>Visualizar DaMDFe</b></a></p></font>");
    return corpo;
}

std::unique_ptr<service::TRespostaEnvioEmail> TMDFeTransmissor::EnviarEmail(
    TDocumentoFiscalXML& doc, TComponenteFDK* oFDKDFE, TComponenteFDK* oFDKDFEDAMDFe) {
    const std::string pdf =
        service::CaminhoPDFEmail<EFdkMDFeException>(*this, doc, oFDKDFE, oFDKDFEDAMDFe);
    TFdkMDFe& comp = ComponenteMDFe(oFDKDFE);
    std::vector<std::string> corpo;
    if (comp.Manifestos().Count() > 0) corpo = CorpoEmailMDFe(comp.Manifestos().Items(0), doc);
    return TransmiteEmail(doc, pdf, &corpo);
}

// --------------------------------------------------------------- TMDFeEmissor

std::unique_ptr<service::TTransmissor> TMDFeEmissor::transmissor(TDocumentoFiscalXML&) {
    return TransmissorComComponente<TMDFeTransmissor, TObjetoFDKMDFe>();
}

std::unique_ptr<service::TValidador> TMDFeEmissor::validador(TDocumentoFiscalXML& doc) {
    if (doc.versao != service::TVersaoDocumentoFiscal::tvd300)
        throw EFdkMDFeException("Versão de NF-e Inválida!");
    return std::make_unique<TMDFeValidador300>();
}

std::unique_ptr<service::TObjetoFDK> TMDFeEmissor::objetoFdk(TDocumentoFiscalXML&) {
    return std::make_unique<TObjetoFDKMDFe>(FRepoNotas, FRepoCerts, FRepoLog);
}

void RegistrarFamiliaMDFeServico() {
    service::RegistrarFamiliaMDFe([] { return std::make_unique<TMDFeEmissor>(); });
}

}  // namespace mdfe
