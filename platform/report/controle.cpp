#include "platform/report/controle.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::report {

namespace {

struct LiberaObjeto {
    void operator()(void* p) const { g_object_unref(p); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LiberaObjeto>;

void DefinirCor(cairo_t* cr, uint32_t cor) {
    cairo_set_source_rgb(cr, ((cor >> 16) & 0xFF) / 255.0, ((cor >> 8) & 0xFF) / 255.0,
                         (cor & 0xFF) / 255.0);
}

// A stroke on a PDF page at a plain scale, drawn in device units. cairo wraps
// each stroke made under a scaled transformation in a matrix of its own in
// the PDF ("q 1 0 0 1 0 0 cm ... S Q"); in device units it needs none, and
// the points, width and dashes come out as the very same numbers. Other
// surfaces and transformations draw as given. Saves and restores the state.
class Traco {
  public:
    explicit Traco(cairo_t* cr, bool emDispositivo = true) : cr_(cr) {
        cairo_get_matrix(cr, &m_);
        dispositivo_ = emDispositivo &&
                       cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_PDF &&
                       m_.xy == 0 && m_.yx == 0 && m_.xx == m_.yy && m_.xx > 0;
        cairo_save(cr);
        if (dispositivo_) cairo_identity_matrix(cr);
    }
    ~Traco() { cairo_restore(cr_); }
    Traco(const Traco&) = delete;
    Traco& operator=(const Traco&) = delete;

    void Mover(double x, double y) {
        Ponto(x, y);
        cairo_move_to(cr_, x, y);
    }
    void Linha(double x, double y) {
        Ponto(x, y);
        cairo_line_to(cr_, x, y);
    }
    void Retangulo(double x, double y, double w, double h) {
        Ponto(x, y);
        if (dispositivo_) cairo_matrix_transform_distance(&m_, &w, &h);
        cairo_rectangle(cr_, x, y, w, h);
    }
    void Espessura(double e) { cairo_set_line_width(cr_, Escala(e)); }
    void Tracejado(double traco, double espaco) {
        const double d[] = {Escala(traco), Escala(espaco)};
        cairo_set_dash(cr_, d, 2, 0);
    }

  private:
    void Ponto(double& x, double& y) const {
        if (dispositivo_) cairo_matrix_transform_point(&m_, &x, &y);
    }
    double Escala(double v) const { return dispositivo_ ? v * m_.xx : v; }
    cairo_t* cr_;
    cairo_matrix_t m_;
    bool dispositivo_;
};

// Metrics hinting and glyph rounding are off, so sizes measured at layout
// time are what the PDF and PNG surfaces draw.
//
// A context per kind of surface and transformation (translation aside), set
// up once: bringing a context to a cairo context marks it changed even when
// nothing changed, which would lay every text out again. A layout keeps its
// context's transformation, so a layout made for a PDF page draws on any PDF
// page at that scale exactly as a new one would.
struct ChaveContexto {
    cairo_surface_type_t superficie;
    double xx, yx, xy, yy;
    bool operator==(const ChaveContexto&) const = default;
};

using Contextos =
    std::vector<std::pair<ChaveContexto, std::unique_ptr<PangoContext, LiberaObjeto>>>;

PangoContext* ContextoPango(Contextos& contextos, PangoFontMap* mapa, cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const ChaveContexto chave{cairo_surface_get_type(cairo_get_target(cr)), m.xx, m.yx, m.xy, m.yy};
    for (auto& [k, ctx] : contextos)
        if (k == chave) return ctx.get();
    // Layouts keep a reference to their context: dropping the oldest is safe.
    if (contextos.size() >= 16) contextos.erase(contextos.begin());
    std::unique_ptr<PangoContext, LiberaObjeto> ctx(pango_font_map_create_context(mapa));
    pango_cairo_context_set_resolution(ctx.get(), 96);
    cairo_font_options_t* op = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(op, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(op, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(ctx.get(), op);
    cairo_font_options_destroy(op);
    pango_context_set_round_glyph_positions(ctx.get(), FALSE);
    pango_cairo_update_context(cr, ctx.get());
    contextos.emplace_back(chave, std::move(ctx));
    return contextos.back().second.get();
}

// "Saira ExtraCondensed ExtraBold" and the like, drawn with another family.
bool FaceNegritaSubstituida(const std::string& nome) {
    std::string n;
    for (char c : nome) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n.find("bold") != std::string::npos && FonteInstalada(nome) != nome;
}

LayoutPtr NovoLayout(PangoContext* ctx, const TFonte& f) {
    LayoutPtr layout(pango_layout_new(ctx));

    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, FonteInstalada(f.Nome).c_str());
    pango_font_description_set_size(desc, static_cast<int>(std::lround(f.Tamanho * PANGO_SCALE)));
    // A bold face asked by name keeps its weight on the stand-in family.
    pango_font_description_set_weight(desc, f.Negrito || FaceNegritaSubstituida(f.Nome)
                                                ? PANGO_WEIGHT_BOLD
                                                : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, f.Italico ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout.get(), desc);
    pango_font_description_free(desc);
    if (f.Sublinhado) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout.get(), attrs);
        pango_attr_list_unref(attrs);
    }
    return layout;
}

// How a text is laid out: one line at its natural width, or wrapped.
struct Disposicao {
    int largura = -1;  // pango units; -1: no width
    PangoWrapMode quebra = PANGO_WRAP_WORD;
    PangoAlignment alinhamento = PANGO_ALIGN_LEFT;
    bool justificar = false;
};

// Laid-out texts of one text set (below), by context, font, arrangement and text: the
// captions and values that documents repeat are shaped once. Two generations
// bound the memory (a generation ends at kPorGeracao texts or kBytesPorGeracao
// bytes of text); a layout used again moves to the current one.
class CacheLayouts {
  public:
    PangoLayout* Obter(PangoContext* ctx, const TFonte& f, const Disposicao& d,
                       const std::string& texto) {
        chave_.clear();
        // The context by address: the entry's layout keeps it alive, so no
        // other context takes that address while the entry lasts.
        chave_.append(reinterpret_cast<const char*>(&ctx), sizeof ctx);
        const int tamanho = static_cast<int>(std::lround(f.Tamanho * PANGO_SCALE));
        const int numeros[] = {tamanho, d.largura, static_cast<int>(d.quebra),
                               static_cast<int>(d.alinhamento),
                               (f.Negrito ? 1 : 0) | (f.Italico ? 2 : 0) | (f.Sublinhado ? 4 : 0) |
                                   (d.justificar ? 8 : 0)};
        chave_.append(reinterpret_cast<const char*>(numeros), sizeof numeros);
        chave_.append(f.Nome).push_back('\0');
        chave_.append(texto);
        if (auto i = atual_.find(chave_); i != atual_.end()) return i->second.get();
        LayoutPtr l;
        if (auto i = anterior_.find(chave_); i != anterior_.end()) {
            l = std::move(i->second);
            anterior_.erase(i);
        } else {
            l = NovoLayout(ctx, f);
            pango_layout_set_text(l.get(), texto.c_str(), -1);
            if (d.largura >= 0) {
                pango_layout_set_width(l.get(), d.largura);
                pango_layout_set_wrap(l.get(), d.quebra);
            }
            pango_layout_set_alignment(l.get(), d.alinhamento);
            pango_layout_set_justify(l.get(), d.justificar);
        }
        if (atual_.size() >= kPorGeracao || bytes_ >= kBytesPorGeracao) {
            anterior_ = std::move(atual_);
            atual_.clear();
            bytes_ = 0;
        }
        bytes_ += texto.size();
        return atual_.emplace(chave_, std::move(l)).first->second.get();
    }

