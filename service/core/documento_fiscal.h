#pragma once
// The fiscal-document record: what the service knows of one request and of the
// document rows it creates, plus the outcome once a row has been processed.
// The decoder fills it, the DOCUMENTO repository stores and loads it, the
// emitters read it and the response writers turn it back into XML. It is a
// plain carrier, used by one thread at a time.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dfe/conversao_dfe.h"
#include "platform/util/data_hora.h"
#include "platform/xml/documento.h"
#include "service/core/enumeracoes.h"
#include "service/text/xml_texto.h"

namespace service {

using platform::TDateTime;

// Printout margins (millimetres) and decimals.
struct TConfigDanfe {
    double MargemEsquerda = 0;
    double MargemDireita = 0;
    double MargemSuperior = 0;
    double MargemInferior = 0;
    int CasasDecimaisQtde = 0;
    int CasasDecimaisValor = 0;
};

// A SAT/MFE device as the service knows it (model data from the device table).
struct TSatInfo {
    TModelosSat Identificador = TModelosSat::tmsDesconhecido;
    std::string ModeloSat;
    std::string MarcaSat;
    TAmbiente Ambiente = TAmbiente::tamDesconhecido;
    std::string Descricao;
    std::string cnpj_SH;
    std::string cnpj_emit_fixo;
    std::string Cod_AtivacaoSat;
    std::string AssinaturaSat;  // the software house's signature for the device
    std::string vLogoSAT;
    std::string vFormatoLogo;
    bool SatConfigurado = false;
    bool Ativado = false;
};

// A request forwarded to a terminal (entry of the terminal request list).
struct TReqTerminal {
    int id_requisicao = 0;
    TAcaoJson acaoJson = TAcaoJson::tajDesconhecido;
    std::string requisicao;
    std::string statusProcessamento;
    std::string resposta;
};

// A terminal of the socket link: a customer's machine running the connector.
struct TDadosTerminal {
    std::string cnpj;
    long long handle = 0;  // socket handle of its connection
    std::string id_terminal;
    std::string id_terminal_antigo;
    std::string ip_terminal;
    std::string Nome_terminal;
    bool LoginSucesso = false;
    std::optional<std::vector<std::string>> Impressoras;  // none: the terminal sent no list
    std::string versao_client;
    TSatInfo SAT;
    TReqTerminal REQ;
    std::string ultima_versao_client;
    std::string logo_SW_House;
    bool configurar = false;
};

using TListaDadosTerminal = std::vector<TDadosTerminal>;

struct TMDFeNaoEncerrado {
    std::string chMDFe;
    std::string nProt;
};
using TMDFEsNaoEncerrados = std::vector<TMDFeNaoEncerrado>;

// One document of a request.
struct TDadosDocFiscail {
    XmlAdiado dados_doc;
    int id_Controle = 0;  // DOCUMENTO row id
    std::string id_Consulta;
    std::string erro;  // not empty: the entry failed
    std::vector<std::string> DestinatariosEmail;
    std::string dados_rodape;
};
using LotesDocFiscais = std::vector<std::unique_ptr<TDadosDocFiscail>>;

struct TDadosGtin {
    int Status = 0;
    std::string Motivo;
    int TipoGtin = 0;
    std::string Produto;
    std::string NCM;
    std::string Cest;
};

// One emitter parameter (table PARAMETROS).
struct TParametro {
    int Codigo_Parametro = 0;  // 0 for a new one
    std::string CNPJ_Emitente;
    TTipoDocumentoFiscal Tipo = TTipoDocumentoFiscal::tdfDesconhecido;
    std::string Grupo;
    std::string Nome_Parametro;
    std::string Valor_Parametro;
    std::string Valor_Fim_Parametro;
};
using TListaParametros = std::vector<std::unique_ptr<TParametro>>;

class TValorCampo {
  public:
    virtual ~TValorCampo() = default;
};

class TValorCampoUnico : public TValorCampo {
  public:
    std::string valor;
};

class TDocumentoFiscal {
  public:
    virtual ~TDocumentoFiscal() = default;

