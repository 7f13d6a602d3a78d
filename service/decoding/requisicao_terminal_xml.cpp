// Payload of the socket-link messages between the cloud server and connectors.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "platform/util/caminhos.h"
#include "service/core/modelos_sat.h"
#include "service/core/svc_dfe_util.h"
#include "service/decoding/decodificador_requisicao.h"
#include "service/text/requisicao_texto.h"
#include "service/text/texto_ascii.h"
#include "service/text/xml_texto.h"

namespace service {

namespace xml = platform::xml;

namespace {

// Guards listador, which is replaced and copied only while this lock is held.
std::mutex mutexListador;
ListadorImpressoras listador;

// Passes the value through TextoValidoXml before storing it. The new node is returned so that a
// caller can nest children in it, as lista_impressoras does with the default empty value.
xml::No elemento(xml::No pai, const char* nome, std::string_view valor = {}) {
    return pai.AdicionarElemento(nome, TextoValidoXml(valor));
}

// Targets just these two spellings of the declaration; one with single quotes or another encoding
// stays in the text.
std::string semDeclaracao(const std::string& texto) {
    std::string t = SubstituirTudo(texto, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "");
    return SubstituirTudo(t, "<?xml version=\"1.0\"?>", "");
}

// A null document or one without a root gives an empty string instead of being dereferenced.
std::string textoXml(const XmlDocumento& doc, bool declaracao) {
    if (!doc || !doc->Raiz()) return {};
    return doc->Xml(xml::OpcoesEscrita{.declaracao = declaracao, .indentar = false});
}

// Standard alphabet with a line break after every 76 characters.
std::string base64EmLinhas(const std::string& bytes) {
    static constexpr char kAlfabeto[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    // Room for four characters per started group of three bytes, plus the line breaks: 58 bytes
    // give 80 characters and one break, 81 in all, and 82 are reserved.
    r.reserve((bytes.size() + 2) / 3 * 4 * 77 / 76 + 1);
    std::size_t naLinha = 0;
    auto por = [&](char c) {
        // The break is written only when a 77th character arrives, so the text never ends in one:
        // 57 bytes fill exactly 76 characters and get no break.
        if (naLinha == 76) {
            r += '\n';
            naLinha = 0;
        }
        r += c;
        ++naLinha;
    };
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the
        // other bits. A lone "A" (65) gives v = 0x410000, whose first two groups of six bits are
        // both 16, hence "QQ==".
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        const std::size_t resto = bytes.size() - i;
        if (resto > 1) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (resto > 2) v |= static_cast<unsigned char>(bytes[i + 2]);
        por(kAlfabeto[(v >> 18) & 63]);
        por(kAlfabeto[(v >> 12) & 63]);
        por(resto > 1 ? kAlfabeto[(v >> 6) & 63] : '=');
        por(resto > 2 ? kAlfabeto[v & 63] : '=');
    }
    return r;
}

// Reads in binary, so the bytes arrive unchanged. Failure to open or read throws; through arquivo
// the exception leaves GeraXmlReqTerminal, and no partial payload is returned.
std::string lerArquivo(const std::string& caminho) {
    std::ifstream entrada(caminho, std::ios::binary);
    if (!entrada) throw std::runtime_error("Não foi possível ler o arquivo " + caminho);
    std::string bytes((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
    if (entrada.bad()) throw std::runtime_error("Não foi possível ler o arquivo " + caminho);
    return bytes;
}

// A stored file travels with its path relative to the application folder
// when it lies there; the receiver puts it at the same place below its own.
void arquivo(xml::No raiz, const std::string& caminho, const char* elementoArquivo,
             const char* elementoCaminho) {
    if (caminho.empty()) return;
    elemento(raiz, elementoArquivo, base64EmLinhas(lerArquivo(caminho)));
    std::string relativo = caminho;
    const std::string pasta = platform::PastaAplicacao();
    // When the folder is not found in the path, the full path is sent as it stands.
    if (const std::size_t p = relativo.find(pasta); p != std::string::npos)
        relativo.erase(p, pasta.size());
    elemento(raiz, elementoCaminho, relativo);
}

// Resolves the running program through the Linux /proc link. The error_code overload reports
// failure without throwing, and the version is then an empty string.
std::string versaoExecutavel() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : FileVersion(exe.string());
}

// Needs at least one entry in DadosDoc, with its pointer set, since front() is dereferenced
// unchecked. Only that first entry supplies the control number, recipients and footer.
void documentoProcessado(xml::No raiz, const TDocumentoFiscalXML& d,
                         const std::string& palavraAcao) {
    const TDadosDocFiscail& primeira = *d.DadosDoc.front();
    // The two sides hold the identifiers mirrored. With d.id_server 7 and id_Controle 3, a
    // connector writes id_server 7 and id_client 3, the cloud id_server 3 and id_client 7. In
    // neither mode both elements are left out.
    if (ModoConector()) {
        elemento(raiz, "id_server", std::to_string(d.id_server));
        elemento(raiz, "id_client", std::to_string(primeira.id_Controle));
    } else if (ModoCloud()) {
        elemento(raiz, "id_server", std::to_string(primeira.id_Controle));
        elemento(raiz, "id_client", std::to_string(d.id_server));
    }
    elemento(raiz, "id_documento", std::to_string(primeira.id_Controle));
    if (!primeira.id_Consulta.empty()) elemento(raiz, "id_doc_cliente", primeira.id_Consulta);
    elemento(raiz, "acao", palavraAcao);
    elemento(raiz, "status_processamento", "F");
    elemento(raiz, "tipo_documento", TipoDocFiscalparaString(d.tipo));
    elemento(raiz, "ambiente", AmbienteparaString(d.ambiente));
    elemento(raiz, "versao_documento", VersaoDocFiscalParaString(d.versao));
    elemento(raiz, "autorizador", d.autorizador);
    elemento(raiz, "data_inclusao", FormatarDataXML(d.dhInclusao));
    elemento(raiz, "data_ini_processamento", FormatarDataXML(d.dhIniProcessamento));
    elemento(raiz, "data_fim_processamento", FormatarDataXML(d.dhFimProcessamento));
    // The content is embedded as text inside another document, hence without its declaration;
    // xml_original further down keeps its own.
    if (d.xmlDadosDocumento && d.xmlDadosDocumento->Raiz())
        elemento(raiz, "dados_documento",
                 semDeclaracao(textoXml(d.xmlDadosDocumento.Documento(), false)));
    elemento(raiz, "cnpj_emitente", d.cnpj);
    // The parsed document wins over the raw text, which is used only when there is no document
    // with a root. With neither, the element is omitted.
    if (d.xmlRetornoProcessamento && d.xmlRetornoProcessamento->Raiz())
        elemento(raiz, "retorno_processamento",
                 semDeclaracao(textoXml(d.xmlRetornoProcessamento, false)));
    else if (!d.textoRetornoProcessamento.empty())
        elemento(raiz, "retorno_processamento", semDeclaracao(d.textoRetornoProcessamento));
    if (!d.protocolo_autorizacao.empty()) elemento(raiz, "protocolo", d.protocolo_autorizacao);
    if (d.SituacaoSEFAZ != TSituacaoSefaz::tssDesconhecido)
        elemento(raiz, "status_sefaz", SituacaoSefazParaString(d.SituacaoSEFAZ));
    if (!d.chave_acesso.empty()) elemento(raiz, "chave_acesso", d.chave_acesso);
    if (!d.Impressora.empty()) elemento(raiz, "impressora", d.Impressora);
    // Addresses joined by ";", the separator the decoder splits at.
    if (!primeira.DestinatariosEmail.empty()) {
        std::string lista;
        for (const auto& e : primeira.DestinatariosEmail) {
            // No separator is written while the list is still empty: "a", "" gives "a;", which the
            // decoder splits back into two items, but "", "a" gives just "a".
            if (!lista.empty()) lista += ';';
            lista += e;
        }
        elemento(raiz, "email_destinatarios", lista);
    }
    if (d.xmlOriginal && d.xmlOriginal->Raiz())
        elemento(raiz, "xml_original", textoXml(d.xmlOriginal, true));
    if (!primeira.dados_rodape.empty()) elemento(raiz, "info_rodape", primeira.dados_rodape);
    if (d.TipoEmissao != TTipoEmissao::tteDesconhecido)
        elemento(raiz, "tipo_emissao", TipoEmissaoParaString(d.TipoEmissao));
    arquivo(raiz, d.vPathFullPDF, "arq_pdf", "path_pdf");
    arquivo(raiz, d.vPathFullXML, "arq_xml", "path_xml");
}

}  // namespace

// An empty function is accepted and makes ImpressorasInstaladas return an empty list. A call
// already under way finishes with the copy it took.
void DefinirListadorImpressoras(ListadorImpressoras novo) {
    std::lock_guard lk(mutexListador);
    listador = std::move(novo);
}

std::vector<std::string> ImpressorasInstaladas() {
    ListadorImpressoras atual;
    {
        // Only the copy is made under the lock. The function itself runs after release, so a slow
        // one blocks nobody and one that calls DefinirListadorImpressoras does not deadlock.
        std::lock_guard lk(mutexListador);
        atual = listador;
    }
    return atual ? atual() : std::vector<std::string>{};
}

// Writes the fields common to all messages, then one of three bodies chosen by Acao, and last the
// hash and the program version.
std::string TDecodificadorRequisicao::GeraXmlReqTerminal(const TDocumentoFiscalXML& Docfiscal,
                                                         tAcao Acao) const {
    const TDocumentoFiscalXML& d = Docfiscal;
    // The root tag follows Acao, or d.Acao when Acao is taDesconhecida, whereas the "acao" element
    // takes its word from d.Acao in both cases.
    xml::Documento doc(AcaoDocFiscalparaTagXML(Acao == tAcao::taDesconhecida ? d.Acao : Acao));
    const xml::No raiz = doc.Raiz();
    const std::string palavraAcao = AcaoDocFiscalparaString(d.Acao);
    const TDadosTerminal& t = d.vDadosTerminal;

    elemento(raiz, "acao", palavraAcao);
    if (!d.cnpj.empty()) elemento(raiz, "cnpj", d.cnpj);
    if (!d.cnpj_SH.empty()) elemento(raiz, "cnpj_sh", d.cnpj_SH);
    if (!t.logo_SW_House.empty()) elemento(raiz, "logo_sw_house", t.logo_SW_House);
    if (!t.id_terminal.empty()) elemento(raiz, "id_terminal", t.id_terminal);
    // Zero and negative request numbers count as absent.
    if (t.REQ.id_requisicao > 0)
        elemento(raiz, "id_requisicao", std::to_string(t.REQ.id_requisicao));

    if (Acao == tAcao::taLogin) {
        elemento(raiz, "nome_terminal", t.Nome_terminal);
        elemento(raiz, "ip_terminal", t.ip_terminal);
        // The list element is written even when there are no printers, and then has no children.
        const xml::No lista = elemento(raiz, "lista_impressoras");
        for (const auto& nome : ImpressorasInstaladas()) elemento(lista, "impressora", nome);
    } else if (Acao == tAcao::taConfiguraSAT) {
        elemento(raiz, "modelo_sat", ModeloSatParaString(t.SAT.Identificador));
        elemento(raiz, "cod_ativacao_sat", t.SAT.Cod_AtivacaoSat);
        elemento(raiz, "assinatura_sat", AnsiParaUtf8(t.SAT.AssinaturaSat));
        elemento(raiz, "configura_automatico", t.configurar ? "SIM" : "NAO");
    } else {
        // Every other action ends here, taDesconhecida included, so those calls need a filled
        // DadosDoc; the two branches above do not touch it.
        documentoProcessado(raiz, d, palavraAcao);
    }
    elemento(raiz, "hash", kHashPayloadTerminal);
    elemento(raiz, "versao_client", versaoExecutavel());
    return doc.Xml(OpcoesXMLConfigurado());
}

}  // namespace service
