/*
 * Builds XML by appending to one text buffer while it collects alert lines about the values. Group
 * calls write the tags and keep the path and indentation level that later fields and alerts use,
 * so groups have to be closed in the reverse order of their opening. A field call turns its typed
 * value into text, checks it, records alerts and then writes the element, even when a check
 * failed. A CNPJ or CPF goes through the same field and alert calls. A value that cannot be read
 * as a date is different: its conversion error reaches the caller.
 */
#include "dfe/gerador.h"

#include "dfe/campo_util.h"
#include "dfe/campo_valor.h"
#include "platform/util/acentos.h"
#include "platform/util/cnpj_cpf.h"

namespace dfe {

using namespace campo;

namespace fisAuxiliar {

// Escaping is done in one pass over the input, so the "&" of an entity just added is not escaped
// again. Going byte by byte does not harm UTF-8, because the bytes of a multi-byte character never
// equal an ASCII character. Blanks and line breaks are adjusted on the escaped text, so
// QuebraLinha is not escaped here.
std::string FiltrarTextoXML(bool RetirarEspacos, std::string aTexto, bool RetirarAcentos,
                            bool SubstituirQuebrasLinha, std::string_view QuebraLinha) {
    if (RetirarAcentos) aTexto = platform::RemoverAcentos(aTexto);
    // The text stays UTF-8: a detour through an 8-bit code page would lose
    // every character outside it.
    std::string t;
    t.reserve(aTexto.size());
    for (char c : aTexto) {
        switch (c) {
            case '&':
                t += "&amp;";
                break;
            case '<':
                t += "&lt;";
                break;
            case '>':
                t += "&gt;";
                break;
            case '"':
                t += "&quot;";
                break;
            case '\'':
                t += "&#39;";
                break;
            default:
                t += c;
        }
    }
    return Trim(
        AjustarEspacosEQuebras(std::move(t), RetirarEspacos, SubstituirQuebrasLinha, QuebraLinha));
}

bool ValidarCNPJ(std::string_view cnpj) {
    // An empty result stands for a valid number.
    return platform::VerificarCNPJ(cnpj).empty();
}

bool ValidarCPF(std::string_view cpf) {
    return platform::VerificarCPF(cpf).empty();
}

bool ValidarNumeros(std::string_view texto) {
    return SoDigitos(texto);
}

int RetornarPosEx(std::string_view SubStr, std::string_view S, int Offset) {
    // An empty SubStr would match anywhere, so it counts as absent, as does an Offset outside 1 to
    // the length of S. For "b" in "abcb" from 3, the search starts at index 2, finds index 3 and
    // returns 4.
    if (SubStr.empty() || Offset < 1 || static_cast<size_t>(Offset) > S.size()) return 0;
    size_t p = S.find(SubStr, static_cast<size_t>(Offset - 1));
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

}  // namespace fisAuxiliar

namespace {

// Whether `nome` begins with one of the entries of a "|a|b|" list.
bool ComecaComItem(const std::string& nome, const std::string& lista) {
    size_t i = 0;
    while (i < lista.size()) {
        if (lista[i] != '|') {
            ++i;
            continue;
        }
        size_t f = lista.find('|', i + 1);
        // An item without its closing bar is not compared.
        if (f == std::string::npos) break;
        std::string_view item(lista.data() + i + 1, f - i - 1);
        // Empty items are skipped because they would match every name. The comparison is by
        // beginning, so "|det|" also matches a name that carries attributes, such as "det
        // nItem=...".
        if (!item.empty() && nome.compare(0, item.size(), item) == 0) return true;
        // The closing bar of one item opens the next, so the scan resumes on it, not after it.
        i = f;
    }
    return false;
}

// A date or time value; one that is not a date raises the conversion error.
platform::TDateTime ComoData(const Variant& v) {
    if (v.IsNull()) return 0;
    return v.AsDateTime();
}

}  // namespace

std::string TGerador::Indentacao() const {
    int n = Opcoes.TamanhoIdentacao * Opcoes.NivelIdentacao;
    // Without the check, a level below zero would turn into a huge size when cast.
    return n > 0 ? std::string(static_cast<size_t>(n), ' ') : std::string();
}

void TGerador::wGrupo(const std::string& TAG, const std::string& ID, bool Identar) {
    const bool fechamento = !TAG.empty() && TAG[0] == '/';
    // The prefix goes after the slash: with "ns:", "/a" becomes "/ns:a".
    const std::string nome = fechamento ? "/" + Prefixo + TAG.substr(1) : Prefixo + TAG;

    if (!ComecaComItem(nome, IgnorarTagNivel)) {
        if (!fechamento) {
            TagNivel += "<" + nome + ">";
        } else if (TAG.compare(1, 3, "det") == 0) {
            // An item group opened with its number attribute: cut the path there.
            size_t p = TagNivel.find("<" + Prefixo + "det");
            // The path holds the opening text with its attribute, which the bare closing name
            // would not match. Cutting at "<det" also drops whatever groups were still listed
            // inside it.
            if (p != std::string::npos) TagNivel.resize(p);
        } else {
            std::string aberto = "<" + nome.substr(1) + ">";
            size_t p = TagNivel.find(aberto);
            if (p != std::string::npos) TagNivel.erase(p, aberto.size());
        }
    }
    // Closing a group does not bring back the outer ID; the last one opened stays.
    if (!fechamento && !ID.empty()) IDNivel = MaiusculasAscii(ID);

    // A closing tag steps back before it is written and an opening tag steps forward after, so
    // both stand in the same column with the contents one level deeper.
    if (fechamento && Identar) --Opcoes.NivelIdentacao;
    if (ComecaComItem(nome, IgnorarTagIdentacao)) --Opcoes.NivelIdentacao;

    if (Opcoes.IdentarXML)
        ArquivoFormatoXML += Indentacao() + "<" + nome + ">\r\n";
    else
        ArquivoFormatoXML += "<" + nome + ">";

    if (!fechamento && Identar) ++Opcoes.NivelIdentacao;
}

void TGerador::wCampo(TFdkTipoCampo Tipo, const std::string& ID_, const std::string& TAG_, int min,
                      int max, int ocorrencias, const Variant& valor, const std::string& Descricao,
                      bool ParseTextoXML, const std::string& Atributo_) {
    // Leaves before the value is converted, so neither an alert nor a conversion error can come
    // from such a field.
    if (ocorrencias < 0) return;
    const std::string ID = Trim(ID_);
    std::string Atributo = Trim(Atributo_);
    const std::string tag = Prefixo + Trim(TAG_);

    TextoCampo campo;
    // Both names refer to the members of campo, so assigning campo below updates them.
    auto& [texto, vazio] = campo;
    std::string alertaCasas;
    using T = TFdkTipoCampo;
    switch (Tipo) {
        case T::tcStr:
        case T::tcStrOrig:
        case T::tcNumStr:
        case T::tcEsp:
            campo = TextoDeTexto(Tipo, valor, min);
            if (Tipo == T::tcEsp && !SoDigitos(texto))
                wAlerta(ID, tag, Descricao, "Conteúdo inválido");
            break;
        case T::tcInt:
        case T::tcInt64:
            campo = TextoInteiro(valor.TryInt64(), Tipo == T::tcInt, ocorrencias, min);
            break;
        case T::tcDat:
        case T::tcDatCFe:
        case T::tcDatVcto:
        case T::tcDatHor:
        case T::tcDatHorCFe:
        case T::tcHor:
        case T::tcHorCFe:
            campo = TextoDataHora(Tipo, ComoData(valor));
            break;
        case T::tcBoolStr:
            // A value that is not a boolean is written as "false". vazio is not set here, so an
            // optional false is written too.
            texto = valor.TryBoolean().value_or(false) ? "true" : "false";
            break;
        default: {
            // tcDe7 has no text form in the generator.
            const int casas = Tipo == T::tcDe7 ? -1 : CasasDecimais(Tipo);
            if (casas < 0) break;  // no text form: written empty
            // Padded to the limit the check uses, which counts the separator.
            campo = TextoDecimal(valor, casas, Opcoes.DecimalChar, Opcoes.SuprimirDecimais,
                                 ocorrencias, Opcoes.SuprimirDecimais ? min : min + 1);
            if (DecimaisAlemDe(valor, casas))
                alertaCasas = "Numero máximo de casas decimais permitidas " + std::to_string(casas);
            // The separator must not use up the caller's limits: with a maximum of 15 and two
            // decimals, "1234567890123.50" has 16 characters and passes. Suppressed decimals leave
            // the limits as given.
            if (!Opcoes.SuprimirDecimais) {
                ++min;
                ++max;
            }
            break;
        }
    }

    // Measured before escaping, so "&" counts as one character although five are written. An empty
    // text is left out because it has its own alert.
    const bool curto = !vazio && static_cast<int>(Comprimento(texto)) < min;
    wAlerta(ID, tag, Descricao, AlertaDoCampo(campo, valor, ocorrencias, min, max, curto));
    wAlerta(ID, tag, Descricao, alertaCasas);

    // Placed after the checks, so validation alone still fills the alert list.
    if (Opcoes.SomenteValidar) return;
    if (!Atributo.empty()) Atributo = " " + Atributo;
    std::string elemento;
    if (ocorrencias == 1 && vazio) {
        elemento = Opcoes.TagVaziaNoFormatoResumido ? "<" + tag + Atributo + "/>"
                                                    : "<" + tag + Atributo + "></" + tag + ">";
    } else if (ocorrencias == 1 || !vazio) {
        // No control character reaches the text: most make the document unreadable.
        std::string conteudo = SemCaracteresDeControle(
            ParseTextoXML
                ? fisAuxiliar::FiltrarTextoXML(Opcoes.RetirarEspacos, texto, Opcoes.RetirarAcentos,
                                               true, Opcoes.QuebraLinha)
                : texto);
        // With ParseTextoXML off the text is not escaped, so the caller must pass content that is
        // ready for XML.
        elemento = "<" + tag + Atributo + ">" + conteudo + "</" + tag + ">";
    } else {
        return;
    }
    if (Opcoes.IdentarXML)
        ArquivoFormatoXML += Indentacao() + elemento + "\r\n";
    else
        ArquivoFormatoXML += elemento;
}

void TGerador::wCampoCNPJCPF(const std::string& ID1, const std::string& ID2,
                             const std::string& CNPJCPF, bool obrigatorio, bool PreencheZeros) {
    CampoCNPJCPF(
        ID1, ID2, Digitos(Trim(CNPJCPF)), obrigatorio, PreencheZeros,
        [this](const std::string& id, const char* tag, int max, int ocorrencias,
               const std::string& numero) {
            // With a minimum of 0, wCampo raises no alert for an empty or short number; those
            // messages come through the second callback.
            wCampo(TFdkTipoCampo::tcStr, id, tag, 0, max, ocorrencias, numero);
            return 0;
        },
        [this](const std::string& id, const char* tag, const char* descricao, const char* alerta) {
            wAlerta(id, tag, descricao, alerta);
        });
}

void TGerador::wTexto(const std::string& Texto) {
    ArquivoFormatoXML += Texto;
}

void TGerador::wAlerta(const std::string& ID, const std::string& TAG, const std::string& Descricao,
                       const std::string& Alerta) {
    // Callers may pass the result of a check without testing it: a blank message adds no line.
    if (Trim(Alerta).empty()) return;
    // The path is put in here; LinhaAlerta fills the other marks.
    std::string linha = LinhaAlerta(Substituir(Opcoes.FormatoAlerta, "%TAGNIVEL%", TagNivel), TAG,
                                    ID, Alerta, Descricao);
    ListaDeAlertas.push_back(std::move(linha));
}

}  // namespace dfe
