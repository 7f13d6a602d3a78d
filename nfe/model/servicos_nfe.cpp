// Model, version, service, schema and event-code helpers of the NF-e family.
#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "nfe/model/conversao_nfe.h"

namespace nfe {

namespace {

using SV = std::string_view;
using L = TLayOut;
using S = TSchemaNFe;
using E = TFdkTipoEvento;

// Read by the numeric value of TfisVersaoDF in VersaoDFToStr, so an entry's position is its key:
// value 2 gives "3.10". Reordering the list changes which text a version gets, without any compile
// error.
constexpr std::array<SV, 4> kVersaoDF{"2.00", "3.00", "3.10", "4.00"};
// The same versions as numbers, position by position with kVersaoDF. A further version needs an
// entry in both lists and a threshold in DblToVersaoDF; without the entries its text comes out
// empty and its number as 0.
constexpr std::array<double, 4> kVersaoDFNumero{2.0, 3.0, 3.1, 4.0};

// The layouts that have a service name, in the enumeration's order; the
// address layouts have none.
constexpr std::array<SV, 17> kServicos{"NfeRecepcao",
                                       "NfeRetRecepcao",
                                       "NfeCancelamento",
                                       "NfeInutilizacao",
                                       "NfeConsultaProtocolo",
                                       "NfeStatusServico",
                                       "NfeConsultaCadastro",
                                       "RecepcaoEvento",
                                       "RecepcaoEvento",
                                       "RecepcaoEvento",
                                       "NfeConsultaDest",
                                       "NfeDownloadNF",
                                       "NfeAutorizacao",
                                       "NfeRetAutorizacao",
                                       "AdministrarCSCNFCe",
                                       "NFeDistribuicaoDFe",
                                       "EventoEPEC"};
// Pairs by position with kServicos, so both lists must change together. Positions 7, 8 and 9
// (LayNFeCCe, LayNFeEvento, LayNFeEventoAN) share the name "RecepcaoEvento": going from layout to
// name works for all three, but the name alone cannot tell them apart on the way back.
constexpr std::array<L, 17> kLayoutsComServico{
    L::LayNfeRecepcao,    L::LayNfeRetRecepcao,    L::LayNfeCancelamento,    L::LayNfeInutilizacao,
    L::LayNfeConsulta,    L::LayNfeStatusServico,  L::LayNfeCadastro,        L::LayNFeCCe,
    L::LayNFeEvento,      L::LayNFeEventoAN,       L::LayNFeConsNFeDest,     L::LayNFeDownloadNFe,
    L::LayNfeAutorizacao, L::LayNfeRetAutorizacao, L::LayAdministrarCSCNFCe, L::LayDistDFeInt,
    L::LayNFCeEPEC};

// Indexed by TLayOut.
constexpr std::array<S, 20> kSchemaDoLayout{
    S::schNfe,          S::schconsReciNFe, S::schcancNFe,   S::schInutNFe,    S::schconsSitNFe,
    S::schconsStatServ, S::schconsCad,     S::schenvEvento, S::schenvEvento,  S::schenvEvento,
    S::schconsNFeDest,  S::schdownloadNFe, S::schNfe,       S::schretEnviNFe, S::schadmCscNFCe,
    S::schdistDFeInt,   S::scheventoEPEC,  S::schErro,      S::schErro,       S::schErro};

// The value names, indexed by TSchemaNFe.
constexpr std::array<SV, 50> kNomesSchema{"schErro",
                                          "schNfe",
                                          "schcancNFe",
                                          "schInutNFe",
                                          "schEnvCCe",
                                          "schEnvEventoCancNFe",
                                          "schEnvConfRecebto",
                                          "schEnvEPEC",
                                          "schconsReciNFe",
                                          "schconsSitNFe",
                                          "schconsStatServ",
                                          "schconsCad",
                                          "schenvEvento",
                                          "schconsNFeDest",
                                          "schdownloadNFe",
                                          "schretEnviNFe",
                                          "schadmCscNFCe",
                                          "schdistDFeInt",
                                          "scheventoEPEC",
                                          "schCancSubst",
                                          "schPedProrrog1",
                                          "schPedProrrog2",
                                          "schCanPedProrrog1",
                                          "schCanPedProrrog2",
                                          "schManifDestConfirmacao",
                                          "schManifDestCiencia",
                                          "schManifDestDesconhecimento",
                                          "schManifDestOperNaoRealizada",
                                          "schCompEntrega",
                                          "schCancCompEntrega",
                                          "schAtorInteressadoNFe",
                                          "schInsucessoEntregaNFe",
                                          "schCancInsucessoEntregaNFe",
                                          "schConcFinanceira",
                                          "schCancConcFinanceira",
                                          "schCancGenerico",
                                          "schPagIntegLibCredPresAdq",
                                          "schImporALCZFM",
                                          "schPerecPerdaRouboFurtoTranspContratFornec",
                                          "schFornecNaoRealizPagAntec",
                                          "schSolicApropCredPres",
                                          "schDestItemConsPessoal",
                                          "schPerecPerdaRouboFurtoTranspContratAqu",
                                          "schAceiteDebitoApuracaoNotaCredito",
                                          "schImobilizacaoItem",
                                          "schSolicApropCredCombustivel",
                                          "schSolicApropCredBensServicos",
                                          "schManifPedTransfCredIBSSucessao",
                                          "schManifPedTransfCredCBSSucessao",
                                          "schAtualizacaoDataPrevisaoEntrega"};

// Searched by schema, not indexed, so the order of the rows has no effect; each schema appears
// once. A stem is the letter "e" followed by the six-digit event code, the same code that
// kCodigosEvento lists: schcancNFe gives "e110111", and "110111" there is teCancelamento.
constexpr std::array<std::pair<S, SV>, 34> kStemsEvento{{
    {S::schCancGenerico, "e110001"},
    {S::schEnvCCe, "e110110"},
    {S::schcancNFe, "e110111"},
    {S::schCancSubst, "e110112"},
    {S::schEnvEPEC, "e110140"},
    {S::schPedProrrog1, "e111500"},
    {S::schPedProrrog2, "e111501"},
    {S::schCanPedProrrog1, "e111502"},
    {S::schCanPedProrrog2, "e111503"},
    {S::schManifDestConfirmacao, "e210200"},
    {S::schManifDestCiencia, "e210210"},
    {S::schManifDestDesconhecimento, "e210220"},
    {S::schManifDestOperNaoRealizada, "e210240"},
    {S::schCompEntrega, "e110130"},
    {S::schCancCompEntrega, "e110131"},
    {S::schAtorInteressadoNFe, "e110150"},
    {S::schInsucessoEntregaNFe, "e110192"},
    {S::schCancInsucessoEntregaNFe, "e110193"},
    {S::schConcFinanceira, "e110750"},
    {S::schCancConcFinanceira, "e110751"},
    {S::schPagIntegLibCredPresAdq, "e112110"},
    {S::schImporALCZFM, "e112120"},
    {S::schPerecPerdaRouboFurtoTranspContratFornec, "e112130"},
    {S::schFornecNaoRealizPagAntec, "e112140"},
    {S::schSolicApropCredPres, "e211110"},
    {S::schDestItemConsPessoal, "e211120"},
    {S::schPerecPerdaRouboFurtoTranspContratAqu, "e211124"},
    {S::schAceiteDebitoApuracaoNotaCredito, "e211128"},
    {S::schImobilizacaoItem, "e211130"},
    {S::schSolicApropCredCombustivel, "e211140"},
    {S::schSolicApropCredBensServicos, "e211150"},
    {S::schManifPedTransfCredIBSSucessao, "e212110"},
    {S::schManifPedTransfCredCBSSucessao, "e212120"},
    {S::schAtualizacaoDataPrevisaoEntrega, "e112150"},
}};

// Pairs by position with kTiposEvento. A code inserted in one list alone shifts the meaning of
// those after it. The fixed size rejects an entry too many, but not one too few: the tail would
// then be filled with empty codes. The first entry, "-99999", is the code that stands for
// teNaoMapeado.
constexpr std::array<SV, 51> kCodigosEvento{
    "-99999", "110110", "110111", "110112", "110140", "111500", "111501", "111502", "111503",
    "210200", "210210", "210220", "210240", "610600", "610614", "790700", "990900", "990910",
    "110180", "610554", "610510", "610615", "610610", "110130", "110131", "110150", "610130",
    "610131", "610601", "110192", "110193", "610514", "610500", "110750", "110751", "510630",
    "110001", "112110", "112120", "112130", "112140", "211110", "211120", "211124", "211128",
    "211130", "211140", "211150", "212110", "212120", "112150"};
// Must follow the order of kCodigosEvento, which is not numeric: position 3 joins "110112" to
// teCancSubst, position 36 joins "110001" to teCancGenerico, and the last one joins "112150" to
// teAtualizacaoDataPrevisaoEntrega. Appending to the end of both lists keeps the existing pairs
// intact.
constexpr std::array<E, 51> kTiposEvento{E::teNaoMapeado,
                                         E::teCCe,
                                         E::teCancelamento,
                                         E::teCancSubst,
                                         E::teEPECNFe,
                                         E::tePedProrrog1,
                                         E::tePedProrrog2,
                                         E::teCanPedProrrog1,
                                         E::teCanPedProrrog2,
                                         E::teManifDestConfirmacao,
                                         E::teManifDestCiencia,
                                         E::teManifDestDesconhecimento,
                                         E::teManifDestOperNaoRealizada,
                                         E::teRegistroCTe,
                                         E::teMDFeAutorizadoComCTe,
                                         E::teAverbacaoExportacao,
                                         E::teVistoriaSuframa,
                                         E::teConfInternalizacao,
                                         E::teComprEntrega,
                                         E::teRegPasAutMDFeComCte,
                                         E::teRegPasNfeProMDFe,
                                         E::teCancelamentoMDFeAutComCTe,
                                         E::teMDFeAutorizado,
                                         E::teComprEntregaNFe,
                                         E::teCancComprEntregaNFe,
                                         E::teAtorInteressadoNFe,
                                         E::teComprEntregaCTe,
                                         E::teCancComprEntregaCTe,
                                         E::teCTeCancelado,
                                         E::teInsucessoEntregaNFe,
                                         E::teCancInsucessoEntregaNFe,
                                         E::teRegPasNfeProMDFeCte,
                                         E::teRegistroPassagemNFe,
                                         E::teConcFinanceira,
                                         E::teCancConcFinanceira,
                                         E::teRegistroPassagemMDFe,
                                         E::teCancGenerico,
                                         E::tePagIntegLibCredPresAdq,
                                         E::teImporALCZFM,
                                         E::tePerecPerdaRouboFurtoTranspContratFornec,
                                         E::teFornecNaoRealizPagAntec,
                                         E::teSolicApropCredPres,
                                         E::teDestItemConsPessoal,
                                         E::tePerecPerdaRouboFurtoTranspContratAqu,
                                         E::teAceiteDebitoApuracaoNotaCredito,
                                         E::teImobilizacaoItem,
                                         E::teSolicApropCredCombustivel,
                                         E::teSolicApropCredBensServicos,
                                         E::teManifPedTransfCredIBSSucessao,
                                         E::teManifPedTransfCredCBSSucessao,
                                         E::teAtualizacaoDataPrevisaoEntrega};

}  // namespace

// The two lists are matched by position: moNFe gives "55" and moNFCe gives "65". StrToModeloDF
// repeats the same pairs, so a change here has to be made there as well for a value to survive the
// round trip.
std::string ModeloDFToStr(TfisModeloDF valor) {
    return dfe::EnumeradoToStr(valor, {"55", "65"}, {TfisModeloDF::moNFe, TfisModeloDF::moNFCe});
}

// The inverse of ModeloDFToStr over the same pairs. The outcome of the search is reported through
// ok, which is handed on to the shared helper, so a caller should look at ok before relying on the
// returned model.
TfisModeloDF StrToModeloDF(bool& ok, const std::string& texto) {
    return dfe::StrToEnumerado(ok, texto, {"55", "65"},
                               {TfisModeloDF::moNFe, TfisModeloDF::moNFCe});
}

// Tests for moNFCe alone; whatever else comes in gets "NFe". Unlike ModeloDFToStr it therefore
// does not go through a table, and a model added to the enumeration would take the "NFe" prefix
// until it gets a case here.
std::string ModeloDFToPrefixo(TfisModeloDF valor) {
    return valor == TfisModeloDF::moNFCe ? "NFCe" : "NFe";
}

// The cast to an unsigned index lets one comparison cover both ends, since a negative value would
// wrap to a huge one. Outside the table the result is an empty string, not an exception.
std::string VersaoDFToStr(TfisVersaoDF valor) {
    const auto i = static_cast<std::size_t>(valor);
    return i < kVersaoDF.size() ? std::string(kVersaoDF[i]) : std::string();
}

// Same bounds rule as VersaoDFToStr, with 0.0 as the answer outside the table. No entry of the
// table is 0, so that answer cannot be mistaken for a version.
double VersaoDFToDbl(TfisVersaoDF valor) {
    const auto i = static_cast<std::size_t>(valor);
    return i < kVersaoDFNumero.size() ? kVersaoDFNumero[i] : 0.0;
}

TfisVersaoDF DblToVersaoDF(bool& ok, double versao) {
    ok = true;
    // The tests must stay in ascending order, because each one relies on the earlier ones having
    // failed. The double 3.1 is not below 3.10 and gives ve310, but 3.1 that went through a float
    // is about 3.0999999 and lands in ve300.
    if (versao < 3.00) return TfisVersaoDF::ve200;
    if (versao < 3.10) return TfisVersaoDF::ve300;
    if (versao < 4.00) return TfisVersaoDF::ve310;
    return TfisVersaoDF::ve400;
}

// The enumerator's own value is the version number, so there is no table: value 2 gives "2" and
// value 0 gives "0". Above 3 the result is empty; a new version needs this limit raised here and
// in VersaoQrCodeToDbl.
std::string VersaoQrCodeToStr(TfisVersaoQrCode valor) {
    const auto i = static_cast<int>(valor);
    return i <= 3 ? std::to_string(i) : std::string();
}

// The numeric twin of VersaoQrCodeToStr. Here a value above 3 gives 0.0, which is also the result
// for value 0, so the two cases look the same to the caller.
double VersaoQrCodeToDbl(TfisVersaoQrCode valor) {
    const auto i = static_cast<int>(valor);
    return i <= 3 ? static_cast<double>(i) : 0.0;
}

namespace fisConversaoNFe {

// Looks the layout up in the paired tables instead of indexing by it, because the address layouts
// have no row. The name is that of the web service and may differ from the layout's:
// LayNfeConsulta gives "NfeConsultaProtocolo".
std::string LayOutToServico(TLayOut valor) {
    return dfe::EnumeradoToStr<TLayOut>(valor, std::span<const SV>(kServicos),
                                        std::span<const L>(kLayoutsComServico));
}

// Reads the same tables in the other direction. "RecepcaoEvento" has three rows and only one
// layout can be returned for it, so code that must know which event layout it has should keep the
// TLayOut and not rebuild it from the name.
TLayOut ServicoToLayOut(bool& ok, const std::string& servico) {
    return dfe::StrToEnumerado<TLayOut>(ok, servico, std::span<const SV>(kServicos),
                                        std::span<const L>(kLayoutsComServico));
}

// Indexes directly, so the table needs a row for each layout, in enumeration order. Several
// layouts may share a schema: positions 0 and 12 both give schNfe, and 7 to 9 all give
// schenvEvento.
TSchemaNFe LayOutToSchema(TLayOut valor) {
    const auto i = static_cast<std::size_t>(valor);
    // A value past the table gets schErro, the same answer that the last three rows give. The
    // caller sees "no schema" either way.
    return i < kSchemaDoLayout.size() ? kSchemaDoLayout[i] : TSchemaNFe::schErro;
}

}  // namespace fisConversaoNFe

// Returns the enumerator's name without its "sch" prefix: schconsReciNFe becomes "consReciNFe" and
// schErro becomes "Erro". The upper and lower case of the name is kept as listed.
std::string SchemaNFeToStr(TSchemaNFe valor) {
    const auto i = static_cast<std::size_t>(valor);
    // The cut of three characters assumes that each entry of kNomesSchema starts with "sch"; a
    // name listed without it would lose its first letters.
    return i < kNomesSchema.size() ? std::string(kNomesSchema[i].substr(3)) : std::string();
}

// Event schemas are known by their code and not by their name, hence a separate function from
// SchemaNFeToStr: for schEnvCCe this one gives "e110110", the other "EnvCCe".
std::string SchemaEventoToStr(TSchemaNFe valor) {
    // The rows are bound by reference, so the search copies nothing; a string is built only for
    // the row that matches.
    for (const auto& [schema, stem] : kStemsEvento)
        if (schema == valor) return std::string(stem);
    // Reached by schemas that have no row, such as schNfe or the generic schenvEvento. The empty
    // result is how a caller learns that the schema is not tied to one event.
    return {};
}

// Turns the event code of the document into its type, for instance "110110" into teCCe. Its
// address is handed to the dfe layer below, so its parameters and return type have to stay as
// RegisterStrToTpEventoDFe expects them.
TFdkTipoEvento StrToTpEventoNFe(bool& ok, const std::string& codigo) {
    return dfe::StrToEnumerado<TFdkTipoEvento>(ok, codigo, std::span<const SV>(kCodigosEvento),
                                               std::span<const E>(kTiposEvento));
}

namespace detalhe {
// The result is the constant true and says nothing about the registration itself; it gives the
// call a value, so that it can stand as an initialiser.
bool RegistraStrToTpEventoNFe() {
    // Hands the converter over under the key "NFe". The dfe layer can then translate this family's
    // codes through the function pointer, without including the tables kept here.
    dfe::RegisterStrToTpEventoDFe(StrToTpEventoNFe, "NFe");
    return true;
}
}  // namespace detalhe

}  // namespace nfe
