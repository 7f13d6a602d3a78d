/*
 * Keeps INI text in memory as sections and keys in the order they first appeared, with indexes by
 * upper-case name for lookups that ignore case. Loading parses a text line by line, and Texto()
 * writes the content back. Reads go through Valor and fall back to the caller's default, while
 * writes go through Garantir, which creates a missing section. Each index holds positions in its
 * list, so a change to a list must keep the index in step.
 */
#include "dfe/ini_memoria.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/util/acentos.h"
#include "platform/util/formatos.h"

namespace dfe {

IniMemoria IniMemoria::DeTextoOuArquivo(const std::string& texto) {
    std::error_code ec;
    // A line break marks the argument as content. A single line that names no file is parsed as
    // content too. The overload with ec reports a failed lookup as false instead of throwing.
    if (texto.find('\n') == std::string::npos && std::filesystem::is_regular_file(texto, ec)) {
        std::ifstream f(texto, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return IniMemoria(s.str());
    }
    return IniMemoria(texto);
}

using platform::Aparar;
using platform::MesmoTextoSemCaixa;
using platform::ParaMaiusculas;

void IniMemoria::Secao::Reindexar() {
    indice.clear();
    // emplace does not replace, so the first of two equal keys keeps the entry.
    for (std::size_t i = 0; i < chaves.size(); ++i)
        indice.emplace(ParaMaiusculas(chaves[i].first), i);
}

const std::pair<std::string, std::string>* IniMemoria::Chave(const Secao& s,
                                                             const std::string& chave) {
    const auto it = s.indice.find(ParaMaiusculas(chave));
    return it == s.indice.end() ? nullptr : &s.chaves[it->second];
}

void IniMemoria::SetTexto(const std::string& texto) {
    Clear();
    std::size_t pos = 0;
    // Skips the three bytes of a UTF-8 byte order mark, which would otherwise hide the "[" of the
    // first header.
    if (texto.rfind("\xEF\xBB\xBF", 0) == 0) pos = 3;
    Secao* atual = nullptr;
    // The end position is allowed, which gives one empty line after a final line break. Without a
    // final break, fim is the size and pos then passes it, ending the loop.
    while (pos <= texto.size()) {
        std::size_t fim = texto.find('\n', pos);
        if (fim == std::string::npos) fim = texto.size();
        std::string linha = Aparar(std::string_view(texto).substr(pos, fim - pos));
        pos = fim + 1;
        if (linha.empty() || linha[0] == ';' || linha[0] == '#') continue;
        // One character cannot be both brackets, so the line has at least two and the subtraction
        // below cannot wrap.
        if (linha.front() == '[' && linha.back() == ']') {
            // A header that appears again continues the section already there. atual is taken anew
            // here, so no older pointer is used after a section is added.
            atual = &Garantir(Aparar(std::string_view(linha).substr(1, linha.size() - 2)));
            continue;
        }
        const auto igual = linha.find('=');
        // Keys before the first header have no section and are dropped, as are lines without "=".
        if (!atual || igual == std::string::npos) continue;
        std::string chave = Aparar(std::string_view(linha).substr(0, igual));
        // Splits at the first "=", so "a=b=c" gives the key "a" and the value "b=c".
        std::string valor = Aparar(std::string_view(linha).substr(igual + 1));
        // A repeated key keeps its first value, as INI readers do.
        if (atual->indice.emplace(ParaMaiusculas(chave), atual->chaves.size()).second)
            atual->chaves.emplace_back(std::move(chave), std::move(valor));
    }
}

// Comments and ignored lines were not stored, so they do not return; names keep the spelling they
// were first given.
std::string IniMemoria::Texto() const {
    std::string r;
    for (const auto& s : secoes_) {
        r += "[" + s.nome + "]\r\n";
        for (const auto& [k, v] : s.chaves) r += k + "=" + v + "\r\n";
        r += "\r\n";
    }
    return r;
}

const IniMemoria::Secao* IniMemoria::Achar(const std::string& secao) const {
    const auto it = indice_.find(ParaMaiusculas(secao));
    return it == indice_.end() ? nullptr : &secoes_[it->second];
}

IniMemoria::Secao& IniMemoria::Garantir(const std::string& secao) {
    // The size before the append is the position the new section will take.
    const auto [it, nova] = indice_.emplace(ParaMaiusculas(secao), secoes_.size());
    if (nova) secoes_.push_back(Secao{secao, {}, {}});
    return secoes_[it->second];
}

bool IniMemoria::SectionExists(const std::string& secao) const {
    return Achar(secao) != nullptr;
}

// A missing section and one without keys both give an empty list; SectionExists tells them apart.
std::vector<std::string> IniMemoria::ReadSection(const std::string& secao) const {
    std::vector<std::string> r;
    if (const Secao* s = Achar(secao))
        for (const auto& c : s->chaves) r.push_back(c.first);
    return r;
}

// A key with an empty value yields an empty text, not nullopt, so ReadString then returns "" and
// not the default.
std::optional<std::string> IniMemoria::Valor(const std::string& secao,
                                             const std::string& chave) const {
    if (const Secao* s = Achar(secao))
        if (const auto* c = Chave(*s, chave)) return c->second;
    return std::nullopt;
}

std::string IniMemoria::ReadString(const std::string& secao, const std::string& chave,
                                   const std::string& padrao) const {
    return Valor(secao, chave).value_or(padrao);
}

int IniMemoria::ReadInteger(const std::string& secao, const std::string& chave, int padrao) const {
    auto v = Valor(secao, chave);
    return v ? platform::StrToIntDef(*v, padrao) : padrao;
}

bool IniMemoria::ReadBool(const std::string& secao, const std::string& chave, bool padrao) const {
    auto v = Valor(secao, chave);
    if (!v) return padrao;
    // Written as 1/0; other INI spellings read as well.
    if (*v == "1" || MesmoTextoSemCaixa(*v, "true") || MesmoTextoSemCaixa(*v, "yes")) return true;
    if (*v == "0" || MesmoTextoSemCaixa(*v, "false") || MesmoTextoSemCaixa(*v, "no")) return false;
    // A text outside these spellings counts as if the key were missing.
    return padrao;
}

void IniMemoria::WriteString(const std::string& secao, const std::string& chave,
                             const std::string& valor) {
    Secao& s = Garantir(secao);
    // An existing key keeps its place and spelling; just the value changes.
    const auto [it, nova] = s.indice.emplace(ParaMaiusculas(chave), s.chaves.size());
    if (nova)
        s.chaves.emplace_back(chave, valor);
    else
        s.chaves[it->second].second = valor;
}

void IniMemoria::WriteInteger(const std::string& secao, const std::string& chave, int valor) {
    WriteString(secao, chave, std::to_string(valor));
}

void IniMemoria::WriteBool(const std::string& secao, const std::string& chave, bool valor) {
    WriteString(secao, chave, valor ? "1" : "0");
}

void IniMemoria::DeleteKey(const std::string& secao, const std::string& chave) {
    // Looks the section up directly because Garantir would create a missing one.
    const auto it = indice_.find(ParaMaiusculas(secao));
    if (it == indice_.end()) return;
    Secao& s = secoes_[it->second];
    // Removing a key moves the later ones forward, so their indexed positions would be one too
    // high without a rebuild. The section stays even when its last key goes.
    if (std::erase_if(s.chaves, [&](const auto& c) { return MesmoTextoSemCaixa(c.first, chave); }))
        s.Reindexar();
}

}  // namespace dfe
