/*
 * Lays out the portrait DANFE, the printed companion sheet of a Brazilian electronic invoice
 * (NF-e), as a stack of report bands on RLNFe, drawn on a grid 740 units wide. Montar drives the
 * build and the order of its calls is the order of the bands. Fixed text is placed at build time
 * from fpNFe and the options in fpDANFe, while callbacks on the bands run during printing to fill
 * item rows and react to the page number, so the document and the options must outlive the print.
 * Status, Protocolo, TextosFatura and AvisoContingencia only decide what to show, and the Montar
 * methods draw it. AjustaFontesReport works on finished controls through their Tag, so it has to
 * follow the band building.
 */
#include "nfe/printouts/danfe/frl_danfe_rl_retrato.h"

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
using dfe::campo::Digitos;
using dfe::campo::Trim;
using platform::FormatarCNPJouCPF;
using FonteRel = platform::report::TFonte;

namespace {

using caixas::kPx;
// Light grey behind the caption strips, the item header and the cell of the note total. Its three
// bytes are equal, so it gives the same colour in RGB and BGR order.
constexpr uint32_t kSombra = 0xDDDDDD;

}  // namespace

// Height of a common caption-and-value row, from which the boxes derive their size. A missing
// fpDANFe and a zero or negative setting all give 30, so a three-row box of 3 * a + 2 is then 92
// high.
int TfrlDANFeRLRetrato::A() const {
    return fpDANFe && fpDANFe->AltLinhaComun > 0 ? fpDANFe->AltLinhaComun : 30;
}

RotuloRelatorio& TfrlDANFeRLRetrato::Legenda(BandaRelatorio& b, double x, double y, double largura,
                                             const std::string& texto, int tag) {
    return caixas::Legenda(b, x, y, largura, texto, tag);
}

RotuloRelatorio& TfrlDANFeRLRetrato::Valor(BandaRelatorio& b, double x, double yBase,
                                           double largura, const std::string& texto,
                                           AlinhamentoTexto alinhamento) {
    return caixas::Valor(b, x, yBase, largura, texto, alinhamento);
}

RotuloRelatorio& TfrlDANFeRLRetrato::Titulo(BandaRelatorio& b, double x, double y, double largura,
                                            const std::string& texto) {
    return caixas::Titulo(b, x, y, largura, texto);
}

void TfrlDANFeRLRetrato::Quadro(BandaRelatorio& b, double x, double y, double largura,
                                double altura, uint32_t fundo, bool transparente, int) {
    caixas::Quadro(b, x, y, largura, altura, fundo, transparente);
}

void TfrlDANFeRLRetrato::LinhaV(BandaRelatorio& b, double x, double y, double altura) {
    caixas::LinhaV(b, x, y, altura);
}

void TfrlDANFeRLRetrato::LinhaH(BandaRelatorio& b, double x, double y, double largura,
                                bool pontilhada) {
    caixas::LinhaH(b, x, y, largura, pontilhada);
}

void TfrlDANFeRLRetrato::Linha(BandaRelatorio& b, double y, double altura,
                               const std::vector<double>& divisores,
                               const std::vector<std::string>& legendas,
                               const std::vector<std::string>& valores,
                               const std::vector<AlinhamentoTexto>& alinhamentos) {
    // Callers pass only the inner cell edges; 0 and 740 are added here, so n dividers make n + 1
    // cells and legendas and valores need one entry per cell, in the same order. For example {429}
    // yields the cells 0 to 429 and 429 to 740.
    std::vector<double> x{0};
    x.insert(x.end(), divisores.begin(), divisores.end());
    x.push_back(740);
    caixas::Celulas(b, y, altura, x, legendas, valores, alinhamentos);
}

// ---- status of the document

std::string TfrlDANFeRLRetrato::Status(bool& mostrarBanda, std::string& textoBanda,
                                       bool& ocultarProtocolo, std::string& homologacao) const {
    // The return value is the wording for the key box, empty when nothing special applies.
    // homologacao is written in one branch only and textoBanda in some, so callers must initialise
    // both; Homologacao relies on this to keep the text it put there beforehand.
    const nfe::TNFe& n = *fpNFe;
    const int cStat = n.procNFe.cStat;
    mostrarBanda = fpDANFe->NFeCancelada;
    ocultarProtocolo = false;
    using E = dfe::TFdkTipoEmissao;
    // The option wins over cStat: a caller that knows of a cancellation gets the mark even if the
    // document still carries status 100. The protocol stays visible because ocultarProtocolo is
    // already false.
    if (fpDANFe->NFeCancelada) {
        textoBanda = "NF-e CANCELADA";
        return "NF-e CANCELADA";
    }
    mostrarBanda = false;
    // No answer from the tax authority yet. Only the normal and SCAN types are reported as not
    // sent; other emission types return an empty status, so MontarEmitente still draws the bar
    // code and the protocol cell for a contingency print.
    if (cStat <= 0) {
        if (n.Ide.tpEmis == E::teNormal || n.Ide.tpEmis == E::teSCAN) {
            ocultarProtocolo = true;
            if (!paisagem_) homologacao = "NF-e NÃO PROTOCOLADA NA SEFAZ - SEM VALOR FISCAL";
            return "NF-E NÃO ENVIADA PARA SEFAZ";
        }
        return "";
    }
    // An authorised document needs no mark. Code 150 counts as such only when paisagem_ is false;
    // otherwise it runs on to the last branch and its xMotivo is shown.
    if (cStat == 100 || (cStat == 150 && !paisagem_)) return "";
    // Codes treated as cancelled. The word is returned in both orientations, but the banner that
    // MontarAvisos places above the items is switched on only when paisagem_ is false.
    if (cStat == 101 || cStat == 135 || cStat == 151 || cStat == 155) {
        mostrarBanda = !paisagem_;
        textoBanda = "NF-e CANCELADA";
        return textoBanda;
    }
    // Codes treated as denied. Unlike cancellation, the banner is on in both orientations.
    if (cStat == 110 || cStat == 205 || cStat == 301 || cStat == 302) {
        mostrarBanda = true;
        textoBanda = "NF-e DENEGADA";
        return textoBanda;
    }
    // A code not handled above shows the reason text received with it and blanks the protocol
    // cell. If xMotivo is empty the status is empty too, and MontarEmitente then draws the bar
    // code as for an authorised document.
    ocultarProtocolo = true;
    return n.procNFe.xMotivo;
}

TfrlDANFeRLRetrato::ProtocoloDANFe TfrlDANFeRLRetrato::Protocolo() const {
    const nfe::TNFe& n = *fpNFe;
    ProtocoloDANFe r;
    r.legenda = "PROTOCOLO DE AUTORIZAÇÃO DE USO";
    using E = dfe::TFdkTipoEmissao;
    const auto tpEmis = n.Ide.tpEmis;
    // Number and receipt time joined by a blank. A zero dhRecbto means no time was received, so
    // the date is left out rather than printed as a meaningless day.
    const std::string nProt = n.procNFe.nProt;
    const std::string protocoloDocumento =
        nProt + " " + (n.procNFe.dhRecbto > 0 ? TextoDataHora(n.procNFe.dhRecbto) : "");
    // These two types show a second key instead of a protocol number. The raw key goes to
    // contingencia, which MontarEmitente turns into a bar code, and the formatted one to texto. If
    // FdkNFe() is null the raw key stays empty and that bar code is not drawn.
    if (tpEmis == E::teContingencia || tpEmis == E::teFSDA) {
        r.legenda = "DADOS DA NF-E";
        r.contingencia = fpDANFe->FdkNFe() ? fpDANFe->FdkNFe()->GerarChaveContingencia(n) : "";
        r.texto = dfe::FormatarChaveAcesso(r.contingencia);
    } else if (tpEmis == E::teDPEC) {
        // For this type the first two portal lines are on whatever the status, and the third stays
        // off. Until nProt is filled the caption changes to the EPEC registration and the number
        // comes from the ProtocoloNFe option.
        r.portal12 = true;
        if (Trim(nProt).empty()) {
            r.legenda = "NÚMERO DE REGISTRO DO EPEC";
            r.texto = fpDANFe->ProtocoloNFe;
        } else {
            r.texto = protocoloDocumento;
        }
    } else if (tpEmis != E::teOffLine) {
        // The three portal lines appear once some status has been received. A protocol given in
        // the options takes precedence over the one in the document. An teOffLine document skips
        // this branch as well and keeps the default caption with an empty text.
        r.portal12 = r.portal3 = n.procNFe.cStat > 0;
        r.texto = !fpDANFe->ProtocoloNFe.empty() ? fpDANFe->ProtocoloNFe : protocoloDocumento;
    }
    return r;
}

bool TfrlDANFeRLRetrato::AvisoContingencia(std::string& aviso, std::string& linha) const {
    const nfe::TNFe& n = *fpNFe;
    using E = dfe::TFdkTipoEmissao;
    // Both output texts are filled even when the result is false, so the return value alone tells
    // the caller whether to print them. Every type other than teNormal starts out as contingency,
    // including teSCAN.
    bool contingencia = n.Ide.tpEmis != E::teNormal;
    aviso = "DANFE em Contingência - Impresso em decorrência de problemas técnicos";
    if (n.Ide.tpEmis == E::teDPEC) {
        // A DPEC document stops being announced as contingency once it has its own protocol
        // number. A number made only of blanks counts as missing.
        contingencia = Trim(n.procNFe.nProt).empty();
        aviso =
            "DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do "
            "Brasil";
    }
    // Date and reason are printed together or not at all: if either is missing only the date label
    // remains, so a reason without a date is dropped.
    linha = n.Ide.dhCont > 0 && !n.Ide.xJust.empty()
                ? "Data / Hora da entrada em contingência: " + TextoDataHora(n.Ide.dhCont) +
                      " Motivo contingência: " + n.Ide.xJust
                : "Data / Hora da entrada em contingência: ";
    return contingencia;
}

std::string TfrlDANFeRLRetrato::Homologacao() const {
    bool banda = false, ocultar = false;
    std::string texto, homologacao;
    if (fpNFe->Ide.tpAmb == dfe::TFdkTipoAmbiente::taHomologacao)
        homologacao = "AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL";
    // The status marks come after the environment's: a document never sent
    // says so, in either environment.
    Status(banda, texto, ocultar, homologacao);
    return homologacao;
}

