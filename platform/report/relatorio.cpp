/*
 * Builds banded reports and lays them out as pages of independent control copies. Preparar hands
 * the report to a Montador, which fetches records one by one, runs the events of each band,
 * measures it and places it at the running height y_. Body bands may start a new page; headers and
 * footers are placed when a page opens and closes. The page totals are filled in last, once the
 * number of pages is known.
 */
#include "platform/report/relatorio.h"

#include <algorithm>
#include <mutex>

namespace platform::report {

// 96 pixels per inch of 25.4 mm, so 10 mm is about 37.8 pixels.
double MilimetrosParaPixels(double mm) {
    return mm * 96.0 / 25.4;
}

// Swaps only an upright page, so a second call changes nothing.
void PaginaRelatorio::Paisagem() {
    if (Altura > Largura) std::swap(Largura, Altura);
}

// The band is held by pointer, so the returned reference stays valid as more bands are added.
BandaRelatorio& SubDetalhe::AdicionarBanda(TipoBanda tipo, double altura) {
    Bandas.push_back(std::make_unique<BandaRelatorio>(tipo, altura, fonte_));
    return *Bandas.back();
}

RelatorioBandas::RelatorioBandas() = default;

BandaRelatorio& RelatorioBandas::AdicionarBanda(TipoBanda tipo, double altura) {
    Bandas.push_back(std::make_unique<BandaRelatorio>(tipo, altura, FontePadrao));
    return *Bandas.back();
}

SubDetalhe& RelatorioBandas::AdicionarSubDetalhe() {
    SubDetalhes.push_back(std::make_unique<SubDetalhe>(FontePadrao));
    return *SubDetalhes.back();
}

// The position counts from the top and left margins, which are added at layout.
PainelPagina& RelatorioBandas::AdicionarPainelPagina(double esquerda, double topo, double largura,
                                                     double altura) {
    PaineisPagina.push_back(std::make_unique<PainelPagina>());
    PainelRelatorio& p = PaineisPagina.back()->Painel;
    p.Fonte = FontePadrao;
    p.Esquerda = esquerda, p.Topo = topo, p.Largura = largura, p.Altura = altura;
    return *PaineisPagina.back();
}

namespace {

// A panel is visited before its children. `fazer` must not add or remove controls in the list
// being walked.
void VisitarControles(std::vector<std::unique_ptr<ControleRelatorio>>& lista,
                      const std::function<void(ControleRelatorio&)>& fazer) {
    for (auto& c : lista) {
        fazer(*c);
        if (c->ComoPainel()) VisitarControles(static_cast<PainelRelatorio&>(*c).Controles, fazer);
    }
}

}  // namespace

// Bands come first, then the sub-details' bands, then the page panels, where the panel itself is
// visited as well as its contents.
void RelatorioBandas::ParaCadaControle(const std::function<void(ControleRelatorio&)>& fazer) {
    for (auto& b : Bandas) VisitarControles(b->Controles, fazer);
    for (auto& s : SubDetalhes)
        for (auto& b : s->Bandas) VisitarControles(b->Controles, fazer);
    for (auto& p : PaineisPagina) {
        fazer(p->Painel);
        VisitarControles(p->Painel.Controles, fazer);
    }
}

// The pointers are not owned and last only as long as the report keeps those controls.
std::vector<ControleRelatorio*> RelatorioBandas::ComTag(int tag) {
    std::vector<ControleRelatorio*> r;
    ParaCadaControle([&](ControleRelatorio& c) {
        if (c.Tag == tag) r.push_back(&c);
    });
    return r;
}

namespace {

// One laid-out band: copies of its controls in band coordinates.
struct BandaMontada {
    double altura = 0;
    std::vector<std::unique_ptr<ControleRelatorio>> itens;
};

// Strict on both sides: a control spanning 0 to 50 and one spanning 50 to 100 do not overlap.
bool SobrepoeHorizontal(const ControleRelatorio& a, const ControleRelatorio& b) {
    return a.Esquerda < b.Esquerda + b.Largura && b.Esquerda < a.Esquerda + a.Largura;
}

// Serves one run only, since Executar moves the document out.
class Montador {
  public:
    Montador(RelatorioBandas& r, ProgressoPreparo* progresso) : rel_(r), progresso_(progresso) {
        margemSup_ = MilimetrosParaPixels(r.Pagina.MargemSuperior);
        margemInf_ = MilimetrosParaPixels(r.Pagina.MargemInferior);
        margemEsq_ = MilimetrosParaPixels(r.Pagina.MargemEsquerda);
        margemDir_ = MilimetrosParaPixels(r.Pagina.MargemDireita);
    }

