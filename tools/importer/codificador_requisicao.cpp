/*
 * Builds the XML request texts from typed arguments. Each Gera method fills a Requisicao, which
 * holds the text so far with its root open, adds elements in call order and gets the finished text
 * from Texto(). Values go through el(), which escapes them, while embedded documents and the
 * e-mail signature enter through bruto() as ready markup. The enum converters supply the words
 * written into the elements; some throw on an unknown value, which ends the request before any
 * text is returned, and others give an empty string.
 */
#include "tools/importer/codificador_requisicao.h"

#include <stdexcept>

#include "platform/util/formatos.h"
#include "service/text/texto_ascii.h"
#include "service/text/xml_texto.h"

namespace sondrel {

namespace {

// A document embedded as markup: without its own declaration or byte-order
// mark, and with the CR LF pairs and tabs the service's decoder drops anyway.
std::string documentoEmbutido(std::string xml) {
    // The UTF-8 byte-order mark must go first: it is not in the whitespace set below, so it would
    // hide the declaration from the search.
    if (xml.rfind("\xEF\xBB\xBF", 0) == 0) xml.erase(0, 3);
    const std::size_t ini = xml.find_first_not_of(" \r\n\t");
    // XML allows a declaration only at the very start, so one left inside the request would make
    // it malformed. The erase begins at 0 and takes the whitespace before the declaration too;
    // without a closing "?>" the text stays as it is.
    if (ini != std::string::npos && xml.compare(ini, 5, "<?xml") == 0) {
        const std::size_t fim = xml.find("?>", ini);
        if (fim != std::string::npos) xml.erase(0, fim + 2);
    }
    std::string r;
    r.reserve(xml.size());
    for (std::size_t i = 0; i < xml.size(); ++i) {
        if (xml[i] == '\t') continue;
        // Only the pair is dropped, and nothing takes its place: "a", CR LF, "b" becomes "ab". A
        // lone CR or LF is kept.
        if (xml[i] == '\r' && i + 1 < xml.size() && xml[i + 1] == '\n') {
            ++i;
            continue;
        }
        r += xml[i];
    }
    return r;
}

// The first "]]>" ends a CDATA section, so each one in the text is split over two: the first
// section closes after "]]" and the next opens before ">". A parser that joins the sections gets
// the original text back.
std::string cdata(const std::string& texto) {
    std::string r = "<![CDATA[";
    std::size_t ini = 0;
    for (std::size_t p; (p = texto.find("]]>", ini)) != std::string::npos; ini = p + 3)
        r += texto.substr(ini, p - ini) + "]]]]><![CDATA[>";
    return r + texto.substr(ini) + "]]>";
}

// The margins and valortroco share this conversion, so a change of format here reaches them all.
std::string real(double valor) {
    return platform::FloatToStr(valor, platform::FormatoBrasil());
}

// Replaces each CR LF pair with a br tag and keeps a lone CR or LF. Callers pass the result to
// el(), so the tag travels as part of the value and not as an element of the request.
std::string quebrasParaBr(const std::string& texto) {
    std::string r;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        if (texto[i] == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') {
            r += "<br>";
            ++i;
        } else {
            r += texto[i];
        }
    }
    return r;
}

// One request being written, root open until Texto().
class Requisicao {
  public:
    // The text declares UTF-8, and bruto() adds its bytes unconverted, so an embedded document
    // must already be in UTF-8.
    explicit Requisicao(std::string raiz) : raiz_(std::move(raiz)) {
        texto_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + raiz_ + ">";
    }
    // Escapes the value but not the tag, so the tag must be a valid XML name. An empty value still
    // writes its element; se() is the way to leave one out.
    Requisicao& el(const std::string& tag, const std::string& valor) {
        texto_ += "<" + tag + ">" + service::EscaparEntidadesXML(valor, true) + "</" + tag + ">";
        return *this;
    }
    Requisicao& el(const std::string& tag, int valor) { return el(tag, std::to_string(valor)); }
    // The caller computes `valor` even when the condition is false, so that expression must be
    // valid in both cases.
    Requisicao& se(bool condicao, const std::string& tag, const std::string& valor) {
        return condicao ? el(tag, valor) : *this;
    }
    // Nothing is escaped here, so the content must be well-formed by itself.
    Requisicao& bruto(const std::string& tag, const std::string& conteudo) {
        texto_ += "<" + tag + ">" + conteudo + "</" + tag + ">";
        return *this;
    }
    // Needs a matching fecha() before Texto(), which closes the root and nothing else.
    Requisicao& abre(const std::string& tag) {
        texto_ += "<" + tag + ">";
        return *this;
    }
    Requisicao& fecha(const std::string& tag) {
        texto_ += "</" + tag + ">";
        return *this;
    }
    // Returns a closed copy and leaves texto_ open, so a second call gives the same text and more
    // elements may still follow.
    std::string Texto() const { return texto_ + "</" + raiz_ + ">"; }

