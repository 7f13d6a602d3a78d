// Bar codes and QR codes through libzint's vector output, drawn with cairo at
// any size.
#include <cairo.h>
#include <zint.h>

#include <algorithm>
#include <memory>

#include "platform/report/controle.h"

namespace platform::report {

namespace {

struct LiberaSimbolo {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using SimboloPtr = std::unique_ptr<zint_symbol, LiberaSimbolo>;

SimboloPtr Codificar(const TCodigoBarras& c) {
    SimboloPtr s(ZBarcode_Create());
    if (!s) throw EReport("Sem memória para o código de barras");
    switch (c.Tipo) {
        case TTipoCodigoBarras::tcCode128:
            s->symbology = BARCODE_CODE128;
            break;
        case TTipoCodigoBarras::tcInterleaved2de5:
            s->symbology = BARCODE_C25INTER;
            break;
        case TTipoCodigoBarras::tcQRCode:
            s->symbology = BARCODE_QRCODE;
            s->input_mode = UNICODE_MODE;
            s->option_1 = std::clamp(c.NivelCorrecao, 1, 4);
            break;
    }
    s->show_hrt = 0;
    s->output_options |= BARCODE_NO_QUIET_ZONES;
    if (c.Texto.empty()) throw EReport("Código de barras sem conteúdo");
    const int r = ZBarcode_Encode_and_Buffer_Vector(
        s.get(), reinterpret_cast<const unsigned char*>(c.Texto.data()),
        static_cast<int>(c.Texto.size()), 0);
    if (r >= ZINT_ERROR) throw EReport("Código de barras inválido (" + c.Texto + "): " + s->errtxt);
    return s;
}

}  // namespace

void TCodigoBarras::Ajustar(const TMedidor&) {
    if (Visivel) Codificar(*this);
}

void TCodigoBarras::Desenhar(cairo_t* cr, const TInfoPagina&) const {
    DesenharFundo(cr);
    SimboloPtr s = Codificar(*this);
    const zint_vector* v = s->vector;
    if (v && v->width > 0 && v->height > 0) {
        double sx = Largura / v->width, sy = Altura / v->height;
        double x = Esquerda, y = Topo;
        if (Tipo == TTipoCodigoBarras::tcQRCode) {
            sx = sy = std::min(sx, sy);
            x += (Largura - v->width * sx) / 2;
            y += (Altura - v->height * sy) / 2;
        }
        cairo_save(cr);
        cairo_set_source_rgb(cr, ((Cor >> 16) & 0xFF) / 255.0, ((Cor >> 8) & 0xFF) / 255.0,
                             (Cor & 0xFF) / 255.0);
        for (const zint_vector_rect* r = v->rectangles; r; r = r->next) {
            if (r->colour > 0 && r->colour != 7) continue;  // only foreground modules
            cairo_rectangle(cr, x + r->x * sx, y + r->y * sy, r->width * sx, r->height * sy);
        }
        cairo_fill(cr);
        cairo_restore(cr);
    }
    DesenharBordas(cr);
}

}  // namespace platform::report
