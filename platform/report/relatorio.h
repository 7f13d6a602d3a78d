#pragma once
// Band report engine on cairo and pango.
//
//   RelatorioBandas r;                                  // A4 portrait, margins in mm
//   auto& cab = r.AdicionarBanda(TipoBanda::btCabecalhoPagina, 40);
//   cab.Adicionar<RotuloRelatorio>(0, 0, 300, 16).Texto = "Título";
//   auto& itens = r.AdicionarSubDetalhe();        // its own record loop
//   itens.Registro = [&](int i) { return i < n; };
//   auto& linha = itens.AdicionarBanda(TipoBanda::btDetalhe, 14);
//   auto& desc = linha.Adicionar<RotuloRelatorio>(0, 0, 200, 14);
//   linha.AntesImprimir = [&](BandaRelatorio&, EstadoBanda& e) { desc.Texto = nomes[e.Registro]; };
//   r.AdicionarBanda(TipoBanda::btRodapePagina, 14).Adicionar<CampoSistema>(600, 0, 80, 14);
//   DocumentoPreparado doc = r.Preparar();         // lays out once; events run here
//   SalvarPDF(doc, "a.pdf", {.Titulo = "DANFE"}); // or GerarPDF, GerarPNG, ImprimirCUPS
//
// Bands print in this order: page header (every page), title (first page),
// column headers (every page), then per record of Registro the detail bands
// and the sub-details (each with its own loop: its column headers, repeated
// after a page break inside the loop, its details, its summary); then the
// summary; page footers sit at the bottom of every page. A band that does not
// fit starts a new page; a page of unlimited height (rolls) never breaks and
// ends where its content ends. Controls are copied into the prepared pages,
// so a change an event makes stays for the rest of the run, and page-number
// fields are filled once every page of the report is known. Each RelatorioBandas
// and each render has its own cairo and pango state: threads may render
// different reports at once.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/controle.h"
#include "platform/report/documento_preparado.h"

namespace platform::report {

enum class TipoBanda {
    btCabecalhoPagina,
    btTitulo,
    btCabecalhoColunas,
    btDetalhe,
    btSumario,
    btRodapePagina
};

// What a band's events see and may change.
struct EstadoBanda {
    bool Imprimir = true;     // AntesImprimir: false leaves the band out
    bool NovaPagina = false;  // AntesImprimir: page break before; DepoisImprimir: after
    int Pagina = 1;           // current page of the report
    int Registro = 0;         // record of the loop the band belongs to
};

class BandaRelatorio {
  public:
    BandaRelatorio(TipoBanda tipo, double altura, const TFonte& fonte)
        : Tipo(tipo), Altura(altura), FontePadrao(fonte) {}
    TipoBanda Tipo;
    std::string Nome;
    double Altura;              // design height, report pixels
    bool AutoTamanho = false;   // height = bottom of its lowest visible control
    bool AutoExpandir = false;  // grows (never shrinks) when controls grow
    bool Visivel = true;
    bool NovaPaginaAntes = false;  // a body band that always starts a page
    TFonte FontePadrao;            // font of the controls added from now on
    std::vector<std::unique_ptr<ControleRelatorio>> Controles;
    std::function<void(BandaRelatorio&, EstadoBanda&)> AntesImprimir;
    std::function<void(BandaRelatorio&, EstadoBanda&)> DepoisImprimir;

    template <class T>
    T& Adicionar(double esquerda, double topo, double largura, double altura) {
        return AdicionarControle<T>(Controles, FontePadrao, esquerda, topo, largura, altura);
    }
};

// Bands repeated for every record of their own loop, printed after the detail
// bands of each record of the report.
class SubDetalhe {
  public:
    explicit SubDetalhe(const TFonte& fonte) : fonte_(fonte) {}
    // true while record `i` exists (0, 1, ...); unset means one record.
    std::function<bool(int)> Registro;
    bool Visivel = true;
    std::function<void(SubDetalhe&, EstadoBanda&)> AntesImprimir;
    // Column headers, details and summary of the loop.
    BandaRelatorio& AdicionarBanda(TipoBanda tipo, double altura);
    std::vector<std::unique_ptr<BandaRelatorio>> Bandas;

  private:
    TFonte fonte_;
};

struct PaginaRelatorio {
    double Largura = 794;  // A4 at 96 per inch
    double Altura = 1123;
    bool AlturaIlimitada = false;  // a roll: one page as long as its content
    double MargemSuperior = 10, MargemInferior = 10, MargemEsquerda = 10, MargemDireita = 10;  // mm
    void Paisagem();  // swaps width and height
};

double MilimetrosParaPixels(double mm);

// A panel drawn at a fixed place of the pages it shows on (a receipt stub
// beside the bands), its position relative to the page margins. On those
// pages the bands start RecuoBandas pixels further right.
struct PainelPagina {
    PainelRelatorio Painel;
    std::function<bool(int)> Mostrar;  // by page number; unset: every page
    double RecuoBandas = 0;
};

// A progress display of one preparation, told of every page begun.
class ProgressoPreparo {
  public:
    virtual ~ProgressoPreparo() = default;
    virtual void Pagina(int numero) = 0;
};
// Opens the display of a report with MostrarProgresso (by its title), or
// answers none when none can be shown now. Set once by a program that has
// windows; unset, preparations show nothing.
using FabricaProgresso =
    std::function<std::unique_ptr<ProgressoPreparo>(const std::string& titulo)>;
void DefinirFabricaProgresso(FabricaProgresso fabrica);

class RelatorioBandas {
  public:
    RelatorioBandas();
    PaginaRelatorio Pagina;
    TFonte FontePadrao;  // font of the bands and controls added from now on
    std::string Titulo;  // job and document name
    // Printer settings read by ImprimirCUPS (empty printer: the default one).
    std::string Impressora;
    int Copias = 1;
    bool FrenteVerso = false;
    // The progress display while the pages are prepared (where a display
    // factory is set and opens one), and the print dialog before printing.
    bool MostrarProgresso = false;
    bool MostrarDialogoImpressao = false;
    // Records of the report's own loop; unset means one record.
    std::function<bool(int)> Registro;

    BandaRelatorio& AdicionarBanda(TipoBanda tipo, double altura);
    SubDetalhe& AdicionarSubDetalhe();
    PainelPagina& AdicionarPainelPagina(double esquerda, double topo, double largura,
                                        double altura);
    // The printer settings above, for ImprimirCUPS.
    OpcoesImpressaoCUPS OpcoesImpressao() const {
        return {Impressora, Copias, FrenteVerso, Titulo.empty() ? "Relatório" : Titulo};
    }

    // Every control (in bands, sub-details and panels) with that tag.
    std::vector<ControleRelatorio*> ComTag(int tag);
    void ParaCadaControle(const std::function<void(ControleRelatorio&)>& fazer);

    // Lays the report out once into pages.
    DocumentoPreparado Preparar();

    std::vector<std::unique_ptr<BandaRelatorio>> Bandas;
    std::vector<std::unique_ptr<SubDetalhe>> SubDetalhes;
    std::vector<std::unique_ptr<PainelPagina>> PaineisPagina;
};

}  // namespace platform::report