    DocumentoPreparado Executar() {
        // The first page opens before the first record is fetched, so its title and header events
        // run ahead of the first Registro call.
        NovaPagina();
        bool algum = false;
        // Without a Registro function the detail prints exactly once. With one, it is called for
        // 0, 1, 2 and so on before each round, until it returns false.
        for (int i = 0; !rel_.Registro ? i < 1 : rel_.Registro(i); ++i) {
            algum = true;
            registro_ = i;
            for (auto& b : rel_.Bandas)
                if (b->Tipo == TipoBanda::btDetalhe) Imprimir(*b, i);
            for (auto& s : rel_.SubDetalhes) ImprimirSubDetalhe(*s);
        }
        (void)algum;
        // The summary gets the index of the last record printed, or 0 when there was none.
        for (auto& b : rel_.Bandas)
            if (b->Tipo == TipoBanda::btSumario) Imprimir(*b, registro_);
        FecharPagina();
        const int total = static_cast<int>(doc_.Paginas.size());
        for (auto& p : doc_.Paginas) p.Info.Total = total;
        return std::move(doc_);
    }

  private:
    PaginaPreparada& Atual() { return doc_.Paginas.back(); }
    bool Ilimitada() const { return rel_.Pagina.AlturaIlimitada; }
    // The lowest point a body band may reach. A page 1123 high with a 37.8 margin and 40 of
    // footers gives 1045.2.
    double Limite() const { return rel_.Pagina.Altura - margemInf_ - AlturaRodape(); }
    // Footers hidden by an event of the page's headers leave their room to the body.
    double AlturaRodape() const {
        // Summed anew on each call because events can change a footer's visibility or height while
        // the page is being filled.
        double h = 0;
        for (auto& b : rel_.Bandas)
            if (b->Tipo == TipoBanda::btRodapePagina && b->Visivel) h += b->Altura;
        return h;
    }

    void NovaPagina() {
        // The old page gets its footers while it is still the last one in the document.
        if (!doc_.Paginas.empty()) FecharPagina();
        PaginaPreparada p;
        p.Largura = rel_.Pagina.Largura;
        p.Altura = rel_.Pagina.Altura;
        p.Info.Numero = static_cast<int>(doc_.Paginas.size()) + 1;
        if (progresso_) progresso_->Pagina(p.Info.Numero);
        // The page must be in the document before anything is placed, because Atual and the page
        // numbers read from there.
        doc_.Paginas.push_back(std::move(p));
        // Comes before the bands: it sets the indent they are measured with, and its controls end
        // up beneath theirs.
        ColocarPaineisPagina();
        y_ = margemSup_;
        // No body band yet. Breaks are refused while this is false, so a band taller than the page
        // prints once instead of opening pages forever.
        corpo_ = false;
        quebraPendente_ = false;
        for (auto& b : rel_.Bandas)
            if (b->Tipo == TipoBanda::btCabecalhoPagina) Colocar(*b, registro_);
        if (doc_.Paginas.size() == 1)
            for (auto& b : rel_.Bandas)
                if (b->Tipo == TipoBanda::btTitulo) Colocar(*b, registro_);
        for (auto& b : rel_.Bandas)
            if (b->Tipo == TipoBanda::btCabecalhoColunas) Colocar(*b, registro_);
        // Set only while a sub-detail's headers and rows are printing, so a page break among the
        // rows repeats its column headers.
        if (subAtual_)
            for (auto& b : subAtual_->Bandas)
                if (b->Tipo == TipoBanda::btCabecalhoColunas) Colocar(*b, subRegistro_);
    }

