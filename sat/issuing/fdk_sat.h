#pragma once
// The SAT component: the one way the system talks to a SAT or MFE device.
// Every device command goes through one frame: the device reserved for this
// component, a fresh session number, logging, the driver call (or an
// emulation hook) with a time-out, decoding of the reply and a check that the
// reply belongs to the session sent, with recovery by session query.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/dfe_ssl.h"
#include "platform/mail/fdk_mail.h"
#include "platform/util/fdk_component.h"
#include "sat/device/sat_class.h"
#include "sat/device/sat_config.h"
#include "sat/device/sat_erro.h"
#include "sat/device/sat_resposta.h"
#include "sat/model/cfe.h"
#include "sat/model/cfe_canc.h"

namespace sat {

enum class TFdkSATModelo { satNenhum, satDinamico_cdecl, satDinamico_stdcall, mfe_Integrador_XML };

// The device's network settings document.
class TRede {
  public:
    std::string tipoInter = "ETHE";
    std::string tipoLan;
    std::string lanIP;
    std::string lanMask;
    std::string lanGW;
    std::string lanDNS1;
    std::string lanDNS2;

    void Clear() { *this = TRede(); }
    std::string AsXMLString() const;
    void SetXMLString(const std::string& xml);
};

// Standard text of a return code; empty for a code outside the table.
std::string MensagemCodigoRetorno(int codigo);
// Busy and unknown-error codes: the device did not decide, the outcome stays
// as it was until a session query decides it.
bool RetornoTransitorio(int codigo);

class TFdkSAT;

// What the SAT component needs of a receipt component; the receipt layouts
// derive from it. With no document given they print the component's own.
class TFdkSATExtratoClass {
  public:
    virtual ~TFdkSATExtratoClass();
    virtual void ImprimirExtrato(TCFe* ACFe = nullptr) = 0;
    virtual void ImprimirExtratoResumido(TCFe* ACFe = nullptr) = 0;
    virtual void ImprimirExtratoCancelamento(TCFe* ACFe = nullptr,
                                             TCFeCanc* ACFeCanc = nullptr) = 0;
    TFdkSAT* FdkSAT() const { return fpFdkSAT; }
    // Links both ways (and unlinks the previous component).
    void SetFdkSAT(TFdkSAT* sat);

  private:
    friend class TFdkSAT;
    TFdkSAT* fpFdkSAT = nullptr;
};

class TFdkSAT : public platform::TFdkComponent, public DonoSAT {
  public:
    TFdkSAT();
    ~TFdkSAT() override;

    // Settings.
    TFdkSATModelo Modelo() const { return FModelo; }
    void SetModelo(TFdkSATModelo value);
    const std::string& NomeDLL() const { return FNomeDLL; }
    void SetNomeDLL(const std::string& value);
    bool ValidarNumeroSessaoResposta = false;
    int NumeroTentativasValidarSessao = 1;
    std::string ArqLOG;
    // How long one device call, or the wait for a device held by another
    // command, may take (TOVRIN_SAT_TEMPO_LIMITE seconds, default 120).
    std::chrono::milliseconds TempoLimite;
    TFdkSATConfig& Config() { return *FConfig; }
    TFdkSATConfigArquivos& ConfigArquivos() { return *FConfigArquivos; }
    TRede Rede;

    // Events.
    std::function<void(const std::string& linha, bool& tratado)> OnGravarLog;
    std::function<void(std::string& chave)> OnGetcodigoDeAtivacao;
    std::function<void(std::string& chave)> OnGetsignAC;
    std::function<void(int& numeroSessao)> OnGetNumeroSessao;
    std::function<void()> OnAguardandoRespostaChange;
    std::function<void(const std::string& dados, std::string& resposta)> OnEnviarDadosVenda;
    std::function<void(const std::string& dados, std::string& resposta)> OnCancelarUltimaVenda;
    std::function<void(std::string& resposta)> OnConsultaStatusOperacional;
    std::function<void(std::string& resposta)> OnExtrairLogs;
    std::function<void(std::string& resposta)> OnConsultarSAT;
    std::function<void(const std::string& dados, std::string& resposta)> OnConsultarNumeroSessao;
    std::function<void(int codigo, const std::string& mensagem)> OnMensagemSEFAZ;
    std::function<void(std::string& caminho, const std::string& CNPJ, TDateTime data)> OnCalcPath;
    std::function<void(std::string& resposta)> OnConsultarUltimaSessaoFiscal;

