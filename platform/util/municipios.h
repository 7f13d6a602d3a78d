#pragma once
// The IBGE municipality table, built into the program (it takes the place of
// a cache file downloaded at run time). One immutable instance per process,
// so any thread may search it.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FdkIBGECidade {
    int CodMunicipio = 0;  // seven-digit IBGE code
    std::string Municipio;
    int CodUF = 0;
    std::string UF;           // state abbreviation
    std::string FusoHorario;  // IANA zone of the municipality
};

class TFdkIBGE {
  public:
    static const TFdkIBGE& Instancia();

    // The city of that code (none or one).
    std::vector<FdkIBGECidade> BuscarPorCodigo(int codigo) const;

    // Cities of that name; `uf` empty searches every state. Letter case and
    // accents never count; without `exata` a city whose name contains the
    // searched one is found too (exact names first, then in code order).
    std::vector<FdkIBGECidade> BuscarPorNome(std::string_view nome, std::string_view uf = "",
                                             bool exata = false) const;

    // Every city, in code order: Cidade(0) to Cidade(Count() - 1).
    std::size_t Count() const;
    FdkIBGECidade Cidade(std::size_t indice) const;

    // Abbreviation and name of a state code; empty for an unknown code.
    static std::string SiglaUF(int codUF);
    static std::string NomeUF(int codUF);
    static int CodigoUF(std::string_view sigla);  // 0 when unknown

  private:
    TFdkIBGE() = default;
};

}  // namespace platform
