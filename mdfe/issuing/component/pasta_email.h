#pragma once
// A folder of its own for the files a mail attaches (the mail component
// attaches files), removed with the object.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "mdfe/issuing/component/fdk_mdfe.h"

namespace mdfe {

class PastaEmail {
  public:
    PastaEmail() {
        std::string modelo =
            (std::filesystem::temp_directory_path() / "tovrin-mdfe-email-XXXXXX").string();
        if (!mkdtemp(modelo.data()))
            throw EFdkMDFeException("Não foi possível criar a pasta temporária do e-mail.");
        pasta_ = modelo;
    }
    ~PastaEmail() {
        std::error_code ec;
        std::filesystem::remove_all(pasta_, ec);
    }
    PastaEmail(const PastaEmail&) = delete;
    PastaEmail& operator=(const PastaEmail&) = delete;
    std::string Arquivo(const std::string& nome) const { return pasta_ + "/" + nome; }

  private:
    std::string pasta_;
};

}  // namespace mdfe
