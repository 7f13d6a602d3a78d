/*
 * Drives one document's send to the authority and turns the answer, or the failure, into a status
 * the families' mappings can act on. EnviarDocumento supplies the attempt body and
 * EnviarComTentativas loops over it; a refusal stops the loop, and an undecided attempt can turn
 * the final answer into a pending one. VerificarRetorno settles duplicate or pending answers
 * through the caller's query. Codes come from the exception's own field first, then from its text.
 * The remaining functions build e-mail lines and status answers from results already read.
 */
#include "service/emission/transmissao.h"

#include <chrono>
#include <random>

#include "dfe/fdk_exception.h"
#include "platform/util/relogio.h"
#include "service/emission/intervalo_envios.h"
#include "service/emission/leitor_codigo_sefaz.h"
#include "service/text/xml_texto.h"

namespace service {

int64_t LoteAleatorio() {
    // One generator per thread, seeded on first use, so concurrent sends draw without a lock.
    thread_local std::mt19937_64 gerador{std::random_device{}()};
    return std::uniform_int_distribution<int64_t>(0, 2147483646)(gerador);
}

void Pausa(long long ms) {
    platform::RelogioAtual().Dormir(std::chrono::milliseconds(ms));
}

void Pausa(platform::PausaTentativa pausa) {
    platform::RelogioAtual().Dormir(pausa.Apos(1));
}

bool CodigoDeReenvio(int cStat) {
    return cStat == 0 || NaLista(cStat, kListaReenvioSefaz);
}

int CodigoDeTransporte(const std::string& mensagem, std::span<const int> emQualquerLugar,
                       std::span<const int> aposErroInterno) {
    // The order of the list decides, not the position in the text: the first listed code that
    // occurs is returned even if another one stands earlier in the message. This list is exhausted
    // before the stricter "Erro Interno: " search begins.
    for (int c : emQualquerLugar)
        if (mensagem.find(std::to_string(c)) != std::string::npos) return c;
    for (int c : aposErroInterno)
        if (mensagem.find("Erro Interno: " + std::to_string(c)) != std::string::npos) return c;
    return 0;
}

int CodigoInternoDaFalha(const std::exception& falha) {
    const auto* t = dynamic_cast<const dfe::EFdkDFeException*>(&falha);
    return t ? t->CodigoTransporte : 0;
}

int CodigoDeTransporte(const std::exception& falha, std::span<const int> emQualquerLugar,
                       std::span<const int> aposErroInterno) {
    // A carried code found in neither list is not returned; the text is searched instead, and may
    // still give a listed code or 0.
    if (const int c = CodigoInternoDaFalha(falha);
        c != 0 && (NaLista(c, emQualquerLugar) || NaLista(c, aposErroInterno)))
        return c;
    return CodigoDeTransporte(falha.what(), emQualquerLugar, aposErroInterno);
}

int CodigoDaMensagem(const std::exception& falha, int padrao) {
    const int c = CodigoInternoDaFalha(falha);
    return c != 0 ? c : getCodMsgSefaz(falha.what(), padrao);
}

bool CodigoPendente(int cStat) {
    return NaLista(cStat, kListaPendenteSefaz);
}

TRetornoSefaz RetornoDaFalha(const std::exception& falha, int ultimoCStat,
                             const std::string& chave) {
    TRetornoSefaz R;
    // A failure that names no code keeps the last status read, so a pending status stays pending
    // for the code that reads R next.
    R.CStat = CodigoDaMensagem(falha, ultimoCStat);
    R.dhRecbto = platform::Now();
    R.ChaveNfe = chave;
    R.xMotivo = falha.what();
    return R;
}

bool EnvioSemDecisao(bool enviado, int ultimoCStat, int cStat) {
    // With nothing read before (0) and no code now (0), a send that went out is undecided. If the
    // last status was neither 0 nor pending, the same failure is not, because the authority had
    // already answered.
    const bool semStatus = ultimoCStat == 0 || CodigoPendente(ultimoCStat);
    return enviado && semStatus && (cStat == 0 || NaLista(cStat, kListaAtrasoSefaz));
}

bool RespostaSobreODocumento(int cStat) {
    // No cancellation: a send is never answered with one.
    return NaLista(cStat, kListaAutorizado) || NaLista(cStat, kListaDenegado) ||
           NaLista(cStat, kListaChaveTomada);
}

TRetornoSefaz EnviarComTentativas(int limite, ReenvioIndeciso politica,
                                  const std::function<TRetornoSefaz(int)>& tentativa,
                                  const std::function<void()>& recarregar,
                                  const std::function<bool()>& parar, bool podeTerSaido) {
    TRetornoSefaz R;
    // Sticky across attempts and passes: each attempt's answer starts afresh.
    bool algumIndeciso = podeTerSaido;
    // The attempt step returns true to stop. A `limite` of 2 allows three attempts, with pauses of
    // 2500 and 5000 ms between them unless the certificate is reloaded.
    platform::Tentar(
        limite + 1, kPausaReenvioSefaz,
        [&](int k) {
            R = tentativa(k);
            // Gathered before any exit below, so an attempt that ends the loop still counts.
            algumIndeciso = algumIndeciso || R.Indeciso;
            if (!CodigoDeReenvio(R.CStat)) return true;
            if (parar && parar()) return true;
            return R.Indeciso && politica == ReenvioIndeciso::Consultar;
        },
        [&](int k) {
            // A new component sends at once, in place of the pause.
            if (R.CStat != kCStatRecarregarCertificado) return kPausaReenvioSefaz.Apos(k);
            recarregar();
            return platform::Relogio::Duracao(0);
        });
    // A refusal after an attempt that may have delivered the document says
    // nothing of that document: only the situation query decides it.
    // An undecided last attempt is already a delay when it is resent blind.
    if (algumIndeciso && !RespostaSobreODocumento(R.CStat) &&
        (!R.Indeciso || politica == ReenvioIndeciso::Consultar)) {
        // Only the code and the flag change; the reason and other fields of the last answer stay
        // in R for whoever reports them.
        R.CStat = kCStatLoteEmProcessamento;
        R.Indeciso = true;
    }
    return R;
}

EnvioDocumento EnviarDocumento(const TDocumentoFiscalXML& doc, IComponenteEnvio& componente,
                               int limite, ReenvioIndeciso politica, const PassosEnvio& passos) {
    const auto registrar = [&](const char* linha, int k) {
        if (passos.Registrar) passos.Registrar(linha + std::to_string(k + 1));
    };
    IComponenteEnvio* comp = &componente;
    EnvioDocumento envio;
    // Both flags outlive the attempt, so a retry sends the document as first signed. A rebuilt
    // component clears `assinado` alone: it signs again, but the check is not repeated.
    bool assinado = false;
    bool validado = false;
    const auto tentativa = [&](int k) {
        TRetornoSefaz R;
        comp->NovaTentativa();
        registrar("tentativa de envio - tentativa.", k);
        bool enviando = false;
        try {
            AguardaTempoProxEnvio(doc.cnpj, doc.tipo);
            registrar("após aguardo envio - tentativa.", k);
            if (!assinado) {
                comp->Assinar();
                assinado = true;
            }
            if (!validado && passos.Validar) {
                // Set before the check runs, so the check is made once even when it raises. Its
                // failure is caught here and becomes a refusal, without passing through Falha.
                validado = true;
                try {
                    passos.Validar();
                } catch (const std::exception& e) {
                    envio.Recusa = e.what();
                    return R;
                }
            }
            registrar("após assinar -  tentativa.", k);
            // Comes after signing, so the emitter's own certificate signs and the package's one
            // only transmits. As `assinado` stays true, later attempts on this component do not
            // sign with the package's certificate.
            if (doc.TipoCertificado == TTipoCertificado::tcA3 && passos.Pacote) {
                std::string pfx, senha;
                if (passos.Pacote(pfx, senha) && !pfx.empty())
                    comp->DefinirCertificadoTransmissao(pfx, senha);
            }
            registrar("antes enviar -  tentativa.", k);
            // Marks the point from which the authority may have received the document. A failure
            // in pacing, signing or the package step reaches Falha with false; one raised by
            // Enviar reaches it with true.
            enviando = true;
            R = passos.Enviar();
            registrar("após enviar -  tentativa.", k);
        } catch (const std::exception& ex) {
            registrar("exception -  tentativa.", k);
            R = passos.Falha(ex, enviando);
            // While `assinado` is false nothing of this component has been sent, so the failure
            // can be a refusal. It also covers a failure in the pacing step.
            if (passos.RecusaSemAssinatura && !assinado) envio.Recusa = ex.what();
        }
        if (CodigoDeReenvio(R.CStat)) registrar("esta na lista tratamento -  tentativa.", k);
        return R;
    };
    const auto recarregar = [&] {
        comp->DescarregarCertificado();
        // The old certificate is unloaded before the new component is made. `comp` only points at
        // the new one, which whoever built it must keep alive until the loop ends. With no new
        // component, the signed document goes again through the same one.
        if (IComponenteEnvio* novo = passos.Reconstruir ? passos.Reconstruir() : nullptr) {
            novo->CarregarCertificado();
            comp = novo;
            assinado = false;
        }
    };
    // The loop knows nothing of refusals: it sees them through this test, which ends the attempts
    // whatever code the refused attempt returned.
    envio.Retorno = EnviarComTentativas(
        limite, politica, tentativa, recarregar, [&] { return !envio.Recusa.empty(); },
        doc.AcaoPodeTerSaido);
    return envio;
}

void VerificarRetorno(TRetornoSefaz& R, bool duplicidade, bool atraso,
                      const std::function<void()>& consultar,
                      const std::function<int(const std::exception&)>& codigoDaFalha) {
    int codErro = 0;
    std::string msgErro;
    // A pass that raised a transport failure goes again at once.
    platform::Tentar(4, platform::PausaTentativa::Nenhuma(), [&](int) {
        // Cleared on each pass, so an error survives only if the last pass raised. A time-out on
        // pass 1 followed by a good pass 2 leaves no trace.
        codErro = 0;
        msgErro.clear();
        try {
            const bool pendente = CodigoPendente(R.CStat);
            const bool chaveTomada = NaLista(R.CStat, kListaChaveTomada);
            // R.CStat is read afresh on every pass, so a repeated pass acts on whatever
            // `consultar` had written before it raised. A pending answer pays the pause again each
            // time.
            if ((chaveTomada && duplicidade) || (pendente && atraso)) {
                if (pendente) Pausa(kPausaPendente);
                consultar();
            } else if (R.CStat == kCStatFalhaAutorizador) {
                R.xMotivo = "Falha ao se comunicar com a SEFAZ";
            }
            if (R.dhRecbto == 0) R.dhRecbto = platform::Now();
        } catch (const std::exception& e) {
            // A failure whose code is 0 ends the passes at once, yet its text still marks R
            // undecided below, with CStat 0.
            codErro = codigoDaFalha(e);
            msgErro = e.what();
            R.dhRecbto = platform::Now();
        }
        return codErro == 0;
    });
    if (!msgErro.empty()) {
        R.CStat = codErro;
        R.xMotivo = msgErro;
        R.Indeciso = true;
    }
}

bool RetornoEmAtraso(const TRetornoSefaz& R, tAcao OrigemAcao) {
    // For a query only the undecided flag counts, and a delay code alone does not make one; for
    // other actions the code can.
    return OrigemAcao == tAcao::taSincronizaSefaz
               ? R.Indeciso
               : RespostaIndecisa(R, kListaAtrasoSefaz) || R.CStat == kCStatFalhaAutorizador;
}

bool AutorizadoOuDenegado(const TRespostaTransmissao* r) {
    // A null answer fails all three casts and gives false.
    return dynamic_cast<const TRTAutorizacaoAutorizado*>(r) ||
           dynamic_cast<const TRTAutorizacaoDenegadaEmit*>(r) ||
           dynamic_cast<const TRTAutorizacaoDenegadaDest*>(r);
}

std::vector<std::string> LinhasCancelamentoEmail(const TDocumentoFiscalXML& doc,
                                                 const std::string& titulo) {
    if (doc.SituacaoSEFAZ != TSituacaoSefaz::tssCancelado) return {};
    // The stored answer's texts are read as written there, already escaped.
    const std::string p = doc.TextoRetornoProcessamento();
    if (p.empty()) return {};
    const std::string retorno = LerTagXML(p, "retorno", true);
    platform::TDateTime dh = 0;
    try {
        std::string t = LerTagXML(retorno, "dhcancelamento", true);
        // Turns the blank between date and time (index 10) into the "T" separator before parsing.
        // A time that cannot be read leaves `dh` at 0 and the other lines are still produced.
        if (t.size() > 10 && t[10] == ' ') t[10] = 'T';
        dh = DataParaString(t);
    } catch (const std::exception&) {
        dh = 0;
    }
    return {"<br><br>",
            "<font face=\"Helvetica, Times, sans-serif\" color=\"#800000\" "
            "style=\"font-size:15px\">",
            "<b>" + titulo + "</b><br><br>",
            "<b>Motivo do Cancelamento: </b>" + LerTagXML(p, "xJust", true) + "</b><br>",
            "<b>Protocolo do Cancelamento: </b>" + LerTagXML(p, "protocolo", true) + "<br>",
            "<b>Data de Cancelamento: </b>" + platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", dh) +
                "</b><br>",
            "</font>"};
}

std::unique_ptr<TRespostaSituacaoAutorizador> SituacaoDoAutorizador(int cStat,
                                                                    const std::string& xMotivo,
                                                                    const std::string& xObs) {
    std::unique_ptr<TRespostaSituacaoAutorizador> r;
    if (cStat == kCStatServicoEmOperacao)
        r = std::make_unique<TRSOnline>();
    else
        r = std::make_unique<TRSContingencia>();
    r->CodStatus = cStat;
    r->Motivo = xMotivo;
    r->Obs = xObs;
    return r;
}

std::unique_ptr<TRespostaSituacaoAutorizador> CertificadoForaDaValidade(platform::TDateTime venc,
                                                                        const std::string& rotulo) {
    // Null means the certificate raises no objection, which includes an unknown expiry and one
    // equal to the current moment.
    if (venc <= 0 || venc >= platform::Now()) return nullptr;
    auto r = std::make_unique<TRSCertInvalido>();
    r->Motivo = "O Certificado Digital está fora da data de validade. " + rotulo +
                platform::FormatDateTime("dd/mm/yyyy", venc);
    return r;
}

std::unique_ptr<TRespostaSituacaoAutorizador> SituacaoSemResposta(const std::exception& e) {
    // Only the reason is filled in: a query that raised has no authority status to report.
    auto r = std::make_unique<TRSContingencia>();
    r->Motivo = e.what();
    return r;
}

}  // namespace service
