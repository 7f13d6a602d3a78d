#pragma once
// Configuration of a document component: five sections whose security and
// transport settings are handed on to the component's certificate and
// signing facade the moment they are set, so the facade mirrors them.
#include <memory>
#include <string>
#include <vector>

#include "dfe/conversao_dfe.h"
#include "dfe/dfe_ssl.h"
#include "dfe/fuso_horario.h"
#include "dfe/ini_memoria.h"
#include "platform/util/data_hora.h"
#include "platform/util/fdk_component.h"

namespace dfe {

class TFdkDFe;
class TConfiguracoes;

inline constexpr const char* kFormatoAlertaConf =
    "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";

enum class TSSLLib { libNone, libOpenSSL, libCapicom, libCapicomSoap, libWinCrypt, libCustom };

enum class TTagOrdenacaoPath { opNenhum, opCNPJ, opModelo, opData, opLiteral, opIE };

struct TOrdenacaoPathItem {
    TTagOrdenacaoPath Item = TTagOrdenacaoPath::opNenhum;
    // "(nenhum)", "CNPJ", "Modelo", "Data", "Literal"; an opIE item has none.
    std::string GetDisplayName() const;
};

enum class TimeZoneModoDeteccao { tzSistema, tzFis, tzManual };

struct TTimeZoneConf {
    TimeZoneModoDeteccao ModoDeteccao = TimeZoneModoDeteccao::tzSistema;
    std::string TimeZoneStr;
};

struct TDownloadConf {
    std::string PathDownload;
    bool SepararPorNome = false;
};

// A password kept enciphered in memory under a key of its own object.
class SenhaProtegida {
  public:
    // False when the same password is set again (nothing changes).
    bool Definir(const std::string& senha);
    std::string Obter() const;

  private:
    std::string chave_;
    std::string cifrada_;
};

class SecaoConf {
  public:
    explicit SecaoConf(TConfiguracoes& conf) : FConfiguracoes(conf) {}
    virtual ~SecaoConf() = default;
    SecaoConf(const SecaoConf&) = delete;
    SecaoConf& operator=(const SecaoConf&) = delete;
    TConfiguracoes& Configuracoes() const { return FConfiguracoes; }

  protected:
    // The owner's facade, or none while there is no owner or no facade yet.
    TDFeSSL* SSL() const;
    TConfiguracoes& FConfiguracoes;
};

class TGeralConf : public SecaoConf {
  public:
    explicit TGeralConf(TConfiguracoes& conf) : SecaoConf(conf) {}

    TSSLLib SSLLib() const { return FSSLLib; }
    TSSLCryptLib SSLCryptLib() const { return FSSLCryptLib; }
    TSSLHttpLib SSLHttpLib() const { return FSSLHttpLib; }
    TSSLXmlSignLib SSLXmlSignLib() const { return FSSLXmlSignLib; }
    void SetSSLLib(TSSLLib Value);
    void SetSSLCryptLib(TSSLCryptLib Value);
    void SetSSLHttpLib(TSSLHttpLib Value);
    void SetSSLXmlSignLib(TSSLXmlSignLib Value);

    TFdkTipoEmissao FormaEmissao = TFdkTipoEmissao::teNormal;
    int FormaEmissaoCodigo() const;
    bool Salvar = true;
    bool ExibirErroSchema = true;
    bool RetirarAcentos = true;
    bool RetirarEspacos = true;
    bool IdentarXML = false;
    bool ValidarDigest = true;
    // The default template when empty or without any placeholder.
    std::string FormatoAlerta() const;
    void SetFormatoAlerta(const std::string& Value) { FFormatoAlerta = Value; }

    virtual void Assign(const TGeralConf& Source);
    virtual void GravarIni(IniMemoria& AIni) const;
    virtual void LerIni(const IniMemoria& AIni);

  private:
    void CalcSSLLib();

    TSSLLib FSSLLib = TSSLLib::libNone;
    TSSLCryptLib FSSLCryptLib = TSSLCryptLib::cryNone;
    TSSLHttpLib FSSLHttpLib = TSSLHttpLib::httpNone;
    TSSLXmlSignLib FSSLXmlSignLib = TSSLXmlSignLib::xsNone;
    std::string FFormatoAlerta = kFormatoAlertaConf;
    bool FRecalcularSSLLib = true;
};

class TWebServicesConf : public SecaoConf {
  public:
    explicit TWebServicesConf(TConfiguracoes& conf) : SecaoConf(conf) {}

    bool Visualizar = false;
    const std::string& UF() const { return FUF; }
    int UFCodigo() const { return FUFCodigo; }
    // Unknown abbreviations are ignored.
    void SetUF(const std::string& Value);
    TFdkTipoAmbiente Ambiente = TFdkTipoAmbiente::taHomologacao;
    int AmbienteCodigo() const;

