#pragma once
// The client side of the service's request protocol: one builder per request
// root, each returning the complete request text (one line, UTF-8
// declaration). Values are written escaped, so a text holding "&" or "<"
// reaches the service as it was; the document of "dadosdoc" goes in as
// markup. Real numbers are written in one fixed form (decimal comma, no
// thousands), whatever the machine's locale.
#include <string>
#include <vector>

#include "service/core/enumeracoes.h"

namespace sondrel {

using service::tAcao;
using service::TAmbiente;
using service::TTipoCertificado;
using service::TTipoConfigCertificado;
using service::TTipoDocumentoFiscal;
using service::TTipoEmissao;
using service::TTipoFonte;
using service::TVersaoDocumentoFiscal;

enum class FormatoImagem { tfiDesconhecido, tfiJPG, tfiPNG };

// One document of an authorisation request.
struct tDocsEnvio {
    std::string Id_doc_cliente;  // "id_consulta"
    std::string Emails;          // "emaildestinatarios"
    double Troco = 0;            // "valortroco" when above 0
    std::string XML;             // "dadosdoc"
};

// Converters of the request values; a value outside the table raises its message.
std::string AmbienteparaString(TAmbiente ambiente);
std::string TipoDocFiscalparaString(TTipoDocumentoFiscal tipo);
std::string VersaoDocparaString(TVersaoDocumentoFiscal versao);
std::string TipoEmissaoParaString(TTipoEmissao tipo);  // "" outside the table
std::string TipoCertificadoparaString(TTipoCertificado tipo);
std::string TipoConfigCertificadoparaString(TTipoConfigCertificado tipo);
std::string TipoFonteImpressaoParaString(TTipoFonte tipo);
std::string FormatoImagemparaString(FormatoImagem formato);  // "" outside the table
// Ignoring case; anything else gives tfPadrao.
TTipoFonte TipoFonteImpressaoPorStr(const std::string& texto);
// ".JPG" or ".PNG" ignoring case; anything else gives tfiDesconhecido.
FormatoImagem FormatoImagemPorSTR(const std::string& texto);

// The seven print groups of "configimpressao", in the request's order.
struct ConfigImpressaoReq {
    TTipoFonte cabecalho = TTipoFonte::tfPadrao;
    TTipoFonte itens = TTipoFonte::tfPadrao;
    TTipoFonte totalizadores = TTipoFonte::tfPadrao;
    TTipoFonte forma_pagamento = TTipoFonte::tfPadrao;
    TTipoFonte dados_consumidor = TTipoFonte::tfPadrao;
    TTipoFonte chave_acesso = TTipoFonte::tfPadrao;
    TTipoFonte observacao = TTipoFonte::tfPadrao;
};

// The e-mail settings of "configemail".
struct ConfigEmailReq {
    std::string servidor;
    int porta = 0;
    std::string usuario;
    std::string senha;
    std::string remetente;
    std::string assunto_autorizacao;
    std::string mensagem_autorizacao;  // CR LF written as "<br>"
    std::string assunto_cancelamento;
    std::string mensagem_cancelamento;  // CR LF written as "<br>"
    bool utilizassl = false;
    bool utilizatls = false;
    std::string assinatura;  // a CDATA section
};

class TSrvDFeCodificadorRequisicao {
  public:
    std::string GeraXMLRequisicaoEnvio(
        TTipoEmissao TipoEmissao, const std::string& CNPJ, const std::vector<tDocsEnvio>& Docs,
        double MargemEsquerda, double MargemDireita, double MargemSuperior, double MargemInferior,
        int NumeroCopias, const std::string& Impressora, const std::string& Autorizador,
        TVersaoDocumentoFiscal Versao, TAmbiente Ambiente, TTipoDocumentoFiscal Tipo) const;
    std::string GeraXMLRequisicaoCancelamento(
        const std::string& CNPJ, TTipoDocumentoFiscal Tipo, int SeqEvento,
        const std::string& Motivo, const std::string& Protocolo, const std::string& ChaveAcesso,
        const std::string& IdConsulta, const std::string& Autorizador,
        TVersaoDocumentoFiscal Versao, TAmbiente Ambiente, const std::string& Emails = "",
        const std::string& Impressora = "", int NumeroCopias = 0) const;
    std::string GeraXMLRequisicaoCartaCorrecao(
        const std::string& CNPJ, TTipoDocumentoFiscal Tipo, int SeqEvento,
        const std::string& Correcao, const std::string& ChaveAcesso, const std::string& IdConsulta,
        const std::string& Autorizador, TVersaoDocumentoFiscal Versao, TAmbiente Ambiente,
        const std::string& Impressora = "", int NumeroCopias = 0) const;
    std::string GeraXMLRequisicaoInutilizacao(const std::string& CNPJ, TTipoDocumentoFiscal Tipo,
                                              TAmbiente Ambiente, const std::string& Autorizador,
                                              const std::string& IdConsulta,
                                              TVersaoDocumentoFiscal Versao, int Ano, int Serie,
                                              int NDocIni, int NDocFim,
                                              const std::string& Justificativa) const;
    std::string GeraXmlRequisicaoConsulta(const std::string& CNPJ,
                                          const std::string& IdConsulta) const;
    std::string GeraXMLRequisicaoConsultaSitSefaz(const std::string& CNPJ,
                                                  TTipoDocumentoFiscal Tipo, TAmbiente Ambiente,
                                                  const std::string& Autorizador,
                                                  TVersaoDocumentoFiscal Versao,
                                                  TTipoEmissao TipoEmissao) const;
    std::string GeraXmlRequisicaoDownloadPDF(const std::string& CNPJ,
                                             const std::string& IdConsulta) const;
    std::string GeraXmlRequisicaoDownloadXML(const std::string& CNPJ,
                                             const std::string& IdConsulta) const;
    std::string GeraXmlRequisicaoDownloadPDFMes(const std::string& CNPJ, TTipoDocumentoFiscal Tipo,
                                                int Ano, int Mes) const;
    std::string GeraXmlRequisicaoDownloadXMLMes(const std::string& CNPJ, TTipoDocumentoFiscal Tipo,
                                                int Ano, int Mes) const;
    // taEnvioCSC writes "dadoscsc"; any other action "dadoscertificado"
    // ("config_certificado" only when a configuration type is set).
    std::string GeraXMLRequisicaoEnvioCertificadoCSC(tAcao Acao, const std::string& CNPJ,
                                                     const std::string& Certificado,
                                                     TTipoCertificado TipoCertificado,
                                                     const std::string& Senha,
                                                     TTipoConfigCertificado ConfigCertificado,
                                                     const std::string& IdCSC,
                                                     const std::string& CSC) const;
    std::string GeraXmlRequisicaoEnvioEmail(const std::string& CNPJ, const std::string& IdConsulta,
                                            const std::string& Emails) const;
    std::string GeraXMLRequisicaoEnvioLogo(const std::string& CNPJ, TTipoDocumentoFiscal Tipo,
                                           const std::string& LogoBase64, FormatoImagem Formato,
                                           bool Expandir) const;
    std::string GeraXmlRequisicaoImpressao(const std::string& CNPJ, const std::string& IdConsulta,
                                           const std::string& Impressora, int NumeroCopias) const;
    std::string GeraXmlRequisicaoSincronizaSefaz(const std::string& CNPJ,
                                                 const std::string& IdConsulta) const;
    std::string GeraXMLConfigEmail(const std::string& CNPJ, TTipoDocumentoFiscal Tipo,
                                   const ConfigEmailReq& Config) const;
    std::string GeraXMLConfigImpressao(const std::string& CNPJ, TTipoDocumentoFiscal Tipo,
                                       const ConfigImpressaoReq& Config) const;
};

}  // namespace sondrel
