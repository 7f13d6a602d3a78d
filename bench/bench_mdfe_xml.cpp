// An MDF-e carrying 100, 1,000 and 10,000 CT-e keys, written (text included)
// and read back (parse included), on one core. The sizes alternate round by
// round so that a busy moment of the shared machine falls on all of them;
// each keeps its best round. Aim: the cost grows linearly with the documents:
// a document of the 10,000-document manifest costs at most 1.25 times one of
// the 1,000-document manifest, writing and reading.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "mdfe/model/mdfe_teste.h"
#include "mdfe/model/mdfe_xml_reader.h"
#include "mdfe/model/mdfe_xml_writer.h"

namespace {

using Relogio = std::chrono::steady_clock;

struct Tamanho {
    int documentos;
    mdfe::TMDFe modelo;
    std::string xml;
    double escritaMelhor = 1e30;  // seconds per manifest
    double leituraMelhor = 1e30;
};

void Preparar(Tamanho& t) {
    mdfe::teste::PreencherMDFe(t.modelo);
    auto& lista = t.modelo.infDoc.infMunDescarga.Items(0).infCTe;
    lista.Clear();
    for (int i = 1; i <= t.documentos; ++i) lista.New().chCTe = mdfe::teste::Chave(57, i);
    t.modelo.tot.qCTe = t.documentos;
}

// Repeats the step for about a quarter of a second; seconds per run.
template <typename Passo>
double Rodada(Passo passo) {
    const auto inicio = Relogio::now();
    int n = 0;
    double segundos = 0;
    do {
        passo();
        ++n;
        segundos = std::chrono::duration<double>(Relogio::now() - inicio).count();
    } while (segundos < 0.25);
    return segundos / n;
}

}  // namespace

int main() {
    std::vector<Tamanho> tamanhos(3);
    const int documentos[] = {100, 1000, 10000};
    for (size_t i = 0; i < tamanhos.size(); ++i) {
        tamanhos[i].documentos = documentos[i];
        Preparar(tamanhos[i]);
    }
    for (int rodada = 0; rodada < 10; ++rodada) {
        for (Tamanho& t : tamanhos) {
            mdfe::TMDFeXmlWriter w(t.modelo);
            t.escritaMelhor = std::min(t.escritaMelhor, Rodada([&] {
                                           w.GerarXml();
                                           t.xml = w.Document->Xml();
                                       }));
            t.leituraMelhor = std::min(t.leituraMelhor, Rodada([&] {
                                           mdfe::TMDFe m;
                                           mdfe::TMDFeXmlReader r(&m);
                                           r.Arquivo = t.xml;
                                           r.LerXml();
                                       }));
        }
    }

    std::printf("MDF-e XML writer and reader, one thread, best of 10 alternated rounds\n");
    std::printf("%10s %12s %14s %14s %14s %14s\n", "documentos", "bytes", "escrita ms",
                "escrita us/doc", "leitura ms", "leitura us/doc");
    for (const Tamanho& t : tamanhos)
        std::printf("%10d %12zu %14.2f %14.3f %14.2f %14.3f\n", t.documentos, t.xml.size(),
                    t.escritaMelhor * 1e3, t.escritaMelhor * 1e6 / t.documentos,
                    t.leituraMelhor * 1e3, t.leituraMelhor * 1e6 / t.documentos);
    const auto& mil = tamanhos[1];
    const auto& dezMil = tamanhos[2];
    const double escrita = (dezMil.escritaMelhor / 10000) / (mil.escritaMelhor / 1000);
    const double leitura = (dezMil.leituraMelhor / 10000) / (mil.leituraMelhor / 1000);
    std::printf(
        "per-document cost, 10,000 against 1,000: writing %.2fx, reading %.2fx "
        "(aim: at most 1.25x) %s\n",
        escrita, leitura, escrita <= 1.25 && leitura <= 1.25 ? "OK" : "ABOVE AIM");
    return 0;
}
