#pragma once
// Masks and text pieces every printout (DANFE, NFC-e receipt, DAMDFE) prints the same way.
#include <string>

#include "platform/util/data_hora.h"

namespace printouts {

// 99999-999; empty for 0.
std::string FormatarCEP(int cep);
// (99)9999-9999 or (99)99999-9999 by the number of digits; other lengths unchanged.
std::string FormatarFone(const std::string& fone);
std::string TextoData(platform::TDateTime d);      // DD/MM/YYYY, empty for 0
std::string TextoDataHora(platform::TDateTime d);  // DD/MM/YYYY hh:nn:ss, empty for 0
// CR LF, CR or LF become "\n".
std::string QuebrasNormalizadas(const std::string& texto);

}  // namespace printouts
