/*
 * Declares the options and text builders shared by the DANFE layouts, in two sibling classes over
 * the same report base: one for the A4 NF-e and one for the NFC-e receipt. Callers set the public
 * options first, then a layout asks the const Manter* methods for finished texts and values, which
 * read those options at each call. Options that depend on one another are private and change
 * through setters, which keep them consistent.
 */
#pragma once
// Bases of the A4 NF-e DANFE component and of the NFC-e receipt component:
// their options and the texts of the item details and the additional-data
// box. The layouts place what these compute.
#include <set>
#include <string>

#include "nfe/issuing/component/fdk_dfe_danfe_report.h"

namespace printouts {

enum class TImprimirUnidQtdeValor { iuComercial, iuTributavel, iuComercialETributavel };
// Used by ManterColunaDesconto: idaiSempre and idaiNunca decide alone, while idaiComValor depends
// on the amount being above zero.
enum class TfisImprimeDescAcrescItem { idaiSempre, idaiNunca, idaiComValor };
enum class TPosRecibo { prCabecalho, prRodape, prEsquerda };
enum class TPosReciboLayout { prlPadrao, prlBarra };
// Selects the vehicle fields printed by ManterVeiculos. A new member has no effect until that
// method tests it, and the printed order is the order of those tests.
enum class TDetVeiculo {
    dv_tpOp,
    dv_chassi,
    dv_cCor,
    dv_xCor,
    dv_pot,
    dv_cilin,
    dv_pesoL,
    dv_pesoB,
    dv_nSerie,
    dv_tpComb,
    dv_nMotor,
    dv_CMT,
    dv_dist,
    dv_anoMod,
    dv_anoFab,
    dv_tpPint,
    dv_tpVeic,
    dv_espVeic,
    dv_VIN,
    dv_condVeic,
    dv_cMod,
    dv_cCorDENATRAN,
    dv_lota,
    dv_tpRest
};
// The batch, quantity and date members matter only for layouts before 4.00; dm_vPMC applies to all
// versions.
enum class TDetMedicamento { dm_nLote, dm_qLote, dm_dFab, dm_dVal, dm_vPMC };
enum class TDetArmamento { da_tpArma, da_nSerie, da_nCano, da_descr };
enum class TDetCombustivel {
    dc_cProdANP,
    dc_CODIF,
    dc_qTemp,
    dc_UFCons,
    dc_CIDE,
    dc_qBCProd,
    dc_vAliqProd,
    dc_vCIDE
};
// Batch fields of the product's rastro group, which any product may have, not just medicines.
enum class TDetRastro { dr_nLote, dr_qLote, dr_dFab, dr_dVal, dr_cAgreg };
// Base of the approximate tax percentage in ManterVTribPerc: product total, invoice total, or a
// fixed percentage supplied by the user.
enum class TfisPercentualTributos { ptValorProdutos, ptValorNF, ptPersonalizado };
// eipAdicionais is the value that makes ManterPagamentos write the payments into the
// additional-data box; the other two make it return an empty text.
enum class TfisInformacoesDePagamento { eipNunca, eipAdicionais, eipQuadro };

// The item methods take a zero-based index into Det and return an empty string for an index out of
// range. The virtual ones are the points where a derived component can change a single block
// without rebuilding the joined text.
class TFdkNFeDANFEClass : public TFdkDFeDANFeReport {
  public:
    TImprimirUnidQtdeValor ImprimeValor = TImprimirUnidQtdeValor::iuComercial;
    // Changes the meaning of what ManterVDesc returns, from an amount to a percentage, so a layout
    // must label the column to match.
    bool ImprimeDescPorPercentual = false;
    // Turns off the vehicle, medicine, batch, weapon and fuel blocks together, whatever their sets
    // contain.
    bool ImprimeDetalhamentoEspecifico = true;
    TfisImprimeDescAcrescItem ImprimeDescAcrescItem = TfisImprimeDescAcrescItem::idaiSempre;
    TPosRecibo PosCanhoto = TPosRecibo::prCabecalho;
    TPosReciboLayout PosCanhotoLayout = TPosReciboLayout::prlPadrao;
    bool ExibeResumoCanhoto = true;
    std::string TextoResumoCanhoto;
    bool ExibeCampoFatura = true;
    bool ExibeDadosISSQN = false;
    bool ExibeDadosDocReferenciados = true;
    bool ExibeDadosInscricaoSuframa = true;
    // Unlike the other Det* sets, which start with all their members, this one starts with a
    // selection: chassis, colour name, serial number, fuel, engine number and the two years.
    std::set<TDetVeiculo> DetVeiculos{TDetVeiculo::dv_chassi, TDetVeiculo::dv_xCor,
                                      TDetVeiculo::dv_nSerie, TDetVeiculo::dv_tpComb,
                                      TDetVeiculo::dv_nMotor, TDetVeiculo::dv_anoMod,
                                      TDetVeiculo::dv_anoFab};
    std::set<TDetMedicamento> DetMedicamentos{TDetMedicamento::dm_nLote, TDetMedicamento::dm_qLote,
                                              TDetMedicamento::dm_dFab, TDetMedicamento::dm_dVal,
                                              TDetMedicamento::dm_vPMC};
    std::set<TDetArmamento> DetArmamentos{TDetArmamento::da_tpArma, TDetArmamento::da_nSerie,
                                          TDetArmamento::da_nCano, TDetArmamento::da_descr};
    std::set<TDetCombustivel> DetCombustiveis{
        TDetCombustivel::dc_cProdANP,  TDetCombustivel::dc_CODIF, TDetCombustivel::dc_qTemp,
        TDetCombustivel::dc_UFCons,    TDetCombustivel::dc_CIDE,  TDetCombustivel::dc_qBCProd,
        TDetCombustivel::dc_vAliqProd, TDetCombustivel::dc_vCIDE};
    // Emptying this set removes the batch block altogether, including its leading separator.
    std::set<TDetRastro> DetRastros{TDetRastro::dr_nLote, TDetRastro::dr_qLote, TDetRastro::dr_dFab,
                                    TDetRastro::dr_dVal, TDetRastro::dr_cAgreg};
    TfisPercentualTributos TributosPercentual() const { return tributosPercentual_; }
    void SetTributosPercentual(TfisPercentualTributos valor);
    double TributosPercentualPersonalizado() const { return tributosPersonalizado_; }
    // Takes effect only while the mode is ptPersonalizado; in any other mode the stored value
    // becomes 0.
    void SetTributosPercentualPersonalizado(double valor);
    bool ExpandirDadosAdicionaisAuto = false;
    TfisInformacoesDePagamento ExibeCampoDePagamento = TfisInformacoesDePagamento::eipNunca;
    bool Etiqueta = false;
    bool FormatarNumeroDocumento = true;
    bool ExibeCampoDuplicata = true;

