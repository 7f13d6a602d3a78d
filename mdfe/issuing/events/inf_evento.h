#pragma once
// The in-memory MDF-e events: the infEvento data of one event with its
// detail (the union of the fields of every MDF-e event type), the authority's
// registration of an event, and the entries of the component's event list.
#include <cstdint>
#include <string>

#include "dfe/colecao.h"
#include "dfe/conversao_dfe.h"
#include "dfe/fdk_exception.h"
#include "dfe/signature.h"
#include "mdfe/model/mdfe.h"
#include "platform/util/data_hora.h"

namespace mdfe {

using dfe::TFdkTipoAmbiente;
using dfe::TFdkTipoEvento;

class EventoException : public dfe::EFdkException {
  public:
    using dfe::EFdkException::EFdkException;
};

struct TInfDocCollectionItem {
    int cMunDescarga = 0;
    std::string xMunDescarga;
    std::string chNFe;
};
using TInfDocCollection = ColecaoItens<TInfDocCollectionItem>;

struct TInfViagens {
    int qtdViagens = 0;
    int nroViagem = 0;
};

struct TDetEvento {
    std::string descEvento;
    std::string nProt;
    TDateTime dtEnc = 0;
    int cUF = 0;
    int cMun = 0;
    std::string xJust;
    std::string xNome;
    std::string CPF;
    int cMunCarrega = 0;
    std::string xMunCarrega;
    TInfDocCollection infDoc;
    TInfViagens infViagens;
    TinfPagCollection infPag;
    TIndicador indEncPorTerceiro = TIndicador::tiNao;
};

class TInfEvento {
  public:
    std::string Id;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taProducao;
    std::string CNPJCPF;
    int cOrgao = 0;
    std::string chMDFe;
    TDateTime dhEvento = 0;
    TFdkTipoEvento tpEvento = TFdkTipoEvento::teNaoMapeado;
    int nSeqEvento = 0;
    std::string versaoEvento;
    TDetEvento detEvento;

    // cOrgao, or when it is 0 the first two characters of the key as a
    // number (0 when they are not one).
    int getcOrgao() const;
    // The six-digit code of tpEvento; empty when it has none.
    std::string getTipoEvento() const;
    // The short description written as descEvento; empty for a type without one.
    std::string getDescEvento() const;
    // The long description of a type; "Não Definido" for a type without one.
    static std::string DescricaoTipoEvento(TFdkTipoEvento TipoEvento);
};

// One registration of an event by the authority.
struct TRetInfEvento {
    std::string Id;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taProducao;
    std::string verAplic;
    int cOrgao = 0;
    int cStat = 0;
    std::string xMotivo;
    std::string chMDFe;
    TFdkTipoEvento tpEvento = TFdkTipoEvento::teNaoMapeado;
    std::string xEvento;
    int nSeqEvento = 0;
    std::string CNPJDest;
    std::string emailDest;
    TDateTime dhRegEvento = 0;
    std::string nProt;
    // The registration's infEvento as read, or the processed event built
    // from it after a send.
    std::string XML;
    // The file the processed event was saved to.
    std::string NomeArquivo;
};

struct TRetInfeventoCollectionItem {
    TRetInfEvento RetInfEvento;
};
using TRetInfEventoCollection = ColecaoItens<TRetInfeventoCollectionItem>;

struct TInfEventoCollectionItem {
    TInfEvento InfEvento;
    dfe::TSignature signature;
    TRetInfEvento RetInfEvento;
    // The text this entry was loaded from.
    std::string XML;
};
using TInfEventoCollection = ColecaoItens<TInfEventoCollectionItem>;

}  // namespace mdfe
