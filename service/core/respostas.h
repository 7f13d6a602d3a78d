#pragma once
// Result objects of the emission framework. The class of a result is its
// outcome: callers test it with dynamic_cast, never a status code. A result
// owns everything it carries, so it outlives the object that made it.
// Family results (the authorised NF-e, SAT, MDF-e ...) derive from these
// without fields of their own.
#include <string>
#include <utility>
#include <vector>

#include "platform/util/data_hora.h"
#include "service/core/documento_fiscal.h"

namespace service {

using platform::TDateTime;

// One validation error of a document.
struct TErroValidacao {
    TErroValidacao() = default;
    TErroValidacao(TDateTime DhErro, std::string codErro_, std::string descrErro_,
                   std::string campo_, std::string caminho_)
        : codErro(std::move(codErro_)),
          descrErro(std::move(descrErro_)),
          campo(std::move(campo_)),
          caminho(std::move(caminho_)),
          dhRejeicao(DhErro) {}

    std::string codErro;
    std::string descrErro;
    std::string campo;
    std::string caminho;
    TDateTime dhRejeicao = 0;
};

// Transmission and validation outcomes.
class TRespostaTransmissao {
  public:
    virtual ~TRespostaTransmissao() = default;
};

class TRTAutorizacaoAutorizado : public TRespostaTransmissao {
  public:
    std::string protocolo;
    std::string xmlAutorizado;
    std::string chaveacesso;
    TDateTime dhAutorizacao = 0;
};

// Issued offline (contingency), to be sent later.
class TRTAutorizacaoAutorizadoOffline : public TRespostaTransmissao {
  public:
    std::string xmlGerado;
    std::string chaveacesso;
    TDateTime dhGerado = 0;
};

// Authority delay or communication failure; the delay loop retries it.
class TRTAutorizacaoAtrasoSefaz : public TRespostaTransmissao {
  public:
    TDateTime dhUltimaConsulta = 0;
    std::string xmlSefaz;
    std::string motivo;
    std::string codErro;
};

class TRTAutorizacaoNegada : public TRespostaTransmissao {
  public:
    std::string motivo;
    std::string codErro;
    TDateTime dhRejeicao = 0;
    std::string xmlErro;
};

class TRTAutorizacaoDenegadaEmit : public TRespostaTransmissao {
  public:
    std::string protocolo;
    std::string XmlDenegado;
    std::string chaveacesso;
    TDateTime dhDenegado = 0;
};

class TRTAutorizacaoDenegadaDest : public TRespostaTransmissao {
  public:
    std::string protocolo;
    std::string XmlDenegado;
    std::string chaveacesso;
    TDateTime dhDenegado = 0;
};

class TRTAutorizacaoCancelado : public TRespostaTransmissao {
  public:
    std::string xmlCancelamento;
    std::string xmlAutorizado;
    std::string protocoloCancelamento;
    TDateTime dhCancelamento = 0;
    std::string motivo_cancelamento;
};

class TRTAutorizacaoInutilizada : public TRespostaTransmissao {
  public:
    std::string xmlInutilizacao;
    std::string protocolo;
    TDateTime dhInutilizacao = 0;
};

class TRTAutorizacaoCartaCorrecao : public TRespostaTransmissao {
  public:
    std::string xmlCartaCorrecao;
    TDateTime dhCorrecao = 0;
    std::string protocolo;
    std::string cce_id;
};

class TRTAutorizacaoEncerrado : public TRespostaTransmissao {
  public:
    std::string protocolo;
    std::string XmlEncerrado;
    std::string chaveacesso;
    TDateTime dhEncerrado = 0;
};

class TRTAutorizacaoConsultaNaoEncerrados : public TRespostaTransmissao {
  public:
    TMDFEsNaoEncerrados MDFeNaoEncerrados;
    std::string XmlNaoEncerrados;
};

class TRTConfiguracaoSucesso : public TRespostaTransmissao {};

class TRVSucessoValidacao : public TRespostaTransmissao {};

// Validation failed; also the stored form of a rejection and of processing errors.
class TRVErrosValidacao : public TRespostaTransmissao {
  public:
    std::string xmlErro;
    std::vector<TErroValidacao> erros;
};

// Status of an authority or device.
class TRespostaSituacaoAutorizador {
  public:
    virtual ~TRespostaSituacaoAutorizador() = default;
    int CodStatus = 0;
    std::string Motivo;
    std::string Obs;
};

class TRSOnline : public TRespostaSituacaoAutorizador {
  public:
    std::string AssinaturaSAT;
};

// Not online; contingency advised.
class TRSContingencia : public TRespostaSituacaoAutorizador {};

// The certificate is not valid for the service.
class TRSCertInvalido : public TRespostaSituacaoAutorizador {};

class TRespostaDownload {
  public:
    virtual ~TRespostaDownload() = default;
};

class TRDSucesso : public TRespostaDownload {
  public:
    std::string CaminhoArquivo;
};

class TRDFalha : public TRespostaDownload {
  public:
    std::string Erro;
};

class TRespostaEnvioEmail {
  public:
    virtual ~TRespostaEnvioEmail() = default;
};

class TRESucessoEnvio : public TRespostaEnvioEmail {};

class TREErroEnvio : public TRespostaEnvioEmail {
  public:
    std::string erros;
};

class TRespostaImpressao {
  public:
    virtual ~TRespostaImpressao() = default;
};

class TRISucessoImpressao : public TRespostaImpressao {};

class TRIErroImpressao : public TRespostaImpressao {
  public:
    std::string erros;
};

class TRespostaImpressaoPDF {
  public:
    virtual ~TRespostaImpressaoPDF() = default;
};

class TRISucessoImpressaoPDF : public TRespostaImpressaoPDF {
  public:
    std::string CaminhoPDF;
};

class TRIErroImpressaoPDF : public TRespostaImpressaoPDF {
  public:
    std::string erros;
};

// Generation of a stored XML file.
class TRespostaGeraXML {
  public:
    virtual ~TRespostaGeraXML() = default;
};

class TRGXSucesso : public TRespostaGeraXML {
  public:
    std::string Link;
};

class TRGXErro : public TRespostaGeraXML {
  public:
    std::string Erro;
};

class TRespostaConsulta {
  public:
    virtual ~TRespostaConsulta() = default;
};

}  // namespace service