    // State.
    TCFe CFe;
    TCFeCanc CFeCanc;
    int numeroSessao = 0;
    bool AguardandoResposta() const { return FAguardandoResposta; }
    TFdkSATResposta Resposta;
    // The last command's reply as the device gave it (read as UTF-8): the
    // reply's own text, not a copy of it.
    const std::string& RespostaComando = Resposta.RetornoStr;
    TFdkSATStatus Status;
    bool Inicializado() const { return FInicializado; }
    void SetInicializado(bool v) { v ? Inicializar() : DesInicializar(); }
    std::string PrefixoCFe = "CFe";
    std::string ModeloStr() const { return fsSATClass->GetModeloStr(); }
    std::string codigoDeAtivacao();
    std::string signAC();
    TFdkSATClass& SATClass() { return *fsSATClass; }

    void Inicializar();
    void DesInicializar();
    // Holds the device of NomeDLL for a series of commands (each command's
    // own hold nests in it), waiting only for that device: busy at once while
    // a call abandoned inside it has not returned, else after TempoLimite.
    // Raises ErroFdkSATOcupado; LiberarDispositivo only after it succeeded.
    void ReservarDispositivo();
    void LiberarDispositivo();

    // Device commands: each returns the decoded reply text and leaves its
    // fields in Resposta.
    std::string AssociarAssinatura(const std::string& CNPJvalue,
                                   const std::string& assinaturaCNPJs);
    std::string AtivarSAT(int subComando, const std::string& CNPJ, int cUF);
    std::string AtualizarSoftwareSAT();
    std::string BloquearSAT();
    // Without arguments: the cancellation of CFe, in the device-input form.
    std::string CancelarUltimaVenda();
    std::string CancelarUltimaVenda(const std::string& chave, const std::string& dadosCancelamento);
    std::string ComunicarCertificadoICPBRASIL(const std::string& certificado);
    std::string ConfigurarInterfaceDeRede(const std::string& dadosConfiguracao = "");
    std::string ConsultarNumeroSessao(int cNumeroDeSessao);
    std::string ConsultarSAT();
    std::string ConsultarStatusOperacional();
    std::string ConsultarUltimaSessaoFiscal();
    std::string DesbloquearSAT();
    // Without arguments: CFe in the device-input form. The reply is the
    // component's own until its next command.
    const std::string& EnviarDadosVenda();
    const std::string& EnviarDadosVenda(std::string dadosVenda);
    // The device's logs: the bytes, as lines, or into a file.
    std::string ExtrairLogsTexto();
    std::vector<std::string> ExtrairLogsLinhas();
    void ExtrairLogs(const std::string& NomeArquivo);
    std::string TesteFimAFim(const std::string& dadosVenda);
    std::string TrocarCodigoDeAtivacao(const std::string& codigoDeAtivacaoOuEmergencia, int opcao,
                                       const std::string& novoCodigo);

    // Linked components, not owned.
    TFdkSATExtratoClass* Extrato() const { return FExtrato; }
    void SetExtrato(TFdkSATExtratoClass* value);
    platform::mail::TFdkMail* MAIL = nullptr;
    dfe::TDFeSSL SSL;
    fisCFe::TLoteCFeCollection LoteCFe;
    fisCFeCanc::TLoteCFeCancCollection LoteCFeCanc;

