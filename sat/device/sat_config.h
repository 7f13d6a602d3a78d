#pragma once
// The SAT component's settings and file settings, and the narrow view of the
// component that they and the drivers use.
#include <chrono>
#include <cstdint>
#include <string>

#include "dfe/conversao_dfe.h"
#include "dfe/ssl_tipos.h"
#include "platform/util/data_hora.h"

namespace sat {

using platform::TDateTime;

// What the settings and the drivers read from their SAT component.
class DonoSAT {
  public:
    virtual ~DonoSAT() = default;
    virtual std::string GetNomeDLL() const = 0;
    // Read at the moment of each call.
    virtual std::string GetcodigoDeAtivacao() = 0;
    virtual int GetnumeroSessao() const = 0;
    // How long a device call, or the wait for a busy device, may take.
    virtual std::chrono::milliseconds TempoLimiteComando() const = 0;
    virtual std::string ConfigEmitCNPJ() const = 0;
    virtual std::string GetNomeModeloCFe() const = 0;
    // OnCalcPath: the last word on a folder.
    virtual void CalcPathEvento(std::string& caminho, const std::string& CNPJ, TDateTime data) = 0;
    virtual void DefinirXmlSignLib(dfe::TSSLXmlSignLib lib) = 0;
};

class TFdkSATConfig {
  public:
    explicit TFdkSATConfig(DonoSAT* owner);

    double infCFe_versaoDadosEnt = 0.07;
    std::string ide_CNPJ;
    int ide_numeroCaixa = 0;
    dfe::TFdkTipoAmbiente ide_tpAmb = dfe::TFdkTipoAmbiente::taHomologacao;
    std::string emit_CNPJ;
    std::string emit_IE;
    std::string emit_IM;
    dfe::TRegTrib emit_cRegTrib = dfe::TRegTrib::RTSimplesNacional;
    dfe::TRegTribISSQN emit_cRegTribISSQN = dfe::TRegTribISSQN::RTISSMicroempresaMunicipal;
    dfe::TindRatISSQN emit_indRatISSQN = dfe::TindRatISSQN::irSim;
    std::uint16_t PaginaDeCodigo = 0;
    std::string ArqSchema;

    void Clear();
    bool EhUTF8() const { return PaginaDeCodigo == 65001; }
    void SetEhUTF8(bool value);
    dfe::TSSLXmlSignLib XmlSignLib() const { return FXmlSignLib; }
    void SetXmlSignLib(dfe::TSSLXmlSignLib value);

  private:
    DonoSAT* fsOwner;
    dfe::TSSLXmlSignLib FXmlSignLib = dfe::TSSLXmlSignLib::xsNone;
};

class TFdkSATConfigArquivos {
  public:
    explicit TFdkSATConfigArquivos(DonoSAT* owner);

    bool SalvarCFe = false;
    bool SalvarCFeCanc = false;
    bool SalvarEnvio = false;
    bool SepararPorCNPJ = false;
    bool SepararPorModelo = false;
    bool SepararPorAno = false;
    std::string PrefixoArqCFe = "AD";
    std::string PrefixoArqCFeCanc = "ADC";

    void Clear();
    bool SepararPorMes() const { return FSepararPorMes; }
    void SetSepararPorMes(bool v);
    bool SepararPorDia() const { return FSepararPorDia; }
    void SetSepararPorDia(bool v);

    // Empty folders read as the program folder + "Vendas", "Cancelamentos",
    // "Enviado"; a written folder is trimmed of blanks and trailing separators.
    std::string PastaCFeVenda();
    void SetPastaCFeVenda(const std::string& v);
    std::string PastaCFeCancelamento();
    void SetPastaCFeCancelamento(const std::string& v);
    std::string PastaEnvio();
    void SetPastaEnvio(const std::string& v);

    // The folder of a file, ending with a separator (not created here).
    std::string CalcPath(const std::string& APath, const std::string& CNPJ, TDateTime Data);

  private:
    DonoSAT* fsOwner;
    bool FSepararPorMes = false;
    bool FSepararPorDia = false;
    std::string FPastaCFeVenda;
    std::string FPastaCFeCancelamento;
    std::string FPastaEnvio;
};

}  // namespace sat
