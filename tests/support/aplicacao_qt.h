#pragma once
// The one QApplication of a test program, on the offscreen platform. It is
// made on first use and destroyed when the tests end, before the program's
// exit handlers (Qt's own statics must outlive it).
#include <functional>
#include <string>

class QWidget;

namespace testes {

void GarantirQApplication();

// Runs `agir` on the modal window that the next blocking call opens (from the
// event loop of that window), e.g. to read it and close it. A failure of the
// test when none opens within `msMaximo`.
void AoAbrirJanelaModal(std::function<void(QWidget*)> agir, int msMaximo = 20000);

// On the preview window the next blocking call opens: notes its title in
// `titulo`, saves the PDF into `arquivo` through "Salvar PDF" and closes it.
void SalvarDoPreviewAoAbrir(const std::string& arquivo, std::string& titulo);

}  // namespace testes
