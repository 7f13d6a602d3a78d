// Response XML of the request protocol and the processed-document XML.
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/util/data_hora.h"
#include "platform/util/utf8.h"
#include "service/core/modelos_sat.h"
#include "service/decoding/decodificador_requisicao.h"
#include "service/text/requisicao_texto.h"
#include "service/text/texto_ascii.h"
#include "service/text/xml_texto.h"

namespace service {

namespace xml = platform::xml;

namespace {

// Elements built through the document model, so every value is escaped; the
// value is first made valid XML text.
xml::No elemento(xml::No pai, const char* nome, std::string_view valor = {}) {
    return pai.AdicionarElemento(nome, TextoValidoXml(valor));
}

xml::No elementoCData(xml::No pai, const char* nome, std::string_view valor) {
    // Added without text, so the CDATA section is its whole content and messages with markup
    // characters stay readable in the answer.
    xml::No e = pai.AdicionarElemento(nome);
    e.AdicionarCData(TextoValidoXml(valor));
    return e;
}

void elementoData(xml::No pai, const char* nome, platform::TDateTime data) {
    elemento(pai, nome, FormatarDataXML(data));
}

// Stored documents embedded as their own bytes: the writer leaves a marker
// of its own in each one's place and puts the text there once the answer is
// written, so a signed document reaches the client as it was stored.
class Embutidos {
  public:
    Embutidos() {
        // Two random numbers make it very unlikely that a stored text contains a marker by chance.
        // Colocar replaces the first match it finds, so such a text could take the wrong
        // replacement.
        std::random_device r;
        prefixo_ = "tovrin-embutido-" + std::to_string(r()) + std::to_string(r()) + "-";
    }
    // The marker of a stored document's text (without its declaration).
    std::string Marcador(std::string texto) {
        // The number is the text's index, and the semicolon ends it: without it, the marker for 1
        // would also match the start of the marker for 10.
        std::string m = prefixo_ + std::to_string(textos_.size()) + ";";
        textos_.emplace_back(m, std::move(texto));
        return m;
    }
    // Call it once the document is written: text put in earlier would be escaped by the writer.
    // Markers hold only letters, digits, hyphens and a semicolon, so they come through the writer
    // unchanged. Each one is replaced once, and one that is not found is skipped.
    std::string Colocar(std::string escrito) const {
        for (const auto& [marcador, texto] : textos_)
            if (const std::size_t p = escrito.find(marcador); p != std::string::npos)
                escrito.replace(p, marcador.size(), texto);
        return escrito;
    }