std::vector<std::string> TfrlDANFeRLRetrato::ValoresVolume(const nfe::TVolCollectionItem& vol) {
    // The six entries must keep the order of the captions and alignments in MontarTransporte,
    // which pairs them by index. Zero quantity and zero weights become blank cells instead of 0 or
    // 0,000; weights use three decimals.
    return {vol.qVol > 0 ? std::to_string(vol.qVol) : "",
            vol.esp,
            vol.marca,
            vol.nVol,
            vol.pesoB > Currency() ? TextoDecimais(vol.pesoB, 3) : "",
            vol.pesoL > Currency() ? TextoDecimais(vol.pesoL, 3) : ""};
}

void TfrlDANFeRLRetrato::MarcaDagua(BandaRelatorio& b, double x) {
    // An unset path and a path to a file that does not exist both mean no watermark, and the form
    // prints without it.
    if (fpDANFe->MarcadAgua.empty() || !std::filesystem::exists(fpDANFe->MarcadAgua)) return;
    ImagemRelatorio marca;
    try {
        // The file is loaded into a local image before anything is added to the band, so a failed
        // load leaves no empty control behind.
        marca.CarregarArquivo(fpDANFe->MarcadAgua);
        auto& img = b.Adicionar<ImagemRelatorio>(x, 40, 327, 234);
        img = marca;
        // The assignment above replaces the whole control with the loaded one, so the position and
        // size given to Adicionar have to be set again.
        img.Esquerda = x, img.Topo = 40, img.Largura = 327, img.Altura = 234;
        img.Proporcional = true;
    } catch (const ErroReport&) {
        // a watermark that does not load is left out
    }
}

// ---- receipt stub

void TfrlDANFeRLRetrato::MontarCanhoto() {
    const nfe::TNFe& n = *fpNFe;
    const bool barra = fpDANFe->PosCanhotoLayout == TPosReciboLayout::prlBarra;
    const bool resumo = fpDANFe->ExibeResumoCanhoto;
    const bool rodape = fpDANFe->PosCanhoto == TPosRecibo::prRodape;
    // The band type puts the stub at the head or the foot of the page. Both types repeat by page,
    // hence the page test in primeiraPagina, which limits the stub and its cut line to page 1.
    const TipoBanda tipo = rodape ? TipoBanda::btRodapePagina : TipoBanda::btCabecalhoPagina;
    const bool continuo = fpDANFe->FormularioContinuo;

    // The receipt phrase is a template in which the first %s becomes the issuer's name. A phrase
    // without the marker is printed as it stands, and a second marker would be left in the text.
    std::string frase = FRecebemoDe;
    const auto pos = frase.find("%s");
    if (pos != std::string::npos) frase.replace(pos, 2, n.Emit.xNome);
    // The summary line is built only when the option asks for it. A text supplied in the options
    // replaces the generated one with issue date, recipient and total.
    std::string textoResumo;
    if (resumo)
        textoResumo = !fpDANFe->TextoResumoCanhoto.empty()
                          ? fpDANFe->TextoResumoCanhoto
                          : "EMISSÃO: " + TextoData(n.Ide.dEmi) + "  -  " +
                                "DEST. / REM.: " + n.Dest.xNome + "  -  " + "VALOR TOTAL: R$ " +
                                TextoMoeda(n.Total.ICMSTot.vNF);
    const std::string numero =
        "Nº " + (fpDANFe->FormatarNumeroDocumento
                     ? dfe::FormatarNumeroDocumentoFiscal(std::to_string(n.Ide.nNF))
                     : std::to_string(n.Ide.nNF));
    const std::string serie = "SÉRIE " + dfe::campo::PreencherZeros(std::to_string(n.Ide.serie), 3);

    auto primeiraPagina = [](BandaRelatorio&, EstadoBanda& e) { e.Imprimir = e.Pagina == 1; };
    auto corte = [&](BandaRelatorio& b) {
        b.Nome = "rlbDivisaoRecibo";
        b.AntesImprimir = primeiraPagina;
        if (!continuo) LinhaH(b, 0, 8, 740, true);
    };
    // At the foot the cut line is added before the stub, and at the head after it (see the end of
    // this method), so in both cases it lies between the stub and the rest of the form.
    if (rodape) corte(RLNFe.AdicionarBanda(tipo, 16));

    if (!barra) {
        // The summary needs a second text line, so the rule below the phrase moves from 15 to 25.
        // The frame is then 50 high instead of 40, and the band, with 7 units of space below, 57
        // instead of 47.
        const double linha = resumo ? 25 : 15;
        const double altura = linha + 25;
        auto& b = RLNFe.AdicionarBanda(tipo, altura + 7);
        b.Nome = "rlbReciboHeader";
        b.AntesImprimir = primeiraPagina;
        if (!continuo) {
            Quadro(b, 0, 0, 740, altura);
            LinhaV(b, 600, 0, altura);
            LinhaH(b, 0, linha, 600);
            LinhaV(b, 130, linha, altura - linha);
            auto& f = Legenda(b, 3, 2, 594, frase, 1);
            f.Fonte.Tamanho = 7 * kPx;
            if (resumo) {
                auto& r = Legenda(b, 3, 12, 594, textoResumo, 3);
                r.Fonte.Tamanho = 8 * kPx;
                r.Alinhamento = AlinhamentoTexto::taCentro;
                r.Altura = 11;
            }
            Legenda(b, 3, linha + 3, 125, "DATA DE RECEBIMENTO");
            Legenda(b, 133, linha + 3, 465, "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR");
            auto& nfe = Titulo(b, 600, 4, 140, "NF-e");
            nfe.Alinhamento = AlinhamentoTexto::taCentro;
            nfe.Fonte.Tamanho = 12 * kPx;
            nfe.Altura = 14;
        }
        // Number and series are outside the FormularioContinuo test above: without the frames and
        // captions these two values still print. They follow the middle of the stub, at 17 and 29
        // for a height of 40 and at 22 and 34 for 50.
        auto& num = Titulo(b, 600, altura / 2 - 3, 140, numero);
        num.Alinhamento = AlinhamentoTexto::taCentro;
        // Tag 0 selects the rule in AjustaFontesReport that takes one point off when the form is
        // set in Courier New, whose fixed-width letters need more room.
        num.Tag = 0;
        num.Altura = 12;
        num.Fonte.Tamanho = 9 * kPx;
        auto& ser = Titulo(b, 600, altura / 2 + 9, 140, serie);
        ser.Alinhamento = AlinhamentoTexto::taCentro;
        ser.Tag = 0;
        ser.Altura = 12;
        ser.Fonte.Tamanho = 9 * kPx;
    } else {
        // The frame is 65 high, or 85 with the summary line. The bar code variant draws its frame
        // even with FormularioContinuo set; only the cut line depends on that option.
        const double altura = 65 + (resumo ? 20 : 0);
        auto& b = RLNFe.AdicionarBanda(tipo, altura + 3);
        b.Nome = "rlbReciboHeaderBarra";
        b.AntesImprimir = primeiraPagina;
        Quadro(b, 0, 0, 740, altura);
        auto& f = b.Adicionar<MemoRelatorio>(3, 1, 734, 12);
        f.Texto = frase;
        f.Fonte.Nome = "Courier New";
        f.Fonte.Tamanho = 9 * kPx;
        double topoLinha = 1 + 12 + 10;
        double linhaNumero = 1;
        if (resumo) {
            auto& r = b.Adicionar<MemoRelatorio>(3, 16, 734, 12);
            r.Texto = textoResumo;
            r.Fonte.Nome = "Courier New";
            r.Fonte.Tamanho = 9 * kPx;
            // With the summary the rule drops from 23 to 48, below both memo lines. linhaNumero
            // becomes trunc(48 / 2) - 5 = 19, which puts the number line at 39 further down.
            topoLinha = 16 + 12 + 20;
            linhaNumero = std::max(1.0, std::trunc(topoLinha / 2) - 5);
        }
        LinhaH(b, 0, topoLinha, 740);
        LinhaV(b, 130, topoLinha, altura - topoLinha);
        LinhaV(b, 451, topoLinha, altura - topoLinha);
        Legenda(b, 3, topoLinha + 1, 125, "DATA DE RECEBIMENTO");
        Legenda(b, 133, topoLinha + 1, 316, "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR");
        // The bar code takes what is left under the rule, less 5 units, and 40 at most: 65 - 23 -
        // 5 = 37 without the summary and 85 - 48 - 5 = 32 with it.
        auto& cb = b.Adicionar<CodigoBarras>(457, topoLinha + 3, 280,
                                             std::min(40.0, altura - topoLinha - 5));
        cb.Texto = ChaveDigitos(n);
        // The number line sits in the right part, over the barcode's cell.
        const double yNum = resumo ? linhaNumero + 20 : topoLinha - 12;
        auto& nf = Titulo(b, 455, yNum, 35, "NF-e");
        nf.Tag = 0;
        auto& num = Titulo(b, 490, yNum, 110, numero);
        num.Tag = 0;
        auto& ser = Titulo(b, 605, yNum, 130, serie);
        ser.Tag = 0;
    }
    if (!rodape) corte(RLNFe.AdicionarBanda(tipo, 16));
}

// ---- issuer, title and key

