// Reads of DOCUMENTO that no route, loop or window reaches: rows as JSON, the
// authorised totals per month, and the rows of a client-side cache.
#include <stdexcept>

#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/text/texto_ascii.h"

namespace service {

using platform::db::Linha;
using platform::db::Parametros;

namespace {

// Writes an array of objects with the columns in the order of the query. Values go through
// ComoTexto and are then quoted, so numbers come out as JSON strings: one row with ID_DOCUMENTO 1
// gives [{"ID_DOCUMENTO":"1"}]. No rows give "[]", so a caller tells an empty result from an error
// by the text alone.
std::string Json(const std::vector<Linha>& linhas) {
    std::string r = "[";
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const Linha& l = linhas[i];
        r += i ? ",{" : "{";
        for (std::size_t c = 0; c < l.Colunas(); ++c) {
            if (c) r += ',';
            r += TextoJSON(l.NomeColuna(c)) + ":" + TextoJSON(l.Valor(c).ComoTexto());
        }
        r += '}';
    }
    return r + "]";
}

// One statement that only reads: a SELECT, or a WITH ending in one.
bool SomenteConsulta(const std::string& sql) {
    std::string t = Aparar(sql);
    // One closing semicolon is tolerated and dropped. A semicolon still present after that counts
    // as a statement separator and refuses the text, even when it stands inside a quoted literal.
    if (!t.empty() && t.back() == ';') t = Aparar(t.substr(0, t.size() - 1));
    if (t.find(';') != std::string::npos) return false;
    // Seven characters are enough: the longer keyword has six, and the seventh is the one that
    // must end the word. substr simply returns less for a shorter text.
    const std::string m = MaiusculasAscii(t.substr(0, 7));
    // The keyword must be followed by a blank or by the end of the text. "SELECT ID" passes
    // because trimming its seventh character leaves nothing; "SELECTX" fails because the X
    // survives the trim.
    const auto palavra = [&](const char* p, std::size_t n) {
        return m.compare(0, n, p) == 0 && (m.size() == n || Aparar(m.substr(n, 1)).empty());
    };
    return palavra("SELECT", 6) || palavra("WITH", 4);
}

// Columns are looked up by name, so the row must carry the whole set named here; both cache
// queries therefore select full rows.
TDadosBD DadosDe(const Linha& l) {
    TDadosBD d;
    // A NULL number is stored as 0, so the caller can't tell the two apart in these fields.
    const auto inteiro = [&](const char* c) {
        return l.Nulo(c) ? 0 : static_cast<int>(l.Inteiro(c));
    };
    d.ID_DOCUMENTO = inteiro("ID_DOCUMENTO");
    // Pairs a text member with its column, so a new text field takes one more entry here. Numbers
    // and dates need their own conversions and are set after the loop.
    for (auto [campo, coluna] :
         std::initializer_list<std::pair<std::string TDadosBD::*, const char*>>{
             {&TDadosBD::ID_DOC_CLIENTE, "ID_DOC_CLIENTE"},
             {&TDadosBD::ACAO, "ACAO"},
             {&TDadosBD::STATUS_PROCESSAMENTO, "STATUS_PROCESSAMENTO"},
             {&TDadosBD::TIPO_DOCUMENTO, "TIPO_DOCUMENTO"},
             {&TDadosBD::TIPO_EMISSAO, "TIPO_EMISSAO"},
             {&TDadosBD::AMBIENTE, "AMBIENTE"},
             {&TDadosBD::VERSAO_DOCUMENTO, "VERSAO_DOCUMENTO"},
             {&TDadosBD::AUTORIZADOR, "AUTORIZADOR"},
             {&TDadosBD::DADOS_DOCUMENTO, "DADOS_DOCUMENTO"},
             {&TDadosBD::CNPJ_EMITENTE, "CNPJ_EMITENTE"},
             {&TDadosBD::RETORNO_PROCESSAMENTO, "RETORNO_PROCESSAMENTO"},
             {&TDadosBD::PROTOCOLO, "PROTOCOLO"},
             {&TDadosBD::STATUS_SEFAZ, "STATUS_SEFAZ"},
             {&TDadosBD::CHAVE_ACESSO, "CHAVE_ACESSO"},
             {&TDadosBD::IMPRESSORA, "IMPRESSORA"},
             {&TDadosBD::EMAIL_DESTINATARIOS, "EMAIL_DESTINATARIOS"},
             {&TDadosBD::XML_ORIGINAL, "XML_ORIGINAL"},
             {&TDadosBD::CNPJ_SH, "CNPJ_SH"},
             {&TDadosBD::HASH, "HASH"}})
        d.*campo = l.Texto(coluna);
    d.DATA_INCLUSAO = l.DataHora("DATA_INCLUSAO");
    d.DATA_INI_PROCESSAMENTO = l.DataHora("DATA_INI_PROCESSAMENTO");
    d.DATA_FIM_PROCESSAMENTO = l.DataHora("DATA_FIM_PROCESSAMENTO");
    d.VALOR_TROCO = l.Decimal("VALOR_TROCO");
    d.ID_SERVER = inteiro("ID_SERVER");
    d.SESSAO_SAT = inteiro("SESSAO_SAT");
    return d;
}

}  // namespace

