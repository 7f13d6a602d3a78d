#pragma once
// Service enumerations and their text forms. The words are part of the request
// and response XML, of the DOCUMENTO table and of the archive folder names, so
// they are written and compared exactly as the clients and stored data know
// them, misspellings included.
//
// "Ignoring case" below means: both sides upper-cased in the ASCII letters a-z
// only; accented letters must match exactly. No converter trims its input.
// The raising converters throw std::runtime_error with the message given.
#include <string>

#include "dfe/conversao_dfe.h"

namespace service {

enum class tAcao {
    taDesconhecida,
    taEnvio,
    taEnvioOffline,
    taEnvioInterrompidos,
    taCancelamento,
    taInutilizacao,
    taCartaCorrecao,
    taConsulta,
    taEncerramento,
    taConsultaNaoEncerradas,
    taEnvioCertificado,
    taEnvioCSC,
    taDownloadXML,
    taDownloadPDF,
    taConfigEmail,
    taConfigLogo,
    taImpressao,
    taEnvioEmail,
    taConsultaStatusAutorizador,
    taListaImpressoras,
    taSincronizaSefaz,
    taDownloadXMLMes,
    taDownloadPDFMes,
    taSincronizaBase,
    taEnvioLogo,
    taGeraZips,
    taResolveSefaz,
    taConfigImpressao,
    taRegistraTerminal,
    taConfiguraSAT,
    taPing,
    taServerEnviaClient,
    taLogin,
    taConsultaGtin,
};

enum class TTipoDocumentoFiscal {
    tdfDesconhecido,
    tdfGeral,
    tdfNfe,
    tdfNfce,
    tdfNfse,
    tdfSat,
    tdfMfe,
    tdfMDFe,
    tdfCTe,
};

enum class TVersaoDocumentoFiscal {
    tvdDesconhecido,
    tvd007,
    tvd008,
    tvd100,
    tvd300,
    tvd310,
    tvd400
};

enum class TAmbiente { tamDesconhecido, tamHomologacao, tamProducao };

enum class TTipoEmissao { tteDesconhecido, tteNORMAL, tteOFFLINE, tteSVCAN, tteSVCRS };

enum class TSituacaoSefaz {
    tssDesconhecido,
    tssAutorizado,
    tssAutorizadoOff,
    tssDenegadoEmit,
    tssDenegadoDest,
    tssInutilizado,
    tssCorrigido,
    tssCancelado,
    tssRejeitado,
    tssAtrasoProcessamento,
    tssEncerrado,
    tssConsultaNaoEncerrados,
};

enum class TTipoCertificado { tcA1, tcA3 };

enum class TTipoConfigCertificado { tccDesconhecido, tccPadrao, tccExterna };

enum class TTamanhoImpressao { tiPadrao, ti58mm, ti80mm };

enum class TTipoArquivo { taDesconhecido, taXML, taPDF };

// SAT/MFE device models; the ordinal is the model's identifier (table in modelos_sat.h).
enum class TModelosSat {
    tmsDesconhecido,
    tmsEmulador,
    tmsElginLinkerIIDev,
    tmsElginLinkerII,
    tmsDarumaDS_100IDev,
    tmsDimepDev,
    tmsDimepProd,
    tmsNitereProd,
    tmsElginSmart,
    tmsControlIDSATID,
    tmsTancaMDK1000,
    tmsTancaSDK1000,
    tmsTancaTM_1000,
    tmsTancaTS_1000,
    tmsTancaTS_2000,
    tmsBematech_Generico,
    tmsBematech_RB2000,
    tmsBematech_GO,
    tmsSwedaSS_1000,
    tmsSwedaSS_2000,
    tmsEpsonA_10,
    tmsControlIDSATIDDev,
    tmsGertec_GERSAT,
    tmsSatCareHomologacao,
    tmsSatCare,
    tmsMFeDev,
    tmsMFeProd,
};

enum class TTipoTovrin {
    ttvDesconhecido,
    ttvClientStaging,
    ttvClientProducao,
    ttvOffline,
    ttvServer,
    ttvServerTestes
};

// Kind of queue loop.
enum class TTipoProcessamento {
    tpComum,
    tpEnvioContingencia,
    tpInterrompidos,
    tpEnviaClient,
    tpEnviaServer,
    tpResolveSefaz,
};

// Kind of socket-link message.
enum class TAcaoJson {
    tajDesconhecido,
    tajServerEnviaClient,
    tajClientEnviaServer,
    tajClientLogin,
    tajServerRecebeLogin,
    tajClientRecebeServer,
    tajServerRecebeClient,
    tajServerConfiguraSat,
    tajClientSatConfigurado,
    tajClientListaImpressoras,
    tajPing,
    tajPong,
};

// State of a socket-link connection.
enum class TConexaoCloud {
    tccDesconectado,
    tccAutenticando,
    tccConectado,
    tccAutenticado,
    tccSatConfigurado,
    tccFalhaAutenticacao,
};

// Kind of request log (last folder of the log path).
enum class TTipoLog { tlTransmissao, tlRequisicao, tlBackground };

// Print-font style of the receipt text groups.
enum class TTipoFonte { tfPadrao, tfNormal, tfNegrito };

// Actions. The word, request root and response root raise "Ação Desconhecida"
// for actions that have none; the folder raises "DESCONHECIDA".
std::string AcaoDocFiscalparaString(tAcao acao);
// Only the words that clients may send; anything else raises "AÇÃO DESCONHECIDA".
tAcao AcaoDocFiscalporStr(const std::string& texto);
std::string AcaoDocFiscalparaTagXML(tAcao acao);
std::string AcaoDocFiscalparaTagXMLResposta(tAcao acao);
// For taEnvio the folder follows the status (empty for statuses without one).
std::string AcaoDocFiscalparaDiretorio(tAcao acao, TSituacaoSefaz situacao);

// "GERAL", "NFE", "NFCE", "NFSE", "SAT", "MFE", "MDFE", "CTE".
std::string TipoDocFiscalparaString(TTipoDocumentoFiscal tipo);
// Ignoring case; "NFSE" and unknown texts give tdfDesconhecido.
TTipoDocumentoFiscal tipoDocFiscalPorStr(const std::string& texto);

std::string VersaoDocFiscalParaString(TVersaoDocumentoFiscal versao);
// Raises "Versão Do Documento Desconhecida".
TVersaoDocumentoFiscal VersaoDocFiscalPorStr(const std::string& texto);

std::string AmbienteparaString(TAmbiente ambiente);
// Ignoring case; unknown texts give tamDesconhecido.
TAmbiente AmbientePorStr(const std::string& texto);

std::string TipoEmissaoParaString(TTipoEmissao tipo);
// Ignoring case; raises "Forma de Emissão Desconhecida".
TTipoEmissao TipoEmissaoporStr(const std::string& texto);
// tteDesconhecido (a request may name "DESCONHECIDO") is sent as normal.
dfe::TFdkTipoEmissao TipoEmissaoParaFormaFDK(TTipoEmissao tipo);
// The component's environment: production for tamProducao, test for any other.
dfe::TFdkTipoAmbiente AmbienteParaFDK(TAmbiente ambiente);

// tssConsultaNaoEncerrados raises "Situação Inválida".
std::string SituacaoSefazParaString(TSituacaoSefaz situacao);
// Compared with case; "" gives tssDesconhecido; unknown words raise "Situação Inválida".
TSituacaoSefaz SituacaoSefazPorStr(const std::string& texto);

std::string TipoCertificadoparaString(TTipoCertificado tipo);
// Ignoring case; raises "Tipo de Certificado Desconhecido".
TTipoCertificado TipoCertificadoPorStr(const std::string& texto);
// Ignoring case; raises "Tipo de Config de Certificado Desconhecido".
TTipoConfigCertificado TipoConfigCertificadoPorStr(const std::string& texto);

// "58", "80" or ""; raises "Tamanho de Impressão Desconhecida".
TTamanhoImpressao TamanhoImpressaoporStr(const std::string& texto);

std::string TipoArquivoparaString(TTipoArquivo tipo);

// The print type's ordinal as one digit, "0" to "5".
std::string TipoImpressaoParaString(dfe::TFdkTipoImpressao tipo);
// Raises "Forma de Impressão Desconhecida".
dfe::TFdkTipoImpressao TipoImpressaoPorStr(const std::string& texto);

std::string TipoFonteImpressaoParaString(TTipoFonte tipo);
// Ignoring case; unknown words give tfPadrao.
TTipoFonte TipoFonteImpressaoPorStr(const std::string& texto);

// "CLIENT_STAGING", "CLIENT_PRODUCAO", "OFFLINE", "SERVER", "SERVER_TESTES";
// ttvDesconhecido raises "Tipo não conhecido".
std::string TipoTovrinParaString(TTipoTovrin tipo);
// The five names back, compared without case; anything else gives ttvDesconhecido.
TTipoTovrin StringParaTipoTovrin(const std::string& texto);
// Display name of the mode fixed at start-up.
std::string DescricaoTipoTovrin();

}  // namespace service
