/*
 * Builds a receipt as a stack of bands in Relatorio, then lays it out for a file, the printer or
 * the preview. Banda puts each new band in a sub-detail at the end, so the order of calls is the
 * order down the paper. Positions are worked out from Largura and fonts from NomeFonte at the
 * moment of each call, so both must be set before the first one. Data bound by reference, as in
 * Pagamentos, is read only when the report is laid out.
 */
#include "sat/printouts/montador_extrato.h"

#include <algorithm>

#include "dfe/conversao_dfe_antigo.h"
#include "platform/ui/impressao.h"
#include "platform/util/formatos.h"

namespace sat {

using namespace platform::report;

TFonte MontadorExtrato::Fonte(double px, bool negrito) const {
    TFonte f;
    f.Nome = NomeFonte;
    f.Tamanho = px * 0.75;
    f.Negrito = negrito;
    return f;
}

BandaRelatorio& MontadorExtrato::Banda(double altura) {
    auto& b = Relatorio.AdicionarSubDetalhe().AdicionarBanda(TipoBanda::btDetalhe, altura);
    b.AutoExpandir = true;
    return b;
}

MemoRelatorio& MontadorExtrato::Texto(BandaRelatorio& b, double x, double y, double w,
                                      const std::string& t, const TFonte& f, AlinhamentoTexto al) {
    // The height of 1 is only a start: AutoExpandir lets the memo grow with its wrapped text, and
    // Banda sets the same flag on the band around it.
    auto& m = b.Adicionar<MemoRelatorio>(x, y, w, 1);
    m.Texto = t;
    m.Fonte = f;
    m.Alinhamento = al;
    m.AutoExpandir = true;
    return m;
}

MemoRelatorio& MontadorExtrato::Linha(const std::string& t, const TFonte& f, AlinhamentoTexto al) {
    return Texto(Banda(), 0, 0, Largura, t, f, al);
}

void MontadorExtrato::Par(BandaRelatorio& b, const std::string& titulo, const std::string& valor,
                          const TFonte& f) {
    // The two boxes overlap on purpose of width: at 272 pixels the title spans 0 to 176.8 and the
    // value 95.2 to 272, so either may be long while the other is short.
    Texto(b, 0, 0, Largura * 0.65, titulo, f);
    Texto(b, Largura * 0.35, 0, Largura * 0.65, valor, f, AlinhamentoTexto::taDireita);
}

void MontadorExtrato::Par(const std::string& titulo, const std::string& valor, const TFonte& f) {
    Par(Banda(), titulo, valor, f);
}

BandaRelatorio& MontadorExtrato::Separador() {
    auto& b = Banda(5);
    b.AutoExpandir = false;
    b.Adicionar<LinhaRelatorio>(0, 2, Largura, 1).Pontilhada = true;
    return b;
}

BandaRelatorio& MontadorExtrato::CodigosChave(const std::string& chave) {
    // Two codes of 28 pixels with a gap of 4 end at 60, inside the fixed 62.
    auto& bb = Banda(62);
    bb.AutoExpandir = false;
    auto& b1 = bb.Adicionar<CodigoBarras>(0, 0, Largura, 28);
    b1.Tipo = TipoCodigoBarras::tcCode128;
    b1.Texto = chave.substr(0, std::min<size_t>(22, chave.size()));
    auto& b2 = bb.Adicionar<CodigoBarras>(0, 32, Largura, 28);
    b2.Tipo = TipoCodigoBarras::tcCode128;
    // substr(22) throws on a key shorter than 22 digits, hence the test of the size. A key without
    // a second half leaves this code empty and hidden.
    b2.Texto = chave.size() > 22 ? chave.substr(22) : std::string();
    if (b2.Texto.empty()) b2.Visivel = false;
    return bb;
}

BandaRelatorio& MontadorExtrato::QRCodeCentrado(const std::string& texto) {
    // At a width of 272 the side is 150 and the left edge 61; a roll narrower than 150 gets a code
    // as wide as itself.
    const double lado = std::min(Largura, 150.0);
    auto& b = Banda(lado);
    auto& q = b.Adicionar<CodigoBarras>((Largura - lado) / 2, 0, lado, lado);
    q.Tipo = TipoCodigoBarras::tcQRCode;
    q.Texto = texto;
    return b;
}

void MontadorExtrato::Pagamentos(const TCFe& cfe, const TFonte& f, bool vaoCabecalho) {
    auto& s = Relatorio.AdicionarSubDetalhe();
    // Both callbacks keep a reference to cfe and run during the layout, so the sale must outlive
    // it. With no payments the first answer is false and no line is printed.
    s.Registro = [&cfe](int i) { return i < cfe.Pagto.Count(); };
    if (vaoCabecalho) s.AdicionarBanda(TipoBanda::btCabecalhoColunas, 1);
    auto& b = s.AdicionarBanda(TipoBanda::btDetalhe, 1);
    b.AutoExpandir = true;
    auto& d = Texto(b, 0, 0, Largura * 0.65, "", f);
    auto& v = Texto(b, Largura * 0.35, 0, Largura * 0.65, "", f, AlinhamentoTexto::taDireita);
    // One band serves all payments: its two memos are refilled just before each printing.
    b.AntesImprimir = [&cfe, &d, &v](BandaRelatorio&, EstadoBanda& e) {
        const auto& p = cfe.Pagto[e.Registro];
        d.Texto = dfe::CodigoMPToDescricao(p.cMP);
        v.Texto = platform::FormatCurr(",0.00", p.vMP);
    };
    if (cfe.Pagto.vTroco > platform::Currency())
        Par("Troco R$", platform::FormatCurr(",0.00", cfe.Pagto.vTroco), f);
}

bool MontadorExtrato::PrepararArquivo(DocumentoPreparado& doc) {
    try {
        // Only ErroReport becomes false; any other exception goes on to the caller. When the
        // layout throws, doc keeps its earlier content.
        doc = Relatorio.Preparar();
        return true;
    } catch (const ErroReport&) {
        return false;
    }
}

ExportacaoPDF MontadorExtrato::FiltroPDF() const {
    ExportacaoPDF filtro;
    filtro.Info.Titulo = Relatorio.Titulo;
    filtro.Info.Criador = "Tovrin - Extrato CF-e SAT";
    return filtro;
}

void MontadorExtrato::ImprimirOuVisualizar(bool preview) {
    // Unlike in PrepararArquivo, a layout error is not caught here and reaches the caller.
    const DocumentoPreparado doc = Relatorio.Preparar();
    const platform::ui::Preview janela{Relatorio.Titulo, FiltroPDF()};
    platform::ui::ImprimirRelatorio(doc, Relatorio, preview ? &janela : nullptr);
}

const char* const kObsSimplesNacional =
    "ICMS a ser recolhido conforme LC 123/2006 - Simples Nacional";

std::vector<std::string> ObservacoesFisco(const TCFe& cfe) {
    // The reader holds the observations of a layout up to 0.07 in both lists:
    // the document's list is the sale's, infAdic's only when it is alone.
    const auto& lista = cfe.obsFisco.Count() > 0 ? cfe.obsFisco : cfe.InfAdic.obsFisco;
    std::vector<std::string> r;
    for (int i = 0; i < lista.Count(); ++i) r.push_back(lista[i].xCampo + "-" + lista[i].xTexto);
    return r;
}

}  // namespace sat
