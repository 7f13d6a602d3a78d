/*
 * Member-by-member copy between two processed NF-e objects: a field added to the class has to be
 * added to this list as well, or Assign leaves the target's old value standing.
 */
#include "dfe/proc_nfe.h"

namespace dfe {

void TProcNFe::Assign(const TProcNFe& Source) {
    PathNFe = Source.PathNFe;
    PathRetConsReciNFe = Source.PathRetConsReciNFe;
    PathRetConsSitNFe = Source.PathRetConsSitNFe;
    tpAmb = Source.tpAmb;
    verAplic = Source.verAplic;
    chNFe = Source.chNFe;
    dhRecbto = Source.dhRecbto;
    nProt = Source.nProt;
    digVal = Source.digVal;
    cStat = Source.cStat;
    xMotivo = Source.xMotivo;
    Versao = Source.Versao;
    cMsg = Source.cMsg;
    xMsg = Source.xMsg;
    XML_NFe = Source.XML_NFe;
    XML_prot = Source.XML_prot;
}

}  // namespace dfe
