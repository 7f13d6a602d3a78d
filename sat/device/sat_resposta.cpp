/*
 * Decodes a device's "|"-separated reply into typed fields and converts the status enumerations to
 * and from their texts. SetRetornoStr takes ownership of the text, splits it into trimmed views
 * and then reads the numbers and messages from those views. The views point into RetornoStr, so a
 * copy or move has to aim them at the new object's text, and changing RetornoStr by itself leaves
 * them dangling. The status conversions use tables whose order must match the enumerators.
 */
#include "sat/device/sat_resposta.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string_view>

namespace sat {

std::string TrimSAT(const std::string& s) {
    const char* brancos = " \t\r\n\v\f";
    const auto ini = s.find_first_not_of(brancos);
    if (ini == std::string::npos) return {};
    const auto fim = s.find_last_not_of(brancos);
    return s.substr(ini, fim - ini + 1);
}

// The whole trimmed field must be a number, otherwise the result is 0: "06000" gives 6000, while
// "12a", "+5", a blank field and a value too large for int all give 0. A caller therefore can't
// tell a real zero from an unreadable field.
int CampoInteiro(std::string_view campo) {
    const auto brancos = std::string_view(" \t\r\n\v\f");
    const auto a = campo.find_first_not_of(brancos);
    if (a == std::string_view::npos) return 0;
    const std::string_view t = campo.substr(a, campo.find_last_not_of(brancos) - a + 1);
    int v = 0;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size()) return 0;
    return v;
}

namespace {

// The fields read at `de` as views into `texto`, which holds the same bytes.
std::vector<CampoResposta> Reapontar(const std::vector<CampoResposta>& campos, const char* de,
                                     const std::string& texto) {
    std::vector<CampoResposta> r;
    r.reserve(campos.size());
    // Each view is carried over by its offset from the old text. An empty field may hold a null
    // pointer, as SetRetornoStr stores for a blank one, so its offset is never computed and 0 is
    // used.
    for (const auto& c : campos)
        r.emplace_back(std::string_view(texto).substr(
            c.empty() ? 0 : static_cast<std::size_t>(c.data() - de), c.size()));
    return r;
}

}  // namespace

TFdkSATResposta& TFdkSATResposta::operator=(const TFdkSATResposta& o) {
    if (this == &o) return *this;
    codigoDeErro = o.codigoDeErro;
    numeroSessao = o.numeroSessao;
    codigoDeRetorno = o.codigoDeRetorno;
    mensagemRetorno = o.mensagemRetorno;
    codigoSEFAZ = o.codigoSEFAZ;
    mensagemSEFAZ = o.mensagemSEFAZ;
    RetornoStr = o.RetornoStr;
    // RetornoStr must already be assigned here, since the new views are cut from this object's own
    // copy.
    RetornoLst = Reapontar(o.RetornoLst, o.RetornoStr.data(), RetornoStr);
    return *this;
}

TFdkSATResposta& TFdkSATResposta::operator=(TFdkSATResposta&& o) {
    // Without this test a self-move would reach the clearing of the source below and wipe the
    // reply.
    if (this == &o) return *this;
    codigoDeErro = o.codigoDeErro;
    numeroSessao = o.numeroSessao;
    codigoDeRetorno = o.codigoDeRetorno;
    mensagemRetorno = std::move(o.mensagemRetorno);
    codigoSEFAZ = o.codigoSEFAZ;
    mensagemSEFAZ = std::move(o.mensagemSEFAZ);
    // A short text moves by copy: then its fields are pointed at the copy.
    const char* antes = o.RetornoStr.data();
    RetornoStr = std::move(o.RetornoStr);
    // When the buffer itself changed hands the old views are still right and the vector is simply
    // moved. Otherwise the offsets are taken against the old address, saved before the move.
    RetornoLst = RetornoStr.data() == antes ? std::move(o.RetornoLst)
                                            : Reapontar(o.RetornoLst, antes, RetornoStr);
    o.RetornoLst.clear();
    o.RetornoStr.clear();
    return *this;
}

void TFdkSATResposta::Clear() {
    // The buffers are given back: assigning an empty reply would keep a
    // sale's reply (megabytes) allocated for as long as the component lives.
    std::vector<CampoResposta>().swap(RetornoLst);
    std::string().swap(RetornoStr);
    *this = TFdkSATResposta();
}

