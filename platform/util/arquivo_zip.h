#pragma once
// A zip archive that grows in place. The central directory is kept a little
// way past the last entry: a new entry goes into that free room, its record
// is appended to the directory where the end record was, and only when the
// room runs out does the directory move on (leaving room of a sixteenth of
// the archive again): it is copied first, with the records of the entries
// added so far, past the file's end, and only then does an entry go where it
// was, so other tools read the archive whole between any two steps. The
// directory is kept in memory between opens while the file is as it was
// left, so adding a file costs the same in a small archive as in a large
// one. What the archive as opened refers to is copied first into the side
// file "<archive>.restaurar" before anything of it is written over (the end
// record, or the whole directory when it moves); should the process die
// before the close ends, the next open, or the next locked read
// (LerArquivoTravado), puts that back and the archive is found exactly as
// it was. Processes writing one archive take turns through an exclusive
// lock on the file (flock), which readers can share.
// XML and other entries are deflated; a PDF is stored as it is, its streams
// being compressed already.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class ArquivoZip {
  public:
    // Opens the archive, creating it (and nothing above it) when missing. A
    // file that is not a zip archive, or whose directory is damaged, is
    // started anew. Throws std::runtime_error when the file cannot be opened.
    explicit ArquivoZip(const std::string& caminho);
    // Closes as Fechar does; a failure then is swallowed (call Fechar to see it).
    ~ArquivoZip();
    ArquivoZip(const ArquivoZip&) = delete;
    ArquivoZip& operator=(const ArquivoZip&) = delete;

    bool Contem(const std::string& nome) const;
    // Adds the file's contents, Deflate-compressed, as the entry `nome`
    // (UTF-8), dated with the file's modification time. False, and nothing
    // written, when an entry of that name is already there.
    bool Adicionar(const std::string& nome, const std::string& arquivo);
    // The same with the contents given.
    bool AdicionarDados(const std::string& nome, const std::string& dados, int64_t modificacao);
    // Writes the directory after the new entries and releases the file.
    void Fechar();

    std::size_t Entradas() const;

  private:
    struct Estado;
    std::unique_ptr<Estado> e_;
};

// The whole archive read under a shared lock, so that no writer is halfway
// through it, and put back first when a writer died halfway; false when it
// cannot be opened.
bool LerArquivoTravado(const std::string& caminho, std::string& conteudo);

// Test seam: called at each step of a write ("diario", "mudanca", "entrada",
// "registros", "diretorio")
// after that step's bytes are in the files.
extern void (*PontoDeFalhaZip)(const char* etapa);

}  // namespace platform
