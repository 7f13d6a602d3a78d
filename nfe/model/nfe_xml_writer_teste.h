/*
 * Builds in-memory invoice documents with fixed, mutually consistent values. One function appends
 * an item and returns a reference to it, so a caller can adjust that item afterwards. The model 55
 * filler sets the header and parties, adds items through that function, then derives totals and
 * payment from their sum. The model 65 filler runs the model 55 one first and then overrides or
 * clears what differs, so its order of steps matters.
 */
#pragma once
// Documents the writer's tests and benchmark start from.
#include <string>

#include "nfe/model/nfe.h"
#include "platform/util/data_hora.h"

namespace nfe::teste {

using platform::Currency;

inline Currency C(double v) {
    return Currency::DeDouble(v);
}

// One item: ICMS 00 at 18 %, PIS and COFINS 01.
inline TDetCollectionItem& NovoItem(TNFe& nfe, double vProd = 21.0) {
    TDetCollectionItem& det = nfe.Det.New();
    // Count is read after New, so the number includes this item: the first on an empty document
    // gets 1 and the code P1.
    det.Prod.nItem = nfe.Det.Count();
    det.Prod.cProd = "P" + std::to_string(det.Prod.nItem);
    det.Prod.xProd = "CAMISETA DE ALGODAO";
    det.Prod.NCM = "61091000";
    det.Prod.CFOP = "5102";
    det.Prod.uCom = "UN";
    det.Prod.qCom = C(2);
    // Half the item value, because the quantity is fixed at 2: the default 21.0 gives 2 x 10.50.
    // Changing one of the two means changing the other, here and in the taxable unit below.
    det.Prod.vUnCom = vProd / 2;
    det.Prod.vProd = C(vProd);
    det.Prod.uTrib = "UN";
    det.Prod.qTrib = C(2);
    det.Prod.vUnTrib = vProd / 2;
    det.Prod.IndTot = TfisIndicadorTotal::itSomaTotalNFe;
    TICMS& icms = det.Imposto.ICMS;
    icms.orig = dfe::TOrigemMercadoria::oeNacional;
    icms.CST = dfe::TCSTIcms::cst00;
    icms.modBC = TfisDeterminacaoBaseIcms::dbiValorOperacao;
    icms.vBC = C(vProd);
    icms.pICMS = C(18);
    // The factor repeats the rate in pICMS as a fraction, so both must change together. For 21.00
    // the tax is 3.78.
    icms.vICMS = C(vProd * 0.18);
    det.Imposto.PIS.CST = dfe::TCSTPis::pis01;
    det.Imposto.PIS.vBC = C(vProd);
    det.Imposto.PIS.pPIS = C(1.65);
    det.Imposto.PIS.vPIS = C(vProd * 0.0165);
    det.Imposto.COFINS.CST = dfe::TCSTCofins::cof01;
    det.Imposto.COFINS.vBC = C(vProd);
    det.Imposto.COFINS.pCOFINS = C(7.6);
    det.Imposto.COFINS.vCOFINS = C(vProd * 0.076);
    return det;
}

// Expects an empty document: items and the payment are appended, so a second call on the same one
// would leave the earlier entries beside the new ones, while the totals cover only the new.
inline void PreencherNFe(TNFe& nfe, int itens = 1) {
    nfe.infNFe.Versao = 4.00;
    TIde& ide = nfe.Ide;
    ide.cUF = 35;
    ide.cNF = 12345678;
    ide.natOp = "VENDA DE MERCADORIA";
    ide.modelo = 55;
    ide.serie = 1;
    ide.nNF = 1234;
    ide.dEmi = platform::EncodeDateTime(2026, 1, 12, 11, 27, 13);
    ide.tpNF = dfe::TTipoNFe::tnSaida;
    ide.idDest = TfisDestinoOperacao::doInterna;
    ide.cMunFG = 3550308;
    ide.tpImp = dfe::TFdkTipoImpressao::tiRetrato;
    ide.tpEmis = dfe::TFdkTipoEmissao::teNormal;
    ide.tpAmb = dfe::TFdkTipoAmbiente::taProducao;
    ide.finNFe = TfisFinalidadeNFe::fnNormal;
    ide.indFinal = TfisConsumidorFinal::cfConsumidorFinal;
    ide.indPres = TfisPresencaComprador::pcPresencial;
    ide.procEmi = dfe::TFdkProcessoEmissao::peAplicativoContribuinte;
    ide.verProc = "Tovrin 1.0";

    TEmit& emit = nfe.Emit;
    emit.CNPJCPF = "11222333000181";
    emit.xNome = "TOVRIN COMERCIO DE ROUPAS LTDA";
    emit.xFant = "TOVRIN";
    emit.EnderEmit.xLgr = "RUA DAS FLORES";
    emit.EnderEmit.nro = "100";
    emit.EnderEmit.xBairro = "CENTRO";
    emit.EnderEmit.cMun = 3550308;
    emit.EnderEmit.xMun = "SAO PAULO";
    emit.EnderEmit.UF = "SP";
    // CEP is numeric, so the leading zero of 01001-000 is not held here.
    emit.EnderEmit.CEP = 1001000;
    emit.EnderEmit.fone = "(11) 3333-4444";
    emit.IE = "111.111.111.119";
    emit.CRT = TfisCRT::crtRegimeNormal;

    TDest& dest = nfe.Dest;
    // Punctuated, unlike the issuer's digits-only CNPJ, so the document holds both forms of input.
    dest.CNPJCPF = "123.456.789-09";
    dest.xNome = "MARIA DA SILVA";
    dest.EnderDest.xLgr = "AVENIDA BRASIL";
    dest.EnderDest.nro = "2000";
    dest.EnderDest.xBairro = "JARDIM AMERICA";
    dest.EnderDest.cMun = 3550308;
    dest.EnderDest.xMun = "SAO PAULO";
    dest.EnderDest.UF = "SP";
    dest.EnderDest.CEP = 1401000;
    dest.indIEDest = dfe::TindIEDest::inNaoContribuinte;
    dest.Email = "maria@example.com";

    // Summed from the items themselves. Three items give 63.00 and ICMS of 11.34; zero items give
    // zero totals and a zero payment. An item added or repriced after this function returns is not
    // reflected in them.
    double total = 0;
    for (int i = 0; i < itens; ++i) total += NovoItem(nfe).Prod.vProd.ParaDouble();

    TICMSTot& t = nfe.Total.ICMSTot;
    t.vBC = C(total);
    t.vICMS = C(total * 0.18);
    t.vProd = C(total);
    t.vPIS = C(total * 0.0165);
    t.vCOFINS = C(total * 0.076);
    // Equals the product total, as no freight, discount or other charge is set here.
    t.vNF = C(total);
    nfe.Transp.modFrete = TfisModalidadeFrete::mfSemFrete;
    TpagCollectionItem& pag = nfe.pag.New();
    pag.indPag = TfisIndicadorPagamento::ipVista;
    pag.tPag = TfisFormaPagamento::fpDinheiro;
    pag.vPag = C(total);
    nfe.InfAdic.infCpl = "Pedido 77; entrega em horario comercial";
    nfe.infRespTec.CNPJ = "11222333000181";
    nfe.infRespTec.xContato = "Equipe Tovrin";
    nfe.infRespTec.email = "suporte@tovrin.com.br";
    nfe.infRespTec.fone = "1133334444";
    // Values in place of a real signature: the schema asks for the element.
    nfe.signature.DigestValue = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    nfe.signature.SignatureValue = "AAAA";
    nfe.signature.X509Certificate = "AAAA";
}

inline void PreencherNFCe(TNFe& nfe) {
    PreencherNFe(nfe);
    nfe.Ide.modelo = 65;
    nfe.Ide.tpImp = dfe::TFdkTipoImpressao::tiNFCe;
    nfe.Dest = TDest{};
    // Index 0 is enough because the call above uses the default of one item. The PIS and COFINS
    // totals are zeroed below to match the cleared item, while ICMS stays in both places.
    nfe.Det.Items(0).Imposto.PIS = TPIS{};
    nfe.Det.Items(0).Imposto.COFINS = TCOFINS{};
    nfe.Total.ICMSTot.vPIS = Currency();
    nfe.Total.ICMSTot.vCOFINS = Currency();
}

}  // namespace nfe::teste
