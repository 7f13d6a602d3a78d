/*
 * Holds the NF-e settings and moves them between objects and an INI section. TConfiguracoesNFe
 * creates the NF-e general and file sections, and both follow one pattern: Assign, GravarIni and
 * LerIni let the base class handle the common settings, then treat their own. The INI section name
 * and the key for the CSC come from the owning configuration, so they must be set before reading
 * or writing. A setting added to a section has to be entered in all three methods.
 */
#include "nfe/issuing/component/configuracoes_nfe.h"

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fdk_dfe.h"
#include "platform/util/acentos.h"
#include "platform/util/base64.h"
#include "platform/util/caminhos.h"
#include "platform/util/digitos.h"
#include "platform/util/formatos.h"
#include "platform/util/str_crypt.h"

namespace nfe {

namespace {

// Reads an enum stored as its ordinal. Only 0 to limite - 1 is accepted and anything else keeps
// the current value: with limite 2, a stored 1 is taken and a stored 5 ignored. The limit has to
// grow with the enum, or its new values would be dropped on reading.
template <typename E>
E EnumDoIni(const dfe::IniMemoria& ini, const std::string& secao, const std::string& chave, E atual,
            int limite) {
    const int v = ini.ReadInteger(secao, chave, static_cast<int>(atual));
    return v >= 0 && v < limite ? static_cast<E>(v) : atual;
}

}  // namespace

// ---------------------------------------------------------------- Geral

void TGeralConfNFe::SetModeloDF(TfisModeloDF Value) {
    FModeloDF = Value;
    // The numeric code is derived here alone, so the model must be changed through this setter or
    // the two fields would disagree. A model text that is no number gives 0.
    FModeloDFCodigo = platform::StrToIntDef(ModeloDFToStr(Value), 0);
}

void TGeralConfNFe::SetIdCSC(const std::string& Value) {
    // Besides saving work, this keeps an ID that was never set empty when LerIni hands the empty
    // text back, instead of turning it into zeros.
    if (Value == FIdCSC) return;
    int n = 0;
    // Negative numbers count as invalid too: " 12 " becomes "000012", while "-3" and "abc" become
    // "000000".
    if (!platform::TryStrToInt(platform::Aparar(Value), n) || n < 0) n = 0;
    FIdCSC = platform::PreencherEsquerda(std::to_string(n), 6);
}

void TGeralConfNFe::SetCSC(const std::string& Value) {
    if (Value == FCSC) return;
    FCSC = platform::Aparar(Value);
}

void TGeralConfNFe::Assign(const dfe::TGeralConf& Source) {
    dfe::TGeralConf::Assign(Source);
    const auto* s = dynamic_cast<const TGeralConfNFe*>(&Source);
    // A source of another document family has passed on the common settings by now and has nothing
    // more to give.
    if (!s) return;
    SetModeloDF(s->FModeloDF);
    SetVersaoDF(s->FVersaoDF);
    AtualizarXMLCancelado = s->AtualizarXMLCancelado;
    SetIdCSC(s->FIdCSC);
    SetCSC(s->FCSC);
    VersaoQRCode = s->VersaoQRCode;
    CamposFatObrigatorios = s->CamposFatObrigatorios;
    ForcarGerarTagRejeicao938 = s->ForcarGerarTagRejeicao938;
    ForcarGerarTagRejeicao906 = s->ForcarGerarTagRejeicao906;
}

void TGeralConfNFe::GravarIni(dfe::IniMemoria& AIni) const {
    dfe::TGeralConf::GravarIni(AIni);
    const std::string& s = Configuracoes().SessaoIni;
    const std::string& chave = Configuracoes().ChaveCryptINI;
    AIni.WriteString(s, "IdCSC", FIdCSC);
    // The CSC signs the NFC-e QR code: enciphered under the INI key, or left out.
    if (!chave.empty())
        AIni.WriteString(s, "CSC", platform::Base64(platform::StrCrypt(FCSC, chave)));
    else
        AIni.DeleteKey(s, "CSC");
    // Enums are stored as ordinals, so reordering their members would change the meaning of INI
    // files already written.
    AIni.WriteInteger(s, "ModeloDF", static_cast<int>(FModeloDF));
    AIni.WriteInteger(s, "VersaoDF", static_cast<int>(FVersaoDF));
    AIni.WriteBool(s, "AtualizarXMLCancelado", AtualizarXMLCancelado);
    AIni.WriteInteger(s, "VersaoQRCode", static_cast<int>(VersaoQRCode));
    AIni.WriteBool(s, "CamposFatObrigatorios", CamposFatObrigatorios);
    // The key name differs from the field name; LerIni reads the same key, and both must change
    // together.
    AIni.WriteInteger(s, "TagNT2018005", static_cast<int>(ForcarGerarTagRejeicao938));
    AIni.WriteInteger(s, "ForcarGerarTagRejeicao906", static_cast<int>(ForcarGerarTagRejeicao906));
}

void TGeralConfNFe::LerIni(const dfe::IniMemoria& AIni) {
    dfe::TGeralConf::LerIni(AIni);
    const std::string& s = Configuracoes().SessaoIni;
    const std::string& chave = Configuracoes().ChaveCryptINI;
    SetIdCSC(AIni.ReadString(s, "IdCSC", FIdCSC));
    // A missing or empty entry keeps the current CSC. With an INI key the steps of GravarIni are
    // undone in reverse, Base64 first and then the cipher; without one the entry is taken as plain
    // text.
    if (auto v = AIni.Valor(s, "CSC"); v && !v->empty())
        SetCSC(chave.empty() ? *v : platform::StrDecrypt(platform::DeBase64(*v), chave));
    SetModeloDF(EnumDoIni(AIni, s, "ModeloDF", FModeloDF, 2));
    SetVersaoDF(EnumDoIni(AIni, s, "VersaoDF", FVersaoDF, 4));
    AtualizarXMLCancelado = AIni.ReadBool(s, "AtualizarXMLCancelado", AtualizarXMLCancelado);
    VersaoQRCode = EnumDoIni(AIni, s, "VersaoQRCode", VersaoQRCode, 4);
    CamposFatObrigatorios = AIni.ReadBool(s, "CamposFatObrigatorios", CamposFatObrigatorios);
    ForcarGerarTagRejeicao938 = EnumDoIni(AIni, s, "TagNT2018005", ForcarGerarTagRejeicao938, 4);
    ForcarGerarTagRejeicao906 =
        EnumDoIni(AIni, s, "ForcarGerarTagRejeicao906", ForcarGerarTagRejeicao906, 4);
}

// ---------------------------------------------------------------- Arquivos

std::string TArquivosConfNFe::GetPathNFe(platform::TDateTime Data, const std::string& CNPJ,
                                         const std::string& IE, int Modelo) {
    std::string nome;
    if (Modelo == 0) {
        dfe::TFdkDFe* dono = Configuracoes().Owner();
        nome = dono ? dono->GetNomeModeloDFe() : "NFe";
    } else if (Modelo == 55) {
        nome = "NFe";
    } else if (Modelo == 65) {
        nome = "NFCe";
    }
    // The model name goes in twice, as the folder literal and as the model description; both are
    // empty for a model other than 0, 55 or 65.
    return GetPath(PathNFe, nome, CNPJ, IE, Data, nome);
}

std::string TArquivosConfNFe::GetPathInu(const std::string& CNPJ, const std::string& IE,
                                         const std::string& ModeloDescr) {
    // Voidings have no date parameter, so the date passed is 0.
    return GetPath(PathInu, "Inu", CNPJ, IE, 0, ModeloDescr);
}

std::string TArquivosConfNFe::GetPathEvento(dfe::TFdkTipoEvento tipoEvento, const std::string& CNPJ,
                                            const std::string& IE, platform::TDateTime Data) {
    return GetPathEventoEm(PathEvento, tipoEvento, CNPJ, IE, Data);
}

void TArquivosConfNFe::Assign(const dfe::TArquivosConf& Source) {
    dfe::TArquivosConf::Assign(Source);
    // Null for a source that is not an NF-e file section, which leaves the fields below untouched.
    const auto* s = dynamic_cast<const TArquivosConfNFe*>(&Source);
    if (!s) return;
    EmissaoPathNFe = s->EmissaoPathNFe;
    SalvarEvento = s->SalvarEvento;
    SalvarApenasNFeProcessadas = s->SalvarApenasNFeProcessadas;
    NormatizarMunicipios = s->NormatizarMunicipios;
    PathNFe = s->PathNFe;
    PathInu = s->PathInu;
    PathEvento = s->PathEvento;
    PathArquivoMunicipios = s->PathArquivoMunicipios;
}

void TArquivosConfNFe::GravarIni(dfe::IniMemoria& AIni) const {
    dfe::TArquivosConf::GravarIni(AIni);
    const std::string& s = Configuracoes().SessaoIni;
    AIni.WriteBool(s, "SalvarEvento", SalvarEvento);
    AIni.WriteBool(s, "SalvarApenasNFeProcessadas", SalvarApenasNFeProcessadas);
    AIni.WriteBool(s, "EmissaoPathNFe", EmissaoPathNFe);
    AIni.WriteBool(s, "NormatizarMunicipios", NormatizarMunicipios);
    AIni.WriteString(s, "PathNFe", PathNFe);
    AIni.WriteString(s, "PathInu", PathInu);
    AIni.WriteString(s, "PathEvento", PathEvento);
    AIni.WriteString(s, "PathArquivoMunicipios", PathArquivoMunicipios);
}

void TArquivosConfNFe::LerIni(const dfe::IniMemoria& AIni) {
    dfe::TArquivosConf::LerIni(AIni);
    // Each read passes the current value as its default, so a key absent from the INI changes
    // nothing.
    const std::string& s = Configuracoes().SessaoIni;
    SalvarEvento = AIni.ReadBool(s, "SalvarEvento", SalvarEvento);
    SalvarApenasNFeProcessadas =
        AIni.ReadBool(s, "SalvarApenasNFeProcessadas", SalvarApenasNFeProcessadas);
    EmissaoPathNFe = AIni.ReadBool(s, "EmissaoPathNFe", EmissaoPathNFe);
    NormatizarMunicipios = AIni.ReadBool(s, "NormatizarMunicipios", NormatizarMunicipios);
    PathNFe = AIni.ReadString(s, "PathNFe", PathNFe);
    PathInu = AIni.ReadString(s, "PathInu", PathInu);
    PathEvento = AIni.ReadString(s, "PathEvento", PathEvento);
    PathArquivoMunicipios = AIni.ReadString(s, "PathArquivoMunicipios", PathArquivoMunicipios);
}

// ---------------------------------------------------------------- TConfiguracoesNFe

TConfiguracoesNFe::TConfiguracoesNFe(platform::TFdkComponent* AOwner)
    : dfe::TConfiguracoes(AOwner) {
    // Called from this constructor because virtual calls made while the base is being constructed
    // would not reach the two Create overrides below.
    CriarSecoes();
    SessaoIni = "NFe";
    WebServices().ResourceName = "FdkNFeServicos";
}

// Geral() casts the section to TGeralConfNFe without a check, so this must return that type or one
// derived from it. The same holds for CreateArquivosConf and Arquivos().
std::unique_ptr<dfe::TGeralConf> TConfiguracoesNFe::CreateGeralConf() {
    return std::make_unique<TGeralConfNFe>(*this);
}

std::unique_ptr<dfe::TArquivosConf> TConfiguracoesNFe::CreateArquivosConf() {
    return std::make_unique<TArquivosConfNFe>(*this);
}

}  // namespace nfe
