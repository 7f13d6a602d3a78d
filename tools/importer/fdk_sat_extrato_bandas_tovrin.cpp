/*
 * Lays out a SAT fiscal receipt, or the cancellation of one, as a fixed-pitch roll and sends it to
 * a printer, a preview, a PDF or an HTML file. Preparar and Imprimir each create a builder, whose
 * Montar derives font size and line height from the roll width and then adds the bands of a sale
 * or a cancellation. While header and footer bands are added their heights are summed, and the
 * page height is computed from those sums and the items. Item texts are filled by callbacks while
 * the report is prepared, so the builder must outlive that step.
 */
#include "tools/importer/fdk_sat_extrato_bandas_tovrin.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "dfe/campo_util.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/dfe_report_bandas.h"
#include "platform/report/relatorio.h"
#include "platform/util/cnpj_cpf.h"
#include "platform/util/formatos.h"
#include "sat/printouts/montador_extrato.h"
#include "sat/service/sat_emissor.h"

namespace sondrel {

using namespace platform::report;
using dfe::campo::Trim;
using platform::Currency;
using platform::TDateTime;
using sat::TCFe;
using sat::TCFeCanc;
using sat::TFdkSATExtratoFiltro;
using sat::TFdkSATExtratoLayOut;

namespace {

// 96 pixels per inch divided by 25.4 mm per inch.
constexpr double kPixelsPorMm = 3.7795275590551181;
constexpr int kColunas = 48;         // characters of a full line
constexpr double kAvancoMono = 0.6;  // advance of a fixed-pitch glyph, in ems
const char* const kValor = "#,###,##0.00";

// Strict test: a zero amount counts as absent. Itens and AlturaItens both rely on it, so what
// prints and what is measured agree.
bool Positivo(Currency v) {
    return v > Currency();
}
std::string Valor(const std::string& mascara, Currency v) {
    return platform::FormatCurr(mascara, v);
}
std::string DataHora(TDateTime d) {
    return platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", d);
}

// Characters of a UTF-8 text from the 1-based `inicio`, at most `n`.
std::string Copiar(const std::string& t, size_t inicio, size_t n) {
    // Steps over one character: the byte at p, then the continuation bytes (10xxxxxx) after it.
    // Cutting by bytes instead could split an accented letter in two.
    auto proximo = [&t](size_t p) {
        for (++p; p < t.size() && (static_cast<unsigned char>(t[p]) & 0xC0) == 0x80;) ++p;
        return p;
    };
    size_t p = 0;
    for (size_t i = 1; i < inicio && p < t.size(); ++i) p = proximo(p);
    size_t q = p;
    for (size_t k = 0; k < n && q < t.size(); ++k) q = proximo(q);
    // When the text is shorter than `inicio`, p stops at t.size(), where substr still accepts the
    // position and returns an empty string.
    return t.substr(p, q - p);
}

// Counts the bytes that start a character, so "ção" is 3 although it takes 5 bytes. Padding by
// size() would shift the columns of accented texts.
size_t Caracteres(const std::string& t) {
    return std::count_if(t.begin(), t.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// A fixed-width field: its first `n` characters, filled with blanks.
std::string Esquerda(const std::string& t, size_t n) {
    // Copiar returns at most `n` characters, so the unsigned subtraction below cannot wrap around.
    const std::string s = Copiar(t, 1, n);
    return s + std::string(n - Caracteres(s), ' ');
}
// Right-aligns by putting the blanks in front. A text that is too long still keeps its first
// characters, not its last.
std::string Direita(const std::string& t, size_t n) {
    const std::string s = Copiar(t, 1, n);
    return std::string(n - Caracteres(s), ' ') + s;
}

// Tax code of an item, with the rate behind a bar when there is one. Simples Nacional issuers use
// the CSOSN table, the others CST: code 00 at 4% gives "00|04,00", exactly the 8 columns Itens
// reserves, and CSOSN 102 without a rate gives "102".
std::string FormataICMS(dfe::TRegTrib regime, const sat::fisCFe::TICMS& icms) {
    std::string t;
    if (regime == dfe::TRegTrib::RTSimplesNacional) {
        t = dfe::fisConversao::CSOSNIcmsToStr(icms.CSOSN);
        if (t.empty()) t = "0";  // this tool's code table has a code for none
    } else {
        t = dfe::fisConversao::CSTICMSToStr(icms.CST);
    }
    if (Positivo(icms.pICMS)) t += "|" + platform::FormatFloat("00.00", icms.pICMS.ParaDouble());
    return t;
}

std::string CompoemEndereco1(const sat::comum::TenderEmit& en) {
    std::string t = en.xLgr;
    if (!en.nro.empty()) t += ", " + en.nro;
    if (!en.xCpl.empty()) t += " - " + en.xCpl;
    if (!en.xBairro.empty()) t += " - " + en.xBairro;
    return t;
}

// The state letters come from the `cUF` the caller passes, not from the address itself.
std::string CompoemEndereco2(const sat::comum::TenderEmit& en, int cUF) {
    std::string t;
    if (!en.xMun.empty()) t = en.xMun + "/" + BuscaEstado(cUF);
    if (en.CEP != 0) {
        std::string cep = std::to_string(en.CEP);
        // The code is held as a number and loses a leading zero: 1310100 becomes "01310100" and
        // prints as 01.310-100.
        if (cep.size() < 8) cep = "0" + cep;
        t += " - " + cep.substr(0, 2) + "." + Copiar(cep, 3, 3) + "-" + Copiar(cep, 6, 3);
    }
    return t;
}

std::string CompoemCliche(const sat::comum::EmitBase& e) {
    std::string t = "CNPJ: " + platform::FormatarCNPJ(e.CNPJ);
    if (!e.IE.empty()) t += " IE:" + e.IE;
    return t;
}

// Splits at each bar and trims the pieces. There is one piece more than there are bars, so an
// empty text still yields one empty line.
std::vector<std::string> LinhasInfCpl(const std::string& infCpl) {
    std::vector<std::string> r;
    size_t ini = 0;
    for (size_t p = infCpl.find('|'); p != std::string::npos; p = infCpl.find('|', ini)) {
        r.push_back(Trim(infCpl.substr(ini, p - ini)));
        ini = p + 1;
    }
    r.push_back(Trim(infCpl.substr(ini)));
    return r;
}

// Builder for a single document. The section heights grow with += and are not reset, so Montar
// should run once per object; it also has to run before the report is prepared or exported.
class TFdkSATExtratoBandasFr_Tovrin : public sat::MontadorExtrato {
  public:
    explicit TFdkSATExtratoBandasFr_Tovrin(TFdkSATExtratoBandas_Tovrin& c)
        : MontadorExtrato("Courier New"), c_(c) {}

    void Montar();
    // Millimetres: the designed heights of the sections, items by count.
    int CalcularTamanhoDaPagina() const;
    // What the items print: the second line only when the name needs it,
    // the discount and surcharge lines only when the item has them.
    double AlturaItens() const;

  private:
    // A band of `linhas` fixed-pitch lines, its height counted in `secao`.
    MemoRelatorio& L(double& secao, const std::string& t,
                     AlinhamentoTexto al = AlinhamentoTexto::taEsquerda, int linhas = 1,
                     bool negrito = false) {
        // The band's height is fixed by `linhas`, so a text with a line break needs the matching
        // count or the section sum comes out short. The memo is returned for callers that restyle
        // it.
        auto& b = Banda(linhas * lh_);
        auto& m = Texto(b, 0, 0, Largura, t, Fonte(px_, negrito), al);
        m.Altura = b.Altura;
        secao += b.Altura;
        return m;
    }
    void Pontilhado(double& secao) { secao += Separador().Altura; }
    void ParFixo(double& secao, const std::string& titulo, const std::string& valor,
                 bool negrito = false) {
        auto& b = Banda(lh_);
        Par(b, titulo, valor, Fonte(px_, negrito));
        secao += b.Altura;
    }
    // Logo, names and the two address lines of an issuer.
    void Cliche(const sat::comum::EmitBase& e, int cUF);
    void Chave(double& secao, const std::string& chave, TDateTime emissao, Currency total,
               const std::string& documento, const std::string& assinatura);
    void Venda();
    void Itens();
    void Cancelamento();

    // Held by reference: the layout object must outlive the builder, whose callbacks read it while
    // the report is prepared.
    TFdkSATExtratoBandas_Tovrin& c_;
    // Dereferences the pointer without a check, so CFe must be set before Montar runs.
    const TCFe& cfe() const { return *c_.CFe; }
    // Set in Montar before the bands are built; Venda uses it to skip the items and AlturaItens to
    // count them as zero.
    bool fResumido = false;
    // These two values are placeholders until Montar computes them from the roll width.
    double px_ = 8;   // fixed-pitch font, report pixels
    double lh_ = 10;  // its line height
    // Summed heights, in pixels, of header, cancelled-sale data and footer. `dados_` enters the
    // page height for a cancellation only.
    double cabecalho_ = 0, dados_ = 0, rodape_ = 0;
};

void TFdkSATExtratoBandasFr_Tovrin::Cliche(const sat::comum::EmitBase& e, int cUF) {
    auto& b = Banda(lh_);
    double x = 0, altura = 0;
    if (!c_.PictureLogo.empty()) {
        ImagemRelatorio logo;
        if (logo.CarregarBytes(c_.PictureLogo)) {
            // A wide logo is held to a third of the line, leaving the rest for the names. If the
            // bytes don't load, x stays 0 and the texts use the full width.
            const double w = std::min<double>(logo.LarguraOriginal(), Largura / 3);
            auto& img = b.Adicionar<ImagemRelatorio>(0, 0, w, logo.AlturaOriginal());
            // The assignment copies the loaded image over the one in the band, so position and
            // size are set after it.
            img = logo;
            img.Esquerda = 0, img.Topo = 0, img.Largura = w, img.Altura = logo.AlturaOriginal();
            x = w + 4;
            altura = img.Altura;
        }
    }
    const MemoRelatorio* anterior = nullptr;
    double textos = 0;
    // Each text starts at top 0 and is chained to the previous one through Segue, while `textos`
    // adds up the lines stacked so far.
    auto empilha = [&](const std::string& t, const TFonte& f) {
        auto& m = Texto(b, x, 0, Largura - x, t, f, AlinhamentoTexto::taCentro);
        if (anterior) m.Segue = anterior;
        anterior = &m;
        textos += lh_;
    };
    if (!Trim(e.xFant).empty()) {
        empilha(e.xFant, Fonte(px_ * 1.4, true));
        // The trade name is set 1.4 times larger, and empilha has counted one line for it, so the
        // remaining 0.4 is added here. With it the texts take 4.4 lines, without it 3.
        textos += lh_ * 0.4;
    }
    empilha(e.xNome, Fonte(px_));
    empilha(CompoemEndereco1(e.EnderEmit), Fonte(px_));
    empilha(CompoemEndereco2(e.EnderEmit, cUF), Fonte(px_));
    // The taller of logo and texts decides, so neither runs into the next band.
    b.Altura = std::max(altura, textos);
    cabecalho_ += b.Altura;
}

// Prints the access key as two lines of 22 characters, then its bar codes and, if enabled, the QR
// code. The QR content is built from these same arguments, so they must all belong to the document
// whose key is passed.
void TFdkSATExtratoBandasFr_Tovrin::Chave(double& secao, const std::string& chave,
                                          TDateTime emissao, Currency total,
                                          const std::string& documento,
                                          const std::string& assinatura) {
    L(secao, Copiar(chave, 1, 22), AlinhamentoTexto::taCentro);
    L(secao, Copiar(chave, 23, 22), AlinhamentoTexto::taCentro);
    secao += CodigosChave(chave).Altura;
    if (c_.ImprimeQRCode)
        secao += QRCodeCentrado(
                     sat::CalcularConteudoQRCode(chave, emissao, total, documento, assinatura))
                     .Altura;
}

// Adds one item band and two adjustment bands that repeat for each record. Nothing is read from
// the items here beyond what the callbacks fetch later, by record number counted from 0.
void TFdkSATExtratoBandasFr_Tovrin::Itens() {
    auto& s = Relatorio.AdicionarSubDetalhe();
    s.Registro = [this](int i) { return i < cfe().Det.Count(); };
    const TFonte f = Fonte(px_);
    auto& b = s.AdicionarBanda(TipoBanda::btDetalhe, 3 * lh_);
    b.AutoTamanho = true;
    MemoRelatorio* linhas[3];
    for (int i = 0; i < 3; ++i) {
        linhas[i] = &Texto(b, 0, i * lh_, Largura, "", f);
        // Without growth or wrapping each text stays exactly one line high, which is what
        // AlturaItens assumes.
        linhas[i]->AutoExpandir = false;
        linhas[i]->QuebraAutomatica = false;
        linhas[i]->Altura = lh_;
    }
    // `linhas` is captured by copy because the local array is gone by the time this runs; the
    // memos it points to belong to the band.
    b.AntesImprimir = [this, linhas](BandaRelatorio&, EstadoBanda& e) {
        const auto& it = cfe().Det[e.Registro];
        const auto& p = it.Prod;
        const std::string nome = Trim(p.xProd);
        // 4 + 1 + 13 + 1 + 20 = 39 columns, within the 48 of a full line. The name continues on
        // the second line from character 21.
        linhas[0]->Texto = dfe::campo::PreencherZeros(std::to_string(it.nItem), 4) + " " +
                           Esquerda(Trim(p.cProd), 13) + " " + Copiar(nome, 1, 20);
        linhas[1]->Texto = Copiar(nome, 21, 48);
        linhas[1]->Visivel = !Trim(linhas[1]->Texto).empty();
        // When the name fits on the first line, the values move up into the second line's place,
        // so no gap is left.
        linhas[2]->Topo = (linhas[1]->Visivel ? 2 : 1) * lh_;
        // Fixed columns of 8 + 2 + 3 + 8 + 2 + 8 + 8 = 39. No blank separates the unit from the
        // price, so " BJ" and "3,400" print as "BJ3,400".
        linhas[2]->Texto =
            Esquerda(platform::FormatFloat(c_.CasasDecimais.MaskqCom, p.qCom.ParaDouble()), 8) +
            "  " + Direita(Copiar(Trim(p.uCom), 1, 3), 3) +
            Esquerda(platform::FormatFloat(c_.CasasDecimais.MaskvUnCom, p.vUnCom.ParaDouble()), 8) +
            "  " + Direita(FormataICMS(cfe().Emit.cRegTrib, it.Imposto.ICMS), 8) +
            Esquerda(Valor(kValor, p.vProd), 8);
    };
    // Discount and surcharge of the item, each with the net value.
    struct AjusteItem {
        const char* titulo;
        const char* mascara;
        // Chosen with the title's length: 8 + 20 for "Desconto" and 9 + 19 for "Acréscimo" both
        // give 28 columns.
        size_t largura;
        int sinal;
        Currency (*valor)(const sat::fisCFe::TProd&);
    };
    // Static because the callbacks keep a reference to the entries after this method returns.
    static const AjusteItem ajustes[] = {
        {"Desconto", "-#,###,##0.00", 20, -1, [](const auto& p) { return p.vDesc; }},
        {"Acréscimo", "+#,###,##0.00", 19, 1, [](const auto& p) { return p.vOutro; }},
    };
    for (const auto& a : ajustes) {
        auto& ba = s.AdicionarBanda(TipoBanda::btDetalhe, lh_);
        auto& t = Texto(ba, 0, 0, Largura, "", f);
        auto& v = Texto(ba, Largura * 0.42, 0, Largura * 0.58, "", f);
        for (MemoRelatorio* m : {&t, &v}) m->QuebraAutomatica = false, m->AutoExpandir = false;
        ba.AntesImprimir = [this, &a, &t, &v](BandaRelatorio&, EstadoBanda& e) {
            const auto& p = cfe().Det[e.Registro].Prod;
            const Currency valor = a.valor(p);
            // An item without this adjustment takes no space. AlturaItens applies the same test
            // and has to change together with this one.
            e.Imprimir = Positivo(valor);
            t.Texto = a.titulo + Esquerda(Valor(a.mascara, valor), a.largura);
            // Each net value starts from vProd, not from the other adjustment: 3.40 with a
            // discount of 1.50 and a surcharge of 0.25 shows 1.90 and 3.65.
            const Currency liquido = a.sinal < 0 ? p.vProd - valor : p.vProd + valor;
            v.Texto = "Valor Líquido" + Esquerda(Valor(kValor, liquido), 15);
        };
    }
}

// Bands print in the order they are added here. Heights go to cabecalho_ and rodape_, while items
// are measured apart and the totals fall under a fixed allowance.
void TFdkSATExtratoBandasFr_Tovrin::Venda() {
    const TCFe& n = cfe();
    Cliche(n.Emit, n.ide.cUF);
    L(cabecalho_, CompoemCliche(n.Emit), AlinhamentoTexto::taCentro);
    Pontilhado(cabecalho_);
    L(cabecalho_, "CUPOM FISCAL ELETRÔNICO - SAT", AlinhamentoTexto::taCentro, 1, true);
    L(cabecalho_,
      "SAT: " + std::to_string(n.ide.nserieSAT) + " - N°: " + std::to_string(n.ide.nCFe),
      AlinhamentoTexto::taCentro);
    L(cabecalho_, DataHora(n.ide.dhEmi), AlinhamentoTexto::taCentro);
    if (!Trim(n.Dest.CNPJCPF).empty())
        L(cabecalho_, "CPF/CNPJ Consumidor: " + platform::FormatarCNPJouCPF(Trim(n.Dest.CNPJCPF)));
    if (!fResumido) {
        Pontilhado(cabecalho_);
        L(cabecalho_, "ITEM PRODUTO       DESCRICAO\n     QTD  UN  UNIT.R$  ST      TOTAL R$",
          AlinhamentoTexto::taEsquerda, 2);
        Pontilhado(cabecalho_);
        Itens();
    }

    const auto& t = n.Total;
    double resto = 0;  // bands the page's fixed allowance covers
    if (!fResumido) Pontilhado(resto);
    // The subtotal appears only when the sale as a whole has a discount or surcharge; otherwise
    // the total alone is enough.
    const bool subtotal =
        Positivo(t.DescAcrEntr.vDescSubtot) || Positivo(t.DescAcrEntr.vAcresSubtot);
    if (!fResumido && subtotal)
        ParFixo(resto, "Subtotal",
                Valor(kValor, t.ICMSTot.vProd - t.ICMSTot.vDesc + t.ICMSTot.vOutro));
    if (!fResumido && Positivo(t.DescAcrEntr.vDescSubtot))
        ParFixo(resto, "Descontos", Valor("-#,###,##0.00", t.DescAcrEntr.vDescSubtot));
    if (!fResumido && Positivo(t.DescAcrEntr.vAcresSubtot))
        ParFixo(resto, "Acréscimos", Valor("+#,###,##0.00", t.DescAcrEntr.vAcresSubtot));
    ParFixo(resto, "TOTAL R$", Valor(kValor, t.vCFe), true);
    Pagamentos(n, Fonte(px_), false);
    std::vector<std::string> fisco = sat::ObservacoesFisco(n);
    // Appended last, so the Simples Nacional note follows the tax authority's own observations.
    if (n.Emit.cRegTrib == dfe::TRegTrib::RTSimplesNacional)
        fisco.push_back(sat::kObsSimplesNacional);
    for (const auto& l : fisco) Linha(l, Fonte(px_));
    if (!n.InfAdic.infCpl.empty() || Positivo(t.vCFeLei12741)) {
        Pontilhado(resto);
        L(resto, "OBSERVAÇÕES", AlinhamentoTexto::taCentro, 1, true);
        for (const auto& l : LinhasInfCpl(n.InfAdic.infCpl)) Linha(l, Fonte(px_));
    }
    Pontilhado(rodape_);
    Chave(rodape_, n.infCFe.ID, n.ide.dhEmi, t.vCFe, n.Dest.CNPJCPF, n.ide.assinaturaQRCODE);
}

// Needs both CFe and CFeCanc set. The cancelled sale's data and key come first, then those of the
// cancellation.
void TFdkSATExtratoBandasFr_Tovrin::Cancelamento() {
    const TCFe& n = cfe();
    const TCFeCanc& k = *c_.CFeCanc;
    Cliche(k.Emit, k.ide.cUF);
    L(cabecalho_, CompoemCliche(n.Emit), AlinhamentoTexto::taCentro);
    Pontilhado(cabecalho_);
    L(cabecalho_, "CUPOM FISCAL ELETRÔNICO - SAT", AlinhamentoTexto::taCentro, 1, true);
    auto& titulo = L(cabecalho_, "CANCELAMENTO", AlinhamentoTexto::taCentro, 1, true);
    titulo.Fonte.Tamanho *= 1.4;
    titulo.Altura = lh_ * 1.4;
    // L has already counted one line for the title, so this brings its share to 1.4 lines.
    cabecalho_ += lh_ * 0.4;

    Pontilhado(dados_);
    L(dados_, "DADOS DO CUPOM FISCAL\nELETRÔNICO CANCELADO", AlinhamentoTexto::taCentro, 2, true);
    L(dados_, "SAT: " + std::to_string(n.ide.nserieSAT) + " - N°: " + std::to_string(n.ide.nCFe),
      AlinhamentoTexto::taCentro);
    L(dados_, DataHora(n.ide.dhEmi), AlinhamentoTexto::taCentro);
    if (!Trim(n.Dest.CNPJCPF).empty())
        L(dados_, "CPF/CNPJ Consumidor: " + platform::FormatarCNPJouCPF(Trim(n.Dest.CNPJCPF)));
    ParFixo(dados_, "TOTAL R$", Valor(kValor, n.Total.vCFe), true);

    Chave(rodape_, n.infCFe.ID, n.ide.dhEmi, n.Total.vCFe, n.Dest.CNPJCPF, n.ide.assinaturaQRCODE);
    Pontilhado(rodape_);
    L(rodape_, "DADOS DO CUPOM FISCAL DE CANCELAMENTO", AlinhamentoTexto::taCentro, 1, true);
    L(rodape_, "SAT: " + std::to_string(k.ide.nserieSAT), AlinhamentoTexto::taCentro);
    L(rodape_, DataHora(k.ide.dhEmi), AlinhamentoTexto::taCentro);
    Chave(rodape_, k.infCFe.ID, k.ide.dhEmi, k.Total.vCFe, k.Dest.CNPJCPF, k.ide.assinaturaQRCODE);
}

// Repeats the conditions of Itens without laying anything out. A long name with a discount gives 3
// + 1 = 4 lines, a short name alone gives 2.
double TFdkSATExtratoBandasFr_Tovrin::AlturaItens() const {
    if (fResumido) return 0;
    double px = 0;
    for (int i = 0; i < cfe().Det.Count(); ++i) {
        const auto& p = cfe().Det[i].Prod;
        // The same slice of the name that Itens puts on its second line; a different slice here
        // would leave blank roll or cut the end off.
        px += (Trim(Copiar(Trim(p.xProd), 21, 48)).empty() ? 2 : 3) * lh_;
        if (Positivo(p.vDesc)) px += lh_;
        if (Positivo(p.vOutro)) px += lh_;
    }
    return px;
}

// Valid only after the sections are built. The 100 pixels stand for totals, payments and
// observations, and 10 mm are added at the end: 600 px of sections and 24 px of items make 724 px,
// or 192 mm, so 202 mm.
int TFdkSATExtratoBandasFr_Tovrin::CalcularTamanhoDaPagina() const {
    double px = cabecalho_ + rodape_;
    if (c_.LayOut == TFdkSATExtratoLayOut::lCancelamento)
        px += dados_;
    else
        px += AlturaItens() + 100;
    return std::max(100, static_cast<int>(std::lround(px / kPixelsPorMm)) + 10);
}

void TFdkSATExtratoBandasFr_Tovrin::Montar() {
    dfe::TDFeReportBandas::AjustarMargem(Relatorio, c_);
    // The roll width is given in pixels and rounded to whole millimetres: 272 / 3.7795 is 71.97,
    // so 72 mm.
    Relatorio.Pagina.Largura = MilimetrosParaPixels(std::lround(c_.LarguraBobina / kPixelsPorMm));
    Largura = std::max(60.0, Relatorio.Pagina.Largura - MilimetrosParaPixels(c_.MargemEsquerda) -
                                 MilimetrosParaPixels(c_.MargemDireita));
    // A full line of the fixed-pitch font fits the roll.
    px_ = std::clamp(Largura / (kColunas * kAvancoMono), 6.0, 10.5);
    // 48 columns of 0.6 em need 28.8 em. A 72 mm roll with 3 mm margins leaves about 249 pixels,
    // giving a font of 8.66 and a line of 11 after rounding up.
    lh_ = std::ceil(px_ * 1.25);
    Relatorio.FontePadrao = Fonte(px_);
    fResumido = c_.LayOut == TFdkSATExtratoLayOut::lResumido;
    if (c_.LayOut == TFdkSATExtratoLayOut::lCancelamento)
        Cancelamento();
    else
        Venda();
    Relatorio.Pagina.AlturaIlimitada = false;
    // Must come after the bands are built, since their summed heights feed the calculation.
    Relatorio.Pagina.Altura = MilimetrosParaPixels(CalcularTamanhoDaPagina());
}

}  // namespace

std::string BuscaEstado(int codigo) {
    return codigo == 0 ? "EX" : dfe::CUFtoUF(codigo);
}

// A new builder for each call, so section heights from an earlier run don't carry over.
DocumentoPreparado TFdkSATExtratoBandas_Tovrin::Preparar() {
    TFdkSATExtratoBandasFr_Tovrin f(*this);
    f.Montar();
    return f.Relatorio.Preparar();
}

void TFdkSATExtratoBandas_Tovrin::Imprimir() {
    TFdkSATExtratoBandasFr_Tovrin f(*this);
    f.Montar();
    f.Relatorio.Copias = NumCopias();
    f.Relatorio.MostrarDialogoImpressao = MostraSetup;
    f.Relatorio.MostrarProgresso = false;
    if (Filtro == TFdkSATExtratoFiltro::fiNenhum) {
        // With no printer named, the report keeps the one it already has.
        if (!Impressora.empty()) f.Relatorio.Impressora = Impressora;
        f.ImprimirOuVisualizar(MostraPreview);
        return;
    }
    const bool html = Filtro == TFdkSATExtratoFiltro::fiHTML;
    // Any filter other than PDF or HTML ends here, before the report is prepared.
    if (Filtro != TFdkSATExtratoFiltro::fiPDF && !html) return;
    DocumentoPreparado doc;
    if (!f.PrepararArquivo(doc)) return;
    ExportacaoPDF filtro = f.FiltroPDF();
    // The document's name as given: the folder it came with, no "SAT" sub-folder.
    const std::string pasta = PathPDFArmazenado();
    // Settles the file name for both formats, as the HTML branch also writes to filtro.Arquivo.
    // When the name is already an absolute path, joining it to the folder yields the name alone.
    dfe::TDFeReportBandas::AjustarFiltroPDF(
        filtro, *this,
        pasta.empty() ? NomeDocumento()
                      : (std::filesystem::path(pasta) / NomeDocumento()).string());
    if (html)
        platform::report::SalvarHTML(doc, filtro.Arquivo, f.Relatorio.Titulo);
    else
        filtro.Salvar(doc);
}

// Registers a factory rather than an object, so each printout gets its own layout with its own
// state.
void RegistrarLayoutExtratoSondrel() {
    sat::DefinirLayoutExtratoSAT(
        {[] { return std::make_unique<TFdkSATExtratoBandas_Tovrin>(); }, 3});
}

}  // namespace sondrel
