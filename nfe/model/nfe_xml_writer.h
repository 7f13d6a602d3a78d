#pragma once
// The NF-e and NFC-e XML writer (layout 4.00 with the tax reform; the older
// variants 2.00, 3.00 and 3.10 by version tests). It builds the document as a
// DOM tree through the writer base: every rule of the layout that a value
// breaks becomes an alert line, and the document is always written.
#include <memory>
#include <string>
#include <vector>

#include "dfe/fdk_xml_writer.h"
#include "dfe/fuso_horario.h"
#include "nfe/model/conversao_nfe.h"
#include "nfe/model/nfe.h"

namespace nfe {

class TNFeXmlWriterOptions : public dfe::TFdkXmlWriterOptions {
  public:
    bool AjustarTagNro = false;
    bool GerarTagIPIparaNaoTributado = true;
    bool NormatizarMunicipios = false;
    dfe::TFdkTagAssinatura GerarTagAssinatura = dfe::TFdkTagAssinatura::taSomenteSeAssinada;
    std::string PathArquivoMunicipios;
    bool ValidarInscricoes = false;
    bool ValidarListaServicos = false;
    bool CamposFatObrigatorios = true;
    TForcarGeracaoTag ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtNunca;
    TForcarGeracaoTag ForcarGerarTagRejeicao906 = TForcarGeracaoTag::fgtNunca;
};

class TNFeXmlWriter : public dfe::TFdkXmlWriter {
  public:
    using Elemento = std::unique_ptr<dfe::TFdkXmlNode>;
    using Elementos = std::vector<Elemento>;

    // The document is not owned; GerarXml writes back the key, cNF, cDV and
    // the fields the layout rules change.
    explicit TNFeXmlWriter(TNFe& AOwner);

    TNFe& NFe;
    // Technical responsible's security code, for hashCSRT.
    int IdCSRT = 0;
    std::string CSRT;
    // The UTC offsets of the date-times, by the issuer's state unless set otherwise.
    dfe::RegraFusoHorario FusoHorario;

    TNFeXmlWriterOptions& Opcoes();
    void SetOpcoes(std::unique_ptr<TNFeXmlWriterOptions> opcoes);

    bool GerarXml() override;
    // The key's digits followed by "-nfe.xml".
    std::string ObterNomeArquivo() const override;
    // The access key of the last GerarXml.
    const std::string& ChaveNFe() const { return FpChaveNFe; }

    // Municipality and state written for an address (code 9999999, "EXTERIOR"
    // and "EX" abroad); with NormatizarMunicipios the missing half is looked up.
    void AjustarMunicipioUF(std::string& xUF, std::string& xMun, int& cMun, int cPais,
                            const std::string& vxUF, const std::string& vxMun, int vcMun);

    // Frame, identification and parties.
    Elemento GerarInfNFe();
    Elemento GerarIde();
    Elementos GerarIdeNFref();
    Elemento GerarEmit();
    Elemento GerarEmitEnderEmit();
    Elemento GerarAvulsa();
    Elemento GerarDest();
    Elemento GerarDestEnderDest(std::string& UFDest);
    Elemento GerarRetirada();
    Elemento GerarEntrega();
    Elementos GerarautXML();
    Elemento GerarAgropecuario();
    Elementos Gerardefensivo();

    // Items and product groups.
    Elementos GerarDet();
    Elemento GerarDetProd(int i);
    Elementos GerarDetProdNVE(int i);
    Elementos GerarDetProdDI(int i);
    Elementos GerarDetProdDIadi(int i, int j);
    Elementos GerarDetProddetExport(int i);
    Elementos GerarDetProdRastro(int i);
    Elemento GerarDetProdVeicProd(int i);
    Elementos GerarDetProdMed(int i);
    Elementos GerarDetProdArma(int i);
    Elemento GerarDetProdComb(int i);
    Elemento GerarDetProdCombCIDE(int i);
    Elemento GerarDetProdCombencerrante(int i);
    Elementos GerarDetProdCombencerranteOrigComb(int i);
    Elemento GerarDetProdCombICMS(int i);
    Elemento GerarDetProdCombICMSInter(int i);
    Elemento GerarDetProdCombICMSCons(int i);

    // Item taxes.
    Elemento GerarDetImposto(int i);
    Elemento GerarDetImpostoICMS(int i);
    Elemento GerarDetImpostoIPI(int i);
    Elemento GerarDetImpostoII(int i);
    Elemento GerarDetImpostoPIS(int i);
    Elemento GerarDetImpostoPISST(int i);
    Elemento GerarDetImpostoCOFINS(int i);
    Elemento GerarDetImpostoCOFINSST(int i);
    Elemento GerarDetImpostoISSQN(int i);
    Elemento GerarDetImpostoICMSUFDest(int i);
    Elemento GerarDetDevol(int i);
    void GerarDetProdgCred(int i, Elementos& nodes);
    Elemento GerarDetObsItem(int i);

