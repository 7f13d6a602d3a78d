#pragma once
// TEventoNFe: a batch of NF-e events written as the envEvento request (one
// evento per entry, with its Id and the detEvento group of its type), and
// read back from stored event XML into the same list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dfe/fdk_xml_writer.h"
#include "dfe/fuso_horario.h"
#include "nfe/issuing/events/inf_evento.h"

namespace nfe {

// The processed event stored after the authority registered it: procEventoNFe
// (version V, NF-e namespace) holding evento with the signed infEvento and its
// Signature, then retEvento with the authority's infEvento (the result's XML).
// The signed event may come alone or inside its batch; EventoException when it
// holds no signed evento or the result is not readable.
std::string GerarProcEventoNFe(const std::string& Versao, const std::string& XmlEventoAssinado,
                               const std::string& XmlRetInfEvento);
// The digits of the event Id followed by "-procEventoNFe.xml".
std::string NomeArquivoProcEventoNFe(const std::string& IdEvento);

class TEventoNFe : public dfe::TFdkXmlWriter {
  public:
    using NoXml = std::unique_ptr<dfe::TFdkXmlNode>;
    using NosXml = std::vector<NoXml>;

    TEventoNFe();

    int64_t idLote = 0;
    TInfEventoCollection Evento;
    // Layout version of every version attribute and of verEvento.
    std::string Versao = "1.00";
    // The last XML written, on one line.
    std::string XmlEnvio;
    // Where the UTC offset of the date-times comes from.
    dfe::RegraFusoHorario FusoHorario;

    // Writes the batch into Document and XmlEnvio; problems of content
    // become alert lines, so the result is always true.
    bool GerarXml() override;

    using dfe::TFdkXmlWriter::ObterNomeArquivo;
    // EventoException for a type without a naming rule.
    std::string ObterNomeArquivo(TFdkTipoEvento tpEvento) const;

    // Appends one entry read from stored event XML (a processed event, a
    // signed evento, a request or an answer); false when the text could not
    // be read, the entry being appended all the same. LerXML lets a file
    // error pass.
    bool LerXML(const std::string& CaminhoArquivo);
    bool LerXMLFromString(const std::string& AXML);

    // The detEvento group of each event type, for the entry at index i.
    NoXml Gerar_Evento_CCe(int i);
    NoXml Gerar_Evento_Cancelamento(int i);
    NoXml Gerar_Evento_CancSubstituicao(int i);
    NoXml Gerar_Evento_EPEC(int i);
    NoXml Gerar_Evento_PedProrrogacao(int i);
    NoXml Gerar_Evento_CancPedProrrogacao(int i);
    NoXml Gerar_Evento_ManifDestConfirmacao(int i);
    NoXml Gerar_Evento_ManifDestCiencia(int i);
    NoXml Gerar_Evento_ManifDestDesconhecimento(int i);
    NoXml Gerar_Evento_ManifDestOperNaoRealizada(int i);
    NoXml Gerar_Evento_ComprEntrega(int i);
    NoXml Gerar_Evento_CancComprEntrega(int i);
    NoXml Gerar_Evento_AtorInteressado(int i);
    NoXml Gerar_Evento_InsucessoEntrega(int i);
    NoXml Gerar_Evento_CancInsucessoEntrega(int i);
    NoXml Gerar_Evento_ConciliacaoFinanceira(int i);
    NoXml Gerar_Evento_CancConciliacaoFinanceira(int i);
    NoXml Gerar_Evento_CancelamentoGenerico(int i);
    NoXml Gerar_Evento_PagIntegLibCredPresAdq(int i);
    NoXml Gerar_Evento_ImportALCZFM(int i);
    NoXml Gerar_Evento_PerecPerdaRouboTranspContrForn(int i);
    NoXml Gerar_Evento_FornecNaoRealizPagAntec(int i);
    NoXml Gerar_Evento_SolicApropCredPres(int i);
    NoXml Gerar_Evento_DestItemConsPessoal(int i);
    NoXml Gerar_Evento_PerecPerdaRouboTranspContrAdq(int i);
    NoXml Gerar_Evento_AceiteDebitoApuracaoNotaCredito(int i);
    NoXml Gerar_Evento_ImobilizacaoItem(int i);
    NoXml Gerar_Evento_SolicApropCredCombustivel(int i);
    NoXml Gerar_Evento_SolicApropCredBensServicos(int i);
    NoXml Gerar_Evento_ManifestacaoPedidoTransfCreditoIBSCBSOperacoesSucessao(int i);
    NoXml Gerar_Evento_AtualizacaoDataPrevisaoEntrega(int i);

    // Shared sub-groups.
    NoXml Gerar_DestNFe(int i);
    NoXml Gerar_DestNFCe(int i);
    NosXml Gerar_AutXml(int i);
    NosXml Gerar_ItemPedido(int i);
    NosXml Gerar_DetalhePagamento(int i);
    NosXml Gerar_gCredPres(int i);
    NoXml Gerar_gIBS(const TgIBSgCBS& g);
    NoXml Gerar_gCBS(const TgIBSgCBS& g);
    NosXml Gerar_gConsumo(int i);
    NoXml Gerar_DFeReferenciado(const TDFeReferenciado& d);
    NosXml Gerar_gCredito(int i);
    NosXml Gerar_gImobilizacao(int i);
    NosXml Gerar_gConsumoComb(int i);
    NosXml Gerar_gConsumoZFM(int i);
    NosXml Gerar_gPerecimento(int i);
    NosXml Gerar_gPerecimentoForn(int i);
    NosXml Gerar_gItemNaoFornecido(int i);
    NoXml Gerar_gControleEstoque(const TgControleEstoque& g);
    NoXml Gerar_gControleEstoque(const TgControleEstoqueZFM& g);
    NoXml Gerar_gControleEstoque(const TgControleEstoquePerecimento& g);
    NoXml Gerar_gControleEstoque(const TgControleEstoquePerecimentoForn& g);
    NoXml Gerar_gControleEstoque(const TgControleEstoqueImobilizacao& g);
    NoXml Gerar_gControleEstoque(const TgControleEstoqueComb& g);
    NoXml Gerar_gControleEstoque(const TgControleEstoqueItemNaoFornecido& g);

    // The alert of a list holding more than `maximo` items.
    void AlertaOcorrencias(const std::string& TAG, std::size_t quantidade, std::size_t maximo);

  protected:
    std::unique_ptr<dfe::TFdkXmlWriterOptions> CreateOptions() override;

  private:
    NoXml GerarEvento(int i);
    NoXml GerarInfEvento(int i);
    NoXml GerarDetEvento(int i);
    // detEvento with its descEvento (alert id of descEvento given).
    NoXml NovoDetEvento(int i, const char* idDesc);
    // detEvento with the head of the tax-reform events (alert ids HP20/HP21 or P20/P21).
    NoXml DetReforma(int i, bool idsHP);
    // cOrgaoAutor, tpAutor (the model's or the constant "1") and verAplic.
    void GerarCabecalho(dfe::TFdkXmlNode& det, int i, const char* idOrgao, const char* idAutor,
                        const char* idVerAplic, bool autorEmitente);
    // The state whose offset the event's date-times use (from cOrgao).
    std::string UFDoOrgao(int cOrgao) const;
    const TDetEvento& Det(int i) const { return Evento.Items(i).InfEvento.detEvento; }
};

}  // namespace nfe