void TfrlDANFeRLRetrato::MontarEmitente() {
    const nfe::TNFe& n = *fpNFe;
    const int a = A();
    const double h1 = 119;
    // The three boxes on top are 119 high and the two rows start right below at 120. With the
    // default row height the band is 120 + 60 + 2 = 182 high.
    const double t = h1 + 1;
    auto& b = RLNFe.AdicionarBanda(TipoBanda::btCabecalhoPagina, t + 2 * a + 2);
    b.Nome = "rlbEmitente";
    const bool continuo = fpDANFe->FormularioContinuo;

    // Issuer box.
    if (!continuo) {
        // Neighbouring boxes overlap by one unit, 0 to 273, 272 to 430 and 429 to 740, so their
        // touching borders print as a single line. A change of one width must move the next box
        // too.
        Quadro(b, 0, 0, 273, h1);
        Legenda(b, 3, 1, 200, "IDENTIFICAÇAO DO EMITENTE");
    }
    ImagemRelatorio logo;
    // The order of the tests matters: the logo file is not even loaded when FormularioContinuo is
    // set, and Vazia is asked only after a load that succeeded.
    const bool temLogo =
        !continuo && dfe::TDFeReportBandas::CarregarLogo(logo, fpDANFe->Logo) && !logo.Vazia();
    // Giving either logo dimension switches the whole issuer box to the second layout, where the
    // positions are computed from the logo size and the Recuo offsets. Otherwise the fixed
    // positions below apply.
    const bool tamanhoLogo = fpDANFe->TamanhoLogoHeight > 0 || fpDANFe->TamanhoLogoWidth > 0;
    double nomeX = 4, nomeY = 12, nomeL = 265, nomeA = 30;
    // With a logo at the left, from 4 to 94, the address starts at 98 and is 171 wide. Without one
    // it takes the full 265. Both end at 269, inside the box.
    double endX = temLogo ? 98 : 4, endY = 44, endL = temLogo ? 171 : 265;
    double logoX = 4, logoY = 44, logoL = 90, logoA = 70;
    std::string endereco;
    const auto& e = n.Emit.EnderEmit;
    if (!tamanhoLogo) {
        endereco = LogradouroNumero(e) + " - " + Trim(e.xBairro) + " - CEP:" + FormatarCEP(e.CEP) +
                   " - " + e.xMun + " - " + e.UF + "\nTEL: " + FormatarFone(e.fone);
        if (!fpDANFe->Site.empty()) endereco += "\n" + fpDANFe->Site;
        if (!fpDANFe->Email.empty()) endereco += "\n" + fpDANFe->Email;
        if (fpDANFe->LogoemCima) {
            // Stacked order for a logo on top: logo from 16 to 58, name from 58 to 80, address
            // from 80 on. The places are the same whether or not a logo was loaded.
            logoX = 8, logoY = 16, logoL = 258, logoA = 42;
            nomeX = 8, nomeY = 58, nomeL = 255, nomeA = 22;
            endX = 8, endY = 80, endL = 255;
        }
    } else {
        endereco = LogradouroNumero(e) + " - " + e.xBairro + " - " + e.xMun + " - " + e.UF + " - " +
                   FormatarCEP(e.CEP) + " - " + FormatarFone(e.fone) + " " + fpDANFe->Site + " " +
                   fpDANFe->Email;
        logoL = fpDANFe->TamanhoLogoWidth;
        logoA = fpDANFe->TamanhoLogoHeight;
        if (fpDANFe->LogoemCima) {
            // Centres the logo in the box with whole numbers: for a width of 100 this is 136 - 50
            // = 86. Name and address are then placed from the logo's lower edge, so a taller logo
            // pushes them down.
            logoX = std::trunc(273 / 2.0) - std::trunc(logoL / 2.0);
            logoY = 3 + fpDANFe->RecuoLogo;
            nomeX = 2, nomeY = logoY + logoA + 3, nomeL = 269, nomeA = 20;
            endX = nomeX, endY = nomeY + nomeA + 5, endL = nomeL;
        } else {
            nomeX = 4, nomeY = 12 + fpDANFe->RecuoEmpresa, nomeL = 269, nomeA = 20;
            logoX = 4, logoY = nomeY + nomeA + fpDANFe->RecuoLogo + 5;
            // The address begins 5 units right of the logo and takes the rest of the box less a
            // margin of 4. A width of 90 gives endX = 4 + 90 + 5 = 99 and endL = 170; if only the
            // height was given, the width is 0 and the address starts at 4.
            endX = logoL > 0 ? logoX + logoL + 5 : 4;
            endY = nomeY + nomeA + 5;
            endL = 273 - endX - 4;
        }
        nomeY += fpDANFe->RecuoEmpresa;
        endY += fpDANFe->RecuoEndereco;
    }
    if (temLogo && !tamanhoLogo && fpDANFe->ExpandeLogoMarca && !fpDANFe->LogoemCima) {
        logoX = 2, logoY = 14, logoL = 268, logoA = 101;
    }
    // An expanded logo takes the place of name and address, which are then not drawn at all. This
    // also holds with LogoemCima, although the logo keeps its smaller place there. An explicit
    // logo size turns the expansion off, and so does a logo that was not loaded.
    const bool logoExpandido = temLogo && !tamanhoLogo && fpDANFe->ExpandeLogoMarca;
    if (temLogo) {
        auto& img = b.Adicionar<ImagemRelatorio>(logoX, logoY, logoL, logoA);
        img = logo;
        // Geometry is set again because the assignment brought over that of the loaded image. With
        // an explicit size the picture is stretched to it; otherwise it keeps its proportions
        // inside the place reserved for it.
        img.Esquerda = logoX, img.Topo = logoY, img.Largura = logoL, img.Altura = logoA;
        img.Esticar = tamanhoLogo;
        img.Proporcional = !tamanhoLogo;
        if (logoExpandido) dfe::TDFeReportBandas::AjustarLogo(img, fpDANFe->ExpandeLogoMarcaConfig);
    }
    if (!continuo && !logoExpandido) {
        auto& nome = b.Adicionar<MemoRelatorio>(nomeX, nomeY, nomeL, nomeA);
        nome.Texto = Trim(fpDANFe->ManterNomeImpresso(n.Emit.xNome, n.Emit.xFant));
        nome.Fonte.Negrito = true;
        nome.Fonte.Tamanho = fpDANFe->Fonte.TamanhoFonteRazaoSocial;
        nome.Alinhamento = AlinhamentoTexto::taCentro;
        nome.AlturaIntegral = true;
        nome.Tag = 4;
        // The address gets the height left in the box less 4, for example 119 - 44 - 4 = 71, but
        // no less than 10, so that large offsets cannot produce a zero or negative height.
        auto& end = b.Adicionar<MemoRelatorio>(endX, endY, endL, std::max(10.0, h1 - endY - 4));
        end.Texto = endereco;
        end.Alinhamento = AlinhamentoTexto::taCentro;
        end.Fonte.Tamanho =
            fpDANFe->Fonte.TamanhoFonteEndereco > 0 ? fpDANFe->Fonte.TamanhoFonteEndereco : 7;
        end.AlturaIntegral = true;
        end.Tag = 5;
    }

    // Title box.
    if (!continuo) {
        Quadro(b, 272, 0, 158, h1);
        auto& danfe = b.Adicionar<RotuloRelatorio>(272, 3, 158, 24);
        danfe.Texto = "DANFE";
        danfe.Fonte.Negrito = true;
        danfe.Fonte.Tamanho = 19 * kPx;
        danfe.Alinhamento = AlinhamentoTexto::taCentro;
        for (auto [y, texto] : {std::pair{27.0, "DOCUMENTO AUXILIAR DA"},
                                std::pair{37.0, "NOTA FISCAL ELETRÔNICA"}}) {
            auto& r = Legenda(b, 272, y, 158, texto, 3);
            r.Fonte.Tamanho = 8 * kPx;
            r.Altura = 11;
            r.Alinhamento = AlinhamentoTexto::taCentro;
        }
        auto& ent = Legenda(b, 290, 53, 80, "0 - ENTRADA", 3);
        ent.Fonte.Tamanho = 8 * kPx;
        ent.Altura = 11;
        auto& sai = Legenda(b, 290, 64, 80, "1 - SAÍDA", 3);
        sai.Fonte.Tamanho = 8 * kPx;
        sai.Altura = 11;
        Quadro(b, 380, 52, 25, 25);
    }
    // The operation type, number, series and page count are data rather than form, so they print
    // even with FormularioContinuo set.
    auto& tp = b.Adicionar<RotuloRelatorio>(380, 52, 25, 25);
    tp.Texto = dfe::Conversao::tpNFToStr(n.Ide.tpNF);
    tp.Fonte.Negrito = true;
    tp.Fonte.Tamanho = 14 * kPx;
    tp.Alinhamento = AlinhamentoTexto::taCentro;
    tp.AlinhamentoVertical = AlinhamentoVerticalTexto::tvCentro;
    const std::string numero =
        "Nº " + (fpDANFe->FormatarNumeroDocumento
                     ? dfe::FormatarNumeroDocumentoFiscal(std::to_string(n.Ide.nNF))
                     : std::to_string(n.Ide.nNF));
    auto& num = b.Adicionar<RotuloRelatorio>(272, 80, 158, 13);
    num.Texto = numero;
    num.Fonte.Negrito = true;
    num.Fonte.Tamanho = 10 * kPx;
    num.Alinhamento = AlinhamentoTexto::taCentro;
    num.Tag = 6;
    auto& ser = b.Adicionar<RotuloRelatorio>(272, 92, 158, 13);
    ser.Texto = "SÉRIE " + dfe::campo::PreencherZeros(std::to_string(n.Ide.serie), 3);
    ser.Fonte.Negrito = true;
    ser.Fonte.Tamanho = 10 * kPx;
    ser.Alinhamento = AlinhamentoTexto::taCentro;
    auto& fl = b.Adicionar<CampoSistema>(272, 104, 158, 13);
    // The placeholders stay in the text because the total number of pages is unknown while the
    // bands are being built; they are resolved when the report runs.
    fl.Modelo = "fl. {pagina}/{total}";
    fl.Fonte.Negrito = true;
    fl.Fonte.Tamanho = 10 * kPx;
    fl.Alinhamento = AlinhamentoTexto::taCentro;

    // Key box.
    if (!continuo) {
        Quadro(b, 429, 0, 311, h1);
        LinhaH(b, 429, 48, 311);
        LinhaH(b, 429, 78, 311);
        Legenda(b, 432, 50, 200, "CHAVE DE ACESSO");
    }
    bool banda = false, ocultarProtocolo = false;
    std::string textoBanda, homologacao;
    const std::string status = Status(banda, textoBanda, ocultarProtocolo, homologacao);
    // Shrinks a text until it fits the frame with 10 px to spare.
    const auto caberNoQuadro = [this](RotuloRelatorio& r) {
        double w = 0, h = 0;
        // Takes one point off per pass and stops at a size of 4 or less even if the text is still
        // too wide, which guarantees that the loop ends for very long status texts.
        for (;;) {
            medidor_.Medir(r.Texto, r.Fonte, w, h);
            if (w + 10 <= 311 || r.Fonte.Tamanho <= 4) break;
            r.Fonte.Tamanho -= 1;
        }
    };
    if (!status.empty()) {
        auto& xm = b.Adicionar<RotuloRelatorio>(429, 14, 311, 24);
        xm.Texto = status;
        xm.Fonte.Negrito = true;
        xm.Fonte.Tamanho = 19 * kPx;
        xm.Alinhamento = AlinhamentoTexto::taCentro;
        caberNoQuadro(xm);
    }
    // Narrower than the box so that the bars keep a quiet zone readers accept.
    // A status word takes the bar code's place: drawn over it, neither reads.
    if (status.empty()) {
        // Centred in the key box: (311 - 277) / 2 = 17 units stay free on either side, so the bars
        // start at 446.
        auto& cb = b.Adicionar<CodigoBarras>(429 + (311 - 277) / 2.0, 4, 277, 40);
        cb.Texto = ChaveDigitos(n);
    }
    auto& chave = b.Adicionar<RotuloRelatorio>(429, 62, 311, 14);
    chave.Texto = ChaveFormatada(n);
    chave.Fonte.Negrito = true;
    chave.Fonte.Tamanho = 10 * kPx;
    chave.Alinhamento = AlinhamentoTexto::taCentro;
    caberNoQuadro(chave);

    // Protocol, portal lines and the contingency barcode.
    ProtocoloDANFe pr = Protocolo();
    const std::string& legendaProtocolo = pr.legenda;
    const std::string& protocolo = pr.texto;
    const bool portal12 = pr.portal12, portal3 = pr.portal3;
    // This bar code occupies the same area as the portal lines. The two cannot collide, because
    // Protocolo fills contingencia only in the branch that leaves both portal flags off.
    if (!pr.contingencia.empty()) {
        auto& cbFS = b.Adicionar<CodigoBarras>(429 + (311 - 288) / 2.0, 82, 288, 33);
        cbFS.Texto = pr.contingencia;
    }
    if (!continuo || portal12) {
        const char* linhas[] = {"Consulta de autenticidade no portal nacional da NF-e",
                                "www.nfe.fazenda.gov.br/portal",
                                "ou no site da Sefaz Autorizadora"};
        for (int i = 0; i < 3; ++i) {
            // The first two lines, caption and address, go together under portal12 and the third
            // follows portal3. A DPEC document therefore prints two lines and a document with a
            // received status three.
            if (!(i < 2 ? portal12 : portal3)) continue;
            auto& l = b.Adicionar<RotuloRelatorio>(429, 83 + i * 11, 311, 11);
            l.Texto = linhas[i];
            l.Fonte.Tamanho = (i == 1 ? 8 : 7.5) * kPx * 1.2;
            l.Fonte.Negrito = i == 1;
            l.Alinhamento = AlinhamentoTexto::taCentro;
            l.Tag = 704;
        }
    }

    // Nature of operation, protocol, registrations.
    if (!continuo) Quadro(b, 0, t, 740, 2 * a + 1);
    LinhaH(b, 0, t + a, 740);
    // When Status asks to hide the protocol, caption and value are both blanked but the cell
    // itself stays, so the row keeps its shape.
    Linha(b, t, a, {429}, {"NATUREZA DE OPERAÇÃO", ocultarProtocolo ? "" : legendaProtocolo},
          {n.Ide.natOp, ocultarProtocolo ? "" : protocolo},
          {AlinhamentoTexto::taEsquerda, AlinhamentoTexto::taCentro});
    Linha(
        b, t + a, a + 1, {247, 493},
        {"INSCRIÇÃO ESTADUAL", "INSCRIÇÃO ESTADUAL DO SUBST. TRIB.", "CNPJ / CPF"},
        {n.Emit.IE, n.Emit.IEST,
         tamanhoLogo ? platform::FormatarCNPJ(n.Emit.CNPJCPF) : FormatarCNPJouCPF(n.Emit.CNPJCPF)});

    // From page 2 on the foot boxes are gone and the item title says it continues.
    b.AntesImprimir = [this](BandaRelatorio&, EstadoBanda& e) {
        if (e.Pagina < 2) return;
        // Hiding is permanent: nothing here makes the foot bands visible again, so this must not
        // happen before page 1 is finished. With no items the column header is hidden as well,
        // leaving later pages to the remaining text.
        for (auto& f : RLNFe.Bandas)
            if (f->Tipo == TipoBanda::btRodapePagina) f->Visivel = false;
        if (tituloItens_) tituloItens_->Texto = "CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS";
        if (rlbCabecalhoItens_ && fpQuantItens <= 0) rlbCabecalhoItens_->Visivel = false;
    };
}