void TFdkSATResposta::SetRetornoStr(std::string texto) {
    Clear();
    RetornoStr = std::move(texto);
    const std::string& t = RetornoStr;
    // An empty text yields no fields at all, whereas "7|" yields two, the second one empty.
    if (!t.empty()) {
        std::size_t ini = 0;
        for (;;) {
            const auto p = t.find('|', ini);
            // Trimmed where it lies: the fields view the one text.
            std::string_view campo(t);
            campo = campo.substr(ini, p == std::string::npos ? std::string::npos : p - ini);
            const auto brancos = std::string_view(" \t\r\n\v\f");
            const auto a = campo.find_first_not_of(brancos);
            campo = a == std::string_view::npos
                        ? std::string_view()
                        : campo.substr(a, campo.find_last_not_of(brancos) - a + 1);
            RetornoLst.emplace_back(campo);
            if (p == std::string::npos) break;
            ini = p + 1;
        }
    }
    const std::size_t n = RetornoLst.size();
    if (n > 1) {
        numeroSessao = CampoInteiro(RetornoLst[0]);
        codigoDeRetorno = CampoInteiro(RetornoLst[1]);
    }
    // Position of the message. A third field of exactly four digits is the error code and pushes
    // the message to index 3; in "5|08000|a message|0|Ok" it stays at 2.
    std::size_t posMsg = 2;
    if (n >= 3) {
        const std::string_view c = RetornoLst[2];
        if (c.size() == 4 &&
            std::all_of(c.begin(), c.end(), [](unsigned char ch) { return std::isdigit(ch); })) {
            codigoDeErro = CampoInteiro(c);
            posMsg = 3;
        }
    }
    // Message, authority code and authority message must all be there: six fields with an error
    // code, five without. A shorter reply such as "5|10000" is shown whole as its own message.
    if (n > posMsg + 2) {
        mensagemRetorno = RetornoLst[posMsg];
        codigoSEFAZ = CampoInteiro(RetornoLst[posMsg + 1]);
        mensagemSEFAZ = RetornoLst[posMsg + 2];
    } else {
        mensagemRetorno = RetornoStr;
    }
}

namespace {

constexpr std::array<const char*, 2> kLan{"CONECTADO", "NAO_CONECTADO"};
constexpr std::array<const char*, 3> kBateria{"ALTO", "MEDIO", "BAIXO"};
constexpr std::array<const char*, 5> kEstado{"DESBLOQUEADO", "BLOQUEIO_SEFAZ",
                                             "BLOQUEIO_CONTRIBUINTE", "BLOQUEIO_AUTONOMO",
                                             "BLOQUEIO_DESATIVACAO"};

std::string Maiusculas(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// An index outside the table gives an empty text, so an enumeration value cast from a stray number
// doesn't read past the end.
template <std::size_t N>
std::string Texto(const std::array<const char*, N>& t, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < N ? t[i] : "";
}

// The flag is only ever lowered, so one flag can cover several conversions if the caller sets it
// to true first. An unknown text returns index 0, the first enumerator.
template <std::size_t N>
int Indice(const std::array<const char*, N>& t, bool& ok, const std::string& texto) {
    const std::string m = Maiusculas(texto);
    for (std::size_t i = 0; i < N; ++i)
        if (m == t[i]) return static_cast<int>(i);
    ok = false;
    return 0;
}

}  // namespace

std::string TFdkSATStatus::StatusLanToStr(TFdkSATStatusLan v) {
    return Texto(kLan, static_cast<int>(v));
}

TFdkSATStatusLan TFdkSATStatus::StrToStatusLan(bool&, const std::string& texto) {
    return Maiusculas(texto) == "CONECTADO" ? TFdkSATStatusLan::lanCONECTADO
                                            : TFdkSATStatusLan::lanNAO_CONECTADO;
}

std::string TFdkSATStatus::NivelBateriaToStr(TFdkSATNivelBateria v) {
    return Texto(kBateria, static_cast<int>(v));
}

TFdkSATNivelBateria TFdkSATStatus::StrToNivelBateria(bool& ok, const std::string& texto) {
    return static_cast<TFdkSATNivelBateria>(Indice(kBateria, ok, texto));
}

std::string TFdkSATStatus::EstadoOperacaoToStr(TFdkSATEstadoOperacao v) {
    return Texto(kEstado, static_cast<int>(v));
}

TFdkSATEstadoOperacao TFdkSATStatus::StrToEstadoOperacao(bool& ok, const std::string& texto) {
    return static_cast<TFdkSATEstadoOperacao>(Indice(kEstado, ok, texto));
}

}  // namespace sat
