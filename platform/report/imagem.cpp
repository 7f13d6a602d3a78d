// Pictures of the image control: PNG through cairo (libpng), JPEG through
// libjpeg, every other format the system's Qt image readers decode (BMP, GIF,
// TIFF, WebP, ... by the file's own bytes).
#include <cairo.h>

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/report/controle.h"

namespace platform::report {

// Sole owner of one cairo surface. Copying is barred because two owners would each release the
// same reference.
class ImagemDados {
  public:
    explicit ImagemDados(cairo_surface_t* s) : superficie(s) {}
    ~ImagemDados() { cairo_surface_destroy(superficie); }
    ImagemDados(const ImagemDados&) = delete;
    ImagemDados& operator=(const ImagemDados&) = delete;
    cairo_surface_t* superficie;
};

namespace {

// Read position over bytes owned by the caller. `pos` never passes the size, so the subtraction in
// LerPNG cannot wrap.
struct LeituraPNG {
    const std::string* bytes;
    size_t pos;
};

cairo_status_t LerPNG(void* fechamento, unsigned char* dados, unsigned int tamanho) {
    auto* l = static_cast<LeituraPNG*>(fechamento);
    // cairo asks for an exact amount, so a truncated file is an error and not a short read.
    if (l->bytes->size() - l->pos < tamanho) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(dados, l->bytes->data() + l->pos, tamanho);
    l->pos += tamanho;
    return CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* DecodificarPNG(const std::string& bytes) {
    LeituraPNG l{&bytes, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(LerPNG, &l);
    // cairo reports failure through a surface in an error state, not a null pointer, and that
    // surface is released as well.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

// `padrao` must stay the first member: libjpeg hands back a pointer to it, which SairJPEG casts to
// the whole struct.
struct ErroJPEG {
    jpeg_error_mgr padrao;
    std::jmp_buf volta;
};

// libjpeg's own handler ends the process, and its replacement must not return to the library. This
// one jumps back into DecodificarJPEG.
void SairJPEG(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErroJPEG*>(info->err)->volta, 1);
}

// Keeps the library's messages off the standard error stream.
void SemMensagemJPEG(j_common_ptr) {}

// Only plain C objects live between setjmp and longjmp here.
cairo_surface_t* DecodificarJPEG(const std::string& bytes) {
    jpeg_decompress_struct info;
    ErroJPEG erro;
    // Assigned after setjmp and read after a longjmp; without volatile its value would be
    // indeterminate there.
    cairo_surface_t* volatile s = nullptr;
    // Fills in the defaults, so the two replacements must come after it, and all of it before
    // jpeg_create_decompress, which can already raise an error.
    info.err = jpeg_std_error(&erro.padrao);
    erro.padrao.error_exit = SairJPEG;
    erro.padrao.output_message = SemMensagemJPEG;
    // Returns 0 when first called and 1 after a jump. This is the one cleanup path, for libjpeg
    // errors and for a failed cairo surface alike.
    if (setjmp(erro.volta)) {
        jpeg_destroy_decompress(&info);
        if (s) cairo_surface_destroy(s);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    // The library reads these bytes in place, so they must stay alive until decoding ends.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Must sit between reading the header, which sets a default, and starting the decompression.
    // Grayscale pictures come out as RGB too; a conversion the library lacks ends in the error
    // jump.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
    s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) std::longjmp(erro.volta, 1);
    // cairo requires a flush before its pixels are touched directly and the mark_dirty call
    // afterwards.
    cairo_surface_flush(s);
    unsigned char* destino = cairo_image_surface_get_data(s);
    const int passo = cairo_image_surface_get_stride(s);
    // One row of three bytes per pixel, 30 for a width of 10. It belongs to the decoder's image
    // pool and is not freed by hand.
    JSAMPARRAY linha = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                 static_cast<JDIMENSION>(w) * 3, 1);
    while (info.output_scanline < info.output_height) {
        // Taken before the read, which advances output_scanline.
        const int y = static_cast<int>(info.output_scanline);
        jpeg_read_scanlines(&info, linha, 1);
        auto* px = reinterpret_cast<uint32_t*>(destino + static_cast<ptrdiff_t>(y) * passo);
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = linha[0] + x * 3;
            // Packs one pixel into a 32-bit word: 255, 128, 0 becomes 0xFFFF8000.
            px[x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
    }
    cairo_surface_mark_dirty(s);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return s;
}

// Qt's premultiplied ARGB32 is cairo's ARGB32 word for word.
cairo_surface_t* DecodificarQt(const std::string& bytes) {
    QImage lida;
    // fromRawData wraps the bytes without copying them, which holds because `bytes` outlives the
    // load.
    if (!lida.loadFromData(QByteArray::fromRawData(bytes.data(), static_cast<int>(bytes.size()))))
        return nullptr;
    // Whatever layout the reader produced becomes the one cairo expects; a null result means the
    // conversion failed.
    const QImage img = lida.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width(), img.height());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* destino = cairo_image_surface_get_data(s);
    const int passo = cairo_image_surface_get_stride(s);
    // Copied row by row because Qt and cairo may pad their rows differently.
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(destino + static_cast<ptrdiff_t>(y) * passo, img.constScanLine(y),
                    static_cast<size_t>(img.width()) * 4);
    cairo_surface_mark_dirty(s);
    return s;
}

// The leading bytes choose the decoder, not a file name. A damaged PNG or JPEG gives null and is
// not tried again with Qt.
cairo_surface_t* Decodificar(const std::string& bytes) {
    if (bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
        return DecodificarPNG(bytes);
    if (bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xD8)
        return DecodificarJPEG(bytes);
    return bytes.empty() ? nullptr : DecodificarQt(bytes);
}

}  // namespace

// The old picture is dropped first, so after a failed load the control has none.
bool ImagemRelatorio::CarregarBytes(const std::string& bytes) {
    dados_.reset();
    cairo_surface_t* s = Decodificar(bytes);
    if (!s) return false;
    dados_ = std::make_shared<const ImagemDados>(s);
    return true;
}

// A missing file and an undecodable one raise different messages.
void ImagemRelatorio::CarregarArquivo(const std::string& arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    if (!in) throw ErroReport("Imagem não encontrada: " + arquivo);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (!CarregarBytes(ss.str())) throw ErroReport("Formato de imagem não suportado: " + arquivo);
}

// In the picture's own pixels, 0 when nothing is loaded.
int ImagemRelatorio::LarguraOriginal() const {
    return dados_ ? cairo_image_surface_get_width(dados_->superficie) : 0;
}

int ImagemRelatorio::AlturaOriginal() const {
    return dados_ ? cairo_image_surface_get_height(dados_->superficie) : 0;
}

// Background, picture and borders are drawn in that order, so the borders stay on top and appear
// even without a picture. A 400 by 200 picture in a 100 by 100 box is scaled by 0.25 and 0.5 when
// only stretched, or by 0.25 both ways when proportional, giving 100 by 50; centering then moves
// it down 25.
void ImagemRelatorio::Desenhar(cairo_t* cr, const InfoPagina&) const {
    DesenharFundo(cr);
    if (dados_ && Largura > 0 && Altura > 0) {
        const double iw = LarguraOriginal(), ih = AlturaOriginal();
        double sx = 1, sy = 1;
        if (Esticar && !Proporcional) {
            sx = Largura / iw;
            sy = Altura / ih;
        } else if (Esticar || Proporcional) {
            sx = sy = std::min(Largura / iw, Altura / ih);
            if (!Esticar) sx = sy = std::min(1.0, sx);  // only shrinks a big picture
        }
        double x = Esquerda, y = Topo;
        if (Centralizar) {
            x += (Largura - iw * sx) / 2;
            y += (Altura - ih * sy) / 2;
        }
        cairo_save(cr);
        // Clipped in page coordinates, before the shift and scale, so a picture larger than the
        // control is cut at its edges.
        cairo_rectangle(cr, Esquerda, Topo, Largura, Altura);
        cairo_clip(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, sx, sy);
        cairo_set_source_surface(cr, dados_->superficie, 0, 0);
        // The filter belongs to the source pattern, so it can be set only after the surface has
        // become the source.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    DesenharBordas(cr);
}

}  // namespace platform::report
