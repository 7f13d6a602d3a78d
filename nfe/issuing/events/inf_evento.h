#pragma once
// The in-memory model of NF-e and NFC-e events: one request entry per event
// (its infEvento data with the detEvento details, its signature, the
// authority's result and the XML it was read from), the detail lists some
// event types carry, and the authority's result record of one event.
#include <cstdint>
#include <string>

#include "dfe/conversao_dfe.h"
#include "dfe/fdk_exception.h"
#include "dfe/signature.h"
#include "nfe/model/aut_xml.h"
#include "nfe/model/colecao.h"
#include "nfe/model/conversao_nfe.h"
#include "nfe/model/det.h"
#include "platform/util/currency.h"
#include "platform/util/data_hora.h"

namespace nfe {

using dfe::TFdkTipoAmbiente;
using dfe::TFdkTipoEvento;
using platform::Currency;
using platform::TDateTime;

class EventoException : public dfe::EFdkException {
  public:
    using dfe::EFdkException::EFdkException;
};

// The default conditions of use of the correction letter.
extern const char* const kCondicaoUsoCCe;

struct TDestinatario {
    std::string UF;
    std::string CNPJCPF;
    std::string idEstrangeiro;
    std::string IE;
};

struct TitemPedidoCollectionItem {
    int numItem = 0;
    Currency qtdeItem;
};
using TitemPedidoCollection = ColecaoItens<TitemPedidoCollectionItem>;

struct TdetPagCollectionItem {
    TfisIndicadorPagamento indPag = TfisIndicadorPagamento::ipNenhum;
    TfisFormaPagamento tPag = TfisFormaPagamento::fpDinheiro;
    std::string xPag;
    Currency vPag;
    TDateTime dPag = 0;
    std::string CNPJPag;
    std::string UFPag;
    std::string CNPJIF;
    TfisBandeiraCartao tBand = EnumAusente<TfisBandeiraCartao>;
    std::string cAut;
    std::string CNPJReceb;
    std::string UFReceb;
};
using TdetPagCollection = ColecaoItens<TdetPagCollectionItem>;

struct TgIBSgCBS {
    dfe::TcCredPres cCredPres = dfe::TcCredPres::cpNenhum;
    double pCredPres = 0;
    double vCredPres = 0;
};

struct TgCredPresCollectionItem {
    int nItem = 0;
    double vBC = 0;
    TgIBSgCBS gIBS;
    TgIBSgCBS gCBS;
};
using TgCredPresCollection = ColecaoItens<TgCredPresCollectionItem>;

struct TgControleEstoque {
    double qConsumo = 0;
    std::string uConsumo;
};
struct TgConsumoCollectionItem {
    int nItem = 0;
    double vIBS = 0;
    double vCBS = 0;
    TgControleEstoque gControleEstoque;
    TDFeReferenciado DFeReferenciado;
};
using TgConsumoCollection = ColecaoItens<TgConsumoCollectionItem>;

struct TgControleEstoqueZFM {
    double qtde = 0;
    std::string unidade;
};
struct TgConsumoZFMCollectionItem {
    int nItem = 0;
    double vIBS = 0;
    double vCBS = 0;
    TgControleEstoqueZFM gControleEstoque;
};
using TgConsumoZFMCollection = ColecaoItens<TgConsumoZFMCollectionItem>;

struct TgControleEstoquePerecimento {
    double qPerecimento = 0;
    std::string uPerecimento;
};
struct TgPerecimentoCollectionItem {
    int nItem = 0;
    double vIBS = 0;
    double vCBS = 0;
    TgControleEstoquePerecimento gControleEstoque;
};
using TgPerecimentoCollection = ColecaoItens<TgPerecimentoCollectionItem>;

struct TgControleEstoquePerecimentoForn {
    double qPerecimento = 0;
    std::string uPerecimento;
    double vIBS = 0;
    double vCBS = 0;
};
struct TgPerecimentoFornCollectionItem {
    int nItem = 0;
    double vIBS = 0;
    double vCBS = 0;
    TgControleEstoquePerecimentoForn gControleEstoque;
};
using TgPerecimentoFornCollection = ColecaoItens<TgPerecimentoFornCollectionItem>;

struct TgControleEstoqueImobilizacao {
    double qImobilizado = 0;
    std::string uImobilizado;
};
struct TgImobilizacaoCollectionItem {
    int nItem = 0;
    double vIBS = 0;
    double vCBS = 0;
    TgControleEstoqueImobilizacao gControleEstoque;
};
using TgImobilizacaoCollection = ColecaoItens<TgImobilizacaoCollectionItem>;

struct TgControleEstoqueComb {
    double qComb = 0;
    std::string uComb;
};
struct TgConsumoCombCollectionItem {
    int nItem = 0;
    double vIBS = 0;
    double vCBS = 0;
    TgControleEstoqueComb gControleEstoque;
};
using TgConsumoCombCollection = ColecaoItens<TgConsumoCombCollectionItem>;

struct TgCreditoCollectionItem {
    int nItem = 0;
    double vCredIBS = 0;
    double vCredCBS = 0;
};
using TgCreditoCollection = ColecaoItens<TgCreditoCollectionItem>;

struct TgControleEstoqueItemNaoFornecido {
    double qNaoFornecida = 0;
    std::string uNaoFornecida;
};
struct TgItemNaoFornecidoCollectionItem {
    int nItem = 0;
    double vIBS = 0;
    double vCBS = 0;
    TgControleEstoqueItemNaoFornecido gControleEstoque;
};
using TgItemNaoFornecidoCollection = ColecaoItens<TgItemNaoFornecidoCollectionItem>;

// The detail fields of every event type; each type writes only its own.
class TDetEvento {
  public:
    TDetEvento();

