/*
 * Builds the access key from its parts, checks a finished one and cuts fields back out of it by
 * fixed position. GerarChaveAcesso joins zero-padded fields into 43 digits and appends the
 * modulus-11 digit, drawing the numeric code from GerarCodigoDFe when asked. ValidarChave goes the
 * other way: it recomputes that digit first, then tests the state, the date and the issuer's
 * document through the Extrair functions. Positions depend on the model at index 20, so a change
 * to the layout must be made in both directions.
 */
#include "dfe/chave_acesso.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>

#include "dfe/fdk_exception.h"
#include "dfe/utilidades_dfe.h"
#include "platform/util/acentos.h"
#include "platform/util/digitos.h"
#include "platform/util/modulo11.h"

namespace dfe {

namespace {

// Repeated digits and rising runs, held as integers, so a leading zero is lost: 1234567 stands for
// 01234567.
constexpr std::array<int, 20> kProibidos8 = {0,        11111111, 22222222, 33333333, 44444444,
                                             55555555, 66666666, 77777777, 88888888, 99999999,
                                             12345678, 23456789, 34567890, 45678901, 56789012,
                                             67890123, 78901234, 89012345, 90123456, 1234567};

constexpr std::array<int, 20> kProibidos7 = {
    0,       1111111, 2222222, 3333333, 4444444, 5555555, 6666666, 7777777, 8888888, 9999999,
    1234567, 2345678, 3456789, 4567890, 5678901, 6789012, 7890123, 8901234, 9012345, 123456};

// A number in decimal, padded with zeros to its width; a longer one keeps
// its leftmost digits.
std::string Campo(long long valor, std::size_t largura) {
    return platform::PreencherEsquerda(std::to_string(valor), largura);
}

// 0 for a text that is not a whole number.
int Inteiro(const std::string& texto) {
    if (!platform::EhNumerico(texto) || texto.size() > 9) return 0;
    return std::stoi(texto);
}

// The size test matters because substr throws when the start is past the end; a text that ends
// early gives a shorter piece.
std::string Trecho(const std::string& s, std::size_t inicio, std::size_t tamanho) {
    return inicio < s.size() ? s.substr(inicio, tamanho) : std::string();
}

// Uniform in [0, limite) from the cryptographic generator.
uint32_t Aleatorio(uint32_t limite) {
    // The largest multiple of `limite` within 2^32. For 99999999 it is 42 * 99999999 = 4199999958;
    // draws from there up are repeated, since keeping them would make the low remainders more
    // likely. `limite` must not be 0.
    const uint64_t faixa = (uint64_t{1} << 32) / limite * limite;
    for (;;) {
        uint32_t r = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r) != 1)
            throw EFdkDFeException("Não foi possível gerar o código numérico do documento.");
        if (r < faixa) return r % limite;
    }
}

}  // namespace

int GerarCodigoDFe(int numero, int digitos) {
    uint32_t limite = 0;  // the number written with `digitos` nines
    // Stops at nine nines, which still fit an int. Eight digits give 99999999, itself excluded
    // from the draw.
    for (int i = 0; i < digitos && i < 9; ++i) limite = limite * 10 + 9;
    if (limite == 0) return 0;
    for (;;) {
        const int codigo = static_cast<int>(Aleatorio(limite));
        if (ValidarCodigoDFe(codigo, numero, digitos)) return codigo;
    }
}

// Widths other than 7 and 8 are compared with the document number only.
bool ValidarCodigoDFe(int codigo, int numero, int digitos) {
    if (codigo == numero) return false;
    if (digitos == 8) {
        for (int p : kProibidos8)
            if (codigo == p) return false;
    } else if (digitos == 7) {
        for (int p : kProibidos7)
            if (codigo == p) return false;
    }
    return true;
}

std::string GerarChaveAcesso(int codigoUF, platform::TDateTime dataEmissao,
                             const std::string& CNPJCPF, int serie, int numero, int tipoEmissao,
                             int codigo, int modelo, int digitoExtra) {
    if (codigo == -1) codigo = 0;
    if (codigo == 0)
        codigo = GerarCodigoDFe(numero, 8);
    else if (codigo < 0)
        codigo = 0;

    const platform::PartesDataHora data = platform::DecodeDateTime(dataEmissao);
    std::string chave = Campo(codigoUF, 2) + Campo(data.ano % 100, 2) + Campo(data.mes, 2) +
                        platform::PreencherEsquerda(platform::SomenteNumeros(CNPJCPF), 14) +
                        Campo(modelo, 2) + Campo(serie, 3) + Campo(numero, 9) +
                        Campo(tipoEmissao, 1);
    if (digitoExtra == -1)
        chave += Campo(codigo, 8);
    else
        chave += Campo(digitoExtra, 1) + Campo(codigo, 7);
    // Must come last: the digit covers the 43 characters already joined.
    chave += static_cast<char>('0' + platform::Modulo11(chave));
    return chave;
}

// `digito` is overwritten even when the answer is false: 0 below 43 digits, the digit of the first
// 43 above that.
bool GerarDigito(int& digito, const std::string& chave) {
    const std::string s = platform::SomenteNumeros(chave);
    digito = 0;
    if (s.size() < 43) return false;
    digito = platform::Modulo11(std::string_view(s).substr(0, 43));
    return s.size() == 43;
}

