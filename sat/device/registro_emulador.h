#pragma once
// The SAT emulator's ledger as one document. Its state file holds each
// device's small state (codes, counters, script, faults, the last sale); the
// CF-e it issued (one line each in a journal) and the reply of each session
// (one file each) live in the device's texts folder, which the state names
// (`textos`), so that what is read and written per call stays the same size
// however many sales the device holds.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace sat::emulador {

// The journal of the CF-e a device issued, in its texts folder.
inline constexpr const char* kDiarioCfes = "cfes.jsonl";

// A session's reply file name in the texts folder.
inline std::string ArquivoSessao(int sessao) {
    return "sessao-" + std::to_string(sessao) + ".txt";
}

// The device's whole ledger from its state: with `cfes` (every CF-e in
// order) and `sessoes` (each session answered, by number, naming its file).
inline nlohmann::json RegistroCompleto(nlohmann::json d) {
    if (!d.is_object()) return d;
    // A state written before the journal kept both lists itself.
    nlohmann::json cfes = d.contains("cfes") ? d["cfes"] : nlohmann::json::array();
    nlohmann::json sessoes = d.contains("sessoes") ? d["sessoes"] : nlohmann::json::object();
    if (d.contains("textos") && d["textos"].is_string()) {
        const std::string pasta = d["textos"].get<std::string>();
        std::ifstream in(pasta + kDiarioCfes, std::ios::binary);
        for (std::string linha; std::getline(in, linha);) {
            auto c = nlohmann::json::parse(linha, nullptr, false);
            if (!c.is_discarded()) cfes.push_back(std::move(c));
        }
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(pasta, ec)) {
            const std::string nome = e.path().filename().string();
            if (nome.size() > 11 && nome.rfind("sessao-", 0) == 0 &&
                nome.compare(nome.size() - 4, 4, ".txt") == 0)
                sessoes[nome.substr(7, nome.size() - 11)] = {{"arquivo", nome}};
        }
    }
    d["cfes"] = std::move(cfes);
    d["sessoes"] = std::move(sessoes);
    return d;
}

// The whole ledger of a device (its library's full path) from the state file.
inline nlohmann::json RegistroDoArquivo(const std::string& arquivo, const std::string& biblioteca) {
    std::ifstream in(arquivo, std::ios::binary);
    const auto todos = nlohmann::json::parse(in, nullptr, false);
    if (todos.is_discarded() || !todos.contains("dispositivos")) return nlohmann::json::object();
    const auto& ds = todos["dispositivos"];
    if (!ds.contains(biblioteca)) return nlohmann::json::object();
    return RegistroCompleto(ds[biblioteca]);
}

}  // namespace sat::emulador
