#include "dfe/configuracoes.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fdk_dfe.h"
#include "dfe/recursos_servicos.h"
#include "platform/util/acentos.h"
#include "platform/util/base64.h"
#include "platform/util/caminhos.h"
#include "platform/util/digitos.h"
#include "platform/util/formatos.h"
#include "platform/util/str_crypt.h"

namespace dfe {

using platform::Aparar;

namespace {

constexpr const char* kSecaoDFe = "DFe";
constexpr const char* kSecaoProxy = "Proxy";

struct LinhaSSLLib {
    TSSLLib lib;
    TSSLCryptLib cry;
    TSSLHttpLib http;
    TSSLXmlSignLib xs;
};
constexpr LinhaSSLLib kTabelaSSLLib[] = {
    {TSSLLib::libNone, TSSLCryptLib::cryNone, TSSLHttpLib::httpNone, TSSLXmlSignLib::xsNone},
    {TSSLLib::libOpenSSL, TSSLCryptLib::cryOpenSSL, TSSLHttpLib::httpOpenSSL,
     TSSLXmlSignLib::xsLibXml2},
    {TSSLLib::libCapicom, TSSLCryptLib::cryCapicom, TSSLHttpLib::httpWinINet,
     TSSLXmlSignLib::xsMsXmlCapicom},
    {TSSLLib::libCapicomSoap, TSSLCryptLib::cryCapicom, TSSLHttpLib::httpIndy,
     TSSLXmlSignLib::xsMsXmlCapicom},
    {TSSLLib::libWinCrypt, TSSLCryptLib::cryWinCrypt, TSSLHttpLib::httpWinHttp,
     TSSLXmlSignLib::xsLibXml2},
};

template <typename E>
E EnumDoIni(const IniMemoria& ini, const std::string& secao, const std::string& chave, E atual,
            int limite) {
    const int v = ini.ReadInteger(secao, chave, static_cast<int>(atual));
    return v >= 0 && v < limite ? static_cast<E>(v) : atual;
}

std::string SemBrancos(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c != ' ' && c != '\t') r += c;
    return r;
}

std::string ComBarra(std::string p) {
    p = Aparar(p);
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

std::string DoisDigitos(int v) {
    return platform::PreencherEsquerda(std::to_string(v), 2);
}

}  // namespace

// ---------------------------------------------------------------- helpers

std::string TOrdenacaoPathItem::GetDisplayName() const {
    switch (Item) {
        case TTagOrdenacaoPath::opNenhum:
            return "(nenhum)";
        case TTagOrdenacaoPath::opCNPJ:
            return "CNPJ";
        case TTagOrdenacaoPath::opModelo:
            return "Modelo";
        case TTagOrdenacaoPath::opData:
            return "Data";
        case TTagOrdenacaoPath::opLiteral:
            return "Literal";
        case TTagOrdenacaoPath::opIE:
            return "";
    }
    return "";
}

bool SenhaProtegida::Definir(const std::string& senha) {
    if (!chave_.empty() && Obter() == senha) return false;
    chave_.assign(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(chave_.data()), 32) != 1)
        throw EFdkDFeException("Falha ao proteger a senha");
    cifrada_ = platform::StrCrypt(senha, chave_);
    return true;
}

std::string SenhaProtegida::Obter() const {
    return chave_.empty() ? std::string() : platform::StrDecrypt(cifrada_, chave_);
}

TDFeSSL* SecaoConf::SSL() const {
    TFdkDFe* dono = FConfiguracoes.Owner();
    return dono ? dono->SSLPtr() : nullptr;
}

// ---------------------------------------------------------------- Geral

void TGeralConf::SetSSLLib(TSSLLib Value) {
    FRecalcularSSLLib = false;
    // The facade may refuse a back-end: then every setting stays as it was.
    const TSSLCryptLib cry0 = FSSLCryptLib;
    const TSSLHttpLib http0 = FSSLHttpLib;
    const TSSLXmlSignLib xs0 = FSSLXmlSignLib;
    try {
        for (const auto& l : kTabelaSSLLib)
            if (l.lib == Value) {
                SetSSLCryptLib(l.cry);
                SetSSLHttpLib(l.http);
                SetSSLXmlSignLib(l.xs);
            }
    } catch (...) {
        try {
            SetSSLCryptLib(cry0);
            SetSSLHttpLib(http0);
            SetSSLXmlSignLib(xs0);
        } catch (...) {
        }
        FRecalcularSSLLib = true;
        throw;
    }
    FRecalcularSSLLib = true;
    FSSLLib = Value;
}

void TGeralConf::SetSSLCryptLib(TSSLCryptLib Value) {
    if (TDFeSSL* ssl = SSL()) ssl->SetSSLCryptLib(Value);
    FSSLCryptLib = Value;
    if (FRecalcularSSLLib) CalcSSLLib();
}