  private:
    static constexpr size_t kPorGeracao = 1024;
    static constexpr size_t kBytesPorGeracao = 64 * 1024;
    size_t bytes_ = 0;
    std::unordered_map<std::string, LayoutPtr> atual_, anterior_;
    std::string chave_;
};

// What text costs to set up: a font map with its loaded fonts, the contexts
// and the laid-out texts. A thread borrows one set for its life and gives it
// back when it ends, so the next thread (each document has a worker thread of
// its own) finds it warm; a set serves one thread at a time, as pango wants.
struct ConjuntoTexto {
    std::unique_ptr<PangoFontMap, LiberaObjeto> mapa{pango_cairo_font_map_new()};
    Contextos contextos;
    CacheLayouts layouts;
};

class EmprestimoTexto {
  public:
    EmprestimoTexto() {
        std::lock_guard lk(m());
        if (livres().empty()) {
            conjunto_ = new ConjuntoTexto;
            ++criados;
        } else {
            conjunto_ = livres().back();  // the warmest
            livres().pop_back();
        }
    }
    ~EmprestimoTexto() {
        std::lock_guard lk(m());
        livres().push_back(conjunto_);
    }
    EmprestimoTexto(const EmprestimoTexto&) = delete;
    EmprestimoTexto& operator=(const EmprestimoTexto&) = delete;
    ConjuntoTexto& operator*() const { return *conjunto_; }
    static std::size_t Criados() {
        std::lock_guard lk(m());
        return criados;
    }