// ---- recipient, pick-up, delivery

void TfrlDANFeRLRetrato::MontarDestinatario() {
    const nfe::TNFe& n = *fpNFe;
    const auto& d = n.Dest;
    const int a = A();
    // The band starts with height 0 and receives its real one at the end of the method, once the
    // rows are placed: 11 + 3 * 30 + 4 = 105 with the default row height.
    auto& b = RLNFe.AdicionarBanda(TipoBanda::btTitulo, 0);
    b.Nome = "rlbDestinatario";
    Titulo(b, 0, 0, 400, "DESTINATÁRIO / REMETENTE");
    const double topo = 11;
    Quadro(b, 0, topo, 740, 3 * a + 2);
    LinhaH(b, 0, topo + a + 1, 740);
    LinhaH(b, 0, topo + 2 * a + 1, 740);
    // Version 2.00 keeps the departure time in a field of its own; other versions carry it as the
    // day fraction of dSaiEnt, where .5 is 12:00:00. The range test avoids comparing a
    // floating-point version for equality. A fraction of zero prints blank, so an exact midnight
    // cannot be told from a date without time.
    const std::string hora =
        n.infNFe.Versao > 1.99 && n.infNFe.Versao < 2.01
            ? (n.Ide.hSaiEnt > 0 ? platform::FormatDateTime("hh:nn:ss", n.Ide.hSaiEnt) : "")
            : (n.Ide.dSaiEnt - std::trunc(n.Ide.dSaiEnt) > 1e-9
                   ? platform::FormatDateTime("hh:nn:ss", n.Ide.dSaiEnt)
                   : "");
    // A foreign recipient's identification takes precedence over the CNPJ or CPF whenever it is
    // filled.
    Linha(b, topo + 1, a, {522, 647}, {"NOME / RAZÃO SOCIAL", "CNPJ / CPF", "DATA DA EMISSÃO"},
          {d.xNome, !d.idEstrangeiro.empty() ? d.idEstrangeiro : FormatarCNPJouCPF(d.CNPJCPF),
           TextoData(n.Ide.dEmi)},
          {AlinhamentoTexto::taEsquerda, AlinhamentoTexto::taCentro, AlinhamentoTexto::taCentro});
    Linha(b, topo + a + 1, a, {410, 574, 647},
          {"ENDEREÇO", "BAIRRO / DISTRITO", "CEP", "DATA SAÍDA / ENTRADA"},
          {LogradouroNumero(d.EnderDest), d.EnderDest.xBairro, FormatarCEP(d.EnderDest.CEP),
           TextoData(n.Ide.dSaiEnt)},
          {AlinhamentoTexto::taEsquerda, AlinhamentoTexto::taEsquerda, AlinhamentoTexto::taCentro,
           AlinhamentoTexto::taCentro});
    Linha(b, topo + 2 * a + 1, a + 1, {316, 473, 522, 647},
          {"MUNICÍPIO", "FONE / FAX", "UF", "INSCRIÇÃO ESTADUAL", "HORA DA SAÍDA"},
          {d.EnderDest.xMun, FormatarFone(d.EnderDest.fone), d.EnderDest.UF, d.IE, hora},
          {AlinhamentoTexto::taEsquerda, AlinhamentoTexto::taEsquerda, AlinhamentoTexto::taCentro,
           AlinhamentoTexto::taEsquerda, AlinhamentoTexto::taCentro});
    b.Altura = topo + 3 * a + 2 + 2;
}

void TfrlDANFeRLRetrato::MontarLocal(bool retirada) {
    const nfe::TNFe& n = *fpNFe;
    // Retirada and Entrega are distinct types with a common base. The casts give both branches the
    // same type, so the reference binds to the original object.
    const nfe::TLocal& l = retirada ? static_cast<const nfe::TLocal&>(n.Retirada)
                                    : static_cast<const nfe::TLocal&>(n.Entrega);
    // The street decides whether the place exists: without it no band is added, even if a name or
    // tax number is filled.
    if (Trim(l.xLgr).empty()) return;
    const int a = A();
    auto& b = RLNFe.AdicionarBanda(TipoBanda::btTitulo, 0);
    b.Nome = retirada ? "rlbRetirada" : "rlbEntrega";
    Titulo(b, 0, 0, 400,
           retirada ? "INFORMAÇÕES DO LOCAL DE RETIRADA" : "INFORMAÇÕES DO LOCAL DE ENTREGA");
    const double topo = 11;
    Quadro(b, 0, topo, 740, 3 * a + 2);
    LinhaH(b, 0, topo + a + 1, 740);
    LinhaH(b, 0, topo + 2 * a + 1, 740);
    Linha(b, topo + 1, a, {523, 647}, {"NOME / RAZÃO SOCIAL", "CNPJ / CPF", "INSCRIÇÃO ESTADUAL"},
          {l.xNome, FormatarCNPJouCPF(l.CNPJCPF), l.IE});
    Linha(b, topo + a + 1, a, {480, 647}, {"ENDEREÇO", "BAIRRO / DISTRITO", "CEP"},
          {LogradouroNumero(l, " - "), l.xBairro, FormatarCEP(l.CEP)});
    Linha(b, topo + 2 * a + 1, a + 1, {610, 647}, {"MUNICÍPIO", "UF", "TELEFONE / FAX"},
          {l.xMun, l.UF, FormatarFone(l.fone)});
    b.Altura = topo + 3 * a + 2 + 2;
}

