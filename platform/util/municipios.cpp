/*
 * Searches the built-in state and municipality tables and copies each match into a record of its
 * own. A search by code is binary, while one by name walks the whole table comparing normalised
 * text. Both build their results through ParaCidade, which finds the state from the municipality's
 * code. The code only reads the tables, so the searches take no lock.
 */
#include "platform/util/municipios.h"

#include <algorithm>

#include "platform/util/acentos.h"
#include "platform/util/municipios_dados.h"

namespace platform {

namespace {

using dados_ibge::DadosMunicipio;

const dados_ibge::DadosEstado* Estado(int codUF) {
    for (std::size_t i = 0; i < dados_ibge::kTotalEstados; ++i)
        if (dados_ibge::kEstados[i].codigo == codUF) return &dados_ibge::kEstados[i];
    return nullptr;
}

FdkIBGECidade ParaCidade(const DadosMunicipio& m) {
    FdkIBGECidade c;
    c.CodMunicipio = m.codigo;
    c.Municipio = m.nome;
    // Dropping the last five digits leaves the state: 3550308 / 100000 = 35. A state missing from
    // the table leaves UF empty.
    c.CodUF = m.codigo / 100000;
    if (const auto* e = Estado(c.CodUF)) c.UF = e->sigla;
    c.FusoHorario = dados_ibge::kFusos[m.fuso];
    return c;
}

// Upper case without accents and with single blanks, for comparing names.
std::string Normalizar(std::string_view nome) {
    const std::string s = ParaMaiusculas(RemoverAcentos(Aparar(nome)));
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        // Control characters such as tabs count as blanks; the unsigned cast keeps UTF-8 bytes
        // above 127 from looking negative and counting too.
        const bool branco = static_cast<unsigned char>(ch) <= ' ';
        if (branco && (out.empty() || out.back() == ' ')) continue;
        out += branco ? ' ' : ch;
    }
    return out;
}

}  // namespace

const TFdkIBGE& TFdkIBGE::Instancia() {
    static const TFdkIBGE instancia;
    return instancia;
}

std::vector<FdkIBGECidade> TFdkIBGE::BuscarPorCodigo(int codigo) const {
    const DadosMunicipio* ini = dados_ibge::kMunicipios;
    const DadosMunicipio* fim = ini + dados_ibge::kTotalMunicipios;
    // This needs kMunicipios in ascending code order. It finds the first code not below the
    // searched one, hence the equality check after it.
    const auto it = std::lower_bound(ini, fim, codigo,
                                     [](const DadosMunicipio& m, int c) { return m.codigo < c; });
    std::vector<FdkIBGECidade> achadas;
    if (it != fim && it->codigo == codigo) achadas.push_back(ParaCidade(*it));
    return achadas;
}

std::vector<FdkIBGECidade> TFdkIBGE::BuscarPorNome(std::string_view nome, std::string_view uf,
                                                   bool exata) const {
    std::vector<FdkIBGECidade> achadas;
    const std::string procurado = Normalizar(nome);
    // An empty text is contained in every name, so without this check it would match the whole
    // table.
    if (procurado.empty()) return achadas;
    int codUF = 0;
    if (!Aparar(uf).empty()) {
        codUF = CodigoUF(Aparar(uf));
        // Zero means "every state" in the loop below, so an unknown abbreviation must stop here.
        if (codUF == 0) return achadas;
    }
    // Partial matches are held apart and appended last; each group keeps the table's order.
    std::vector<FdkIBGECidade> parciais;
    for (std::size_t i = 0; i < dados_ibge::kTotalMunicipios; ++i) {
        const DadosMunicipio& m = dados_ibge::kMunicipios[i];
        if (codUF != 0 && m.codigo / 100000 != codUF) continue;
        const std::string n = Normalizar(m.nome);
        if (n == procurado)
            achadas.push_back(ParaCidade(m));
        else if (!exata && n.find(procurado) != std::string::npos)
            parciais.push_back(ParaCidade(m));
    }
    achadas.insert(achadas.end(), parciais.begin(), parciais.end());
    return achadas;
}

std::size_t TFdkIBGE::Count() const {
    return dados_ibge::kTotalMunicipios;
}

FdkIBGECidade TFdkIBGE::Cidade(std::size_t indice) const {
    // An index past the end gives a default record, with code 0 and empty texts.
    if (indice >= dados_ibge::kTotalMunicipios) return {};
    return ParaCidade(dados_ibge::kMunicipios[indice]);
}

std::string TFdkIBGE::SiglaUF(int codUF) {
    const auto* e = Estado(codUF);
    return e ? e->sigla : "";
}

std::string TFdkIBGE::NomeUF(int codUF) {
    const auto* e = Estado(codUF);
    return e ? e->nome : "";
}

int TFdkIBGE::CodigoUF(std::string_view sigla) {
    const std::string s = ParaMaiusculas(Aparar(sigla));
    for (std::size_t i = 0; i < dados_ibge::kTotalEstados; ++i)
        if (s == dados_ibge::kEstados[i].sigla) return dados_ibge::kEstados[i].codigo;
    return 0;
}

}  // namespace platform
