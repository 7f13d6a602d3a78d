#include "sat/service/sat_transmissor.h"

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "dfe/campo_util.h"
#include "platform/util/data_hora.h"
#include "platform/util/log.h"
#include "platform/util/memoria.h"
#include "platform/util/utf8.h"
#include "platform/xml/documento.h"
#include "sat/device/dispositivo_sat.h"
#include "sat/issuing/fdk_sat.h"
#include "sat/printouts/fdk_sat_extrato.h"
#include "sat/service/codigos_sat.h"
#include "sat/service/sat_servico_util.h"
#include "service/core/arquivos_doc.h"
#include "service/core/modelos_sat.h"
#include "service/core/svc_dfe_util.h"
#include "service/emission/transmissao.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/text/xml_texto.h"

namespace sat {

using service::tAcao;
using service::TDocumentoFiscalXML;
using service::TRespostaTransmissao;
using service::TRetornoSefaz;

const char* const kMsg30Minutos =
    "Não é permitido cancelar um SAT após 30 minutos de sua autorização.";
const char* const kMsgModeloDesconhecido =
    "Modelo de SAT desconhecido: informe em modelo_sat o número de um modelo suportado.";

namespace {

namespace fs = std::filesystem;

using servico::DadosDoc;
using servico::Digitos;
using servico::TerminalDaConfiguracao;

service::XmlDocumento Xml(const std::string& texto) {
    return std::make_shared<platform::xml::Documento>(platform::xml::Documento::Ler(texto));
}

IComponenteSATServico& ComponenteSAT(service::ComponenteFDK* c) {
    auto* s = dynamic_cast<IComponenteSATServico*>(c);
    if (!s) throw EFdkSATErro("Componente FdkSAT não atribuído");
    return *s;
}

TFdkSATExtratoReportClass* Extrato(service::ComponenteFDK* c) {
    return dynamic_cast<TFdkSATExtratoReportClass*>(c);
}

std::string SemNull(std::string s) {
    for (auto p = s.find("null"); p != std::string::npos; p = s.find("null")) s.erase(p, 4);
    return dfe::campo::Trim(s);
}

// The undecided outcome: the row waits for the session query of the delay loop.
std::unique_ptr<TRespostaTransmissao> Indeciso(int codigo, const std::string& motivo) {
    auto r = std::make_unique<service::TRTAutorizacaoAtrasoSefaz>();
    r->codErro = std::to_string(codigo);
    r->motivo = motivo.empty() ? "Resposta do SAT não confirmada" : motivo;
    r->dhUltimaConsulta = platform::Now();
    return r;
}

std::unique_ptr<TRespostaTransmissao> Negada(int codigo, const std::string& motivo,
                                             TDateTime quando) {
    auto r = std::make_unique<TRASATAutorizacaoNegada>();
    r->codErro = std::to_string(codigo);
    r->motivo = motivo;
    r->dhRejeicao = quando;
    return r;
}

// A text the device returned, read; empty when it cannot be read.
service::XmlDocumento XmlDevolvido(const std::string& texto) {
    try {
        return Xml(texto);
    } catch (const std::exception& e) {
        platform::LogErro(std::string("XML devolvido pelo SAT: ") + e.what());
        return {};
    }
}

// A document's bytes as the device wrote them, kept as its own when they are
// UTF-8 (a device's 8-bit text is kept by its tree).
std::string TextoProprio(const std::string& devolvido) {
    return platform::UTF8Valido(devolvido) ? devolvido : std::string();
}

// The document the device returned, kept as the row keeps it: its own bytes
// when they are UTF-8 and well-formed, without a tree (a large CF-e's tree
// takes many times its text), else its tree; false when it cannot be read.
bool GuardarDevolvido(const std::string& texto, service::XmlDocumento& arvore,
                      std::string& proprio) {
    proprio = TextoProprio(texto);
    if (!proprio.empty() && platform::xml::Documento::BemFormado(proprio)) {
        arvore.reset();
        return true;
    }
    proprio.clear();
    arvore = XmlDevolvido(texto);
    return arvore != nullptr;
}

// The archive file of an outcome the device decided: a failure to write it
// is logged and never changes the outcome.
void GravarArquivo(service::TRepositorioDocsFiscais* repo, TDocumentoFiscalXML& doc, bool venda) {
    if (!repo) return;
    try {
        venda ? repo->GeraXMLAutorizado(doc) : repo->GeraXMLCancelado(doc);
    } catch (const std::exception& e) {
        service::sendLogException(e);
        platform::LogErro(std::string("Arquivo do CF-e: ") + e.what());
    }
}

// The outcome's texts equal to the row's own are set aside while `imprimir`
// runs and copied back once the receipt's freed memory is given back: a
// large CF-e's receipt is the sale's peak, and it reads neither.
template <typename F>
void SemTextosRepetidos(TDocumentoFiscalXML& doc, TRespostaTransmissao* r, F&& imprimir) {
    std::vector<std::pair<std::string*, const std::string*>> afastados;
    auto afastar = [&](std::string& copia, const std::string& proprio) {
        if (proprio.empty() || copia != proprio) return;
        std::string().swap(copia);
        afastados.emplace_back(&copia, &proprio);
    };
    if (auto* a = dynamic_cast<TRASATAutorizacaoAutorizado*>(r)) {
        afastar(a->xmlAutorizado, doc.textoAutorizado);
    } else if (auto* c = dynamic_cast<TRASATAutorizacaoCancelado*>(r)) {
        afastar(c->xmlCancelamento, doc.textoCancelado);
        afastar(c->xmlAutorizado, doc.textoAutorizado);
    }
    // Put back even when the print raises: the outcome must keep its texts.
    struct Repor {
        decltype(afastados)& lista;
        ~Repor() {
            platform::DevolverMemoriaLivreEspacado();
            for (auto& [copia, proprio] : lista) *copia = *proprio;
        }
    } repor{afastados};
    imprimir();
}

// The receipt of the document's action, drawn from the component's read
// documents: the record's own texts are held deflated meanwhile.
void ImprimirDaAcao(TFdkSATExtratoReportClass& extrato, IComponenteSATServico& sat,
                    TDocumentoFiscalXML& doc) {
    if (doc.Acao != tAcao::taEnvio && doc.Acao != tAcao::taCancelamento)
        throw EFdkSATErro("Ação desconhecida para geração de PDF");
    service::SemTextosGrandes(doc, [&] {
        if (doc.Acao == tAcao::taEnvio)
            extrato.ImprimirExtrato(&sat.Venda());
        else
            extrato.ImprimirExtratoCancelamento(&sat.Venda(), &sat.Cancelamento());
    });
}

// component read it before the command (no second reading of a large sale).
struct ResumoVenda {
    bool lido = false;
    std::string emitente;
    int itens = 0;
    platform::Currency esperado;
};

ResumoVenda ResumoDaVenda(const TCFe& venda) {
    ResumoVenda r;
    r.lido = !venda.XMLOriginal().empty();
    r.emitente = venda.Emit.CNPJ;
    r.itens = venda.Det.Count();
    for (int i = 0; i < venda.Det.Count(); ++i) {
        const auto& p = venda.Det[i].Prod;
        r.esperado += p.qCom * p.vUnCom - p.vDesc + p.vOutro;
    }
    r.esperado += venda.Total.DescAcrEntr.vAcresSubtot - venda.Total.DescAcrEntr.vDescSubtot;
    return r;
}

// Why the CF-e the device returned is not the sale it was sent (issuer,
// item count, total within a cent per item of rounding); empty when it is,
// or when there was no sale read to compare.
std::string DivergenciaVenda(const ResumoVenda& enviado, const TCFe& devolvido) {
    if (!enviado.lido) return "";
    const std::string prefixo = "CF-e devolvido pelo SAT não corresponde à venda enviada: ";
    const std::string emitente = Digitos(enviado.emitente);
    if (!emitente.empty() && emitente != Digitos(devolvido.Emit.CNPJ))
        return prefixo + "emitente " + devolvido.Emit.CNPJ + ", enviado " + enviado.emitente;
    if (enviado.itens != devolvido.Det.Count())
        return prefixo + std::to_string(devolvido.Det.Count()) + " itens, enviados " +
               std::to_string(enviado.itens);
    const platform::Currency diferenca = devolvido.Total.vCFe - enviado.esperado;
    const platform::Currency tolerancia = platform::Currency::DeBruto(100 * (enviado.itens + 1));
    if (diferenca > tolerancia || -diferenca > tolerancia)
        return prefixo + "total " + devolvido.Total.vCFe.ParaTexto(2) + ", esperado " +
               enviado.esperado.ParaTexto(2);
    return "";
}

// Why the cancellation the device returned does not cancel that sale.
std::string DivergenciaCancelamento(const std::string& chaveVenda, const TCFeCanc& devolvido) {
    if (chaveVenda.empty() || Digitos(devolvido.infCFe.chCanc) == Digitos(chaveVenda)) return "";
    return "Cancelamento devolvido pelo SAT não corresponde à venda: cancela " +
           devolvido.infCFe.chCanc + ", venda " + chaveVenda;
}

// The device of a component held for one action; not held when the service
// is stopping or the device is busy (`motivo` says why).
struct ReservaDispositivo {
    explicit ReservaDispositivo(IComponenteSATServico& s) : sat(s) {
        if (EsperasSATEncerradas()) return;
        try {
            sat.ReservarDispositivo();
            obtida = true;
        } catch (const ErroFdkSATOcupado& e) {
            motivo = e.what();
        }
    }
    ~ReservaDispositivo() {
        if (obtida) sat.LiberarDispositivo();
    }
    ReservaDispositivo(const ReservaDispositivo&) = delete;
    ReservaDispositivo& operator=(const ReservaDispositivo&) = delete;
    IComponenteSATServico& sat;
    bool obtida = false;
    std::string motivo = "SAT ocupado!";
};

}  // namespace

TSatTransmissor::TSatTransmissor()
    : NovoRepoTerminais([] { return std::make_unique<service::TRepositorioTerminaisBD>(); }) {}

void TSatTransmissor::GeraNumSessaoSat(int& numeroSessao) {
    numeroSessao = SorteiaSessao ? SorteiaSessao() : SortearNumeroSessao(evitar_);
    vNumSessaoSat = numeroSessao;
    if (!guardarProximaSessao_) return;
    // Kept before the command can leave: a failure here sends nothing.
    guardarProximaSessao_ = false;
    if (FRepoNotas && idDoc_ > 0) FRepoNotas->registrarSessaoSAT(idDoc_, numeroSessao);
    comandoSaiu_ = true;
}

void TSatTransmissor::CarregarSessoesGuardadas(const TDocumentoFiscalXML& doc) {
    evitar_.clear();
    try {
        if (FRepoNotas) evitar_ = FRepoNotas->SessoesSATRecentes(doc.cnpj, 100);
    } catch (const std::exception& e) {
        platform::LogErro(std::string("Sessões SAT recentes: ") + e.what());
    }
}

void TSatTransmissor::InicializaSat(IComponenteSATServico& sat) {
    sat.DefinirGeradorSessao([this](int& n) { GeraNumSessaoSat(n); });
    if (!sat.Inicializado()) {
        sat.InicializaCFe();
        sat.Inicializar();
    }
}

void TSatTransmissor::ValidaComunicacaoSAT(IComponenteSATServico& sat) {
    // The diagnostic file lives in the device's log folder; one that cannot
    // be written never stops a command.
    std::string diag = PastaLog;
    if (diag.empty() && !sat.ArquivoLog().empty())
        diag = fs::path(sat.ArquivoLog()).parent_path().string();
    std::ofstream arq;
    if (!diag.empty()) arq.open(fs::path(diag) / "SATLOG.LOG", std::ios::binary | std::ios::trunc);
    sat.ConsultarSAT();
    if (sat.Resposta().numeroSessao != vNumSessaoSat) {
        if (arq) {
            arq << sat.Resposta().mensagemRetorno << "\r\n"
                << sat.TextoResposta() << "\r\n"
                << sat.Resposta().codigoDeErro << "\r\n";
        }
        throw EFdkSATErro("Falha ao se Comunicar com o SAT");
    }
    const auto& campos = sat.Resposta().RetornoLst;
    if (campos.size() < 2 || campos[1] != kSatEmOperacao)
        throw EFdkSATErro(campos.size() > 2 ? campos[2] : sat.Resposta().mensagemRetorno);
}

std::unique_ptr<TRespostaTransmissao> TSatTransmissor::Comando(TDocumentoFiscalXML& doc,
                                                               IComponenteSATServico& sat,
                                                               bool venda, bool podeEnviar) {
    TRetornoSefaz R;
    bool indeciso = false, naoRegistrada = false;
    idDoc_ = doc.DadosDoc.empty() ? 0 : doc.DadosDoc.front()->id_Controle;
    // The sale as sent (or cancelled), before the device's reply replaces it.
    const std::string chaveVenda = sat.Venda().infCFe.ID;
    const ResumoVenda resumo = venda ? ResumoDaVenda(sat.Venda()) : ResumoVenda{};
    // The summary is all the check needs: the sale's text is not held while the device works.
    if (venda) (void)sat.Venda().TomarXMLOriginal();
    {
        // A device held by another command (or by a call that never came
        // back) is busy: nothing was sent, and the row waits undecided.
        // Only this device is waited for.
        ReservaDispositivo reserva(sat);
        if (!reserva.obtida) return Indeciso(0, reserva.motivo);
        const int anterior = FRepoNotas && idDoc_ > 0 ? FRepoNotas->SessaoSAT(idDoc_) : 0;
        // No session stored: nothing went out, and the attempt that may send does.
        if (anterior == 0 && !podeEnviar)
            return Negada(kSatSessaoNaoRegistrada, MensagemCodigoRetorno(kSatSessaoNaoRegistrada),
                          platform::Now());
        // An earlier attempt may have reached the device: until the device
        // tells, nothing that fails here is a refusal.
        comandoSaiu_ = anterior > 0;
        CarregarSessoesGuardadas(doc);
        try {
            if (venda) {
                InicializaSat(sat);
            } else {
                // The sale loaded from the authorised XML stays: no header reset.
                sat.DefinirGeradorSessao([this](int& n) { GeraNumSessaoSat(n); });
                sat.Inicializar();
            }
            ValidaComunicacaoSAT(sat);
            const int aceito = RetornoAceito(venda);
            bool enviar = podeEnviar;
            if (anterior > 0) {
                sat.ConsultarNumeroSessao(anterior);
                const int c = sat.Resposta().codigoDeRetorno;
                if (c == aceito) {
                    venda ? sat.DecodificaRetorno6000() : sat.DecodificaRetorno7000();
                    enviar = false;
                } else if (c == kSatSessaoNaoRegistrada) {
                    // The device never registered it: sent again, once, by
                    // the attempt that may send.
                    naoRegistrada = !podeEnviar;
                } else if (MesmoComando(c, aceito) && !RetornoTransitorio(c)) {
                    // The device's decided refusal of that session is the outcome.
                    enviar = false;
                } else {
                    throw ErroFdkSATSemResposta(
                        "Sessão " + std::to_string(anterior) +
                        " não confirmada pelo SAT: " + sat.Resposta().mensagemRetorno);
                }
            } else {
                naoRegistrada = !podeEnviar;
            }
            if (naoRegistrada) enviar = false;
            if (enviar) {
                guardarProximaSessao_ = true;
                if (venda) {
                    // The sale goes as its own text: the record's copy of the
                    // request is held deflated while the device works and
                    // its CF-e is read.
                    std::string dados = DadosDoc(doc.xmlReq, true);
                    service::SemTextosGrandes(doc, [&] { sat.EnviarDadosVenda(std::move(dados)); });
                } else
                    sat.CancelarUltimaVenda();
            }
            R.CStat = naoRegistrada ? kSatSessaoNaoRegistrada : sat.Resposta().codigoDeRetorno;
            R.xMotivo = naoRegistrada ? MensagemCodigoRetorno(kSatSessaoNaoRegistrada)
                                      : sat.Resposta().mensagemRetorno;
            R.ChaveNfe = sat.Venda().infCFe.ID;
            // The device's own time of the document it issued.
            if (R.CStat == kSatVendaEmitida && sat.Venda().ide.dhEmi > 0)
                R.dhRecbto = sat.Venda().ide.dhEmi;
            if (R.CStat == kSatCancelamentoEmitido && sat.Cancelamento().ide.dhEmi > 0)
                R.dhRecbto = sat.Cancelamento().ide.dhEmi;
            indeciso = RetornoTransitorio(R.CStat);
            // What the device returned must be the document it was sent.
            const std::string divergencia =
                R.CStat == kSatVendaEmitida ? DivergenciaVenda(resumo, sat.Venda())
                : R.CStat == kSatCancelamentoEmitido
                    ? DivergenciaCancelamento(chaveVenda, sat.Cancelamento())
                    : std::string();
            if (!divergencia.empty()) {
                platform::LogErro("SAT: documento " + std::to_string(idDoc_) + ": " + divergencia);
                R.xMotivo = divergencia;
                indeciso = true;
            }
            // A decided document's bytes go to the outcome, the read documents
            // staying for the receipt; no other outcome reads them.
            if (!indeciso && (R.CStat == kSatVendaEmitida || R.CStat == kSatCancelamentoEmitido)) {
                R.XmlAut = sat.Venda().TomarXMLOriginal();
                if (!venda) R.XmlCan = sat.Cancelamento().TomarXMLOriginal();
            }
        } catch (const ErroFdkSATOcupado& e) {
            // Nothing went out in this attempt.
            guardarProximaSessao_ = false;
            R.CStat = 0;
            R.xMotivo = e.what();
            indeciso = true;
        } catch (const std::exception& e) {
            guardarProximaSessao_ = false;
            R.CStat = 0;
            R.xMotivo = e.what();
            indeciso = comandoSaiu_;
        }
        guardarProximaSessao_ = false;
        try {
            sat.DesInicializar();
        } catch (const std::exception& e) {
            platform::LogErro(std::string("SAT: ") + e.what());
        }
    }
    if (indeciso) return Indeciso(R.CStat, R.xMotivo);
    // The query found no such session: the caller sends it again.
    if (naoRegistrada) return Negada(R.CStat, R.xMotivo, platform::Now());
    return TratarRetorno(doc, std::move(R));
}

std::unique_ptr<TRespostaTransmissao> TSatTransmissor::autorizar(TDocumentoFiscalXML& doc,
                                                                 service::ComponenteFDK* componente,
                                                                 service::ComponenteFDK* extrato,
                                                                 bool) {
    IComponenteSATServico* sat = dynamic_cast<IComponenteSATServico*>(componente);
    if (!sat) return Negada(0, "Componente FdkSAT não atribuído", platform::Now());
    auto r = Comando(doc, *sat, true, true);
    if (extrato && dynamic_cast<TRASATAutorizacaoAutorizado*>(r.get()))
        SemTextosRepetidos(doc, r.get(), [&] { ImprimirPDF(doc, componente, extrato, false); });
    return r;
}

std::unique_ptr<TRespostaTransmissao> TSatTransmissor::Cancelar(TDocumentoFiscalXML& doc,
                                                                service::ComponenteFDK* componente,
                                                                service::ComponenteFDK* extrato) {
    IComponenteSATServico& sat = ComponenteSAT(componente);
    auto r = Comando(doc, sat, false, true);
    if (extrato && dynamic_cast<TRASATAutorizacaoCancelado*>(r.get()))
        SemTextosRepetidos(doc, r.get(), [&] { ImprimirPDF(doc, componente, extrato, false); });
    return r;
}

std::unique_ptr<TRespostaTransmissao> TSatTransmissor::ConsultaDocumentoSefaz(
    TDocumentoFiscalXML& doc, service::ComponenteFDK* componente, service::ComponenteFDK* extrato) {
    // Asks only: a session the device never registered (or none stored,
    // when nothing went out) is answered as refused, and the caller sends
    // the command again; the device's own answer of the session decides.
    const int id = doc.DadosDoc.empty() ? 0 : doc.DadosDoc.front()->id_Controle;
    const bool pendente = doc.SituacaoSEFAZ == service::TSituacaoSefaz::tssAtrasoProcessamento &&
                          FRepoNotas && id > 0;
    if (pendente && (doc.Acao == tAcao::taEnvio || doc.Acao == tAcao::taCancelamento)) {
        IComponenteSATServico& sat = ComponenteSAT(componente);
        const bool venda = doc.Acao == tAcao::taEnvio;
        auto r = Comando(doc, sat, venda, false);
        const bool decidido = venda ? dynamic_cast<TRASATAutorizacaoAutorizado*>(r.get()) != nullptr
                                    : dynamic_cast<TRASATAutorizacaoCancelado*>(r.get()) != nullptr;
        if (extrato && decidido)
            SemTextosRepetidos(doc, r.get(), [&] { ImprimirPDF(doc, componente, extrato, false); });
        return r;
    }
    throw EFdkSATErro("Método Não Permitido para SAT");
}

std::unique_ptr<TRespostaTransmissao> TSatTransmissor::Inutilizar(TDocumentoFiscalXML&,
                                                                  service::ComponenteFDK*) {
    throw EFdkSATErro("Não Suportado");
}

std::unique_ptr<TRespostaTransmissao> TSatTransmissor::CartadeCorrecao(TDocumentoFiscalXML&,
                                                                       service::ComponenteFDK*,
                                                                       service::ComponenteFDK*) {
    return nullptr;
}

std::unique_ptr<service::TRespostaConsulta> TSatTransmissor::consultar(TDocumentoFiscalXML&) {
    return nullptr;
}

std::unique_ptr<service::TRespostaSituacaoAutorizador> TSatTransmissor::ConsultaStatusAutorizador(
    TDocumentoFiscalXML&, service::ComponenteFDK*) {
    throw EFdkSATErro("Método Não Permitido para SAT");
}

std::unique_ptr<TRespostaTransmissao> TSatTransmissor::ConfiguraSAT(
    TDocumentoFiscalXML& doc, service::ComponenteFDK* componente) {
    IComponenteSATServico& sat = ComponenteSAT(componente);
    TRetornoSefaz R;
    std::unique_ptr<TRespostaTransmissao> r;
    doc.vDadosTerminal.LoginSucesso = false;
    // A model outside the table names no library: nothing to configure.
    if (doc.vDadosTerminal.SAT.Identificador == service::TModelosSat::tmsDesconhecido ||
        service::GetDLLPorModeloSAT(doc.vDadosTerminal.SAT.Identificador).empty())
        return Negada(0, kMsgModeloDesconhecido, platform::Now());
    // Answered at once: a busy device is told to this client, and nothing is stored.
    ReservaDispositivo reserva(sat);
    if (!reserva.obtida) return Negada(0, reserva.motivo, platform::Now());
    struct Desinicializa {
        IComponenteSATServico& s;
        ~Desinicializa() {
            try {
                s.DesInicializar();
            } catch (...) {
            }
        }
    } desinicializa{sat};
    // Success is set only once the device confirmed the configuration.
    doc.vDadosTerminal.LoginSucesso = false;
    CarregarSessoesGuardadas(doc);
    InicializaSat(sat);
    const auto& info = doc.vDadosTerminal.SAT;
    try {
        ValidaComunicacaoSAT(sat);
        if (!doc.vDadosTerminal.configurar) {
            R.CStat = kSatAssinaturaAssociada;
        } else {
            bool ativar = true, vincular = true;
            if (info.Identificador == service::TModelosSat::tmsControlIDSATID ||
                info.Identificador == service::TModelosSat::tmsControlIDSATIDDev) {
                sat.ConsultarNumeroSessao(kSessaoSondagemAtivacao);
                ativar = sat.Resposta().codigoDeRetorno == kSatNaoAtivado;
            }
            const std::string cnpj = info.cnpj_emit_fixo.empty() ? doc.cnpj : info.cnpj_emit_fixo;
            if (ativar) {
                vincular = false;
                const bool mfe = info.Identificador == service::TModelosSat::tmsMFeDev ||
                                 info.Identificador == service::TModelosSat::tmsMFeProd;
                sat.AtivarSAT(1, cnpj, mfe ? kUFAtivacaoMFe : kUFAtivacaoSAT);
                vincular = service::NaLista(sat.Resposta().codigoDeRetorno, kSatAtivacaoAceita);
            }
            if (vincular) {
                sat.AssociarAssinatura(info.cnpj_SH + cnpj, info.AssinaturaSat);
                R.CStat = sat.Resposta().codigoDeRetorno;
                R.xMotivo = sat.Resposta().mensagemRetorno;
            } else {
                R.CStat = sat.Resposta().codigoDeRetorno;
                R.dhRecbto = platform::Now();
                R.xMotivo = sat.Resposta().mensagemRetorno;
            }
        }
    } catch (const std::exception& e) {
        if (!doc.DadosDoc.empty()) doc.DadosDoc.front()->erro = e.what();
        R.CStat = 0;
        R.xMotivo = e.what();
    }
    r = trataRetornosSefaz(doc, componente, R, false, false, doc.Acao);
    if (dynamic_cast<TRASATConfiguracaoSucesso*>(r.get())) {
        doc.vDadosTerminal.LoginSucesso = true;
        // The terminal's sales take their device data from its stored row
        // (the local service has no terminal link: it keeps the row itself).
        if (NovoRepoTerminais) {
            try {
                auto repo = NovoRepoTerminais();
                const std::string id = TerminalDaConfiguracao(*repo, doc);
                if (!service::ModoCloud() && !service::ModoConector())
                    // Its own row only: "" as the old id would also drop terminal "0".
                    repo->RegistraTerminal(doc.cnpj_SH, doc.cnpj, id, "", "", id);
                repo->ConfiguraSat(doc.cnpj, id, info.Identificador, info.Cod_AtivacaoSat,
                                   info.AssinaturaSat);
            } catch (const std::exception& e) {
                // The device took it, but the emitter's sales would not find
                // it: the client is told, and configures again.
                service::sendLogException(e);
                platform::LogErro(std::string("Configuração do terminal SAT: ") + e.what());
                doc.vDadosTerminal.LoginSucesso = false;
                const std::string m = std::string("Configuração do SAT não gravada: ") + e.what();
                if (!doc.DadosDoc.empty()) doc.DadosDoc.front()->erro = m;
                return Negada(0, m, platform::Now());
            }
        }
    }
    return r;
}

std::unique_ptr<TRespostaTransmissao> TSatTransmissor::trataRetornosSefaz(TDocumentoFiscalXML& doc,
                                                                          service::ComponenteFDK*,
                                                                          const TRetornoSefaz& ret,
                                                                          bool, bool, tAcao) {
    return TratarRetorno(doc, ret);
}

std::unique_ptr<TRespostaTransmissao> TSatTransmissor::TratarRetorno(TDocumentoFiscalXML& doc,
                                                                     TRetornoSefaz R) {
    try {
        if (R.dhRecbto == 0) R.dhRecbto = platform::Now();
        switch (R.CStat) {
            case kSatVendaEmitida: {
                // The device issued it: it is stored as issued, whatever
                // happens to the archive file.
                if (!GuardarDevolvido(R.XmlAut, doc.xmlAutorizado, doc.textoAutorizado))
                    return Indeciso(R.CStat, "CF-e devolvido pelo SAT ilegível");
                auto r = std::make_unique<TRASATAutorizacaoAutorizado>();
                r->xmlAutorizado = std::move(R.XmlAut);
                r->chaveacesso = R.ChaveNfe;
                r->dhAutorizacao = R.dhRecbto;
                doc.SituacaoSEFAZ = service::TSituacaoSefaz::tssAutorizado;
                doc.chave_acesso = R.ChaveNfe;
                doc.protocolo_autorizacao = R.protocolo;
                GravarArquivo(FRepoNotas, doc, true);
                return r;
            }
            case kSatCancelamentoEmitido: {
                service::XmlDocumento can, aut;
                std::string textoCan, textoAut;
                if (!GuardarDevolvido(R.XmlCan, can, textoCan) ||
                    !GuardarDevolvido(R.XmlAut, aut, textoAut))
                    return Indeciso(R.CStat, "Cancelamento devolvido pelo SAT ilegível");
                auto r = service::RespostaCancelado<TRASATAutorizacaoCancelado>(doc, R);
                doc.xmlCancelado = std::move(can);
                doc.xmlAutorizado = std::move(aut);
                doc.textoCancelado = std::move(textoCan);
                doc.textoAutorizado = std::move(textoAut);
                GravarArquivo(FRepoNotas, doc, false);
                return r;
            }
            case kSatAssinaturaAssociada:
                return std::make_unique<TRASATConfiguracaoSucesso>();
            case kSatCancelamentoForaDoPrazo: {
                // The device's own words stay beside the rule's.
                const std::string m = SemNull(R.xMotivo);
                return Negada(kSatCancelamentoForaDoPrazo,
                              m.empty() || m == kMsg30Minutos
                                  ? std::string(kMsg30Minutos)
                                  : std::string(kMsg30Minutos) + " (SAT: " + m + ")",
                              platform::Now());
            }
            default: {
                std::string m = SemNull(R.xMotivo);
                if (m.empty()) m = MensagemCodigoRetorno(R.CStat);
                return Negada(R.CStat, m, R.dhRecbto);
            }
        }
    } catch (const std::exception& e) {
        return Negada(0, e.what(), platform::Now());
    }
}

std::unique_ptr<service::TRespostaImpressao> TSatTransmissor::Imprimir(
    TDocumentoFiscalXML& doc, service::ComponenteFDK* componente, service::ComponenteFDK* e) {
    try {
        IComponenteSATServico& sat = ComponenteSAT(componente);
        TFdkSATExtratoReportClass* extrato = Extrato(e);
        if (!extrato) throw EFdkSATErro("Componente de impressão não informado");
        if (!doc.Impressora.empty()) extrato->Impressora = doc.Impressora;
        extrato->SetNumCopias(doc.Numero_Copias);
        extrato->SetNomeDocumento("");
        extrato->Filtro = TFdkSATExtratoFiltro::fiNenhum;
        ImprimirDaAcao(*extrato, sat, doc);
        return std::make_unique<service::TRISucessoImpressao>();
    } catch (const std::exception& ex) {
        return service::ErroDeImpressao<service::TRIErroImpressao>(ex);
    }
}

std::unique_ptr<service::TRespostaImpressaoPDF> TSatTransmissor::ImprimirPDF(
    TDocumentoFiscalXML& doc, service::ComponenteFDK* componente, service::ComponenteFDK* e, bool) {
    try {
        IComponenteSATServico& sat = ComponenteSAT(componente);
        TFdkSATExtratoReportClass* extrato = Extrato(e);
        if (!extrato) throw EFdkSATErro("Componente de impressão não informado");
        if (!FRepoNotas) throw EFdkSATErro("Erro ao Gerar Diretório de PDFs");
        std::string pasta = FRepoNotas->RetornaDiretorioPDF(doc, tAcao::taDesconhecida);
        if (!pasta.empty() && pasta.back() != '/') pasta += '/';
        const std::string nome =
            service::GeraNomePDFPadrao(sat.Venda().infCFe.ID, "", doc.tipo, doc.SituacaoSEFAZ);
        const std::string caminho = pasta + nome;
        std::error_code ec;
        if (!fs::exists(caminho, ec)) {
            service::ConferirPastaGravavel(pasta, caminho);
            extrato->PastaBasePDF = pasta;
            extrato->SetNomeDocumento(caminho);
            extrato->Filtro = TFdkSATExtratoFiltro::fiPDF;
            ImprimirDaAcao(*extrato, sat, doc);
        }
        auto r = std::make_unique<service::TRISucessoImpressaoPDF>();
        r->CaminhoPDF = caminho;
        return r;
    } catch (const std::exception& ex) {
        return service::ErroDeImpressao<service::TRIErroImpressaoPDF>(ex);
    }
}

std::unique_ptr<service::TRespostaEnvioEmail> TSatTransmissor::EnviarEmail(
    TDocumentoFiscalXML& doc, service::ComponenteFDK* componente, service::ComponenteFDK* e) {
    return TransmiteEmail(doc, service::CaminhoPDFEmail<EFdkSATErro>(*this, doc, componente, e),
                          nullptr);
}

}  // namespace sat
