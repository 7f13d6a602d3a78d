/*
 * Converts trimmed element text into typed values, and prepares text on its way to becoming
 * element content. A read goes through ObterConteudoTag: the hook is asked first, then decimal
 * types are handled, then a switch picks the integer, date, time or boolean reader for the field
 * type. The date types but tcDatBol share LerDataXml and differ in the order of day, month and
 * year. Other helpers pick fixed children out of a node by name. The hook is the one piece of
 * shared state.
 */
#include "dfe/fdk_xml_base.h"

#include <charconv>

#include "dfe/campo_util.h"
#include "dfe/campo_valor.h"
#include "platform/util/acentos.h"
#include "platform/util/formatos.h"

namespace dfe {

using namespace campo;
using platform::TDateTime;

GanchoConteudoTag OnObterConteudoTag;

namespace {

// With just two parts, DiaPrimeiro and MesPrimeiro read alike: month, then year.
enum class Ordem { AnoPrimeiro, DiaPrimeiro, MesPrimeiro };

// The whole text must be one number: "12a" answers false although v already holds 12, so callers
// must not use v after false.
bool Numero(std::string_view t, int& v) {
    if (t.empty()) return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// 0 doubles as "no date": a combination the calendar refuses, such as 31/02, ends up there.
TDateTime Data(int ano, int mes, int dia) {
    TDateTime d = 0;
    return platform::TryEncodeDate(ano, mes, dia, d) ? d : 0;
}

// hh:nn[:ss] at the start of the text; fractions and zone are dropped.
bool LerHoraLayout(std::string_view t, TDateTime& hora) {
    int v[3] = {0, 0, 0};
    int n = 0;
    size_t i = 0;
    while (n < 3) {
        size_t inicio = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        // Each colon must be followed by digits, so "10:20:" fails as a whole. In "10:20:30-03:00"
        // the third group ends at the minus sign and the zone is never looked at.
        if (i == inicio || !Numero(t.substr(inicio, i - inicio), v[n])) return false;
        ++n;
        if (i >= t.size() || t[i] != ':') break;
        ++i;
    }
    if (n < 2) return false;
    return platform::TryEncodeTime(v[0], v[1], v[2], 0, hora);
}

// Dates of the layouts and their digit forms, in the order given; 0 when the
// text cannot be read or its year is 0000.
TDateTime LerDataXml(const std::string& texto, Ordem ordem) {
    if (texto.empty()) return 0;
    if (SoDigitos(texto) && (texto.size() == 6 || texto.size() == 8 || texto.size() == 14)) {
        // The day starts at 1 for six-digit texts, which have none: "202403" year first gives 1
        // March 2024.
        int a = 0, m = 0, d = 1;
        auto n = [&](size_t p, size_t c) {
            int v = 0;
            Numero(std::string_view(texto).substr(p, c), v);
            return v;
        };
        if (ordem == Ordem::AnoPrimeiro) {
            a = n(0, 4);
            m = n(4, 2);
            if (texto.size() >= 8) d = n(6, 2);
        } else if (texto.size() == 6) {
            m = n(0, 2);
            a = n(2, 4);
        } else {
            // "15032024" has x = 15 and y = 3; DiaPrimeiro takes x as the day, MesPrimeiro would
            // take it as the month and get no date.
            int x = n(0, 2), y = n(2, 2);
            a = n(4, 4);
            d = ordem == Ordem::DiaPrimeiro ? x : y;
            m = ordem == Ordem::DiaPrimeiro ? y : x;
        }
        if (a == 0) return 0;
        TDateTime r = Data(a, m, d);
        // Without the test on r, an impossible date with a valid time would return the bare time
        // as if it were a date.
        if (r != 0 && texto.size() == 14) {
            TDateTime h = 0;
            if (!platform::TryEncodeTime(n(8, 2), n(10, 2), n(12, 2), 0, h)) return 0;
            r += h;
        }
        return r;
    }
    size_t fimData = texto.find_first_of("T ");
    std::string_view data = std::string_view(texto).substr(0, fimData);
    int partes[3] = {0, 0, 1};
    int n = 0;
    size_t i = 0;
    // i may equal the size, so a trailing separator yields an empty part and the text is refused.
    // Anything after a third part is ignored: "2024-03-15-03:00" still gives 15 March.
    while (n < 3 && i <= data.size()) {
        size_t f = data.find_first_of("-/", i);
        std::string_view p =
            data.substr(i, f == std::string_view::npos ? std::string_view::npos : f - i);
        if (!Numero(p, partes[n])) return 0;
        ++n;
        if (f == std::string_view::npos) break;
        i = f + 1;
    }
    if (n < 2) return 0;
    int a, m, d;
    if (ordem == Ordem::AnoPrimeiro) {
        a = partes[0];
        m = partes[1];
        d = n == 3 ? partes[2] : 1;
    } else if (n == 2) {
        m = partes[0];
        a = partes[1];
        d = 1;
    } else {
        d = ordem == Ordem::DiaPrimeiro ? partes[0] : partes[1];
        m = ordem == Ordem::DiaPrimeiro ? partes[1] : partes[0];
        a = partes[2];
    }
    if (a == 0) return 0;
    TDateTime r = Data(a, m, d);
    if (r == 0 || fimData == std::string::npos) return r;
    TDateTime h = 0;
    // An unreadable time costs only the time here; in the 14-digit form above it voids the date
    // too.
    if (!LerHoraLayout(std::string_view(texto).substr(fimData + 1), h)) return r;
    return r + h;
}

// Hours and minutes must be numbers (the conversion error otherwise); seconds
// that are not count as 0.
TDateTime Hora(const std::string& t, size_t pm, size_t ps) {
    // pm and ps are the positions of minutes and seconds: 3 and 6 for "10:20:30", 2 and 4 for
    // "102030". Text too short for a part passes "" on, so missing minutes end in the conversion
    // error and not in a substr exception.
    int h = platform::StrToInt(t.substr(0, 2));
    int m = platform::StrToInt(t.size() > pm ? t.substr(pm, 2) : "");
    int s = 0;
    if (!platform::TryStrToInt(t.size() > ps ? t.substr(ps, 2) : "", s)) s = 0;
    return platform::EncodeTime(h, m, s);
}

}  // namespace

Variant ObterConteudoTag(const TFdkXmlNode* ANode, TFdkTipoCampo Tipo) {
    const std::string texto = ANode ? Trim(ANode->Content()) : std::string();
    const bool inteiroImplicito = ANode ? ANode->FloatIsIntString : false;
    // The hook is asked even for a missing node, so its ANode can be null. What it put into r is
    // dropped when it answers false.
    if (OnObterConteudoTag) {
        Variant r;
        if (OnObterConteudoTag(ANode, Tipo, texto, r)) return r;
    }
    using T = TFdkTipoCampo;
    // A count above 0 marks a decimal type, so these leave before the switch. Empty text returns a
    // floating 0.0 to keep the type of the result the same.
    if (int casas = CasasDecimais(Tipo); casas > 0) {
        if (texto.empty()) return 0.0;
        if (!inteiroImplicito) return NumeroLivre(texto);
        return NumeroImplicito(texto, casas);
    }
    switch (Tipo) {
        case T::tcStr:
        case T::tcEsp:
        case T::tcStrOrig:
        case T::tcNumStr:
            return texto;
        case T::tcInt:
            return InteiroDosDigitos<int32_t>(texto);
        case T::tcInt64:
            return InteiroDosDigitos<int64_t>(texto);
        case T::tcDat:
        case T::tcDatHor:
        case T::tcDatCFe:
        case T::tcDatHorCFe:
            return LerDataXml(texto, Ordem::AnoPrimeiro);
        case T::tcDatVcto:
            return LerDataXml(texto, Ordem::DiaPrimeiro);
        case T::tcDatUSA:
            return LerDataXml(texto, Ordem::MesPrimeiro);
        case T::tcHor:
            return texto.empty() ? 0.0 : Hora(texto, 3, 6);
        case T::tcHorCFe:
            return texto.empty() ? 0.0 : Hora(texto, 2, 4);
        // Fixed positions: "15032024" is 15 March 2024. Parts that are not numbers raise the
        // conversion error here, where LerDataXml would give 0.
        case T::tcDatBol:
            if (texto.empty()) return 0.0;
            return platform::EncodeDate(platform::StrToInt(texto.substr(4, 4)),
                                        platform::StrToInt(texto.substr(2, 2)),
                                        platform::StrToInt(texto.substr(0, 2)));
        // Only the word counts, in any case: "TRUE" is true, "1" and empty text are false.
        case T::tcBool:
        case T::tcBoolStr:
            return !texto.empty() && MinusculasAscii(texto) == "true";
        default:
            return texto;
    }
}

std::string ObterConteudoTag(const TFdkXmlAttribute* AAtt) {
    return AAtt ? Trim(AAtt->Content()) : std::string();
}

std::string ObterConteudoTagCNPJCPF(const TFdkXmlNode* ANode) {
    if (!ANode) return {};
    // Find compares the full name, so a child with a namespace prefix is not matched here, unlike
    // in LerSignature.
    const TFdkXmlNode* cnpj = ANode->Childrens().Find("CNPJ");
    std::string r = cnpj ? Trim(cnpj->Content()) : std::string();
    if (r.empty()) {
        const TFdkXmlNode* cpf = ANode->Childrens().Find("CPF");
        r = cpf ? Trim(cpf->Content()) : std::string();
    }
    return r;
}

void LerSignature(const TFdkXmlNode* ASignatureNode, TSignature& Signature) {
    if (!ASignatureNode) return;
    // Passes a null node along, so the chains below need no checks; a missing branch ends as empty
    // text and overwrites the old value of its field.
    auto filho = [](const TFdkXmlNode* n, const char* nome) -> const TFdkXmlNode* {
        return n ? n->Childrens().FindAnyNs(nome) : nullptr;
    };
    auto texto = [](const TFdkXmlNode* n) { return n ? Trim(n->Content()) : std::string(); };
    const TFdkXmlNode* referencia = filho(filho(ASignatureNode, "SignedInfo"), "Reference");
    const TFdkXmlNode* x509 = filho(filho(ASignatureNode, "KeyInfo"), "X509Data");
    Signature.URI =
        referencia ? ObterConteudoTag(referencia->Attributes().Items("URI")) : std::string();
    Signature.DigestValue = texto(filho(referencia, "DigestValue"));
    Signature.SignatureValue = texto(filho(ASignatureNode, "SignatureValue"));
    Signature.X509Certificate = texto(filho(x509, "X509Certificate"));
}

std::string NormatizarBoolean(const std::string& aBool) {
    // The text is not trimmed, so " true" gives "False".
    return MinusculasAscii(aBool) == "true" ? "True" : "False";
}

namespace FdkXmlBase {

std::string FiltrarTextoXML(bool RetirarEspacos, std::string aTexto, bool RetirarAcentos,
                            bool SubstituirQuebrasLinha, std::string_view QuebraLinha) {
    // This filter runs before the spacing step so that the blanks it makes can be collapsed with
    // the others. With RetirarAcentos false it is skipped and characters outside ASCII stay.
    if (RetirarAcentos) {
        std::string plano = platform::RemoverAcentos(aTexto), r;
        r.reserve(plano.size());
        for (size_t i = 0; i < plano.size();) {
            unsigned char c = static_cast<unsigned char>(plano[i]);
            // The lead byte tells the length of the UTF-8 sequence, so a three-byte character
            // becomes one blank and not three.
            size_t tam = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            bool imprimivel =
                c < 0x80 && ((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\b');
            r += imprimivel ? static_cast<char>(c) : ' ';
            i += tam;
        }
        aTexto = std::move(r);
    }
    return Trim(AjustarEspacosEQuebras(std::move(aTexto), RetirarEspacos, SubstituirQuebrasLinha,
                                       QuebraLinha));
}

}  // namespace FdkXmlBase

}  // namespace dfe