// ---- invoice, duplicates, payments

bool TfrlDANFeRLRetrato::TextosFatura(std::string& pagamento, std::string& primeiro) const {
    const nfe::TNFe& n = *fpNFe;
    const auto& fat = n.Cobr.Fat;
    // Starts from the option and can only be narrowed below; no branch turns the box on when the
    // option is off.
    bool visivel = fpDANFe->ExibeCampoFatura;
    pagamento = "PAGAMENTO";
    primeiro.clear();
    // Before version 4 the payment indicator in the header supplies the text. Payment at sight or
    // by term shows the box even without an invoice number, while ipOutras needs one. An indicator
    // outside the three cases leaves the text empty but does not hide the box.
    if (n.infNFe.Versao < 4) {
        using P = nfe::TfisIndicadorPagamento;
        switch (n.Ide.indPag) {
            case P::ipVista:
                primeiro = paisagem_ ? "PAGAMENTO À VISTA" : "PAGAMENTO A VISTA";
                break;
            case P::ipPrazo:
                primeiro = "PAGAMENTO A PRAZO";
                break;
            case P::ipOutras:
                primeiro = "OUTROS";
                visivel = visivel && !fat.nFat.empty();
                break;
            default:
                break;
        }
    } else {
        // From version 4 on the indicator is not consulted. The box then serves only the invoice
        // data, so it disappears without an invoice number.
        pagamento = "";
        primeiro = "DADOS DA FATURA";
        visivel = visivel && !fat.nFat.empty();
    }
    return visivel;
}

void TfrlDANFeRLRetrato::MontarFaturaReal() {
    const nfe::TNFe& n = *fpNFe;
    const auto& fat = n.Cobr.Fat;
    std::string pagamento, primeiro;
    const bool visivel = TextosFatura(pagamento, primeiro);
    if (!visivel) return;
    const int a = A();
    auto& b = RLNFe.AdicionarBanda(TipoBanda::btTitulo, 0);
    b.Nome = "rlbFaturaReal";
    Titulo(b, 0, 0, 300, "FATURA");
    const double topo = 11;
    Quadro(b, 0, topo, 740, a + 1);
    // The opaque strip is added before the captions because it would otherwise cover them. The
    // same order is kept in the other shaded boxes.
    Quadro(b, 1, topo + 1, 738, 10, kSombra, false);
    LinhaH(b, 0, topo + 11, 740);
    Legenda(b, 3, topo + 1, 200, pagamento);
    Valor(b, 3, topo + a, 250, primeiro);
    // Reached with an empty number only for the older payment texts; the four invoice cells are
    // then left out and the box shows the payment text alone.
    if (!fat.nFat.empty()) {
        const double xs[] = {264, 439, 541, 652};
        const char* legendas[] = {"NÚMERO", "VALOR ORIGINAL", "VALOR DESCONTO", "VALOR LÍQUIDO"};
        const std::string valores[] = {fat.nFat, TextoMoeda(fat.vOrig), TextoMoeda(fat.vDesc),
                                       TextoMoeda(fat.vLiq)};
        for (int i = 0; i < 4; ++i) {
            Legenda(b, xs[i], topo + 1, 90, legendas[i]);
            Valor(b, xs[i], topo + a, i == 0 ? 170 : 95, valores[i]);
        }
    }
    // Title, box and two units of space below: 11 + 30 + 1 + 2 = 44 with the default row height.
    b.Altura = topo + a + 1 + 2;
}

namespace {

double AlturaQuadroSlots(int n) {
    // Entries are set four to a line, rounding up: 4 entries take one line and a height of 27, 5
    // take two lines and 40. The first line's 27 includes the caption strip, and further lines add
    // 13.
    const int linhas = (n + 3) / 4;
    return linhas <= 1 ? 27 : 27 + 13 * (linhas - 1);
}

}  // namespace

void TfrlDANFeRLRetrato::MontarDuplicatas() {
    const nfe::TNFe& n = *fpNFe;
    if (n.Cobr.Dup.Count() == 0 || !fpDANFe->ExibeCampoDuplicata) return;
    // Sixty entries fill 15 lines, a frame of 27 + 14 * 13 = 209. Any instalments beyond that are
    // not printed.
    const int qtd = std::min(n.Cobr.Dup.Count(), 60);
    const double quadro = AlturaQuadroSlots(qtd);
    auto& b = RLNFe.AdicionarBanda(TipoBanda::btTitulo, quadro + 17);
    b.Nome = "rlbFatura";
    Titulo(b, 0, 0, 300, "DUPLICATAS");
    const double topo = 12;
    Quadro(b, 0, topo, 740, quadro);
    Quadro(b, 1, topo + 1, 738, 11, kSombra, false);
    // The dividers split the width into four slots of 185, and the slot origins passed to
    // GradeSlots lie 3 units to the right of each edge. Moving a divider means moving its origin
    // as well.
    for (double d : {185.0, 370.0, 555.0}) LinhaV(b, d, topo, quadro);
    std::vector<std::vector<std::string>> entradas;
    for (int i = 0; i < qtd; ++i) {
        const auto& d = n.Cobr.Dup[i];
        // The three texts follow the order of the column definitions given to GradeSlots below:
        // number, due date, value.
        entradas.push_back({d.nDup, TextoData(d.dVenc), TextoMoeda(d.vDup)});
    }
    GradeSlots(b, {{3, 188, 373, 558}, topo + 2, topo + 13, 13, 703},
               {{0, 66, 66, "Nº DUPLICATA", AlinhamentoTexto::taEsquerda},
                {66, 53, 53, "VENC.", AlinhamentoTexto::taEsquerda},
                {119, 58, 58, "VALOR", AlinhamentoTexto::taDireita}},
               entradas);
}

void TfrlDANFeRLRetrato::MontarPagamentos() {
    const nfe::TNFe& n = *fpNFe;
    // The box is drawn only for the eipQuadro setting and at least one payment; any other setting
    // leaves the payments out of this form's boxes.
    if (fpDANFe->ExibeCampoDePagamento != TfisInformacoesDePagamento::eipQuadro ||
        n.pag.Count() == 0)
        return;
    // Sixteen payments make four lines, a frame of 66 and a band of 83. Payments beyond the
    // sixteenth are not printed.
    const int qtd = std::min(n.pag.Count(), 16);
    const double quadro = AlturaQuadroSlots(qtd);
    auto& b = RLNFe.AdicionarBanda(TipoBanda::btTitulo, quadro + 17);
    b.Nome = "rlbPagamentoReal";
    Titulo(b, 0, 0, 300, "PAGAMENTO");
    const double topo = 12;
    Quadro(b, 0, topo, 740, quadro);
    Quadro(b, 1, topo + 1, 738, 11, kSombra, false);
    for (double d : {189.0, 372.0, 558.0}) LinhaV(b, d, topo, quadro);
    std::vector<std::vector<std::string>> entradas;
    for (int i = 0; i < qtd; ++i) {
        const auto& p = n.pag[i];
        // The description is derived from the payment code together with the free text xPag, so a
        // code that needs its own wording can take it from the document.
        entradas.push_back({nfe::FormaPagamentoToDescricao(p.tPag, p.xPag), TextoMoeda(p.vPag)});
    }
    GradeSlots(b, {{5, 192, 377, 562}, topo + 2, topo + 13, 13, 703},
               {{0, 90, 82, "DESCRIÇÃO", AlinhamentoTexto::taEsquerda},
                {92, 80, 80, "VALOR", AlinhamentoTexto::taDireita}},
               entradas);
}

// ---- totals and transport

void TfrlDANFeRLRetrato::MontarImposto() {
    const auto& t = fpNFe->Total.ICMSTot;
    const int a = A();
    auto& b = RLNFe.AdicionarBanda(TipoBanda::btTitulo, 0);
    b.Nome = "rlbImposto";
    Titulo(b, 0, 0, 300, "CÁLCULO DO IMPOSTO");
    const double topo = 11;
    Quadro(b, 0, topo, 740, 2 * a + 1);
    LinhaH(b, 0, topo + a, 740);
    const auto dir = AlinhamentoTexto::taDireita;
    // The approximate tax total gets a cell of its own only when it is above zero and the option
    // is trbNormal. The row is then divided into six cells instead of five; the last edge stays at
    // 573 in both, so the products total remains directly above the note total.
    if (t.vTotTrib > Currency() && fpDANFe->ImprimeTributos == TfisTributos::trbNormal) {
        Linha(b, topo, a, {112, 228, 344, 460, 573},
              {"BASE DE CÁLCULO DO ICMS", "VALOR DO ICMS", "BASE CÁLC. ICMS SUBST.",
               "VALOR DO ICMS SUBST.", "VALOR APROX. DOS TRIBUTOS", "VALOR TOTAL DOS PRODUTOS"},
              {TextoMoeda(t.vBC), TextoMoeda(t.vICMS), TextoMoeda(t.vBCST), TextoMoeda(t.vST),
               TextoMoeda(t.vTotTrib), TextoMoeda(t.vProd)},
              {dir, dir, dir, dir, dir, dir});
    } else {
        Linha(b, topo, a, {141, 285, 429, 573},
              {"BASE DE CÁLCULO DO ICMS", "VALOR DO ICMS", "BASE CÁLC. ICMS SUBST.",
               "VALOR DO ICMS SUBST.", "VALOR TOTAL DOS PRODUTOS"},
              {TextoMoeda(t.vBC), TextoMoeda(t.vICMS), TextoMoeda(t.vBCST), TextoMoeda(t.vST),
               TextoMoeda(t.vProd)},
              {dir, dir, dir, dir, dir});
    }
    // Shades the cell of the note total, 740 - 573 = 167 wide. It is added before the row so that
    // caption and value end up on top of the grey.
    Quadro(b, 573, topo + a, 167, a + 1, kSombra, false);
    Linha(b, topo + a, a + 1, {112, 228, 344, 460, 573},
          {"VALOR DO FRETE", "VALOR DO SEGURO", "DESCONTO", "OUTRAS DESP. ACESS.", "VALOR DO IPI",
           "VALOR TOTAL DA NOTA"},
          {TextoMoeda(t.vFrete), TextoMoeda(t.vSeg), TextoMoeda(t.vDesc), TextoMoeda(t.vOutro),
           TextoMoeda(t.vIPI), TextoMoeda(t.vNF)},
          {dir, dir, dir, dir, dir, dir});
    b.Altura = topo + 2 * a + 1 + 2;
}

