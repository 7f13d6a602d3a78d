/*
 * Builds the printed receipt of a consumer invoice as a band report and sends it to the printer, a
 * preview or a PDF file. The printing entry points select the document through AtribuirNFe, which
 * leaves it in FpNFe, and pass the cancelled, summary and output choices to ImprimirInterno. A
 * form object then lives for one run: Montar fixes the page and the usable width, and the sections
 * add their bands in print order. Item and payment texts are filled by callbacks while
 * Relatorio.Preparar runs, so the form, the component and the document must stay alive until it
 * returns. The consultation address and the QR code come from the document when it has them,
 * otherwise from the linked component.
 */
#include "nfe/printouts/nfce/fdk_nfe_danfce_bandas.h"

#include <algorithm>
#include <cmath>

#include "dfe/campo_util.h"
#include "dfe/chave_acesso.h"
#include "dfe/dfe_report_bandas.h"
#include "nfe/printouts/danfe/textos_danfe.h"
#include "platform/ui/impressao.h"
#include "platform/util/cnpj_cpf.h"
#include "platform/util/formatos.h"

namespace printouts {

using namespace platform::report;
using dfe::campo::PreencherZeros;
using dfe::campo::Trim;
using FonteRel = platform::report::TFonte;

namespace {

const char* const kFamiliaNormal = "Saira ExtraCondensed Medium";
const char* const kFamiliaNegrito = "Saira ExtraCondensed ExtraBold";
const char* const kCredito = "Tovrin - Documentos Fiscais Eletrônicos";
// Factor applied to the font sizes below, which are given in pixels: 9 becomes 6.75.
constexpr double kPx = 0.75;

// The receipt form: one run, one document.
class TFdkNFeDANFCeBandasFr {
  public:
    // Keeps references to the component and the document, not copies; both must outlive the form.
    TFdkNFeDANFCeBandasFr(TFdkNFeDANFCeBandas& c, const nfe::TNFe& n, bool cancelado, bool resumido)
        : c_(c), n_(n), cancelado_(cancelado), resumido_(resumido) {}

    RelatorioBandas Relatorio;

    void Montar();

  private:
    FonteRel Fonte(double px, bool negrito, TTipoFonte tipo) const {
        FonteRel f;
        f.Nome = "Arial";
        f.Tamanho = px * kPx;
        f.Negrito = negrito;
        if (tipo == TTipoFonte::tfNormal) f.Nome = kFamiliaNormal;
        // This family is already heavy, so the bold flag is cleared even when the caller asked for
        // bold.
        if (tipo == TTipoFonte::tfNegrito) f.Nome = kFamiliaNegrito, f.Negrito = false;
        return f;
    }
    // A sub-report of one record holding one band that grows with its texts.
    BandaRelatorio& Banda(double altura = 1) {
        // With no Registro callback set, the sub-detail prints its band once. Sections that repeat
        // per item or payment create their own sub-detail instead of calling this.
        auto& s = Relatorio.AdicionarSubDetalhe();
        auto& b = s.AdicionarBanda(TipoBanda::btDetalhe, altura);
        b.AutoExpandir = true;
        return b;
    }
    MemoRelatorio& Texto(BandaRelatorio& b, double x, double y, double largura,
                         const std::string& texto, const FonteRel& fonte,
                         AlinhamentoTexto al = AlinhamentoTexto::taEsquerda) {
        // The height of 1 is only a starting value; AutoExpandir lets the memo grow to its wrapped
        // text, and the band grows with it.
        auto& m = b.Adicionar<MemoRelatorio>(x, y, largura, 1);
        m.Texto = texto;
        m.Fonte = fonte;
        m.Alinhamento = al;
        m.AutoExpandir = true;
        return m;
    }
    // A line of its own band.
    MemoRelatorio& Linha(const std::string& texto, const FonteRel& fonte,
                         AlinhamentoTexto al = AlinhamentoTexto::taEsquerda) {
        return Texto(Banda(), 0, 0, largura_, texto, fonte, al);
    }
    // A title at the left and a value at the right on one line.
    void Par(const std::string& titulo, const std::string& valor, const FonteRel& fonte) {
        auto& b = Banda();
        double wv = 0, hv = 0;
        medidor_.Medir(valor, fonte, wv, hv);
        // The value gets its measured width plus 2, but at most 60% of the line, so the title
        // keeps some room. With a width of 272 and a value measuring 50, the value takes 52 from x
        // = 220 and the title the first 218.
        wv = std::min(largura_ * 0.6, wv + 2);
        Texto(b, 0, 0, largura_ - wv - 2, titulo, fonte);
        Texto(b, largura_ - wv, 0, wv, valor, fonte, AlinhamentoTexto::taDireita);
    }
    void Separador() {
        auto& b = Banda(5);
        // Growth is turned off so that the rule keeps its fixed 5 of height.
        b.AutoExpandir = false;
        auto& l = b.Adicionar<LinhaRelatorio>(0, 2, largura_, 1);
        l.Pontilhada = true;
    }