  private:
    // Fixed for the life of the object, so all markers of one answer share it.
    std::string prefixo_;
    // Marker and text, in the order they were handed out; the size gives the next marker its
    // number.
    std::vector<std::pair<std::string, std::string>> textos_;
};

// The text of a stored document from its root on, when it can stand as it
// is inside an answer: UTF-8 and without a declaration of its own types (the
// caller knows it well-formed); empty otherwise.
std::string TextoEmbutivel(const std::string& texto) {
    // One wrong byte would make the whole answer invalid, so such a text is left to the caller's
    // other route.
    if (!platform::UTF8Valido(texto)) return {};
    // A byte order mark takes three bytes and belongs at the very start of a file, so it must not
    // end up in the middle of an answer.
    std::size_t inicio = texto.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    if (texto.compare(inicio, 5, "<?xml") == 0) {
        // The answer has a single encoding, so a text that declares another one cannot be copied
        // byte for byte. The first 60 bytes are enough to look for it in an ordinary declaration.
        if (!platform::DeclaraUTF8(texto.substr(inicio, 60))) return {};
        const std::size_t fim = texto.find("?>", inicio);
        if (fim == std::string::npos) return {};
        // Continues after the two characters that close the declaration.
        inicio = fim + 2;
    }
    // Skips line breaks between declaration and root. A comment, a document type or a processing
    // instruction before the root gives an empty result, because the text must begin with the
    // element itself.
    inicio = texto.find('<', inicio);
    if (inicio == std::string::npos || texto.compare(inicio, 2, "<!") == 0 ||
        texto.compare(inicio, 2, "<?") == 0)
        return {};
    // Drops trailing blanks and control characters. The cast to unsigned keeps bytes from 0x80 up
    // from counting as negative, which would cut off non-ASCII characters.
    std::size_t fim = texto.size();
    while (fim > inicio && static_cast<unsigned char>(texto[fim - 1]) <= ' ') --fim;
    return texto.substr(inicio, fim - inicio);
}

// True when the text opens with the element `nome`.
bool ComecaComElemento(std::string_view texto, std::string_view nome) {
    // Asks for at least one character after the name, so the index below is in range: "retorno"
    // has 7 letters, so 9 characters are needed and index 8 is read.
    if (texto.size() <= nome.size() + 1 || texto[0] != '<' || texto.substr(1, nome.size()) != nome)
        return false;
    // The name has to end here. Without this check, "retornos" would pass for "retorno".
    const char c = texto[nome.size() + 1];
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A stored XML text as the element's nested markup (its declaration goes);
// one that cannot stand as it is inside the answer is written from its
// parse, and one that is not well-formed is kept as escaped text.
void elementoXml(xml::No pai, const char* nome, const std::string& texto,
                 Embutidos* embutidos = nullptr) {
    // Added before the text is looked at, so a blank document still leaves an empty element in the
    // answer.
    xml::No e = elemento(pai, nome);
    if (Aparar(texto).empty()) return;
    // Checked without a tree: a large document's tree takes many times its text.
    if (embutidos) {
        // Both tests are needed: TextoEmbutivel does not check the markup, and a badly formed text
        // copied as it is would break the whole answer. The cheaper test runs first and also gives
        // the text to embed.
        if (std::string proprio = TextoEmbutivel(texto);
            !proprio.empty() && xml::Documento::BemFormado(texto)) {
            // Only the marker enters the tree; the caller has to run Colocar on the written text,
            // or the marker itself would reach the client.
            e.AdicionarTexto(embutidos->Marcador(std::move(proprio)));
            return;
        }
    }
    // Reached without an Embutidos, or when the text cannot stand as it is, for example because it
    // declares another encoding. The root is copied, so the parsed document can go when the block
    // ends.
    try {
        const XmlDocumento doc = CarregarXml(texto);
        e.AnexarCopia(doc->Raiz());
    } catch (const xml::XmlErro&) {
        // Only these two exact spellings of the declaration are removed; another one stays and is
        // escaped with the rest.
        std::string t = SubstituirTudo(texto, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "");
        e.AdicionarTexto(TextoValidoXml(SubstituirTudo(t, "<?xml version=\"1.0\"?>", "")));
    }
}

// An empty node stands for a missing document, a missing root or no match, so callers can test the
// result directly in an if.
xml::No elementoRaizOuDescendente(const XmlDocumento& doc, const char* nome) {
    if (!doc) return {};
    const xml::No raiz = doc->Raiz();
    if (!raiz) return {};
    return raiz.Descendente(nome);
}

std::string comoTexto(int n) {
    return std::to_string(n);
}

// The declaration and the document on one line.
std::string emUmaLinha(const xml::Documento& doc) {
    std::string texto =
        doc.Xml(xml::OpcoesEscrita{.declaracao = true, .indentar = false, .tagVaziaCurta = true});
    // The line break after the declaration is there even with indenting off. The first "?>" is the
    // end of the declaration, and the size check keeps the index valid when nothing follows it.
    if (const std::size_t fim = texto.find("?>");
        fim != std::string::npos && fim + 2 < texto.size() && texto[fim + 2] == '\n')
        texto.erase(fim + 2, 1);
    return texto;
}

// Builds one answer for one record. It keeps a reference to the record, which must outlive it, and
// gathers stored documents in embutidos_ while the items are added; escrever puts them in as its
// last step.
class EscritorResposta {
  public:
    EscritorResposta(const TDocumentoFiscalXML& doc, tAcao acao, bool cliente)
        : doc_(doc), acao_(acao), cliente_(cliente) {}

    std::string escrever() {
        // The root follows the action being answered, while the acao element names the record's
        // own action if it has one. A query about a sent invoice thus has the query's root and the
        // word for sending.
        xml::Documento resposta(AcaoDocFiscalparaTagXMLResposta(acao_));
        const xml::No raiz = resposta.Raiz();
        const std::string palavraAcao =
            AcaoDocFiscalparaString(doc_.Acao == tAcao::taDesconhecida ? acao_ : doc_.Acao);
        const std::string versao = VersaoDocFiscalParaString(doc_.versao);
        elemento(raiz, "cnpj", doc_.cnpj);
        elemento(raiz, "tipo", TipoDocFiscalparaString(doc_.tipo));
        elemento(raiz, "ambiente", AmbienteparaString(doc_.ambiente));
        // The two layouts differ in order as well as in content: the client form puts the ids
        // after acao and adds the client and terminal ids, the other has id_server before
        // autorizador. Keep both orders when adding an element.
        if (cliente_) {
            if (!doc_.autorizador.empty()) elemento(raiz, "autorizador", doc_.autorizador);
            if (!versao.empty()) elemento(raiz, "versao", versao);
            elemento(raiz, "acao", palavraAcao);
            // Zero or a negative number means that there is no id, and then the element is left
            // out instead of being written as 0.
            if (doc_.id_server > 0) elemento(raiz, "id_server", comoTexto(doc_.id_server));
            if (doc_.id_client > 0) elemento(raiz, "id_client", comoTexto(doc_.id_client));
            const TDadosTerminal& t = doc_.vDadosTerminal;
            if (!t.id_terminal.empty()) elemento(raiz, "id_terminal", t.id_terminal);
            if (t.REQ.id_requisicao > 0)
                elemento(raiz, "id_requisicao", comoTexto(t.REQ.id_requisicao));
        } else {
            if (doc_.id_server > 0) elemento(raiz, "id_server", comoTexto(doc_.id_server));
            if (!doc_.autorizador.empty()) elemento(raiz, "autorizador", doc_.autorizador);
            if (!versao.empty()) elemento(raiz, "versao", versao);
            elemento(raiz, "acao", palavraAcao);
        }
        elemento(raiz, "tipoemissao", TipoEmissaoParaString(doc_.TipoEmissao));
        const xml::No retornos = elemento(raiz, "retornos");
        // One retorno_item for each entry, in order; with no entries, retornos stays empty.
        for (const auto& entrada : doc_.DadosDoc) item(retornos, *entrada);
        // Colocar runs on the finished text in both forms, so the configured layout of the second
        // form does not reach the stored documents.
        if (cliente_) return embutidos_.Colocar(emUmaLinha(resposta));
        return embutidos_.Colocar(resposta.Xml(OpcoesXMLConfigurado()));
    }

  private:
    void item(xml::No retornos, const TDadosDocFiscail& entrada) {
        const xml::No it = elemento(retornos, "retorno_item");
        // Added first to hold its place at the top of the item; its text is set at the end, once
        // the rest of the item has decided the word.
        xml::No situacao = elemento(it, "situacao");
        std::string palavra;
        // Looks at the first entry and not at the current one, so in a query a first id_Controle
        // of 0 marks all items INVALIDO. It also wins over ERRO, though the error message is still
        // written.
        if (acao_ == tAcao::taConsulta && doc_.DadosDoc.front()->id_Controle == 0)
            palavra = "INVALIDO";
        else if (!entrada.erro.empty())
            palavra = "ERRO";
        if (!entrada.erro.empty()) {
            elementoCData(elemento(it, "erro"), "mensagem", entrada.erro);
        } else {
            // Called even when the word is already INVALIDO, because it also adds the elements.
            // With id_Controle 0 and no error, the item still carries its id_consulta and an
            // id_controle of 0.
            const std::string daAcao = elementosDaAcao(it, entrada);
            if (palavra.empty()) palavra = daAcao;
        }
        situacao.DefinirTexto(TextoValidoXml(palavra));
    }

    // Adds what the action answers and gives its situation word.
    std::string elementosDaAcao(xml::No it, const TDadosDocFiscail& entrada) {
        // Chosen by the action being answered, not by the record's. An empty word leaves situacao
        // without text.
        switch (acao_) {
            case tAcao::taEnvio:
            case tAcao::taCancelamento:
            case tAcao::taInutilizacao:
            case tAcao::taCartaCorrecao:
            case tAcao::taEncerramento:
            case tAcao::taSincronizaBase:
                elemento(it, "id_consulta", entrada.id_Consulta);
                elemento(it, "id_controle", comoTexto(entrada.id_Controle));
                elementoData(it, "dhrecebido", doc_.dhInclusao);
                // Only the client form tells a record with status "E" apart; the other form
                // answers RECEBIDO for it too.
                return cliente_ && doc_.Status_Processamento == "E" ? "SINCRONIZADO" : "RECEBIDO";
            case tAcao::taConsulta:
                elemento(it, "id_consulta", entrada.id_Consulta);
                elemento(it, "id_controle", comoTexto(entrada.id_Controle));
                return situacaoConsulta(it);
            case tAcao::taConsultaNaoEncerradas:
                naoEncerrados(it);
                return "SUCESSO";
            case tAcao::taEnvioCertificado:
                elemento(it, "validadecertificado",
                         platform::FormatDateTime("yyyy-mm-dd", doc_.ValidadeCertificado));
                return "SUCESSO";
            case tAcao::taRegistraTerminal:
                elemento(it, "ip_terminal", doc_.vDadosTerminal.ip_terminal);
                elemento(it, "nome_terminal", doc_.vDadosTerminal.Nome_terminal);
                return "SUCESSO";
            case tAcao::taLogin:
                // The non-client form adds nothing for a login and leaves the situation empty. The
                // client form goes on to the SAT data, just as a SAT configuration does.
                if (!cliente_) return {};
                [[fallthrough]];
            case tAcao::taConfiguraSAT:
                dadosSat(it);
                return "SUCESSO";
            case tAcao::taConsultaGtin:
                if (!cliente_) return {};
                return gtin(it);
            case tAcao::taEnvioCSC:
            case tAcao::taConfigEmail:
            case tAcao::taImpressao:
            case tAcao::taEnvioEmail:
            case tAcao::taConsultaStatusAutorizador:
            case tAcao::taEnvioLogo:
            case tAcao::taConfigImpressao:
                return "SUCESSO";
            default:
                return {};
        }
    }

    // Turns the one-letter status into a word and adds the date that goes with it: inclusion for
    // "A", "C" and "E", start of processing for "I". "F" brings the stored result instead of a
    // date, and any other status gives an empty word.
    std::string situacaoConsulta(xml::No it) {
        const std::string& status = doc_.Status_Processamento;
        if (status == "A") {
            elementoData(it, "dhrecebido", doc_.dhInclusao);
            return "RECEBIDO";
        }
        if (status == "I") {
            elementoData(it, "dhprocessamento", doc_.dhIniProcessamento);
            return "PROCESSANDO";
        }
        if (status == "C" || status == "E") {
            elementoData(it, "dhrecebido", doc_.dhInclusao);
            return status == "C" ? "AGUARDANDO-CLIENT" : "ENVIADO-CLIENT";
        }
        if (status == "F") {
            // "F" says only that processing has ended; the outcome comes from SituacaoSEFAZ. The
            // word is returned even when no stored result is found.
            const std::string palavra = SituacaoSefazParaString(doc_.SituacaoSEFAZ);
            // The stored processed document as it was stored (the
            // documents inside it with their own bytes) when the record
            // keeps its text, else its tree's "retorno".
            if (std::string proprio = TextoEmbutivel(doc_.textoRetornoProcessamento);
                ComecaComElemento(proprio, "retorno"))
                it.AdicionarTexto(embutidos_.Marcador(std::move(proprio)));
            else if (xml::No r = elementoRaizOuDescendente(doc_.xmlRetornoProcessamento, "retorno"))
                it.AnexarCopia(r);
            return palavra;
        }
        return {};
    }

    void naoEncerrados(xml::No it) {
        // A fixed value here, not the entry's own id_Controle.
        elemento(it, "id_controle", "999");
        const xml::No lista = elemento(it, "nao_encerrados");
        for (const auto& m : doc_.MDFEsNaoEncerrados) {
            const xml::No n = elemento(lista, "nao_encerrado");
            elemento(n, "chave_acesso", m.chMDFe);
            elemento(n, "protocolo", m.nProt);
        }
        // Placed inside the list, after its entries, and written empty when there is no stored
        // answer to copy.
        xml::No x = elemento(lista, "xmlnaoencerrado");
        if (xml::No r = elementoRaizOuDescendente(doc_.xmlNaoEncerrado, "retConsMDFeNaoEnc"))
            x.AnexarCopia(r);
    }

    void dadosSat(xml::No it) {
        const TDadosTerminal& t = doc_.vDadosTerminal;
        TSatInfo tabela;
        // The lookup key depends on the form: the client form uses the cnpj_SH kept with the SAT
        // data, the other the record's own. The cnpj_sh written below is the one from the table
        // entry.
        getModeloSatporIdenficador(cliente_ ? t.SAT.cnpj_SH : doc_.cnpj_SH, t.SAT.Identificador,
                                   tabela);
        if (cliente_) elemento(it, "sucesso_login", t.LoginSucesso ? "SIM" : "NAO");
        if (!cliente_) elemento(it, "marca_sat", tabela.MarcaSat);
        elemento(it, "modelo_sat", ModeloSatParaString(t.SAT.Identificador));
        elemento(it, "ambiente_sat", AmbienteparaString(tabela.Ambiente));
        elemento(it, "descricao_sat", tabela.Descricao);
        elemento(it, "cod_ativacao_sat", t.SAT.Cod_AtivacaoSat);
        // The signature is kept in ANSI bytes and has to be converted before elemento checks it as
        // XML text: the byte E7 becomes C3 A7.
        elemento(it, "assinatura_sat", AnsiParaUtf8(t.SAT.AssinaturaSat));
        elemento(it, "cnpj_sh", tabela.cnpj_SH);
        if (cliente_) elemento(it, "logo_SW_House", t.logo_SW_House);
    }

    std::string gtin(xml::No it) {
        // Stands in when the record has no GTIN result, so the code below needs no null checks. It
        // has to be a named local because g refers to it.
        const TDadosGtin vazio;
        const TDadosGtin& g = doc_.DadosGtin ? *doc_.DadosGtin : vazio;
        const xml::No dados = elemento(it, "dados_gtin");
        elemento(dados, "status", comoTexto(g.Status));
        // The only status that brings product data and SUCESSO. With any other one the reason is
        // written as mensagem and the word is ERRO, although the item has no erro element.
        if (g.Status == 9490) {
            elemento(dados, "produto", g.Produto);
            elemento(dados, "tipo_gtin", comoTexto(g.TipoGtin));
            elemento(dados, "ncm", g.NCM);
            elemento(dados, "cest", g.Cest);
            return "SUCESSO";
        }
        elemento(dados, "mensagem", g.Motivo);
        return "ERRO";
    }

    const TDocumentoFiscalXML& doc_;
    // The action being answered, which can differ from the record's own.
    const tAcao acao_;
    const bool cliente_;
    // Shared by all items, so their markers are numbered in one series and replaced in one pass.
    Embutidos embutidos_;
};

}  // namespace

std::string TDecodificadorRequisicao::GeraXmlResposta(const TDocumentoFiscalXML& docFiscal,
                                                      tAcao Acao) const {
    // The writer lives only for this statement, so its reference to docFiscal stays valid. The
    // flag picks the client layout, written on one line.
    return EscritorResposta(docFiscal, Acao, true).escrever();
}

std::string TDecodificadorRequisicao::GeraXmlRespostaTerminal(const TDocumentoFiscalXML& docFiscal,
                                                              tAcao Acao) const {
    // The same writer with the other layout, formatted with the configured XML options.
    return EscritorResposta(docFiscal, Acao, false).escrever();
}

std::string TDecodificadorRequisicao::GeraXMLDocProcessado(
    const TRespostaTransmissao* Situacao) const {
    // situacaoConsulta looks for this root name in the stored text, so a change here has to be
    // made there too.
    xml::Documento doc("retorno");
    const xml::No raiz = doc.Raiz();
    Embutidos embutidos;
    // The first type that matches wins, so a class derived from another one in this chain has to
    // be tested before its base. A null pointer or an unlisted type matches nothing and leaves an
    // empty retorno.
    if (auto* r = dynamic_cast<const TRTAutorizacaoAutorizado*>(Situacao)) {
        const xml::No n = elemento(raiz, "autorizado");
        elemento(n, "protocolo", r->protocolo);
        elementoData(n, "dhautorizacao", r->dhAutorizacao);
        elemento(n, "chaveacesso", r->chaveacesso);
        // Passing embutidos keeps the stored bytes. Parsing and rewriting a signed document could
        // change them and with them what the signature covers.
        elementoXml(n, "xmlautorizado", r->xmlAutorizado, &embutidos);
    } else if (auto* r = dynamic_cast<const TRTAutorizacaoAutorizadoOffline*>(Situacao)) {
        // The offline form has no protocol element, and its date is when the document was
        // generated.
        const xml::No n = elemento(raiz, "autorizado-offline");
        elementoData(n, "dhautorizacao", r->dhGerado);
        elemento(n, "chaveacesso", r->chaveacesso);
        elementoXml(n, "xmlautorizado", r->xmlGerado, &embutidos);
    } else if (auto* r = dynamic_cast<const TRTAutorizacaoDenegadaEmit*>(Situacao)) {
        // The two denied outcomes have the same fields and differ only in this element's name and
        // in the type tested.
        const xml::No n = elemento(raiz, "denegadoemit");
        elemento(n, "protocolo", r->protocolo);
        elementoData(n, "dhdenegado", r->dhDenegado);
        elemento(n, "chaveacesso", r->chaveacesso);
        elementoXml(n, "xmldenegado", r->XmlDenegado, &embutidos);
    } else if (auto* r = dynamic_cast<const TRTAutorizacaoDenegadaDest*>(Situacao)) {
        const xml::No n = elemento(raiz, "denegadodest");
        elemento(n, "protocolo", r->protocolo);
        elementoData(n, "dhdenegado", r->dhDenegado);
        elemento(n, "chaveacesso", r->chaveacesso);
        elementoXml(n, "xmldenegado", r->XmlDenegado, &embutidos);
    } else if (auto* r = dynamic_cast<const TRTAutorizacaoInutilizada*>(Situacao)) {
        const xml::No n = elemento(raiz, "inutilizado");
        elementoData(n, "dhinutilizacao", r->dhInutilizacao);
        elemento(n, "protocolo", r->protocolo);
        elementoXml(n, "xmlinutilizado", r->xmlInutilizacao, &embutidos);
    } else if (auto* r = dynamic_cast<const TRTAutorizacaoCartaCorrecao*>(Situacao)) {
        const xml::No n = elemento(raiz, "corrigido");
        elementoData(n, "dhcorrigido", r->dhCorrecao);
        elemento(n, "protocolo", r->protocolo);
        elemento(n, "cce_id", r->cce_id);
        elementoXml(n, "xmlcartacorrecao", r->xmlCartaCorrecao, &embutidos);
    } else if (auto* r = dynamic_cast<const TRTAutorizacaoAtrasoSefaz*>(Situacao)) {
        const xml::No n = elemento(raiz, "atraso");
        elementoData(n, "dhultimaconsulta", r->dhUltimaConsulta);
        elementoXml(n, "xmlsefaz", r->xmlSefaz, &embutidos);
        elemento(n, "codmensagem", r->codErro);
        // As CDATA, like the rejection messages below, while the short codes are plain escaped
        // text.
        elementoCData(n, "mensagem", r->motivo);
    } else if (auto* r = dynamic_cast<const TRTAutorizacaoCancelado*>(Situacao)) {
        const xml::No n = elemento(raiz, "cancelado");
        // Here protocolo carries the protocol of the cancellation itself.
        elemento(n, "protocolo", r->protocoloCancelamento);
        elementoData(n, "dhcancelamento", r->dhCancelamento);
        elemento(n, "motivo", r->motivo_cancelamento);
        elementoXml(n, "xmlcancelado", r->xmlCancelamento, &embutidos);
    } else if (auto* r = dynamic_cast<const TRTAutorizacaoEncerrado*>(Situacao)) {
        const xml::No n = elemento(raiz, "encerrado");
        elementoData(n, "dhencerramento", r->dhEncerrado);
        elemento(n, "protocolo", r->protocolo);
        elementoXml(n, "xmlencerrado", r->XmlEncerrado, &embutidos);
    } else if (auto* r = dynamic_cast<const TRVErrosValidacao*>(Situacao)) {
        const xml::No n = elemento(raiz, "rejeitado");
        // The rejected document is written once, ahead of the errors; an empty error list leaves
        // it as the only child.
        elementoXml(n, "xmlrejeicao", r->xmlErro, &embutidos);
        for (const auto& e : r->erros) {
            const xml::No erro = elemento(n, "erro");
            elementoData(erro, "dhrejeicao", e.dhRejeicao);
            elemento(erro, "caminho", e.caminho);
            elemento(erro, "campo", e.campo);
            elemento(erro, "codmensagem", e.codErro);
            elementoCData(erro, "mensagem", e.descrErro);
        }
    }
    // The markers are replaced after the line break has been removed, so line breaks inside a
    // stored document stay and the result can still span several lines.
    return embutidos.Colocar(emUmaLinha(doc));
}

}  // namespace service