    // The fixed panels of this page, and the room they take from the bands.
    void ColocarPaineisPagina() {
        // Starts over on each page and adds up: two shown panels with indents of 100 and 50 move
        // the bands by 150.
        recuo_ = 0;
        const int pagina = static_cast<int>(doc_.Paginas.size());
        for (auto& pp : rel_.PaineisPagina) {
            // Mostrar receives the page number, counted from 1. A panel not shown takes no room
            // either.
            if (!pp->Painel.Visivel || (pp->Mostrar && !pp->Mostrar(pagina))) continue;
            recuo_ += pp->RecuoBandas;
            BandaMontada m;
            std::vector<double> topo, altura;
            ordem_.clear();
            Copiar(pp->Painel.Controles, pp->Painel.Esquerda, pp->Painel.Topo, pp->Painel.Largura,
                   pp->Painel.Altura, m.itens, topo, altura);
            for (auto& c : m.itens) {
                c->Esquerda += margemEsq_;
                c->Topo += margemSup_;
                Atual().Itens.push_back(std::move(c));
            }
        }
    }

    void FecharPagina() {
        // Footers start high enough to end at the bottom margin. On an unlimited page they follow
        // the body directly.
        double y = Ilimitada() ? y_ : rel_.Pagina.Altura - margemInf_ - AlturaRodape();
        for (auto& b : rel_.Bandas) {
            if (b->Tipo != TipoBanda::btRodapePagina || !b->Visivel) continue;
            EstadoBanda e = Estado(registro_);
            if (b->AntesImprimir) b->AntesImprimir(*b, e);
            // A footer cancelled by its event does not advance y, so the next one takes its place.
            if (!e.Imprimir) continue;
            BandaMontada m = Montar(*b);
            Descarregar(m, y);
            y += m.altura;
            if (b->DepoisImprimir) b->DepoisImprimir(*b, e);
        }
        // An unlimited page learns its real height only now: the content plus the bottom margin.
        if (Ilimitada()) Atual().Altura = y + margemInf_;
    }

    void ImprimirSubDetalhe(SubDetalhe& s) {
        if (!s.Visivel) return;
        EstadoBanda e = Estado(registro_);
        if (s.AntesImprimir) s.AntesImprimir(s, e);
        if (!e.Imprimir) return;
        // From here until it is cleared, NovaPagina knows which column headers to repeat.
        subAtual_ = &s;
        subRegistro_ = 0;
        for (auto& b : s.Bandas)
            if (b->Tipo == TipoBanda::btCabecalhoColunas) Imprimir(*b, 0);
        int i = 0;
        for (; !s.Registro ? i < 1 : s.Registro(i); ++i) {
            subRegistro_ = i;
            for (auto& b : s.Bandas)
                if (b->Tipo == TipoBanda::btDetalhe) Imprimir(*b, i);
        }
        subAtual_ = nullptr;  // a break in the summary repeats no item header
        // `i` is one past the last record: after three records the summary gets 2, and after none
        // it gets 0.
        for (auto& b : s.Bandas)
            if (b->Tipo == TipoBanda::btSumario) Imprimir(*b, std::max(0, i - 1));
    }

    EstadoBanda Estado(int registro) const {
        EstadoBanda e;
        e.Pagina = doc_.Paginas.empty() ? 1 : static_cast<int>(doc_.Paginas.size());
        e.Registro = registro;
        return e;
    }

    // A body band: may break the page before it.
    void Imprimir(BandaRelatorio& b, int registro) {
        // AntesImprimir runs before measuring because it may change the band's contents, cancel it
        // or ask for a new page.
        if (!b.Visivel) return;
        EstadoBanda e = Estado(registro);
        if (b.AntesImprimir) b.AntesImprimir(b, e);
        if (!e.Imprimir) return;
        // A forced break needs a body band on the current page, so repeated requests leave no
        // blank pages.
        if ((e.NovaPagina || b.NovaPaginaAntes || quebraPendente_) && corpo_ && !Ilimitada())
            NovaPagina();
        BandaMontada m = Montar(b);
        recuoAnterior_ = recuo_;
        // The 0.01 absorbs rounding. With a limit of 1045.2, a band of 50 at 1000 would end at
        // 1050 and moves to a new page. The band's own AntesImprimir is not run again, but a
        // second Montar runs those of its controls again.
        if (!Ilimitada() && corpo_ && y_ + m.altura > Limite() + 0.01) {
            NovaPagina();
            e.Pagina = static_cast<int>(doc_.Paginas.size());
            // Laid out again: the new page may give the bands another width.
            if (recuoAnterior_ != recuo_) m = Montar(b);
        }
        Descarregar(m, y_);
        y_ += m.altura;
        corpo_ = true;
        if (b.DepoisImprimir) {
            // The flag is cleared in a copy so that a break already made before the band is not
            // taken for one requested after it. The new request waits for the next body band, so a
            // last one adds no empty page.
            EstadoBanda depois = e;
            depois.NovaPagina = false;
            b.DepoisImprimir(b, depois);
            if (depois.NovaPagina) quebraPendente_ = true;
        }
    }

