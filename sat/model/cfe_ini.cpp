// The CF-e sale read from INI text: the sections and keys the component's
// INI writer produces, with the Portuguese aliases of the older INI files.
#include <initializer_list>
#include <optional>

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/ini_memoria.h"
#include "platform/util/digitos.h"
#include "platform/util/formatos.h"
#include "sat/model/cfe.h"
#include "sat/model/leitura.h"

namespace sat::fisCFe {

namespace {

using Chaves = std::initializer_list<const char*>;

// Gives the numeric suffix of the section names: 1 becomes "001", so the first product is sought
// in "Produto001".
std::string Numero(int n) {
    return platform::PreencherEsquerda(std::to_string(n), 3);
}

// One section: the first key of a list that is present wins.
class Secao {
  public:
    // Holds a pointer, not a copy, so the IniMemoria must outlive the section. A pointer rather
    // than a reference also keeps Secao assignable, which the loops below use to switch to the
    // older section name.
    Secao(const dfe::IniMemoria& ini, std::string nome) : ini_(&ini), nome_(std::move(nome)) {}
    bool Existe() const { return ini_->SectionExists(nome_); }
    // Presence decides, not content: a key found with an empty value wins, and the aliases after
    // it are not tried. The order of the list is therefore the order of preference, and nullopt
    // means that none of the keys was found.
    std::optional<std::string> Valor(Chaves chaves) const {
        for (const char* c : chaves)
            if (auto v = ini_->Valor(nome_, c)) return v;
        return std::nullopt;
    }
    // The default stands in for an absent key only; a key that is present but empty gives an empty
    // text.
    std::string Txt(Chaves chaves, const std::string& padrao = "") const {
        return Valor(chaves).value_or(padrao);
    }
    // Here the default covers an absent key and also a text that is not an integer.
    int Int(Chaves chaves, int padrao = 0) const {
        return platform::StrToIntDef(Txt(chaves), padrao);
    }
    // An absent key reaches Decimal as an empty text. Callers that must keep a model default test
    // Valor themselves before converting.
    Currency Dec(Chaves chaves) const { return leitura::Decimal(Txt(chaves)); }
    // A code read only when given, so that the model's default stays otherwise.
    template <typename E, typename Leitor>
    void Cod(Chaves chaves, E& campo, Leitor ler) const {
        // The field changes only if the converter reports success, so an absent, empty or unknown
        // code leaves it as it was.
        if (const auto v = Valor(chaves); v && !v->empty()) {
            bool ok = false;
            const E lido = ler(ok, *v);
            if (ok) campo = lido;
        }
    }