    virtual std::string ManterVeiculos(const nfe::TNFe& ANFe, int inItem) const;
    virtual std::string ManterMedicamentos(const nfe::TNFe& ANFe, int inItem) const;
    virtual std::string ManterArma(const nfe::TNFe& ANFe, int inItem) const;
    virtual std::string ManterCombustivel(const nfe::TNFe& ANFe, int inItem) const;
    virtual std::string ManterRastro(const nfe::TNFe& ANFe, int inItem) const;
    // Expects unit price and quantity as well as the discount, because the percentage is measured
    // against their product.
    virtual double ManterVDesc(Currency dvDesc, double dVUnCom, double dQCom) const;
    virtual std::string ManterDocreferenciados(const nfe::TNFe& ANFe) const;
    virtual std::string ManterContingencia(const nfe::TNFe& ANFe) const;
    virtual double ManterVTribPerc(double dVTotTrib, double dVProd, double dVNF) const;
    virtual std::string ManterValAprox(const nfe::TNFe& ANFe, int inItem) const;

    // Extends the base class text instead of replacing it: the base version is called first and
    // the blocks are appended.
    std::string ManterinfAdProd(const nfe::TNFe& ANFe, int inItem) const override;
    bool ManterColunaDesconto(Currency AValor) const;
    std::string ManterProtocolo(const nfe::TNFe& ANFe) const;
    std::string ManterSuframa(const nfe::TNFe& ANFe) const;
    std::string ManterPagamentos(const nfe::TNFe& ANFe) const;
    // Returns the complete text of the box with CRLF line breaks, so a layout need not call the
    // individual document-level methods as well.
    std::string ManterInformacoesDadosAdicionais(const nfe::TNFe& ANFe) const;
    // nNF with the mask "000,000,000" when FormatarNumeroDocumento, else plain.
    std::string NumeroDocumento(int nNF) const;

    std::string NomeClasse() const override { return "TFdkNFeDANFEClass"; }

  private:
    TfisPercentualTributos tributosPercentual_ = TfisPercentualTributos::ptValorProdutos;
    // Stays 0 unless tributosPercentual_ is ptPersonalizado; both setters maintain this, so
    // neither field should be assigned directly.
    double tributosPersonalizado_ = 0;
};

enum class TDescricaoPagamento { icaTipo, icaBandeira, icaAutorizacao };

// Does not derive from the A4 class, so options with the same name, such as
// FormatarNumeroDocumento, are separate fields.
class TFdkNFeDANFCEClass : public TFdkDFeDANFeReport {
  public:
    int EspacoFinal = 38;
    int LarguraBobina = 302;
    bool ImprimeDescAcrescItem = true;
    bool ImprimeItens = true;
    bool ViaConsumidor = false;
    Currency vTroco;
    bool ImprimeQRCodeLateral = false;
    bool ImprimeLogoLateral = false;
    // The authorization code is left out by default; adding icaAutorizacao prints it after type
    // and brand.
    std::set<TDescricaoPagamento> DescricaoPagamentos{TDescricaoPagamento::icaTipo,
                                                      TDescricaoPagamento::icaBandeira};
    bool ImprimeEmUmaLinha() const { return umaLinha_; }
    void SetImprimeEmUmaLinha(bool valor);
    bool ImprimeEmDuasLinhas() const { return duasLinhas_; }
    void SetImprimeEmDuasLinhas(bool valor);
    bool FormatarNumeroDocumento = true;

    virtual std::string ManterDescricaoPagamentos(const nfe::TpagCollectionItem& aPagto) const;
    std::string NomeClasse() const override { return "TFdkNFeDANFCEClass"; }

  private:
    // These two are never both true, which the setters ensure; both false is the initial state.
    bool umaLinha_ = false;
    bool duasLinhas_ = false;
};

// "MontaLadoALado", reference form: the prefix once per kind, values in
// parentheses, joined by ", ".
void MontaLadoALado(std::string& texto, const std::string& prefixo, const std::string& valor);

}  // namespace printouts