    // A header band of the page: never breaks.
    void Colocar(BandaRelatorio& b, int registro) {
        // Leaves corpo_ alone: a page holding only headers still counts as empty.
        if (!b.Visivel) return;
        EstadoBanda e = Estado(registro);
        if (b.AntesImprimir) b.AntesImprimir(b, e);
        if (!e.Imprimir) return;
        BandaMontada m = Montar(b);
        Descarregar(m, y_);
        y_ += m.altura;
        if (b.DepoisImprimir) b.DepoisImprimir(b, e);
    }

    // Copies the visible controls, flattening panels, and sizes them.
    void Copiar(const std::vector<std::unique_ptr<ControleRelatorio>>& lista, double x0, double y0,
                double largura, double altura,
                std::vector<std::unique_ptr<ControleRelatorio>>& saida,
                std::vector<double>& topoDesenho, std::vector<double>& alturaDesenho) {
        // Panels aligned to an edge take their place first, in order.
        double esq = 0, dir = largura, topo = 0, base = altura;
        for (auto& c : lista) {
            // Runs on the report's own control, so its changes are in the copy and also persist.
            // Visibility is tested afterwards, which lets the event hide the control.
            if (c->AntesImprimir) c->AntesImprimir(*c);
            if (!c->Visivel) continue;
            auto copia = c->Clonar();
            const PainelRelatorio* p = c->ComoPainel();
            if (p) {
                switch (p->Alinhamento) {
                    case AlinhamentoPainel::apTopo:
                        copia->Esquerda = esq, copia->Topo = topo, copia->Largura = dir - esq;
                        topo += copia->Altura;
                        break;
                    case AlinhamentoPainel::apBase:
                        copia->Esquerda = esq, copia->Largura = dir - esq;
                        copia->Topo = base - copia->Altura;
                        base -= copia->Altura;
                        break;
                    case AlinhamentoPainel::apEsquerda:
                        copia->Esquerda = esq, copia->Topo = topo, copia->Altura = base - topo;
                        esq += copia->Largura;
                        break;
                    case AlinhamentoPainel::apDireita:
                        copia->Topo = topo, copia->Altura = base - topo;
                        copia->Esquerda = dir - copia->Largura;
                        dir -= copia->Largura;
                        break;
                    // Takes what is left at its turn without reducing it, so a second such panel
                    // would lie over the first.
                    case AlinhamentoPainel::apCliente:
                        copia->Esquerda = esq, copia->Topo = topo;
                        copia->Largura = dir - esq, copia->Altura = base - topo;
                        break;
                    case AlinhamentoPainel::apNenhum:
                        break;
                }
            }
            copia->Esquerda += x0;
            copia->Topo += y0;
            // The copy must not point back into the report; Montar resolves the link from the
            // original through ordem_.
            copia->Segue = nullptr;
            // Kept before Ajustar resizes the copy, so that Montar can tell how much it grew.
            const double topoOriginal = copia->Topo, alturaOriginal = copia->Altura;
            copia->Ajustar(medidor_);
            ordem_.emplace_back(c.get(), copia.get());
            // `copia` is empty after the move below, while the object itself stays where it is.
            ControleRelatorio* ref = copia.get();
            saida.push_back(std::move(copia));
            topoDesenho.push_back(topoOriginal);
            alturaDesenho.push_back(alturaOriginal);
            // The children are placed from the panel's final corner and stored after it, so they
            // draw over it.
            if (p)
                Copiar(p->Controles, ref->Esquerda, ref->Topo, ref->Largura, ref->Altura, saida,
                       topoDesenho, alturaDesenho);
        }
    }

