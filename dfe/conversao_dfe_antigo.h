#pragma once
// The older converters between the shared enumerations and their code texts:
// text to value ignores letter case, reports through `ok` whether the text
// was known and never raises (an unknown text gives the first row's value).
// Also the state table, the event-type codes and the registry through which
// each document family contributes its reader of event codes.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/conversao_dfe.h"
#include "platform/util/acentos.h"

namespace dfe {

// Searches every row; the last row whose code equals the text (letter case
// ignored) wins. No match: ok false and the value of the first row.
template <typename T>
T StrToEnumerado(bool& ok, std::string_view texto, std::span<const std::string_view> codigos,
                 std::span<const T> valores) {
    const std::size_t n = std::min(codigos.size(), valores.size());
    ok = false;
    T resultado{};
    for (std::size_t i = 0; i < n; ++i) {
        if (platform::MesmoTextoSemCaixa(texto, codigos[i])) {
            resultado = valores[i];
            ok = true;
        }
    }
    if (!ok && n > 0) resultado = valores[0];
    return resultado;
}

template <typename T>
T StrToEnumerado(bool& ok, std::string_view texto, std::initializer_list<std::string_view> codigos,
                 std::initializer_list<T> valores) {
    return StrToEnumerado<T>(ok, texto, std::span(codigos.begin(), codigos.size()),
                             std::span(valores.begin(), valores.size()));
}

// The code of the last row carrying the value; the empty text when none does.
template <typename T>
std::string EnumeradoToStr(T valor, std::span<const std::string_view> codigos,
                           std::span<const T> valores) {
    const std::size_t n = std::min(codigos.size(), valores.size());
    std::string resultado;
    for (std::size_t i = 0; i < n; ++i)
        if (valores[i] == valor) resultado = std::string(codigos[i]);
    return resultado;
}

template <typename T>
std::string EnumeradoToStr(T valor, std::initializer_list<std::string_view> codigos,
                           std::initializer_list<T> valores) {
    return EnumeradoToStr<T>(valor, std::span(codigos.begin(), codigos.size()),
                             std::span(valores.begin(), valores.size()));
}

// The rows of an enumeration with a code table: its codes in value order.
template <typename T>
constexpr std::array<T, TamanhoEnum<T>()> ValoresEnum() {
    std::array<T, TamanhoEnum<T>()> v{};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<T>(i);
    return v;
}

// State table: abbreviation and IBGE code, row by row.
inline constexpr std::array<std::string_view, 27> TabelaUF = {
    "AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
    "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};
inline constexpr std::array<int, 27> TabelaCodigoUF = {12, 27, 16, 13, 29, 23, 53, 32, 52,
                                                       21, 51, 50, 31, 15, 25, 41, 26, 22,
                                                       33, 24, 43, 11, 14, 42, 35, 28, 17};

namespace fisConversao {
std::string TpImpToStr(TFdkTipoImpressao valor);
std::string procEmiToStr(TFdkProcessoEmissao valor);
std::string tpNFToStr(TTipoNFe valor);
std::string TIndicadorExToStr(TIndicadorEx valor);
std::string tpIntegraToStr(TtpIntegra valor);
std::string indIEDestToStr(TindIEDest valor);
std::string indIncentivoToStr(TindIncentivo valor);
std::string RegTribISSQNToStr(TRegTribISSQN valor);
std::string OrigToStr(TOrigemMercadoria valor);
// Only cstVazio to cst61; the later values give the empty text.
std::string CSTICMSToStr(TCSTIcms valor);
std::string CSOSNIcmsToStr(TCSOSNIcms valor);
std::string CSTPISToStr(TCSTPis valor);
std::string CSTCOFINSToStr(TCSTCofins valor);
}  // namespace fisConversao

TFdkTipoImpressao StrToTpImp(bool& ok, const std::string& texto);
std::string TpEmisToStr(TFdkTipoEmissao valor);
TFdkTipoEmissao StrToTpEmis(bool& ok, const std::string& texto);
std::string TpAmbToStr(TFdkTipoAmbiente valor);
TFdkTipoAmbiente StrToTpAmb(bool& ok, const std::string& texto);
TFdkProcessoEmissao StrToprocEmi(bool& ok, const std::string& texto);
TTipoNFe StrToTpNF(bool& ok, const std::string& texto);
std::string TIndicadorToStr(TIndicador valor);
TIndicador StrToTIndicador(bool& ok, const std::string& texto);
TIndicadorEx StrToTIndicadorEx(bool& ok, const std::string& texto);
TtpIntegra StrTotpIntegra(bool& ok, const std::string& texto);
TindIEDest StrToindIEDest(bool& ok, const std::string& texto);
TindIncentivo StrToindIncentivo(bool& ok, const std::string& texto);
// "0" and "3" both read as RTRegimeNormal, which is written "3".
std::string RegTribToStr(TRegTrib valor);
TRegTrib StrToRegTrib(bool& ok, const std::string& texto);
// The first row is "0" (RTISSNenhum), so an unknown text gives RTISSNenhum.
TRegTribISSQN StrToRegTribISSQN(bool& ok, const std::string& texto);
std::string indRatISSQNToStr(TindRatISSQN valor);
TindRatISSQN StrToindRatISSQN(bool& ok, const std::string& texto);
std::string indRegraToStr(TindRegra valor);
TindRegra StrToindRegra(bool& ok, const std::string& texto);
TOrigemMercadoria StrToOrig(bool& ok, const std::string& texto);
// Reads "91", "10part", "90part", "41rep" and "60rep" as the other-state,
// partition and repasse situations.
TCSTIcms StrToCSTICMS(bool& ok, const std::string& texto);
TCSOSNIcms StrToCSOSNIcms(bool& ok, const std::string& texto);
TCSTPis StrToCSTPIS(bool& ok, const std::string& texto);
TCSTCofins StrToCSTCOFINS(bool& ok, const std::string& texto);
std::string CodigoMPToStr(TCodigoMP valor);
TCodigoMP StrToCodigoMP(bool& ok, const std::string& texto);
std::string CodigoMPToDescricao(TCodigoMP valor);
std::string TpRodadoToStr(TTipoRodado valor);
TTipoRodado StrToTpRodado(bool& ok, const std::string& texto);
std::string TpCarroceriaToStr(TTipoCarroceria valor);
TTipoCarroceria StrToTpCarroceria(bool& ok, const std::string& texto);
std::string TpPropToStr(TtpProp valor);
TtpProp StrToTpProp(bool& ok, const std::string& texto);
std::string UnidTranspToStr(TUnidTransp valor);
TUnidTransp StrToUnidTransp(bool& ok, const std::string& texto);
std::string UnidCargaToStr(TUnidCarga valor);
TUnidCarga StrToUnidCarga(bool& ok, const std::string& texto);
std::string UnidMedToStr(TUnidMed valor);
TUnidMed StrToUnidMed(bool& ok, const std::string& texto);
std::string TpNavegacaoToStr(TTipoNavegacao valor);
TTipoNavegacao StrToTpNavegacao(bool& ok, const std::string& texto);
TSituacaoDFe StrToSituacaoDFe(bool& ok, const std::string& texto);
TModal StrToTpModal(bool& ok, const std::string& texto);

// Event code ("tpEvento") and short description of an event type; eleven
// types have no description (the empty text).
std::string TpEventoToStr(TFdkTipoEvento valor);
std::string TpEventoToDescStr(TFdkTipoEvento valor);

// State abbreviation of an IBGE state code; the empty text for an unknown one.
std::string CUFtoUF(int codigo);

// Schema of a distributed document from its schema file name
// ("resNFe_v1.01.xsd" -> schresNFe); an unknown name raises std::runtime_error.
TSchemaDFe StrToSchemaDFe(const std::string& nome);

// Event-code reader of one document family.
using LeitorTipoEvento = TFdkTipoEvento (*)(bool& ok, const std::string& texto);

struct TStrToTpEventoDFe {
    LeitorTipoEvento StrToTpEventoMethod = nullptr;
    std::string NomeDFe;  // upper case
};

// The registry is filled while the program starts, before any thread exists,
// and only read afterwards; it takes no lock. A family registered twice keeps
// its first reader.
void RegisterStrToTpEventoDFe(LeitorTipoEvento leitor, const std::string& nomeDFe);
const std::vector<TStrToTpEventoDFe>& ListaStrToTpEventoDFe();

// Reads an event code through the reader of the named family (any letter
// case). No such family: teNaoMapeado, and `ok` keeps its value.
TFdkTipoEvento StrToTpEventoDFe(bool& ok, const std::string& texto, const std::string& nomeDFe);

// The CT-e family's reader (registered under "CTe").
TFdkTipoEvento StrToTpEventoCTe(bool& ok, const std::string& texto);

}  // namespace dfe
