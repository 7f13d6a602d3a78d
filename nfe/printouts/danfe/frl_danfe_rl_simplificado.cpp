/*
 * Lays out an NF-e on narrow paper, adding bands of labels, memos, rules and a bar code to the
 * report RLNFe. One Montar builds a strip of unlimited height, whose Etiqueta variant drops items,
 * totals, invoice and duplicates; the other builds a label of fixed page size. Both take the
 * invoice from fpNFe and the settings from fpDANFe, derive the usable width w from page and
 * margins, and add their bands from top to bottom. Texts of unknown height form chains in which a
 * control follows the one above it, so the holder has to exist before its follower. Most texts are
 * set while mounting, but item rows are filled later, by a callback that runs per record.
 */
#include "nfe/printouts/danfe/frl_danfe_rl_simplificado.h"

#include <algorithm>

#include "dfe/campo_util.h"
#include "dfe/chave_acesso.h"
#include "dfe/dfe_report_bandas.h"
#include "dfe/printouts/caixas_danfe.h"
#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "nfe/printouts/danfe/textos_danfe.h"
#include "platform/util/cnpj_cpf.h"

namespace printouts {

using namespace platform::report;
using caixas::kPx;
using dfe::campo::PreencherZeros;
using dfe::campo::Trim;
using FonteRel = platform::report::TFonte;

namespace {

// Sizes in the layouts are given in pixels and scaled by kPx here; a number written straight into
// Tamanho would skip that scaling.
FonteRel Fonte(const char* nome, double px, bool negrito = false) {
    FonteRel f;
    f.Nome = nome;
    f.Tamanho = px * kPx;
    f.Negrito = negrito;
    return f;
}

// A growing memo; the band grows with it.
MemoRelatorio& Texto(BandaRelatorio& b, double x, double y, double largura,
                     const std::string& texto, const FonteRel& fonte,
                     AlinhamentoTexto al = AlinhamentoTexto::taEsquerda,
                     const ControleRelatorio* segue = nullptr) {
    // The height of 1 is a mere start value, as AutoExpandir below lets the memo grow to its text.
    auto& m = b.Adicionar<MemoRelatorio>(x, y, largura, 1);
    m.Texto = texto;
    m.Fonte = fonte;
    m.Alinhamento = al;
    m.AutoExpandir = true;
    // A held memo is placed by its holder; designed far below, its growth
    // pushes none of the fixed lines down.
    if (segue) m.Segue = segue, m.DistanciaSegue = 1, m.Topo = 10000;
    // Growth is switched on for the band as well, so a caller that wants a fixed band height has
    // to switch it off after its last call of Texto.
    b.AutoExpandir = true;
    return m;
}

// One fixed line (nothing below it moves).
RotuloRelatorio& Rotulo(BandaRelatorio& b, double x, double y, double largura, double altura,
                        const std::string& texto, const FonteRel& fonte,
                        AlinhamentoTexto al = AlinhamentoTexto::taEsquerda) {
    auto& r = b.Adicionar<RotuloRelatorio>(x, y, largura, altura);
    r.Texto = texto;
    r.Fonte = fonte;
    r.Alinhamento = al;
    return r;
}

// The band starts 4 high and grows with its content. Callers with fixed lines set Altura
// afterwards, once the position of the last line is known.
BandaRelatorio& Banda(RelatorioBandas& r, TipoBanda tipo, bool bordaTopo, double largura) {
    auto& b = r.AdicionarBanda(tipo, 4);
    b.AutoExpandir = true;
    if (bordaTopo) caixas::LinhaH(b, 0, 0.5, largura);
    return b;
}

// Address of the narrow layouts; the label puts the CEP before the city.
std::string Endereco(const nfe::TEndereco& e, bool cep) {
    // A house number of "0" counts as none, and blank complements or districts leave no stray
    // comma. Street "RUA A", number "0", no complement, district "CENTRO", city "CAMPINAS" and
    // state "SP" give "RUA A, CENTRO, CAMPINAS/ SP" without CEP.
    std::string r = Trim(e.xLgr);
    if (Trim(e.nro) != "0") r += ", " + Trim(e.nro);
    if (!Trim(e.xCpl).empty()) r += ", " + Trim(e.xCpl);
    if (!Trim(e.xBairro).empty()) r += ", " + Trim(e.xBairro);
    if (cep) r += ", CEP: " + FormatarCEP(e.CEP);
    return r + ", " + e.xMun + "/ " + e.UF;
}

// The message of the recipient (simplified) or document (label) box: each
// later rule wins over an earlier one.
std::string Mensagem(const nfe::TNFe& n, const TFdkNFeDANFeRL& d, const std::string& contingencia) {
    // The result stays empty for an authorised note (cStat 100) in production with normal
    // emission, and both callers then add no memo. In homologation with cStat 101 the first text
    // is replaced by "NF-e CANCELADA"; with cStat 100 it stays.
    std::string m;
    if (n.Ide.tpAmb == dfe::TFdkTipoAmbiente::taHomologacao) m = "HOMOLOGAÇÂO - SEM VALOR FISCAL";
    const int c = n.procNFe.cStat;
    // A cStat of zero means there is no answer to report, and the block is skipped together with
    // its look at NFeCancelada.
    if (c > 0) {
        if (d.NFeCancelada || c == 101 || c == 151 || c == 155)
            m = "NF-e CANCELADA";
        else if (c == 110)
            m = "NF-e DENEGADA";
        else if (c != 100)
            m = n.procNFe.xMotivo;
    }
    // Tested last and outside the cStat block, so the contingency text replaces whatever was
    // chosen above, a cancellation included. The caller supplies the wording because strip and
    // label have different room for it.
    if (n.Ide.tpEmis == dfe::TFdkTipoEmissao::teContingencia ||
        n.Ide.tpEmis == dfe::TFdkTipoEmissao::teFSDA)
        m = contingencia;
    return m;
}

// Tests the same two emission types as the last rule of Mensagem, so heading and message agree; a
// change to one belongs in the other. The remaining types, SCAN among them, read as normal
// emission.
std::string Emissao(const nfe::TNFe& n) {
    return n.Ide.tpEmis == dfe::TFdkTipoEmissao::teContingencia ||
                   n.Ide.tpEmis == dfe::TFdkTipoEmissao::teFSDA
               ? "CONTINGENCIA FS-DA"
               : "EMISSÃO NORMAL";
}

}  // namespace

// Builds the strip. The flag etiqueta decides which bands are added, and bands added later print
// below earlier ones of the same kind, so the order of the blocks is the order on paper.
void TfrlDANFeRLSimplificado::Montar() {
    const nfe::TNFe& n = *fpNFe;
    TFdkNFeDANFeRL& d = *fpDANFe;
    const bool etiqueta = d.Etiqueta;
    // The 340 pixels are the 90 mm strip. The number occurs again in the formula for w below, and
    // both have to change together.
    RLNFe.Pagina.Largura = 340;
    RLNFe.Pagina.AlturaIlimitada = true;
    dfe::TDFeReportBandas::AjustarMargem(RLNFe, d);
    RLNFe.Titulo = "NF-e: " + d.NumeroDocumento(n.Ide.nNF);
    RLNFe.FontePadrao = Fonte("Courier New", 8);
    // With margins of 20 pixels on both sides w is 300; with 100 on both sides the difference of
    // 140 is raised to the floor of 150.
    const double w = std::max(150.0, 340 - MilimetrosParaPixels(d.MargemEsquerda) -
                                         MilimetrosParaPixels(d.MargemDireita));
    const FonteRel t11 = Fonte("Times New Roman", 11), t11b = Fonte("Times New Roman", 11, true),
                   t13b = Fonte("Times New Roman", 13, true), a8 = Fonte("Arial", 8),
                   a9b = Fonte("Arial", 9, true);
    const auto C = AlinhamentoTexto::taCentro, D = AlinhamentoTexto::taDireita;

    // Key.
    auto& k = Banda(RLNFe, TipoBanda::btTitulo, false, w);
    Rotulo(k, 0, 2, w, 18,
           etiqueta ? "DANFE Simplificado - Etiqueta" : "DANFE Simplificado da NF-e", t13b, C);
    // Centred by halving the rest of the width: w = 300 puts the 260 wide bar code at x = 20. It
    // sits at a fixed height, so it can stand above the chain of growing texts.
    auto& cb = k.Adicionar<CodigoBarras>((w - 260) / 2, 22, 260, 34);
    cb.Texto = ChaveDigitos(n);
    auto& kc = Rotulo(k, 0, 60, w, 15, "CHAVE DE ACESSO", t11b, C);
    // Start of a chain: the caption kc holds the key, the key holds the protocol caption pc, and
    // that holds the protocol itself. A key that wraps on a narrow strip thus pushes the rest down
    // instead of being overprinted.
    auto& kv = Texto(k, 0, 0, w, ChaveFormatada(n), t11, C, &kc);
    std::string legenda = "Protocolo de Autorização:";
    // The caption follows cStat for normal and SCAN emission alone. Other emission types, and
    // other cStat values, keep the default text with its colon.
    if (n.Ide.tpEmis == dfe::TFdkTipoEmissao::teNormal ||
        n.Ide.tpEmis == dfe::TFdkTipoEmissao::teSCAN) {
        const int c = n.procNFe.cStat;
        if (c == 100) legenda = "Protocolo de Autorização";
        if (c == 101 || c == 151 || c == 155) legenda = "Protocolo de Homologação de Cancelamento";
        if (c == 110) legenda = "Protocolo de Denegação de Uso";
    }
    auto& pc = Texto(k, 0, 0, w, legenda, t11b, C, &kv);
    // A protocol given in the settings takes precedence; the number and receipt time from procNFe
    // are used when that setting is empty.
    Texto(k, 0, 0, w,
          !d.ProtocoloNFe.empty() ? d.ProtocoloNFe
                                  : n.procNFe.nProt + " " + TextoDataHora(n.procNFe.dhRecbto),
          t11, C, &pc);

    // Issuer.
    auto& em = Banda(RLNFe, TipoBanda::btTitulo, true, w);
    ImagemRelatorio logo;
    double topo = 4;
    // Without a usable logo topo stays 4 and the issuer text moves up to the top of the band.
    if (dfe::TDFeReportBandas::CarregarLogo(logo, d.Logo) && !logo.Vazia()) {
        const bool exp = d.ExpandeLogoMarca;
        auto& img = em.Adicionar<ImagemRelatorio>(exp ? 2 : (w - 108) / 2, exp ? 13 : 4,
                                                  exp ? 284 : 108, exp ? 108 : 60);
        // The assignment of the loaded image replaces the whole control, its place and size
        // included. They are saved first and put back afterwards, or the logo would lose its box.
        const double l = img.Esquerda, t = img.Topo, lw = img.Largura, lh = img.Altura;
        img = logo;
        img.Esquerda = l, img.Topo = t, img.Largura = lw, img.Altura = lh;
        if (exp) dfe::TDFeReportBandas::AjustarLogo(img, d.ExpandeLogoMarcaConfig);
        // Read after AjustarLogo, which may change the box. For the centred logo this gives 4 + 60
        // + 3 = 67 as the top of the text.
        topo = img.Topo + img.Altura + 3;
    }
    Texto(em, 0, topo, w,
          d.ManterNomeImpresso(n.Emit.xNome, n.Emit.xFant) + "\n" +
              Endereco(n.Emit.EnderEmit, false) +
              "\nCNPJ: " + platform::FormatarCNPJouCPF(n.Emit.CNPJCPF) + " IE: " + n.Emit.IE,
          t11, C);

    // General data.
    auto& g = Banda(RLNFe, TipoBanda::btCabecalhoColunas, true, w);
    Rotulo(g, 0, 2, w, 18, Emissao(n), t13b, C);
    // Frame and digit share the same 18 by 18 rectangle at (4, 22), so moving one requires moving
    // the other. The legend at x = 26 explains the digit.
    caixas::Quadro(g, 4, 22, 18, 18);
    auto& tp = g.Adicionar<RotuloRelatorio>(4, 22, 18, 18);
    tp.Texto = dfe::Conversao::tpNFToStr(n.Ide.tpNF);
    tp.Fonte = t13b;
    tp.Alinhamento = C;
    Rotulo(g, 26, 24, w - 26, 15, "0 - ENTRADA / 1 - SAÍDA", t11);
    Rotulo(g, 0, 44, w, 15,
           "Número: " + d.NumeroDocumento(n.Ide.nNF) +
               " - Série: " + PreencherZeros(std::to_string(n.Ide.serie), 3),
           t11b);
    Rotulo(g, 0, 60, w, 15, "Emissão: " + TextoDataHora(n.Ide.dEmi), t11b);
    // Undoes the growth set by Banda, because this band has nothing but fixed lines. The last one
    // ends at 60 + 15 = 75, which leaves 3 pixels below it.
    g.AutoExpandir = false;
    g.Altura = 78;

    // Recipient.
    auto& r = Banda(RLNFe, TipoBanda::btCabecalhoColunas, true, w);
    auto& rt = Rotulo(r, 0, 2, w, 18, "DESTINATÁRIO", t13b, C);
    const std::string msg =
        Mensagem(n, d, "DANFE em Contingencia - impresso em decorrencia de problemas tecnicos");
    // Points at the control the recipient text must follow: the heading, or the message if there
    // is one. This way an absent message leaves no gap.
    const ControleRelatorio* antes = &rt;
    if (!msg.empty()) antes = &Texto(r, 0, 0, w, msg, t13b, C, &rt);
    Texto(r, 0, 0, w,
          n.Dest.xNome + "\n" + Endereco(n.Dest.EnderDest, false) +
              "\nCPF/CNPJ: " + platform::FormatarCNPJouCPF(n.Dest.CNPJCPF) + " IE: " + n.Dest.IE,
          t11, AlinhamentoTexto::taEsquerda, antes);

    // Items.
    if (!etiqueta) {
        auto& s = RLNFe.AdicionarSubDetalhe();
        // Tells the report whether record i exists, so a note without items yields no rows. The
        // lambda refers to the invoice itself, which must therefore outlive the printing and not
        // just this method.
        s.Registro = [&n](int i) { return i < n.Det.Count(); };
        // The tax regime of the issuer decides both the column caption and the code read in the
        // callback, so the two cannot disagree.
        const bool csosn =
            n.Emit.CRT == nfe::TfisCRT::crtSimplesNacional || n.Emit.CRT == nfe::TfisCRT::crtMEI;
        const double cod = d.LarguraCodProd;
        auto& ch = s.AdicionarBanda(TipoBanda::btCabecalhoColunas, 30);
        caixas::LinhaH(ch, 0, 0.5, w);
        caixas::LinhaH(ch, 0, 29.5, w);
        const FonteRel cab = Fonte("Times New Roman", 10, true);
        // Like Rotulo, but 13 high, for header and detail alike. It returns the control so that
        // the detail row can keep it and fill it later.
        auto rot = [&](BandaRelatorio& b, double x, double y, double l, const std::string& t,
                       const FonteRel& f, AlinhamentoTexto al) -> RotuloRelatorio& {
            auto& c = b.Adicionar<RotuloRelatorio>(x, y, l, 13);
            c.Texto = t;
            c.Fonte = f;
            c.Alinhamento = al;
            return c;
        };
        const auto E = AlinhamentoTexto::taEsquerda;
        rot(ch, 0, 2, 28, "Item", cab, E);
        rot(ch, 30, 2, cod, "Codigo", cab, E);
        // The description takes what the configurable code column leaves. With w = 300 and cod =
        // 50 it starts at 82 and is 218 wide, ending exactly at 300.
        rot(ch, 30 + cod + 2, 2, w - cod - 32, "Descrição do Produto", cab, E);
        // Second row of the table. Start plus width leaves 2 pixels before the next column, as in
        // 36 + 46 = 82 against 84, and the last column runs to the edge w. Header and detail share
        // both arrays, which keeps captions above their values.
        const double cx[] = {0, 36, 84, 132, 166, 236};
        const double cw[] = {34, 46, 46, 32, 68, w - 236};
        const char* tt[] = {"Cfop",       csosn ? "Csosn/Cst" : "Cst", "Qtd", "Und", "V.Unit. (R$)",
                            "V.Item (R$)"};
        // Columns 2, 4 and 5 hold quantity and amounts and are aligned right; the codes and the
        // unit, at 0, 1 and 3, stay left.
        for (int i = 0; i < 6; ++i) rot(ch, cx[i], 15, cw[i], tt[i], cab, i >= 2 && i != 3 ? D : E);

        auto& it = s.AdicionarBanda(TipoBanda::btDetalhe, 28);
        it.AutoExpandir = true;
        const FonteRel fi = Fonte("Times New Roman", 10);
        auto& num = rot(it, 0, 1, 28, "", fi, E);
        auto& codigo = rot(it, 30, 1, cod, "", fi, E);
        auto& desc = Texto(it, 30 + cod + 2, 1, w - cod - 32, "", fi);
        std::vector<RotuloRelatorio*> col;
        for (int i = 0; i < 6; ++i) {
            auto& c = rot(it, cx[i], 0, cw[i], "", fi, i >= 2 && i != 3 ? D : E);
            c.Altura = 14;
            // The second row hangs from the description, whose height differs from item to item.
            // At a fixed top it would be overprinted by a description of two lines.
            c.Segue = &desc;
            c.DistanciaSegue = 1;
            col.push_back(&c);
        }
        auto& base = it.Adicionar<LinhaRelatorio>(0, 0, w, 1);
        // The closing rule can follow the first column on behalf of the six, since they share
        // height, holder and distance.
        base.Segue = col[0];
        base.DistanciaSegue = 1;
        // Fills the same controls anew for the record about to print. The vector col is copied
        // because it is local to Montar and gone by then; the controls behind the pointers and
        // references belong to the band and live on.
        it.AntesImprimir = [this, &num, &codigo, &desc, col, csosn](BandaRelatorio&,
                                                                    EstadoBanda& e) {
            const nfe::TNFe& nf = *fpNFe;
            const auto& item = nf.Det[e.Registro];
            const auto& p = item.Prod;
            // Registro counts from zero, so the first item prints as "001".
            num.Texto = PreencherZeros(std::to_string(e.Registro + 1), 3);
            codigo.Texto = fpDANFe->ManterCodigo(p.cEAN, p.cProd);
            std::string texto = p.xProd;
            const std::string inf = fpDANFe->ManterinfAdProd(nf, e.Registro);
            // Additional item data goes into the description memo itself, which grows and takes
            // the second row and the rule down with it.
            if (!inf.empty()) texto += "\n\n InfAd: " + QuebrasNormalizadas(inf);
            desc.Texto = texto;
            const auto& ic = item.Imposto.ICMS;
            col[0]->Texto = p.CFOP;
            // The origin stands directly before the tax code: origin "0" and code "102" print as
            // "0102".
            col[1]->Texto = dfe::Conversao::OrigToStr(ic.orig) +
                            (csosn ? dfe::Conversao::CSOSNIcmsToStr(ic.CSOSN)
                                   : dfe::Conversao::CSTICMSToStr(ic.CST));
            col[2]->Texto = fpDANFe->FormatarQuantidade(p.qCom.ParaDouble());
            col[3]->Texto = p.uCom;
            col[4]->Texto = fpDANFe->FormatarValorUnitario(p.vUnCom);
            col[5]->Texto = TextoMoeda(p.vProd);
        };
    }

    const auto& tot = n.Total.ICMSTot;
    // One line of the totals, split in equal halves with the caption left and the value right. The
    // height is fixed at 15, so y has to advance by at least that much.
    auto par = [&](BandaRelatorio& b, double y, const std::string& a, const std::string& v,
                   const FonteRel& f) {
        auto& l = b.Adicionar<RotuloRelatorio>(0, y, w / 2, 15);
        l.Texto = a;
        l.Fonte = f;
        auto& r2 = b.Adicionar<RotuloRelatorio>(w / 2, y, w / 2, 15);
        r2.Texto = v;
        r2.Fonte = f;
        r2.Alinhamento = AlinhamentoTexto::taDireita;
    };
    if (!etiqueta) {
        auto& t = Banda(RLNFe, TipoBanda::btSumario, false, w);
        par(t, 2, "Qtde Total de Itens", std::to_string(n.Det.Count()), t11b);
        par(t, 17, "Desconto", TextoMoeda(tot.vDesc), t11b);
        par(t, 32, "Valor Total", TextoMoeda(tot.vNF), t13b);
        // The last total ends at 32 + 15 = 47, which leaves room for the closing rule at 49.5.
        t.Altura = 50;
        caixas::LinhaH(t, 0, 49.5, w);
    }

    // Invoice.
    const auto& fat = n.Cobr.Fat;
    bool fatura = d.ExibeCampoFatura && !etiqueta;
    std::string pagamento = "Fatura";
    // Layouts before version 4 carry the payment indicator in the identification group. For cash
    // or term payment the band is printed even without an invoice number; for other payments, and
    // from version 4 on, a number is required.
    if (n.infNFe.Versao < 4) {
        using P = nfe::TfisIndicadorPagamento;
        pagamento = n.Ide.indPag == P::ipVista   ? "PAGAMENTO A VISTA"
                    : n.Ide.indPag == P::ipPrazo ? "PAGAMENTO A PRAZO"
                                                 : "OUTROS";
        if (n.Ide.indPag == P::ipOutras) fatura = fatura && !fat.nFat.empty();
    } else {
        fatura = fatura && !fat.nFat.empty();
    }
    if (fatura) {
        auto& f = Banda(RLNFe, TipoBanda::btSumario, false, w);
        Texto(f, 0, 1, w, "FATURA", a9b, C);
        const bool com = !fat.nFat.empty();
        // Starts and widths are shares of w that must add up: 0.28 + 0.2 = 0.48 is the third
        // start, and 0.82 + 0.18 closes at the full width.
        const double xs[] = {0, w * 0.28, w * 0.48, w * 0.66, w * 0.82};
        const double ws[] = {w * 0.28, w * 0.2, w * 0.18, w * 0.16, w * 0.18};
        const std::string tts[] = {"PAGAMENTO", com ? "NÚMERO" : "", com ? "Valor" : "", "Desconto",
                                   com ? "Valor Liquido" : ""};
        const std::string vs[] = {pagamento, com ? fat.nFat : "", com ? TextoMoeda(fat.vOrig) : "",
                                  com ? TextoMoeda(fat.vDesc) : "",
                                  com ? TextoMoeda(fat.vLiq) : ""};
        for (int i = 0; i < 5; ++i) {
            auto& a = f.Adicionar<RotuloRelatorio>(xs[i], 15, ws[i], 11);
            a.Texto = tts[i];
            a.Fonte = Fonte("Arial", 7, true);
            auto& v = f.Adicionar<RotuloRelatorio>(xs[i], 27, ws[i], 12);
            v.Texto = vs[i];
            v.Fonte = a8;
        }
        f.Altura = 42;
        caixas::LinhaH(f, 0, 41.5, w);
    }

    // Duplicates.
    if (n.Cobr.Dup.Count() > 0 && d.ExibeCampoDuplicata && !etiqueta) {
        auto& du = RLNFe.AdicionarBanda(TipoBanda::btSumario, 0);
        // At most 15 duplicates are printed: with 20 in the note the last five are left out. The
        // band height below uses the same limited count.
        const int qtd = std::min(15, n.Cobr.Dup.Count());
        auto& t = du.Adicionar<RotuloRelatorio>(0, 1, w, 13);
        t.Texto = "DUPLICATAS";
        t.Fonte = a9b;
        t.Alinhamento = C;
        const char* tts[] = {"Nº DUPLICATA", "VENC.", "VALOR"};
        for (int i = 0; i < 3; ++i) {
            auto& a = du.Adicionar<RotuloRelatorio>(i * w / 3, 15, w / 3, 11);
            a.Texto = tts[i];
            a.Fonte = Fonte("Arial", 7, true);
            a.Alinhamento = i == 2 ? D : AlinhamentoTexto::taEsquerda;
        }
        for (int k2 = 0; k2 < qtd; ++k2) {
            const auto& dp = n.Cobr.Dup[k2];
            const std::string vs[] = {dp.nDup, TextoData(dp.dVenc), TextoMoeda(dp.vDup)};
            for (int i = 0; i < 3; ++i) {
                // Rows are 22 apart and 20 high, starting under the captions at 28; the third one
                // (k2 = 2) starts at 72.
                auto& v = du.Adicionar<RotuloRelatorio>(i * w / 3, 28 + 22 * k2, w / 3, 20);
                v.Texto = vs[i];
                v.Fonte = Fonte("Arial", 9);
                v.Alinhamento = i == 2 ? D : AlinhamentoTexto::taEsquerda;
            }
        }
        // Three rows give 96, while the last of them ends at 28 + 44 + 20 = 92. The band was added
        // with height 0 and without growth, so this line alone gives it room.
        du.Altura = 22 * qtd + 30;
    }

    // Tax burden.
    if (!etiqueta) {
        auto& tb = Banda(RLNFe, TipoBanda::btSumario, true, w);
        // The test keeps a note with total zero from dividing by zero and shows 0 percent instead.
        // Taxes of 150 on a total of 1000 give 15.
        const double perc = tot.vNF > platform::Currency()
                                ? tot.vTotTrib.ParaDouble() * 100 / tot.vNF.ParaDouble()
                                : 0;
        Texto(tb, 0, 3, w,
              "Valor aprox. dos tributos: " + TextoMoeda(tot.vTotTrib) + "(" + TextoMoeda(perc) +
                  "%)(Fonte: IBPT)",
              a8, C);
    } else {
        auto& lt = Banda(RLNFe, TipoBanda::btSumario, true, w);
        // The caption takes what the value leaves: half the strip cuts it.
        const std::string valor = TextoMoeda(tot.vNF);
        double wValor = 0, hValor = 0;
        Medidor().Medir(valor, t13b, wValor, hValor);
        // The 4 pixels are slack around the measured text, and the cap keeps half of the strip for
        // the caption. With w = 300 and a measured width of 90 the value gets 94 and the caption
        // 206.
        wValor = std::min(w / 2, wValor + 4);
        auto& l = lt.Adicionar<RotuloRelatorio>(0, 3, w - wValor, 15);
        l.Texto = "VALOR TOTAL DA NOTA FISCAL:";
        l.Fonte = t13b;
        auto& v = lt.Adicionar<RotuloRelatorio>(w - wValor, 3, wValor, 15);
        v.Texto = valor;
        v.Fonte = t13b;
        v.Alinhamento = AlinhamentoTexto::taDireita;
        lt.Altura = 22;
    }

    // Additional data.
    auto& ad = Banda(RLNFe, TipoBanda::btSumario, true, w);
    auto& m = Texto(ad, 0, 3, w,
                    "Informações Adicionais:\n" + QuebrasNormalizadas(n.InfAdic.infCpl), t11);
    // The label variant gives the additional data a fixed box of 60 instead of a memo that grows
    // with its text. The band height of 66 is that box with 3 pixels above and below.
    if (etiqueta) {
        m.AutoExpandir = false;
        m.Altura = 60;
        m.AlturaIntegral = true;
        ad.Altura = 66;
    }
    auto& fim = RLNFe.AdicionarBanda(TipoBanda::btRodapePagina, 2);
    caixas::LinhaH(fim, 0, 1, w);
}

// Builds the label on a page with fixed width and height. There are no item rows or totals; the
// blocks are document data, key, issuer, recipient and additional data, with a rule above each.
void TfrlDANFeRLEtiqueta::Montar() {
    const nfe::TNFe& n = *fpNFe;
    TFdkNFeDANFeRL& d = *fpDANFe;
    RLNFe.Pagina.Largura = MilimetrosParaPixels(110);
    RLNFe.Pagina.Altura = MilimetrosParaPixels(150);
    dfe::TDFeReportBandas::AjustarMargem(RLNFe, d);
    RLNFe.FontePadrao = Fonte("Courier New", 8);
    const double w = std::max(150.0, RLNFe.Pagina.Largura - MilimetrosParaPixels(d.MargemEsquerda) -
                                         MilimetrosParaPixels(d.MargemDireita));
    const FonteRel a11 = Fonte("Arial", 11), a11b = Fonte("Arial", 11, true),
                   a13b = Fonte("Arial", 13, true), a15b = Fonte("Arial", 15, true);
    const auto C = AlinhamentoTexto::taCentro;

    // Document data.
    auto& dd = Banda(RLNFe, TipoBanda::btTitulo, true, w);
    // Head of the chain t, e, l1, l2 and the optional message. Inserting a line means changing the
    // holder of the one after it, or two texts land on the same spot.
    auto& t = Rotulo(dd, 0, 2, w, 20, "DANFE SIMPLIFICADO - ETIQUETA", a15b, C);
    auto& e = Texto(dd, 0, 0, w, Emissao(n), a13b, C, &t);
    // Whatever is not an entry is shown as an exit.
    const std::string op = n.Ide.tpNF == dfe::TTipoNFe::tnEntrada ? "Entrada" : "Saída";
    auto& l1 = Texto(dd, 0, 0, w,
                     "Operação: " + op + "    NF-e: " +
                         dfe::FormatarNumeroDocumentoFiscal(std::to_string(n.Ide.nNF)) +
                         "    Série: " + PreencherZeros(std::to_string(n.Ide.serie), 3),
                     a11b, C, &e);
    auto& l2 = Texto(dd, 0, 0, w, "Emissão: " + TextoDataHora(n.Ide.dEmi), a11b, C, &l1);
    const std::string msg = Mensagem(n, d, "DANFE em Contingencia");
    // The message is the last link, so nothing hangs from it and it can be left out without
    // further care.
    if (!msg.empty()) Texto(dd, 0, 0, w, msg, a13b, C, &l2);

    // Key, first page only.
    auto& k = Banda(RLNFe, TipoBanda::btTitulo, true, w);
    auto& kc = Rotulo(k, 0, 2, w, 15, "CHAVE DE ACESSO", a11b, C);
    auto& kv = Texto(k, 0, 0, w, ChaveFormatada(n), a11, C, &kc);
    auto& cb = k.Adicionar<CodigoBarras>((w - 334) / 2, 0, 334, 28);
    cb.Texto = ChaveDigitos(n);
    // Texto can hang memos only, so the bar code is chained by hand in the same way: designed far
    // below and placed by kv. Here it comes after the key text, while the strip has it above.
    cb.Topo = 10000;
    cb.Segue = &kv;
    cb.DistanciaSegue = 2;

    // Issuer.
    auto& em = Banda(RLNFe, TipoBanda::btDetalhe, true, w);
    // Unlike in the strip, every datum of the issuer is a memo of its own, so a long name or
    // address wraps without disturbing the captions of the others.
    auto& et = Rotulo(em, 0, 2, w, 15, "DADOS DO EMITENTE", a11b);
    auto& e1 = Texto(em, 0, 0, w,
                     "CNPJ: " + platform::FormatarCNPJouCPF(n.Emit.CNPJCPF) + "  IE: " + n.Emit.IE,
                     a11, AlinhamentoTexto::taEsquerda, &et);
    auto& e2 =
        Texto(em, 0, 0, w, "Razão Social: " + n.Emit.xNome, a11, AlinhamentoTexto::taEsquerda, &e1);
    auto& e3 = Texto(em, 0, 0, w, "Nome Fantasia: " + n.Emit.xFant, a11,
                     AlinhamentoTexto::taEsquerda, &e2);
    Texto(em, 0, 0, w, "Endereço: " + Endereco(n.Emit.EnderEmit, true), a11,
          AlinhamentoTexto::taEsquerda, &e3);

    // Recipient.
    auto& de = Banda(RLNFe, TipoBanda::btDetalhe, true, w);
    auto& dt = Rotulo(de, 0, 2, w, 15, "DADOS DO DESTINATÁRIO", a11b);
    // The length of the bare number decides the caption: 11 digits are a CPF, anything else is
    // called CNPJ. The test needs the number without punctuation, because a formatted CPF has 14
    // characters.
    std::string doc = (Trim(n.Dest.CNPJCPF).size() == 11 ? "CPF: " : "CNPJ: ") +
                      platform::FormatarCNPJouCPF(n.Dest.CNPJCPF);
    // A recipient without state registration gets no bare "IE: " caption.
    if (!Trim(n.Dest.IE).empty()) doc += "  IE: " + n.Dest.IE;
    auto& d1 = Texto(de, 0, 0, w, doc, a11, AlinhamentoTexto::taEsquerda, &dt);
    auto& d2 = Texto(de, 0, 0, w, "Nome: " + n.Dest.xNome, a11, AlinhamentoTexto::taEsquerda, &d1);
    Texto(de, 0, 0, w, "Endereço: " + Endereco(n.Dest.EnderDest, true), a11,
          AlinhamentoTexto::taEsquerda, &d2);

    // Additional data.
    auto& ad = Banda(RLNFe, TipoBanda::btDetalhe, true, w);
    auto& at = Rotulo(ad, 0, 2, w, 15, "DADOS ADICIONAIS", a11b);
    Texto(ad, 0, 0, w, QuebrasNormalizadas(n.InfAdic.infCpl), a11, AlinhamentoTexto::taEsquerda,
          &at);

    // Page footer of height 2 whose single rule closes the frame below the last block.
    auto& fim = RLNFe.AdicionarBanda(TipoBanda::btRodapePagina, 2);
    caixas::LinhaH(fim, 0, 1, w);
}

}  // namespace printouts
