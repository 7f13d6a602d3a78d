/*
 * Checks a record before its action is transmitted and gathers the problems as validation errors.
 * The entry point is validar: it clears the old errors, makes the checks common to all actions,
 * branches by action and builds the answer from what was gathered. Most checks do not stop at the
 * first problem, so one answer can report several. Sending is the one action that works on the
 * loaded component, whose alerts are split into lines and turned into errors; the other three read
 * the record alone.
 */
#include "nfe/issuing/service/nfe_validador.h"

#include "nfe/issuing/service/nfe_transmissor.h"
#include "service/text/xml_texto.h"

namespace nfe {

using service::TDocumentoFiscalXML;
using service::TTipoEmissao;

namespace {

// The whole text has to be a number: "12a" stops after 2 of 3 characters and gives false, although
// valor is already 12. Empty text and values beyond int make stoi throw, which also gives false.
// Leading blanks are accepted, trailing ones are not.
bool Inteiro(const std::string& texto, int& valor) {
    try {
        std::size_t n = 0;
        valor = std::stoi(texto, &n);
        return n == texto.size();
    } catch (const std::exception&) {
        return false;
    }
}

std::string Aparar(const std::string& s) {
    const auto i = s.find_first_not_of(" \t\r\n");
    // Text made of blanks alone has no first character to find and must leave here, before the
    // substring is computed.
    if (i == std::string::npos) return "";
    return s.substr(i, s.find_last_not_of(" \t\r\n") - i + 1);
}

// Length in characters of a UTF-8 text.
std::size_t Caracteres(const std::string& s) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "ção" is 5 bytes but 3
    // characters. The length limits below thus count an accented letter once.
    std::size_t n = 0;
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

std::string TextoXml(const service::TXmlDocumento& d) {
    return d ? d->Xml() : "";
}

}  // namespace

// Problems found by the rules carry code "0"; code "2" is kept for exceptions caught in validar.
void TNfeValidador::erro(const std::string& campo, const std::string& descricao) {
    adicionarErro(service::TErroValidacao(platform::Now(), "0", descricao, campo, ""));
}

std::vector<std::string> TNfeValidador::tratarRetornoValidacaoFDK(const std::string& Mensagem) {
    // Line breaks are first turned into the two-byte cent sign, which is then the one separator to
    // split on. A cent sign already in the message therefore splits it as well, while a lone CR or
    // LF stays inside its line.
    std::string m;
    m.reserve(Mensagem.size());
    for (std::size_t i = 0; i < Mensagem.size(); ++i) {
        // At the last character compare sees just one byte, so a final CR does not match and
        // nothing is read past the end.
        if (Mensagem.compare(i, 2, "\r\n") == 0) {
            m += "\xC2\xA2";
            ++i;
        } else {
            m += Mensagem[i];
        }
    }
    const std::string atributo = " versaoModal=\"3.10\"";
    // The search resumes at the same position, since erasing moves the following text there.
    for (auto p = m.find(atributo); p != std::string::npos; p = m.find(atributo, p))
        m.erase(p, atributo.size());
    std::vector<std::string> linhas;
    std::size_t ini = 0;
    // The separator is 2 bytes long, hence p + 2. "A\r\nB\r\n" gives A and B with no empty last
    // line, while two breaks in a row give an empty line in between, which validarEnvio skips.
    for (auto p = m.find("\xC2\xA2"); p != std::string::npos; p = m.find("\xC2\xA2", ini)) {
        linhas.push_back(m.substr(ini, p - ini));
        ini = p + 2;
    }
    if (ini < m.size()) linhas.push_back(m.substr(ini));
    return linhas;
}

// Needs a component with a document loaded. Both the component's alerts and the comparison of
// request and record add errors; the exception for an empty list is caught by validar.
void TNfeValidador::validarEnvio(TDocumentoFiscalXML& doc, service::TComponenteFDK* c) {
    IComponenteNFeServico& comp = ComponenteNFe(c);
    if (comp.QuantidadeNotas() == 0)
        throw std::runtime_error("Nenhuma NF-e carregada para validação");
    // The writer's alerts exist only once the XML has been generated.
    comp.GerarXML();
    for (const std::string& linha : tratarRetornoValidacaoFDK(comp.Alertas())) {
        if (Aparar(linha).empty()) continue;
        // Each alert line holds its own small tags: MENSAGEM becomes the description, CAMPO the
        // field and CAMINHO the last argument.
        adicionarErro(service::TErroValidacao(
            platform::Now(), "0", RetornaValorTagXML(linha, "MENSAGEM", true),
            RetornaValorTagXML(linha, "CAMPO", true), RetornaValorTagXML(linha, "CAMINHO", true)));
    }
    // Without a request text there is nothing to compare the record with; the alerts above still
    // count.
    if (!doc.xmlReq) return;
    const std::string req = TextoXml(doc.xmlReq);
    // Model and environment in the XML must agree with the record, for example mod 65 in a record
    // typed tdfNfe is an error. An absent tag or another value raises none here.
    const std::string mod = service::LerTagXML(req, "mod", true);
    if ((mod == "55" && doc.tipo != service::TTipoDocumentoFiscal::tdfNfe) ||
        (mod == "65" && doc.tipo != service::TTipoDocumentoFiscal::tdfNfce))
        erro("tipo", "O Tipo de Documento está diferente do que foi informado no cabeçalho.");
    const std::string amb = service::LerTagXML(req, "tpAmb", true);
    if ((amb == "2" && doc.ambiente != service::TAmbiente::tamHomologacao) ||
        (amb == "1" && doc.ambiente != service::TAmbiente::tamProducao))
        erro("tpamb",
             "O Ambiente informado na Nota está diferente do ambiente informado na requisição");
}

// Checks the record of a cancellation without stopping, so all its problems are reported in one
// go.
void TNfeValidador::validarCancelamento(const TDocumentoFiscalXML& doc) {
    if (doc.TipoEmissao != TTipoEmissao::tteNORMAL)
        erro("tipoemissao",
             "O Tipo de Emissão para Cancelamento não pode ser diferente de \"Normal\"");
    if (doc.chave_acesso.size() != 44)
        erro("chaveacesso", "A Chave de Acesso deve conter 44 caracteres");
    // Tests the trimmed protocol, whereas the length test at the end counts blanks too. An empty
    // protocol therefore produces two errors, and one of 15 blanks just this one.
    if (Aparar(doc.protocolo_autorizacao).empty())
        erro("protocolo", "O protocolo deve ser informado");
    const std::size_t n = Caracteres(doc.motivo_cancelamento);
    if (n < 15 || n > 255)
        erro("motivo", "O motivo do Cancelamento deve conter entre 15 e 255 caracteres");
    // The else keeps a text that is no number from also being reported as too small, since seq
    // would then hold no meaningful value.
    int seq = 0;
    if (!Inteiro(doc.SeqEvento, seq))
        erro("seqevento", "O Sequencial do Evento de cancelamento deve ser numérico");
    else if (seq < 1)
        erro("seqevento", "O Sequencial do Evento de cancelamento deve ser maior que 0");
    if (doc.protocolo_autorizacao.size() < 15)
        erro("protocolo",
             "O Número de Protocolo para cancelamento deve conter ao menos 15 caracteres");
}

void TNfeValidador::validarInutilizacao(const TDocumentoFiscalXML& doc) {
    if (doc.TipoEmissao != TTipoEmissao::tteNORMAL)
        erro("tipoemissao",
             "O Tipo de Emissão para Inutilização não pode ser diferente de \"Normal\"");
    // One variable serves all the numbers in turn; each is examined before the next parse
    // overwrites it.
    int v = 0;
    if (!Inteiro(doc.anoInutilizacao, v))
        erro("anoInutilizacao", "O Ano de Inutilização deve ser informado");
    else if (v < 2000)
        erro("anoInutilizacao", "O Ano de Inutilização está inválido");
    // Any integer is accepted as series, 0 included, unlike the two document numbers, which start
    // at 1.
    if (!Inteiro(doc.Serie, v)) erro("serie", "A Série de Inutilização deve ser informado");
    if (!Inteiro(doc.nDocIni, v))
        erro("nDocIni", "O Número Inicial de Nota Fiscal deve ser informado");
    else if (v < 1)
        erro("nDocIni", "O Número Inicial de Nota Fiscal deve ser maior que 0");
    if (!Inteiro(doc.nDocFim, v))
        erro("nDocFim", "O Número Final de Nota Fiscal deve ser informado");
    else if (v < 1)
        erro("nDocFim", "O Número Final de Nota Fiscal deve ser maior que 0");
    const std::size_t n = Caracteres(doc.Justificativa_Inutilizacao);
    if (n < 15 || n > 255)
        erro("Justificativa", "A Justificativa de Inutilização ter entre 15 e 255 caracteres");
}

void TNfeValidador::validarCartaCorrecao(const TDocumentoFiscalXML& doc) {
    if (doc.TipoEmissao != TTipoEmissao::tteNORMAL)
        erro("tipoemissao",
             "O Tipo de Emissão para Carta de Correção não pode ser diferente de \"Normal\"");
    // A correction letter does not exist for NFC-e, so the remaining fields are not worth
    // checking. An emission type error found above is still reported.
    if (doc.tipo == service::TTipoDocumentoFiscal::tdfNfce) {
        erro("", "Não é Permitido a emissão de Carta de Correção para NFC-e");
        return;
    }
    if (doc.chave_acesso.size() != 44)
        erro("chaveacesso", "A Chave de Acesso deve conter 44 caracteres");
    if (Caracteres(doc.Correcao) < 15)
        erro("correcao", "A descrição da Carta de Correção deve conter no mínino 15 caracteres");
    int seq = 0;
    if (!Inteiro(doc.SeqEvento, seq))
        erro("seqevento", "O Sequencial do Evento deve ser numérico");
    else if (seq < 1)
        erro("seqevento", "O Sequencial do Evento deve ser maior que 0");
}

// Runs the checks of one action and returns the answer made from the errors. Exceptions are caught
// here, so the helpers may throw freely.
std::unique_ptr<service::TRespostaTransmissao> TNfeValidador::validar(
    TDocumentoFiscalXML& doc, service::TComponenteFDK* oFDKDFE) {
    // Lets one validator be used again without carrying over the errors of the previous document.
    ultimosErros.clear();
    try {
        if (doc.cnpj.empty()) erro("CNPJ", "Informe o CNPJ");
        // A null or foreign component makes the cast null and skips the certificate test; actions
        // that work on the record alone can still be validated.
        if (auto* comp = dynamic_cast<IComponenteNFeServico*>(oFDKDFE)) {
            const platform::TDateTime venc = comp->VencimentoCertificado();
            // A date of 0 means no expiry is known, and it must not be reported as an expired
            // certificate.
            if (venc > 0 && venc < platform::Now())
                erro("certificado",
                     "O Certificado Digital está fora da data de Validade. Data de Vencimento:" +
                         platform::FormatDateTime("dd/mm/yyyy", venc));
        }
        switch (doc.Acao) {
            case service::tAcao::taEnvio:
                validarEnvio(doc, oFDKDFE);
                break;
            case service::tAcao::taCancelamento:
                validarCancelamento(doc);
                break;
            case service::tAcao::taInutilizacao:
                validarInutilizacao(doc);
                break;
            case service::tAcao::taCartaCorrecao:
                validarCartaCorrecao(doc);
                break;
            default:
                break;
        }
    } catch (const std::exception& e) {
        // Errors gathered before the exception are kept, and this one is added after them.
        adicionarErro(service::TErroValidacao(platform::Now(), "2", e.what(), "", ""));
    }
    return respostaPorErros();
}

}  // namespace nfe
