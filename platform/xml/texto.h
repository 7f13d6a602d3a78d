#pragma once
// Escaping for text written into XML by hand, and decoding of references.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::xml {

// The reference a character is written as in element content or in an
// attribute value between double quotes; empty when it stays as it is.
std::string_view ReferenciaEscrita(char c, bool atributo);
// Element content: "&" "<" ">" become "&amp;" "&lt;" "&gt;".
std::string EscaparTexto(std::string_view texto);
// Attribute value between double quotes: also '"' becomes "&quot;", and tab,
// line feed and carriage return become character references so they survive.
std::string EscaparAtributo(std::string_view texto);
// The five predefined entities and decimal or hexadecimal character references
// become their characters (UTF-8); anything else is kept as written.
std::string DecodificarReferencias(std::string_view texto);
// One code point appended as UTF-8.
void AcrescentarUtf8(std::string& r, std::uint32_t cp);

}  // namespace platform::xml
