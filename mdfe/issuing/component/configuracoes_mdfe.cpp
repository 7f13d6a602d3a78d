/*
 * Copies, saves and loads the MDF-e settings and builds the two section objects that hold them.
 * The section methods run the base version first and then treat the fields added here, under the
 * INI section named by SessaoIni, which the configuration's constructor sets. A new field needs
 * its line in Assign, GravarIni and LerIni, with the same key in the last two.
 */
#include "mdfe/issuing/component/configuracoes_mdfe.h"

#include "dfe/conversao_dfe_antigo.h"

namespace mdfe {

void TGeralConfMDFe::Assign(const dfe::TGeralConf& Source) {
    dfe::TGeralConf::Assign(Source);
    // A source of another class fails the cast and gives just its base part; VersaoDF then stays
    // as it was.
    if (const auto* s = dynamic_cast<const TGeralConfMDFe*>(&Source)) VersaoDF = s->VersaoDF;
}

void TGeralConfMDFe::GravarIni(dfe::IniMemoria& AIni) const {
    dfe::TGeralConf::GravarIni(AIni);
    AIni.WriteInteger(Configuracoes().SessaoIni, "VersaoDF", static_cast<int>(VersaoDF));
}

void TGeralConfMDFe::LerIni(const dfe::IniMemoria& AIni) {
    dfe::TGeralConf::LerIni(AIni);
    const int v =
        AIni.ReadInteger(Configuracoes().SessaoIni, "VersaoDF", static_cast<int>(VersaoDF));
    // Checked before the cast so that no value outside the enum gets in: 0 gives ve100, while 2 is
    // ignored and the present version stays.
    if (v == 0 || v == 1) VersaoDF = static_cast<TVersaoMDFe>(v);
}

std::string TArquivosConfMDFe::GetPathMDFe(platform::TDateTime Data, const std::string& CNPJ,
                                           const std::string& IE) {
    return GetPath(PathMDFe, "MDFe", CNPJ, IE, Data, "MDFe");
}

std::string TArquivosConfMDFe::GetPathEvento(dfe::TFdkTipoEvento tipoEvento,
                                             const std::string& CNPJ, const std::string& IE,
                                             platform::TDateTime Data) {
    return GetPathEventoEm(PathEvento, tipoEvento, CNPJ, IE, Data);
}

void TArquivosConfMDFe::Assign(const dfe::TArquivosConf& Source) {
    dfe::TArquivosConf::Assign(Source);
    const auto* s = dynamic_cast<const TArquivosConfMDFe*>(&Source);
    if (!s) return;
    SalvarEvento = s->SalvarEvento;
    SalvarApenasMDFeProcessados = s->SalvarApenasMDFeProcessados;
    EmissaoPathMDFe = s->EmissaoPathMDFe;
    NormatizarMunicipios = s->NormatizarMunicipios;
    PathMDFe = s->PathMDFe;
    PathEvento = s->PathEvento;
    PathArquivoMunicipios = s->PathArquivoMunicipios;
}

void TArquivosConfMDFe::GravarIni(dfe::IniMemoria& AIni) const {
    dfe::TArquivosConf::GravarIni(AIni);
    const std::string& s = Configuracoes().SessaoIni;
    AIni.WriteBool(s, "SalvarEvento", SalvarEvento);
    AIni.WriteBool(s, "SalvarApenasMDFeProcessados", SalvarApenasMDFeProcessados);
    AIni.WriteBool(s, "EmissaoPathMDFe", EmissaoPathMDFe);
    AIni.WriteBool(s, "NormatizarMunicipios", NormatizarMunicipios);
    AIni.WriteString(s, "PathMDFe", PathMDFe);
    AIni.WriteString(s, "PathEvento", PathEvento);
    AIni.WriteString(s, "PathArquivoMunicipios", PathArquivoMunicipios);
}

void TArquivosConfMDFe::LerIni(const dfe::IniMemoria& AIni) {
    dfe::TArquivosConf::LerIni(AIni);
    const std::string& s = Configuracoes().SessaoIni;
    // The present value is passed as the default, so a key absent from the INI leaves its setting
    // unchanged.
    SalvarEvento = AIni.ReadBool(s, "SalvarEvento", SalvarEvento);
    SalvarApenasMDFeProcessados =
        AIni.ReadBool(s, "SalvarApenasMDFeProcessados", SalvarApenasMDFeProcessados);
    EmissaoPathMDFe = AIni.ReadBool(s, "EmissaoPathMDFe", EmissaoPathMDFe);
    NormatizarMunicipios = AIni.ReadBool(s, "NormatizarMunicipios", NormatizarMunicipios);
    PathMDFe = AIni.ReadString(s, "PathMDFe", PathMDFe);
    PathEvento = AIni.ReadString(s, "PathEvento", PathEvento);
    PathArquivoMunicipios = AIni.ReadString(s, "PathArquivoMunicipios", PathArquivoMunicipios);
}

TConfiguracoesMDFe::TConfiguracoesMDFe(platform::TFdkComponent* AOwner)
    : dfe::TConfiguracoes(AOwner) {
    // Called from this constructor because virtual calls reach the overrides below only once the
    // base constructor has ended.
    CriarSecoes();
    SessaoIni = "MDFe";
    WebServices().ResourceName = "FdkMDFeServicos";
}

std::unique_ptr<dfe::TGeralConf> TConfiguracoesMDFe::CreateGeralConf() {
    // Must stay a TGeralConfMDFe: Geral() downcasts with an unchecked static_cast. The same holds
    // for CreateArquivosConf and Arquivos().
    return std::make_unique<TGeralConfMDFe>(*this);
}

std::unique_ptr<dfe::TArquivosConf> TConfiguracoesMDFe::CreateArquivosConf() {
    return std::make_unique<TArquivosConfMDFe>(*this);
}

}  // namespace mdfe
