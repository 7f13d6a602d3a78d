#pragma once
// Manifests the MDF-e tests and benchmark start from: valid parties, keys and
// places, so that every variation stays within the published layout.
#include <string>

#include "dfe/chave_acesso.h"
#include "mdfe/model/mdfe.h"
#include "platform/util/data_hora.h"

namespace mdfe::teste {

inline constexpr const char* kCNPJ = "11222333000181";
inline constexpr const char* kCPF = "11144477735";

// A valid access key of another document (model 55 NF-e, 57 CT-e, 58 MDF-e).
inline std::string Chave(int modelo, int numero) {
    return dfe::GerarChaveAcesso(35, platform::EncodeDate(2026, 3, 1), kCNPJ, 1, numero, 1,
                                 10000000 + numero, modelo);
}

inline TinfUnidTranspCollectionItem& UnidadeTransporte(TinfUnidTranspCTeCollection& lista) {
    auto& u = lista.New();
    u.tpUnidTransp = TUnidTransp::utRodoReboque;
    u.idUnidTransp = "ABC1D23";
    u.lacUnidTransp.New().nLacre = "L-001";
    auto& c = u.infUnidCarga.New();
    c.tpUnidCarga = TUnidCarga::ucContainer;
    c.idUnidCarga = "CONT123456";
    c.lacUnidCarga.New().nLacre = "LC-01";
    c.qtdRat = 1.5;
    u.qtdRat = 2.25;
    return u;
}

inline TPeriCollectionItem& Perigoso(TPeriCTeCollection& lista) {
    auto& p = lista.New();
    p.nONU = "1203";
    p.xNomeAE = "GASOLINA";
    p.xClaRisco = "3";
    p.grEmb = "II";
    p.qTotProd = "1000 L";
    p.qVolTipo = "5 TAMBORES";
    return p;
}

// A road manifest of a carrier: one loading place, one unloading place with
// one CT-e, the traction vehicle with its driver, totals and technical
// responsible; unsigned.
inline void PreencherMDFe(TMDFe& m) {
    m.infMDFe.versao = 3.00;
    TIde& ide = m.Ide;
    ide.cUF = 35;
    ide.tpAmb = TFdkTipoAmbiente::taHomologacao;
    ide.tpEmit = TTpEmitenteMDFe::teTransportadora;
    ide.tpTransp = TTransportadorMDFe::ttETC;
    ide.modelo = "58";
    ide.serie = 1;
    ide.nMDF = 1234;
    ide.cMDF = 23456781;
    ide.modal = TModalMDFe::moRodoviario;
    ide.dhEmi = platform::EncodeDateTime(2026, 3, 5, 14, 7, 9);
    ide.tpEmis = TFdkTipoEmissao::teNormal;
    ide.procEmi = TFdkProcessoEmissao::peAplicativoContribuinte;
    ide.verProc = "Tovrin 1.0";
    ide.UFIni = "SP";
    ide.UFFim = "RJ";
    auto& carrega = ide.infMunCarrega.New();
    carrega.cMunCarrega = 3550308;
    carrega.xMunCarrega = "SAO PAULO";

    Temit& emit = m.emit;
    emit.CNPJCPF = kCNPJ;
    emit.IE = "111.222.333.444";
    emit.xNome = "TOVRIN TRANSPORTES LTDA";
    emit.xFant = "TOVRIN";
    emit.enderEmit.xLgr = "RUA DAS FLORES";
    emit.enderEmit.nro = "100";
    emit.enderEmit.xBairro = "CENTRO";
    emit.enderEmit.cMun = 3550308;
    emit.enderEmit.xMun = "SAO PAULO";
    emit.enderEmit.CEP = 1001000;
    emit.enderEmit.UF = "SP";
    emit.enderEmit.fone = "(11) 3333-4444";
    emit.enderEmit.email = "fiscal@tovrin.com.br";

    m.rodo.infANTT.RNTRC = "12345678";
    TveicTracao& v = m.rodo.veicTracao;
    v.cInt = "001";
    v.placa = "ABC1D23";
    v.RENAVAM = "12345678901";
    v.tara = 10000;
    v.capKG = 20000;
    v.capM3 = 60;
    auto& cond = v.condutor.New();
    cond.xNome = "JOSE DA SILVA";
    cond.CPF = kCPF;
    v.tpRod = TTipoRodado::trTruck;
    v.tpCar = TTipoCarroceria::tcFechada;
    v.UF = "SP";

    auto& desc = m.infDoc.infMunDescarga.New();
    desc.cMunDescarga = 3304557;
    desc.xMunDescarga = "RIO DE JANEIRO";
    desc.infCTe.New().chCTe = Chave(57, 1);

    m.tot.qCTe = 1;
    m.tot.vCarga = 1234.5;
    m.tot.cUnid = TUnidMed::uKG;
    m.tot.qCarga = 1500;

    m.infRespTec.CNPJ = kCNPJ;
    m.infRespTec.xContato = "SUPORTE TOVRIN";
    m.infRespTec.email = "suporte@tovrin.com.br";
    m.infRespTec.fone = "1133334444";
}

// Placeholder signature values: the schema checks their form, not their worth.
inline void AssinaturaFicticia(TMDFe& m) {
    m.signature.DigestValue = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    m.signature.SignatureValue = "AAAA";
    m.signature.X509Certificate = "AAAA";
}

// The authority's protocol of an authorised manifest with that key.
inline void ProtocoloFicticio(TMDFe& m, const std::string& chave) {
    m.procMDFe.tpAmb = TFdkTipoAmbiente::taHomologacao;
    m.procMDFe.verAplic = "RS20260301";
    m.procMDFe.chDFe = chave;
    m.procMDFe.dhRecbto = platform::EncodeDateTime(2026, 3, 5, 14, 7, 30);
    m.procMDFe.nProt = "935260000000001";
    m.procMDFe.digVal = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    m.procMDFe.cStat = 100;
    m.procMDFe.xMotivo = "Autorizado o uso do MDF-e";
}

}  // namespace mdfe::teste
