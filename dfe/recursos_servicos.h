#pragma once
// The service-address tables built into the program ("FdkNFeServicos",
// "FdkMDFeServicos", "FdkGTINServicos"), found by name without regard to case.
#include <optional>
#include <string>

namespace dfe {

std::optional<std::string> RecursoServicos(const std::string& nome);

}  // namespace dfe
