#pragma once
// Field reading shared by the sale and the cancellation readers.
#include <memory>
#include <string>

#include "dfe/leitor.h"
#include "dfe/signature.h"
#include "platform/util/currency.h"
#include "sat/model/grupos_comuns.h"

namespace sat::leitura {

// A decimal text ("." or "," as separator, only the last one counting) as
// four-place fixed point, without a detour through binary floating point;
// `padrao` when empty or unreadable.
platform::Currency Decimal(const std::string& texto, platform::Currency padrao = {});

// Where the readers take groups and fields from: the text itself, or the
// parse tree of a well-formed text, which reads the same values without
// cutting and searching copies of the text.
class Fonte {
  public:
    virtual ~Fonte() = default;
    // The item-th group `tag` inside the group of level nivel - 1 (0: the
    // whole document) becomes the current group and level nivel; false when
    // absent (there is no current group then).
    virtual bool Grupo(int nivel, const std::string& tag, int item = 1) = 0;
    // The whole document becomes the current group.
    virtual void Documento() = 0;
    // True when the text holds an element `tag` (an opening without attributes).
    virtual bool TemElemento(const char* tag) = 0;
    // The first field `tag` of the current group (letter case ignored),
    // trimmed: as written (references kept) or as text.
    virtual std::string Escrito(const char* tag) = 0;
    virtual std::string Texto(const char* tag) = 0;
    // An attribute of the current group, or of the first element inside it
    // that carries it; "Elemento atributo" names the element.
    virtual std::string Atributo(const char* nome) = 0;
    // The next sale item ("det" with its number) as the group of level 1,
    // its number as written in `numero`; false after the last.
    virtual bool ProximoItem(std::string& numero) = 0;
    // True when a field read had elements inside, which the text reader
    // reads as written: the reading must be made again by the text.
    virtual bool Divergiu() const { return false; }
    virtual bool PelaArvore() const { return false; }
    // False when the text is not well-formed XML (the text reader reads it
    // as far as it goes).
    virtual bool BemFormado() const { return true; }
};

// The tree of the reader's text when it is well-formed and holds nothing the
// tree reads otherwise than the text (a declaration, comments, CDATA,
// carriage returns); the text itself else. Raises, as RecusarMarcacaoQuebrada,
// for tags that do not close. The reader's text must outlive the source.
std::unique_ptr<Fonte> AbrirFonte(dfe::TLeitor& l);
// The text itself, checked by RecusarMarcacaoQuebrada.
std::unique_ptr<Fonte> AbrirFonteTexto(dfe::TLeitor& l);

// Typed fields of the current group.
std::string Texto(Fonte& f, const char* tag);
// The content as written (digit fields: CNPJ, CFOP).
std::string Digitos(Fonte& f, const char* tag);
int Inteiro(Fonte& f, const char* tag);
platform::Currency Valor(Fonte& f, const char* tag);
// Zero when empty; a conversion error for digits that form no date or time.
double Data(Fonte& f, const char* tag);
double Hora(Fonte& f, const char* tag);
// "CNPJ", or "CPF" when that one is blank.
std::string CNPJCPF(Fonte& f);

// The groups the sale and the cancellation read alike, from the current group.
void LerIde(Fonte& f, comum::IdeBase& ide);
void LerEnderEmit(Fonte& f, comum::TenderEmit& end);
// The values of a contribution group (PIS, PISST, COFINS, COFINSST).
void LerContribuicao(Fonte& f, platform::Currency& vBC, platform::Currency& aliquota,
                     const char* tagAliquota, platform::Currency& valor, const char* tagValor,
                     platform::Currency& qBCProd, platform::Currency& vAliqProd);
// The i-th obsFisco group of a level (its xCampo attribute and xTexto); false
// when there is none.
bool LerObsFisco(Fonte& f, int nivel, int i, comum::TobsFiscoCollectionItem& obs);
// The signature values, searched over the whole document.
void LerAssinatura(Fonte& f, dfe::TSignature& assinatura);

// Raises when the text's tags do not close in order (a value read by the
// text would then be one the writer cannot write back). A bare "<" or "&"
// inside a value stays readable, as point-of-sale programs send it. False
// when the text is not well-formed for another reason.
bool RecusarMarcacaoQuebrada(const std::string& texto);

// A document read from a text that is not well-formed must still write a
// text the reader reads: else the text is refused, with the error the
// written one meets.
template <typename Documento>
void ConferirReescrita(const Documento& lido) {
    Documento copia = lido;
    const std::string escrito = copia.GerarXML(false);
    Documento relido;
    relido.SetXMLString(escrito);
}

}  // namespace sat::leitura
