#include "sat/printouts/montador_extrato.h"

#include <algorithm>

#include "dfe/conversao_dfe_antigo.h"
#include "platform/ui/impressao.h"
#include "platform/util/formatos.h"

namespace sat {

using namespace platform::report;

TFonte TMontadorExtrato::Fonte(double px, bool negrito) const {
    TFonte f;
    f.Nome = NomeFonte;
    f.Tamanho = px * 0.75;
    f.Negrito = negrito;
    return f;
}

TBanda& TMontadorExtrato::Banda(double altura) {
    auto& b = Relatorio.AdicionarSubDetalhe().AdicionarBanda(TTipoBanda::btDetalhe, altura);
    b.AutoExpandir = true;
    return b;
}

TMemo& TMontadorExtrato::Texto(TBanda& b, double x, double y, double w, const std::string& t,
                               const TFonte& f, TAlinhamento al) {
    auto& m = b.Adicionar<TMemo>(x, y, w, 1);
    m.Texto = t;
    m.Fonte = f;
    m.Alinhamento = al;
    m.AutoExpandir = true;
    return m;
}

TMemo& TMontadorExtrato::Linha(const std::string& t, const TFonte& f, TAlinhamento al) {
    return Texto(Banda(), 0, 0, Largura, t, f, al);
}

void TMontadorExtrato::Par(TBanda& b, const std::string& titulo, const std::string& valor,
                           const TFonte& f) {
    Texto(b, 0, 0, Largura * 0.65, titulo, f);
    Texto(b, Largura * 0.35, 0, Largura * 0.65, valor, f, TAlinhamento::taDireita);
}

void TMontadorExtrato::Par(const std::string& titulo, const std::string& valor, const TFonte& f) {
    Par(Banda(), titulo, valor, f);
}

TBanda& TMontadorExtrato::Separador() {
    auto& b = Banda(5);
    b.AutoExpandir = false;
    b.Adicionar<TLinha>(0, 2, Largura, 1).Pontilhada = true;
    return b;
}

TBanda& TMontadorExtrato::CodigosChave(const std::string& chave) {
    auto& bb = Banda(62);
    bb.AutoExpandir = false;
    auto& b1 = bb.Adicionar<TCodigoBarras>(0, 0, Largura, 28);
    b1.Tipo = TTipoCodigoBarras::tcCode128;
    b1.Texto = chave.substr(0, std::min<size_t>(22, chave.size()));
    auto& b2 = bb.Adicionar<TCodigoBarras>(0, 32, Largura, 28);
    b2.Tipo = TTipoCodigoBarras::tcCode128;
    b2.Texto = chave.size() > 22 ? chave.substr(22) : std::string();
    if (b2.Texto.empty()) b2.Visivel = false;
    return bb;
}

TBanda& TMontadorExtrato::QRCodeCentrado(const std::string& texto) {
    const double lado = std::min(Largura, 150.0);
    auto& b = Banda(lado);
    auto& q = b.Adicionar<TCodigoBarras>((Largura - lado) / 2, 0, lado, lado);
    q.Tipo = TTipoCodigoBarras::tcQRCode;
    q.Texto = texto;
    return b;
}

void TMontadorExtrato::Pagamentos(const TCFe& cfe, const TFonte& f, bool vaoCabecalho) {
    auto& s = Relatorio.AdicionarSubDetalhe();
    s.Registro = [&cfe](int i) { return i < cfe.Pagto.Count(); };
    if (vaoCabecalho) s.AdicionarBanda(TTipoBanda::btCabecalhoColunas, 1);
    auto& b = s.AdicionarBanda(TTipoBanda::btDetalhe, 1);
    b.AutoExpandir = true;
    auto& d = Texto(b, 0, 0, Largura * 0.65, "", f);
    auto& v = Texto(b, Largura * 0.35, 0, Largura * 0.65, "", f, TAlinhamento::taDireita);
    b.AntesImprimir = [&cfe, &d, &v](TBanda&, TEstadoBanda& e) {
        const auto& p = cfe.Pagto[e.Registro];
        d.Texto = dfe::CodigoMPToDescricao(p.cMP);
        v.Texto = platform::FormatCurr(",0.00", p.vMP);
    };
    if (cfe.Pagto.vTroco > platform::Currency())
        Par("Troco R$", platform::FormatCurr(",0.00", cfe.Pagto.vTroco), f);
}

bool TMontadorExtrato::PrepararArquivo(TDocumentoPreparado& doc) {
    try {
        doc = Relatorio.Preparar();
        return true;
    } catch (const EReport&) {
        return false;
    }
}

TFiltroPDF TMontadorExtrato::FiltroPDF() const {
    TFiltroPDF filtro;
    filtro.Info.Titulo = Relatorio.Titulo;
    filtro.Info.Criador = "Tovrin - Extrato CF-e SAT";
    return filtro;
}

void TMontadorExtrato::ImprimirOuVisualizar(bool preview) {
    const TDocumentoPreparado doc = Relatorio.Preparar();
    const platform::ui::TPreview janela{Relatorio.Titulo, FiltroPDF()};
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
