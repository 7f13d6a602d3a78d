/*
 * Lays out a manifest as a paged portrait report and sends it to the printer, the preview, a PDF
 * file or a string. Each of these routes obtains its pages from Preparar, which applies the
 * component's settings to a new Forma, has it build its bands and renders them. The bands are
 * added in a fixed order, and the document list is first flattened into parallel vectors that a
 * band callback reads back record by record during rendering. The Forma therefore has to stay
 * alive until rendering has finished.
 */
#include "mdfe/printouts/frl_damdfe_rl_retrato.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "dfe/campo_util.h"
#include "dfe/chave_acesso.h"
#include "dfe/dfe_report_bandas.h"
#include "dfe/printouts/caixas_danfe.h"
#include "dfe/printouts/textos_impressao.h"
#include "mdfe/model/conversao_mdfe.h"
#include "mdfe/printouts/fdk_mdfe_damdfe_class.h"
#include "platform/report/relatorio.h"
#include "platform/ui/impressao.h"
#include "platform/util/cnpj_cpf.h"
#include "platform/util/data_hora.h"
#include "platform/util/formatos.h"

namespace printouts {

using namespace platform::report;
using namespace caixas;
using dfe::campo::Digitos;
using dfe::campo::Substituir;
using dfe::campo::Trim;
using mdfe::TMDFe;
using mdfe::TModalMDFe;

namespace {

const char* const kCriador = "Tovrin - DAMDFE";
const uint32_t kAzulClaro = 0xDDEBF7;
const uint32_t kCinza = 0xE6E6E6;
const uint32_t kPrata = 0xC0C0C0;

std::string DataHora(platform::TDateTime d) {
    return platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", d);
}

std::string Chave(const TMDFe& m) {
    // An Id made of "MDFe" and 44 digits gives the 44 digits. The first four characters are
    // dropped without being checked, so a longer Id must carry its prefix; one of four characters
    // or fewer is just reduced to its digits.
    return m.infMDFe.Id.size() > 4 ? m.infMDFe.Id.substr(4, 44) : Digitos(m.infMDFe.Id);
}

std::string FormatarPlaca(const std::string& placa) {
    std::string p = Trim(placa);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // accented bytes can have where char is signed.
    for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (p.size() <= 3) return p;
    // " abc1d23 " becomes "ABC-1D23". At most four characters follow the hyphen, and a plate of
    // three or fewer gets none.
    return p.substr(0, 3) + "-" + p.substr(3, 4);
}

std::string Grupos4(const std::string& chave) {
    return dfe::FormatarChaveAcesso(chave);
}

std::string Prefixo(const std::string& tipo) {
    std::string p = tipo;
    // Pads to a fixed 14 columns so that the keys line up in a monospaced font: "CT-e" gets ten
    // spaces. A type longer than 14 would be cut.
    p.resize(14, ' ');
    return p;
}

// One box of the header row: caption above, bold value below.
void Caixa(BandaRelatorio& b, double x, double y, double w, double h, const std::string& leg,
           const std::string& val, uint32_t fundo,
           AlinhamentoTexto al = AlinhamentoTexto::taCentro) {
    Quadro(b, x, y, w, h, fundo, false);
    auto& l = Legenda(b, x + 2, y + 1, w - 4, leg);
    l.Alinhamento = al;
    auto& v = Valor(b, x + 2, y + h - 1, w - 4, val, al, 703, 11);
    v.Fonte.Negrito = true;
}

MemoRelatorio& Memo(BandaRelatorio& b, double x, double y, double w, double h,
                    const std::string& texto, double px = 9, bool negrito = false) {
    auto& m = b.Adicionar<MemoRelatorio>(x, y, w, h);
    m.Texto = texto;
    m.Fonte.Nome = "Arial";
    m.Fonte.Tamanho = px * kPx;
    m.Fonte.Negrito = negrito;
    // Both the memo and its band are set to grow, so text longer than the given height can extend
    // the band too.
    m.AutoExpandir = true;
    b.AutoExpandir = true;
    return m;
}

std::string Juntar(const std::vector<std::string>& linhas) {
    std::string r;
    // The break goes before every line but the first, so {"a", "b"} gives "a\nb" with no trailing
    // break and an empty list gives an empty string.
    for (size_t i = 0; i < linhas.size(); ++i) r += (i ? "\n" : "") + linhas[i];
    return r;
}

// A caption with its growing memo of lines under it.
void Coluna(BandaRelatorio& b, double x, double y, double w, double h, const std::string& legenda,
            const std::vector<std::string>& linhas, const std::string& nome) {
    Legenda(b, x, y, w, legenda);
    // The memo starts 12 units below the caption, so a column at y with height h ends at y + 12 +
    // h before any growth.
    Memo(b, x, y + 12, w, h, Juntar(linhas)).Nome = nome;
}

class Forma {
  public:
    // Component and manifest are held by reference and not copied, so both must outlive this
    // object.
    Forma(const TFdkMDFeDAMDFeRL& d, const TMDFe& m) : d_(d), m_(m) {}
    RelatorioBandas RLMDFe;
    void Montar();

