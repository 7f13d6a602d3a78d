/*
 * Gives a new document its non-zero defaults and copies a whole document group by group. Copy
 * constructor and copy assignment both go through Assign, so a group added to TNFe must be added
 * there too, or copies will miss it.
 */
#include "nfe/model/nfe.h"

namespace nfe {

namespace {
constexpr int kCodigoBrasil = 1058;
}

TNFe::TNFe() {
    // The country is the document's default, not the address group's.
    Emit.EnderEmit.xPais = "BRASIL";
    Emit.EnderEmit.cPais = kCodigoBrasil;
    Dest.EnderDest.xPais = "BRASIL";
    Dest.EnderDest.cPais = kCodigoBrasil;
    infNFe.Versao = 0;
}

TNFe::TNFe(const TNFe& o) {
    Assign(o);
}

TNFe& TNFe::operator=(const TNFe& o) {
    Assign(o);
    return *this;
}

void TNFe::Assign(const TNFe& o) {
    // Copying a document onto itself leaves it as it is.
    if (this == &o) return;
    infNFe = o.infNFe;
    Ide = o.Ide;
    Emit = o.Emit;
    Avulsa = o.Avulsa;
    Dest = o.Dest;
    Retirada = o.Retirada;
    Entrega = o.Entrega;
    autXML = o.autXML;
    Det = o.Det;
    Total = o.Total;
    Transp = o.Transp;
    Cobr = o.Cobr;
    pag.Assign(o.pag);
    infIntermed = o.infIntermed;
    InfAdic = o.InfAdic;
    exporta = o.exporta;
    compra = o.compra;
    cana = o.cana;
    infNFeSupl = o.infNFeSupl;
    signature.Assign(o.signature);
    procNFe.Assign(o.procNFe);
    infRespTec = o.infRespTec;
    agropecuario = o.agropecuario;
}

}  // namespace nfe