void TGeralConf::SetSSLHttpLib(TSSLHttpLib Value) {
    if (TDFeSSL* ssl = SSL()) ssl->SetSSLHttpLib(Value);
    FSSLHttpLib = Value;
    if (FRecalcularSSLLib) CalcSSLLib();
}

void TGeralConf::SetSSLXmlSignLib(TSSLXmlSignLib Value) {
    if (TDFeSSL* ssl = SSL()) ssl->SetSSLXmlSignLib(Value);
    FSSLXmlSignLib = Value;
    if (FRecalcularSSLLib) CalcSSLLib();
}

void TGeralConf::CalcSSLLib() {
    for (const auto& l : kTabelaSSLLib)
        if (l.cry == FSSLCryptLib && l.http == FSSLHttpLib && l.xs == FSSLXmlSignLib) {
            FSSLLib = l.lib;
            return;
        }
    FSSLLib = TSSLLib::libCustom;
}

int TGeralConf::FormaEmissaoCodigo() const {
    return std::stoi(TpEmisToStr(FormaEmissao));
}

std::string TGeralConf::FormatoAlerta() const {
    for (const char* p : {"%TAGNIVEL%", "%TAG%", "%ID%", "%MSG%", "%DESCRICAO%"})
        if (FFormatoAlerta.find(p) != std::string::npos) return FFormatoAlerta;
    return kFormatoAlertaConf;
}

void TGeralConf::Assign(const TGeralConf& Source) {
    SetSSLCryptLib(Source.SSLCryptLib());
    SetSSLHttpLib(Source.SSLHttpLib());
    SetSSLXmlSignLib(Source.SSLXmlSignLib());
    FormaEmissao = Source.FormaEmissao;
    Salvar = Source.Salvar;
    ExibirErroSchema = Source.ExibirErroSchema;
    SetFormatoAlerta(Source.FormatoAlerta());
    RetirarAcentos = Source.RetirarAcentos;
    RetirarEspacos = Source.RetirarEspacos;
    IdentarXML = Source.IdentarXML;
    ValidarDigest = Source.ValidarDigest;
}

void TGeralConf::GravarIni(IniMemoria& AIni) const {
    AIni.WriteInteger(kSecaoDFe, "SSLCryptLib", static_cast<int>(FSSLCryptLib));
    AIni.WriteInteger(kSecaoDFe, "SSLHttpLib", static_cast<int>(FSSLHttpLib));
    AIni.WriteInteger(kSecaoDFe, "SSLXmlSignLib", static_cast<int>(FSSLXmlSignLib));
    const std::string& s = FConfiguracoes.SessaoIni;
    if (s.empty()) return;
    AIni.WriteInteger(s, "FormaEmissao", static_cast<int>(FormaEmissao));
    AIni.WriteBool(s, "SalvarGer", Salvar);
    AIni.WriteBool(s, "ExibirErroSchema", ExibirErroSchema);
    AIni.WriteString(s, "FormatoAlerta", FormatoAlerta());
    AIni.WriteBool(s, "RetirarAcentos", RetirarAcentos);
    AIni.WriteBool(s, "RetirarEspacos", RetirarEspacos);
    AIni.WriteBool(s, "IdentarXML", IdentarXML);
    AIni.WriteBool(s, "ValidarDigest", ValidarDigest);
}

void TGeralConf::LerIni(const IniMemoria& AIni) {
    SetSSLCryptLib(EnumDoIni(AIni, kSecaoDFe, "SSLCryptLib", FSSLCryptLib, 4));
    SetSSLHttpLib(EnumDoIni(AIni, kSecaoDFe, "SSLHttpLib", FSSLHttpLib, 5));
    SetSSLXmlSignLib(EnumDoIni(AIni, kSecaoDFe, "SSLXmlSignLib", FSSLXmlSignLib, 5));
    const std::string& s = FConfiguracoes.SessaoIni;
    if (s.empty()) return;
    FormaEmissao = EnumDoIni(AIni, s, "FormaEmissao", FormaEmissao, 9);
    Salvar = AIni.ReadBool(s, "SalvarGer", Salvar);
    ExibirErroSchema = AIni.ReadBool(s, "ExibirErroSchema", ExibirErroSchema);
    SetFormatoAlerta(AIni.ReadString(s, "FormatoAlerta", FormatoAlerta()));
    RetirarAcentos = AIni.ReadBool(s, "RetirarAcentos", RetirarAcentos);
    RetirarEspacos = AIni.ReadBool(s, "RetirarEspacos", RetirarEspacos);
    IdentarXML = AIni.ReadBool(s, "IdentarXML", IdentarXML);
    ValidarDigest = AIni.ReadBool(s, "ValidarDigest", ValidarDigest);
}

// ---------------------------------------------------------------- WebServices