  private:
    // Never freed: threads may still end while the program exits.
    static std::mutex& m() {
        static auto* mutex = new std::mutex;
        return *mutex;
    }
    static std::vector<ConjuntoTexto*>& livres() {
        static auto* lista = new std::vector<ConjuntoTexto*>;
        return *lista;
    }
    static inline std::size_t criados = 0;
    ConjuntoTexto* conjunto_;
};

PangoLayout* Layout(cairo_t* cr, const TFonte& f, const Disposicao& d, const std::string& texto) {
    thread_local EmprestimoTexto emprestimo;
    ConjuntoTexto& c = *emprestimo;
    return c.layouts.Obter(ContextoPango(c.contextos, c.mapa.get(), cr), f, d, texto);
}

// Invalid UTF-8 would make pango draw nothing at all.
std::string UTF8Valido(const std::string& s) {
    if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
    gchar* v = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    std::string r(v);
    g_free(v);
    return r;
}

// CR LF, CR and LF become `quebra` (a blank for one-line labels).
std::string TrocarQuebras(const std::string& s, char quebra) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' || s[i] == '\n') {
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
            r += quebra;
        } else {
            r += s[i];
        }
    }
    return UTF8Valido(r);
}

std::string SemQuebras(const std::string& s) {
    return TrocarQuebras(s, ' ');
}
std::string QuebrasUnix(const std::string& s) {
    return TrocarQuebras(s, '\n');
}

void TamanhoLayout(PangoLayout* l, double& w, double& h) {
    int pw = 0, ph = 0;
    pango_layout_get_size(l, &pw, &ph);
    w = static_cast<double>(pw) / PANGO_SCALE;
    h = static_cast<double>(ph) / PANGO_SCALE;
}

PangoAlignment AlinhamentoPango(AlinhamentoTexto a) {
    switch (a) {
        case AlinhamentoTexto::taCentro:
            return PANGO_ALIGN_CENTER;
        case AlinhamentoTexto::taDireita:
            return PANGO_ALIGN_RIGHT;
        default:
            return PANGO_ALIGN_LEFT;
    }
}

}  // namespace

std::size_t ConjuntosDeTextoCriados() {
    return EmprestimoTexto::Criados();
}

std::string FonteInstalada(const std::string& nome) {
    std::string n;
    for (char c : nome) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n == "arial" || n == "helvetica" || n == "ms sans serif" || n == "tahoma" ||
        n == "verdana" || n == "segoe ui")
        return "Liberation Sans";
    if (n == "times new roman" || n == "times") return "Liberation Serif";
    if (n == "courier new" || n == "courier" || n == "lucida console") return "Liberation Mono";
    if (n.rfind("saira", 0) == 0 || n == "arial narrow") return "Nimbus Sans Narrow";
    return nome;
}

// ---- measuring

Medidor::Medidor() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cr_ = cairo_create(s);
    cairo_surface_destroy(s);
}

Medidor::~Medidor() {
    cairo_destroy(cr_);
}

void Medidor::Medir(const std::string& texto, const TFonte& fonte, double& largura,
                    double& altura) const {
    TamanhoLayout(Layout(cr_, fonte, {}, SemQuebras(texto)), largura, altura);
}

double Medidor::AlturaQuebrada(const std::string& texto, const TFonte& fonte, double largura,
                               bool quebrar) const {
    const std::string t = QuebrasUnix(texto);
    Disposicao d;
    if (quebrar) {
        d.largura = static_cast<int>(std::max(1.0, largura) * PANGO_SCALE);
        d.quebra = PANGO_WRAP_WORD_CHAR;
    }
    double w = 0, h = 0;
    TamanhoLayout(Layout(cr_, fonte, d, t), w, h);
    return t.empty() ? 0 : h;
}

double Medidor::AlturaLinha(const TFonte& fonte) const {
    double w = 0, h = 0;
    Medir("Ág", fonte, w, h);
    return h;
}

// ---- base

void ControleRelatorio::DesenharFundo(cairo_t* cr) const {
    if (Transparente) return;
    DefinirCor(cr, CorFundo);
    cairo_rectangle(cr, Esquerda, Topo, Largura, Altura);
    cairo_fill(cr);
}

