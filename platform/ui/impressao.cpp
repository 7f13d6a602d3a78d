#include "platform/ui/impressao.h"

#include "platform/ui/dialogo_impressao.h"
#include "platform/ui/tela.h"
#include "platform/util/log.h"

namespace platform::ui {

void ImprimirRelatorio(const report::TDocumentoPreparado& doc, const report::TRelatorio& relatorio,
                       const TPreview* preview) {
    report::TOpcoesImpressao opcoes = relatorio.OpcoesImpressao();
    const bool janelas = JanelasDisponiveis();
    if (preview && janelas) {
        TJanelaPreview janela(doc, opcoes, *preview);
        janela.Executar();
        return;
    }
    if (preview)
        platform::LogInfo(
            "Visualização de \"" + opcoes.Titulo +
            "\" pedida sem tela para mostrá-la: enviado direto à impressora " +
            (opcoes.Impressora.empty() ? std::string("padrão") : "\"" + opcoes.Impressora + "\"") +
            ".");
    if (relatorio.MostrarDialogoImpressao && janelas) {
        std::string arquivo;
        if (!DialogoImpressao(opcoes, arquivo)) return;
        report::TInfoPDF info;
        info.Titulo = opcoes.Titulo;
        ImprimirEscolha(doc, opcoes, arquivo, info);
        return;
    }
    report::ImprimirCUPS(doc, opcoes);
}

}  // namespace platform::ui
