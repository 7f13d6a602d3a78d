#include "mdfe/model/mdfe.h"

namespace mdfe {

TProcDFe NovoProcMDFe() {
    TProcDFe p("3.00", "MDFe", "mdfeProc", std::string("xmlns=\"") + kNamespaceMDFe + "\"");
    // A protocol read from nowhere is of no environment yet: start like every field.
    p.tpAmb = TFdkTipoAmbiente::taProducao;
    return p;
}

}  // namespace mdfe
