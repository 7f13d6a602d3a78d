#pragma once
// The document e-mail: the stored XML files, the PDF and a message built from
// the emitter's configured texts ("CONFIG_EMAIL" parameters) with values of
// the document itself. TTransmissor::TransmiteEmail (emissao.h) sends it
// through the mail component of RetornaFDKMailConfigurado.
#include <memory>
#include <string>

#include "service/core/documento_fiscal.h"

namespace service {

// Fills the placeholders of `Mensagem`: each text between "[" and "]" names a
// path of XML tags separated by "-" or blanks, looked up in the record's
// authorised, cancellation, voiding and correction documents; its content,
// formatted by the last tag's name, replaces every "[path]". A placeholder
// whose content is empty stays as it is. With `html` the values are written
// escaped as HTML text (the message body); without, as plain text.
std::string TrataMensagemEmail(const std::string& Mensagem, const TDocumentoFiscalXML& docfiscal,
                               bool html = false);

}  // namespace service
