/*
 * Prints the voiding of a range of NF-e numbers to the printer, the preview, a PDF file or a
 * string. Ler first merges the request and the authority's answer into a Dados of finished texts.
 * Montar then draws only from Dados and the component's settings, and InfoPDF builds the metadata
 * from the same texts, so page and PDF properties agree. Montar also sets up the report itself, so
 * callers need only an empty RelatorioBandas before they ask for the prepared pages.
 */
#include "nfe/printouts/events/frl_danfe_inutilizacao_rl_retrato.h"

#include <algorithm>

#include "dfe/campo_util.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/dfe_report_bandas.h"
#include "dfe/printouts/caixas_danfe.h"
#include "dfe/printouts/textos_impressao.h"
#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "platform/ui/impressao.h"
#include "platform/util/cnpj_cpf.h"

namespace printouts {

using namespace platform::report;
using namespace caixas;

namespace {

const char* const kCriador = "Tovrin - DANFE";
const char* const kAutor = "Tovrin - motor de relatórios em cairo e pango";

// What the page shows: the authority's answer once there is one (it repeats
// the range it voided), else the request as it was built.
struct Dados {
    std::string orgao, ambiente, cnpj, modelo, serie, ano, faixa, justificativa, status, protocolo,
        dataHora, id;
};

// A cStat other than 0 marks the request as answered. Even then most fields fall back one by one
// to the request when the answer has 0 or an empty text, so a sparse answer still gives a full
// page. The environment has no such fallback.
Dados Ler(const dfe::TinutNFe& inu) {
    const dfe::TRetInutNFe& r = inu.RetInutNFe;
    const bool respondida = r.cStat != 0;
    Dados d;
    const int cUF = respondida && r.cUF ? r.cUF : inu.cUF;
    const std::string uf = dfe::CUFtoUF(cUF);
    // Gives "35 - SP", or the bare number when the code has no known state.
    d.orgao = std::to_string(cUF) + (uf.empty() ? "" : " - " + uf);
    const auto amb = respondida ? r.tpAmb : inu.tpAmb;
    d.ambiente =
        amb == dfe::TFdkTipoAmbiente::taHomologacao ? "HOMOLOGAÇÃO - SEM VALOR FISCAL" : "PRODUÇÃO";
    d.cnpj = platform::FormatarCNPJouCPF(respondida && !r.CNPJ.empty() ? r.CNPJ : inu.CNPJ);
    const auto escolher = [&](int resposta, int pedido) {
        return std::to_string(respondida && resposta ? resposta : pedido);
    };
    d.modelo = escolher(r.Modelo, inu.modelo);
    d.serie = escolher(r.Serie, inu.serie);
    int ano = respondida && r.ano ? r.ano : inu.ano;
    // Turns 26 into 2026 and leaves a four-digit year as it is.
    if (ano < 100) ano += 2000;  // the request keeps two digits once built
    d.ano = std::to_string(ano);
    d.faixa = escolher(r.nNFIni, inu.nNFIni) + " a " + escolher(r.nNFFin, inu.nNFFin);
    d.justificativa = respondida && !r.xJust.empty() ? r.xJust : inu.xJust;
    if (respondida) d.status = std::to_string(r.cStat) + " - " + r.xMotivo;
    d.protocolo = r.nProt;
    d.dataHora = r.dhRecbto > 0 ? TextoDataHora(r.dhRecbto) : "";
    // Keeps only the digits, which drops the ID prefix. This choice looks at the Id itself and not
    // at cStat.
    d.id = dfe::campo::Digitos(!r.Id.empty() ? r.Id : inu.IDInutilizacao);
    return d;
}

// bordas lists both outer edges, so it needs one entry more than there are cells: {0, 200, 470,
// 740} makes three. It must not be empty, because front() and back() are read.
void Linha(BandaRelatorio& b, double y, const std::vector<double>& bordas,
           const std::vector<std::string>& legendas, const std::vector<std::string>& valores) {
    constexpr double a = 30;
    Quadro(b, bordas.front(), y, bordas.back() - bordas.front(), a + 1);
    Celulas(b, y, a + 1, bordas, legendas, valores, {}, 70, 12);
}

void Montar(RelatorioBandas& rel, TFdkNFeDANFeRL& danfe, const Dados& d) {
    dfe::TDFeReportBandas::AjustarReport(rel, danfe);
    dfe::TDFeReportBandas::AjustarMargem(rel, danfe);
    rel.Titulo = "DANFe";

    auto& cab = rel.AdicionarBanda(TipoBanda::btCabecalhoPagina, 80);
    Quadro(cab, 0, 0, 740, 74);
    auto& t = Titulo(cab, 8, 12, 724, "INUTILIZAÇÃO DE NUMERAÇÃO DA NF-e", 16);
    t.Alinhamento = AlinhamentoTexto::taCentro;
    auto& l =
        Legenda(cab, 8, 44, 724,
                "Não possui valor fiscal. Simples representação do pedido indicado abaixo.", 0);
    l.Fonte.Tamanho = 10 * kPx;
    l.Altura = 14;
    l.Alinhamento = AlinhamentoTexto::taCentro;

    // Starts at height 0, because the final height depends on the id row and on the length of the
    // justification.
    auto& b = rel.AdicionarBanda(TipoBanda::btTitulo, 0);
    Titulo(b, 0, 2, 600, "INUTILIZAÇÃO", 13);
    double y = 18;
    Linha(b, y, {0, 200, 470, 740}, {"ÓRGÃO", "AMBIENTE", "CNPJ DO EMITENTE"},
          {d.orgao, d.ambiente, d.cnpj});
    // Rows are 31 high, so each one starts on the bottom border of the one above: 18, 49, 80, 111.
    y += 31;
    Linha(b, y, {0, 120, 240, 360, 740}, {"MODELO", "SÉRIE", "ANO", "NUMERAÇÃO"},
          {d.modelo, d.serie, d.ano, d.faixa});
    y += 31;
    Linha(b, y, {0, 400, 570, 740}, {"STATUS", "PROTOCOLO", "DATA / HORA DO REGISTRO"},
          {d.status, d.protocolo, d.dataHora});
    y += 31;
    // Without an id the row is skipped and what follows moves up by 31. With it, y is 142 here at
    // the end, the heading goes to 148 and the justification box to 166.
    if (!d.id.empty()) {
        Linha(b, y, {0, 740}, {"IDENTIFICAÇÃO DO PEDIDO"}, {d.id});
        y += 31;
    }
    Titulo(b, 0, y + 6, 600, "JUSTIFICATIVA", 13);
    y += 24;
    auto& m = b.Adicionar<MemoRelatorio>(4, y + 4, 732, 14);
    m.Texto = d.justificativa;
    m.Fonte.Nome = "Arial";
    m.Fonte.Tamanho = 12 * kPx;
    // Measured after the font is set, since the wrapping depends on it. A short text gets the
    // minimum of 40: with y 166 the box is 48 high and ends at 214, and the band is 218.
    const double h = std::max(40.0, Medidor().AlturaQuebrada(m.Texto, m.Fonte, 732, true));
    m.Altura = h;
    Quadro(b, 0, y, 740, h + 8);
    b.Altura = y + h + 12;

    auto& rod = rel.AdicionarBanda(TipoBanda::btRodapePagina, 12);
    // The print time appears only when a user name is set.
    if (!danfe.Usuario.empty())
        Legenda(
            rod, 0, 1, 400,
            "DATA / HORA DA IMPRESSÃO: " + TextoDataHora(platform::Now()) + " - " + danfe.Usuario,
            0);
    if (!danfe.Sistema.empty()) {
        auto& s = Legenda(rod, 340, 1, 400, danfe.Sistema, 0);
        s.Alinhamento = AlinhamentoTexto::taDireita;
    }
}

// For series 1 and numbers 10 to 12 the title ends in "série 1, 10 a 12".
MetadadosPDF InfoPDF(const Dados& d) {
    MetadadosPDF info;
    info.Criador = kCriador;
    info.Autor = kAutor;
    info.Titulo = "Inutilização de numeração - série " + d.serie + ", " + d.faixa;
    info.PalavrasChave = "Ano: " + d.ano + "; Modelo: " + d.modelo + "; Série: " + d.serie +
                         "; Numeração: " + d.faixa + "; CNPJ: " + d.cnpj +
                         "; Protocolo: " + d.protocolo;
    return info;
}

}  // namespace

// Returns only the pages. Imprimir repeats these steps because printing also needs the report
// object.
DocumentoPreparado TfrlDANFeInutilizacaoRLRetrato::Preparar(TFdkNFeDANFeRL& ADANFe,
                                                            const dfe::TinutNFe& AInutilizacao) {
    RelatorioBandas rel;
    Montar(rel, ADANFe, Ler(AInutilizacao));
    return rel.Preparar();
}

void TfrlDANFeInutilizacaoRLRetrato::Imprimir(TFdkNFeDANFeRL& ADANFe,
                                              const dfe::TinutNFe& AInutilizacao) {
    // Read once and used for both the page and the preview's PDF metadata.
    const Dados d = Ler(AInutilizacao);
    RelatorioBandas rel;
    Montar(rel, ADANFe, d);
    const DocumentoPreparado doc = rel.Preparar();
    if (!ADANFe.MostraPreview) {
        platform::ui::ImprimirRelatorio(doc, rel);
        return;
    }
    platform::ui::Preview preview{"DANFe", {}};
    preview.FiltroPDF.Info = InfoPDF(d);
    platform::ui::ImprimirRelatorio(doc, rel, &preview);
}

void TfrlDANFeInutilizacaoRLRetrato::SalvarPDF(TFdkNFeDANFeRL& ADANFe,
                                               const dfe::TinutNFe& AInutilizacao,
                                               const std::string& AFile) {
    ExportacaoPDF filtro;
    dfe::TDFeReportBandas::AjustarFiltroPDF(filtro, ADANFe, AFile);
    filtro.Info = InfoPDF(Ler(AInutilizacao));
    filtro.Salvar(Preparar(ADANFe, AInutilizacao));
}

void TfrlDANFeInutilizacaoRLRetrato::SalvarPDF(TFdkNFeDANFeRL& ADANFe,
                                               const dfe::TinutNFe& AInutilizacao,
                                               std::string& AStream) {
    ExportacaoPDF filtro;
    // Copied directly, as there is no file name to hand to AjustarFiltroPDF. The result replaces
    // the previous content of AStream.
    filtro.MostrarProgresso = ADANFe.MostraStatus;
    filtro.Info = InfoPDF(Ler(AInutilizacao));
    AStream = filtro.Gerar(Preparar(ADANFe, AInutilizacao));
}

}  // namespace printouts
