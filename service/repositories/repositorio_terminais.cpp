/*
 * Registers terminals, stores or clears their SAT configuration and answers their logins, all on
 * rows of TERMINAIS. A terminal has to be registered first, because ConfiguraSat and
 * LimpaConfiguraSat only update an existing row, and registering it again drops its configuration.
 * ConfiguraSat encrypts the activation code, while LoginTerminal and GetDadosTerminal decrypt it.
 * Login also collects two logos: the emitter's from the parameters and the software house's from a
 * file.
 */
#include "service/repositories/repositorio_terminais.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/util/base64.h"
#include "platform/util/caminhos.h"
#include "service/core/modelos_sat.h"
#include "service/core/svc_dfe_util.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_parametros.h"
#include "service/text/cifra_segredos.h"

namespace service {

using platform::db::Parametros;

namespace {

std::unique_ptr<TRepositorioDocsFiscaisBD> abrirRepositorio(platform::db::GerenciadorConexoes* c) {
    return c ? std::make_unique<TRepositorioDocsFiscaisBD>(*c)
             : std::make_unique<TRepositorioDocsFiscaisBD>();
}

// A software house's CNPJ as a file name: fourteen letters or digits.
bool cnpjParaArquivo(const std::string& cnpj) {
    // The value becomes part of a path, so its length alone is not enough: "../88777000166" also
    // has fourteen characters but fails at the first dot, while "99888777000166" passes. An empty
    // value fails here too, and login then looks for no file.
    if (cnpj.size() != 14) return false;
    for (char c : cnpj)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// Binary mode keeps the bytes unchanged for the Base64 encoding. A file that cannot be opened
// gives an empty string.
std::string lerBytes(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// MODELO_SAT is NULL from registration until ConfiguraSat, and again after LimpaConfiguraSat.
// Asking for NULL first makes both cases tmsDesconhecido instead of converting a missing number.
TModelosSat modeloDaLinha(const platform::db::Linha& l) {
    return l.Nulo("MODELO_SAT")
               ? TModelosSat::tmsDesconhecido
               : ModeloSatporIdentificador(static_cast<int>(l.Inteiro("MODELO_SAT")));
}

}  // namespace

TDadosTerminal TRepositorioTerminaisBD::LoginTerminal(const std::string& IDTerminal,
                                                      long long Handle) {
    TDadosTerminal r;
    // An unknown terminal returns r early, so the id is emptied before the search and filled only
    // from a row that was found.
    r.id_terminal.clear();
    auto repo = abrirRepositorio(conexoes_);
    const std::string sql =
        "SELECT CNPJ_EMITENTE, ID_TERMINAL, MODELO_SAT, COD_ATIVACAO_SAT, ASSINATURA_SAT, CNPJ_SH "
        "FROM TERMINAIS WHERE ID_TERMINAL = :ID_TERMINAL";
    RegistraLogSQL(sql);
    const auto linha =
        repo->Conexao().ConsultarPrimeira(sql, Parametros().Texto("ID_TERMINAL", IDTerminal));
    if (!linha) {
        r.LoginSucesso = false;
        return r;
    }
    r.cnpj = linha->Texto("CNPJ_EMITENTE");
    r.id_terminal = linha->Texto("ID_TERMINAL");
    r.SAT.Identificador = modeloDaLinha(*linha);
    r.SAT.Cod_AtivacaoSat = DecifrarSegredo(linha->Texto("COD_ATIVACAO_SAT"));
    r.SAT.AssinaturaSat = linha->Texto("ASSINATURA_SAT");
    r.handle = Handle;
    r.LoginSucesso = true;
    const std::string cnpjSH = linha->Texto("CNPJ_SH");

    // Uses the manager of the repository opened above, so the parameters come from the same
    // database setup even when conexoes_ is null. The emitter and software house are those of the
    // row, as the caller gives only a terminal id.
    TRepositorioParametrosBD parametros(&repo->Gerenciador());
    parametros.BuscaDadosParametro(cnpjSH, r.cnpj, TTipoDocumentoFiscal::tdfSat, "LOGO_EMITENTE");

    if (cnpjParaArquivo(cnpjSH)) {
        // The connector installer's folder, spelt as the update routes spell it:
        // on a case-sensitive file system another spelling is another folder.
        const std::string logo =
            platform::CaminhoAplicacao("ClientConnectupdate/" + cnpjSH + ".png");
        // With an error_code, is_regular_file returns false instead of throwing, so a missing logo
        // leaves the field empty and does not fail the login.
        std::error_code ec;
        if (std::filesystem::is_regular_file(logo, ec))
            r.logo_SW_House = platform::Base64(lerBytes(logo));
    }
    if (parametros.qtdeParam() > 0) {
        r.SAT.vLogoSAT = parametros.getParametroLista("LOGO").Valor_Param;
        // The format is filled in only along with an image; a FORMATO without a LOGO is ignored.
        if (!r.SAT.vLogoSAT.empty())
            r.SAT.vFormatoLogo = parametros.getParametroLista("FORMATO").Valor_Param;
    }
    return r;
}

void TRepositorioTerminaisBD::RegistraTerminal(const std::string& CNPJ_SH, const std::string& CNPJ,
                                               const std::string& IDTerminal,
                                               const std::string& Nome_Terminal,
                                               const std::string& IPTerminal,
                                               const std::string& IDTerminal_Antigo) {
    // The replacement is used as an ordinary id from here on: registering "T3" without an old id
    // makes the check and the DELETE look for "T3" and "0".
    const std::string antigo = IDTerminal_Antigo.empty() ? std::string("0") : IDTerminal_Antigo;
    auto repo = abrirRepositorio(conexoes_);
    const bool cloud = ModoCloud();
    // Holds just the two ids that the DELETE names; the ownership check adds CNPJ_SH to a copy.
    Parametros ids;
    ids.Texto("ID_TERMINAL", IDTerminal).Texto("ID_ANTIGO", antigo);
    // Has to come before the DELETE, so that a refusal leaves the rows untouched. NULL is tested
    // apart because in SQL a comparison with NULL is not true: without that test, a row registered
    // outside the cloud modes would not count as another software house's.
    if (cloud) {
        // A software house cannot take over or remove another one's terminal.
        const auto outro = repo->Conexao().ConsultarPrimeira(
            "SELECT FIRST 1 ID_TERMINAL FROM TERMINAIS WHERE ID_TERMINAL IN (:ID_TERMINAL, "
            ":ID_ANTIGO) AND (CNPJ_SH IS NULL OR CNPJ_SH <> :CNPJ_SH)",
            Parametros(ids).Texto("CNPJ_SH", CNPJ_SH));
        if (outro)
            throw std::runtime_error("Terminal " + outro->Texto("ID_TERMINAL") +
                                     " registrado para outra Software House.");
    }
    // Both ids go before the one insert. Renaming T1 to T2 removes T1 and also a T2 that already
    // existed, whatever its emitter, and leaves a single T2. The new row lists no SAT column, so
    // the device has to be configured again.
    repo->ExecuteSQLCritical(
        "DELETE FROM TERMINAIS WHERE ID_TERMINAL = :ID_ANTIGO OR ID_TERMINAL = :ID_TERMINAL", ids,
        csExecutaSQLTerm);
    std::string sql =
        "INSERT INTO TERMINAIS (CNPJ_EMITENTE, ID_TERMINAL, DATA_CADASTRO, IP_TERMINAL, "
        "NOME_TERMINAL";
    // Column, placeholder and value of CNPJ_SH are added under the same condition, here and twice
    // below; changing one alone breaks the statement. Outside the cloud modes the column is left
    // out and stays NULL.
    if (cloud) sql += ", CNPJ_SH";
    sql += ") VALUES (:CNPJ_EMITENTE, :ID_TERMINAL, :DATA_CADASTRO, :IP_TERMINAL, :NOME_TERMINAL";
    if (cloud) sql += ", :CNPJ_SH";
    sql += ")";
    Parametros p;
    p.Texto("CNPJ_EMITENTE", CNPJ)
        .Texto("ID_TERMINAL", IDTerminal)
        .DataHora("DATA_CADASTRO", platform::Now())
        .Texto("IP_TERMINAL", IPTerminal)
        .Texto("NOME_TERMINAL", Nome_Terminal);
    if (cloud) p.Texto("CNPJ_SH", CNPJ_SH);
    repo->ExecuteSQLCritical(sql, p, csExecutaSQLTerm);
}

void TRepositorioTerminaisBD::ConfiguraSat(const std::string& CNPJ, const std::string& IDTerminal,
                                           TModelosSat Modelo_SAT,
                                           const std::string& Cod_Ativacao_Sat,
                                           const std::string& AssinaturaSat) {
    auto repo = abrirRepositorio(conexoes_);
    Parametros p;
    // The identifier arrives as text and the column takes a number. Text without leading digits
    // would make stoll throw, before the row is touched.
    p.Inteiro("MODELO_SAT", std::stoll(ModeloSatParaString(Modelo_SAT)))
        .Texto("COD_ATIVACAO_SAT", CifrarSegredo(Cod_Ativacao_Sat))
        .Texto("ASSINATURA_SAT", AssinaturaSat)
        .Texto("CNPJ_EMITENTE", CNPJ)
        .Texto("ID_TERMINAL", IDTerminal);
    // Emitter and terminal must both match, so a terminal id paired with another emitter's CNPJ
    // selects no row.
    repo->ExecuteSQLCritical(
        "UPDATE TERMINAIS SET MODELO_SAT = :MODELO_SAT, COD_ATIVACAO_SAT = :COD_ATIVACAO_SAT, "
        "ASSINATURA_SAT = :ASSINATURA_SAT WHERE CNPJ_EMITENTE = :CNPJ_EMITENTE AND ID_TERMINAL = "
        ":ID_TERMINAL",
        p, csExecutaSQLTerm);
}

void TRepositorioTerminaisBD::LimpaConfiguraSat(const std::string& CNPJ,
                                                const std::string& IDTerminal) {
    auto repo = abrirRepositorio(conexoes_);
    // NULL restores the state of a newly registered terminal, which modeloDaLinha reads as
    // tmsDesconhecido; the registration itself stays.
    repo->ExecuteSQLCritical(
        "UPDATE TERMINAIS SET MODELO_SAT = NULL, COD_ATIVACAO_SAT = NULL, ASSINATURA_SAT = NULL "
        "WHERE CNPJ_EMITENTE = :CNPJ_EMITENTE AND ID_TERMINAL = :ID_TERMINAL",
        Parametros().Texto("CNPJ_EMITENTE", CNPJ).Texto("ID_TERMINAL", IDTerminal),
        csExecutaSQLTerm);
}

TDadosTerminal TRepositorioTerminaisBD::GetDadosTerminal(const std::string& CNPJ,
                                                         const std::string& IDTerminal) {
    auto repo = abrirRepositorio(conexoes_);
    TDadosTerminal r;
    // Set before the query, so the id comes back even when no row exists. It is therefore no sign
    // that the terminal was found, and LoginSucesso is not set here either.
    r.id_terminal = IDTerminal;
    // Read for every sale: prepared once per session.
    const auto linhas = repo->Conexao().ConsultarPreparada(
        "SELECT MODELO_SAT, COD_ATIVACAO_SAT, ASSINATURA_SAT FROM TERMINAIS WHERE CNPJ_EMITENTE = "
        ":CNPJ_EMITENTE AND ID_TERMINAL = :ID_TERMINAL",
        Parametros().Texto("CNPJ_EMITENTE", CNPJ).Texto("ID_TERMINAL", IDTerminal));
    if (linhas.empty()) return r;
    // Points into linhas, which has to stay alive until the last field is read.
    const auto* linha = &linhas.front();
    r.SAT.Identificador = modeloDaLinha(*linha);
    r.SAT.Cod_AtivacaoSat = DecifrarSegredo(linha->Texto("COD_ATIVACAO_SAT"));
    r.SAT.AssinaturaSat = linha->Texto("ASSINATURA_SAT");
    return r;
}

bool TRepositorioTerminaisBD::TerminalLivreOuDoEmitente(const std::string& IDTerminal,
                                                        const std::string& CNPJ) {
    auto repo = abrirRepositorio(conexoes_);
    const auto linha = repo->Conexao().ConsultarPrimeira(
        "SELECT CNPJ_EMITENTE FROM TERMINAIS WHERE ID_TERMINAL = :ID_TERMINAL",
        Parametros().Texto("ID_TERMINAL", IDTerminal));
    // The order matters: the row is read only once it is known to exist. With T1 held by
    // 11222333000181, that CNPJ gets true and another one false; an id without a row, or with a
    // NULL emitter, counts as free.
    return !linha || linha->Nulo("CNPJ_EMITENTE") || linha->Texto("CNPJ_EMITENTE") == CNPJ;
}

}  // namespace service
