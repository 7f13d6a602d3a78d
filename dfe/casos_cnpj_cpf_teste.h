#pragma once
// CNPJ-or-CPF cases that the string generator and the DOM writer must write
// alike, for the tests of both.
#include <string>
#include <vector>

namespace dfe::teste {

struct CasoCNPJCPF {
    const char* numero;
    bool obrigatorio, preenche;
    const char* xml;  // "" when nothing is written
    // Each alert line without its "TAG:<path> ID:" start, in order.
    std::vector<std::string> alertas;
};

inline const std::vector<CasoCNPJCPF>& CasosCNPJCPF() {
    static const std::vector<CasoCNPJCPF> casos = {
        {"111.444.777-35", true, true, "<CPF>11144477735</CPF>", {}},
        {"123456789", true, true, "<CPF>00123456789</CPF>", {"C2/CPF(CPF) - Conteúdo inválido."}},
        {"11.222.333/0001-81", true, true, "<CNPJ>11222333000181</CNPJ>", {}},
        {"112223330001",
         true,
         true,
         "<CNPJ>00112223330001</CNPJ>",
         {"C1/CNPJ(CNPJ) - Conteúdo inválido."}},
        {"1122233300018",
         true,
         true,
         "<CNPJ>01122233300018</CNPJ>",
         {"C1/CNPJ(CNPJ) - Conteúdo inválido."}},
        {"", true, true, "<CNPJ>00000000000000</CNPJ>", {"C1/CNPJ(CNPJ) - Conteúdo inválido."}},
        {"", false, true, "", {}},
        {"1234567890",
         true,
         false,
         "<CPF>1234567890</CPF>",
         {"C2/CPF(CPF) - Conteúdo inválido.", "C1-C2/CNPJ-CPF(CNPJ/CPF) - Conteúdo inválido."}},
    };
    return casos;
}

// The alerts of a case as the writer's default template writes them, with
// `inicio` in front of each ("TAG: ID:", say).
inline std::vector<std::string> AlertasCom(const std::string& inicio, const CasoCNPJCPF& c) {
    std::vector<std::string> r;
    for (const auto& a : c.alertas) r.push_back(inicio + a);
    return r;
}

}  // namespace dfe::teste
