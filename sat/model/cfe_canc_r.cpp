#include "sat/model/cfe_canc_r.h"

#include "dfe/campo_util.h"
#include "sat/model/leitura.h"

namespace sat::fisCFeCancR {

using namespace fisCFeCanc;
using namespace leitura;

bool TCFeCancR::LerXml() {
    dfe::TLeitor& l = Leitor;
    CFeCanc.Clear();

    if (!l.rExtrai(1, "infCFe").empty()) {
        TInfCFe& inf = CFeCanc.infCFe;
        inf.ID = dfe::campo::Substituir(dfe::campo::MaiusculasAscii(l.rAtributo("Id")), "CFE", "");
        inf.versao = Decimal(l.rAtributo("versao"));
        inf.chCanc = l.rAtributo("chCanc");
        // The first date and time of infCFe: those of the cancelled sale,
        // which precede ide.
        inf.dEmi(Data(l, "dEmi"));
        inf.hEmi(Hora(l, "hEmi"));
    }

    if (!l.rExtrai(1, "ide").empty()) {
        Tide& ide = CFeCanc.ide;
        ide.cUF = Inteiro(l, "cUF");
        ide.cNF = Inteiro(l, "cNF");
        ide.modelo = Inteiro(l, "mod");
        ide.nserieSAT = Inteiro(l, "nserieSAT");
        ide.nCFe = Inteiro(l, "nCFe");
        ide.dEmi(Data(l, "dEmi"));
        ide.hEmi(Hora(l, "hEmi"));
        ide.cDV = Inteiro(l, "cDV");
        ide.CNPJ = Digitos(l, "CNPJ");
        ide.signAC = Texto(l, "signAC");
        ide.assinaturaQRCODE = Texto(l, "assinaturaQRCODE");
        ide.numeroCaixa = Inteiro(l, "numeroCaixa");
    }

    if (!l.rExtrai(1, "emit").empty()) {
        TEmit& e = CFeCanc.Emit;
        e.CNPJ = l.rCampoCNPJCPF();
        e.xNome = Texto(l, "xNome");
        e.xFant = Texto(l, "xFant");
        e.IE = Texto(l, "IE");
        e.IM = Texto(l, "IM");
        if (!l.rExtrai(2, "enderEmit").empty()) {
            TenderEmit& end = e.EnderEmit;
            end.xLgr = Texto(l, "xLgr");
            end.nro = Texto(l, "nro");
            end.xCpl = Texto(l, "xCpl");
            end.xBairro = Texto(l, "xBairro");
            end.xMun = Texto(l, "xMun");
            end.CEP = Inteiro(l, "CEP");
        }
    }

    if (!l.rExtrai(1, "dest").empty()) CFeCanc.Dest.CNPJCPF = l.rCampoCNPJCPF();
    if (!l.rExtrai(1, "total").empty()) CFeCanc.Total.vCFe = Valor(l, "vCFe");
    if (!l.rExtrai(1, "infAdic").empty()) {
        for (int i = 1; !l.rExtrai(2, "obsFisco", "", i).empty(); ++i) {
            TobsFiscoCollectionItem& obs = CFeCanc.InfAdic.obsFisco.New();
            obs.xCampo = l.rAtributo("xCampo");
            obs.xTexto = Texto(l, "xTexto");
        }
    }

    l.Grupo = l.Arquivo;
    CFeCanc.signature.URI = l.rAtributo("Reference URI");
    CFeCanc.signature.DigestValue = Texto(l, "DigestValue");
    CFeCanc.signature.SignatureValue = Texto(l, "SignatureValue");
    CFeCanc.signature.X509Certificate = Texto(l, "X509Certificate");
    return true;
}

}  // namespace sat::fisCFeCancR
