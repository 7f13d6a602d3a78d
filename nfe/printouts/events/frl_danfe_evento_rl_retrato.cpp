/*
 * Lays out one NF-e event as report bands and delivers the result to the printer, the preview, a
 * PDF file or a string. The public methods build a Forma over the component, the event and an
 * optional NF-e, have AjustarReport set up its report, and run Montar before they ask for the
 * prepared pages. Montar adds the bands from top to bottom, picks sections by event type and
 * finishes with AjustarFontes, which restyles the controls made so far. PDF metadata does not come
 * from the layout: InfoPDF builds it from the NF-e, and the callers put it on the export filter.
 */
#include "nfe/printouts/events/frl_danfe_evento_rl_retrato.h"

#include <algorithm>
#include <filesystem>

#include "dfe/campo_util.h"
#include "dfe/chave_acesso.h"
#include "dfe/dfe_report_bandas.h"
#include "dfe/printouts/caixas_danfe.h"
#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "nfe/printouts/danfe/textos_danfe.h"
#include "platform/ui/impressao.h"
#include "platform/util/cnpj_cpf.h"
#include "platform/util/data_hora.h"
#include "platform/util/formatos.h"

namespace printouts {

using namespace platform::report;
using namespace caixas;
using dfe::TFdkTipoEvento;
using dfe::campo::Trim;

namespace {

const char* const kCriador = "Tovrin - DANFE";
const char* const kAutor = "Tovrin - motor de relatórios em cairo e pango";

// Keeps the component and the event by reference and the NF-e by pointer, so they must outlive it;
// a null NF-e drops the issuer and recipient sections. Good for one Montar call, since a second
// would append the bands again.
class Forma {
  public:
    Forma(TFdkNFeDANFeRL& d, const EventoDANFE& e, const nfe::TNFe* n) : d_(d), e_(e), n_(n) {}
    RelatorioBandas RLEvento;
    void Montar();

  private:
    // One row of boxes from x 0 to 740 with dividers; captions and values.
    void Linha(BandaRelatorio& b, double y, double a, const std::vector<double>& div,
               const std::vector<std::string>& leg, const std::vector<std::string>& val,
               double direita = 740) {
        // Cell edges: div {70, 140, 280} with direita 420 gives 0, 70, 140, 280, 420, so four
        // cells. leg needs div.size() + 1 captions because it is indexed unchecked; val may be
        // shorter, and the cells left over stay blank.
        std::vector<double> x{0};
        x.insert(x.end(), div.begin(), div.end());
        x.push_back(direita);
        // One unit taller than a, so a row at 18 with height 30 ends at 49, where callers start
        // the next one and the borders meet.
        Quadro(b, 0, y, direita, a + 1);
        for (double v : div) LinhaV(b, v, y, a + 1);
        for (size_t i = 0; i + 1 < x.size(); ++i) {
            Legenda(b, x[i] + 3, y + 1, x[i + 1] - x[i] - 4, leg[i]);
            Valor(b, x[i] + 3, y + a, x[i + 1] - x[i] - 6, i < val.size() ? val[i] : "",
                  AlinhamentoTexto::taEsquerda, 70, 12);
        }
    }
    // The heading takes the top of the band and callers draw from y 18 down. Those that pass
    // height 0 must set Altura once they know it.
    BandaRelatorio& Secao(const std::string& titulo, double altura) {
        auto& b = RLEvento.AdicionarBanda(TipoBanda::btTitulo, altura);
        Titulo(b, 0, 2, 600, titulo, 13);
        return b;
    }
    // Three rows at 18, 49 and 80 make the band 18 + 93 + 4 = 115 high.
    void Parte(const std::string& titulo, const nfe::TEndereco& en, const std::string& nome,
               const std::string& doc, const std::string& ie) {
        auto& b = Secao(titulo, 0);
        const double a = 30;
        Linha(b, 18, a, {522}, {"NOME / RAZÃO SOCIAL", "CNPJ / CPF"},
              {nome, platform::FormatarCNPJouCPF(doc)});
        Linha(b, 18 + a + 1, a, {400, 640}, {"ENDEREÇO", "BAIRRO / DISTRITO", "CEP"},
              {LogradouroNumero(en), en.xBairro, FormatarCEP(en.CEP)});
        Linha(b, 18 + 2 * (a + 1), a, {400, 560, 610},
              {"MUNICÍPIO", "FONE / FAX", "UF", "INSCRIÇÃO ESTADUAL"},
              {en.xMun, FormatarFone(en.fone), en.UF, ie});
        b.Altura = 18 + 3 * (a + 1) + 4;
    }
    // Adds wrapped text 4 units inside a 740 wide frame and lets both memo and band grow with it.
    // Callers that measure the text themselves have to switch AutoExpandir off again. Tag 70 is
    // what AjustarFontes looks for when it applies the configured bold.
    MemoRelatorio& Memo(BandaRelatorio& b, double y, const std::string& texto) {
        auto& m = b.Adicionar<MemoRelatorio>(4, y, 732, 14);
        m.Texto = QuebrasNormalizadas(texto);
        m.Fonte.Nome = "Arial";
        m.Fonte.Tamanho = 12 * kPx;
        m.Fonte.Negrito = true;
        m.AutoExpandir = true;
        m.Tag = 70;
        b.AutoExpandir = true;
        return m;
    }
    void AjustarFontes();

