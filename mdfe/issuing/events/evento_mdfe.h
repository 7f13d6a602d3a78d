#pragma once
// TEventoMDFe: the component's list of MDF-e events and the writer of the
// eventoMDFe request (layout 3.00) of its first event; it also loads an event
// request or a processed event back into the list.
// Types written: cancellation, closing, driver and document inclusion,
// payment, service confirmation and payment change.
#include <cstdint>
#include <memory>
#include <string>

#include "dfe/fdk_xml_writer.h"
#include "dfe/fuso_horario.h"
#include "mdfe/issuing/events/inf_evento.h"

namespace mdfe {

class TEventoMDFe : public dfe::TFdkXmlWriter {
  public:
    TEventoMDFe();

    int64_t idLote = 0;
    TInfEventoCollection Evento;
    // Layout version of the message ("3.00"); the event service sets it.
    std::string Versao;
    std::string XmlEnvio;
    dfe::RegraFusoHorario FusoHorario;

    // Writes the first event; content problems only become alerts.
    bool GerarXml() override;
    // The key of the first event and the suffix of the type; an event type
    // without one raises EventoException.
    using dfe::TFdkXmlWriter::ObterNomeArquivo;
    std::string ObterNomeArquivo(TFdkTipoEvento tpEvento) const;
    bool LerXML(const std::string& CaminhoArquivo);
    // Appends one event read from an eventoMDFe, evento or procEventoMDFe
    // text; false when the text could not be read (the entry stays).
    bool LerXMLFromString(const std::string& AXML);
    // Replaces the list with the events of an INI text, or of the file it
    // names: [EVENTO] idLote, then [EVENTO001], [EVENTO002]... until a
    // chMDFe that is missing, empty or "FIM".
    bool LerFromIni(const std::string& AIniString);

  protected:
    std::unique_ptr<dfe::TFdkXmlWriterOptions> CreateOptions() override;

  private:
    using NoXml = std::unique_ptr<dfe::TFdkXmlNode>;
    NoXml GerarInfEvento(TInfEvento& inf);
    NoXml GerarDetalhe(const TInfEvento& inf);
    NoXml GerarInfPag(const TinfPagCollectionItem& pag);
    void AlertaOcorrencias(const std::string& TAG, int quantidade);
};

}  // namespace mdfe