  private:
    std::string raiz_;
    std::string texto_;
};

// Starts a request with the four elements that its callers have in common, in a fixed order. An
// unknown Tipo or Ambiente throws here, before the caller adds anything.
Requisicao cabecalho(const std::string& raiz, const std::string& CNPJ, TTipoDocumentoFiscal Tipo,
                     TAmbiente Ambiente, const std::string& Autorizador) {
    Requisicao r(raiz);
    r.el("cnpj", CNPJ)
        .el("tipo", sondrel::TipoDocFiscalparaString(Tipo))
        .el("ambiente", sondrel::AmbienteparaString(Ambiente))
        .el("autorizador", Autorizador);
    return r;
}

// For requests that need only a company and an id; the root name alone tells the operations apart.
std::string cnpjEId(const std::string& raiz, const std::string& CNPJ, const std::string& Id) {
    return Requisicao(raiz).el("cnpj", CNPJ).el("id_consulta", Id).Texto();
}

// Both monthly downloads use this text, and nothing in it says whether PDF or XML is wanted.
std::string mensal(const std::string& CNPJ, TTipoDocumentoFiscal Tipo, int Ano, int Mes) {
    return Requisicao("docdownloadmes")
        .el("cnpj", CNPJ)
        .el("tipo", sondrel::TipoDocFiscalparaString(Tipo))
        .el("anodownload", Ano)
        .el("mesdownload", Mes)
        .Texto();
}

}  // namespace

// An unlisted value throws, so no request goes out with an empty environment.
std::string AmbienteparaString(TAmbiente ambiente) {
    switch (ambiente) {
        case TAmbiente::tamHomologacao:
            return "HOMOLOGACAO";
        case TAmbiente::tamProducao:
            return "PRODUCAO";
        default:
            throw std::runtime_error("Ambiente Desconhecido");
    }
}

std::string TipoDocFiscalparaString(TTipoDocumentoFiscal tipo) {
    switch (tipo) {
        case TTipoDocumentoFiscal::tdfGeral:
            return "GERAL";
        case TTipoDocumentoFiscal::tdfNfe:
            return "NFE";
        case TTipoDocumentoFiscal::tdfNfce:
            return "NFCE";
        case TTipoDocumentoFiscal::tdfSat:
            return "SAT";
        default:
            throw std::runtime_error("Tipo de Documento Desconhecido");
    }
}

std::string VersaoDocparaString(TVersaoDocumentoFiscal versao) {
    switch (versao) {
        case TVersaoDocumentoFiscal::tvd100:
            return "100";
        case TVersaoDocumentoFiscal::tvd300:
            return "300";
        case TVersaoDocumentoFiscal::tvd310:
            return "310";
        case TVersaoDocumentoFiscal::tvd400:
            return "400";
        default:
            throw std::runtime_error("Versão Desconhecida");
    }
}

// An unlisted value gives an empty string instead of an exception, so the request is still built,
// with an empty tipoemissao.
std::string TipoEmissaoParaString(TTipoEmissao tipo) {
    switch (tipo) {
        case TTipoEmissao::tteNORMAL:
            return "NORMAL";
        case TTipoEmissao::tteOFFLINE:
            return "OFFLINE";
        case TTipoEmissao::tteSVCAN:
            return "SVCAN";
        case TTipoEmissao::tteSVCRS:
            return "SVCRS";
        default:
            return "";
    }
}

