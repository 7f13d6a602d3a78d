/*
 * Keeps one RESUMO_CLIENTE row for each pair of IP and computer name: a lookup tells whether the
 * pair exists, and its answer selects UPDATE or INSERT.
 */
#include "service/repositories/repositorio_registro.h"

#include "service/core/svc_dfe_util.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/text/requisicao_texto.h"

namespace service {

using platform::db::Parametros;

void TRepositorioRegistroBD::RegistraResumo(const std::string& IP, const std::string& Req) {
    auto repo = conexoes_ ? std::make_unique<TRepositorioDocsFiscaisBD>(*conexoes_)
                          : std::make_unique<TRepositorioDocsFiscaisBD>();
    // A request without this field gives an empty name, so such requests from one IP share a
    // single row.
    const std::string nome = LerValorRequisicao(Req, "nome_pc");
    // One set of values serves the lookup and both writes, which use the same placeholder names.
    Parametros p;
    p.Texto("IP", IP).Texto("PC_NAME", nome).BlobTexto("DADOS", Req);
    const bool existe =
        repo->Conexao()
            .ConsultarPrimeira(
                "SELECT FIRST 1 IP FROM RESUMO_CLIENTE WHERE IP = :IP AND PC_NAME = :PC_NAME", p)
            .has_value();
    repo->ExecuteSQLCritical(
        existe ? "UPDATE RESUMO_CLIENTE SET DADOS = :DADOS WHERE IP = :IP AND PC_NAME = :PC_NAME"
               : "INSERT INTO RESUMO_CLIENTE (IP, PC_NAME, DADOS) VALUES (:IP, :PC_NAME, :DADOS)",
        p, csExecutaSQLEmitente);
}

}  // namespace service
