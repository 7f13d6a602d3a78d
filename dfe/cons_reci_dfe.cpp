/*
 * Writes the receipt query through Gerador and reads the answer through Leitor, with tagGrupoMsg
 * completing the element names so that one implementation serves several document types. Writing
 * reports problems as alerts and still produces text, whereas reading turns exceptions into false.
 * Leitor keeps a current group that each extraction sets and each rCampo call reads from, so the
 * order of those calls matters.
 */
#include "dfe/cons_reci_dfe.h"

#include "dfe/conversao_dfe_antigo.h"
#include "platform/util/digitos.h"

namespace dfe {

bool TConsReciDFe::GerarXML() {
    // Text and alerts both restart, so a repeated call does not append and the result reflects
    // this run alone.
    Gerador.ArquivoFormatoXML.clear();
    Gerador.ListaDeAlertas.clear();
    // With tagGrupoMsg "NFe" the element becomes consReciNFe.
    Gerador.wGrupo("consReci" + tagGrupoMsg + " " + NameSpace + " versao=\"" + Versao + "\"");
    Gerador.wCampo(TFdkTipoCampo::tcStr, "BP03", "tpAmb", 1, 1, 1, TpAmbToStr(tpAmb),
                   "Identificação do Ambiente");
    Gerador.wCampo(TFdkTipoCampo::tcEsp, "BP04", "nRec", 15, 15, 1, nRec, "Numero do recibo");
    // Catches a receipt of the right length with a non-digit, such as 12345678901234X. It is
    // skipped when an alert already exists, so it never adds a second one.
    if (nRec.size() == 15 && !platform::EhNumerico(nRec) && Gerador.ListaDeAlertas.empty())
        Gerador.wAlerta("BP04", "nRec", "Numero do recibo", "Conteúdo inválido");
    Gerador.wGrupo("/consReci" + tagGrupoMsg);
    return Gerador.ListaDeAlertas.empty();
}

std::string TConsReciDFe::ObterNomeArquivo() const {
    // Punctuation is dropped from the name: "351-234" gives 351234-ped-rec.xml.
    return platform::SomenteNumeros(nRec) + "-ped-rec.xml";
}

bool TRetConsReciDFe::LerXML() {
    try {
        // The search must begin from the whole response, not from a group left by an earlier read.
        Leitor.Grupo = Leitor.Arquivo;
        if (Leitor.rExtrai(1, "retConsReci" + tagGrupoMsg).empty()) return false;
        bool ok = true;
        versao = Leitor.rAtributo("versao", "retConsReci" + tagGrupoMsg);
        tpAmb = StrToTpAmb(ok, Leitor.rCampo(TFdkTipoCampo::tcStr, "tpAmb").AsString());
        verAplic = Leitor.rCampo(TFdkTipoCampo::tcStr, "verAplic").AsString();
        nRec = Leitor.rCampo(TFdkTipoCampo::tcStr, "nRec").AsString();
        cStat = Leitor.rCampo(TFdkTipoCampo::tcInt, "cStat").AsInteger();
        xMotivo = Leitor.rCampo(TFdkTipoCampo::tcStr, "xMotivo").AsString();
        cUF = Leitor.rCampo(TFdkTipoCampo::tcInt, "cUF").AsInteger();
        cMsg = Leitor.rCampo(TFdkTipoCampo::tcInt, "cMsg").AsInteger();
        xMsg = Leitor.rCampo(TFdkTipoCampo::tcStr, "xMsg").AsString();
        // Protocols only of a processed batch.
        if (cStat == 104) {
            // The index passed to rExtrai starts at 1, and the first empty result ends the list.
            for (int i = 1;; ++i) {
                // Reading infProt narrowed the group to one protocol; without this reset the next
                // one would be searched for inside it.
                Leitor.Grupo = Leitor.Arquivo;
                const std::string prot = Leitor.rExtrai(1, "prot" + tagGrupoMsg, "", i);
                if (prot.empty()) break;
                TProtDFeCollectionItem& item = ProtDFe.New();
                item.XMLprotDFe = prot;
                // The item was already added with its raw XML, so a protocol lacking infProt stays
                // in the list with default fields.
                if (Leitor.rExtrai(2, "infProt").empty()) continue;
                item.Id = Leitor.rAtributo("Id", "infProt");
                item.tpAmb =
                    StrToTpAmb(ok, Leitor.rCampo(TFdkTipoCampo::tcStr, "tpAmb").AsString());
                item.verAplic = Leitor.rCampo(TFdkTipoCampo::tcStr, "verAplic").AsString();
                // The key's tag also follows the document type, for example chNFe.
                item.chDFe = Leitor.rCampo(TFdkTipoCampo::tcStr, "ch" + tagGrupoMsg).AsString();
                item.dhRecbto = Leitor.rCampo(TFdkTipoCampo::tcDatHor, "dhRecbto").AsDateTime();
                item.nProt = Leitor.rCampo(TFdkTipoCampo::tcStr, "nProt").AsString();
                item.digVal = Leitor.rCampo(TFdkTipoCampo::tcStr, "digVal").AsString();
                item.cStat = Leitor.rCampo(TFdkTipoCampo::tcInt, "cStat").AsInteger();
                item.xMotivo = Leitor.rCampo(TFdkTipoCampo::tcStr, "xMotivo").AsString();
                item.cMsg = Leitor.rCampo(TFdkTipoCampo::tcInt, "cMsg").AsInteger();
                item.xMsg = Leitor.rCampo(TFdkTipoCampo::tcStr, "xMsg").AsString();
            }
        }
        // True means the answer was read; a rejected batch also gets here, so check cStat.
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace dfe
