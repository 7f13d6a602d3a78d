#pragma once
// The PDF worker (tovrin-danfe): renders the PDF of one stored document for
// the service, which starts it with six arguments and reads one result line,
// "Sucesso!" + the PDF's path or "Erro!" + the message, ended by CR LF.
#include <ostream>
#include <string>

#include "service/core/enumeracoes.h"

namespace pdfworker {

// The mode named on the command line, ignoring case; anything else (also a
// name with blanks around it) raises "Tipo de Tovrin Desconhecido".
service::TTipoTovrin TipoTovrinPorStr(const std::string& texto);

// The document-query request handed to the service core. An empty print type
// or label mode leaves its element out. Values are escaped, so no argument
// can add elements of its own.
std::string MontarRequisicaoDanfe(const std::string& CNPJEmitente, const std::string& IDConsulta,
                                  const std::string& tipoImpressao,
                                  const std::string& modoEtiqueta);

// The main program, after the families were registered. Writes the result
// line to `saida` once the download was reached (or the arguments refused),
// and the message of an error nobody caught to `erros`, with no result line.
// A wrong argument count is shown in a message box centred on the screen
// where windows can be shown (a desktop), else written to `erros`. Returns 0
// for a PDF, 1 otherwise.
int ExecutarDanfe(int argc, char** argv, std::ostream& saida, std::ostream& erros);

}  // namespace pdfworker
