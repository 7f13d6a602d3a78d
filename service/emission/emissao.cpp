#include "service/emission/emissao.h"

#include "service/core/arquivos_doc.h"
#include "service/core/lista_terminais.h"
#include "service/text/texto_ascii.h"
#include "service/text/xml_texto.h"

namespace service {

namespace {
[[noreturn]] void abstrato(const char* operacao) {
    throw EAbstractError(std::string("Operação abstrata não implementada: ") + operacao);
}
}  // namespace

bool RespostaIndecisa(const TRetornoSefaz& r, const std::string& listaAtraso) {
    return r.Indeciso || (r.CStat == 0 && r.xMotivo.empty()) ||
           (r.CStat != 0 && EstaNaLista(std::to_string(r.CStat), listaAtraso));
}

std::vector<std::string> TTransmissor::GetAnexosEmail(TDocumentoFiscalXML&, TComponenteFDK*,
                                                      TComponenteFDK*) {
    abstrato("TTransmissor.GetAnexosEmail");
}

std::unique_ptr<TRespostaTransmissao> TTransmissor::autorizar(TDocumentoFiscalXML&, TComponenteFDK*,
                                                              TComponenteFDK*, bool) {
    abstrato("TTransmissor.autorizar");
}

std::unique_ptr<TRespostaTransmissao> TTransmissor::Cancelar(TDocumentoFiscalXML&, TComponenteFDK*,
                                                             TComponenteFDK*) {
    abstrato("TTransmissor.Cancelar");
}

std::unique_ptr<TRespostaTransmissao> TTransmissor::Inutilizar(TDocumentoFiscalXML&,
                                                               TComponenteFDK*) {
    abstrato("TTransmissor.Inutilizar");
}

std::unique_ptr<TRespostaTransmissao> TTransmissor::CartadeCorrecao(TDocumentoFiscalXML&,
                                                                    TComponenteFDK*,
                                                                    TComponenteFDK*) {
    abstrato("TTransmissor.CartadeCorrecao");
}

std::unique_ptr<TRespostaConsulta> TTransmissor::consultar(TDocumentoFiscalXML&) {
    abstrato("TTransmissor.consultar");
}

std::unique_ptr<TRespostaImpressao> TTransmissor::Imprimir(TDocumentoFiscalXML&, TComponenteFDK*,
                                                           TComponenteFDK*) {
    abstrato("TTransmissor.Imprimir");
}

std::unique_ptr<TRespostaEnvioEmail> TTransmissor::EnviarEmail(TDocumentoFiscalXML&,
                                                               TComponenteFDK*, TComponenteFDK*) {
    abstrato("TTransmissor.EnviarEmail");
}

std::unique_ptr<TRespostaSituacaoAutorizador> TTransmissor::ConsultaStatusAutorizador(
    TDocumentoFiscalXML&, TComponenteFDK*) {
    abstrato("TTransmissor.ConsultaStatusAutorizador");
}

std::unique_ptr<TRespostaTransmissao> TTransmissor::ConfiguraSAT(TDocumentoFiscalXML&,
                                                                 TComponenteFDK*) {
    abstrato("TTransmissor.ConfiguraSAT");
}

std::unique_ptr<TRespostaTransmissao> TTransmissor::Encerramento(TDocumentoFiscalXML&,
                                                                 TComponenteFDK*, TComponenteFDK*) {
    abstrato("TTransmissor.Encerramento");
}

std::unique_ptr<TRespostaTransmissao> TTransmissor::ConsultaNaoEncerrados(TDocumentoFiscalXML&,
                                                                          TComponenteFDK*,
                                                                          TComponenteFDK*) {
    abstrato("TTransmissor.ConsultaNaoEncerrados");
}

std::unique_ptr<TRespostaImpressaoPDF> TTransmissor::ImprimirPDF(TDocumentoFiscalXML&,
                                                                 TComponenteFDK*, TComponenteFDK*,
                                                                 bool) {
    abstrato("TTransmissor.ImprimirPDF");
}

std::unique_ptr<TRespostaTransmissao> TTransmissor::trataRetornosSefaz(TDocumentoFiscalXML&,
                                                                       TComponenteFDK*,
                                                                       const TRetornoSefaz&, bool,
                                                                       bool, tAcao) {
    abstrato("TTransmissor.trataRetornosSefaz");
}

std::unique_ptr<TRespostaTransmissao> TTransmissor::ConsultaDocumentoSefaz(TDocumentoFiscalXML&,
                                                                           TComponenteFDK*,
                                                                           TComponenteFDK*) {
    abstrato("TTransmissor.ConsultaDocumentoSefaz");
}

std::vector<std::string> TValidador::tratarRetornoValidacaoFDK(const std::string&) {
    abstrato("TValidador.tratarRetornoValidacaoFDK");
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
    v = SubstituirTudo(v, "><", "->");
    v = SubstituirTudo(v, ">", "");
    v = SubstituirTudo(v, "<", "");
    return SubstituirTudo(v, "-", "->");
}

std::unique_ptr<TRespostaTransmissao> TValidadorGeral::validar(TDocumentoFiscalXML& docFiscal,
                                                               TComponenteFDK*) {
    try {
        const std::string id = Aparar(docFiscal.vDadosTerminal.id_terminal);
        if (!id.empty()) {
            TDadosTerminal conectado;
            RetornaDadosTerminalLogado(id, conectado);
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
