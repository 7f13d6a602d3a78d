/*
 * Builds and sends the e-mail of a fiscal document. TransmiteEmail checks the recipients, loads
 * the emitter's mail parameters, picks the texts by the record's action and the XML attachments by
 * its SEFAZ situation, and passes subject and bodies through TrataMensagemEmail, which fills
 * bracketed tag paths from the record's XML. Problems met on the way are thrown as exceptions and
 * turned into a TREErroEnvio at the end, so a caller looks at the type of the answer.
 */
#include "service/requests/email_documento.h"

#include <filesystem>
#include <stdexcept>

#include "platform/util/formatos.h"
#include "platform/xml/texto.h"
#include "service/emission/emissao.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_docs_fiscais_interno.h"
#include "service/repositories/repositorio_parametros.h"
#include "service/requests/gerenciador_emissao.h"
#include "service/text/texto_ascii.h"
#include "service/text/xml_texto.h"

namespace service {

namespace {

// Splits on dashes and blanks and skips empty pieces: "emit enderEmit CEP" gives three tags,
// "ide--nNF" gives two, and a lone "-" gives none.
std::vector<std::string> caminhoDeTags(const std::string& marcador) {
    std::vector<std::string> tags;
    std::string atual;
    for (char c : marcador) {
        if (c == '-' || c == ' ') {
            if (!atual.empty()) tags.push_back(atual);
            atual.clear();
        } else {
            atual += c;
        }
    }
    if (!atual.empty()) tags.push_back(atual);
    return tags;
}

std::string textoDe(const XmlDocumento& d) {
    return interno::TextoXml(d);
}

}  // namespace

// The record's XML texts are joined into one string, so a placeholder does not say which document
// it reads from.
std::string TrataMensagemEmail(const std::string& Mensagem, const TDocumentoFiscalXML& docfiscal,
                               bool html) {
    // A document's own bytes where the record keeps them.
    const std::string fonte = (docfiscal.textoAutorizado.empty() ? textoDe(docfiscal.xmlAutorizado)
                                                                 : docfiscal.textoAutorizado) +
                              (docfiscal.textoCancelado.empty() ? textoDe(docfiscal.xmlCancelado)
                                                                : docfiscal.textoCancelado) +
                              textoDe(docfiscal.xmlInutilizado) +
                              textoDe(docfiscal.xmlCartaCorrecao);
    std::string r = Mensagem;
    const auto marcadores = LerTagPersonalizada(Mensagem);
    if (!marcadores) return r;
    for (const std::string& marcador : *marcadores) {
        const auto tags = caminhoDeTags(marcador);
        if (tags.empty()) continue;
        std::string conteudo = fonte;
        // Each tag narrows the content to what the previous one enclosed, so "emit-xNome" and
        // "dest-xNome" read different names. A tag that is not found leaves the content empty.
        for (const auto& tag : tags) conteudo = LerTagXML(conteudo, tag, true);
        if (conteudo.empty()) continue;
        // The content is XML text; the message gets the value it stands for.
        std::string valor =
            formataCampoXML(platform::xml::DecodificarReferencias(conteudo), tags.back());
        // Escaping comes after decoding and formatting: "A &amp; B" is decoded to "A & B" and
        // escaped again for HTML, while plain text keeps "A & B".
        if (html) valor = EscaparEntidadesXML(valor);
        r = SubstituirTudo(r, "[" + marcador + "]", valor);
    }
    return r;
}

// A present but empty recipient list counts as success and sends nothing; a missing document
// element is an error.
std::unique_ptr<TRespostaEnvioEmail> TTransmissor::TransmiteEmail(
    TDocumentoFiscalXML& docfiscal, const std::string& pathpdf,
    const std::vector<std::string>* vMensagemComplemento) {
    try {
        // The recipient list is the first document element's: a record with
        // none has no list at all.
        if (docfiscal.DadosDoc.empty() || !docfiscal.DadosDoc.front())
            throw std::runtime_error("Informe o Destinatário para Envio de Email");
        const auto& destinatarios = docfiscal.DadosDoc.front()->DestinatariosEmail;
        if (destinatarios.empty()) return std::make_unique<TRESucessoEnvio>();

        // The parameters and the stored files come from the transmitter's database.
        auto* repoBD = dynamic_cast<TRepositorioDocsFiscaisBD*>(FRepoNotas);
        // The cast gives null for another kind of repository or for none, and the parameters are
        // then built without a connection manager.
        TRepositorioParametrosBD parametros(repoBD ? &repoBD->Gerenciador() : nullptr);
        parametros.BuscaDadosParametro(docfiscal.cnpj_SH, docfiscal.cnpj, docfiscal.tipo,
                                       "CONFIG_EMAIL");
        auto mail = RetornaFDKMailConfigurado(parametros);
        if (!mail) throw std::runtime_error("Configurações de Envio de  E-mail não informadas");

        const std::string principal = Aparar(destinatarios.front());
        std::vector<std::string> copias;
        // The first recipient is the main address and the others become copies; copies that are
        // blank after trimming are dropped.
        for (std::size_t i = 1; i < destinatarios.size(); ++i)
            if (std::string c = Aparar(destinatarios[i]); !c.empty()) copias.push_back(c);

        std::string assunto;
        std::vector<std::string> linhas;
        auto valor = [&](const char* nome) {
            return parametros.getParametroLista(nome).Valor_Param;
        };
        // Other actions set no subject and no message, which leaves the complement lines and the
        // signature as the body.
        if (docfiscal.Acao == tAcao::taEnvio) {
            assunto = valor("ASSUNTO_AUTORIZACAO");
            linhas.push_back(valor("MENSAGEM_AUTORIZACAO"));
        } else if (docfiscal.Acao == tAcao::taCancelamento) {
            assunto = valor("ASSUNTO_CANCELAMENTO");
            linhas.push_back(valor("MENSAGEM_CANCELAMENTO"));
        }
        if (vMensagemComplemento)
            linhas.insert(linhas.end(), vMensagemComplemento->begin(), vMensagemComplemento->end());
        linhas.push_back(valor("ASSINATURA"));

        mail->Clear();
        mail->ClearAttachments();

        // Declared outside the lambda because the lambda returns a reference to it, which has to
        // stay valid while the attachments are made.
        std::unique_ptr<TRepositorioDocsFiscaisBD> repoProprio;
        auto repositorio = [&]() -> TRepositorioDocsFiscais& {
            if (FRepoNotas) return *FRepoNotas;
            if (!repoProprio) repoProprio = std::make_unique<TRepositorioDocsFiscaisBD>();
            return *repoProprio;
        };
        // An error answer aborts the whole e-mail, so it is not sent with a stored file missing.
        // An answer of neither type attaches nothing.
        auto anexarXml = [&](std::unique_ptr<TRespostaGeraXML> r) {
            if (auto* erro = dynamic_cast<TRGXErro*>(r.get())) throw std::runtime_error(erro->Erro);
            if (auto* ok = dynamic_cast<TRGXSucesso*>(r.get())) mail->AddAttachment(ok->Link);
        };
        const TSituacaoSefaz situacao = docfiscal.SituacaoSEFAZ;
        // A cancelled record carries both files, the authorised one first.
        if (situacao == TSituacaoSefaz::tssAutorizado || situacao == TSituacaoSefaz::tssCancelado)
            anexarXml(repositorio().GeraXMLAutorizado(docfiscal));
        if (situacao == TSituacaoSefaz::tssCancelado)
            anexarXml(repositorio().GeraXMLCancelado(docfiscal));
        std::error_code ec;
        // The error_code form does not throw, so a path that is no regular file just means no PDF.
        if (!pathpdf.empty() && std::filesystem::is_regular_file(pathpdf, ec))
            mail->AddAttachment(pathpdf);

        mail->AddAddress(principal);
        std::string texto;
        for (std::size_t i = 0; i < linhas.size(); ++i) {
            if (i) texto += "\r\n";
            texto += linhas[i];
        }
        mail->Subject = TrataMensagemEmail(assunto, docfiscal);
        mail->Body = TrataMensagemEmail(texto, docfiscal, true);
        mail->AltBody = TrataMensagemEmail(texto, docfiscal);
        for (const auto& c : copias) mail->AddCC(c);
        mail->Send();
        return std::make_unique<TRESucessoEnvio>();
    } catch (const std::exception& e) {
        // The prefix goes in front of the original text without a separator; other messages pass
        // unchanged.
        const std::string msg = e.what();
        const std::string maiusculo = MaiusculasAscii(msg);
        std::string prefixo;
        if (maiusculo == "SMTP ERROR: UNABLE TO LOGIN.")
            prefixo = "Falha ao Realizar Login.";
        else if (maiusculo == "SMTP ERROR: UNABLE TO SEND MAILFROM.")
            prefixo = "Falha ao Enviar Email. Verifique as Configurações.";
        auto r = std::make_unique<TREErroEnvio>();
        r->erros = prefixo + msg;
        return r;
    }
}

}  // namespace service
