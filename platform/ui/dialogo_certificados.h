#pragma once
// The certificate-selection dialog "Selecione um Certificado": one line per
// certificate (subject, validity, serial number; the issuer's column hidden),
// the window as wide as its columns, an expired certificate's line in red;
// the answer is the serial number of the one chosen.
#include <string>
#include <vector>

namespace platform::ui {

struct LinhaCertificado {
    std::string Assunto;
    std::string Emissor;
    std::string Validade;  // as shown, e.g. "01/01/2026 a 31/12/2027"
    std::string NumeroSerie;
};

// Modal; the chosen line's serial number, empty when cancelled.
std::string DialogoSelecaoCertificado(const std::vector<LinhaCertificado>& certificados);

}  // namespace platform::ui
