#include "dfe/leitor.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "dfe/campo_util.h"
#include "dfe/campo_valor.h"
#include "platform/util/fdk_exception.h"
#include "platform/util/formatos.h"
#include "platform/xml/texto.h"

namespace dfe {

using namespace campo;

namespace {

// 1-based position of `sub` (in upper case) in `s` read as if in upper case
// (ASCII letters only, as MaiusculasAscii makes them); 0 when absent. No
// upper-case copy of a large group is made to search it.
size_t PosMaiusculo(std::string_view sub, std::string_view s) {
    auto maiuscula = [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    if (sub.empty()) return 1;
    const char primeira = sub.front();
    const bool letra = primeira >= 'A' && primeira <= 'Z';
    for (size_t i = 0; i + sub.size() <= s.size(); ++i) {
        if (!letra) {
            const void* p = std::memchr(s.data() + i, primeira, s.size() - sub.size() - i + 1);
            if (!p) return 0;
            i = static_cast<size_t>(static_cast<const char*>(p) - s.data());
        } else if (maiuscula(s[i]) != primeira) {
            continue;
        }
        size_t k = 1;
        while (k < sub.size() && maiuscula(s[i + k]) == sub[k]) ++k;
        if (k == sub.size()) return i + 1;
    }
    return 0;
}

// Characters `inicio` (1-based) to `inicio + n - 1` of `t`, like Delphi's Copy.
std::string Copiar(const std::string& t, size_t inicio, size_t n) {
    if (inicio == 0 || inicio > t.size()) return {};
    return t.substr(inicio - 1, n);
}

int Inteiro(const std::string& t) {
    return platform::StrToInt(t);
}

platform::TDateTime Data(int ano, int mes, int dia) {
    return platform::EncodeDate(ano, mes, dia);
}

platform::TDateTime Hora(int h, int n, int s) {
    return platform::EncodeTime(h, n, s);
}

int SegundosOuZero(const std::string& t) {
    int v = 0;
    return platform::TryStrToInt(t, v) ? v : 0;
}

// Date and time of a layout or Brazilian date-time text; the fraction and
// the zone after the seconds are ignored.
platform::TDateTime LerDataHora(const std::string& t) {
    platform::TDateTime d;
    size_t inicioHora;
    if (t.find('/') != std::string::npos) {
        d = Data(Inteiro(Copiar(t, 7, 4)), Inteiro(Copiar(t, 4, 2)), Inteiro(Copiar(t, 1, 2)));
        inicioHora = (t.size() > 10 && (t[10] == ' ' || t[10] == 'T')) ? 12 : 11;
    } else {
        d = Data(Inteiro(Copiar(t, 1, 4)), Inteiro(Copiar(t, 6, 2)), Inteiro(Copiar(t, 9, 2)));
        inicioHora = 12;
    }
    // A date without any time is midnight.
    if (t.size() < inicioHora) return d;
    return d + Hora(Inteiro(Copiar(t, inicioHora, 2)), Inteiro(Copiar(t, inicioHora + 3, 2)),
                    SegundosOuZero(Copiar(t, inicioHora + 6, 2)));
}

}  // namespace

bool TLeitor::CarregarArquivo(const std::string& CaminhoArquivo) {
    std::ifstream f(CaminhoArquivo, std::ios::binary);
    if (!f) throw std::runtime_error("Não foi possível abrir o arquivo " + CaminhoArquivo);
    Arquivo.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

namespace {

// Copies `v` into `destino`, giving back a buffer far larger than it: a
// level once held a whole large document and keeps its capacity otherwise.
void Guardar(std::string& destino, std::string_view v) {
    if (destino.capacity() > 2 * v.size() + 4096)
        std::string(v).swap(destino);
    else
        destino.assign(v);
}

}  // namespace

const std::string& TLeitor::rExtrai(int nivel, const std::string& TagInicio,
                                    const std::string& TagFim_, int item) {
    if (nivel < 1 || nivel >= static_cast<int>(Nivel.size()))
        throw std::out_of_range("Índice de lista fora dos limites (" + std::to_string(nivel) + ")");
    Guardar(Nivel[0], Arquivo);
    const std::string TagFim = Trim(TagFim_).empty() ? TagInicio : TagFim_;
    // Searched where the level above holds it: a copy of a large document per
    // call would cost more than the search.
    std::string_view texto(nivel == 1 ? Arquivo : Nivel[static_cast<size_t>(nivel - 1)]);
    Grupo.clear();

    const std::string fecha = "</" + TagFim + ">";
    const std::string fechaNs = "</" + TagFim + ":";
    for (int i = 1; i < item; ++i) {
        size_t p = texto.find(fecha);
        if (p == std::string_view::npos) return Grupo;  // fewer groups than asked for
        texto.remove_prefix(p + fecha.size());
    }
    size_t fim = texto.find(fecha);
    size_t tamFim = fecha.size();
    if (fim == std::string_view::npos) {
        fim = texto.find(fechaNs);
        tamFim = fechaNs.size();
    }
    if (fim == std::string_view::npos) return Grupo;
    texto = texto.substr(0, fim + tamFim);

    size_t inicio = texto.find("<" + TagInicio + ">");
    // Attributes may start on the next line, as devices write them.
    for (const char* depois : {" ", "\n", "\r", "\t", ":"})
        if (inicio == std::string_view::npos) inicio = texto.find("<" + TagInicio + depois);
    if (inicio == std::string_view::npos) return Grupo;

    Guardar(Grupo, SemBrancosAoFim(texto.substr(inicio)));
    Guardar(Nivel[static_cast<size_t>(nivel)], Grupo);
    return Grupo;
}

Variant TLeitor::rCampo(TFdkTipoCampo Tipo, const std::string& TAG_, const std::string& TAGparada) {
    const std::string tag = Trim(TAG_);
    const std::string TAG = MaiusculasAscii(tag);
    const std::string& grupo = Grupo;
    const std::string abre = "<" + TAG + ">", fecha = "</" + TAG + ">";

    size_t inicio = PosMaiusculo(abre, grupo);
    size_t fim;
    if (!Trim(TAGparada).empty()) {
        fim = PosMaiusculo("<" + MaiusculasAscii(Trim(TAGparada)) + ">", grupo);
        if (fim == 0) fim = inicio;
    } else {
        fim = PosMaiusculo(fecha, grupo);
    }

    std::string texto;
    if (fim >= inicio) {
        size_t comeco = 0;
        if (inicio > 0) {
            comeco = inicio + abre.size();
        } else if (fim > 0) {
            // An opening tag with attributes: the content starts after the last ">".
            size_t p = grupo.rfind('>', fim - 1);
            if (p != std::string::npos) comeco = p + 2;
        }
        size_t termino = PosMaiusculo(fecha, grupo);
        if (comeco > 0 && termino > comeco) texto = Trim(Copiar(Grupo, comeco, termino - comeco));
    }
    return Converter(Tipo, texto, TAG);
}

Variant TLeitor::Converter(TFdkTipoCampo Tipo, const std::string& texto,
                           const std::string& TAG) const {
    using T = TFdkTipoCampo;
    switch (Tipo) {
        case T::tcStr:
            return platform::xml::DecodificarReferencias(texto);
        case T::tcEsp:
            return texto;
        case T::tcInt:
            return InteiroDosDigitos<int32_t>(texto);
        case T::tcInt64:
            return InteiroDosDigitos<int64_t>(texto);
        default:
            break;
    }
    const int casas = CasasDecimais(Tipo);
    if (casas > 0) return FloatIsIntString ? NumeroImplicito(texto, casas) : NumeroLivre(texto);

    // Year (4 digits), month and day, or hour, minute and second, at these
    // 1-based positions of the text.
    auto data = [&](size_t a, size_t m, size_t d) {
        return Data(Inteiro(Copiar(texto, a, 4)), Inteiro(Copiar(texto, m, 2)),
                    Inteiro(Copiar(texto, d, 2)));
    };
    auto hora = [&](size_t h, size_t m, size_t s) {
        return Hora(Inteiro(Copiar(texto, h, 2)), Inteiro(Copiar(texto, m, 2)),
                    Inteiro(Copiar(texto, s, 2)));
    };
    // Every date and time kind reads an empty text as the zero date.
    const bool vazio = texto.empty();
    switch (Tipo) {
        case T::tcDat:
            return vazio ? 0 : data(1, 6, 9);
        case T::tcDatHor:
            return vazio ? 0 : LerDataHora(texto);
        case T::tcHor:
            return vazio ? 0 : hora(1, 4, 7);
        case T::tcDatCFe:
            return vazio ? 0 : data(1, 5, 7);
        case T::tcHorCFe:
            return vazio ? 0 : hora(1, 3, 5);
        case T::tcDatVcto:
            return vazio ? 0 : data(7, 4, 1);
        case T::tcDatHorCFe:
            return vazio ? 0 : data(1, 5, 7) + hora(9, 11, 13);
        case T::tcDatBol:
            return vazio ? 0 : data(5, 3, 1);
        default:
            throw platform::EFdkException("Tag <" + TAG + "> com conteúdo inválido. " + texto);
    }
}

std::string TLeitor::rCampoCNPJCPF(const std::string& TAGparada) {
    std::string r = rCampo(TFdkTipoCampo::tcStr, "CNPJ", TAGparada).AsString();
    if (Trim(r).empty()) r = rCampo(TFdkTipoCampo::tcStr, "CPF", TAGparada).AsString();
    return r;
}

std::string TLeitor::rAtributo(const std::string& Atributo_, const std::string& Tag_) {
    const std::string atributo = Trim(Atributo_);
    if (atributo.empty()) return {};
    const std::string tag = Trim(Tag_);

    auto procurar = [&](size_t desde, size_t& tam) -> size_t {
        std::string nome = atributo.back() == '=' ? atributo : atributo + "=";
        size_t p = Grupo.find(nome, desde);
        tam = nome.size();
        if (p == std::string::npos && atributo.back() != '=') {
            p = Grupo.find(atributo + " ", desde);
            tam = atributo.size() + 1;
        }
        return p;
    };
    size_t tam = 0;
    size_t p = procurar(0, tam);
    size_t pTag = tag.empty() ? std::string::npos : Grupo.find(tag);
    if (pTag != std::string::npos && (p == std::string::npos || pTag > p)) p = procurar(pTag, tam);
    if (p == std::string::npos) return {};

    // Searched where the group holds it: the rest of a large document is not copied.
    std::string_view resto(Grupo);
    resto.remove_prefix(p + tam);
    while (!resto.empty() && static_cast<unsigned char>(resto.front()) <= ' ')
        resto.remove_prefix(1);
    resto = SemBrancosAoFim(resto);
    size_t d = resto.find_first_of("\"'");
    if (d == std::string_view::npos) return {};
    size_t d2 = resto.find(resto[d], d + 1);
    if (d2 == std::string_view::npos) return {};
    std::string valor(resto.substr(d + 1, d2 - d - 1));
    size_t i = valor.find_first_not_of(' ');
    valor = i == std::string::npos ? std::string() : valor.substr(i);
    return platform::xml::DecodificarReferencias(valor);
}

}  // namespace dfe
