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

int CampoInteiro(const std::string& campo) {
    const std::string t = TrimSAT(campo);
    int v = 0;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size()) return 0;
    return v;
}

void TFdkSATResposta::Clear() {
    *this = TFdkSATResposta();
}

void TFdkSATResposta::SetRetornoStr(const std::string& texto) {
    Clear();
    RetornoStr = texto;
    if (!texto.empty()) {
        std::size_t ini = 0;
        for (;;) {
            const auto p = texto.find('|', ini);
            // Trimmed where it lies: a reply's CF-e field is copied once.
            std::string_view campo(texto);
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
    std::size_t posMsg = 2;
    if (n >= 3) {
        const std::string& c = RetornoLst[2];
        if (c.size() == 4 &&
            std::all_of(c.begin(), c.end(), [](unsigned char ch) { return std::isdigit(ch); })) {
            codigoDeErro = CampoInteiro(c);
            posMsg = 3;
        }
    }
    if (n > posMsg + 2) {
        mensagemRetorno = RetornoLst[posMsg];
        codigoSEFAZ = CampoInteiro(RetornoLst[posMsg + 1]);
        mensagemSEFAZ = RetornoLst[posMsg + 2];
    } else {
        mensagemRetorno = texto;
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

template <std::size_t N>
std::string Texto(const std::array<const char*, N>& t, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < N ? t[i] : "";
}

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