    TFdkNFeDANFeRL& d_;
    const EventoDANFE& e_;
    const nfe::TNFe* n_;
};

// Tests a range of enumerators, so it depends on their declaration order: a type inserted between
// the two ends is treated as a cancellation, as the closing manifestation type is.
bool Cancelamento(TFdkTipoEvento t) {
    return t >= TFdkTipoEvento::teCancelamento && t <= TFdkTipoEvento::teManifDestOperNaoRealizada;
}

// Montar leaves out the conditions block for these types and, unless Cancelamento also holds, the
// correction band.
bool SemCondicoes(TFdkTipoEvento t) {
    return t == TFdkTipoEvento::teInsucessoEntregaNFe ||
           t == TFdkTipoEvento::teCancInsucessoEntregaNFe ||
           t == TFdkTipoEvento::teConcFinanceira || t == TFdkTipoEvento::teCancConcFinanceira;
}

// The minutes are nn because mm is the month in these format strings. 11 June 2024 at 09:30 gives
// 2024-06-11T09:30:00, without a zone offset.
std::string DataHoraISO(platform::TDateTime d) {
    return platform::FormatDateTime("yyyy-mm-dd", d) + "T" +
           platform::FormatDateTime("hh:nn:ss", d);
}

void Forma::Montar() {
    dfe::TDFeReportBandas::AjustarMargem(RLEvento, d_);
    RLEvento.Titulo = "DANFe";
    const TFdkTipoEvento tipo = e_.tpEvento;
    // descEvento wins over DescEvento when it has text, and EPEC replaces both. The chosen title
    // heads the page and the event section.
    std::string titulo = e_.descEvento.empty() ? e_.DescEvento : e_.descEvento;
    if (tipo == TFdkTipoEvento::teEPECNFe)
        titulo = "EVENTO PRÉVIO DE EMISSÃO EM CONTINGÊNCIA - EPEC";

    // Header on every page.
    auto& cab = RLEvento.AdicionarBanda(TipoBanda::btCabecalhoPagina, 98);
    Quadro(cab, 0, 0, 740, 92);
    ImagemRelatorio logo;
    const bool temLogo = dfe::TDFeReportBandas::CarregarLogo(logo, d_.Logo) && !logo.Vazia();
    if (temLogo) {
        auto& img = cab.Adicionar<ImagemRelatorio>(6, 13, 100, 66);
        img = logo;
        // The assignment can overwrite the box given to Adicionar, so position and size are set
        // again after it.
        img.Esquerda = 6, img.Topo = 13, img.Largura = 100, img.Altura = 66;
        img.Proporcional = true;
    }
    const double x = temLogo ? 88 : 8, w = temLogo ? 650 : 730;
    auto& t = Titulo(cab, x, 18, w, titulo, 16);
    t.Alinhamento = AlinhamentoTexto::taCentro;
    for (auto [y, texto] :
         {std::pair{46.0,
                    "Não possui valor fiscal. Simples representação do evento indicado abaixo."},
          std::pair{62.0, "CONSULTE A AUTENTICIDADE NO SITE DA SEFAZ AUTORIZADORA."}}) {
        auto& l = Legenda(cab, x, y, w, texto, 0);
        l.Fonte.Tamanho = 10 * kPx;
        l.Altura = 14;
        l.Alinhamento = AlinhamentoTexto::taCentro;
    }

    // The NF-e of the event, from its key.
    const std::string k = dfe::campo::PreencherZeros(dfe::campo::Digitos(e_.chNFe), 44);
    auto& nf = Secao("NOTA FISCAL ELETRÔNICA", 98);
    Linha(nf, 18, 30, {70, 140, 280}, {"MODELO", "SÉRIE", "NÚMERO", "MÊS / ANO DA EMISSÃO"},
          {k.substr(20, 2), k.substr(22, 3),
           k.substr(25, 3) + "." + k.substr(28, 3) + "." + k.substr(31, 3),
           k.substr(4, 2) + "/" + k.substr(2, 2)},
          420);
    Linha(nf, 49, 30, {}, {"CHAVE DE ACESSO"}, {dfe::FormatarChaveAcesso(k)}, 420);
    // Wider than designed: a Code 128 of 44 digits is not readable at 132 px.
    Quadro(nf, 419, 18, 321, 62);
    auto& cb = nf.Adicionar<CodigoBarras>(435, 24, 289, 50);
    cb.Texto = k;

    // The event.
    auto& ev = Secao(titulo, 111);
    const bool homolog = e_.tpAmb == dfe::TFdkTipoAmbiente::taHomologacao;
    Linha(ev, 18, 30, {90, 330, 500}, {"ORGAO", "AMBIENTE", "DATA / HORA DO EVENTO", "EVENTO"},
          {std::to_string(e_.cOrgao), homolog ? "HOMOLOGAÇÃO - SEM VALOR FISCAL" : "PRODUÇÃO",
           TextoDataHora(e_.dhEvento), e_.TipoEvento});
    Linha(ev, 49, 30, {430, 590},
          {"DESCRIÇÃO DO EVENTO", "SEQUÊNCIA DO EVENTO", "VERSÃO DO EVENTO"},
          {e_.DescEvento, std::to_string(e_.nSeqEvento), e_.versaoEvento});
    // With cStat 0 there is no result to show, so the status stays blank. The date limit does the
    // same for the registration time, as a TDateTime of 0 falls in the last days of 1899.
    Linha(
        ev, 80, 30, {400, 570}, {"STATUS", "PROTOCOLO", "DATA / HORA DO REGISTRO"},
        {e_.cStat != 0 ? std::to_string(e_.cStat) + " - " + e_.xMotivo : "", e_.nProt,
         e_.dhRegEvento >= platform::EncodeDate(1900, 1, 1) ? TextoDataHora(e_.dhRegEvento) : ""});
    ev.Altura = 114;

    // Justification.
    const bool justificativa = tipo != TFdkTipoEvento::teCCe && tipo != TFdkTipoEvento::teEPECNFe;
    if (justificativa) {
        std::string texto;
        if (Cancelamento(tipo)) texto = e_.xJust;
        if (tipo == TFdkTipoEvento::teCancSubst) texto = e_.xJust + "\n" + e_.chNFeRef;
        if (tipo == TFdkTipoEvento::teInsucessoEntregaNFe ||
            tipo == TFdkTipoEvento::teCancInsucessoEntregaNFe)
            texto = e_.xJustMotivo;
        auto& j = Secao("JUSTIFICATIVA", 47);
        Quadro(j, 0, 18, 740, 26);
        auto& m = Memo(j, 22, texto);
        (void)m;
    }

    // Issuer and recipient when the NF-e is loaded.
    if (n_) {
        Parte("EMITENTE", n_->Emit.EnderEmit, n_->Emit.xNome, n_->Emit.CNPJCPF, n_->Emit.IE);
        Parte("DESTINATÁRIO / REMETENTE", n_->Dest.EnderDest, n_->Dest.xNome, n_->Dest.CNPJCPF,
              n_->Dest.IE);
    }

    // Conditions (or the type's own lines) and the correction.
    const bool condicoes = !Cancelamento(tipo) && !SemCondicoes(tipo);
    const bool correcao = tipo == TFdkTipoEvento::teCCe || Cancelamento(tipo) ||
                          (!SemCondicoes(tipo) && tipo != TFdkTipoEvento::teEPECNFe);
    if (condicoes) {
        std::string rotulo = "CONDIÇÕES DE USO", texto;
        const std::string q = d_.CaractereQuebraDeLinha();
        switch (tipo) {
            case TFdkTipoEvento::teCCe:
                texto = dfe::campo::Substituir(e_.xCondUso, q, "\n");
                texto = dfe::campo::Substituir(texto, ": I", ":\nI");
                break;
            case TFdkTipoEvento::teEPECNFe:
                rotulo = "DESCRIÇÃO";
                // The labels are padded to 16 characters before the colon, so the colons line up
                // exactly only in a fixed-pitch font.
                texto = "Destinatário    : " + e_.destCNPJCPF +
                        "\nValor da Nota   : " + TextoMoeda(e_.vNF) +
                        "\nValor do ICMS   : " + TextoMoeda(e_.vICMS) +
                        "\nValor do ICMS ST: " + TextoMoeda(e_.vST);
                break;
            case TFdkTipoEvento::teCanPedProrrog1:
            case TFdkTipoEvento::teCanPedProrrog2:
                rotulo = "Identificação do Pedido Cancelado";
                texto = e_.idPedidoCancelado;
                break;
            case TFdkTipoEvento::teComprEntregaNFe:
                rotulo = "DESCRIÇÃO";
                texto = "Destinatário: " + e_.xNome +
                        "\nData/Hora   : " + DataHoraISO(e_.dhEntrega) +
                        "\nNum. Doc.   : " + e_.nDoc;
                break;
            case TFdkTipoEvento::teAtorInteressadoNFe:
                rotulo = "ATOR";
                // The break goes in front of each entry but the first, so the list has no blank
                // line at its end.
                for (const auto& a : e_.autXML)
                    texto += (texto.empty() ? "" : "\n") + ("CNPJ/CPF: " + a);
                break;
            default:
                break;
        }
        auto& c = Secao(rotulo, 0);
        c.AutoExpandir = true;
        auto& m = Memo(c, 22, texto);
        m.Fonte.Negrito = false;
        m.Fonte.Tamanho = 9 * kPx;
        // The frame, the band and the heading below all depend on this height, so it is measured
        // here, after the font is set, and not left to auto-expansion. At the minimum of 180 the
        // frame is 188 high and the band ends at 206.
        const double h = std::max(180.0, Medidor().AlturaQuebrada(m.Texto, m.Fonte, 732, true));
        m.Altura = h;
        m.AutoExpandir = false;
        Quadro(c, 0, 18, 740, h + 8);
        c.Altura = 18 + h + 8;
        // The heading of the btSumario band sits at the foot of this one: with h 180 it is at 210
        // and the band grows to 228. EPEC has no correction band and so gets no heading.
        if (tipo != TFdkTipoEvento::teEPECNFe) {
            Titulo(c, 0, c.Altura + 4, 600, "CORREÇÃO", 13);
            c.Altura += 22;
        }
    }
    if (correcao) {
        auto& s = RLEvento.AdicionarBanda(TipoBanda::btSumario, 71);
        LinhaH(s, 0, 0, 740);
        // Only a correction letter has text here; other types get an empty area of the minimum
        // height.
        auto& m = Memo(s, 4,
                       tipo == TFdkTipoEvento::teCCe
                           ? dfe::campo::Substituir(e_.xCorrecao, d_.CaractereQuebraDeLinha(), "\n")
                           : "");
        const double h = std::max(60.0, Medidor().AlturaQuebrada(m.Texto, m.Fonte, 732, true));
        m.Altura = h;
        m.AutoExpandir = false;
        // Memo turned growth on for the band, and it goes off again because the height is now
        // fixed: h 60 puts the closing line at 68 in a band of 70.
        s.AutoExpandir = false;
        s.Altura = h + 10;
        LinhaH(s, 0, h + 8, 740);
    }

    // Footer.
    auto& rod = RLEvento.AdicionarBanda(TipoBanda::btRodapePagina, 12);
    // The print time appears only together with a user name; Sistema is printed independently of
    // it.
    if (!d_.Usuario.empty())
        Legenda(rod, 0, 1, 400,
                "DATA / HORA DA IMPRESSÃO: " + TextoDataHora(platform::Now()) + " - " + d_.Usuario,
                0);
    if (!d_.Sistema.empty()) {
        auto& s = Legenda(rod, 340, 1, 400, d_.Sistema, 0);
        s.Alinhamento = AlinhamentoTexto::taDireita;
    }

    // Watermark behind the bands, centred.
    if (!d_.MarcadAgua.empty() && std::filesystem::exists(d_.MarcadAgua)) {
        try {
            ImagemRelatorio marca;
            marca.CarregarArquivo(d_.MarcadAgua);
            // This uses ev after later bands were added, so AdicionarBanda has to keep earlier
            // references valid. The left edge is (740 - 353) / 2 = 193.5.
            auto& img = ev.Adicionar<ImagemRelatorio>((740 - 353) / 2.0, 120, 353, 245);
            img = marca;
            img.Esquerda = (740 - 353) / 2.0, img.Topo = 120, img.Largura = 353, img.Altura = 245;
        } catch (const ErroReport&) {
            // a watermark that does not load is left out
        }
    }
    // Has to stay last, since a control added afterwards would keep the font it was created with.
    AjustarFontes();
}

// Replaces the font name on every control, with Times New Roman for anything but Courier New and
// Arial. Courier New also loses one unit of size, so a second call would shrink it again. On
// controls tagged 70 the configured bold overrides the weight set in Montar.
void Forma::AjustarFontes() {
    const auto& f = d_.Fonte;
    RLEvento.ParaCadaControle([&](ControleRelatorio& c) {
        if (f.Nome == TNomeFonte::nfCourierNew) {
            c.Fonte.Nome = "Courier New";
            c.Fonte.Tamanho -= 1;
        } else {
            c.Fonte.Nome = f.Nome == TNomeFonte::nfArial ? "Arial" : "Times New Roman";
        }
        if (c.Tag == 70) {
            c.Fonte.Negrito = f.Negrito;
            c.Fonte.Italico = c.Fonte.Sublinhado = false;
        }
    });
}

// Without an NF-e only creator and author are filled and the title stays empty, because number and
// keywords come from the note and not from the event.
MetadadosPDF InfoPDF(const TFdkNFeDANFeRL& d, const nfe::TNFe* n) {
    MetadadosPDF info;
    info.Criador = kCriador;
    info.Autor = kAutor;
    if (!n) return info;
    const std::string numero = d.NumeroDocumento(n->Ide.nNF);
    info.Titulo = "Evento - Nota fiscal nº " + numero;
    info.PalavrasChave = "Número:" + numero + "; Data de emissão: " + TextoData(n->Ide.dEmi) +
                         "; Destinatário: " + n->Dest.xNome + "; CNPJ: " + n->Dest.CNPJCPF +
                         "; Valor total: " + TextoMoeda(n->Total.ICMSTot.vNF);
    return info;
}

}  // namespace

DocumentoPreparado TfrlDANFeEventoRLRetrato::Preparar(TFdkNFeDANFeRL& ADANFe,
                                                      const EventoDANFE& AEvento,
                                                      const nfe::TNFe* ANFe) {
    Forma f(ADANFe, AEvento, ANFe);
    dfe::TDFeReportBandas::AjustarReport(f.RLEvento, ADANFe);
    f.Montar();
    return f.RLEvento.Preparar();
}

void TfrlDANFeEventoRLRetrato::Imprimir(TFdkNFeDANFeRL& ADANFe, int AEvento,
                                        const nfe::TNFe* ANFe) {
    // Forma keeps a reference to the event, so it needs this named copy; a temporary would be gone
    // before Montar reads it. The component must be assigned, as FdkNFe() is dereferenced
    // directly.
    const EventoDANFE e = ADANFe.FdkNFe()->DadosEvento(AEvento);
    Forma f(ADANFe, e, ANFe);
    dfe::TDFeReportBandas::AjustarReport(f.RLEvento, ADANFe);
    f.Montar();
    // Has to follow Montar, which sets the title to DANFe.
    if (ANFe) f.RLEvento.Titulo = dfe::campo::Digitos(ANFe->infNFe.ID);
    const DocumentoPreparado doc = f.RLEvento.Preparar();
    if (!ADANFe.MostraPreview) {
        platform::ui::ImprimirRelatorio(doc, f.RLEvento);
        return;
    }
    // Saving from the preview writes what the PDF export would.
    platform::ui::Preview preview{"DANFe", {}};
    preview.FiltroPDF.Info = InfoPDF(ADANFe, ANFe);
    platform::ui::ImprimirRelatorio(doc, f.RLEvento, &preview);
}

void TfrlDANFeEventoRLRetrato::SalvarPDF(TFdkNFeDANFeRL& ADANFe, int AEvento, const nfe::TNFe* ANFe,
                                         const std::string& AFile) {
    const EventoDANFE e = ADANFe.FdkNFe()->DadosEvento(AEvento);
    ExportacaoPDF filtro;
    dfe::TDFeReportBandas::AjustarFiltroPDF(filtro, ADANFe, AFile);
    filtro.Info = InfoPDF(ADANFe, ANFe);
    filtro.Salvar(Preparar(ADANFe, e, ANFe));
}

void TfrlDANFeEventoRLRetrato::SalvarPDF(TFdkNFeDANFeRL& ADANFe, int AEvento, const nfe::TNFe* ANFe,
                                         std::string& AStream) {
    const EventoDANFE e = ADANFe.FdkNFe()->DadosEvento(AEvento);
    ExportacaoPDF filtro;
    // There is no file name to pass to AjustarFiltroPDF here, so the progress setting is copied
    // directly. The generated bytes replace whatever AStream held.
    filtro.MostrarProgresso = ADANFe.MostraStatus;
    filtro.Info = InfoPDF(ADANFe, ANFe);
    AStream = filtro.Gerar(Preparar(ADANFe, e, ANFe));
}

}  // namespace printouts
