#include "dfe/gerador.h"

#include <cmath>

#include "dfe/campo_util.h"
#include "platform/util/acentos.h"
#include "platform/util/cnpj_cpf.h"
#include "platform/util/formatos.h"

namespace dfe {

using namespace campo;

namespace fisAuxiliar {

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
    if (RetirarEspacos)
        while (t.find("  ") != std::string::npos) t = Substituir(t, "  ", " ");
    if (SubstituirQuebrasLinha && !Trim(t).empty()) {
        t = Substituir(t, "\r\n", "\n");
        t = Substituir(t, "\r", "\n");
        if (QuebraLinha != "\n") t = Substituir(t, "\n", QuebraLinha);
    }
    return platform::Aparar(t);
}

bool ValidarCNPJ(std::string_view cnpj) {
    return platform::VerificarCNPJ(cnpj).empty();
}

bool ValidarCPF(std::string_view cpf) {
    return platform::VerificarCPF(cpf).empty();
}

bool ValidarNumeros(std::string_view texto) {
    return SoDigitos(texto);
}

int RetornarPosEx(std::string_view SubStr, std::string_view S, int Offset) {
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
        if (f == std::string::npos) break;
        std::string_view item(lista.data() + i + 1, f - i - 1);
        if (!item.empty() && nome.compare(0, item.size(), item) == 0) return true;
        i = f;
    }
    return false;
}

int CasasDecimais(TFdkTipoCampo t) {
    switch (t) {
        case TFdkTipoCampo::tcDe1:
            return 1;
        case TFdkTipoCampo::tcDe2:
            return 2;
        case TFdkTipoCampo::tcDe3:
            return 3;
        case TFdkTipoCampo::tcDe4:
            return 4;
        case TFdkTipoCampo::tcDe5:
            return 5;
        case TFdkTipoCampo::tcDe6:
            return 6;
        case TFdkTipoCampo::tcDe8:
            return 8;
        case TFdkTipoCampo::tcDe10:
            return 10;
        default:
            return -1;
    }
}

// A date or time value; one that is not a date raises the conversion error.
platform::TDateTime ComoData(const Variant& v) {
    if (v.IsNull()) return 0;
    return v.AsDateTime();
}

}  // namespace

std::string TGerador::Indentacao() const {
    int n = Opcoes.TamanhoIdentacao * Opcoes.NivelIdentacao;
    return n > 0 ? std::string(static_cast<size_t>(n), ' ') : std::string();
}

