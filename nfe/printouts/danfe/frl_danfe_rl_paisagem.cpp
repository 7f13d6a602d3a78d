#include "nfe/printouts/danfe/frl_danfe_rl_paisagem.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "dfe/campo_util.h"
#include "dfe/chave_acesso.h"
#include "dfe/dfe_report_bandas.h"
#include "dfe/printouts/caixas_danfe.h"
#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "nfe/printouts/danfe/tabela_colunas.h"
#include "nfe/printouts/danfe/textos_danfe.h"
#include "platform/util/cnpj_cpf.h"
#include "platform/util/data_hora.h"

namespace printouts {

using namespace platform::report;
using dfe::campo::Trim;
using platform::FormatarCNPJouCPF;
using FonteRel = platform::report::TFonte;

namespace {

using caixas::kPx;
constexpr uint32_t kSombra = 0xDDDDDD;
constexpr double kW = 997;     // box width
constexpr double kCol = 32;    // end of the vertical-title column
constexpr double kStub = 57;   // receipt stub
constexpr double kCorte = 16;  // cut line
constexpr auto E = AlinhamentoTexto::taEsquerda;
constexpr auto C = AlinhamentoTexto::taCentro;
constexpr auto D = AlinhamentoTexto::taDireita;

ControleRelatorio& Ultimo(BandaRelatorio& b) {
    return *b.Controles.back();
}

RotuloRelatorio& Vertical(std::vector<std::unique_ptr<ControleRelatorio>>& lista, double x,
                          double y, double w, double h, const std::string& texto, double px,
                          bool negrito) {
    FonteRel f;
    f.Nome = "Arial";
    f.Tamanho = px * kPx;
    f.Negrito = negrito;
    auto& r = AdicionarControle<RotuloRelatorio>(lista, f, x, y, w, h);
    r.Texto = texto;
    r.Rotacao = 90;
    r.Alinhamento = C;
    r.AlinhamentoVertical = AlinhamentoVerticalTexto::tvCentro;
    return r;
}

// Shrinks a one-line label until it fits its width.
void Caber(const Medidor& m, RotuloRelatorio& r, double largura) {
    double w = 0, h = 0;
    for (;;) {
        m.Medir(r.Texto, r.Fonte, w, h);
        if (w + 6 <= largura || r.Fonte.Tamanho <= 4) break;
        r.Fonte.Tamanho -= 0.5;
    }
}

}  // namespace

void TfrlDANFeRLPaisagem::Alargar(ControleRelatorio& c, double fx, double fw) {
    const double e0 = c.Esquerda, l0 = c.Largura;
    c.AntesImprimir = [this, e0, l0, fx, fw](ControleRelatorio& k) {
        k.Esquerda = e0 + fx * extra_;
        k.Largura = l0 + fw * extra_;
    };
}

void TfrlDANFeRLPaisagem::TituloVertical(BandaRelatorio& b, double topo, double altura,
                                         const std::vector<std::string>& t) {
    const double w = 14;
    const double x0 = (kCol - w * t.size()) / 2;
    for (size_t i = 0; i < t.size(); ++i) {
        auto& r = Vertical(b.Controles, x0 + i * w, topo + 1, w, altura - 3, t[i], 8, true);
        r.Tag = 30;
        Caber(medidor_, r, altura - 1);
    }
    LinhaV(b, kCol, topo, altura);
}

RotuloRelatorio& TfrlDANFeRLPaisagem::ValorP(BandaRelatorio& b, double x, double yBase,
                                             double largura, const std::string& texto,
                                             AlinhamentoTexto al) {
    return caixas::Valor(b, x, yBase, largura, texto, al, 70);
}

void TfrlDANFeRLPaisagem::Celulas(BandaRelatorio& b, double y, double altura,
                                  const std::vector<double>& bordas,
                                  const std::vector<std::string>& legendas,
                                  const std::vector<std::string>& valores,
                                  const std::vector<AlinhamentoTexto>& alinhamentos) {
    caixas::Celulas(b, y, altura, bordas, legendas, valores, alinhamentos, 70);
}

// ---- receipt stub: a strip beside the bands of the first page

void TfrlDANFeRLPaisagem::MontarCanhotoLateral() {
    const nfe::TNFe& n = *fpNFe;
    const bool rodape = fpDANFe->PosCanhoto == TPosRecibo::prRodape;
    esquerda_ = !rodape;
    auto& faixa = RLNFe.AdicionarPainelPagina(rodape ? kW + 1 : 0, 0, kStub + kCorte, 742);
    faixa.Mostrar = [](int pagina) { return pagina == 1; };
    faixa.RecuoBandas = rodape ? 0 : kStub + kCorte;
    auto& l = faixa.Painel.Controles;
    const FonteRel& f0 = faixa.Painel.Fonte;
    const double xs = rodape ? kCorte : 0;                       // stub
    const double xc = rodape ? kCorte / 2 : kStub + kCorte / 2;  // cut line
    if (!fpDANFe->FormularioContinuo) {
        auto& corte = AdicionarControle<LinhaRelatorio>(l, f0, xc - 0.5, 0, 1, 742);
        corte.Direcao = DirecaoLinha::dlVertical;
        corte.Pontilhada = true;
    }
    AdicionarControle<QuadroRelatorio>(l, f0, xs, 0, kStub, 742);
    const double topoCorpo = 130;
    auto& h = AdicionarControle<LinhaRelatorio>(l, f0, xs, topoCorpo - 0.5, kStub, 1);
    (void)h;
    const std::string numero =
        "Nº " + (fpDANFe->FormatarNumeroDocumento
                     ? dfe::FormatarNumeroDocumentoFiscal(std::to_string(n.Ide.nNF))
                     : std::to_string(n.Ide.nNF));
    Vertical(l, xs + 3, 2, 17, topoCorpo - 4, "NF-e", 13, true).Tag = 1;
    Vertical(l, xs + 21, 2, 16, topoCorpo - 4, numero, 13, true).Tag = 1;
    Vertical(l, xs + 38, 2, 16, topoCorpo - 4, "SÉRIE " + std::to_string(n.Ide.serie), 13, true)
        .Tag = 1;

    const bool resumo = fpDANFe->ExibeResumoCanhoto;
    const double linha = resumo ? 25 : 15;
    const double corpo = 742 - topoCorpo;
    std::string frase = fRecebemoDe;
    const auto pos = frase.find("%s");
    if (pos != std::string::npos) frase.replace(pos, 2, n.Emit.xNome);
    auto& fr = Vertical(l, xs + 2, topoCorpo + 2, 12, corpo - 4, frase, 7, false);
    fr.Tag = 1;
    Caber(medidor_, fr, corpo - 4);
    if (resumo) {
        const std::string textoResumo =
            !fpDANFe->TextoResumoCanhoto.empty()
                ? fpDANFe->TextoResumoCanhoto
                : "EMISSÃO: " + TextoData(n.Ide.dEmi) + "  -  DEST. / REM.: " + n.Dest.xNome +
                      "  -  VALOR TOTAL: R$ " + TextoMoeda(n.Total.ICMSTot.vNF);
        auto& r = Vertical(l, xs + 13, topoCorpo + 2, 12, corpo - 4, textoResumo, 7, false);
        r.Tag = 1;
        Caber(medidor_, r, corpo - 4);
    }
    auto& lv = AdicionarControle<LinhaRelatorio>(l, f0, xs + linha - 0.5, topoCorpo, 1, corpo);
    lv.Direcao = DirecaoLinha::dlVertical;
    const double yData = 742 - 130;
    AdicionarControle<LinhaRelatorio>(l, f0, xs + linha, yData - 0.5, kStub - linha, 1);
    Vertical(l, xs + linha + 3, yData + 2, 10, 742 - yData - 4, "DATA DE RECEBIMENTO", 7, false)
        .Tag = 1;
    Vertical(l, xs + linha + 3, topoCorpo + 2, 10, yData - topoCorpo - 4,
             "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", 7, false)
        .Tag = 1;
    for (auto& c : l) {
        if (auto* r = dynamic_cast<RotuloRelatorio*>(c.get())) {
            r->Alinhamento = AlinhamentoTexto::taEsquerda;
            if (r->Fonte.Negrito) r->Alinhamento = C;
        }
    }
}

// ---- issuer, title and key

void TfrlDANFeRLPaisagem::MontarEmitenteP() {
    const nfe::TNFe& n = *fpNFe;
    const int a = A();
    const double h1 = 110;
    const double t = h1 + 1;
    auto& b = RLNFe.AdicionarBanda(TipoBanda::btCabecalhoPagina, t + 2 * a + 2);
    b.Nome = "rlbEmitente";
    const bool continuo = fpDANFe->FormularioContinuo;

    // Issuer box: logo at the left, name and address to its right.
    if (!continuo) Quadro(b, 0, 0, 465, h1);
    ImagemRelatorio logo;
    const bool temLogo =
        !continuo && dfe::TDFeReportBandas::CarregarLogo(logo, fpDANFe->Logo) && !logo.Vazia();
    const bool expandido = temLogo && fpDANFe->ExpandeLogoMarca;
    if (temLogo) {
        const double lx = 4, ly = 14, lw = expandido ? 450 : 89, lh = expandido ? 90 : 81;
        auto& img = b.Adicionar<ImagemRelatorio>(lx, ly, lw, lh);
        img = logo;
        img.Esquerda = lx, img.Topo = ly, img.Largura = lw, img.Altura = lh;
        img.Proporcional = true;
        if (expandido) dfe::TDFeReportBandas::AjustarLogo(img, fpDANFe->ExpandeLogoMarcaConfig);
    }
    if (!continuo && !expandido) {
        const auto& e = n.Emit.EnderEmit;
        const double x = temLogo ? 98 : 4;
        auto& nome = b.Adicionar<MemoRelatorio>(x, 6, 461 - x, 32);
        nome.Texto = Trim(fpDANFe->ManterNomeImpresso(n.Emit.xNome, n.Emit.xFant));
        nome.Fonte.Negrito = true;
        nome.Fonte.Tamanho = fpDANFe->Fonte.TamanhoFonteRazaoSocial;
        nome.Alinhamento = C;
        nome.AlturaIntegral = true;
        nome.Tag = 4;
        std::string endereco = LogradouroNumero(e) + " - " + Trim(e.xBairro) +
                               " CEP:" + FormatarCEP(e.CEP) + " - " + e.xMun + " - " + e.UF +
                               "\nTEL: " + FormatarFone(e.fone);
        if (!fpDANFe->Site.empty()) endereco += "\n" + fpDANFe->Site;
        if (!fpDANFe->Email.empty()) endereco += "\n" + fpDANFe->Email;
        auto& end = b.Adicionar<MemoRelatorio>(x, 40, 461 - x, h1 - 44);
        end.Texto = endereco;
        end.Alinhamento = C;
        end.Fonte.Tamanho =
            fpDANFe->Fonte.TamanhoFonteEndereco > 0 ? fpDANFe->Fonte.TamanhoFonteEndereco : 7;
        end.AlturaIntegral = true;
        end.Tag = 3;
    }

    // Title box.
    const double xt = 465, wt = 172;
    if (!continuo) {
        Quadro(b, xt, 0, wt, h1);
        auto& danfe = b.Adicionar<RotuloRelatorio>(xt, 2, wt, 20);
        danfe.Texto = "DANFE";
        danfe.Fonte.Negrito = true;
        danfe.Fonte.Tamanho = 16 * kPx;
        danfe.Alinhamento = C;
        for (auto [y, texto] : {std::pair{22.0, "DOCUMENTO AUXILIAR DA"},
                                std::pair{31.0, "NOTA FISCAL ELETRÔNICA"}}) {
            auto& r = Legenda(b, xt, y, wt, texto, 10);
            r.Fonte.Tamanho = 8 * kPx;
            r.Altura = 10;
            r.Alinhamento = C;
        }
        for (auto [y, texto] : {std::pair{45.0, "0 - ENTRADA"}, std::pair{55.0, "1 - SAÍDA"}}) {
            auto& r = Legenda(b, xt + 30, y, 80, texto, 10);
            r.Fonte.Tamanho = 8 * kPx;
            r.Altura = 10;
        }
        Quadro(b, xt + 115, 44, 22, 22);
    }
    auto& tp = b.Adicionar<RotuloRelatorio>(xt + 115, 44, 22, 22);
    tp.Texto = dfe::Conversao::tpNFToStr(n.Ide.tpNF);
    tp.Fonte.Negrito = true;
    tp.Fonte.Tamanho = 13 * kPx;
    tp.Alinhamento = C;
    tp.AlinhamentoVertical = AlinhamentoVerticalTexto::tvCentro;
    const bool courier = fpDANFe->Fonte.Nome == TNomeFonte::nfCourierNew;
    auto& num = b.Adicionar<RotuloRelatorio>(xt, 69 + (courier ? 1 : 0), wt, 13);
    num.Texto = "Nº " + (fpDANFe->FormatarNumeroDocumento
                             ? dfe::FormatarNumeroDocumentoFiscal(std::to_string(n.Ide.nNF))
                             : std::to_string(n.Ide.nNF));
    num.Fonte.Negrito = true;
    num.Fonte.Tamanho = (12 - (courier ? 2 : 0)) * kPx;
    num.Alinhamento = C;
    num.Tag = 6;
    auto& ser = b.Adicionar<RotuloRelatorio>(xt, 82, wt, 13);
    ser.Texto = "SÉRIE " + std::to_string(n.Ide.serie);
    ser.Fonte.Negrito = true;
    ser.Fonte.Tamanho = 12 * kPx;
    ser.Alinhamento = C;
    auto& fl = b.Adicionar<CampoSistema>(xt, 95, wt, 13);
    fl.Modelo = "FL. {pagina}/{total}";
    fl.Fonte.Negrito = true;
    fl.Fonte.Tamanho = 12 * kPx;
    fl.Alinhamento = C;

    // Key box.
    const double xk = 636, wk = kW - xk;
    if (!continuo) {
        Quadro(b, xk, 0, wk, h1);
        Alargar(Ultimo(b), 0, 1);
        LinhaH(b, xk, 40, wk);
        Alargar(Ultimo(b), 0, 1);
        LinhaH(b, xk, 66, wk);
        Alargar(Ultimo(b), 0, 1);
        Legenda(b, xk + 3, 41, 200, "CHAVE DE ACESSO");
    }
    auto& cb = b.Adicionar<CodigoBarras>(xk + (wk - 300) / 2, 3, 300, 35);
    cb.Texto = ChaveDigitos(n);
    Alargar(cb, 0.5, 0);
    auto& chave = b.Adicionar<RotuloRelatorio>(xk, 51, wk, 14);
    chave.Texto = ChaveFormatada(n);
    chave.Fonte.Negrito = true;
    chave.Fonte.Tamanho = 10 * kPx;
    chave.Alinhamento = C;
    Caber(medidor_, chave, wk);
    Alargar(chave, 0.5, 0);

    bool banda = false, ocultarProtocolo = false;
    std::string textoBanda, homologacao;
    const std::string status = Status(banda, textoBanda, ocultarProtocolo, homologacao);

    const ProtocoloDANFe pr = Protocolo();
    const std::string& legendaProtocolo = pr.legenda;
    const std::string& protocolo = pr.texto;
    const bool portal = pr.portal12;
    if (!pr.contingencia.empty()) {
        auto& cbFS = b.Adicionar<CodigoBarras>(xk + (wk - 300) / 2, 70, 300, 36);
        cbFS.Texto = pr.contingencia;
        Alargar(cbFS, 0.5, 0);
    }
    if (portal) {
        const std::string linhas[] = {
            "Consulta de autenticidade no portal nacional da NF-e",
            "www.nfe.fazenda.gov.br/portal ou no site da Sefaz autorizadora"};
        for (int i = 0; i < 2; ++i) {
            auto& l = b.Adicionar<RotuloRelatorio>(xk, 69 + i * 11, wk, 11);
            l.Texto = linhas[i];
            l.Fonte.Tamanho = 8 * kPx;
            l.Fonte.Negrito = i == 1;
            l.Alinhamento = C;
            Alargar(l, 0.5, 0);
        }
    }
    if (!status.empty()) {
        auto& xm = b.Adicionar<RotuloRelatorio>(xk, portal ? 91 : 72, wk, portal ? 17 : 30);
        xm.Texto = status;
        xm.Fonte.Negrito = true;
        xm.Fonte.Tamanho = 13 * kPx;
        xm.Alinhamento = C;
        xm.AlinhamentoVertical = AlinhamentoVerticalTexto::tvCentro;
        Caber(medidor_, xm, wk);
        Alargar(xm, 0.5, 0);
    }

    // Nature of operation, protocol, registrations.
    if (!continuo) {
        Quadro(b, 0, t, kW, 2 * a + 1);
        Alargar(Ultimo(b), 0, 1);
    }
    LinhaH(b, 0, t + a, kW);
    Alargar(Ultimo(b), 0, 1);
    const size_t antes = b.Controles.size();
    Celulas(b, t, a, {0, 636, kW},
            {"NATUREZA DE OPERAÇÃO", ocultarProtocolo ? "" : legendaProtocolo},
            {n.Ide.natOp, ocultarProtocolo ? "" : protocolo}, {E, C});
    Celulas(b, t + a, a + 1, {0, 332, 664, kW},
            {"INSCRIÇÃO ESTADUAL", "INSCRIÇÃO ESTADUAL DO SUBST. TRIB.", "CNPJ"},
            {n.Emit.IE, n.Emit.IEST, FormatarCNPJouCPF(n.Emit.CNPJCPF)});
    // The cells at the right edge take the header's extra width.
    for (size_t i = antes; i < b.Controles.size(); ++i)
        if (b.Controles[i]->Esquerda >= 636 && b.Controles[i]->Esquerda < 640)
            Alargar(*b.Controles[i], 0, 1);
    for (size_t i = antes; i < b.Controles.size(); ++i)
        if (b.Controles[i]->Esquerda >= 664 && b.Controles[i]->Esquerda < 670 &&
            !b.Controles[i]->AntesImprimir)
            Alargar(*b.Controles[i], 0, 1);

    // From page 2 on the strip is gone, the foot boxes too; the item title says it continues.
    b.AntesImprimir = [this](BandaRelatorio&, EstadoBanda& e) {
        extra_ = e.Pagina >= 2 ? faixa_ : 0;
        if (e.Pagina < 2) return;
        for (auto& f : RLNFe.Bandas)
            if (f->Tipo == TipoBanda::btRodapePagina) f->Visivel = false;
        if (tituloItens_) tituloItens_->Texto = "CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS";
        if (rlbCabecalhoItens_) {
            rlbCabecalhoItens_->Altura = 35;
            rlbCabecalhoItens_->AutoExpandir = false;
            if (fpQuantItens <= 0) rlbCabecalhoItens_->Visivel = false;
        }
    };
}

// ---- recipient, pick-up, delivery

void TfrlDANFeRLPaisagem::MontarDestinatarioP() {
    const nfe::TNFe& n = *fpNFe;
    const auto& d = n.Dest;
    const int a = A();
    auto& b = RLNFe.AdicionarBanda(TipoBanda::btTitulo, 0);
    b.Nome = "rlbDestinatario";
    const double altura = 3 * a + 1;
    Quadro(b, 0, 0, kW, altura);
    TituloVertical(b, 0, altura, {"DESTINATÁRIO", "/ REMETENTE"});
    LinhaH(b, kCol, a, kW - kCol);
    LinhaH(b, kCol, 2 * a, kW - kCol);
    const std::string hora =
        n.infNFe.Versao > 1.99 && n.infNFe.Versao < 2.01
            ? (n.Ide.hSaiEnt > 0 ? platform::FormatDateTime("hh:nn:ss", n.Ide.hSaiEnt) : "")
            : (n.Ide.dSaiEnt - std::trunc(n.Ide.dSaiEnt) > 1e-9
                   ? platform::FormatDateTime("hh:nn:ss", n.Ide.dSaiEnt)
                   : "");
    Celulas(b, 0, a, {kCol, 738, 879, kW}, {"NOME / RAZÃO SOCIAL", "CNPJ / CPF", "DATA DA EMISSÃO"},
            {d.xNome, !d.idEstrangeiro.empty() ? d.idEstrangeiro : FormatarCNPJouCPF(d.CNPJCPF),
             TextoData(n.Ide.dEmi)},
            {E, C, C});
    Celulas(b, a, a, {kCol, 586, 790, 879, kW},
            {"ENDEREÇO", "BAIRRO / DISTRITO", "CEP", "DATA SAÍDA / ENTRADA"},
            {LogradouroNumero(d.EnderDest), d.EnderDest.xBairro, FormatarCEP(d.EnderDest.CEP),
             TextoData(n.Ide.dSaiEnt)},
            {E, E, C, C});
    Celulas(b, 2 * a, a + 1, {kCol, 500, 681, 738, 879, kW},
            {"MUNICÍPIO", "FONE / FAX", "UF", "INSCRIÇÃO ESTADUAL", "HORA DA SAÍDA"},
            {d.EnderDest.xMun, FormatarFone(d.EnderDest.fone), d.EnderDest.UF, d.IE, hora},
            {E, E, C, E, C});
    b.Altura = altura + 2;
}

void TfrlDANFeRLPaisagem::MontarLocalP(bool retirada) {
    const nfe::TNFe& n = *fpNFe;
    const nfe::TLocal& l = retirada ? static_cast<const nfe::TLocal&>(n.Retirada)
                                    : static_cast<const nfe::TLocal&>(n.Entrega);
    if (Trim(l.xLgr).empty()) return;
    const int a = A();
    auto& b = RLNFe.AdicionarBanda(TipoBanda::btTitulo, 0);
    b.Nome = retirada ? "rlbQuandoRetirada" : "rlbQuandoEntrega";
    const double altura = 2 * a + 1;
    Quadro(b, 0, 0, kW, altura);
    TituloVertical(b, 0, altura, {"INFORMAÇÕES", retirada ? "DE RETIRADA" : "DE ENTREGA"});
    LinhaH(b, kCol, a, kW - kCol);
    Celulas(b, 0, a, {kCol, retirada ? 720.0 : 647.0, 810, 908, kW},
            {"NOME / RAZÃO SOCIAL", "CNPJ / CPF", "INSCRIÇÃO ESTADUAL", "TELEFONE / FAX"},
            {l.xNome, FormatarCNPJouCPF(l.CNPJCPF), l.IE, FormatarFone(l.fone)});
    Celulas(b, a, a + 1, {kCol, 480, 647, 710, 968, kW},
            {"ENDEREÇO", "BAIRRO / DISTRITO", "CEP", "MUNICÍPIO", "UF"},
            {LogradouroNumero(l, " - "), l.xBairro, FormatarCEP(l.CEP), l.xMun, l.UF},
            {E, E, C, E, C});
    b.Altura = altura + 3;
}

// ---- invoice, duplicates, payments

void TfrlDANFeRLPaisagem::MontarFaturaRealP() {
    const auto& fat = fpNFe->Cobr.Fat;
    std::string pagamento, primeiro;
    if (!TextosFatura(pagamento, primeiro)) return;
    const int a = A();
    auto& b = RLNFe.AdicionarBanda(TipoBanda::btTitulo, 0);
    b.Nome = "RLBFaturaReal";
    const double altura = a + 4;
    Quadro(b, 0, 0, kW, altura);
    Quadro(b, kCol, 1, kW - kCol - 1, 10, kSombra, false);
    TituloVertical(b, 0, altura, {"FATURA"});
    LinhaH(b, kCol, 11, kW - kCol);
    Legenda(b, kCol + 3, 1, 200, pagamento);
    ValorP(b, kCol + 3, altura - 1, 300, primeiro);
    if (!fat.nFat.empty()) {
        const double xs[] = {376, 604, 737, 868};
        const char* legendas[] = {"NÚMERO", "VALOR ORIGINAL", "VALOR DESCONTO", "VALOR LÍQUIDO"};
        const std::string valores[] = {fat.nFat, TextoMoeda(fat.vOrig), TextoMoeda(fat.vDesc),
                                       TextoMoeda(fat.vLiq)};
        for (int i = 0; i < 4; ++i) {
            Legenda(b, xs[i], 1, 120, legendas[i]);
            ValorP(b, xs[i], altura - 1, i == 0 ? 220 : 125, valores[i]);
        }
    }
    b.Altura = altura + 2;
}

void TfrlDANFeRLPaisagem::MontarSlots(bool duplicatas) {
    const nfe::TNFe& n = *fpNFe;
    int total = 0;
    if (duplicatas) {
        if (n.Cobr.Dup.Count() == 0 || !fpDANFe->ExibeCampoDuplicata) return;
        total = n.Cobr.Dup.Count();
    } else {
        if (fpDANFe->ExibeCampoDePagamento != TfisInformacoesDePagamento::eipQuadro ||
            n.pag.Count() == 0)
            return;
        total = n.pag.Count();
    }
    const int qtd = std::min(total, 15);
    const int linhas = (qtd + 4) / 5;
    const double quadro = linhas <= 1 ? 27 : 27 + 12 * (linhas - 1);
    auto& b = RLNFe.AdicionarBanda(TipoBanda::btTitulo, quadro + 1);
    b.Nome = duplicatas ? "rlbFatura" : "rlbPagamentoReal";
    Quadro(b, 0, 0, kW, quadro);
    Quadro(b, kCol, 1, kW - kCol - 1, 11, kSombra, false);
    TituloVertical(
        b, 0, quadro,
        {duplicatas ? (qtd < 6 ? "DUPL" : "DUPLICATA") : (qtd < 6 ? "PAGT" : "PAGAMENTO")});
    for (double g : {225.0, 418.0, 611.0, 804.0}) LinhaV(b, g, 0, quadro);
    std::vector<std::vector<std::string>> entradas;
    for (int i = 0; i < qtd; ++i) {
        if (duplicatas) {
            const auto& d = n.Cobr.Dup[i];
            entradas.push_back({d.nDup, TextoData(d.dVenc), TextoMoeda(d.vDup)});
        } else {
            const auto& p = n.pag[i];
            entradas.push_back(
                {nfe::FormaPagamentoToDescricao(p.tPag, p.xPag), TextoMoeda(p.vPag)});
        }
    }
    const MedidasGradeSlots grade{{35, 228, 421, 614, 807}, 2, 14, 12, 0};
    if (duplicatas)
        GradeSlots(
            b, grade,
            {{0, 70, 70, "Nº DUPLICATA", E}, {72, 50, 50, "VENC.", E}, {124, 62, 62, "VALOR", D}},
            entradas);
    else
        GradeSlots(b, grade, {{0, 110, 110, "DESCRIÇÃO", E}, {112, 74, 74, "VALOR", D}}, entradas);
}

// ---- totals and transport

void TfrlDANFeRLPaisagem::MontarImpostoP() {
    const auto& t = fpNFe->Total.ICMSTot;
    const int a = A();
    auto& b = RLNFe.AdicionarBanda(TipoBanda::btTitulo, 2 * a + 2);
    b.Nome = "rlbImposto";
    const double altura = 2 * a + 1;
    Quadro(b, 0, 0, kW, altura);
    Quadro(b, 789, a, kW - 789, a + 1, kSombra, false);
    TituloVertical(b, 0, altura, {"CÁLCULO", "DO IMPOSTO"});
    LinhaH(b, kCol, a, kW - kCol);
    if (t.vTotTrib > Currency() && fpDANFe->ImprimeTributos == TfisTributos::trbNormal) {
        Celulas(b, 0, a, {kCol, 182, 334, 486, 638, 789, kW},
                {"BASE DE CÁLCULO DO ICMS", "VALOR DO ICMS", "BASE CÁLC. ICMS SUBSTITUIÇÃO",
                 "VALOR DO ICMS SUBSTITUIÇÃO", "VALOR APROXIMADO DOS TRIBUTOS",
                 "VALOR TOTAL DOS PRODUTOS"},
                {TextoMoeda(t.vBC), TextoMoeda(t.vICMS), TextoMoeda(t.vBCST), TextoMoeda(t.vST),
                 TextoMoeda(t.vTotTrib), TextoMoeda(t.vProd)},
                {D, D, D, D, D, D});
    } else {
        Celulas(b, 0, a, {kCol, 219, 409, 599, 789, kW},
                {"BASE DE CÁLCULO DO ICMS", "VALOR DO ICMS", "BASE CÁLC. ICMS SUBSTITUIÇÃO",
                 "VALOR DO ICMS SUBSTITUIÇÃO", "VALOR TOTAL DOS PRODUTOS"},
                {TextoMoeda(t.vBC), TextoMoeda(t.vICMS), TextoMoeda(t.vBCST), TextoMoeda(t.vST),
                 TextoMoeda(t.vProd)},
                {D, D, D, D, D});
    }
    Celulas(b, a, a + 1, {kCol, 182, 334, 486, 638, 789, kW},
            {"VALOR DO FRETE", "VALOR DO SEGURO", "DESCONTO", "OUTRAS DESPESAS ACESSÓRIAS",
             "VALOR DO IPI", "VALOR TOTAL DA NOTA"},
            {TextoMoeda(t.vFrete), TextoMoeda(t.vSeg), TextoMoeda(t.vDesc), TextoMoeda(t.vOutro),
             TextoMoeda(t.vIPI), TextoMoeda(t.vNF)},
            {D, D, D, D, D, D});
}

void TfrlDANFeRLPaisagem::MontarTransporteP() {
    const nfe::TNFe& n = *fpNFe;
    const auto& tr = n.Transp;
    const int a = A();
    auto& b = RLNFe.AdicionarBanda(TipoBanda::btTitulo, 0);
    b.Nome = "rlbTransp";
    const int volumes = std::max(1, tr.Vol.Count());
    const double alturaVolume = 13;
    const double altura = 3 * a + 2 + (volumes - 1) * alturaVolume;
    Quadro(b, 0, 0, kW, altura);
    TituloVertical(b, 0, altura, {"TRANSPORTADOR", "VOL. TRANSP."});
    LinhaH(b, kCol, a, kW - kCol);
    LinhaH(b, kCol, 2 * a, kW - kCol);
    bool ok = true;
    const auto versao = nfe::DblToVersaoDF(ok, n.infNFe.Versao);
    const std::string doc =
        Trim(tr.Transporta.CNPJCPF).empty() ? "" : FormatarCNPJouCPF(tr.Transporta.CNPJCPF);
    Celulas(
        b, 0, a, {kCol, 500, 616, 693, 773, 806, kW},
        {"RAZÃO SOCIAL", "FRETE POR CONTA", "CÓDIGO ANTT", "PLACA DO VEÍCULO", "UF", "CNPJ / CPF"},
        {tr.Transporta.xNome, nfe::modFreteToDesStr(tr.modFrete, versao), tr.veicTransp.RNTC,
         tr.veicTransp.placa, tr.veicTransp.UF, doc},
        {E, E, C, C, C, C});
    Celulas(b, a, a, {kCol, 500, 773, 806, kW},
            {"ENDEREÇO", "MUNICÍPIO", "UF", "INSCRIÇÃO ESTADUAL"},
            {tr.Transporta.xEnder, tr.Transporta.xMun, tr.Transporta.UF, tr.Transporta.IE},
            {E, E, C, E});
    const std::vector<double> x{kCol, 123, 290, 500, 615, 806, kW};
    const double y3 = 2 * a;
    for (size_t i = 1; i + 1 < x.size(); ++i) LinhaV(b, x[i], y3, altura - y3);
    const std::vector<std::string> legendas{"QUANTIDADE", "ESPÉCIE",         "MARCA",
                                            "NUMERAÇÃO",  "PESO BRUTO (Kg)", "PESO LÍQUIDO (Kg)"};
    for (size_t i = 0; i < legendas.size(); ++i) Legenda(b, x[i] + 3, y3 + 1, 120, legendas[i]);
    const AlinhamentoTexto al[] = {D, E, E, E, D, D};
    for (int v = 0; v < tr.Vol.Count(); ++v) {
        const auto& vol = tr.Vol[v];
        const auto valores = ValoresVolume(vol);
        for (int i = 0; i < 6; ++i)
            ValorP(b, x[i] + 3, y3 + a + v * alturaVolume, x[i + 1] - x[i] - 6, valores[i], al[i]);
    }
    b.Altura = altura + 2;
}

// ---- notices above the items

void TfrlDANFeRLPaisagem::MontarAvisosP() {
    bool banda = false, ocultar = false;
    std::string texto, homologacao;
    Status(banda, texto, ocultar, homologacao);
    if (banda) {
        auto& b = RLNFe.AdicionarBanda(TipoBanda::btCabecalhoColunas, 30);
        b.Nome = "rlbCanceladaDenegada";
        auto& r = b.Adicionar<RotuloRelatorio>(0, 3, kW, 24);
        r.Texto = texto;
        r.Fonte.Negrito = true;
        r.Fonte.Tamanho = 16 * kPx;
        r.Transparente = false;
        r.CorFundo = 0xC0C0C0;
        r.Alinhamento = C;
        r.AlinhamentoVertical = AlinhamentoVerticalTexto::tvCentro;
        Alargar(r, 0, 1);
    }
    std::string aviso, linha;
    if (!AvisoContingencia(aviso, linha)) return;
    auto& b = RLNFe.AdicionarBanda(TipoBanda::btCabecalhoColunas, 28);
    b.Nome = "rlbAvisoContingencia";
    auto& r = b.Adicionar<RotuloRelatorio>((kW - 136) / 2, 1, 136, 16);
    r.Texto = aviso;
    r.Fonte.Negrito = true;
    r.Fonte.Tamanho = 13 * kPx;
    r.Transparente = false;
    r.CorFundo = 0xC0C0C0;
    r.Alinhamento = C;
    r.AutoTamanho = true;
    Alargar(r, 0.5, 0);
    auto& l = b.Adicionar<RotuloRelatorio>(0, 17, kW, 11);
    l.Fonte.Tamanho = 9 * kPx;
    l.Alinhamento = C;
    l.Texto = linha;
    Alargar(l, 0, 1);
}

// ---- items

void TfrlDANFeRLPaisagem::MontarItensP() {
    const nfe::TNFe& n = *fpNFe;
    auto& sub = RLNFe.AdicionarSubDetalhe();
    fpQuantItens = n.Det.Count();
    sub.Registro = [this](int i) { return i < fpQuantItens; };

    struct Coluna {
        double x, w;
        AlinhamentoTexto al;
        std::string sup, inf;
    };
    const double cod = fpDANFe->LarguraCodProd;
    const bool ean = fpDANFe->ExibeEAN();
    const bool desconto = fpDANFe->ManterColunaDesconto(n.Total.ICMSTot.vDesc);
    const bool csosn =
        n.Emit.CRT == nfe::TfisCRT::crtSimplesNacional || n.Emit.CRT == nfe::TfisCRT::crtMEI;
    if (fpDANFe->ImprimeDescPorPercentual) fpDANFe->ImprimeTotalLiquido = false;
    const bool liquido = fpDANFe->ImprimeTotalLiquido;
    const double p2 = 364;  // second panel
    double xQ = 128, wQ = 51, xU = 182, wU = 62, xT = 247, wT = 43;
    if (!desconto) {
        const double w = std::trunc((348 - 128 - 8) / 3.0);
        wQ = wU = w;
        xU = xQ + wQ + 4;
        xT = xU + wU + 4;
        wT = 348 - xT;
    }
    // First panel: code, EAN, description.
    const double divCod = cod + 2;
    const double xEan = divCod + 2, wEan = 70;
    const double divEan = xEan + wEan + 2;
    const double xDesc = ean ? divEan + 2 : divCod + 2;
    const double wDesc = 363 - 22 + 20 - xDesc;
    std::vector<Coluna> cols{
        {2, cod, E, TituloCodigo(cod).texto, ""},
        {xDesc, wDesc, E, TituloDescricao(363 - 3 - xDesc).texto, ""},
        {p2 + 0, 42, C, "NCM / SH", ""},
        {p2 + 48, 22, C, csosn ? "CSOSN" : "CST", csosn ? "/ CST" : ""},
        {p2 + 72, 22, C, "CFOP", ""},
        {p2 + 97, 25, C, "UNID.", ""},
        {p2 + xQ, wQ, D, "QUANTIDADE", ""},
        {p2 + xU, wU, D, "VALOR", "UNITÁRIO"},
        {p2 + xT, wT, D, "VALOR", liquido ? "DESCONTO" : "TOTAL"},
        {p2 + 295, 53, D, fpDANFe->ImprimeDescPorPercentual ? "PERC.(%)" : "VALOR",
         liquido ? "LÍQUIDO" : "DESCONTO"},
        {p2 + 351, 56, D, "BASE", "CÁLC. ICMS"},
        {p2 + 409, 38, D, "VALOR", "I.C.M.S."},
        {p2 + 449, 50, D, "BASE CALC", "ICMS S.T."},
        {p2 + 501, 40, D, "VALOR", "ICMS S.T."},
        {p2 + 543, 38, D, "VALOR", "I.P.I."},
        {p2 + 582, 24, D, "ICMS", ""},
        {p2 + 608, 24, D, "IPI", ""},
    };
    std::vector<double> divisores{divCod, 363};
    if (ean) divisores.insert(divisores.begin() + 1, divEan);
    for (size_t i = 3; i < cols.size(); ++i) divisores.push_back(cols[i].x - 2);
    if (!desconto) {
        cols.erase(cols.begin() + 9);
        divisores.erase(std::find(divisores.begin(), divisores.end(), p2 + 293));
    }
    const double xAliq = p2 + 580;
    // Second-panel pieces move right, the description widens, the edges follow.
    auto esticar = [this, p2](ControleRelatorio& c) {
        if (c.Esquerda >= p2 - 2)
            Alargar(c, 1, 0);
        else if (c.Esquerda + c.Largura > 300)
            Alargar(c, 0, 1);
    };

    // Column header.
    auto& cab = sub.AdicionarBanda(TipoBanda::btCabecalhoColunas, 35);
    cab.Nome = "rlbCabecalhoItens";
    rlbCabecalhoItens_ = &cab;
    tituloItens_ = &Titulo(cab, 0, 0, 500, "DADOS DO PRODUTO / SERVIÇOS");
    const size_t inicioCab = cab.Controles.size();
    Quadro(cab, 0, 11, kW, 24, kSombra, false);
    for (double d : divisores) LinhaV(cab, d, d == xAliq + 26 ? 23 : 11, d == xAliq + 26 ? 12 : 24);
    LinhaH(cab, xAliq, 23, kW - xAliq);
    Legenda(cab, xAliq, 13, kW - xAliq, "ALÍQUOTAS").Alinhamento = C;
    for (size_t i = 0; i < cols.size(); ++i) {
        const auto& c = cols[i];
        const bool aliq = c.x >= xAliq;
        if (i < 2) {
            const double w = i == 0 ? cod : 363 - 3 - xDesc;
            const bool uma = i == 0 ? !TituloCodigo(w).duasLinhas : !TituloDescricao(w).duasLinhas;
            auto& t = cab.Adicionar<MemoRelatorio>(c.x, uma ? 18 : 14, w, uma ? 10 : 18);
            t.Texto = c.sup;
            t.Fonte.Tamanho = 7 * kPx;
            t.Alinhamento = C;
            t.Tag = 10;
        } else if (aliq) {
            Legenda(cab, c.x, 24, c.w, c.sup).Alinhamento = C;
        } else if (c.inf.empty()) {
            auto& t = Legenda(cab, c.x - 1, 18, c.w + 2, c.sup);
            t.Alinhamento = C;
            if (i == 3) t.Fonte.Tamanho = 5 * kPx;
        } else {
            auto& t1 = Legenda(cab, c.x - 1, 14, c.w + 2, c.sup);
            t1.Alinhamento = C;
            auto& t2 = Legenda(cab, c.x - 1, 23, c.w + 2, c.inf);
            t2.Alinhamento = C;
            if (i == 3) t1.Fonte.Tamanho = t2.Fonte.Tamanho = 4 * kPx;
        }
    }
    if (ean) {
        auto& t = Legenda(cab, xEan, 18, wEan, "EAN");
        t.Alinhamento = C;
    }
    for (size_t i = inicioCab; i < cab.Controles.size(); ++i) esticar(*cab.Controles[i]);
    Alargar(*cab.Controles[inicioCab], 0, 1);  // the shaded row spans the band
    cab.AntesImprimir = [this](BandaRelatorio&, EstadoBanda& e) {
        if (fpQuantItens <= 0 && e.Pagina > 1) e.Imprimir = false;
    };

    // Item line.
    const bool courier = fpDANFe->Fonte.Nome == TNomeFonte::nfCourierNew;
    double alturaMin = courier ? 10 : 11;
    if (fpDANFe->EspacoEntreProdutos > alturaMin + 2) alturaMin = fpDANFe->EspacoEntreProdutos;
    auto& it = sub.AdicionarBanda(TipoBanda::btDetalhe, alturaMin);
    it.Nome = "rlbItens";
    FonteRel fonteItem;
    fonteItem.Nome = "Arial";
    fonteItem.Tamanho = 7.5 * kPx;
    auto tabela = std::make_shared<TabelaColunas>(
        it, medidor_, fonteItem,
        TabelaColunas::OpcoesTabela{
            .largura = kW, .alturaMinima = alturaMin, .topoCampos = 0, .folga = 1});
    auto* fundo = &tabela->Fundo(fpCorDestaqueProdutos);
    Alargar(*fundo, 0, 1);
    for (size_t i = 0; i < cols.size(); ++i) {
        const auto& c = cols[i];
        // Right-aligned figures keep clear of the divider after them.
        tabela->Campo(
            c.x, c.al == D ? c.w - 1.5 : c.w, c.al,
            i == 1 ? TabelaColunas::MedidaAltura::Quebrada : TabelaColunas::MedidaAltura::Linhas);
    }
    if (ean) tabela->Campo(xEan, wEan, C, TabelaColunas::MedidaAltura::Nenhuma);
    tabela->Regras(divisores);
    for (size_t i = 1; i < it.Controles.size(); ++i) esticar(*it.Controles[i]);
    Alargar(tabela->Base(), 0, 1);
    it.AntesImprimir = [this, tabela, fundo, ean, desconto, liquido](BandaRelatorio&,
                                                                     EstadoBanda& e) {
        fNumItem = FNumItem = e.Registro;
        const nfe::TNFe& nf = *fpNFe;
        const auto& d = nf.Det[fNumItem];
        const auto& p = d.Prod;
        const auto& ic = d.Imposto.ICMS;
        std::vector<std::string> v;
        v.push_back(p.cProd);
        v.push_back(QuebrasNormalizadas(fpDANFe->ManterXProd(nf, fNumItem)));
        v.push_back(p.NCM);
        v.push_back(dfe::Conversao::OrigToStr(ic.orig) +
                    fpDANFe->ManterCst(nf.Emit.CRT, ic.CSOSN, ic.CST));
        v.push_back(p.CFOP);
        v.push_back(p.uCom);
        v.push_back(fpDANFe->FormatarQuantidade(p.qCom.ParaDouble()));
        v.push_back(fpDANFe->FormatarValorUnitario(p.vUnCom));
        const double dd = fpDANFe->ManterVDesc(p.vDesc, p.vUnCom, p.qCom.ParaDouble());
        if (liquido) {
            v.push_back(TextoMoeda(dd));
            if (desconto) v.push_back(TextoMoeda(p.vProd.ParaDouble() - dd));
        } else {
            v.push_back(TextoMoeda(p.vProd));
            if (desconto) v.push_back(TextoMoeda(dd));
        }
        v.push_back(TextoMoeda(ic.vBC));
        v.push_back(TextoMoeda(ic.vICMS));
        v.push_back(TextoMoeda(ic.vBCST));
        v.push_back(TextoMoeda(ic.vICMSST));
        v.push_back(TextoMoeda(d.Imposto.IPI.vIPI));
        v.push_back(TextoMoeda(ic.pICMS));
        v.push_back(TextoMoeda(d.Imposto.IPI.pIPI));
        if (ean) v.push_back(p.cEAN);
        tabela->Preencher(v, extra_);
        fundo->Visivel = fpDANFe->AlternaCoresProdutos && fNumItem % 2 == 1;
    };

    // The item's additional information on a line of its own.
    auto& inf = sub.AdicionarBanda(TipoBanda::btDetalhe, 15);
    inf.Nome = "RLBandInfAd";
    const ControlesLinhaInformacao linha = LinhaInformacao(inf, kW, 13, fonteItem);
    Alargar(*linha.memo, 0, 1);
    Alargar(*linha.direita, 1, 0);
    Alargar(*linha.base, 0, 1);
    inf.AntesImprimir = [this, linha](BandaRelatorio& banda, EstadoBanda& e) {
        const std::string t = TextoInformacaoItem(*fpNFe, e.Registro, *fpDANFe);
        e.Imprimir = !t.empty();
        if (!e.Imprimir) return;
        linha.memo->Altura = AjustarLinhaInformacao(linha, banda, t, medidor_);
        if (extra_ <= 0) fTamanhoBandInf = static_cast<int>(linha.base->Largura);
    };
}

// ---- foot: ISSQN, additional data, continuation

void TfrlDANFeRLPaisagem::MontarRodapeP() {
    const nfe::TNFe& n = *fpNFe;
    const auto& iss = n.Total.ISSQNtot;
    const bool issqn = fpDANFe->ExibeDadosISSQN ||
                       (iss.vServ + iss.vBC + iss.vISS > Currency() && !Trim(n.Emit.IM).empty());
    const auto primeira = [](BandaRelatorio&, EstadoBanda& e) { e.Imprimir = e.Pagina == 1; };
    if (issqn) {
        auto& b = RLNFe.AdicionarBanda(TipoBanda::btRodapePagina, 29);
        b.Nome = "rlbISSQN";
        rlbISSQN_ = &b;
        Quadro(b, 0, 0, kW, 27);
        TituloVertical(b, 0, 27, {"ISSQN"});
        Celulas(b, 0, 27, {kCol, 273, 514, 756, kW},
                {"INSCRIÇÃO MUNICIPAL", "VALOR TOTAL DOS SERVIÇOS", "BASE DE CÁLCULO DO ISSQN",
                 "VALOR DO ISSQN"},
                {n.Emit.IM, TextoMoeda(iss.vServ), TextoMoeda(iss.vBC), TextoMoeda(iss.vISS)},
                {E, D, D, D});
        b.AntesImprimir = primeira;
    }

    auto& b = RLNFe.AdicionarBanda(TipoBanda::btRodapePagina, 124);
    b.Nome = "rlbDadosAdicionais";
    rlbDadosAdicionais_ = &b;
    const double xf = kCol + 683;
    Quadro(b, 0, 0, kW, 112);
    TituloVertical(b, 0, 112, {"DADOS", "ADICIONAIS"});
    LinhaV(b, xf, 0, 112);
    Legenda(b, kCol + 3, 1, 300, "INFORMAÇÕES COMPLEMENTARES");
    Legenda(b, xf + 3, 1, 260, "RESERVADO AO FISCO");
    auto& memo = b.Adicionar<MemoRelatorio>(kCol + 4, 11, larguraObservacoes_, 92);
    memo.Fonte.Nome = "Times New Roman";
    memo.Fonte.Tamanho = fpDANFe->Fonte.TamanhoFonteInformacoesComplementares;
    memo.AlturaIntegral = true;
    memo.Tag = 20;
    DefinirObservacoes(fpDANFe->ManterInformacoesDadosAdicionais(n));
    memo.Texto = dadosAdicionais_;
    if (fpDANFe->ExpandirDadosAdicionaisAuto) {
        memo.AutoExpandir = true;
        b.AutoExpandir = true;
    }
    auto& fisco = b.Adicionar<MemoRelatorio>(xf + 4, 11, 262, 92);
    fisco.Fonte = memo.Fonte;
    fisco.Texto = QuebrasNormalizadas(n.procNFe.xMsg);
    fisco.Tag = 20;

    const std::string homologacao = Homologacao();
    if (!homologacao.empty()) {
        auto& h = b.Adicionar<RotuloRelatorio>(kCol + 4, 60, larguraObservacoes_, 26);
        h.Texto = homologacao;
        h.Fonte.Negrito = true;
        h.Fonte.Tamanho = 13 * kPx;
        h.Alinhamento = C;
        h.AlinhamentoVertical = AlinhamentoVerticalTexto::tvCentro;
    }
    if (!fpDANFe->Usuario.empty()) {
        auto& u = Legenda(b, 0, 113, 500,
                          "DATA / HORA DA IMPRESSÃO: " + TextoDataHora(platform::Now()) + " - " +
                              fpDANFe->Usuario);
        u.Tag = 0;
    }
    if (!fpDANFe->Sistema.empty()) {
        auto& s = Legenda(b, 497, 113, 500, fpDANFe->Sistema);
        s.Alinhamento = D;
        s.Tag = 0;
    }
    b.AntesImprimir = primeira;

    if (continuacao_.empty()) return;
    auto& c = RLNFe.AdicionarBanda(TipoBanda::btSumario, 35);
    c.Nome = "rlbContinuacaoInformacoesComplementares";
    rlbContinuacao_ = &c;
    Titulo(c, 0, 2, 500, "CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES");
    auto& m = c.Adicionar<MemoRelatorio>(4, 16, kW - 8, 20);
    m.Texto = continuacao_;
    m.Fonte = memo.Fonte;
    m.Tag = 20;
    const double h = std::max(14.0, medidor_.AlturaQuebrada(continuacao_, m.Fonte, kW - 8, true));
    m.Altura = h;
    const double fundo = 16 + h + 2;
    LinhaH(c, 0, 14, kW);
    Alargar(Ultimo(c), 0, 1);
    LinhaH(c, 0, fundo, kW);
    Alargar(Ultimo(c), 0, 1);
    LinhaV(c, 0, 14, fundo - 14 + 1);
    LinhaV(c, kW, 14, fundo - 14 + 1);
    Alargar(Ultimo(c), 1, 0);
    c.Altura = fundo + 2;
    c.AntesImprimir = [this](BandaRelatorio&, EstadoBanda& e) {
        if (e.Pagina == 1 && !fpDANFe->ImprimeContinuacaoDadosAdicionaisPrimeiraPagina)
            e.NovaPagina = true;
    };
}

void TfrlDANFeRLPaisagem::AjustaFontesReportP() {
    const auto& f = fpDANFe->Fonte;
    const bool courier = f.Nome == TNomeFonte::nfCourierNew;
    const std::string face = courier                         ? "Courier New"
                             : f.Nome == TNomeFonte::nfArial ? "Arial"
                                                             : "Times New Roman";
    RLNFe.ParaCadaControle([&](ControleRelatorio& c) {
        if (c.Tag == 3 || c.Tag == 70) {
            c.Fonte.Negrito = f.Negrito;
            c.Fonte.Tamanho = (f.TamanhoFonteDemaisCampos + 1) * (c.Tag == 3 ? 0.8 : 1.0);
        }
        if (c.Tag == 20) c.Fonte.Tamanho = f.TamanhoFonteInformacoesComplementares;
        if (courier) {
            c.Fonte.Nome = "Courier New";
            if (c.Tag == 0 || c.Tag == 3) c.Fonte.Tamanho -= 1;
        } else {
            if (c.Tag != 20) c.Fonte.Nome = face;
            if (c.Tag == 3) c.Fonte.Tamanho -= 1;
        }
    });
}

// ---- the whole form

void TfrlDANFeRLPaisagem::Montar() {
    const nfe::TNFe& n = *fpNFe;
    paisagem_ = true;
    larguraObservacoes_ = 675;
    limiteObservacoes_ = 90;
    dfe::TDFeReportBandas::AjustarMargem(RLNFe, *fpDANFe);
    RLNFe.Pagina.Paisagem();
    RLNFe.Titulo = "Danfe Paisagem";
    RLNFe.Titulo = ChaveDigitos(n);
    largura_ = 998;
    faixa_ = kStub + kCorte;
    MontarCanhotoLateral();
    MontarEmitenteP();
    MontarDestinatarioP();
    MontarLocalP(true);
    MontarLocalP(false);
    MontarFaturaRealP();
    MontarSlots(true);
    MontarSlots(false);
    MontarImpostoP();
    MontarTransporteP();
    MontarAvisosP();
    MontarItensP();
    MontarRodapeP();
    AjustaFontesReportP();
    // Watermark centred over the item area.
    if (rlbCabecalhoItens_) MarcaDagua(*rlbCabecalhoItens_, (kW - 327) / 2);
}

}  // namespace printouts
