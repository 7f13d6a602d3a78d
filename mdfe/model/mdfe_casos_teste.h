/*
 * Builds a list of named variations on one base manifest. A consumer takes a fresh base, lets
 * `ajustar` change it in place, writes it and looks for the listed pieces in the text. The
 * adjustments count on the base having one unloading town that already holds one CT-e, since
 * several of them reach for Items(0) in both lists. They do not build on each other, so cases can
 * be run alone or in another order.
 */
#pragma once
// The table of manifests that the writer's conformance test validates and
// the reader's round trip reads back: every modal and every document group.
#include <functional>
#include <string>
#include <vector>

#include "mdfe/model/mdfe_teste.h"
#include "platform/util/data_hora.h"

namespace mdfe::teste {

using platform::EncodeDate;
using platform::EncodeDateTime;

struct Caso {
    const char* nome;
    // Receives the base by reference and changes only what the case is about; whatever it does not
    // touch stays as the base set it.
    std::function<void(TMDFe&)> ajustar;
    // Many pieces span neighbouring elements, so they fix the order and the absence of anything in
    // between, not just the values.
    std::vector<std::string> trechos;  // pieces the document must hold
};

// Adds three payments, one for each way of filling `infBanc`: PIX, bank with branch, and payment
// institution. Each reference returned by New() is finished with before the same list grows again,
// so nothing here depends on earlier references staying valid.
inline void Pagamentos(TMDFe& m) {
    auto& antt = m.rodo.infANTT;
    auto& pix = antt.infPag.New();
    pix.xNome = "TOVRIN TRANSPORTES LTDA";
    pix.CNPJCPF = kCNPJ;
    auto& frete = pix.Comp.New();
    frete.tpComp = TComp::tcFrete;
    // One decimal in, two expected out: "1500.10". With the other component of 0.3 it makes up the
    // contract value of 1500.4.
    frete.vComp = 1500.1;
    auto& outros = pix.Comp.New();
    outros.tpComp = TComp::tcOutros;
    outros.vComp = 0.3;
    outros.xComp = "CARGA E DESCARGA";
    pix.vContrato = 1500.4;
    // Paid at once, so no instalments are added; indAltoDesemp keeps its tiSim start, which is
    // where the expected "1" comes from.
    pix.indPag = TIndPag::ipVista;
    pix.infBanc.PIX = "fiscal@tovrin.com.br";

    auto& banco = antt.infPag.New();
    banco.CNPJCPF = kCPF;
    // The component type is left at its start, tcValePedagio, which exercises the default.
    banco.Comp.New().vComp = 200;
    banco.vContrato = 1000;
    banco.indAltoDesemp = TIndicador::tiNao;
    banco.indPag = TIndPag::ipPrazo;
    banco.vAdiant = 100;
    banco.indAntecipaAdiant = TIndicador::tiSim;
    // Two instalments of 450 and the advance of 100 add up to the contract value of 1000.
    for (int i = 1; i <= 2; ++i) {
        auto& p = banco.infPrazo.New();
        p.nParcela = i;
        // Gives 10 April and 10 May 2026 for i = 1 and 2. The first is expected with its number
        // padded to three digits, "001".
        p.dVenc = EncodeDate(2026, 3 + i, 10);
        p.vParcela = 450;
    }
    banco.tpAntecip = TtpAntecip::taPermiteAntecipar;
    banco.infBanc.codBanco = "001";
    banco.infBanc.codAgencia = "1234";

    auto& ipef = antt.infPag.New();
    // A foreign payee has this identifier in place of a CNPJ or CPF.
    ipef.idEstrangeiro = "EX123";
    ipef.Comp.New().vComp = 10;
    ipef.vContrato = 10;
    ipef.infBanc.CNPJIPEF = kCNPJ;
}

// Fills every field of the waterway group, with one entry in each of its lists, so that a field
// lost by the writer or the reader shows up.
inline void Aquaviario(TMDFe& m) {
    // Without this the manifest would still be written with the base's modal and the group below
    // would not appear.
    m.Ide.modal = TModalMDFe::moAquaviario;
    Taquav& a = m.aquav;
    a.irin = "PP1234";
    a.tpEmb = "01";
    a.cEmbar = "EMB01";
    a.xEmbar = "NAVIO TOVRIN";
    a.nViagem = "2026001";
    a.cPrtEmb = "BRSSZ";
    a.cPrtDest = "BRRIO";
    a.prtTrans = "BRPNG";
    a.tpNav = TTipoNavegacao::tnCabotagem;
    auto& tc = a.infTermCarreg.New();
    tc.cTermCarreg = "T1";
    tc.xTermCarreg = "TERMINAL SANTOS";
    auto& td = a.infTermDescarreg.New();
    td.cTermDescarreg = "T2";
    td.xTermDescarreg = "TERMINAL RIO";
    auto& comb = a.infEmbComb.New();
    comb.cEmbComb = "B1";
    comb.xBalsa = "BALSA 1";
    auto& cv = a.infUnidCargaVazia.New();
    cv.idUnidCargaVazia = "CV1";
    cv.tpUnidCargaVazia = TUnidCarga::ucPallet;
    auto& tv = a.infUnidTranspVazia.New();
    tv.idUnidTranspVazia = "TV1";
    tv.tpUnidTranspVazia = TUnidTransp::utRodoReboque;
    a.MMSI = "123456789";
    // The carried manifest is added to the base's existing town, beside the CT-e already there.
    auto& transp = m.infDoc.infMunDescarga.Items(0).infMDFeTransp.New();
    transp.chMDFe = Chave(58, 77);
    transp.indReentrega = "1";
    UnidadeTransporte(transp.infUnidTransp);
    Perigoso(transp.peri);
    // Set by hand, since adding the document changes no total.
    m.tot.qMDFe = 1;
}

// Returns a newly built list on each call, so a caller that alters its copy does not affect
// another.
inline std::vector<Caso> Casos() {
    return {
        {"rodoviário mínimo",
         [](TMDFe&) {},
         {"<tpTransp>1</tpTransp>", "<dhEmi>2026-03-05T14:07:09-03:00</dhEmi>",
          "<infANTT><RNTRC>12345678</RNTRC></infANTT>", "<vCarga>1234.50</vCarga>",
          "<qCarga>1500.0000</qCarga>", "<IE>111222333444</IE>", "<fone>1133334444</fone>"}},
        {"CT-e com unidades, lacres, perigosos e prestação parcial",
         [](TMDFe& m) {
             auto& cte = m.infDoc.infMunDescarga.Items(0).infCTe.Items(0);
             // A constant 36-character text, enough to show that the value passes through at full
             // length.
             cte.SegCodBarra = std::string(36, '1');
             cte.indReentrega = "1";
             UnidadeTransporte(cte.infUnidTransp);
             Perigoso(cte.peri);
             // Expected as "1" and followed directly by the NF-e list, which fixes the order of
             // the two elements.
             cte.indPrestacaoParcial = TIndicadorEx::tieSim;
             cte.infNFePrestParcial.New().chNFe = Chave(55, 5);
         },
         {"<qtdRat>1.50</qtdRat></infUnidCarga><qtdRat>2.25</qtdRat></infUnidTransp><peri>",
          "<indPrestacaoParcial>1</indPrestacaoParcial><infNFePrestParcial>"}},
        {"NF-e de carga própria, seguro sem seguradora",
         [](TMDFe& m) {
             m.Ide.tpEmit = TTpEmitenteMDFe::teTranspCargaPropria;
             // Cleared because the base has a transporter type, as the first case shows by
             // expecting <tpTransp>1</tpTransp>.
             m.Ide.tpTransp = TTransportadorMDFe::ttNenhum;
             auto& mun = m.infDoc.infMunDescarga.Items(0);
             auto& nfe = mun.infNFe.New();
             nfe.chNFe = Chave(55, 9);
             nfe.indReentrega = "1";
             UnidadeTransporte(nfe.infUnidTransp);
             Perigoso(nfe.peri);
             m.tot.qCTe = 0;
             m.tot.qNFe = 1;
             // Only the policy number is given. The responsible party falls back to the issuer,
             // written as "1", and the piece runs from </infResp> straight to <nApol>, so no
             // insurer group may appear between them.
             auto& s = m.seg.New();
             s.nApol = "APOLICE-1";
         },
         {"<infNFe><chNFe>", "<seg><infResp><respSeg>1</respSeg></infResp><nApol>"}},
        {"seguro do tomador com averbações",
         [](TMDFe& m) {
             auto& s = m.seg.New();
             s.respSeg = TRspSegMDFe::rsTomadorServico;
             // An 11-digit number, so the piece expects it under `CPF` and not `CNPJ`.
             s.CNPJCPF = kCPF;
             s.xSeg = "SEGURADORA TOVRIN";
             s.CNPJ = kCNPJ;
             s.nApol = "APOLICE-2";
             // Two endorsements, to check that the repeated element keeps the order of insertion.
             s.aver.New().nAver = "AVERB-1";
             s.aver.New().nAver = "AVERB-2";
         },
         {"<respSeg>2</respSeg><CPF>11144477735</CPF></infResp><infSeg><xSeg>",
          "<nAver>AVERB-1</nAver><nAver>AVERB-2</nAver>"}},
        {"pagamentos PIX, banco a prazo e instituição de pagamento",
         Pagamentos,
         {"<vComp>1500.10</vComp>", "<indAltoDesemp>1</indAltoDesemp>",
          "<infBanc><PIX>fiscal@tovrin.com.br</PIX></infBanc>",
          "<nParcela>001</nParcela><dVenc>2026-04-10</dVenc><vParcela>450.00</vParcela>",
          "<indAntecipaAdiant>1</indAntecipaAdiant>", "<tpAntecip>1</tpAntecip>",
          "<codBanco>001</codBanco><codAgencia>1234</codAgencia>",
          "<idEstrangeiro>EX123</idEstrangeiro>"}},
        {"vale-pedágio, contratantes e CIOT",
         [](TMDFe& m) {
             auto& antt = m.rodo.infANTT;
             auto& ciot = antt.infCIOT.New();
             ciot.CIOT = "123456789012";
             ciot.CNPJCPF = kCPF;
             auto& d1 = antt.valePed.disp.New();
             d1.CNPJForn = kCNPJ;
             d1.CNPJPg = kCNPJ;
             d1.nCompra = "1001";
             d1.vValePed = 45.9;
             d1.tpValePed = TtpValePed::tvpTAG;
             auto& d2 = antt.valePed.disp.New();
             d2.CNPJForn = kCNPJ;
             // The payer is a person here and a company in the first entry, so both element names,
             // `CPFPg` and `CNPJPg`, are covered.
             d2.CNPJPg = kCPF;
             d2.vValePed = 12;
             d2.tpValePed = TtpValePed::tvpLeituraPlaca;
             // Expected as "04", not "03": the code is not the number of axles, because 03 is
             // skipped.
             antt.valePed.categCombVeic = TcategCombVeic::tcVeicCom3Eixos;
             auto& c1 = antt.infContratante.New();
             c1.xNome = "CONTRATANTE LTDA";
             c1.CNPJCPF = kCNPJ;
             c1.infContrato.NroContrato = "CT-2026";
             c1.infContrato.vContratoGlobal = 99999.99;
             // The second payer is foreign and has no contract, which leaves `infContrato` at its
             // empty start.
             auto& c2 = antt.infContratante.New();
             c2.xNome = "FOREIGN CO";
             c2.idEstrangeiro = "US987";
         },
         {"<CNPJPg>11222333000181</CNPJPg>", "<CPFPg>11144477735</CPFPg>",
          "<vValePed>45.90</vValePed><tpValePed>01</tpValePed>",
          "<categCombVeic>04</categCombVeic></valePed>",
          "<infContrato><NroContrato>CT-2026</NroContrato><vContratoGlobal>99999.99"}},
        {"condutores, reboques e proprietários",
         [](TMDFe& m) {
             auto& v = m.rodo.veicTracao;
             auto& c = v.condutor.New();
             c.xNome = "MARIA SOUZA";
             c.CPF = "52998224725";
             v.prop.CNPJCPF = kCPF;
             v.prop.RNTRC = "87654321";
             v.prop.xNome = "JOSE DA SILVA";
             // The dots are deliberate input; the expected piece holds the digits alone,
             // 111222333444.
             v.prop.IE = "111.222.333.444";
             v.prop.UF = "SP";
             v.prop.tpProp = TtpProp::tpTACIndependente;
             // Gives the plates REB0A23, REB1A23 and REB2A23. The capacity is not set, and
             // <capKG>0</capKG> is expected for it.
             for (int i = 0; i < 3; ++i) {
                 auto& r = m.rodo.veicReboque.New();
                 r.placa = "REB" + std::to_string(i) + "A23";
                 r.tara = 5000;
                 r.tpCar = TTipoCarroceria::tcGraneleira;
                 r.UF = "PR";
                 // Only the first trailer has an owner, so the list mixes filled and empty owner
                 // groups.
                 if (i == 0) {
                     r.prop.CNPJCPF = kCNPJ;
                     r.prop.RNTRC = "11112222";
                     r.prop.xNome = "LOCADORA";
                     // A registration made of letters has to survive the clean-up that strips
                     // punctuation from the other one.
                     r.prop.IE = "ISENTO";
                     r.prop.UF = "PR";
                 }
             }
             m.rodo.codAgPorto = "AG123";
         },
         {"<IE>111222333444</IE><UF>SP</UF><tpProp>1</tpProp>", "<IE>ISENTO</IE>",
          "<capKG>0</capKG>", "<codAgPorto>AG123</codAgPorto>"}},
        {"lacres, autorizados, informações e produto predominante",
         [](TMDFe& m) {
             // Seals go into two separate places, the road vehicle and the whole manifest, and
             // different numbers show that they are not mixed.
             m.rodo.lacRodo.New().nLacre = "LR-1";
             m.lacres.New().nLacre = "LM-1";
             m.lacres.New().nLacre = "LM-2";
             m.autXML.New().CNPJCPF = kCNPJ;
             m.autXML.New().CNPJCPF = kCPF;
             m.infAdic.infAdFisco = "INFORMACAO AO FISCO";
             // Holds the characters that XML reserves, so the piece expects them as &amp;, &lt;
             // and &gt;.
             m.infAdic.infCpl = "OBSERVACAO & <DETALHE>";
             m.prodPred.tpCarga = TCarga::tcCargaGeral;
             m.prodPred.xProd = "ROUPAS";
             m.prodPred.cEAN = "7891234567895";
             m.prodPred.NCM = "61091000";
             // Negative, and with a last zero that the number itself does not keep: six decimals
             // have to be written for -23.550520 to appear.
             m.prodPred.infLocalCarrega.latitude = -23.550520;
             m.prodPred.infLocalCarrega.longitude = -46.633308;
             // The unloading place uses the postal code while the loading place uses coordinates,
             // which covers both forms in one manifest.
             m.prodPred.infLocalDescarrega.CEP = 20040002;
         },
         {"<lacRodo><nLacre>LR-1</nLacre></lacRodo>", "<lacres><nLacre>LM-2</nLacre></lacres>",
          "<latitude>-23.550520</latitude><longitude>-46.633308</longitude>",
          "<infLocalDescarrega><CEP>20040002</CEP>", "OBSERVACAO &amp; &lt;DETALHE&gt;"}},
        {"aquaviário com MDF-e transportado",
         Aquaviario,
         {"<infModal versaoModal=\"3.00\"><aquav><irin>", "<infMDFeTransp><chMDFe>"}},
        {"aéreo com entrega parcial",
         [](TMDFe& m) {
             m.Ide.modal = TModalMDFe::moAereo;
             m.aereo.nac = "PR";
             m.aereo.matr = "ABC";
             m.aereo.nVoo = "TV1234";
             m.aereo.cAerEmb = "GRU";
             m.aereo.cAerDes = "GIG";
             m.aereo.dVoo = EncodeDate(2026, 3, 6);
             auto& cte = m.infDoc.infMunDescarga.Items(0).infCTe.Items(0);
             // Quantities of a partial delivery take four decimals: 10 becomes "10.0000" and 2.5
             // becomes "2.5000".
             cte.infEntregaParcial.qtdTotal = 10;
             cte.infEntregaParcial.qtdParcial = 2.5;
         },
         {"<dVoo>2026-03-06</dVoo>",
          "<infEntregaParcial><qtdTotal>10.0000</qtdTotal><qtdParcial>2.5000</qtdParcial>"}},
        {"ferroviário",
         [](TMDFe& m) {
             m.Ide.modal = TModalMDFe::moFerroviario;
             Tferrov& f = m.ferrov;
             f.xPref = "PTR1234";
             f.dhTrem = EncodeDateTime(2026, 3, 5, 18, 0, 0);
             f.xOri = "SPO";
             f.xDest = "RJO";
             // Has to agree with the number of wagons the loop below adds.
             f.qVag = 2;
             for (int i = 1; i <= 2; ++i) {
                 auto& v = f.vag.New();
                 // Three decimals are expected for the weights, so 60.125 is kept whole and 59.5
                 // is padded to "59.500".
                 v.pesoBC = 60.125;
                 v.pesoR = 59.5;
                 v.tpVag = "GDT";
                 v.serie = "ABC";
                 v.nVag = 1000 + i;
                 v.nSeq = i;
                 v.TU = 80;
             }
         },
         {"<dhTrem>2026-03-05T18:00:00-03:00</dhTrem>",
          "<vag><pesoBC>60.125</pesoBC><pesoR>59.500</pesoR><tpVag>GDT</tpVag><serie>ABC"}},
        {"contingência com canal verde, início de viagem e percurso",
         [](TMDFe& m) {
             m.Ide.tpEmis = TFdkTipoEmissao::teContingencia;
             m.Ide.UFFim = "BA";
             m.Ide.infPercurso.New().UFPer = "MG";
             // Later than the issue time of the base, 14:07:09 on the same day.
             m.Ide.dhIniViagem = EncodeDateTime(2026, 3, 5, 20, 0, 0);
             // Checked in one piece with the start of the trip, because the two literals below are
             // joined without a comma; the elements must be adjacent.
             m.Ide.indCanalVerde = TIndicador::tiSim;
         },
         {"<tpEmis>2</tpEmis>", "<infPercurso><UFPer>MG</UFPer></infPercurso>",
          "<dhIniViagem>2026-03-05T20:00:00-03:00</dhIniViagem>"
          "<indCanalVerde>1</indCanalVerde>"}},
        {"carregamento posterior sem documentos",
         [](TMDFe& m) {
             // The CT-e of the base is not removed from the town, yet the piece closes the town
             // right after its name. The flag alone is expected to keep documents out of the XML.
             m.Ide.indCarregaPosterior = TIndicador::tiSim;
             m.tot.qCTe = 0;
         },
         {"<indCarregaPosterior>1</indCarregaPosterior>",
          "<xMunDescarga>RIO DE JANEIRO</xMunDescarga></infMunDescarga>"}},
        {"QR code",
         [](TMDFe& m) {
             // The model holds the bare text and the expected piece shows the CDATA wrapper added
             // in writing, inside which the & of the query needs no escape.
             m.infMDFeSupl.qrCodMDFe =
                 "https://dfe-portal.svrs.rs.gov.br/mdfe/qrCode?chMDFe=" + Chave(58, 1234) +
                 "&tpAmb=2";
         },
         {"<infMDFeSupl><qrCodMDFe><![CDATA[https://dfe-portal.svrs.rs.gov.br/mdfe/"
          "qrCode?chMDFe="}},
    };
}

}  // namespace mdfe::teste
