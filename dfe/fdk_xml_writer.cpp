#include "dfe/fdk_xml_writer.h"

#include <cmath>
#include <stdexcept>

#include "dfe/campo_util.h"
#include "dfe/fdk_xml_base.h"
#include "platform/util/cnpj_cpf.h"
#include "platform/util/digitos.h"
#include "platform/util/formatos.h"

namespace dfe {

using namespace campo;

namespace {

int CasasDecimais(TFdkTipoCampo t) {
    using T = TFdkTipoCampo;
    switch (t) {
        case T::tcDe2:
            return 2;
        case T::tcDe3:
            return 3;
        case T::tcDe4:
            return 4;
        case T::tcDe5:
            return 5;
        case T::tcDe6:
            return 6;
        case T::tcDe7:
            return 7;
        case T::tcDe8:
            return 8;
        case T::tcDe10:
            return 10;
        default:
            return -1;
    }
}

// A whole number, or nothing: text must be one, a fraction is not one.
std::optional<int64_t> Inteiro(const Variant& v) {
    if (v.IsInteger() || v.IsBoolean()) return v.TryInt64();
    if (v.IsString()) {
        int64_t r = 0;
        if (platform::TryStrToInt64(Trim(v.AsString()), r)) return r;
        return std::nullopt;
    }
    if (v.IsCurrency()) {
        Currency c = v.AsCurrency();
        if (c.EhInteiro()) return c.Inteiro();
        return std::nullopt;
    }
    if (auto d = v.TryDouble();
        d && std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.2e18)
        return static_cast<int64_t>(*d);
    return std::nullopt;
}

}  // namespace

TFdkXmlWriter::TFdkXmlWriter() : Document(std::make_unique<TFdkXmlDocument>()) {
    Document->SaveOptions = TSaveOptions{TSaveOption::xmlSaveNoDecl, TSaveOption::xmlSaveNoEmpty};
}

TFdkXmlWriter::~TFdkXmlWriter() = default;

TFdkXmlWriterOptions& TFdkXmlWriter::Opcoes() {
    if (!opcoes_) opcoes_ = CreateOptions();
    if (!opcoes_) throw std::logic_error("CreateOptions não devolveu as opções do writer");
    return *opcoes_;
}

std::unique_ptr<TFdkXmlNode> TFdkXmlWriter::CreateElement(const std::string& AName,
                                                          const std::string& ANamespace,
                                                          const std::string& APrefix) {
    return Document->CreateElement(PrefixoPadrao.empty() ? AName : PrefixoPadrao + ":" + AName,
                                   ANamespace, APrefix);
}

std::unique_ptr<TFdkXmlNode> TFdkXmlWriter::AddNode(
    TFdkTipoCampo Tipo, const std::string& ID_, const std::string& TAG_, int16_t min_, int16_t max_,
    int16_t ocorrencias, const Variant& valor, const std::string& Descricao, bool ParseTextoXML,
    const std::string& Atributo_) {
    if (ocorrencias < 0) return nullptr;
    const std::string ID = Trim(ID_), TAG = Trim(TAG_), Atributo = Trim(Atributo_);
    int min = min_, max = max_;
    TFdkXmlWriterOptions& op = Opcoes();

    bool vazio = false;
    std::string texto;
    using T = TFdkTipoCampo;
    auto data = [&]() -> platform::TDateTime { return valor.TryDateTime().value_or(0); };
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
        case T::tcEsp:
            texto = Trim(valor.AsString());
            if (!SoDigitos(texto)) wAlerta(ID, TAG, Descricao, "Conteúdo inválido");
            vazio = texto.empty();
            break;
        case T::tcInt:
        case T::tcInt64: {
            auto v = Inteiro(valor);
            if (v && Tipo == T::tcInt && (*v < INT32_MIN || *v > INT32_MAX)) v.reset();
            texto = v ? std::to_string(*v) : "0";
            vazio = texto == "0" && ocorrencias == 0;
            texto = PreencherZeros(texto, min);
            break;
        }
        case T::tcDat:
        case T::tcDatCFe:
        case T::tcDatVcto:
        case T::tcDatHor: {
            platform::TDateTime dt = data();
            vazio = DataVazia(dt);
            if (!vazio)
                texto = platform::FormatDateTime(Tipo == T::tcDat       ? "yyyy-mm-dd"
                                                 : Tipo == T::tcDatCFe  ? "yyyymmdd"
                                                 : Tipo == T::tcDatVcto ? "dd/mm/yyyy"
                                                                        : "yyyy-mm-ddThh:nn:ss",
                                                 dt);
            break;
        }
        case T::tcHor:
        case T::tcHorCFe: {
            platform::TDateTime dt = data();
            vazio = HoraVazia(dt);
            if (!vazio)
                texto = platform::FormatDateTime(Tipo == T::tcHor ? "hh:nn:ss" : "hhnnss", dt);
            break;
        }
        case T::tcBool:
            texto = valor.TryBoolean().value_or(false) ? "true" : "false";
            break;
        default: {
            const int casas = CasasDecimais(Tipo);
            if (casas < 0)
                break;  // tcDe1, tcDatHorCFe, tcDatUSA, tcBoolStr, tcDatBol: no text form
            bool zero = true;
            if (valor.IsCurrency()) {
                Currency c = valor.AsCurrency();
                zero = c.Bruto() == 0;
                texto = op.SuprimirDecimais && c.EhInteiro()
                            ? std::to_string(c.Inteiro())
                            : platform::FormatarDecimal(c, casas, op.DecimalChar);
            } else if (auto d = valor.TryDouble(); d && std::isfinite(*d)) {
                zero = *d == 0;
                texto = op.SuprimirDecimais && std::trunc(*d) == *d
                            ? platform::FormatarDecimal(*d, 0)
                            : platform::FormatarDecimal(*d, casas, op.DecimalChar);
            } else {
                texto = "0.00";
            }
            vazio = zero && ocorrencias == 0;
            texto = PreencherZeros(texto, min);
            if (!op.SuprimirDecimais) {
                ++min;
                ++max;
            }
            break;
        }
    }

