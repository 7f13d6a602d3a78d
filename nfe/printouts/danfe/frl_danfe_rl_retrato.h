#pragma once
// The portrait A4 DANFE: receipt stub, issuer and key header on every page,
// the document's boxes on the first page, the item table across pages, the
// additional-data box at the foot of the first page and the continuation of
// a long complementary text.
#include <map>
#include <string>
#include <vector>

#include "nfe/printouts/danfe/frl_danfe_rl.h"

namespace printouts {

class TfrlDANFeRLRetrato : public TfrlDANFeRL {
  public:
    void Montar() override;

    int FNumItem = 0;
    std::string FRecebemoDe =
        "RECEBEMOS DE %s OS PRODUTOS / SERVIÇOS CONSTANTES DA NOTA FISCAL INDICADO AO LADO";

  protected:
    using BandaRelatorio = platform::report::BandaRelatorio;
    using RotuloRelatorio = platform::report::RotuloRelatorio;
    using MemoRelatorio = platform::report::MemoRelatorio;

    // Box pieces: a caption one pixel below the row's top, a value ending at
    // the row's bottom, dividers as tall as the row.
    RotuloRelatorio& Legenda(BandaRelatorio& b, double x, double y, double largura,
                             const std::string& texto, int tag = 10);
    RotuloRelatorio& Valor(BandaRelatorio& b, double x, double yBase, double largura,
                           const std::string& texto,
                           platform::report::AlinhamentoTexto alinhamento =
                               platform::report::AlinhamentoTexto::taEsquerda);
    RotuloRelatorio& Titulo(BandaRelatorio& b, double x, double y, double largura,
                            const std::string& texto);
    void Quadro(BandaRelatorio& b, double x, double y, double largura, double altura,
                uint32_t fundo = 0xFFFFFF, bool transparente = true, int tag = 0);
    void LinhaV(BandaRelatorio& b, double x, double y, double altura);
    void LinhaH(BandaRelatorio& b, double x, double y, double largura, bool pontilhada = false);
    // One row of cells: dividers at `divisores`, captions and values in order.
    void Linha(BandaRelatorio& b, double y, double altura, const std::vector<double>& divisores,
               const std::vector<std::string>& legendas, const std::vector<std::string>& valores,
               const std::vector<platform::report::AlinhamentoTexto>& alinhamentos = {});

    void MontarCanhoto();
    void MontarEmitente();
    void MontarDestinatario();
    void MontarLocal(bool retirada);
    void MontarFaturaReal();
    // The invoice box's caption and first value; false when the box stays out.
    bool TextosFatura(std::string& pagamento, std::string& primeiro) const;
    void MontarDuplicatas();
    void MontarPagamentos();
    void MontarImposto();
    void MontarTransporte();
    void MontarAvisos();
    void MontarItens();
    void MontarRodape();
    void DefinirObservacoes(const std::string& bruto);
    void AjustaFontesReport();

    struct ProtocoloDANFe {
        std::string legenda, texto;
        std::string contingencia;  // key of the contingency barcode, if any
        bool portal12 = false, portal3 = false;
    };
    ProtocoloDANFe Protocolo() const;
    // false when the document needs no contingency notice.
    bool AvisoContingencia(std::string& aviso, std::string& linha) const;
    std::string Homologacao() const;
    static std::vector<std::string> ValoresVolume(const nfe::TVolCollectionItem& vol);
    void MarcaDagua(BandaRelatorio& b, double x);

    std::string Status(bool& mostrarBanda, std::string& textoBanda, bool& ocultarProtocolo,
                       std::string& homologacao) const;

    int A() const;           // common line height
    bool paisagem_ = false;  // the landscape form's status rules
    double larguraObservacoes_ = 458, limiteObservacoes_ = 120;
    double largura_ = 742;
    BandaRelatorio* rlbCabecalhoItens_ = nullptr;
    RotuloRelatorio* tituloItens_ = nullptr;
    BandaRelatorio* rlbISSQN_ = nullptr;
    BandaRelatorio* rlbDadosAdicionais_ = nullptr;
    BandaRelatorio* rlbContinuacao_ = nullptr;
    std::string continuacao_;
    std::string dadosAdicionais_;
    platform::report::Medidor medidor_;
};

// The portrait, landscape, simplified and label layouts and the event
// printout, made known to the DANFE component.
void RegistrarLayoutsDANFE();

}  // namespace printouts
