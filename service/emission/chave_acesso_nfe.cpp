/*
 * Takes the model's key data once and hands it to the key generator, with the emission type's enum
 * converted to an integer.
 */
#include "service/emission/chave_acesso_nfe.h"

#include "dfe/chave_acesso.h"

namespace service {

std::string geraChaveAcesso(const INFeChaveAcesso& NFe) {
    const DadosChaveNFe d = NFe.DadosChaveAcesso();
    const int tipoEmissao = std::stoi(dfe::CodigoEnum(d.tpEmis));
    return dfe::GerarChaveAcesso(d.cUF, d.dEmi, d.CNPJCPF, d.serie, d.nNF, tipoEmissao, d.cNF,
                                 d.modelo);
}

}  // namespace service