void TfrlDANFeRLRetrato::MontarTransporte() {
    const nfe::TNFe& n = *fpNFe;
    const auto& tr = n.Transp;
    const int a = A();
    auto& b = RLNFe.AdicionarBanda(TipoBanda::btTitulo, 0);
    b.Nome = "rlbTransp";
    Titulo(b, 0, 0, 400, "TRANSPORTADOR / VOLUMES TRANSPORTADOS");
    const double topo = 11;
    // At least one volume line is reserved, so a document without volumes still shows the row with
    // its captions and empty cells.
    const int volumes = std::max(1, tr.Vol.Count());
    const double alturaVolume = 13;
    // Three common rows plus 13 for each volume after the first. Three volumes with the default
    // row height give 91 + 26 = 117.
    const double altura = 3 * a + 1 + (volumes - 1) * alturaVolume;
    Quadro(b, 0, topo, 740, altura);
    LinhaH(b, 0, topo + a, 740);
    LinhaH(b, 0, topo + 2 * a, 740);
    bool ok = true;
    const auto versao = nfe::DblToVersaoDF(ok, n.infNFe.Versao);
    const auto c = AlinhamentoTexto::taCentro, e = AlinhamentoTexto::taEsquerda,
               d = AlinhamentoTexto::taDireita;
    Linha(
        b, topo, a, {316, 424, 501, 581, 614},
        {"RAZÃO SOCIAL", "FRETE POR CONTA", "CÓDIGO ANTT", "PLACA DO VEÍCULO", "UF", "CNPJ / CPF"},
        {tr.Transporta.xNome, nfe::modFreteToDesStr(tr.modFrete, versao), tr.veicTransp.RNTC,
         tr.veicTransp.placa, tr.veicTransp.UF, FormatarCNPJouCPF(tr.Transporta.CNPJCPF)},
        {e, e, c, c, c, c});
    Linha(b, topo + a, a, {380, 581, 614}, {"ENDEREÇO", "MUNICÍPIO", "UF", "INSCRIÇÃO ESTADUAL"},
          {tr.Transporta.xEnder, tr.Transporta.xMun, tr.Transporta.UF, tr.Transporta.IE},
          {e, e, c, e});
    const std::vector<double> div{91, 226, 356, 487, 614};
    const double y3 = topo + 2 * a;
    // This row is built by hand instead of through Linha because its values repeat downward: the
    // rules must run the full height of the volume lines while the captions appear once.
    for (double x : div) LinhaV(b, x, y3, altura - 2 * a);
    const std::vector<std::string> legendas{"QUANTIDADE", "ESPÉCIE",         "MARCA",
                                            "NUMERAÇÃO",  "PESO BRUTO (Kg)", "PESO LÍQUIDO (Kg)"};
    std::vector<double> x{0};
    x.insert(x.end(), div.begin(), div.end());
    x.push_back(740);
    for (size_t i = 0; i < legendas.size(); ++i) Legenda(b, x[i] + 3, y3 + 1, 120, legendas[i]);
    const AlinhamentoTexto al[] = {d, e, e, e, d, d};
    // The first volume sits on the usual base line of the row and each further one 13 lower. With
    // the default height y3 is 71, so the base lines are 100, 113, 126 and so on.
    for (int v = 0; v < tr.Vol.Count(); ++v) {
        const auto& vol = tr.Vol[v];
        const auto valores = ValoresVolume(vol);
        for (int i = 0; i < 6; ++i)
            Valor(b, x[i] + 3, y3 + a - 1 + v * alturaVolume, x[i + 1] - x[i] - 6, valores[i],
                  al[i]);
    }
    b.Altura = topo + altura + 2;
}

// ---- notices above the items

void TfrlDANFeRLRetrato::MontarAvisos() {
    bool banda = false, ocultar = false;
    std::string texto, homologacao;
    // Only the banner outputs matter here; the returned status word was already used in
    // MontarEmitente. The banner and the contingency notice are independent, so both bands can
    // appear on one document.
    Status(banda, texto, ocultar, homologacao);
    if (banda) {
        auto& b = RLNFe.AdicionarBanda(TipoBanda::btCabecalhoColunas, 30);
        b.Nome = "rlbCanceladaDenegada";
        auto& r = b.Adicionar<RotuloRelatorio>(0, 3, 740, 24);
        r.Texto = texto;
        r.Fonte.Negrito = true;
        r.Fonte.Tamanho = 16 * kPx;
        r.Transparente = false;
        r.CorFundo = 0xC0C0C0;
        r.Alinhamento = AlinhamentoTexto::taCentro;
        r.AlinhamentoVertical = AlinhamentoVerticalTexto::tvCentro;
    }
    std::string aviso, linha;
    if (AvisoContingencia(aviso, linha)) {
        auto& b = RLNFe.AdicionarBanda(TipoBanda::btCabecalhoColunas, 36);
        b.Nome = "rlbAvisoContingencia";
        auto& r = b.Adicionar<RotuloRelatorio>(0, 1, 740, 20);
        r.Texto = aviso;
        r.Fonte.Negrito = true;
        r.Fonte.Tamanho = 12 * kPx;
        r.Transparente = false;
        r.CorFundo = 0xC0C0C0;
        r.Alinhamento = AlinhamentoTexto::taCentro;
        r.AlinhamentoVertical = AlinhamentoVerticalTexto::tvCentro;
        auto& l = b.Adicionar<RotuloRelatorio>(0, 22, 740, 12);
        l.Fonte.Tamanho = 8 * kPx * 1.1;
        l.Alinhamento = AlinhamentoTexto::taCentro;
        l.Texto = linha;
    }
}

// ---- items

