// Stored documents as files: the "XMLs" and "PDFs" folder trees, sorted by
// emitter, document type, month of issue and outcome, and the XML file of
// each outcome.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "platform/util/caminhos.h"
#include "platform/util/data_hora.h"
#include "platform/util/log.h"
#include "platform/xml/documento.h"
#include "service/core/arquivos_doc.h"
#include "service/core/svc_dfe_util.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_docs_fiscais_interno.h"
#include "service/text/xml_texto.h"

namespace service {

namespace {

// Plain range checks instead of std::isdigit: the answer doesn't depend on the locale, and a byte
// of an accented letter, negative where char is signed, is simply refused.
bool digito(char c) {
    return c >= '0' && c <= '9';
}
// ASCII only. Since dots, slashes and hyphens fail here, a value checked with this can't add a
// folder level or climb out of one.
bool letraOuDigito(char c) {
    return digito(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// An emitter as a folder name: a CNPJ (digits, or twelve letters or digits
// and two digits) or a CPF.
std::string pastaEmitente(const std::string& cnpj) {
    // A missing emitter is not an error: its documents share one fixed folder.
    if (cnpj.empty()) return "Sem CNPJ";
    bool ok = false;
    if (cnpj.size() == 11) {
        ok = true;
        for (char c : cnpj) ok = ok && digito(c);
    } else if (cnpj.size() == 14) {
        // Letters may stand only in the first twelve positions, so "12ABC34501DE35" passes and
        // "12ABC34501DE3X" does not. Only the form is checked; check digits are not calculated.
        ok = digito(cnpj[12]) && digito(cnpj[13]);
        for (std::size_t i = 0; i < 12; ++i) ok = ok && letraOuDigito(cnpj[i]);
    }
    // Any other length leaves ok false, so "../../etc", with nine characters, throws before it can
    // become part of a path.
    if (!ok)
        throw platform::ErroCaminhoInvalido("CNPJ inválido para a pasta de documentos: \"" + cnpj +
                                            "\"");
    return cnpj;
}

// The key and event sequence become part of a file name.
void conferirNomeArquivo(const std::string& chave, const std::string& sequencia) {
    bool ok = !chave.empty() && chave.size() <= 50;
    for (char c : chave) ok = ok && letraOuDigito(c);
    // An empty sequence passes, because the loop has nothing to refuse; geraXML sends one for
    // every outcome except a correction.
    for (char c : sequencia) ok = ok && digito(c);
    if (!ok)
        throw platform::ErroCaminhoInvalido("Chave de acesso inválida para o nome do arquivo: \"" +
                                            chave + "\"");
}

// yyyymm of the document itself (its issue or event), else of today.
std::string anoMesDocumento(const TDocumentoFiscalXML& doc) {
    // Stays null for an action not listed below, and the request is then read instead.
    const XmlDocumento* escolhido = nullptr;
    switch (doc.Acao) {
        case tAcao::taCancelamento:
            escolhido = &doc.xmlCancelado;
            break;
        case tAcao::taInutilizacao:
            escolhido = &doc.xmlInutilizado;
            break;
        case tAcao::taEnvio:
            escolhido = &doc.xmlAutorizado;
            break;
        case tAcao::taCartaCorrecao:
            escolhido = &doc.xmlCartaCorrecao;
            break;
        case tAcao::taEncerramento:
            escolhido = &doc.xmlEncerrado;
            break;
        default:
            break;
    }
    // The request also stands in when the action's own document is absent or has no root, so a
    // record not yet answered still gets its month from what was sent.
    const std::string texto = !escolhido || !*escolhido || !(*escolhido)->Raiz()
                                  ? doc.xmlReq.Texto()
                                  : interno::TextoXml(*escolhido);
    // The order decides the folder. A document issued on 2025-01-31 and received on 2025-02-01 has
    // both dhEmi and dhRecbto; reading dhEmi first files it under 202501.
    std::string data = LerTagXML(texto, "dhEmi", true);
    if (data.empty()) data = LerTagXML(texto, "dhEvento", true);
    if (data.empty()) data = LerTagXML(texto, "dhRecbto", true);
    // An event's answer alone carries only the time it was registered.
    if (data.empty()) data = LerTagXML(texto, "dhRegEvento", true);
    int ano = 0;
    int mes = 0;
    if (!data.empty()) {
        ano = platform::StrToInt(data.substr(0, 4));
        // "2025-01-31T23:50:00-03:00" gives "2025" from position 0 and "01" from position 5. The
        // length test matters because substr throws when its start lies beyond the end of the
        // text.
        mes = platform::StrToInt(data.size() > 5 ? data.substr(5, 2) : std::string());
    }
    if (data.empty() || ano == 0) {
        const auto agora = platform::DecodeDateTime(platform::Now());
        ano = agora.ano;
        mes = agora.mes;
    }
    char buf[32];
    // Zero padding keeps the name at six digits, 2025 and 1 giving "202501", so folders sorted by
    // name are also sorted by time.
    std::snprintf(buf, sizeof buf, "%04d%02d", ano, mes);
    return buf;
}

}  // namespace

// Only works out the text of the path; gravarNoLugar creates the folders when something is
// written. Acao replaces the document's action for the last folder alone: the month still comes
// from docfiscal.Acao, so asking for taCancelamento on an authorised document of January 2025
// gives "202501/Cancelados".
std::string TRepositorioDocsFiscaisBD::diretorio(const TDocumentoFiscalXML& docfiscal, tAcao Acao,
                                                 const char* raiz) {
    // taDesconhecida as argument means "use the document's own action".
    const tAcao acao = Acao == tAcao::taDesconhecida ? docfiscal.Acao : Acao;
    std::string saida = AcaoDocFiscalparaDiretorio(acao, docfiscal.SituacaoSEFAZ);
    // Only an offline document with no known outcome gets the suffix here. For tssAutorizadoOff
    // the name already arrives with "-Offline", and widening this test would add it twice.
    if (docfiscal.TipoEmissao == TTipoEmissao::tteOFFLINE &&
        docfiscal.SituacaoSEFAZ == TSituacaoSefaz::tssDesconhecido)
        saida += "-Offline";
    const std::string relativo = std::string(raiz) + "/" + pastaEmitente(docfiscal.cnpj) + "/" +
                                 TipoDocFiscalparaString(docfiscal.tipo) + "/" +
                                 anoMesDocumento(docfiscal) + "/" + saida;
    std::string caminho = platform::CaminhoAbaixoDe(platform::PastaAplicacao(), relativo);
    // Callers append the file name directly, so the result must end in a slash.
    if (caminho.empty() || caminho.back() != '/') caminho += '/';
    return caminho;
}

std::string TRepositorioDocsFiscaisBD::RetornaDiretorioNotas(const TDocumentoFiscalXML& docfiscal,
                                                             tAcao Acao) {
    return diretorio(docfiscal, Acao, "XMLs");
}

std::string TRepositorioDocsFiscaisBD::RetornaDiretorioPDF(const TDocumentoFiscalXML& docfiscal,
                                                           tAcao Acao) {
    return diretorio(docfiscal, Acao, "PDFs");
}

std::string TRepositorioDocsFiscaisBD::RetornaCaminhoPDF(const TDocumentoFiscalXML& docfiscal) {
    return RetornaDiretorioPDF(docfiscal, tAcao::taDesconhecida) +
           GeraNomePDFPadrao(docfiscal.chave_acesso, docfiscal.SeqEvento, docfiscal.tipo,
                             docfiscal.SituacaoSEFAZ);
}

// Overload for callers that hold text: it parses and hands over to the overload below, so both
// write through the same serialiser.
void TRepositorioDocsFiscais::GeraArquivoXML(const std::string& XML, const std::string& path,
                                             bool GerarZip) {
    // Parsed once: only a text that does not parse is cleaned first.
    const auto doc = [&] {
        try {
            return platform::xml::Documento::Ler(XML);
        } catch (...) {
            return std::move(*interno::CarregarLimpo(XML, true));
        }
    }();
    GeraArquivoXML(doc, path, GerarZip);
}

void TRepositorioDocsFiscais::GeraArquivoXML(const platform::xml::Documento& XML,
                                             const std::string& path, bool GerarZip) {
    gravarNoLugar(path, GerarZip, [&](const std::string& temp) { XML.Salvar(temp); });
}

// Writes the bytes as received, without parsing, for documents whose exact text must be kept.
void TRepositorioDocsFiscais::GeraArquivoOriginal(const std::string& bytes, const std::string& path,
                                                  bool GerarZip) {
    gravarNoLugar(path, GerarZip, [&](const std::string& temp) {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closed before the test because buffered bytes may reach the disk only now; a full disk
        // would otherwise go unnoticed.
        f.close();
        if (!f) throw std::runtime_error("Falha ao gravar o arquivo " + path);
    });
}

// gravar must write the whole file to the path it is given and throw if it can't; whatever it
// leaves there is linked under the final name.
void TRepositorioDocsFiscais::gravarNoLugar(const std::string& path, bool GerarZip,
                                            const std::function<void(const std::string&)>& gravar) {
    const std::filesystem::path destino(path);
    // Written aside and linked in place: a concurrent writer of the same
    // document never sees half a file, and the first stored form stays.
    static std::atomic<unsigned> sequencia{0};
    // The process id separates processes and the counter separates threads and calls within one.
    // The name stays in the destination's folder because a hard link can't cross file systems.
    const std::string temp =
        path + "." + std::to_string(::getpid()) + "." + std::to_string(++sequencia) + ".tmp";
    try {
        platform::CriarPastas(destino.parent_path().string());
        gravar(temp);
    } catch (const std::exception& e) {
        std::remove(temp.c_str());
        FalhaGravacaoArquivo(path, e.what());
    }
    // link refuses an existing name where rename would replace it. EEXIST therefore means another
    // writer came first, which counts as success and keeps that writer's file.
    if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        // Copied before the remove below, which may change errno.
        const std::string motivo = std::strerror(errno);
        std::remove(temp.c_str());
        FalhaGravacaoArquivo(path, motivo);
    }
    // After a successful link the content has two names and this drops the spare one; after EEXIST
    // it discards the unused copy.
    std::remove(temp.c_str());
    if (GerarZip && std::filesystem::exists(destino)) {
        // The file is stored: an archive that does not take it is logged, and
        // the file itself still answers its download.
        try {
            AdicionarArquivoaoZip(path, TTipoArquivo::taXML);
        } catch (const std::exception& e) {
            platform::LogErro("Não foi possível gravar o arquivo " + EntradaZipMes(path).zip +
                              ": " + e.what());
        }
    }
}

// Common path of the GeraXML methods. acaoPasta selects the folder and situacaoNome the file name,
// while the folder also depends on the record's own SituacaoSEFAZ. Standard exceptions don't leave
// it: they are logged and returned as a TRGXErro with their message. falha is the message used
// when there is no document to write.
std::unique_ptr<TRespostaGeraXML> TRepositorioDocsFiscaisBD::geraXML(
    TDocumentoFiscalXML& docfiscal, tAcao acaoPasta, TSituacaoSefaz situacaoNome,
    const XmlDocumento& xml, const char* falha, const std::string& proprio) {
    try {
        const std::string pasta = RetornaDiretorioNotas(docfiscal, acaoPasta);
        // Only corrections carry the sequence in their name, so the second one for a key ends in
        // "-2-nfeCorr.xml" and doesn't collide with the first.
        const std::string sequencia =
            situacaoNome == TSituacaoSefaz::tssCorrigido ? docfiscal.SeqEvento : std::string();
        // Must come before the key is joined to the folder, as nothing checks the finished path
        // afterwards.
        conferirNomeArquivo(docfiscal.chave_acesso, sequencia);
        const std::string caminho = pasta + GeraNomeXmlPadrao(docfiscal.chave_acesso, sequencia,
                                                              docfiscal.tipo, situacaoNome);
        // A stored file is returned as it is, even if the record now holds another document;
        // nothing is written or archived again.
        if (!std::filesystem::exists(caminho)) {
            // The kept text wins over the parsed document, since writing the latter again could
            // change its bytes.
            if (!proprio.empty())
                GeraArquivoOriginal(proprio, caminho, docfiscal.GerarZip);
            else if (!xml || !xml->Raiz())
                throw std::runtime_error(falha);
            else
                GeraArquivoXML(*xml, caminho, docfiscal.GerarZip);
        }
        // Link is handed out only for a file found on disk.
        if (!std::filesystem::exists(caminho)) throw std::runtime_error(falha);
        auto r = std::make_unique<TRGXSucesso>();
        r->Link = caminho;
        return r;
    } catch (const std::exception& e) {
        sendLogException(e);
        auto r = std::make_unique<TRGXErro>();
        r->Erro = e.what();
        return r;
    }
}

// Passes the kept text too, so the parsed document is written only when that text is empty.
std::unique_ptr<TRespostaGeraXML> TRepositorioDocsFiscaisBD::GeraXMLAutorizado(
    TDocumentoFiscalXML& d) {
    return geraXML(d, tAcao::taEnvio, TSituacaoSefaz::tssAutorizado, d.xmlAutorizado,
                   "Falha ao Gerar o XML de Autorização", d.textoAutorizado);
}

// A denial arrives in xmlAutorizado, as the answer to a sending. Its "Emitente-Denegado" folder
// follows from d.SituacaoSEFAZ, not from the status passed here, which only shapes the file name.
std::unique_ptr<TRespostaGeraXML> TRepositorioDocsFiscaisBD::GeraXMLDenegadoEmit(
    TDocumentoFiscalXML& d) {
    return geraXML(d, tAcao::taEnvio, TSituacaoSefaz::tssDenegadoEmit, d.xmlAutorizado,
                   "Falha ao Gerar o XML Denegado");
}

// Gives the same file name as a denial by emitter, for example "-nfeDeneg.xml" at the end; only
// the folder tells them apart.
std::unique_ptr<TRespostaGeraXML> TRepositorioDocsFiscaisBD::GeraXMLDenegadoDest(
    TDocumentoFiscalXML& d) {
    return geraXML(d, tAcao::taEnvio, TSituacaoSefaz::tssDenegadoDest, d.xmlAutorizado,
                   "Falha ao Gerar o XML Denegado");
}

std::unique_ptr<TRespostaGeraXML> TRepositorioDocsFiscaisBD::GeraXMLCancelado(
    TDocumentoFiscalXML& d) {
    return geraXML(d, tAcao::taCancelamento, TSituacaoSefaz::tssCancelado, d.xmlCancelado,
                   "Falha ao Gerar o XML de Cancelamento", d.textoCancelado);
}

// Needs chave_acesso filled like the others: an empty key is refused and comes back as TRGXErro.
std::unique_ptr<TRespostaGeraXML> TRepositorioDocsFiscaisBD::GeraXMLInutilizado(
    TDocumentoFiscalXML& d) {
    return geraXML(d, tAcao::taInutilizacao, TSituacaoSefaz::tssInutilizado, d.xmlInutilizado,
                   "Falha ao Gerar o XML Inutilizado");
}

// tssCorrigido is what makes geraXML take SeqEvento into the name.
std::unique_ptr<TRespostaGeraXML> TRepositorioDocsFiscaisBD::GeraXMLCartaCorrecao(
    TDocumentoFiscalXML& d) {
    return geraXML(d, tAcao::taCartaCorrecao, TSituacaoSefaz::tssCorrigido, d.xmlCartaCorrecao,
                   "Falha ao Gerar o XML de Carta de Correção");
}

std::unique_ptr<TRespostaGeraXML> TRepositorioDocsFiscaisBD::GeraXMLEncerrado(
    TDocumentoFiscalXML& d) {
    return geraXML(d, tAcao::taEncerramento, TSituacaoSefaz::tssEncerrado, d.xmlEncerrado,
                   "Falha ao Gerar o XML de Encerramento");
}

}  // namespace service
