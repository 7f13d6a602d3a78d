// Bar codes through libzint's vector output, drawn with cairo at any size;
// QR codes from the module matrix as a picture scaled without smoothing.
#include <cairo.h>
#include <zint.h>

#include <algorithm>
#include <memory>

#include "platform/report/controle.h"

namespace platform::report {

namespace {

// Deletes the symbol together with the matrix and vector data it holds, so pointers into it are
// valid only while its SimboloPtr lives.
struct LiberaSimbolo {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using SimboloPtr = std::unique_ptr<zint_symbol, LiberaSimbolo>;

// Returns an encoded symbol or throws ErroReport; a caller never gets one that failed to encode.
// Both the normal path and the exceptions release the symbol through SimboloPtr.
SimboloPtr Codificar(const CodigoBarras& c) {
    SimboloPtr s(ZBarcode_Create());
    if (!s) throw ErroReport("Sem memória para o código de barras");
    switch (c.Tipo) {
        case TipoCodigoBarras::tcCode128:
            s->symbology = BARCODE_CODE128;
            break;
        case TipoCodigoBarras::tcInterleaved2de5:
            s->symbology = BARCODE_C25INTER;
            break;
        case TipoCodigoBarras::tcQRCode:
            s->symbology = BARCODE_QRCODE;
            s->input_mode = UNICODE_MODE;
            // Out-of-range levels are pulled to the nearest end: 0 becomes 1 and 9 becomes 4.
            s->option_1 = std::clamp(c.NivelCorrecao, 1, 4);
            break;
    }
    s->show_hrt = 0;
    // Without quiet zones the symbol reaches the edges of its box, so the layout has to leave the
    // blank margin scanners need.
    s->output_options |= BARCODE_NO_QUIET_ZONES;
    if (c.Texto.empty()) throw ErroReport("Código de barras sem conteúdo");
    // A QR code is painted from its module matrix; the vector output is for bars.
    const auto* dados = reinterpret_cast<const unsigned char*>(c.Texto.data());
    const int tamanho = static_cast<int>(c.Texto.size());
    const int r = c.Tipo == TipoCodigoBarras::tcQRCode
                      ? ZBarcode_Encode(s.get(), dados, tamanho)
                      : ZBarcode_Encode_and_Buffer_Vector(s.get(), dados, tamanho, 0);
    // Lower non-zero results are warnings, and the symbol is still used.
    if (r >= ZINT_ERROR)
        throw ErroReport("Código de barras inválido (" + c.Texto + "): " + s->errtxt);
    return s;
}

}  // namespace

// One pixel per module (bit-packed rows of the encoder's matrix), scaled into
// the box without smoothing and centred: one small picture in the page.
void CodigoBarras::DesenharQR(cairo_t* cr, const zint_symbol& z) const {
    const int w = z.width, h = z.rows;
    // Also protects the divisions by w and h below.
    if (w <= 0 || h <= 0) return;
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_surface_flush(img);
    unsigned char* px = cairo_image_surface_get_data(img);
    // Rows are padded, so the stride can exceed the width: 21 modules take 24 bytes. Indexing by w
    // would skew the picture.
    const int passo = cairo_image_surface_get_stride(img);
    // Eight modules share a byte, lowest bit first: column 10 is bit 2 of byte 1.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[y * passo + x] = (z.encoded_data[y][x >> 3] >> (x & 7)) & 1 ? 0xFF : 0;
    cairo_surface_mark_dirty(img);
    // The smaller scale keeps modules square. For 21 modules in a box of 105 by 63 the scales are
    // 5 and 3; 3 wins, and the 63-wide picture starts 21 from the left.
    const double lado = std::min(Largura / w, Altura / h);
    cairo_save(cr);
    cairo_translate(cr, Esquerda + (Largura - w * lado) / 2, Topo + (Altura - h * lado) / 2);
    cairo_scale(cr, lado, lado);
    // Cor is read as 0xRRGGBB. The picture holds only opacity, so the mask below paints this
    // colour on the dark modules and leaves the background visible between them.
    cairo_set_source_rgb(cr, ((Cor >> 16) & 0xFF) / 255.0, ((Cor >> 8) & 0xFF) / 255.0,
                         (Cor & 0xFF) / 255.0);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(img);
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    cairo_mask(cr, p);
    cairo_pattern_destroy(p);
    cairo_surface_destroy(img);
    cairo_restore(cr);
}

// Keeps a symbol with the inputs it was made from, so that Desenhar can tell whether it still
// matches the control.
struct CodigoBarras::SimboloCodificado {
    TipoCodigoBarras tipo;
    std::string texto;
    int nivel;
    SimboloPtr simbolo;
};

// Encodes ahead of drawing, so invalid content raises here. An invisible control is skipped, and
// its content is not checked.
void CodigoBarras::Ajustar(const Medidor&) {
    if (!Visivel) return;
    auto s = std::make_shared<SimboloCodificado>(
        SimboloCodificado{Tipo, Texto, NivelCorrecao, Codificar(*this)});
    simbolo_ = std::move(s);
}

void CodigoBarras::Desenhar(cairo_t* cr, const InfoPagina&) const {
    DesenharFundo(cr);
    std::shared_ptr<const SimboloCodificado> feito = simbolo_;
    // A property changed after Ajustar makes the stored symbol stale, so a new one is encoded.
    // This method is const and does not store it, so each later draw encodes again until Ajustar
    // runs.
    if (!feito || feito->tipo != Tipo || feito->texto != Texto || feito->nivel != NivelCorrecao)
        feito = std::make_shared<SimboloCodificado>(
            SimboloCodificado{Tipo, Texto, NivelCorrecao, Codificar(*this)});
    const zint_symbol* z = feito->simbolo.get();
    if (Tipo == TipoCodigoBarras::tcQRCode) {
        DesenharQR(cr, *z);
        DesenharBordas(cr);
        return;
    }
    const zint_vector* v = z->vector;
    if (v && v->width > 0 && v->height > 0) {
        // Unlike the QR code, bars are stretched separately in each direction to fill the box: a
        // vector 200 wide in a box of 100 gets sx = 0.5.
        const double sx = Largura / v->width, sy = Altura / v->height;
        const double x = Esquerda, y = Topo;
        cairo_save(cr);
        cairo_set_source_rgb(cr, ((Cor >> 16) & 0xFF) / 255.0, ((Cor >> 8) & 0xFF) / 255.0,
                             (Cor & 0xFF) / 255.0);
        for (const zint_vector_rect* r = v->rectangles; r; r = r->next) {
            if (r->colour > 0 && r->colour != 7) continue;  // only foreground modules
            cairo_rectangle(cr, x + r->x * sx, y + r->y * sy, r->width * sx, r->height * sy);
        }
        // The loop only collects rectangles in the path; this single fill paints them all.
        cairo_fill(cr);
        cairo_restore(cr);
    }
    DesenharBordas(cr);
}

}  // namespace platform::report