// Without a default label the compiler can warn when a new enumerator has no case; the throw after
// the switch catches values outside the list.
std::string TipoCertificadoparaString(TTipoCertificado tipo) {
    switch (tipo) {
        case TTipoCertificado::tcA1:
            return "A1";
        case TTipoCertificado::tcA3:
            return "A3";
    }
    throw std::runtime_error("Tipo de Certificado Desconhecido");
}

// tccDesconhecido has no case and throws here, so a caller for whom the setting is optional must
// test for it first.
std::string TipoConfigCertificadoparaString(TTipoConfigCertificado tipo) {
    switch (tipo) {
        case TTipoConfigCertificado::tccPadrao:
            return "PADRAO";
        case TTipoConfigCertificado::tccExterna:
            return "EXTERNA";
        default:
            throw std::runtime_error("Tipo de Config de Certificado Desconhecido");
    }
}

std::string TipoFonteImpressaoParaString(TTipoFonte tipo) {
    switch (tipo) {
        case TTipoFonte::tfPadrao:
            return "PADRAO";
        case TTipoFonte::tfNormal:
            return "NORMAL";
        case TTipoFonte::tfNegrito:
            return "NEGRITO";
    }
    throw std::runtime_error("Tipo de Fonte informada para Impressão Inválida");
}

// Gives an empty string for tfiDesconhecido, which FormatoImagemPorSTR returns for extensions it
// does not know.
std::string FormatoImagemparaString(FormatoImagem formato) {
    switch (formato) {
        case FormatoImagem::tfiJPG:
            return "JPG";
        case FormatoImagem::tfiPNG:
            return "PNG";
        default:
            return "";
    }
}

// Ignores the case of ASCII letters. Text that is not recognised, empty text included, becomes
// tfPadrao without an error; "PADRAO" itself takes that same path.
TTipoFonte TipoFonteImpressaoPorStr(const std::string& texto) {
    const std::string t = service::MaiusculasAscii(texto);
    if (t == "NORMAL") return TTipoFonte::tfNormal;
    if (t == "NEGRITO") return TTipoFonte::tfNegrito;
    return TTipoFonte::tfPadrao;
}

// Expects an extension with its dot: ".png" gives tfiPNG, but "png" and ".jpeg" give
// tfiDesconhecido. It is therefore not the inverse of FormatoImagemparaString, which writes "PNG"
// without a dot.
FormatoImagem FormatoImagemPorSTR(const std::string& texto) {
    const std::string t = service::MaiusculasAscii(texto);
    if (t == ".JPG") return FormatoImagem::tfiJPG;
    if (t == ".PNG") return FormatoImagem::tfiPNG;
    return FormatoImagem::tfiDesconhecido;
}

// Writes the settings shared by the whole batch once, then one doc_item per document. An empty
// Impressora or a NumeroCopias of zero or less leaves its element out, while the margins are
// written even when zero. Empty Docs still give a documentos element, with no items in it.
std::string TSrvDFeCodificadorRequisicao::GeraXMLRequisicaoEnvio(
    TTipoEmissao TipoEmissao, const std::string& CNPJ, const std::vector<tDocsEnvio>& Docs,
    double MargemEsquerda, double MargemDireita, double MargemSuperior, double MargemInferior,
    int NumeroCopias, const std::string& Impressora, const std::string& Autorizador,
    TVersaoDocumentoFiscal Versao, TAmbiente Ambiente, TTipoDocumentoFiscal Tipo) const {
    Requisicao r = cabecalho("docautorizacao", CNPJ, Tipo, Ambiente, Autorizador);
    r.el("versao", sondrel::VersaoDocparaString(Versao))
        .el("tipoemissao", sondrel::TipoEmissaoParaString(TipoEmissao))
        .se(!Impressora.empty(), "impressora", Impressora)
        .el("margem_esquerda", real(MargemEsquerda))
        .el("margem_direita", real(MargemDireita))
        .el("margem_superior", real(MargemSuperior))
        .el("margem_inferior", real(MargemInferior))
        .se(NumeroCopias > 0, "numero_copias", std::to_string(NumeroCopias))
        .abre("documentos");
    for (const tDocsEnvio& d : Docs) {
        // A Troco of zero or less leaves valortroco out, while empty Emails still write their
        // element. The document becomes child markup of dadosdoc, so a malformed one spoils the
        // whole request and not just its own item.
        r.abre("doc_item")
            .el("id_consulta", d.Id_doc_cliente)
            .el("emaildestinatarios", d.Emails)
            .se(d.Troco > 0, "valortroco", real(d.Troco))
            .bruto("dadosdoc", documentoEmbutido(d.XML))
            .fecha("doc_item");
    }
    r.fecha("documentos");
    return r.Texto();
}