void ControleRelatorio::DesenharBordas(cairo_t* cr) const {
    if (!(Bordas.Esquerda || Bordas.Topo || Bordas.Direita || Bordas.Base)) return;
    Traco t(cr);
    DefinirCor(cr, Bordas.Cor);
    t.Espessura(Bordas.Espessura);
    const double m = Bordas.Espessura / 2;
    const double x0 = Esquerda + m, y0 = Topo + m;
    const double x1 = Esquerda + Largura - m, y1 = Topo + Altura - m;
    if (Bordas.Topo) {
        t.Mover(Esquerda, y0);
        t.Linha(Esquerda + Largura, y0);
    }
    if (Bordas.Base) {
        t.Mover(Esquerda, y1);
        t.Linha(Esquerda + Largura, y1);
    }
    if (Bordas.Esquerda) {
        t.Mover(x0, Topo);
        t.Linha(x0, Topo + Altura);
    }
    if (Bordas.Direita) {
        t.Mover(x1, Topo);
        t.Linha(x1, Topo + Altura);
    }
    cairo_stroke(cr);
}

void ControleRelatorio::Desenhar(cairo_t* cr, const InfoPagina&) const {
    DesenharFundo(cr);
    DesenharBordas(cr);
}

// ---- label

void RotuloRelatorio::Ajustar(const Medidor& m) {
    if (!AutoTamanho) return;
    double w = 0, h = 0;
    m.Medir(TextoImpresso(InfoPagina{99, 99}), Fonte, w, h);
    if (Rotacao == 90 || Rotacao == 270) {
        Altura = w;
        Largura = h;
        return;
    }
    if (Alinhamento == AlinhamentoTexto::taDireita)
        Esquerda += Largura - w;
    else if (Alinhamento == AlinhamentoTexto::taCentro)
        Esquerda += (Largura - w) / 2;
    Largura = w;
    Altura = std::max(Altura, h);
}

void RotuloRelatorio::Desenhar(cairo_t* cr, const InfoPagina& pagina) const {
    DesenharFundo(cr);
    cairo_save(cr);
    cairo_rectangle(cr, Esquerda, Topo, Largura, Altura);
    cairo_clip(cr);
    const std::string t = SemQuebras(TextoImpresso(pagina));
    PangoLayout* layout = Layout(cr, Fonte, {}, t);
    double w = 0, h = 0;
    TamanhoLayout(layout, w, h);
    const bool vertical = Rotacao == 90 || Rotacao == 270;
    // The text box in the text's own direction.
    const double caixaL = vertical ? Altura : Largura;
    const double caixaA = vertical ? Largura : Altura;
    double x = 0, y = 0;
    if (Alinhamento == AlinhamentoTexto::taDireita)
        x = caixaL - w;
    else if (Alinhamento == AlinhamentoTexto::taCentro)
        x = (caixaL - w) / 2;
    if (AlinhamentoVertical == AlinhamentoVerticalTexto::tvBase)
        y = caixaA - h;
    else if (AlinhamentoVertical == AlinhamentoVerticalTexto::tvCentro)
        y = (caixaA - h) / 2;
    if (Rotacao == 90) {
        cairo_translate(cr, Esquerda, Topo + Altura);
        cairo_rotate(cr, -M_PI / 2);
    } else if (Rotacao == 270) {
        cairo_translate(cr, Esquerda + Largura, Topo);
        cairo_rotate(cr, M_PI / 2);
    } else {
        cairo_translate(cr, Esquerda, Topo);
    }
    DefinirCor(cr, Fonte.Cor);
    cairo_move_to(cr, x, y);
    // Drawn as laid out for the turned page.
    pango_cairo_show_layout(cr, vertical ? Layout(cr, Fonte, {}, t) : layout);
    cairo_restore(cr);
    DesenharBordas(cr);
}

// ---- page numbers

namespace {
void Substituir(std::string& s, const std::string& de, const std::string& para) {
    for (size_t p = s.find(de); p != std::string::npos; p = s.find(de, p + para.size()))
        s.replace(p, de.size(), para);
}
}  // namespace

std::string CampoSistema::TextoImpresso(const InfoPagina& p) const {
    std::string s = Modelo;
    Substituir(s, "{pagina}", std::to_string(p.Numero));
    Substituir(s, "{total}", std::to_string(p.Total));
    return s;
}

void CampoSistema::Ajustar(const Medidor& m) {
    RotuloRelatorio::Ajustar(m);
}

// ---- memo

void MemoRelatorio::Ajustar(const Medidor& m) {
    if (AutoExpandir) {
        const double h = m.AlturaQuebrada(Texto, Fonte, Largura, QuebraAutomatica);
        if (h > Altura) Altura = h;
    }
    if (AlturaIntegral) {
        const double linha = m.AlturaLinha(Fonte);
        if (linha > 0) Altura = std::floor(Altura / linha + 1e-6) * linha;
    }
}

