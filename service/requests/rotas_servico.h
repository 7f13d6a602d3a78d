#pragma once

namespace service {

// Fills the HTTP routes with the request manager's handlers; each request
// gets its own request manager, freed when it has been answered.
void RegistrarRotasServico();

}  // namespace service
