#include "platform/report/controle.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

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

// One layout per text. Metrics hinting and glyph rounding are off, so sizes
// measured at layout time are what the PDF and PNG surfaces draw.
// The context is made once per thread and brought to each cairo context's
// state before a layout is made from it: a new one per text costs more than
// the text's own layout.
PangoContext* ContextoPango(cairo_t* cr) {
    thread_local std::unique_ptr<PangoContext, LiberaObjeto> ctx;
    if (!ctx) {
        ctx.reset(pango_font_map_create_context(pango_cairo_font_map_get_default()));
        pango_cairo_context_set_resolution(ctx.get(), 96);
        cairo_font_options_t* op = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(op, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(op, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(ctx.get(), op);
        cairo_font_options_destroy(op);
        pango_context_set_round_glyph_positions(ctx.get(), FALSE);
    }
    pango_cairo_update_context(cr, ctx.get());
    return ctx.get();
}

// "Saira ExtraCondensed ExtraBold" and the like, drawn with another family.
bool FaceNegritaSubstituida(const std::string& nome) {
    std::string n;
    for (char c : nome) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n.find("bold") != std::string::npos && FonteInstalada(nome) != nome;
}

LayoutPtr NovoLayout(cairo_t* cr, const TFonte& f) {
    LayoutPtr layout(pango_layout_new(ContextoPango(cr)));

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

PangoAlignment AlinhamentoPango(TAlinhamento a) {
    switch (a) {
        case TAlinhamento::taCentro:
            return PANGO_ALIGN_CENTER;
        case TAlinhamento::taDireita:
            return PANGO_ALIGN_RIGHT;
        default:
            return PANGO_ALIGN_LEFT;
    }
}

}  // namespace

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

TMedidor::TMedidor() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cr_ = cairo_create(s);
    cairo_surface_destroy(s);
}

TMedidor::~TMedidor() {
    cairo_destroy(cr_);
}

void TMedidor::Medir(const std::string& texto, const TFonte& fonte, double& largura,
                     double& altura) const {
    LayoutPtr l = NovoLayout(cr_, fonte);
    const std::string t = SemQuebras(texto);
    pango_layout_set_text(l.get(), t.c_str(), -1);
    TamanhoLayout(l.get(), largura, altura);
}

double TMedidor::AlturaQuebrada(const std::string& texto, const TFonte& fonte, double largura,
                                bool quebrar) const {
    LayoutPtr l = NovoLayout(cr_, fonte);
    const std::string t = QuebrasUnix(texto);
    pango_layout_set_text(l.get(), t.c_str(), -1);
    if (quebrar) {
        pango_layout_set_width(l.get(), static_cast<int>(std::max(1.0, largura) * PANGO_SCALE));
        pango_layout_set_wrap(l.get(), PANGO_WRAP_WORD_CHAR);
    }
    double w = 0, h = 0;
    TamanhoLayout(l.get(), w, h);
    return t.empty() ? 0 : h;
}

double TMedidor::AlturaLinha(const TFonte& fonte) const {
    double w = 0, h = 0;
    Medir("Ág", fonte, w, h);
    return h;
}

// ---- base

void TControle::DesenharFundo(cairo_t* cr) const {
    if (Transparente) return;
    DefinirCor(cr, CorFundo);
    cairo_rectangle(cr, Esquerda, Topo, Largura, Altura);
    cairo_fill(cr);
}

void TControle::DesenharBordas(cairo_t* cr) const {
    if (!(Bordas.Esquerda || Bordas.Topo || Bordas.Direita || Bordas.Base)) return;
    cairo_save(cr);
    DefinirCor(cr, Bordas.Cor);
    cairo_set_line_width(cr, Bordas.Espessura);
    const double m = Bordas.Espessura / 2;
    const double x0 = Esquerda + m, y0 = Topo + m;
    const double x1 = Esquerda + Largura - m, y1 = Topo + Altura - m;
    if (Bordas.Topo) {
        cairo_move_to(cr, Esquerda, y0);
        cairo_line_to(cr, Esquerda + Largura, y0);
    }
    if (Bordas.Base) {
        cairo_move_to(cr, Esquerda, y1);
        cairo_line_to(cr, Esquerda + Largura, y1);
    }
    if (Bordas.Esquerda) {
        cairo_move_to(cr, x0, Topo);
        cairo_line_to(cr, x0, Topo + Altura);
    }
    if (Bordas.Direita) {
        cairo_move_to(cr, x1, Topo);
        cairo_line_to(cr, x1, Topo + Altura);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

void TControle::Desenhar(cairo_t* cr, const TInfoPagina&) const {
    DesenharFundo(cr);
    DesenharBordas(cr);
}

// ---- label

void TRotulo::Ajustar(const TMedidor& m) {
    if (!AutoTamanho) return;
    double w = 0, h = 0;
    m.Medir(TextoImpresso(TInfoPagina{99, 99}), Fonte, w, h);
    if (Rotacao == 90 || Rotacao == 270) {
        Altura = w;
        Largura = h;
        return;
    }
    if (Alinhamento == TAlinhamento::taDireita)
        Esquerda += Largura - w;
    else if (Alinhamento == TAlinhamento::taCentro)
        Esquerda += (Largura - w) / 2;
    Largura = w;
    Altura = std::max(Altura, h);
}

void TRotulo::Desenhar(cairo_t* cr, const TInfoPagina& pagina) const {
    DesenharFundo(cr);
    cairo_save(cr);
    cairo_rectangle(cr, Esquerda, Topo, Largura, Altura);
    cairo_clip(cr);
    LayoutPtr l = NovoLayout(cr, Fonte);
    const std::string t = SemQuebras(TextoImpresso(pagina));
    pango_layout_set_text(l.get(), t.c_str(), -1);
    double w = 0, h = 0;
    TamanhoLayout(l.get(), w, h);
    const bool vertical = Rotacao == 90 || Rotacao == 270;
    // The text box in the text's own direction.
    const double caixaL = vertical ? Altura : Largura;
    const double caixaA = vertical ? Largura : Altura;
    double x = 0, y = 0;
    if (Alinhamento == TAlinhamento::taDireita)
        x = caixaL - w;
    else if (Alinhamento == TAlinhamento::taCentro)
        x = (caixaL - w) / 2;
    if (AlinhamentoVertical == TAlinhamentoVertical::tvBase)
        y = caixaA - h;
    else if (AlinhamentoVertical == TAlinhamentoVertical::tvCentro)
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
    pango_cairo_update_layout(cr, l.get());
    pango_cairo_show_layout(cr, l.get());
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

std::string TCampoSistema::TextoImpresso(const TInfoPagina& p) const {
    std::string s = Modelo;
    Substituir(s, "{pagina}", std::to_string(p.Numero));
    Substituir(s, "{total}", std::to_string(p.Total));
    return s;
}

void TCampoSistema::Ajustar(const TMedidor& m) {
    TRotulo::Ajustar(m);
}

// ---- memo

void TMemo::Ajustar(const TMedidor& m) {
    if (AutoExpandir) {
        const double h = m.AlturaQuebrada(Texto, Fonte, Largura, QuebraAutomatica);
        if (h > Altura) Altura = h;
    }
    if (AlturaIntegral) {
        const double linha = m.AlturaLinha(Fonte);
        if (linha > 0) Altura = std::floor(Altura / linha + 1e-6) * linha;
    }
}

void TMemo::Desenhar(cairo_t* cr, const TInfoPagina&) const {
    DesenharFundo(cr);
    cairo_save(cr);
    cairo_rectangle(cr, Esquerda, Topo, Largura, Altura);
    cairo_clip(cr);
    LayoutPtr l = NovoLayout(cr, Fonte);
    const std::string t = QuebrasUnix(Texto);
    pango_layout_set_text(l.get(), t.c_str(), -1);
    pango_layout_set_width(l.get(), static_cast<int>(std::max(1.0, Largura) * PANGO_SCALE));
    pango_layout_set_wrap(l.get(), QuebraAutomatica ? PANGO_WRAP_WORD_CHAR : PANGO_WRAP_CHAR);
    if (!QuebraAutomatica) pango_layout_set_width(l.get(), -1);
    pango_layout_set_alignment(l.get(), AlinhamentoPango(Alinhamento));
    pango_layout_set_justify(l.get(), Alinhamento == TAlinhamento::taJustificado);
    DefinirCor(cr, Fonte.Cor);
    cairo_move_to(cr, Esquerda, Topo);
    pango_cairo_update_layout(cr, l.get());
    pango_cairo_show_layout(cr, l.get());
    cairo_restore(cr);
    DesenharBordas(cr);
}

// ---- frame and line

void TQuadro::Desenhar(cairo_t* cr, const TInfoPagina&) const {
    cairo_save(cr);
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
        cairo_rectangle(cr, x, y, w, h);
    }
    if (!Transparente) {
        DefinirCor(cr, CorFundo);
        cairo_fill_preserve(cr);
    }
    if (Espessura > 0) {
        DefinirCor(cr, Cor);
        cairo_set_line_width(cr, Espessura);
        cairo_stroke(cr);
    }
    cairo_new_path(cr);
    cairo_restore(cr);
}

void TLinha::Desenhar(cairo_t* cr, const TInfoPagina&) const {
    cairo_save(cr);
    DefinirCor(cr, Cor);
    cairo_set_line_width(cr, Espessura);
    if (Pontilhada) {
        const double d[] = {Espessura, Espessura * 2};
        cairo_set_dash(cr, d, 2, 0);
    }
    switch (Direcao) {
        case TDirecaoLinha::dlHorizontal:
            cairo_move_to(cr, Esquerda, Topo + Altura / 2);
            cairo_line_to(cr, Esquerda + Largura, Topo + Altura / 2);
            break;
        case TDirecaoLinha::dlVertical:
            cairo_move_to(cr, Esquerda + Largura / 2, Topo);
            cairo_line_to(cr, Esquerda + Largura / 2, Topo + Altura);
            break;
        case TDirecaoLinha::dlDiagonal:
            cairo_move_to(cr, Esquerda, Topo);
            cairo_line_to(cr, Esquerda + Largura, Topo + Altura);
            break;
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// ---- panel

std::unique_ptr<TControle> TPainel::Clonar() const {
    auto p = std::make_unique<TPainel>();
    static_cast<TControle&>(*p) = static_cast<const TControle&>(*this);
    p->Alinhamento = Alinhamento;
    return p;
}

}  // namespace platform::report
