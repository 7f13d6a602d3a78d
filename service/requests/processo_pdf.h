#pragma once
// The PDF worker (tovrin-danfe) as a child process. The service starts the
// worker installed beside it by absolute path with an argument vector (never
// a command line to be split), reads its standard output and standard error
// through one pipe while it runs, and kills it once the deadline has passed.
// The worker answers with one line: "Sucesso!" followed directly by the
// PDF's full path, or "Erro!" followed directly by the message, ended by CR LF.
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dfe/conversao_dfe.h"
#include "service/core/enumeracoes.h"
#include "service/core/respostas.h"

namespace service {

// The pipe or the process could not be created.
class ErroProcessoFilho : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ResultadoProcesso {
    std::string saida;           // standard output and error as read, up to the limit
    bool prazoEsgotado = false;  // killed at the deadline
    int codigoSaida = -1;        // exit code, or 128 + signal
};

// Runs `programa` (an absolute path) with `argumentos` after its own name,
// the service's environment and current folder, standard input from
// /dev/null, and standard output and error on one pipe. The child leads its
// own process group; at the deadline (real time: a test clock's scale does
// not shorten it) the whole group is killed. Output beyond
// `limiteSaida` bytes is read and dropped. Returns once the child is reaped.
ResultadoProcesso ExecutarProcessoFilho(const std::string& programa,
                                        const std::vector<std::string>& argumentos,
                                        std::chrono::milliseconds prazo,
                                        std::size_t limiteSaida = 1 << 20);

inline constexpr std::chrono::milliseconds kPrazoDanfe{30000};

// The worker program: <executable folder>/tovrin-danfe, unless set otherwise
// (an empty text restores that default).
std::string ProgramaDanfe();
void DefinirProgramaDanfe(const std::string& caminho);

// The checks of the values that reach the worker's request and file paths,
// made on both sides: a CNPJ must be 14 letters or digits ending in two
// digits (or a CPF of 11 digits), the query id made of A-Z a-z 0-9 . _ -
// without a leading dot; anything else raises "Parâmetro inválido para a
// geração do PDF: " + the parameter's name.
void ValidarParametrosDanfe(const std::string& CNPJ_SH, const std::string& cnpj,
                            const std::string& idConsulta);

// The worker's six arguments: the mode's name, the software house's CNPJ,
// the emitter's CNPJ, the query id, the print type's digit and "SIM"/"NAO"
// for the label mode, checked by ValidarParametrosDanfe.
std::vector<std::string> ArgumentosDanfe(TTipoTovrin modo, const std::string& CNPJ_SH,
                                         const std::string& cnpj, const std::string& idConsulta,
                                         dfe::TFdkTipoImpressao TipoImpressao, bool ModoEtiqueta);

// The worker's output turned into a download: every CR LF removed, then
// "Sucesso!" (ignoring case) and the path is TRDSucesso, anything else
// TRDFalha with the text from its sixth character on.
std::unique_ptr<TRespostaDownload> RespostaDoRetornoDanfe(const std::string& saida);

// Runs the worker with those arguments and answers its result. A worker that
// cannot be started, or that is still running at the deadline, is answered
// TRDFalha with a message saying so (naming the deadline applied).
std::unique_ptr<TRespostaDownload> ExecutaDanfe(const std::vector<std::string>& argumentos,
                                                std::chrono::milliseconds prazo = kPrazoDanfe);

}  // namespace service
