/*
 * Checks a state registration by picking the state's rule from a table and running it on the
 * number without its mask. The entry point does the shared work: it normalises both texts, accepts
 * the exempt word and makes sure that digits remain. A rule then tests size and, for some states,
 * prefix, computes check digits from weighted sums and compares them with those written. Size has
 * to be tested before the sums, because the helpers index the string without bounds checks.
 */
#include "platform/util/inscricao_estadual.h"

#include <initializer_list>

#include "platform/util/acentos.h"
#include "platform/util/digitos.h"

namespace platform {

namespace {

// The character must be a digit; other characters would give a meaningless value.
int D(const std::string& s, std::size_t i) {
    return s[i] - '0';
}

// Weights applied from the leftmost character.
int Soma(const std::string& s, std::initializer_list<int> pesos) {
    int soma = 0;
    std::size_t i = 0;
    // One character is consumed per weight, so the list must not be longer than the string.
    for (int p : pesos) soma += D(s, i++) * p;
    return soma;
}

// Weights n, n-1, ... 2 over the first n-1 characters.
int SomaDecrescente(const std::string& s, int pesoInicial) {
    int soma = 0;
    // Starting at 9 reads indexes 0 to 7, leaving out the check digit at index 8.
    for (int i = 0, p = pesoInicial; p >= 2; ++i, --p)
        soma += D(s, static_cast<std::size_t>(i)) * p;
    return soma;
}

// The common rule: 11 minus the remainder, 0 when the remainder is 0 or 1.
int Dv11(int soma) {
    const int r = soma % 11;
    return r < 2 ? 0 : 11 - r;
}

int Dv10(int soma) {
    const int r = soma % 10;
    return r == 0 ? 0 : 10 - r;
}

bool Digito(const std::string& s, std::size_t i, int esperado) {
    return D(s, i) == esperado;
}

bool Prefixo(const std::string& s, std::initializer_list<const char*> prefixos) {
    // rfind with position 0 can match only at the start, which makes this a begins-with test.
    for (const char* p : prefixos)
        if (s.rfind(p, 0) == 0) return true;
    return false;
}

// The second sum takes in the first check digit, with weight 2. For 0100482300112 the sums are 120
// and 141, remainders 10 and 9, digits 1 and 2.
bool AC(const std::string& s) {
    if (s.size() != 13 || !Prefixo(s, {"01"})) return false;
    return Digito(s, 11, Dv11(Soma(s, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}))) &&
           Digito(s, 12, Dv11(Soma(s, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool AL(const std::string& s) {
    if (s.size() != 9 || !Prefixo(s, {"24"})) return false;
    if (std::string_view("03578").find(s[2]) == std::string_view::npos) return false;
    // Multiplying by ten before the remainder gives the same digit as Dv11. For 240000048 the sum
    // is 58, and 580 % 11 is 8.
    int dv = SomaDecrescente(s, 9) * 10 % 11;
    if (dv == 10) dv = 0;
    return Digito(s, 8, dv);
}

bool AP(const std::string& s) {
    if (s.size() != 9 || !Prefixo(s, {"03"})) return false;
    const long numero = std::stol(s.substr(0, 8));
    // p is added to the sum, and d is the digit used when the subtraction gives 11. Outside the
    // two ranges both stay 0. For 030123459, p is 5: 74 + 5 leaves remainder 2, so the digit is 9.
    int p = 0, d = 0;
    if (numero >= 3000001 && numero <= 3017000) {
        p = 5;
        d = 0;
    } else if (numero >= 3017001 && numero <= 3019022) {
        p = 9;
        d = 1;
    }
    int dv = 11 - (p + SomaDecrescente(s, 9)) % 11;
    if (dv == 10)
        dv = 0;
    else if (dv == 11)
        dv = d;
    return Digito(s, 8, dv);
}

bool AM(const std::string& s) {
    if (s.size() != 9) return false;
    const int soma = SomaDecrescente(s, 9);
    // The direct subtraction matters for a base of zeros: the sum 0 gives 11, which fails the dv
    // <= 9 test, where Dv11 would give 0 and accept 000000000.
    const int dv = soma < 11 ? 11 - soma : Dv11(soma);
    return dv <= 9 && Digito(s, 8, dv);
}

bool BA(const std::string& s) {
    if (s.size() != 8 && s.size() != 9) return false;
    const std::size_t n = s.size() - 2;  // digits before the two check digits
    const char teste = s.size() == 8 ? s[0] : s[1];
    // The digits 6, 7 and 9 select modulus 11, the others modulus 10.
    const bool mod10 = std::string_view("0123458").find(teste) != std::string_view::npos;
    auto dv = [&](int soma) { return mod10 ? Dv10(soma) : Dv11(soma); };
    // The second check digit comes first, over the base alone; the first one
    // over the base followed by the second.
    int soma2 = 0;
    for (std::size_t i = 0; i < n; ++i) soma2 += D(s, i) * static_cast<int>(n + 1 - i);
    const int dv2 = dv(soma2);
    int soma1 = 0;
    // Weights are one higher than in the first pass, leaving weight 2 for dv2. For 12345663 the
    // first pass sums 77, giving 3; this one sums 98 + 6 = 104, giving 6.
    for (std::size_t i = 0; i < n; ++i) soma1 += D(s, i) * static_cast<int>(n + 2 - i);
    soma1 += dv2 * 2;
    return Digito(s, n, dv(soma1)) && Digito(s, n + 1, dv2);
}

bool CE(const std::string& s) {
    return s.size() == 9 && Digito(s, 8, Dv11(SomaDecrescente(s, 9)));
}

bool DF(const std::string& s) {
    if (s.size() != 13 || !Prefixo(s, {"07", "08"})) return false;
    return Digito(s, 11, Dv11(Soma(s, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}))) &&
           Digito(s, 12, Dv11(Soma(s, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool ES(const std::string& s) {
    return s.size() == 9 && Digito(s, 8, Dv11(SomaDecrescente(s, 9)));
}

bool GO(const std::string& s) {
    if (s.size() != 9 || !Prefixo(s, {"10", "11", "15"})) return false;
    const long numero = std::stol(s.substr(0, 8));
    // The general rule would give only 0 for this number, so 1 has to be let through here.
    if (numero == 11094402) return s[8] == '0' || s[8] == '1';
    const int r = SomaDecrescente(s, 9) % 11;
    int dv = 11 - r;
    if (r == 0)
        dv = 0;
    else if (r == 1)
        dv = (numero >= 10103105 && numero <= 10119997) ? 1 : 0;
    return Digito(s, 8, dv);
}

bool MA(const std::string& s) {
    return s.size() == 9 && Prefixo(s, {"12"}) && Digito(s, 8, Dv11(SomaDecrescente(s, 9)));
}

bool MT(const std::string& ie) {
    if (ie.size() > 11) return false;
    // Padding on the left keeps the weights aligned with the right-hand digits, so 130000019 is
    // checked as 00130000019.
    const std::string s = PreencherEsquerda(ie, 11);
    return Digito(s, 10, Dv11(Soma(s, {3, 2, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool MS(const std::string& s) {
    return s.size() == 9 && Prefixo(s, {"28", "50"}) && Digito(s, 8, Dv11(SomaDecrescente(s, 9)));
}

bool MG(const std::string& s) {
    if (s.size() != 13) return false;
    // First digit: a zero goes in after the municipality code, the twelve
    // digits are weighted 1, 2, 1, 2 ... and the digits of the products added.
    const std::string base = s.substr(0, 3) + "0" + s.substr(3, 8);
    int soma = 0;
    for (std::size_t i = 0; i < base.size(); ++i) {
        const int prod = D(base, i) * (i % 2 == 0 ? 1 : 2);
        soma += prod / 10 + prod % 10;
    }
    const int dv1 = Dv10(soma);
    if (!Digito(s, 11, dv1)) return false;
    // Runs over the original digits without the inserted zero, and includes the first check digit.
    // The same number sums 219, remainder 10, digit 1.
    return Digito(s, 12, Dv11(Soma(s, {3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool PA(const std::string& s) {
    return s.size() == 9 && Prefixo(s, {"15"}) && Digito(s, 8, Dv11(SomaDecrescente(s, 9)));
}

bool PB(const std::string& s) {
    return s.size() == 9 && Digito(s, 8, Dv11(SomaDecrescente(s, 9)));
}

bool PR(const std::string& s) {
    if (s.size() != 10) return false;
    return Digito(s, 8, Dv11(Soma(s, {3, 2, 7, 6, 5, 4, 3, 2}))) &&
           Digito(s, 9, Dv11(Soma(s, {4, 3, 2, 7, 6, 5, 4, 3, 2})));
}

// In the nine-digit form the second sum includes the first check digit: 032141840 sums 73 for the
// 4, then 100 for the 0.
bool PE(const std::string& s) {
    if (s.size() == 9)
        return Digito(s, 7, Dv11(SomaDecrescente(s, 8))) &&
               Digito(s, 8, Dv11(SomaDecrescente(s, 9)));
    if (s.size() == 14) {  // the former CACEPE registration
        int dv = 11 - Soma(s, {5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
        // Turns 10 into 0 and 11 into 1, unlike Dv11, which gives 0 for both.
        if (dv > 9) dv -= 10;
        return Digito(s, 13, dv);
    }
    return false;
}

bool PI(const std::string& s) {
    return s.size() == 9 && Prefixo(s, {"19"}) && Digito(s, 8, Dv11(SomaDecrescente(s, 9)));
}

bool RJ(const std::string& s) {
    return s.size() == 8 && Digito(s, 7, Dv11(Soma(s, {2, 7, 6, 5, 4, 3, 2})));
}

bool RN(const std::string& s) {
    if ((s.size() != 9 && s.size() != 10) || !Prefixo(s, {"20"})) return false;
    const int n = static_cast<int>(s.size());
    // The first weight equals the length, 9 or 10, so one formula serves both sizes.
    int dv = SomaDecrescente(s, n) * 10 % 11;
    if (dv == 10) dv = 0;
    return Digito(s, static_cast<std::size_t>(n - 1), dv);
}

bool RS(const std::string& s) {
    return s.size() == 10 && Digito(s, 9, Dv11(Soma(s, {2, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool RO(const std::string& s) {
    int dv = 0;
    if (s.size() == 14) {
        dv = 11 - Soma(s, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
    } else if (s.size() == 9) {  // before 2000: municipality, company and digit
        // The three municipality digits stay out of the sum: 101625213 uses 62521, sum 74,
        // remainder 8, digit 3.
        dv = 11 - Soma(s.substr(3), {6, 5, 4, 3, 2}) % 11;
    } else {
        return false;
    }
    if (dv >= 10) dv -= 10;
    return Digito(s, s.size() - 1, dv);
}

bool RR(const std::string& s) {
    if (s.size() != 9 || !Prefixo(s, {"24"})) return false;
    // The remainder is itself the digit, so a final 9 can never match. For 240066281 the sum is
    // 154 and the remainder 1.
    return Digito(s, 8, Soma(s, {1, 2, 3, 4, 5, 6, 7, 8}) % 9);
}

bool SC(const std::string& s) {
    return s.size() == 9 && Digito(s, 8, Dv11(SomaDecrescente(s, 9)));
}

bool SP(const std::string& s) {
    // Rural producer: "P", eight digits, the check digit and three more.
    if (!s.empty() && s[0] == 'P') {
        const std::string d = s.substr(1);
        // The last three digits need only be numeric. The second remainder turns 10 into 0.
        return d.size() == 12 && EhNumerico(d) &&
               Digito(d, 8, Soma(d, {1, 3, 4, 5, 6, 7, 8, 10}) % 11 % 10);
    }
    if (s.size() != 12) return false;
    // The first check digit sits at index 8, inside the number, and the second sum covers it. For
    // 110042490114 the sums are 164 and 125, giving 0 and 4.
    return Digito(s, 8, Soma(s, {1, 3, 4, 5, 6, 7, 8, 10}) % 11 % 10) &&
           Digito(s, 11, Soma(s, {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2}) % 11 % 10);
}

bool SE(const std::string& s) {
    return s.size() == 9 && Digito(s, 8, Dv11(SomaDecrescente(s, 9)));
}

bool TO(const std::string& s) {
    if (s.size() == 11) {  // the former form: digits 3-4 name the company type
        const std::string tipo = s.substr(2, 2);
        if (tipo != "01" && tipo != "02" && tipo != "03" && tipo != "99") return false;
        // Leaves out the company type: 29010227836 is summed as 29022783, giving 170, remainder 5,
        // digit 6.
        const std::string base = s.substr(0, 2) + s.substr(4, 6);
        return Digito(s, 10, Dv11(SomaDecrescente(base, 9)));
    }
    return s.size() == 9 && Digito(s, 8, Dv11(SomaDecrescente(s, 9)));
}

struct RegraUF {
    const char* uf;
    bool (*valida)(const std::string&);
};

// A state missing from this table is reported as an invalid UF.
constexpr RegraUF kRegras[] = {
    {"AC", AC}, {"AL", AL}, {"AP", AP}, {"AM", AM}, {"BA", BA}, {"CE", CE}, {"DF", DF},
    {"ES", ES}, {"GO", GO}, {"MA", MA}, {"MT", MT}, {"MS", MS}, {"MG", MG}, {"PA", PA},
    {"PB", PB}, {"PR", PR}, {"PE", PE}, {"PI", PI}, {"RJ", RJ}, {"RN", RN}, {"RS", RS},
    {"RO", RO}, {"RR", RR}, {"SC", SC}, {"SP", SP}, {"SE", SE}, {"TO", TO},
};

}  // namespace

std::string VerificarIE(std::string_view ie, std::string_view uf) {
    const std::string sigla = ParaMaiusculas(Aparar(uf));
    const RegraUF* regra = nullptr;
    for (const auto& r : kRegras)
        if (sigla == r.uf) regra = &r;
    // The state is settled first, so an unknown one is reported even when the number is empty.
    if (regra == nullptr) return "UF inválida: " + sigla;

    std::string s;
    for (char c : ParaMaiusculas(Aparar(ie)))
        if (c != '.' && c != '-' && c != '/' && c != ' ') s += c;
    // Must precede the s[0] access below.
    if (s.empty()) return "Inscrição Estadual não informada.";
    // Must come before the digit check, which would refuse the word.
    if (s == "ISENTO") return "";
    const bool produtorRuralSP = sigla == "SP" && s[0] == 'P';
    // Only São Paulo may keep a leading "P". The rules rely on this check, since D subtracts '0'
    // blindly and std::stol throws on text without digits.
    if (!EhNumerico(produtorRuralSP ? s.substr(1) : s))
        return "Inscrição Estadual deve conter somente dígitos.";
    if (!regra->valida(s)) return "Inscrição Estadual inválida para " + sigla + ".";
    return "";
}

}  // namespace platform