    BandaMontada Montar(BandaRelatorio& b) {
        BandaMontada m;
        std::vector<double> topo, altura;
        ordem_.clear();
        const double largura = rel_.Pagina.Largura - margemEsq_ - margemDir_ - recuo_;
        Copiar(b.Controles, 0, 0, largura, b.Altura, m.itens, topo, altura);
        // A control that grew pushes down what lies under it.
        std::vector<double> desloc(m.itens.size(), 0);
        // Compares positions as designed, so the order of the controls does not matter and growth
        // adds up. A text at 0 that grows from 20 to 50 moves a control at 20 down to 50, and
        // leaves one at 10 in place.
        for (size_t g = 0; g < m.itens.size(); ++g) {
            const double cresceu = m.itens[g]->Altura - altura[g];
            if (cresceu <= 0.01) continue;
            const double baseDesenho = topo[g] + altura[g];
            for (size_t c = 0; c < m.itens.size(); ++c)
                if (c != g && topo[c] >= baseDesenho - 0.5 &&
                    SobrepoeHorizontal(*m.itens[g], *m.itens[c]))
                    desloc[c] += cresceu;
        }
        for (size_t c = 0; c < m.itens.size(); ++c) m.itens[c]->Topo += desloc[c];
        // Holder links, in the order the controls were added.
        for (auto& par : ordem_) {
            const auto* original = par.first;
            if (!original->Segue) continue;
            auto alvo = std::find_if(ordem_.begin(), ordem_.end(),
                                     [&](const auto& o) { return o.first == original->Segue; });
            if (alvo == ordem_.end()) continue;
            par.second->Topo = alvo->second->Topo + alvo->second->Altura + original->DistanciaSegue;
        }
        double fundo = 0;
        for (auto& c : m.itens) fundo = std::max(fundo, c->Topo + c->Altura);
        // For a band of 100 whose contents end at 60, the three cases give 60, 100 and 100; for
        // contents ending at 130 they give 130, 130 and 100.
        if (b.AutoTamanho)
            m.altura = fundo;
        else if (b.AutoExpandir)
            m.altura = std::max(b.Altura, fundo);
        else
            m.altura = b.Altura;
        return m;
    }

    // Moves the controls into the page. Only the height of `m` is of use afterwards.
    void Descarregar(BandaMontada& m, double y) {
        for (auto& c : m.itens) {
            c->Esquerda += margemEsq_ + recuo_;
            c->Topo += y;
            Atual().Itens.push_back(std::move(c));
        }
    }

    RelatorioBandas& rel_;
    ProgressoPreparo* progresso_;
    Medidor medidor_;
    DocumentoPreparado doc_;
    double margemSup_ = 0, margemInf_ = 0, margemEsq_ = 0, margemDir_ = 0;
    double y_ = 0;
    double recuo_ = 0, recuoAnterior_ = 0;
    bool corpo_ = false;
    bool quebraPendente_ = false;
    int registro_ = 0;
    SubDetalhe* subAtual_ = nullptr;
    // Pairs each original with its copy for the band being laid out; the pointers own nothing.
    std::vector<std::pair<const ControleRelatorio*, ControleRelatorio*>> ordem_;
    int subRegistro_ = 0;
};

}  // namespace

namespace {

std::mutex mFabricaProgresso;
// Created on first use, so it is ready even when called during the start-up of another file.
// Access goes through the mutex.
FabricaProgresso& fabricaProgresso() {
    static FabricaProgresso f;
    return f;
}

}  // namespace

// Affects later Preparar calls; one that has already copied the old factory keeps using it.
void DefinirFabricaProgresso(FabricaProgresso fabrica) {
    std::lock_guard lk(mFabricaProgresso);
    fabricaProgresso() = std::move(fabrica);
}

DocumentoPreparado RelatorioBandas::Preparar() {
    std::unique_ptr<ProgressoPreparo> progresso;
    if (MostrarProgresso) {
        FabricaProgresso fabrica;
        {
            // The factory is copied under the lock and called outside it, so it may take its time
            // or set another factory without a deadlock.
            std::lock_guard lk(mFabricaProgresso);
            fabrica = fabricaProgresso();
        }
        if (fabrica) progresso = fabrica(Titulo);
    }
    // The progress object outlives the layout and is released on return. It may be null, and then
    // no page is announced.
    return Montador(*this, progresso.get()).Executar();
}

}  // namespace platform::report
