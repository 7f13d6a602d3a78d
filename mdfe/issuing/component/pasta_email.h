#pragma once
// A folder of its own for the files a mail attaches (the mail component
// attaches files), removed with the object.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "mdfe/issuing/component/fdk_mdfe.h"

namespace mdfe {

class TPastaEmail {
  public:
    TPastaEmail() {
        std::string modelo =
            (std::filesystem::temp_directory_path() / "tovrin-mdfe-email-XXXXXX").string();
        if (!mkdtemp(modelo.data()))
            throw EFdkMDFeException("Não foi possível criar a pasta temporária do e-mail.");
        pasta_ = modelo;
    }
    ~TPastaEmail() {
        std::error_code ec;
        std::filesystem::remove_all(pasta_, ec);
    }
    TPastaEmail(const TPastaEmail&) = delete;
    TPastaEmail& operator=(const TPastaEmail&) = delete;
    std::string Arquivo(const std::string& nome) const { return pasta_ + "/" + nome; }

  private:
    std::string pasta_;
};

}  // namespace mdfe
