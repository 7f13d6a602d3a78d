#include "nfe/issuing/events/evento_nfe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dfe/chave_acesso.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/utilidades_dfe.h"
#include "nfe/issuing/events/ret_evento_nfe.h"
#include "platform/util/dados_teste.h"
#include "platform/xml/documento.h"
#include "platform/xml/esquema.h"
#include "tests/support/processo.h"

namespace nfe {
namespace {

using dfe::TFdkTipoAmbiente;
using E = TFdkTipoEvento;
using ::testing::HasSubstr;

const std::string kChave55 = "35150300822602000124550010009923461099234656";
const std::string kCNPJ = "93623057000128";

std::string PastaEsquemas() {
    return std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30/";
}

// The violations of the text against the schema file; empty when valid.
std::string Validar(const std::string& xml, const std::string& xsd) {
    auto esquema = platform::xml::Esquema::Carregar(PastaEsquemas() + xsd);
    auto doc = platform::xml::Documento::Ler(xml);
    std::string erros;
    for (const auto& e : esquema.Validar(doc)) erros += e.mensagem + "\n";
    return erros;
}

// The detEvento element alone, declaring the namespace it inherits.
std::string DetEventoSozinho(const std::string& xml) {
    const auto ini = xml.find("<detEvento");
    const auto fim = xml.find("</detEvento>");
    if (ini == std::string::npos || fim == std::string::npos) return {};
    std::string det = xml.substr(ini, fim + 12 - ini);
    return det.insert(10, std::string(" xmlns=\"") + kNamespaceNFe + "\"");
}

TDateTime Momento(int a, int m, int d, int h, int n, int s) {
    return platform::EncodeDateTime(a, m, d, h, n, s);
}

// Plausible values for each event type, as a caller of the component fills them.
void Preencher(TInfEventoCollectionItem& item, TFdkTipoEvento tipo) {
    TInfEvento& inf = item.InfEvento;
    TDetEvento& d = inf.detEvento;
    inf.tpEvento = tipo;
    inf.tpAmb = TFdkTipoAmbiente::taHomologacao;
    inf.CNPJ = kCNPJ;
    inf.chNFe = kChave55;
    inf.dhEvento = Momento(2024, 5, 31, 11, 59, 12);
    inf.nSeqEvento = 1;
    d.cOrgaoAutor = 35;
    d.verAplic = "Tovrin 1.0";
    d.nProt = "135240000012345";
    d.xJust = "Preenchimento incorreto dos dados";
    d.nProtEvento = "135240000067890";
    switch (tipo) {
        case E::teCCe:
            d.xCorrecao = "Correção do endereço de entrega";
            break;
        case E::teCancSubst:
            d.chNFeRef = dfe::GerarChaveAcesso(35, Momento(2024, 5, 31, 0, 0, 0), kCNPJ, 1, 2, 1,
                                               12345678, 65);
            break;
        case E::teEPECNFe:
            d.dhEmi = Momento(2024, 5, 31, 10, 0, 0);
            d.tpNF = dfe::TTipoNFe::tnSaida;
            d.IE = "110042490114";
            d.dest.UF = "SP";
            d.dest.CNPJCPF = "11222333000181";
            d.vNF = Currency::DeDouble(150.5);
            d.vICMS = Currency::DeDouble(18);
            d.vST = Currency::DeDouble(0);
            break;
        case E::tePedProrrog1:
        case E::tePedProrrog2: {
            auto& it = d.itemPedido.New();
            it.numItem = 3;
            it.qtdeItem = Currency::DeDouble(2.5);
            break;
        }
        case E::teCanPedProrrog1:
        case E::teCanPedProrrog2:
            d.idPedidoCancelado = "ID111500" + kChave55 + "01";
            break;
        case E::teComprEntregaNFe:
            d.dhEntrega = Momento(2024, 6, 1, 9, 30, 0);
            d.nDoc = "12345678900";
            d.xNome = "Maria da Silva";
            d.latGPS = -23.550520;
            d.longGPS = -46.633308;
            d.hashComprovante = "AbCdEfGhIjKlMnOpQrStUvWxYz0=";
            d.dhHashComprovante = Momento(2024, 6, 1, 9, 31, 0);
            break;
        case E::teAtorInteressadoNFe:
            d.tpAutor = TfisTipoAutor::taEmpresaDestinataria;
            d.autXML.New().CNPJCPF = "11222333000181";
            d.tpAutorizacao = TAutorizacao::taPermite;
            break;
        case E::teInsucessoEntregaNFe:
            d.UF = "SP";
            d.dhTentativaEntrega = Momento(2024, 6, 1, 9, 30, 0);
            d.nTentativa = 1;
            d.tpMotivo = TtpMotivo::tmOutro;
            d.xJustMotivo = "Endereço não localizado pelo motorista";
            d.hashTentativaEntrega = "AbCdEfGhIjKlMnOpQrStUvWxYz0=";
            d.dhHashTentativaEntrega = Momento(2024, 6, 1, 9, 31, 0);
            break;
        case E::teConcFinanceira: {
            auto& p = d.detPag.New();
            p.indPag = TfisIndicadorPagamento::ipVista;
            p.tPag = TfisFormaPagamento::fpCartaoCredito;
            p.vPag = Currency::DeDouble(100);
            p.dPag = Momento(2024, 6, 1, 0, 0, 0);
            p.CNPJPag = "11222333000181";
            p.UFPag = "SP";
            p.CNPJIF = "11222333000181";
            p.tBand = TfisBandeiraCartao::bcVisa;
            p.cAut = "123456";
            break;
        }
        case E::teCancGenerico:
            d.tpEventoAut = "112110";
            break;
        case E::teImporALCZFM: {
            auto& g = d.gConsumoZFM.New();
            g.nItem = 1;
            g.vIBS = 1.5;
            g.vCBS = 2.25;
            g.gControleEstoque.qtde = 3;
            g.gControleEstoque.unidade = "UN";
            break;
        }
        case E::tePerecPerdaRouboFurtoTranspContratFornec: {
            auto& g = d.gPerecimentoForn.New();
            g.nItem = 2;
            g.vIBS = 1;
            g.vCBS = 2;
            g.gControleEstoque.qPerecimento = 4;
            g.gControleEstoque.uPerecimento = "KG";
            g.gControleEstoque.vIBS = 0.5;
            g.gControleEstoque.vCBS = 0.75;
            break;
        }
        case E::teFornecNaoRealizPagAntec: {
            auto& g = d.gItemNaoFornecido.New();
            g.nItem = 1;
            g.vIBS = 1;
            g.vCBS = 2;
            g.gControleEstoque.qNaoFornecida = 5;
            g.gControleEstoque.uNaoFornecida = "CX";
            break;
        }
        case E::teSolicApropCredPres: {
            auto& g = d.gCredPres.New();
            g.nItem = 1;
            g.vBC = 100;
            g.gIBS.cCredPres = dfe::TcCredPres::cp01;
            g.gIBS.pCredPres = 1.5;
            g.gIBS.vCredPres = 1.5;
            break;
        }
        case E::teDestItemConsPessoal: {
            auto& g = d.gConsumo.New();
            g.nItem = 3;
            g.vIBS = 1;
            g.vCBS = 2;
            g.gControleEstoque.qConsumo = 1;
            g.gControleEstoque.uConsumo = "UN";
            g.DFeReferenciado.chaveAcesso = kChave55;
            g.DFeReferenciado.nItem = 3;
            auto& h = d.gConsumo.New();
            h.nItem = 7;
            h.gControleEstoque.uConsumo = "UN";
            h.DFeReferenciado.chaveAcesso = kChave55;
            h.DFeReferenciado.nItem = 7;
            break;
        }
        case E::tePerecPerdaRouboFurtoTranspContratAqu: {
            auto& g = d.gPerecimento.New();
            g.nItem = 1;
            g.gControleEstoque.qPerecimento = 1;
            g.gControleEstoque.uPerecimento = "UN";
            break;
        }
        case E::teAceiteDebitoApuracaoNotaCredito:
        case E::teManifPedTransfCredIBSSucessao:
        case E::teManifPedTransfCredCBSSucessao:
            d.SetindAceitacao(dfe::TIndAceitacao::iaAceite);
            break;
        case E::teImobilizacaoItem: {
            auto& g = d.gImobilizacao.New();
            g.nItem = 1;
            g.gControleEstoque.qImobilizado = 1;
            g.gControleEstoque.uImobilizado = "UN";
            break;
        }
        case E::teSolicApropCredCombustivel: {
            auto& g = d.gConsumoComb.New();
            g.nItem = 1;
            g.gControleEstoque.qComb = 40.5;
            g.gControleEstoque.uComb = "L";
            break;
        }
        case E::teSolicApropCredBensServicos: {
            auto& g = d.gCredito.New();
            g.nItem = 1;
            g.vCredIBS = 3;
            g.vCredCBS = 4;
            break;
        }
        case E::teAtualizacaoDataPrevisaoEntrega:
            d.dPrevEntrega = Momento(2024, 7, 15, 0, 0, 0);
            break;
        default:
            break;
    }
}

struct Caso {
    TFdkTipoEvento tipo;
    const char* esquemaLote;     // the batch schema of this type, or the generic one
    const char* esquemaDetalhe;  // e<code> of the detail group; empty when none is published
};

const Caso kCasos[] = {
    {E::teCCe, "envCCe_v1.00.xsd", "e110110"},
    {E::teCancelamento, "envEventoCancNFe_v1.00.xsd", "e110111"},
    {E::teCancSubst, "envEventoCancSubst_v1.00.xsd", "e110112"},
    {E::teEPECNFe, "envEPEC_v1.00.xsd", "e110140NFe"},
    {E::tePedProrrog1, "envEvento_v1.00.xsd", "e111500"},
    {E::tePedProrrog2, "envEvento_v1.00.xsd", "e111501"},
    {E::teCanPedProrrog1, "envEvento_v1.00.xsd", "e111502"},
    {E::teCanPedProrrog2, "envEvento_v1.00.xsd", "e111503"},
    {E::teManifDestConfirmacao, "envConfRecebto_v1.00.xsd", "e210200"},
    {E::teManifDestCiencia, "envConfRecebto_v1.00.xsd", "e210210"},
    {E::teManifDestDesconhecimento, "envConfRecebto_v1.00.xsd", "e210220"},
    {E::teManifDestOperNaoRealizada, "envConfRecebto_v1.00.xsd", "e210240"},
    {E::teComprEntregaNFe, "envEventoEntregaNFe_v1.00.xsd", "e110130"},
    {E::teCancComprEntregaNFe, "envEventoCancEntregaNFe_v1.00.xsd", "e110131"},
    {E::teAtorInteressadoNFe, "envEventoAtorInteressado_v1.00.xsd", "e110150"},
    {E::teInsucessoEntregaNFe, "envEventoInsucessoNFe_v1.00.xsd", "e110192"},
    {E::teCancInsucessoEntregaNFe, "envEventoCancInsucessoNFe_v1.00.xsd", "e110193"},
    {E::teConcFinanceira, "envEventoEConf_v1.00.xsd", "e110750"},
    {E::teCancConcFinanceira, "envEventoCancEConf_v1.00.xsd", "e110751"},
    {E::teCancGenerico, "envEvento_v1.00.xsd", ""},
    {E::tePagIntegLibCredPresAdq, "envEvento_v1.00.xsd", ""},
    {E::teImporALCZFM, "envEvento_v1.00.xsd", ""},
    {E::tePerecPerdaRouboFurtoTranspContratFornec, "envEvento_v1.00.xsd", ""},
    {E::teFornecNaoRealizPagAntec, "envEvento_v1.00.xsd", ""},
    {E::teSolicApropCredPres, "envEvento_v1.00.xsd", ""},
    {E::teDestItemConsPessoal, "envEvento_v1.00.xsd", ""},
    {E::tePerecPerdaRouboFurtoTranspContratAqu, "envEvento_v1.00.xsd", ""},
    {E::teAceiteDebitoApuracaoNotaCredito, "envEvento_v1.00.xsd", ""},
    {E::teImobilizacaoItem, "envEvento_v1.00.xsd", ""},
    {E::teSolicApropCredCombustivel, "envEvento_v1.00.xsd", ""},
    {E::teSolicApropCredBensServicos, "envEvento_v1.00.xsd", ""},
    {E::teManifPedTransfCredIBSSucessao, "envEvento_v1.00.xsd", ""},
    {E::teManifPedTransfCredCBSSucessao, "envEvento_v1.00.xsd", ""},
    {E::teAtualizacaoDataPrevisaoEntrega, "envEvento_v1.00.xsd", ""},
};

// The schemas demand a signature: placeholder values stand for the signer's.
void AssinaturaFicticia(TInfEventoCollectionItem& item) {
    item.signature.URI = "#ID";
    item.signature.DigestValue = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    item.signature.SignatureValue = "AAAA";
    item.signature.X509Certificate = "AAAA";
}

std::string Gerar(TEventoNFe& w) {
    w.idLote = 12345;
    w.GerarXml();
    return w.XmlEnvio;
}

class EventoPorTipo : public ::testing::TestWithParam<Caso> {};

TEST_P(EventoPorTipo, ValidaNoEsquemaEVoltaIgualDepoisDeLido) {
    const Caso& c = GetParam();
    TEventoNFe w;
    auto& item = w.Evento.New();
    Preencher(item, c.tipo);
    AssinaturaFicticia(item);
    const std::string xml = Gerar(w);
    SCOPED_TRACE(xml);

    EXPECT_EQ(Validar(xml, c.esquemaLote), "");
    EXPECT_EQ(Validar(xml, "envEvento_v1.00.xsd"), "");
    if (*c.esquemaDetalhe) {
        EXPECT_EQ(Validar(DetEventoSozinho(xml), std::string(c.esquemaDetalhe) + "_v1.00.xsd"), "");
    }
    EXPECT_EQ(item.InfEvento.id.size(), 54u);
    EXPECT_THAT(xml, HasSubstr("<tpEvento>" + item.InfEvento.TipoEvento() + "</tpEvento>"));

    // Read back from the written request and written again: the same XML.
    TEventoNFe lido;
    ASSERT_TRUE(lido.LerXMLFromString(xml));
    ASSERT_EQ(lido.Evento.Count(), 1);
    EXPECT_EQ(lido.Evento.Items(0).InfEvento.tpEvento, c.tipo);
    AssinaturaFicticia(lido.Evento.Items(0));
    EXPECT_EQ(Gerar(lido), xml);
}

INSTANTIATE_TEST_SUITE_P(Tipos, EventoPorTipo, ::testing::ValuesIn(kCasos), [](const auto& info) {
    return std::string("e") + dfe::TpEventoToStr(info.param.tipo) + "_" +
           std::to_string(info.index);
});

TEST(EventoNFe, EpecDeNFCeSemDestinatarioPoeValoresNoDetalhe) {
    TEventoNFe w;
    auto& item = w.Evento.New();
    Preencher(item, E::teEPECNFe);
    item.InfEvento.chNFe =
        dfe::GerarChaveAcesso(35, Momento(2024, 5, 31, 0, 0, 0), kCNPJ, 1, 7, 4, 12345678, 65);
    AssinaturaFicticia(item);
    const std::string comDest = Gerar(w);
    EXPECT_THAT(comDest, HasSubstr("<dest><UF>SP</UF><CNPJ>11222333000181</CNPJ></dest>"
                                   "<vNF>150.50</vNF><vICMS>18.00</vICMS></detEvento>"));
    EXPECT_EQ(Validar(DetEventoSozinho(comDest), "e110140NFCe_v1.00.xsd"), "");

    item.InfEvento.detEvento.dest = {};
    const std::string xml = Gerar(w);
    EXPECT_THAT(xml, HasSubstr("<IE>110042490114</IE><vNF>150.50</vNF><vICMS>18.00</vICMS>"
                               "</detEvento>"));

    // The values an NFC-e EPEC carries in detEvento are read back too.
    TEventoNFe lido;
    ASSERT_TRUE(lido.LerXMLFromString(xml));
    EXPECT_EQ(lido.Evento.Items(0).InfEvento.detEvento.vNF, Currency::DeDouble(150.5));
    AssinaturaFicticia(lido.Evento.Items(0));
    EXPECT_EQ(Gerar(lido), xml);
}

TEST(EventoNFe, CancelamentoEscreveExatamenteSeusCampos) {
    TEventoNFe w;
    auto& item = w.Evento.New();
    Preencher(item, E::teCancelamento);
    item.InfEvento.detEvento.xJust = "Catorze letras";  // 14: one too few
    const std::string xml = Gerar(w);
    EXPECT_THAT(xml, HasSubstr("<detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento>"
                               "<nProt>135240000012345</nProt><xJust>Catorze letras</xJust>"
                               "</detEvento>"));
    EXPECT_THAT(w.ListaDeAlertas,
                ::testing::Contains(HasSubstr("HP21/xJust() - Tamanho menor que o mínimo")));
    EXPECT_EQ(item.InfEvento.id, "ID110111" + kChave55 + "01");
    EXPECT_THAT(xml, HasSubstr("<dhEvento>2024-05-31T11:59:12-03:00</dhEvento>"));
}

TEST(EventoNFe, CartaDeCorrecaoSemCondicaoDeUsoEscreveATextoPadrao) {
    TEventoNFe w;
    Preencher(w.Evento.New(), E::teCCe);
    EXPECT_THAT(Gerar(w), HasSubstr(std::string("<xCondUso>") + kCondicaoUsoCCe + "</xCondUso>"));
    EXPECT_THAT(w.XmlEnvio, HasSubstr("<xCorrecao>Correcao do endereco de entrega</xCorrecao>"));
}

TEST(EventoNFe, MaisDeVinteEventosSaoTodosEscritosComUmAlerta) {
    TEventoNFe w;
    for (int i = 0; i < 21; ++i) {
        Preencher(w.Evento.New(), E::teCCe);
        w.Evento.Items(i).InfEvento.nSeqEvento = i + 1;
    }
    const std::string xml = Gerar(w);
    auto doc = platform::xml::Documento::Ler(xml);
    EXPECT_EQ(doc.Raiz().Elementos("evento").size(), 21u);
    const std::string alerta =
        "ID:#1/evento() - Número de ocorrências maior que o máximo permitido - Máximo 20.";
    EXPECT_EQ(
        std::count_if(w.ListaDeAlertas.begin(), w.ListaDeAlertas.end(),
                      [&](const std::string& a) { return a.find(alerta) != std::string::npos; }),
        1);

    TEventoNFe vinte;
    for (int i = 0; i < 20; ++i) Preencher(vinte.Evento.New(), E::teCCe);
    Gerar(vinte);
    EXPECT_THAT(vinte.ListaDeAlertas, ::testing::Not(::testing::Contains(HasSubstr("evento()"))));
}

TEST(EventoNFe, IdESequencia) {
    struct {
        int seq;
        std::string fimId, nSeq;
        bool alerta;
    } casos[] = {{1, "01", "1", false}, {0, "00", "0", false}, {100, "100", "100", false}};
    for (const auto& c : casos) {
        TEventoNFe w;
        auto& item = w.Evento.New();
        Preencher(item, E::teCCe);
        item.InfEvento.nSeqEvento = c.seq;
        const std::string xml = Gerar(w);
        EXPECT_EQ(item.InfEvento.id, "ID110110" + kChave55 + c.fimId);
        EXPECT_THAT(xml, HasSubstr("<nSeqEvento>" + c.nSeq + "</nSeqEvento>"));
    }
    TEventoNFe curto;
    auto& item = curto.Evento.New();
    Preencher(item, E::teCCe);
    item.InfEvento.chNFe = "3515";
    Gerar(curto);
    EXPECT_THAT(curto.ListaDeAlertas,
                ::testing::Contains(HasSubstr("HP07/ID() - ID de Evento inválido")));
    EXPECT_THAT(curto.ListaDeAlertas, ::testing::Contains(HasSubstr("Chave de NF-e inválida")));
}

TEST(EventoNFe, AutorDoEventoPelaSerieEPelaChave) {
    // Series 920 with "000" and a CPF in the key's document field.
    const std::string cpf = "12345678909";
    const std::string chave = dfe::GerarChaveAcesso(35, Momento(2024, 5, 1, 0, 0, 0), "000" + cpf,
                                                    920, 1, 1, 12345678, 55);
    auto gerar = [&](TFdkTipoEvento tipo, const std::string& cnpj) {
        TEventoNFe w;
        auto& item = w.Evento.New();
        Preencher(item, tipo);
        item.InfEvento.chNFe = chave;
        item.InfEvento.CNPJ = cnpj;
        return Gerar(w);
    };
    EXPECT_THAT(gerar(E::teCancelamento, ""), HasSubstr("<CPF>" + cpf + "</CPF>"));
    EXPECT_THAT(gerar(E::teManifDestCiencia, "000" + cpf),
                HasSubstr("<CNPJ>000" + cpf + "</CNPJ>"));
    EXPECT_THAT(gerar(E::teCancelamento, "00.822.602/0001-24"), HasSubstr("<CPF>"));
}

TEST(EventoNFe, AcentosSeguemOPrimeiroEventoQueOsMantem) {
    auto gerar = [](std::vector<TFdkTipoEvento> tipos) {
        TEventoNFe w;
        for (auto t : tipos) Preencher(w.Evento.New(), t);
        return Gerar(w);
    };
    EXPECT_THAT(gerar({E::teImobilizacaoItem, E::teCCe}),
                HasSubstr("<xCorrecao>Correção do endereço de entrega</xCorrecao>"));
    EXPECT_THAT(gerar({E::teCCe, E::teImobilizacaoItem}),
                HasSubstr("<xCorrecao>Correcao do endereco de entrega</xCorrecao>"));
    EXPECT_THAT(gerar({E::teImobilizacaoItem}),
                HasSubstr("<descEvento>Imobilização de Item</descEvento>"));
}

TEST(EventoNFe, XmlEnvioSemQuebraDeLinha) {
    TEventoNFe w;
    auto& item = w.Evento.New();
    Preencher(item, E::teImobilizacaoItem);  // keeps accents: the text goes through whole
    w.Opcoes().RetirarEspacos = false;
    item.InfEvento.detEvento.verAplic = "linha 1\nlinha 2";
    EXPECT_EQ(Gerar(w).find('\n'), std::string::npos);
}

TEST(EventoNFe, DetalhesOpcionaisETextosFixos) {
    auto detalhe = [](TFdkTipoEvento tipo, auto ajustar) {
        TEventoNFe w;
        auto& item = w.Evento.New();
        Preencher(item, tipo);
        ajustar(item.InfEvento.detEvento);
        return DetEventoSozinho(Gerar(w));
    };
    const std::string semAutorizacao = detalhe(E::teAtorInteressadoNFe, [](TDetEvento& d) {
        d.tpAutorizacao = TAutorizacao::taNaoInformar;
    });
    EXPECT_THAT(semAutorizacao, ::testing::Not(HasSubstr("tpAutorizacao")));
    EXPECT_THAT(semAutorizacao, ::testing::Not(HasSubstr("xCondUso")));
    EXPECT_THAT(detalhe(E::teAtorInteressadoNFe, [](TDetEvento&) {}),
                HasSubstr("<tpAutorizacao>1</tpAutorizacao><xCondUso>O emitente ou destinatário"));

    const std::string recusa = detalhe(E::teInsucessoEntregaNFe, [](TDetEvento& d) {
        d.tpMotivo = TtpMotivo::tmRecusa;
        d.nTentativa = 0;
    });
    EXPECT_THAT(recusa, ::testing::Not(HasSubstr("xJustMotivo")));
    EXPECT_THAT(recusa, ::testing::Not(HasSubstr("nTentativa")));
    EXPECT_THAT(detalhe(E::teInsucessoEntregaNFe, [](TDetEvento&) {}),
                HasSubstr("<nTentativa>001</nTentativa>"));

    EXPECT_THAT(
        detalhe(E::teSolicApropCredPres, [](TDetEvento& d) { d.gCredPres.Items(0).gIBS = {}; }),
        HasSubstr("<gCredPres nItem=\"1\"><vBC>100.00</vBC></gCredPres>"));
    EXPECT_THAT(detalhe(E::teImporALCZFM, [](TDetEvento&) {}),
                HasSubstr("<gConsumo nItem=\"1\"><vIBS>1.50</vIBS><vCBS>2.25</vCBS>"
                          "<gControleEstoque><qtde>3.0000</qtde><unidade>UN</unidade>"));
}

TEST(EventoNFe, NomeDoArquivo) {
    TEventoNFe w;
    w.idLote = 7;
    Preencher(w.Evento.New(), E::teEPECNFe);
    EXPECT_EQ(w.ObterNomeArquivo(E::teCCe), "7-cce.xml");
    EXPECT_EQ(w.ObterNomeArquivo(E::teCancSubst), "7-can-eve.xml");
    EXPECT_EQ(w.ObterNomeArquivo(E::teEPECNFe), kChave55 + "-ped-epec.xml");
    try {
        w.ObterNomeArquivo(E::teImobilizacaoItem);
        FAIL();
    } catch (const EventoException& e) {
        EXPECT_STREQ(e.what(), "Obter nome do arquivo de Evento não Implementado!");
    }
}

TEST(InfEvento, OrgaoDescricaoECodigo) {
    TInfEvento e;
    EXPECT_EQ(e.cOrgao(), 0);
    e.chNFe = "x5";
    EXPECT_EQ(e.cOrgao(), 0);
    e.chNFe = kChave55;
    EXPECT_EQ(e.cOrgao(), 35);
    e.SetcOrgao(91);
    EXPECT_EQ(e.cOrgao(), 91);
    EXPECT_EQ(e.DescEvento(), "");
    EXPECT_EQ(e.TipoEvento(), "-99999");
    e.tpEvento = E::teCancConcFinanceira;
    EXPECT_EQ(e.DescEvento(), "Cancelamento Conciliação Financeira");

    TDetEvento d;
    EXPECT_EQ(d.xCondUso(), kCondicaoUsoCCe);
    d.setxCondUso("outra");
    EXPECT_EQ(d.xCondUso(), "outra");
    d.setxCondUso("");
    EXPECT_EQ(d.xCondUso(), kCondicaoUsoCCe);
}

}  // namespace
}  // namespace nfe
