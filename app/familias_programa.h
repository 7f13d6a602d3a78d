#pragma once
// The document families and printout layouts linked into the programs built
// from this tree. The service and its PDF worker register the same ones, so
// the worker renders every document the service stores.

namespace app {

// Registers every linked family with the emitter factory and the printout
// layouts; call before any service-core code asks for an emitter.
void RegistrarFamiliasPrograma();

}  // namespace app
