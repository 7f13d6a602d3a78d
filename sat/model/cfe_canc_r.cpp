#include "sat/model/cfe_canc_r.h"

#include "dfe/campo_util.h"
#include "sat/model/leitura.h"

namespace sat::fisCFeCancR {

using namespace fisCFeCanc;
using namespace leitura;

bool TCFeCancR::LerXml() {
    dfe::TLeitor& l = Leitor;
    RecusarMarcacaoQuebrada(l.Arquivo);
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

    if (!l.rExtrai(1, "ide").empty()) LerIde(l, CFeCanc.ide);

    if (!l.rExtrai(1, "emit").empty()) {
        TEmit& e = CFeCanc.Emit;
        e.CNPJ = l.rCampoCNPJCPF();
        e.xNome = Texto(l, "xNome");
        e.xFant = Texto(l, "xFant");
        e.IE = Texto(l, "IE");
        e.IM = Texto(l, "IM");
        if (!l.rExtrai(2, "enderEmit").empty()) LerEnderEmit(l, e.EnderEmit);
    }

    if (!l.rExtrai(1, "dest").empty()) CFeCanc.Dest.CNPJCPF = l.rCampoCNPJCPF();
    if (!l.rExtrai(1, "total").empty()) CFeCanc.Total.vCFe = Valor(l, "vCFe");
    if (!l.rExtrai(1, "infAdic").empty()) {
        TobsFiscoCollectionItem obs;
        for (int i = 1; LerObsFisco(l, 2, i, obs); ++i) CFeCanc.InfAdic.obsFisco.New() = obs;
    }
    LerAssinatura(l, CFeCanc.signature);
    return true;
}

}  // namespace sat::fisCFeCancR