  private:
    void Cabecalho();
    void Modal();
    void Rodo();
    void Aquav();
    void Documentos();
    void Observacao();
    std::string TextoProtocolo(bool& contingencia) const;

    const TFdkMDFeDAMDFeRL& d_;
    const TMDFe& m_;
    // This vector and the two below always grow together; one index, the record number, addresses
    // the same printed line in all three.
    std::vector<std::string> linhas_;   // the document list, left column per printed line
    std::vector<std::string> direita_;  // right column
    std::vector<bool> municipio_;       // the line is a municipality caption
};

void Forma::Montar() {
    RLMDFe.Titulo = "Manifesto Eletrônico de Documentos Fiscais - MDF-e";
    RLMDFe.FontePadrao.Nome = "Courier New";
    RLMDFe.FontePadrao.Tamanho = 8;
    dfe::TDFeReportBandas::AjustarMargem(RLMDFe, d_);
    Cabecalho();
    Modal();
    // Only road and waterway have a band of their own; air and rail show just the title and totals
    // written by Modal().
    if (m_.Ide.modal == TModalMDFe::moRodoviario) Rodo();
    if (m_.Ide.modal == TModalMDFe::moAquaviario) Aquav();
    if (d_.ImprimeDadosExtras.count(TDadosExtrasMDFe::deRelacaoDFe)) Documentos();
    Observacao();
}

void Forma::Cabecalho() {
    auto& b = RLMDFe.AdicionarBanda(TipoBanda::btCabecalhoPagina, 187);
    b.Nome = "rlb_1_DadosManifesto";
    Quadro(b, 0, 0, 740, 183);
    ImagemRelatorio logo;
    // A file that loads but yields an empty image counts as no logo, so the emitter's text takes
    // the full width.
    const bool temLogo = dfe::TDFeReportBandas::CarregarLogo(logo, d_.Logo) && !logo.Vazia();
    const auto& e = m_.emit;
    const auto& en = e.enderEmit;
    if (temLogo) {
        auto& img = b.Adicionar<ImagemRelatorio>(4, 4, 120, 90);
        // Name and geometry are set after this assignment because copying the loaded image over
        // the element can replace the values given to Adicionar.
        img = logo;
        img.Nome = "rliLogo";
        if (d_.ExpandeLogoMarca) {
            img.Topo = 3, img.Esquerda = 2, img.Altura = 163, img.Largura = 317;
            dfe::TDFeReportBandas::AjustarLogo(img, d_.ExpandeLogoMarcaConfig);
        } else {
            img.Esquerda = 4, img.Topo = 4, img.Largura = 120, img.Altura = 90;
        }
    }
    // An expanded logo takes the emitter's place, so the text is left out altogether.
    if (!temLogo || !d_.ExpandeLogoMarca) {
        // Both variants end at 428 (128 + 300 and 6 + 422), just left of the title column that
        // starts at 430.
        const double x = temLogo ? 128 : 6, w = temLogo ? 300 : 422;
        auto& nome = b.Adicionar<MemoRelatorio>(x, 4, w, 36);
        nome.Nome = "rlmEmitente";
        nome.Texto = e.xNome;
        nome.Fonte.Nome = "Arial";
        nome.Fonte.Tamanho = 13 * kPx;
        nome.Fonte.Negrito = true;
        std::vector<std::string> dados;
        std::string l = en.xLgr;
        if (!en.xBairro.empty()) l += ", " + en.xBairro;
        // A street number of "0" is left out: "Rua A", "Centro" and "0" print as "Rua A, Centro",
        // while "10" would add ", 10".
        if (en.nro != "0") l += ", " + en.nro;
        dados.push_back(l);
        if (!en.xCpl.empty()) dados.push_back(en.xCpl);
        dados.push_back(en.xMun + " - " + en.UF + "   CEP: " + FormatarCEP(en.CEP));
        // A CPF has 11 digits and a CNPJ 14, so the digit count picks the caption.
        dados.push_back(std::string(Digitos(e.CNPJCPF).size() > 11 ? "CNPJ: " : "CPF: ") +
                        platform::FormatarCNPJouCPF(e.CNPJCPF) + "   IE: " + e.IE);
        dados.push_back("TEL.: " + FormatarFone(en.fone));
        dados.push_back(d_.Site + "  " + d_.Email);
        auto& m = b.Adicionar<MemoRelatorio>(x, 40, w, 80);
        m.Nome = "rlmDadosEmitente";
        m.Texto = Juntar(dados);
        m.Fonte.Nome = "Arial";
        m.Fonte.Tamanho = 8 * kPx;
    }
    auto& t = Titulo(b, 430, 6, 140, "DAMDFE", 16);
    t.Fonte.Nome = "Arial";
    t.Alinhamento = AlinhamentoTexto::taCentro;
    auto& sub = b.Adicionar<MemoRelatorio>(430, 30, 140, 80);
    sub.Texto = "Documento Auxiliar de Manifesto Eletrônico de Documentos Fiscais";
    sub.Fonte.Nome = "Arial";
    sub.Fonte.Tamanho = 12 * kPx;
    sub.Alinhamento = AlinhamentoTexto::taCentro;
    const std::string qr = Trim(m_.infMDFeSupl.qrCodMDFe);
    if (!qr.empty()) {
        auto& q = b.Adicionar<CodigoBarras>(576, 4, 162, 136);
        q.Nome = "imgQRCode";
        q.Tipo = TipoCodigoBarras::tcQRCode;
        q.Texto = qr;
    }
    // The boxes' row.
    const double y = 142, h = 36;
    const std::string numero = dfe::FormatarNumeroDocumentoFiscal(std::to_string(m_.Ide.nMDF));
    Caixa(b, 0, y, 60, h, "MODELO", m_.Ide.modelo, kAzulClaro);
    Caixa(b, 60, y, 50, h, "SÉRIE", dfe::campo::PreencherZeros(std::to_string(m_.Ide.serie), 3),
          kAzulClaro);
    Caixa(b, 110, y, 110, h, "NÚMERO", numero, kAzulClaro);
    Quadro(b, 220, y, 70, h, kAzulClaro, false);
    Legenda(b, 222, y + 1, 66, "FOLHA").Alinhamento = AlinhamentoTexto::taCentro;
    auto& folha = b.Adicionar<CampoSistema>(222, y + 14, 66, 16);
    // The zeros are literal text around the placeholders, so page 1 of 2 reads "01/02".
    folha.Modelo = "0{pagina}/0{total}";
    folha.Fonte.Negrito = true;
    folha.Alinhamento = AlinhamentoTexto::taCentro;
    Caixa(b, 290, y, 200, h, "DATA E HORA DE EMISSÃO", DataHora(m_.Ide.dhEmi), kAzulClaro);
    Caixa(b, 490, y, 125, h, "UF Carrega", m_.Ide.UFIni, kAzulClaro);
    Caixa(b, 615, y, 125, h, "UF Descar.", m_.Ide.UFFim, kAzulClaro);
}

std::string Forma::TextoProtocolo(bool& contingencia) const {
    contingencia = false;
    const auto& p = m_.procMDFe;
    const auto protocolo = [&] {
        return p.nProt + "   " + (p.dhRecbto != 0 ? DataHora(p.dhRecbto) : "");
    };
    // Outside normal emission a stored protocol number is printed, and its absence means
    // contingency. The component's Protocolo setting is consulted only for normal emission, where
    // it replaces the stored number and date.
    if (m_.Ide.tpEmis != dfe::TFdkTipoEmissao::teNormal) {
        if (!p.nProt.empty()) return protocolo();
        contingencia = true;
        return "EMISSÃO EM CONTINGÊNCIA. Obrigatória a autorização em 168 horas após esta "
               "Emissão (" +
               platform::FormatDateTime("dd/mm/yyyy hh:nn", m_.Ide.dhEmi) + ")";
    }
    if (!d_.Protocolo.empty()) return d_.Protocolo;
    return protocolo();
}

void Forma::Modal() {
    auto& b = RLMDFe.AdicionarBanda(TipoBanda::btCabecalhoPagina, 128);
    b.Nome = "rlb_2";
    // A page header band would repeat on every page; this filter keeps it to the first, leaving
    // later pages more room for the document list.
    b.AntesImprimir = [](BandaRelatorio&, EstadoBanda& e) { e.Imprimir = e.Pagina == 1; };
    std::string modal;
    switch (m_.Ide.modal) {
        case TModalMDFe::moRodoviario:
            modal = "MODAL RODOVIÁRIO DE CARGA";
            break;
        case TModalMDFe::moAereo:
            modal = "MODAL AÉREO DE CARGA";
            break;
        case TModalMDFe::moAquaviario:
            modal = "MODAL AQUAVIÁRIO DE CARGA";
            break;
        case TModalMDFe::moFerroviario:
            modal = "MODAL FERROVIÁRIO DE CARGA";
            break;
    }
    auto& t = Titulo(b, 0, 2, 740, modal, 11);
    t.Nome = "rllModal";
    t.Fonte.Nome = "Arial";
    t.Alinhamento = AlinhamentoTexto::taCentro;
    const auto& tot = m_.tot;
    // The second box is shared: any MDF-e count above zero takes it over, and the NF-e count is
    // then not shown.
    const bool mdfes = tot.qMDFe > 0;
    Caixa(b, 0, 20, 90, 36, "QTDE CT-e", platform::FormatFloat("#0", tot.qCTe), kCinza);
    Caixa(b, 90, 20, 90, 36, mdfes ? "QTDE MDF-e" : "QTDE NF-e",
          platform::FormatFloat("#0", mdfes ? tot.qMDFe : tot.qNFe), kCinza);
    Caixa(b, 180, 20, 150, 36,
          tot.cUnid == mdfe::TUnidMed::uTON ? "PESO TOTAL (Ton)" : "PESO TOTAL (Kg)",
          platform::FormatFloat(",#0.0000", tot.qCarga), kCinza);
    Legenda(b, 2, 60, 326, "Protocolo de autorização de uso");
    bool contingencia = false;
    const std::string prot = TextoProtocolo(contingencia);
    // Contingency is shown in reverse, light grey on black. The panel is added before the memo so
    // that the text lies over it, and the font colour below must change along with it.
    if (contingencia) {
        auto& painel = b.Adicionar<QuadroRelatorio>(0, 72, 330, 34);
        painel.Nome = "RLPanel_Contingencia";
        painel.Cor = 0x000000;
        painel.CorFundo = 0x000000;
        painel.Transparente = false;
    }
    auto& mp = b.Adicionar<MemoRelatorio>(2, 74, 326, 30);
    mp.Nome = "rllProtocolo";
    mp.Texto = prot;
    mp.Fonte.Nome = "Arial";
    mp.Fonte.Tamanho = 8;
    mp.Fonte.Negrito = true;
    mp.Fonte.Cor = contingencia ? 0xD3D3D3 : 0x000000;
    Quadro(b, 336, 20, 404, 88);
    Legenda(b, 340, 21, 200, "Controle do Fisco");
    auto& cb = b.Adicionar<CodigoBarras>(350, 34, 376, 42);
    cb.Nome = "RLBarcode1";
    // The barcode carries the bare key; the grouped form further down is only for reading.
    cb.Texto = Chave(m_);
    Legenda(b, 340, 80, 200, "Chave de acesso");
    auto& ch = Valor(b, 340, 106, 396, Grupos4(Chave(m_)), AlinhamentoTexto::taCentro);
    ch.Nome = "rllChave";
    ch.Fonte.Negrito = true;
    auto& c = Legenda(b, 2, 112, 736, "Consulte em: " + d_.EnderecoConsulta, 0);
    c.Fonte.Tamanho = 8;
    c.Altura = 13;  // the 8-point line whole, descenders too, above the rule
    auto& linha = b.Adicionar<LinhaRelatorio>(0, 126, 740, 1);
    linha.Cor = kPrata;
}

void Forma::Rodo() {
    auto& b = RLMDFe.AdicionarBanda(TipoBanda::btCabecalhoPagina, 208);
    b.Nome = "rlb_2_Rodo";
    b.AntesImprimir = [](BandaRelatorio&, EstadoBanda& e) { e.Imprimir = e.Pagina == 1; };
    const auto& r = m_.rodo;
    std::vector<std::string> placas, rntrc, cpf, nomes, resp, forn, comp, segs, apol;
    // Layout versions before 3 hold the carrier's RNTRC directly under the road group, later ones
    // inside infANTT.
    const std::string rntrcPadrao = m_.infMDFe.versao < 3 ? r.RNTRC : r.infANTT.RNTRC;
    // Pushes plate and RNTRC together so that both columns keep one line per vehicle. A vehicle
    // whose owner has no RNTRC shows the carrier's, so the line is not skipped and the columns
    // stay level.
    const auto veiculo = [&](const std::string& placa, const std::string& uf,
                             const std::string& rntrcProp) {
        placas.push_back(FormatarPlaca(placa) + " - " + uf);
        rntrc.push_back(!rntrcProp.empty() ? rntrcProp : rntrcPadrao);
    };
    // The tractor goes first, so it is always the top line and the trailers follow in their stored
    // order.
    veiculo(r.veicTracao.placa, r.veicTracao.UF, r.veicTracao.prop.RNTRC);
    for (const auto& v : r.veicReboque) veiculo(v.placa, v.UF, v.prop.RNTRC);
    for (const auto& c : r.veicTracao.condutor) {
        cpf.push_back(platform::FormatarCPF(c.CPF));
        nomes.push_back(c.xNome);
    }
    // The toll voucher list has two possible places; the one directly under the road group wins
    // when it has entries, and the two are never merged.
    const auto& disp = r.valePed.disp.Count() > 0 ? r.valePed.disp : r.infANTT.valePed.disp;
    for (const auto& v : disp) {
        resp.push_back(platform::FormatarCNPJ(v.CNPJPg));
        forn.push_back(platform::FormatarCNPJ(v.CNPJForn));
        comp.push_back(v.nCompra);
    }
    std::string respSeg;
    // The heading has room for one responsible party, so the first insurance entry supplies it,
    // while the columns list the insurer and policy of every entry.
    if (m_.seg.Count() > 0) respSeg = mdfe::RspSeguroMDFeToStrText(m_.seg.Items(0).respSeg);
    for (const auto& s : m_.seg) {
        segs.push_back(s.xSeg);
        apol.push_back(s.nApol);
    }
    Titulo(b, 0, 2, 360, "Veículo", 10);
    Titulo(b, 370, 2, 370, "Condutor", 10);
    // These memos start at 18 + 12 = 30 and are 40 high, so they end at 70, just above the rule at
    // 74. More lines than fit there rely on the memo's growth.
    Coluna(b, 0, 18, 180, 40, "Placa", placas, "rlmPlaca");
    Coluna(b, 180, 18, 180, 40, "RNTRC", rntrc, "rlmRNTRC");
    Coluna(b, 370, 18, 120, 40, "CPF", cpf, "rlmCPF");
    Coluna(b, 490, 18, 250, 40, "Nome", nomes, "rlmCondutor");
    b.Adicionar<LinhaRelatorio>(0, 74, 740, 1).Cor = kPrata;
    Titulo(b, 0, 78, 360, "Vale Pedágio", 10);
    Coluna(b, 0, 94, 120, 40, "Responsável CNPJ", resp, "rlmRespCNPJ");
    Coluna(b, 120, 94, 120, 40, "Fornecedor CNPJ", forn, "rlmFornCNPJ");
    Coluna(b, 240, 94, 120, 40, "N. Comprovante", comp, "rlmNumComprovante");
    auto& rs = Titulo(b, 370, 78, 370, "Responsável pelo Seguro - " + respSeg, 10);
    rs.Nome = "rlmRespSeguro";
    Coluna(b, 370, 94, 220, 40, "Nome da Seguradora", segs, "rlmRespSeguradora");
    Coluna(b, 590, 94, 150, 40, "Número da Apólice", apol, "rlmRespApolice");
    b.Adicionar<LinhaRelatorio>(0, 204, 740, 1).Cor = kPrata;
}

void Forma::Aquav() {
    auto& b = RLMDFe.AdicionarBanda(TipoBanda::btCabecalhoPagina, 121);
    b.Nome = "rlb_4_Aquav";
    const auto& a = m_.aquav;
    Celulas(b, 2, 30, {0, 200, 740}, {"Código da Embarcação", "Nome da Embarcação"},
            {a.cEmbar, a.xEmbar});
    std::vector<std::string> cc, nc, cd, nd;
    // The comma operator makes both pushes part of the loop body, which keeps each terminal's code
    // and name on the same line of the two columns.
    for (const auto& t : a.infTermCarreg) cc.push_back(t.cTermCarreg), nc.push_back(t.xTermCarreg);
    for (const auto& t : a.infTermDescarreg)
        cd.push_back(t.cTermDescarreg), nd.push_back(t.xTermDescarreg);
    Coluna(b, 0, 38, 80, 60, "Código", cc, "rlmCodCarreg");
    Coluna(b, 80, 38, 290, 60, "Nome do Terminal de Carregamento", nc, "rlmNomeCarreg");
    Coluna(b, 370, 38, 80, 60, "Código", cd, "rlmCodDescarreg");
    Coluna(b, 450, 38, 290, 60, "Nome do Terminal de Descarregamento", nd, "rlmNomeDescarreg");
    b.Adicionar<LinhaRelatorio>(0, 118, 740, 1).Cor = kPrata;
}

void Forma::Documentos() {
    auto& t = RLMDFe.AdicionarBanda(TipoBanda::btCabecalhoColunas, 46);
    t.Nome = "rlb_7_Documentos_Titulos";
    Titulo(t, 0, 2, 740, "Relação dos Documentos Fiscais Eletrônicos", 10);
    // The two caption groups start at 0 and 372, the same positions as the two labels of the item
    // band below; move them together.
    for (auto [x, tp] : {std::pair{0.0, "Tp. Doc."}, std::pair{372.0, "Tp Doc."}}) {
        Legenda(t, x, 26, 80, tp);
        Legenda(t, x + 90, 26, 130, "CNPJ/CPF Emitente");
        Legenda(t, x + 230, 26, 130, "Série/Nro. Documento");
    }
    t.Adicionar<LinhaRelatorio>(0, 42, 740, 1).Cor = kPrata;

    const int n = m_.infDoc.infMunDescarga.Count();
    for (int i = 0; i < n; ++i) {
        if (d_.ExibirMunicipioDescarregamento) {
            linhas_.push_back("Município de Descarregamento: " +
                              m_.infDoc.infMunDescarga.Items(i).xMunDescarga + " ");
            // The empty right cell keeps the vectors level and leaves the whole row free for the
            // caption.
            direita_.emplace_back();
            municipio_.push_back(true);
        }
        for (auto& l : TfrlDAMDFeRLRetrato::ColunasDocumentos(m_, i)) {
            linhas_.push_back(std::move(l.first));
            direita_.push_back(std::move(l.second));
            municipio_.push_back(false);
        }
    }
    // One record per printed line, so a long list breaks into pages between lines.
    auto& sub = RLMDFe.AdicionarSubDetalhe();
    const auto total = linhas_.size();
    // The count is captured by value, so the vectors must be complete by now: lines added later
    // would not print. With no lines, record 0 is already refused.
    sub.Registro = [total](int i) { return static_cast<size_t>(i) < total; };
    auto& itens = sub.AdicionarBanda(TipoBanda::btDetalhe, 16);
    itens.Nome = "rlbItens";
    // Two columns of 68 monospaced characters (prefix and grouped key) side by side.
    auto& l = itens.Adicionar<RotuloRelatorio>(0, 1, 368, 14);
    l.Nome = "rlmChave1";
    auto& r = itens.Adicionar<RotuloRelatorio>(372, 1, 368, 14);
    for (RotuloRelatorio* c : {&l, &r}) {
        c->Fonte.Nome = "Courier New";
        c->Fonte.Tamanho = 6.7;
    }
    // Runs during rendering, after this method has returned, and so relies on the labels living in
    // the band and the vectors living in the Forma.
    itens.AntesImprimir = [this, &l, &r](BandaRelatorio&, EstadoBanda& e) {
        const auto k = static_cast<size_t>(e.Registro);
        l.Texto = linhas_[k];
        r.Texto = direita_[k];
        // The same two labels serve every record, so width and font are set on each call in both
        // cases; otherwise a municipality caption would pass its look on to the documents after
        // it.
        l.Largura = municipio_[k] ? 740 : 368;
        l.Fonte.Nome = municipio_[k] ? "Arial" : "Courier New";
        l.Fonte.Tamanho = municipio_[k] ? 11 * kPx : 6.7;
    };
}

void Forma::Observacao() {
    auto& b = RLMDFe.AdicionarBanda(TipoBanda::btRodapePagina, 152);
    b.Nome = "rlb_6_Observacao";
    b.AntesImprimir = [](BandaRelatorio&, EstadoBanda& e) { e.Imprimir = e.Pagina == 1; };
    b.Adicionar<LinhaRelatorio>(0, 0, 740, 1).Cor = kPrata;
    Titulo(b, 0, 2, 200, "Observação", 10);
    std::string obs = m_.infAdic.infCpl;
    // Line breaks can arrive as escaped HTML tags in any mix of case, so each of the four
    // spellings is replaced before the component's own break text.
    for (const char* br : {"&lt;BR&gt;", "&lt;br&gt;", "&lt;Br&gt;", "&lt;bR&gt;"})
        obs = Substituir(obs, br, "\n");
    obs = Substituir(obs, d_.CaractereQuebraDeLinha(), "\n");
    auto& mo = b.Adicionar<MemoRelatorio>(0, 18, 740, 60);
    mo.Nome = "rlmObservacao";
    mo.Texto = obs;
    mo.Fonte.Nome = "Arial";
    mo.Fonte.Tamanho = 11 * kPx;
    const int s = m_.procMDFe.cStat;
    std::string msg1, msg2;
    // Without a positive status the manifest counts as not sent: only this notice appears, even if
    // Cancelada or Encerrado is set.
    if (s <= 0) {
        msg1 = "MDF-E NÃO ENVIADO PARA SEFAZ";
    } else {
        if (m_.Ide.tpAmb == dfe::TFdkTipoAmbiente::taHomologacao)
            msg1 = "AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL";
        // The tests run in order and later ones overwrite earlier ones. Status 100 with Cancelada
        // gives "CANCELADO", but with Encerrado set as well it gives "ENCERRADO". A status other
        // than 100, 101 or 110 ends up showing its reason text, whatever the settings.
        if (s == 101 || d_.Cancelada) msg2 = "MDF-e CANCELADO";
        if (s == 100 && d_.Encerrado) msg2 = "MDF-e ENCERRADO";
        if (s == 110) msg2 = "MDF-e DENEGADO";
        if (s != 100 && s != 101 && s != 110) msg2 = m_.procMDFe.xMotivo;
    }
    double y = 78;
    // An empty message takes no space: with both present they sit at 78 and 112, while a lone
    // second message moves up to 78.
    for (auto [nome, texto] : {std::pair{"rllMsg1", &msg1}, std::pair{"rllMsg2", &msg2}}) {
        if (texto->empty()) continue;
        auto& r = b.Adicionar<RotuloRelatorio>(0, y, 740, 34);
        r.Nome = nome;
        r.Texto = *texto;
        r.Fonte.Nome = "Arial";
        r.Fonte.Tamanho = 27 * kPx;
        r.Fonte.Negrito = true;
        r.Fonte.Cor = 0x808080;
        r.Alinhamento = AlinhamentoTexto::taCentro;
        y += 34;
    }
    // This is the moment the page is built, not the emission date, so printing the same manifest
    // again gives a different footer.
    std::string impressao = "DATA / HORA DA IMPRESSÃO: " + DataHora(platform::Now());
    if (!d_.Usuario.empty()) impressao += " - " + d_.Usuario;
    auto& di = Legenda(b, 0, 140, 370, impressao, 0);
    di.Nome = "rllDataHoraImpressao";
    di.Fonte.Tamanho = 8 * kPx;
    auto& si = Legenda(b, 370, 140, 370, d_.Sistema, 0);
    si.Nome = "rllSistema";
    si.Fonte.Tamanho = 8 * kPx;
    si.Alinhamento = AlinhamentoTexto::taDireita;
}

}  // namespace

std::vector<std::string> TfrlDAMDFeRLRetrato::LinhasDocumentos(const TMDFe& AMDFe, int municipio) {
    std::vector<std::string> linhas;
    for (const auto& [esq, dir] : ColunasDocumentos(AMDFe, municipio))
        linhas.push_back(esq + "         " + dir);
    return linhas;
}

std::vector<std::pair<std::string, std::string>> TfrlDAMDFeRLRetrato::ColunasDocumentos(
    const TMDFe& AMDFe, int municipio) {
    // The index is passed on unchecked, so callers must keep it within the manifest's list of
    // unloading municipalities.
    const auto& M = AMDFe.infDoc.infMunDescarga.Items(municipio);
    std::vector<std::string> entradas;
    for (const auto& c : M.infCTe) entradas.push_back(Prefixo("CT-e") + Grupos4(c.chCTe));
    // These entries have no key to print, so they are identified by the manifest emitter's CNPJ or
    // CPF with series and number; the NF entries below use their own CNPJ instead.
    for (const auto& c : M.infCT)
        entradas.push_back(Prefixo("CT") + platform::FormatarCNPJouCPF(AMDFe.emit.CNPJCPF) + " - " +
                           std::to_string(c.serie) + "-" + c.nCT);
    for (const auto& n : M.infNFe) entradas.push_back(Prefixo("NF-e") + Grupos4(n.chNFe));
    for (const auto& n : M.infNF)
        entradas.push_back(Prefixo("NF") + platform::FormatarCNPJouCPF(n.CNPJ) + " - " +
                           std::to_string(n.serie) + "-" + std::to_string(n.nNF));
    for (const auto& t : M.infMDFeTransp) entradas.push_back(Prefixo("MDF-e") + Grupos4(t.chMDFe));
    std::vector<std::pair<std::string, std::string>> linhas;
    // Entries are read across, not down: five of them give 0|1, 2|3 and 4 with an empty right
    // side.
    for (size_t i = 0; i < entradas.size(); i += 2)
        linhas.emplace_back(entradas[i], i + 1 < entradas.size() ? entradas[i + 1] : "");
    // This blank line closes every municipality, so one without documents still yields one line
    // and the next group stands apart.
    linhas.emplace_back(" ", "");
    return linhas;
}

MetadadosPDF TfrlDAMDFeRLRetrato::InfoPDF(const TMDFe& AMDFe) {
    MetadadosPDF info;
    info.Criador = kCriador;
    // Padded to nine digits, so number 1234 is shown with five leading zeros.
    const std::string numero = platform::FormatFloat("000,000,000", AMDFe.Ide.nMDF);
    info.Titulo = "DAMDFe - MDFe nº " + numero;
    info.PalavrasChave = "Número:" + numero + "; Data de emissão: " +
                         platform::FormatDateTime("dd/mm/yyyy", AMDFe.Ide.dhEmi) +
                         "; CNPJ: " + AMDFe.emit.CNPJCPF;
    return info;
}

DocumentoPreparado TfrlDAMDFeRLRetrato::Preparar(const TFdkMDFeDAMDFeRL& ADAMDFe,
                                                 const TMDFe& AMDFe) {
    Forma f(ADAMDFe, AMDFe);
    // The general settings go in before the layout is built, so the title, font and margins set by
    // Montar() have the last word.
    dfe::TDFeReportBandas::AjustarReport(f.RLMDFe, ADAMDFe);
    f.Montar();
    // Rendering has to happen here, while the Forma still exists, because the band callbacks read
    // its vectors.
    return f.RLMDFe.Preparar();
}

void TfrlDAMDFeRLRetrato::Imprimir(const TFdkMDFeDAMDFeRL& ADAMDFe,
                                   const std::vector<const TMDFe*>& AMDFes) {
    // Besides avoiding an empty print job, this return protects the back() call below, which is
    // undefined on an empty vector.
    if (AMDFes.empty()) return;
    DocumentoPreparado job;
    // All manifests are joined into one job, each prepared separately. The pointers are
    // dereferenced unchecked, so none may be null.
    for (const TMDFe* m : AMDFes) job.Anexar(Preparar(ADAMDFe, *m));
    // This report has no bands; it only carries the printing options for the joined job.
    RelatorioBandas opcoes;
    dfe::TDFeReportBandas::AjustarReport(opcoes, ADAMDFe);
    opcoes.Titulo = "Manifesto Eletrônico de Documentos Fiscais - MDF-e";
    if (!ADAMDFe.MostraPreview) {
        platform::ui::ImprimirRelatorio(job, opcoes);
        return;
    }
    // Saving from the preview writes what the last manifest's PDF export would.
    platform::ui::Preview preview{"DAMDFe", {}};
    preview.FiltroPDF.Info = InfoPDF(*AMDFes.back());
    platform::ui::ImprimirRelatorio(job, opcoes, &preview);
}

void TfrlDAMDFeRLRetrato::SalvarPDF(const TFdkMDFeDAMDFeRL& ADAMDFe, const TMDFe& AMDFe,
                                    const std::string& AFile) {
    ExportacaoPDF filtro;
    // The filter is set up from the component and file name first; the manifest's own metadata is
    // then put in.
    dfe::TDFeReportBandas::AjustarFiltroPDF(filtro, ADAMDFe, AFile);
    filtro.Info = InfoPDF(AMDFe);
    filtro.Salvar(Preparar(ADAMDFe, AMDFe));
}

void TfrlDAMDFeRLRetrato::SalvarPDF(const TFdkMDFeDAMDFeRL& ADAMDFe, const TMDFe& AMDFe,
                                    std::string& AStream) {
    ExportacaoPDF filtro;
    filtro.MostrarProgresso = ADAMDFe.MostraStatus;
    filtro.Info = InfoPDF(AMDFe);
    // The string is assigned, not appended to, so a caller collecting several PDFs must store each
    // result before the next call.
    AStream = filtro.Gerar(Preparar(ADAMDFe, AMDFe));
}

}  // namespace printouts