bool ValidarChave(const std::string& chave) {
    try {
        const std::string s = platform::SomenteNumeros(chave);
        if (s.size() != 44) return false;
        int digito = 0;
        if (!GerarDigito(digito, s.substr(0, 43)) || digito != s[43] - '0') return false;
        if (!ValidarCodigoUF(Inteiro(s.substr(0, 2)))) return false;
        if (!ValidarAAMM(s.substr(2, 4))) return false;
        // Passes `s` rather than `chave`, because a prefix such as "NFe" would shift the fixed
        // positions.
        const std::string documento = ExtrairCNPJCPFChaveAcesso(s);
        return documento.size() == 11 ? ValidarCPF(documento) : ValidarCNPJ(documento);
    } catch (const std::exception&) {
        return false;
    }
}

std::string ExtrairModeloChaveAcesso(const std::string& chave) {
    return Trecho(chave, 20, 2);
}

int ExtrairUFChaveAcesso(const std::string& chave) {
    return Inteiro(Trecho(platform::SomenteNumeros(chave), 0, 2));
}

int ExtrairDigitoChaveAcesso(const std::string& chave) {
    const std::string s = platform::SomenteNumeros(chave);
    return s.empty() ? 0 : s.back() - '0';
}

int ExtrairSerieChaveAcesso(const std::string& chave) {
    const std::string s = platform::SomenteNumeros(chave);
    // Model 59 has a nine-digit series at indexes 22 to 30; the others use three digits.
    return Inteiro(Trecho(s, 22, Trecho(s, 20, 2) == "59" ? 9 : 3));
}

// The code ends at index 42 in each layout, just before the check digit, so a shorter code starts
// later: 35, 36 or 37.
int ExtrairCodigoChaveAcesso(const std::string& chave) {
    const std::string s = platform::SomenteNumeros(chave);
    const std::string modelo = Trecho(s, 20, 2);
    if (modelo == "59") return Inteiro(Trecho(s, 37, 6));
    if (modelo == "62" || modelo == "66" || modelo == "99") return Inteiro(Trecho(s, 36, 7));
    return Inteiro(Trecho(s, 35, 8));
}

int ExtrairTipoEmissaoChaveAcesso(const std::string& chave) {
    const std::string s = platform::SomenteNumeros(chave);
    // In model 59 index 34 lies between the series and the code, so there is no emission type to
    // read.
    if (Trecho(s, 20, 2) == "59") return 0;
    return Inteiro(Trecho(s, 34, 1));
}

// The 14 positions hold either document, so series or emission type decides. With "00052998224725"
// in model 55 and normal emission, series 920 gives the CPF 52998224725, while series 1 gives the
// 14 digits as a CNPJ.
std::string ExtrairCNPJCPFChaveAcesso(const std::string& chave) {
    const std::string s = platform::SomenteNumeros(chave);
    const std::string modelo = Trecho(s, 20, 2);
    const int serie = ExtrairSerieChaveAcesso(chave);
    const int tipoEmissao = ExtrairTipoEmissaoChaveAcesso(chave);
    const std::string cpf = Trecho(chave, 9, 11);
    const std::string cnpj = Trecho(chave, 6, 14);
    if (modelo == "55" || modelo == "65") {
        if (tipoEmissao == 3) return Trecho(chave, 29, 1) == "2" ? cpf : cnpj;
        return serie >= 910 && serie <= 969 ? cpf : cnpj;
    }
    if (modelo == "57") return tipoEmissao == 3 ? cpf : cnpj;
    if (modelo == "58") return serie >= 920 && serie <= 969 ? cpf : cnpj;
    return Trecho(s, 6, 14);
}

std::string FormatarChaveAcesso(const std::string& chave) {
    const std::string s = platform::SomenteNumeros(chave);
    std::string out;
    for (std::size_t i = 0; i < s.size(); i += 4) {
        if (!out.empty()) out += ' ';
        out += s.substr(i, 4);
    }
    return out;
}

std::string FormatarNumeroDocumentoFiscal(const std::string& numero) {
    // Padding also cuts to nine characters, so the three pieces below exist even for an empty
    // number.
    const std::string s = platform::PreencherEsquerda(platform::Aparar(numero), 9);
    return s.substr(0, 3) + "." + s.substr(3, 3) + "." + s.substr(6, 3);
}

std::string GerarIDInutilizacao(int codigoUF, int ano, const std::string& CNPJ, int modelo,
                                int serie, int numeroInicial, int numeroFinal) {
    std::string documento = platform::SomenteNumeros(CNPJ);
    if (codigoUF == 51 && documento.size() == 11) documento = "000" + documento;
    // Padding to four first lets 2024 and 24 ("0024") both yield "24".
    const std::string ano4 = Campo(ano, 4);
    return "ID" + Campo(codigoUF, 2) + ano4.substr(2, 2) + documento + Campo(modelo, 2) +
           Campo(serie, 3) + Campo(numeroInicial, 9) + Campo(numeroFinal, 9);
}

}  // namespace dfe
