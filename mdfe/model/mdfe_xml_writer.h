#pragma once
// The MDF-e XML writer: layout 3.00 (and the older 1.00 when the model says
// so), built as a DOM tree through the writer base. It computes the access
// key and writes it back into the model; every value that breaks a rule of
// the layout becomes an alert line and the document is always written.
#include <memory>
#include <string>
#include <vector>

#include "dfe/fdk_xml_writer.h"
#include "dfe/fuso_horario.h"
#include "mdfe/model/conversao_mdfe.h"
#include "mdfe/model/mdfe.h"

namespace mdfe {

class TMDFeXmlWriterOptions : public dfe::TFdkXmlWriterOptions {
  public:
    bool AjustarTagNro = false;
    bool GerarTagIPIparaNaoTributado = true;  // not read here
    bool NormatizarMunicipios = false;
    std::string PathArquivoMunicipios;
    dfe::TFdkTagAssinatura GerarTagAssinatura = dfe::TFdkTagAssinatura::taSomenteSeAssinada;
    bool ValidarInscricoes = false;
    bool ValidarListaServicos = false;  // not read here
    bool CamposFatObrigatorios = true;  // not read here
};

class TMDFeXmlWriter : public dfe::TFdkXmlWriter {
  public:
    using Elemento = std::unique_ptr<dfe::TFdkXmlNode>;
    using Elementos = std::vector<Elemento>;

    // The model is not owned. GerarXml writes back infMDFe.Id, Ide.cDV,
    // Ide.cMDF (a drawn code is kept, so the key stays stable) and, when the
    // signature is written, signature.URI.
    explicit TMDFeXmlWriter(TMDFe& AOwner);

    TMDFe& MDFe;
    // The key of the last GerarXml (44 digits).
    std::string ChaveMDFe;
    TVersaoMDFe VersaoDF = TVersaoMDFe::ve300;
    // Technical responsible's security code, only for hashCSRT.
    int IdCSRT = 0;
    std::string CSRT;
    // The UTC offsets of the date-times: per writer, so that manifests of
    // different states can be written side by side.
    dfe::RegraFusoHorario FusoHorario;

    TMDFeXmlWriterOptions& Opcoes();
    void SetOpcoes(std::unique_ptr<TMDFeXmlWriterOptions> opcoes);

    // Raises the integer-conversion error when Ide.modelo is not a number;
    // the previous document then stays.
    bool GerarXml() override;
    // The digits of infMDFe.Id followed by "-MDFe.xml".
    std::string ObterNomeArquivo() const override;

  protected:
    std::unique_ptr<dfe::TFdkXmlWriterOptions> CreateOptions() override;

  private:
    static constexpr const char* kConteudoInvalido = "Conteúdo inválido";
    // "#0.00" with a point.
    static std::string VersaoTexto(double versao);
    bool Layout300() const { return VersaoDF == TVersaoMDFe::ve300; }
    // The version number itself, for the fields that follow it.
    bool Versao300OuMais() const;
    std::string UFEmitente() const;
    // date-time+offset in layout 3.00, plain date-time in 1.00.
    Elemento NoDataHora(const char* ID, const char* TAG, int ocorrencias, TDateTime dt,
                        const char* descricao);
    // The overflow alert of a list longer than the layout allows.
    void AlertaOcorrencias(const std::string& ID, const std::string& TAG, int total, int maximo);
    // Appends what the list writer gives, one element per item.
    static void Anexar(dfe::TFdkXmlNode& pai, Elementos itens);

    Elemento Gerar_InfMDFe();
    Elemento Gerar_Ide();
    Elementos Gerar_InfMunCarrega();
    Elementos Gerar_InfPercurso();
    Elemento Gerar_Emit();
    Elemento Gerar_EnderEmit();

    // Modal groups.
    Elemento Gerar_InfModal();
    Elemento Gerar_ModalRodo();
    Elemento Gerar_infANTT();
    Elementos Gerar_InfCIOT();
    Elemento Gerar_ValePedagio();
    Elemento Gerar_disp(const TdispCollectionItem& d);
    // xNome, then idEstrangeiro or else CNPJ/CPF: the party of a contract or payment.
    void Gerar_Parte(dfe::TFdkXmlNode& e, const std::string& xNome,
                     const std::string& idEstrangeiro, const std::string& CNPJCPF);
    Elementos Gerar_InfContratante();
    Elemento Gerar_infContrato(const TinfContrato& c);
    Elementos Gerar_InfPag();
    Elemento Gerar_infBanc(const TinfBanc& b);
    Elemento Gerar_VeiculoTracao();
    Elementos Gerar_VeiculoReboq();
    Elemento Gerar_prop(const Tprop& p);
    Elemento Gerar_ModalAereo();
    Elemento Gerar_ModalAquav();
    Elemento Gerar_ModalFerrov();

    // Documents and totals.
    Elemento Gerar_InfDoc();
    Elemento Gerar_infMunDescarga(const TinfMunDescargaCollectionItem& mun);
    Elemento Gerar_infCTe(const TinfCTeCollectionItem& d);
    Elemento Gerar_infCT(const TinfCTCollectionItem& d);
    Elemento Gerar_infNFe(const TinfNFeCollectionItem& d);
    Elemento Gerar_infNF(const TinfNFCollectionItem& d);
    Elemento Gerar_infMDFeTransp(const TinfMDFeTranspCollectionItem& d);
    // The key of a carried document (checked), then SegCodBarra when the
    // kind has one, and the 3.00 re-delivery indicator.
    void Gerar_Chave(dfe::TFdkXmlNode& e, const char* TAG, const std::string& chave,
                     const char* descricao, const std::string* SegCodBarra,
                     const std::string& indReentrega);
    Elementos Gerar_infUnidTransp(const TinfUnidTranspCTeCollection& lista);
    Elementos Gerar_peri(const TPeriCTeCollection& lista);
    // Seals: one element `tag` per item holding nLacre, as long as the
    // published schema allows it there (the manifest's own seals take 60).
    Elementos Gerar_lacres(const TlacresCollection& lista, const char* tag, const char* idLista,
                           const char* idItem, int maxLacre = 20);
    Elementos Gerar_Seg();
    Elemento Gerar_ProdPred();
    Elemento Gerar_infLocal(const char* tag, const TinfLocal& local);
    Elemento Gerar_Total();
    Elementos Gerar_autXML();
    Elemento Gerar_InfAdic();
    Elemento Gerar_InfRespTec();
    Elemento Gerar_ProtMDFe();
};

}  // namespace mdfe
