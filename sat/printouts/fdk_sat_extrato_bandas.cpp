/*
 * Builds the receipt as a stack of report bands and sends it to the printer, a preview, a file or
 * a string. Imprimir creates a one-use builder whose Montar sets the page and the usable width,
 * then adds header, consumer, items, payments, notes, key block and credits from top to bottom.
 * Item bands are only declared at that stage; their handlers fill in the texts later, when the
 * report is prepared, so the builder must outlive that step. The layout object supplies settings
 * and document pointers, which have to be selected before rendering.
 */
#include "sat/printouts/fdk_sat_extrato_bandas.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "dfe/campo_util.h"
#include "dfe/chave_acesso.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/dfe_report_bandas.h"
#include "platform/util/cnpj_cpf.h"
#include "platform/util/formatos.h"
#include "sat/printouts/montador_extrato.h"

namespace sat {

using namespace platform::report;
using dfe::campo::Trim;
using FonteRel = platform::report::TFonte;

namespace {

std::string Moeda(Currency v) {
    return platform::FormatCurr(",0.00", v);
}
std::string DataHora(TDateTime d) {
    return platform::FormatDateTime("dd/mm/yyyy - hh:nn:ss", d);
}
std::string Serie(int n) {
    return platform::FormatFloat("000,000,000", n);
}
bool Positivo(Currency v) {
    return v > Currency();
}

// The postal code is held as an integer and loses its leading zeros, so it is padded back to eight
// digits before the split: 1310100 becomes "01310100" and then "01310-100".
std::string CEPFormatado(int cep) {
    const std::string s = dfe::campo::PreencherZeros(std::to_string(cep), 8);
    return s.substr(0, 5) + "-" + s.substr(5);
}

// One rendering of one document: the report and the handlers that fill it.
class TFdkSATExtratoBandasFr : public MontadorExtrato {
  public:
    TFdkSATExtratoBandasFr(TFdkSATExtratoBandas& c) : MontadorExtrato("Arial"), c_(c) {}

    void Montar();

  private:
    void Cabecalho(const std::string& numero, bool homologacao, const std::string& titulo);
    void Consumidor(bool cancelamento);
    void Itens();
    void Totais();
    void Pagamentos();
    void Observacoes();
    // Serial and time, key, barcodes and QR code of a document.
    void BlocoChave(const std::string& chave, int serie, TDateTime emissao, Currency total,
                    const std::string& documento, const std::string& assinatura,
                    bool consumidorLateral);
    void Creditos();
    std::string TextoConsumidorLateral() const;

