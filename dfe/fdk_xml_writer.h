#pragma once
// Base of the writers that build a fiscal document or request as a DOM tree.
// AddNode turns one value into one element, checking presence and size
// against the layout; violations become alert lines and never stop the build.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dfe/conversao_dfe.h"
#include "dfe/fdk_xml_document.h"
#include "dfe/gerador.h"
#include "dfe/signature.h"
#include "dfe/variant.h"

namespace dfe {

class TFdkXmlWriterOptions {
  public:
    virtual ~TFdkXmlWriterOptions() = default;
    char DecimalChar = '.';
    bool SomenteValidar = false;
    bool RetirarEspacos = true;
    bool RetirarAcentos = true;
    // Carried for the configuration; the DOM writers do not read it.
    bool IdentarXML = false;
    bool SuprimirDecimais = false;
    std::string FormatoAlerta = kFormatoAlertaPadrao;
    std::string QuebraLinha = ";";
};

class TFdkXmlWriter {
  public:
    TFdkXmlWriter();
    TFdkXmlWriter(const TFdkXmlWriter&) = delete;
    TFdkXmlWriter& operator=(const TFdkXmlWriter&) = delete;
    virtual ~TFdkXmlWriter();

    std::vector<std::string> ListaDeAlertas;
    // Created without root; no XML declaration and no empty-element tags.
    std::unique_ptr<TFdkXmlDocument> Document;
    // When set, elements made by CreateElement are named PrefixoPadrao + ":" + name.
    std::string PrefixoPadrao;

    // The options, made by CreateOptions on first use.
    TFdkXmlWriterOptions& Opcoes();

    virtual std::unique_ptr<TFdkXmlNode> CreateElement(const std::string& AName,
                                                       const std::string& ANamespace = "",
                                                       const std::string& APrefix = "");
    // The element of one field, not yet attached, or none. ocorrencias: 1
    // required, 0 optional, negative never written. Atributo is "name=value".
    virtual std::unique_ptr<TFdkXmlNode> AddNode(TFdkTipoCampo Tipo, const std::string& ID,
                                                 const std::string& TAG, int16_t min, int16_t max,
                                                 int16_t ocorrencias, const Variant& valor,
                                                 const std::string& Descricao = "",
                                                 bool ParseTextoXML = true,
                                                 const std::string& Atributo = "");
    // A "CNPJ" or "CPF" element chosen by the number's length.
    std::unique_ptr<TFdkXmlNode> AddNodeCNPJCPF(const std::string& ID1, const std::string& ID2,
                                                const std::string& CNPJCPF, bool Obrigatorio = true,
                                                bool PreencheZeros = true);
    // The "CNPJ" of a Brazilian party (country 1058), or an empty one for a foreign party.
    std::unique_ptr<TFdkXmlNode> AddNodeCNPJ(const std::string& ID, const std::string& CNPJ,
                                             int CodigoPais, bool Obrigatorio);
    // "%TAGNIVEL%" is left in the line; NiveisDosAlertas gives its value.
    void wAlerta(const std::string& ID, const std::string& TAG, const std::string& Descricao,
                 const std::string& Alerta);
    // For each line of ListaDeAlertas, the group path of the element it is
    // about in the finished document ("NFe->infNFe->dest->enderDest"); empty
    // for a line of no element of the document.
    std::vector<std::string> NiveisDosAlertas() const;
    // Whether the Signature element is written, by the option and by the
    // values the record holds (all three, or none).
    static bool DeveGerarAssinatura(TFdkTagAssinatura quando, const TSignature& Signature);
    // The XML-DSig Signature tree of the record, unattached (no writer prefix).
    std::unique_ptr<TFdkXmlNode> GerarSignature(const TSignature& Signature);
    virtual std::string ObterNomeArquivo() const { return {}; }
    virtual bool GerarXml() = 0;

  private:
    std::unique_ptr<TFdkXmlNode> NoDoCampo(TFdkTipoCampo Tipo, const std::string& ID,
                                           const std::string& TAG, int16_t min, int16_t max,
                                           int16_t ocorrencias, const Variant& valor,
                                           const std::string& Descricao, bool ParseTextoXML,
                                           const std::string& Atributo);
    // An alert line and the element it is about. The node is compared only,
    // never followed: it may be gone by the time the document is done.
    struct AlertaDeCampo {
        std::size_t linha;
        std::string texto;
        std::string tag;
        platform::xml::No no;
    };
    std::vector<AlertaDeCampo> alertasDeCampo_;
    void EsquecerAlertasApagados();
    // The element last made under each name: a check made after AddNode
    // (wAlerta with the field's tag) is about it.
    std::unordered_map<std::string, platform::xml::No> ultimoElemento_;
    int emAddNode_ = 0;

  protected:
    // Each writer returns its own options class.
    virtual std::unique_ptr<TFdkXmlWriterOptions> CreateOptions() = 0;
    // Replaces the options object (a family writer's settable options).
    void SubstituirOpcoes(std::unique_ptr<TFdkXmlWriterOptions> opcoes) {
        if (opcoes) opcoes_ = std::move(opcoes);
    }

  private:
    std::unique_ptr<TFdkXmlWriterOptions> opcoes_;
};

}  // namespace dfe
