/*
 * Lays out the printed page of one MDF-e event and sends it to the printer, a preview, a PDF file
 * or a PDF held in a string. The output calls all obtain their pages from Preparar, which applies
 * the caller's settings to a fresh report, lets Forma stack the bands from top to bottom and
 * returns the prepared document. The event type picks the titles and description, the test
 * environment adds a warning, and the manifest is optional. InfoPDF builds the document
 * information separately, from the event and the authority's response alone, so it needs no
 * layout.
 */
#include "mdfe/printouts/frm_mdfe_da_evento_rl_retrato.h"

#include "dfe/campo_util.h"
#include "dfe/chave_acesso.h"
#include "dfe/dfe_report_bandas.h"
#include "dfe/printouts/caixas_danfe.h"
#include "dfe/printouts/textos_impressao.h"
#include "mdfe/printouts/fdk_mdfe_damdfe_class.h"
#include "platform/report/relatorio.h"
#include "platform/ui/impressao.h"
#include "platform/util/cnpj_cpf.h"
#include "platform/util/data_hora.h"
#include "platform/util/formatos.h"

namespace printouts {

using namespace platform::report;
using namespace caixas;
using dfe::TFdkTipoEvento;
using mdfe::TInfEventoCollectionItem;
using mdfe::TMDFe;

namespace {

const char* const kCriador = "Tovrin - DAMDFE";

// In this mask nn stands for minutes, because mm already means the month.
std::string DataHora(platform::TDateTime d) {
    return platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", d);
}

// Holds bare pointers, so it may only be filled with text that outlives the layout; TitulosDoTipo
// assigns string literals, which do.
struct Titulos {
    const char* linha1;
    const char* linha2;
    const char* linha3;
    // Heads the event block, while the three lines above go to the title band. It can be shorter
    // than linha1: including documents prints "INCLUSÃO DE DF-e" here and the full wording at the
    // top.
    const char* evento;
};

// Title lines and event-block title of the seven printed types; false for
// any other, which keeps the cancellation's designed texts.
bool TitulosDoTipo(TFdkTipoEvento t, Titulos& r) {
    // Each branch assigns all of r, the default included, so the caller may pass an uninitialised
    // Titulos and print it whatever the result. A type added here also needs a case in Descricao,
    // or its description block would print empty.
    switch (t) {
        case TFdkTipoEvento::teCancelamento:
            r = {"CANCELAMENTO",
                 "Não possui valor fiscal, simples representação do Cancelamento indicado abaixo.",
                 "CONSULTE A AUTENTICIDADE DO CANCELAMENTO NO SITE DA SEFAZ AUTORIZADORA.",
                 "CANCELAMENTO"};
            return true;
        case TFdkTipoEvento::teEncerramento:
            r = {"ENCERRAMENTO",
                 "Não possui valor fiscal, simples representação do Encerramento indicado abaixo.",
                 "CONSULTE A AUTENTICIDADE DO ENCERRAMENTO NO SITE DA SEFAZ AUTORIZADORA.",
                 "ENCERRAMENTO"};
            return true;
        case TFdkTipoEvento::teInclusaoCondutor:
            r = {"INCLUSÃO DE CONDUTOR",
                 "Não possui valor fiscal, simples representação da Inclusão de Condutor indicada "
                 "abaixo.",
                 "CONSULTE A AUTENTICIDADE DA INCLUSÃO DE CONDUTOR NO SITE DA SEFAZ AUTORIZADORA.",
                 "INCLUSÃO DE CONDUTOR"};
            return true;
        case TFdkTipoEvento::teInclusaoDFe:
            r = {"INCLUSÃO DE DOCUMENTOS FISCAIS ELETRÔNICOS",
                 "Não possui valor fiscal, simples representação da Inclusão de DF-e indicada "
                 "abaixo.",
                 "CONSULTE A AUTENTICIDADE DA INCLUSÃO DE DF-e NO SITE DA SEFAZ AUTORIZADORA.",
                 "INCLUSÃO DE DF-e"};
            return true;
        case TFdkTipoEvento::tePagamentoOperacao:
            r = {"PAGAMENTO DA OPERAÇÃO DE TRANSPORTE",
                 "Não possui valor fiscal, simples representação do Pagamento da Operação de "
                 "Transporte indicada abaixo.",
                 "CONSULTE A AUTENTICIDADE DO PAGAMENTO DA OPERAÇÃO NO SITE DA SEFAZ "
                 "AUTORIZADORA.",
                 "PAGAMENTO DA OPERAÇÃO DE TRANSPORTE"};
            return true;
        case TFdkTipoEvento::teConfirmaServMDFe:
            r = {"CONFIRMAÇÃO DO SERVIÇO DE TRANSPORTE",
                 "Não possui valor fiscal, simples representação da Confirmação do Serviço de "
                 "Transp. indicada abaixo.",
                 "CONSULTE A AUTENTICIDADE DA CONFIRMAÇÃO DO SERVIÇO DE TRANSPORTE NO SITE DA "
                 "SEFAZ AUTORIZADORA.",
                 "CONFIRMAÇÃO DO SERVIÇO DE TRANSPORTE"};
            return true;
        case TFdkTipoEvento::teAlteracaoPagtoServMDFe:
            r = {"CANCELAMENTO DO PAGAMENTO DA OPERAÇÃO DE TRANSPORTE",
                 "Não possui valor fiscal, simples representação do Cancelamento do Pag. da "
                 "Operação de Transp. indicada abaixo.",
                 "CONSULTE A AUTENTICIDADE DO CANCELAMENTO DO PAG. DA OPERAÇÃO NO SITE DA SEFAZ "
                 "AUTORIZADORA.",
                 "CANCELAMENTO DO PAG. DA OPERAÇÃO DE TRANSP."};
            return true;
        default:
            r = {"CANCELAMENTO",
                 "Não possui valor fiscal, simples representação do Cancelamento indicada abaixo.",
                 "CONSULTE A AUTENTICIDADE DO CANCELAMENTO NO SITE DA SEFAZ AUTORIZADORA.",
                 "CANCELAMENTO"};
            return false;
    }
}

// Builds the description as one text with embedded line breaks. Cancellation and closing labels
// are padded to 27 characters before the colon, which lines up the values only because Montar
// prints this text in a fixed-width font.
std::string Descricao(const mdfe::TInfEvento& e) {
    const auto& d = e.detEvento;
    switch (e.tpEvento) {
        case TFdkTipoEvento::teCancelamento:
            return "Protocolo do MDFe Cancelado: " + d.nProt +
                   "\nMotivo do Cancelamento     : " + d.xJust;
        case TFdkTipoEvento::teEncerramento:
            return "Protocolo do MDFe Encerrado: " + d.nProt + "\nData do Encerramento       : " +
                   platform::FormatDateTime("dd/mm/yyyy", d.dtEnc) +
                   "\nCódigo da UF               : " + std::to_string(d.cUF) +
                   "\nCódigo do Município        : " + std::to_string(d.cMun);
        case TFdkTipoEvento::teInclusaoCondutor:
            return "Dados do Motorista\nCPF : " + d.CPF + "\nNome: " + d.xNome;
        case TFdkTipoEvento::teInclusaoDFe: {
            std::string t = "Chaves das NF-e - Local de Carregamento: " + d.xMunCarrega;
            // One line per included document, so the text grows with the list; with an empty list
            // only the loading-place line remains.
            for (const auto& doc : d.infDoc) t += "\n" + doc.chNFe + " - " + doc.xMunDescarga;
            return t;
        }
        case TFdkTipoEvento::tePagamentoOperacao:
            return "Protocolo do MDFe Pago: " + d.nProt;
        case TFdkTipoEvento::teConfirmaServMDFe:
            return "Protocolo de Confirmação do Serviço: " + d.nProt;
        case TFdkTipoEvento::teAlteracaoPagtoServMDFe:
            return "Protocolo de Alteração do MDFe Pago: " + d.nProt;
        // Montar asks for the text only when TitulosDoTipo returned true, so this empty result is
        // just a fallback.
        default:
            return "";
    }
}

// Keeps references to the settings and the event and a plain pointer to the manifest, owning none
// of them. They must outlive the object, which Preparar ensures by using it only as a local.
class Forma {
  public:
    Forma(const TFdkMDFeDAMDFeRL& d, const TInfEventoCollectionItem& e, const TMDFe* m)
        : d_(d), e_(e), m_(m) {}
    RelatorioBandas RLMDFeEvento;
    void Montar();

