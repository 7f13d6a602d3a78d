#pragma once
// Controls of the band report engine (see relatorio.h for the whole picture).
// Positions and sizes are report pixels (96 per inch), relative to the band or
// panel that holds the control; font sizes are points; colours are 0xRRGGBB.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;
struct zint_symbol;

namespace platform::report {

class ErroReport : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct TFonte {
    std::string Nome = "Arial";  // Windows names are mapped to packaged fonts (FonteInstalada)
    double Tamanho = 8;          // points
    bool Negrito = false;
    bool Italico = false;
    bool Sublinhado = false;
    uint32_t Cor = 0x000000;
};

// The packaged family drawn for a font name: Arial -> Liberation Sans, Times New
// Roman -> Liberation Serif, Courier New -> Liberation Mono, the condensed Saira
// faces -> Nimbus Sans Narrow; other names pass unchanged to fontconfig.
std::string FonteInstalada(const std::string& nome);

// Text sets made so far (font map, contexts, laid-out texts): each thread
// that lays out or draws text borrows one and gives it back when it ends.
std::size_t ConjuntosDeTextoCriados();

struct BordasControle {
    bool Esquerda = false, Topo = false, Direita = false, Base = false;
    double Espessura = 1;
    uint32_t Cor = 0x000000;
    void Todas(bool valor) { Esquerda = Topo = Direita = Base = valor; }
};

enum class AlinhamentoTexto { taEsquerda, taCentro, taDireita, taJustificado };
enum class AlinhamentoVerticalTexto { tvTopo, tvCentro, tvBase };

// What a control sees of the page it is drawn on.
struct InfoPagina {
    int Numero = 1;  // page number inside its own report (restarts per chained report)
    int Total = 1;   // pages of that report
};

// Text measuring while laying out (same metrics as drawing: hinting is off).
class Medidor {
  public:
    Medidor();
    ~Medidor();
    Medidor(const Medidor&) = delete;
    Medidor& operator=(const Medidor&) = delete;
    // Width and height of `texto` on one line.
    void Medir(const std::string& texto, const TFonte& fonte, double& largura,
               double& altura) const;
    // Height of `texto` wrapped to `largura`.
    double AlturaQuebrada(const std::string& texto, const TFonte& fonte, double largura,
                          bool quebrar) const;
    double AlturaLinha(const TFonte& fonte) const;

  private:
    cairo_t* cr_;
};

// A straight stroke in page coordinates and the pen that draws it.
struct SegmentoReta {
    double x0, y0, x1, y1;
};
struct Caneta {
    uint32_t Cor = 0x000000;
    double Espessura = 1;
    bool operator==(const Caneta&) const = default;
};

class PainelRelatorio;

class ControleRelatorio {
  public:
    virtual ~ControleRelatorio() = default;
    std::string Nome;
    double Esquerda = 0, Topo = 0, Largura = 0, Altura = 0;
    bool Visivel = true;
    int Tag = 0;  // groups controls for restyling (RelatorioBandas::ComTag)
    TFonte Fonte;
    uint32_t CorFundo = 0xFFFFFF;
    bool Transparente = true;  // false paints CorFundo under the control
    BordasControle Bordas;
    // Holder link: when set, Topo becomes the bottom of that control (after it
    // grew or moved) plus DistanciaSegue. The control must be in the same band.
    const ControleRelatorio* Segue = nullptr;
    double DistanciaSegue = 0;
    // Runs each time the band is laid out, before sizing; may change the control.
    std::function<void(ControleRelatorio&)> AntesImprimir;

