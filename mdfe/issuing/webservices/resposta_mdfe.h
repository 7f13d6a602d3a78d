#pragma once
// Helpers of the MDF-e services for the texts they send and receive.
#include <initializer_list>
#include <memory>
#include <string>

#include "dfe/conversao_dfe.h"
#include "dfe/fdk_xml_document.h"
#include "platform/util/data_hora.h"

namespace mdfe::resposta {

// Trimmed content of the first element named in `nomes` (any prefix, any
// letter case) of a SOAP answer; "" when none is there. Content sent as
// escaped text comes back as XML.
std::string ExtrairResposta(const std::string& resposta, std::initializer_list<const char*> nomes);
std::string Minusculas(std::string s);
// Every occurrence of `de`, in any letter case, replaced by `por`.
std::string SubstituirSemCaixa(const std::string& texto, const std::string& de,
                               const std::string& por);
std::string SemDeclaracao(std::string t);
std::string CompactarGZip(const std::string& dados);
// "dd/mm/yyyy hh:nn:ss"; "" for no date.
std::string DataLog(platform::TDateTime dt);
// A batch, receipt or key as a file-name prefix: letters and digits only.
std::string ArquivoSeguro(const std::string& valor);
// The first element `tag` of `xml`, whole; "" when absent.
std::string ElementoInteiro(const std::string& xml, const std::string& tag);
// What lies between the first start tag of `tag` and its end tag.
std::string Conteudo(const std::string& xml, const std::string& tag);

// The root of an answer, read tolerantly (tpAmb strict).
class Resposta {
  public:
    explicit Resposta(const std::string& xml);
    bool Lida() const { return raiz_ != nullptr; }
    std::string Txt(const char* nome) const;
    int Int(const char* nome) const;
    platform::TDateTime DataHora(const char* nome) const;
    std::string Atributo(const char* nome) const;
    dfe::TFdkTipoAmbiente Ambiente() const;

  private:
    dfe::TFdkXmlDocument doc_;
    const dfe::TFdkXmlNode* raiz_ = nullptr;
};

}  // namespace mdfe::resposta
