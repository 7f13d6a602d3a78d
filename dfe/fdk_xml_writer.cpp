/*
 * Turns field values into XML elements and collects alerts about the values that break the field's
 * rules. AddNode converts a Variant to text by field type, checks it and returns a detached
 * element, or null when the field is to be left out; the caller owns it and attaches it to the
 * tree. Next to the text lines in ListaDeAlertas, a parallel record ties lines to the nodes they
 * speak of. NiveisDosAlertas uses that record to give the parent path of each alert, so call it
 * once the elements hang under the root of Document.
 */
#include "dfe/fdk_xml_writer.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <unordered_map>

#include "dfe/campo_util.h"
#include "dfe/campo_valor.h"
#include "dfe/fdk_xml_base.h"
#include "platform/util/cnpj_cpf.h"
#include "platform/util/digitos.h"
#include "platform/util/formatos.h"

namespace dfe {

using namespace campo;

namespace {

// A whole number, or nothing: text must be one, a fraction is not one.
std::optional<int64_t> Inteiro(const Variant& v) {
    if (v.IsInteger() || v.IsBoolean()) return v.TryInt64();
    if (v.IsString()) {
        int64_t r = 0;
        // " 12 " gives 12, while text that is not a whole number gives no value instead of a
        // rounded one.
        if (platform::TryStrToInt64(Trim(v.AsString()), r)) return r;
        return std::nullopt;
    }
    if (v.IsCurrency()) {
        Currency c = v.AsCurrency();
        // A currency of 10.00 gives 10; 10.50 gives nothing.
        if (c.EhInteiro()) return c.Inteiro();
        return std::nullopt;
    }
    // NaN and infinities are rejected first, and the bound keeps the cast inside the int64_t
    // range, since converting a larger double would be undefined behaviour.
    if (auto d = v.TryDouble();
        d && std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.2e18)
        return static_cast<int64_t>(*d);
    return std::nullopt;
}

}  // namespace

TFdkXmlWriter::TFdkXmlWriter() : Document(std::make_unique<TFdkXmlDocument>()) {
    Document->SaveOptions = TSaveOptions{SaveOption::xmlSaveNoDecl, SaveOption::xmlSaveNoEmpty};
}

TFdkXmlWriter::~TFdkXmlWriter() = default;

TFdkXmlWriterOptions& TFdkXmlWriter::Opcoes() {
    // Made on first use and then kept, so later calls return the same object. A null from
    // CreateOptions is a programming error, hence logic_error.
    if (!opcoes_) opcoes_ = CreateOptions();
    if (!opcoes_) throw std::logic_error("CreateOptions não devolveu as opções do writer");
    return *opcoes_;
}

std::unique_ptr<TFdkXmlNode> TFdkXmlWriter::CreateElement(const std::string& AName,
                                                          const std::string& ANamespace,
                                                          const std::string& APrefix) {
    auto e = Document->CreateElement(PrefixoPadrao.empty() ? AName : PrefixoPadrao + ":" + AName,
                                     ANamespace, APrefix);
    // Keyed by the name without PrefixoPadrao, because wAlerta looks it up by plain tag. When a
    // tag is created again, the newer element takes the entry.
    if (e) ultimoElemento_[AName] = e->XmlNode();
    return e;
}

std::unique_ptr<TFdkXmlNode> TFdkXmlWriter::AddNode(
    TFdkTipoCampo Tipo, const std::string& ID, const std::string& TAG, int16_t min, int16_t max,
    int16_t ocorrencias, const Variant& valor, const std::string& Descricao, bool ParseTextoXML,
    const std::string& Atributo) {
    EsquecerAlertasApagados();
    // Lines added from this index on were raised by the field about to be built and are tied to
    // its element below. If no element comes back, the lines stay in the list without a node.
    const std::size_t antes = ListaDeAlertas.size();
    // Marks that a field is being built, and the destructor lowers the count even if an exception
    // leaves the method. Meanwhile wAlerta must not link lines itself: the new element does not
    // exist yet, so it would pick an older one with the same tag.
    struct Dentro {
        int& n;
        explicit Dentro(int& c) : n(++c) {}
        ~Dentro() { --n; }
    } dentro(emAddNode_);
    auto no =
        NoDoCampo(Tipo, ID, TAG, min, max, ocorrencias, valor, Descricao, ParseTextoXML, Atributo);
    if (no)
        for (std::size_t i = antes; i < ListaDeAlertas.size(); ++i)
            alertasDeCampo_.push_back({i, ListaDeAlertas[i], no->LocalName(), no->XmlNode()});
    return no;
}

// Lines of an earlier run, cleared since, are forgotten.
void TFdkXmlWriter::EsquecerAlertasApagados() {
    while (!alertasDeCampo_.empty() && alertasDeCampo_.back().linha >= ListaDeAlertas.size())
        alertasDeCampo_.pop_back();
}

std::vector<std::string> TFdkXmlWriter::NiveisDosAlertas() const {
    // One entry per alert line; it stays empty when the line has no recorded node or the node is
    // not under the root.
    std::vector<std::string> niveis(ListaDeAlertas.size());
    std::unordered_map<const void*, std::vector<std::size_t>> linhasDoNo;
    std::unordered_map<std::size_t, const std::string*> tagDaLinha;
    for (const auto& a : alertasDeCampo_)
        if (a.linha < ListaDeAlertas.size() && ListaDeAlertas[a.linha] == a.texto) {
            linhasDoNo[a.no.Lib()].push_back(a.linha);
            tagDaLinha[a.linha] = &a.tag;
        }
    const TFdkXmlNode* raiz = Document ? Document->Root() : nullptr;
    if (linhasDoNo.empty() || !raiz) return niveis;
    // Walks the live tree: only nodes found in it are named.
    std::vector<std::string> caminho;
    const std::function<void(platform::xml::No)> visitar = [&](platform::xml::No no) {
        if (auto it = linhasDoNo.find(no.Lib()); it != linhasDoNo.end()) {
            std::string nivel;
            // The path holds the ancestors without the node itself: an alert on tpAmb inside ide
            // inside r gives "r->ide", and one on the root gives an empty text.
            for (const auto& c : caminho) nivel += (nivel.empty() ? "" : "->") + c;
            // A node of another name took the place of one that is gone.
            for (std::size_t l : it->second)
                if (*tagDaLinha[l] == no.NomeLocal()) niveis[l] = nivel;
        }
        // Pushed after the node's own path was built and popped after its children, so siblings
        // see the same ancestors.
        caminho.push_back(no.NomeLocal());
        for (auto f = no.PrimeiroElemento(); f; f = f.ProximoElemento()) visitar(f);
        caminho.pop_back();
    };
    visitar(raiz->XmlNode());
    return niveis;
}

std::unique_ptr<TFdkXmlNode> TFdkXmlWriter::NoDoCampo(
    TFdkTipoCampo Tipo, const std::string& ID_, const std::string& TAG_, int16_t min_, int16_t max_,
    int16_t ocorrencias, const Variant& valor, const std::string& Descricao, bool ParseTextoXML,
    const std::string& Atributo_) {
    // A negative occurrence count leaves the field out altogether, without checks or alerts.
    if (ocorrencias < 0) return nullptr;
    const std::string ID = Trim(ID_), TAG = Trim(TAG_), Atributo = Trim(Atributo_);
    int min = min_, max = max_;
    TFdkXmlWriterOptions& op = Opcoes();

    TextoCampo campo;
    // These are references into campo, so assigning campo in the switch updates texto and vazio
    // too.
    auto& [texto, vazio] = campo;
    std::string alertaCasas;
    using T = TFdkTipoCampo;
    switch (Tipo) {
        case T::tcStr:
        case T::tcStrOrig:
        case T::tcNumStr:
        case T::tcEsp:
            campo = TextoDeTexto(Tipo, valor, min);
            // The alert does not stop the field: the text is still written as given.
            if (Tipo == T::tcEsp && !SoDigitos(texto))
                wAlerta(ID, TAG, Descricao, "Conteúdo inválido");
            break;
        case T::tcInt:
        case T::tcInt64:
            campo = TextoInteiro(Inteiro(valor), Tipo == T::tcInt, ocorrencias, min);
            break;
        case T::tcDat:
        case T::tcDatCFe:
        case T::tcDatVcto:
        case T::tcDatHor:
        case T::tcHor:
        case T::tcHorCFe:
            // A value that cannot be read as a date or time goes on as 0.
            campo = TextoDataHora(Tipo, valor.TryDateTime().value_or(0));
            break;
        case T::tcBool:
            texto = valor.TryBoolean().value_or(false) ? "true" : "false";
            break;
        default: {
            const int casas = Tipo == T::tcDe1 ? -1 : CasasDecimais(Tipo);
            if (casas < 0)
                break;  // tcDe1, tcDatHorCFe, tcDatUSA, tcBoolStr, tcDatBol: no text form
            campo =
                TextoDecimal(valor, casas, op.DecimalChar, op.SuprimirDecimais, ocorrencias, min);
            // Kept aside so that it is raised after the size alert, once the switch is over.
            if (DecimaisAlemDe(valor, casas))
                alertaCasas = "Numero máximo de casas decimais permitidas " + std::to_string(casas);
            // The decimal separator takes one character but is not counted in the limits, so both
            // grow by one: with max 5, "123.45" has six characters and still fits.
            if (!op.SuprimirDecimais) {
                ++min;
                ++max;
            }
            break;
        }
    }

    const auto n = static_cast<int>(Comprimento(texto));
    // Here a one-character text is never too short.
    wAlerta(ID, TAG, Descricao,
            AlertaDoCampo(campo, valor, ocorrencias, min, max, n < min && n > 1));
    wAlerta(ID, TAG, Descricao, alertaCasas);

    // The order of these exits matters. The alerts are already raised, so validating alone reports
    // the same problems but creates no element; then an empty value gives an empty element when
    // the occurrence count is 1 and nothing otherwise.
    if (op.SomenteValidar) return nullptr;
    if (ocorrencias == 1 && vazio) return CreateElement(TAG);
    if (vazio) return nullptr;

    auto no = CreateElement(TAG);
    // The content is passed unescaped, because & and < are escaped when the document is saved;
    // escaping here would do it twice.
    no->SetContent(SemCaracteresDeControle(
        ParseTextoXML ? FdkXmlBase::FiltrarTextoXML(op.RetirarEspacos, texto, op.RetirarAcentos,
                                                    true, op.QuebraLinha)
                      : texto));
    if (!Atributo.empty()) {
        // The split is at the first "=": "a=b=c" gives the attribute a the value "b=c", and a text
        // without "=" becomes an attribute with an empty value.
        size_t p = Atributo.find('=');
        no->SetAttribute(Trim(Atributo.substr(0, p)),
                         p == std::string::npos ? "" : Trim(Atributo.substr(p + 1)));
    }
    return no;
}

bool TFdkXmlWriter::DeveGerarAssinatura(TFdkTagAssinatura quando, const TSignature& s) {
    // A partly filled signature is neither full nor empty. With just DigestValue set, both
    // conditional modes answer false.
    const bool cheia =
        !s.DigestValue.empty() && !s.SignatureValue.empty() && !s.X509Certificate.empty();
    const bool vazia =
        s.DigestValue.empty() && s.SignatureValue.empty() && s.X509Certificate.empty();
    switch (quando) {
        case TFdkTagAssinatura::taSempre:
            return true;
        case TFdkTagAssinatura::taNunca:
            return false;
        case TFdkTagAssinatura::taSomenteSeAssinada:
            return cheia;
        case TFdkTagAssinatura::taSomenteParaNaoAssinada:
            return vazia;
    }
    return false;
}

std::unique_ptr<TFdkXmlNode> TFdkXmlWriter::AddNodeCNPJCPF(const std::string& ID1,
                                                           const std::string& ID2,
                                                           const std::string& CNPJCPF,
                                                           bool Obrigatorio, bool PreencheZeros) {
    // The choice between the two tags is left to CampoCNPJCPF, which works on letters and digits
    // alone. The two callbacks tell it how to create a field and how to raise an alert in this
    // writer.
    return CampoCNPJCPF(
        ID1, ID2, platform::SomenteLetrasENumeros(Trim(CNPJCPF)), Obrigatorio, PreencheZeros,
        [this](const std::string& id, const char* tag, int16_t max, int16_t ocorrencias,
               const std::string& numero) {
            return AddNode(TFdkTipoCampo::tcStr, id, tag, 0, max, ocorrencias, numero);
        },
        [this](const std::string& id, const char* tag, const char* descricao, const char* alerta) {
            wAlerta(id, tag, descricao, alerta);
        });
}

std::unique_ptr<TFdkXmlNode> TFdkXmlWriter::AddNodeCNPJ(const std::string& ID,
                                                        const std::string& CNPJ, int CodigoPais,
                                                        bool Obrigatorio) {
    // For any other country code neither the given number nor Obrigatorio is used: the field goes
    // in with empty text and an occurrence count of 1.
    if (CodigoPais != 1058) return AddNode(TFdkTipoCampo::tcStr, ID, "CNPJ", 0, 0, 1, "");
    std::string valor = platform::SomenteLetrasENumeros(Trim(CNPJ));
    auto no =
        AddNode(TFdkTipoCampo::tcEsp, ID, "CNPJ", 14, 14, Obrigatorio ? 1 : 0, valor, "CNPJ(MF)");
    // VerificarCNPJ answers with an error text, empty when it finds none. This alert is raised
    // after AddNode has returned, so wAlerta links it through the last element created as CNPJ.
    if (!platform::VerificarCNPJ(valor).empty())
        wAlerta(ID, "CNPJ", "CNPJ(MF)", "Conteúdo inválido");
    return no;
}

void TFdkXmlWriter::wAlerta(const std::string& ID, const std::string& TAG,
                            const std::string& Descricao, const std::string& Alerta) {
    // A blank alert means no problem, which lets callers pass the result of a check without
    // testing it first.
    if (Trim(Alerta).empty()) return;
    EsquecerAlertasApagados();
    std::string linha = LinhaAlerta(Opcoes().FormatoAlerta, TAG, ID, Alerta, Descricao);
    ListaDeAlertas.push_back(std::move(linha));
    // Outside AddNode, the line is linked to the newest element created with this tag, if there is
    // one. Inside AddNode the link is made there.
    if (emAddNode_ == 0)
        if (auto it = ultimoElemento_.find(Trim(TAG)); it != ultimoElemento_.end())
            alertasDeCampo_.push_back(
                {ListaDeAlertas.size() - 1, ListaDeAlertas.back(), it->first, it->second});
}

std::unique_ptr<TFdkXmlNode> TFdkXmlWriter::GerarSignature(const TSignature& Signature) {
    // Goes straight to the document instead of the writer's own CreateElement, so PrefixoPadrao is
    // not put before Signature and ultimoElemento_ does not change.
    auto assinatura = Document->CreateElement("Signature");
    assinatura->SetNamespace(kNamespaceDSig);
    auto comTexto = [](TFdkXmlNode* pai, const char* nome, const std::string& texto) {
        TFdkXmlNode* n = pai->AddChild(nome);
        // An empty value still leaves the element in place, just without text, so the structure is
        // complete even for an unsigned record.
        if (!texto.empty()) n->SetContent(texto);
        return n;
    };
    // The children follow the sequence the XML-DSig schema demands, so these calls cannot be
    // reordered freely. The algorithms are fixed; just the URI, digest, signature value and
    // certificate come from the record.
    TFdkXmlNode* signedInfo = assinatura->AddChild("SignedInfo");
    signedInfo->AddChild("CanonicalizationMethod")->SetAttribute("Algorithm", kAlgC14N);
    signedInfo->AddChild("SignatureMethod")->SetAttribute("Algorithm", kAlgRsaSha1);
    TFdkXmlNode* referencia = signedInfo->AddChild("Reference");
    referencia->SetAttribute("URI", Signature.URI);
    TFdkXmlNode* transforms = referencia->AddChild("Transforms");
    // Transforms are applied in document order: the signature is first taken out of the data, and
    // the rest is then canonicalized before the digest.
    transforms->AddChild("Transform")->SetAttribute("Algorithm", kAlgEnveloped);
    transforms->AddChild("Transform")->SetAttribute("Algorithm", kAlgC14N);
    referencia->AddChild("DigestMethod")->SetAttribute("Algorithm", kAlgSha1);
    comTexto(referencia, "DigestValue", Signature.DigestValue);
    comTexto(assinatura.get(), "SignatureValue", Signature.SignatureValue);
    comTexto(assinatura->AddChild("KeyInfo")->AddChild("X509Data"), "X509Certificate",
             Signature.X509Certificate);
    return assinatura;
}

}  // namespace dfe