  private:
    const dfe::IniMemoria* ini_;
    std::string nome_;
};

// Fills one item from the sections that share its suffix: for n "002" these are Produto002,
// ICMS002, PIS002 and so on. A section that does not exist needs no check, as its lookups find
// nothing and fall back to their defaults.
void LerItem(const dfe::IniMemoria& ini, const std::string& n, TDetCollectionItem& det) {
    const Secao s(ini, "Produto" + n);
    TProd& p = det.Prod;
    p.cProd = s.Txt({"cProd", "Codigo"});
    p.cEAN = s.Txt({"cEAN", "EAN"});
    p.xProd = s.Txt({"xProd", "Descricao"});
    p.NCM = s.Txt({"NCM"});
    p.CEST = s.Txt({"CEST"});
    p.CFOP = s.Txt({"CFOP"});
    p.uCom = s.Txt({"uCom", "Unidade"});
    p.qCom = s.Dec({"qCom", "Quantidade"});
    p.vUnCom = s.Dec({"vUnCom", "ValorUnitario"});
    p.vProd = s.Dec({"vProd", "ValorTotal"});
    s.Cod({"indRegra"}, p.indRegra, dfe::StrToindRegra);
    // Derived from the rule and not read from a key, so it must follow the line above; without an
    // indRegra key it follows the model's default rule.
    p.EhCombustivel = p.indRegra == TindRegra::irTruncamento;
    p.vDesc = s.Dec({"vDesc", "ValorDesconto"});
    p.vOutro = s.Dec({"vOutro", "ValorOutro"});
    p.vItem = s.Dec({"vItem"});
    p.vRatDesc = s.Dec({"vRatDesc"});
    p.vRatAcr = s.Dec({"vRatAcr"});
    p.cANP = s.Int({"cANP"});
    det.infAdProd = s.Txt({"infAdProd", "InfAdicional"});
    // The writer's "ObsFisco" + item + observation, or the older "OBSFISCODET".
    for (int j = 1;; ++j) {
        // The third observation of item 2 is sought in "ObsFisco002003", then in
        // "OBSFISCODET002003". The choice is made anew for each number, so a file may mix both
        // names, and the first number found under neither ends the list.
        Secao o(ini, "ObsFisco" + n + Numero(j));
        if (!o.Existe()) o = Secao(ini, "OBSFISCODET" + n + Numero(j));
        if (!o.Existe()) break;
        TobsFiscoDetCollectionItem& obs = p.obsFiscoDet.New();
        obs.xCampoDet = o.Txt({"xCampoDet", "xCampo"});
        obs.xTextoDet = o.Txt({"xTextoDet", "xTexto"});
    }

    TImposto& im = det.Imposto;
    // Taken from the product section, although the model holds it with the taxes.
    im.vItem12741 = s.Dec({"vItem12741", "vTotTrib"});
    const Secao icms(ini, "ICMS" + n);
    // The codes keep the model's defaults when their keys are missing, while the amounts after
    // them are assigned in any case.
    icms.Cod({"orig", "Origem"}, im.ICMS.orig, dfe::StrToOrig);
    icms.Cod({"CST"}, im.ICMS.CST, dfe::StrToCSTICMS);
    icms.Cod({"CSOSN"}, im.ICMS.CSOSN, dfe::StrToCSOSNIcms);
    // The older names are general words such as Aliquota and Valor, which only the section they
    // stand in ties to a tax.
    im.ICMS.pICMS = icms.Dec({"pICMS", "Aliquota"});
    im.ICMS.vICMS = icms.Dec({"vICMS", "Valor"});
    const Secao pis(ini, "PIS" + n);
    pis.Cod({"CST"}, im.PIS.CST, dfe::StrToCSTPIS);
    im.PIS.vBC = pis.Dec({"vBC", "ValorBase"});
    im.PIS.pPIS = pis.Dec({"pPIS", "Aliquota"});
    im.PIS.vPIS = pis.Dec({"vPIS", "Valor"});
    im.PIS.qBCProd = pis.Dec({"qBCProd", "Quantidade"});
    im.PIS.vAliqProd = pis.Dec({"vAliqProd", "ValorAliquota"});
    // This section has no CST, and its older rate names differ from those of PIS: AliquotaPerc and
    // AliquotaValor instead of Aliquota and ValorAliquota. The key lists of the two are not
    // interchangeable.
    const Secao pisst(ini, "PISST" + n);
    im.PISST.vBc = pisst.Dec({"vBC", "ValorBase"});
    im.PISST.pPis = pisst.Dec({"pPIS", "AliquotaPerc"});
    im.PISST.qBCProd = pisst.Dec({"qBCProd", "Quantidade"});
    im.PISST.vAliqProd = pisst.Dec({"vAliqProd", "AliquotaValor"});
    im.PISST.vPIS = pisst.Dec({"vPIS", "Valor"});
    const Secao cofins(ini, "COFINS" + n);
    cofins.Cod({"CST"}, im.COFINS.CST, dfe::StrToCSTCOFINS);
    im.COFINS.vBC = cofins.Dec({"vBC", "ValorBase"});
    im.COFINS.pCOFINS = cofins.Dec({"pCOFINS", "Aliquota"});
    im.COFINS.vCOFINS = cofins.Dec({"vCOFINS", "Valor"});
    im.COFINS.qBCProd = cofins.Dec({"qBCProd", "Quantidade"});
    im.COFINS.vAliqProd = cofins.Dec({"vAliqProd", "ValorAliquota"});
    // The older rate names follow PISST here, not COFINS.
    const Secao cofinsst(ini, "COFINSST" + n);
    im.COFINSST.vBC = cofinsst.Dec({"vBC", "ValorBase"});
    im.COFINSST.pCOFINS = cofinsst.Dec({"pCOFINS", "AliquotaPerc"});
    im.COFINSST.qBCProd = cofinsst.Dec({"qBCProd", "Quantidade"});
    im.COFINSST.vAliqProd = cofinsst.Dec({"vAliqProd", "AliquotaValor"});
    im.COFINSST.vCOFINS = cofinsst.Dec({"vCOFINS", "Valor"});
    const Secao issqn(ini, "ISSQN" + n);
    im.ISSQN.vDeducISSQN = issqn.Dec({"vDeducISSQN", "ValorDeducoes"});
    im.ISSQN.vBC = issqn.Dec({"vBC", "ValorBase"});
    im.ISSQN.vAliq = issqn.Dec({"vAliq", "Aliquota"});
    im.ISSQN.vISSQN = issqn.Dec({"vISSQN", "Valor"});
    im.ISSQN.cMunFG = issqn.Int({"cMunFG", "MunicipioFatoGerador"});
    // The service codes are kept as text, just as given, while the city and cNatOp around them are
    // integers that fall back to 0.
    im.ISSQN.cListServ = issqn.Txt({"cListServ", "CodigoServico"});
    im.ISSQN.cServTribMun = issqn.Txt({"cServTribMun", "CodigoTributacaoMunicipio"});
    im.ISSQN.cNatOp = issqn.Int({"cNatOp", "NaturezaOperacao"});
    issqn.Cod({"indIncFisc", "IncentivoFiscal"}, im.ISSQN.indIncFisc, dfe::StrToindIncentivo);
}

}  // namespace

// Replaces the whole document with what the INI holds, given as text or as a file. Integers that
// cannot be read fall back to their defaults, unknown codes are passed over, and the result is
// true whenever the end is reached.
bool TCFe::LoadFromIni(const std::string& AIniString) {
    // Loaded before Clear, so that if loading raises, the present document is still intact. The
    // sections below point into this object.
    const dfe::IniMemoria ini = dfe::IniMemoria::DeTextoOuArquivo(AIniString);
    Clear();

    const Secao inf(ini, "infCFe");
    infCFe.ID = inf.Txt({"ID", "Id"});
    // Tested first so that a missing or empty version keeps the value left by Clear. The version
    // read here also decides, at the end, where the observations are stored.
    if (const auto v = inf.Valor({"versao"}); v && !v->empty())
        infCFe.versao = leitura::Decimal(*v);
    if (const auto v = inf.Valor({"VersaoDadosEnt", "versaoDadosEnt"}); v && !v->empty())
        infCFe.versaoDadosEnt = leitura::Decimal(*v);
    // The current value serves as the default, so a missing key leaves what Clear set.
    infCFe.versaoSB = inf.Int({"versaoSB"}, infCFe.versaoSB);

    const Secao id(ini, "Identificacao");
    ide.cUF = id.Int({"cUF", "UF"});
    ide.cNF = id.Int({"cNF", "Codigo"});
    ide.modelo = id.Int({"mod", "Modelo"}, ide.modelo);
    ide.nserieSAT = id.Int({"nserieSAT", "SerieSAT"});
    ide.nCFe = id.Int({"nCFe", "Numero"});
    // A missing or empty date leaves the field untouched; one that cannot be read is set as 0.
    if (const std::string d = id.Txt({"dEmi", "Emissao"}); !d.empty())
        ide.dEmi(platform::StrToDateTimeDef(d, 0));
    // A lone time is given day zero of the date type so that it parses as a full date and time:
    // "14:35:10" is read as "30/12/1899 14:35:10", and TimeOf keeps the time part. A text that
    // cannot be read gives midnight.
    if (const std::string h = id.Txt({"hEmi", "HoraEmissao"}); !h.empty())
        ide.hEmi(platform::TimeOf(platform::StrToDateTimeDef("30/12/1899 " + h, 0)));
    ide.cDV = id.Int({"cDV"});
    // Only "1" means production; a missing key or any other text gives homologation. The XML
    // reader leans the other way, taking all but "2" as production.
    ide.tpAmb = id.Txt({"tpAmb", "Ambiente"}) == "1" ? TFdkTipoAmbiente::taProducao
                                                     : TFdkTipoAmbiente::taHomologacao;
    ide.CNPJ = id.Txt({"CNPJ"});
    ide.signAC = id.Txt({"signAC", "Assinatura"});
    ide.assinaturaQRCODE = id.Txt({"assinaturaQRCODE"});
    ide.numeroCaixa = id.Int({"numeroCaixa", "Caixa"});

    const Secao em(ini, "Emitente");
    Emit.CNPJ = em.Txt({"CNPJ", "CNPJCPF"});
    Emit.xNome = em.Txt({"xNome", "Razao"});
    Emit.xFant = em.Txt({"xFant", "Fantasia"});
    Emit.EnderEmit.xLgr = em.Txt({"xLgr", "Logradouro"});
    Emit.EnderEmit.nro = em.Txt({"nro", "Numero"});
    Emit.EnderEmit.xCpl = em.Txt({"xCpl", "Complemento"});
    Emit.EnderEmit.xBairro = em.Txt({"xBairro", "Bairro"});
    Emit.EnderEmit.xMun = em.Txt({"xMun", "Cidade"});
    // Held as an integer, so a leading zero is not kept: 01001000 is stored as 1001000.
    Emit.EnderEmit.CEP = em.Int({"CEP"});
    Emit.IE = em.Txt({"IE"});
    Emit.IM = em.Txt({"IM"});
    em.Cod({"cRegTrib", "RegimeTributario"}, Emit.cRegTrib, dfe::StrToRegTrib);
    em.Cod({"cRegTribISSQN", "RegimeTributarioISSQN"}, Emit.cRegTribISSQN, dfe::StrToRegTribISSQN);
    em.Cod({"indRatISSQN", "RateioISSQN"}, Emit.indRatISSQN, dfe::StrToindRatISSQN);

    const Secao de(ini, "Destinatario");
    // One field serves both kinds of buyer; if CNPJ and CPF are both present, CNPJ is taken.
    Dest.CNPJCPF = de.Txt({"CNPJCPF", "CNPJ", "CPF"});
    Dest.xNome = de.Txt({"xNome", "NomeRazao"});

    const Secao en(ini, "Entrega");
    Entrega.xLgr = en.Txt({"xLgr", "Logradouro"});
    Entrega.nro = en.Txt({"nro", "Numero"});
    Entrega.xCpl = en.Txt({"xCpl", "Complemento"});
    Entrega.xBairro = en.Txt({"xBairro", "Bairro"});
    Entrega.xMun = en.Txt({"xMun", "Cidade"});
    Entrega.UF = en.Txt({"UF"});

    // Items until a product code that is missing or reads "FIM".
    for (int i = 1;; ++i) {
        const std::string n = Numero(i);
        // The default makes a missing code look like the end mark, so one test covers both. A gap
        // also ends the list: with Produto001 and Produto003, just the first is read. A code that
        // is present but empty does not end it.
        const std::string codigo = Secao(ini, "Produto" + n).Txt({"cProd", "Codigo"}, "FIM");
        if (codigo == "FIM") break;
        TDetCollectionItem& det = Det.New();
        // The number comes from the section's position, not from a key.
        det.nItem = i;
        LerItem(ini, n, det);
    }

    const Secao to(ini, "Total");
    // The totals are taken as the file gives them, not summed from the items read above.
    Total.ICMSTot.vICMS = to.Dec({"vICMS", "ValorICMS"});
    Total.ICMSTot.vProd = to.Dec({"vProd", "ValorProduto"});
    Total.ICMSTot.vDesc = to.Dec({"vDesc", "ValorDesconto"});
    Total.ICMSTot.vPIS = to.Dec({"vPIS", "ValorPIS"});
    Total.ICMSTot.vCOFINS = to.Dec({"vCOFINS", "ValorCOFINS"});
    Total.ICMSTot.vPISST = to.Dec({"vPISST", "ValorPISST"});
    Total.ICMSTot.vCOFINSST = to.Dec({"vCOFINSST", "ValorCOFINSST"});
    Total.ICMSTot.vOutro = to.Dec({"vOutro", "ValorOutrasDespesas"});
    Total.vCFe = to.Dec({"vCFe", "ValorCFe"});
    Total.vCFeLei12741 = to.Dec({"vCFeLei12741", "vTotTrib"});
    // The subtotal discount and surcharge have a section of their own, though the model holds them
    // under Total.
    const Secao da(ini, "DescAcrEntr");
    Total.DescAcrEntr.vDescSubtot = da.Dec({"vDescSubtot", "ValorDescontoSubtotal"});
    Total.DescAcrEntr.vAcresSubtot = da.Dec({"vAcresSubtot", "ValorAcrescimoSubtotal"});
    const Secao it(ini, "ISSQNtot");
    Total.ISSQNtot.vBC = it.Dec({"vBC"});
    Total.ISSQNtot.vISS = it.Dec({"vISS"});
    Total.ISSQNtot.vPIS = it.Dec({"vPIS"});
    Total.ISSQNtot.vCOFINS = it.Dec({"vCOFINS"});
    Total.ISSQNtot.vPISST = it.Dec({"vPISST"});
    Total.ISSQNtot.vCOFINSST = it.Dec({"vCOFINSST"});

    for (int i = 1;; ++i) {
        // Tries "pag001", then "Pagto001"; as with the item observations, the names may mix and
        // the first gap ends the list.
        Secao s(ini, "pag" + Numero(i));
        if (!s.Existe()) s = Secao(ini, "Pagto" + Numero(i));
        if (!s.Existe()) break;
        TMPCollectionItem& mp = Pagto.New();
        s.Cod({"cMP", "CodigoMeioPagamento"}, mp.cMP, dfe::StrToCodigoMP);
        mp.vMP = s.Dec({"vMP", "Valor"});
        mp.cAdmC = s.Int({"cAdmC", "CodigoCredenciadora"});
        mp.cAut = s.Txt({"cAut", "CodigoAutorizacao"});
        // The change belongs to the payment as a whole but is looked for in each payment section.
        // The last section that has the key sets it, and sections without it leave the value
        // alone.
        if (const auto t = s.Valor({"vTroco", "Troco"})) Pagto.vTroco = leitura::Decimal(*t);
    }

    InfAdic.infCpl = Secao(ini, "DadosAdicionais").Txt({"infCpl", "Complemento"});
    // Up to 0.07 the observations stand inside infAdic, and are held at
    // document level too (as the XML reader keeps them).
    for (int i = 1;; ++i) {
        // Three digits follow the name here, where an item's observation has six, so "ObsFisco001"
        // and "ObsFisco001001" stay apart.
        const Secao s(ini, "ObsFisco" + Numero(i));
        if (!s.Existe()) break;
        TobsFiscoCollectionItem obs{s.Txt({"xCampo", "Campo"}), s.Txt({"xTexto", "Texto"})};
        // An observation in a 0.07 document goes to both lists; in a 0.08 document it goes only to
        // the document's own.
        if (infCFe.versao <= kVersao007) InfAdic.obsFisco.New() = obs;
        obsFisco.New() = obs;
    }
    return true;
}

}  // namespace sat::fisCFe