    void Cabecalho();
    void Itens();
    void Totais();
    void Chave();
    void QRCode();
    void Rodape();
    std::string TextoQRCode() const;
    // A blank protocol number is what the sections take as not yet authorised; it controls the
    // contingency notices, the copy line and the authorisation lines.
    bool SemProtocolo() const { return Trim(n_.procNFe.nProt).empty(); }

    TFdkNFeDANFCeBandas& c_;
    const nfe::TNFe& n_;
    bool cancelado_, resumido_;
    // Usable width between the margins. Montar replaces this initial value before any section
    // runs, and the sections compute their columns from it.
    double largura_ = 272;
    Medidor medidor_;
};

void TFdkNFeDANFCeBandasFr::Cabecalho() {
    const auto& e = n_.Emit;
    const auto& en = e.EnderEmit;
    const FonteRel f = Fonte(9, false, c_.TipoFonteCabecalho);
    FonteRel fn = f;
    // Emphasis comes from the bold flag unless the chosen family is already the heavy one.
    fn.Negrito = c_.TipoFonteCabecalho != TTipoFonte::tfNegrito;
    // Blank parts are left out together with their separators, so a missing number or district
    // leaves no stray comma or dash.
    std::string endereco = Trim(en.xLgr);
    if (!Trim(en.nro).empty()) endereco += ", " + Trim(en.nro);
    if (!Trim(en.xCpl).empty()) endereco += " " + Trim(en.xCpl);
    if (!Trim(en.xBairro).empty()) endereco += " " + Trim(en.xBairro);
    if (!Trim(en.xMun).empty()) endereco += " - " + Trim(en.xMun);
    if (!Trim(en.UF).empty()) endereco += " - " + Trim(en.UF);
    if (en.CEP > 0) endereco += " " + FormatarCEP(en.CEP);
    if (!Trim(en.fone).empty()) endereco += " Fone: " + FormatarFone(en.fone);
    if (!Trim(e.IE).empty()) endereco += " I.E.: " + e.IE;

    auto& b = Banda();
    ImagemRelatorio logo;
    // A logo that fails to load, or loads empty, counts as no logo, and the texts then use the
    // whole width.
    const bool temLogo = dfe::TDFeReportBandas::CarregarLogo(logo, c_.Logo) && !logo.Vazia();
    double x = 0, y = 0, w = largura_;
    AlinhamentoTexto al = AlinhamentoTexto::taCentro;
    if (temLogo) {
        double lw = c_.TamanhoLogoWidth, lh = c_.TamanhoLogoHeight;
        if (c_.ExpandeLogoMarca) lw = logo.LarguraOriginal(), lh = logo.AlturaOriginal();
        // A logo wider than the roll is cut down to the usable width, which also keeps the
        // centring offset below from going negative.
        lw = std::min(lw, largura_);
        auto& img = b.Adicionar<ImagemRelatorio>(0, 0, lw, lh);
        // The assignment replaces the whole object just added, position and size included, so the
        // geometry has to be set after it.
        img = logo;
        img.Largura = lw, img.Altura = lh, img.Topo = 0;
        img.Proporcional = true;
        if (c_.ImprimeLogoLateral) {
            img.Esquerda = 0;
            // The texts go beside the logo: with a logo 77 wide on a line of 272 they start at 81
            // and have 191 left.
            x = lw + 4, w = largura_ - x, al = AlinhamentoTexto::taEsquerda;
        } else {
            img.Esquerda = (largura_ - lw) / 2;
            // The logo sits centred on top, and the first text starts 2 below it.
            y = lh + 2;
        }
    }
    const MemoRelatorio* ultimo = nullptr;
    // Stacks texts of unknown height by making each memo follow the one before it. Only the first
    // uses y; the others get Topo 0 and are placed through Segue. The stored pointer relies on
    // memos staying at their address while more are added to the band.
    auto empilha = [&](const std::string& t, const FonteRel& fo) {
        auto& m = Texto(b, x, y, w, t, fo, al);
        if (ultimo) m.Segue = ultimo, m.Topo = 0;
        ultimo = &m;
    };
    if (c_.ImprimeNomeFantasia && !Trim(e.xFant).empty()) empilha(e.xFant, fn);
    empilha("CNPJ: " + platform::FormatarCNPJ(e.CNPJCPF) + " " + e.xNome, fn);
    empilha(endereco, f);

    auto& t = Linha("DOCUMENTO AUXILIAR DA NOTA FISCAL DE CONSUMIDOR ELETRÔNICA",
                    Fonte(9, false, TTipoFonte::tfNegrito), AlinhamentoTexto::taCentro);
    t.Topo = 3;

    const bool homologacao = n_.Ide.tpAmb == dfe::TFdkTipoAmbiente::taHomologacao;
    // Once a protocol number is present the notice disappears, even though the emission type still
    // says contingency.
    const bool contingencia = n_.Ide.tpEmis != dfe::TFdkTipoEmissao::teNormal && SemProtocolo();
    if (homologacao || contingencia) {
        std::string m;
        if (homologacao) m = "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO\nSEM VALOR FISCAL";
        // Both notices can apply; the line break goes in only when the homologation text is
        // already there.
        if (contingencia)
            m += std::string(m.empty() ? "" : "\n") +
                 "EMITIDA EM CONTINGÊNCIA\nPendente de Autorização";
        auto& mm = Linha(m, Fonte(10, true, TTipoFonte::tfPadrao), AlinhamentoTexto::taCentro);
        mm.Transparente = false;
        mm.CorFundo = 0xD0D0D0;
    }
    // The column titles go with the item lines, so a summary receipt drops both.
    if (!resumido_) {
        Separador();
        auto& b2 = Banda();
        const FonteRel fl = Fonte(8, true, c_.TipoFonteItens);
        Texto(b2, 0, 0, largura_ / 2, "Código  Descrição  ", fl);
        Texto(b2, largura_ / 2, 0, largura_ / 2, "Qtd.  Un.  Vl Unit.  Vl Total", fl,
              AlinhamentoTexto::taDireita);
    }
}

void TFdkNFeDANFCeBandasFr::Itens() {
    if (resumido_) return;
    auto& s = Relatorio.AdicionarSubDetalhe();
    // Tells the report whether record i exists. A document with no items yields no item bands.
    s.Registro = [this](int i) { return i < n_.Det.Count(); };
    const FonteRel f = Fonte(8, false, c_.TipoFonteItens);
    // The surcharge lines use plain Arial with the default font, and the heavy family as soon as
    // another item font is chosen.
    const FonteRel fb = c_.TipoFonteItens == TTipoFonte::tfPadrao
                            ? Fonte(8, false, TTipoFonte::tfPadrao)
                            : Fonte(8, false, TTipoFonte::tfNegrito);
    const bool umaLinha = c_.ImprimeEmUmaLinha();

    auto& linha = s.AdicionarBanda(TipoBanda::btDetalhe, 1);
    linha.AutoExpandir = true;
    auto& esq = linha.Adicionar<MemoRelatorio>(0, 0, largura_, 1);
    esq.Fonte = f;
    esq.AutoExpandir = true;
    auto& dir = linha.Adicionar<MemoRelatorio>(0, 0, largura_, 1);
    dir.Fonte = f;
    dir.AutoExpandir = true;
    dir.Alinhamento = AlinhamentoTexto::taDireita;
    const double lh = medidor_.AlturaLinha(f);
    // Runs before the band prints for each item and rewrites the same two memos. The lambda holds
    // references to them and to this form, so it is valid only while the form exists; lh is copied
    // because it is a local.
    linha.AntesImprimir = [this, &esq, &dir, umaLinha, lh](BandaRelatorio&, EstadoBanda& e) {
        const auto& p = n_.Det[e.Registro].Prod;
        esq.Texto = c_.ManterCodigo(p.cEAN, p.cProd) + " " + Trim(p.xProd) + " ";
        dir.Texto = "  " + c_.FormatarQuantidade(p.qCom.ParaDouble(), false) + " " + Trim(p.uCom) +
                    " X " + c_.FormatarValorUnitario(p.vUnCom) + " " + TextoMoeda(p.vProd);
        if (umaLinha) {
            // Values at the right of the description's last line.
            double wd = 0, hd = 0;
            medidor_.Medir(dir.Texto, dir.Fonte, wd, hd);
            // The description gets what the values leave free, but at least 40. Values measuring
            // 120 on a line of 272 leave 150.
            esq.Largura = std::max(40.0, largura_ - wd - 2);
            const double h = medidor_.AlturaQuebrada(esq.Texto, esq.Fonte, esq.Largura, true);
            // Sized here so that its growth pushes nothing down.
            esq.AutoExpandir = false;
            esq.Altura = h;
            dir.Topo = std::max(0.0, h - lh);
            dir.Segue = nullptr;
        } else {
            // Description on its line, the values right-aligned below it.
            esq.Largura = largura_;
            esq.AutoExpandir = true;
            esq.Altura = 1;
            // Following the description puts the values under it however many lines it wraps to.
            dir.Segue = &esq;
            dir.DistanciaSegue = 0;
        }
    };

    auto& desconto = s.AdicionarBanda(TipoBanda::btDetalhe, 1);
    desconto.AutoExpandir = true;
    auto& dt = Texto(desconto, 0, 0, largura_ / 2, "Desconto", f);
    auto& dv = Texto(desconto, largura_ / 2, 0, largura_ / 2, "", f, AlinhamentoTexto::taDireita);
    auto& lt = Texto(desconto, 0, 0, largura_ / 2, "Valor Líquido", f);
    // The net line follows the discount line on both sides, title under title and value under
    // value.
    lt.Segue = &dt;
    auto& lv = Texto(desconto, largura_ / 2, 0, largura_ / 2, "", f, AlinhamentoTexto::taDireita);
    lv.Segue = &dv;
    desconto.AntesImprimir = [this, &dv, &lt, &lv](BandaRelatorio&, EstadoBanda& e) {
        const auto& p = n_.Det[e.Registro].Prod;
        // Freight, insurance and other charges are summed into one surcharge, here and in the next
        // band.
        const platform::Currency outros = p.vFrete + p.vSeg + p.vOutro;
        e.Imprimir = c_.ImprimeDescAcrescItem &&
                     (p.vDesc > platform::Currency() || outros > platform::Currency());
        dv.Texto = platform::FormatCurr("-,0.00", p.vDesc);
        const bool liquido = outros <= platform::Currency();
        // The net value appears once per item: here when there is no surcharge, otherwise in the
        // surcharge band. For 100.00 less 10.00 this band shows 90,00; with 5.00 of freight it
        // shows only the discount.
        lt.Visivel = lv.Visivel = liquido;
        lv.Texto = TextoMoeda(p.vProd - p.vDesc);
    };

    auto& acrescimo = s.AdicionarBanda(TipoBanda::btDetalhe, 1);
    acrescimo.AutoExpandir = true;
    auto& at = Texto(acrescimo, 0, 0, largura_ / 2, "Acréscimo", fb);
    auto& av = Texto(acrescimo, largura_ / 2, 0, largura_ / 2, "", fb, AlinhamentoTexto::taDireita);
    auto& alt = Texto(acrescimo, 0, 0, largura_ / 2, "Valor Líquido", fb);
    alt.Segue = &at;
    auto& alv =
        Texto(acrescimo, largura_ / 2, 0, largura_ / 2, "", fb, AlinhamentoTexto::taDireita);
    alv.Segue = &av;
    acrescimo.AntesImprimir = [this, &av, &alv](BandaRelatorio&, EstadoBanda& e) {
        const auto& p = n_.Det[e.Registro].Prod;
        const platform::Currency outros = p.vFrete + p.vSeg + p.vOutro;
        e.Imprimir = c_.ImprimeDescAcrescItem && outros > platform::Currency();
        av.Texto = platform::FormatCurr("+,0.00", outros);
        // Net of both adjustments: a product of 100.00 with 10.00 off and 5.00 of freight gives
        // 95,00.
        alv.Texto = TextoMoeda(outros + p.vProd - p.vDesc);
    };
    // A summary band prints after the last item, leaving a gap of 2 before the totals.
    auto& vao = s.AdicionarBanda(TipoBanda::btSumario, 2);
    (void)vao;
}

void TFdkNFeDANFCeBandasFr::Totais() {
    const auto& t = n_.Total.ICMSTot;
    Separador();
    const FonteRel ft = Fonte(13, true, c_.TipoFonteTotalizador);
    const FonteRel f = Fonte(9, false, c_.TipoFonteTotalizador);
    // This counts item records, not the sum of their quantities: one item with a quantity of 12
    // counts as 1.
    Par("QTD. TOTAL DE ITENS", PreencherZeros(std::to_string(n_.Det.Count()), 3), f);
    // Gross value, products plus services, before surcharges and discounts.
    Par("VALOR TOTAL R$", TextoMoeda(t.vProd + n_.Total.ISSQNtot.vServ), ft);
    const platform::Currency acrescimos = t.vFrete + t.vSeg + t.vOutro;
    if (acrescimos > platform::Currency()) Par("Acréscimos R$", "+" + TextoMoeda(acrescimos), f);
    if (t.vDesc > platform::Currency()) Par("Descontos R$", "-" + TextoMoeda(t.vDesc), f);
    // Without surcharge or discount the amount to pay is not repeated. When shown, it is the
    // document's own vNF, not a sum made here.
    if (acrescimos > platform::Currency() || t.vDesc > platform::Currency())
        Par("VALOR A PAGAR R$", TextoMoeda(t.vNF), ft);

    const FonteRel fp = Fonte(9, false, c_.TipoFonteFormaPagamento);
    FonteRel fpb = fp;
    fpb.Negrito = c_.TipoFonteFormaPagamento != TTipoFonte::tfNegrito;
    Par("FORMA DE PAGAMENTO", "Valor Pago", fpb);
    auto& s = Relatorio.AdicionarSubDetalhe();
    // One line per payment record. The callback below reads the document again for each, using the
    // record index.
    s.Registro = [this](int i) { return i < n_.pag.Count(); };
    auto& b = s.AdicionarBanda(TipoBanda::btDetalhe, 1);
    b.AutoExpandir = true;
    auto& d = Texto(b, 0, 0, largura_ * 0.7, "", fp);
    auto& v = Texto(b, largura_ * 0.5, 0, largura_ * 0.5, "", fp, AlinhamentoTexto::taDireita);
    b.AntesImprimir = [this, &d, &v](BandaRelatorio&, EstadoBanda& e) {
        const auto& p = n_.pag[e.Registro];
        d.Texto = c_.ManterDescricaoPagamentos(p);
        v.Texto = TextoMoeda(p.vPag);
    };
    // The change stored in the document wins; the component's value serves only when that one is
    // zero.
    const platform::Currency troco =
        n_.pag.vTroco != platform::Currency() ? n_.pag.vTroco : c_.vTroco;
    if (troco > platform::Currency()) Par("Troco R$", TextoMoeda(troco), fp);
}

void TFdkNFeDANFCeBandasFr::Chave() {
    Separador();
    const FonteRel f = Fonte(9, true, c_.TipoFonteChaveAcesso);
    Linha("Consulte pela Chave de Acesso em", f, AlinhamentoTexto::taCentro);
    std::string url = n_.infNFeSupl.urlChave;
    // Documents may arrive without their supplement. The component then computes the address; with
    // no component linked, the line stays blank.
    if (Trim(url).empty() && c_.FdkNFe()) url = c_.FdkNFe()->GetURLConsultaNFCe(n_);
    auto& u = Linha(url, Fonte(8, false, c_.TipoFonteChaveAcesso), AlinhamentoTexto::taCentro);
    u.Largura = largura_;
    dfe::TDFeReportBandas::DiminuirFonteSeNecessario(u, 5);
    // A normal emission with status 0 has had no answer yet, so the notice takes the place of the
    // key. Contingency receipts get their key even before authorisation.
    if (n_.Ide.tpEmis == dfe::TFdkTipoEmissao::teNormal && n_.procNFe.cStat == 0) {
        auto& k = Linha("NFC-E NÃO ENVIADA PARA SEFAZ", Fonte(9, true, TTipoFonte::tfPadrao),
                        AlinhamentoTexto::taCentro);
        k.Fonte.Cor = 0xFF0000;
    } else {
        Linha(ChaveFormatada(n_), Fonte(8, false, c_.TipoFonteChaveAcesso),
              AlinhamentoTexto::taCentro);
    }
    // Either the call or the component's own flag marks the receipt as cancelled, so an ordinary
    // print can carry the mark too.
    if (cancelado_ || c_.NFeCancelada)
        Linha("NFC-e CANCELADA", Fonte(12, false, TTipoFonte::tfNegrito),
              AlinhamentoTexto::taCentro);
    Banda(2).AutoExpandir = false;
}

std::string TFdkNFeDANFCeBandasFr::TextoQRCode() const {
    // A code already stored in the document is printed as it stands, which keeps the paper equal
    // to the signed document. Only a blank one is computed.
    if (!Trim(n_.infNFeSupl.qrCode).empty()) return Trim(n_.infNFeSupl.qrCode);
    // The component may throw when it cannot make the code, for example without a CSC, and that
    // stops the whole printout. With no component the result is empty and no symbol is printed.
    return c_.FdkNFe() ? c_.FdkNFe()->GetURLQRCode(n_) : "";
}

void TFdkNFeDANFCeBandasFr::QRCode() {
    const FonteRel f = Fonte(8, false, c_.TipoFonteDadosConsumidor);
    FonteRel fb = f;
    fb.Negrito = c_.TipoFonteDadosConsumidor != TTipoFonte::tfNegrito;
    const auto& d = n_.Dest;
    std::string consumidor;
    bool identificado = true;
    // The length test below expects bare digits: a CPF has 11 and a CNPJ 14, so anything under 12
    // is shown as a CPF. A foreign id takes precedence over both.
    const std::string doc = Trim(d.CNPJCPF);
    if (!Trim(d.idEstrangeiro).empty())
        consumidor = "CONSUMIDOR Id. Estrangeiro: " + d.idEstrangeiro;
    else if (!doc.empty() && doc.size() < 12)
        consumidor = "CONSUMIDOR CPF: " + platform::FormatarCPF(doc);
    else if (!doc.empty())
        consumidor = "CONSUMIDOR CNPJ: " + platform::FormatarCNPJ(doc);
    else
        consumidor = "CONSUMIDOR NÃO IDENTIFICADO", identificado = false;
    // Texts are collected first because their position and alignment depend on where the code
    // goes, which is decided further down.
    std::vector<std::pair<std::string, FonteRel>> linhas{{consumidor, fb}};
    // The name is printed only after some form of identification; an unidentified consumer gets no
    // name line even if one is filled in.
    if (identificado && !Trim(d.xNome).empty()) linhas.push_back({d.xNome, f});
    std::string numero = "NFC-e nº " + PreencherZeros(std::to_string(n_.Ide.nNF), 9) + " " +
                         "Série " + PreencherZeros(std::to_string(n_.Ide.serie), 3) + " \n" +
                         TextoDataHora(n_.Ide.dEmi);
    // The copy is named only while there is no protocol; an authorised receipt does not tell the
    // two copies apart.
    if (SemProtocolo())
        numero += std::string("\n Via ") + (c_.ViaConsumidor ? "Consumidor" : "Empresa");
    linhas.push_back({numero, fb});
    if (!SemProtocolo()) {
        linhas.push_back({"Protocolo de Autorização: " + n_.procNFe.nProt, f});
        // A zero timestamp means no receipt date, so the line is omitted instead of printing a
        // meaningless date.
        if (n_.procNFe.dhRecbto > 0)
            linhas.push_back({"Data de Autorização: " + TextoDataHora(n_.procNFe.dhRecbto), f});
    }
    const std::string qr = TextoQRCode();
    // Beside the code the texts lose 114 of width, so a line narrower than 200 falls back to the
    // stacked layout even when the side layout is asked for.
    const bool lateral = c_.ImprimeQRCodeLateral && largura_ >= 200;
    auto& b = Banda();
    double tx = 0, tw = largura_, ty = 0;
    if (lateral) {
        if (!qr.empty()) {
            auto& q = b.Adicionar<CodigoBarras>(0, 3, 110, 110);
            q.Tipo = TipoCodigoBarras::tcQRCode;
            q.Texto = qr;
        }
        // The texts keep this column even when there is no code. On a line of 272 they get 158.
        tx = 114, tw = largura_ - 114;
        // Makes room for the code, which ends at 113; the band still grows if the texts run
        // longer.
        b.Altura = 116;
    } else if (!qr.empty()) {
        // Narrow rolls: the code centred, the lines under it.
        const double lado = std::min(largura_ - 4, 130.0);
        auto& q = b.Adicionar<CodigoBarras>((largura_ - lado) / 2, 2, lado, lado);
        q.Tipo = TipoCodigoBarras::tcQRCode;
        q.Texto = qr;
        ty = lado + 4;
    }
    const MemoRelatorio* anterior = nullptr;
    for (auto& [texto, fonte] : linhas) {
        auto& m = Texto(b, tx, ty, tw, texto, fonte,
                        lateral ? AlinhamentoTexto::taEsquerda : AlinhamentoTexto::taCentro);
        // From the second text on, each follows the one before it with a gap of 1, since the
        // wrapped heights are not known yet.
        if (anterior) m.Segue = anterior, m.DistanciaSegue = 1;
        anterior = &m;
    }
}

void TFdkNFeDANFCeBandasFr::Rodape() {
    const FonteRel f = Fonte(8, false, c_.TipoFonteObs);
    std::string fisco;
    if (n_.Ide.tpAmb == dfe::TFdkTipoAmbiente::taHomologacao)
        fisco = "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO\nSEM VALOR FISCAL";
    // The authority's message is added under the homologation notice, or stands alone when there
    // is none.
    if (!Trim(n_.procNFe.xMsg).empty())
        fisco += std::string(fisco.empty() ? "" : "\n") + n_.procNFe.xMsg;
    if (!fisco.empty()) Linha(fisco, f, AlinhamentoTexto::taCentro);
    if (n_.Ide.tpEmis != dfe::TFdkTipoEmissao::teNormal && SemProtocolo())
        Linha("EMITIDA EM CONTINGÊNCIA\nPendente de Autorização", f, AlinhamentoTexto::taCentro);

    std::string obs;
    for (int i = 0; i < n_.InfAdic.obsCont.Count(); ++i) {
        const auto& o = n_.InfAdic.obsCont[i];
        obs += (obs.empty() ? "" : "\n") + o.xCampo + ": " + o.xTexto;
    }
    if (!n_.InfAdic.infCpl.empty()) obs += (obs.empty() ? "" : "\n") + n_.InfAdic.infCpl;
    // A semicolon acts as a line break in the observations, so "A;B" prints on two lines. The
    // replacement runs on the joined text and therefore covers the named fields as well as the
    // free text.
    obs = dfe::campo::Substituir(obs, ";", "\n");
    if (!obs.empty()) {
        Separador();
        Linha(QuebrasNormalizadas(obs), f);
    }

    std::string tributos;
    const platform::Currency soma = c_.vTribFed + c_.vTribEst + c_.vTribMun;
    // The breakdown uses the component's three amounts: 1.00 federal, 2.00 state and 0 municipal
    // print a total of 3,00. If they add up to nothing, the branch below still prints the
    // document's total, provided it is positive.
    if (c_.ImprimeTributos == TfisTributos::trbSeparadamente && soma > platform::Currency()) {
        tributos = "Tributos Incidentes Lei Federal 12.741/12 - Total R$ " + TextoMoeda(soma) +
                   " Federal R$ " + TextoMoeda(c_.vTribFed) + " Estadual R$ " +
                   TextoMoeda(c_.vTribEst) + " Municipal R$ " + TextoMoeda(c_.vTribMun);
    } else if (c_.ImprimeTributos != TfisTributos::trbNenhum &&
               n_.Total.ICMSTot.vTotTrib > platform::Currency()) {
        tributos = "Tributos Totais Incidentes(Lei Federal 12.741/12): R$ " +
                   TextoMoeda(n_.Total.ICMSTot.vTotTrib);
    }
    if (!tributos.empty()) Linha(tributos, f, AlinhamentoTexto::taCentro);
    FonteRel fs = Fonte(7, false, TTipoFonte::tfPadrao);
    fs.Italico = true;
    Linha(!c_.Sistema.empty() ? c_.Sistema : kCredito, fs, AlinhamentoTexto::taDireita);
    // Blank paper after the last line; a negative setting counts as 0, and the band is kept from
    // growing or shrinking to its empty content.
    auto& fim = Banda(std::max(0, c_.EspacoFinal));
    fim.AutoExpandir = false;
}

void TFdkNFeDANFCeBandasFr::Montar() {
    Relatorio.Pagina.Largura = c_.LarguraBobina;
    // The roll has no fixed page length, so the receipt is laid out as one page as long as its
    // content.
    Relatorio.Pagina.AlturaIlimitada = true;
    dfe::TDFeReportBandas::AjustarMargem(Relatorio, c_);
    Relatorio.FontePadrao.Nome = "Arial";
    Relatorio.FontePadrao.Tamanho = 9 * kPx;
    // Must come before the sections, which all size their bands from it. The margins are in
    // millimetres and the roll in pixels: a roll of 302 with 15 pixels on each side leaves 272.
    // The floor of 60 keeps widths positive when the margins eat up the roll.
    largura_ = std::max(60.0, c_.LarguraBobina - MilimetrosParaPixels(c_.MargemEsquerda) -
                                  MilimetrosParaPixels(c_.MargemDireita));
    // The call order is the print order, because each section appends its bands to the same
    // report.
    Cabecalho();
    Itens();
    Totais();
    Chave();
    QRCode();
    Rodape();
}

}  // namespace

// Works on the document passed in and leaves FpNFe alone. Turning ImprimeItens off forces the
// summary layout, here as in ImprimirInterno. The form is local, so the layout has to be finished
// before returning.
DocumentoPreparado TFdkNFeDANFCeBandas::Preparar(const nfe::TNFe& ANFe, bool cancelado,
                                                 bool resumido) {
    TFdkNFeDANFCeBandasFr f(*this, ANFe, cancelado, resumido || !ImprimeItens);
    f.Montar();
    return f.Relatorio.Preparar();
}

// Stores a plain pointer without taking ownership; it remains set after printing, so the caller's
// document must live as long as FpNFe is used. Given a document, no component is needed for this
// step. Without one, the first loaded document is taken, and the two checks throw before FpNFe
// changes.
void TFdkNFeDANFCeBandas::AtribuirNFe(const nfe::TNFe* NFE) {
    if (NFE) {
        FpNFe = NFE;
        return;
    }
    if (!FdkNFe()) throw EFdkNFeException("Componente FdkNFe não atribuído");
    if (FdkNFe()->QuantidadeNotas() == 0)
        throw EFdkNFeException("Nenhuma NFC-e carregada no componente FdkNFe");
    FpNFe = &FdkNFe()->Nota(0);
}

// Requires AtribuirNFe to have run, since FpNFe is dereferenced without a check. It titles the
// report, lays it out once and sends that same layout to one destination: PDF when asked for, else
// the preview if enabled, else the printer.
void TFdkNFeDANFCeBandas::ImprimirInterno(bool cancelado, bool resumido, SaidaDANFCe saida) {
    const nfe::TNFe& n = *FpNFe;
    TFdkNFeDANFCeBandasFr f(*this, n, cancelado, resumido || !ImprimeItens);
    std::string titulo = NomeDocumento();
    // The default title carries an extension that is cut off again for the PDF: key plus
    // "-nfceCancel.xml" becomes key plus "-nfceCancel.pdf".
    if (titulo.empty()) titulo = ChaveDigitos(n) + "-nfce" + (cancelado ? "Cancel" : "") + ".xml";
    f.Relatorio.Titulo = titulo;
    dfe::TDFeReportBandas::AjustarReport(f.Relatorio, *this);
    // The receipt asks where to print only when it has neither preview nor printer.
    f.Relatorio.MostrarDialogoImpressao = !MostraPreview && Impressora.empty();
    f.Montar();
    DocumentoPreparado doc = f.Relatorio.Preparar();
    // A PDF request goes on to the export even with the preview enabled; MostraPreview matters
    // only for the other output.
    if (saida != SaidaDANFCe::PDF && !MostraPreview) {
        platform::ui::ImprimirRelatorio(doc, f.Relatorio);
        return;
    }
    // The PDF: the job title with ".pdf" in the PDF folder.
    std::string nome = titulo;
    const auto ponto = nome.find_last_of('.');
    const auto barra = nome.find_last_of('/');
    // A dot counts as an extension only after the last slash: "nota.xml" becomes "nota", while
    // "lote.1/nota" is left whole.
    if (ponto != std::string::npos && (barra == std::string::npos || ponto > barra))
        nome.erase(ponto);
    std::string pasta = GetPathPDF();
    // An empty folder gets no slash, which would otherwise turn the relative name into one at the
    // file system root.
    if (!pasta.empty() && pasta.back() != '/') pasta += '/';
    const std::string arquivo = pasta + nome + ".pdf";
    ExportacaoPDF filtro;
    filtro.Arquivo = arquivo;
    filtro.Info.Titulo = titulo;
    filtro.Info.Criador = "Tovrin - DANFC-e";
    if (saida == SaidaDANFCe::PDF) {
        dfe::TDFeReportBandas::AjustarFiltroPDF(filtro, *this, arquivo);
        filtro.MostrarProgresso = MostraStatus;
        filtro.Salvar(doc);
        // Recorded from the filter, after saving: if Salvar throws, ArquivoPDF keeps its previous
        // value.
        SetArquivoPDF(filtro.Arquivo);
        return;
    }
    // Saving from the preview writes what the PDF export would.
    platform::ui::Preview preview{"DANFC-e", filtro};
    platform::ui::ImprimirRelatorio(doc, f.Relatorio, &preview);
}

void TFdkNFeDANFCeBandas::ImprimirDANFE(const nfe::TNFe* NFE) {
    AtribuirNFe(NFE);
    ImprimirInterno(false, false, SaidaDANFCe::Nenhuma);
}

void TFdkNFeDANFCeBandas::ImprimirDANFECancelado(const nfe::TNFe* NFE) {
    AtribuirNFe(NFE);
    // A cancelled receipt is printed in summary form, without item lines, whatever ImprimeItens
    // says.
    ImprimirInterno(true, true, SaidaDANFCe::Nenhuma);
}

void TFdkNFeDANFCeBandas::ImprimirDANFEResumido(const nfe::TNFe* NFE) {
    AtribuirNFe(NFE);
    ImprimirInterno(false, true, SaidaDANFCe::Nenhuma);
}

void TFdkNFeDANFCeBandas::ImprimirDANFEPDF(const nfe::TNFe* NFE) {
    AtribuirNFe(NFE);
    ImprimirInterno(false, false, SaidaDANFCe::PDF);
}

void TFdkNFeDANFCeBandas::ImprimirDANFEResumidoPDF(const nfe::TNFe* NFE) {
    AtribuirNFe(NFE);
    ImprimirInterno(false, true, SaidaDANFCe::PDF);
}

// An event is printed as the cancelled summary receipt; no event data is read here.
void TFdkNFeDANFCeBandas::ImprimirEVENTO(const nfe::TNFe* NFE) {
    ImprimirDANFECancelado(NFE);
}

void TFdkNFeDANFCeBandas::ImprimirEVENTOPDF(const nfe::TNFe* NFE) {
    AtribuirNFe(NFE);
    ImprimirInterno(true, true, SaidaDANFCe::PDF);
}

}  // namespace printouts