void TfrlDANFeRLRetrato::MontarItens() {
    const nfe::TNFe& n = *fpNFe;
    auto& sub = RLNFe.AdicionarSubDetalhe();
    fpQuantItens = n.Det.Count();
    // Tells the report whether record i exists. The count is taken at build time, so the
    // document's item list must not change between building and printing.
    sub.Registro = [this](int i) { return i < fpQuantItens; };

    // Columns: x, width, alignment; the discount column may give its room away.
    struct Coluna {
        double x, w;
        AlinhamentoTexto al;
        std::string sup, inf;
    };
    const double cod = fpDANFe->LarguraCodProd;
    const bool desconto = fpDANFe->ManterColunaDesconto(n.Total.ICMSTot.vDesc);
    const bool csosn =
        n.Emit.CRT == nfe::TfisCRT::crtSimplesNacional || n.Emit.CRT == nfe::TfisCRT::crtMEI;
    const auto E = AlinhamentoTexto::taEsquerda, C = AlinhamentoTexto::taCentro,
               D = AlinhamentoTexto::taDireita;
    // Rules after the quantity and the unit value, at the fields' right edges.
    double xQ = 359, wQ = 45, xU = 405, wU = 50, xT = 455, wT = 52, dU = 404, dT = 455;
    if (!desconto) {
        // Without the discount column its room goes to quantity, unit value and total. The span
        // from 359 to 553 less 12 for gaps is 182, and a third of it cut to a whole number is 60.
        // This gives xU = 423, xT = 487 and wT = 66, the total taking what the rounding leaves.
        const double w = std::trunc((509 + 44 - 359 - 12) / 3.0);
        wQ = wU = w;
        xU = xQ + wQ + 4;
        xT = xU + wU + 4;
        wT = 509 + 44 - xT;
        dU = xU - 2;
        dT = xT - 2;
    }
    // The position in this list is the column's identity: the callback further down pushes its
    // texts in the same order, and indexes 0, 1 and 9 are addressed by number. The width tests
    // choose captions that fit, so with the discount column the quantity, 45 wide, reads QUANT.
    // and without it, 60 wide, QUANTIDADE.
    std::vector<Coluna> cols{
        {1, cod, E, TituloCodigo(cod).texto, ""},
        {cod + 4, 240 - (cod + 4) - 1, E, TituloDescricao(240 - (cod + 4) - 3).texto, ""},
        {242, 38, C, "NCM / SH", ""},
        {284, 22, C, csosn ? "CSOSN" : "CST", csosn ? "/ CST" : ""},
        {308, 21, C, "CFOP", ""},
        {331, 27, C, "UNID.", ""},
        {xQ, wQ, D, wQ < 48 ? "QUANT." : "QUANTIDADE", ""},
        {xU, wU, D, wU < 62 ? "VALOR" : "VALOR UNITÁRIO", wU < 62 ? "UNITÁRIO" : ""},
        {xT, wT, D, wT < 53 ? "VALOR" : "VALOR TOTAL", wT < 53 ? "TOTAL" : ""},
        {509, 44, D, "DESCONTO", ""},
        {556, 52, D, "BASE", "CÁLC. ICMS"},
        {611, 38, D, "VALOR", "I.C.M.S."},
        {652, 37, D, "VALOR", "I.P.I."},
        {692, 22, D, "ICMS", ""},
        {716, 22, D, "IPI", ""},
    };
    // One rule between each pair of neighbouring columns, so this list is one shorter than cols.
    std::vector<double> divisores{cod + 2, 240, 282, 306, 329, 357, dU,
                                  dT,      507, 554, 609, 650, 690, 714};
    if (!desconto) {
        // Index 9 is the discount column and index 8 its left rule at 507. Both must go together,
        // and any column inserted before them shifts these numbers.
        cols.erase(cols.begin() + 9);
        divisores.erase(divisores.begin() + 8);
    }
    const double wDesc = 240 - (cod + 4) - 1;
    // Must be the same width that was passed to TituloDescricao when the column was defined,
    // because the title text and the test for one or two lines have to come from the same measure.
    const double descTitulo = 240 - (cod + 4) - 3;

    // Column header.
    auto& cab = sub.AdicionarBanda(TipoBanda::btCabecalhoColunas, 31);
    cab.Nome = "rlbCabecalhoItens";
    // Both pointers are kept for later: the page callback in MontarEmitente rewrites the title and
    // may hide the header, and Montar hangs the watermark on this band.
    rlbCabecalhoItens_ = &cab;
    tituloItens_ = &Titulo(cab, 0, 0, 500, "DADOS DO PRODUTO / SERVIÇOS");
    Quadro(cab, 0, 11, 740, 20, kSombra, false);
    // The divider between the two rates stops under "ALÍQUOTAS".
    for (double d : divisores) LinhaV(cab, d, d == 714 ? 21 : 11, d == 714 ? 10 : 20);
    const bool aliquotas = true;
    if (aliquotas) {
        LinhaH(cab, 690, 21, 50);
        auto& al = Legenda(cab, 690, 12, 50, "ALÍQUOTAS");
        al.Alinhamento = C;
    }
    for (size_t i = 0; i < cols.size(); ++i) {
        const auto& c = cols[i];
        // The two rate columns are recognised by position instead of index, so the test still
        // holds after the discount column has been removed.
        const bool aliq = c.x >= 692;
        const double w = i == 1 ? descTitulo : c.w;
        if (c.inf.empty() && !aliq) {
            // A narrow code or description title takes two lines, a wide one
            // sits on the middle line.
            const bool uma = (i == 0 && !TituloCodigo(w).duasLinhas) ||
                             (i == 1 && !TituloDescricao(w).duasLinhas);
            auto& t = cab.Adicionar<MemoRelatorio>(c.x, uma ? 16 : 12, w, uma ? 10 : 18);
            t.Texto = c.sup;
            t.Fonte.Nome = "Arial";
            t.Fonte.Tamanho = 7 * kPx;
            t.Alinhamento = C;
            t.Tag = 10;
        } else if (aliq) {
            // The rate captions go into the lower half of the header, below the shared heading and
            // its rule at 21.
            auto& t = Legenda(cab, c.x, 22, c.w, c.sup);
            t.Alinhamento = C;
        } else {
            auto& t1 = Legenda(cab, c.x, 13, c.w, c.sup);
            t1.Alinhamento = C;
            auto& t2 = Legenda(cab, c.x, 21, c.w, c.inf);
            t2.Alinhamento = C;
        }
    }
    cab.AntesImprimir = [this](BandaRelatorio&, EstadoBanda& e) {
        // A document without items shows the empty header on page 1 only; this covers later pages
        // created by long additional texts.
        if (fpQuantItens <= 0 && e.Pagina > 1) e.Imprimir = false;
    };

    // Item line: fields measured before print so that dividers reach the bottom.
    const double alturaMin = fpDANFe->EspacoEntreProdutos < 13 ? 12 : fpDANFe->EspacoEntreProdutos;
    auto& it = sub.AdicionarBanda(TipoBanda::btDetalhe, alturaMin);
    it.Nome = "rlbItens";
    FonteRel fonteItem;
    fonteItem.Nome = "Arial";
    fonteItem.Tamanho = 8 * kPx;
    // Shared ownership is needed because the print callback below uses the table long after this
    // method has returned; its captured copy keeps the table alive.
    auto tabela = std::make_shared<TabelaColunas>(
        it, medidor_, fonteItem,
        TabelaColunas::OpcoesTabela{
            .largura = 740, .alturaMinima = alturaMin, .topoCampos = 1, .folga = 2});
    // The highlight is created before the fields so that it lies behind their text. The callback
    // only switches its visibility.
    auto* fundo = &tabela->Fundo(fpCorDestaqueProdutos);
    for (size_t i = 0; i < cols.size(); ++i) {
        const auto& c = cols[i];
        // The description alone asks for a measure with word wrapping, as it is running text in a
        // narrow column; the other fields are measured by the lines they already contain.
        tabela->Campo(
            c.x, i == 1 ? wDesc : c.w, c.al,
            i == 1 ? TabelaColunas::MedidaAltura::Quebrada : TabelaColunas::MedidaAltura::Linhas);
    }
    tabela->Regras(divisores);
    // Runs once for each record and fills the same controls again. It takes the document from
    // fpNFe at print time and captures desconto by value, so the number of texts always matches
    // the columns built above.
    it.AntesImprimir = [this, tabela, fundo, desconto](BandaRelatorio&, EstadoBanda& e) {
        FNumItem = e.Registro;
        const nfe::TNFe& nf = *fpNFe;
        const auto& d = nf.Det[FNumItem];
        const auto& p = d.Prod;
        const auto& ic = d.Imposto.ICMS;
        std::vector<std::string> v;
        v.push_back(fpDANFe->ManterCodigo(p.cEAN, p.cProd));
        v.push_back(QuebrasNormalizadas(fpDANFe->ManterXProd(nf, FNumItem)));
        v.push_back(p.NCM);
        // An item with a service code is taxed by ISSQN, so its ICMS cell is left blank. Otherwise
        // the origin digit is put in front of the CST or CSOSN text chosen from the issuer's tax
        // regime.
        v.push_back(d.Imposto.ISSQN.cListServ.empty()
                        ? dfe::Conversao::OrigToStr(ic.orig) +
                              fpDANFe->ManterCst(nf.Emit.CRT, ic.CSOSN, ic.CST)
                        : "");
        v.push_back(p.CFOP);
        std::string un, qt, vu;
        auto comercial = [&] {
            un = p.uCom;
            qt = fpDANFe->FormatarQuantidade(p.qCom.ParaDouble());
            vu = fpDANFe->FormatarValorUnitario(p.vUnCom);
        };
        switch (fpDANFe->ImprimeValor) {
            case TImprimirUnidQtdeValor::iuComercial:
                comercial();
                break;
            case TImprimirUnidQtdeValor::iuTributavel:
                un = p.uTrib;
                qt = fpDANFe->FormatarQuantidade(p.qTrib.ParaDouble());
                vu = fpDANFe->FormatarValorUnitario(p.vUnTrib);
                break;
            case TImprimirUnidQtdeValor::iuComercialETributavel:
                // Both units are printed one above the other only if they differ. Equal units
                // would repeat the same figures, so the item falls back to the commercial values
                // alone.
                if (p.uCom != p.uTrib) {
                    un = QuebrasNormalizadas(fpDANFe->ManterUnidades(p.uCom, p.uTrib));
                    qt = QuebrasNormalizadas(
                        fpDANFe->ManterQuantidades(p.qCom.ParaDouble(), p.qTrib.ParaDouble()));
                    vu = QuebrasNormalizadas(fpDANFe->ManterValoresUnitarios(p.vUnCom, p.vUnTrib));
                } else {
                    comercial();
                }
                break;
        }
        v.push_back(un);
        v.push_back(qt);
        v.push_back(vu);
        v.push_back(TextoMoeda(p.vProd));
        // Added under the same condition that kept the discount column; without this test the tax
        // values would move one column to the right or left.
        if (desconto) v.push_back(TextoMoeda(p.vDesc));
        v.push_back(TextoMoeda(ic.vBC));
        v.push_back(TextoMoeda(ic.vICMS));
        v.push_back(TextoMoeda(d.Imposto.IPI.vIPI));
        v.push_back(TextoMoeda(ic.pICMS));
        v.push_back(TextoMoeda(d.Imposto.IPI.pIPI));
        tabela->Preencher(v);
        // Records count from zero, so the second, fourth and further even lines of the printed
        // list are shaded. The flag is set for every row because the control is reused.
        fundo->Visivel = fpDANFe->AlternaCoresProdutos && FNumItem % 2 == 1;
    };

    // The item's additional information on a line of its own.
    auto& inf = sub.AdicionarBanda(TipoBanda::btDetalhe, 14);
    inf.Nome = "RLBandInfAd";
    const ControlesLinhaInformacao linha = LinhaInformacao(inf, 740, 12, fonteItem);
    linha.memo->AutoExpandir = true;
    // Uses the same record number as the item line above, so the text stays under its item. An
    // empty text suppresses the band and takes no space; otherwise the line is resized to the
    // measured text before printing.
    inf.AntesImprimir = [this, linha](BandaRelatorio& banda, EstadoBanda& e) {
        const std::string t = TextoInformacaoItem(*fpNFe, e.Registro, *fpDANFe);
        e.Imprimir = !t.empty();
        if (e.Imprimir) AjustarLinhaInformacao(linha, banda, t, medidor_);
    };
}

// ---- foot: ISSQN, additional data, continuation

