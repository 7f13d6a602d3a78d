#pragma once
// The older string-based XML reader: groups are cut out of the text by their
// tags and fields read by scanning the current group. Text operations, not a
// parser: nesting, comments and CDATA are not understood.
#include <array>
#include <string>

#include "dfe/conversao_dfe.h"
#include "dfe/variant.h"

namespace dfe {

class TLeitor {
  public:
    // The whole XML text to read.
    std::string Arquivo;
    // The current group: the text last cut out by rExtrai, or set by the caller.
    std::string Grupo;
    // Level 0 is Arquivo (refreshed by every rExtrai); level n the group last
    // extracted at level n.
    std::array<std::string, 11> Nivel;
    // Decimal fields read as digit strings with implied decimals.
    bool FloatIsIntString = false;

    // Loads Arquivo from a file; std::runtime_error when it cannot be read.
    bool CarregarArquivo(const std::string& CaminhoArquivo);
    // The item-th group that opens with TagInicio and closes with TagFim (TagInicio
    // when blank), searched in the text of level nivel - 1; it becomes Grupo and
    // the text of level nivel. Empty when absent. std::out_of_range for a level
    // outside 1 to 10.
    const std::string& rExtrai(int nivel, const std::string& TagInicio,
                               const std::string& TagFim = "", int item = 1);
    // Typed value of field TAG in Grupo (tag compared without case). Kinds that
    // cannot be read raise EFdkException.
    Variant rCampo(TFdkTipoCampo Tipo, const std::string& TAG, const std::string& TAGparada = "");
    // The typed value of a field's trimmed text, as rCampo gives it (TAG
    // names the field in the error).
    Variant Converter(TFdkTipoCampo Tipo, const std::string& texto, const std::string& TAG) const;
    // "CNPJ" of Grupo, or "CPF" when that one is blank.
    std::string rCampoCNPJCPF(const std::string& TAGparada = "");
    // Value of an attribute in Grupo, looked for from the position of Tag when
    // an earlier element carries one of the same name.
    std::string rAtributo(const std::string& Atributo, const std::string& Tag = "");
};

}  // namespace dfe
