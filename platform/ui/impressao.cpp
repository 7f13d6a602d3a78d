/*
 * Decides between the preview window, the print dialog and direct printing, in that order. Both
 * windows depend on JanelasDisponiveis, so without them every path ends at the printer.
 */
#include "platform/ui/impressao.h"

#include "platform/ui/dialogo_impressao.h"
#include "platform/ui/tela.h"
#include "platform/util/log.h"

namespace platform::ui {

void ImprimirRelatorio(const report::DocumentoPreparado& doc,
                       const report::RelatorioBandas& relatorio, const Preview* preview) {
    // A working copy: what the user changes in the dialog does not reach the report's own
    // settings.
    report::OpcoesImpressaoCUPS opcoes = relatorio.OpcoesImpressao();
    const bool janelas = JanelasDisponiveis();
    if (preview && janelas) {
        JanelaPreview janela(doc, opcoes, *preview);
        janela.Executar();
        return;
    }
    // Reached only when no window can be shown, so the dialog branch below is skipped too.
    if (preview)
        platform::LogInfo(
            "Visualização de \"" + opcoes.Titulo +
            "\" pedida sem tela para mostrá-la: enviado direto à impressora " +
            (opcoes.Impressora.empty() ? std::string("padrão") : "\"" + opcoes.Impressora + "\"") +
            ".");
    if (relatorio.MostrarDialogoImpressao && janelas) {
        std::string arquivo;
        if (!DialogoImpressao(opcoes, arquivo)) return;
        report::MetadadosPDF info;
        // The metadata matters only if the user chose a PDF file.
        info.Titulo = opcoes.Titulo;
        ImprimirEscolha(doc, opcoes, arquivo, info);
        return;
    }
    report::ImprimirCUPS(doc, opcoes);
}

}  // namespace platform::ui
