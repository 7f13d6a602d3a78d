/*
 * Fills event entries with test values, checks the XML made from them against schema files and has
 * signatures verified by the xmlsec1 program. A test can walk kCasosEvento, pass each tipo to
 * Preencher, have the request written, and hand the text to Validar or VerificarXmlsec;
 * DetEventoSozinho first cuts out the details when they are checked against a schema of their own.
 * The two verdicts read in opposite ways: Validar returns an empty string on success,
 * VerificarXmlsec returns "OK". The helpers share only constants, so the one order needed is to
 * have the XML before checking it.
 */
#pragma once
// Test helpers of the event tests: schema validation, plausible values for
// every event type and the schemas each type's request must pass.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dfe/chave_acesso.h"
#include "nfe/issuing/events/evento_nfe.h"
#include "platform/xml/documento.h"
#include "platform/xml/esquema.h"
#include "tests/support/processo.h"

namespace nfe::teste {

using E = TFdkTipoEvento;

// A 44-digit access key. Its first two digits, 35, are what TInfEvento::cOrgao() yields for
// entries filled here, because Preencher leaves the stored code at 0.
inline const std::string kChave55 = "35150300822602000124550010009923461099234656";
// The event's author. It differs from the CNPJ inside kChave55 (digits 7 to 20), so a mix-up of
// the two shows in the output.
inline const std::string kCNPJ = "93623057000128";

// The trailing slash is needed: Validar appends the file name directly to this path.
inline std::string PastaEsquemas() {
    return std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30/";
}

// The violations of the text against the schema file; empty when valid.
inline std::string Validar(const std::string& xml, const std::string& xsd) {
    // The schema is loaded again on each call, so calls share no state. The returned text holds
    // schema violations only; nothing here turns a failed load or parse into a message.
    auto esquema = platform::xml::Esquema::Carregar(PastaEsquemas() + xsd);
    auto doc = platform::xml::Documento::Ler(xml);
    std::string erros;
    // One violation per line, so a failing test prints all those reported and not just the first.
    for (const auto& e : esquema.Validar(doc)) erros += e.mensagem + "\n";
    return erros;
}

// The detEvento element alone, declaring the namespace it inherits.
inline std::string DetEventoSozinho(const std::string& xml) {
    // The name is searched without its closing bracket because attributes such as versao may
    // follow it. Only the first detEvento is taken, even when the batch holds several events.
    const auto ini = xml.find("<detEvento");
    const auto fim = xml.find("</detEvento>");
    if (ini == std::string::npos || fim == std::string::npos) return {};
    // 12 is the length of "</detEvento>", so the cut includes the closing tag.
    std::string det = xml.substr(ini, fim + 12 - ini);
    // 10 is the length of "<detEvento", so the declaration lands right after the element name and
    // before any attribute. Cut out of its parent, the element would otherwise be in no namespace
    // and would not match the schema. The element must not declare a default namespace already,
    // since a repeated attribute is not well-formed XML.
    return det.insert(10, std::string(" xmlns=\"") + kNamespaceNFe + "\"");
}

inline TDateTime Momento(int a, int m, int d, int h, int n, int s) {
    return platform::EncodeDateTime(a, m, d, h, n, s);
}

// Plausible values for each event type, as a caller of the component fills them.
inline void Preencher(TInfEventoCollectionItem& item, TFdkTipoEvento tipo) {
    // Expects a fresh entry: the list cases below append with New() and clear nothing, so a second
    // call on the same item would leave two rows.
    TInfEvento& inf = item.InfEvento;
    TDetEvento& d = inf.detEvento;
    inf.tpEvento = tipo;
    inf.tpAmb = dfe::TFdkTipoAmbiente::taHomologacao;
    inf.CNPJ = kCNPJ;
    inf.chNFe = kChave55;
    inf.dhEvento = Momento(2024, 5, 31, 11, 59, 12);
    inf.nSeqEvento = 1;
    // The fields from here to nProtEvento are set for all types, though each type writes only its
    // own. Types that fall to the default branch, such as teCancelamento, need nothing beyond
    // them.
    d.cOrgaoAutor = 35;
    d.verAplic = "Tovrin 1.0";
    d.nProt = "135240000012345";
    d.xJust = "Preenchimento incorreto dos dados";
    d.nProtEvento = "135240000067890";
    switch (tipo) {
        case E::teCCe:
            // Accented on purpose of coverage: EventoMantemAcentos is false for this type, so the
            // written text shows how accents are treated.
            d.xCorrecao = "Correção do endereço de entrega";
            break;
        case E::teCancSubst:
            // The replacing note needs a key other than the cancelled kChave55. The final 65 is
            // the document model of the NFC-e.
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
        // The braces in this and similar cases are required: without them a later case label would
        // jump over the initialisation of the reference, which does not compile.
        case E::tePedProrrog2: {
            auto& it = d.itemPedido.New();
            it.numItem = 3;
            it.qtdeItem = Currency::DeDouble(2.5);
            break;
        }
        case E::teCanPedProrrog1:
        case E::teCanPedProrrog2:
            // 2 + 6 + 44 + 2 = 54 characters, the length of an event Id. The closing 01 is the
            // sequence number of the cancelled request.
            d.idPedidoCancelado = "ID111500" + kChave55 + "01";
            break;
        case E::teComprEntregaNFe:
            d.dhEntrega = Momento(2024, 6, 1, 9, 30, 0);
            d.nDoc = "12345678900";
            d.xNome = "Maria da Silva";
            // Negative degrees mean south and, for the longitude, west, so the sign has to survive
            // the conversion to text.
            d.latGPS = -23.550520;
            d.longGPS = -46.633308;
            d.hashComprovante = "AbCdEfGhIjKlMnOpQrStUvWxYz0=";
            d.dhHashComprovante = Momento(2024, 6, 1, 9, 31, 0);
            break;
        case E::teAtorInteressadoNFe:
            // This value and tpAutorizacao below both differ from the defaults in TDetEvento, so a
            // writer that ignored the fields would be noticed.
            d.tpAutor = TfisTipoAutor::taEmpresaDestinataria;
            d.autXML.New().CNPJCPF = "11222333000181";
            d.tpAutorizacao = TAutorizacao::taPermite;
            break;
        case E::teInsucessoEntregaNFe:
            d.UF = "SP";
            d.dhTentativaEntrega = Momento(2024, 6, 1, 9, 30, 0);
            d.nTentativa = 1;
            // The free-text reason in xJustMotivo accompanies the motive "other", which is why
            // this is not left at its default tmNaoEncontrado.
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
            // The supplier's list has IBS and CBS values inside the stock group as well as on the
            // item. The four amounts differ, so swapped fields become visible.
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
            // The figures agree with each other: 1.5 % of the base 100 is 1.5. Only gIBS is
            // filled; gCBS keeps cpNenhum and zeros.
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
            // The second row leaves both tax values and the quantity at zero and jumps from item 3
            // to 7, which covers zero amounts and item numbers that do not follow the list
            // position. The first reference is not used after this New(), so it does not matter
            // whether the list moves its rows.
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
            // A fresh detail holds iaNaoAceite, so acceptance must be set for it to appear.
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

// Ties an event type to the schema files its request is checked with.
struct CasoEvento {
    TFdkTipoEvento tipo;
    const char* esquemaLote;     // the batch schema of this type, or the generic one
    const char* esquemaDetalhe;  // e<code> of the detail group; empty when none is published
};

// Covers the same 34 types for which SchemaEventoNFe returns something other than schErro; a type
// added there needs a row here to be tested. From teCancGenerico on, the detail name is empty and
// only the generic batch schema applies. Detail names carry no version or extension, so the caller
// must complete them before calling Validar.
inline const CasoEvento kCasosEvento[] = {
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

// xmlsec1's verdict on a signed event (or other document whose signed element
// is `elementoId`): "OK", or its output. With a CA file the certificate chain
// is checked too.
inline std::string VerificarXmlsec(const std::string& xml, const std::string& arquivoCA = "",
                                   const std::string& elementoId = "infEvento") {
    const std::string pasta = testes::PastaTemporaria();
    const std::string arquivo = pasta + "/evento.xml";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // xmlsec1 opens it. Binary mode keeps the bytes as they were signed; changed line ends could
    // alter the digest.
    std::ofstream(arquivo, std::ios::binary) << xml;
    std::vector<std::string> args{"--verify"};
    if (arquivoCA.empty()) {
        // Without a CA file the certificate chain is not checked, which lets tests sign with a
        // self-made certificate; the signature itself is still verified.
        args.push_back("--insecure");
    } else {
        args.push_back("--trusted-pem");
        args.push_back(arquivoCA);
    }
    // With no DTD loaded, xmlsec1 does not know that Id is an identifier. Naming the attribute and
    // its element lets it resolve the signature's "#..." reference.
    args.push_back("--id-attr:Id");
    args.push_back(elementoId);
    args.push_back(arquivo);
    testes::ProcessoFilho p("/usr/bin/xmlsec1", args, {});
    const int rc = p.AguardarFim(std::chrono::seconds(30));
    // Removed only after the wait, because the child reads the file while it runs.
    std::filesystem::remove_all(pasta);
    // A failure may return an empty string if the program printed nothing, so compare with "OK"
    // and never test for emptiness.
    return rc == 0 ? "OK" : p.Saida();
}

}  // namespace nfe::teste
