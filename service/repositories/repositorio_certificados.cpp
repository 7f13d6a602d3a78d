/*
 * Writes and reads the rows of CERTIFICADO. Both directions select the row through
 * condicaoEmitente, which binds the values its text names, so SQL and parameters stay in step.
 * Registration looks for the row, then updates it or inserts one, encrypting the password and the
 * CSC; the reads decrypt them again. A failed registration is left in the first entry's erro,
 * while a failed read raises to the caller.
 */
#include "service/repositories/repositorio_certificados.h"

#include <openssl/crypto.h>

#include <stdexcept>

#include "service/core/svc_dfe_util.h"
#include "service/repositories/falha_cliente.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/text/cifra_segredos.h"
#include "service/text/srv_dfe_base64.h"

namespace service {

using platform::db::Parametros;

namespace {

// A null pool selects the constructor that finds the data module's pool by itself. The caller owns
// the result, and its session ends with it.
std::unique_ptr<TRepositorioDocsFiscaisBD> abrirRepositorio(platform::db::GerenciadorConexoes* c) {
    return c ? std::make_unique<TRepositorioDocsFiscaisBD>(*c)
             : std::make_unique<TRepositorioDocsFiscaisBD>();
}

// The condition of "this emitter", of the software house in the cloud modes.
std::string condicaoEmitente(Parametros& p, const std::string& cnpj_sh, const std::string& cnpj) {
    // Fills the caller's parameters while building the text: each statement needs its own call,
    // which is why the UPDATE below calls this again for p instead of reusing the lookup's set.
    p.Texto("CNPJ_EMITENTE", cnpj);
    if (!ModoCloud()) return "CNPJ_EMITENTE = :CNPJ_EMITENTE";
    p.Texto("CNPJ_SH", cnpj_sh);
    return "CNPJ_EMITENTE = :CNPJ_EMITENTE AND CNPJ_SH = :CNPJ_SH";
}

}  // namespace

void TRepositorioDocsFiscaisBD::registrarEnvioCertificadoCSC(TDocumentoFiscalXML& docFiscal,
                                                             tAcao Acao) {
    try {
        Parametros busca;
        const std::string condicao = condicaoEmitente(busca, docFiscal.cnpj_SH, docFiscal.cnpj);
        const bool existe =
            Conexao()
                .ConsultarPrimeira(
                    "SELECT FIRST 1 ID_CERTIFICADO FROM CERTIFICADO WHERE " + condicao, busca)
                .has_value();
        Parametros p;
        std::string sql;
        const bool certificado = Acao == tAcao::taEnvioCertificado;
        // An existing row keeps its ID_CERTIFICADO. A CSC request sets two columns and leaves
        // certificate, type and password out of the statement, so they survive.
        if (existe) {
            sql = "UPDATE CERTIFICADO SET ";
            if (certificado) {
                sql +=
                    "DADOS_CERTIFICADO = :DADOS_CERTIFICADO, TIPO_CERTIFICADO = :TIPO_CERTIFICADO, "
                    "SENHA = :SENHA, ";
            }
            sql += "IDCSC = :IDCSC, CSC = :CSC WHERE " +
                   condicaoEmitente(p, docFiscal.cnpj_SH, docFiscal.cnpj);
        } else {
            // A CSC alone cannot create a row. This exception is caught below and reaches the
            // caller as erro, not as a throw.
            if (!certificado)
                throw std::runtime_error("Certificado não localizado para o CNPJ:" +
                                         docFiscal.cnpj);
            sql =
                "INSERT INTO CERTIFICADO (ID_CERTIFICADO, CNPJ_EMITENTE, DADOS_CERTIFICADO, "
                "TIPO_CERTIFICADO, SENHA, IDCSC, CSC";
            // The column list and the value list must grow under the same condition and in the
            // same position.
            if (ModoCloud()) sql += ", CNPJ_SH";
            sql +=
                ") VALUES (:ID_CERTIFICADO, :CNPJ_EMITENTE, :DADOS_CERTIFICADO, :TIPO_CERTIFICADO, "
                ":SENHA, :IDCSC, :CSC";
            if (ModoCloud()) {
                sql += ", :CNPJ_SH";
                p.Texto("CNPJ_SH", docFiscal.cnpj_SH);
            }
            sql += ")";
            p.Inteiro("ID_CERTIFICADO", GetGenCertificado()).Texto("CNPJ_EMITENTE", docFiscal.cnpj);
        }
        // Bound only when the statement names them: a CSC request gets this far only with an
        // UPDATE that lacks these three.
        if (certificado) {
            p.BlobTexto("DADOS_CERTIFICADO", docFiscal.DadosCertificado)
                .Texto("TIPO_CERTIFICADO", TipoCertificadoparaString(docFiscal.TipoCertificado))
                .Texto("SENHA", CifrarSegredo(docFiscal.SenhaCertificado));
        }
        // Named by each form of the statement, so an empty CSC in a certificate request replaces
        // the stored one.
        p.Texto("IDCSC", docFiscal.IDCSC).Texto("CSC", CifrarSegredo(docFiscal.CSC));
        ExecuteSQLCritical(sql, p, csExecutaSQLCert);
    } catch (const std::exception& e) {
        sendLogException(e);
        // The type of a database error survives ExecuteSQLCritical, so its text is hidden here
        // while the "não localizado" message passes. DadosDoc must hold at least one entry.
        docFiscal.DadosDoc.front()->erro =
            std::string("Erro ao Registrar Certificado no Banco de Dados.") +
            TextoFalhaParaCliente(e);
    }
}

std::unique_ptr<TDadosCertificadoDfe> TRepositorioCertificadosBD::dadosCertificado(
    const std::string& cnpj_sh, const std::string& cnpj) {
    auto repo = abrirRepositorio(conexoes_);
    Parametros p;
    const std::string sql =
        "SELECT DADOS_CERTIFICADO, SENHA, IDCSC, CSC, TIPO_CERTIFICADO FROM CERTIFICADO WHERE " +
        condicaoEmitente(p, cnpj_sh, cnpj);
    RegistraLogSQL(sql);
    // Looked up for each document: prepared once per session.
    const auto linhas = repo->Conexao().ConsultarPreparada(sql, p);
    if (linhas.empty()) throw std::runtime_error("Não existe Certificado informado para este CNPJ");
    const platform::db::Linha& linha = linhas.front();
    auto r = std::make_unique<TDadosCertificadoDfe>();
    // Registration stores the Base64 text as the request brought it; this is where it becomes
    // bytes.
    r->certificado = TSrvDfeBase64::Decode64(linha.Texto("DADOS_CERTIFICADO"));
    r->senha = DecifrarSegredo(linha.Texto("SENHA"));
    r->idCSC = linha.Texto("IDCSC");
    r->CSC = DecifrarSegredo(linha.Texto("CSC"));
    r->TipoCertificado = TipoCertificadoPorStr(linha.Texto("TIPO_CERTIFICADO"));
    return r;
}

bool TRepositorioCertificadosBD::ChecaSenhaCert(const std::string& cnpj_sh, const std::string& CNPJ,
                                                const std::string& Senha) {
    auto repo = abrirRepositorio(conexoes_);
    Parametros p;
    const std::string sql =
        "SELECT SENHA FROM CERTIFICADO WHERE " + condicaoEmitente(p, cnpj_sh, CNPJ);
    // Passwords are stored with a fresh nonce each: compare in the clear.
    for (const auto& l : repo->Conexao().Consultar(sql, p)) {
        const std::string guardada = DecifrarSegredo(l.Texto("SENHA"));
        // The sizes are compared first because CRYPTO_memcmp reads Senha.size() bytes from both
        // buffers. Its running time does not depend on where the first difference lies.
        if (guardada.size() == Senha.size() &&
            CRYPTO_memcmp(guardada.data(), Senha.data(), Senha.size()) == 0)
            return true;
    }
    return false;
}

}  // namespace service