// The base versions throw logic_error instead of returning an empty text, which a caller could
// take for a query without rows.
std::string TRepositorioDocsFiscais::getSQLWEB(const std::string&) {
    throw std::logic_error("getSQLWEB não disponível neste repositório");
}
std::string TRepositorioDocsFiscais::getDados_Doc(const std::string&, int) {
    throw std::logic_error("getDados_Doc não disponível neste repositório");
}
// The database repository still ends up here when this is called through a reference to the base.
bool TRepositorioDocsFiscais::VerificaIDClienteDisponivel(const TDocumentoFiscalXML&) {
    throw std::logic_error("VerificaIDClienteDisponivel não tem comportamento definido");
}

// The text is checked before a connection is used, so a refused statement has no effect on the
// database. No parameters are bound: values have to be part of the text already.
std::string TRepositorioDocsFiscaisBD::getSQLWEB(const std::string& SQL) {
    if (!SomenteConsulta(SQL))
        throw std::invalid_argument("getSQLWEB aceita somente uma consulta (SELECT)");
    return Json(rodaQueryComHistorico(SQL, {}));
}

// The inner query yields emitter, year, month and value for one document per row, and the outer
// one groups them. Values 100.00 and 50.50 of one emitter in the same month give TOTAL 150.5, QTDE
// 2 and MEDIA 75.25.
std::string TRepositorioDocsFiscaisBD::AuditaBase() {
    // vNF is cut out of the request text (the first one it holds).
    static const std::string kValor =
        "CAST(CAST(SUBSTRING(DADOS_DOCUMENTO FROM POSITION('<vNF>' IN DADOS_DOCUMENTO) + 5 FOR "
        "POSITION('</vNF>' IN DADOS_DOCUMENTO) - POSITION('<vNF>' IN DADOS_DOCUMENTO) - 5) AS "
        "VARCHAR(30)) AS NUMERIC(18,2))";
    // The value starts 5 characters after the tag, the length of '<vNF>'. With the tags at
    // positions 10 and 21 it starts at 15 and is 21 - 10 - 5 = 6 long, as in 100.00. The two
    // POSITION conditions keep out texts without the pair, where the length would be 0 - 0 - 5 =
    // -5.
    return getSQLWEB(
        "SELECT CNPJ_EMITENTE, ANO, MES, SUM(VNF) AS TOTAL, COUNT(*) AS QTDE, "
        "CAST(AVG(VNF) AS NUMERIC(18,2)) AS MEDIA FROM (SELECT CNPJ_EMITENTE, "
        "EXTRACT(YEAR FROM DATA_INCLUSAO) AS ANO, EXTRACT(MONTH FROM DATA_INCLUSAO) AS MES, " +
        kValor +
        " AS VNF FROM DOCUMENTO WHERE STATUS_SEFAZ = 'AUTORIZADO' AND "
        "POSITION('<vNF>' IN DADOS_DOCUMENTO) > 0 AND "
        "POSITION('</vNF>' IN DADOS_DOCUMENTO) > POSITION('<vNF>' IN DADOS_DOCUMENTO)) "
        "GROUP BY CNPJ_EMITENTE, ANO, MES ORDER BY CNPJ_EMITENTE, ANO, MES");
}

std::string TRepositorioDocsFiscaisBD::getDados_Doc(const std::string& CNPJ_SH, int ID_Documento) {
    std::string sql =
        "SELECT DADOS_DOCUMENTO, RETORNO_PROCESSAMENTO FROM DOCUMENTO WHERE ID_DOCUMENTO = :ID";
    Parametros p;
    p.Inteiro("ID", ID_Documento);
    // An empty CNPJ_SH reads the document whoever owns it. Otherwise the condition and its
    // parameter are added together, and a row of another CNPJ_SH gives "[]", the same answer as an
    // unknown id.
    if (!CNPJ_SH.empty()) {
        sql += " AND CNPJ_SH = :SH";
        p.Texto("SH", CNPJ_SH);
    }
    return Json(Conexao().Consultar(sql, p));
}

std::vector<TDadosBD> TRepositorioDocsFiscaisBD::getRegistrosCache(int ID) {
    std::vector<Linha> linhas;
    // Zero asks for the newest rows; another number asks for that row alone, even if a newer one
    // has replaced it, and gives an empty vector when there is none.
    if (ID != 0) {
        Parametros p;
        p.Inteiro("ID", ID);
        linhas = Conexao().Consultar("SELECT * FROM DOCUMENTO WHERE ID_DOCUMENTO = :ID", p);
    } else {
        // Keeps the highest ID_DOCUMENTO among rows sharing client id, emitter and CNPJ_SH, then
        // takes the first kTamanhoCache from the newest down. IS NOT DISTINCT FROM treats two
        // NULLs as equal; with "=" a row holding a NULL key would match no group, not even its
        // own, and vanish from the cache.
        linhas = Conexao().Consultar(
            "SELECT FIRST " + std::to_string(kTamanhoCache) +
            " D.* FROM DOCUMENTO D WHERE D.ID_DOCUMENTO = (SELECT MAX(X.ID_DOCUMENTO) FROM "
            "DOCUMENTO X WHERE X.ID_DOC_CLIENTE IS NOT DISTINCT FROM D.ID_DOC_CLIENTE AND "
            "X.CNPJ_EMITENTE IS NOT DISTINCT FROM D.CNPJ_EMITENTE AND "
            "X.CNPJ_SH IS NOT DISTINCT FROM D.CNPJ_SH) ORDER BY D.ID_DOCUMENTO DESC");
    }
    std::vector<TDadosBD> r;
    for (const Linha& l : linhas) r.push_back(DadosDe(l));
    return r;
}

}  // namespace service
