/*
 * Turns laid-out pages into PDF, PNG or HTML bytes and sends them to files or printers. Each
 * generator builds its whole result in a std::string, and the saving functions hand that string to
 * GravarArquivo, so a file is opened only once its content exists. Every cairo writer uses
 * EscreverEmString as its sink. Both GerarPDF overloads meet in EscreverPDF, which can free the
 * items as it goes, and printing generates the same PDF before it opens a CUPS job.
 */
#include "platform/report/documento_preparado.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/util/base64.h"
#include "platform/xml/texto.h"

namespace platform::report {

// Each page's Info moves along unchanged: two pages followed by three still read 1/2, 2/2, 1/3,
// 2/3, 3/3.
void DocumentoPreparado::Anexar(DocumentoPreparado&& outro) {
    for (auto& p : outro.Paginas) Paginas.push_back(std::move(p));
    outro.Paginas.clear();
}

namespace {

// cairo calls this repeatedly with pieces of the output, so it appends. The string behind
// `fechamento` must outlive the surface writing to it.
cairo_status_t EscreverEmString(void* fechamento, const unsigned char* dados,
                                unsigned int tamanho) {
    static_cast<std::string*>(fechamento)->append(reinterpret_cast<const char*>(dados), tamanho);
    return CAIRO_STATUS_SUCCESS;
}

struct LiberaSuperficie {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct LiberaContexto {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using SuperficiePtr = std::unique_ptr<cairo_surface_t, LiberaSuperficie>;
using ContextoPtr = std::unique_ptr<cairo_t, LiberaContexto>;

// Items go down in vector order, so later ones cover earlier ones. Lines are not merged here as
// they are for PDF.
void DesenharPagina(cairo_t* cr, const PaginaPreparada& p) {
    for (const auto& item : p.Itens) item->Desenhar(cr, p.Info);
}

// A run of solid lines drawn one after another on a PDF page, stroked as few
// paths as their order allows: lines that touch (closer than kFolga report
// pixels, ink of the pen included) stay in separate paths in the order they
// came, so no pixel is covered by one path where two strokes covered it; lines
// clear of each other share a path, whatever lies between them in the run.
class TracosDaSequencia {
  public:
    explicit TracosDaSequencia(cairo_t* cr) : cr_(cr) {}
    // Strokes whatever is still held, so a page that ends in lines needs no last call; the context
    // must still be alive then.
    ~TracosDaSequencia() { Descarregar(); }
    // A copy would hold the same lines and its destructor would stroke them again.
    TracosDaSequencia(const TracosDaSequencia&) = delete;
    TracosDaSequencia& operator=(const TracosDaSequencia&) = delete;

    // Layers are stroked from first to last. Example: a black line opens layer 0 and a red one
    // crossing it opens layer 1; a black line touching the red one must follow it and opens layer
    // 2; a black line clear of them all joins layer 0.
    void Adicionar(const SegmentoReta& s, const Caneta& c) {
        const Caixa caixa = Rect(s, c.Espessura);
        // After the last path holding a line it touches, in the first of its pen.
        size_t primeira = 0;
        // Counts down so the first hit is the last layer touched; in that layer or an earlier one
        // the line would lose its place above the line it overlaps. With no hit, `primeira` stays
        // 0.
        for (size_t k = camadas_.size(); k-- > 0;)
            if (Toca(camadas_[k], caixa)) {
                primeira = k + 1;
                break;
            }
        // No layer from here on touches the line, so joining one changes nothing about what covers
        // what.
        for (size_t k = primeira; k < camadas_.size(); ++k)
            if (camadas_[k].caneta == c) {
                camadas_[k].segmentos.push_back(s);
                camadas_[k].caixas.push_back(caixa);
                return;
            }
        camadas_.push_back({c, {s}, {caixa}});
    }
    // Emptying the layers lets the same object collect the next run of lines.
    void Descarregar() {
        for (const auto& c : camadas_) DesenharSegmentos(cr_, c.caneta, c.segmentos);
        camadas_.clear();
    }

  private:
    struct Caixa {
        double x0, y0, x1, y1;
    };
    // `segmentos` and `caixas` run in parallel: entry i of one belongs to entry i of the other.
    struct Camada {
        Caneta caneta;
        std::vector<SegmentoReta> segmentos;
        std::vector<Caixa> caixas;
    };
    // Added around both boxes compared, so two horizontal strokes count as touching while the
    // clear space between their ink is under 2.
    static constexpr double kFolga = 1;

