#pragma once
// The decoded device reply and device status. Every SAT and MFE library
// answers with one text of "|"-separated fields: session number, return code,
// an optional four-digit error code, message, authority code and message,
// then the command's own fields.
#include <string>
#include <string_view>
#include <vector>

#include "platform/util/data_hora.h"

namespace sat {

using platform::TDateTime;

// One field of a reply: a view into the reply's text, which holds the
// device's bytes once (a sale's field of the CF-e runs to megabytes).
class CampoResposta : public std::string_view {
  public:
    using std::string_view::string_view;
    CampoResposta(std::string_view v) : std::string_view(v) {}
    operator std::string() const { return std::string(data(), size()); }
};

class TFdkSATResposta {
  public:
    int codigoDeErro = 0;
    int numeroSessao = 0;
    int codigoDeRetorno = 0;
    std::string mensagemRetorno;
    int codigoSEFAZ = 0;
    std::string mensagemSEFAZ;
    // The reply's fields, blanks and line breaks around each one removed;
    // they view RetornoStr, and copies of the reply view their own text.
    std::vector<CampoResposta> RetornoLst;
    std::string RetornoStr;

    TFdkSATResposta() = default;
    TFdkSATResposta(const TFdkSATResposta& o) { *this = o; }
    TFdkSATResposta(TFdkSATResposta&& o) { *this = std::move(o); }
    TFdkSATResposta& operator=(const TFdkSATResposta& o);
    TFdkSATResposta& operator=(TFdkSATResposta&& o);

    void Clear();
    void SetRetornoStr(std::string texto);
};

enum class TFdkSATStatusLan { lanCONECTADO, lanNAO_CONECTADO };
enum class TFdkSATNivelBateria { batALTO, batMEDIO, batBAIXO };
enum class TFdkSATEstadoOperacao {
    opDESBLOQUEADO,
    opBLOQUEIO_SEFAZ,
    opBLOQUEIO_CONTRIBUINTE,
    opBLOQUEIO_AUTONOMO,
    opBLOQUEIO_DESATIVACAO
};

class TFdkSATStatus {
  public:
    TDateTime CERT_EMISSAO = 0;
    TDateTime CERT_VENCIMENTO = 0;
    TDateTime DH_ATUAL = 0;
    TDateTime DH_CFe = 0;
    TDateTime DH_ULTIMA = 0;
    TFdkSATEstadoOperacao ESTADO_OPERACAO = TFdkSATEstadoOperacao::opDESBLOQUEADO;
    std::string LAN_MAC;
    std::string LISTA_FINAL;
    std::string LISTA_INICIAL;
    std::string MT_TOTAL;
    std::string MT_USADA;
    TFdkSATNivelBateria NIVEL_BATERIA = TFdkSATNivelBateria::batALTO;
    std::string NSERIE;
    TFdkSATStatusLan STATUS_LAN = TFdkSATStatusLan::lanCONECTADO;
    std::string ULTIMO_CFe;
    std::string VER_LAYOUT;
    std::string VER_SB;

    void Clear() { *this = TFdkSATStatus(); }

    static std::string StatusLanToStr(TFdkSATStatusLan v);
    // lanCONECTADO exactly for "CONECTADO" in any case; ok is left alone.
    static TFdkSATStatusLan StrToStatusLan(bool& ok, const std::string& texto);
    static std::string NivelBateriaToStr(TFdkSATNivelBateria v);
    static TFdkSATNivelBateria StrToNivelBateria(bool& ok, const std::string& texto);
    static std::string EstadoOperacaoToStr(TFdkSATEstadoOperacao v);
    static TFdkSATEstadoOperacao StrToEstadoOperacao(bool& ok, const std::string& texto);
};

// The leading integer of a field, 0 when it is not a number.
int CampoInteiro(std::string_view campo);
// Blanks, tabs and line breaks removed at both ends.
std::string TrimSAT(const std::string& s);

}  // namespace sat
