// The items: product data, its optional groups, observations and references.
#include <string>

#include "nfe/issuing/reader/campos_leitura.h"
#include "nfe/issuing/reader/nfe_xml_reader.h"
#include "nfe/model/conversao_nfe.h"

namespace nfe {

using namespace leitura;

// Adds the item to the list first and fills it afterwards through the reference that New returned,
// which is handed on to the methods for product, taxes and observations. If one of them raises,
// the partly filled item stays in the list.
void TNFeXmlReader::LerDet(const No* ANode) {
    if (!ANode) return;
    TDetCollectionItem& item = NFe->Det.New();
    // The position counts, not the nItem attribute.
    item.Prod.nItem = NFe->Det.Count();
    item.infAdProd = Texto(ANode, "infAdProd");
    LerDetProd(item, Filho(ANode, "prod"));
    LerDetImposto(item, Filho(ANode, "imposto"));
    if (const No* devol = Filho(ANode, "impostoDevol")) {
        item.pDevol = Decimal(devol, "pDevol");
        // The IPI looked up here is the child of impostoDevol, distinct from the one under
        // imposto. The percentage sits one level above the returned value.
        if (const No* ipi = Filho(devol, "IPI")) item.vIPIDevol = Decimal(ipi, "vIPIDevol");
    }
    LerDetObsItem(item, Filho(ANode, "obsItem"));
    item.vItem = Decimal(ANode, "vItem");
    Ler_Det_DFeReferenciado(item, Filho(ANode, "DFeReferenciado"));
}

// Fills the product fields, then the optional groups. Repeatable groups are looped over, with one
// call per element; single groups are passed as the result of Filho, and their methods return at
// once on null.
void TNFeXmlReader::LerDetProd(TDetCollectionItem& Item, const No* ANode) {
    if (!ANode) return;
    TProd& p = Item.Prod;
    p.cProd = Texto(ANode, "cProd");
    p.cEAN = Texto(ANode, "cEAN");
    p.cBarra = Texto(ANode, "cBarra");
    p.xProd = Texto(ANode, "xProd");
    p.NCM = Texto(ANode, "NCM");
    p.CEST = Texto(ANode, "CEST");
    // For older layouts these fields keep their initial values, and indEscala is not converted
    // from a tag those layouts lack.
    if (Versao() >= 4) {
        p.indEscala = Codigo(StrToIndEscala, ANode, "indEscala");
        p.CNPJFab = Texto(ANode, "CNPJFab");
        p.cBenef = Texto(ANode, "cBenef");
        for (const No* g : Filhos(ANode, "gCred")) {
            // Appended without a Clear, which relies on LerDet having just created the item.
            TCredPresumidoCollectionItem& c = p.CredPresumido.New();
            c.cCredPresumido = Texto(g, "cCredPresumido");
            c.pCredPresumido = Real(g, "pCredPresumido");
            c.vCredPresumido = Real(g, "vCredPresumido");
        }
    }
    // Outside the version test, so it is looked for in any layout; the conversion receives empty
    // text when the tag is absent.
    p.tpCredPresIBSZFM = StrToTpCredPresIBSZFM(Texto(ANode, "tpCredPresIBSZFM"));
    p.EXTIPI = Texto(ANode, "EXTIPI");
    p.CFOP = Texto(ANode, "CFOP");
    p.uCom = Texto(ANode, "uCom");
    p.qCom = Decimal(ANode, "qCom");
    // Unit prices go through Real while quantities and amounts go through Decimal: the layout
    // allows them up to ten decimals, against four for qCom.
    p.vUnCom = Real(ANode, "vUnCom");
    p.vProd = Decimal(ANode, "vProd");
    p.cEANTrib = Texto(ANode, "cEANTrib");
    p.cBarraTrib = Texto(ANode, "cBarraTrib");
    p.uTrib = Texto(ANode, "uTrib");
    p.qTrib = Decimal(ANode, "qTrib");
    p.vUnTrib = Real(ANode, "vUnTrib");
    p.vFrete = Decimal(ANode, "vFrete");
    p.vSeg = Decimal(ANode, "vSeg");
    p.vDesc = Decimal(ANode, "vDesc");
    p.vOutro = Decimal(ANode, "vOutro");
    p.IndTot = Codigo(StrToindTot, ANode, "indTot");
    p.xPed = Texto(ANode, "xPed");
    p.nItemPed = Texto(ANode, "nItemPed");
    p.nRECOPI = Texto(ANode, "nRECOPI");
    p.nFCI = Texto(ANode, "nFCI");
    p.indBemMovelUsado = Codigo(dfe::StrToTIndicadorEx, ANode, "indBemMovelUsado");
    // The element is itself the value, so its own text is read rather than that of a child.
    for (const No* nve : Filhos(ANode, "NVE")) p.NVE.New().NVE = Texto(nve);
    // This list and the four cleared below are emptied before their loops, so calling the method
    // again on the same item replaces their entries instead of doubling them.
    p.DI.Clear();
    for (const No* di : Filhos(ANode, "DI")) LerDetProdDI(Item, di);
    p.detExport.Clear();
    for (const No* e : Filhos(ANode, "detExport")) LerDetProdDetExport(Item, e);
    p.rastro.Clear();
    for (const No* r : Filhos(ANode, "rastro")) LerDetProdRastro(Item, r);
    // At most one vehicle group belongs to an item, so it is stored in a plain member and needs no
    // list or clearing.
    LerDetProdVeicProd(Item, Filho(ANode, "veicProd"));
    p.med.Clear();
    for (const No* m : Filhos(ANode, "med")) LerDetProdMed(Item, m);
    p.arma.Clear();
    for (const No* a : Filhos(ANode, "arma")) LerDetProdArma(Item, a);
    LerDetProdComb(Item, Filho(ANode, "comb"));
}

// Adds one import declaration to the item and nests its additions inside it. The declaration must
// be created first, because the adi entries are appended to its own list.
void TNFeXmlReader::LerDetProdDI(TDetCollectionItem& Item, const No* ANode) {
    if (!ANode) return;
    TDICollectionItem& di = Item.Prod.DI.New();
    di.nDi = Texto(ANode, "nDI");
    di.dDi = Data(ANode, "dDI");
    di.xLocDesemb = Texto(ANode, "xLocDesemb");
    di.UFDesemb = Texto(ANode, "UFDesemb");
    di.dDesemb = Data(ANode, "dDesemb");
    // Read as numbers: "01" is the code 1.
    bool ok = false;
    // The conversion table is keyed by codes without leading zeros, so the text is turned into a
    // number and back: "01" gives 1 and then "1". An absent tag gives "0", which is what the
    // conversion then receives.
    di.tpViaTransp = StrToTipoViaTransp(ok, std::to_string(Inteiro(ANode, "tpViaTransp")));
    di.vAFRMM = Decimal(ANode, "vAFRMM");
    di.tpIntermedio = StrToTipoIntermedio(ok, std::to_string(Inteiro(ANode, "tpIntermedio")));
    di.CNPJ = CNPJCPF(ANode);
    di.UFTerceiro = Texto(ANode, "UFTerceiro");
    di.cExportador = Texto(ANode, "cExportador");
    di.adi.Clear();
    for (const No* a : Filhos(ANode, "adi")) {
        TAdiCollectionItem& adi = di.adi.New();
        adi.nAdicao = Inteiro(a, "nAdicao");
        // The tag is spelled nSeqAdic while the field lacks the final c; the lookup must keep the
        // spelling of the layout.
        adi.nSeqAdi = Inteiro(a, "nSeqAdic");
        adi.cFabricante = Texto(a, "cFabricante");
        adi.vDescDI = Decimal(a, "vDescDI");
        adi.nDraw = Texto(a, "nDraw");
    }
}

void TNFeXmlReader::LerDetProdDetExport(TDetCollectionItem& Item, const No* ANode) {
    if (!ANode) return;
    TdetExportCollectionItem& e = Item.Prod.detExport.New();
    e.nDraw = Texto(ANode, "nDraw");
    // Present only for an indirect export. Without it the entry holds just the drawback number,
    // and the registration, key and quantity keep their initial values.
    if (const No* ind = Filho(ANode, "exportInd")) {
        e.nRE = Texto(ind, "nRE");
        e.chNFe = Texto(ind, "chNFe");
        e.qExport = Decimal(ind, "qExport");
    }
}

void TNFeXmlReader::LerDetProdRastro(TDetCollectionItem& Item, const No* ANode) {
    if (!ANode) return;
    TRastroCollectionItem& r = Item.Prod.rastro.New();
    r.nLote = Texto(ANode, "nLote");
    r.qLote = Decimal(ANode, "qLote");
    // An unreadable manufacturing or expiry date stops the whole read; the lot created above then
    // remains in the list with the fields set so far.
    r.dFab = Data(ANode, "dFab");
    r.dVal = Data(ANode, "dVal");
    r.cAgreg = Texto(ANode, "cAgreg");
}

void TNFeXmlReader::LerDetProdVeicProd(TDetCollectionItem& Item, const No* ANode) {
    if (!ANode) return;
    TveicProd& v = Item.Prod.veicProd;
    // The tag is tpOp although the field is tpOP; XML names are case-sensitive, so the two
    // spellings are not interchangeable.
    v.tpOP = Codigo(StrTotpOP, ANode, "tpOp");
    v.chassi = Texto(ANode, "chassi");
    v.cCor = Texto(ANode, "cCor");
    v.xCor = Texto(ANode, "xCor");
    // Power, displacement and weights stay text although they look numeric, so leading zeros and
    // the count of decimals survive unchanged.
    v.pot = Texto(ANode, "pot");
    v.Cilin = Texto(ANode, "cilin");
    v.pesoL = Texto(ANode, "pesoL");
    v.pesoB = Texto(ANode, "pesoB");
    v.nSerie = Texto(ANode, "nSerie");
    v.tpComb = Texto(ANode, "tpComb");
    v.nMotor = Texto(ANode, "nMotor");
    v.CMT = Texto(ANode, "CMT");
    v.dist = Texto(ANode, "dist");
    // The years and the type codes below are numbers: "06" in tpVeic is stored as 6, and code
    // needing two digits has to pad it.
    v.anoMod = Inteiro(ANode, "anoMod");
    v.anoFab = Inteiro(ANode, "anoFab");
    v.tpPint = Texto(ANode, "tpPint");
    v.tpVeic = Inteiro(ANode, "tpVeic");
    v.espVeic = Inteiro(ANode, "espVeic");
    v.VIN = Texto(ANode, "VIN");
    v.condVeic = Codigo(StrTocondVeic, ANode, "condVeic");
    v.cMod = Texto(ANode, "cMod");
    v.cCorDENATRAN = Texto(ANode, "cCorDENATRAN");
    v.lota = Inteiro(ANode, "lota");
    v.tpRest = Inteiro(ANode, "tpRest");
}

void TNFeXmlReader::LerDetProdMed(TDetCollectionItem& Item, const No* ANode) {
    if (!ANode) return;
    TMedCollectionItem& m = Item.Prod.med.New();
    m.cProdANVISA = Texto(ANode, "cProdANVISA");
    m.xMotivoIsencao = Texto(ANode, "xMotivoIsencao");
    // Layout 4.00 moved the lot data from med to rastro. Both places are read without a version
    // test, so an older document fills these fields and a newer one leaves them empty here.
    m.nLote = Texto(ANode, "nLote");
    m.qLote = Decimal(ANode, "qLote");
    m.dFab = Data(ANode, "dFab");
    m.dVal = Data(ANode, "dVal");
    m.vPMC = Decimal(ANode, "vPMC");
}

void TNFeXmlReader::LerDetProdArma(TDetCollectionItem& Item, const No* ANode) {
    if (!ANode) return;
    TArmaCollectionItem& a = Item.Prod.arma.New();
    // A code outside the table raises after the entry was added, so the list may end with an
    // unfinished weapon.
    a.tpArma = Codigo(StrTotpArma, ANode, "tpArma");
    a.nSerie = Texto(ANode, "nSerie");
    a.nCano = Texto(ANode, "nCano");
    a.descr = Texto(ANode, "descr");
}

// Fills the fuel data, which is a single member of the product. Its subgroups are optional and
// independent: one that is absent leaves its fields untouched and does not affect the others.
void TNFeXmlReader::LerDetProdComb(TDetCollectionItem& Item, const No* ANode) {
    if (!ANode) return;
    TComb& c = Item.Prod.comb;
    c.cProdANP = Inteiro(ANode, "cProdANP");
    c.pMixGN = Decimal(ANode, "qMixGN");
    c.descANP = Texto(ANode, "descANP");
    c.pGLP = Decimal(ANode, "pGLP");
    c.pGNn = Decimal(ANode, "pGNn");
    c.pGNi = Decimal(ANode, "pGNi");
    c.vPart = Decimal(ANode, "vPart");
    c.CODIF = Texto(ANode, "CODIF");
    c.qTemp = Decimal(ANode, "qTemp");
    c.UFcons = Texto(ANode, "UFCons");
    // Differs from the tag above only in the case of one letter, and goes to a different field:
    // this one fills the state inside ICMSCons, the other the state of the fuel group itself.
    c.ICMSCons.UFcons = Texto(ANode, "UFcons");
    if (const No* cide = Filho(ANode, "CIDE")) {
        c.CIDE.qBCProd = Decimal(cide, "qBCProd");
        c.CIDE.vAliqProd = Decimal(cide, "vAliqProd");
        c.CIDE.vCIDE = Decimal(cide, "vCIDE");
    }
    // Nozzle, pump and tank are whole numbers, while the two meter readings keep decimals. The
    // readings are stored as given; nothing checks that the final one is not below the initial
    // one.
    if (const No* enc = Filho(ANode, "encerrante")) {
        c.encerrante.nBico = Inteiro(enc, "nBico");
        c.encerrante.nBomba = Inteiro(enc, "nBomba");
        c.encerrante.nTanque = Inteiro(enc, "nTanque");
        c.encerrante.vEncIni = Decimal(enc, "vEncIni");
        c.encerrante.vEncFin = Decimal(enc, "vEncFin");
    }
    c.pBio = Decimal(ANode, "pBio");
    // A blend may name several origins, for example two states with 60 and 40 percent, and each
    // becomes an entry. The list is not cleared first, so the item must be new.
    for (const No* o : Filhos(ANode, "origComb")) {
        TorigCombCollectionItem& orig = c.origComb.New();
        orig.indImport = Codigo(StrToindImport, o, "indImport");
        orig.cUFOrig = Inteiro(o, "cUFOrig");
        orig.pOrig = Decimal(o, "pOrig");
    }
    if (const No* icms = Filho(ANode, "ICMSComb")) {
        c.ICMS.vBCICMS = Decimal(icms, "vBCICMS");
        c.ICMS.vICMS = Decimal(icms, "vICMS");
        c.ICMS.vBCICMSST = Decimal(icms, "vBCICMSST");
        c.ICMS.vICMSST = Decimal(icms, "vICMSST");
    }
    if (const No* inter = Filho(ANode, "ICMSInter")) {
        c.ICMSInter.vBCICMSSTDest = Decimal(inter, "vBCICMSSTDest");
        c.ICMSInter.vICMSSTDest = Decimal(inter, "vICMSSTDest");
    }
    if (const No* cons = Filho(ANode, "ICMSCons")) {
        c.ICMSCons.vBCICMSSTCons = Decimal(cons, "vBCICMSSTCons");
        c.ICMSCons.vICMSSTCons = Decimal(cons, "vICMSSTCons");
        // When the ICMSCons group exists, its state replaces the one taken earlier from the direct
        // child, even if the text here is empty. Moving this block above that assignment would
        // reverse which of them prevails.
        c.ICMSCons.UFcons = Texto(cons, "UFCons");
    }
}

void TNFeXmlReader::LerDetObsItem(TDetCollectionItem& Item, const No* ANode) {
    if (!ANode) return;
    // One routine serves both observations, which share the same shape: the field name is an
    // attribute, the text a child element. A missing attribute leaves xCampo as it was, whereas a
    // missing xTexto overwrites the text with an empty one.
    auto ler = [](TobsItem& obs, const No* no) {
        if (!no) return;
        if (TemAtributo(no, "xCampo")) obs.xCampo = Atributo(no, "xCampo");
        obs.xTexto = Texto(no, "xTexto");
    };
    ler(Item.obsCont, Filho(ANode, "obsCont"));
    ler(Item.obsFisco, Filho(ANode, "obsFisco"));
}

void TNFeXmlReader::Ler_Det_DFeReferenciado(TDetCollectionItem& Item, const No* ANode) {
    if (!ANode) return;
    Item.DFeReferenciado.chaveAcesso = Texto(ANode, "chaveAcesso");
    // Refers to an item of the other document, so it is taken from the XML, unlike Prod.nItem,
    // which LerDet derives from the position.
    Item.DFeReferenciado.nItem = Inteiro(ANode, "nItem");
}

}  // namespace nfe
