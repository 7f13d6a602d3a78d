/*
 * Stores the parameter list of a configuration request, one statement per parameter. For each item
 * it looks up the row by its key, encrypts the value when ParametroSecreto says so, then updates
 * by CODIGO or inserts with a new generator value. One repository, and so one session, serves the
 * whole list. Failures do not leave the method: they are logged and put in the first entry's erro.
 */
#include "service/repositories/repositorio_configuracao.h"

#include <stdexcept>

#include "service/core/svc_dfe_util.h"
#include "service/repositories/falha_cliente.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_parametros.h"
#include "service/text/cifra_segredos.h"

namespace service {

using platform::db::Parametros;

void TRepositorioConfiguracaoBD::RegistraParametroBD(TDocumentoFiscalXML& DocFiscal) {
    try {
        auto repo = conexoes_ ? std::make_unique<TRepositorioDocsFiscaisBD>(*conexoes_)
                              : std::make_unique<TRepositorioDocsFiscaisBD>();
        const bool cloud = ModoCloud();
        for (const auto& item : DocFiscal.vListaParam) {
            const TParametro& par = *item;
            // The same text is used for the lookup and for the INSERT, so a stored row is found
            // again under its type.
            const std::string tipo = TipoDocFiscalparaString(par.Tipo);
            Parametros busca;
            busca.Texto("CNPJ_EMITENTE", par.CNPJ_Emitente)
                .Texto("TIPO_DOCUMENTO", tipo)
                .Texto("GRUPO", par.Grupo)
                .Texto("NOME_PARAM", par.Nome_Parametro);
            std::string sqlBusca =
                "SELECT FIRST 1 CODIGO FROM PARAMETROS WHERE CNPJ_EMITENTE = :CNPJ_EMITENTE AND "
                "TIPO_DOCUMENTO = :TIPO_DOCUMENTO AND GRUPO = :GRUPO AND NOME_PARAM = :NOME_PARAM";
            // The software house is part of the key in the cloud modes, so two houses may keep
            // different values for the same emitter and name.
            if (cloud) {
                sqlBusca += " AND CNPJ_SH = :CNPJ_SH";
                busca.Texto("CNPJ_SH", DocFiscal.cnpj_SH);
            }
            const auto existente = repo->Conexao().ConsultarPrimeira(sqlBusca, busca);
            // Group and name decide together whether the value is secret. VALOR_FIM_PARAM is
            // stored as it came in either case.
            const std::string valor = ParametroSecreto(par.Grupo, par.Nome_Parametro)
                                          ? CifrarSegredo(par.Valor_Parametro)
                                          : par.Valor_Parametro;
            Parametros p;
            std::string sql;
            if (existente) {
                sql =
                    "UPDATE PARAMETROS SET VALOR_PARAM = :VALOR_PARAM, VALOR_FIM_PARAM = "
                    ":VALOR_FIM_PARAM WHERE CODIGO = :CODIGO";
                // The lookup has already fixed the row, so the UPDATE needs no more of the key
                // than CODIGO.
                p.Inteiro("CODIGO", existente->Inteiro("CODIGO"));
            } else {
                sql =
                    "INSERT INTO PARAMETROS (CODIGO, CNPJ_EMITENTE, TIPO_DOCUMENTO, GRUPO, "
                    "NOME_PARAM, VALOR_PARAM, VALOR_FIM_PARAM";
                if (cloud) sql += ", CNPJ_SH";
                sql +=
                    ") VALUES (:CODIGO, :CNPJ_EMITENTE, :TIPO_DOCUMENTO, :GRUPO, :NOME_PARAM, "
                    ":VALOR_PARAM, :VALOR_FIM_PARAM";
                if (cloud) {
                    sql += ", :CNPJ_SH";
                    p.Texto("CNPJ_SH", DocFiscal.cnpj_SH);
                }
                sql += ")";
                // The generator is asked only for an insert, so updates use up no codes.
                p.Inteiro("CODIGO", repo->GetGenConfiguracao())
                    .Texto("CNPJ_EMITENTE", par.CNPJ_Emitente)
                    .Texto("TIPO_DOCUMENTO", tipo)
                    .Texto("GRUPO", par.Grupo)
                    .Texto("NOME_PARAM", par.Nome_Parametro);
            }
            // Both statements name these two, so they are bound after the branches.
            p.BlobTexto("VALOR_PARAM", valor).Texto("VALOR_FIM_PARAM", par.Valor_Fim_Parametro);
            // No transaction is open here, so each call begins and commits its own. If the third
            // of five fails, the first two stay and the last two are not tried.
            repo->ExecuteSQLCritical(sql, p, csExecutaSQLParam);
        }
    } catch (const std::exception& e) {
        sendLogException(e);
        // The request must have at least one entry, even if it only carries parameters.
        DocFiscal.DadosDoc.front()->erro =
            std::string("Erro ao Registrar Parâmetro de Banco de Dados. ") +
            TextoFalhaParaCliente(e);
    }
}

}  // namespace service