    std::string versao;
    std::string descEvento;
    std::string xCorrecao;
    // An empty value stores the default conditions of use of the CC-e
    // (which a fresh detail already holds).
    const std::string& xCondUso() const { return xCondUso_; }
    void setxCondUso(const std::string& Value);
    std::string nProt;
    std::string xJust;
    int cOrgaoAutor = 0;
    TfisTipoAutor tpAutor = TfisTipoAutor::taEmpresaEmitente;
    std::string verAplic;
    std::string chNFeRef;
    TDateTime dhEmi = 0;
    dfe::TTipoNFe tpNF = dfe::TTipoNFe::tnEntrada;
    std::string IE;
    TDestinatario dest;
    Currency vNF;
    Currency vICMS;
    Currency vST;
    TitemPedidoCollection itemPedido;
    std::string idPedidoCancelado;
    TDateTime dhEntrega = 0;
    std::string nDoc;
    std::string xNome;
    double latGPS = 0;
    double longGPS = 0;
    std::string hashComprovante;
    TDateTime dhHashComprovante = 0;
    std::string nProtEvento;
    TautXMLCollection autXML;
    TAutorizacao tpAutorizacao = TAutorizacao::taNaoPermite;
    TDateTime dhTentativaEntrega = 0;
    int nTentativa = 0;
    TtpMotivo tpMotivo = TtpMotivo::tmNaoEncontrado;
    std::string xJustMotivo;
    std::string hashTentativaEntrega;
    TDateTime dhHashTentativaEntrega = 0;
    std::string UF;
    TdetPagCollection detPag;
    std::string tpEventoAut;
    TgCredPresCollection gCredPres;
    TgConsumoCollection gConsumo;
    TgConsumoZFMCollection gConsumoZFM;
    TgPerecimentoCollection gPerecimento;
    TgPerecimentoFornCollection gPerecimentoForn;
    TgItemNaoFornecidoCollection gItemNaoFornecido;
    TgImobilizacaoCollection gImobilizacao;
    TgConsumoCombCollection gConsumoComb;
    TgCreditoCollection gCredito;
    dfe::TIndAceitacao indAceitacao() const { return indAceitacao_; }
    void SetindAceitacao(dfe::TIndAceitacao Value) { indAceitacao_ = Value; }
    TDateTime dPrevEntrega = 0;

  private:
    std::string xCondUso_;
    dfe::TIndAceitacao indAceitacao_ = dfe::TIndAceitacao::iaNaoAceite;
};

class TInfEvento {
  public:
    // The 54-character event Id, set by the request writer.
    std::string id;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taProducao;
    // The author's CNPJ or CPF.
    std::string CNPJ;
    std::string chNFe;
    TDateTime dhEvento = 0;
    TFdkTipoEvento tpEvento = TFdkTipoEvento::teNaoMapeado;
    int nSeqEvento = 0;
    // Read back from stored XML; the writer uses its own version.
    std::string versaoEvento;
    TDetEvento detEvento;

    // The stored code, or when it is 0 the state code of the key (0 when
    // the key does not begin with two digits).
    int cOrgao() const;
    void SetcOrgao(int Value) { cOrgao_ = Value; }
    // The text written into descEvento; empty for a type without one.
    std::string DescEvento() const;
    // The six-character event code ("-99999" for teNaoMapeado).
    std::string TipoEvento() const;
    // The title of an event type for printouts.
    static std::string DescricaoTipoEvento(TFdkTipoEvento TipoEvento);

  private:
    int cOrgao_ = 0;
};

// True for the event types whose texts keep their accents in the XML.
bool EventoMantemAcentos(TFdkTipoEvento tpEvento);
// The schema the details of an NF-e event type are validated with; schErro
// for a type the NF-e writer does not produce.
TSchemaNFe SchemaEventoNFe(TFdkTipoEvento tpEvento);

struct TRetchNFePendCollectionItem {
    std::string ChavePend;
};
using RetchNFePendCollection = ColecaoItens<TRetchNFePendCollectionItem>;

// The authority's result for one event.
class TRetInfEvento {
  public:
    std::string Id;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taProducao;
    std::string verAplic;
    int cOrgao = 0;
    int cStat = 0;
    std::string xMotivo;
    std::string chNFe;
    TFdkTipoEvento tpEvento = TFdkTipoEvento::teNaoMapeado;
    std::string xEvento;
    int nSeqEvento = 0;
    std::string CNPJDest;
    std::string emailDest;
    int cOrgaoAutor = 0;
    TDateTime dhRegEvento = 0;
    std::string nProt;
    RetchNFePendCollection chNFePend;
    // The result's XML as read (for a registered event, the processed event).
    std::string XML;
    // The file the processed event was saved to.
    std::string NomeArquivo;
};

class TInfEventoCollectionItem {
  public:
    TInfEvento InfEvento;
    dfe::TSignature signature;
    TRetInfEvento RetInfEvento;
    // The event XML this entry was read from.
    std::string XML;
};
using TInfEventoCollection = ColecaoItens<TInfEventoCollectionItem>;

struct TRetInfEventoCollectionItem {
    TRetInfEvento RetInfEvento;
};
using TRetInfEventoCollection = ColecaoItens<TRetInfEventoCollectionItem>;

}  // namespace nfe