    std::string cnpj_SH;
    std::string cnpj;
    TTipoDocumentoFiscal tipo = TTipoDocumentoFiscal::tdfDesconhecido;
    TVersaoDocumentoFiscal versao = TVersaoDocumentoFiscal::tvdDesconhecido;
    TAmbiente ambiente = TAmbiente::tamDesconhecido;
    std::string autorizador;
    TTipoEmissao TipoEmissao = TTipoEmissao::tteDesconhecido;
    dfe::TFdkTipoImpressao TipoImpressao = dfe::TFdkTipoImpressao::tiSemGeracao;
    bool ModoEtiqueta = false;
    // A PDF asked for in another form than the record's (print type, label
    // mode, size): made for the request, beside the month's archive, never in it.
    bool PDFForaDoArquivo = false;
    TDateTime DataEmissaoDoc = 0;
    bool RemoveAcentos = false;
    tAcao Acao = tAcao::taDesconhecida;
    std::string protocolo_autorizacao;
    std::string Status_Processamento;
    std::string chave_acesso;
    int cUFEncerramento = 0;
    int cMunEncerramento = 0;
    TSituacaoSefaz SituacaoSEFAZ = TSituacaoSefaz::tssDesconhecido;
    // The row's action may have reached the authority already (its worker
    // died, or it waits delayed): a refusal of the message decides nothing
    // then, only an answer about the document or the event does.
    bool AcaoPodeTerSaido = false;
    TDateTime dhInclusao = 0;
    TDateTime dhIniProcessamento = 0;
    TDateTime dhFimProcessamento = 0;
    std::string motivo_cancelamento;
    std::string protocolo_cancelamento;
    std::string SeqEvento;
    std::string anoInutilizacao;
    std::string Serie;
    std::string nDocIni;
    std::string nDocFim;
    std::string Justificativa_Inutilizacao;
    std::string Correcao;
    std::string DadosCertificado;
    std::string SenhaCertificado;
    TTipoCertificado TipoCertificado = TTipoCertificado::tcA1;
    std::string IDCSC;
    std::string CSC;
    TDateTime ValidadeCertificado = 0;
    TTipoConfigCertificado TipoConfigCertificado = TTipoConfigCertificado::tccDesconhecido;
    std::string Impressora;
    int Numero_Copias = 0;
    TConfigDanfe ConfigDanfe;
    std::string Hash;
    std::string Versao_Client;
    int AnoNotas = 0;
    int MesNotas = 0;
    bool GerarZip = false;

    // The text of the element at `campo`, a path of names separated by ";".
    virtual std::unique_ptr<TValorCampo> extrairValorCampo(const std::string& campo,
                                                           platform::xml::No NodePesquisa) = 0;
};

class TDocumentoFiscalXML : public TDocumentoFiscal {
  public:
    // One empty document entry, no parameters, no GTIN data.
    TDocumentoFiscalXML();

    XmlAdiado xmlDadosDocumento;
    // The request (or, for a stored row, its own item), kept as text until
    // walked: a large one's tree would be held for as long as the record.
    XmlAdiado xmlReq;
    XmlDocumento xmlAutorizado;
    XmlDocumento xmlCancelado;
    // The authorised and the cancelling document's own bytes, where the
    // family keeps them (a CF-e as its device wrote it): their files hold
    // these bytes rather than the tree's writing.
    std::string textoAutorizado;
    std::string textoCancelado;
    XmlDocumento xmlInutilizado;
    XmlDocumento xmlCartaCorrecao;
    XmlDocumento xmlRetornoProcessamento;
    // The stored processed document's text, where the record keeps it (a
    // CF-e's row, read without a tree): an answer carries it as stored.
    std::string textoRetornoProcessamento;
    // The processed document as text: as stored when kept, else its tree
    // written; "" for none.
    std::string TextoRetornoProcessamento() const;
    XmlDocumento xmlEncerrado;
    XmlDocumento xmlNaoEncerrado;
    XmlDocumento xmlOriginal;
    LotesDocFiscais DadosDoc;  // never empty
    std::unique_ptr<TDadosGtin> DadosGtin;
    TListaParametros vListaParam;
    std::string UrlNotificacao;
    TDadosTerminal vDadosTerminal;
    TMDFEsNaoEncerrados MDFEsNaoEncerrados;
    int id_server = 0;
    int id_client = 0;
    std::string vPathFullPDF;
    std::string vPathFullXML;
    // Files a terminal returns with a row's outcome ("ARQ_PDF"/"ARQ_XML",
    // decoded), written into the row's own folders once the outcome is stored.
    std::string ArquivoPDFRecebido;
    std::string ArquivoXMLRecebido;
    std::string GTIN;
    TTamanhoImpressao tamanhoImpressao = TTamanhoImpressao::tiPadrao;

    // Walks from the root of xmlReq, one child per name, each name
    // upper-cased; none as soon as a name is not found. NodePesquisa is not used.
    std::unique_ptr<TValorCampo> extrairValorCampo(const std::string& campo,
                                                   platform::xml::No NodePesquisa = {}) override;
};

// Runs `passo`, a step that reads none of the record's large texts (the
// request and the parts that share it, the authorised, cancelling and
// processed documents' bytes), with those texts held deflated: a long CF-e
// receipt's drawing is its sale's peak, and they would sit beside it. They
// are given back byte for byte when the step ends, and when it raises. A
// text another holder shares stays as it is: letting ours go frees nothing.
void SemTextosGrandes(TDocumentoFiscalXML& doc, const std::function<void()>& passo);

// The families recognise their own records by these classes.
class TNfeDocumentoFiscal : public TDocumentoFiscalXML {};
class TSATDocumentoFiscal : public TDocumentoFiscalXML {};
class TMDFeDocumentoFiscal : public TDocumentoFiscalXML {};

// The record class of a document type: makes a new record of that class.
using ClasseDocumentoFiscal = std::unique_ptr<TDocumentoFiscalXML> (*)();
// NF-e and NFC-e, SAT and MFE, MDF-e have their own; every other type the base.
ClasseDocumentoFiscal classeDocFiscalPorTipo(TTipoDocumentoFiscal tipo);

// Recipients as stored in EMAIL_DESTINATARIOS: one address a line.
std::string DestinatariosParaTexto(const std::vector<std::string>& lista);
std::vector<std::string> DestinatariosDeTexto(const std::string& texto);

}  // namespace service
