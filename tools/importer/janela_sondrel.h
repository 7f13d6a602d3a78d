#pragma once
// The import tool's window: the import tab (folder, "Importar", progress,
// counters, log) and the packing tab (installation folder, the two boxes,
// "Gerar Zip", progress, counters, log). A run keeps the window painted and
// its run buttons off until it ends, so no second run starts during one.
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QWidget;

namespace sondrel {

class TdmSondrel;

inline constexpr const char* kTituloJanela = "Importar XML's para Tovrin versão 1.2.9.27";

class TForm1 {
  public:
    explicit TForm1(TdmSondrel& dmSondrel);
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    void btCaminhoXMLClick();
    void btCaminhoZipClick();
    void btImportarClick();
    void btGeraZipClick();

    // The unattended packing asked for a folder that does not exist: the
    // window on the packing tab alone, with the packing's error shown.
    void GeraZipSemPasta();

    // The folder dialog and the message boxes (replaced in tests).
    std::function<std::string()> EscolherPasta;
    std::function<void(const std::string& texto, bool erro)> Mensagem;
    // One file's error during an import ("erro: " + message), shown while the
    // run goes on behind it: true asks again at the next error, false takes
    // the rest of the run without asking.
    std::function<bool(const std::string& texto)> ErroArquivo;

    QWidget* Janela() const;
    QTabWidget* pgFuncoes() const;
    QWidget* tsSondrel() const;
    QWidget* tsGeraZip() const;
    QLineEdit* edCaminhoXML() const;
    QPushButton* btCaminhoXML() const;
    QPushButton* btImportar() const;
    QLabel* lbqtdeImporta() const;
    QLabel* lbTotalImporta() const;
    QProgressBar* pbProgressoImporta() const;
    QPlainTextEdit* mmoItensImporta() const;
    QLineEdit* edCaminhoGeraZip() const;
    QPushButton* btCaminhoZip() const;
    QCheckBox* ckGerarZipXML() const;
    QCheckBox* ckGerarZipPDF() const;
    QPushButton* btGeraZip() const;
    QLabel* lbqtdeZip() const;
    QLabel* lbTotalZip() const;
    QProgressBar* pbProgressoZip() const;
    QPlainTextEdit* mmoItensZip() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
    TdmSondrel& dm_;
};

}  // namespace sondrel