void TWebServicesConf::SetUF(const std::string& Value) {
    for (std::size_t i = 0; i < TabelaUF.size(); ++i)
        if (TabelaUF[i] == Value) {
            FUF = Value;
            FUFCodigo = TabelaCodigoUF[i];
            return;
        }
}

int TWebServicesConf::AmbienteCodigo() const {
    return std::stoi(TpAmbToStr(Ambiente));
}

void TWebServicesConf::SetProxyHost(const std::string& Value) {
    if (Value == FProxyHost) return;
    FProxyHost = Value;
    if (TDFeSSL* ssl = SSL()) ssl->ProxyHost = Value;
}
void TWebServicesConf::SetProxyPort(const std::string& Value) {
    if (Value == FProxyPort) return;
    FProxyPort = Value;
    if (TDFeSSL* ssl = SSL()) ssl->ProxyPort = Value;
}
void TWebServicesConf::SetProxyUser(const std::string& Value) {
    if (Value == FProxyUser) return;
    FProxyUser = Value;
    if (TDFeSSL* ssl = SSL()) ssl->ProxyUser = Value;
}
void TWebServicesConf::SetProxyPass(const std::string& Value) {
    if (!FProxyPass.Definir(Value)) return;
    if (TDFeSSL* ssl = SSL()) ssl->ProxyPass = Value;
}
void TWebServicesConf::SetTimeOut(int Value) {
    if (Value == FTimeOut) return;
    FTimeOut = Value;
    if (TDFeSSL* ssl = SSL()) ssl->TimeOut = Value;
}
void TWebServicesConf::SetTimeOutPorThread(bool Value) {
    if (Value == FTimeOutPorThread) return;
    FTimeOutPorThread = Value;
    if (TDFeSSL* ssl = SSL()) ssl->TimeOutPorThread = Value;
}
void TWebServicesConf::SetSSLType(TSSLType Value) {
    if (Value == FSSLType) return;
    FSSLType = Value;
    if (TDFeSSL* ssl = SSL()) ssl->SSLType = Value;
}

namespace {
std::vector<std::string> Linhas(const std::string& texto) {
    std::vector<std::string> r;
    std::istringstream in(texto);
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        r.push_back(l);
    }
    return r;
}
}  // namespace

void TWebServicesConf::LerParams() {
    LerParamsIniServicos();
    if (Params.empty()) LerParamsInterno();
}

