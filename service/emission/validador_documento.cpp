/*
 * Checks a fiscal document before its action is carried out and gathers the problems found instead
 * of stopping at the first. The entry point is validar: it clears the old errors, checks what is
 * common to all actions, branches on doc.Acao and builds the response from the errors. The checks
 * report through erro, which shares adicionarErro with the alert parser. Neither adicionarAlertas
 * nor validarAmbienteRequisicao is called directly by validar, and what they add before it runs is
 * subject to its initial clear.
 */
#include "service/emission/validador_documento.h"

#include "platform/util/data_hora.h"
#include "service/core/svc_dfe_util.h"
#include "service/text/xml_texto.h"

namespace service {

namespace {

// Text made only of spaces, tabs, CR or LF gives an empty string, which the callers use as their
// test for blank. Past that return a last kept character must exist, so the length cannot
// underflow.
std::string Aparar(const std::string& s) {
    const auto i = s.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) return "";
    return s.substr(i, s.find_last_not_of(" \t\r\n") - i + 1);
}

}  // namespace

// Accepts only text that is a number up to its last character: "12" passes, "12a" stops at n = 2
// of 3 and fails. Empty text and values beyond int make stoi throw, which also gives false. Since
// valor may be set even on failure, read it only after true.
bool TextoInteiro(const std::string& texto, int& valor) {
    try {
        std::size_t n = 0;
        valor = std::stoi(texto, &n);
        return n == texto.size();
    } catch (const std::exception&) {
        return false;
    }
}