  private:
    // Adds a band with a heading and a frame below it, and returns it to be filled. The frame
    // starts at 18 and ends 4 units above the band's bottom: a height of 120 gives a frame from 18
    // to 116, enough for three 30-unit rows at 18, 48 and 78.
    BandaRelatorio& Moldura(const std::string& titulo, double altura) {
        auto& b = RLMDFeEvento.AdicionarBanda(TipoBanda::btCabecalhoColunas, altura);
        auto& t = Titulo(b, 0, 2, 740, titulo, 11);
        t.Fonte.Nome = "Times New Roman";
        Quadro(b, 0, 18, 740, altura - 22);
        return b;
    }
    const TFdkMDFeDAMDFeRL& d_;
    const TInfEventoCollectionItem& e_;
    // May be null, in which case Montar leaves out the document and issuer blocks.
    const TMDFe* m_;
};

// Adds bands in printing order on a page 740 units wide. Run it once per object, since a second
// call would append another set of bands.
void Forma::Montar() {
    const auto& ev = e_.InfEvento;
    const auto& ret = e_.RetInfEvento;
    RLMDFeEvento.FontePadrao.Nome = "Times New Roman";
    RLMDFeEvento.FontePadrao.Tamanho = 8;
    RLMDFeEvento.Titulo = "Evento: " + platform::FormatFloat("000,000,000", ev.nSeqEvento);
    dfe::TDFeReportBandas::AjustarMargem(RLMDFeEvento, d_);
    Titulos t;
    const bool conhecido = TitulosDoTipo(ev.tpEvento, t);

    auto& tit = RLMDFeEvento.AdicionarBanda(TipoBanda::btTitulo, 73);
    tit.Nome = "rlb_01_Titulo";
    Quadro(tit, 0, 0, 740, 70);
    double y = 4;
    // The tuples must share one type for the list to be deduced, hence 16.0 and 13.0 rather than
    // integers. The lines start at 4, 26 and 48, so the last ends at 68, inside the 70-unit frame.
    for (auto [texto, px, negrito] :
         {std::tuple{t.linha1, 16.0, true}, std::tuple{t.linha2, 13.0, false},
          std::tuple{t.linha3, 13.0, false}}) {
        auto& l = tit.Adicionar<RotuloRelatorio>(4, y, 732, 20);
        l.Texto = texto;
        l.Fonte.Tamanho = px * kPx;
        l.Fonte.Negrito = negrito;
        l.Alinhamento = AlinhamentoTexto::taCentro;
        y += 22;
    }

    if (m_) {
        // The Id is the literal "MDFe" followed by the 44-digit key, so the first four characters
        // are skipped. An Id of four characters or fewer is used as it stands, which also keeps
        // substr from being called past the end.
        const std::string chave =
            m_->infMDFe.Id.size() > 4 ? m_->infMDFe.Id.substr(4, 44) : m_->infMDFe.Id;
        auto& b = Moldura("MANIFESTO ELETRÔNICO DE DOCUMENTOS FISCAIS- MDF-e", 90);
        b.Nome = "rlb_02_Documento";
        // The first list gives column edges, one more than there are cells: the number cell, for
        // example, runs from 110 to 220.
        Celulas(b, 18, 30, {0, 60, 110, 220, 400},
                {"MODELO", "SÉRIE", "NÚMERO", "DATA E HORA DE EMISSÃO"},
                {m_->Ide.modelo, std::to_string(m_->Ide.serie),
                 platform::FormatFloat("000,000,000", m_->Ide.nMDF), DataHora(m_->Ide.dhEmi)});
        // The single cell stops at 400 to leave room for the barcode, which spans 410 to 730.
        Celulas(b, 48, 30, {0, 400}, {"Chave de acesso"}, {dfe::FormatarChaveAcesso(chave)});
        auto& cb = b.Adicionar<CodigoBarras>(410, 22, 320, 44);
        cb.Nome = "RLBarcode1";
        // This symbology encodes digits in pairs, so it takes the bare 44-digit key, not the
        // formatted one printed beside it.
        cb.Tipo = TipoCodigoBarras::tcInterleaved2de5;
        cb.Texto = chave;

        const auto& e = m_->emit;
        const auto& en = e.enderEmit;
        auto& em = Moldura("EMITENTE", 120);
        em.Nome = "rlb_03_Emitente";
        Celulas(em, 18, 30, {0, 520, 740}, {"NOME / RAZÃO SOCIAL", "CNPJ"},
                {e.xNome, platform::FormatarCNPJouCPF(e.CNPJCPF)});
        Celulas(em, 48, 30, {0, 400, 620, 740}, {"ENDEREÇO", "BAIRRO", "CEP"},
                {en.xLgr + ", " + en.nro, en.xBairro, FormatarCEP(en.CEP)});
        Celulas(em, 78, 30, {0, 400, 560, 740}, {"MUNICÍPIO", "FONE / FAX", "INSCRIÇÃO ESTADUAL"},
                {en.xMun + " - " + en.UF, FormatarFone(en.fone), e.IE});
    }

    auto& be = Moldura(t.evento, 120);
    be.Nome = "rlb_05_Evento";
    // Any environment other than homologation is printed as production.
    const bool homolog = ev.tpAmb == dfe::TFdkTipoAmbiente::taHomologacao;
    Celulas(be, 18, 30, {0, 90, 330, 740},
            {"ORGÃO", "AMBIENTE", "DATA E HORA DE EMISSÃO DO EVENTO"},
            {std::to_string(ev.getcOrgao()),
             homolog ? "HOMOLOGAÇÃO - SEM VALOR FISCAL" : "PRODUÇÃO", DataHora(ev.dhEvento)});
    Celulas(be, 48, 30, {0, 90, 560, 740}, {"EVENTO", "DESCRIÇÃO DO EVENTO", "SEQUÊNCIA DO EVENTO"},
            {ev.getTipoEvento(), ev.getDescEvento(), std::to_string(ev.nSeqEvento)});
    // Status and protocol come from the authority's response, unlike the rows above, which come
    // from the event as sent.
    Celulas(be, 78, 30, {0, 400, 740}, {"STATUS", "Nº PROTOCOLO"},
            {std::to_string(ret.cStat) + " - " + ret.xMotivo,
             ret.nProt + " " + DataHora(ret.dhRegEvento)});

    // A production event of an unknown type gets no description block. With both memo and warning
    // the band is 150 high: the memo covers 22 to 102 and the warning 104 to 144. With only one of
    // them 112 is enough, and a lone warning moves up to 60.
    if (conhecido || homolog) {
        // Room for the test message under the description's lines.
        auto& bd = Moldura("DESCRIÇÃO", homolog && conhecido ? 150 : 112);
        bd.Nome = "rlb_06_Descricao";
        if (conhecido) {
            auto& m = bd.Adicionar<MemoRelatorio>(4, 22, 732, 80);
            m.Nome = "rlmDescricao";
            m.Texto = Descricao(ev);
            m.Fonte.Nome = "Lucida Console";
            m.Fonte.Tamanho = 11 * kPx;
            // Memo and band are both set to expand, because a long document list can outgrow the
            // 80 units reserved for it.
            m.AutoExpandir = true;
            bd.AutoExpandir = true;
        }
        if (homolog) {
            auto& msg = bd.Adicionar<RotuloRelatorio>(0, conhecido ? 104 : 60, 740, 40);
            msg.Nome = "rllMsgTeste";
            msg.Texto = "AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL";
            msg.Fonte.Tamanho = 27 * kPx;
            msg.Fonte.Negrito = true;
            msg.Fonte.Cor = 0x808080;
            msg.Alinhamento = AlinhamentoTexto::taCentro;
        }
    }

    auto& rod = RLMDFeEvento.AdicionarBanda(TipoBanda::btRodapePagina, 19);
    rod.Nome = "rlb_10_Sistema";
    // The clock is read during layout, so pages waiting in a preview carry the time they were
    // prepared.
    Legenda(rod, 0, 2, 370, "DATA E HORA DA IMPRESSÃO: " + DataHora(platform::Now()), 0);
    auto& s = Legenda(rod, 370, 2, 370, d_.Sistema + " - " + d_.Usuario, 0);
    s.Nome = "rllblSistema";
    s.Alinhamento = AlinhamentoTexto::taDireita;
}

}  // namespace

// Key, sequence and date are read from the response, but the CNPJ from the event sent. The mask
// pads the sequence to nine digits.
MetadadosPDF TfrmMDFeDAEventoRLRetrato::InfoPDF(const TInfEventoCollectionItem& AEvento) {
    const auto& r = AEvento.RetInfEvento;
    MetadadosPDF info;
    info.Criador = kCriador;
    info.Titulo = "DAMDFe EVENTO - MDFe " + r.chMDFe;
    info.PalavrasChave =
        "Número: " + platform::FormatFloat("000,000,000", r.nSeqEvento) +
        "; Data de emissão: " + platform::FormatDateTime("dd/mm/yyyy", r.dhRegEvento) +
        "; CNPJ: " + AEvento.InfEvento.CNPJCPF;
    return info;
}

DocumentoPreparado TfrmMDFeDAEventoRLRetrato::Preparar(const TFdkMDFeDAMDFeRL& ADAMDFe,
                                                       const TInfEventoCollectionItem& AEvento,
                                                       const TMDFe* AMDFe) {
    Forma f(ADAMDFe, AEvento, AMDFe);
    // The general settings go in before Montar, so where both set the same property the value from
    // Montar stands.
    dfe::TDFeReportBandas::AjustarReport(f.RLMDFeEvento, ADAMDFe);
    f.Montar();
    return f.RLMDFeEvento.Preparar();
}

void TfrmMDFeDAEventoRLRetrato::Imprimir(const TFdkMDFeDAMDFeRL& ADAMDFe,
                                         const TInfEventoCollectionItem& AEvento,
                                         const TMDFe* AMDFe) {
    // This second report has no bands; it only carries the print settings and job title, since the
    // one laid out inside Preparar is gone once its pages are returned.
    RelatorioBandas opcoes;
    dfe::TDFeReportBandas::AjustarReport(opcoes, ADAMDFe);
    opcoes.Titulo = "Evento: " + platform::FormatFloat("000,000,000", AEvento.InfEvento.nSeqEvento);
    const DocumentoPreparado doc = Preparar(ADAMDFe, AEvento, AMDFe);
    if (!ADAMDFe.MostraPreview) {
        platform::ui::ImprimirRelatorio(doc, opcoes);
        return;
    }
    platform::ui::Preview preview{"DAMDFe EVENTO", {}};
    // Gives the preview's PDF filter the same document information that SalvarPDF writes.
    preview.FiltroPDF.Info = InfoPDF(AEvento);
    platform::ui::ImprimirRelatorio(doc, opcoes, &preview);
}

void TfrmMDFeDAEventoRLRetrato::SalvarPDF(const TFdkMDFeDAMDFeRL& ADAMDFe,
                                          const TInfEventoCollectionItem& AEvento,
                                          const TMDFe* AMDFe, const std::string& AFile) {
    ExportacaoPDF filtro;
    // The target path reaches the filter only here, as Salvar receives just the pages. Info is
    // assigned afterwards so that this call cannot replace it.
    dfe::TDFeReportBandas::AjustarFiltroPDF(filtro, ADAMDFe, AFile);
    filtro.Info = InfoPDF(AEvento);
    filtro.Salvar(Preparar(ADAMDFe, AEvento, AMDFe));
}

void TfrmMDFeDAEventoRLRetrato::SalvarPDF(const TFdkMDFeDAMDFeRL& ADAMDFe,
                                          const TInfEventoCollectionItem& AEvento,
                                          const TMDFe* AMDFe, std::string& AStream) {
    ExportacaoPDF filtro;
    filtro.Info = InfoPDF(AEvento);
    // Replaces the string's previous content with the PDF bytes instead of appending to it.
    AStream = filtro.Gerar(Preparar(ADAMDFe, AEvento, AMDFe));
}

}  // namespace printouts
