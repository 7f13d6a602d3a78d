#pragma once
// The configuration elements of a request (certificate, CSC, e-mail account,
// logo, NFC-e print settings), read by the document decoder after the frame.
#include <string>

#include "service/core/documento_fiscal.h"
#include "service/core/enumeracoes.h"

namespace service {

// Reads the elements of the caller's action from the normalised request text
// into the record's certificate fields and vListaParam. False when a value was
// refused: the first entry's `erro` holds why and decoding stops. The
// converters' exceptions pass through.
bool LerElementosConfiguracao(TDocumentoFiscalXML& docFiscal, const std::string& texto,
                              tAcao acaoChamador);

inline constexpr const char kErroTamanhoIdConsulta[] =
    "O campo o id_consulta deve conter no máximo, 50 caracteres";

// Why a decoded value does not fit where it is stored or looked up (the
// DOCUMENTO, CERTIFICADO and TERMINAIS columns), in the client's words;
// empty when every value fits. Checked before any repository sees them.
std::string ValorAlemDaColuna(const TDocumentoFiscalXML& doc);
// The same for one value, named as the request names it.
std::string ValorAlemDaColuna(const std::string& valor, const char* campo, std::size_t maximo);

}  // namespace service