    void ImprimirExtrato();
    void ImprimirExtratoResumido();
    void ImprimirExtratoCancelamento();
    // Reads a batch file (LoteCFe or LoteCFeCanc) into the lists; with
    // AGravarXml each piece is saved as its document's file. False when the
    // file holds no batch.
    bool LerLoteCFe(const std::string& AFileName, bool AGravarXml = false);
    bool ValidarDadosVenda(const std::string& dadosVenda, std::string& msgErro);
    // The e-mail of a CF-e: the stream's bytes attached under NomeArqStream.
    void EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                     const std::string& StreamCFe, const std::vector<std::string>& sAnexos,
                     const std::vector<std::string>& sCC, const std::vector<std::string>& sMensagem,
                     const std::string& NomeArqStream);
    void EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                     const std::vector<std::string>& sMensagem,
                     const std::vector<std::string>& sCC = {},
                     const std::vector<std::string>& sAnexos = {});

    // CFe as INI text: one section per group, per item and per payment, the
    // keys named as the XML elements.
    std::string GerarCFeIni();

    void InicializaCFe(TCFe* ACFe = nullptr);
    void CFe2CFeCanc();
    void DecodificaRetorno6000();
    void DecodificaRetorno7000();
    std::string CalcCFeNomeArq(const std::string& Pasta, const std::string& NomeArquivo,
                               const std::string& Sufixo, const std::string& Extensao);
    std::string CalcCFeCancNomeArq(const std::string& Pasta, const std::string& NomeArquivo,
                                   const std::string& Sufixo, const std::string& Extensao);
    double VerificarVersaoSAT(double VersaoLayout);
    // `resto` follows `linha` on the same line: a large command or reply is
    // written without being joined to its heading first.
    void DoLog(std::string_view linha, std::string_view resto = {});

    // DonoSAT
    std::string GetNomeDLL() const override { return FNomeDLL; }
    std::string GetcodigoDeAtivacao() override { return codigoDeAtivacao(); }
    int GetnumeroSessao() const override { return numeroSessao; }
    std::chrono::milliseconds TempoLimiteComando() const override { return TempoLimite; }
    std::string ConfigEmitCNPJ() const override { return FConfig->emit_CNPJ; }
    std::string GetNomeModeloCFe() const override { return PrefixoCFe; }
    void CalcPathEvento(std::string& caminho, const std::string& CNPJ, TDateTime data) override;
    void DefinirXmlSignLib(dfe::TSSLXmlSignLib lib) override { SSL.SetSSLXmlSignLib(lib); }

  private:
    class ReservaComando;
    friend class ReservaComando;

    void IniciaComando();
    // Closes the frame; `falhou`: the driver call raised (its error follows).
    void FinalizaComando(std::string resposta, bool falhou);
    void SetAguardando(bool v);
    void DecodificaStatus();
    void GravarEnvio(const std::string& dados, const std::string& sufixo,
                     const std::string& rotulo);
    std::string ConsultaSessao(const std::string& log, int verificar,
                               const std::function<void(std::string&)>& gancho,
                               const std::function<std::string()>& driver);
    std::string FazerComando(const std::string& log, const std::function<std::string()>& driver,
                             const std::function<void(std::string&)>& gancho = {},
                             int sessaoAVerificar = 0);

    friend class TFdkSATExtratoClass;
    TFdkSATExtratoClass* FExtrato = nullptr;
    TFdkSATModelo FModelo = TFdkSATModelo::satNenhum;
    std::string FNomeDLL;
    std::unique_ptr<TFdkSATConfig> FConfig;
    std::unique_ptr<TFdkSATConfigArquivos> FConfigArquivos;
    std::unique_ptr<TFdkSATClass> fsSATClass;
    std::shared_ptr<DispositivoSAT> fsDispositivo;
    std::shared_ptr<DispositivoSAT> fsReserva;  // held across commands
    bool FAguardandoResposta = false;
    bool FInicializado = false;
    std::string fsComandoLog;
    int fsSessaoAVerificar = 0;
    int fsErrosSessaoCount = 0;
};

}  // namespace sat
