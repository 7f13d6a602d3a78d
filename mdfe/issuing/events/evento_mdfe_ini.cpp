// The MDF-e event list read from INI text.

#include "dfe/ini_memoria.h"
#include "mdfe/issuing/events/evento_mdfe.h"
#include "mdfe/model/conversao_mdfe.h"
#include "platform/util/digitos.h"
#include "platform/util/formatos.h"

namespace mdfe {

namespace {

// "EVENTO" and 1 with 3 digits: "EVENTO001".
std::string Secao(const std::string& nome, int n, int digitos) {
    // The width is part of the section name: the first document is "infDoc0001" with 4 digits, the
    // first payment "infPag001" with 3. An empty name gives the bare number, used below as a
    // suffix.
    return nome + platform::PreencherEsquerda(std::to_string(n), static_cast<std::size_t>(digitos));
}

// End test of the numbered lists. A missing section, a missing key and an empty value look the
// same, because the default is an empty text.
bool Fim(const dfe::IniMemoria& ini, const std::string& secao, const std::string& chave) {
    const std::string v = ini.ReadString(secao, chave, "");
    return v.empty() || v == "FIM";
}

// A missing or unreadable amount becomes 0 without any report.
double Valor(const dfe::IniMemoria& ini, const std::string& secao, const std::string& chave) {
    return platform::StrToFloatDef(ini.ReadString(secao, chave, ""), 0);
}

// A missing or unreadable date becomes 0 without any report.
TDateTime Data(const dfe::IniMemoria& ini, const std::string& secao, const std::string& chave) {
    return platform::StrToDateTimeDef(ini.ReadString(secao, chave, ""), 0);
}

// The payments of the [infPagNNN] sections, with their components,
// instalments and bank data.
void LerPagamentos(const dfe::IniMemoria& ini, TinfPagCollection& lista) {
    if (!ini.SectionExists("infPag001")) return;
    for (int p = 1;; ++p) {
        const std::string s = Secao("infPag", p, 3);
        // Valor of the INI object tells a missing key from an empty one. A payment section with an
        // empty CNPJCPF is therefore still read, and the loop ends when both keys are absent.
        const auto estrangeiro = ini.Valor(s, "idEstrangeiro");
        const auto cnpjcpf = ini.Valor(s, "CNPJCPF");
        if (!estrangeiro && !cnpjcpf) break;
        TinfPagCollectionItem& pag = lista.New();
        pag.xNome = ini.ReadString(s, "xNome", "");
        pag.idEstrangeiro = estrangeiro.value_or("");
        // Keeps one identification per payment, with the same preference for the foreign one that
        // GerarInfPag applies.
        if (pag.idEstrangeiro.empty()) pag.CNPJCPF = cnpjcpf.value_or("");
        pag.vContrato = Valor(ini, s, "vContrato");
        bool ok = false;
        pag.indPag = StrToTIndPag(ok, ini.ReadString(s, "indPag", "0"));
        pag.vAdiant = Valor(ini, s, "vAdiant");
        pag.indAntecipaAdiant = ini.ReadString(s, "indAntecipaAdiant", "0") == "1"
                                    ? TIndicador::tiSim
                                    : TIndicador::tiNao;
        pag.tpAntecip = StrTotpAntecip(ok, ini.ReadString(s, "tpAntecip", ""));
        // Ties the inner sections to their payment: "Comp001002" is the second component of
        // payment 1, and "infPrazo002001" the first instalment of payment 2.
        const std::string n = Secao("", p, 3);
        for (int c = 1;; ++c) {
            const std::string sc = Secao("Comp" + n, c, 3);
            // The presence of vComp marks a component. Numbering must have no gaps, since the
            // first section without it ends the list.
            if (!ini.Valor(sc, "vComp")) break;
            TCompCollectionItem& comp = pag.Comp.New();
            comp.tpComp = StrToTComp(ok, ini.ReadString(sc, "tpComp", "01"));
            comp.vComp = Valor(ini, sc, "vComp");
            comp.xComp = ini.ReadString(sc, "xComp", "");
        }
        // Instalment sections are skipped for other values of indPag, so indPag has to be read
        // before this point.
        if (pag.indPag == TIndPag::ipPrazo)
            for (int i = 1;; ++i) {
                const std::string sp = Secao("infPrazo" + n, i, 3);
                if (!ini.Valor(sp, "vParcela")) break;
                TInfPrazoCollectionItem& parcela = pag.infPrazo.New();
                parcela.nParcela = ini.ReadInteger(sp, "nParcela", 1);
                parcela.dVenc = Data(ini, sp, "dVenc");
                parcela.vParcela = Valor(ini, sp, "vParcela");
            }
        const std::string sb = "infBanc" + n;
        TinfBanc& banco = pag.infBanc;
        banco.PIX = ini.ReadString(sb, "PIX", "");
        // Same order as in the writer: a PIX hides CNPJIPEF, and either of them hides bank and
        // branch.
        if (banco.PIX.empty()) banco.CNPJIPEF = ini.ReadString(sb, "CNPJIPEF", "");
        if (banco.PIX.empty() && banco.CNPJIPEF.empty()) {
            banco.codBanco = ini.ReadString(sb, "codBanco", "");
            banco.codAgencia = ini.ReadString(sb, "codAgencia", "");
        }
    }
}

}  // namespace

// Reads the events in sequence and returns true even when none was found, so callers that need an
// event must check Evento.Count(). Versao and tpAmb are not taken from the text and have to be set
// by the caller.
bool TEventoMDFe::LerFromIni(const std::string& AIniString) {
    Evento.Clear();
    const dfe::IniMemoria ini = dfe::IniMemoria::DeTextoOuArquivo(AIniString);
    idLote = platform::StrToInt64Def(ini.ReadString("EVENTO", "idLote", "0"), 0);
    for (int n = 1;; ++n) {
        const std::string s = Secao("EVENTO", n, 3);
        // A gap ends the list: with EVENTO001 and EVENTO003 present but EVENTO002 missing, just
        // the first one is read.
        if (Fim(ini, s, "chMDFe")) break;
        TInfEvento& e = Evento.New().InfEvento;
        e.chMDFe = ini.ReadString(s, "chMDFe", "");
        // 0 stands for "not given"; getcOrgao then supplies the state of the key.
        e.cOrgao = ini.ReadInteger(s, "cOrgao", 0);
        e.CNPJCPF = ini.ReadString(s, "CNPJCPF", "");
        e.dhEvento = Data(ini, s, "dhEvento");
        bool ok = false;
        e.tpEvento = StrToTpEventoMDFe(ok, ini.ReadString(s, "tpEvento", ""));
        e.nSeqEvento = ini.ReadInteger(s, "nSeqEvento", 1);
        TDetEvento& d = e.detEvento;
        d.xJust = ini.ReadString(s, "xJust", "");
        d.nProt = ini.ReadString(s, "nProt", "");
        d.dtEnc = Data(ini, s, "dtEnc");
        d.cUF = ini.ReadInteger(s, "cUF", 0);
        d.cMun = ini.ReadInteger(s, "cMun", 0);
        d.xNome = ini.ReadString(s, "xNome", "");
        d.CPF = ini.ReadString(s, "CPF", "");
        d.indEncPorTerceiro = ini.ReadString(s, "indEncPorTerceiro", "0") == "1"
                                  ? TIndicador::tiSim
                                  : TIndicador::tiNao;
        d.cMunCarrega = ini.ReadInteger(s, "cMunCarrega", 0);
        d.xMunCarrega = ini.ReadString(s, "xMunCarrega", "");
        // Documents, trips and payments are not numbered per event.
        for (int m = 1;; ++m) {
            // These sections are read again for each event, so every event receives its own copy
            // of the same documents. Note the 4 digits, against 3 in the other numbered sections.
            const std::string sd = Secao("infDoc", m, 4);
            if (Fim(ini, sd, "chNFe")) break;
            TInfDocCollectionItem& doc = d.infDoc.New();
            doc.chNFe = ini.ReadString(sd, "chNFe", "");
            doc.cMunDescarga = ini.ReadInteger(sd, "cMunDescarga", 0);
            doc.xMunDescarga = ini.ReadString(sd, "xMunDescarga", "");
        }
        // Without this section the trip numbers keep the values of a new event.
        if (ini.SectionExists("infViagens")) {
            d.infViagens.qtdViagens = ini.ReadInteger("infViagens", "qtdViagens", 0);
            d.infViagens.nroViagem = ini.ReadInteger("infViagens", "nroViagem", 0);
        }
        LerPagamentos(ini, d.infPag);
    }
    return true;
}

}  // namespace mdfe
