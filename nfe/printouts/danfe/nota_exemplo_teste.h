/*
 * Builds NF-e documents in memory, so a layout can be tested without an XML file. One function
 * fills a whole note, as model 55 or 65, with as many items as asked for; the other takes an
 * existing note and multiplies its first item. Neither derives the note's grand total from its
 * items, so a test should compare against the fields of the note it gets back.
 */
#pragma once
// A complete authorised NF-e built in code for the layout tests.
#include <string>

#include "nfe/model/nfe.h"
#include "platform/util/data_hora.h"

namespace printouts::teste {

inline nfe::TNFe NotaExemplo(int itens, int modelo = 55) {
    using platform::Currency;
    nfe::TNFe n;
    // The key repeats fields set below: state 35, 2406 for June 2024, the issuer's CNPJ, the
    // model, series 001 and number 000001234. Change one of them and the key has to follow.
    const std::string chave = modelo == 65 ? "35240612345678000195650010000012341000012345"
                                           : "35240612345678000195550010000012341000012345";
    n.infNFe.ID = "NFe" + chave;
    n.infNFe.Versao = 4;
    n.Ide.cUF = 35;
    n.Ide.modelo = modelo;
    n.Ide.serie = 1;
    n.Ide.nNF = 1234;
    n.Ide.natOp = "VENDA DE MERCADORIA";
    n.Ide.dEmi = platform::EncodeDateTime(2024, 6, 10, 10, 0, 0);
    n.Ide.dSaiEnt = platform::EncodeDateTime(2024, 6, 10, 14, 30, 0);
    n.Ide.tpNF = dfe::TTipoNFe::tnSaida;
    n.Ide.tpImp = modelo == 65 ? dfe::TFdkTipoImpressao::tiNFCe : dfe::TFdkTipoImpressao::tiRetrato;
    n.Emit.CNPJCPF = "12345678000195";
    n.Emit.xNome = "EMPRESA ÁGUA CRISTALINA LTDA";
    n.Emit.xFant = "ÁGUA CRISTALINA";
    n.Emit.IE = "123456789012";
    n.Emit.CRT = nfe::TfisCRT::crtRegimeNormal;
    auto& ee = n.Emit.EnderEmit;
    ee.xLgr = "RUA DAS FLORES";
    ee.nro = "100";
    ee.xCpl = "SALA 2";
    ee.xBairro = "CENTRO";
    ee.xMun = "SÃO PAULO";
    ee.UF = "SP";
    // The postal code is held as a number, so 01001000 loses its leading zero here.
    ee.CEP = 1001000;
    ee.fone = "1133334444";
    n.Dest.CNPJCPF = "98765432100";
    n.Dest.xNome = "JOSÉ DA CONCEIÇÃO";
    auto& ed = n.Dest.EnderDest;
    ed.xLgr = "AVENIDA BRASIL";
    // The number "0" is the case LogradouroNumero leaves out: this address prints as "AVENIDA
    // BRASIL", the issuer's as "RUA DAS FLORES, 100 SALA 2".
    ed.nro = "0";
    ed.xBairro = "JARDIM AMÉRICA";
    ed.xMun = "CAMPINAS";
    ed.UF = "SP";
    ed.CEP = 13010000;
    ed.fone = "19988887777";
    Currency total;
    for (int i = 0; i < itens; ++i) {
        auto& d = n.Det.New();
        auto& p = d.Prod;
        p.nItem = i + 1;
        p.cProd = "P" + std::to_string(1000 + i);
        p.cEAN = "SEM GTIN";
        p.xProd = "PRODUTO DE TESTE " + std::to_string(i + 1) + " COM DESCRIÇÃO";
        p.NCM = "22021000";
        p.CFOP = "5102";
        p.uCom = p.uTrib = "UN";
        p.qCom = p.qTrib = Currency(2);
        p.vUnCom = p.vUnTrib = 10.5;
        // Agrees with the quantity and price, 2 x 10.5 = 21; the tax below is 18% of it, 3.78.
        p.vProd = Currency::DeDouble(21);
        d.Imposto.ICMS.CST = dfe::TCSTIcms::cst00;
        d.Imposto.ICMS.vBC = p.vProd;
        d.Imposto.ICMS.pICMS = Currency(18);
        d.Imposto.ICMS.vICMS = Currency::DeDouble(3.78);
        total += p.vProd;
    }
    auto& t = n.Total.ICMSTot;
    t.vProd = total;
    t.vBC = total;
    // Fixed whatever the number of items: three items give vProd 63.00 and still vNF 1234.56. The
    // invoice and the payment below take this same value.
    t.vNF = Currency::DeDouble(1234.56);
    t.vFrete = Currency::DeDouble(15.5);
    auto& tr = n.Transp;
    tr.modFrete = nfe::TfisModalidadeFrete::mfContaDestinatario;
    tr.Transporta.xNome = "TRANSPORTADORA RÁPIDA";
    tr.Transporta.CNPJCPF = "11222333000181";
    tr.Transporta.xMun = "SÃO PAULO";
    tr.Transporta.UF = "SP";
    auto& v = tr.Vol.New();
    v.qVol = 3;
    v.esp = "CAIXA";
    v.pesoB = Currency::DeDouble(12.5);
    v.pesoL = Currency::DeDouble(11.25);
    n.Cobr.Fat.nFat = "FAT-001";
    n.Cobr.Fat.vOrig = t.vNF;
    n.Cobr.Fat.vLiq = t.vNF;
    auto& pg = n.pag.New();
    pg.tPag = nfe::TfisFormaPagamento::fpCartaoCredito;
    pg.vPag = t.vNF;
    n.InfAdic.infCpl = "Obrigado pela preferência";
    n.procNFe.cStat = 100;
    n.procNFe.nProt = "135240000012345";
    n.procNFe.dhRecbto = platform::EncodeDateTime(2024, 6, 10, 10, 15, 0);
    n.procNFe.chNFe = chave;
    return n;
}

// The NF-e with its first item repeated up to `itens`, each with its own
// number and the number after its description.
inline nfe::TNFe ComItensRepetidos(nfe::TNFe n, int itens) {
    // Copied before Clear, which removes the item it comes from. The note must have at least one
    // item.
    const nfe::TDetCollectionItem modelo = n.Det[0];
    n.Det.Clear();
    for (int i = 1; i <= itens; ++i) {
        auto& d = n.Det.New();
        d = modelo;
        // Set after the assignment, which overwrites the whole item, number and description
        // included.
        d.Prod.nItem = i;
        d.Prod.xProd = modelo.Prod.xProd + " " + std::to_string(i);
    }
    return n;
}

}  // namespace printouts::teste