    // Totals and the groups after them.
    Elemento GerarTotal();
    Elemento GerarTotalICMSTotal();
    Elemento GerarTotalISSQNtot();
    Elemento GerarTotalretTrib();
    Elemento GerarTransp();
    Elemento GerarTranspTransporta();
    Elemento GerarTranspRetTransp();
    Elemento GerarTranspVeicTransp();
    Elementos GerarTranspReboque();
    Elementos GerarTranspVol();
    Elementos GerarTranspVolLacres(int VolIndex);
    Elemento GerarCobr();
    Elemento GerarCobrFat();
    Elementos GerarCobrDup();
    Elementos Gerarpag();
    Elemento GerarInfIntermed();
    Elemento GerarInfAdic();
    Elementos GerarInfAdicObsCont();
    Elementos GerarInfAdicObsFisco();
    Elementos GerarInfAdicProcRef();
    Elemento GerarExporta();
    Elemento GerarCompra();
    Elemento GerarCana();
    Elementos GerarforDia();
    Elementos GerarDeduc();
    Elemento GerarinfRespTec();
    Elemento GerarProtNFe();

    // Tax-reform groups.
    Elemento Gerar_Ide_CompraGov();
    Elemento Gerar_gPagAntecipado();
    Elemento Gerar_IBSCBS(const TIBSCBS& IBSCBS);
    Elemento Gerar_Det_DFeReferenciado(const TDFeReferenciado& DFeReferenciado);
    Elemento Gerar_IBSCBSTot(const TIBSCBSTot& IBSCBSTot);

  protected:
    std::unique_ptr<dfe::TFdkXmlWriterOptions> CreateOptions() override;

  private:
    // Per build: rates with four decimals from 3.10, unit values with ten.
    double Versao() const;
    bool Modelo55() const;
    bool GovCompra() const;
    std::string DataHoraTexto(platform::TDateTime dt) const;
    std::string UFEmitente() const;
    void AlertaOcorrencias(const std::string& ID, const std::string& TAG,
                           const std::string& Descricao, int maximo);
    Elemento Grupo(const char* nome, Elementos filhos);

    Elemento GerarObsItem(const TobsItem& obs, const char* nome, const char* idAtributo,
                          const char* idTexto);
    Elemento GerarObsCont(const std::string& xCampo, const std::string& xTexto, const char* nome,
                          const char* idAtributo, const char* idTexto);
    Elemento GerarLocal(const char* nome, char letra, const std::string& CNPJCPF,
                        const std::string& xNome, const std::string& xLgr, const std::string& nro,
                        const std::string& xCpl, const std::string& xBairro, int cMun,
                        const std::string& xMun, const std::string& UF, int CEP, int cPais,
                        const std::string& xPais, const std::string& fone, const std::string& Email,
                        const std::string& IE, bool validarAjustados);

    Elemento Gerar_IBSCBS_gIBSCBS(const TgIBSCBS& g);
    template <typename G>
    Elemento Gerar_IBSCBS_Parcela(const char* nome, const G& g, double aliquota,
                                  const char* tagAliq, const char* idAliq, const char* descAliq,
                                  double valor, const char* tagValor, const char* idValor,
                                  const char* descValor);
    Elemento Gerar_IBSCBS_gIBSCBS_gTribRegular(const TgTribRegular& g);
    Elemento Gerar_IBSCBS_gIBSCBS_gTribCompraGov(const TgTribCompraGov& g);
    Elemento Gerar_IBSCBS_gIBSCBSMono(const TgIBSCBSMono& g);
    Elemento Gerar_IBSCBS_gTransfCred(const TgTransfCred& g);
    Elemento Gerar_IBSCBS_gAjusteCompet(const TgAjusteCompet& g);
    Elemento Gerar_IBSCBS_gEstornoCred(const TgEstornoCred& g);
    Elemento Gerar_IBSCBS_gCredPresOper(const TgCredPresOper& g);
    Elemento Gerar_IBSCBS_gIBSCBSCredPres(const TgIBSCBSCredPres& g, const char* ElementName);
    Elemento Gerar_IBSCBS_gCredPresIBSZFM(const TCredPresIBSZFM& g);

    std::string FpChaveNFe;
    bool FpUsar_tcDe4 = true;
    dfe::TFdkTipoCampo FormatoValor4ou2 = dfe::TFdkTipoCampo::tcDe4;
    dfe::TFdkTipoCampo FormatoAliq4ou2 = dfe::TFdkTipoCampo::tcDe4;
    dfe::TFdkTipoCampo FormatoValorUnitario = dfe::TFdkTipoCampo::tcDe10;
    bool FpGerarGrupoIBSCBSTot = false;
};

}  // namespace nfe
