#include "tools/pdfworker/programa_danfe.h"

#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <stdexcept>

#include "platform/ui/tela.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/respostas.h"
#include "service/core/svc_dfe_util.h"
#include "service/requests/gerenciador_requisicao.h"
#include "service/requests/processo_pdf.h"
#include "service/startup/sentry_exception_handler.h"
#include "service/text/xml_texto.h"

namespace pdfworker {

namespace {

// Frees what the run made on every way out: the crash reporter's hooks, then
// the data module. The critical sections are static objects of the service
// core and need no creating or deleting.
struct Limpeza {
    std::unique_ptr<service::TSentryExceptionHandler> reporter;
    ~Limpeza() {
        if (reporter) {
            service::InstalarTratadorExcecoes(nullptr);
            if (service::DataModuleCriado()) service::dmGerenciaFilas().sentryHandler = nullptr;
        }
        if (service::DataModuleCriado()) service::LiberarDataModule();
    }
};

std::string elemento(const std::string& tag, const std::string& valor) {
    if (valor.empty()) return "";
    return "<" + tag + ">" + service::EscaparEntidadesXML(valor) + "</" + tag + ">";
}

}  // namespace

service::TTipoTovrin TipoTovrinPorStr(const std::string& texto) {
    const service::TTipoTovrin tipo = service::StringParaTipoTovrin(texto);
    if (tipo == service::TTipoTovrin::ttvDesconhecido)
        throw std::runtime_error("Tipo de Tovrin Desconhecido");
    return tipo;
}

std::string MontarRequisicaoDanfe(const std::string& CNPJEmitente, const std::string& IDConsulta,
                                  const std::string& tipoImpressao,
                                  const std::string& modoEtiqueta) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>    <docconsulta>      <cnpj>" +
           service::EscaparEntidadesXML(CNPJEmitente) + "</cnpj>      <id_consulta>" +
           service::EscaparEntidadesXML(IDConsulta) + "</id_consulta> " +
           elemento("tipo_impressao", tipoImpressao) + elemento("modo_etiqueta", modoEtiqueta) +
           " </docconsulta> ";
}

int ExecutarDanfe(int argc, char** argv, std::ostream& saida, std::ostream& erros) {
    // A service that went away must not kill the worker halfway through a PDF.
    ::signal(SIGPIPE, SIG_IGN);
    // The PDFs and zips it writes are the service's: owner and group only.
    ::umask(027);
    const int quantidade = argc - 1;
    if (quantidade != 6) {
        const std::string mensagem =
            "6 Parâmetros necessários para Geração do Danfe:" + std::to_string(quantidade);
        // On a desktop the person who started it sees a message box; the
        // service, or a run without a display, reads standard error.
        platform::ui::AplicacaoTemporaria aplicacao;
        if (aplicacao.Janelas())
            platform::ui::MostrarMensagem("TovrinDanfe", mensagem, false);
        else
            erros << mensagem << std::endl;
        return 1;
    }
    const std::string CNPJ_SH = argv[2];
    const std::string CNPJEmitente = argv[3];
    const std::string IDConsulta = argv[4];
    const std::string tipoImpressao = argv[5];
    const std::string modoEtiqueta = argv[6];

    Limpeza limpeza;
    try {
        const service::TTipoTovrin vTipoTovrin = TipoTovrinPorStr(argv[1]);
        service::ConfiguraTipoTovrin(vTipoTovrin);
        // The values go into file paths and the request: the same checks as
        // the service's, since anyone may start this program.
        try {
            service::ValidarParametrosDanfe(CNPJ_SH, CNPJEmitente, IDConsulta);
        } catch (const std::exception& e) {
            saida << "Erro!" << e.what() << "\r\n" << std::flush;
            return 1;
        }
        service::CriarDataModule();
        if (vTipoTovrin == service::TTipoTovrin::ttvServer ||
            vTipoTovrin == service::TTipoTovrin::ttvServerTestes) {
            limpeza.reporter = std::make_unique<service::TSentryExceptionHandler>(
                service::EnderecoSentryModo(vTipoTovrin));
            service::dmGerenciaFilas().sentryHandler = limpeza.reporter.get();
            service::InstalarTratadorExcecoes(limpeza.reporter.get());
        }
        const std::string XmlReq =
            MontarRequisicaoDanfe(CNPJEmitente, IDConsulta, tipoImpressao, modoEtiqueta);
        service::TGerenciadorRequisicao tRequisicao;
        const auto vRespDownload = tRequisicao.RequisicaoDownloadPDF(CNPJ_SH, XmlReq);
        if (auto* s = dynamic_cast<const service::TRDSucesso*>(vRespDownload.get())) {
            saida << "Sucesso!" << s->CaminhoArquivo << "\r\n" << std::flush;
            return 0;
        }
        const auto* f = dynamic_cast<const service::TRDFalha*>(vRespDownload.get());
        saida << "Erro!" << (f ? f->Erro : std::string("Erro ao realizar download de PDF"))
              << "\r\n"
              << std::flush;
        return 1;
    } catch (const std::exception& e) {
        // Uncaught by design: no result line, the error reported and shown.
        if (limpeza.reporter) limpeza.reporter->OnException(e);
        erros << e.what() << std::endl;
        return 1;
    }
}

}  // namespace pdfworker
