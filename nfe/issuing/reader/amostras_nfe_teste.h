#pragma once
// The public NF-e and NFC-e samples of tests/data/nfe as single documents,
// for the reader's tests: a file whose root is "NFe" or "nfeProc" is one
// document as written; in a batch ("enviNFe") each "NFe" child is one,
// cut out with the namespaces it uses.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/util/dados_teste.h"
#include "platform/xml/documento.h"

namespace nfe::teste {

struct AmostraNFe {
    std::string arquivo;  // the file name under tests/data/nfe
    int indice = 0;       // the position of the document in a batch
    std::string xml;
    std::string Nome() const { return arquivo + "#" + std::to_string(indice); }
};

inline std::vector<AmostraNFe> AmostrasNFe() {
    namespace fs = std::filesystem;
    std::vector<std::string> arquivos;
    for (const auto& e : fs::directory_iterator(platform::teste::CaminhoDados("nfe")))
        // golden_* are the writer's own documents, not published samples.
        if (e.path().extension() == ".xml" && e.path().filename().string().rfind("golden_", 0) != 0)
            arquivos.push_back(e.path().filename().string());
    std::sort(arquivos.begin(), arquivos.end());
    std::vector<AmostraNFe> r;
    for (const auto& a : arquivos) {
        std::string texto = platform::teste::LerDados("nfe/" + a);
        auto doc = platform::xml::Documento::Ler(texto);
        const std::string raiz = doc.Raiz().NomeLocal();
        if (raiz == "NFe" || raiz == "nfeProc") {
            r.push_back({a, 0, texto});
            continue;
        }
        int i = 0;
        for (auto no = doc.Raiz().PrimeiroElemento(); no; no = no.ProximoElemento()) {
            if (no.NomeLocal() != "NFe") continue;
            platform::xml::Documento d;
            d.DefinirRaiz(d.Importar(no));
            r.push_back({a, i++, d.Xml()});
        }
    }
    return r;
}

}  // namespace nfe::teste