void TfrlDANFeRLRetrato::MontarRodape() {
    const nfe::TNFe& n = *fpNFe;
    const auto& iss = n.Total.ISSQNtot;
    // The box is shown on request, or when some ISSQN amount is above zero and the issuer has a
    // municipal registration. Amounts without that registration do not bring it up by themselves.
    const bool issqn = fpDANFe->ExibeDadosISSQN ||
                       (iss.vServ + iss.vBC + iss.vISS > Currency() && !Trim(n.Emit.IM).empty());
    const int a = A();
    if (issqn) {
        auto& b = RLNFe.AdicionarBanda(TipoBanda::btRodapePagina, 0);
        b.Nome = "rlbISSQN";
        rlbISSQN_ = &b;
        Titulo(b, 0, 0, 300, "CÁLCULO DO ISSQN");
        Quadro(b, 0, 11, 740, a + 1);
        const auto d = AlinhamentoTexto::taDireita;
        Linha(b, 11, a + 1, {185, 370, 555},
              {"INSCRIÇÃO MUNICIPAL", "VALOR TOTAL DOS SERVIÇOS", "BASE DE CÁLCULO DO ISSQN",
               "VALOR DO ISSQN"},
              {n.Emit.IM, TextoMoeda(iss.vServ), TextoMoeda(iss.vBC), TextoMoeda(iss.vISS)},
              {AlinhamentoTexto::taEsquerda, d, d, d});
        b.Altura = 11 + a + 1 + 4;
        // Foot bands would repeat by page; the totals belong to page 1 only.
        b.AntesImprimir = [](BandaRelatorio&, EstadoBanda& e) { e.Imprimir = e.Pagina == 1; };
    }

    auto& b = RLNFe.AdicionarBanda(TipoBanda::btRodapePagina, 169);
    b.Nome = "rlbDadosAdicionais";
    rlbDadosAdicionais_ = &b;
    Titulo(b, 0, 0, 300, "DADOS ADICIONAIS");
    Quadro(b, 0, 11, 470, 140);
    Quadro(b, 469, 11, 271, 140);
    Legenda(b, 3, 12, 300, "INFORMAÇÕES COMPLEMENTARES");
    Legenda(b, 472, 12, 260, "RESERVADO AO FISCO");
    auto& memo = b.Adicionar<MemoRelatorio>(4, 22, 458, 120);
    memo.Fonte.Nome = "Times New Roman";
    memo.Fonte.Tamanho = fpDANFe->Fonte.TamanhoFonteInformacoesComplementares;
    memo.AlturaIntegral = true;
    memo.Tag = 20;
    // Has to come before the memo gets its text and before continuacao_ is tested further down,
    // because both members are filled by this call.
    DefinirObservacoes(fpDANFe->ManterInformacoesDadosAdicionais(n));
    memo.Texto = dadosAdicionais_;
    // The memo and its band must both be allowed to grow, or the longer text would be cut at the
    // band's edge. In this mode DefinirObservacoes does not split the text, so no continuation
    // band follows.
    if (fpDANFe->ExpandirDadosAdicionaisAuto) {
        memo.AutoExpandir = true;
        b.AutoExpandir = true;
    }
    auto& fisco = b.Adicionar<MemoRelatorio>(473, 22, 261, 120);
    fisco.Fonte.Nome = "Times New Roman";
    fisco.Fonte.Tamanho = fpDANFe->Fonte.TamanhoFonteInformacoesComplementares;
    fisco.Texto = QuebrasNormalizadas(n.procNFe.xMsg);
    fisco.Tag = 20;

    const std::string homologacao = Homologacao();
    if (!homologacao.empty()) {
        // Laid across the middle of the additional information, from 70 to 96, without moving the
        // text underneath.
        auto& h = b.Adicionar<RotuloRelatorio>(4, 70, 458, 26);
        h.Texto = homologacao;
        h.Fonte.Negrito = true;
        h.Fonte.Tamanho = 13 * kPx;
        h.Alinhamento = AlinhamentoTexto::taCentro;
        h.AlinhamentoVertical = AlinhamentoVerticalTexto::tvCentro;
    }
    if (!fpDANFe->Usuario.empty()) {
        // The print line sits at 153, just below the boxes, which end at 151. User and time are
        // aligned to the left and the system name to the right edge at 740.
        auto& u = Legenda(b, 0, 153, 400,
                          "DATA / HORA DA IMPRESSÃO: " + TextoDataHora(platform::Now()) + " - " +
                              fpDANFe->Usuario);
        u.Tag = 0;
    }
    if (!fpDANFe->Sistema.empty()) {
        auto& s = Legenda(b, 340, 153, 400, fpDANFe->Sistema);
        s.Alinhamento = AlinhamentoTexto::taDireita;
        s.Tag = 0;
    }
    b.AntesImprimir = [](BandaRelatorio&, EstadoBanda& e) { e.Imprimir = e.Pagina == 1; };

    if (!continuacao_.empty()) {
        // The text that did not fit on page 1 goes to a summary band, which comes after the last
        // item instead of at the foot.
        auto& c = RLNFe.AdicionarBanda(TipoBanda::btSumario, 41);
        c.Nome = "rlbContinuacaoInformacoesComplementares";
        rlbContinuacao_ = &c;
        c.AutoExpandir = true;
        Titulo(c, 0, 2, 500, "CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES");
        auto& m = c.Adicionar<MemoRelatorio>(4, 16, 673, 20);
        m.Texto = continuacao_;
        m.Fonte = memo.Fonte;
        // The height is measured here and fixed, because the frame lines below are placed from it;
        // a memo growing on its own would run through them.
        m.AutoExpandir = false;
        m.Tag = 20;
        const double h = std::max(20.0, medidor_.AlturaQuebrada(continuacao_, m.Fonte, 673, true));
        m.Altura = h;
        // The frame ends 2 units below the text. For the minimum text height of 20 the lower line
        // is at 38, the side lines run from 14 over 25 units to meet it, and the band is 40 high.
        const double fundo = 16 + h + 2;
        LinhaH(c, 0, 14, 740);
        LinhaH(c, 0, fundo, 740);
        LinhaV(c, 0, 14, fundo - 14 + 1);
        LinhaV(c, 740, 14, fundo - 14 + 1);
        c.Altura = fundo + 2;
        c.AntesImprimir = [this](BandaRelatorio&, EstadoBanda& e) {
            // Unless the option allows the continuation on page 1, it is moved to a new page. When
            // the items already led to page 2 or later it simply follows them.
            if (e.Pagina == 1 && !fpDANFe->ImprimeContinuacaoDadosAdicionaisPrimeiraPagina)
                e.NovaPagina = true;
        };
    }
}

void TfrlDANFeRLRetrato::DefinirObservacoes(const std::string& bruto) {
    // Line breaks are normalised first because the search below looks for a plain newline only.
    const std::string texto = QuebrasNormalizadas(bruto);
    FonteRel fonte;
    fonte.Nome = "Times New Roman";
    fonte.Tamanho = fpDANFe->Fonte.TamanhoFonteInformacoesComplementares;
    const double limite = limiteObservacoes_;
    const double largura = larguraObservacoes_;
    dadosAdicionais_ = texto;
    continuacao_.clear();
    // Nothing is split when the memo may grow or when the text fits as a whole. The 0.01 absorbs
    // rounding in the measured height, so a text exactly as high as the limit still counts as
    // fitting.
    if (fpDANFe->ExpandirDadosAdicionaisAuto ||
        medidor_.AlturaQuebrada(texto, fonte, largura, true) <= limite + 0.01)
        return;
    // The longest head that ends before a blank or line break and fits.
    std::vector<size_t> quebras;
    for (size_t i = 0; i < texto.size(); ++i)
        if (texto[i] == ' ' || texto[i] == '\n') quebras.push_back(i);
    size_t lo = 0, hi = quebras.size();  // answer in [0, hi): index of the break; none fits = -1
    long melhor = -1;
    // Binary search, valid because a longer head is never lower than a shorter one; it measures a
    // handful of candidates instead of all. With breaks at 5, 11 and 20 where only the first two
    // fit, it tries index 1, which fits, then index 2, which does not, and keeps 11.
    while (lo < hi) {
        const size_t meio = (lo + hi) / 2;
        if (medidor_.AlturaQuebrada(texto.substr(0, quebras[meio]), fonte, largura, true) <=
            limite + 0.01) {
            melhor = static_cast<long>(meio);
            lo = meio + 1;
        } else {
            hi = meio;
        }
    }
    // Not even the text before the first break fits, or there is no break at all. The box stays
    // empty and the whole text moves to the continuation, as words are not cut.
    if (melhor < 0) {
        dadosAdicionais_.clear();
        continuacao_ = texto;
        return;
    }
    // The blank or newline at the break belongs to neither part: for a break at 11 the head is
    // characters 0 to 10 and the rest starts at 12. A break on the last character leaves the rest
    // empty, and MontarRodape adds no continuation band.
    const size_t p = quebras[melhor];
    dadosAdicionais_ = texto.substr(0, p);
    continuacao_ = texto.substr(p + 1);
}

void TfrlDANFeRLRetrato::AjustaFontesReport() {
    const auto& f = fpDANFe->Fonte;
    // To be run once on a finished form: some rules subtract a point from the current size, so a
    // second pass would shrink those texts again.
    const bool courier = f.Nome == TNomeFonte::nfCourierNew;
    const std::string face = courier                         ? "Courier New"
                             : f.Nome == TNomeFonte::nfArial ? "Arial"
                                                             : "Times New Roman";
    for (auto& b : RLNFe.Bandas)
        for (auto& c : b->Controles) {
            // The configured size is set before the Courier rule below subtracts its point, so a
            // setting of 8 ends as 7 in Courier New and stays 8 in the other faces.
            if (c->Tag == 703) {
                c->Fonte.Negrito = f.Negrito;
                c->Fonte.Tamanho = f.TamanhoFonteDemaisCampos;
            }
            if (c->Tag == 20) c->Fonte.Tamanho = f.TamanhoFonteInformacoesComplementares;
            if (courier) {
                c->Fonte.Nome = "Courier New";
                if (c->Tag == 0 || (c->Tag >= 703 && c->Tag <= 705)) c->Fonte.Tamanho -= 1;
            } else {
                // Tag 20 marks the additional information texts. Outside Courier New they keep
                // Times New Roman, the face DefinirObservacoes and the continuation band were
                // measured with.
                if (c->Tag != 20) c->Fonte.Nome = face;
                if (c->Tag == 3) c->Fonte.Tamanho -= 1;
            }
        }
}

// ---- the whole form

void TfrlDANFeRLRetrato::Montar() {
    // Margins come first, then the bands from top to bottom. Bands of the same type follow one
    // another in the order they are added, so moving a call here moves its box on the page.
    const nfe::TNFe& n = *fpNFe;
    dfe::TDFeReportBandas::AjustarMargem(RLNFe, *fpDANFe);
    RLNFe.Titulo = ChaveDigitos(n);
    largura_ = 742;
    // A stub at the head must precede the issuer band. At the foot it is added after MontarRodape
    // instead, so that it ends up below the additional data.
    if (fpDANFe->PosCanhoto != TPosRecibo::prRodape) MontarCanhoto();
    MontarEmitente();
    MontarDestinatario();
    MontarLocal(true);
    MontarLocal(false);
    MontarFaturaReal();
    MontarDuplicatas();
    MontarPagamentos();
    MontarImposto();
    MontarTransporte();
    MontarAvisos();
    MontarItens();
    MontarRodape();
    if (fpDANFe->PosCanhoto == TPosRecibo::prRodape) MontarCanhoto();
    AjustaFontesReport();
    // Watermark over the item area.
    if (rlbCabecalhoItens_) MarcaDagua(*rlbCabecalhoItens_, 206);
}

}  // namespace printouts