// Counts the bytes that do not continue a UTF-8 sequence, so "ção" is 3 although it takes 5 bytes.
std::size_t CaracteresUtf8(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

// Takes the field first, while TErroValidacao wants the description before the field.
void ValidadorDocumento::erro(const std::string& campo, const std::string& descricao) {
    adicionarErro(TErroValidacao(platform::Now(), "0", descricao, campo, ""));
}

// Splits on CR LF by way of the cent sign, so a cent sign already in the message splits it too. A
// blank line in the middle gives an empty entry, but a final separator adds none: "a", CR LF, CR
// LF, "b" becomes "a", "" and "b".
std::vector<std::string> ValidadorDocumento::tratarRetornoValidacaoFDK(
    const std::string& Mensagem) {
    std::string m;
    m.reserve(Mensagem.size());
    for (std::size_t i = 0; i < Mensagem.size(); ++i) {
        if (Mensagem.compare(i, 2, "\r\n") == 0) {
            m += "\xC2\xA2";
            ++i;
        } else {
            m += Mensagem[i];
        }
    }
    const std::string atributo = " versaoModal=\"3.10\"";
    // The search resumes at p itself, because the erase has moved the following text there.
    for (auto p = m.find(atributo); p != std::string::npos; p = m.find(atributo, p))
        m.erase(p, atributo.size());
    std::vector<std::string> linhas;
    std::size_t ini = 0;
    for (auto p = m.find("\xC2\xA2"); p != std::string::npos; p = m.find("\xC2\xA2", ini)) {
        linhas.push_back(m.substr(ini, p - ini));
        ini = p + 2;
    }
    if (ini < m.size()) linhas.push_back(m.substr(ini));
    return linhas;
}

void ValidadorDocumento::adicionarAlertas(const std::string& alertas) {
    for (const std::string& linha : tratarRetornoValidacaoFDK(alertas)) {
        // Blank lines between messages would otherwise become errors without any content.
        if (Aparar(linha).empty()) continue;
        adicionarErro(TErroValidacao(
            platform::Now(), "0", RetornaValorTagXML(linha, "MENSAGEM", true),
            RetornaValorTagXML(linha, "CAMPO", true), RetornaValorTagXML(linha, "CAMINHO", true)));
    }
}

void ValidadorDocumento::validarAmbienteRequisicao(const TDocumentoFiscalXML& doc) {
    if (!doc.xmlReq) return;
    const std::string amb = LerTagXML(doc.xmlReq.Texto(), "tpAmb", true);
    // Only "1" and "2" are compared; another value in the tag raises no error here.
    if ((amb == "2" && doc.ambiente != TAmbiente::tamHomologacao) ||
        (amb == "1" && doc.ambiente != TAmbiente::tamProducao))
        erro("tpamb",
             "O Ambiente informado na Nota está diferente do ambiente informado na requisição");
}

void ValidadorDocumento::validarCancelamento(const TDocumentoFiscalXML& doc) {
    if (doc.TipoEmissao != TTipoEmissao::tteNORMAL)
        erro("tipoemissao",
             "O Tipo de Emissão para Cancelamento não pode ser diferente de \"Normal\"");
    if (doc.chave_acesso.size() != 44)
        erro("chaveacesso", "A Chave de Acesso deve conter 44 caracteres");
    if (Aparar(doc.protocolo_autorizacao).empty())
        erro("protocolo", "O protocolo deve ser informado");
    // Counted in characters, so accented letters do not use up the limit twice; 15 and 255 are
    // both accepted.
    const std::size_t n = CaracteresUtf8(doc.motivo_cancelamento);
    if (n < 15 || n > 255)
        erro("motivo", "O motivo do Cancelamento deve conter entre 15 e 255 caracteres");
    int seq = 0;
    if (!TextoInteiro(doc.SeqEvento, seq))
        erro("seqevento", "O Sequencial do Evento de cancelamento deve ser numérico");
    else if (seq < 1)
        erro("seqevento", "O Sequencial do Evento de cancelamento deve ser maior que 0");
    // An empty protocol gets this error as well as the one above, since the checks do not exclude
    // each other.
    if (doc.protocolo_autorizacao.size() < 15)
        erro("protocolo",
             "O Número de Protocolo para cancelamento deve conter ao menos 15 caracteres");
}

void ValidadorDocumento::validarInutilizacao(const TDocumentoFiscalXML& doc) {
    if (doc.TipoEmissao != TTipoEmissao::tteNORMAL)
        erro("tipoemissao",
             "O Tipo de Emissão para Inutilização não pode ser diferente de \"Normal\"");
    // Shared by the four parses; each range test sits in the else of its own parse, so it does not
    // see a leftover value.
    int v = 0;
    if (!TextoInteiro(doc.anoInutilizacao, v))
        erro("anoInutilizacao", "O Ano de Inutilização deve ser informado");
    else if (v < 2000)
        erro("anoInutilizacao", "O Ano de Inutilização está inválido");
    if (!TextoInteiro(doc.Serie, v)) erro("serie", "A Série de Inutilização deve ser informado");
    if (!TextoInteiro(doc.nDocIni, v))
        erro("nDocIni", "O Número Inicial de Nota Fiscal deve ser informado");
    else if (v < 1)
        erro("nDocIni", "O Número Inicial de Nota Fiscal deve ser maior que 0");
    if (!TextoInteiro(doc.nDocFim, v))
        erro("nDocFim", "O Número Final de Nota Fiscal deve ser informado");
    else if (v < 1)
        erro("nDocFim", "O Número Final de Nota Fiscal deve ser maior que 0");
    const std::size_t n = CaracteresUtf8(doc.Justificativa_Inutilizacao);
    if (n < 15 || n > 255)
        erro("Justificativa", "A Justificativa de Inutilização ter entre 15 e 255 caracteres");
}

void ValidadorDocumento::validarCartaCorrecao(const TDocumentoFiscalXML& doc) {
    if (doc.TipoEmissao != TTipoEmissao::tteNORMAL)
        erro("tipoemissao",
             "O Tipo de Emissão para Carta de Correção não pode ser diferente de \"Normal\"");
    // Ends here because the action itself is not allowed for this type, so the remaining fields do
    // not matter.
    if (doc.tipo == TTipoDocumentoFiscal::tdfNfce) {
        erro("", "Não é Permitido a emissão de Carta de Correção para NFC-e");
        return;
    }
    if (doc.chave_acesso.size() != 44)
        erro("chaveacesso", "A Chave de Acesso deve conter 44 caracteres");
    if (CaracteresUtf8(doc.Correcao) < 15)
        erro("correcao", "A descrição da Carta de Correção deve conter no mínino 15 caracteres");
    int seq = 0;
    if (!TextoInteiro(doc.SeqEvento, seq))
        erro("seqevento", "O Sequencial do Evento deve ser numérico");
    else if (seq < 1)
        erro("seqevento", "O Sequencial do Evento deve ser maior que 0");
}

std::unique_ptr<TRespostaTransmissao> ValidadorDocumento::validar(TDocumentoFiscalXML& doc,
                                                                  ComponenteFDK* oFDKDFE) {
    ultimosErros.clear();
    try {
        if (doc.cnpj.empty()) erro("CNPJ", "Informe o CNPJ");
        const platform::TDateTime venc = VencimentoCertificado(oFDKDFE);
        // A date of 0 or less skips the expiry check. An expired certificate is only recorded, and
        // the checks of the action still run.
        if (venc > 0 && venc < platform::Now())
            erro("certificado",
                 "O Certificado Digital está fora da data de Validade. Data de Vencimento:" +
                     platform::FormatDateTime("dd/mm/yyyy", venc));
        switch (doc.Acao) {
            case tAcao::taEnvio:
                validarEnvio(doc, oFDKDFE);
                break;
            case tAcao::taCancelamento:
                validarCancelamento(doc);
                break;
            case tAcao::taInutilizacao:
                validarInutilizacao(doc);
                break;
            case tAcao::taCartaCorrecao:
                validarCartaCorrecao(doc);
                break;
            default:
                validarOutraAcao(doc, oFDKDFE);
                break;
        }
    } catch (const std::exception& e) {
        // A check that throws becomes one more error, with code "2" instead of "0", so the caller
        // still gets a response.
        sendLogException(e);
        adicionarErro(TErroValidacao(platform::Now(), "2", e.what(), "", ""));
    }
    return respostaPorErros();
}

}  // namespace service
