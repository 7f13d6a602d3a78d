/*
 * Turns coded fields of the NF-e and NFC-e model into the codes the XML carries, and back. Each
 * public pair is a thin call into one constant table, so a change of code is made in the table,
 * not in the function. Most fields go through Tabela, which reports an unknown text by a flag and
 * falls back to its first row. A smaller group indexes a plain array of codes and throws on an
 * unknown text. The tables are compile-time constants, and the functions keep no state, so calls
 * may come in any order.
 */
#include "nfe/model/conversao_nfe.h"

#include <array>
#include <span>
#include <string_view>

namespace nfe {

namespace {

// Two parallel rows, codes and values, read by the generic lookups of the
// older converters (the last match wins, letter case ignored).
template <typename T, std::size_t N>
struct Tabela {
    // Row i of this array belongs to row i of valores. The views do not own their text; here they
    // point at string literals, which live as long as the program.
    std::array<std::string_view, N> codigos;
    // The row order carries meaning twice: row 0 is the fallback for an unknown text, and when a
    // value stands in two rows the later one decides how it is written.
    std::array<T, N> valores;

    // Searches valores for the value and returns the code of the same row. A value with no row
    // gives an empty text, so a caller cannot tell it from a value whose code is empty.
    std::string ParaTexto(T valor) const {
        return dfe::EnumeradoToStr<T>(valor, std::span<const std::string_view>(codigos),
                                      std::span<const T>(valores));
    }
    // The reverse search, from codigos to valores. The returned value means something only when ok
    // is true: on false it is just row 0, for example dbiMargemValorAgregado for an unknown text
    // in tModBC.
    T DeTexto(bool& ok, const std::string& texto) const {
        return dfe::StrToEnumerado<T>(ok, texto, std::span<const std::string_view>(codigos),
                                      std::span<const T>(valores));
    }
};

// A table whose values are the enumeration in order (0, 1, 2, ...).
template <typename T, std::size_t N>
constexpr Tabela<T, N> EmOrdem(const std::array<std::string_view, N>& codigos) {
    // The code list must follow the declaration order of the enumeration, since no code names its
    // value. Inserting an enumerator in the middle shifts the later codes onto the wrong values
    // without a compile error.
    Tabela<T, N> t{codigos, {}};
    // The position becomes the value: in tCSTIPI "99" is at position 3, so it is paired with
    // ipi99, the fourth enumerator, although "01" follows it.
    for (std::size_t i = 0; i < N; ++i) t.valores[i] = static_cast<T>(i);
    return t;
}

// The same with one more row: the empty code for the absent value 255.
template <typename T, std::size_t N>
constexpr Tabela<T, N + 1> EmOrdemComAusente(const std::array<std::string_view, N>& codigos) {
    // One row more than the list given: the 28 card codes of tBandeiraCartao make a table of 29
    // rows.
    Tabela<T, N + 1> t{};
    for (std::size_t i = 0; i < N; ++i) {
        t.codigos[i] = codigos[i];
        t.valores[i] = static_cast<T>(i);
    }
    // The absent row goes last so that row 0 stays a real code. An empty text therefore reads as
    // 255 with ok true, while an unknown text reads as the first value with ok false.
    t.codigos[N] = "";
    t.valores[N] = EnumAusente<T>;
    return t;
}

// Codes indexed by the value; the text must match exactly or it raises.
template <typename T, std::size_t N>
std::string ArrayParaTexto(const std::array<std::string_view, N>& codigos, T valor) {
    // The value itself is the index, so no search is needed. The bound check covers values past
    // the list, such as 255, which give an empty text instead of a read outside the array.
    const auto i = static_cast<std::size_t>(valor);
    return i < N ? std::string(codigos[i]) : std::string();
}

// Scans from the front and returns the position of the equal code as the value. Case, blanks and
// leading zeros count: for TtpNFDebito "01" gives value 1, but "1" throws. nomeTipo serves only to
// name the type in the message.
template <typename T, std::size_t N>
T ArrayDeTextoOuErro(const std::array<std::string_view, N>& codigos, const std::string& texto,
                     const char* nomeTipo) {
    for (std::size_t i = 0; i < N; ++i)
        if (codigos[i] == texto) return static_cast<T>(i);
    // Reached only when no code is equal. An empty text gets here too, unless the list holds an
    // empty code.
    throw EFdkException(std::string("Valor string inválido para ") + nomeTipo + ": " + texto);
}

using SV = std::string_view;

// Item and tax codes.
constexpr std::array<SV, 4> kIndPag{"0", "1", "2", ""};
// Built from the same array that the EX pair indexes, so both pairs write the same codes. The
// empty code at position 3 is ipNenhum.
constexpr auto tIndPag = EmOrdem<TfisIndicadorPagamento>(kIndPag);
constexpr auto tModBC =
    EmOrdem<TfisDeterminacaoBaseIcms>(std::array<SV, 5>{"0", "1", "2", "3", ""});
// No enumerator stands for "not given" here, so the table adds the 255 row; tModBC needs none
// because dbiNenhum already holds the empty code.
constexpr auto tModBCST = EmOrdemComAusente<TfisDeterminacaoBaseIcmsST>(
    std::array<SV, 7>{"0", "1", "2", "3", "4", "5", "6"});
// Codes and values part ways at the end: "12" is position 11, "16" is 12 and "90" is 13, which is
// mdiSolicitadoFisco.
constexpr auto tMotDesICMS = EmOrdemComAusente<TfisMotivoDesoneracaoICMS>(
    std::array<SV, 14>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "16", "90"});
constexpr auto tCSTIPI = EmOrdem<TfisCstIpi>(std::array<SV, 14>{
    "00", "49", "50", "99", "01", "02", "03", "04", "05", "51", "52", "53", "54", "55"});
// "0" first, so an unknown code falls back to itNaoSomaTotalNFe.
constexpr Tabela<TfisIndicadorTotal, 2> tIndTot{
    {"0", "1"}, {TfisIndicadorTotal::itNaoSomaTotalNFe, TfisIndicadorTotal::itSomaTotalNFe}};
// The empty code is first, so an unknown text falls back to ISSQNcSitTribVazio rather than to a
// real tax situation.
constexpr auto tISSQNcSitTrib =
    EmOrdem<TfisISSQNcSitTrib>(std::array<SV, 5>{"", "N", "R", "S", "I"});
constexpr auto tIndISS = EmOrdem<TfisindISS>(std::array<SV, 7>{"1", "2", "3", "4", "5", "6", "7"});
// The empty code shifts the numbers by one: "0" is value 1 and "1" is value 2. Casting the digit
// straight to the enumeration would give the wrong value.
constexpr auto tIndSomaPISST = EmOrdem<TIndSomaPISST>(std::array<SV, 3>{"", "0", "1"});
constexpr auto tIndSomaCOFINSST = EmOrdem<TIndSomaCOFINSST>(std::array<SV, 3>{"", "0", "1"});
constexpr auto tIndEscala = EmOrdem<TfisIndEscala>(std::array<SV, 3>{"S", "N", ""});
constexpr auto tTipoViaTransp = EmOrdem<TfisTipoViaTransp>(
    std::array<SV, 13>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"});
constexpr auto tTipoIntermedio = EmOrdem<TfisTipoIntermedio>(std::array<SV, 3>{"1", "2", "3"});
// toOutros is the last enumerator but is written "0", so its code stays at the end of the list.
constexpr auto tTpOP = EmOrdem<TfisTipoOperacao>(std::array<SV, 4>{"1", "2", "3", "0"});
constexpr auto tCondVeic = EmOrdem<TfisCondicaoVeiculo>(std::array<SV, 3>{"1", "2", "3"});
constexpr auto tTpArma = EmOrdem<TfisTipoArma>(std::array<SV, 2>{"0", "1"});
constexpr auto tIndImport = EmOrdem<TindImport>(std::array<SV, 2>{"0", "1"});
constexpr auto tMotRedAdRem = EmOrdem<TmotRedAdRem>(std::array<SV, 2>{"1", "9"});

// Document, party, payment and transport codes.
constexpr auto tFinNFe =
    EmOrdem<TfisFinalidadeNFe>(std::array<SV, 6>{"1", "2", "3", "4", "5", "6"});
constexpr auto tDestinoOperacao = EmOrdem<TfisDestinoOperacao>(std::array<SV, 3>{"1", "2", "3"});
constexpr auto tConsumidorFinal = EmOrdem<TfisConsumidorFinal>(std::array<SV, 2>{"0", "1"});
constexpr auto tPresencaComprador =
    EmOrdem<TfisPresencaComprador>(std::array<SV, 7>{"0", "1", "2", "3", "4", "5", "9"});
constexpr auto tIndIntermed = EmOrdem<TindIntermed>(std::array<SV, 3>{"", "0", "1"});
// The empty code first, for crtRegimeNormal: it reads as the regular regime
// and is its fallback, while the value is written "3".
constexpr Tabela<TfisCRT, 5> tCRT{
    {"", "1", "2", "3", "4"},
    {TfisCRT::crtRegimeNormal, TfisCRT::crtSimplesNacional, TfisCRT::crtSimplesExcessoReceita,
     TfisCRT::crtRegimeNormal, TfisCRT::crtMEI}};
// Letter case is ignored on reading, so "2b" also gives ECFModRef2B; writing gives "2B".
constexpr auto tECFModRef = EmOrdem<TfisECFModRef>(std::array<SV, 4>{"", "2B", "2C", "2D"});
constexpr auto tIndProc =
    EmOrdem<TfisIndicadorProcesso>(std::array<SV, 6>{"0", "1", "2", "3", "4", "9"});
constexpr auto tTpAto = EmOrdem<TtpAto>(std::array<SV, 6>{"", "08", "10", "12", "14", "15"});
constexpr auto tAutorizacao = EmOrdem<TAutorizacao>(std::array<SV, 3>{"0", "1", ""});
// "9" stands before "8" on purpose: taOutros is value 5 and taEmpresaSucessora is value 6. Sorting
// the codes would swap the two.
constexpr auto tTipoAutor =
    EmOrdem<TfisTipoAutor>(std::array<SV, 7>{"1", "2", "3", "5", "6", "9", "8"});
constexpr auto tIndOperacao = EmOrdem<TfisIndOperacao>(std::array<SV, 3>{"1", "2", "3"});
constexpr auto tTpMotivo = EmOrdem<TtpMotivo>(std::array<SV, 4>{"1", "2", "3", "4"});
constexpr auto tModFrete =
    EmOrdem<TfisModalidadeFrete>(std::array<SV, 6>{"0", "1", "2", "3", "4", "9"});
// The last four codes follow the enumeration, not numeric order: "20", "21", "22" and "91" are
// positions 18 to 21, after fpOutro, which is "99" at 17.
constexpr auto tFormaPagamento = EmOrdem<TfisFormaPagamento>(
    std::array<SV, 22>{"01", "02", "03", "04", "05", "10", "11", "12", "13", "14", "15",
                       "16", "17", "18", "19", "90", "98", "99", "20", "21", "22", "91"});
constexpr auto tBandeiraCartao = EmOrdemComAusente<TfisBandeiraCartao>(std::array<SV, 28>{
    "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13", "14",
    "15", "16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "99"});

// These lists are read by exact comparison. Their empty first entry is value 0, the "none"
// enumerator, so an empty text is accepted and does not throw.
constexpr std::array<SV, 8> kTpGuia{"", "1", "2", "3", "4", "5", "6", "7"};
constexpr std::array<SV, 9> kTpNFDebito{"", "01", "02", "03", "04", "05", "06", "07", "08"};
constexpr std::array<SV, 6> kTpNFCredito{"", "01", "02", "03", "04", "05"};
// Here the code is one less than the value: "0" is tcpSemCredito, value 1, and "4" is
// tcpBensInformaticaOutros, value 5. In kTpGuia, by contrast, code and value are the same number.
constexpr std::array<SV, 6> kTpCredPresIBSZFM{"", "0", "1", "2", "3", "4"};

}  // namespace

std::string IndpagToStr(TfisIndicadorPagamento valor) {
    return tIndPag.ParaTexto(valor);
}
// An unknown text such as "7" comes back as ipVista with ok false, so check ok before storing the
// result.
TfisIndicadorPagamento StrToIndpag(bool& ok, const std::string& texto) {
    return tIndPag.DeTexto(ok, texto);
}
std::string IndpagToStrEX(TfisIndicadorPagamento valor) {
    return ArrayParaTexto(kIndPag, valor);
}
// Has no ok flag: the same unknown "7" that StrToIndpag reports by ok throws EFdkException here.
TfisIndicadorPagamento StrToIndpagEX(const std::string& texto) {
    return ArrayDeTextoOuErro<TfisIndicadorPagamento>(kIndPag, texto, "TfisIndicadorPagamento");
}

std::string modBCToStr(TfisDeterminacaoBaseIcms valor) {
    return tModBC.ParaTexto(valor);
}
TfisDeterminacaoBaseIcms StrTomodBC(bool& ok, const std::string& texto) {
    return tModBC.DeTexto(ok, texto);
}
std::string modBCSTToStr(TfisDeterminacaoBaseIcmsST valor) {
    return tModBCST.ParaTexto(valor);
}
TfisDeterminacaoBaseIcmsST StrTomodBCST(bool& ok, const std::string& texto) {
    return tModBCST.DeTexto(ok, texto);
}
std::string motDesICMSToStr(TfisMotivoDesoneracaoICMS valor) {
    return tMotDesICMS.ParaTexto(valor);
}
TfisMotivoDesoneracaoICMS StrTomotDesICMS(bool& ok, const std::string& texto) {
    return tMotDesICMS.DeTexto(ok, texto);
}
std::string CSTIPIToStr(TfisCstIpi valor) {
    return tCSTIPI.ParaTexto(valor);
}
TfisCstIpi StrToCSTIPI(bool& ok, const std::string& texto) {
    return tCSTIPI.DeTexto(ok, texto);
}
std::string indProcToStr(TfisIndicadorProcesso valor) {
    return tIndProc.ParaTexto(valor);
}
TfisIndicadorProcesso StrToindProc(bool& ok, const std::string& texto) {
    return tIndProc.DeTexto(ok, texto);
}
// crtRegimeNormal stands in rows 0 and 3, and the later row wins, so it is written "3". With the
// empty row moved to the end it would be written as an empty text.
std::string CRTToStr(TfisCRT valor) {
    return tCRT.ParaTexto(valor);
}
// An empty text matches row 0 and gives crtRegimeNormal with ok true; an unknown one, such as "7",
// gives the same value with ok false. Only the flag tells them apart.
TfisCRT StrToCRT(bool& ok, const std::string& texto) {
    return tCRT.DeTexto(ok, texto);
}
std::string indTotToStr(TfisIndicadorTotal valor) {
    return tIndTot.ParaTexto(valor);
}
// Values run against the codes: "1" gives itSomaTotalNFe, whose number is 0, and "0" gives
// itNaoSomaTotalNFe, whose number is 1.
TfisIndicadorTotal StrToindTot(bool& ok, const std::string& texto) {
    return tIndTot.DeTexto(ok, texto);
}
std::string ECFModRefToStr(TfisECFModRef valor) {
    return tECFModRef.ParaTexto(valor);
}
TfisECFModRef StrToECFModRef(bool& ok, const std::string& texto) {
    return tECFModRef.DeTexto(ok, texto);
}
std::string ISSQNcSitTribToStr(TfisISSQNcSitTrib valor) {
    return tISSQNcSitTrib.ParaTexto(valor);
}
TfisISSQNcSitTrib StrToISSQNcSitTrib(bool& ok, const std::string& texto) {
    return tISSQNcSitTrib.DeTexto(ok, texto);
}
std::string DestinoOperacaoToStr(TfisDestinoOperacao valor) {
    return tDestinoOperacao.ParaTexto(valor);
}
TfisDestinoOperacao StrToDestinoOperacao(bool& ok, const std::string& texto) {
    return tDestinoOperacao.DeTexto(ok, texto);
}
std::string ConsumidorFinalToStr(TfisConsumidorFinal valor) {
    return tConsumidorFinal.ParaTexto(valor);
}
TfisConsumidorFinal StrToConsumidorFinal(bool& ok, const std::string& texto) {
    return tConsumidorFinal.DeTexto(ok, texto);
}
std::string PresencaCompradorToStr(TfisPresencaComprador valor) {
    return tPresencaComprador.ParaTexto(valor);
}
TfisPresencaComprador StrToPresencaComprador(bool& ok, const std::string& texto) {
    return tPresencaComprador.DeTexto(ok, texto);
}
std::string FormaPagamentoToStr(TfisFormaPagamento valor) {
    return tFormaPagamento.ParaTexto(valor);
}
TfisFormaPagamento StrToFormaPagamento(bool& ok, const std::string& texto) {
    return tFormaPagamento.DeTexto(ok, texto);
}
std::string BandeiraCartaoToStr(TfisBandeiraCartao valor) {
    return tBandeiraCartao.ParaTexto(valor);
}
// An empty text gives 255, which is no named enumerator, so a switch over the result needs a
// default branch.
TfisBandeiraCartao StrToBandeiraCartao(bool& ok, const std::string& texto) {
    return tBandeiraCartao.DeTexto(ok, texto);
}
std::string TipoViaTranspToStr(TfisTipoViaTransp valor) {
    return tTipoViaTransp.ParaTexto(valor);
}
TfisTipoViaTransp StrToTipoViaTransp(bool& ok, const std::string& texto) {
    return tTipoViaTransp.DeTexto(ok, texto);
}
std::string TipoIntermedioToStr(TfisTipoIntermedio valor) {
    return tTipoIntermedio.ParaTexto(valor);
}
TfisTipoIntermedio StrToTipoIntermedio(bool& ok, const std::string& texto) {
    return tTipoIntermedio.DeTexto(ok, texto);
}
std::string indISSToStr(TfisindISS valor) {
    return tIndISS.ParaTexto(valor);
}
TfisindISS StrToindISS(bool& ok, const std::string& texto) {
    return tIndISS.DeTexto(ok, texto);
}
std::string TipoAutorToStr(TfisTipoAutor valor) {
    return tTipoAutor.ParaTexto(valor);
}
TfisTipoAutor StrToTipoAutor(bool& ok, const std::string& texto) {
    return tTipoAutor.DeTexto(ok, texto);
}
std::string IndOperacaoToStr(TfisIndOperacao valor) {
    return tIndOperacao.ParaTexto(valor);
}
TfisIndOperacao StrToIndOperacao(bool& ok, const std::string& texto) {
    return tIndOperacao.DeTexto(ok, texto);
}
std::string indSomaPISSTToStr(TIndSomaPISST valor) {
    return tIndSomaPISST.ParaTexto(valor);
}
TIndSomaPISST StrToindSomaPISST(bool& ok, const std::string& texto) {
    return tIndSomaPISST.DeTexto(ok, texto);
}
std::string indSomaCOFINSSTToStr(TIndSomaCOFINSST valor) {
    return tIndSomaCOFINSST.ParaTexto(valor);
}
TIndSomaCOFINSST StrToindSomaCOFINSST(bool& ok, const std::string& texto) {
    return tIndSomaCOFINSST.DeTexto(ok, texto);
}
std::string FinNFeToStr(TfisFinalidadeNFe valor) {
    return tFinNFe.ParaTexto(valor);
}
TfisFinalidadeNFe StrToFinNFe(bool& ok, const std::string& texto) {
    return tFinNFe.DeTexto(ok, texto);
}
std::string tpOPToStr(TfisTipoOperacao valor) {
    return tTpOP.ParaTexto(valor);
}
TfisTipoOperacao StrTotpOP(bool& ok, const std::string& texto) {
    return tTpOP.DeTexto(ok, texto);
}
std::string condVeicToStr(TfisCondicaoVeiculo valor) {
    return tCondVeic.ParaTexto(valor);
}
TfisCondicaoVeiculo StrTocondVeic(bool& ok, const std::string& texto) {
    return tCondVeic.DeTexto(ok, texto);
}
std::string tpArmaToStr(TfisTipoArma valor) {
    return tTpArma.ParaTexto(valor);
}
// The table has no empty code, so an empty text gives taUsoPermitido with ok false. A value of 255
// is written as an empty text but does not read back as 255.
TfisTipoArma StrTotpArma(bool& ok, const std::string& texto) {
    return tTpArma.DeTexto(ok, texto);
}
std::string IndEscalaToStr(TfisIndEscala valor) {
    return tIndEscala.ParaTexto(valor);
}
TfisIndEscala StrToIndEscala(bool& ok, const std::string& texto) {
    return tIndEscala.DeTexto(ok, texto);
}
std::string modFreteToStr(TfisModalidadeFrete valor) {
    return tModFrete.ParaTexto(valor);
}
TfisModalidadeFrete StrTomodFrete(bool& ok, const std::string& texto) {
    return tModFrete.DeTexto(ok, texto);
}
std::string AutorizacaoToStr(TAutorizacao valor) {
    return tAutorizacao.ParaTexto(valor);
}
// An empty text is a valid answer, taNaoInformar with ok true, and differs from an unknown text,
// which gives taNaoPermite with ok false.
TAutorizacao StrToAutorizacao(bool& ok, const std::string& texto) {
    return tAutorizacao.DeTexto(ok, texto);
}
std::string IndIntermedToStr(TindIntermed valor) {
    return tIndIntermed.ParaTexto(valor);
}
TindIntermed StrToIndIntermed(bool& ok, const std::string& texto) {
    return tIndIntermed.DeTexto(ok, texto);
}
std::string tpAtoToStr(TtpAto valor) {
    return tTpAto.ParaTexto(valor);
}
// Codes are compared as text, so the leading zero matters: "08" gives taTermoAcordo, while "8"
// matches no row.
TtpAto StrTotpAto(bool& ok, const std::string& texto) {
    return tTpAto.DeTexto(ok, texto);
}
std::string indImportToStr(TindImport valor) {
    return tIndImport.ParaTexto(valor);
}
TindImport StrToindImport(bool& ok, const std::string& texto) {
    return tIndImport.DeTexto(ok, texto);
}
std::string motRedAdRemToStr(TmotRedAdRem valor) {
    return tMotRedAdRem.ParaTexto(valor);
}
TmotRedAdRem StrTomotRedAdRem(bool& ok, const std::string& texto) {
    return tMotRedAdRem.DeTexto(ok, texto);
}
std::string tpMotivoToStr(TtpMotivo valor) {
    return tTpMotivo.ParaTexto(valor);
}
TtpMotivo StrTotpMotivo(bool& ok, const std::string& texto) {
    return tTpMotivo.DeTexto(ok, texto);
}

std::string TtpGuiaToStr(TtpGuia valor) {
    return ArrayParaTexto(kTpGuia, valor);
}
// The type name is passed as text because it goes into the message: "9" throws "Valor string
// inválido para TtpGuia: 9".
TtpGuia StrToTtpGuia(const std::string& texto) {
    return ArrayDeTextoOuErro<TtpGuia>(kTpGuia, texto, "TtpGuia");
}
std::string tpNFDebitoToStr(TtpNFDebito valor) {
    return ArrayParaTexto(kTpNFDebito, valor);
}
TtpNFDebito StrTotpNFDebito(const std::string& texto) {
    return ArrayDeTextoOuErro<TtpNFDebito>(kTpNFDebito, texto, "TtpNFDebito");
}
std::string tpNFCreditoToStr(TtpNFCredito valor) {
    return ArrayParaTexto(kTpNFCredito, valor);
}
TtpNFCredito StrTotpNFCredito(const std::string& texto) {
    return ArrayDeTextoOuErro<TtpNFCredito>(kTpNFCredito, texto, "TtpNFCredito");
}
std::string TpCredPresIBSZFMToStr(TTpCredPresIBSZFM valor) {
    return ArrayParaTexto(kTpCredPresIBSZFM, valor);
}
// Callers that read outside input must be ready for the exception: "5" throws, although 5 is a
// valid number of the enumeration, because its code is "4".
TTpCredPresIBSZFM StrToTpCredPresIBSZFM(const std::string& texto) {
    return ArrayDeTextoOuErro<TTpCredPresIBSZFM>(kTpCredPresIBSZFM, texto, "TTpCredPresIBSZFM");
}

}  // namespace nfe