void TGerador::wGrupo(const std::string& TAG, const std::string& ID, bool Identar) {
    const bool fechamento = !TAG.empty() && TAG[0] == '/';
    const std::string nome = fechamento ? "/" + Prefixo + TAG.substr(1) : Prefixo + TAG;

    if (!ComecaComItem(nome, IgnorarTagNivel)) {
        if (!fechamento) {
            TagNivel += "<" + nome + ">";
        } else if (TAG.compare(1, 3, "det") == 0) {
            // An item group opened with its number attribute: cut the path there.
            size_t p = TagNivel.find("<" + Prefixo + "det");
            if (p != std::string::npos) TagNivel.resize(p);
        } else {
            std::string aberto = "<" + nome.substr(1) + ">";
            size_t p = TagNivel.find(aberto);
            if (p != std::string::npos) TagNivel.erase(p, aberto.size());
        }
    }
    if (!fechamento && !ID.empty()) IDNivel = MaiusculasAscii(ID);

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
    if (ocorrencias < 0) return;
    const std::string ID = Trim(ID_);
    std::string Atributo = Trim(Atributo_);
    const std::string tag = Prefixo + Trim(TAG_);

    std::string texto;
    bool vazio = false;
    using T = TFdkTipoCampo;
    switch (Tipo) {
        case T::tcStr:
            texto = Trim(valor.AsString());
            vazio = texto.empty();
            break;
        case T::tcStrOrig:
            texto = valor.AsString();
            vazio = texto.empty();
            break;
        case T::tcNumStr:
            texto = Trim(valor.AsString());
            vazio = texto.empty();
            texto = PreencherZeros(texto, min);
            break;
        case T::tcInt:
        case T::tcInt64: {
            auto v = valor.TryInt64();
            if (v && Tipo == T::tcInt && (*v < INT32_MIN || *v > INT32_MAX)) v.reset();
            texto = v ? std::to_string(*v) : "0";
            vazio = texto == "0" && ocorrencias == 0;
            texto = PreencherZeros(texto, min);
            break;
        }
        case T::tcEsp:
            texto = Trim(valor.AsString());
            if (!SoDigitos(texto)) wAlerta(ID, tag, Descricao, "Conteúdo inválido");
            vazio = texto.empty();
            break;
        case T::tcDat:
        case T::tcDatCFe:
        case T::tcDatVcto:
        case T::tcDatHor:
        case T::tcDatHorCFe: {
            platform::TDateTime dt = ComoData(valor);
            vazio = DataVazia(dt);
            if (!vazio) {
                const char* f = Tipo == T::tcDat       ? "yyyy-mm-dd"
                                : Tipo == T::tcDatCFe  ? "yyyymmdd"
                                : Tipo == T::tcDatVcto ? "dd/mm/yyyy"
                                : Tipo == T::tcDatHor  ? "yyyy-mm-ddThh:nn:ss"
                                                       : "yyyymmddhhnnss";
                texto = platform::FormatDateTime(f, dt);
            }
            break;
        }
        case T::tcHor:
        case T::tcHorCFe: {
            platform::TDateTime dt = ComoData(valor);
            vazio = HoraVazia(dt);
            if (!vazio)
                texto = platform::FormatDateTime(Tipo == T::tcHor ? "hh:nn:ss" : "hhnnss", dt);
            break;
        }
        case T::tcBoolStr:
            texto = valor.TryBoolean().value_or(false) ? "true" : "false";
            break;
        default: {
            int casas = CasasDecimais(Tipo);
            if (casas < 0) break;  // no text form: written empty
            bool zero = true;
            if (valor.IsCurrency()) {
                Currency c = valor.AsCurrency();
                zero = c.Bruto() == 0;
                texto = Opcoes.SuprimirDecimais && c.EhInteiro()
                            ? std::to_string(c.Inteiro())
                            : platform::FormatarDecimal(c, casas, Opcoes.DecimalChar);
            } else if (auto d = valor.TryDouble(); d && std::isfinite(*d)) {
                zero = *d == 0;
                texto = Opcoes.SuprimirDecimais && std::trunc(*d) == *d
                            ? platform::FormatarDecimal(*d, 0)
                            : platform::FormatarDecimal(*d, casas, Opcoes.DecimalChar);
            } else {
                texto = "0.00";
            }
            vazio = zero && ocorrencias == 0;
            texto = PreencherZeros(texto, min);
            if (!Opcoes.SuprimirDecimais) {
                ++min;
                ++max;
            }
            break;
        }
    }

    const auto n = static_cast<int>(Comprimento(texto));
    std::string alerta;
    if (ocorrencias == 1 && vazio && min > 0) alerta = "Nenhum valor informado";
    if (alerta.empty() && n < min && !vazio) alerta = "Tamanho menor que o mínimo permitido";
    if (n > max) alerta = "Tamanho maior que o máximo permitido";
    if (!alerta.empty() && !vazio && alerta != "Nenhum valor informado")
        alerta += " [" + valor.AsString() + "]";
    wAlerta(ID, tag, Descricao, alerta);

    if (Opcoes.SomenteValidar) return;
    if (!Atributo.empty()) Atributo = " " + Atributo;
    std::string elemento;
    if (ocorrencias == 1 && vazio) {
        elemento = Opcoes.TagVaziaNoFormatoResumido ? "<" + tag + Atributo + "/>"
                                                    : "<" + tag + Atributo + "></" + tag + ">";
    } else if (ocorrencias == 1 || !vazio) {
        std::string conteudo = ParseTextoXML ? fisAuxiliar::FiltrarTextoXML(
                                                   Opcoes.RetirarEspacos, texto,
                                                   Opcoes.RetirarAcentos, true, Opcoes.QuebraLinha)
                                             : texto;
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
    std::string numero = Digitos(Trim(CNPJCPF));
    size_t L = numero.size();
    const int ocorrencias = obrigatorio ? 1 : 0;
    if (L >= 1 && L <= 11) {
        if (PreencheZeros && L != 11) {
            numero = PreencherZeros(numero, 11);
            L = 11;
        }
        wCampo(TFdkTipoCampo::tcStr, ID2, "CPF", 0, 11, ocorrencias, numero);
        if (!fisAuxiliar::ValidarCPF(numero)) wAlerta(ID2, "CPF", "CPF", "Conteúdo inválido");
    } else {
        if (PreencheZeros && L != 14 && (obrigatorio || L > 0)) {
            numero = L > 14 ? numero.substr(0, 14) : PreencherZeros(numero, 14);
            L = 14;
        }
        wCampo(TFdkTipoCampo::tcStr, ID1, "CNPJ", 0, 14, ocorrencias, numero);
        if (L > 0 && !fisAuxiliar::ValidarCNPJ(numero))
            wAlerta(ID1, "CNPJ", "CNPJ", "Conteúdo inválido");
    }
    if (L != 0 && L != 11 && L != 14)
        wAlerta(ID1 + "-" + ID2, "CNPJ-CPF", "CNPJ/CPF", "Conteúdo inválido");
}

void TGerador::wTexto(const std::string& Texto) {
    ArquivoFormatoXML += Texto;
}

void TGerador::wAlerta(const std::string& ID, const std::string& TAG, const std::string& Descricao,
                       const std::string& Alerta) {
    if (Trim(Alerta).empty()) return;
    std::string linha = Opcoes.FormatoAlerta;
    linha = Substituir(linha, "%TAGNIVEL%", TagNivel);
    linha = Substituir(linha, "%TAG%", TAG);
    linha = Substituir(linha, "%ID%", ID);
    linha = Substituir(linha, "%MSG%", Alerta);
    linha = Substituir(linha, "%DESCRICAO%", Trim(Descricao));
    ListaDeAlertas.push_back(std::move(linha));
}

}  // namespace dfe
