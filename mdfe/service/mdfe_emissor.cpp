#include "mdfe/service/mdfe_emissor.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "dfe/chave_acesso.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fuso_horario.h"
#include "mdfe/issuing/component/manifestos.h"
#include "mdfe/issuing/webservices/web_services.h"
#include "mdfe/service/mdfe_validador.h"
#include "platform/util/caminhos.h"
#include "platform/util/cnpj_cpf.h"
#include "platform/util/data_hora.h"
#include "platform/util/formatos.h"
#include "platform/util/relogio.h"
#include "printouts/mdfe/frl_damdfe_rl_retrato.h"
#include "printouts/mdfe/frm_mdfe_da_evento_rl_retrato.h"
#include "service/core/arquivos_doc.h"
#include "service/core/svc_dfe_util.h"
#include "service/emission/servicos_familias.h"
#include "service/repositories/repositorio_certificados.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_log.h"
#include "service/requests/pacote_certificado.h"
#include "service/text/srv_dfe_base64.h"
#include "service/text/xml_texto.h"

namespace mdfe {

using dfe::TFdkTipoEvento;
using printouts::TFdkMDFeDAMDFeRL;
using service::EstaNaLista;
using service::tAcao;
using service::TSituacaoSefaz;
using service::TTipoDocumentoFiscal;

namespace {

int64_t LoteAleatorio() {
    thread_local std::mt19937_64 gerador{std::random_device{}()};
    return std::uniform_int_distribution<int64_t>(0, 2147483646)(gerador);
}

void Pausa(long long ms) {
    platform::RelogioAtual().Dormir(std::chrono::milliseconds(ms));
}

service::TXmlDocumento Xml(const std::string& texto) {
    if (texto.empty()) return {};
    try {
        return std::make_shared<platform::xml::Documento>(platform::xml::Documento::Ler(texto));
    } catch (const std::exception&) {
        return {};
    }
}

template <class T>
bool Eh(const TRespostaTransmissao* r) {
    return dynamic_cast<const T*>(r) != nullptr;
}

std::string Texto(const service::TXmlDocumento& d) {
    return d ? d->Xml() : "";
}

std::string SemDeclaracao(const std::string& xml) {
    if (xml.rfind("<?xml", 0) != 0) return xml;
    const auto f = xml.find("?>");
    return f == std::string::npos ? xml : xml.substr(f + 2);
}

template <class T>
std::unique_ptr<TRespostaTransmissao> Negada(const std::string& codigo, const std::string& motivo,
                                             platform::TDateTime quando, const std::string& xml) {
    auto r = std::make_unique<T>();
    r->codErro = codigo;
    r->motivo = motivo;
    r->dhRejeicao = quando == 0 ? platform::Now() : quando;
    r->xmlErro = xml;
    return r;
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
    const std::string codigo = tipo == TFdkTipoEvento::teCancelamento ? "110111" : "110112";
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

// The authority's answer text kept with an outcome: the one read last.
std::string RespostaGuardada(TFdkMDFe& c, const TRetornoSefaz& R) {
    if (!R.RetWS.empty()) return R.RetWS;
    auto& ws = c.WebServices();
    return !ws.Retorno.RetWS().empty() ? ws.Retorno.RetWS() : ws.Enviar.RetWS();
}

// Statuses of a key the authority holds for a manifest.
bool ChaveEmUso(int c) {
    return c == 100 || c == 101 || c == 110 || c == 132 || c == 150 || c == 301 || c == 302;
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

TObjetoFDKMDFe::TObjetoFDKMDFe(service::TRepositorioDocsFiscais* notas,
                               service::TRepositorioCertificados* certs,
                               service::TRepositorioLog* log)
    : NovoRepoParametros([] { return std::make_unique<service::TRepositorioParametrosBD>(); }),
      notas_(notas),
      certs_(certs),
      log_(log) {}

std::unique_ptr<TFdkMDFe> TObjetoFDKMDFe::Componente(TDocumentoFiscalXML& doc) {
    std::unique_ptr<service::TRepositorioDocsFiscaisBD> notasProprio;
    service::TRepositorioDocsFiscais* notas = notas_;
    if (!notas) {
        notasProprio = std::make_unique<service::TRepositorioDocsFiscaisBD>();
        notas = notasProprio.get();
    }
    service::TRepositorioLog logProprio;
    service::TRepositorioLog& log = log_ ? *log_ : logProprio;
    std::unique_ptr<service::TRepositorioCertificados> certsProprio;
    service::TRepositorioCertificados* certs = certs_;
    if (!certs) {
        certsProprio = std::make_unique<service::TRepositorioCertificadosBD>();
        certs = certsProprio.get();
    }
    const std::string pastaNotas = notas->RetornaDiretorioNotas(doc, tAcao::taDesconhecida);
    const std::string pastaLog =
        log.RetornaDiretorioLog(doc.tipo, doc.Acao, doc.cnpj, service::TTipoLog::tlTransmissao);
    // The SOAP traffic holds the documents and the parties: owner only.
    log.VerificaDiretorioLog(pastaLog);
    std::filesystem::permissions(pastaLog, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);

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
    g.SetFormatoAlerta(
        "<CAMINHO>%TAGNIVEL%->%TAG%</CAMINHO><CAMPO>%DESCRICAO%</CAMPO><MENSAGEM>%MSG%</MENSAGEM>");
    g.FormaEmissao = service::TipoEmissaoParaFormaFDK(doc.TipoEmissao);
    g.ValidarDigest = true;
    g.SetSSLLib(dfe::TSSLLib::libOpenSSL);
    auto& w = conf.WebServices();
    w.SetTimeOut(60000);
    w.SetIntervaloTentativas(5000);
    w.SetTentativas(10);
    w.AjustaAguardaConsultaRet = true;
    w.Visualizar = false;
    w.Ambiente = doc.ambiente == service::TAmbiente::tamProducao
                     ? dfe::TFdkTipoAmbiente::taProducao
                     : dfe::TFdkTipoAmbiente::taHomologacao;
    w.AguardarConsultaRet = 0;
    w.SetUF(doc.autorizador);
    w.QuebradeLinha = "|";
    w.SetSSLType(dfe::TSSLType::LT_TLSv1_2);
    auto& cert = conf.Certificados();
    cert.VerificarValidade = true;
    if (const auto dados = certs->dadosCertificado(doc.cnpj_SH, doc.cnpj)) {
        const auto cc = service::CertificadoDeDadosArmazenados(dados->certificado, dados->senha);
        if (!cc.DadosPFX.empty())
            cert.SetDadosPFX(cc.DadosPFX);
        else if (!cc.NumeroSerie.empty())
            cert.SetNumeroSerie(cc.NumeroSerie);
        cert.SetSenha(cc.Senha);
    }
    if (const char* ca = std::getenv("TOVRIN_ARQUIVO_CA"); ca && *ca) c->SSL().ArquivoCA = ca;

    // The manifest: the authorised one when stored, else the request's.
    c->Manifestos().Clear();
    std::string fonte = doc.xmlAutorizado ? Texto(doc.xmlAutorizado) : Texto(doc.xmlReq);
    if (!doc.xmlAutorizado && !fonte.empty()) {
        // A manifest without its code gets one drawn once, kept with the row.
        const std::string comCodigo = ComCodigoNumerico(fonte);
        if (comCodigo != fonte) {
            const int id = doc.DadosDoc.empty() ? 0 : doc.DadosDoc.front()->id_Controle;
            if (id > 0) notas->registrarDadosDocumento(id, comCodigo);
            doc.xmlReq = Xml(comCodigo);
            fonte = comCodigo;
        }
    }
    std::string manifesto = service::LerTagXML(fonte, "dadosdoc", true);
    if (manifesto.empty()) manifesto = fonte;
    if (!manifesto.empty()) c->Manifestos().LoadFromString(manifesto);
    if (doc.xmlRetornoProcessamento && doc.Acao == tAcao::taEncerramento)
        c->EventoMDFe().LerXMLFromString(
            service::TrataXML(Texto(doc.xmlRetornoProcessamento), false));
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
    std::unique_ptr<service::TRepositorioDocsFiscaisBD> proprio;
    service::TRepositorioDocsFiscais* notas = notas_;
    if (!notas) {
        proprio = std::make_unique<service::TRepositorioDocsFiscaisBD>();
        notas = proprio.get();
    }
    d->SetPathPDF(notas->RetornaDiretorioPDF(doc, tAcao::taDesconhecida));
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

int TMDFeTransmissor::LimiteTentativas(const TDocumentoFiscalXML& doc) {
    auto repo = NovoRepoParametros();
    repo->BuscaDadosParametro(doc.cnpj_SH, doc.cnpj, TTipoDocumentoFiscal::tdfGeral, "CERTIFICADO",
                              "");
    int limite = 0;
    if (repo->qtdeParam() > 0 &&
        !service::TextoInteiro(repo->getParametroLista("QTDE_TENTATIVAS_FALHA").Valor_Param,
                               limite))
        limite = 0;
    return std::max(limite, 4);
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::autorizar(TDocumentoFiscalXML& doc,
                                                                  TComponenteFDK* oFDKDFE,
                                                                  TComponenteFDK* oFDKDFEDAMDFe,
                                                                  bool TrataDuplicidade) {
    TFdkMDFe* comp = &ComponenteMDFe(oFDKDFE);
    const int limite = LimiteTentativas(doc);
    std::unique_ptr<TFdkMDFe> reconstruido;
    TRetornoSefaz R;
    bool assinado = false;
    for (int k = 1;; ++k) {
        bool enviando = false;
        auto& ws = comp->WebServices();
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
            enviando = true;
            comp->Enviar(LoteAleatorio(), false, true);
            R = {};
            R.CStat = ws.Enviar.cStat;
            R.protocolo = ws.Enviar.Protocolo;
            if (R.protocolo.empty() && comp->Manifestos().Count() > 0)
                R.protocolo = comp->Manifestos().Items(0).MDFe.procMDFe.nProt;
            R.dhRecbto = ws.Enviar.dhRecbto;
            R.xMotivo = ws.Enviar.xMotivo;
            R.ChaveNfe = Chave(*comp);
            R.XmlAut = XmlManifesto(*comp);
            // Authorised under a digest other than the signed manifest's: the
            // protocol was not taken, the situation query settles what is held.
            if ((R.CStat == 100 || R.CStat == 150) && comp->Manifestos().Count() > 0 &&
                comp->Manifestos().Items(0).MDFe.procMDFe.nProt.empty())
                R.Indeciso = true;
        } catch (const std::exception& ex) {
            const int ultimo = ws.Retorno.cStat != 0 ? ws.Retorno.cStat : ws.Enviar.cStat;
            R = {};
            R.CStat = service::getCodMsgSefaz(ex.what(), ultimo);
            R.dhRecbto = platform::Now();
            R.ChaveNfe = Chave(*comp);
            if (R.CStat == 110 || R.CStat == 204) R.XmlAut = XmlManifesto(*comp);
            R.xMotivo = !ws.Retorno.xMotivo.empty() ? ws.Retorno.xMotivo : ex.what();
            // Out and without a decided status: the authority may hold it.
            const bool semStatus =
                ultimo == 0 || EstaNaLista(std::to_string(ultimo), "/103/104/105/217/");
            R.Indeciso = enviando && semStatus &&
                         (R.CStat == 0 || EstaNaLista(std::to_string(R.CStat), kListaAtrasoMDFe));
        }
        if ((R.CStat != 0 && !EstaNaLista(std::to_string(R.CStat), kListaReenvioMDFe)) ||
            k > limite)
            break;
        // A send that may have reached the authority is settled by a query, never resent blind.
        if (R.Indeciso) break;
        if (R.CStat == 12157) {
            comp->SSL().DescarregarCertificado();
            if (NovoComponente) {
                reconstruido = NovoComponente(doc);
                reconstruido->SSL().CarregarCertificado();
                comp = reconstruido.get();
                assinado = false;
            }
        } else {
            Pausa(k * 2500LL);
        }
    }
    // An undecided send is asked about at once: the query decides or the row waits.
    if (R.Indeciso) R.CStat = 105;
    auto r = trataRetornosSefaz(doc, comp, R, TrataDuplicidade, true, tAcao::taEnvio);
    if (Eh<service::TRTAutorizacaoAutorizado>(r.get()) ||
        Eh<service::TRTAutorizacaoDenegadaEmit>(r.get()) ||
        Eh<service::TRTAutorizacaoDenegadaDest>(r.get()))
        ImprimirPDF(doc, comp, oFDKDFEDAMDFe, false);
    return r;
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::trataRetornosSefaz(
    TDocumentoFiscalXML& doc, TComponenteFDK* oFDKDFE, const TRetornoSefaz& retSefaz,
    bool TrataDuplicidade, bool TrataAtrasoProcessamento, tAcao OrigemAcao) {
    TFdkMDFe& comp = ComponenteMDFe(oFDKDFE);
    TRetornoSefaz R = retSefaz;
    int codErro = 0;
    std::string msgErro;
    for (int p = 1; p <= 4; ++p) {
        codErro = 0;
        msgErro.clear();
        try {
            if ((R.CStat == 204 && TrataDuplicidade) ||
                (EstaNaLista(std::to_string(R.CStat), "/103/104/105/217/") &&
                 TrataAtrasoProcessamento)) {
                if (R.CStat != 204) Pausa(5000);
                comp.Configuracoes().Geral().ValidarDigest = false;
                auto& q = comp.WebServices().Consulta;
                q.SetMDFeChave(R.ChaveNfe);
                q.Executar();
                const std::string digest =
                    comp.Manifestos().Count() > 0
                        ? comp.Manifestos().Items(0).MDFe.signature.DigestValue
                        : "";
                const std::string digQuery = q.protMDFe ? q.protMDFe->digVal : "";
                if (ChaveEmUso(q.cStat) && !digQuery.empty() && digQuery == digest) {
                    // The authority holds this very manifest: its outcome is ours.
                    R.CStat = q.cStat;
                    R.protocolo = q.Protocolo;
                    R.dhRecbto = q.protMDFe->dhRecbto;
                    R.ChaveNfe = q.protMDFe->chDFe.empty() ? R.ChaveNfe : q.protMDFe->chDFe;
                    R.xMotivo = q.XMotivo;
                    R.RetWS = q.RetWS();
                    R.Indeciso = false;
                    if (comp.Manifestos().Count() > 0) {
                        comp.Manifestos().Items(0).MDFe.procMDFe.nProt = q.Protocolo;
                        R.XmlAut = XmlManifesto(comp);
                    }
                } else if (ChaveEmUso(q.cStat)) {
                    // Another manifest holds this key: a genuine duplicate.
                    R.CStat = 204;
                    R.xMotivo = q.XMotivo.empty() ? R.xMotivo : q.XMotivo;
                    R.RetWS = q.RetWS();
                    R.Indeciso = false;
                } else {
                    // Not there (yet), or the query got no answer: still undecided.
                    R.RetWS = q.RetWS();
                    R.Indeciso = true;
                }
            } else if (R.CStat == 500) {
                R.xMotivo = "Falha ao se comunicar com a SEFAZ";
            }
            if (R.dhRecbto == 0) R.dhRecbto = platform::Now();
        } catch (const std::exception& e) {
            const std::string m = e.what();
            for (int c : {12002, 12007, 12157, 12029, 12030, 12031, 12169})
                if (m.find(std::to_string(c)) != std::string::npos) {
                    codErro = c;
                    break;
                }
            if (codErro == 0 && m.find("Erro Interno: 11001") != std::string::npos) codErro = 11001;
            msgErro = m;
            R.dhRecbto = platform::Now();
        }
        if (codErro == 0 || p >= 4) break;
    }
    // The check's query failed every pass: what the authority holds is unknown.
    if (!msgErro.empty()) {
        R.CStat = codErro;
        R.xMotivo = msgErro;
        R.Indeciso = true;
    }

    const auto gera = [this](auto metodo, TDocumentoFiscalXML& d) {
        if (FRepoNotas) (FRepoNotas->*metodo)(d);
    };
    const int c = R.CStat;
    if (c == 100 || c == 150) {
        auto r = std::make_unique<TRAMDFeAutorizacaoAutorizado>();
        r->protocolo = R.protocolo;
        r->xmlAutorizado = R.XmlAut;
        r->chaveacesso = R.ChaveNfe;
        r->dhAutorizacao = R.dhRecbto;
        doc.SituacaoSEFAZ = TSituacaoSefaz::tssAutorizado;
        doc.chave_acesso = R.ChaveNfe;
        doc.protocolo_autorizacao = R.protocolo;
        if (!R.XmlAut.empty()) doc.xmlAutorizado = Xml(R.XmlAut);
        gera(&service::TRepositorioDocsFiscais::GeraXMLAutorizado, doc);
        return r;
    }
    if ((c == 135 && OrigemAcao == tAcao::taCancelamento) || c == 101 || c == 155) {
        auto r = std::make_unique<TRAMDFeAutorizacaoCancelado>();
        r->xmlCancelamento = R.XmlCan;
        r->xmlAutorizado = R.XmlAut;
        r->protocoloCancelamento = R.protocolo;
        r->dhCancelamento = R.dhRecbto;
        r->motivo_cancelamento = R.xMotivo;
        doc.SituacaoSEFAZ = TSituacaoSefaz::tssCancelado;
        doc.chave_acesso = R.ChaveNfe;
        doc.protocolo_cancelamento = R.protocolo;
        doc.motivo_cancelamento = R.xMotivo;
        if (!R.XmlCan.empty()) doc.xmlCancelado = Xml(R.XmlCan);
        if (!R.XmlAut.empty()) doc.xmlAutorizado = Xml(R.XmlAut);
        gera(&service::TRepositorioDocsFiscais::GeraXMLCancelado, doc);
        return r;
    }
    if ((c == 111 || c == 112) && OrigemAcao == tAcao::taConsultaNaoEncerradas) {
        auto r = std::make_unique<TRAMDFeAutorizacaoConsultaNaoEncerrados>();
        r->XmlNaoEncerrados = R.XmlNaoEncerrados;
        const auto& lista = comp.WebServices().ConsMDFeNaoEnc.InfMDFe;
        if (lista)
            for (const auto& i : *lista) r->MDFeNaoEncerrados.push_back({i.chMDFe, i.nProt});
        doc.MDFEsNaoEncerrados = r->MDFeNaoEncerrados;
        doc.xmlNaoEncerrado = Xml(R.XmlNaoEncerrados);
        return r;
    }
    if (c == 110 || c == 111 || c == 302 || c == 303 || c == 301) {
        const auto preenche = [&](auto& d) {
            d->protocolo = R.protocolo;
            d->XmlDenegado = R.XmlAut;
            d->chaveacesso = R.ChaveNfe;
            d->dhDenegado = R.dhRecbto;
        };
        doc.chave_acesso = R.ChaveNfe;
        doc.protocolo_autorizacao = R.protocolo;
        if (!R.XmlAut.empty()) doc.xmlAutorizado = Xml(R.XmlAut);
        if (c == 301) {
            auto d = std::make_unique<TRAMDFeAutorizacaoDenegadaEmit>();
            preenche(d);
            doc.SituacaoSEFAZ = TSituacaoSefaz::tssDenegadoEmit;
            gera(&service::TRepositorioDocsFiscais::GeraXMLDenegadoEmit, doc);
            return d;
        }
        auto d = std::make_unique<TRAMDFeAutorizacaoDenegadaDest>();
        preenche(d);
        doc.SituacaoSEFAZ = TSituacaoSefaz::tssDenegadoDest;
        gera(&service::TRepositorioDocsFiscais::GeraXMLDenegadoDest, doc);
        return d;
    }
    if ((c == 135 && OrigemAcao == tAcao::taEncerramento) || c == 132) {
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
        if (!R.XmlAut.empty()) doc.xmlAutorizado = Xml(R.XmlAut);
        if (!R.XmlEncerrado.empty()) doc.xmlEncerrado = Xml(R.XmlEncerrado);
        gera(&service::TRepositorioDocsFiscais::GeraXMLEncerrado, doc);
        return r;
    }
    // A query decides only by what it found; a send or event waits on the
    // codes that mean "not there yet" and on the authority's own failure.
    const bool atraso = OrigemAcao == tAcao::taSincronizaSefaz
                            ? R.Indeciso
                            : service::RespostaIndecisa(R, kListaAtrasoMDFe) || c == 500;
    if (atraso) {
        auto r = std::make_unique<TRAMDFeAutorizacaoAtrasada>();
        r->dhUltimaConsulta = platform::Now();
        r->codErro = std::to_string(c);
        r->motivo = R.xMotivo;
        r->xmlSefaz = RespostaGuardada(comp, R);
        return r;
    }
    const std::string xml = RespostaGuardada(comp, R);
    return Negada<TRAMDFeAutorizacaoNegada>(std::to_string(c), R.xMotivo, R.dhRecbto, xml);
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::EnviarEventoDecidido(
    TDocumentoFiscalXML& doc, TFdkMDFe& comp, tAcao acao) {
    const TFdkTipoEvento tipo = acao == tAcao::taCancelamento ? TFdkTipoEvento::teCancelamento
                                                              : TFdkTipoEvento::teEncerramento;
    auto& ws = comp.WebServices();
    TRetornoSefaz R;
    R.ChaveNfe = comp.EventoMDFe().Evento.Items(0).InfEvento.chMDFe;
    R.XmlAut = XmlManifesto(comp);
    bool decidido = false;
    for (int tentativa = 1; tentativa <= 2 && !decidido; ++tentativa) {
        bool resposta = false;
        try {
            service::AguardaTempoProxEnvio(doc.cnpj, doc.tipo);
            comp.EnviarEvento(LoteAleatorio());
            resposta = true;
        } catch (const std::exception& e) {
            R.xMotivo = e.what();
            resposta =
                ws.EnvEvento.EventoRetorno && ws.EnvEvento.EventoRetorno->retEvento.Count() > 0;
        }
        if (resposta) {
            const TRetInfEvento& reg = ws.EnvEvento.EventoRetorno->retEvento.Items(0).RetInfEvento;
            const auto& item = comp.EventoMDFe().Evento.Items(0).RetInfEvento;
            // 631: this very event was registered before; the authority's copy decides.
            if (reg.cStat == 135 || reg.cStat == 136 || reg.cStat == 155) {
                R.CStat = reg.cStat == 155 ? 155 : 135;
                R.protocolo = reg.nProt;
                R.dhRecbto = reg.dhRegEvento;
                (acao == tAcao::taCancelamento ? R.XmlCan : R.XmlEncerrado) =
                    item.XML.empty() ? reg.XML : item.XML;
                if (!reg.chMDFe.empty()) R.ChaveNfe = reg.chMDFe;
                decidido = true;
                break;
            }
            if (reg.cStat != 631) {
                // The authority refused the event: its code and text.
                return Negada<TRAMDFeAutorizacaoNegada>(std::to_string(reg.cStat), reg.xMotivo,
                                                        reg.dhRegEvento, ws.EnvEvento.RetWS());
            }
        }
        // No answer, or a duplicate: what does the authority hold?
        try {
            auto& q = ws.Consulta;
            q.SetMDFeChave(R.ChaveNfe);
            q.Executar();
            const std::string proc = ProcEvento(q.RetWS(), tipo);
            if (!proc.empty()) {
                R.CStat = acao == tAcao::taCancelamento ? 135 : 132;
                R.protocolo = platform::xml::Documento::Ler(proc)
                                  .Raiz()
                                  .Descendente("retEventoMDFe")
                                  .Descendente("nProt")
                                  .Texto();
                R.dhRecbto = q.DhRecbto;
                (acao == tAcao::taCancelamento ? R.XmlCan : R.XmlEncerrado) = proc;
                decidido = true;
                break;
            }
            if (q.cStat != 100) {
                // Not a manifest that can take the event: nothing to resend.
                return Negada<TRAMDFeAutorizacaoNegada>(std::to_string(q.cStat), q.XMotivo, 0,
                                                        q.RetWS());
            }
            // The authority holds the manifest without the event: send it once more.
        } catch (const std::exception& e) {
            R.xMotivo = e.what();
            break;  // the query itself got no answer: undecided
        }
    }
    if (!decidido) {
        auto r = std::make_unique<TRAMDFeAutorizacaoAtrasada>();
        r->dhUltimaConsulta = platform::Now();
        r->codErro = "0";
        r->motivo = R.xMotivo;
        r->xmlSefaz = ws.EnvEvento.RetWS();
        return r;
    }
    if (acao == tAcao::taCancelamento) R.xMotivo = doc.motivo_cancelamento;
    return trataRetornosSefaz(doc, &comp, R, false, false, acao);
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::Cancelar(TDocumentoFiscalXML& doc,
                                                                 TComponenteFDK* oFDKDFE,
                                                                 TComponenteFDK* oFDKDFEDAMDFe) {
    try {
        TFdkMDFe& comp = ComponenteMDFe(oFDKDFE);
        if (doc.xmlAutorizado && comp.Manifestos().Count() == 0)
            comp.Manifestos().LoadFromString(Texto(doc.xmlAutorizado));
        if (comp.Manifestos().Count() == 0)
            throw EFdkMDFeException("Manifesto não localizado para Cancelamento");
        TManifesto& m = comp.Manifestos().Items(0);
        comp.EventoMDFe().Evento.Clear();
        TInfEvento& inf = comp.EventoMDFe().Evento.New().InfEvento;
        inf.CNPJCPF = m.MDFe.emit.CNPJCPF;
        inf.chMDFe = m.NumID();
        inf.cOrgao = platform::StrToIntDef(inf.chMDFe.substr(0, 2), 0);
        // The writer stamps the state's offset: the time must be the state's clock too.
        inf.dhEvento = dfe::AgoraNaUF(dfe::CUFtoUF(inf.cOrgao));
        inf.tpEvento = TFdkTipoEvento::teCancelamento;
        int seq = 1;
        if (!service::TextoInteiro(doc.SeqEvento, seq)) seq = 1;
        inf.nSeqEvento = seq;
        // The request's protocol, else the stored manifest's: never a query's guess.
        inf.detEvento.nProt =
            !doc.protocolo_autorizacao.empty() ? doc.protocolo_autorizacao : m.MDFe.procMDFe.nProt;
        inf.detEvento.xJust = doc.motivo_cancelamento;
        auto r = EnviarEventoDecidido(doc, comp, tAcao::taCancelamento);
        if (Eh<service::TRTAutorizacaoCancelado>(r.get()))
            ImprimirPDF(doc, &comp, oFDKDFEDAMDFe, false);
        return r;
    } catch (const std::exception& e) {
        return Negada<TRAMDFeAutorizacaoNegada>("0", e.what(), 0, "");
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
    inf.cOrgao = platform::StrToIntDef(inf.chMDFe.substr(0, 2), 0);
    inf.dhEvento = dfe::AgoraNaUF(dfe::CUFtoUF(inf.cOrgao));
    inf.tpEvento = TFdkTipoEvento::teEncerramento;
    int seq = 1;
    if (!service::TextoInteiro(doc.SeqEvento, seq)) seq = 1;
    inf.nSeqEvento = seq;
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
        R.dhRecbto = q.DhRecbto;
        R.ChaveNfe = doc.chave_acesso;
        R.RetWS = q.RetWS();
        R.xMotivo = q.XMotivo;
        // Decided: the manifest's outcome, or that the authority has none.
        R.Indeciso = !(ChaveEmUso(q.cStat) || q.cStat == 217);
    } catch (const std::exception& e) {
        // The failure's own code only: an earlier answer's status is no decision.
        R.CStat = service::getCodMsgSefaz(e.what(), 0);
        R.dhRecbto = platform::Now();
        R.ChaveNfe = Chave(comp);
        R.xMotivo = e.what();
        R.Indeciso = true;
    }
    // A digest that differs is another manifest under this key: nothing of ours.
    const std::string digest =
        comp.Manifestos().Count() > 0 ? comp.Manifestos().Items(0).MDFe.signature.DigestValue : "";
    if (ChaveEmUso(R.CStat) && q.protMDFe && !q.protMDFe->digVal.empty() && !digest.empty() &&
        q.protMDFe->digVal != digest) {
        R.CStat = 204;
        R.Indeciso = false;
    }
    const int c = R.CStat;
    if (c == 100 || c == 101 || c == 132 || c == 301 || c == 302) R.XmlAut = XmlManifesto(comp);
    if (c == 101) {
        R.XmlCan = ProcEvento(R.RetWS, TFdkTipoEvento::teCancelamento);
        const std::string j = service::LerTagXML(R.XmlCan, "xJust", false);
        if (!j.empty()) R.xMotivo = j;
    }
    if (c == 132) {
        R.XmlEncerrado = ProcEvento(R.RetWS, TFdkTipoEvento::teEncerramento);
        if (!R.XmlEncerrado.empty()) comp.EventoMDFe().LerXMLFromString(R.XmlEncerrado);
    }
    // The row's own action decides what the answer settles: a cancellation or
    // closing row is settled only by its event.
    if ((doc.Acao == tAcao::taCancelamento && c != 101) ||
        (doc.Acao == tAcao::taEncerramento && c != 132))
        R.Indeciso = true;
    if (doc.Acao == tAcao::taCancelamento && c == 101) R.xMotivo = doc.motivo_cancelamento;
    auto r = trataRetornosSefaz(doc, &comp, R, false, false, tAcao::taSincronizaSefaz);
    if (Eh<service::TRTAutorizacaoAutorizado>(r.get()) ||
        Eh<service::TRTAutorizacaoCancelado>(r.get()) ||
        Eh<service::TRTAutorizacaoEncerrado>(r.get()))
        ImprimirPDF(doc, &comp, oFDKDFEDAMDFe, false);
    return r;
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::Inutilizar(TDocumentoFiscalXML&,
                                                                   TComponenteFDK*) {
    return Negada<TRAMDFeAutorizacaoNegada>("", "Inutilização Não permitida para MDF-e", 0, "");
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::CartadeCorrecao(TDocumentoFiscalXML&,
                                                                        TComponenteFDK*,
                                                                        TComponenteFDK*) {
    return Negada<TRAMDFeAutorizacaoNegada>("", "Carta de Correção Não permitida para MDF-e", 0,
                                            "");
}

std::unique_ptr<service::TRespostaConsulta> TMDFeTransmissor::consultar(TDocumentoFiscalXML&) {
    return nullptr;
}

std::unique_ptr<service::TRespostaSituacaoAutorizador> TMDFeTransmissor::ConsultaStatusAutorizador(
    TDocumentoFiscalXML&, TComponenteFDK* oFDKDFE) {
    TFdkMDFe& comp = ComponenteMDFe(oFDKDFE);
    try {
        const platform::TDateTime venc = comp.SSL().CertDataVenc();
        if (venc > 0 && venc < platform::Now()) {
            auto r = std::make_unique<service::TRSCertInvalido>();
            r->Motivo = "O Certificado Digital está fora da data de validade. Data de Vencimento:" +
                        platform::FormatDateTime("dd/mm/yyyy", venc);
            return r;
        }
        auto& s = comp.WebServices().StatusServico;
        s.Executar();
        std::unique_ptr<service::TRespostaSituacaoAutorizador> r;
        if (s.cStat == 107)
            r = std::make_unique<service::TRSOnline>();
        else
            r = std::make_unique<service::TRSContingencia>();
        r->CodStatus = s.cStat;
        r->Motivo = s.xMotivo;
        r->Obs = s.xObs;
        return r;
    } catch (const std::exception& e) {
        auto r = std::make_unique<service::TRSContingencia>();
        r->Motivo = e.what();
        return r;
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
                comp.Manifestos().LoadFromString(Texto(doc.xmlReq));
            } else if (doc.Acao == tAcao::taCancelamento) {
                if (!doc.xmlAutorizado)
                    throw EFdkMDFeException("Erro ao Recuperar XML de Cancelamento para Impressão");
                comp.Manifestos().LoadFromString(Texto(doc.xmlAutorizado));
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
        service::sendLogException(e);
        auto r = std::make_unique<service::TRIErroImpressao>();
        r->erros = e.what();
        return r;
    }
}

std::unique_ptr<service::TRespostaImpressaoPDF> TMDFeTransmissor::ImprimirPDF(
    TDocumentoFiscalXML& doc, TComponenteFDK* oFDKDFE, TComponenteFDK* oFDKDFEDAMDFe, bool) {
    try {
        TFdkMDFe& comp = ComponenteMDFe(oFDKDFE);
        auto* d = dynamic_cast<TFdkMDFeDAMDFeRL*>(oFDKDFEDAMDFe);
        if (!d) throw EFdkMDFeException("Componente DAMDFE não informado");
        std::unique_ptr<service::TRepositorioDocsFiscaisBD> proprio;
        service::TRepositorioDocsFiscais* notas = FRepoNotas;
        if (!notas) {
            proprio = std::make_unique<service::TRepositorioDocsFiscaisBD>();
            notas = proprio.get();
        }
        std::string pasta = notas->RetornaDiretorioPDF(doc, tAcao::taDesconhecida);
        if (!pasta.empty() && pasta.back() != '/') pasta += '/';
        const std::string nome = service::GeraNomePDFPadrao(doc.chave_acesso, doc.SeqEvento,
                                                            doc.tipo, doc.SituacaoSEFAZ);
        const std::string caminho = pasta + nome;
        auto ok = std::make_unique<service::TRISucessoImpressaoPDF>();
        ok->CaminhoPDF = caminho;
        std::error_code ec;
        if (std::filesystem::exists(caminho, ec)) return ok;
        std::filesystem::create_directories(pasta, ec);
        if (ec) throw EFdkMDFeException("Erro ao Gerar Diretório de PDFs");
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
        service::sendLogException(e);
        auto r = std::make_unique<service::TRIErroImpressaoPDF>();
        r->erros = e.what();
        return r;
    }
}

std::unique_ptr<service::TRespostaEnvioEmail> TMDFeTransmissor::EnviarEmail(
    TDocumentoFiscalXML& doc, TComponenteFDK* oFDKDFE, TComponenteFDK* oFDKDFEDAMDFe) {
    auto pdf = ImprimirPDF(doc, oFDKDFE, oFDKDFEDAMDFe, false);
    auto* ok = dynamic_cast<service::TRISucessoImpressaoPDF*>(pdf.get());
    if (!ok) {
        auto* erro = dynamic_cast<service::TRIErroImpressaoPDF*>(pdf.get());
        throw EFdkMDFeException("Falha ao Gerar PDF." + (erro ? erro->erros : std::string()));
    }
    TFdkMDFe& comp = ComponenteMDFe(oFDKDFE);
    std::vector<std::string> corpo;
    if (comp.Manifestos().Count() > 0) {
        const TManifesto& item = comp.Manifestos().Items(0);
        const TMDFe& m = item.MDFe;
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
        if (!nProt.empty()) corpo.push_back("<b>Protocolo:</b>" + nProt + "</b><br>");
        corpo.push_back(fonte2 + "<br><br>");
        corpo.push_back("<b>Emitente: </b><br>");
        corpo.push_back("</font>");
        corpo.push_back("<b>Razão Social: </b>" + m.emit.xNome + "<br>");
        corpo.push_back("<b>CNPJ: </b>" + platform::FormatarCNPJouCPF(m.emit.CNPJCPF) + "</b><br>");
        corpo.push_back("<b>Nome Fantasia: </b>" + m.emit.xFant + "</b><br><br>");
        const char* portal = std::getenv("TOVRIN_URL_PORTAL_MDFE");
        corpo.push_back(
            "<p><a href=\"" +
            std::string(portal && *portal ? portal : "https://dfe-portal.svrs.rs.gov.br/MDFE") +
            "\" target=\"_blank\"><b>Visualizar DaMDFe</b></a></p></font>");
    }
    return TransmiteEmail(doc, ok->CaminhoPDF, &corpo);
}

// --------------------------------------------------------------- TMDFeEmissor

std::unique_ptr<service::TTransmissor> TMDFeEmissor::transmissor(TDocumentoFiscalXML&) {
    auto t = std::make_unique<TMDFeTransmissor>();
    auto* notas = FRepoNotas;
    auto* certs = FRepoCerts;
    auto* log = FRepoLog;
    t->NovoComponente = [notas, certs, log](TDocumentoFiscalXML& d) {
        return TObjetoFDKMDFe(notas, certs, log).Componente(d);
    };
    return t;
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
