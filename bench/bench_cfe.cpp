// A CF-e sale written in the complete form and read back, at 50, 125, 250 and
// 500 items (500 is the most the layout allows), the sizes alternated round
// after round so that every size sees the same machine. Printed: µs per item
// of writing and of reading. Aims: the cost grows linearly with the items: an
// item of the 500-item sale costs at most 1.25 times an item of the 50-item
// one; reading the 500-item sale costs at most twice a plain libxml2 parse of
// its text (parse and free), the two measured in the same rounds, which goes
// first alternating with the round. Also shown, without an aim: the same
// sale read by the text reader alone (what a text that is not well-formed
// gets). Left out: no public 500-item CF-e exists, so the sale is made here
// with every group an item can carry; the file's own reading from disk.
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "sat/model/cfe.h"
#include "sat/model/cfe_r.h"

namespace {

using platform::Currency;
using Relogio = std::chrono::steady_clock;

// A complete, signed-looking sale of `itens` items with every group an item can carry.
sat::TCFe Venda(int itens) {
    sat::TCFe cfe;
    cfe.infCFe = {sat::kVersao008, sat::kVersao008, 30014,
                  "35210814200166000166599000238700000482452078"};
    cfe.ide.cUF = 35;
    cfe.ide.cNF = 245207;
    cfe.ide.modelo = 59;
    cfe.ide.nserieSAT = 900023870;
    cfe.ide.nCFe = 48;
    cfe.ide.dhEmi = platform::EncodeDateTime(2021, 8, 12, 15, 45, 40);
    cfe.ide.CNPJ = "16716114000172";
    cfe.ide.signAC = std::string(344, 'A');
    cfe.ide.assinaturaQRCODE = std::string(344, 'Q');
    cfe.ide.numeroCaixa = 2;
    cfe.Emit.CNPJ = "14200166000166";
    cfe.Emit.xNome = "ELGIN INDUSTRIAL DA AMAZONIA LTDA";
    cfe.Emit.EnderEmit = {"AVENIDA ABIURANA", "579", "", "DIST INDUSTRIAL", "MANAUS", 69075010};
    cfe.Emit.IE = "111111111111";
    cfe.Emit.cRegTrib = dfe::TRegTrib::RTRegimeNormal;
    cfe.Dest.CNPJCPF = "10123485983";
    cfe.Dest.xNome = "Mateus Julio Rosiak";
    for (int i = 1; i <= itens; ++i) {
        auto& d = cfe.Det.New();
        d.nItem = i;
        d.Prod.cProd = std::to_string(10000 + i);
        d.Prod.xProd = "Produto de teste numero " + std::to_string(i) + " & cia";
        d.Prod.NCM = "96081000";
        d.Prod.CEST = "0202400";
        d.Prod.CFOP = "5102";
        d.Prod.uCom = "UN";
        d.Prod.qCom = Currency::DeBruto(12345);
        d.Prod.vUnCom = Currency::DeBruto(34000);
        d.Prod.vProd = Currency::DeBruto(41973);
        d.Prod.vItem = Currency::DeBruto(41973);
        d.Prod.obsFiscoDet.New() = {"Cod. CEST", "0202400"};
        d.infAdProd = "Informacao do item";
        d.Imposto.vItem12741 = Currency::DeBruto(1234);
        d.Imposto.ICMS.pICMS = Currency::DeBruto(180000);
        d.Imposto.ICMS.vICMS = Currency::DeBruto(7555);
        d.Imposto.PIS.vBC = Currency::DeBruto(41973);
        d.Imposto.PIS.pPIS = Currency::DeBruto(165);
        d.Imposto.PIS.vPIS = Currency::DeBruto(69);
        d.Imposto.COFINS.vBC = Currency::DeBruto(41973);
        d.Imposto.COFINS.pCOFINS = Currency::DeBruto(760);
        d.Imposto.COFINS.vCOFINS = Currency::DeBruto(319);
    }
    cfe.Total.ICMSTot.vProd = Currency::DeBruto(41973) * Currency(itens);
    cfe.Total.vCFe = cfe.Total.ICMSTot.vProd;
    auto& mp = cfe.Pagto.New();
    mp.vMP = cfe.Total.vCFe;
    cfe.InfAdic.infCpl = "Obrigado pela preferencia";
    cfe.obsFisco.New() = {"04.04.05.04", "Comete crime quem sonega"};
    cfe.signature.DigestValue = std::string(44, 'D');
    cfe.signature.SignatureValue = std::string(344, 'S');
    cfe.signature.X509Certificate = std::string(2400, 'C');
    return cfe;
}

struct Tamanho {
    int itens;
    sat::TCFe venda;
    std::string texto;
    double melhorEscrita = 1e30;  // seconds per document
    double melhorLeitura = 1e30;
    double melhorParse = 1e30;  // libxml2 alone on the same text
    double melhorTexto = 1e30;  // the text reader alone
};

// Seconds per call of `f`, repeated for about a tenth of a second.
template <typename F>
double Rodada(F&& f) {
    const auto inicio = Relogio::now();
    int n = 0;
    double s = 0;
    do {
        f();
        ++n;
        s = std::chrono::duration<double>(Relogio::now() - inicio).count();
    } while (s < 0.1);
    return s / n;
}

}  // namespace

