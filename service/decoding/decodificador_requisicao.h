#pragma once
// The service's request protocol: request XML into fiscal-document records,
// and records and outcomes back into XML (the client answer, the socket-link
// answer and payload, and the processed-document XML stored with a row).
//
// Requests are read the way client programs have always written them: each
// frame element is the first opening tag of its name anywhere in the
// normalised text, ignoring case, without attributes (NormalizarRequisicao,
// LerValorRequisicao). Every value written into XML is escaped and made valid
// XML text, so an answer is always well-formed.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/core/documento_fiscal.h"
#include "service/core/enumeracoes.h"
#include "service/core/respostas.h"

namespace service {

// Marker carried by every socket-link payload the service writes ("hash").
inline constexpr const char* kHashPayloadTerminal = "TOVRIN-SOCKET-PAYLOAD";

// The printers installed on this machine, in the system's order, for the
// connector's login payload. None until the printing layer registers its
// lister (DefinirListadorImpressoras); a null lister lists none.
using ListadorImpressoras = std::function<std::vector<std::string>()>;
void DefinirListadorImpressoras(ListadorImpressoras novo);
std::vector<std::string> ImpressorasInstaladas();

class TDecodificadorRequisicao {
  public:
    // A request of one of the registering, configuring or forwarding actions.
    // `mimeContentReq` must be exactly "application/xml", else raises
    // std::runtime_error("Tipo Arquivo Desconhecido"). `Acao` is the caller's
    // action: the route's, taConfiguraSAT/taRegistraTerminal for the terminal
    // routes, taDesconhecida for a message received by the socket server and
    // taServerEnviaClient for one received by the socket client.
    // Never raises otherwise: a refused value or a failure is the first
    // entry's `erro` (a document item's own `erro` for its id), and decoding
    // stops there. A failure also writes the request, secrets hidden, to
    // Logs/erro_XML_<10 letters>.txt. `cnpjObrigatorio` is not used.
    // Files sent in "ARQ_PDF"/"ARQ_XML" are written only below the
    // application folder, at a "PATH_PDF"/"PATH_XML" that names a .pdf/.xml
    // file; any other path refuses the request and writes nothing.
    std::unique_ptr<TDocumentoFiscalXML> decodificarDocFiscalReq(const std::string& mimeContentReq,
                                                                 const std::string& conteudo,
                                                                 bool cnpjObrigatorio,
                                                                 tAcao Acao) const;

    // A query, download, print or e-mail request; none when the content type
    // is not "application/xml". Validation failures go to the first entry's
    // `erro`; the converters' exceptions (unknown action, emission type,
    // print type, status word, tamanho_impressao) reach the caller.
    std::unique_ptr<TDocumentoFiscalXML> decodificarDocFiscalCons(const std::string& mimeContentReq,
                                                                  const std::string& conteudo,
                                                                  bool cnpjObrigatorio,
                                                                  bool IDConsultaObrigatorio) const;

    // The answer to a client program, root AcaoDocFiscalparaTagXMLResposta(Acao),
    // one line with the UTF-8 declaration. Raises the converters' exceptions
    // for an action without response root or action word.
    std::string GeraXmlResposta(const TDocumentoFiscalXML& docFiscal, tAcao Acao) const;
    // The same kind of answer for the socket link (indented).
    std::string GeraXmlRespostaTerminal(const TDocumentoFiscalXML& docFiscal, tAcao Acao) const;
    // The processed-document XML of an outcome (root "retorno"; empty for an
    // outcome class without a stored form, and for none).
    std::string GeraXMLDocProcessado(const TRespostaTransmissao* Situacao) const;
    // The socket-link payload of a record: login, SAT configuration, or a
    // processed document with its stored files. `Acao` taDesconhecida takes
    // the record's action. Raises for an action without request root or word,
    // and when a stored file named by vPathFullPDF/vPathFullXML cannot be read.
    std::string GeraXmlReqTerminal(const TDocumentoFiscalXML& Docfiscal, tAcao Acao) const;
};

// Appends one emitter parameter to the record's vListaParam.
void AdicionaListaParametro(TDocumentoFiscalXML& DocFiscal, int Codigo,
                            const std::string& valor_fim_param, const std::string& Valor_param,
                            const std::string& nome_param, const std::string& grupo,
                            TTipoDocumentoFiscal tipo, const std::string& cnpj_emitente);

}  // namespace service
