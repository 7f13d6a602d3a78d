// The texts of coded fields that the printouts show.
#include <array>
#include <string_view>

#include "nfe/model/conversao_nfe.h"
#include "platform/util/formatos.h"

namespace nfe {

namespace {

using SV = std::string_view;

// Uses the enumerator's underlying value directly as the table index, so each table passed here
// must list its texts in the order of the enum's values, counting from 0. The result is a new
// string that owns its characters, not a view of the table.
template <typename T, std::size_t N>
std::string TextoDe(const std::array<SV, N>& textos, T valor) {
    // The cast to an unsigned type turns a negative value into a very large index, so the single
    // test i < N rejects values below and above the table alike; both give an empty string.
    const auto i = static_cast<std::size_t>(valor);
    return i < N ? std::string(textos[i]) : std::string();
}

// The text of the number n (1 to N), or the digits of n and the suffix.
template <std::size_t N>
std::string TextoNumerado(const std::array<SV, N>& textos, int n, const char* sufixo) {
    // The lower bound must hold before n - 1 is cast: n = 0 would otherwise wrap to a huge index.
    // N is cast to int so that the comparison stays signed and a negative n fails it.
    if (n >= 1 && n <= static_cast<int>(N))
        return std::string(textos[static_cast<std::size_t>(n - 1)]);
    // The suffix is joined with no separator, so any spacing has to come from the caller's text.
    return std::to_string(n) + sufixo;
}

// Read through TextoDe: position is the only link between a text and its enumerator, so "SEFAZ"
// belongs to the value 0 and "OUTROS" to 5. A value inserted in the middle of the enum needs its
// text at the same place here.
constexpr std::array<SV, 6> kIndProc{"SEFAZ",       "JUSTIÇA FEDERAL", "JUSTIÇA ESTADUAL",
                                     "SECEX / RFB", "CONFAZ",          "OUTROS"};

constexpr std::array<SV, 22> kFormaPagamento{"Dinheiro",
                                             "Cheque",
                                             "Cartão de Crédito",
                                             "Cartão de Débito",
                                             "Cartão da Loja (Private Label)",
                                             "Vale Alimentação",
                                             "Vale Refeição",
                                             "Vale Presente",
                                             "Vale Combustível",
                                             "Duplicata Mercantil",
                                             "Boleto Bancário",
                                             "Deposito Bancário",
                                             "PIX - Dinâmico",
                                             "Transferência Bancária",
                                             "Programa Fidelidade",
                                             "Sem Pagamento",
                                             "Regime Especial NFF",
                                             "Outro",
                                             "PIX - Estático",
                                             "Crédito em Loja",
                                             "Falha de hardware do sistema emissor",
                                             "Pagamento Posterior"};

// The size is written out, so an extra text does not compile, but a missing one does: the last
// entries would be empty views and print as blanks. Change the 28 together with the list.
constexpr std::array<SV, 28> kBandeiraCartao{
    "Visa",       "MasterCard", "AmericanExpress", "Sorocred",    "Diners Club", "Elo",
    "Hipercard",  "Aura",       "Cabal",           "Alelo",       "BanesCard",   "CalCard",
    "Credz",      "Discover",   "GoodCard",        "GreenCard",   "Hiper",       "JcB",
    "Mais",       "MaxVan",     "Policard",        "RedeCompras", "Sodexo",      "ValeCard",
    "Verocheque", "VR",         "Ticket",          "Outros"};

constexpr std::array<SV, 3> kCondicaoVeiculo{"1-ACABADO", "2-INACABADO", "3-SEMI-ACABADO"};
// The leading digit is part of the printed text and not the index. "0-OUTROS" stands last, at
// index 3, because the lookup follows the enumerator's value; sorting the list by digit would
// shift every text.
constexpr std::array<SV, 4> kTipoOperacao{"1-VENDA CONCESSIONÁRIA", "2-FAT. DIRETO CONS. FINAL",
                                          "3-VENDA DIRETA", "0-OUTROS"};
constexpr std::array<SV, 2> kTipoArma{"0-USO PERMITIDO", "1-USO RESTRITO"};

// Differs from kFrete400 only in its first two texts. In both tables "9 - SEM FRETE" sits at index
// 5, so the enumerator's position selects it, not the printed 9.
constexpr std::array<SV, 6> kFreteAntes400{"0 - EMITENTE",  "1 - DEST/REM",  "2 - TERCEIROS",
                                           "3 - PROP/REMT", "4 - PROP/DEST", "9 - SEM FRETE"};
constexpr std::array<SV, 6> kFrete400{"0 - REMETENTE", "1 - DESTINATARIO", "2 - TERCEIROS",
                                      "3 - PROP/REMT", "4 - PROP/DEST",    "9 - SEM FRETE"};

constexpr std::array<SV, 7> kEspecie{"01-PASSAGEIRO", "02-CARGA",    "03-MISTO",  "04-CORRIDA",
                                     "05-TRAÇÃO",     "06-ESPECIAL", "07-COLEÇÃO"};

// Looked up by the code itself, from 1, through TextoNumerado: code 6 reads index 5,
// "06-AUTOMÓVEL". The printed prefix must stay one above the index, so new codes go at the end.
constexpr std::array<SV, 26> kTipoVeiculo{"01-BICICLETA",
                                          "02-CICLOMOTOR",
                                          "03-MOTONETA",
                                          "04-MOTOCICLETA",
                                          "05-TRICICLO",
                                          "06-AUTOMÓVEL",
                                          "07-MICROONIBUS",
                                          "08-ONIBUS",
                                          "09-BONDE",
                                          "10-REBOQUE",
                                          "11-SEMI-REBOQUE",
                                          "12-CHARRETE",
                                          "13-CAMIONETA",
                                          "14-CAMINHÃO",
                                          "15-CARROÇA",
                                          "16-CARRO DE MÃO",
                                          "17-CAMINHÃO TRATOR",
                                          "18-TRATOR DE RODAS",
                                          "19-TRATOR DE ESTEIRAS",
                                          "20-TRATOR MISTO",
                                          "21-QUADRICICLO",
                                          "22-CHASSI/PLATAFORMA",
                                          "23-CAMINHONETE",
                                          "24-SIDE-CAR",
                                          "25-UTILITÁRIO",
                                          "26-MOTOR-CASA"};

constexpr std::array<SV, 16> kCorDENATRAN{"01-AMARELO", "02-AZUL",    "03-BEGE",     "04-BRANCA",
                                          "05-CINZA",   "06-DOURADA", "07-GRENÁ",    "08-LARANJA",
                                          "09-MARROM",  "10-PRATA",   "11-PRETA",    "12-ROSA",
                                          "13-ROXA",    "14-VERDE",   "15-VERMELHA", "16-FANTASIA"};

// Covers codes 1 to 27, whereas TveicProd::CombDescricao has its own table of shorter texts ending
// at 18. For code "22" this one gives "22-HÍBRIDO" and the other returns the bare code.
constexpr std::array<SV, 27> kCombustivel{"01-ÁLCOOL",
                                          "02-GASOLINA",
                                          "03-DIESEL",
                                          "04-GASOGÊNIO",
                                          "05-GÁS METANO",
                                          "06-ELETRICO/F INTERNA",
                                          "07-ELETRICO/F EXTERNA",
                                          "08-GASOLINA/GNC",
                                          "09-ÁLCOOL/GNC",
                                          "10-DIESEL / GNC",
                                          "11-VIDE CAMPO OBSERVAÇÃO",
                                          "12-ÁLCOOL/GNV",
                                          "13-GASOLINA/GNV",
                                          "14-DIESEL/GNV",
                                          "15-GÁS NATURAL VEICULAR",
                                          "16-ÁLCOOL/GASOLINA",
                                          "17-GASOLINA/ÁLCOOL/GNV",
                                          "18-GASOLINA/ELÉTRICO",
                                          "19-GASOLINA/ÁLCOOL/ELÉTRICO",
                                          "20-GÁS/NATURAL/LIQUEFEITO",
                                          "21-DIESEL/ELÉTRICO",
                                          "22-HÍBRIDO",
                                          "23-HÍBRIDO PLUG-IN",
                                          "24-ELÉTRICO",
                                          "25-CÉLULA COMBUSTÍVEL",
                                          "26-HÍBRIDO/GÁS NATURAL VEICULAR",
                                          "27-ETANOL/ELÉTRICO"};

// The text of a code given as text: the code read as a number (0 when it is
// not one), or the given text itself followed by the suffix.
template <std::size_t N>
std::string TextoDeCodigo(const std::array<SV, N>& textos, const std::string& codigo,
                          const char* sufixo) {
    // The default 0 lies outside every table, so text that is not a number takes the same path as
    // an unknown code.
    const int n = platform::StrToIntDef(codigo, 0);
    if (n >= 1 && n <= static_cast<int>(N))
        return std::string(textos[static_cast<std::size_t>(n - 1)]);
    // Appends to the original text rather than to n, so the code is printed as it was given. An
    // empty code leaves the suffix alone.
    return codigo + sufixo;
}

}  // namespace

std::string indProcToDescrStr(TfisIndicadorProcesso valor) {
    return TextoDe(kIndProc, valor);
}

std::string FormaPagamentoToDescricao(TfisFormaPagamento valor, const std::string& xPag) {
    // The free description replaces the table text only for fpOutro; with any other payment form
    // xPag is ignored. An empty xPag falls through to the table, so the printout still has a text.
    if (valor == TfisFormaPagamento::fpOutro && !xPag.empty()) return xPag;
    return TextoDe(kFormaPagamento, valor);
}

std::string BandeiraCartaoToDescStr(TfisBandeiraCartao valor) {
    return TextoDe(kBandeiraCartao, valor);
}

std::string VeiculosCondicaoStr(TfisCondicaoVeiculo valor) {
    return TextoDe(kCondicaoVeiculo, valor);
}

std::string VeiculosTipoOperStr(TfisTipoOperacao valor) {
    return TextoDe(kTipoOperacao, valor);
}

std::string ArmaTipoStr(TfisTipoArma valor) {
    return TextoDe(kTipoArma, valor);
}

std::string modFreteToDesStr(TfisModalidadeFrete valor, TfisVersaoDF versao) {
    // Only ve400 selects kFrete400; every other version, whether earlier or later, takes
    // kFreteAntes400.
    return versao == TfisVersaoDF::ve400 ? TextoDe(kFrete400, valor)
                                         : TextoDe(kFreteAntes400, valor);
}

std::string VeiculosRestricaoStr(int tpRest) {
    // A switch and not a table, because the codes jump from 4 to 9. Here 0 is a valid code with
    // its own text, so a tpRest left at its initial 0 prints "0-NÃO HÁ".
    switch (tpRest) {
        case 0:
            return "0-NÃO HÁ";
        case 1:
            return "1-ALIENAÇÃO FIDUCIÁRIA";
        case 2:
            return "2-RESERVA DE DOMICÍLIO";
        case 3:
            return "3-RESERVA DE DOMÍNIO";
        case 4:
            return "4-PENHOR DE VEÍCULOS";
        case 9:
            return "9-OUTRAS";
        default:
            return std::to_string(tpRest) + "NÃO DEFINIDO";
    }
}

std::string VeiculosEspecieStr(int espVeic) {
    // Code 2 gives "02-CARGA"; code 8 is past the seven entries and gives "8NÃO DEFINIDA". A field
    // left at 0 is also out of range and gives "0NÃO DEFINIDA".
    return TextoNumerado(kEspecie, espVeic, "NÃO DEFINIDA");
}

std::string VeiculosTipoStr(int tpVeic) {
    return TextoNumerado(kTipoVeiculo, tpVeic, "NÃO DEFINIDO");
}

std::string VeiculosCorDENATRANStr(const std::string& cCorDENATRAN) {
    // The colour code arrives as text, so "4" and "04" both reach index 3, "04-BRANCA", while "17"
    // is past the table and comes back with the suffix.
    return TextoDeCodigo(kCorDENATRAN, cCorDENATRAN, "NÃO DEFINIDA");
}

std::string VeiculosCombustivelStr(const std::string& tpComb) {
    return TextoDeCodigo(kCombustivel, tpComb, "NÃO DEFINIDO");
}

std::string VeiculosVinStr(const std::string& VIN) {
    // The match is exact and case-sensitive. Anything else, an empty VIN included, gives the fixed
    // text below, which does not repeat the value received.
    if (VIN == "R") return "R-REMARCADO";
    if (VIN == "N") return "N-NORMAL";
    return "NÃO DEFINIDA";
}

}  // namespace nfe