    // The endpoints may come in either order. A line from (10,20) to (110,20) with thickness 2 has
    // m = 1 + 1 = 2 and gives the box 8,18 to 112,22.
    static Caixa Rect(const SegmentoReta& s, double espessura) {
        const double m = espessura / 2 + kFolga;
        return {std::min(s.x0, s.x1) - m, std::min(s.y0, s.y1) - m, std::max(s.x0, s.x1) + m,
                std::max(s.y0, s.y1) + m};
    }
    // Boxes are compared, not ink: a diagonal line may count as touching something it misses,
    // which costs an extra path but keeps the order right. Boxes that only share an edge do not
    // touch.
    static bool Toca(const Camada& c, const Caixa& b) {
        for (const Caixa& a : c.caixas)
            if (a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1) return true;
        return false;
    }
    cairo_t* cr_;
    std::vector<Camada> camadas_;
};

// With `gastar` (the same page), each item is freed once drawn: the PDF
// writer holds a page's drawings until the page ends, and a long page's items
// beside them would double its cost.
void DesenharPaginaPDF(cairo_t* cr, const PaginaPreparada& p, PaginaPreparada* gastar) {
    // Its destructor strokes the last run as this function returns, before the caller restores the
    // scale and ends the page.
    TracosDaSequencia tracos(cr);
    SegmentoReta s;
    Caneta c;
    for (std::size_t i = 0; i < p.Itens.size(); ++i) {
        // Segmento fills `s` and `c` when the item is a plain line. Adicionar stores copies, so
        // the item can go before its line is stroked.
        if (p.Itens[i]->Segmento(s, c)) {
            tracos.Adicionar(s, c);
        } else {
            // The held lines came before this item and must reach the page before it, or they
            // would cover it.
            tracos.Descarregar();
            p.Itens[i]->Desenhar(cr, p.Info);
        }
        // The slot stays in the vector as a null pointer, so the indexes hold but the page cannot
        // be drawn again.
        if (gastar) gastar->Itens[i].reset();
    }
}

// An empty value sets no entry in the PDF at all.
void Metadado(cairo_surface_t* s, cairo_pdf_metadata_t tipo, const std::string& valor) {
    if (!valor.empty()) cairo_pdf_surface_set_metadata(s, tipo, valor.c_str());
}

// Points per inch over report pixels per inch, 0.75: a page 794 pixels wide becomes 595.5 points.
constexpr double kPontosPorPixel = 72.0 / 96.0;

// A white frame just outside the page, so nothing of it shows. cairo's PDF
// writer adds the extents of every drawing to a region, which costs more with
// each small disjoint piece; once one drawing spans the whole page, each later
// one falls inside it and costs nothing.
void FaixaForaDaPagina(cairo_t* cr, const PaginaPreparada& p) {
    // Save and restore keep the white source and line width away from the items. The stroke is 1
    // wide and centered 4 pixels out, so its inner edge stays 3.5 pixels off the page.
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, -4, -4, p.Largura + 8, p.Altura + 8);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace

namespace {

// The pages of `doc` as PDF; with `gastar` (the same document), each page's
// items are freed as they are drawn.
std::string EscreverPDF(const DocumentoPreparado& doc, const MetadadosPDF& info,
                        DocumentoPreparado* gastar) {
    // Declared before the surface so that it is destroyed after it: when an exception leaves this
    // function, destroying the surface can still write here.
    std::string saida;
    // The surface needs a size at creation. Each page sets its own below, so the fallback figures
    // serve only a document with no pages.
    const double w0 = doc.Paginas.empty() ? 794 : doc.Paginas.front().Largura;
    const double h0 = doc.Paginas.empty() ? 1123 : doc.Paginas.front().Altura;
    SuperficiePtr s(cairo_pdf_surface_create_for_stream(
        EscreverEmString, &saida, w0 * kPontosPorPixel, h0 * kPontosPorPixel));
    Metadado(s.get(), CAIRO_PDF_METADATA_TITLE, info.Titulo);
    Metadado(s.get(), CAIRO_PDF_METADATA_SUBJECT, info.Assunto);
    Metadado(s.get(), CAIRO_PDF_METADATA_KEYWORDS, info.PalavrasChave);
    Metadado(s.get(), CAIRO_PDF_METADATA_CREATOR, info.Criador);
    Metadado(s.get(), CAIRO_PDF_METADATA_AUTHOR, info.Autor);
    {
        // The inner scope releases the context before the surface is finished, since nothing may
        // be drawn after that.
        ContextoPtr cr(cairo_create(s.get()));
        for (std::size_t i = 0; i < doc.Paginas.size(); ++i) {
            const PaginaPreparada& p = doc.Paginas[i];
            // The size must be set before anything is drawn on the page it applies to.
            cairo_pdf_surface_set_size(s.get(), p.Largura * kPontosPorPixel,
                                       p.Altura * kPontosPorPixel);
            // Without the save and restore, the scale would compound from page to page: 0.75, then
            // 0.5625.
            cairo_save(cr.get());
            cairo_scale(cr.get(), kPontosPorPixel, kPontosPorPixel);
            // Must be the first drawing of the page to spare the later ones their cost.
            FaixaForaDaPagina(cr.get(), p);
            DesenharPaginaPDF(cr.get(), p, gastar ? &gastar->Paginas[i] : nullptr);
            cairo_restore(cr.get());
            cairo_show_page(cr.get());
        }
        // A cairo context keeps its first error and ignores later drawing, so one test after the
        // loop covers every page.
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
            throw ErroReport(std::string("Erro ao gerar o PDF: ") +
                             cairo_status_to_string(cairo_status(cr.get())));
    }
    // The end of the PDF is written only here, so `saida` is incomplete before this call and the
    // status must be read after it.
    cairo_surface_finish(s.get());
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
        throw ErroReport(std::string("Erro ao gerar o PDF: ") +
                         cairo_status_to_string(cairo_surface_status(s.get())));
    return saida;
}

}  // namespace

std::string GerarPDF(const DocumentoPreparado& doc, const MetadadosPDF& info) {
    return EscreverPDF(doc, info, nullptr);
}

// `doc` is passed both for reading and for freeing. Afterwards its pages remain, with their sizes,
// but their items are null pointers.
std::string GerarPDF(DocumentoPreparado&& doc, const MetadadosPDF& info) {
    return EscreverPDF(doc, info, &doc);
}

namespace {
// An existing file is replaced. Closing before the test also catches errors that show up when
// buffered bytes are flushed, such as a full disk; a failed write can leave a partial file behind.
void GravarArquivo(const std::string& arquivo, const std::string& bytes) {
    std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw ErroReport("Não foi possível gravar o arquivo: " + arquivo);
}
}  // namespace

void SalvarPDF(const DocumentoPreparado& doc, const std::string& arquivo,
               const MetadadosPDF& info) {
    GravarArquivo(arquivo, GerarPDF(doc, info));
}

void SalvarPDF(DocumentoPreparado&& doc, const std::string& arquivo, const MetadadosPDF& info) {
    GravarArquivo(arquivo, GerarPDF(std::move(doc), info));
}

std::string GerarPNG(const DocumentoPreparado& doc, size_t pagina, double dpi) {
    if (pagina >= doc.Paginas.size()) throw ErroReport("Página inexistente no relatório");
    const PaginaPreparada& p = doc.Paginas[pagina];
    const double escala = dpi / 96.0;
    const int w = static_cast<int>(p.Largura * escala + 0.5);
    const int h = static_cast<int>(p.Altura * escala + 0.5);
    SuperficiePtr s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    {
        ContextoPtr cr(cairo_create(s.get()));
        // A new image surface starts as zeros, which is black in RGB24, so the white has to be
        // painted first.
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
        // From here on the items draw in report pixels whatever the dpi.
        cairo_scale(cr.get(), escala, escala);
        DesenharPagina(cr.get(), p);
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
            throw ErroReport(std::string("Erro ao gerar a imagem: ") +
                             cairo_status_to_string(cairo_status(cr.get())));
    }
    std::string saida;
    if (cairo_surface_write_to_png_stream(s.get(), EscreverEmString, &saida) !=
        CAIRO_STATUS_SUCCESS)
        throw ErroReport("Erro ao gerar a imagem PNG");
    return saida;
}

void SalvarPNG(const DocumentoPreparado& doc, size_t pagina, const std::string& arquivo,
               double dpi) {
    GravarArquivo(arquivo, GerarPNG(doc, pagina, dpi));
}

// ---- HTML

namespace {

std::string Px(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2fpx", v);
    return b;
}

// The top byte is dropped: 0x00FF8000 gives #FF8000. The buffer holds exactly the sign, six digits
// and the terminator.
std::string Cor(uint32_t c) {
    char b[8];
    std::snprintf(b, sizeof b, "#%06X", static_cast<unsigned>(c & 0xFFFFFF));
    return b;
}

// The offsets count from the page's own div, which the style sheet makes the positioning parent.
std::string Caixa(const ControleRelatorio& c) {
    return "left:" + Px(c.Esquerda) + ";top:" + Px(c.Topo) + ";width:" + Px(c.Largura) +
           ";height:" + Px(c.Altura);
}

// What a control draws, alone on a transparent picture of its box, as PNG.
std::string PngDoControle(const ControleRelatorio& c, const InfoPagina& info) {
    constexpr double kEscala = 2;
    // Rounds up so a fraction of a pixel is not cut off: a width of 10.3 gives 20.6 and then 21.
    // The floor of 1 keeps a hair-thin control from asking for an empty image.
    const int w = std::max(1, static_cast<int>(c.Largura * kEscala + 0.999));
    const int h = std::max(1, static_cast<int>(c.Altura * kEscala + 0.999));
    SuperficiePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    {
        ContextoPtr cr(cairo_create(s.get()));
        cairo_scale(cr.get(), kEscala, kEscala);
        // Moves the control's corner to the origin. Coming after the scale, the shift is in report
        // pixels.
        cairo_translate(cr.get(), -c.Esquerda, -c.Topo);
        c.Desenhar(cr.get(), info);
    }
    std::string png;
    if (cairo_surface_write_to_png_stream(s.get(), EscreverEmString, &png) != CAIRO_STATUS_SUCCESS)
        throw ErroReport("Erro ao gerar a imagem PNG");
    return png;
}

// Writes one control as an absolutely placed div. The font name is in single quotes because the
// style attribute itself is in double quotes.
void TextoHTML(std::string& h, const ControleRelatorio& c, const std::string& texto,
               AlinhamentoTexto al, bool quebra) {
    const TFonte& f = c.Fonte;
    h += "<div style=\"" + Caixa(c) + ";font-family:'" + FonteInstalada(f.Nome) +
         "';font-size:" + std::to_string(f.Tamanho) + "pt;color:" + Cor(f.Cor);
    if (f.Negrito) h += ";font-weight:bold";
    if (f.Italico) h += ";font-style:italic";
    if (f.Sublinhado) h += ";text-decoration:underline";
    // Left alignment is the browser default and adds nothing.
    h += al == AlinhamentoTexto::taDireita       ? ";text-align:right"
         : al == AlinhamentoTexto::taCentro      ? ";text-align:center"
         : al == AlinhamentoTexto::taJustificado ? ";text-align:justify"
                                                 : "";
    // Both values keep the text's own spaces and line breaks; only pre-wrap also breaks lines at
    // the box width.
    h += quebra ? ";white-space:pre-wrap" : ";white-space:pre";
    if (!c.Transparente) h += ";background:" + Cor(c.CorFundo);
    const BordasControle& b = c.Bordas;
    // With box-sizing set to border-box, the borders lie inside the control's width and height and
    // do not enlarge it.
    const std::string borda = Px(b.Espessura) + " solid " + Cor(b.Cor);
    if (b.Esquerda) h += ";border-left:" + borda;
    if (b.Topo) h += ";border-top:" + borda;
    if (b.Direita) h += ";border-right:" + borda;
    if (b.Base) h += ";border-bottom:" + borda;
    h += "\">" + xml::EscaparTexto(texto) + "</div>\n";
}

}  // namespace

std::string GerarHTML(const DocumentoPreparado& doc, const std::string& titulo) {
    std::string h =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + xml::EscaparTexto(titulo) +
        "</title><style>body{margin:0;background:#fff}"
        ".pagina{position:relative;overflow:hidden;margin:0 auto;break-after:page}"
        ".pagina>*{position:absolute;margin:0;padding:0;box-sizing:border-box;overflow:hidden;"
        "line-height:1.15}";
    // The print size comes from the first page alone, while each page's div carries its own size.
    if (!doc.Paginas.empty())
        h += "@page{size:" + Px(doc.Paginas[0].Largura) + " " + Px(doc.Paginas[0].Altura) +
             ";margin:0}";
    h += "</style></head><body>\n";
    for (const PaginaPreparada& p : doc.Paginas) {
        h += "<div class=\"pagina\" style=\"width:" + Px(p.Largura) + ";height:" + Px(p.Altura) +
             "\">\n";
        for (const auto& item : p.Itens) {
            if (!item->Visivel || item->Largura <= 0 || item->Altura <= 0) continue;
            // Set anew for each item, so nothing carries over from the control before.
            std::string texto;
            AlinhamentoTexto al = AlinhamentoTexto::taEsquerda;
            bool quebra = false;
            if (item->TextoExportado(p.Info, texto, al, quebra)) {
                TextoHTML(h, *item, texto, al, quebra);
                continue;
            }
            // The picture has twice the pixels of the box, and the width and height in the style
            // bring it back to size.
            h += "<img alt=\"\" style=\"" + Caixa(*item) + "\" src=\"data:image/png;base64," +
                 Base64(PngDoControle(*item, p.Info)) + "\">\n";
        }
        h += "</div>\n";
    }
    return h + "</body></html>\n";
}

void SalvarHTML(const DocumentoPreparado& doc, const std::string& arquivo,
                const std::string& titulo) {
    GravarArquivo(arquivo, GerarHTML(doc, titulo));
}

// ---- CUPS

std::vector<std::string> ImpressorasCUPS() {
    // The names are copied out before the list they point into is freed.
    cups_dest_t* destinos = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &destinos);
    std::vector<std::string> nomes;
    for (int i = 0; i < n; ++i)
        // Instances are option sets of one queue, not printers of their own.
        if (!destinos[i].instance) nomes.emplace_back(destinos[i].name);
    cupsFreeDests(n, destinos);
    return nomes;
}

// A null name asks CUPS for the default destination. Only the queue name is returned, empty when
// there is no default.
std::string ImpressoraPadraoCUPS() {
    cups_dest_t* d = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!d) return "";
    std::string nome = d->name;
    cupsFreeDests(1, d);
    return nome;
}

bool ImpressoraExiste(const std::string& nome) {
    if (nome.empty()) return false;
    cups_dest_t* d = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nome.c_str(), nullptr);
    if (!d) return false;
    cupsFreeDests(1, d);
    return true;
}

// The printer is checked and the PDF generated before a job exists, so an error in either leaves
// nothing in the queue.
int ImprimirCUPS(const DocumentoPreparado& doc, const OpcoesImpressaoCUPS& opcoes) {
    const std::string impressora =
        opcoes.Impressora.empty() ? ImpressoraPadraoCUPS() : opcoes.Impressora;
    if (impressora.empty()) throw ErroReport("Nenhuma impressora padrão definida");
    if (!ImpressoraExiste(impressora)) throw ErroReport("Impressora não encontrada: " + impressora);
    const std::string pdf = GerarPDF(doc, MetadadosPDF{opcoes.Titulo, "", "", "", ""});

    // cupsAddOption allocates or grows the array and returns the new count, so both variables must
    // be carried from call to call. It copies the strings, which lets a temporary be passed.
    // Copies below 1 count as 1.
    cups_option_t* op = nullptr;
    int nop = 0;
    nop = cupsAddOption("copies", std::to_string(opcoes.Copias < 1 ? 1 : opcoes.Copias).c_str(),
                        nop, &op);
    nop =
        cupsAddOption("sides", opcoes.FrenteVerso ? "two-sided-long-edge" : "one-sided", nop, &op);
    const int job =
        cupsCreateJob(CUPS_HTTP_DEFAULT, impressora.c_str(), opcoes.Titulo.c_str(), nop, op);
    // Freed before the result is tested, so the error path releases them too.
    cupsFreeOptions(nop, op);
    // Job ids start above 0; zero means that none was created.
    if (job == 0)
        throw ErroReport("Erro ao imprimir em " + impressora + ": " + cupsLastErrorString());
    // The final 1 marks this as the job's last document. Any answer but CONTINUE means no data can
    // be sent, so the empty job is cancelled.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, impressora.c_str(), job, opcoes.Titulo.c_str(),
                          CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, impressora.c_str(), job, 0);
        throw ErroReport("Erro ao imprimir em " + impressora + ": " + cupsLastErrorString());
    }
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data(), pdf.size()) != HTTP_STATUS_CONTINUE) {
        // The open request is ended first, then the job is cancelled so that a cut-off PDF is not
        // left to print.
        cupsFinishDocument(CUPS_HTTP_DEFAULT, impressora.c_str());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, impressora.c_str(), job, 0);
        throw ErroReport("Erro ao imprimir em " + impressora + ": " + cupsLastErrorString());
    }
    // The scheduler's verdict on the document arrives only with this call. The id returned below
    // means the job was accepted, not that it has printed.
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, impressora.c_str()) != IPP_STATUS_OK)
        throw ErroReport("Erro ao imprimir em " + impressora + ": " + cupsLastErrorString());
    return job;
}

}  // namespace platform::report
