/*
 * Loads the XML text held in Arquivo, finds infNFe under a bare or wrapped root and copies its
 * groups into the TNFe supplied by the caller. LerXml checks the target, the text and the two
 * required attributes first, then stores the layout version, empties the lists and lets LerInfNFe
 * walk the groups. The stored version is shared state: LerIde, LerDest and LerDetProd consult it
 * to choose which tags to read, so it must be set before they run. Repeated elements append to
 * lists, which is why the emptying has to come before the walk.
 */
#include "nfe/issuing/reader/nfe_xml_reader.h"

#include <string>

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fdk_exception.h"
#include "dfe/fdk_xml_base.h"
#include "nfe/issuing/reader/campos_leitura.h"
#include "nfe/model/conversao_nfe.h"
#include "platform/util/formatos.h"

namespace nfe {

using namespace leitura;

namespace {

constexpr int kCodigoBrasil = 1058;

// The version attribute as a number; "," is accepted as decimal point.
double VersaoDeTexto(std::string texto) {
    // "2,00" becomes "2.00" and then 2.0, the number that the layout comparisons of Versao() need.
    for (char& c : texto)
        if (c == ',') c = '.';
    // Explicit settings keep the result independent of the machine's regional format, where a
    // point might separate thousands and "4.00" might not read as 4.
    platform::FormatSettings fs;
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator = '\0';
    return platform::StrToFloat(texto, fs);
}

// The environment decides whether a document has legal value: a missing or
// unknown code is refused instead of being taken as production.
dfe::TFdkTipoAmbiente TipoAmbiente(const No* pai) {
    // Serves both ide and infProt, so a protocol without tpAmb stops the read just as a document
    // without it does.
    const No* no = Filho(pai, "tpAmb");
    if (!no) throw dfe::EFdkException("Não encontrei a tag: tpAmb");
    return dfe::StrToTipoAmbiente(Texto(no));
}

// The fields of an address: cMun is a number, the rest text.
void LerEndereco(TEndereco& e, const No* no) {
    e.xLgr = Texto(no, "xLgr");
    e.nro = Texto(no, "nro");
    e.xCpl = Texto(no, "xCpl");
    e.xBairro = Texto(no, "xBairro");
    e.cMun = Inteiro(no, "cMun");
    e.xMun = Texto(no, "xMun");
    e.UF = Texto(no, "UF");
    // Held as a number, so leading zeros are lost: "01310100" is stored as 1310100, and code that
    // prints it must pad to eight digits.
    e.CEP = Inteiro(no, "CEP");
    e.cPais = Inteiro(no, "cPais");
    e.xPais = Texto(no, "xPais");
    e.fone = Texto(no, "fone");
}

// An issuer or recipient address: an unnamed country is Brazil.
void LerEnderecoNacional(TEndereco& e, const No* no) {
    // Without an address group no default is applied either; the country is filled in only for an
    // address that exists.
    if (!no) return;
    LerEndereco(e, no);
    // Code and name are completed separately: an address with cPais 1058 and no xPais keeps its
    // code and gains the name.
    if (e.cPais == 0) e.cPais = kCodigoBrasil;
    if (e.xPais.empty()) e.xPais = "BRASIL";
}

// Reads a pickup or delivery place. Its address fields are direct children of the group, not of a
// nested address element, so the same node serves LerEndereco and the identification fields.
// LerEndereco is called directly, without the Brazil default: a country left out stays 0 with an
// empty name.
void LerLocal(TLocal& l, const No* no) {
    if (!no) return;
    l.CNPJCPF = CNPJCPF(no);
    l.xNome = Texto(no, "xNome");
    LerEndereco(l, no);
    l.Email = Texto(no, "email");
    l.IE = Texto(no, "IE");
}

}  // namespace

// Clearing Det also discards the lists held inside the items, such as NVE, CredPresumido and
// origComb, which the item methods append to without clearing. Single fields are not reset here;
// they are overwritten when their group is read.
void TNFeXmlReader::EsvaziarListas() {
    NFe->Ide.NFref.Clear();
    NFe->Ide.gPagAntecipado.Clear();
    NFe->autXML.Clear();
    NFe->Det.Clear();
    NFe->agropecuario.defensivo.Clear();
}

bool TNFeXmlReader::LerXml() {
    if (!NFe)
        throw dfe::EFdkException("Destino não informado, informe a classe [TNFe] de destino.");
    // Arquivo carries the XML text itself, not a file path.
    if (Arquivo.empty()) throw dfe::EFdkException("Arquivo xml da Nfe não carregado.");

    Document->Clear();
    Document->LoadFromXml(Arquivo);
    const No* raiz = Document->Root();
    const No* documento = raiz;
    const No* protNFe = nullptr;
    const std::string nomeRaiz = raiz ? raiz->LocalName() : std::string();
    // In a wrapper the protocol and the document are siblings, so both are looked up under the
    // root. With another root, the root itself is taken as the document and protNFe stays null;
    // its name is not tested, and the presence of infNFe decides.
    if (nomeRaiz == "nfeProc" || nomeRaiz == "procNFe") {
        protNFe = Filho(raiz, "protNFe");
        documento = Filho(raiz, "NFe");
    }
    // A wrapper without a document is not a document read.
    const No* infNFe = Filho(documento, "infNFe");
    if (!infNFe) throw dfe::EFdkException("Arquivo xml incorreto.");
    // These checks come before the first write to the model, so a document refused here leaves the
    // caller's TNFe as it was.
    if (!TemAtributo(infNFe, "Id")) throw dfe::EFdkException("Não encontrei o atributo: Id");
    if (!TemAtributo(infNFe, "versao"))
        throw dfe::EFdkException("Não encontrei o atributo: versao");

    // Null for a document without a wrapper; LerProtNFe then finds no infProt and leaves procNFe
    // alone. A tpAmb failure in the protocol is raised before the lists are emptied.
    LerProtNFe(protNFe);
    NFe->infNFe.ID = Atributo(infNFe, "Id");
    // Has to precede LerInfNFe: Versao() returns this field, and with a value left from an earlier
    // read a 2.00 document could be searched for dhEmi instead of dEmi.
    NFe->infNFe.Versao = VersaoDeTexto(Atributo(infNFe, "versao"));
    EsvaziarListas();
    LerInfNFe(infNFe);
    // The supplement and the signature are children of the NFe element beside infNFe, not inside
    // it, hence the lookup from documento.
    LerInfNFeSupl(Filho(documento, "infNFeSupl"));
    dfe::LerSignature(Filho(documento, "Signature"), NFe->signature);
    return true;
}

void TNFeXmlReader::LerProtNFe(const No* ANode) {
    const No* inf = Filho(ANode, "infProt");
    if (!inf) return;
    TProcNFe& p = NFe->procNFe;
    // Converted before the assignment, so a missing or unknown environment raises with procNFe
    // still unchanged.
    p.tpAmb = TipoAmbiente(inf);
    p.verAplic = Texto(inf, "verAplic");
    p.chNFe = Texto(inf, "chNFe");
    p.dhRecbto = Data(inf, "dhRecbto");
    p.nProt = Texto(inf, "nProt");
    p.digVal = Texto(inf, "digVal");
    p.cStat = Inteiro(inf, "cStat");
    p.xMotivo = Texto(inf, "xMotivo");
    p.cMsg = Inteiro(inf, "cMsg");
    p.xMsg = Texto(inf, "xMsg");
}

void TNFeXmlReader::LerInfNFe(const No* ANode) {
    LerIde(Filho(ANode, "ide"));
    LerEmit(Filho(ANode, "emit"));
    LerAvulsa(Filho(ANode, "avulsa"));
    LerDest(Filho(ANode, "dest"));
    LerRetirada(Filho(ANode, "retirada"));
    LerEntrega(Filho(ANode, "entrega"));
    // One entry per element, in document order; an autXML without a readable number still adds an
    // entry.
    for (const No* aut : Filhos(ANode, "autXML")) NFe->autXML.New().CNPJCPF = CNPJCPF(aut);
    // Document order matters here, since LerDet numbers the items by their position in the list.
    for (const No* det : Filhos(ANode, "det")) LerDet(det);
    LerTotal(Filho(ANode, "total"));
    LerTransp(Filho(ANode, "transp"));
    // Takes infNFe itself, unlike its neighbours, which are handed the node of their own group.
    LerCobr(ANode);
    LerInfIntermed(Filho(ANode, "infIntermed"));
    LerInfAdic(Filho(ANode, "infAdic"));
    LerExporta(Filho(ANode, "exporta"));
    LerCompra(Filho(ANode, "compra"));
    LerCana(Filho(ANode, "cana"));
    LerInfRespTec(Filho(ANode, "infRespTec"));
    LerAgropecuario(Filho(ANode, "agropecuario"));
}

void TNFeXmlReader::LerIde(const No* ANode) {
    if (!ANode) return;
    TIde& ide = NFe->Ide;
    ide.cUF = Inteiro(ANode, "cUF");
    ide.cNF = Inteiro(ANode, "cNF");
    // -2 marks a numeric code that really is zero (the key keeps its zeros).
    if (ide.cNF == 0) ide.cNF = -2;
    ide.natOp = Texto(ANode, "natOp");
    // The conversion gets the bare text, so it must accept an empty one: layout 4.00 has no indPag
    // in ide, the indicator having moved to the payment group.
    ide.indPag = StrToIndpagEX(Texto(ANode, "indPag"));
    ide.modelo = Inteiro(ANode, "mod");
    ide.serie = Inteiro(ANode, "serie");
    ide.nNF = Inteiro(ANode, "nNF");
    // Layout 2.00 splits the exit into a date and a time; from 3.00 on one date-time tag holds
    // both, so hSaiEnt is not assigned and the time is part of dSaiEnt. Data keeps the clock time
    // and drops the offset: 10:00 at -03:00 is stored as 10:00.
    if (Versao() < 3) {
        ide.dEmi = Data(ANode, "dEmi");
        ide.dSaiEnt = Data(ANode, "dSaiEnt");
        ide.hSaiEnt = Hora(ANode, "hSaiEnt");
    } else {
        ide.dEmi = Data(ANode, "dhEmi");
        ide.dSaiEnt = Data(ANode, "dhSaiEnt");
    }
    ide.dPrevEntrega = Data(ANode, "dPrevEntrega");
    ide.tpNF = Codigo(dfe::StrToTpNF, ANode, "tpNF");
    // Tags introduced by a later layout are skipped for older ones, so their fields keep the value
    // they had instead of passing an empty code to the conversion.
    if (Versao() >= 3) ide.idDest = Codigo(StrToDestinoOperacao, ANode, "idDest");
    ide.cMunFG = Inteiro(ANode, "cMunFG");
    ide.cMunFGIBS = Inteiro(ANode, "cMunFGIBS");
    ide.tpImp = Codigo(dfe::StrToTpImp, ANode, "tpImp");
    ide.tpEmis = Codigo(dfe::StrToTpEmis, ANode, "tpEmis");
    ide.cDV = Inteiro(ANode, "cDV");
    ide.tpAmb = TipoAmbiente(ANode);
    ide.finNFe = Codigo(StrToFinNFe, ANode, "finNFe");
    if (Versao() >= 4) {
        ide.tpNFDebito = StrTotpNFDebito(Texto(ANode, "tpNFDebito"));
        ide.tpNFCredito = StrTotpNFCredito(Texto(ANode, "tpNFCredito"));
    }
    if (Versao() >= 3) {
        ide.indFinal = Codigo(StrToConsumidorFinal, ANode, "indFinal");
        ide.indPres = Codigo(StrToPresencaComprador, ANode, "indPres");
    }
    if (Versao() >= 4) ide.indIntermed = Codigo(StrToIndIntermed, ANode, "indIntermed");
    ide.procEmi = Codigo(dfe::StrToprocEmi, ANode, "procEmi");
    ide.verProc = Texto(ANode, "verProc");
    ide.dhCont = Data(ANode, "dhCont");
    ide.xJust = Texto(ANode, "xJust");
    // NFref may repeat, and each occurrence becomes its own entry; the two groups after it occur
    // at most once and are looked up singly.
    for (const No* ref : Filhos(ANode, "NFref")) LerIdeNFref(ref);
    Ler_gCompraGov(Filho(ANode, "gCompraGov"));
    Ler_gPagAntecipado(Filho(ANode, "gPagAntecipado"));
}

void TNFeXmlReader::LerIdeNFref(const No* ANode) {
    if (!ANode) return;
    // The entry is added before its kind is known. The forms of reference are then tried in turn,
    // and those absent leave their subgroup at its initial state.
    TNFrefCollectionItem& r = NFe->Ide.NFref.New();
    r.refNFe = Texto(ANode, "refNFe");
    r.refNFeSig = Texto(ANode, "refNFeSig");
    if (const No* nf = Filho(ANode, "refNF")) {
        r.RefNF.cUF = Inteiro(nf, "cUF");
        r.RefNF.AAMM = Texto(nf, "AAMM");
        r.RefNF.CNPJ = Texto(nf, "CNPJ");
        r.RefNF.modelo = Inteiro(nf, "mod");
        r.RefNF.serie = Inteiro(nf, "serie");
        r.RefNF.nNF = Inteiro(nf, "nNF");
    }
    if (const No* nfp = Filho(ANode, "refNFP")) {
        r.RefNFP.cUF = Inteiro(nfp, "cUF");
        r.RefNFP.AAMM = Texto(nfp, "AAMM");
        r.RefNFP.CNPJCPF = CNPJCPF(nfp);
        r.RefNFP.IE = Texto(nfp, "IE");
        // The model holds this code as text, but it passes through a number to drop leading zeros:
        // "04" is stored as "4".
        r.RefNFP.modelo = std::to_string(Inteiro(nfp, "mod"));
        r.RefNFP.serie = Inteiro(nfp, "serie");
        r.RefNFP.nNF = Inteiro(nfp, "nNF");
    }
    r.refCTe = Texto(ANode, "refCTe");
    if (const No* ecf = Filho(ANode, "refECF")) {
        r.RefECF.modelo = Codigo(StrToECFModRef, ecf, "mod");
        r.RefECF.nECF = Texto(ecf, "nECF");
        r.RefECF.nCOO = Texto(ecf, "nCOO");
    }
}

void TNFeXmlReader::Ler_gCompraGov(const No* ANode) {
    if (!ANode) return;
    TgCompraGov& g = NFe->Ide.gCompraGov;
    g.tpEnteGov = dfe::StrTotpEnteGov(Texto(ANode, "tpEnteGov"));
    g.pRedutor = Real(ANode, "pRedutor");
    g.tpOperGov = dfe::StrTotpOperGov(Texto(ANode, "tpOperGov"));
}

void TNFeXmlReader::Ler_gPagAntecipado(const No* ANode) {
    // No null test is needed before the loop: LerIde passes null when the group is absent, and
    // Filhos must then yield nothing.
    for (const No* ref : Filhos(ANode, "refNFe"))
        NFe->Ide.gPagAntecipado.New().refNFe = ref->Content();
}

void TNFeXmlReader::LerEmit(const No* ANode) {
    if (!ANode) return;
    TEmit& e = NFe->Emit;
    e.CNPJCPF = CNPJCPF(ANode);
    e.xNome = Texto(ANode, "xNome");
    e.xFant = Texto(ANode, "xFant");
    e.IE = Texto(ANode, "IE");
    e.IEST = Texto(ANode, "IEST");
    e.IM = Texto(ANode, "IM");
    e.CNAE = Texto(ANode, "CNAE");
    e.CRT = Codigo(StrToCRT, ANode, "CRT");
    LerEmitEnderEmit(Filho(ANode, "enderEmit"));
}

void TNFeXmlReader::LerEmitEnderEmit(const No* ANode) {
    LerEnderecoNacional(NFe->Emit.EnderEmit, ANode);
}

void TNFeXmlReader::LerAvulsa(const No* ANode) {
    if (!ANode) return;
    TAvulsa& a = NFe->Avulsa;
    a.CNPJ = Texto(ANode, "CNPJ");
    a.xOrgao = Texto(ANode, "xOrgao");
    a.matr = Texto(ANode, "matr");
    a.xAgente = Texto(ANode, "xAgente");
    a.fone = Texto(ANode, "fone");
    a.UF = Texto(ANode, "UF");
    a.nDAR = Texto(ANode, "nDAR");
    a.dEmi = Data(ANode, "dEmi");
    a.vDAR = Decimal(ANode, "vDAR");
    a.repEmi = Texto(ANode, "repEmi");
    a.dPag = Data(ANode, "dPag");
}

void TNFeXmlReader::LerDest(const No* ANode) {
    TDest& d = NFe->Dest;
    if (!ANode) {
        // A document without a recipient, common in NFC-e, is marked as sold to a non-contributor.
        // This is the one recipient field set in that case.
        d.indIEDest = TindIEDest::inNaoContribuinte;
        return;
    }
    d.CNPJCPF = CNPJCPF(ANode);
    if (Versao() >= 3) d.idEstrangeiro = Texto(ANode, "idEstrangeiro");
    d.xNome = Texto(ANode, "xNome");
    // A 2.00 document carries no indicator, so the field is left alone rather than converted from
    // an empty code.
    if (Versao() >= 3) d.indIEDest = Codigo(dfe::StrToindIEDest, ANode, "indIEDest");
    d.IE = Texto(ANode, "IE");
    d.ISUF = Texto(ANode, "ISUF");
    if (Versao() >= 3) d.IM = Texto(ANode, "IM");
    d.Email = Texto(ANode, "email");
    LerDestEnderDest(Filho(ANode, "enderDest"));
}

void TNFeXmlReader::LerDestEnderDest(const No* ANode) {
    LerEnderecoNacional(NFe->Dest.EnderDest, ANode);
}

void TNFeXmlReader::LerRetirada(const No* ANode) {
    LerLocal(NFe->Retirada, ANode);
}

void TNFeXmlReader::LerEntrega(const No* ANode) {
    LerLocal(NFe->Entrega, ANode);
}

void TNFeXmlReader::LerAgropecuario(const No* ANode) {
    if (!ANode) return;
    Tagropecuario& a = NFe->agropecuario;
    for (const No* d : Filhos(ANode, "defensivo")) {
        TdefensivoCollectionItem& item = a.defensivo.New();
        item.nReceituario = Texto(d, "nReceituario");
        item.CPFRespTec = Texto(d, "CPFRespTec");
    }
    if (const No* g = Filho(ANode, "guiaTransito")) {
        a.guiaTransito.UFGuia = Texto(g, "UFGuia");
        a.guiaTransito.tpGuia = StrToTtpGuia(Texto(g, "tpGuia"));
        a.guiaTransito.serieGuia = Texto(g, "serieGuia");
        // Normalised through a number: "000123" is stored as "123".
        a.guiaTransito.nGuia = std::to_string(Inteiro(g, "nGuia"));
    }
}

void TNFeXmlReader::LerInfNFeSupl(const No* ANode) {
    if (!ANode) return;
    // A QR text written as escaped CDATA comes back bare.
    std::string qr = Texto(ANode, "qrCode");
    // A genuine CDATA section is already resolved by the parser; what is removed here are marks
    // that were escaped and so survive as plain characters. The opening mark has nine characters
    // and the closing one three. Each is searched for separately, and only its first occurrence is
    // erased.
    if (auto p = qr.find("<![CDATA["); p != std::string::npos) qr.erase(p, 9);
    if (auto p = qr.find("]]>"); p != std::string::npos) qr.erase(p, 3);
    NFe->infNFeSupl.qrCode = qr;
    NFe->infNFeSupl.urlChave = Texto(ANode, "urlChave");
}

}  // namespace nfe