    // Held by reference: settings are read while the bands are built and again by the item
    // handlers, so they must not change between Montar and the preparation of the report.
    TFdkSATExtratoBandas& c_;
    // Dereferences without a check, so one of the print forms must have selected a sale first. A
    // cancellation needs it too, since its header and consumer come from the sale.
    const TCFe& cfe() const { return *c_.CFe; }
    // Set by Montar on the sale path only. It stays false for a cancellation, which is why
    // BlocoChave also tests LayOut.
    bool resumido_ = false;
};

// Puts the logo and the issuer's data in one band, followed by the tax numbers, the receipt
// number, an optional title and the test marking. The number arrives as text because Montar
// decides its padding and replaces it in the test environment.
void TFdkSATExtratoBandasFr::Cabecalho(const std::string& numero, bool homologacao,
                                       const std::string& titulo) {
    const auto& e = cfe().Emit;
    const auto& en = e.EnderEmit;
    auto& b = Banda();
    ImagemRelatorio logo;
    bool temLogo = false;
    if (c_.LogoVisible) {
        // A logo that cannot be loaded must not stop the receipt: an exception counts as no logo,
        // and the bytes in PictureLogo are tried next.
        try {
            temLogo = dfe::TDFeReportBandas::CarregarLogo(logo, c_.Logo) && !logo.Vazia();
        } catch (const std::exception&) {
            temLogo = false;
        }
        if (!temLogo && !c_.PictureLogo.empty())
            temLogo = logo.CarregarBytes(c_.PictureLogo) && !logo.Vazia();
    }
    // Origin and width of the issuer texts. A side logo 77 wide moves x to 81 and narrows w by 81;
    // a logo on top leaves the width alone and moves y to 2 below the picture.
    double x = 0, y = 0, w = Largura;
    if (temLogo) {
        auto& img = b.Adicionar<ImagemRelatorio>(0, 0, c_.LogoWidth, c_.LogoHeigth);
        // The loaded picture is assigned before size and position are set, because the assignment
        // could overwrite them.
        img = logo;
        img.Largura = std::min<double>(c_.LogoWidth, Largura);
        img.Altura = c_.LogoHeigth;
        img.Topo = 0;
        img.Esticar = c_.LogoStretch;
        img.Centralizar = c_.LogoCenter;
        if (c_.ImprimeLogoLateral) {
            img.Esquerda = 0;
            x = img.Largura + 4;
            w = Largura - x;
        } else {
            img.Esquerda = (Largura - img.Largura) / 2;
            y = img.Altura + 2;
        }
    }
    std::string endereco = en.xLgr;
    if (!en.nro.empty()) endereco += ", " + en.nro;
    if (!en.xCpl.empty()) endereco += " - " + en.xCpl;
    endereco += "\n";
    if (!en.xBairro.empty()) endereco += en.xBairro;
    if (!en.xMun.empty()) endereco += " - " + en.xMun;
    if (en.CEP != 0) endereco += " - " + CEPFormatado(en.CEP);
    const MemoRelatorio* anterior = nullptr;
    // Chains each memo to the one before it through Segue, with its own top at zero, so a name or
    // address that wraps pushes down what follows. Only the first memo uses y; that is the company
    // name when there is no trade name.
    auto empilha = [&](const std::string& t, const FonteRel& f) -> MemoRelatorio& {
        auto& m = Texto(b, x, y, w, t, f, AlinhamentoTexto::taCentro);
        if (anterior) m.Segue = anterior, m.Topo = 0;
        anterior = &m;
        return m;
    };
    if (!Trim(e.xFant).empty()) empilha(e.xFant, Fonte(10, true));
    empilha(e.xNome, Fonte(9));
    empilha(endereco, Fonte(9));
    std::string ids = "CNPJ:" + e.CNPJ;
    if (!e.IE.empty()) ids += " IE:" + e.IE;
    if (!e.IM.empty()) ids += " IM:" + e.IM;
    auto& mi = Linha(ids, Fonte(9, true), AlinhamentoTexto::taCentro);
    // The height is fixed and expansion turned off before the font is fitted, so that a long set
    // of numbers is met by a smaller font and not by a taller line. The receipt number below is
    // treated the same way.
    mi.AutoExpandir = false;
    mi.Altura = 14;
    dfe::TDFeReportBandas::DiminuirFonteSeNecessario(mi, 6);
    Separador();
    auto& mn = Linha("EXTRATO N° " + numero + " do CUPOM FISCAL ELETRÔNICO - SAT", Fonte(10, true),
                     AlinhamentoTexto::taCentro);
    mn.AutoExpandir = false;
    mn.Altura = 15;
    dfe::TDFeReportBandas::DiminuirFonteSeNecessario(mn, 6);
    if (!titulo.empty()) Linha(titulo, Fonte(10, true), AlinhamentoTexto::taCentro);
    if (homologacao) {
        const std::string setas(45, '>');
        Linha("= T E S T E =\n" + setas + "\n" + setas + "\n" + setas, Fonte(9, true),
              AlinhamentoTexto::taCentro);
    }
}

void TFdkSATExtratoBandasFr::Consumidor(bool cancelamento) {
    const auto& d = cfe().Dest;
    const std::string doc = Trim(d.CNPJCPF);
    // With the QR code at the side, the consumer is written next to it by TextoConsumidorLateral,
    // and printing here as well would repeat it. Otherwise a missing document prints the "not
    // identified" text only if ImprimeCPFNaoInformado is on.
    if (c_.ImprimeQRCodeLateral || (doc.empty() && !c_.ImprimeCPFNaoInformado)) return;
    Linha("CPF/CNPJ Consumidor: " + (doc.empty() ? std::string("CONSUMIDOR NÃO IDENTIFICADO")
                                                 : platform::FormatarCNPJouCPF(doc)),
          Fonte(8, true));
    if (!cancelamento && !Trim(d.xNome).empty()) Linha("Razão Social/Nome: " + d.xNome, Fonte(8));
}

// Declares the bands repeated for each item and then adds the totals. The summary receipt skips
// straight to the totals.
void TFdkSATExtratoBandasFr::Itens() {
    const FonteRel f = Fonte(8);
    if (!resumido_) {
        Separador();
        Linha("#|COD|DESC|QTD|UN| VL UN R$|(VLTR R$)*| VL ITEM R$", Fonte(8, true));
        auto& s = Relatorio.AdicionarSubDetalhe();
        // Tells the report whether record i exists. The handlers below receive the same zero-based
        // index in Registro and use it to read Det.
        s.Registro = [this](int i) { return i < cfe().Det.Count(); };

        auto& linha = s.AdicionarBanda(TipoBanda::btDetalhe, 1);
        linha.AutoExpandir = true;
        // The description at the left, the values at the right.
        const double wd = std::trunc(Largura * 0.55);
        auto& texto = Texto(linha, 0, 0, wd, "", f);
        auto& valores = Texto(linha, wd, 0, Largura - wd, "", f, AlinhamentoTexto::taDireita);
        // Runs once per item during preparation, after this method has returned. The captured
        // memos belong to the report, so the references remain valid as long as the builder does.
        linha.AntesImprimir = [this, &texto, &valores](BandaRelatorio&, EstadoBanda& e) {
            const auto& it = cfe().Det[e.Registro];
            const auto& p = it.Prod;
            if (!c_.ImprimeEmUmaLinha) return;
            // The EAN is printed only when the option is on and the item has one; otherwise the
            // product's own code is used.
            const std::string codigo =
                !Trim(p.cEAN).empty() && c_.ImprimeCodigoEan ? Trim(p.cEAN) : Trim(p.cProd);
            // Fuel always shows three decimals in the unit price, so 5.899 is not rounded; other
            // goods follow the configured mask. The approximate tax goes in parentheses before the
            // item total and is left out when it is zero.
            std::string v =
                c_.FormatarQuantidade(p.qCom.ParaDouble(), false) + " " + Trim(p.uCom) + " X " +
                (p.EhCombustivel
                     ? platform::FormatCurr(",0.000", p.vUnCom)
                     : platform::FormatFloat(c_.CasasDecimais.MaskvUnCom, p.vUnCom.ParaDouble()));
            if (Positivo(it.Imposto.vItem12741)) v += " (" + Moeda(it.Imposto.vItem12741) + ") ";
            v += " " + Moeda(p.vProd);
            texto.Texto = dfe::campo::PreencherZeros(std::to_string(it.nItem), 3) + " " + codigo +
                          " " + Trim(p.xProd) + " ";
            valores.Texto = v;
        };
        // Per-item discounts and surcharges, and the ISSQN deduction.
        struct BandaItem {
            const char* titulo;
            const char* mascara;
            // A plain function pointer is enough because the lambdas in the table capture nothing.
            Currency (*valor)(const fisCFe::TDetCollectionItem&);
            bool soComDescAcresc;
        };
        static const BandaItem bandas[] = {
            {"desconto sobre item", "-,0.00", [](const auto& i) { return i.Prod.vDesc; }, true},
            {"acréscimo sobre item", "+,0.00", [](const auto& i) { return i.Prod.vOutro; }, true},
            {"rateio de desconto sobre subtotal", "-,0.00",
             [](const auto& i) { return i.Prod.vRatDesc; }, true},
            {"rateio de acréscimo sobre subtotal", "+,0.00",
             [](const auto& i) { return i.Prod.vRatAcr; }, true},
        };
        // Remembers whether the current item printed any adjustment line. It is shared by pointer
        // because the handlers run after this method's locals are gone.
        auto impresso = std::make_shared<bool>(false);
        // Iterates by reference on purpose: the first band is recognised by comparing the address
        // of d with the table's first entry, which a copy would never match.
        for (const auto& d : bandas) {
            auto& b = s.AdicionarBanda(TipoBanda::btDetalhe, 1);
            b.AutoExpandir = true;
            Texto(b, 0, 0, Largura * 0.65, d.titulo, f);
            auto& v =
                Texto(b, Largura * 0.35, 0, Largura * 0.65, "", f, AlinhamentoTexto::taDireita);
            b.AntesImprimir = [this, d, &v, impresso, primeira = &d == &bandas[0]](BandaRelatorio&,
                                                                                   EstadoBanda& e) {
                // The first band clears the flag for each new item, even when it does not print
                // itself. The bands must therefore keep this order: first adjustment, the others,
                // ISSQN, then the gap that reads the flag.
                if (primeira) *impresso = false;
                const Currency valor = d.valor(cfe().Det[e.Registro]);
                // An item with a discount of 1.00 and nothing else prints one of the four lines;
                // zero amounts suppress their band.
                e.Imprimir = c_.ImprimeDescAcrescItem && Positivo(valor);
                v.Texto = platform::FormatCurr(d.mascara, valor);
                if (e.Imprimir) *impresso = true;
            };
        }
        auto& issqn = s.AdicionarBanda(TipoBanda::btDetalhe, 1);
        issqn.AutoExpandir = true;
        auto& t1 = Texto(issqn, 0, 0, Largura * 0.65, "Dedução para ISSQN", f);
        auto& v1 =
            Texto(issqn, Largura * 0.35, 0, Largura * 0.65, "", f, AlinhamentoTexto::taDireita);
        auto& t2 = Texto(issqn, 0, 0, Largura * 0.65, "Base de cálculo ISSQN", f);
        // Places the tax base under the deduction. Both are created at the top of the band and
        // would overlap without the link.
        t2.Segue = &t1;
        auto& v2 =
            Texto(issqn, Largura * 0.35, 0, Largura * 0.65, "", f, AlinhamentoTexto::taDireita);
        v2.Segue = &v1;
        issqn.AntesImprimir = [this, &v1, &v2, impresso](BandaRelatorio&, EstadoBanda& e) {
            const auto& i = cfe().Det[e.Registro].Imposto.ISSQN;
            // Depends on the deduction alone; ImprimeDescAcrescItem has no effect on this band.
            e.Imprimir = Positivo(i.vDeducISSQN);
            v1.Texto = platform::FormatCurr("-,0.00", i.vDeducISSQN);
            v2.Texto = Moeda(i.vBC);
            if (e.Imprimir) *impresso = true;
        };
        auto& vao = s.AdicionarBanda(TipoBanda::btDetalhe, 1);
        vao.AntesImprimir = [this, impresso](BandaRelatorio&, EstadoBanda& e) {
            // Leaves a gap only after an item that printed an adjustment, and never after the last
            // one: with three items, records 0 and 1 may have it and record 2 may not.
            e.Imprimir = *impresso && e.Registro + 1 < cfe().Det.Count();
        };
    }
    Totais();
}

void TFdkSATExtratoBandasFr::Totais() {
    const auto& t = cfe().Total;
    const FonteRel f = Fonte(8);
    // Net adjustment on the items. With 2.00 of surcharges and 5.00 of discounts it is -3.00,
    // negated below so that the mask supplies the sign. Equal amounts cancel out and their line is
    // dropped.
    const Currency difItens = t.ICMSTot.vOutro - t.ICMSTot.vDesc;
    const bool subtotal =
        t.DescAcrEntr.vDescSubtot != Currency() || t.DescAcrEntr.vAcresSubtot != Currency();
    // The gross total is shown only when some adjustment separates it from the final total.
    if (difItens != Currency() || subtotal) Par("Total Bruto de Itens", Moeda(t.ICMSTot.vProd), f);
    if (difItens != Currency())
        Par("Total de descontos / acréscimos sobre item",
            Positivo(difItens) ? platform::FormatCurr("+,0.00", difItens)
                               : platform::FormatCurr("-,0.00", -difItens),
            f);
    if (Positivo(t.DescAcrEntr.vDescSubtot))
        Par("Desconto sobre subtotal", platform::FormatCurr("-,0.00", t.DescAcrEntr.vDescSubtot),
            f);
    if (Positivo(t.DescAcrEntr.vAcresSubtot))
        Par("Acréscimo sobre subtotal", platform::FormatCurr("+,0.00", t.DescAcrEntr.vAcresSubtot),
            f);
    Par("TOTAL R$", Moeda(t.vCFe), Fonte(10, true));
    if (!resumido_) Banda(3).AutoExpandir = false;
}

void TFdkSATExtratoBandasFr::Pagamentos() {
    // The qualifier is required, since this class's method without parameters hides the base one
    // of the same name.
    MontadorExtrato::Pagamentos(cfe(), Fonte(8), true);
}

void TFdkSATExtratoBandasFr::Observacoes() {
    const auto& n = cfe();
    const FonteRel f = Fonte(8);
    if (n.Emit.cRegTrib == dfe::TRegTrib::RTSimplesNacional) Linha(kObsSimplesNacional, f);
    for (const auto& l : ObservacoesFisco(n)) Linha(l, f);

    const auto& en = n.Entrega;
    // The state alone does not count as a delivery address; at least one of the other fields must
    // be filled after trimming. The state is then printed only together with the city, as
    // "city-UF".
    if (!Trim(en.xLgr).empty() || !Trim(en.nro).empty() || !Trim(en.xCpl).empty() ||
        !Trim(en.xBairro).empty() || !Trim(en.xMun).empty()) {
        std::string t = "ENDEREÇO DE ENTREGA: " + en.xLgr;
        if (!en.nro.empty()) t += ", " + en.nro;
        if (!en.xCpl.empty()) t += " " + en.xCpl;
        if (!en.xBairro.empty()) t += " " + en.xBairro;
        if (!en.xMun.empty()) t += " " + en.xMun + "-" + en.UF;
        Separador();
        Linha(t, f);
    }
    const Currency lei = n.Total.vCFeLei12741;
    if (!n.InfAdic.infCpl.empty() || (c_.ImprimeMsgOlhoNoImposto && Positivo(lei))) {
        Separador();
        Linha("OBSERVAÇÕES DO CONTRIBUINTE", Fonte(8, true));
        // Semicolons in the taxpayer's text act as line breaks: "a;b" prints on two lines.
        if (!n.InfAdic.infCpl.empty())
            Linha(dfe::campo::Substituir(n.InfAdic.infCpl, ";", "\n"), f);
        if (Positivo(lei)) {
            auto& b = Banda();
            Texto(b, 0, 0, Largura * 0.7,
                  "Valor aproximado dos Tributos deste Cupom\n(Conforme Lei Fed. 12.741/2012)", f);
            Texto(b, Largura * 0.5, 0, Largura * 0.5, Moeda(lei), Fonte(8, true),
                  AlinhamentoTexto::taDireita);
        }
        // Explains the asterisk in the item column heading, so the summary has no need for it.
        // With the QR code at the side, BlocoChave prints this note instead.
        if (!resumido_ && !c_.ImprimeQRCodeLateral)
            Linha("* Valor Aproximado dos Tributos dos Itens", f);
    }
}

// Joins document and name as "document - name", or gives whichever one exists. A name without a
// document takes precedence over the "not identified" text. The result is empty when both are
// missing and that text is turned off, and BlocoChave then leaves the consumer out.
std::string TFdkSATExtratoBandasFr::TextoConsumidorLateral() const {
    const auto& d = cfe().Dest;
    const std::string doc = Trim(d.CNPJCPF);
    std::string t;
    if (!Trim(d.xNome).empty())
        t = Trim(d.xNome);
    else if (c_.ImprimeCPFNaoInformado && doc.empty())
        t = "CONSUMIDOR NÃO IDENTIFICADO";
    if (!doc.empty())
        t = platform::FormatarCNPJouCPF(doc) + (t.empty() ? std::string() : " - " + t);
    return t;
}

// Used once for a sale and twice for a cancellation: first with the cancelled sale's data, then
// with the cancellation's own. consumidorLateral is true only for the sale's data, so the consumer
// and the app message are not repeated in the second block.
void TFdkSATExtratoBandasFr::BlocoChave(const std::string& chave, int serie, TDateTime emissao,
                                        Currency total, const std::string& documento,
                                        const std::string& assinatura, bool consumidorLateral) {
    const FonteRel f = Fonte(8);
    Separador();
    if (!c_.ImprimeQRCodeLateral) {
        auto& b = Banda();
        // Splits the line a little left of the centre: a width of 280 gives 124, where the
        // right-aligned label ends and the serial number begins.
        const double wt = std::trunc(Largura / 2 - 16);
        Texto(b, 0, 0, wt, "SAT N°: ", Fonte(8, true), AlinhamentoTexto::taDireita);
        Texto(b, wt, 0, Largura - wt, Serie(serie), Fonte(8, true));
        auto& dh = Texto(b, 0, 0, Largura, DataHora(emissao), f, AlinhamentoTexto::taCentro);
        dh.Topo = 12;
    }
    Linha(dfe::FormatarChaveAcesso(chave), Fonte(8, true), AlinhamentoTexto::taCentro);
    CodigosChave(chave);
    // The key and its barcodes are already placed and do not depend on this option. Everything
    // below does, including the texts beside the QR code.
    if (!c_.ImprimeQRCode) return;
    const std::string qr = CalcularConteudoQRCode(chave, emissao, total, documento, assinatura);
    if (!c_.ImprimeQRCodeLateral) {
        QRCodeCentrado(qr);
        return;
    }
    auto& b = Banda();
    // The code is a square of half the width. For 280 it is 140 wide, and the texts start at 142
    // with 138 left.
    const double lado = std::trunc(Largura / 2);
    auto& q = b.Adicionar<CodigoBarras>(0, 0, lado, lado);
    q.Tipo = TipoCodigoBarras::tcQRCode;
    q.Texto = qr;
    const double x = lado + 2, w = Largura - x;
    const MemoRelatorio* ant = nullptr;
    // Same chaining as in the header, here with a distance of 2 between memos, so optional texts
    // can be absent without leaving holes.
    auto empilha = [&](const std::string& t, const FonteRel& fo) {
        auto& m = Texto(b, x, 0, w, t, fo);
        if (ant) m.Segue = ant, m.DistanciaSegue = 2;
        ant = &m;
    };
    if (consumidorLateral) {
        const std::string consumidor = TextoConsumidorLateral();
        if (!consumidor.empty()) empilha("Consumidor\n" + consumidor, f);
    }
    empilha("N° Série SAT " + Serie(serie) + "\n" + DataHora(emissao), f);
    if (consumidorLateral) {
        if (!c_.MsgAppQRCode.empty()) empilha(c_.MsgAppQRCode, Fonte(7));
        // The items' note belongs to the sale's own receipt only.
        if (!resumido_ && c_.LayOut != TFdkSATExtratoLayOut::lCancelamento)
            empilha("* Valor Aproximado dos Tributos dos Itens", Fonte(7));
    }
}

void TFdkSATExtratoBandasFr::Creditos() {
    // With the QR code at the side, the message has already been placed next to it.
    if (!c_.ImprimeQRCodeLateral && !c_.MsgAppQRCode.empty())
        Linha(c_.MsgAppQRCode, Fonte(7), AlinhamentoTexto::taCentro);
    std::string t;
    if (!c_.Sistema.empty()) t = c_.Sistema;
    if (!c_.Site.empty()) t += (t.empty() ? "" : "\n") + c_.Site;
    if (!t.empty()) {
        FonteRel fs = Fonte(7);
        fs.Italico = true;
        Linha(t, fs, AlinhamentoTexto::taDireita);
    }
    // Blank paper at the end of the roll; a negative setting counts as zero.
    Banda(std::max(0, c_.EspacoFinal)).AutoExpandir = false;
}

// Adds the blocks in printing order, since each one appends its bands below the previous. The
// page, the margins and Largura come first because every block measures its texts from that width.
void TFdkSATExtratoBandasFr::Montar() {
    Relatorio.Pagina.Largura = c_.LarguraBobina;
    Relatorio.Pagina.AlturaIlimitada = c_.FormularioContinuo;
    if (!c_.FormularioContinuo) Relatorio.Pagina.Altura = MilimetrosParaPixels(400);
    dfe::TDFeReportBandas::AjustarMargem(Relatorio, c_);
    Relatorio.FontePadrao = Fonte(8);
    // Roll width less both side margins, with a floor of 60: on a 302 roll, margins of 8 pixels
    // each leave 286, while margins adding up to 250 would leave 52 and give 60.
    Largura = std::max(60.0, c_.LarguraBobina - MilimetrosParaPixels(c_.MargemEsquerda) -
                                 MilimetrosParaPixels(c_.MargemDireita));
    const TCFe& n = cfe();
    const bool homologacao = n.ide.tpAmb == dfe::TFdkTipoAmbiente::taHomologacao;
    // Needs both documents: n is the cancelled sale and k the cancellation. The issuer, the
    // consumer and the total come from the sale; the title and the receipt number come from k.
    if (c_.LayOut == TFdkSATExtratoLayOut::lCancelamento) {
        const TCFeCanc& k = *c_.CFeCanc;
        Relatorio.Titulo = TFdkSATExtratoBandas::FormatarTitulo("CFeCan", k.infCFe.ID);
        Cabecalho(homologacao ? "000000" : std::to_string(k.ide.nCFe), homologacao, "CANCELAMENTO");
        Separador();
        Linha("DADOS DO CUPOM FISCAL ELETRÔNICO CANCELADO", Fonte(8, true),
              AlinhamentoTexto::taCentro);
        Consumidor(true);
        Par("TOTAL R$   ", Moeda(n.Total.vCFe), Fonte(9, true));
        BlocoChave(n.infCFe.ID, n.ide.nserieSAT, n.ide.dhEmi, n.Total.vCFe, n.Dest.CNPJCPF,
                   n.ide.assinaturaQRCODE, true);
        Separador();
        Linha("DADOS DO CUPOM FISCAL ELETRÔNICO DE CANCELAMENTO", Fonte(8, true),
              AlinhamentoTexto::taCentro);
        BlocoChave(k.infCFe.ID, k.ide.nserieSAT, k.ide.dhEmi, k.Total.vCFe, k.Dest.CNPJCPF,
                   k.ide.assinaturaQRCODE, false);
        Creditos();
        return;
    }
    resumido_ = c_.LayOut == TFdkSATExtratoLayOut::lResumido;
    Relatorio.Titulo = TFdkSATExtratoBandas::FormatarTitulo("CFe", n.infCFe.ID);
    // Receipts from the test environment show "000000" in place of their number. Otherwise it is
    // padded to six digits, so 42 becomes "000042".
    Cabecalho(homologacao ? "000000" : dfe::campo::PreencherZeros(std::to_string(n.ide.nCFe), 6),
              homologacao, "");
    Consumidor(false);
    Itens();
    Pagamentos();
    Observacoes();
    BlocoChave(n.infCFe.ID, n.ide.nserieSAT, n.ide.dhEmi, n.Total.vCFe, n.Dest.CNPJCPF,
               n.ide.assinaturaQRCODE, true);
    Creditos();
}

}  // namespace

std::string TFdkSATExtratoBandas::FormatarTitulo(const std::string& prefixo,
                                                 const std::string& chave) {
    // The title also serves as the default file name, so the spaces between the key's groups are
    // replaced.
    return prefixo + "-" + dfe::campo::Substituir(dfe::FormatarChaveAcesso(chave), " ", "_");
}

DocumentoPreparado TFdkSATExtratoBandas::Preparar() {
    TFdkSATExtratoBandasFr f(*this);
    f.Montar();
    return f.Relatorio.Preparar();
}

void TFdkSATExtratoBandas::Imprimir() {
    // Drops the stream pointer on every way out, including exceptions. Otherwise a later print to
    // a file would write into the string of an earlier call, which may no longer exist.
    struct LimpaStream {
        TFdkSATExtratoBandas& c;
        ~LimpaStream() { c.EsquecerStream(); }
    } limpa{*this};
    TFdkSATExtratoBandasFr f(*this);
    f.Montar();
    dfe::TDFeReportBandas::AjustarReport(f.Relatorio, *this);
    f.Relatorio.MostrarProgresso = MostraStatus;
    // Without a filter the receipt goes to the printer or the preview, and a stream is not looked
    // at. This is why the stream forms switch Filtro first.
    if (Filtro == TFdkSATExtratoFiltro::fiNenhum) {
        f.Relatorio.MostrarDialogoImpressao = MostraSetup;
        f.ImprimirOuVisualizar(MostraPreview);
        return;
    }
    DocumentoPreparado doc;
    // When no document was prepared, nothing is written and the recorded file name is not updated.
    if (!f.PrepararArquivo(doc)) return;
    ExportacaoPDF filtro = f.FiltroPDF();
    // The stream takes precedence over the file and always receives a PDF.
    if (Stream()) {
        // Spent as it is drawn: a long receipt's items are not held beside its drawings.
        *Stream() = filtro.Gerar(std::move(doc));
        return;
    }
    const bool html = Filtro == TFdkSATExtratoFiltro::fiHTML;
    if (Filtro != TFdkSATExtratoFiltro::fiPDF && !html) return;
    // A name set by the caller wins over the title. If it contains a slash it is used as a path;
    // otherwise the PDF folder goes in front, so "extrato" in "/srv/pdf" becomes
    // "/srv/pdf/extrato".
    std::string nome = NomeDocumento().empty() ? f.Relatorio.Titulo : NomeDocumento();
    if (nome.find('/') == std::string::npos) {
        std::string pasta = GetPathPDF();
        if (!pasta.empty() && pasta.back() != '/') pasta += '/';
        nome = pasta + nome;
    }
    // Replaces whatever follows the last dot in the file name: "extrato.txt" is saved as
    // "extrato.pdf", or "extrato.html" for HTML.
    nome = std::filesystem::path(nome).replace_extension(html ? ".html" : ".pdf").string();
    // Must come before saving, because both formats take the final name from filtro.Arquivo.
    dfe::TDFeReportBandas::AjustarFiltroPDF(filtro, *this, nome);
    if (html)
        platform::report::SalvarHTML(doc, filtro.Arquivo, f.Relatorio.Titulo);
    else
        filtro.Salvar(std::move(doc));
    // Reached only when saving did not throw. HTML files are recorded in the same property.
    SetArquivoPDF(filtro.Arquivo);
}

namespace {
// Filtro is PDF for the call and restored after it, also on failure.
template <class F>
void ComFiltroPDF(TFdkSATExtratoFiltro& filtro, F&& fazer) {
    const TFdkSATExtratoFiltro antes = filtro;
    // Imprimir looks at Filtro before the stream, so with the default fiNenhum it would print and
    // leave the string untouched.
    filtro = TFdkSATExtratoFiltro::fiPDF;
    try {
        fazer();
    } catch (...) {
        filtro = antes;
        throw;
    }
    filtro = antes;
}
}  // namespace

void TFdkSATExtratoBandas::ImprimirExtrato(std::string& AStream, TCFe* ACFe) {
    // The base form stores the stream and selects the sale and the layout without rendering, so
    // the receipt is drawn just once, by the Imprimir below.
    TFdkSATExtratoReportClass::ImprimirExtrato(AStream, ACFe);
    ComFiltroPDF(Filtro, [&] { Imprimir(); });
}

void TFdkSATExtratoBandas::ImprimirExtratoResumido(std::string& AStream, TCFe* ACFe) {
    TFdkSATExtratoReportClass::ImprimirExtratoResumido(AStream, ACFe);
    ComFiltroPDF(Filtro, [&] { Imprimir(); });
}

void TFdkSATExtratoBandas::ImprimirExtratoCancelamento(std::string& AStream, TCFe* ACFe,
                                                       TCFeCanc* ACFeCanc) {
    // Either document may be null and is then taken from the SAT component, independently of the
    // other.
    TFdkSATExtratoReportClass::ImprimirExtratoCancelamento(AStream, ACFe, ACFeCanc);
    ComFiltroPDF(Filtro, [&] { Imprimir(); });
}

}  // namespace sat