int main() {
    std::vector<Tamanho> tamanhos;
    for (int itens : {50, 125, 250, 500}) {
        Tamanho t{itens, Venda(itens), {}};
        t.texto = t.venda.GerarXML(false);
        tamanhos.push_back(std::move(t));
    }
    const std::string corpo = tamanhos.back().texto.substr(tamanhos.back().texto.find("<CFe"));
    // Twenty rounds, each over every size; the best round of a size is the
    // one least disturbed by the other work of the shared cores.
    for (int rodada = 0; rodada < 20; ++rodada) {
        for (Tamanho& t : tamanhos) {
            t.melhorEscrita = std::min(t.melhorEscrita, Rodada([&] { t.venda.GerarXML(false); }));
            auto leitura = [&] {
                t.melhorLeitura = std::min(t.melhorLeitura, Rodada([&] {
                                               sat::TCFe lido;
                                               lido.SetXMLString(t.texto);
                                           }));
            };
            auto parse = [&] {
                t.melhorParse = std::min(
                    t.melhorParse, Rodada([&] {
                        xmlFreeDoc(xmlReadMemory(t.texto.data(), static_cast<int>(t.texto.size()),
                                                 nullptr, nullptr, XML_PARSE_NONET));
                    }));
            };
            if (rodada % 2) parse();
            leitura();
            if (!(rodada % 2)) parse();
        }
        Tamanho& maior = tamanhos.back();
        maior.melhorTexto = std::min(maior.melhorTexto, Rodada([&] {
                                         sat::TCFe lido;
                                         sat::TCFeR r(lido);
                                         r.Leitor.Arquivo = corpo;
                                         r.LerXmlDoTexto();
                                     }));
    }
    std::printf("CF-e sale, complete form, one thread\n");
    std::printf("%6s %10s %16s %16s\n", "itens", "bytes", "escrita us/item", "leitura us/item");
    for (const Tamanho& t : tamanhos)
        std::printf("%6d %10zu %16.2f %16.2f\n", t.itens, t.texto.size(),
                    t.melhorEscrita * 1e6 / t.itens, t.melhorLeitura * 1e6 / t.itens);
    const Tamanho& menor = tamanhos.front();
    const Tamanho& maior = tamanhos.back();
    const double razaoEscrita =
        (maior.melhorEscrita / maior.itens) / (menor.melhorEscrita / menor.itens);
    const double razaoLeitura =
        (maior.melhorLeitura / maior.itens) / (menor.melhorLeitura / menor.itens);
    const double razaoParse = maior.melhorLeitura / maior.melhorParse;
    const bool ok = razaoEscrita <= 1.25 && razaoLeitura <= 1.25 && razaoParse <= 2;
    std::printf("cost per item at 500 / at 50: writing %.2f, reading %.2f (aim: at most 1.25)\n",
                razaoEscrita, razaoLeitura);
    std::printf(
        "reading the %d-item sale: %.2f ms, %.2f x a plain libxml2 parse of the same text "
        "(%.2f ms) in the same rounds (aim: at most 2) %s\n",
        maior.itens, maior.melhorLeitura * 1e3, razaoParse, maior.melhorParse * 1e3,
        ok ? "ok" : "ABOVE THE AIM");
    std::printf("the same sale read by the text reader alone: %.2f ms (no aim)\n",
                maior.melhorTexto * 1e3);
    return ok ? 0 : 1;
}
