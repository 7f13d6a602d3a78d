#pragma once
// The MDF-e code tables: the enumerations only this family uses and their
// converters to and from the codes of the MDF-e XML, the layout versions, the
// service layouts with their service-table keys and schemas, and the reader
// of MDF-e event codes (registered under "MDFe" with the shared registry).
//
// Value to text gives the code at the value's row (empty for a value outside
// the table). Text to value ignores letter case, the last matching row wins,
// and a text without a match gives the first row's value with ok false.
// Nothing here raises.
#include <cstdint>
#include <string>

#include "dfe/conversao_dfe.h"
#include "dfe/conversao_dfe_antigo.h"

namespace mdfe {

// The namespace of the published MDF-e layouts.
inline constexpr const char* kNamespaceMDFe = "http://www.portalfiscal.inf.br/mdfe";

using dfe::TFdkTipoEvento;
using dfe::TIndicador;

enum class TStatusFdkMDFe : std::uint8_t {
    stMDFeIdle,
    stMDFeStatusServico,
    stMDFeRecepcao,
    stMDFeRetRecepcao,
    stMDFeConsulta,
    stMDFeRecibo,
    stMDFeEmail,
    stMDFeEvento,
    stMDFeDistDFeInt,
    stMDFeEnvioWebService
};

enum class TVersaoMDFe : std::uint8_t { ve100, ve300 };

enum class TSchemaMDFe : std::uint8_t {
    schErro,
    schMDFe,
    schEventoMDFe,
    schconsReciMDFe,
    schconsSitMDFe,
    schconsStatServMDFe,
    schmdfeModalAereo,
    schmdfeModalAquaviario,
    schmdfeModalFerroviario,
    schmdfeModalRodoviario,
    schevCancMDFe,
    schevEncMDFe,
    schevIncCondutorMDFe,
    schdistDFeInt,
    schconsMDFeNaoEnc,
    schevInclusaoDFeMDFe,
    schevPagtoOperMDFe,
    schevConfirmaServMDFe,
    schevAlteracaoPagtoServMDFe
};

enum class TLayOutMDFe : std::uint8_t {
    LayMDFeRecepcao,
    LayMDFeRetRecepcao,
    LayMDFeConsulta,
    LayMDFeStatusServico,
    LayMDFeEvento,
    LayMDFeConsNaoEnc,
    LayMDFeDistDFeInt,
    LayMDFeRecepcaoSinc,
    LayMDFeURLQRCode,
    LayURLConsultaMDFe
};

enum class TTpEmitenteMDFe : std::uint8_t {
    teTransportadora,
    teTranspCargaPropria,
    teTranspCTeGlobalizado
};
enum class TModalMDFe : std::uint8_t { moRodoviario, moAereo, moAquaviario, moFerroviario };
enum class TTransportadorMDFe : std::uint8_t { ttNenhum, ttETC, ttTAC, ttCTC };
enum class TRspSegMDFe : std::uint8_t { rsEmitente, rsTomadorServico };
enum class TCarga : std::uint8_t {
    tcGranelSolido,
    tcGranelLiquido,
    tcFrigorificada,
    tcConteinerizada,
    tcCargaGeral,
    tcNeogranel,
    tcPerigosaGranelSolido,
    tcPerigosaGranelLiquido,
    tcPerigosaCargaFrigorificada,
    tcPerigosaConteinerizada,
    tcPerigosaCargaGeral,
    tcGranelPressurizada
};
enum class TIndPag : std::uint8_t { ipVista, ipPrazo };
enum class TComp : std::uint8_t { tcValePedagio, tcImpostos, tcDespesas, tcFrete, tcOutros };
enum class TtpValePed : std::uint8_t { tvpNenhum, tvpTAG, tvpCupom, tvpCartao, tvpLeituraPlaca };
enum class TcategCombVeic : std::uint8_t {
    tcNenhum,
    tcVeicCom2Eixos,
    tcVeicCom3Eixos,
    tcVeicCom4Eixos,
    tcVeicCom5Eixos,
    tcVeicCom6Eixos,
    tcVeicCom7Eixos,
    tcVeicCom8Eixos,
    tcVeicCom9Eixos,
    tcVeicCom10Eixos,
    tcVeicComAcima10Eixos
};
enum class TtpAntecip : std::uint8_t {
    taNenhum,
    taNaoPermiteAntecipar,
    taPermiteAntecipar,
    taPermiteAnteciparComConfirmacao
};

std::string TpEmitenteToStr(TTpEmitenteMDFe valor);
TTpEmitenteMDFe StrToTpEmitente(bool& ok, const std::string& texto);
std::string ModalToStr(TModalMDFe valor);
TModalMDFe StrToModal(bool& ok, const std::string& texto);
std::string TTransportadorToStr(TTransportadorMDFe valor);
TTransportadorMDFe StrToTTransportador(bool& ok, const std::string& texto);
std::string RspSeguroMDFeToStr(TRspSegMDFe valor);
TRspSegMDFe StrToRspSeguroMDFe(bool& ok, const std::string& texto);
// "EMITENTE" or "TOMADOR SERVICO", as the printout shows it.
std::string RspSeguroMDFeToStrText(TRspSegMDFe valor);
std::string TCargaToStr(TCarga valor);
TCarga StrToTCarga(bool& ok, const std::string& texto);
std::string TIndPagToStr(TIndPag valor);
TIndPag StrToTIndPag(bool& ok, const std::string& texto);
std::string TCompToStr(TComp valor);
TComp StrToTComp(bool& ok, const std::string& texto);
// tiSim is "1", tiNao the empty text.
std::string indAltoDesempToStr(TIndicador valor);
TIndicador StrToindAltoDesemp(bool& ok, const std::string& texto);
std::string tpValePedToStr(TtpValePed valor);
TtpValePed StrTotpValePed(bool& ok, const std::string& texto);
// The axle categories skip the codes 03, 05 and 09.
std::string categCombVeicToStr(TcategCombVeic valor);
TcategCombVeic StrTocategCombVeic(bool& ok, const std::string& texto);
std::string tpAntecipToStr(TtpAntecip valor);
TtpAntecip StrTotpAntecip(bool& ok, const std::string& texto);

// "1.00" or "3.00".
std::string VersaoMDFeToStr(TVersaoMDFe valor);
// ve100 1.0, ve300 3.0, anything else 0.
double VersaoMDFeToDbl(TVersaoMDFe valor);
// Exactly 1.0 or 3.0; any other number gives ve100 with ok false.
TVersaoMDFe DblToVersaoMDFe(bool& ok, double numero);
// The layout version of a modal group: the manifest's own, for every modal.
std::string GetVersaoModalMDFe(TVersaoMDFe versao, TModalMDFe modal);

// The schema file's base name: the value's name without "sch".
std::string SchemaMDFeToStr(TSchemaMDFe valor);

// The MDF-e event-type reader; an unknown code gives teNaoMapeado, ok false.
TFdkTipoEvento StrToTpEventoMDFe(bool& ok, const std::string& texto);

namespace pmdfeConversaoMDFe {
// The key of a layout in the service-address table (empty for the QR-code
// and consultation addresses).
std::string LayOutToServico(TLayOutMDFe valor);
TLayOutMDFe ServicoToLayOut(bool& ok, const std::string& texto);
TSchemaMDFe LayOutToSchema(TLayOutMDFe valor);
}  // namespace pmdfeConversaoMDFe

namespace detalhe {
// Registers StrToTpEventoMDFe under "MDFe"; runs when the program starts and
// may run again (the registry keeps the first registration).
bool RegistraStrToTpEventoMDFe();
}  // namespace detalhe

}  // namespace mdfe