std::string TSrvDFeCodificadorRequisicao::GeraXMLRequisicaoCancelamento(
    const std::string& CNPJ, TTipoDocumentoFiscal Tipo, int SeqEvento, const std::string& Motivo,
    const std::string& Protocolo, const std::string& ChaveAcesso, const std::string& IdConsulta,
    const std::string& Autorizador, TVersaoDocumentoFiscal Versao, TAmbiente Ambiente,
    const std::string& Emails, const std::string& Impressora, int NumeroCopias) const {
    // The request is a temporary that lives until the end of this chain. Texto() returns a string
    // of its own, so nothing refers to the temporary afterwards.
    return cabecalho("doccancelamento", CNPJ, Tipo, Ambiente, Autorizador)
        .el("id_consulta", IdConsulta)
        .el("versao", sondrel::VersaoDocparaString(Versao))
        .el("chaveacesso", ChaveAcesso)
        .el("protocolo", Protocolo)
        .el("motivo", Motivo)
        .el("seqevento", SeqEvento)
        .se(!Emails.empty(), "emaildestinatarios", Emails)
        .se(!Impressora.empty(), "impressora", Impressora)
        .se(NumeroCopias > 0, "numero_copias", std::to_string(NumeroCopias))
        .Texto();
}

// Laid out like the cancellation, but with the correction text in place of the reason, and with no
// protocol or recipients.
std::string TSrvDFeCodificadorRequisicao::GeraXMLRequisicaoCartaCorrecao(
    const std::string& CNPJ, TTipoDocumentoFiscal Tipo, int SeqEvento, const std::string& Correcao,
    const std::string& ChaveAcesso, const std::string& IdConsulta, const std::string& Autorizador,
    TVersaoDocumentoFiscal Versao, TAmbiente Ambiente, const std::string& Impressora,
    int NumeroCopias) const {
    return cabecalho("doccartacorrecao", CNPJ, Tipo, Ambiente, Autorizador)
        .el("id_consulta", IdConsulta)
        .el("versao", sondrel::VersaoDocparaString(Versao))
        .el("chaveacesso", ChaveAcesso)
        .el("correcao", Correcao)
        .el("seqevento", SeqEvento)
        .se(!Impressora.empty(), "impressora", Impressora)
        .se(NumeroCopias > 0, "numero_copias", std::to_string(NumeroCopias))
        .Texto();
}

// Year, series and number range are written as given, without a check, so the caller must pass the
// first and last numbers in order.
std::string TSrvDFeCodificadorRequisicao::GeraXMLRequisicaoInutilizacao(
    const std::string& CNPJ, TTipoDocumentoFiscal Tipo, TAmbiente Ambiente,
    const std::string& Autorizador, const std::string& IdConsulta, TVersaoDocumentoFiscal Versao,
    int Ano, int Serie, int NDocIni, int NDocFim, const std::string& Justificativa) const {
    return cabecalho("docinutiliza", CNPJ, Tipo, Ambiente, Autorizador)
        .el("id_consulta", IdConsulta)
        .el("versao", sondrel::VersaoDocparaString(Versao))
        .el("anoinutilizacao", Ano)
        .el("serie", Serie)
        .el("ndocini", NDocIni)
        .el("ndocfim", NDocFim)
        .el("justificativa", Justificativa)
        .Texto();
}

std::string TSrvDFeCodificadorRequisicao::GeraXmlRequisicaoConsulta(
    const std::string& CNPJ, const std::string& IdConsulta) const {
    return cnpjEId("docconsulta", CNPJ, IdConsulta);
}

