/*
 * Sets up the printout of one NF-e or NFC-e record and drives it to a PDF or to a printer.
 * RetornaDanfeConfigurado picks the report by document type, fills it from the record, the
 * component and the stored parameters, and hands it to a DanfeNFeServico, which owns it from then
 * on. GerarPDF and Imprimir link that report to a document list again on each call, then choose
 * between the DANFE and the event layout by the record's action. The report gets a plain pointer
 * to a list owned by others, so the component, or the list given to GerarPDF, must still exist
 * while it prints.
 */
#include "nfe/service/danfe_nfe_servico.h"

#include <algorithm>
#include <filesystem>

#include "nfe/model/fdk_nfe_exception.h"
#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "nfe/printouts/nfce/fdk_nfe_danfce_bandas.h"
#include "platform/util/caminhos.h"
#include "platform/util/digitos.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/text/srv_dfe_base64.h"

namespace nfe {

using service::tAcao;
using service::TDocumentoFiscalXML;
using service::TTipoDocumentoFiscal;

namespace {

// Builds the number mask with a fixed count of decimals: 3 gives ",0.000" and 0 gives ",0.". A
// negative count is raised to 0 first, because the cast to size_t would turn it into an enormous
// length.
std::string Mascara(int casas) {
    return ",0." + std::string(static_cast<std::size_t>(std::max(casas, 0)), '0');
}

// Two enumerations with like-named values meet here, the service's and the printout's, so the
// value is translated by name and not cast. What is neither normal nor bold becomes tfPadrao.
printouts::TTipoFonte Fonte(const std::string& texto) {
    switch (service::TipoFonteImpressaoPorStr(texto)) {
        case service::TTipoFonte::tfNormal:
            return printouts::TTipoFonte::tfNormal;
        case service::TTipoFonte::tfNegrito:
            return printouts::TTipoFonte::tfNegrito;
        default:
            return printouts::TTipoFonte::tfPadrao;
    }
}

// What both printouts share.
void ConfiguraComum(printouts::TFdkDFeDANFeReport& d, TDocumentoFiscalXML& doc,
                    IComponenteNFeServico& componente, service::TRepositorioDocsFiscais* notas) {
    d.SetFdkNFE(&componente.ParaDANFE());
    // Without a repository the report keeps its own PDF folder; GerarPDF sets another one before
    // it writes.
    if (notas) d.SetPathPDF(notas->RetornaDiretorioPDF(doc, tAcao::taDesconhecida));
    d.Impressora = doc.Impressora;
    d.SetNumCopias(doc.Numero_Copias);
    d.CasasDecimais.SetqCom(doc.ConfigDanfe.CasasDecimaisQtde);
    d.CasasDecimais.MaskqCom = Mascara(doc.ConfigDanfe.CasasDecimaisQtde);
    d.CasasDecimais.SetvUnCom(doc.ConfigDanfe.CasasDecimaisValor);
    d.CasasDecimais.MaskvUnCom = Mascara(doc.ConfigDanfe.CasasDecimaisValor);
    d.Sistema.clear();
    // The footer comes from the record's first entry; the test for an empty list must come before
    // front(), and a blank footer falls through to the fixed text.
    if (!doc.DadosDoc.empty()) d.Sistema = doc.DadosDoc.front()->dados_rodape;
    if (d.Sistema.empty()) d.Sistema = "Transmitido por Tovrin";
    if (doc.Acao == tAcao::taCancelamento) d.NFeCancelada = true;
    d.MostraPreview = false;
    d.MostraStatus = false;
}

// Copies the record's margins, where 0 has two meanings. With zeroEhZero false it means "not set"
// and the report keeps its default; with true it is written as a real margin of 0. The DANFE uses
// the first, the roll receipt the second.
void Margens(printouts::TFdkDFeDANFeReport& d, const service::TConfigDanfe& c, bool zeroEhZero) {
    const auto m = [zeroEhZero](double v, double& alvo) {
        if (v != 0)
            alvo = v;
        else if (zeroEhZero)
            alvo = 0;
    };
    m(c.MargemEsquerda, d.MargemEsquerda);
    m(c.MargemDireita, d.MargemDireita);
    m(c.MargemSuperior, d.MargemSuperior);
    m(c.MargemInferior, d.MargemInferior);
}

}  // namespace

// Takes ownership of the report, which must not be null: the methods and the destructor use it
// without a test.
DanfeNFeServico::DanfeNFeServico(std::unique_ptr<printouts::TFdkDFeDANFeReport> danfe)
    : danfe_(std::move(danfe)) {}

// Runs before danfe_ is destroyed, so the report lets go of the document list first.
DanfeNFeServico::~DanfeNFeServico() {
    danfe_->SetFdkNFE(nullptr);
}

void DanfeNFeServico::GerarPDF(IComponenteNFeServico& componente, const TDocumentoFiscalXML& doc,
                               const std::string& pasta, const std::string& nome,
                               printouts::FdkNFeParaDANFE* documentos) {
    const bool nfce = doc.tipo == TTipoDocumentoFiscal::tdfNfce;
    // The caller's list replaces the component's just for an NF-e being sent or cancelled. An
    // NFC-e or a correction letter prints from the component even when `documentos` is given.
    const bool outraLista =
        documentos && !nfce && (doc.Acao == tAcao::taEnvio || doc.Acao == tAcao::taCancelamento);
    printouts::FdkNFeParaDANFE& lista = outraLista ? *documentos : componente.ParaDANFE();
    danfe_->SetFdkNFE(&lista);
    danfe_->SetPathPDF(pasta);
    danfe_->SetNomeDocumento(nome);
    if (doc.Acao == tAcao::taCancelamento) danfe_->NFeCancelada = true;
    // An empty list gives a null note, which is passed on to the report as it is.
    const nfe::TNFe* nota = lista.QuantidadeNotas() > 0 ? &lista.Nota(0) : nullptr;
    switch (doc.Acao) {
        case tAcao::taEnvio:
            danfe_->ImprimirDANFEPDF(nota);
            break;
        case tAcao::taCancelamento:
            // A cancelled NFC-e prints its event; a cancelled NF-e prints the DANFE again, with
            // NFeCancelada already set above.
            if (nfce)
                danfe_->ImprimirEVENTOPDF(nota);
            else
                danfe_->ImprimirDANFEPDF(nota);
            break;
        case tAcao::taCartaCorrecao:
            danfe_->ImprimirEVENTOPDF();
            break;
        default:
            throw EFdkNFeException("Ação desconhecida para geração de PDF");
    }
}

void DanfeNFeServico::DefinirImpressora(const std::string& nome) {
    danfe_->Impressora = nome;
}
std::string DanfeNFeServico::NomeImpressora() const {
    return danfe_->Impressora;
}

void DanfeNFeServico::Imprimir(IComponenteNFeServico& componente, const TDocumentoFiscalXML& doc) {
    danfe_->SetFdkNFE(&componente.ParaDANFE());
    // A record without a printer leaves the current name in place, such as one set through
    // DefinirImpressora.
    if (!doc.Impressora.empty()) danfe_->Impressora = doc.Impressora;
    danfe_->SetNumCopias(doc.Numero_Copias);
    if (doc.Acao == tAcao::taCancelamento) danfe_->NFeCancelada = true;
    const auto& lista = componente.ParaDANFE();
    const nfe::TNFe* nota = lista.QuantidadeNotas() > 0 ? &lista.Nota(0) : nullptr;
    // Unlike GerarPDF, this makes no NFC-e exception for a cancellation, and an action other than
    // these two prints the event instead of raising.
    if (doc.Acao == tAcao::taEnvio || doc.Acao == tAcao::taCancelamento)
        danfe_->ImprimirDANFE(nota);
    else
        danfe_->ImprimirEVENTO();
}

std::unique_ptr<DanfeNFeServico> RetornaDanfeConfigurado(
    TDocumentoFiscalXML& doc, IComponenteNFeServico& componente,
    service::TRepositorioDocsFiscais* notas, service::TRepositorioParametros& parametros) {
    if (doc.tipo != TTipoDocumentoFiscal::tdfNfe && doc.tipo != TTipoDocumentoFiscal::tdfNfce)
        return nullptr;
    // The same `parametros` object serves a second query further down, so the logo values are
    // copied out before it.
    parametros.BuscaDadosParametro(doc.cnpj_SH, doc.cnpj, doc.tipo, "LOGO_EMITENTE", "");
    // The printout takes the picture's bytes; one it cannot read drops out of
    // the printout and never stops the fiscal document.
    std::string logo;
    bool expandir = false;
    if (parametros.qtdeParam() > 0) {
        const std::string dados = parametros.getParametroLista("LOGO").Valor_Param;
        if (!dados.empty()) {
            try {
                logo = service::TSrvDfeBase64::Decode64(dados);
            } catch (const std::exception&) {
                logo.clear();
            }
        }
        expandir = parametros.getParametroLista("EXPANDIR").Valor_Param == "SIM";
    }
    // Reached when the parameter is absent, blank or cannot be decoded. From here `logo` may hold
    // a file path instead of picture bytes; the PNG wins over the JPG, and with neither file it
    // stays empty and Logo is not set.
    if (logo.empty()) {
        for (const char* n : {"logo.png", "logo.jpg"}) {
            const std::string p = platform::PastaAplicacao() + n;
            if (std::filesystem::exists(p)) {
                logo = p;
                break;
            }
        }
    }

    if (doc.tipo == TTipoDocumentoFiscal::tdfNfe) {
        auto d = std::make_unique<printouts::TFdkNFeDANFeRL>();
        ConfiguraComum(*d, doc, componente, notas);
        d->ExpandirDadosAdicionaisAuto = true;
        d->ImprimeContinuacaoDadosAdicionaisPrimeiraPagina = true;
        d->ExibeInforAdicProduto = printouts::TinfAdcProd::infSeparadamente;
        d->ExibeCampoFatura = true;
        // 96 * 0.67 is 64.32, cut to 64 by the cast.
        d->LarguraCodProd = static_cast<int>(96 * 0.67);  // report pixels: 96 per inch
        d->AlterarEscalaPadrao = false;
        Margens(*d, doc.ConfigDanfe, false);
        d->ExpandeLogoMarca = false;
        if (!logo.empty()) {
            d->Logo = logo;
            d->ExpandeLogoMarca = expandir;
        }
        dfe::TFdkTipoImpressao tipo = doc.TipoImpressao;
        // A record that asks for no particular form follows the tpImp of its first note, or
        // portrait when the list is empty and there is no note to ask.
        if (tipo == dfe::TFdkTipoImpressao::tiSemGeracao)
            tipo = componente.ParaDANFE().QuantidadeNotas() == 0
                       ? dfe::TFdkTipoImpressao::tiRetrato
                       : componente.ParaDANFE().Nota(0).Ide.tpImp;
        d->SetTipoDANFE(tipo);
        d->Etiqueta = doc.ModoEtiqueta;
        return std::make_unique<DanfeNFeServico>(std::move(d));
    }

    auto d = std::make_unique<printouts::TFdkNFeDANFCeBandas>();
    d->SetTipoDANFE(dfe::TFdkTipoImpressao::tiNFCe);
    ConfiguraComum(*d, doc, componente, notas);
    d->SetImprimeEmUmaLinha(true);
    d->ImprimeLogoLateral = true;
    d->TamanhoLogoHeight = 50;
    d->TamanhoLogoWidth = 72;
    // The 58 mm roll gets a width of 180 and no QR code at the side; another size gets 280 with
    // the QR code at the side.
    const bool estreita = doc.tamanhoImpressao == service::TTamanhoImpressao::ti58mm;
    d->LarguraBobina = estreita ? 180 : 280;
    d->ImprimeQRCodeLateral = !estreita;
    Margens(*d, doc.ConfigDanfe, true);
    d->ImprimeDescAcrescItem = false;
    parametros.BuscaDadosParametro(doc.cnpj_SH, doc.cnpj, doc.tipo, "CONFIG_IMPRESSAO", "");
    if (parametros.qtdeParam() > 0) {
        // Pairs each parameter name with the address of the font field it sets; the addresses
        // point into *d, which outlives the loop.
        const std::pair<const char*, printouts::TTipoFonte*> fontes[] = {
            {"IMPRESSAO_CABECALHO", &d->TipoFonteCabecalho},
            {"IMPRESSAO_ITENS", &d->TipoFonteItens},
            {"IMPRESSAO_TOTALIZADORES", &d->TipoFonteTotalizador},
            {"IMPRESSAO_FORMA_PAGAMENTO", &d->TipoFonteFormaPagamento},
            {"IMPRESSAO_DADOS_CONSUMIDOR", &d->TipoFonteDadosConsumidor},
            {"IMPRESSAO_CHAVE_ACESSO", &d->TipoFonteChaveAcesso},
            {"IMPRESSAO_OBSERVACAO", &d->TipoFonteObs},
        };
        for (const auto& [nome, alvo] : fontes) {
            const std::string v = parametros.getParametroLista(nome).Valor_Param;
            // A blank value leaves the report's own font, whereas unknown text would go through
            // Fonte and set tfPadrao.
            if (!v.empty()) *alvo = Fonte(v);
        }
    }
    if (!logo.empty()) d->Logo = logo;
    d->SetTipoDANFE(dfe::TFdkTipoImpressao::tiNFCe);
    return std::make_unique<DanfeNFeServico>(std::move(d));
}

}  // namespace nfe
