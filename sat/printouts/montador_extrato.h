#pragma once
// Band building the CF-e receipt layouts share: text down the roll, a title
// with its value at the right, dotted separators, the key's two Code 128
// halves, the QR code and the payments.
#include <string>
#include <vector>

#include "platform/report/relatorio.h"
#include "sat/model/cfe.h"

namespace sat {

class MontadorExtrato {
  public:
    using TFonte = platform::report::TFonte;
    using AlinhamentoTexto = platform::report::AlinhamentoTexto;

    explicit MontadorExtrato(std::string nomeFonte) : NomeFonte(std::move(nomeFonte)) {}

    platform::report::RelatorioBandas Relatorio;
    std::string NomeFonte;
    double Largura = 272;  // printable width, report pixels

    // A size in report pixels (0.75 point each).
    TFonte Fonte(double px, bool negrito = false) const;
    // One band of its own sub-detail (printed once, in the order added).
    platform::report::BandaRelatorio& Banda(double altura = 1);
    platform::report::MemoRelatorio& Texto(platform::report::BandaRelatorio& b, double x, double y,
                                           double w, const std::string& t, const TFonte& f,
                                           AlinhamentoTexto al = AlinhamentoTexto::taEsquerda);
    platform::report::MemoRelatorio& Linha(const std::string& t, const TFonte& f,
                                           AlinhamentoTexto al = AlinhamentoTexto::taEsquerda);
    void Par(platform::report::BandaRelatorio& b, const std::string& titulo,
             const std::string& valor, const TFonte& f);
    void Par(const std::string& titulo, const std::string& valor, const TFonte& f);
    platform::report::BandaRelatorio& Separador();
    // The key's digits 1 to 22 and 23 to 44 as two Code 128 bar codes.
    platform::report::BandaRelatorio& CodigosChave(const std::string& chave);
    // A QR code of at most 150 pixels, centred on its own band.
    platform::report::BandaRelatorio& QRCodeCentrado(const std::string& texto);
    // One line per payment (method and amount) and the change when above 0.
    void Pagamentos(const TCFe& cfe, const TFonte& f, bool vaoCabecalho);

    // The laid-out pages; false when the report cannot be laid out (no file then).
    bool PrepararArquivo(platform::report::DocumentoPreparado& doc);
    // The receipt's PDF export, titled as the report.
    platform::report::ExportacaoPDF FiltroPDF() const;
    // To the printer (through the print dialog when the report asks for it),
    // or, with `preview`, the preview window; from it saving writes FiltroPDF.
    void ImprimirOuVisualizar(bool preview);
};

// The sale's fiscal observations, "xCampo-xTexto" each.
std::vector<std::string> ObservacoesFisco(const TCFe& cfe);
extern const char* const kObsSimplesNacional;

}  // namespace sat
