/*
 * Fills a cancellation document from XML through a Fonte, which may read over a parse tree or by
 * the raw text. LerXml takes the source AbrirFonte gives and, if that source reports a divergence,
 * drops what was read and starts again through LerXmlDoTexto. Both end in Ler, which goes through
 * the groups one after another.
 */
#include "sat/model/cfe_canc_r.h"

#include "dfe/campo_util.h"
#include "sat/model/leitura.h"

namespace sat::fisCFeCancR {

using namespace fisCFeCanc;
using namespace leitura;

bool TCFeCancR::LerXml() {
    std::unique_ptr<Fonte> fonte = AbrirFonte(Leitor);
    TextoBemFormado = fonte->BemFormado();
    try {
        Ler(*fonte);
    } catch (...) {
        // An exception from a diverged source is dropped, since the second reading decides the
        // outcome; from any other source it goes on to the caller.
        if (!fonte->Divergiu()) throw;
    }
    if (!fonte->Divergiu()) return true;
    // Released before a second source is opened over the same Leitor.
    fonte.reset();
    return LerXmlDoTexto();  // which clears the document first
}

bool TCFeCancR::LerXmlDoTexto() {
    std::unique_ptr<Fonte> fonte = AbrirFonteTexto(Leitor);
    TextoBemFormado = fonte->BemFormado();
    return Ler(*fonte);
}

bool TCFeCancR::Ler(Fonte& l) {
    CFeCanc.Clear();

    if (l.Grupo(1, "infCFe")) {
        TInfCFe& inf = CFeCanc.infCFe;
        // Upper-casing first lets one replacement drop the prefix in any letter case: "CFe3521"
        // and "cfe3521" both give "3521".
        inf.ID = dfe::campo::Substituir(dfe::campo::MaiusculasAscii(l.Atributo("Id")), "CFE", "");
        inf.versao = Decimal(l.Atributo("versao"));
        inf.chCanc = l.Atributo("chCanc");
        // The first date and time of infCFe: those of the cancelled sale,
        // which precede ide.
        inf.dEmi(Data(l, "dEmi"));
        inf.hEmi(Hora(l, "hEmi"));
    }

    if (l.Grupo(1, "ide")) LerIde(l, CFeCanc.ide);

    if (l.Grupo(1, "emit")) {
        TEmit& e = CFeCanc.Emit;
        e.CNPJ = CNPJCPF(l);
        e.xNome = Texto(l, "xNome");
        e.xFant = Texto(l, "xFant");
        e.IE = Texto(l, "IE");
        e.IM = Texto(l, "IM");
        if (l.Grupo(2, "enderEmit")) LerEnderEmit(l, e.EnderEmit);
    }

    if (l.Grupo(1, "dest")) CFeCanc.Dest.CNPJCPF = CNPJCPF(l);
    if (l.Grupo(1, "total")) CFeCanc.Total.vCFe = Valor(l, "vCFe");
    if (l.Grupo(1, "infAdic")) {
        TobsFiscoCollectionItem obs;
        // Stops at the first index LerObsFisco does not find; obs is reused between rounds and
        // assigned to a new item.
        for (int i = 1; LerObsFisco(l, 2, i, obs); ++i) CFeCanc.InfAdic.obsFisco.New() = obs;
    }
    LerAssinatura(l, CFeCanc.signature);
    return true;
}

}  // namespace sat::fisCFeCancR
