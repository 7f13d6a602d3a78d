#pragma once
// What a text says of its encoding.
#include <string_view>

namespace platform {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool UTF8Valido(std::string_view bytes);

// Within its first 50 characters the text declares UTF-8 (an XML declaration's
// encoding="utf-8", in any letter case).
bool DeclaraUTF8(std::string_view texto);

}  // namespace platform