    const auto n = static_cast<int>(Comprimento(texto));
    std::string alerta;
    if (ocorrencias == 1 && vazio && min > 0) alerta = "Nenhum valor informado";
    if (alerta.empty() && n < min && n > 1) alerta = "Tamanho menor que o mínimo permitido";
    if (n > max) alerta = "Tamanho maior que o máximo permitido";
    if (!alerta.empty() && alerta != "Nenhum valor informado" && !vazio)
        alerta += " [" + valor.AsString() + "]";
    wAlerta(ID, TAG, Descricao, alerta);

    if (op.SomenteValidar) return nullptr;
    if (ocorrencias == 1 && vazio) return CreateElement(TAG);
    if (vazio) return nullptr;

    auto no = CreateElement(TAG);
    no->SetContent(ParseTextoXML
                       ? FdkXmlBase::FiltrarTextoXML(op.RetirarEspacos, texto, op.RetirarAcentos,
                                                     true, op.QuebraLinha)
                       : texto);
    if (!Atributo.empty()) {
        size_t p = Atributo.find('=');
        no->SetAttribute(Trim(Atributo.substr(0, p)),
                         p == std::string::npos ? "" : Trim(Atributo.substr(p + 1)));
    }
    return no;
}

std::unique_ptr<TFdkXmlNode> TFdkXmlWriter::AddNodeCNPJCPF(const std::string& ID1,
                                                           const std::string& ID2,
                                                           const std::string& CNPJCPF,
                                                           bool Obrigatorio, bool PreencheZeros) {
    std::string valor = platform::SomenteLetrasENumeros(Trim(CNPJCPF));
    size_t tamanho = valor.size();
    const int16_t ocorrencia = Obrigatorio ? 1 : 0;
    std::unique_ptr<TFdkXmlNode> no;
    if (tamanho >= 1 && tamanho <= 11) {
        if (PreencheZeros && tamanho != 11) {
            valor = PreencherZeros(valor, 11);
            tamanho = 11;
        }
        no = AddNode(TFdkTipoCampo::tcStr, ID2, "CPF", 0, 11, ocorrencia, valor);
        if (!platform::VerificarCPF(valor).empty()) wAlerta(ID2, "CPF", "CPF", "Conteúdo inválido");
    } else {
        if (PreencheZeros && tamanho != 14 && (Obrigatorio || tamanho > 0)) {
            valor = tamanho > 14 ? valor.substr(0, 14) : PreencherZeros(valor, 14);
            tamanho = 14;
        }
        no = AddNode(TFdkTipoCampo::tcStr, ID1, "CNPJ", 0, 14, ocorrencia, valor);
        if (tamanho > 0 && !platform::VerificarCNPJ(valor).empty())
            wAlerta(ID1, "CNPJ", "CNPJ", "Conteúdo inválido");
    }
    if (tamanho != 0 && tamanho != 11 && tamanho != 14)
        wAlerta(ID1 + "-" + ID2, "CNPJ-CPF", "CNPJ/CPF", "Conteúdo inválido");
    return no;
}

std::unique_ptr<TFdkXmlNode> TFdkXmlWriter::AddNodeCNPJ(const std::string& ID,
                                                        const std::string& CNPJ, int CodigoPais,
                                                        bool Obrigatorio) {
    if (CodigoPais != 1058) return AddNode(TFdkTipoCampo::tcStr, ID, "CNPJ", 0, 0, 1, "");
    std::string valor = platform::SomenteLetrasENumeros(Trim(CNPJ));
    auto no =
        AddNode(TFdkTipoCampo::tcEsp, ID, "CNPJ", 14, 14, Obrigatorio ? 1 : 0, valor, "CNPJ(MF)");
    if (!platform::VerificarCNPJ(valor).empty())
        wAlerta(ID, "CNPJ", "CNPJ(MF)", "Conteúdo inválido");
    return no;
}

void TFdkXmlWriter::wAlerta(const std::string& ID, const std::string& TAG,
                            const std::string& Descricao, const std::string& Alerta) {
    if (Trim(Alerta).empty()) return;
    std::string linha = Opcoes().FormatoAlerta;
    linha = Substituir(linha, "%TAG%", TAG);
    linha = Substituir(linha, "%ID%", ID);
    linha = Substituir(linha, "%MSG%", Alerta);
    linha = Substituir(linha, "%DESCRICAO%", Trim(Descricao));
    ListaDeAlertas.push_back(std::move(linha));
}

std::unique_ptr<TFdkXmlNode> TFdkXmlWriter::GerarSignature(const TSignature& Signature) {
    auto assinatura = Document->CreateElement("Signature");
    assinatura->SetNamespace(kNamespaceDSig);
    auto comTexto = [](TFdkXmlNode* pai, const char* nome, const std::string& texto) {
        TFdkXmlNode* n = pai->AddChild(nome);
        if (!texto.empty()) n->SetContent(texto);
        return n;
    };
    TFdkXmlNode* signedInfo = assinatura->AddChild("SignedInfo");
    signedInfo->AddChild("CanonicalizationMethod")->SetAttribute("Algorithm", kAlgC14N);
    signedInfo->AddChild("SignatureMethod")->SetAttribute("Algorithm", kAlgRsaSha1);
    TFdkXmlNode* referencia = signedInfo->AddChild("Reference");
    referencia->SetAttribute("URI", Signature.URI);
    TFdkXmlNode* transforms = referencia->AddChild("Transforms");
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
