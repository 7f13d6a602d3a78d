/*
 * Loads the PARAMETROS rows of one emitter, document type and group into vParametros and answers
 * lookups by name from that memory, without another query. BuscaDadosParametro has to run before
 * getParametroLista, and each run discards the rows of the one before. The secret value is
 * decrypted while its row is copied, so lookups hand out plain text.
 */
#include "service/repositories/repositorio_parametros.h"

#include <stdexcept>

#include "service/core/svc_dfe_util.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/text/cifra_segredos.h"
#include "service/text/texto_ascii.h"

namespace service {

using platform::db::Parametros;

namespace {

std::unique_ptr<TRepositorioDocsFiscaisBD> abrirRepositorio(platform::db::GerenciadorConexoes* c) {
    return c ? std::make_unique<TRepositorioDocsFiscaisBD>(*c)
             : std::make_unique<TRepositorioDocsFiscaisBD>();
}

}  // namespace

// Both parts must match, whatever their case: a SENHA in another group is read as it is stored.
bool ParametroSecreto(const std::string& grupo, const std::string& nome) {
    return IguaisIgnorandoCaixa(grupo, "CONFIG_EMAIL") && IguaisIgnorandoCaixa(nome, "SENHA");
}

// Only the argument is upper-cased, so "servidor" finds a row named "SERVIDOR", but a row named
// "Servidor" is never found.
tRetornoParam TRepositorioParametros::getParametroLista(const std::string& NomeParam) const {
    const std::string nome = MaiusculasAscii(NomeParam);
    for (const auto& p : vParametros)
        if (p.nome_param == nome) return {p.valor_param, p.valor_fim_param};
    return {};
}

TRepositorioParametrosBD::TRepositorioParametrosBD(platform::db::GerenciadorConexoes* conexoes)
    : oObjetoBD(abrirRepositorio(conexoes)) {}

// Defined here because unique_ptr needs the complete TRepositorioDocsFiscaisBD to delete it, and
// the header only forward-declares that class.
TRepositorioParametrosBD::~TRepositorioParametrosBD() = default;

void TRepositorioParametrosBD::BuscaDadosParametro(const std::string& cnpj_sh,
                                                   const std::string& cnpj,
                                                   TTipoDocumentoFiscal tipo,
                                                   const std::string& Grupo,
                                                   const std::string& NomeParametro) {
    // Emptied before the query, so a query that throws does not leave another group's rows behind.
    vParametros.clear();
    std::string sql =
        "SELECT CODIGO, CNPJ_EMITENTE, TIPO_DOCUMENTO, GRUPO, NOME_PARAM, VALOR_PARAM, "
        "VALOR_FIM_PARAM FROM PARAMETROS WHERE CNPJ_EMITENTE = :CNPJ_EMITENTE AND TIPO_DOCUMENTO = "
        ":TIPO_DOCUMENTO AND GRUPO = :GRUPO";
    Parametros p;
    p.Texto("CNPJ_EMITENTE", cnpj)
        .Texto("TIPO_DOCUMENTO", TipoDocFiscalparaString(tipo))
        .Texto("GRUPO", Grupo);
    // Each optional condition adds its placeholder and its value in the same branch; two such
    // branches give four possible statement texts.
    if (!NomeParametro.empty()) {
        sql += " AND NOME_PARAM = :NOME_PARAM";
        p.Texto("NOME_PARAM", NomeParametro);
    }
    if (ModoCloud()) {
        // Many software houses share one cloud database.
        sql += " AND CNPJ_SH = :CNPJ_SH";
        p.Texto("CNPJ_SH", cnpj_sh);
    }
    RegistraLogSQL(sql);
    // Looked up several times for each document: prepared once per session.
    for (const auto& l : oObjetoBD->Conexao().ConsultarPreparada(sql, p)) {
        TDadosParametroDfe d;
        d.codigo = static_cast<int>(l.Inteiro("CODIGO"));
        d.cnpj_emitente = l.Texto("CNPJ_EMITENTE");
        d.tipo_documento = tipoDocFiscalPorStr(l.Texto("TIPO_DOCUMENTO"));
        d.grupo = l.Texto("GRUPO");
        d.nome_param = l.Texto("NOME_PARAM");
        d.valor_param = l.Texto("VALOR_PARAM");
        // Needs grupo and nome_param of this row, so it comes after both are read.
        if (ParametroSecreto(d.grupo, d.nome_param)) d.valor_param = DecifrarSegredo(d.valor_param);
        d.valor_fim_param = l.Texto("VALOR_FIM_PARAM");
        vParametros.push_back(std::move(d));
    }
}

}  // namespace service
