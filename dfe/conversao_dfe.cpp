/*
 * Implements the text conversions of the shared enumerations: writing goes straight to CodigoEnum,
 * reading through one template search over the code table. The raising StrTo functions sit on top
 * of the same search as the TryStr ones, so both forms accept the same texts and differ in how
 * they report an unknown one. The Simples Nacional group suffix is the exception, chosen by a
 * switch instead of a table.
 */
#include "dfe/conversao_dfe.h"

namespace dfe {

namespace {

// Exact comparison in value order; the first equal code wins.
template <typename T>
bool TryStrToEnum(const std::string& texto, T& valor) {
    // The index of the match becomes the value, so "2" in the tpAmb table stops at i = 1 and gives
    // taHomologacao. A table out of step with its enumeration would give a wrong value without an
    // error.
    const auto& t = CodigosEnum<T>::tabela;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == texto) {
            valor = static_cast<T>(i);
            return true;
        }
    }
    return false;
}

// nomeTipo is a literal handed in by the caller and ends up in the message, so it must be kept
// equal to the name of T by hand.
template <typename T>
T StrToEnumOuErro(const std::string& texto, const char* nomeTipo) {
    // This ordinal-zero start value cannot escape on failure, as the throw comes first.
    T valor{};
    if (!TryStrToEnum(texto, valor))
        throw EFdkException(std::string("Valor string inválido para ") + nomeTipo + ": " + texto);
    return valor;
}

}  // namespace

std::string TipoAmbienteToStr(TFdkTipoAmbiente valor) {
    return CodigoEnum(valor);
}
std::string tpEnteGovToStr(TtpEnteGov valor) {
    return CodigoEnum(valor);
}
std::string tpOperGovToStr(TtpOperGov valor) {
    return CodigoEnum(valor);
}
std::string CSTIBSCBSToStr(TCSTIBSCBS valor) {
    return CodigoEnum(valor);
}
std::string cCredPresToStr(TcCredPres valor) {
    return CodigoEnum(valor);
}
std::string indAceitacaoToStr(TIndAceitacao valor) {
    return CodigoEnum(valor);
}

// csosn400 gives "102", hence the group ICMSSN102, although its own code stays "400" and comes
// from CSOSNIcmsToStr. The switch has no default label, so a compiler that checks enumeration
// switches can point out a new situation left out here.
std::string CSOSNToStrTagPos(TCSOSNIcms valor) {
    switch (valor) {
        case TCSOSNIcms::csosn101:
            return "101";
        case TCSOSNIcms::csosn102:
        case TCSOSNIcms::csosn103:
        case TCSOSNIcms::csosn300:
        case TCSOSNIcms::csosn400:
            return "102";
        case TCSOSNIcms::csosn201:
            return "201";
        case TCSOSNIcms::csosn202:
        case TCSOSNIcms::csosn203:
            return "202";
        case TCSOSNIcms::csosn500:
            return "500";
        case TCSOSNIcms::csosn900:
            return "900";
        case TCSOSNIcms::csosnVazio:
            break;
    }
    return "";
}

namespace Conversao {
std::string TpImpToStr(TFdkTipoImpressao valor) {
    return CodigoEnum(valor);
}
std::string procEmiToStr(TFdkProcessoEmissao valor) {
    return CodigoEnum(valor);
}
std::string tpNFToStr(TTipoNFe valor) {
    return CodigoEnum(valor);
}
std::string TIndicadorExToStr(TIndicadorEx valor) {
    return CodigoEnum(valor);
}
std::string tpIntegraToStr(TtpIntegra valor) {
    return CodigoEnum(valor);
}
std::string indIEDestToStr(TindIEDest valor) {
    return CodigoEnum(valor);
}
std::string indIncentivoToStr(TindIncentivo valor) {
    return CodigoEnum(valor);
}
std::string RegTribISSQNToStr(TRegTribISSQN valor) {
    return CodigoEnum(valor);
}
std::string OrigToStr(TOrigemMercadoria valor) {
    return CodigoEnum(valor);
}
std::string CSTICMSToStr(TCSTIcms valor) {
    return CodigoEnum(valor);
}
std::string CSOSNIcmsToStr(TCSOSNIcms valor) {
    return CodigoEnum(valor);
}
std::string CSTPISToStr(TCSTPis valor) {
    return CodigoEnum(valor);
}
std::string CSTCOFINSToStr(TCSTCofins valor) {
    return CodigoEnum(valor);
}
}  // namespace Conversao

bool TryStrToTipoAmbiente(const std::string& texto, TFdkTipoAmbiente& valor) {
    return TryStrToEnum(texto, valor);
}
bool TryStrTotpEnteGov(const std::string& texto, TtpEnteGov& valor) {
    return TryStrToEnum(texto, valor);
}
bool TryStrTotpOperGov(const std::string& texto, TtpOperGov& valor) {
    return TryStrToEnum(texto, valor);
}
bool TryStrToCSTIBSCBS(const std::string& texto, TCSTIBSCBS& valor) {
    return TryStrToEnum(texto, valor);
}
bool TryStrTocCredPres(const std::string& texto, TcCredPres& valor) {
    return TryStrToEnum(texto, valor);
}
bool TryStrToIndAceitacao(const std::string& texto, TIndAceitacao& valor) {
    return TryStrToEnum(texto, valor);
}

// The service-status answer relies on the raising form: this exception is what makes its LerXml
// return false on a bad tpAmb.
TFdkTipoAmbiente StrToTipoAmbiente(const std::string& texto) {
    return StrToEnumOuErro<TFdkTipoAmbiente>(texto, "TFdkTipoAmbiente");
}
TtpEnteGov StrTotpEnteGov(const std::string& texto) {
    return StrToEnumOuErro<TtpEnteGov>(texto, "TtpEnteGov");
}
TtpOperGov StrTotpOperGov(const std::string& texto) {
    return StrToEnumOuErro<TtpOperGov>(texto, "TtpOperGov");
}
TCSTIBSCBS StrToCSTIBSCBS(const std::string& texto) {
    return StrToEnumOuErro<TCSTIBSCBS>(texto, "TCSTIBSCBS");
}
TcCredPres StrTocCredPres(const std::string& texto) {
    return StrToEnumOuErro<TcCredPres>(texto, "TcCredPres");
}
TIndAceitacao StrToIndAceitacao(const std::string& texto) {
    return StrToEnumOuErro<TIndAceitacao>(texto, "TIndAceitacao");
}

}  // namespace dfe