    const std::string& ProxyHost() const { return FProxyHost; }
    const std::string& ProxyPort() const { return FProxyPort; }
    const std::string& ProxyUser() const { return FProxyUser; }
    std::string ProxyPass() const { return FProxyPass.Obter(); }
    void SetProxyHost(const std::string& Value);
    void SetProxyPort(const std::string& Value);
    void SetProxyUser(const std::string& Value);
    void SetProxyPass(const std::string& Value);

    unsigned AguardarConsultaRet = 0;
    int Tentativas() const { return FTentativas; }
    void SetTentativas(int Value) { FTentativas = Value <= 0 ? 5 : Value; }
    unsigned IntervaloTentativas() const { return FIntervaloTentativas; }
    void SetIntervaloTentativas(unsigned Value) {
        FIntervaloTentativas = Value < 1000 ? 1000 : Value;
    }
    bool AjustaAguardaConsultaRet = false;
    bool Salvar = false;
    // The text of the service-address table, one line per entry.
    std::vector<std::string> Params;
    void SetParams(const std::vector<std::string>& Value) { Params = Value; }
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int Value);
    bool TimeOutPorThread() const { return FTimeOutPorThread; }
    void SetTimeOutPorThread(bool Value);
    std::string QuebradeLinha = "|";
    TTimeZoneConf TimeZoneConf;
    TSSLType SSLType() const { return FSSLType; }
    void SetSSLType(TSSLType Value);
    std::string ResourceName = "FdkServicos";

    // Params from the file of Arquivos.IniServicos, else the built-in table.
    virtual void LerParams();
    // The text LerParams would split into lines: the IniServicos file when it
    // has any, else the built-in table named by ResourceName.
    std::string TextoTabelaServicos() const;
    virtual void LerParamsIniServicos();
    virtual void LerParamsInterno();
    virtual void Assign(const TWebServicesConf& Source);
    virtual void GravarIni(IniMemoria& AIni) const;
    virtual void LerIni(const IniMemoria& AIni);

  private:
    std::string FUF = "SP";
    int FUFCodigo = 35;
    std::string FProxyHost, FProxyPort, FProxyUser;
    SenhaProtegida FProxyPass;
    int FTentativas = 5;
    unsigned FIntervaloTentativas = 1000;
    int FTimeOut = 5000;
    bool FTimeOutPorThread = false;
    TSSLType FSSLType = TSSLType::LT_TLSv1_2;
};

class TCertificadosConf : public SecaoConf {
  public:
    explicit TCertificadosConf(TConfiguracoes& conf) : SecaoConf(conf) {}

    const std::string& URLPFX() const { return FURLPFX; }
    const std::string& ArquivoPFX() const { return FArquivoPFX; }
    const std::string& DadosPFX() const { return FDadosPFX; }
    const std::string& NumeroSerie() const { return FNumeroSerie; }
    std::string Senha() const { return FSenha.Obter(); }
    void SetURLPFX(const std::string& Value);
    void SetArquivoPFX(const std::string& Value);
    void SetDadosPFX(const std::string& Value);
    // Blanks removed, upper case, trimmed.
    void SetNumeroSerie(const std::string& Value);
    void SetSenha(const std::string& Value);
    bool VerificarValidade = true;

    virtual void Assign(const TCertificadosConf& Source);
    virtual void GravarIni(IniMemoria& AIni) const;
    virtual void LerIni(const IniMemoria& AIni);

  private:
    std::string FURLPFX, FArquivoPFX, FDadosPFX, FNumeroSerie;
    SenhaProtegida FSenha;
};

class TArquivosConf : public SecaoConf {
  public:
    explicit TArquivosConf(TConfiguracoes& conf) : SecaoConf(conf) {}

    // Empty reads as the executable's folder + "Docs" / "Schemas"; always
    // trimmed and ended by "/".
    std::string PathSalvar();
    std::string PathSchemas();
    void SetPathSalvar(const std::string& Value) { FPathSalvar = Value; }
    void SetPathSchemas(const std::string& Value) { FPathSchemas = Value; }
    // Empty reads as the executable's folder + ResourceName + ".ini".
    std::string IniServicos();
    void SetIniServicos(const std::string& Value) { FIniServicos = Value; }
    bool Salvar = true;
    bool AdicionarLiteral = false;
    bool SepararPorCNPJ = false;
    bool SepararPorIE = false;
    bool SepararPorModelo = false;
    std::vector<TOrdenacaoPathItem> OrdenacaoPath;
    bool SepararPorAno() const { return FSepararPorAno; }
    bool SepararPorMes() const { return FSepararPorMes; }
    bool SepararPorDia() const { return FSepararPorDia; }
    void SetSepararPorAno(bool Value) { FSepararPorAno = Value; }
    void SetSepararPorMes(bool Value);
    void SetSepararPorDia(bool Value);
    TDownloadConf DownloadDFe;

