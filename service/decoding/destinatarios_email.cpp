/*
 * Splits a recipient list in one pass over the text, skipping blanks before each item and then
 * consuming at most one semicolon after it, so two in a row enclose an empty item.
 */
#include "service/decoding/destinatarios_email.h"

#include <cstddef>
#include <utility>

namespace service {

std::vector<std::string> GetDestinatariosEmail(const std::string& texto) {
    auto branco = [](char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; };
    std::vector<std::string> itens;
    std::size_t i = 0;
    const std::size_t n = texto.size();
    while (i < n && branco(texto[i])) ++i;
    while (i < n) {
        std::string item;
        if (texto[i] == '"') {
            ++i;
            while (i < n) {
                if (texto[i] == '"') {
                    // Inside quotes a doubled quote stands for one: "a""b" gives a"b.
                    if (i + 1 < n && texto[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += texto[i++];
            }
        } else {
            while (i < n && !branco(texto[i]) && texto[i] != ';') item += texto[i++];
        }
        itens.push_back(std::move(item));
        while (i < n && branco(texto[i])) ++i;
        if (i < n && texto[i] == ';') {
            // A semicolon as the very last character adds an empty item: "a;" gives two items,
            // while "a; " gives one.
            if (i + 1 == n) itens.emplace_back();
            ++i;
            while (i < n && branco(texto[i])) ++i;
        }
    }
    return itens;
}

}  // namespace service