    // A copy that the prepared page keeps for drawing.
    virtual std::unique_ptr<ControleRelatorio> Clonar() const = 0;
    // Sizes the copy for its content (auto-size, auto-expand); layout time.
    virtual void Ajustar(const Medidor&) {}
    // Draws at (Esquerda, Topo), which are page coordinates by then.
    virtual void Desenhar(cairo_t* cr, const InfoPagina& pagina) const;
    // A control drawn as one solid straight stroke and nothing else gives it
    // here (and its pen), so that a run of them can go out as fewer paths.
    virtual bool Segmento(SegmentoReta&, Caneta&) const { return false; }
    // The panel this control is, if it is one (no RTTI walk per control at layout time).
    virtual const PainelRelatorio* ComoPainel() const { return nullptr; }
    // The text the control shows, for an export that keeps text as text;
    // false for a control that is only drawn (or turned text).
    virtual bool TextoExportado(const InfoPagina&, std::string&, AlinhamentoTexto&,
                                bool& quebra) const {
        (void)quebra;
        return false;
    }

  protected:
    void DesenharFundo(cairo_t* cr) const;
    void DesenharBordas(cairo_t* cr) const;
};

template <class Derivada>
class ControleCopiavel : public ControleRelatorio {
  public:
    std::unique_ptr<ControleRelatorio> Clonar() const override {
        return std::make_unique<Derivada>(static_cast<const Derivada&>(*this));
    }
};

// One line of text. AutoTamanho fits the width to the text, keeping the edge
// that the alignment names; Rotacao 90 reads upwards, 270 downwards.
class RotuloRelatorio : public ControleCopiavel<RotuloRelatorio> {
  public:
    std::string Texto;
    AlinhamentoTexto Alinhamento = AlinhamentoTexto::taEsquerda;
    AlinhamentoVerticalTexto AlinhamentoVertical = AlinhamentoVerticalTexto::tvTopo;
    bool AutoTamanho = false;
    int Rotacao = 0;  // 0, 90 or 270 degrees

    void Ajustar(const Medidor& m) override;
    void Desenhar(cairo_t* cr, const InfoPagina& pagina) const override;
    bool TextoExportado(const InfoPagina& pagina, std::string& texto, AlinhamentoTexto& alinhamento,
                        bool& quebra) const override;

  protected:
    virtual std::string TextoImpresso(const InfoPagina&) const { return Texto; }
};

// Page numbers: Modelo with "{pagina}" and "{total}" ("{pagina}/{total}" gives "1/3").
class CampoSistema : public RotuloRelatorio {
  public:
    std::string Modelo = "{pagina}/{total}";
    std::unique_ptr<ControleRelatorio> Clonar() const override {
        return std::make_unique<CampoSistema>(*this);
    }
    void Ajustar(const Medidor& m) override;

  protected:
    std::string TextoImpresso(const InfoPagina& p) const override;
};

// Several lines ("\n" or CR LF), wrapped at the width when QuebraAutomatica.
// AutoExpandir grows the height to the whole text (the band and the controls
// below it follow); AlturaIntegral shows whole lines only.
class MemoRelatorio : public ControleCopiavel<MemoRelatorio> {
  public:
    std::string Texto;
    AlinhamentoTexto Alinhamento = AlinhamentoTexto::taEsquerda;
    bool QuebraAutomatica = true;
    bool AutoExpandir = false;
    bool AlturaIntegral = false;

