#pragma once
// The cancellation of a CF-e sale: what the point of sale gives the device to
// cancel the last sale, and the signed cancellation the device returns.
// Its groups share names with the sale's but not their fields.
#include <string>

#include "dfe/colecao.h"
#include "dfe/signature.h"
#include "platform/util/currency.h"
#include "sat/model/data_emissao.h"
#include "sat/model/versoes.h"

namespace sat {

using platform::Currency;

namespace fisCFeCanc {

using dfe::TSignature;

struct TInfCFe {
    Currency versao;
    // The 44 digits of the cancellation's own key.
    std::string ID;
    // Key of the cancelled sale, with its "CFe" prefix.
    std::string chCanc;
    // Emission of the cancelled sale.
    TDateTime dhEmi = 0;

    TDateTime dEmi() const { return DataDe(dhEmi); }
    void dEmi(TDateTime d) { dhEmi = ComData(dhEmi, d); }
    TDateTime hEmi() const { return HoraDe(dhEmi); }
    void hEmi(TDateTime h) { dhEmi = ComHora(dhEmi, h); }

    void Clear() { *this = TInfCFe(); }
};

struct Tide {
    int cUF = 0;
    int cNF = 0;
    int modelo = 0;
    int nserieSAT = 0;
    int nCFe = 0;
    // Emission of the cancellation.
    TDateTime dhEmi = 0;
    int cDV = 0;
    std::string CNPJ;
    std::string signAC;
    std::string assinaturaQRCODE;
    int numeroCaixa = 0;

    TDateTime dEmi() const { return DataDe(dhEmi); }
    void dEmi(TDateTime d) { dhEmi = ComData(dhEmi, d); }
    TDateTime hEmi() const { return HoraDe(dhEmi); }
    void hEmi(TDateTime h) { dhEmi = ComHora(dhEmi, h); }

    void Clear();
    void ClearSessao();
};

struct TenderEmit {
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    std::string xMun;
    int CEP = 0;

    void Clear() { *this = TenderEmit(); }
};

struct TEmit {
    std::string CNPJ;
    std::string xNome;
    std::string xFant;
    TenderEmit EnderEmit;
    std::string IE;
    std::string IM;

    void Clear() { *this = TEmit(); }
};

struct TDest {
    std::string CNPJCPF;

    void Clear() { *this = TDest(); }
};

struct TTotal {
    Currency vCFe;

    void Clear() { *this = TTotal(); }
};

struct TobsFiscoCollectionItem {
    std::string xCampo;
    std::string xTexto;
};
using TobsFiscoCollection = dfe::TColecao<TobsFiscoCollectionItem>;

struct TInfAdic {
    TobsFiscoCollection obsFisco;

    void Clear() { *this = TInfAdic(); }
};

class TCFeCanc {
  public:
    bool IdentarXML = false;
    TInfCFe infCFe;
    Tide ide;
    TEmit Emit;
    TDest Dest;
    std::string NomeArquivo;
    bool RetirarAcentos = true;
    bool RetirarEspacos = true;
    int TamanhoIdentacao = 3;
    TTotal Total;
    TInfAdic InfAdic;
    TSignature signature;

    TCFeCanc() { Clear(); }

    void Clear();
    // Keeps infCFe (chCanc included), the fixed part of ide and the issuer.
    void ClearSessao();

    // The device-input form (dadosCancelamento) or the complete form, with
    // its own UTF-8 declaration; it becomes XMLOriginal.
    std::string GerarXML(bool ApenasTagsAplicacao);
    std::string GetAsXMLString();
    void SetXMLString(const std::string& AValue);
    std::string AsXMLString() { return GetAsXMLString(); }
    void AsXMLString(const std::string& AValue) { SetXMLString(AValue); }
    const std::string& XMLOriginal() const { return FXMLOriginal; }

    bool SaveToFile(const std::string& CaminhoArquivo);
    bool LoadFromFile(const std::string& CaminhoArquivo);

  private:
    std::string FXMLOriginal;
};

using TLoteCFeCancCollection = dfe::TColecao<TCFeCanc>;

}  // namespace fisCFeCanc

using fisCFeCanc::TCFeCanc;

}  // namespace sat
