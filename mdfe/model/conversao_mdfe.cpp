/*
 * Turns the MDF-e enumerations into the codes used in the XML and back. Most conversions share a
 * table whose row number is the value's ordinal, so ParaTexto can index it and DeTexto can search
 * it. Event types have a second table that gives the value of each row, since their ordinals need
 * not follow the rows. A value out of range is written as empty text, and a reader reports through
 * ok whether the code was known. The event reader is also registered with the general DF-e code
 * while the program's globals are initialised.
 */
#include "mdfe/model/conversao_mdfe.h"

#include <array>
#include <span>
#include <string_view>

namespace mdfe {

namespace {

using SV = std::string_view;

// A negative value turns into a very large one in the cast, so the single comparison covers both
// ends. With kTpEmitente, ordinal 2 gives "3" and ordinal 3 gives an empty string.
template <typename T, std::size_t N>
std::string ParaTexto(T valor, const std::array<SV, N>& codigos) {
    const auto i = static_cast<std::size_t>(valor);
    return i < N ? std::string(codigos[i]) : std::string();
}

// Rows in value order: row i holds the code of the value with ordinal i.
template <typename T, std::size_t N>
T DeTexto(bool& ok, const std::string& texto, const std::array<SV, N>& codigos) {
    // StrToEnumerado wants two parallel lists, codes and values, so the values 0 to N - 1 are
    // generated here. The list can be local because the result is returned by value.
    std::array<T, N> valores{};
    for (std::size_t i = 0; i < N; ++i) valores[i] = static_cast<T>(i);
    return dfe::StrToEnumerado<T>(ok, texto, std::span<const SV>(codigos),
                                  std::span<const T>(valores));
}

// Rows must follow the order of the enumeration. Too many rows fail to compile, but too few leave
// empty codes at the end without a word. Here codes start at 1, so ordinal 0 is "1".
constexpr std::array<SV, 3> kTpEmitente{"1", "2", "3"};
constexpr std::array<SV, 4> kModal{"1", "2", "3", "4"};
// Unlike the two tables above, codes start at 0 and equal the ordinal.
constexpr std::array<SV, 4> kTransportador{"0", "1", "2", "3"};
constexpr std::array<SV, 2> kRspSeg{"1", "2"};
// Text for people to read, in the same order as kRspSeg. It is used for writing alone; no reader
// takes it back.
constexpr std::array<SV, 2> kRspSegTexto{"EMITENTE", "TOMADOR SERVICO"};
constexpr std::array<SV, 12> kCarga{"01", "02", "03", "04", "05", "06",
                                    "07", "08", "09", "10", "11", "12"};
constexpr std::array<SV, 2> kIndPag{"0", "1"};
// The last row breaks the sequence: ordinal 4 is "99", not "05".
constexpr std::array<SV, 5> kComp{"01", "02", "03", "04", "99"};
// The order is the reverse of what a flag suggests: ordinal 0 writes "1" and ordinal 1 writes
// nothing.
constexpr std::array<SV, 2> kAltoDesemp{"1", ""};
// The empty first row stands for no value given, and it makes ordinal 1 line up with "01".
constexpr std::array<SV, 5> kValePed{"", "01", "02", "03", "04"};
// The codes have gaps (no 03, 05 or 09), so the number cannot be worked out from the ordinal:
// ordinal 4 is "07".
constexpr std::array<SV, 11> kCategComb{"",   "02", "04", "06", "07", "08",
                                        "10", "11", "12", "13", "14"};
// The empty row shifts the codes by one: ordinal 1 writes "0", which is not the same as leaving
// the value out.
constexpr std::array<SV, 4> kAntecip{"", "0", "1", "2"};
constexpr std::array<SV, 2> kVersao{"1.00", "3.00"};

constexpr std::array<SV, 19> kSchemas{"Erro",
                                      "MDFe",
                                      "EventoMDFe",
                                      "consReciMDFe",
                                      "consSitMDFe",
                                      "consStatServMDFe",
                                      "mdfeModalAereo",
                                      "mdfeModalAquaviario",
                                      "mdfeModalFerroviario",
                                      "mdfeModalRodoviario",
                                      "evCancMDFe",
                                      "evEncMDFe",
                                      "evIncCondutorMDFe",
                                      "distDFeInt",
                                      "consMDFeNaoEnc",
                                      "evInclusaoDFeMDFe",
                                      "evPagtoOperMDFe",
                                      "evConfirmaServMDFe",
                                      "evAlteracaoPagtoServMDFe"};

// Indexed by layout, in step with kSchemaDoLayout below. The last two layouts have no service
// name, so both write empty text and cannot be told apart when read back.
constexpr std::array<SV, 10> kServicos{"MDFeRecepcao",
                                       "MDFeRetRecepcao",
                                       "MDFeConsultaProtocolo",
                                       "MDFeStatusServico",
                                       "RecepcaoEvento",
                                       "MDFeConsNaoEnc",
                                       "MDFeDistDFeInt",
                                       "MDFeRecepcaoSinc",
                                       "",
                                       ""};
// A new layout needs its row at the same position here and in kServicos. Rows 0 and 7, the batch
// and the synchronous reception, share the manifest's schema.
constexpr std::array<TSchemaMDFe, 10> kSchemaDoLayout{
    TSchemaMDFe::schMDFe,        TSchemaMDFe::schconsReciMDFe,
    TSchemaMDFe::schconsSitMDFe, TSchemaMDFe::schconsStatServMDFe,
    TSchemaMDFe::schEventoMDFe,  TSchemaMDFe::schconsMDFeNaoEnc,
    TSchemaMDFe::schdistDFeInt,  TSchemaMDFe::schMDFe,
    TSchemaMDFe::schErro,        TSchemaMDFe::schErro};

// Paired by position with kTiposEvento: "110112" is row 2 and so teEncerramento. The rows are not
// in numeric order, so add new ones at the same place in both lists.
constexpr std::array<SV, 10> kCodigosEvento{"-99999", "110111", "110112", "110114", "110115",
                                            "110116", "310112", "510620", "110117", "110118"};
constexpr std::array<TFdkTipoEvento, 10> kTiposEvento{
    TFdkTipoEvento::teNaoMapeado,        TFdkTipoEvento::teCancelamento,
    TFdkTipoEvento::teEncerramento,      TFdkTipoEvento::teInclusaoCondutor,
    TFdkTipoEvento::teInclusaoDFe,       TFdkTipoEvento::tePagamentoOperacao,
    TFdkTipoEvento::teEncerramentoFisco, TFdkTipoEvento::teRegistroPassagemBRId,
    TFdkTipoEvento::teConfirmaServMDFe,  TFdkTipoEvento::teAlteracaoPagtoServMDFe};

}  // namespace

std::string TpEmitenteToStr(TTpEmitenteMDFe v) {
    return ParaTexto(v, kTpEmitente);
}
// The type is named at the call because it cannot be deduced from the arguments; the size comes
// from the table. Check ok before using the result, here and in the other readers.
TTpEmitenteMDFe StrToTpEmitente(bool& ok, const std::string& t) {
    return DeTexto<TTpEmitenteMDFe>(ok, t, kTpEmitente);
}
std::string ModalToStr(TModalMDFe v) {
    return ParaTexto(v, kModal);
}
TModalMDFe StrToModal(bool& ok, const std::string& t) {
    return DeTexto<TModalMDFe>(ok, t, kModal);
}
std::string TTransportadorToStr(TTransportadorMDFe v) {
    return ParaTexto(v, kTransportador);
}
TTransportadorMDFe StrToTTransportador(bool& ok, const std::string& t) {
    return DeTexto<TTransportadorMDFe>(ok, t, kTransportador);
}
std::string RspSeguroMDFeToStr(TRspSegMDFe v) {
    return ParaTexto(v, kRspSeg);
}
TRspSegMDFe StrToRspSeguroMDFe(bool& ok, const std::string& t) {
    return DeTexto<TRspSegMDFe>(ok, t, kRspSeg);
}
std::string RspSeguroMDFeToStrText(TRspSegMDFe v) {
    return ParaTexto(v, kRspSegTexto);
}
std::string TCargaToStr(TCarga v) {
    return ParaTexto(v, kCarga);
}
TCarga StrToTCarga(bool& ok, const std::string& t) {
    return DeTexto<TCarga>(ok, t, kCarga);
}
std::string TIndPagToStr(TIndPag v) {
    return ParaTexto(v, kIndPag);
}
TIndPag StrToTIndPag(bool& ok, const std::string& t) {
    return DeTexto<TIndPag>(ok, t, kIndPag);
}
std::string TCompToStr(TComp v) {
    return ParaTexto(v, kComp);
}
TComp StrToTComp(bool& ok, const std::string& t) {
    return DeTexto<TComp>(ok, t, kComp);
}
// TIndicador gets this table for this field alone, so do not reuse the pair for another indicator
// without checking which codes that one uses.
std::string indAltoDesempToStr(TIndicador v) {
    return ParaTexto(v, kAltoDesemp);
}
TIndicador StrToindAltoDesemp(bool& ok, const std::string& t) {
    return DeTexto<TIndicador>(ok, t, kAltoDesemp);
}
std::string tpValePedToStr(TtpValePed v) {
    return ParaTexto(v, kValePed);
}
TtpValePed StrTotpValePed(bool& ok, const std::string& t) {
    return DeTexto<TtpValePed>(ok, t, kValePed);
}
std::string categCombVeicToStr(TcategCombVeic v) {
    return ParaTexto(v, kCategComb);
}
TcategCombVeic StrTocategCombVeic(bool& ok, const std::string& t) {
    return DeTexto<TcategCombVeic>(ok, t, kCategComb);
}
std::string tpAntecipToStr(TtpAntecip v) {
    return ParaTexto(v, kAntecip);
}
TtpAntecip StrTotpAntecip(bool& ok, const std::string& t) {
    return DeTexto<TtpAntecip>(ok, t, kAntecip);
}

std::string VersaoMDFeToStr(TVersaoMDFe v) {
    return ParaTexto(v, kVersao);
}

// There is no default case, so compilers that check switches can point out a version added to the
// enumeration and not here. A value outside it gives 0.
double VersaoMDFeToDbl(TVersaoMDFe v) {
    switch (v) {
        case TVersaoMDFe::ve100:
            return 1.0;
        case TVersaoMDFe::ve300:
            return 3.0;
    }
    return 0;
}

// Exact comparison works because 1.0 and 3.0 have exact binary forms. Any other number, such as
// 2.0, sets ok to false and still returns ve100, so the result alone does not show the failure.
TVersaoMDFe DblToVersaoMDFe(bool& ok, double numero) {
    ok = true;
    if (numero == 1.0) return TVersaoMDFe::ve100;
    if (numero == 3.0) return TVersaoMDFe::ve300;
    ok = false;
    return TVersaoMDFe::ve100;
}

// The modal is checked but does not change the answer: each of the four uses the version of the
// layout, so ve300 gives "3.00". A modal out of range gives an empty string.
std::string GetVersaoModalMDFe(TVersaoMDFe versao, TModalMDFe modal) {
    if (static_cast<std::size_t>(modal) >= kModal.size()) return {};
    return VersaoMDFeToStr(versao);
}

std::string SchemaMDFeToStr(TSchemaMDFe v) {
    return ParaTexto(v, kSchemas);
}

// Passes both event tables itself, because DeTexto would take the row number as the value.
TFdkTipoEvento StrToTpEventoMDFe(bool& ok, const std::string& texto) {
    return dfe::StrToEnumerado<TFdkTipoEvento>(ok, texto, std::span<const SV>(kCodigosEvento),
                                               std::span<const TFdkTipoEvento>(kTiposEvento));
}

namespace pmdfeConversaoMDFe {
std::string LayOutToServico(TLayOutMDFe v) {
    return ParaTexto(v, kServicos);
}
TLayOutMDFe ServicoToLayOut(bool& ok, const std::string& t) {
    return DeTexto<TLayOutMDFe>(ok, t, kServicos);
}
// A layout out of range gets schErro, the same answer as the last two rows, so callers have one
// value to test for.
TSchemaMDFe LayOutToSchema(TLayOutMDFe v) {
    const auto i = static_cast<std::size_t>(v);
    return i < kSchemaDoLayout.size() ? kSchemaDoLayout[i] : TSchemaMDFe::schErro;
}
}  // namespace pmdfeConversaoMDFe

namespace detalhe {
// Returns true so that a constant can be initialised with the call, which makes it run without
// anyone calling it. The tables it relies on are constexpr and therefore ready that early.
bool RegistraStrToTpEventoMDFe() {
    dfe::RegisterStrToTpEventoDFe(StrToTpEventoMDFe, "MDFe");
    return true;
}
}  // namespace detalhe

namespace {
// Any program that links the MDF-e tables reads MDF-e event codes.
[[maybe_unused]] const bool kMDFeRegistrado = detalhe::RegistraStrToTpEventoMDFe();
}  // namespace

}  // namespace mdfe
