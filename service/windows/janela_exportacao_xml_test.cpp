/*
 * Drives the XML export window through its own widgets, with two callbacks in an
 * OrigemExportacaoXml supplying the document ids and handling each document. Each test makes sure
 * a QApplication exists, builds the window, then reads its labels, dates and gauge back. In the
 * export test the callbacks record into a Chamadas, so the checks can compare what the window
 * asked for with what it displayed.
 */
#include "service/windows/janela_exportacao_xml.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <stdexcept>

namespace service {
namespace {

// Widgets need a QApplication, and the platform variable must be set before it is built, or Qt
// would look for a real display. argc, argv and the name are static because QApplication keeps
// references to them for its whole life.
void garantirQApplication() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char nome[] = "tovrin_service_test";
    static char* argv[] = {nome, nullptr};
    static QApplication app(argc, argv);
}

// Filled by the callbacks, a fresh one for each case. statusDurante keeps the label's text as each
// document was being handled, which can no longer be read once click() has returned.
struct Chamadas {
    std::string cnpj;
    platform::TDateTime ini = 0, fim = 0;
    int consultas = 0;
    std::vector<long long> gerados;
    std::vector<std::string> statusDurante;
};

TEST(JanelaExportacaoXml, EstadoInicial) {
    garantirQApplication();
    TfrmGeraXMLs frm(nullptr, {});
    EXPECT_EQ(frm.Janela()->windowTitle().toStdString(), "Gerar XMLs");
    EXPECT_EQ(frm.edCNPJ()->text().toStdString(), "00000000000000");
    EXPECT_EQ(frm.btnProcessar()->text().toStdString(), "Processar");
    EXPECT_EQ(frm.lbStatus()->text().toStdString(), "0 de 0");
    EXPECT_EQ(frm.ggProgress()->value(), 0);
    const platform::PartesDataHora hoje = platform::DecodeDateTime(platform::Now());
    EXPECT_EQ(frm.dtDataIni()->date(), QDate(hoje.ano, hoje.mes, hoje.dia));
    EXPECT_EQ(frm.dtDataFim()->date(), QDate(hoje.ano, hoje.mes, hoje.dia));
    // Only digits fit the CNPJ field.
    frm.edCNPJ()->clear();
    // insert() behaves like typing, so the field's input rules apply. The 18 characters lose their
    // four separators and leave 14 digits; without the clear above, the initial zeros would still
    // be there.
    frm.edCNPJ()->insert("12.345.678/0001-95");
    EXPECT_EQ(frm.edCNPJ()->text().toStdString(), "12345678000195");
}

TEST(JanelaExportacaoXml, ExportaZeroETresDocumentos) {
    garantirQApplication();
    struct Caso {
        const char* nome;
        std::vector<long long> ids;
        std::string status;
        int gauge;
    } casos[] = {
        {"nenhum documento", {}, "0 de 0", 0},
        // The second document's file fails; the export goes on.
        {"três documentos", {7, 9, 12}, "3 de 3", 3},
    };
    for (const auto& c : casos) {
        Chamadas ch;
        OrigemExportacaoXml fonte;
        // The window takes the callbacks in its constructor, so they exist before it does. They
        // capture this pointer by reference and see the value set below, which must happen before
        // the click.
        TfrmGeraXMLs* janela = nullptr;
        fonte.getIdDocsAutorizadosCNPJePeriodo =
            [&](const std::string& cnpj, platform::TDateTime ini, platform::TDateTime fim) {
                ++ch.consultas;
                ch.cnpj = cnpj;
                ch.ini = ini;
                ch.fim = fim;
                return c.ids;
            };
        fonte.GeraXMLByID = [&](long long id) {
            ch.gerados.push_back(id);
            // Read before the document counts as done: id 7 sees "0 de 0", 9 sees "1 de 3" and 12
            // sees "2 de 3".
            ch.statusDurante.push_back(janela->lbStatus()->text().toStdString());
            if (id == 9) throw std::runtime_error("arquivo não gravado");
        };
        TfrmGeraXMLs frm(nullptr, fonte);
        janela = &frm;
        frm.pausaEntreDocumentos = std::chrono::milliseconds(0);
        frm.edCNPJ()->setText("12345678000195");
        frm.dtDataIni()->setDate(QDate(2024, 3, 1));
        frm.dtDataFim()->setDate(QDate(2024, 3, 31));

        frm.btnProcessar()->click();

        EXPECT_EQ(ch.consultas, 1) << c.nome;
        EXPECT_EQ(ch.cnpj, "12345678000195") << c.nome;
        EXPECT_EQ(ch.ini, platform::EncodeDate(2024, 3, 1)) << c.nome;
        EXPECT_EQ(ch.fim, platform::EncodeDate(2024, 3, 31)) << c.nome;
        // Id 9 is recorded before it throws, so the list matches only if the export also went on
        // to 12.
        EXPECT_EQ(ch.gerados, c.ids) << c.nome;
        EXPECT_EQ(frm.lbStatus()->text().toStdString(), c.status) << c.nome;
        EXPECT_EQ(frm.ggProgress()->value(), c.gauge) << c.nome;
        EXPECT_TRUE(frm.btnProcessar()->isEnabled()) << c.nome;
        if (!c.ids.empty()) {
            EXPECT_EQ(frm.ggProgress()->maximum(), static_cast<int>(c.ids.size()));
            EXPECT_EQ(ch.statusDurante, (std::vector<std::string>{"0 de 0", "1 de 3", "2 de 3"}));
        }

        // A second run starts again from "0 de 0".
        if (!c.ids.empty()) {
            // Cleared so that front() comes from the second run and not from the first.
            ch.statusDurante.clear();
            frm.btnProcessar()->click();
            EXPECT_EQ(ch.statusDurante.front(), "0 de 0");
            EXPECT_EQ(frm.lbStatus()->text().toStdString(), "3 de 3");
        }
    }
}

}  // namespace
}  // namespace service
