/*
 * Converts the service enumerations to the exact texts used outside the program, and turns such
 * texts back into values. Actions are driven by one table whose rows carry the word, the two XML
 * roots and the folder. Versions, emission types, statuses and fonts share small value-and-word
 * tables that serve both directions, while the remaining converters use a switch or direct
 * comparisons. The lookup helpers only report a miss; each public converter then decides whether
 * that means an exception, an empty text or a default value. The tables are constant, so the
 * conversions keep no state between calls, and only the display name of the running mode depends
 * on something outside its arguments.
 */
#include "service/core/enumeracoes.h"

#include <array>
#include <stdexcept>

#include "service/core/svc_dfe_util.h"
#include "service/text/texto_ascii.h"

namespace service {

namespace {

// One row per action that has any text form; nullptr where the converter raises.
struct TextosAcao {
    // Lookup key. textosDe returns the first row that matches, so a second row for the same action
    // would be ignored when writing.
    tAcao acao;
    const char* palavra;
    // Whether AcaoDocFiscalporStr accepts palavra as input. A row with true must have a word,
    // because the reader passes it to the comparison without a null test. "LISTA IMPRESSORAS" has
    // a word that can be written but is refused when read.
    bool aceitaLeitura;
    const char* raizRequisicao;
    const char* raizResposta;
    // Folder name for actions whose folder does not depend on the status. taEnvio keeps nullptr
    // here because AcaoDocFiscalparaDiretorio answers for it before reaching the table.
    const char* diretorio;
};

// The size must follow the number of rows. With too many rows the code does not compile; with too
// few, the spare rows are zero-filled and become entries for taDesconhecida with null texts, which
// still raise.
constexpr std::array<TextosAcao, 24> kAcoes{{
    {tAcao::taEnvio, "ENVIAR", true, "docautorizacao", "retornodocautorizacao", nullptr},
    {tAcao::taCancelamento, "CANCELAR", true, "doccancelamento", "retornodoccancelamento",
     "Cancelados"},
    {tAcao::taInutilizacao, "INUTILIZAR", true, "docinutilizacao", "retornodocinutilizacao",
     "Inutilizados"},
    {tAcao::taCartaCorrecao, "CARTA CORR", true, "doccartacorrecao", "retornodoccartacorrecao",
     "Corrigidos"},
    {tAcao::taConsulta, "CONSULTAR", true, "docconsulta", "retornodocconsulta", nullptr},
    {tAcao::taEncerramento, "ENCERRAR", true, "docencerramento", "retornodocencerramento",
     "Encerrados"},
    {tAcao::taConsultaNaoEncerradas, "CONSULTAR NÃO ENCERRADOS", true, "consultanaoencerrados",
     "retornoconsultanaoencerrados", "Cosulta Não Encerrado"},
    {tAcao::taEnvioCertificado, "ENVIAR CERTIFICADO", true, "dadoscertificado",
     "retornodadoscertificado", nullptr},
    {tAcao::taEnvioCSC, "ENVIAR CSC", true, "dadoscsc", "retornodadoscsc", nullptr},
    {tAcao::taConfigEmail, "CONFIG EMAIL", true, "configemail", "retornoconfigemail", nullptr},
    {tAcao::taImpressao, "IMPRIMIR", true, "docmpressao", "retornoimpressao", "Impressão"},
    {tAcao::taEnvioEmail, "ENVIAR EMAIL", true, "envioemail", "retornoenvioemail", "Envio Email"},
    {tAcao::taConsultaStatusAutorizador, "CONSULTAR SITUACAO SEFAZ", true, "situacaosefaz",
     "retornosituacaosefaz", "Consulta Situação Sefaz"},
    {tAcao::taListaImpressoras, "LISTA IMPRESSORAS", false, nullptr, "retornolistaimpressoras",
     nullptr},
    {tAcao::taSincronizaSefaz, "SINCRONIZA DOCUMENTO SEFAZ", true, nullptr, nullptr,
     "Consulta Documento Sefaz"},
    {tAcao::taSincronizaBase, nullptr, false, "sincronizabase", "sincronizabase", nullptr},
    {tAcao::taEnvioLogo, "ENVIAR LOGO", true, "enviologo", "retornoenviologo", nullptr},
    {tAcao::taConfigImpressao, "CONFIG IMPRESSAO", true, "configimpressao",
     "retornoconfigimpressao", nullptr},
    {tAcao::taRegistraTerminal, "REGISTRAR TERMINAL", true, "registraterminal",
     "retornoregistraterminal", nullptr},
    {tAcao::taConfiguraSAT, "CONFIGURAR SAT", true, "configurasat", "retornoconfigurasat", nullptr},
    {tAcao::taPing, "PING", true, "ping", "retornoping", nullptr},
    {tAcao::taServerEnviaClient, "ENVIAR CLIENT", true, "docenviaclient", nullptr, nullptr},
    {tAcao::taLogin, "LOGIN", true, "login", "retornologin", nullptr},
    {tAcao::taConsultaGtin, "CONSULTA GTIN", false, nullptr, "retornoconsultagtin", nullptr},
}};

// Linear search by action. The pointer refers to a row of the constant table, so it stays valid
// for the whole run; nullptr means the action has no row, as with taGeraZips.
const TextosAcao* textosDe(tAcao acao) {
    for (const auto& t : kAcoes)
        if (t.acao == acao) return &t;
    // Callers must test for this before reading a field, which is why they pass on nullptr
    // themselves when there is no row.
    return nullptr;
}

// Merges two kinds of absence into one error: an action without a row and a row without this
// particular text both arrive as nullptr.
std::string textoOuFalha(const char* texto, const char* mensagem) {
    // The test has to come first, since building a std::string from a null pointer is undefined
    // behaviour.
    if (!texto) throw std::runtime_error(mensagem);
    return texto;
}

// Shared by the word and both XML root converters. Reading an unknown word raises a different,
// upper-case text, so the two messages are not interchangeable.
constexpr const char* kAcaoDesconhecida = "Ação Desconhecida";

// One value and its word. Each table built from it fixes which values can be read and, where
// palavraDe is used, which can be written.
template <class E>
struct Palavra {
    E valor;
    const char* texto;
};

// Finds the value of `texto` in a word table, with or without case.
template <class E, std::size_t N>
const E* procurar(const std::array<Palavra<E>, N>& tabela, const std::string& texto,
                  bool ignorarCaixa) {
    // Returns a pointer instead of a value so that a miss differs from a match on an "unknown"
    // value: "DESCONHECIDO" is a real entry of kEmissoes and must not look like a failed search.
    for (const auto& p : tabela) {
        if (ignorarCaixa ? IguaisIgnorandoCaixa(texto, p.texto) : texto == p.texto) return &p.valor;
    }
    return nullptr;
}

// Reverse lookup. An empty result means the value is not in the table, which is unambiguous
// because no table holds an empty word. Callers treat it differently: versions and fonts pass it
// on, emission types replace it, statuses raise.
template <class E, std::size_t N>
std::string palavraDe(const std::array<Palavra<E>, N>& tabela, E valor) {
    for (const auto& p : tabela)
        if (p.valor == valor) return p.texto;
    return {};
}

using TD = TTipoDocumentoFiscal;
// Used for reading only; TipoDocFiscalparaString writes through its own switch. A new document
// type therefore has to be added in both places to work in both directions.
constexpr std::array<Palavra<TD>, 7> kTiposLidos{{{TD::tdfNfe, "NFE"},
                                                  {TD::tdfNfce, "NFCE"},
                                                  {TD::tdfSat, "SAT"},
                                                  {TD::tdfMfe, "MFE"},
                                                  {TD::tdfMDFe, "MDFE"},
                                                  {TD::tdfCTe, "CTE"},
                                                  {TD::tdfGeral, "GERAL"}}};

using TV = TVersaoDocumentoFiscal;
// Words are three digits with leading zeros and no dot, so "007" matches but "7" and "4.00" do
// not.
constexpr std::array<Palavra<TV>, 6> kVersoes{{{TV::tvd007, "007"},
                                               {TV::tvd008, "008"},
                                               {TV::tvd100, "100"},
                                               {TV::tvd300, "300"},
                                               {TV::tvd310, "310"},
                                               {TV::tvd400, "400"}}};

using TE = TTipoEmissao;
// Includes tteDesconhecido, so "DESCONHECIDO" is a valid input here and does not raise.
constexpr std::array<Palavra<TE>, 5> kEmissoes{{{TE::tteDesconhecido, "DESCONHECIDO"},
                                                {TE::tteNORMAL, "NORMAL"},
                                                {TE::tteOFFLINE, "OFFLINE"},
                                                {TE::tteSVCAN, "SVCAN"},
                                                {TE::tteSVCRS, "SVCRS"}}};

using TS = TSituacaoSefaz;
// Leaves out tssDesconhecido, whose text is empty, and tssConsultaNaoEncerrados, which has none.
// Both would give an empty result from palavraDe, so the writer separates them before searching.
constexpr std::array<Palavra<TS>, 10> kSituacoes{{{TS::tssAutorizado, "AUTORIZADO"},
                                                  {TS::tssAutorizadoOff, "AUTORIZADO-OFF"},
                                                  {TS::tssDenegadoEmit, "DENEGADOEMIT"},
                                                  {TS::tssDenegadoDest, "DENEGADODEST"},
                                                  {TS::tssInutilizado, "INUTILIZADO"},
                                                  {TS::tssCorrigido, "CORRIGIDO"},
                                                  {TS::tssCancelado, "CANCELADO"},
                                                  {TS::tssRejeitado, "REJEITADO"},
                                                  {TS::tssAtrasoProcessamento, "ATRASO-SEFAZ"},
                                                  {TS::tssEncerrado, "ENCERRADO"}}};

using TF = TTipoFonte;
constexpr std::array<Palavra<TF>, 3> kFontes{
    {{TF::tfPadrao, "PADRAO"}, {TF::tfNormal, "NORMAL"}, {TF::tfNegrito, "NEGRITO"}}};

}  // namespace

std::string AcaoDocFiscalparaString(tAcao acao) {
    const TextosAcao* t = textosDe(acao);
    return textoOuFalha(t ? t->palavra : nullptr, kAcaoDesconhecida);
}

// Rows not open to reading are skipped before the comparison, which also keeps the null word of
// taSincronizaBase away from it.
tAcao AcaoDocFiscalporStr(const std::string& texto) {
    for (const auto& t : kAcoes) {
        if (t.aceitaLeitura && IguaisIgnorandoCaixa(texto, t.palavra)) return t.acao;
    }
    throw std::runtime_error("AÇÃO DESCONHECIDA");
}

std::string AcaoDocFiscalparaTagXML(tAcao acao) {
    const TextosAcao* t = textosDe(acao);
    return textoOuFalha(t ? t->raizRequisicao : nullptr, kAcaoDesconhecida);
}

std::string AcaoDocFiscalparaTagXMLResposta(tAcao acao) {
    const TextosAcao* t = textosDe(acao);
    return textoOuFalha(t ? t->raizResposta : nullptr, kAcaoDesconhecida);
}

// Sending is the one action whose folder depends on the status; for the others situacao is
// ignored. With taCancelamento and tssRejeitado the result is still "Cancelados".
std::string AcaoDocFiscalparaDiretorio(tAcao acao, TSituacaoSefaz situacao) {
    // Must come before the table lookup: the taEnvio row has no folder, so falling through would
    // raise "DESCONHECIDA".
    if (acao == tAcao::taEnvio) {
        switch (situacao) {
            case TS::tssDesconhecido:
            case TS::tssAutorizado:
            // A cancelled document stays in the folder of the authorised ones, so its path does
            // not change when the status goes from tssAutorizado to tssCancelado.
            case TS::tssCancelado:
                return "Autorizados";
            case TS::tssAutorizadoOff:
                return "Autorizados-Offline";
            case TS::tssDenegadoEmit:
                return "Emitente-Denegado";
            case TS::tssDenegadoDest:
                return "Destinatario-Denegado";
            default:
                // Statuses such as tssRejeitado give an empty name and no exception, so a caller
                // must check for it before building a path.
                return {};
        }
    }
    const TextosAcao* t = textosDe(acao);
    return textoOuFalha(t ? t->diretorio : nullptr, "DESCONHECIDA");
}

// Not fully reversible: tdfDesconhecido is written as "GERAL" and reads back as tdfGeral, and
// "NFSE" reads back as tdfDesconhecido.
std::string TipoDocFiscalparaString(TTipoDocumentoFiscal tipo) {
    switch (tipo) {
        case TD::tdfDesconhecido:
        case TD::tdfGeral:
            return "GERAL";
        case TD::tdfNfe:
            return "NFE";
        case TD::tdfNfce:
            return "NFCE";
        case TD::tdfNfse:
            return "NFSE";
        case TD::tdfSat:
            return "SAT";
        case TD::tdfMfe:
            return "MFE";
        case TD::tdfMDFe:
            return "MDFE";
        case TD::tdfCTe:
            return "CTE";
    }
    return "GERAL";
}

TTipoDocumentoFiscal tipoDocFiscalPorStr(const std::string& texto) {
    const TD* v = procurar(kTiposLidos, texto, true);
    return v ? *v : TD::tdfDesconhecido;
}

std::string VersaoDocFiscalParaString(TVersaoDocumentoFiscal versao) {
    // tvdDesconhecido is not in the table and comes out empty, a text that VersaoDocFiscalPorStr
    // refuses.
    return palavraDe(kVersoes, versao);
}

TVersaoDocumentoFiscal VersaoDocFiscalPorStr(const std::string& texto) {
    // Case is irrelevant for these digit-only words, so the exact comparison is enough.
    if (const TV* v = procurar(kVersoes, texto, false)) return *v;
    throw std::runtime_error("Versão Do Documento Desconhecida");
}

std::string AmbienteparaString(TAmbiente ambiente) {
    switch (ambiente) {
        case TAmbiente::tamHomologacao:
            return "HOMOLOGACAO";
        case TAmbiente::tamProducao:
            return "PRODUCAO";
        case TAmbiente::tamDesconhecido:
            break;
    }
    return "DESCONHECIDO";
}

// The words carry no accents and accented letters are not folded, so "PRODUÇÃO" gives
// tamDesconhecido.
TAmbiente AmbientePorStr(const std::string& texto) {
    if (IguaisIgnorandoCaixa(texto, "HOMOLOGACAO")) return TAmbiente::tamHomologacao;
    if (IguaisIgnorandoCaixa(texto, "PRODUCAO")) return TAmbiente::tamProducao;
    return TAmbiente::tamDesconhecido;
}

std::string TipoEmissaoParaString(TTipoEmissao tipo) {
    std::string p = palavraDe(kEmissoes, tipo);
    // Covers values outside the table; tteDesconhecido itself already finds this word there.
    return p.empty() ? "DESCONHECIDO" : p;
}

TTipoEmissao TipoEmissaoporStr(const std::string& texto) {
    if (const TE* v = procurar(kEmissoes, texto, true)) return *v;
    throw std::runtime_error("Forma de Emissão Desconhecida");
}

dfe::TFdkTipoEmissao TipoEmissaoParaFormaFDK(TTipoEmissao tipo) {
    switch (tipo) {
        case TE::tteOFFLINE:
            return dfe::TFdkTipoEmissao::teOffLine;
        case TE::tteSVCAN:
            return dfe::TFdkTipoEmissao::teSVCAN;
        case TE::tteSVCRS:
            return dfe::TFdkTipoEmissao::teSVCRS;
        case TE::tteNORMAL:
        case TE::tteDesconhecido:
            break;
    }
    return dfe::TFdkTipoEmissao::teNormal;
}

dfe::TFdkTipoAmbiente AmbienteParaFDK(TAmbiente ambiente) {
    // Only an explicit tamProducao reaches production. Since AmbientePorStr turns unknown text
    // into tamDesconhecido, a mistyped environment ends up in the test one.
    return ambiente == TAmbiente::tamProducao ? dfe::TFdkTipoAmbiente::taProducao
                                              : dfe::TFdkTipoAmbiente::taHomologacao;
}

std::string SituacaoSefazParaString(TSituacaoSefaz situacao) {
    // Has to precede the search: an unknown status is a legitimate empty text, while an empty
    // search result below is an error.
    if (situacao == TS::tssDesconhecido) return {};
    std::string p = palavraDe(kSituacoes, situacao);
    if (p.empty()) throw std::runtime_error("Situação Inválida");
    return p;
}

TSituacaoSefaz SituacaoSefazPorStr(const std::string& texto) {
    // Mirrors the writer, so a status stored as empty text reads back as tssDesconhecido and does
    // not raise.
    if (texto.empty()) return TS::tssDesconhecido;
    if (const TS* v = procurar(kSituacoes, texto, false)) return *v;
    throw std::runtime_error("Situação Inválida");
}

std::string TipoCertificadoparaString(TTipoCertificado tipo) {
    return tipo == TTipoCertificado::tcA3 ? "A3" : "A1";
}

TTipoCertificado TipoCertificadoPorStr(const std::string& texto) {
    if (IguaisIgnorandoCaixa(texto, "A1")) return TTipoCertificado::tcA1;
    if (IguaisIgnorandoCaixa(texto, "A3")) return TTipoCertificado::tcA3;
    throw std::runtime_error("Tipo de Certificado Desconhecido");
}

TTipoConfigCertificado TipoConfigCertificadoPorStr(const std::string& texto) {
    if (IguaisIgnorandoCaixa(texto, "PADRAO")) return TTipoConfigCertificado::tccPadrao;
    if (IguaisIgnorandoCaixa(texto, "EXTERNA")) return TTipoConfigCertificado::tccExterna;
    throw std::runtime_error("Tipo de Config de Certificado Desconhecido");
}

// Exact comparison with no unit or blanks: "58" is accepted, "58mm" is not. Empty text selects the
// default size.
TTamanhoImpressao TamanhoImpressaoporStr(const std::string& texto) {
    if (texto.empty()) return TTamanhoImpressao::tiPadrao;
    if (texto == "58") return TTamanhoImpressao::ti58mm;
    if (texto == "80") return TTamanhoImpressao::ti80mm;
    throw std::runtime_error("Tamanho de Impressão Desconhecida");
}

std::string TipoArquivoparaString(TTipoArquivo tipo) {
    switch (tipo) {
        case TTipoArquivo::taXML:
            return "xml";
        case TTipoArquivo::taPDF:
            return "pdf";
        case TTipoArquivo::taDesconhecido:
            break;
    }
    return {};
}

std::string TipoImpressaoParaString(dfe::TFdkTipoImpressao tipo) {
    // Adds the ordinal to the character '0', so ordinal 3 becomes "3". One digit is enough only
    // while ordinals stay within 0 to 9.
    return std::string(1, static_cast<char>('0' + static_cast<int>(tipo)));
}

dfe::TFdkTipoImpressao TipoImpressaoPorStr(const std::string& texto) {
    // The length test rejects "" and "01"; the range test then keeps the cast within ordinals 0 to
    // 5. For "4", '4' - '0' gives 4. A new print type needs the upper bound raised here.
    if (texto.size() == 1 && texto[0] >= '0' && texto[0] <= '5')
        return static_cast<dfe::TFdkTipoImpressao>(texto[0] - '0');
    throw std::runtime_error("Forma de Impressão Desconhecida");
}

std::string TipoFonteImpressaoParaString(TTipoFonte tipo) {
    return palavraDe(kFontes, tipo);
}

TTipoFonte TipoFonteImpressaoPorStr(const std::string& texto) {
    // A miss falls back to the default font, so an unknown word cannot be told apart from
    // "PADRAO".
    const TF* v = procurar(kFontes, texto, true);
    return v ? *v : TF::tfPadrao;
}

std::string TipoTovrinParaString(TTipoTovrin tipo) {
    switch (tipo) {
        case TTipoTovrin::ttvClientStaging:
            return "CLIENT_STAGING";
        case TTipoTovrin::ttvClientProducao:
            return "CLIENT_PRODUCAO";
        case TTipoTovrin::ttvOffline:
            return "OFFLINE";
        case TTipoTovrin::ttvServer:
            return "SERVER";
        case TTipoTovrin::ttvServerTestes:
            return "SERVER_TESTES";
        case TTipoTovrin::ttvDesconhecido:
            break;
    }
    throw std::runtime_error("Tipo não conhecido");
}

// Compares with the names the writer produces, so each spelling lives in one place. A new mode
// must be added to this list as well as to that switch.
TTipoTovrin StringParaTipoTovrin(const std::string& texto) {
    // ttvDesconhecido is left out because TipoTovrinParaString raises for it, which would break
    // the search for any unmatched text.
    for (auto tipo :
         {TTipoTovrin::ttvClientStaging, TTipoTovrin::ttvClientProducao, TTipoTovrin::ttvOffline,
          TTipoTovrin::ttvServer, TTipoTovrin::ttvServerTestes}) {
        if (IguaisIgnorandoCaixa(texto, TipoTovrinParaString(tipo))) return tipo;
    }
    return TTipoTovrin::ttvDesconhecido;
}

// These names are for display and do not read back: ttvOffline shows "LOCAL", which
// StringParaTipoTovrin does not recognise.
std::string DescricaoTipoTovrin() {
    switch (getTipoTovrin()) {
        case TTipoTovrin::ttvClientStaging:
            return "CLIENT HOMOLOGAÇÃO";
        case TTipoTovrin::ttvClientProducao:
            return "CLIENT PRODUÇÃO";
        case TTipoTovrin::ttvOffline:
            return "LOCAL";
        case TTipoTovrin::ttvServer:
            return "PRODUÇÃO";
        case TTipoTovrin::ttvServerTestes:
            return "HOMOLOGAÇÃO";
        default:
            return "DESCONHECIDO";
    }
}

}  // namespace service
