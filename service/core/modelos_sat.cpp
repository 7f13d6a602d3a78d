/*
 * Static tables describe each supported SAT or MFe device and name the library that drives it. One
 * table is searched by identifier and fills a TSatInfo, falling back to a row for unknown models;
 * the other is indexed by the identifier's number and gives the library path. Two more functions
 * convert between identifiers and the numbers that are stored or transmitted. The inactive models
 * are marked in several places here, which have to agree when one changes.
 */
#include "service/core/modelos_sat.h"

#include <array>

#include "platform/util/caminhos.h"

namespace service {

namespace {

using M = TModelosSat;
constexpr TAmbiente H = TAmbiente::tamHomologacao;
constexpr TAmbiente P = TAmbiente::tamProducao;
// The software-house CNPJ of production models that use the caller's own.
constexpr const char* kChamador = nullptr;

// A null cnpjSH means that the caller's CNPJ is used, while an empty one is copied as it is. The
// other text fields must not be null, because they are assigned to std::string.
struct Modelo {
    M id;
    const char* marca;
    const char* modelo;
    const char* descricao;
    TAmbiente ambiente;
    const char* cnpjSH;
    const char* cnpjEmitFixo;
    bool ativo;
};

// The order is free because rows are found by id. The size must match the number of rows: a
// missing one would leave a zeroed row with null texts, whose id 0 equals tmsDesconhecido.
constexpr std::array<Modelo, 25> kModelos{{
    {M::tmsEmulador, "Emulador", "Emulador", "Emulador de Sat da Sefaz", H, "11111111111111",
     "11111111111111", true},
    {M::tmsElginLinkerIIDev, "Elgin", "Linker II - Desenvolvedor",
     "Sat Elgin Linker II - Desenvolvedor", H, "16716114000172", "14200166000166", true},
    {M::tmsElginLinkerII, "Elgin", "Linker II ", "Sat Elgin Linker II", P, kChamador, "", true},
    {M::tmsDarumaDS_100IDev, "Daruma", "SDK DS-100i", "Sat Daruma SDK DS-100i", H, "16716114000172",
     "45170289000125", true},
    {M::tmsDimepDev, "Dimep", "SDK Genérico", "Sat Dimep Genérico SDK", H, "16716114000172", "",
     true},
    {M::tmsDimepProd, "Dimep", "Genérico", "Sat Dimep Genérico", P, "16716114000172", "", true},
    {M::tmsNitereProd, "Nitere", "NSAT-4200", "Sat Nitere NSAT-4200", P, "16716114000172", "",
     true},
    {M::tmsElginSmart, "Elgin", "Smart", "Sat Elgin Smart", P, kChamador, "", true},
    {M::tmsControlIDSATID, "Control ID", "SAT ID", "Sat Control ID Sat ID", P, kChamador, "", true},
    {M::tmsTancaSDK1000, "Tanca", "SDK-1000", "Sat SDK-1000", H, "16716114000172", "08723218000186",
     true},
    {M::tmsTancaTM_1000, "Tanca", "TM-1000", "Sat MFE TM-1000", P, kChamador, "", true},
    {M::tmsTancaTS_1000, "Tanca", "TS-1000", "Sat Fiscal TS-1000", P, kChamador, "", true},
    {M::tmsTancaTS_2000, "Tanca", "TS-2000", "Sat Fiscal Touch TS-2000", P, kChamador, "", true},
    {M::tmsBematech_Generico, "Bematech", "Genérico", "Sat Bematech", P, kChamador, "", true},
    {M::tmsBematech_RB2000, "Bematech", "RB-2000", "Sat Bematech RB-2000", P, kChamador, "", false},
    {M::tmsBematech_GO, "Bematech", "GO", "Sat Bematech GO", P, kChamador, "", false},
    {M::tmsSwedaSS_1000, "Sweda", "SS-1000", "Sat Sweda SS-1000", P, kChamador, "", true},
    {M::tmsSwedaSS_2000, "Sweda", "SS-2000", "Sat Sweda SS-2000", P, kChamador, "", true},
    {M::tmsEpsonA_10, "Epson", "A-10", "Sat Epson A-10", P, kChamador, "", true},
    {M::tmsControlIDSATIDDev, "Control ID", "SAT ID", "SDK - Sat Control ID Sat ID", H,
     "16716114000172", "08238299000129", true},
    {M::tmsGertec_GERSAT, "Gertec", "GerSat", "Sat Gertec GerSat", P, kChamador, "", true},
    {M::tmsSatCareHomologacao, "Sat Care", "Sat Care", "SDK - Sat Care", H, "16716114000172",
     "30832338000170", true},
    {M::tmsSatCare, "Care", "Sat Care", "Sat Care", P, kChamador, "", true},
    {M::tmsMFeDev, "MFe SDK", "MFe SDK", "SDK - Mfe", H, "10615281000140", "14200166000166", true},
    {M::tmsMFeProd, "MFe Ce", "MFe Ce", "MFe Ce", P, kChamador, "", true},
}};

// Its cnpjSH is empty and not null, so an unknown model does not take the caller's CNPJ.
constexpr Modelo kDesconhecido{M::tmsDesconhecido,
                               "Desconhecido",
                               "",
                               "Desconhecido",
                               TAmbiente::tamDesconhecido,
                               "",
                               "",
                               true};

// Vendor library per identifier (index = ordinal); the names of the Windows
// drivers, with the shared-object extension of this platform.
constexpr std::array<const char*, 27> kBibliotecas{
    nullptr,
    "Emulador",
    "Elgin_Linker_II",
    "Elgin_Linker_II",
    "DarumaDS_100IDev",
    "Dimep_Geral",
    "Dimep_Geral",
    "NiteriSAT",
    "Elgin_Smart",
    "Control_ID_SAT_ID",
    "Tanca_MDK_1000",
    "Tanca_SDK_1000",
    "Tanca_TM_1000",
    "Tanca_TS_1000",
    "Tanca_TS_2000",
    "Bematech_SAT",
    nullptr,
    nullptr,
    "Sweda_Sat",
    "Sweda_Sat",
    "Epson_A10",
    "Control_ID_SAT_ID",
    "Gertec_GerSat",
    "SatCare",
    "SatCare",
    "mfe",
    "mfe",
};

// The reference points to a static table row or to kDesconhecido, so it stays valid and callers
// need no null check.
const Modelo& linhaDe(TModelosSat modelo) {
    for (const auto& m : kModelos)
        if (m.id == modelo) return m;
    return kDesconhecido;
}

// These are the rows with ativo false. The same two are excluded in ModeloSatporIdentificador as
// 16 and 17 and have null entries in kBibliotecas.
bool inativo(TModelosSat m) {
    return m == M::tmsBematech_RB2000 || m == M::tmsBematech_GO;
}

}  // namespace

void getModeloSatporIdenficador(const std::string& cnpj_SH, TModelosSat modelo, TSatInfo& sat) {
    const Modelo& m = linhaDe(modelo);
    sat.cnpj_emit_fixo.clear();
    // Taken from the row and not from the argument, so a model without a row is reported as
    // tmsDesconhecido.
    sat.Identificador = m.id;
    sat.MarcaSat = m.marca;
    sat.ModeloSat = m.modelo;
    sat.Descricao = m.descricao;
    sat.Ambiente = m.ambiente;
    // For tmsElginLinkerII the row is null and the caller's CNPJ is used; tmsEmulador keeps its
    // own fixed one.
    sat.cnpj_SH = m.cnpjSH ? m.cnpjSH : cnpj_SH;
    sat.cnpj_emit_fixo = m.cnpjEmitFixo;
    sat.Ativado = m.ativo;
}

std::string GetDLLPorModeloSAT(TModelosSat modelo) {
    const auto i = static_cast<std::size_t>(modelo);
    // The bound is checked before indexing, and the unsigned index also rules out negative values.
    // Null entries stand for 0, 16 and 17.
    if (i >= kBibliotecas.size() || !kBibliotecas[i]) return {};
    // The folder depends on the model: 18 gives sat/Sweda_Sat.so and 26 gives mfe/mfe.so, both
    // below the application folder.
    const bool mfe = modelo == M::tmsMFeDev || modelo == M::tmsMFeProd;
    return platform::CaminhoAplicacao(std::string(mfe ? "mfe/" : "sat/") + kBibliotecas[i] + ".so");
}

std::string ModeloSatParaString(TModelosSat modelo) {
    // An inactive model is written like an unknown one, so a stored value can never bring it back.
    if (inativo(modelo)) return "0";
    return std::to_string(static_cast<int>(modelo));
}

TModelosSat ModeloSatporIdentificador(int numero) {
    // The range is checked before the cast, so no number outside the enumeration becomes a model.
    // 10 passes: it has a library, although getModeloSatporIdenficador finds no row for it.
    if (numero < 1 || numero > 26 || numero == 16 || numero == 17) return M::tmsDesconhecido;
    return static_cast<TModelosSat>(numero);
}

}  // namespace service
