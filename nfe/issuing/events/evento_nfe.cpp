/*
 * Builds the envEvento batch from the entries of Evento and reads stored event XML back into the
 * same list. Writing goes down one level per method: GerarXml makes the batch, GerarEvento one
 * event with its Id and signature, GerarInfEvento the common fields, and GerarDetEvento picks the
 * group of the type. The lower levels take the entry's index and return a node that the caller
 * attaches. Problems of content are collected as alerts while the writing goes on. The entries,
 * idLote and Versao must be set before GerarXml, which leaves the text to sign or send in
 * XmlEnvio.
 */
#include "nfe/issuing/events/evento_nfe.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dfe/chave_acesso.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/utilidades_dfe.h"
#include "nfe/issuing/events/ret_evento_nfe.h"
#include "platform/util/digitos.h"

namespace nfe {

using dfe::TFdkTipoCampo;
using dfe::TFdkXmlNode;
using E = TFdkTipoEvento;

TEventoNFe::TEventoNFe() = default;

std::unique_ptr<dfe::TFdkXmlWriterOptions> TEventoNFe::CreateOptions() {
    return std::make_unique<dfe::TFdkXmlWriterOptions>();
}

std::string TEventoNFe::UFDoOrgao(int cOrgao) const {
    // These two codes belong to no state, so they are given the offset of DF before the table of
    // states is asked. Code 35 goes to the table and gives SP.
    if (cOrgao == 90 || cOrgao == 91) return "DF";
    return dfe::CUFtoUF(cOrgao);
}

void TEventoNFe::AlertaOcorrencias(const std::string& TAG, std::size_t quantidade,
                                   std::size_t maximo) {
    // The maximum itself is allowed: with a limit of 20, twenty events pass and twenty-one raise
    // the alert. Nothing is cut from the list.
    if (quantidade <= maximo) return;
    wAlerta(
        "#1", TAG, "",
        "Número de ocorrências maior que o máximo permitido - Máximo " + std::to_string(maximo));
}

bool TEventoNFe::GerarXml() {
    // Alerts and nodes of an earlier call are dropped first, so the same object can write its
    // batch again, for example after an entry was changed.
    ListaDeAlertas.clear();
    Document->Clear();

    TFdkXmlNode* raiz = Document->SetRootElement(CreateElement("envEvento", kNamespaceNFe));
    raiz->SetAttribute("versao", Versao);
    raiz->AppendChild(
        AddNode(TFdkTipoCampo::tcInt64, "#1", "idLote", 1, 15, 1, idLote, "Numero do Lote"));
    for (int i = 0; i < Evento.Count(); ++i) raiz->AppendChild(GerarEvento(i));
    // Checked after the entries were appended, so a batch that is too long is still written whole
    // and only gains an alert.
    AlertaOcorrencias("evento", static_cast<std::size_t>(Evento.Count()), 20);

    std::string xml = Document->Xml();
    XmlEnvio.clear();
    XmlEnvio.reserve(xml.size());
    // Line breaks are removed and not replaced by a space, so a break left inside a text joins its
    // two sides: "a", break, "b" becomes "ab".
    for (char c : xml)
        if (c != '\r' && c != '\n') XmlEnvio += c;
    return true;
}

TEventoNFe::NoXml TEventoNFe::GerarEvento(int i) {
    TInfEventoCollectionItem& item = Evento.Items(i);
    TInfEvento& inf = item.InfEvento;
    std::string seq = std::to_string(inf.nSeqEvento);
    if (seq.size() < 2) seq = platform::PreencherEsquerda(seq, 2);
    // The Id is stored in the entry, because GerarInfEvento reads it from there and must therefore
    // run later. Its length is 2 for "ID", 6 for the type, 44 for the key and 2 for the sequence,
    // 54 in all. The check below catches a shorter one, such as one made from an incomplete key.
    inf.id = "ID" + inf.TipoEvento() + platform::SomenteNumeros(inf.chNFe) + seq;
    if (inf.id.size() < 54) wAlerta("HP07", "ID", "", "ID de Evento inválido");

    auto evento = CreateElement("evento", kNamespaceNFe);
    evento->SetAttribute("versao", Versao);
    evento->AppendChild(GerarInfEvento(i));
    // An entry just filled in has no signature and is written without one, to be signed
    // afterwards. An entry read from signed XML carries its signature over into the new batch.
    if (!item.signature.URI.empty()) evento->AppendChild(GerarSignature(item.signature));
    return evento;
}

TEventoNFe::NoXml TEventoNFe::GerarInfEvento(int i) {
    const TInfEvento& inf = Evento.Items(i).InfEvento;
    auto no = CreateElement("infEvento");
    no->SetAttribute("Id", inf.id);

    no->AppendChild(AddNode(TFdkTipoCampo::tcInt, "HP08", "cOrgao", 1, 2, 1, inf.cOrgao()));
    no->AppendChild(AddNode(TFdkTipoCampo::tcStr, "HP09", "tpAmb", 1, 1, 1,
                            dfe::TpAmbToStr(inf.tpAmb), "Identificação do Ambiente"));

    std::string autor = platform::SomenteNumeros(inf.CNPJ);
    // Without a given author the document number inside the access key is used, which is that of
    // the note's issuer.
    if (autor.empty()) autor = dfe::ExtrairCNPJCPFChaveAcesso(inf.chNFe);
    const int serie = dfe::ExtrairSerieChaveAcesso(inf.chNFe);
    // A manifestation comes from the recipient, while the series in the key tells about the
    // issuer, so the author of a manifestation is not shortened by the series. For the other types
    // in that range, 14 digits lose the first three and leave the 11 of a CPF.
    const bool manifestacao = inf.tpEvento == E::teManifDestConfirmacao ||
                              inf.tpEvento == E::teManifDestCiencia ||
                              inf.tpEvento == E::teManifDestDesconhecimento ||
                              inf.tpEvento == E::teManifDestOperNaoRealizada;
    // Series 910 to 969 are issued by people: the key holds the CPF after three zeros.
    if (autor.size() == 14 && serie >= 910 && serie <= 969 && !manifestacao)
        autor = autor.substr(3);
    // The length alone chooses the tag. Whatever does not have 14 digits, even an empty author, is
    // written as CPF and then checked as one.
    if (autor.size() == 14) {
        no->AppendChild(
            AddNode(TFdkTipoCampo::tcStr, "HP10", "CNPJ", 14, 14, 1, autor, "CNPJ(MF)"));
        if (!dfe::ValidarCNPJ(autor)) wAlerta("HP10", "CNPJ", "CNPJ(MF)", "Conteúdo inválido");
    } else {
        no->AppendChild(AddNode(TFdkTipoCampo::tcStr, "HP11", "CPF", 11, 11, 1, autor, "CPF"));
        if (!dfe::ValidarCPF(autor)) wAlerta("HP11", "CPF", "CPF", "Conteúdo inválido");
    }

    no->AppendChild(
        AddNode(TFdkTipoCampo::tcStr, "HP12", "chNFe", 44, 44, 1, inf.chNFe, "Chave do DFe"));
    // A key that fails the check is still written; the alert is the sign of it.
    if (!dfe::ValidarChave(inf.chNFe))
        wAlerta("HP12", "chNFe", "Chave do DFe", "Chave de NF-e inválida");
    // The offset is that of the state of cOrgao, not of the machine that runs the program.
    no->AppendChild(AddNode(TFdkTipoCampo::tcStr, "HP13", "dhEvento", 1, 50, 1,
                            FusoHorario.DataHoraComFuso(inf.dhEvento, UFDoOrgao(inf.cOrgao()))));
    no->AppendChild(AddNode(TFdkTipoCampo::tcInt, "HP14", "tpEvento", 6, 6, 1, inf.TipoEvento()));
    no->AppendChild(AddNode(TFdkTipoCampo::tcInt, "HP15", "nSeqEvento", 1, 2, 1, inf.nSeqEvento));
    no->AppendChild(AddNode(TFdkTipoCampo::tcStr, "HP16", "verEvento", 1, 4, 1, Versao));

    // Switched off for good: the rest of the batch keeps its accents too.
    if (EventoMantemAcentos(inf.tpEvento)) Opcoes().RetirarAcentos = false;
    // Comes after the accent option, which has to be in place before the texts of the detail are
    // written.
    no->AppendChild(GerarDetEvento(i));
    return no;
}

// Picks the writer of the detail by event type. A type without a case gives a null node, which
// GerarInfEvento hands on to AppendChild, so a new event type needs its case here.
TEventoNFe::NoXml TEventoNFe::GerarDetEvento(int i) {
    switch (Evento.Items(i).InfEvento.tpEvento) {
        case E::teCCe:
            return Gerar_Evento_CCe(i);
        case E::teCancelamento:
            return Gerar_Evento_Cancelamento(i);
        case E::teCancSubst:
            return Gerar_Evento_CancSubstituicao(i);
        case E::teEPECNFe:
            return Gerar_Evento_EPEC(i);
        // Both requests share one layout; what tells them apart is the tpEvento already written in
        // infEvento.
        case E::tePedProrrog1:
        case E::tePedProrrog2:
            return Gerar_Evento_PedProrrogacao(i);
        case E::teCanPedProrrog1:
        case E::teCanPedProrrog2:
            return Gerar_Evento_CancPedProrrogacao(i);
        case E::teManifDestConfirmacao:
            return Gerar_Evento_ManifDestConfirmacao(i);
        case E::teManifDestCiencia:
            return Gerar_Evento_ManifDestCiencia(i);
        case E::teManifDestDesconhecimento:
            return Gerar_Evento_ManifDestDesconhecimento(i);
        case E::teManifDestOperNaoRealizada:
            return Gerar_Evento_ManifDestOperNaoRealizada(i);
        case E::teComprEntregaNFe:
            return Gerar_Evento_ComprEntrega(i);
        case E::teCancComprEntregaNFe:
            return Gerar_Evento_CancComprEntrega(i);
        case E::teAtorInteressadoNFe:
            return Gerar_Evento_AtorInteressado(i);
        case E::teInsucessoEntregaNFe:
            return Gerar_Evento_InsucessoEntrega(i);
        case E::teCancInsucessoEntregaNFe:
            return Gerar_Evento_CancInsucessoEntrega(i);
        case E::teConcFinanceira:
            return Gerar_Evento_ConciliacaoFinanceira(i);
        case E::teCancConcFinanceira:
            return Gerar_Evento_CancConciliacaoFinanceira(i);
        case E::teCancGenerico:
            return Gerar_Evento_CancelamentoGenerico(i);
        case E::tePagIntegLibCredPresAdq:
            return Gerar_Evento_PagIntegLibCredPresAdq(i);
        case E::teImporALCZFM:
            return Gerar_Evento_ImportALCZFM(i);
        case E::tePerecPerdaRouboFurtoTranspContratFornec:
            return Gerar_Evento_PerecPerdaRouboTranspContrForn(i);
        case E::teFornecNaoRealizPagAntec:
            return Gerar_Evento_FornecNaoRealizPagAntec(i);
        case E::teSolicApropCredPres:
            return Gerar_Evento_SolicApropCredPres(i);
        case E::teDestItemConsPessoal:
            return Gerar_Evento_DestItemConsPessoal(i);
        case E::tePerecPerdaRouboFurtoTranspContratAqu:
            return Gerar_Evento_PerecPerdaRouboTranspContrAdq(i);
        case E::teAceiteDebitoApuracaoNotaCredito:
            return Gerar_Evento_AceiteDebitoApuracaoNotaCredito(i);
        case E::teImobilizacaoItem:
            return Gerar_Evento_ImobilizacaoItem(i);
        case E::teSolicApropCredCombustivel:
            return Gerar_Evento_SolicApropCredCombustivel(i);
        case E::teSolicApropCredBensServicos:
            return Gerar_Evento_SolicApropCredBensServicos(i);
        // The IBS and the CBS event have the same detail, so one writer serves both.
        case E::teManifPedTransfCredIBSSucessao:
        case E::teManifPedTransfCredCBSSucessao:
            return Gerar_Evento_ManifestacaoPedidoTransfCreditoIBSCBSOperacoesSucessao(i);
        case E::teAtualizacaoDataPrevisaoEntrega:
            return Gerar_Evento_AtualizacaoDataPrevisaoEntrega(i);
        default:
            return nullptr;
    }
}

std::string TEventoNFe::ObterNomeArquivo(TFdkTipoEvento tpEvento) const {
    const std::string lote = std::to_string(idLote);
    // Names built on the key use the first entry only, whatever else the batch holds. With an
    // empty list the key part is empty and the name starts at the hyphen.
    const std::string chave = Evento.Count() > 0 ? Evento.Items(0).InfEvento.chNFe : "";
    switch (tpEvento) {
        case E::teCCe:
            // Named by batch and not by key: idLote 7 gives "7-cce.xml".
            return lote + "-cce.xml";
        case E::teCancelamento:
        case E::teCancSubst:
            return lote + "-can-eve.xml";
        case E::teManifDestConfirmacao:
        case E::teManifDestCiencia:
        case E::teManifDestDesconhecimento:
        case E::teManifDestOperNaoRealizada:
            return lote + "-man-des.xml";
        case E::teEPECNFe:
            return chave + "-ped-epec.xml";
        case E::tePedProrrog1:
        case E::tePedProrrog2:
            return chave + "-ped-prorr.xml";
        case E::teCanPedProrrog1:
        case E::teCanPedProrrog2:
            return chave + "-can-prorr.xml";
        case E::teComprEntregaNFe:
            return chave + "-comp-entr.xml";
        case E::teCancComprEntregaNFe:
            return chave + "-can-entr.xml";
        case E::teAtorInteressadoNFe:
            return chave + "-ator-inter.xml";
        default:
            throw EventoException("Obter nome do arquivo de Evento não Implementado!");
    }
}

bool TEventoNFe::LerXML(const std::string& CaminhoArquivo) {
    std::ifstream arquivo(CaminhoArquivo, std::ios::binary);
    // A file that cannot be opened throws, while a text that cannot be read makes the result
    // false; callers have to handle both.
    if (!arquivo) throw std::runtime_error("Não foi possível abrir o arquivo " + CaminhoArquivo);
    std::string texto, linha;
    bool primeira = true;
    while (std::getline(arquivo, linha)) {
        // The file is opened in binary mode, so the CR of a CRLF ending is still there and is
        // taken off by hand. Lines are joined again with CRLF and none after the last: "a\nb\n"
        // becomes "a\r\nb".
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        if (!primeira) texto += "\r\n";
        texto += linha;
        primeira = false;
    }
    return LerXMLFromString(texto);
}

bool TEventoNFe::LerXMLFromString(const std::string& AXML) {
    // The parsing is left to the reader of event answers; this method only copies what it found
    // into a new entry. Evento is not cleared, so several calls gather several events.
    TRetEventoNFe leitor;
    leitor.XmlRetorno = AXML;
    const bool lido = leitor.LerXml();

    TInfEventoCollectionItem& item = Evento.New();
    item.XML = AXML;
    // The reader fills its event with the same rules; only cOrgao is taken
    // as the property gives it (0 becomes the state of the key).
    item.InfEvento = leitor.InfEvento;
    item.InfEvento.SetcOrgao(leitor.InfEvento.cOrgao());
    item.signature.Assign(leitor.signature);
    // Only the first result is taken, since one call makes one entry. Without a result
    // RetInfEvento stays as New left it.
    if (leitor.retEvento.Count() > 0) {
        item.RetInfEvento = leitor.retEvento.Items(0).RetInfEvento;
        // The file name and the pending keys found by the reader are not kept in the entry.
        item.RetInfEvento.NomeArquivo.clear();
        item.RetInfEvento.chNFePend.Clear();
    }
    return lido;
}

}  // namespace nfe
