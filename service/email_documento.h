#pragma once
// The document e-mail: the stored XML files, the PDF and a message built from
// the emitter's configured texts ("CONFIG_EMAIL" parameters) with values of
// the document itself. TTransmissor::TransmiteEmail (emissao.h) sends it.
#include <memory>
#include <string>

#include "platform/mail/fdk_mail.h"
#include "service/documento_fiscal.h"

namespace service {

class TRepositorioParametros;

// The e-mail component set up from the loaded "CONFIG_EMAIL" parameters: host
// "SERVIDOR", port "PORTA", user "USUARIO", password "SENHA", sender
// "EMAIL_CONTA" (the user when empty), sender name "REMETENTE", implicit TLS
// when "UTILIZASSL" is "S", STARTTLS when "UTILIZATLS" is "S", HTML body, no
// read receipt. None when no parameter is loaded.
std::unique_ptr<platform::mail::TFdkMail> MailConfiguradoDeParametros(
    const TRepositorioParametros& RepoParam);

// Fills the placeholders of `Mensagem`: each text between "[" and "]" names a
// path of XML tags separated by "-" or blanks, looked up in the record's
// authorised, cancellation, voiding and correction documents; its content,
// formatted by the last tag's name, replaces every "[path]". A placeholder
// whose content is empty stays as it is. With `html` the values are written
// escaped as HTML text (the message body); without, as plain text.
std::string TrataMensagemEmail(const std::string& Mensagem, const TDocumentoFiscalXML& docfiscal,
                               bool html = false);

}  // namespace service
