#pragma once
// The older string-based XML generator: group tags and typed field elements
// appended to a text buffer, each field checked against its size and
// occurrence rules, violations collected as alert lines (never raised).
#include <string>
#include <string_view>
#include <vector>

#include "dfe/conversao_dfe.h"
#include "dfe/variant.h"

namespace dfe {

inline constexpr const char* kFormatoAlertaPadrao =
    "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";

namespace fisAuxiliar {

// The field-text filter of the generator: accents removed, XML escaping
// ("&" "<" ">" '"' and "'" as "&#39;"), runs of blanks collapsed, line
// breaks replaced by `QuebraLinha`, then trimmed.
std::string FiltrarTextoXML(bool RetirarEspacos, std::string aTexto, bool RetirarAcentos = true,
                            bool SubstituirQuebrasLinha = true, std::string_view QuebraLinha = "");

bool ValidarCNPJ(std::string_view cnpj);
bool ValidarCPF(std::string_view cpf);
// Not empty and only digits.
bool ValidarNumeros(std::string_view texto);

// 1-based position of `SubStr` in `S` at or after `Offset`; 0 when absent.
int RetornarPosEx(std::string_view SubStr, std::string_view S, int Offset = 1);

}  // namespace fisAuxiliar

struct TGeradorOpcoes {
    char DecimalChar = '.';
    bool SomenteValidar = false;
    bool IdentarXML = false;
    bool RetirarEspacos = true;
    bool RetirarAcentos = true;
    int NivelIdentacao = 0;
    int TamanhoIdentacao = 3;
    bool SuprimirDecimais = false;
    bool TagVaziaNoFormatoResumido = true;
    std::string FormatoAlerta = kFormatoAlertaPadrao;
    std::string QuebraLinha;
};

class TGerador {
  public:
    // The text built so far; the generator writes no XML declaration itself.
    std::string ArquivoFormatoXML;
    std::vector<std::string> ListaDeAlertas;
    TGeradorOpcoes Opcoes;
    // Put in front of every tag name (a namespace prefix with its colon).
    std::string Prefixo;
    // Path of open groups for the alerts, "<a><b>", outermost first.
    std::string TagNivel;
    // Layout identifier of the current group, in upper case.
    std::string IDNivel;
    // Tag beginnings, each preceded by "|" and the list closed by "|".
    std::string IgnorarTagNivel;
    std::string IgnorarTagIdentacao;
    // A parallel fixed-layout text; no writer of this system fills its layout,
    // so it stays empty.
    std::string ArquivoFormatoTXT;
    std::string LayoutArquivoTXT;

    // Opening tag, or closing tag when TAG begins with "/". TAG may carry
    // attributes or end with "/" (self-closing); it is written unchanged.
    void wGrupo(const std::string& TAG, const std::string& ID = "", bool Identar = true);
    // One field element. ocorrencias: 1 required, 0 optional, negative never written.
    void wCampo(TFdkTipoCampo Tipo, const std::string& ID, const std::string& TAG, int min, int max,
                int ocorrencias, const Variant& valor, const std::string& Descricao = "",
                bool ParseTextoXML = true, const std::string& Atributo = "");
    // "CNPJ" or "CPF" element chosen by the number's length.
    void wCampoCNPJCPF(const std::string& ID1, const std::string& ID2, const std::string& CNPJCPF,
                       bool obrigatorio = true, bool PreencheZeros = true);
    // Ready-made text (such as a signed document) appended as it is.
    void wTexto(const std::string& Texto);
    void wAlerta(const std::string& ID, const std::string& TAG, const std::string& Descricao,
                 const std::string& Alerta);

  private:
    std::string Indentacao() const;
};

}  // namespace dfe