namespace {
// The file's text; nothing when there is no such file.
std::optional<std::string> TextoIniServicos(const std::string& caminho) {
    const std::string arq = Aparar(caminho);
    if (arq.empty()) return std::nullopt;
    std::ifstream in(arq, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

void TWebServicesConf::LerParamsIniServicos() {
    if (auto texto = TextoIniServicos(FConfiguracoes.Arquivos().IniServicos()))
        Params = Linhas(*texto);
}

std::string TWebServicesConf::TextoTabelaServicos() const {
    std::string texto = TextoIniServicos(FConfiguracoes.Arquivos().IniServicos()).value_or("");
    if (texto.empty())
        if (auto t = RecursoServicos(ResourceName)) texto = std::move(*t);
    return texto;
}

void TWebServicesConf::LerParamsInterno() {
    if (auto t = RecursoServicos(ResourceName)) Params = Linhas(*t);
}

void TWebServicesConf::Assign(const TWebServicesConf& Source) {
    Visualizar = Source.Visualizar;
    SetUF(Source.UF());
    Ambiente = Source.Ambiente;
    SetProxyHost(Source.ProxyHost());
    SetProxyPort(Source.ProxyPort());
    SetProxyUser(Source.ProxyUser());
    SetProxyPass(Source.ProxyPass());
    AguardarConsultaRet = Source.AguardarConsultaRet;
    SetTentativas(Source.Tentativas());
    SetIntervaloTentativas(Source.IntervaloTentativas());
    AjustaAguardaConsultaRet = Source.AjustaAguardaConsultaRet;
    Salvar = Source.Salvar;
    SetTimeOut(Source.TimeOut());
    SetTimeOutPorThread(Source.TimeOutPorThread());
    QuebradeLinha = Source.QuebradeLinha;
    SetSSLType(Source.SSLType());
    ResourceName = Source.ResourceName;
    SetParams(Source.Params);
    TimeZoneConf = Source.TimeZoneConf;
}

void TWebServicesConf::GravarIni(IniMemoria& AIni) const {
    AIni.WriteString(kSecaoDFe, "UF", FUF);
    AIni.WriteInteger(kSecaoDFe, "TimeZone.Modo", static_cast<int>(TimeZoneConf.ModoDeteccao));
    AIni.WriteString(kSecaoDFe, "TimeZone.Str", TimeZoneConf.TimeZoneStr);
    AIni.WriteString(kSecaoProxy, "Servidor", FProxyHost);
    AIni.WriteString(kSecaoProxy, "Porta", FProxyPort);
    AIni.WriteString(kSecaoProxy, "Usuario", FProxyUser);
    // Without a key the proxy password is not written at all.
    if (!FConfiguracoes.ChaveCryptINI.empty())
        AIni.WriteString(
            kSecaoProxy, "Senha",
            platform::Base64(platform::StrCrypt(ProxyPass(), FConfiguracoes.ChaveCryptINI)));
    const std::string& s = FConfiguracoes.SessaoIni;
    if (s.empty()) return;
    AIni.WriteInteger(s, "Ambiente", static_cast<int>(Ambiente));
    AIni.WriteBool(s, "SalvarWS", Salvar);
    AIni.WriteInteger(s, "Timeout", FTimeOut);
    AIni.WriteBool(s, "TimeoutPorThread", FTimeOutPorThread);
    AIni.WriteBool(s, "Visualizar", Visualizar);
    AIni.WriteBool(s, "AjustaAguardaConsultaRet", AjustaAguardaConsultaRet);
    AIni.WriteInteger(s, "AguardarConsultaRet", static_cast<int>(AguardarConsultaRet));
    AIni.WriteInteger(s, "IntervaloTentativas", static_cast<int>(FIntervaloTentativas));
    AIni.WriteInteger(s, "Tentativas", FTentativas);
    AIni.WriteInteger(s, "SSLType", static_cast<int>(FSSLType));
    AIni.WriteString(s, "QuebradeLinha", QuebradeLinha);
}

void TWebServicesConf::LerIni(const IniMemoria& AIni) {
    SetUF(AIni.ReadString(kSecaoDFe, "UF", FUF));
    TimeZoneConf.ModoDeteccao =
        EnumDoIni(AIni, kSecaoDFe, "TimeZone.Modo", TimeZoneConf.ModoDeteccao, 3);
    TimeZoneConf.TimeZoneStr = AIni.ReadString(kSecaoDFe, "TimeZone.Str", TimeZoneConf.TimeZoneStr);
    SetProxyHost(AIni.ReadString(kSecaoProxy, "Servidor", FProxyHost));
    SetProxyPort(AIni.ReadString(kSecaoProxy, "Porta", FProxyPort));
    SetProxyUser(AIni.ReadString(kSecaoProxy, "Usuario", FProxyUser));
    if (auto v = AIni.Valor(kSecaoProxy, "Senha"); v && !v->empty()) {
        const std::string chave =
            FConfiguracoes.ChaveCryptINI.empty() ? FProxyHost : FConfiguracoes.ChaveCryptINI;
        SetProxyPass(platform::StrDecrypt(platform::DeBase64(*v), chave));
    }
    const std::string& s = FConfiguracoes.SessaoIni;
    if (s.empty()) return;
    if (auto v = AIni.Valor(s, "Ambiente")) {
        const int n = platform::StrToIntDef(*v, -1);
        if (n != 0 && n != 1)
            throw platform::EFdkConversaoEnumeradoException(*v +
                                                            "não é valor válido para Ambiente");
        Ambiente = static_cast<TFdkTipoAmbiente>(n);
    }
    Salvar = AIni.ReadBool(s, "SalvarWS", Salvar);
    SetTimeOut(AIni.ReadInteger(s, "Timeout", FTimeOut));
    SetTimeOutPorThread(AIni.ReadBool(s, "TimeoutPorThread", FTimeOutPorThread));
    Visualizar = AIni.ReadBool(s, "Visualizar", Visualizar);
    AjustaAguardaConsultaRet =
        AIni.ReadBool(s, "AjustaAguardaConsultaRet", AjustaAguardaConsultaRet);
    AguardarConsultaRet = static_cast<unsigned>(
        AIni.ReadInteger(s, "AguardarConsultaRet", static_cast<int>(AguardarConsultaRet)));
    SetIntervaloTentativas(static_cast<unsigned>(
        AIni.ReadInteger(s, "IntervaloTentativas", static_cast<int>(FIntervaloTentativas))));
    SetTentativas(AIni.ReadInteger(s, "Tentativas", FTentativas));
    SetSSLType(EnumDoIni(AIni, s, "SSLType", FSSLType, 8));
    QuebradeLinha = AIni.ReadString(s, "QuebradeLinha", QuebradeLinha);
}

// ---------------------------------------------------------------- Certificados

void TCertificadosConf::SetURLPFX(const std::string& Value) {
    if (Value == FURLPFX) return;
    FURLPFX = Value;
    if (TDFeSSL* ssl = SSL()) ssl->SetURLPFX(Value);
}
void TCertificadosConf::SetArquivoPFX(const std::string& Value) {
    if (Value == FArquivoPFX) return;
    FArquivoPFX = Value;
    if (TDFeSSL* ssl = SSL()) ssl->SetArquivoPFX(Value);
}
void TCertificadosConf::SetDadosPFX(const std::string& Value) {
    if (Value == FDadosPFX) return;
    FDadosPFX = Value;
    if (TDFeSSL* ssl = SSL()) ssl->SetDadosPFX(Value);
}
void TCertificadosConf::SetNumeroSerie(const std::string& Value) {
    if (Value == FNumeroSerie) return;
    FNumeroSerie = Aparar(platform::ParaMaiusculas(SemBrancos(Value)));
    if (TDFeSSL* ssl = SSL()) ssl->SetNumeroSerie(FNumeroSerie);
}
void TCertificadosConf::SetSenha(const std::string& Value) {
    if (!FSenha.Definir(Value)) return;
    if (TDFeSSL* ssl = SSL()) ssl->SetSenha(Value);
}

void TCertificadosConf::Assign(const TCertificadosConf& Source) {
    SetURLPFX(Source.URLPFX());
    SetArquivoPFX(Source.ArquivoPFX());
    SetDadosPFX(Source.DadosPFX());
    SetNumeroSerie(Source.NumeroSerie());
    SetSenha(Source.Senha());
    VerificarValidade = Source.VerificarValidade;
}

void TCertificadosConf::GravarIni(IniMemoria& AIni) const {
    const std::string& chave = FConfiguracoes.ChaveCryptINI;
    AIni.WriteString(kSecaoDFe, "URLPFX", FURLPFX);
    AIni.WriteString(kSecaoDFe, "ArquivoPFX", FArquivoPFX);
    // The certificate and its password reach the file only enciphered.
    AIni.WriteString(kSecaoDFe, "DadosPFX",
                     chave.empty() || FDadosPFX.empty()
                         ? std::string()
                         : platform::Base64(platform::StrCrypt(FDadosPFX, chave)));
    AIni.WriteString(
        kSecaoDFe, "Senha",
        chave.empty() ? std::string() : platform::Base64(platform::StrCrypt(Senha(), chave)));
    AIni.WriteString(kSecaoDFe, "NumeroSerie", FNumeroSerie);
    AIni.WriteBool(kSecaoDFe, "VerificarValidade", VerificarValidade);
}

void TCertificadosConf::LerIni(const IniMemoria& AIni) {
    const std::string& chave = FConfiguracoes.ChaveCryptINI;
    auto decifrar = [&](const std::string& v) {
        const std::string bytes = platform::DeBase64(v);
        return chave.empty() ? bytes : platform::StrDecrypt(bytes, chave);
    };
    SetURLPFX(AIni.ReadString(kSecaoDFe, "URLPFX", FURLPFX));
    SetArquivoPFX(AIni.ReadString(kSecaoDFe, "ArquivoPFX", FArquivoPFX));
    if (auto v = AIni.Valor(kSecaoDFe, "DadosPFX"); v && !v->empty()) SetDadosPFX(decifrar(*v));
    if (auto v = AIni.Valor(kSecaoDFe, "Senha"); v && !v->empty()) SetSenha(decifrar(*v));
    SetNumeroSerie(AIni.ReadString(kSecaoDFe, "NumeroSerie", FNumeroSerie));
    VerificarValidade = AIni.ReadBool(kSecaoDFe, "VerificarValidade", VerificarValidade);
}

// ---------------------------------------------------------------- Arquivos

std::string TArquivosConf::PathSalvar() {
    if (FPathSalvar.empty() && FConfiguracoes.Owner())
        FPathSalvar = platform::PastaExecutavel() + "Docs";
    FPathSalvar = ComBarra(FPathSalvar);
    return FPathSalvar;
}

std::string TArquivosConf::PathSchemas() {
    if (FPathSchemas.empty() && FConfiguracoes.Owner())
        FPathSchemas = platform::PastaExecutavel() + "Schemas";
    FPathSchemas = ComBarra(FPathSchemas);
    return FPathSchemas;
}

std::string TArquivosConf::IniServicos() {
    if (FIniServicos.empty() && FConfiguracoes.Owner())
        FIniServicos =
            platform::PastaExecutavel() + FConfiguracoes.WebServices().ResourceName + ".ini";
    return FIniServicos;
}

void TArquivosConf::SetSepararPorMes(bool Value) {
    FSepararPorMes = Value;
    if (!Value) FSepararPorDia = false;
}

void TArquivosConf::SetSepararPorDia(bool Value) {
    FSepararPorDia = Value;
    if (Value) FSepararPorMes = true;
}

std::string TArquivosConf::GetPath(const std::string& APath, const std::string& ALiteral,
                                   const std::string& CNPJ, const std::string& IE,
                                   platform::TDateTime Data, const std::string& ModeloDescr) {
    std::string dir = APath.empty() ? PathSalvar() : APath;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (OrdenacaoPath.empty()) {
        auto add = [&](TTagOrdenacaoPath t) { OrdenacaoPath.push_back(TOrdenacaoPathItem{t}); };
        if (SepararPorCNPJ) add(TTagOrdenacaoPath::opCNPJ);
        if (SepararPorIE) add(TTagOrdenacaoPath::opIE);
        if (SepararPorModelo) add(TTagOrdenacaoPath::opModelo);
        if (FSepararPorAno || FSepararPorMes || FSepararPorDia) add(TTagOrdenacaoPath::opData);
        if (AdicionarLiteral) add(TTagOrdenacaoPath::opLiteral);
    }
    // Outside values become folder names: only their letters and digits count.
    for (const auto& item : OrdenacaoPath) {
        switch (item.Item) {
            case TTagOrdenacaoPath::opCNPJ: {
                std::string doc = platform::SomenteNumeros(CNPJ);
                const TCertificadosConf& c = FConfiguracoes.Certificados();
                const bool temCertificado = !c.URLPFX().empty() || !c.ArquivoPFX().empty() ||
                                            !c.DadosPFX().empty() || !c.NumeroSerie().empty();
                if (doc.empty() && temCertificado)
                    if (TDFeSSL* ssl = SSL()) doc = platform::SomenteNumeros(ssl->CertCNPJ());
                if (!doc.empty()) dir += "/" + doc;
                break;
            }
            case TTagOrdenacaoPath::opIE: {
                const std::string ie = platform::SomenteNumeros(IE);
                if (!ie.empty()) dir += "/" + ie;
                break;
            }
            case TTagOrdenacaoPath::opModelo: {
                std::string m = ModeloDescr;
                if (m.empty() && FConfiguracoes.Owner())
                    m = FConfiguracoes.Owner()->GetNomeModeloDFe();
                dir += "/" + platform::SomenteLetrasENumeros(m);
                break;
            }
            case TTagOrdenacaoPath::opData: {
                const auto p = platform::DecodeDateTime(Data == 0 ? platform::Now() : Data);
                if (FSepararPorAno) dir += "/" + std::to_string(p.ano);
                if (FSepararPorMes) {
                    if (FSepararPorAno)
                        dir += "/" + DoisDigitos(p.mes);
                    else
                        dir += "/" + std::to_string(p.ano) + DoisDigitos(p.mes);
                    if (FSepararPorDia) dir += "/" + DoisDigitos(p.dia);
                }
                break;
            }
            case TTagOrdenacaoPath::opLiteral: {
                const std::string lit = platform::SomenteLetrasENumeros(ALiteral);
                if (!lit.empty() && !(dir.size() >= lit.size() &&
                                      dir.compare(dir.size() - lit.size(), lit.size(), lit) == 0))
                    dir += "/" + lit;
                break;
            }
            case TTagOrdenacaoPath::opNenhum:
                break;
        }
    }
    platform::CriarPastas(dir);
    return dir;
}

std::string TArquivosConf::GetPathDownload(const std::string& xNome, const std::string& CNPJ,
                                           const std::string& IE, platform::TDateTime Data) {
    if (DownloadDFe.PathDownload.empty()) DownloadDFe.PathDownload = PathSalvar();
    std::string base = DownloadDFe.PathDownload;
    const std::string nome = platform::SomenteLetrasENumeros(xNome);
    if (DownloadDFe.SepararPorNome && !nome.empty()) base = ComBarra(base) + nome;
    return GetPath(base, "Down", CNPJ, IE, Data, "");
}

std::string TArquivosConf::GetPathDownloadEvento(TFdkTipoEvento tipoEvento,
                                                 const std::string& xNome, const std::string& CNPJ,
                                                 const std::string& IE, platform::TDateTime Data) {
    if (DownloadDFe.PathDownload.empty()) DownloadDFe.PathDownload = PathSalvar();
    std::string base = DownloadDFe.PathDownload;
    const std::string nome = platform::SomenteLetrasENumeros(xNome);
    if (DownloadDFe.SepararPorNome && !nome.empty()) base = ComBarra(base) + nome;
    std::string dir = GetPath(base, "Evento", CNPJ, IE, Data, "");
    if (AdicionarLiteral) {
        const std::string desc = platform::SomenteLetrasENumeros(
            platform::RemoverAcentos(TpEventoToDescStr(tipoEvento)));
        if (!desc.empty()) {
            dir += "/" + desc;
            platform::CriarPastas(dir);
        }
    }
    return dir;
}

std::string TArquivosConf::GetPathEventoEm(const std::string& APath, TFdkTipoEvento tipoEvento,
                                           const std::string& CNPJ, const std::string& IE,
                                           platform::TDateTime Data) {
    std::string dir = GetPath(APath, "Evento", CNPJ, IE, Data, "");
    if (AdicionarLiteral) {
        // A folder name from the fixed table of event descriptions.
        const std::string desc = platform::SomenteLetrasENumeros(
            platform::RemoverAcentos(TpEventoToDescStr(tipoEvento)));
        if (!desc.empty()) {
            if (dir.empty() || dir.back() != '/') dir += '/';
            dir += desc;
        }
    }
    platform::CriarPastas(dir);
    return dir;
}

void TArquivosConf::Assign(const TArquivosConf& Source) {
    FPathSalvar = Source.FPathSalvar;
    FPathSchemas = Source.FPathSchemas;
    FIniServicos = Source.FIniServicos;
    Salvar = Source.Salvar;
    AdicionarLiteral = Source.AdicionarLiteral;
    SepararPorCNPJ = Source.SepararPorCNPJ;
    SepararPorIE = Source.SepararPorIE;
    SepararPorModelo = Source.SepararPorModelo;
    FSepararPorAno = Source.FSepararPorAno;
    FSepararPorMes = Source.FSepararPorMes;
    FSepararPorDia = Source.FSepararPorDia;
    DownloadDFe = Source.DownloadDFe;
    OrdenacaoPath.clear();
    for (const auto& i : Source.OrdenacaoPath) OrdenacaoPath.push_back(i);
}

void TArquivosConf::GravarIni(IniMemoria& AIni) const {
    const std::string& s = FConfiguracoes.SessaoIni;
    if (s.empty()) return;
    AIni.WriteString(s, "PathSalvar", FPathSalvar);
    AIni.WriteString(s, "PathSchemas", FPathSchemas);
    AIni.WriteString(s, "IniServicos", FIniServicos);
    AIni.WriteBool(s, "SalvarArq", Salvar);
    AIni.WriteBool(s, "AdicionarLiteral", AdicionarLiteral);
    AIni.WriteBool(s, "SepararPorCNPJ", SepararPorCNPJ);
    AIni.WriteBool(s, "SepararPorIE", SepararPorIE);
    AIni.WriteBool(s, "SepararPorModelo", SepararPorModelo);
    AIni.WriteBool(s, "SepararPorAno", FSepararPorAno);
    AIni.WriteBool(s, "SepararPorMes", FSepararPorMes);
    AIni.WriteBool(s, "SepararPorDia", FSepararPorDia);
    AIni.WriteString(s, "Download.PathDownload", DownloadDFe.PathDownload);
    AIni.WriteBool(s, "Download.SepararPorNome", DownloadDFe.SepararPorNome);
}

void TArquivosConf::LerIni(const IniMemoria& AIni) {
    const std::string& s = FConfiguracoes.SessaoIni;
    if (s.empty()) return;
    FPathSalvar = AIni.ReadString(s, "PathSalvar", FPathSalvar);
    FPathSchemas = AIni.ReadString(s, "PathSchemas", FPathSchemas);
    FIniServicos = AIni.ReadString(s, "IniServicos", FIniServicos);
    Salvar = AIni.ReadBool(s, "SalvarArq", Salvar);
    AdicionarLiteral = AIni.ReadBool(s, "AdicionarLiteral", AdicionarLiteral);
    SepararPorCNPJ = AIni.ReadBool(s, "SepararPorCNPJ", SepararPorCNPJ);
    SepararPorIE = AIni.ReadBool(s, "SepararPorIE", SepararPorIE);
    SepararPorModelo = AIni.ReadBool(s, "SepararPorModelo", SepararPorModelo);
    SetSepararPorAno(AIni.ReadBool(s, "SepararPorAno", FSepararPorAno));
    SetSepararPorMes(AIni.ReadBool(s, "SepararPorMes", FSepararPorMes));
    SetSepararPorDia(AIni.ReadBool(s, "SepararPorDia", FSepararPorDia));
    DownloadDFe.PathDownload =
        AIni.ReadString(s, "Download.PathDownload", DownloadDFe.PathDownload);
    DownloadDFe.SepararPorNome =
        AIni.ReadBool(s, "Download.SepararPorNome", DownloadDFe.SepararPorNome);
}

// ---------------------------------------------------------------- RespTec

void TRespTecConf::Assign(const TRespTecConf& Source) {
    IdCSRT = Source.IdCSRT;
    CSRT = Source.CSRT;
}

void TRespTecConf::GravarIni(IniMemoria& AIni) const {
    const std::string& s = FConfiguracoes.SessaoIni;
    if (s.empty()) return;
    AIni.WriteInteger(s, "IdCSRT", IdCSRT);
    // The CSRT is a secret of the technical responsible: enciphered or not at all.
    if (!FConfiguracoes.ChaveCryptINI.empty())
        AIni.WriteString(s, "CSRT",
                         platform::Base64(platform::StrCrypt(CSRT, FConfiguracoes.ChaveCryptINI)));
}

void TRespTecConf::LerIni(const IniMemoria& AIni) {
    const std::string& s = FConfiguracoes.SessaoIni;
    if (s.empty()) return;
    IdCSRT = AIni.ReadInteger(s, "IdCSRT", IdCSRT);
    if (auto v = AIni.Valor(s, "CSRT"); v && !v->empty()) {
        CSRT = FConfiguracoes.ChaveCryptINI.empty()
                   ? *v
                   : platform::StrDecrypt(platform::DeBase64(*v), FConfiguracoes.ChaveCryptINI);
    }
}

// ---------------------------------------------------------------- TConfiguracoes

TConfiguracoes::TConfiguracoes(platform::TFdkComponent* AOwner) {
    if (AOwner) {
        FOwner = dynamic_cast<TFdkDFe*>(AOwner);
        if (!FOwner) throw EFdkDFeException("Owner de TConfiguracoes deve ser do tipo TFdkDFe");
    }
    CriarSecoes();
}

TConfiguracoes::~TConfiguracoes() = default;

std::unique_ptr<TConfiguracoes> TConfiguracoes::CreateNomearSessao(platform::TFdkComponent* AOwner,
                                                                   const std::string& NomeSessao) {
    auto c = std::make_unique<TConfiguracoes>(AOwner);
    c->SessaoIni = NomeSessao;
    return c;
}

void TConfiguracoes::CriarSecoes() {
    FGeral = CreateGeralConf();
    FWebServices = CreateWebServicesConf();
    FCertificados = CreateCertificadosConf();
    FArquivos = CreateArquivosConf();
    FRespTec = CreateRespTecConf();
}

std::unique_ptr<TGeralConf> TConfiguracoes::CreateGeralConf() {
    return std::make_unique<TGeralConf>(*this);
}
std::unique_ptr<TWebServicesConf> TConfiguracoes::CreateWebServicesConf() {
    return std::make_unique<TWebServicesConf>(*this);
}
std::unique_ptr<TCertificadosConf> TConfiguracoes::CreateCertificadosConf() {
    return std::make_unique<TCertificadosConf>(*this);
}
std::unique_ptr<TArquivosConf> TConfiguracoes::CreateArquivosConf() {
    return std::make_unique<TArquivosConf>(*this);
}
std::unique_ptr<TRespTecConf> TConfiguracoes::CreateRespTecConf() {
    return std::make_unique<TRespTecConf>(*this);
}

void TConfiguracoes::Assign(const TConfiguracoes& Source) {
    FGeral->Assign(Source.Geral());
    FWebServices->Assign(Source.WebServices());
    FCertificados->Assign(Source.Certificados());
    FArquivos->Assign(Source.Arquivos());
    FRespTec->Assign(Source.RespTec());
}

void TConfiguracoes::LerParams(const std::string& NomeArqParams) {
    std::ifstream in(NomeArqParams, std::ios::binary);
    if (NomeArqParams.empty() || !in)
        throw EFdkDFeException("Arquivo de Parâmetro não encontrado: " + NomeArqParams);
    std::ostringstream s;
    s << in.rdbuf();
    FWebServices->SetParams(Linhas(s.str()));
}

void TConfiguracoes::GravarIni(IniMemoria& AIni) const {
    FGeral->GravarIni(AIni);
    FWebServices->GravarIni(AIni);
    FCertificados->GravarIni(AIni);
    FArquivos->GravarIni(AIni);
    FRespTec->GravarIni(AIni);
}

void TConfiguracoes::LerIni(const IniMemoria& AIni) {
    FGeral->LerIni(AIni);
    FWebServices->LerIni(AIni);
    FCertificados->LerIni(AIni);
    FArquivos->LerIni(AIni);
    FRespTec->LerIni(AIni);
}

void TConfiguracoes::GravarIni(const std::string& AArquivo) const {
    IniMemoria ini;
    {
        std::ifstream in(AArquivo, std::ios::binary);
        if (in) {
            std::ostringstream s;
            s << in.rdbuf();
            ini.SetTexto(s.str());
        }
    }
    GravarIni(ini);
    try {
        GravarArquivoDoDono(AArquivo, ini.Texto(), false);
    } catch (const std::runtime_error& e) {
        throw EFdkDFeException(e.what());
    }
}

void TConfiguracoes::LerIni(const std::string& AArquivo) {
    std::ifstream in(AArquivo, std::ios::binary);
    std::ostringstream s;
    if (in) s << in.rdbuf();
    LerIni(IniMemoria(s.str()));
}

RegraFusoHorario FusoHorarioDaConfiguracao(const TWebServicesConf& ws) {
    RegraFusoHorario f;
    if (ws.TimeZoneConf.ModoDeteccao == TimeZoneModoDeteccao::tzManual &&
        !ws.TimeZoneConf.TimeZoneStr.empty()) {
        f.Modo = ModoFusoHorario::mfFixo;
        f.Fixo = ws.TimeZoneConf.TimeZoneStr;
    }
    return f;
}

}  // namespace dfe
