// NF-e of 1, 50 and 990 items (and 3960, four times the largest layout
// allows) written per second on one core, text included. Aim: the cost grows
// linearly with the items: an item of the 3960-item document costs at most
// 1.25 times an item of the 990-item one. The step from 50 to 990 items is
// printed too; it also measures the memory caches, which a 50-item tree fits.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "nfe/model/nfe_xml_writer.h"
#include "nfe/model/nfe_xml_writer_teste.h"

namespace {

struct Medida {
    int itens;
    double porSegundo;
    double usPorDocumento;
    size_t bytes;
};

Medida Medir(int itens) {
    nfe::TNFe nfe;
    nfe::teste::PreencherNFe(nfe, itens);
    nfe::TNFeXmlWriter w(nfe);
    size_t bytes = 0;
    // Warm-up, then as many documents as fit in about two seconds.
    for (int i = 0; i < 3; ++i) {
        w.GerarXml();
        bytes = w.Document->Xml().size();
    }
    // The best of five rounds of about half a second: the cores are shared,
    // and the best round is the one least disturbed by the others.
    using Relogio = std::chrono::steady_clock;
    double melhor = 1e30;
    for (int rodada = 0; rodada < 5; ++rodada) {
        const auto inicio = Relogio::now();
        int n = 0;
        double segundos = 0;
        do {
            w.GerarXml();
            bytes = w.Document->Xml().size();
            ++n;
            segundos = std::chrono::duration<double>(Relogio::now() - inicio).count();
        } while (segundos < 0.5);
        melhor = std::min(melhor, segundos / n);
    }
    return {itens, 1 / melhor, melhor * 1e6, bytes};
}

}  // namespace

int main() {
    std::printf("NF-e XML writer, one thread\n");
    std::printf("%6s %12s %14s %14s %10s\n", "itens", "doc/s", "us/doc", "us/item", "bytes");
    Medida m[4] = {Medir(1), Medir(50), Medir(990), Medir(3960)};
    for (const Medida& x : m)
        std::printf("%6d %12.1f %14.1f %14.2f %10zu\n", x.itens, x.porSegundo, x.usPorDocumento,
                    x.usPorDocumento / x.itens, x.bytes);
    auto porItem = [](const Medida& x) { return x.usPorDocumento / x.itens; };
    const double razao = porItem(m[3]) / porItem(m[2]);
    std::printf("cost per item at 990 / at 50: %.2f\n", porItem(m[2]) / porItem(m[1]));
    std::printf("cost per item at 3960 / at 990: %.2f (aim: at most 1.25) %s\n", razao,
                razao <= 1.25 ? "ok" : "ABOVE THE AIM");
    return razao <= 1.25 ? 0 : 1;
}