// Asks about an authoriser and not about one document, so it carries neither an id nor an access
// key.
std::string TSrvDFeCodificadorRequisicao::GeraXMLRequisicaoConsultaSitSefaz(
    const std::string& CNPJ, TTipoDocumentoFiscal Tipo, TAmbiente Ambiente,
    const std::string& Autorizador, TVersaoDocumentoFiscal Versao, TTipoEmissao TipoEmissao) const {
    return cabecalho("consultasituacaosefaz", CNPJ, Tipo, Ambiente, Autorizador)
        .el("versao", sondrel::VersaoDocparaString(Versao))
        .el("tipoemissao", sondrel::TipoEmissaoParaString(TipoEmissao))
        .Texto();
}

// Gives the same text as GeraXmlRequisicaoDownloadXML, so the choice between PDF and XML has to be
// made outside the request text.
std::string TSrvDFeCodificadorRequisicao::GeraXmlRequisicaoDownloadPDF(
    const std::string& CNPJ, const std::string& IdConsulta) const {
    return cnpjEId("docdownload", CNPJ, IdConsulta);
}

std::string TSrvDFeCodificadorRequisicao::GeraXmlRequisicaoDownloadXML(
    const std::string& CNPJ, const std::string& IdConsulta) const {
    return cnpjEId("docdownload", CNPJ, IdConsulta);
}

std::string TSrvDFeCodificadorRequisicao::GeraXmlRequisicaoDownloadPDFMes(const std::string& CNPJ,
                                                                          TTipoDocumentoFiscal Tipo,
                                                                          int Ano, int Mes) const {
    return mensal(CNPJ, Tipo, Ano, Mes);
}

std::string TSrvDFeCodificadorRequisicao::GeraXmlRequisicaoDownloadXMLMes(const std::string& CNPJ,
                                                                          TTipoDocumentoFiscal Tipo,
                                                                          int Ano, int Mes) const {
    return mensal(CNPJ, Tipo, Ano, Mes);
}

std::string TSrvDFeCodificadorRequisicao::GeraXMLRequisicaoEnvioCertificadoCSC(
    tAcao Acao, const std::string& CNPJ, const std::string& Certificado,
    TTipoCertificado TipoCertificado, const std::string& Senha,
    TTipoConfigCertificado ConfigCertificado, const std::string& IdCSC,
    const std::string& CSC) const {
    // This action gets a root of its own and ignores the certificate arguments, so they may be
    // empty. Every other value of Acao builds the certificate request below, which carries the CSC
    // as well.
    if (Acao == tAcao::taEnvioCSC)
        return Requisicao("dadoscsc").el("cnpj", CNPJ).el("idcsc", IdCSC).el("csc", CSC).Texto();
    Requisicao r("dadoscertificado");
    r.el("cnpj", CNPJ)
        .el("certificado", Certificado)
        .el("tipocertificado", sondrel::TipoCertificadoparaString(TipoCertificado))
        .el("senha", Senha);
    // The unknown setting is left out because its converter would throw.
    if (ConfigCertificado != TTipoConfigCertificado::tccDesconhecido)
        r.el("config_certificado", sondrel::TipoConfigCertificadoparaString(ConfigCertificado));
    // Both CSC elements are written even when empty.
    return r.el("idcsc", IdCSC).el("csc", CSC).Texto();
}

// The recipients are written even when empty, unlike in the cancellation, where empty ones are
// left out.
std::string TSrvDFeCodificadorRequisicao::GeraXmlRequisicaoEnvioEmail(
    const std::string& CNPJ, const std::string& IdConsulta, const std::string& Emails) const {
    return Requisicao("docenvioemail")
        .el("cnpj", CNPJ)
        .el("id_consulta", IdConsulta)
        .el("emaildestinatarios", Emails)
        .Texto();
}

