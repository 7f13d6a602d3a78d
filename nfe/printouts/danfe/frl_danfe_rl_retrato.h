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
    using TBanda = platform::report::TBanda;
    using TRotulo = platform::report::TRotulo;
    using TMemo = platform::report::TMemo;

    // Box pieces: a caption one pixel below the row's top, a value ending at
    // the row's bottom, dividers as tall as the row.
    TRotulo& Legenda(TBanda& b, double x, double y, double largura, const std::string& texto,
                     int tag = 10);
    TRotulo& Valor(
        TBanda& b, double x, double yBase, double largura, const std::string& texto,
        platform::report::TAlinhamento alinhamento = platform::report::TAlinhamento::taEsquerda);
    TRotulo& Titulo(TBanda& b, double x, double y, double largura, const std::string& texto);
    void Quadro(TBanda& b, double x, double y, double largura, double altura,
                uint32_t fundo = 0xFFFFFF, bool transparente = true, int tag = 0);
    void LinhaV(TBanda& b, double x, double y, double altura);
    void LinhaH(TBanda& b, double x, double y, double largura, bool pontilhada = false);
    // One row of cells: dividers at `divisores`, captions and values in order.
    void Linha(TBanda& b, double y, double altura, const std::vector<double>& divisores,
               const std::vector<std::string>& legendas, const std::vector<std::string>& valores,
               const std::vector<platform::report::TAlinhamento>& alinhamentos = {});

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

    struct TProtocoloDANFe {
        std::string legenda, texto;
        std::string contingencia;  // key of the contingency barcode, if any
        bool portal12 = false, portal3 = false;
    };
    TProtocoloDANFe Protocolo() const;
    // false when the document needs no contingency notice.
    bool AvisoContingencia(std::string& aviso, std::string& linha) const;
    std::string Homologacao() const;
    static std::vector<std::string> ValoresVolume(const nfe::TVolCollectionItem& vol);
    void MarcaDagua(TBanda& b, double x);

    std::string Status(bool& mostrarBanda, std::string& textoBanda, bool& ocultarProtocolo,
                       std::string& homologacao) const;

    int A() const;           // common line height
    bool paisagem_ = false;  // the landscape form's status rules
    double larguraObservacoes_ = 458, limiteObservacoes_ = 120;
    double largura_ = 742;
    TBanda* rlbCabecalhoItens_ = nullptr;
    TRotulo* tituloItens_ = nullptr;
    TBanda* rlbISSQN_ = nullptr;
    TBanda* rlbDadosAdicionais_ = nullptr;
    TBanda* rlbContinuacao_ = nullptr;
    std::string continuacao_;
    std::string dadosAdicionais_;
    platform::report::TMedidor medidor_;
};

// The portrait, landscape, simplified and label layouts and the event
// printout, made known to the DANFE component.
void RegistrarLayoutsDANFE();

}  // namespace printouts
