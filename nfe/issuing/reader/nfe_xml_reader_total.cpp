// The groups after the items: totals, transport, billing and payment, and
// the closing groups.
#include <string>

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fdk_exception.h"
#include "nfe/issuing/reader/campos_leitura.h"
#include "nfe/issuing/reader/nfe_xml_reader.h"
#include "nfe/model/conversao_nfe.h"

namespace nfe {

using namespace leitura;

// Copies the closing groups of an NF-e XML tree into the NFe record that the reader's methods
// share. Each method takes a node, returns at once when it is null and otherwise fills its own
// part of NFe, so an absent group leaves that part as it was. Values are taken as written in the
// XML; no total is recomputed or checked against the items. Repeated elements are appended with
// New() after the list is cleared, in some cases by a caller, as LerCobr does for LerPag and
// LerTransp for LerTranspVol. Versao() decides which ISSQN fields are read and where payments are
// looked for.
void TNFeXmlReader::LerTotal(const No* ANode) {
    if (!ANode) return;
    TTotal& t = NFe->Total;
    if (const No* n = Filho(ANode, "ICMSTot")) {
        TICMSTot& i = t.ICMSTot;
        i.vBC = Decimal(n, "vBC");
        i.vICMS = Decimal(n, "vICMS");
        i.vICMSDeson = Decimal(n, "vICMSDeson");
        i.vFCPUFDest = Decimal(n, "vFCPUFDest");
        i.vICMSUFDest = Decimal(n, "vICMSUFDest");
        i.vICMSUFRemet = Decimal(n, "vICMSUFRemet");
        i.vFCP = Decimal(n, "vFCP");
        i.vBCST = Decimal(n, "vBCST");
        i.vST = Decimal(n, "vST");
        i.vFCPST = Decimal(n, "vFCPST");
        i.vFCPSTRet = Decimal(n, "vFCPSTRet");
        i.qBCMono = Decimal(n, "qBCMono");
        i.vICMSMono = Decimal(n, "vICMSMono");
        i.qBCMonoReten = Decimal(n, "qBCMonoReten");
        i.vICMSMonoReten = Decimal(n, "vICMSMonoReten");
        i.qBCMonoRet = Decimal(n, "qBCMonoRet");
        i.vICMSMonoRet = Decimal(n, "vICMSMonoRet");
        i.vProd = Decimal(n, "vProd");
        i.vFrete = Decimal(n, "vFrete");
        i.vSeg = Decimal(n, "vSeg");
        i.vDesc = Decimal(n, "vDesc");
        i.vII = Decimal(n, "vII");
        i.vIPI = Decimal(n, "vIPI");
        i.vIPIDevol = Decimal(n, "vIPIDevol");
        i.vPIS = Decimal(n, "vPIS");
        i.vCOFINS = Decimal(n, "vCOFINS");
        i.vOutro = Decimal(n, "vOutro");
        i.vNF = Decimal(n, "vNF");
        i.vTotTrib = Decimal(n, "vTotTrib");
    }
    if (const No* n = Filho(ANode, "ISSQNtot")) {
        TISSQNtot& s = t.ISSQNtot;
        s.vServ = Decimal(n, "vServ");
        s.vBC = Decimal(n, "vBC");
        s.vISS = Decimal(n, "vISS");
        s.vPIS = Decimal(n, "vPIS");
        s.vCOFINS = Decimal(n, "vCOFINS");
        // These fields are read from layout 3 on. For an older document they are not touched, so
        // they keep whatever the record already held.
        if (Versao() >= 3) {
            s.dCompet = Data(n, "dCompet");
            s.vDeducao = Decimal(n, "vDeducao");
            s.vOutro = Decimal(n, "vOutro");
            s.vDescIncond = Decimal(n, "vDescIncond");
            s.vDescCond = Decimal(n, "vDescCond");
            s.vISSRet = Decimal(n, "vISSRet");
            std::string reg = Texto(n, "cRegTrib");
            bool ok = false;
            // An absent or empty cRegTrib is converted as "0", while a filled one such as "3" goes
            // to the converter unchanged.
            s.cRegTrib = dfe::StrToRegTribISSQN(ok, reg.empty() ? "0" : reg);
        }
    }
    if (const No* n = Filho(ANode, "retTrib")) {
        TretTrib& r = t.retTrib;
        r.vRetPIS = Decimal(n, "vRetPIS");
        r.vRetCOFINS = Decimal(n, "vRetCOFINS");
        r.vRetCSLL = Decimal(n, "vRetCSLL");
        r.vBCIRRF = Decimal(n, "vBCIRRF");
        r.vIRRF = Decimal(n, "vIRRF");
        r.vBCRetPrev = Decimal(n, "vBCRetPrev");
        r.vRetPrev = Decimal(n, "vRetPrev");
    }
    if (const No* n = Filho(ANode, "ISTot")) t.ISTot.vIS = Real(n, "vIS");
    // The child may be null here; the callee tests for it, so no check is needed at the call.
    Ler_IBSCBSTot(Filho(ANode, "IBSCBSTot"));
    // vNFTot is a direct child of the totals group, beside ICMSTot and not inside it, so it is
    // read from ANode.
    t.vNFTot = Real(ANode, "vNFTot");
}

// Fills the IBS/CBS totals, with each subgroup optional on its own. Since one that is missing is
// skipped and not zeroed, a reused record would keep its former figures there.
void TNFeXmlReader::Ler_IBSCBSTot(const No* ANode) {
    if (!ANode) return;
    TIBSCBSTot& t = NFe->Total.IBSCBSTot;
    t.vBCIBSCBS = Real(ANode, "vBCIBSCBS");
    if (const No* g = Filho(ANode, "gIBS")) {
        // The state and municipal parts are nested inside gIBS and stored in members whose names
        // end in Tot, unlike the XML tags.
        if (const No* uf = Filho(g, "gIBSUF")) {
            t.gIBS.gIBSUFTot.vDif = Real(uf, "vDif");
            t.gIBS.gIBSUFTot.vDevTrib = Real(uf, "vDevTrib");
            t.gIBS.gIBSUFTot.vIBSUF = Real(uf, "vIBSUF");
        }
        if (const No* mun = Filho(g, "gIBSMun")) {
            t.gIBS.gIBSMunTot.vDif = Real(mun, "vDif");
            t.gIBS.gIBSMunTot.vDevTrib = Real(mun, "vDevTrib");
            t.gIBS.gIBSMunTot.vIBSMun = Real(mun, "vIBSMun");
        }
        // The overall IBS is read from its own tag, not added up from the two parts: with vIBSUF
        // 10, vIBSMun 5 and vIBS 16, the record gets 16.
        t.gIBS.vIBS = Real(g, "vIBS");
        t.gIBS.vCredPres = Real(g, "vCredPres");
        t.gIBS.vCredPresCondSus = Real(g, "vCredPresCondSus");
    }
    if (const No* g = Filho(ANode, "gCBS")) {
        t.gCBS.vDif = Real(g, "vDif");
        t.gCBS.vDevTrib = Real(g, "vDevTrib");
        t.gCBS.vCBS = Real(g, "vCBS");
        t.gCBS.vCredPres = Real(g, "vCredPres");
        t.gCBS.vCredPresCondSus = Real(g, "vCredPresCondSus");
    }
    if (const No* g = Filho(ANode, "gMono")) {
        t.gMono.vIBSMono = Real(g, "vIBSMono");
        t.gMono.vCBSMono = Real(g, "vCBSMono");
        t.gMono.vIBSMonoReten = Real(g, "vIBSMonoReten");
        t.gMono.vCBSMonoReten = Real(g, "vCBSMonoReten");
        t.gMono.vIBSMonoRet = Real(g, "vIBSMonoRet");
        t.gMono.vCBSMonoRet = Real(g, "vCBSMonoRet");
    }
    if (const No* g = Filho(ANode, "gEstornoCred")) {
        t.gEstornoCred.vIBSEstCred = Real(g, "vIBSEstCred");
        t.gEstornoCred.vCBSEstCred = Real(g, "vCBSEstCred");
    }
}

// Reads the freight mode, carrier, withheld tax, vehicle, trailers and volumes. The single groups
// are optional and are left alone when absent, while the two lists are always emptied once the
// transport group exists.
void TNFeXmlReader::LerTransp(const No* ANode) {
    if (!ANode) return;
    TTransp& t = NFe->Transp;
    t.modFrete = Codigo(StrTomodFrete, ANode, "modFrete");
    t.vagao = Texto(ANode, "vagao");
    t.balsa = Texto(ANode, "balsa");
    if (const No* n = Filho(ANode, "transporta")) {
        // CNPJCPF is given the whole node and no tag name, because the carrier may be identified
        // by either document.
        t.Transporta.CNPJCPF = CNPJCPF(n);
        t.Transporta.xNome = Texto(n, "xNome");
        t.Transporta.IE = Texto(n, "IE");
        t.Transporta.xEnder = Texto(n, "xEnder");
        t.Transporta.xMun = Texto(n, "xMun");
        t.Transporta.UF = Texto(n, "UF");
    }
    if (const No* n = Filho(ANode, "retTransp")) {
        t.retTransp.vServ = Decimal(n, "vServ");
        t.retTransp.vBCRet = Decimal(n, "vBCRet");
        t.retTransp.pICMSRet = Decimal(n, "pICMSRet");
        t.retTransp.vICMSRet = Decimal(n, "vICMSRet");
        t.retTransp.CFOP = Texto(n, "CFOP");
        t.retTransp.cMunFG = Inteiro(n, "cMunFG");
    }
    if (const No* n = Filho(ANode, "veicTransp")) {
        t.veicTransp.placa = Texto(n, "placa");
        t.veicTransp.UF = Texto(n, "UF");
        t.veicTransp.RNTC = Texto(n, "RNTC");
    }
    // Clearing first keeps a second read into the same record from doubling the trailers.
    t.Reboque.Clear();
    for (const No* n : Filhos(ANode, "reboque")) {
        TReboqueCollectionItem& r = t.Reboque.New();
        r.placa = Texto(n, "placa");
        r.UF = Texto(n, "UF");
        r.RNTC = Texto(n, "RNTC");
    }
    t.Vol.Clear();
    // LerTranspVol only appends, so the list has to be cleared before this loop and not inside the
    // call.
    for (const No* n : Filhos(ANode, "vol")) LerTranspVol(n);
}

// Adds one volume to the record per call. It does not clear Vol, so calling it twice with the same
// node would store that volume twice.
void TNFeXmlReader::LerTranspVol(const No* ANode) {
    if (!ANode) return;
    TVolCollectionItem& v = NFe->Transp.Vol.New();
    v.qVol = Inteiro(ANode, "qVol");
    v.esp = Texto(ANode, "esp");
    v.marca = Texto(ANode, "marca");
    v.nVol = Texto(ANode, "nVol");
    v.pesoL = Decimal(ANode, "pesoL");
    v.pesoB = Decimal(ANode, "pesoB");
    v.Lacres.Clear();
    // Each lacres element carries one seal number, so a volume with three of them ends up with
    // three entries in Lacres.
    for (const No* l : Filhos(ANode, "lacres")) v.Lacres.New().nLacre = Texto(l, "nLacre");
}

// Takes the parent infNFe node and not cobr, because billing and payments are siblings below it.
// The payments are therefore still read when the document has no cobr group.
void TNFeXmlReader::LerCobr(const No* AInfNFe) {
    if (!AInfNFe) return;
    if (const No* cobr = Filho(AInfNFe, "cobr")) {
        TCobr& c = NFe->Cobr;
        if (const No* fat = Filho(cobr, "fat")) {
            c.Fat.nFat = Texto(fat, "nFat");
            c.Fat.vOrig = Decimal(fat, "vOrig");
            c.Fat.vDesc = Decimal(fat, "vDesc");
            c.Fat.vLiq = Decimal(fat, "vLiq");
        }
        // The clearing happens only when cobr is present; without that group the instalments
        // already in the record stay.
        c.Dup.Clear();
        for (const No* d : Filhos(cobr, "dup")) {
            TDupCollectionItem& dup = c.Dup.New();
            dup.nDup = Texto(d, "nDup");
            dup.dVenc = Data(d, "dVenc");
            dup.vDup = Decimal(d, "vDup");
        }
    }
    // Layouts before 3 get no payment reading, and the return comes before the Clear, so NFe->pag
    // is left untouched for them.
    if (Versao() < 3) return;
    NFe->pag.Clear();
    // In layout 3 every pag element is itself one payment; from layout 4 a single pag wraps the
    // detPag entries and the change, vTroco. Two payments thus come from two pag elements in 3.10
    // but from two detPag inside one pag in 4.00, and both give two items.
    if (Versao() < 4) {
        for (const No* p : Filhos(AInfNFe, "pag")) LerPag(p);
        return;
    }
    if (const No* pag = Filho(AInfNFe, "pag")) {
        NFe->pag.vTroco = Decimal(pag, "vTroco");
        for (const No* p : Filhos(pag, "detPag")) LerPag(p);
    }
}

// Appends one payment from either layout's element, pag or detPag, since the tags are looked up
// the same way in both. LerCobr must have cleared the list beforehand.
void TNFeXmlReader::LerPag(const No* ANode) {
    if (!ANode) return;
    TpagCollectionItem& p = NFe->pag.New();
    p.indPag = StrToIndpagEX(Texto(ANode, "indPag"));
    p.tPag = Codigo(StrToFormaPagamento, ANode, "tPag");
    p.xPag = Texto(ANode, "xPag");
    p.vPag = Decimal(ANode, "vPag");
    p.dPag = Data(ANode, "dPag");
    p.CNPJPag = Texto(ANode, "CNPJPag");
    p.UFPag = Texto(ANode, "UFPag");
    // Card details are optional; for a payment without this group the new item keeps the values
    // New() gave it.
    if (const No* card = Filho(ANode, "card")) {
        p.tpIntegra = Codigo(dfe::StrTotpIntegra, card, "tpIntegra");
        p.CNPJ = Texto(card, "CNPJ");
        p.tBand = Codigo(StrToBandeiraCartao, card, "tBand");
        p.cAut = Texto(card, "cAut");
        p.CNPJReceb = Texto(card, "CNPJReceb");
        p.idTermPag = Texto(card, "idTermPag");
    }
}

void TNFeXmlReader::LerInfIntermed(const No* ANode) {
    if (!ANode) return;
    NFe->infIntermed.CNPJ = Texto(ANode, "CNPJ");
    NFe->infIntermed.idCadIntTran = Texto(ANode, "idCadIntTran");
}

// Reads the free-text notes, the two lists of observations and the referenced processes. All three
// lists are cleared before being filled.
void TNFeXmlReader::LerInfAdic(const No* ANode) {
    if (!ANode) return;
    TInfAdic& a = NFe->InfAdic;
    a.infAdFisco = Texto(ANode, "infAdFisco");
    a.infCpl = Texto(ANode, "infCpl");
    // The parameter is generic so that one body can serve both obsCont and obsFisco, with the tag
    // name passed in by the caller.
    auto lerObs = [](auto& lista, const No* pai, const char* nome) {
        lista.Clear();
        for (const No* n : Filhos(pai, nome)) {
            auto& obs = lista.New();
            // xCampo is an attribute of the element while xTexto is a child element, hence the
            // different helpers. Without the attribute the entry is still added, with only its
            // text set.
            if (TemAtributo(n, "xCampo")) obs.xCampo = Atributo(n, "xCampo");
            obs.xTexto = Texto(n, "xTexto");
        }
    };
    lerObs(a.obsCont, ANode, "obsCont");
    lerObs(a.obsFisco, ANode, "obsFisco");
    a.procRef.Clear();
    for (const No* n : Filhos(ANode, "procRef")) {
        TprocRefCollectionItem& r = a.procRef.New();
        r.nProc = Texto(n, "nProc");
        r.indProc = Codigo(StrToindProc, n, "indProc");
        r.tpAto = Codigo(StrTotpAto, n, "tpAto");
    }
}

void TNFeXmlReader::LerExporta(const No* ANode) {
    if (!ANode) return;
    // The tag is spelled UFEmbarq and the member UFembarq; the string must keep the XML spelling
    // for the lookup to match.
    NFe->exporta.UFembarq = Texto(ANode, "UFEmbarq");
    NFe->exporta.xLocEmbarq = Texto(ANode, "xLocEmbarq");
    NFe->exporta.UFSaidaPais = Texto(ANode, "UFSaidaPais");
    NFe->exporta.xLocExporta = Texto(ANode, "xLocExporta");
    NFe->exporta.xLocDespacho = Texto(ANode, "xLocDespacho");
}

void TNFeXmlReader::LerCompra(const No* ANode) {
    if (!ANode) return;
    NFe->compra.xNEmp = Texto(ANode, "xNEmp");
    NFe->compra.xPed = Texto(ANode, "xPed");
    NFe->compra.xCont = Texto(ANode, "xCont");
}

// Reads the sugar cane supply group: the season's totals, the daily deliveries and the deductions.
// The totals are stored as given and are not compared with the sum of the lists.
void TNFeXmlReader::LerCana(const No* ANode) {
    if (!ANode) return;
    Tcana& c = NFe->cana;
    c.safra = Texto(ANode, "safra");
    c.ref = Texto(ANode, "ref");
    c.qTotMes = Real(ANode, "qTotMes");
    c.qTotAnt = Real(ANode, "qTotAnt");
    c.qTotGer = Real(ANode, "qTotGer");
    c.vFor = Decimal(ANode, "vFor");
    c.vTotDed = Decimal(ANode, "vTotDed");
    c.vLiqFor = Decimal(ANode, "vLiqFor");
    c.fordia.Clear();
    for (const No* n : Filhos(ANode, "forDia")) {
        // The day is required: without it the entry would claim day 0.
        if (!TemAtributo(n, "dia")) throw dfe::EFdkException("Não encontrei o atributo: dia");
        TForDiaCollectionItem& d = c.fordia.New();
        d.dia = InteiroDeTexto(Atributo(n, "dia"), "dia");
        d.qtde = Decimal(n, "qtde");
    }
    c.deduc.Clear();
    for (const No* n : Filhos(ANode, "deduc")) {
        TDeducCollectionItem& d = c.deduc.New();
        d.xDed = Texto(n, "xDed");
        d.vDed = Decimal(n, "vDed");
    }
}

void TNFeXmlReader::LerInfRespTec(const No* ANode) {
    if (!ANode) return;
    TinfRespTec& r = NFe->infRespTec;
    r.CNPJ = Texto(ANode, "CNPJ");
    r.xContato = Texto(ANode, "xContato");
    r.email = Texto(ANode, "email");
    r.fone = Texto(ANode, "fone");
    r.idCSRT = Inteiro(ANode, "idCSRT");
    r.hashCSRT = Texto(ANode, "hashCSRT");
}

}  // namespace nfe
