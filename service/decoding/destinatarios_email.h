#pragma once
// The e-mail recipients of a request, as one text field holds them.
#include <string>
#include <vector>

namespace service {

// Items separated by ";" or blanks; an item may be enclosed in double quotes.
std::vector<std::string> GetDestinatariosEmail(const std::string& texto);

}  // namespace service