// An unknown Formato sends an empty formato, while an unknown Tipo throws. The flag is spelled
// "sim" or "nao" here but "S" or "N" in GeraXMLConfigEmail, so the two forms must not be swapped.
std::string TSrvDFeCodificadorRequisicao::GeraXMLRequisicaoEnvioLogo(const std::string& CNPJ,
                                                                     TTipoDocumentoFiscal Tipo,
                                                                     const std::string& LogoBase64,
                                                                     FormatoImagem Formato,
                                                                     bool Expandir) const {
    return Requisicao("dadoslogo")
        .el("cnpj", CNPJ)
        .el("tipo", sondrel::TipoDocFiscalparaString(Tipo))
        .el("logo", LogoBase64)
        .el("formato", sondrel::FormatoImagemparaString(Formato))
        .el("expandir", Expandir ? "sim" : "nao")
        .Texto();
}

// Without a printer or a positive number of copies the request holds just the company and the id.
std::string TSrvDFeCodificadorRequisicao::GeraXmlRequisicaoImpressao(const std::string& CNPJ,
                                                                     const std::string& IdConsulta,
                                                                     const std::string& Impressora,
                                                                     int NumeroCopias) const {
    return Requisicao("docimpressao")
        .el("cnpj", CNPJ)
        .el("id_consulta", IdConsulta)
        .se(!Impressora.empty(), "impressora", Impressora)
        .se(NumeroCopias > 0, "numero_copias", std::to_string(NumeroCopias))
        .Texto();
}

// Has the same elements as GeraXmlRequisicaoConsulta; only the root differs, so the root must stay
// distinct.
std::string TSrvDFeCodificadorRequisicao::GeraXmlRequisicaoSincronizaSefaz(
    const std::string& CNPJ, const std::string& IdConsulta) const {
    return cnpjEId("docconsultasefaz", CNPJ, IdConsulta);
}

// The two messages have their line breaks turned into br tags and are then escaped like other
// values. The signature goes through cdata() instead, which keeps its markup literal and deals
// with any "]]>" inside, so bruto() can add it without escaping.
std::string TSrvDFeCodificadorRequisicao::GeraXMLConfigEmail(const std::string& CNPJ,
                                                             TTipoDocumentoFiscal Tipo,
                                                             const ConfigEmailReq& c) const {
    return Requisicao("configemail")
        .el("cnpj", CNPJ)
        .el("tipo", sondrel::TipoDocFiscalparaString(Tipo))
        .el("servidor", c.servidor)
        .el("porta", c.porta)
        .el("usuario", c.usuario)
        .el("senha", c.senha)
        .el("remetente", c.remetente)
        .el("assunto_autorizacao", c.assunto_autorizacao)
        .el("mensagem_autorizacao", quebrasParaBr(c.mensagem_autorizacao))
        .el("assunto_cancelamento", c.assunto_cancelamento)
        .el("mensagem_cancelamento", quebrasParaBr(c.mensagem_cancelamento))
        .el("utilizassl", c.utilizassl ? "S" : "N")
        .el("utilizatls", c.utilizatls ? "S" : "N")
        .bruto("assinatura", cdata(c.assinatura))
        .Texto();
}

// Each printed section has its own font setting, converted separately. One value outside the enum
// makes the converter throw, and then no part of the configuration is returned.
std::string TSrvDFeCodificadorRequisicao::GeraXMLConfigImpressao(
    const std::string& CNPJ, TTipoDocumentoFiscal Tipo, const ConfigImpressaoReq& c) const {
    return Requisicao("configimpressao")
        .el("cnpj", CNPJ)
        .el("tipo", sondrel::TipoDocFiscalparaString(Tipo))
        .el("impressao_cabecalho", sondrel::TipoFonteImpressaoParaString(c.cabecalho))
        .el("impressao_itens", sondrel::TipoFonteImpressaoParaString(c.itens))
        .el("impressao_totalizadores", sondrel::TipoFonteImpressaoParaString(c.totalizadores))
        .el("impressao_forma_pagamento", sondrel::TipoFonteImpressaoParaString(c.forma_pagamento))
        .el("impressao_dados_consumidor", sondrel::TipoFonteImpressaoParaString(c.dados_consumidor))
        .el("impressao_chave_acesso", sondrel::TipoFonteImpressaoParaString(c.chave_acesso))
        .el("impressao_observacao", sondrel::TipoFonteImpressaoParaString(c.observacao))
        .Texto();
}

}  // namespace sondrel
