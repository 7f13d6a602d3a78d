/*
 * Converts between enumerations and texts for callers that want a success flag rather than an
 * exception. The plain conversions go through ParaTexto and DeTexto, which hand the shared code
 * table and the list of values to EnumeradoToStr and StrToEnumerado; the tax regimes and ICMS
 * bring rows of their own. Event types are read by family: readers enter the list held by
 * Registro, and StrToTpEventoDFe picks one by document name. A family's reader must be registered
 * before its first lookup; the CT-e one enters during static initialisation.
 */
#include "dfe/conversao_dfe_antigo.h"

#include <stdexcept>

namespace dfe {

namespace {

// One array of enumerators per type, built at compile time. It has static storage, so a span can
// show part of it without a copy.
template <typename T>
constexpr auto kValores = ValoresEnum<T>();

// The rows "as the code table": every value once, in value order.
template <typename T>
std::string ParaTexto(T valor) {
    return EnumeradoToStr<T>(valor, CodigosEnum<T>::tabela, kValores<T>);
}

// Reads over the same two arrays that ParaTexto writes from, so it suits enumerations whose codes
// do not repeat. TCSTIcms and TFdkTipoEvento have repeated codes and need rows of their own.
template <typename T>
T DeTexto(bool& ok, const std::string& texto) {
    return StrToEnumerado<T>(ok, texto, CodigosEnum<T>::tabela, kValores<T>);
}

// ICMS: only the first 25 values take part; five of them are read from
// texts of their own, since their codes repeat those of plain situations.
constexpr std::size_t kLinhasICMS = 25;
// Starts as a copy of the code table, so the plain codes are kept in one place, and then replaces
// five rows. After that no text occurs twice: "10" means cst10 and "10part" means cstPart10.
constexpr std::array<std::string_view, kLinhasICMS> kCodigosLeituraICMS = [] {
    std::array<std::string_view, kLinhasICMS> c{};
    for (std::size_t i = 0; i < kLinhasICMS; ++i) c[i] = CodigosEnum<TCSTIcms>::tabela[i];
    // The code table has "90" here, which cst90 owns too; reading therefore expects "91", and the
    // written text of this value reads back as cst90.
    c[static_cast<std::size_t>(TCSTIcms::cstICMSOutraUF)] = "91";
    c[static_cast<std::size_t>(TCSTIcms::cstPart10)] = "10part";
    c[static_cast<std::size_t>(TCSTIcms::cstPart90)] = "90part";
    c[static_cast<std::size_t>(TCSTIcms::cstRep41)] = "41rep";
    c[static_cast<std::size_t>(TCSTIcms::cstRep60)] = "60rep";
    return c;
}();

// Pairs by index with the values below: "0" and "3" both stand for RTRegimeNormal, "1" for
// RTSimplesNacional. As one value fills two rows, do not reorder them without checking how
// EnumeradoToStr picks between the two.
constexpr std::array<std::string_view, 3> kCodigosRegTrib = {"0", "1", "3"};
constexpr std::array<TRegTrib, 3> kValoresRegTrib = {
    TRegTrib::RTRegimeNormal, TRegTrib::RTSimplesNacional, TRegTrib::RTRegimeNormal};

// The same pairs as the shared table, but with "0" and RTISSNenhum moved to the front so that the
// index equals the digit. The values below must follow this order, not that of the enumeration.
constexpr std::array<std::string_view, 7> kCodigosRegTribISSQN = {"0", "1", "2", "3",
                                                                  "4", "5", "6"};
constexpr std::array<TRegTribISSQN, 7> kValoresRegTribISSQN = {
    TRegTribISSQN::RTISSNenhum,      TRegTribISSQN::RTISSMicroempresaMunicipal,
    TRegTribISSQN::RTISSEstimativa,  TRegTribISSQN::RTISSSociedadeProfissionais,
    TRegTribISSQN::RTISSCooperativa, TRegTribISSQN::RTISSMEI,
    TRegTribISSQN::RTISSMEEPP};

// Rows follow the ordinals of TCodigoMP, not its codes: mpPagamentoInstantaneo has code "17" but
// ordinal 11, the row of "Pagamento Instantâneo (PIX)".
constexpr std::array<std::string_view, TamanhoEnum<TCodigoMP>()> kDescricoesMP = {
    "Dinheiro",
    "Cheque",
    "Cartão de Crédito",
    "Cartão de Débito",
    "Crédito Loja",
    "Vale Alimentação",
    "Vale Refeição",
    "Vale Presente",
    "Vale Combustível",
    "Boleto Bancário",
    "Depósito Bancário",
    "Pagamento Instantâneo (PIX)",
    "Transferência Bancária",
    "Programa de Fidelidade",
    "Sem Pagamento",
    "Outros",
};

// Indexed by ordinal, which keeps events with one code apart: "110112" is "Encerramento" at
// ordinal 7 and "CancelamentoPorSubstituicao" at ordinal 53. As that text shows, a row is not
// always the enumerator's name without its prefix.
constexpr std::array<std::string_view, TamanhoEnum<TFdkTipoEvento>()> kDescricoesEvento = {
    "NaoMapeado",
    "CCe",
    "Cancelamento",
    "ManifDestConfirmacao",
    "ManifDestCiencia",
    "ManifDestDesconhecimento",
    "ManifDestOperNaoRealizada",
    "Encerramento",
    "EPEC",
    "InclusaoCondutor",
    "MultiModal",
    "RegistroPassagem",
    "RegistroPassagemBRId",
    "EPECNFe",
    "RegistroCTe",
    "RegistroPassagemNFeCancelado",
    "RegistroPassagemNFeRFID",
    "CTeCancelado",
    "MDFeCancelado",
    "VistoriaSuframa",
    "PedProrrog1",
    "PedProrrog2",
    "CanPedProrrog1",
    "CanPedProrrog2",
    "EventoFiscoPP1",
    "EventoFiscoPP2",
    "EventoFiscoCPP1",
    "EventoFiscoCPP2",
    "RegistroPassagemNFe",
    "ConfInternalizacao",
    "CTeAutorizado",
    "MDFeAutorizado",
    "PrestDesacordo",
    "GTV",
    "MDFeAutorizado2",
    "NaoEmbarque",
    "MDFeCancelado2",
    "MDFeAutorizadoComCTe",
    "RegPasNfeProMDFe",
    "RegPasNfeProMDFeCte",
    "RegPasAutMDFeComCte",
    "CancelamentoMDFeAutComCTe",
    "AverbacaoExportacao",
    "AutCteComplementar",
    "CancCteComplementar",
    "CTeSubstituicao",
    "CTeAnulacao",
    "LiberacaoEPEC",
    "LiberacaoPrazoCanc",
    "AutorizadoRedespacho",
    "AutorizadoRedespIntermed",
    "AutorizadoSubcontratacao",
    "AutorizadoServMultimodal",
    "CancelamentoPorSubstituicao",
    "AlteracaoPoltrona",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "ExcessoBagagem",
    "EncerramentoFisco",
    "ComprEntregaNFe",
    "CancComprEntregaNFe",
    "AtorInteressadoNFe",
    "ComprEntregaCTe",
    "CancComprEntregaCTe",
    "",
    "",
    "CancPrestDesacordo",
    "InsucessoEntregaCTe",
    "CancInsucessoEntregaCTe",
    "",
    "",
    "ConcFinanceira",
    "CancConcFinanceira",
    "RegistroPassagemMDFe",
    "CancGenerico",
    "PagIntegLibCredPresAdq",
    "ImporALCZFM",
    "PerecPerdaRouboFurtoTranspContratFornec",
    "FornecNaoRealizPagAntec",
    "SolicApropCredPres",
    "DestItemConsPessoal",
    "PerecPerdaRouboFurtoTranspContratAqu",
    "AceiteDebitoApuracaoNotaCredito",
    "ImobilizacaoItem",
    "SolicApropCredCombustivel",
    "SolicApropCredBensServicos",
    "ManifPedTransfCredIBSSucessao",
    "ManifPedTransfCredCBSSucessao",
    "AtualizacaoDataPrevisaoEntrega",
};

// Index i must name the TSchemaDFe value with ordinal i, because StrToSchemaDFe casts the index.
// The size is typed by hand and has to follow the enumeration.
constexpr std::array<std::string_view, 16> kNomesSchemaDFe = {
    "schresNFe",  "schresEvento",     "schprocNFe",        "schprocEventoNFe",
    "schresCTe",  "schprocCTe",       "schprocCTeOS",      "schprocEventoCTe",
    "schresMDFe", "schprocMDFe",      "schprocEventoMDFe", "schresBPe",
    "schprocBPe", "schprocEventoBPe", "schprocGTVe",       "schprocCTeSimp",
};

// The list is a local static so that it exists at first use: registrations can run during static
// initialisation, whose order between source files is not fixed, and a namespace-level vector
// might not be constructed yet.
std::vector<TStrToTpEventoDFe>& Registro() {
    static std::vector<TStrToTpEventoDFe> lista;
    return lista;
}

// The CT-e family has no other code here, so its reader registers itself.
[[maybe_unused]] const bool kCTeRegistrado =
    (RegisterStrToTpEventoDFe(StrToTpEventoCTe, "CTe"), true);

}  // namespace

namespace fisConversao {
std::string TpImpToStr(TFdkTipoImpressao valor) {
    return ParaTexto(valor);
}
std::string procEmiToStr(TFdkProcessoEmissao valor) {
    return ParaTexto(valor);
}
std::string tpNFToStr(TTipoNFe valor) {
    return ParaTexto(valor);
}
std::string TIndicadorExToStr(TIndicadorEx valor) {
    return ParaTexto(valor);
}
std::string tpIntegraToStr(TtpIntegra valor) {
    return ParaTexto(valor);
}
std::string indIEDestToStr(TindIEDest valor) {
    return ParaTexto(valor);
}
std::string indIncentivoToStr(TindIncentivo valor) {
    return ParaTexto(valor);
}
std::string RegTribISSQNToStr(TRegTribISSQN valor) {
    return EnumeradoToStr<TRegTribISSQN>(valor, kCodigosRegTribISSQN, kValoresRegTribISSQN);
}
std::string OrigToStr(TOrigemMercadoria valor) {
    return ParaTexto(valor);
}
std::string CSTICMSToStr(TCSTIcms valor) {
    // Both spans are cut to the same 25 rows to keep codes and values paired; cst01 has ordinal 25
    // and is the first one outside. The codes are the shared ones, so cstPart10 gives "10", not
    // "10part".
    return EnumeradoToStr<TCSTIcms>(valor,
                                    std::span(CodigosEnum<TCSTIcms>::tabela).first(kLinhasICMS),
                                    std::span(kValores<TCSTIcms>).first(kLinhasICMS));
}
std::string CSOSNIcmsToStr(TCSOSNIcms valor) {
    return ParaTexto(valor);
}
std::string CSTPISToStr(TCSTPis valor) {
    return ParaTexto(valor);
}
std::string CSTCOFINSToStr(TCSTCofins valor) {
    return ParaTexto(valor);
}
}  // namespace fisConversao

TFdkTipoImpressao StrToTpImp(bool& ok, const std::string& texto) {
    return DeTexto<TFdkTipoImpressao>(ok, texto);
}
std::string TpEmisToStr(TFdkTipoEmissao valor) {
    return ParaTexto(valor);
}
TFdkTipoEmissao StrToTpEmis(bool& ok, const std::string& texto) {
    return DeTexto<TFdkTipoEmissao>(ok, texto);
}
std::string TpAmbToStr(TFdkTipoAmbiente valor) {
    return ParaTexto(valor);
}
TFdkTipoAmbiente StrToTpAmb(bool& ok, const std::string& texto) {
    return DeTexto<TFdkTipoAmbiente>(ok, texto);
}
TFdkProcessoEmissao StrToprocEmi(bool& ok, const std::string& texto) {
    return DeTexto<TFdkProcessoEmissao>(ok, texto);
}
TTipoNFe StrToTpNF(bool& ok, const std::string& texto) {
    return DeTexto<TTipoNFe>(ok, texto);
}
std::string TIndicadorToStr(TIndicador valor) {
    return ParaTexto(valor);
}
TIndicador StrToTIndicador(bool& ok, const std::string& texto) {
    return DeTexto<TIndicador>(ok, texto);
}
TIndicadorEx StrToTIndicadorEx(bool& ok, const std::string& texto) {
    return DeTexto<TIndicadorEx>(ok, texto);
}
TtpIntegra StrTotpIntegra(bool& ok, const std::string& texto) {
    return DeTexto<TtpIntegra>(ok, texto);
}
TindIEDest StrToindIEDest(bool& ok, const std::string& texto) {
    return DeTexto<TindIEDest>(ok, texto);
}
TindIncentivo StrToindIncentivo(bool& ok, const std::string& texto) {
    return DeTexto<TindIncentivo>(ok, texto);
}
std::string RegTribToStr(TRegTrib valor) {
    return EnumeradoToStr<TRegTrib>(valor, kCodigosRegTrib, kValoresRegTrib);
}
TRegTrib StrToRegTrib(bool& ok, const std::string& texto) {
    return StrToEnumerado<TRegTrib>(ok, texto, kCodigosRegTrib, kValoresRegTrib);
}
TRegTribISSQN StrToRegTribISSQN(bool& ok, const std::string& texto) {
    return StrToEnumerado<TRegTribISSQN>(ok, texto, kCodigosRegTribISSQN, kValoresRegTribISSQN);
}
std::string indRatISSQNToStr(TindRatISSQN valor) {
    return ParaTexto(valor);
}
TindRatISSQN StrToindRatISSQN(bool& ok, const std::string& texto) {
    return DeTexto<TindRatISSQN>(ok, texto);
}
std::string indRegraToStr(TindRegra valor) {
    return ParaTexto(valor);
}
TindRegra StrToindRegra(bool& ok, const std::string& texto) {
    return DeTexto<TindRegra>(ok, texto);
}
TOrigemMercadoria StrToOrig(bool& ok, const std::string& texto) {
    return DeTexto<TOrigemMercadoria>(ok, texto);
}
TCSTIcms StrToCSTICMS(bool& ok, const std::string& texto) {
    // Takes the reading texts, not the codes CSTICMSToStr writes: "90" stands for cst90, "90part"
    // for cstPart90 and "91" for cstICMSOutraUF.
    return StrToEnumerado<TCSTIcms>(ok, texto, kCodigosLeituraICMS,
                                    std::span(kValores<TCSTIcms>).first(kLinhasICMS));
}
TCSOSNIcms StrToCSOSNIcms(bool& ok, const std::string& texto) {
    return DeTexto<TCSOSNIcms>(ok, texto);
}
TCSTPis StrToCSTPIS(bool& ok, const std::string& texto) {
    return DeTexto<TCSTPis>(ok, texto);
}
TCSTCofins StrToCSTCOFINS(bool& ok, const std::string& texto) {
    return DeTexto<TCSTCofins>(ok, texto);
}
std::string CodigoMPToStr(TCodigoMP valor) {
    return ParaTexto(valor);
}
TCodigoMP StrToCodigoMP(bool& ok, const std::string& texto) {
    return DeTexto<TCodigoMP>(ok, texto);
}
std::string CodigoMPToDescricao(TCodigoMP valor) {
    return EnumeradoToStr<TCodigoMP>(valor, kDescricoesMP, kValores<TCodigoMP>);
}
std::string TpRodadoToStr(TTipoRodado valor) {
    return ParaTexto(valor);
}
TTipoRodado StrToTpRodado(bool& ok, const std::string& texto) {
    return DeTexto<TTipoRodado>(ok, texto);
}
std::string TpCarroceriaToStr(TTipoCarroceria valor) {
    return ParaTexto(valor);
}
TTipoCarroceria StrToTpCarroceria(bool& ok, const std::string& texto) {
    return DeTexto<TTipoCarroceria>(ok, texto);
}
std::string TpPropToStr(TtpProp valor) {
    return ParaTexto(valor);
}
TtpProp StrToTpProp(bool& ok, const std::string& texto) {
    return DeTexto<TtpProp>(ok, texto);
}
std::string UnidTranspToStr(TUnidTransp valor) {
    return ParaTexto(valor);
}
TUnidTransp StrToUnidTransp(bool& ok, const std::string& texto) {
    return DeTexto<TUnidTransp>(ok, texto);
}
std::string UnidCargaToStr(TUnidCarga valor) {
    return ParaTexto(valor);
}
TUnidCarga StrToUnidCarga(bool& ok, const std::string& texto) {
    return DeTexto<TUnidCarga>(ok, texto);
}
std::string UnidMedToStr(TUnidMed valor) {
    return ParaTexto(valor);
}
TUnidMed StrToUnidMed(bool& ok, const std::string& texto) {
    return DeTexto<TUnidMed>(ok, texto);
}
std::string TpNavegacaoToStr(TTipoNavegacao valor) {
    return ParaTexto(valor);
}
TTipoNavegacao StrToTpNavegacao(bool& ok, const std::string& texto) {
    return DeTexto<TTipoNavegacao>(ok, texto);
}
TSituacaoDFe StrToSituacaoDFe(bool& ok, const std::string& texto) {
    return DeTexto<TSituacaoDFe>(ok, texto);
}
TModal StrToTpModal(bool& ok, const std::string& texto) {
    return DeTexto<TModal>(ok, texto);
}

// Goes by ordinal, so repeated codes do no harm in this direction: teEncerramento and teCancSubst
// both give "110112".
std::string TpEventoToStr(TFdkTipoEvento valor) {
    return CodigoEnum(valor);
}

std::string TpEventoToDescStr(TFdkTipoEvento valor) {
    return EnumeradoToStr<TFdkTipoEvento>(valor, kDescricoesEvento, kValores<TFdkTipoEvento>);
}

// The two tables are parallel: the position of the number is also that of the letters. The first
// one sets the loop bound, so the second must have at least as many rows.
std::string CUFtoUF(int codigo) {
    for (std::size_t i = 0; i < TabelaCodigoUF.size(); ++i)
        if (TabelaCodigoUF[i] == codigo) return std::string(TabelaUF[i]);
    return "";
}

TSchemaDFe StrToSchemaDFe(const std::string& nome) {
    // Keeps what precedes the first underscore, or the whole name when there is none, as find then
    // gives npos: "procNFe_v4.00" becomes "procNFe".
    std::string s = nome.substr(0, nome.find('_'));
    // The table's names carry the prefix, so a bare name gains it: "schprocNFe" matches index 2,
    // which is the value schprocNFe.
    if (s.compare(0, 3, "sch") != 0) s = "sch" + s;
    for (std::size_t i = 0; i < kNomesSchemaDFe.size(); ++i)
        if (platform::MesmoTextoSemCaixa(s, kNomesSchemaDFe[i])) return static_cast<TSchemaDFe>(i);
    throw std::runtime_error("\"" + s + "\" não é um valor TSchemaDFe válido.");
}

// The first reader registered for a name stays and a later one is dropped without notice, which
// keeps the names in the list unique. The list has no lock, so finish registering before threads
// start looking events up.
void RegisterStrToTpEventoDFe(LeitorTipoEvento leitor, const std::string& nomeDFe) {
    const std::string nome = platform::ParaMaiusculas(nomeDFe);
    auto& lista = Registro();
    for (const auto& item : lista)
        if (item.NomeDFe == nome) return;
    lista.push_back({leitor, nome});
}

const std::vector<TStrToTpEventoDFe>& ListaStrToTpEventoDFe() {
    return Registro();
}

// The name passes through the same ParaMaiusculas as at registration, so both keys have one form.
// When no reader matches, the result is teNaoMapeado and ok keeps the value it came in with, so a
// caller that tests it must set it first.
TFdkTipoEvento StrToTpEventoDFe(bool& ok, const std::string& texto, const std::string& nomeDFe) {
    const std::string nome = platform::ParaMaiusculas(nomeDFe);
    TFdkTipoEvento resultado = TFdkTipoEvento::teNaoMapeado;
    for (const auto& item : Registro())
        if (item.NomeDFe == nome && item.StrToTpEventoMethod != nullptr)
            resultado = item.StrToTpEventoMethod(ok, texto);
    return resultado;
}

TFdkTipoEvento StrToTpEventoCTe(bool& ok, const std::string& texto) {
    using E = TFdkTipoEvento;
    // The lists pair by position: "610110" is ninth in one and tePrestDesacordo ninth in the
    // other, so a new event goes at the same place in both. Codes of other families, such as
    // "110112", are not among these rows.
    return StrToEnumerado(
        ok, texto,
        {"-99999", "110110", "110111", "110113", "110160", "110170", "110180", "110181", "610110",
         "310610", "310611", "610111", "110190", "110191", "510630"},
        {E::teNaoMapeado, E::teCCe, E::teCancelamento, E::teEPEC, E::teMultiModal, E::teGTV,
         E::teComprEntrega, E::teCancComprEntrega, E::tePrestDesacordo, E::teMDFeAutorizado2,
         E::teMDFeCancelado2, E::teCancPrestDesacordo, E::teInsucessoEntregaCTe,
         E::teCancInsucessoEntregaCTe, E::teRegistroPassagemMDFe});
}

}  // namespace dfe