bool RotuloRelatorio::TextoExportado(const InfoPagina& pagina, std::string& texto,
                                     AlinhamentoTexto& alinhamento, bool& quebra) const {
    if (Rotacao != 0) return false;
    texto = SemQuebras(TextoImpresso(pagina));
    alinhamento = Alinhamento;
    quebra = false;
    return true;
}

bool MemoRelatorio::TextoExportado(const InfoPagina&, std::string& texto,
                                   AlinhamentoTexto& alinhamento, bool& quebra) const {
    texto = QuebrasUnix(Texto);
    alinhamento = Alinhamento;
    quebra = QuebraAutomatica;
    return true;
}

void MemoRelatorio::Desenhar(cairo_t* cr, const InfoPagina&) const {
    DesenharFundo(cr);
    cairo_save(cr);
    cairo_rectangle(cr, Esquerda, Topo, Largura, Altura);
    cairo_clip(cr);
    Disposicao d;
    if (QuebraAutomatica) {
        d.largura = static_cast<int>(std::max(1.0, Largura) * PANGO_SCALE);
        d.quebra = PANGO_WRAP_WORD_CHAR;
    }
    d.alinhamento = AlinhamentoPango(Alinhamento);
    d.justificar = Alinhamento == AlinhamentoTexto::taJustificado;
    DefinirCor(cr, Fonte.Cor);
    cairo_move_to(cr, Esquerda, Topo);
    pango_cairo_show_layout(cr, Layout(cr, Fonte, d, QuebrasUnix(Texto)));
    cairo_restore(cr);
    DesenharBordas(cr);
}

// ---- frame and line

void QuadroRelatorio::Desenhar(cairo_t* cr, const InfoPagina&) const {
    // Arcs keep the page's units; a plain box goes in device units, as a line.
    Traco t(cr, Raio <= 0);
    const double m = Espessura / 2;
    const double x = Esquerda + m, y = Topo + m;
    const double w = std::max(0.0, Largura - Espessura), h = std::max(0.0, Altura - Espessura);
    if (Raio > 0) {
        const double r = std::min(Raio, std::min(w, h) / 2);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
        cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    } else {
        t.Retangulo(x, y, w, h);
    }
    if (!Transparente) {
        DefinirCor(cr, CorFundo);
        cairo_fill_preserve(cr);
    }
    if (Espessura > 0) {
        DefinirCor(cr, Cor);
        t.Espessura(Espessura);
        cairo_stroke(cr);
    }
    cairo_new_path(cr);
}

namespace {
SegmentoReta SegmentoLinha(const LinhaRelatorio& l) {
    switch (l.Direcao) {
        case DirecaoLinha::dlHorizontal:
            return {l.Esquerda, l.Topo + l.Altura / 2, l.Esquerda + l.Largura,
                    l.Topo + l.Altura / 2};
        case DirecaoLinha::dlVertical:
            return {l.Esquerda + l.Largura / 2, l.Topo, l.Esquerda + l.Largura / 2,
                    l.Topo + l.Altura};
        case DirecaoLinha::dlDiagonal:
            break;
    }
    return {l.Esquerda, l.Topo, l.Esquerda + l.Largura, l.Topo + l.Altura};
}
}  // namespace

void LinhaRelatorio::Desenhar(cairo_t* cr, const InfoPagina&) const {
    Traco t(cr);
    DefinirCor(cr, Cor);
    t.Espessura(Espessura);
    if (Pontilhada) t.Tracejado(Espessura, Espessura * 2);
    const SegmentoReta s = SegmentoLinha(*this);
    t.Mover(s.x0, s.y0);
    t.Linha(s.x1, s.y1);
    cairo_stroke(cr);
}

bool LinhaRelatorio::Segmento(SegmentoReta& s, Caneta& c) const {
    if (Pontilhada) return false;
    s = SegmentoLinha(*this);
    c = {Cor, Espessura};
    return true;
}

void DesenharSegmentos(cairo_t* cr, const Caneta& caneta,
                       const std::vector<SegmentoReta>& segmentos) {
    if (segmentos.empty()) return;
    Traco t(cr);
    DefinirCor(cr, caneta.Cor);
    t.Espessura(caneta.Espessura);
    for (const SegmentoReta& s : segmentos) {
        t.Mover(s.x0, s.y0);
        t.Linha(s.x1, s.y1);
    }
    cairo_stroke(cr);
}

// ---- panel

std::unique_ptr<ControleRelatorio> PainelRelatorio::Clonar() const {
    auto p = std::make_unique<PainelRelatorio>();
    static_cast<ControleRelatorio&>(*p) = static_cast<const ControleRelatorio&>(*this);
    p->Alinhamento = Alinhamento;
    return p;
}

}  // namespace platform::report
