#pragma once
// What the SAT emitter's builder, transmitter and validator share: the
// sale's text of a record and the terminal whose device serves it.
#include <string>
#include <string_view>

#include "service/core/documento_fiscal.h"
#include "service/repositories/repositorio_terminais.h"

namespace sat::servico {

bool TemDadosDoc(std::string_view texto);
// The content of `dadosdoc` (any case) when the text has one, else the text.
std::string DadosDoc(const std::string& texto);
// DadosDoc of the document's text, read where a stored row holds it when it
// can be (a large sale is copied once); with `soDadosDoc`, "" for a text
// without `dadosdoc`.
std::string DadosDoc(const service::XmlAdiado& xml, bool soDadosDoc = false);

// The terminal of this machine's own device when the request names none:
// "0" (the first emitter configured here, as stored before), else one per
// emitter, so that one emitter's configuration never replaces another's.
std::string TerminalProprio(const std::string& cnpj);
// The stored device of the document's terminal (this machine's own: "0" or
// the emitter's own terminal).
service::TDadosTerminal TerminalGuardado(service::TRepositorioTerminais& repo,
                                         const service::TDocumentoFiscalXML& doc);
// Where a configuration without a terminal id goes: "0" while it is free or
// the emitter's own, else the emitter's own terminal.
std::string TerminalDaConfiguracao(service::TRepositorioTerminais& repo,
                                   const service::TDocumentoFiscalXML& doc);

std::string Digitos(const std::string& s);

}  // namespace sat::servico
