/*
 * Joins TFdkSAT and IComponenteSATServico in one object and builds it ready for the service. The
 * class mostly passes interface calls on to the component; the factory fills in the settings and
 * then reads the sale and the cancellation, in that order, because part of the issuer's settings
 * comes from the sale. The class is local to this file and is returned as a TFdkSAT, so callers
 * reach its service side through a cast.
 */
#include "sat/service/componente_sat_fdk.h"

#include <utility>

#include "sat/service/componente_sat_servico.h"

namespace sat {

namespace {

class ComponenteSATFdk : public TFdkSAT, public IComponenteSATServico {
  public:
    // Here and below the TFdkSAT:: prefix is essential: the bare name would find this override
    // again and call itself without end.
    void ReservarDispositivo() override { TFdkSAT::ReservarDispositivo(); }
    void LiberarDispositivo() override { TFdkSAT::LiberarDispositivo(); }
    bool Inicializado() const override { return TFdkSAT::Inicializado(); }
    void Inicializar() override { TFdkSAT::Inicializar(); }
    void DesInicializar() override { TFdkSAT::DesInicializar(); }
    void InicializaCFe() override { TFdkSAT::InicializaCFe(); }
    void DefinirGeradorSessao(std::function<void(int&)> gerador) override {
        // Replaces whatever generator was set before.
        OnGetNumeroSessao = std::move(gerador);
    }
    const std::string& ArquivoLog() const override { return ArqLOG; }

    void ConsultarSAT() override { TFdkSAT::ConsultarSAT(); }
    void ConsultarNumeroSessao(int numeroSessao) override {
        TFdkSAT::ConsultarNumeroSessao(numeroSessao);
    }
    void EnviarDadosVenda(std::string dadosVenda) override {
        TFdkSAT::EnviarDadosVenda(std::move(dadosVenda));
    }
    void CancelarUltimaVenda() override { TFdkSAT::CancelarUltimaVenda(); }
    void AtivarSAT(int subComando, const std::string& cnpj, int cUF) override {
        TFdkSAT::AtivarSAT(subComando, cnpj, cUF);
    }
    void AssociarAssinatura(const std::string& cnpjs, const std::string& assinatura) override {
        TFdkSAT::AssociarAssinatura(cnpjs, assinatura);
    }
    void DecodificaRetorno6000() override { TFdkSAT::DecodificaRetorno6000(); }
    void DecodificaRetorno7000() override { TFdkSAT::DecodificaRetorno7000(); }

    // Inside this class the bare name Resposta is the method, so the prefix is what reaches the
    // component's field.
    const TFdkSATResposta& Resposta() const override { return TFdkSAT::Resposta; }
    const std::string& TextoResposta() const override { return RespostaComando; }
    // A reference to the component's own sale, not a copy: it is valid only while the component
    // lives and shows each change made to it.
    TCFe& Venda() override { return CFe; }
    TCFeCanc& Cancelamento() override { return CFeCanc; }
};

}  // namespace

std::unique_ptr<TFdkSAT> NovoComponenteSATFdk(ConfigComponenteSAT config) {
    auto sat = std::make_unique<ComponenteSATFdk>();
    // The handlers own their text, moved out of config, so they still work after config is gone;
    // config's two fields must not be read after this.
    sat->OnGetcodigoDeAtivacao = [codigo = std::move(config.CodigoAtivacao)](std::string& c) {
        c = codigo;
    };
    sat->OnGetsignAC = [assinatura = std::move(config.Assinatura)](std::string& c) {
        c = assinatura;
    };
    auto& cfg = sat->Config();
    cfg.infCFe_versaoDadosEnt = config.VersaoDadosEnt;
    cfg.ide_tpAmb = config.Ambiente;
    cfg.ide_CNPJ = config.CnpjSoftwareHouse;
    cfg.emit_CNPJ = config.CnpjEmitente;
    // Nothing of the component's own is written to files: the service keeps
    // the documents.
    auto& arq = sat->ConfigArquivos();
    arq.SepararPorCNPJ = false;
    arq.SepararPorModelo = false;
    arq.SetSepararPorMes(false);
    arq.SetSepararPorDia(false);
    arq.PrefixoArqCFe.clear();
    arq.PrefixoArqCFeCanc.clear();
    arq.SalvarEnvio = false;
    arq.SalvarCFeCanc = false;
    cfg.SetEhUTF8(true);
    sat->ValidarNumeroSessaoResposta = config.ValidarNumeroSessaoResposta;
    sat->SetModelo(config.Modelo);
    sat->SetNomeDLL(config.NomeDLL);
    // An empty path leaves the component's own log setting alone.
    if (!config.ArquivoLog.empty()) sat->ArqLOG = config.ArquivoLog;

    sat->CFe.Clear();
    if (!config.TextoVenda.empty()) {
        sat->CFe.SetXMLString(std::move(config.TextoVenda));
        // The issuer's tax data follows the sale just read. Without a sale text these settings
        // keep the values the component started with.
        cfg.emit_cRegTrib = sat->CFe.Emit.cRegTrib;
        cfg.emit_cRegTribISSQN = sat->CFe.Emit.cRegTribISSQN;
        cfg.emit_IE = sat->CFe.Emit.IE;
        cfg.emit_IM = sat->CFe.Emit.IM;
        cfg.emit_indRatISSQN = sat->CFe.Emit.indRatISSQN;
    }
    if (!config.TextoCancelamento.empty()) sat->CFeCanc.SetXMLString(config.TextoCancelamento);
    cfg.SetXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
    return sat;
}

}  // namespace sat
