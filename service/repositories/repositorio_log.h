#pragma once
// Request log files: each logged request is kept as a pair of files, the
// request as received and the answer as sent, under
// Logs/<CNPJ or "Sem CNPJ">/<type>/<yyyymm>/<dd>/<action>/<kind> in the
// application folder. Secrets in either text are written as "***".
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/util/data_hora.h"
#include "service/core/enumeracoes.h"

namespace service {

// A request log that could not be written; the request itself stands.
class ErroRegistroLogRequisicao : public std::runtime_error {
  public:
    ErroRegistroLogRequisicao() : std::runtime_error("Erro ao Registrar Log de Requisição") {}
};

struct TRegBackGround {
    std::string vLog;
    platform::TDateTime vHora = 0;
};

// The last folder of each kind of log.
std::string PastaTipoLog(TTipoLog tipo);

class TRepositorioLog {
  public:
    // Names of the request and answer files written through this instance, in order.
    std::vector<std::string> ListaNomeArqEnvREQ;
    std::vector<std::string> ListaNomeArqRetREQ;

    // The folder (not created) for today's date. The CNPJ must be a CNPJ
    // (14 letters or digits) or a CPF (11 digits); anything else raises
    // platform::ErroCaminhoInvalido, as does an action without a word.
    std::string RetornaDiretorioLog(TTipoDocumentoFiscal TipoDoc, tAcao Acao,
                                    const std::string& CNPJ, TTipoLog TipoLog) const;
    // Creates the folder and its parents; raises "Falha ao Criar Diretórios de Logs...".
    void VerificaDiretorioLog(const std::string& path) const;
    // Writes ENV_<id>_<row>_<hhmmsszzz>.xml and RET_... into the tlRequisicao
    // folder. Any failure goes to the crash reporter and raises
    // ErroRegistroLogRequisicao; nothing else of the request is touched.
    // `quando` (when the answer was given) names the folder and the files;
    // 0 is now.
    void registrarLogRequisicao(TTipoDocumentoFiscal TipoDoc, tAcao Acao,
                                const std::string& ID_DOC_Cliente, int ID, const std::string& CNPJ,
                                const std::string& req, const std::string& resp,
                                platform::TDateTime quando = 0);

  private:
    std::string diretorioLog(TTipoDocumentoFiscal TipoDoc, tAcao Acao, const std::string& CNPJ,
                             TTipoLog TipoLog, platform::TDateTime quando) const;
    std::vector<TRegBackGround> listaBackGround_;  // kept for its place; nothing fills it
};

// The same pair of files written off the answer's path, by one writer thread
// in the order asked; a failure is reported as above. Nothing queued is lost:
// the queue is bounded (a caller waits when it is full) and is written out
// before the process ends (AguardarSegundoPlano).
void RegistrarLogRequisicaoEmSegundoPlano(TTipoDocumentoFiscal TipoDoc, tAcao Acao,
                                          std::string ID_DOC_Cliente, int ID, std::string CNPJ,
                                          std::string req, std::string resp);

}  // namespace service
