// The published CF-e samples, read and written back: the complete form equals
// the device's document after canonicalisation, element by element, and the
// device-input form written from the input sample equals it. Every difference
// the writer's rules make is named here with its rule; no other may appear.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/util/dados_teste.h"
#include "platform/xml/c14n.h"
#include "platform/xml/documento.h"
#include "sat/model/cfe.h"
#include "sat/model/cfe_canc.h"
#include "sat/model/cfe_canc_w.h"
#include "sat/model/cfe_w.h"

namespace sat {
namespace {

using platform::teste::LerDados;
namespace xml = platform::xml;

// One line per element ("path"), per leaf text ("path=text") and per
// attribute ("path/@name=value"), in document order, from the canonical form.
void Linhas(xml::No no, const std::string& pai, std::vector<std::string>& r) {
    std::map<std::string, int> vistos;
    for (xml::No f = no.PrimeiroElemento(); f; f = f.ProximoElemento()) {
        const std::string nome = f.Nome();
        const std::string caminho = pai + "/" + nome + "[" + std::to_string(++vistos[nome]) + "]";
        r.push_back(caminho + (f.NamespaceUri().empty() ? "" : " {" + f.NamespaceUri() + "}"));
        for (const auto& [a, v] : f.Atributos()) r.push_back(caminho + "/@" + a + "=" + v);
        if (!f.PrimeiroElemento())
            r.push_back(caminho + "=" + f.Texto());
        else
            Linhas(f, caminho, r);
    }
}

std::vector<std::string> LinhasCanonicas(const std::string& texto) {
    xml::OpcoesLeitura op;
    op.descartarBrancos = true;
    const std::string canonico = xml::Canonizar(xml::Documento::Ler(texto, op));
    xml::Documento doc = xml::Documento::Ler(canonico);
    std::vector<std::string> r;
    xml::No raiz = doc.Raiz();
    r.push_back("/" + raiz.Nome());
    Linhas(raiz, "/" + raiz.Nome(), r);
    return r;
}

struct Diferenca {
    const char* caminho;  // lines that begin with it
    const char* regra;
};

// The lines of one list missing from the other, with the side they come from.
std::vector<std::string> Diferencas(const std::vector<std::string>& original,
                                    const std::vector<std::string>& escrito) {
    std::multiset<std::string> o(original.begin(), original.end());
    std::multiset<std::string> e(escrito.begin(), escrito.end());
    std::vector<std::string> r;
    for (const auto& l : o)
        if (e.count(l) < o.count(l) && (r.empty() || r.back() != "- " + l)) r.push_back("- " + l);
    for (const auto& l : e)
        if (o.count(l) < e.count(l) && (r.empty() || r.back() != "+ " + l)) r.push_back("+ " + l);
    return r;
}

// Every difference is one of the accepted ones, and every accepted one occurs.
void ConfereDiferencas(const std::string& original, const std::string& escrito,
                       const std::vector<Diferenca>& aceitas, const std::string& nome) {
    std::vector<bool> usada(aceitas.size(), false);
    for (const std::string& d : Diferencas(LinhasCanonicas(original), LinhasCanonicas(escrito))) {
        bool coberta = false;
        for (size_t i = 0; i < aceitas.size(); ++i) {
            if (d.compare(2, std::string(aceitas[i].caminho).size(), aceitas[i].caminho) == 0) {
                coberta = usada[i] = true;
                break;
            }
        }
        EXPECT_TRUE(coberta) << nome << ": diferença sem regra: " << d;
    }
    for (size_t i = 0; i < aceitas.size(); ++i)
        EXPECT_TRUE(usada[i]) << nome << ": a regra \"" << aceitas[i].regra
                              << "\" não faz diferença em " << aceitas[i].caminho;

    // Outside the accepted places the two are the same, in the same order.
    auto fora = [&](const std::string& texto) {
        std::vector<std::string> r;
        for (const std::string& l : LinhasCanonicas(texto)) {
            bool aceita = false;
            for (const Diferenca& a : aceitas) aceita |= l.rfind(a.caminho, 0) == 0;
            if (!aceita) r.push_back(l);
        }
        return r;
    };
    EXPECT_EQ(fora(original), fora(escrito)) << nome;
}

struct CasoAmostra {
    const char* arquivo;
    bool cancelamento;
    std::vector<Diferenca> aceitas;
};

const std::vector<CasoAmostra> kAmostras = {
    {"sat/cfe-sat-0.07.xml",
     false,
     {
         {"/CFe/infCFe[1]/ide[1]/cDV[1]", "inteiro opcional zero não é escrito"},
         {"/CFe/infCFe[1]/entrega[1]/nro[1]=", "AjustarTagNro: número de 1 ou 2 dígitos com 3"},
         {"/CFe/infCFe[1]/det[1]/prod[1]/xProd[1]=", "RetirarEspacos: espaços repetidos"},
         {"/CFe/infCFe[1]/det[1]/imposto[1]/vItem12741[1]", "decimal opcional zero não é escrito"},
         {"/CFe/infCFe[1]/infAdic[1]/infCpl[1]=", "texto aparado nas pontas"},
     }},
    {"sat/cfe-sat-0.08.xml",
     false,
     {
         {"/CFe/infCFe[1]/det[1]/imposto[1]/vItem12741[1]", "decimal opcional zero não é escrito"},
         {"/CFe/infCFe[1]/infAdic[1]/infCpl[1]=", "texto aparado nas pontas"},
     }},
    {"sat/cfe-sat-cancelado.xml", true, {}},
};

TEST(AmostrasCFe, LidasEEscritasNaFormaCompletaIguaisAoOriginal) {
    for (const CasoAmostra& c : kAmostras) {
        const std::string original = LerDados(c.arquivo);
        ASSERT_FALSE(original.empty()) << c.arquivo;
        std::string escrito;
        if (c.cancelamento) {
            TCFeCanc canc;
            canc.SetXMLString(original);
            EXPECT_EQ(canc.GetAsXMLString(), original) << c.arquivo;
            escrito = canc.GerarXML(false);
            // The device's own document breaks no rule of the writer.
            TCFeCancW w(canc);
            EXPECT_TRUE(w.GerarXml(false)) << c.arquivo << ": " << w.Gerador.ListaDeAlertas[0];
        } else {
            TCFe cfe;
            cfe.SetXMLString(original);
            EXPECT_EQ(cfe.GetAsXMLString(), original) << c.arquivo;
            escrito = cfe.GerarXML(false);
            TCFeW w(cfe);
            EXPECT_TRUE(w.GerarXml(false)) << c.arquivo << ": " << w.Gerador.ListaDeAlertas[0];
        }
        ConfereDiferencas(original, escrito, c.aceitas, c.arquivo);
    }
}

// The device's 0.07 and 0.08 documents hold what the reader needs.
TEST(AmostrasCFe, CamposLidosDaVenda) {
    TCFe cfe;
    cfe.SetXMLString(LerDados("sat/cfe-sat-0.08.xml"));
    EXPECT_EQ(cfe.infCFe.ID, "35210814200166000166599000238700000482452078");
    EXPECT_EQ(cfe.infCFe.versao, kVersao008);
    EXPECT_EQ(cfe.infCFe.versaoSB, 30014);
    EXPECT_EQ(cfe.ide.nserieSAT, 900023870);
    EXPECT_EQ(cfe.ide.dhEmi, platform::EncodeDateTime(2021, 8, 12, 15, 45, 40));
    EXPECT_EQ(cfe.ide.tpAmb, dfe::TFdkTipoAmbiente::taHomologacao);
    ASSERT_EQ(cfe.Det.Count(), 1);
    EXPECT_EQ(cfe.Det[0].Prod.CEST, "0202400");
    EXPECT_EQ(cfe.Det[0].Prod.vUnCom, Currency::DeBruto(34000));
    EXPECT_EQ(cfe.Det[0].Imposto.ICMS.vICMS, Currency::DeBruto(1400));
    EXPECT_EQ(cfe.Total.vCFe, Currency::DeBruto(34000));
    ASSERT_EQ(cfe.obsFisco.Count(), 1);
    EXPECT_EQ(cfe.obsFisco[0].xCampo, "04.04.05.04");
    EXPECT_EQ(cfe.InfAdic.obsFisco.Count(), 0);
    EXPECT_EQ(cfe.signature.URI, "#CFe35210814200166000166599000238700000482452078");
    EXPECT_EQ(cfe.signature.DigestValue, "8pntVV/9ROonw9hw41j6ACR/Fu8Gf4t1ypwE92PxPFw=");

    // Up to 0.07 the observations stand in infAdic and are also held at document level.
    TCFe v07;
    v07.SetXMLString(LerDados("sat/cfe-sat-0.07.xml"));
    EXPECT_EQ(v07.InfAdic.obsFisco.Count(), 1);
    EXPECT_EQ(v07.obsFisco.Count(), 1);
    EXPECT_EQ(v07.Dest.CNPJCPF, "10123485983");
    EXPECT_EQ(v07.Det[0].Prod.obsFiscoDet[0].xCampoDet, "Cod. CEST");
}

TEST(AmostrasCFe, CamposLidosDoCancelamento) {
    TCFeCanc canc;
    canc.SetXMLString(LerDados("sat/cfe-sat-cancelado.xml"));
    EXPECT_EQ(canc.infCFe.chCanc, "CFe35210814200166000166599000238290000391066135");
    EXPECT_EQ(canc.infCFe.ID, "35210814200166000166599000238290000408855230");
    EXPECT_EQ(canc.infCFe.versao, kVersao007);
    EXPECT_EQ(canc.infCFe.dhEmi, platform::EncodeDateTime(2021, 8, 18, 12, 0, 30));
    EXPECT_EQ(canc.ide.dhEmi, platform::EncodeDateTime(2021, 8, 18, 12, 0, 36));
    EXPECT_EQ(canc.ide.cNF, 885523);
    EXPECT_EQ(canc.Total.vCFe, Currency::DeBruto(18500));
    EXPECT_EQ(canc.InfAdic.obsFisco.Count(), 1);
    EXPECT_FALSE(canc.signature.X509Certificate.empty());
}

// The point-of-sale input read into a cleared document (as the emitter does)
// and written in the device-input form is the same document.
TEST(AmostrasCFe, FormaDeEntradaIgualAoDocumentoDeEntrada) {
    const std::string entrada = LerDados("sat/cfe-entrada-ac-0.06.xml");
    ASSERT_FALSE(entrada.empty());
    TCFe cfe;
    cfe.SetXMLString(entrada);
    EXPECT_EQ(cfe.infCFe.versaoDadosEnt, Currency::DeBruto(600));
    const std::string escrito = cfe.GerarXML(true);
    EXPECT_EQ(cfe.GetAsXMLString(), escrito);
    ConfereDiferencas(entrada, escrito,
                      {
                          {"/CFe/infCFe[1]/total[1]", "vCFeLei12741 sempre escrito (0.00)"},
                          {"/CFe/infCFe[1]/infAdic[1]/infCpl[1]=",
                           "quebras de linha retiradas do texto (QuebraLinha vazia)"},
                      },
                      "entrada 0.06");
}

}  // namespace
}  // namespace sat
