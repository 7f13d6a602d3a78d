#pragma once
// Content of the children of an answer element, as the MDF-e readers take
// it: by local name in any namespace, trimmed; a missing element reads as
// the empty text, 0 or the zero date. tpAmb alone is strict.
#include <cstdint>
#include <string>

#include "dfe/conversao_dfe.h"
#include "dfe/fdk_xml_base.h"
#include "dfe/fdk_xml_document.h"
#include "platform/util/data_hora.h"

namespace mdfe::leitura {

inline const dfe::TFdkXmlNode* Filho(const dfe::TFdkXmlNode& pai, const char* nome) {
    return pai.Childrens().FindAnyNs(nome);
}
inline std::string Txt(const dfe::TFdkXmlNode& pai, const char* nome) {
    return dfe::ObterConteudoTag(Filho(pai, nome), dfe::TFdkTipoCampo::tcStr).AsString();
}
inline int Int(const dfe::TFdkXmlNode& pai, const char* nome) {
    return static_cast<int>(dfe::ObterConteudoTag(Filho(pai, nome), dfe::TFdkTipoCampo::tcInt64)
                                .TryInt64()
                                .value_or(0));
}
inline double Dbl(const dfe::TFdkXmlNode& pai, const char* nome) {
    return dfe::ObterConteudoTag(Filho(pai, nome), dfe::TFdkTipoCampo::tcDe2)
        .TryDouble()
        .value_or(0);
}
inline platform::TDateTime Data(const dfe::TFdkXmlNode& pai, const char* nome,
                                dfe::TFdkTipoCampo tipo = dfe::TFdkTipoCampo::tcDatHor) {
    return dfe::ObterConteudoTag(Filho(pai, nome), tipo).TryDateTime().value_or(0);
}
inline std::string Atributo(const dfe::TFdkXmlNode& no, const char* nome) {
    return dfe::ObterConteudoTag(no.Attributes().Items(nome));
}
// Raises "Valor string inválido para TFdkTipoAmbiente: ..." for anything but "1" or "2".
inline dfe::TFdkTipoAmbiente Ambiente(const dfe::TFdkXmlNode& pai) {
    return dfe::StrToTipoAmbiente(Txt(pai, "tpAmb"));
}

}  // namespace mdfe::leitura