    void Ajustar(const Medidor& m) override;
    void Desenhar(cairo_t* cr, const InfoPagina& pagina) const override;
    bool TextoExportado(const InfoPagina& pagina, std::string& texto, AlinhamentoTexto& alinhamento,
                        bool& quebra) const override;
};

// A rectangle: outline of Espessura in Cor, filled with CorFundo unless Transparente.
class QuadroRelatorio : public ControleCopiavel<QuadroRelatorio> {
  public:
    double Espessura = 1;
    uint32_t Cor = 0x000000;
    double Raio = 0;  // rounded corners
    void Desenhar(cairo_t* cr, const InfoPagina& pagina) const override;
};

enum class DirecaoLinha { dlHorizontal, dlVertical, dlDiagonal };

// A line through the middle of its box (horizontal, vertical) or corner to corner.
class LinhaRelatorio : public ControleCopiavel<LinhaRelatorio> {
  public:
    DirecaoLinha Direcao = DirecaoLinha::dlHorizontal;
    double Espessura = 1;
    uint32_t Cor = 0x000000;
    bool Pontilhada = false;
    void Desenhar(cairo_t* cr, const InfoPagina& pagina) const override;
    bool Segmento(SegmentoReta& s, Caneta& c) const override;
};

// Strokes of one pen drawn as one path, each as LinhaRelatorio draws its own.
void DesenharSegmentos(cairo_t* cr, const Caneta& caneta,
                       const std::vector<SegmentoReta>& segmentos);

class ImagemDados;

// A picture (any format the decoders read). Esticar fills the box, Proporcional keeps the aspect
// inside it; without either the picture is drawn at one report pixel per pixel.
class ImagemRelatorio : public ControleCopiavel<ImagemRelatorio> {
  public:
    bool Esticar = false;
    bool Proporcional = true;
    bool Centralizar = true;
    // Raises ErroReport when the file cannot be read or is no picture.
    void CarregarArquivo(const std::string& arquivo);
    // false (and empty) when the bytes are no picture the decoders read.
    bool CarregarBytes(const std::string& bytes);
    void Limpar() { dados_.reset(); }
    bool Vazia() const { return !dados_; }
    int LarguraOriginal() const;
    int AlturaOriginal() const;
    void Desenhar(cairo_t* cr, const InfoPagina& pagina) const override;

  private:
    std::shared_ptr<const ImagemDados> dados_;
};

enum class TipoCodigoBarras { tcCode128, tcInterleaved2de5, tcQRCode };

// Bars or modules through libzint, stretched to the box (a QR code stays square
// and centred). QR text is UTF-8; NivelCorrecao 1 (L) to 4 (H). Text the
// symbology cannot encode raises ErroReport when laid out.
class CodigoBarras : public ControleCopiavel<CodigoBarras> {
  public:
    TipoCodigoBarras Tipo = TipoCodigoBarras::tcCode128;
    std::string Texto;
    uint32_t Cor = 0x000000;
    int NivelCorrecao = 2;
    void Ajustar(const Medidor& m) override;
    void Desenhar(cairo_t* cr, const InfoPagina& pagina) const override;

  private:
    void DesenharQR(cairo_t* cr, const zint_symbol& z) const;
    // The symbol encoded at layout time, reused for drawing while the text,
    // symbology and level are those it was made from (encoding is the costly part).
    struct SimboloCodificado;
    std::shared_ptr<const SimboloCodificado> simbolo_;
};

// Appends a control of type T with that font and box; returns it.
template <class T>
T& AdicionarControle(std::vector<std::unique_ptr<ControleRelatorio>>& lista, const TFonte& fonte,
                     double esquerda, double topo, double largura, double altura) {
    auto c = std::make_unique<T>();
    c->Fonte = fonte;
    c->Esquerda = esquerda;
    c->Topo = topo;
    c->Largura = largura;
    c->Altura = altura;
    T& ref = *c;
    lista.push_back(std::move(c));
    return ref;
}

enum class AlinhamentoPainel { apNenhum, apTopo, apBase, apEsquerda, apDireita, apCliente };

// A box holding controls positioned relative to it; Alinhamento sticks it to
// an edge of the band (or fills it).
class PainelRelatorio : public ControleRelatorio {
  public:
    AlinhamentoPainel Alinhamento = AlinhamentoPainel::apNenhum;
    std::vector<std::unique_ptr<ControleRelatorio>> Controles;

    template <class T>
    T& Adicionar(double esquerda, double topo, double largura, double altura) {
        return AdicionarControle<T>(Controles, Fonte, esquerda, topo, largura, altura);
    }
    // The prepared copy is the box alone; its controls are copied one by one.
    std::unique_ptr<ControleRelatorio> Clonar() const override;
    const PainelRelatorio* ComoPainel() const override { return this; }
};

}  // namespace platform::report
