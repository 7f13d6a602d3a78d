/*
 * Holds what the families share around a transmission: the checks before it, the choice of the
 * operation and the test for an undecided answer. A validator gathers errors in ultimosErros and
 * respostaPorErros turns them into the outcome, so a failed check adds an error instead of
 * throwing. The kOperacoes table maps an action to a call on whichever transmitter is passed in.
 */
#include "service/emission/emissao.h"

#include <algorithm>

#include "service/core/lista_terminais.h"
#include "service/text/texto_ascii.h"
#include "service/text/xml_texto.h"

namespace service {

// Code 0 is never looked up in the list: it is undecided only with an empty reason, so an answer
// carrying just a text counts as decided unless Indeciso is set.
bool RespostaIndecisa(const TRetornoSefaz& r, std::span<const int> listaAtraso) {
    return r.Indeciso || (r.CStat == 0 && r.xMotivo.empty()) ||
           (r.CStat != 0 &&
            std::find(listaAtraso.begin(), listaAtraso.end(), r.CStat) != listaAtraso.end());
}

namespace {

using DocFiscalXml = TDocumentoFiscalXML;
using TComp = ComponenteFDK;

// The three flags are comImpressao, consulta and resolvidaPorConsulta, in that order. Only the
// send uses duplicidade; the other entries drop it.
const OperacaoAcao kOperacoes[] = {
    {tAcao::taEnvio, "autorizar", true, false, true,
     [](TTransmissor& t, DocFiscalXml& d, TComp* c, TComp* danfe, bool duplicidade) {
         return t.autorizar(d, c, danfe, duplicidade);
     }},
    {tAcao::taCancelamento, "Cancelar", true, false, true,
     [](TTransmissor& t, DocFiscalXml& d, TComp* c, TComp* danfe, bool) {
         return t.Cancelar(d, c, danfe);
     }},
    {tAcao::taInutilizacao, "Inutilizar", false, false, false,
     [](TTransmissor& t, DocFiscalXml& d, TComp* c, TComp*, bool) { return t.Inutilizar(d, c); }},
    {tAcao::taCartaCorrecao, "CartadeCorrecao", true, false, true,
     [](TTransmissor& t, DocFiscalXml& d, TComp* c, TComp* danfe, bool) {
         return t.CartadeCorrecao(d, c, danfe);
     }},
    {tAcao::taEncerramento, "Encerramento", true, false, true,
     [](TTransmissor& t, DocFiscalXml& d, TComp* c, TComp* danfe, bool) {
         // A transmitter without this interface raises AbstractError here, before anything is
         // sent.
         return OperacaoDaFamilia<IEncerramentoMDFe>(t, "Encerramento").Encerramento(d, c, danfe);
     }},
    {tAcao::taSincronizaSefaz, "ConsultaDocumentoSefaz", true, true, true,
     [](TTransmissor& t, DocFiscalXml& d, TComp* c, TComp* danfe, bool) {
         return t.ConsultaDocumentoSefaz(d, c, danfe);
     }},
};

}  // namespace

const OperacaoAcao* OperacaoDaAcao(tAcao acao) {
    for (const auto& o : kOperacoes)
        if (o.acao == acao) return &o;
    return nullptr;
}

void TValidador::adicionarErro(TErroValidacao erro) {
    ultimosErros.push_back(std::move(erro));
}

std::unique_ptr<TRespostaTransmissao> TValidador::respostaPorErros() const {
    if (ultimosErros.empty()) return std::make_unique<TRVSucessoValidacao>();
    auto r = std::make_unique<TRVErrosValidacao>();
    r->erros = ultimosErros;
    return r;
}

std::string TValidador::RetornaValorTagXML(const std::string& XML, const std::string& Tag,
                                           bool IgnoreCase) const {
    std::string v = LerTagXML(XML, Tag, IgnoreCase);
    // The next step strips the ">" of this arrow and leaves "-"; the last step makes it an arrow
    // again, which also turns a hyphen of the content into one.
    v = SubstituirTudo(v, "><", "->");
    v = SubstituirTudo(v, ">", "");
    v = SubstituirTudo(v, "<", "");
    return SubstituirTudo(v, "-", "->");
}

// Errors add up in ultimosErros across calls, so one validator serves one document.
std::unique_ptr<TRespostaTransmissao> TValidadorGeral::validar(TDocumentoFiscalXML& docFiscal,
                                                               ComponenteFDK*) {
    try {
        const std::string id = Aparar(docFiscal.vDadosTerminal.id_terminal);
        if (!id.empty()) {
            TDadosTerminal conectado;
            RetornaDadosTerminalLogado(id, conectado);
            // An empty cnpj after the lookup is what marks the terminal as not connected.
            if (conectado.cnpj.empty()) {
                adicionarErro(TErroValidacao(platform::Now(), "99",
                                             "Terminal " + id + " não localizado", "terminal", ""));
            }
        }
    } catch (const std::exception& e) {
        adicionarErro(TErroValidacao(platform::Now(), "5", e.what(), "", ""));
    }
    return respostaPorErros();
}

}  // namespace service
