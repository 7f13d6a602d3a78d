/*
 * Flattens one event entry, with its common fields, its detail group and the authority's result,
 * into the plain struct that the event printout reads. The struct holds copies, so it does not
 * depend on the event list afterwards.
 */
#include "nfe/issuing/events/evento_danfe.h"

namespace nfe {

printouts::EventoDANFE EventoParaImpressao(const TInfEventoCollectionItem& AEvento) {
    const TInfEvento& i = AEvento.InfEvento;
    const TDetEvento& d = i.detEvento;
    const TRetInfEvento& r = AEvento.RetInfEvento;
    printouts::EventoDANFE e;
    e.Id = i.id;
    e.tpAmb = i.tpAmb;
    e.cOrgao = i.cOrgao();
    e.chNFe = i.chNFe;
    e.dhEvento = i.dhEvento;
    e.tpEvento = i.tpEvento;
    e.TipoEvento = i.TipoEvento();
    e.DescEvento = i.DescEvento();
    e.nSeqEvento = i.nSeqEvento;
    e.versaoEvento = i.versaoEvento;
    // Not the DescEvento above: this text is the one stored in the detail.
    e.descEvento = d.descEvento;
    e.xCondUso = d.xCondUso();
    e.xCorrecao = d.xCorrecao;
    e.xJust = d.xJust;
    e.chNFeRef = d.chNFeRef;
    // One field serves both kinds of recipient, and a foreign identifier wins over the CNPJ or
    // CPF.
    e.destCNPJCPF = !d.dest.idEstrangeiro.empty() ? d.dest.idEstrangeiro : d.dest.CNPJCPF;
    e.vNF = d.vNF;
    e.vICMS = d.vICMS;
    e.vST = d.vST;
    e.idPedidoCancelado = d.idPedidoCancelado;
    e.dhEntrega = d.dhEntrega;
    e.nDoc = d.nDoc;
    e.xNome = d.xNome;
    e.xJustMotivo = d.xJustMotivo;
    for (int k = 0; k < d.autXML.Count(); ++k) e.autXML.push_back(d.autXML[k].CNPJCPF);
    e.cStat = r.cStat;
    e.xMotivo = r.xMotivo;
    e.nProt = r.nProt;
    e.dhRegEvento = r.dhRegEvento;
    return e;
}

}  // namespace nfe
