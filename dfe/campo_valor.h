#pragma once
// Typed field helpers shared by the string generator and reader and by the
// DOM writer and reader: the decimal places of a field type, reading numbers
// out of element text and the parts the two writers build alike.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dfe/campo_util.h"
#include "dfe/conversao_dfe.h"
#include "dfe/variant.h"
#include "platform/util/cnpj_cpf.h"

namespace dfe::campo {

// Decimal places of the tcDe1 ... tcDe10 types; -1 for any other type.
int CasasDecimais(TFdkTipoCampo t);

// The digits of the text (everything else dropped) as an integer; 0 when
// there are none or they do not fit.
template <typename I>
I InteiroDosDigitos(std::string_view texto) {
    std::string d = Digitos(texto);
    I v = 0;
    auto r = std::from_chars(d.data(), d.data() + d.size(), v);
    return r.ec == std::errc() ? v : 0;
}

// "." and "," both separate decimals; only the last one counts. 0 when unreadable.
double NumeroLivre(std::string_view texto);
// A text NumeroLivre would read as a number, but one too large for a double
// (hundreds of digits, "1e400"): no field can hold it.
bool NumeroTransborda(std::string_view texto);
// A digit string whose last `casas` digits are decimals; 0 when not all digits.
double NumeroImplicito(std::string_view texto, int casas);

// A field's text form and whether it counts as empty, as both writers make
// them for the kinds they write alike.
struct TextoCampo {
    std::string texto;
    bool vazio = false;
};
// tcStr and tcEsp trimmed, tcStrOrig as it is, tcNumStr trimmed and padded
// with "0" to `min` (empty by the text before padding).
TextoCampo TextoDeTexto(TFdkTipoCampo tipo, const Variant& valor, int min);
// tcInt (`de32Bits`) and tcInt64 from the integer the writer could read;
// none, or one out of range, is written "0". Empty: "0" in an optional field.
TextoCampo TextoInteiro(std::optional<int64_t> v, bool de32Bits, int ocorrencias, int min);
// tcDat, tcDatCFe, tcDatVcto, tcDatHor, tcDatHorCFe (empty on the zero date),
// tcHor and tcHorCFe (empty at 00:00:00).
TextoCampo TextoDataHora(TFdkTipoCampo tipo, platform::TDateTime dt);
// A decimal field: rounded to `casas`, whole numbers without decimals when
// `suprimirDecimais`, padded with "0" to `min`; a value that is not a number
// is written "0.00" and counts as zero. Empty: zero in an optional field.
TextoCampo TextoDecimal(const Variant& valor, int casas, char decimalChar, bool suprimirDecimais,
                        int ocorrencias, int min);

// True when the number has non-zero digits beyond `casas` decimals. A double
// is read to 15 significant digits, so binary noise (0.1 + 0.2) does not count.
bool DecimaisAlemDe(const Variant& valor, int casas);

// The presence and size alert of a field (empty when there is none), each
// rule replacing the one before; `curto` is the writer's own test of a text
// below the minimum. The value is appended in brackets to a size alert of a
// field that is not empty.
std::string AlertaDoCampo(const TextoCampo& campo, const Variant& valor, int ocorrencias, int min,
                          int max, bool curto);

// An alert line from the template; "%TAGNIVEL%" is left to the caller.
std::string LinhaAlerta(std::string formato, const std::string& TAG, const std::string& ID,
                        const std::string& Alerta, const std::string& Descricao);

// The CNPJ-or-CPF element of both writers: `numero` is already reduced to the
// characters the writer keeps. `escrever(ID, TAG, max, ocorrencias, numero)`
// writes the element (and gives what the writer returns), `alertar(ID, TAG,
// Descricao, Alerta)` records an alert.
template <typename Escrever, typename Alertar>
auto CampoCNPJCPF(const std::string& ID1, const std::string& ID2, std::string numero,
                  bool obrigatorio, bool preencheZeros, Escrever escrever, Alertar alertar) {
    std::size_t tamanho = numero.size();
    const int ocorrencias = obrigatorio ? 1 : 0;
    auto resultado = [&] {
        if (tamanho >= 1 && tamanho <= 11) {
            if (preencheZeros && tamanho != 11) {
                numero = PreencherZeros(numero, 11);
                tamanho = 11;
            }
            auto r = escrever(ID2, "CPF", 11, ocorrencias, numero);
            if (!platform::VerificarCPF(numero).empty())
                alertar(ID2, "CPF", "CPF", "Conteúdo inválido");
            return r;
        }
        if (preencheZeros && tamanho != 14 && (obrigatorio || tamanho > 0)) {
            numero = tamanho > 14 ? numero.substr(0, 14) : PreencherZeros(numero, 14);
            tamanho = 14;
        }
        auto r = escrever(ID1, "CNPJ", 14, ocorrencias, numero);
        if (tamanho > 0 && !platform::VerificarCNPJ(numero).empty())
            alertar(ID1, "CNPJ", "CNPJ", "Conteúdo inválido");
        return r;
    }();
    if (tamanho != 0 && tamanho != 11 && tamanho != 14)
        alertar(ID1 + "-" + ID2, "CNPJ-CPF", "CNPJ/CPF", "Conteúdo inválido");
    return resultado;
}

}  // namespace dfe::campo
