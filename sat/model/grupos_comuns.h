#pragma once
// The groups the sale and the cancellation hold alike, and the text options
// and stored text both documents carry.
#include <string>
#include <utility>

#include "dfe/colecao.h"
#include "dfe/gerador.h"
#include "sat/model/data_emissao.h"

namespace sat::comum {

// An emission date-time read and set as its date and its time.
struct GrupoDataHoraEmissao {
    TDateTime dhEmi = 0;

    TDateTime dEmi() const { return DataDe(dhEmi); }
    void dEmi(TDateTime d) { dhEmi = ComData(dhEmi, d); }
    TDateTime hEmi() const { return HoraDe(dhEmi); }
    void hEmi(TDateTime h) { dhEmi = ComHora(dhEmi, h); }
};

// ide without the sale's environment.
struct IdeBase : GrupoDataHoraEmissao {
    int cUF = 0;
    int cNF = 0;
    int modelo = 0;
    int nserieSAT = 0;
    int nCFe = 0;
    int cDV = 0;
    // The software house that wrote the point-of-sale application.
    std::string CNPJ;
    std::string signAC;
    std::string assinaturaQRCODE;
    int numeroCaixa = 0;

    void Clear() { *this = IdeBase(); }
    // The per-document part only: the terminal's fixed data stays.
    void ClearSessao() {
        cNF = 0;
        nCFe = 0;
        dhEmi = 0;
        cDV = 0;
        assinaturaQRCODE.clear();
    }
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

// emit without the sale's tax regime.
struct EmitBase {
    std::string CNPJ;
    std::string xNome;
    std::string xFant;
    TenderEmit EnderEmit;
    std::string IE;
    std::string IM;
};

struct TobsFiscoCollectionItem {
    std::string xCampo;
    std::string xTexto;
};
using TobsFiscoCollection = dfe::ColecaoItens<TobsFiscoCollectionItem>;

// The options of the writer's text and the text last read or generated.
class DocumentoXML {
  public:
    bool IdentarXML = false;
    std::string NomeArquivo;
    bool RetirarAcentos = true;
    bool RetirarEspacos = true;
    int TamanhoIdentacao = 3;

    virtual ~DocumentoXML() = default;

    // The device-input form (true) or the complete form; it becomes XMLOriginal.
    virtual std::string GerarXML(bool ApenasTagsAplicacao) = 0;
    // Reads the text into the document and keeps it, as received, as
    // XMLOriginal; a reading error leaves XMLOriginal as it was.
    virtual void SetXMLString(const std::string& AValue) = 0;
    // XMLOriginal while it is not empty, else the complete form.
    std::string GetAsXMLString();
    std::string AsXMLString() { return GetAsXMLString(); }
    void AsXMLString(const std::string& AValue) { SetXMLString(AValue); }
    // The text last read or generated (the document's bytes).
    const std::string& XMLOriginal() const { return FXMLOriginal; }
    // The document's bytes handed over, the read document staying: a large
    // CF-e is not held twice by a caller that keeps them.
    std::string TomarXMLOriginal() { return std::exchange(FXMLOriginal, {}); }

    // Writes GetAsXMLString to the file, replacing it; file errors raise.
    bool SaveToFile(const std::string& CaminhoArquivo);
    bool LoadFromFile(const std::string& CaminhoArquivo);

  protected:
    DocumentoXML() = default;
    DocumentoXML(const DocumentoXML&) = default;
    DocumentoXML& operator=(const DocumentoXML&) = default;

    // Copies the text options into a writer's generator.
    void AplicarOpcoes(dfe::TGerador& g) const;
    void LimparTexto() {
        FXMLOriginal.clear();
        NomeArquivo.clear();
    }
    std::string FXMLOriginal;
};

}  // namespace sat::comum
