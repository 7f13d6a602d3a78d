#pragma once
// An INI text held in memory: section and key names compared without case,
// keys kept in file order. Serves the service-address tables and the
// configuration file of the document components.
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dfe {

class IniMemoria {
  public:
    IniMemoria() = default;
    explicit IniMemoria(const std::string& texto) { SetTexto(texto); }
    // The INI of a text, or of the file it names (one line naming a file).
    static IniMemoria DeTextoOuArquivo(const std::string& textoOuArquivo);

    // Replaces everything with the sections of `texto` (";" and "#" lines are
    // comments; CR LF or LF line ends; a UTF-8 byte-order mark is dropped).
    void SetTexto(const std::string& texto);
    // The INI text, CR LF line ends.
    std::string Texto() const;
    void Clear() {
        secoes_.clear();
        indice_.clear();
    }

    bool SectionExists(const std::string& secao) const;
    // Keys of a section in file order; empty for a missing section.
    std::vector<std::string> ReadSection(const std::string& secao) const;
    std::optional<std::string> Valor(const std::string& secao, const std::string& chave) const;
    std::string ReadString(const std::string& secao, const std::string& chave,
                           const std::string& padrao) const;
    int ReadInteger(const std::string& secao, const std::string& chave, int padrao) const;
    bool ReadBool(const std::string& secao, const std::string& chave, bool padrao) const;
    void WriteString(const std::string& secao, const std::string& chave, const std::string& valor);
    void WriteInteger(const std::string& secao, const std::string& chave, int valor);
    void WriteBool(const std::string& secao, const std::string& chave, bool valor);
    void DeleteKey(const std::string& secao, const std::string& chave);

  private:
    // Names are looked up by their upper-case form, made once per name: the
    // service tables are read for every document.
    struct Secao {
        std::string nome;
        std::vector<std::pair<std::string, std::string>> chaves;
        std::unordered_map<std::string, std::size_t> indice;  // upper-case key -> position
        void Reindexar();
    };
    const Secao* Achar(const std::string& secao) const;
    Secao& Garantir(const std::string& secao);
    static const std::pair<std::string, std::string>* Chave(const Secao& s,
                                                            const std::string& chave);

    std::vector<Secao> secoes_;
    std::unordered_map<std::string, std::size_t> indice_;  // upper-case name -> position
};

}  // namespace dfe
