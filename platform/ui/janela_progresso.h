#pragma once
// The report engine's progress window: while a report with MostrarProgresso
// prepares its pages, a small window says which page it is on. It opens only
// where windows can be shown now (see tela.h); elsewhere the preparation runs
// as it always did.
namespace platform::ui {

// Makes the report engine open the window. A program with windows calls it
// once after making its QApplication.
void InstalarJanelaProgresso();

}  // namespace platform::ui