    // The folder of a document file, created when missing.
    virtual std::string GetPath(const std::string& APath, const std::string& ALiteral,
                                const std::string& CNPJ = "", const std::string& IE = "",
                                platform::TDateTime Data = 0, const std::string& ModeloDescr = "");
    std::string GetPathDownload(const std::string& xNome, const std::string& CNPJ = "",
                                const std::string& IE = "", platform::TDateTime Data = 0);
    std::string GetPathDownloadEvento(TFdkTipoEvento tipoEvento, const std::string& xNome,
                                      const std::string& CNPJ = "", const std::string& IE = "",
                                      platform::TDateTime Data = 0);

    virtual void Assign(const TArquivosConf& Source);
    virtual void GravarIni(IniMemoria& AIni) const;
    virtual void LerIni(const IniMemoria& AIni);

  protected:
    // The event folder under APath, with the event's description added as a
    // last folder when AdicionarLiteral; created when missing.
    std::string GetPathEventoEm(const std::string& APath, TFdkTipoEvento tipoEvento,
                                const std::string& CNPJ, const std::string& IE,
                                platform::TDateTime Data);

  private:
    std::string FPathSalvar, FPathSchemas, FIniServicos;
    bool FSepararPorAno = false, FSepararPorMes = false, FSepararPorDia = false;
};

class TRespTecConf : public SecaoConf {
  public:
    explicit TRespTecConf(TConfiguracoes& conf) : SecaoConf(conf) {}
    int IdCSRT = 0;
    std::string CSRT;

    virtual void Assign(const TRespTecConf& Source);
    virtual void GravarIni(IniMemoria& AIni) const;
    virtual void LerIni(const IniMemoria& AIni);
};

// The offsets of a family's date-times: the state decides unless an offset is
// configured by hand. Handed to each writer per call, never set for the process.
RegraFusoHorario FusoHorarioDaConfiguracao(const TWebServicesConf& ws);

class TConfiguracoes {
  public:
    // AOwner may be none; any owner other than a TFdkDFe is refused with
    // "Owner de TConfiguracoes deve ser do tipo TFdkDFe".
    explicit TConfiguracoes(platform::TFdkComponent* AOwner = nullptr);
    static std::unique_ptr<TConfiguracoes> CreateNomearSessao(platform::TFdkComponent* AOwner,
                                                              const std::string& NomeSessao);
    virtual ~TConfiguracoes();
    TConfiguracoes(const TConfiguracoes&) = delete;
    TConfiguracoes& operator=(const TConfiguracoes&) = delete;

    TGeralConf& Geral() const { return *FGeral; }
    TWebServicesConf& WebServices() const { return *FWebServices; }
    TCertificadosConf& Certificados() const { return *FCertificados; }
    TArquivosConf& Arquivos() const { return *FArquivos; }
    TRespTecConf& RespTec() const { return *FRespTec; }
    TFdkDFe* Owner() const { return FOwner; }

    std::string SessaoIni;
    // Key under which passwords and certificate data are enciphered in the
    // INI file; without it they are not written.
    std::string ChaveCryptINI;

    virtual void Assign(const TConfiguracoes& Source);
    // Loads the lines of a service-address table file into WebServices.Params.
    void LerParams(const std::string& NomeArqParams = "");
    virtual void GravarIni(IniMemoria& AIni) const;
    virtual void LerIni(const IniMemoria& AIni);
    // The same on a file (written owner-only).
    void GravarIni(const std::string& AArquivo) const;
    void LerIni(const std::string& AArquivo);

  protected:
    virtual std::unique_ptr<TGeralConf> CreateGeralConf();
    virtual std::unique_ptr<TWebServicesConf> CreateWebServicesConf();
    virtual std::unique_ptr<TCertificadosConf> CreateCertificadosConf();
    virtual std::unique_ptr<TArquivosConf> CreateArquivosConf();
    virtual std::unique_ptr<TRespTecConf> CreateRespTecConf();
    // Runs the factories; a family's configuration calls it again at the end
    // of its constructor so that its own section classes take their place.
    void CriarSecoes();

  private:
    TFdkDFe* FOwner = nullptr;
    std::unique_ptr<TGeralConf> FGeral;
    std::unique_ptr<TWebServicesConf> FWebServices;
    std::unique_ptr<TCertificadosConf> FCertificados;
    std::unique_ptr<TArquivosConf> FArquivos;
    std::unique_ptr<TRespTecConf> FRespTec;
};

}  // namespace dfe
