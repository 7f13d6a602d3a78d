#pragma once
// The XML export window ("Gerar XML CNPJ/Mês" of the Admin menu): writes the
// stored XML file of every authorised document of one emitter in a date range.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/util/data_hora.h"

class QDateEdit;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace service {

// Where the window gets its documents from: the document repository's lookup
// of authorised documents and the stored-file writer.
struct OrigemExportacaoXml {
    std::function<std::vector<long long>(const std::string& cnpj, platform::TDateTime dataIni,
                                         platform::TDateTime dataFim)>
        getIdDocsAutorizadosCNPJePeriodo;
    // Writes the stored XML file of one document; its failures are ignored.
    std::function<void(long long id)> GeraXMLByID;
};

// The source of the windows opened from the menu; start-up fills it.
OrigemExportacaoXml& FonteExportacaoXml();

class TfrmGeraXMLs {
  public:
    explicit TfrmGeraXMLs(QWidget* pai = nullptr, OrigemExportacaoXml fonte = FonteExportacaoXml());
    ~TfrmGeraXMLs();
    TfrmGeraXMLs(const TfrmGeraXMLs&) = delete;
    TfrmGeraXMLs& operator=(const TfrmGeraXMLs&) = delete;

    void FormShow();
    void btnProcessarClick();
    // Shows the window modally until the user closes it.
    int Exec();

    QDialog* Janela() const;
    QLineEdit* edCNPJ() const;
    QDateEdit* dtDataIni() const;
    QDateEdit* dtDataFim() const;
    QPushButton* btnProcessar() const;
    QProgressBar* ggProgress() const;
    QLabel* lbStatus() const;

    // Pause after each document, so the window keeps up (through the clock).
    std::chrono::milliseconds pausaEntreDocumentos{20};

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
    OrigemExportacaoXml fonte_;
};

// Opens the export window over `pai` (the "Gerar XML CNPJ/Mês" menu item).
void AbrirJanelaExportacaoXml(QWidget* pai);

}  // namespace service
