#pragma once
// The MDF-e XML reader: a bare manifest (root MDFe) or a processed one
// (mdfeProc or MDFeProc, with the authority's protocol) into the model. It is
// tolerant where the layout's values are (an unreadable number reads 0, an
// unknown code the first value of its table) and raises where a value cannot
// be taken as anything (dates, the protocol's environment, a paper invoice's
// number, the frame of the document).
#include <string>

#include "dfe/fdk_xml_reader.h"
#include "mdfe/model/mdfe.h"

namespace mdfe {

class TMDFeXmlReader : public dfe::TFdkXmlReader {
  public:
    // The model is not owned; without one LerXml fails.
    explicit TMDFeXmlReader(TMDFe* AOwner) : MDFe(AOwner) {}

    TMDFe* MDFe;

    // Fills the groups that the XML holds, each completely; groups it lacks
    // keep their values. True after a complete read; every failure raises.
    bool LerXml() override;
};

}  // namespace mdfe
