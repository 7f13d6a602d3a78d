/*
 * Two in-memory tables and one stored record hold what the service knows of its terminals. A login
 * creates or refreshes a connection row, which is later read by terminal id or by emitter and
 * dropped with its socket handle. Requests take a separate path: they are queued with status "A",
 * marked "F" when the answer is stored, and removed by the read that collects that answer. The
 * connection table, the queue and the logged-in terminal each have their own lock, and no function
 * here holds two of them at once.
 */
#include "service/core/lista_terminais.h"

#include <algorithm>
#include <mutex>

#include "platform/util/formatos.h"
#include "service/core/modelos_sat.h"
#include "service/core/svc_dfe_util.h"

namespace service {

namespace {

// Joins the names with line breaks so that the list fits the row's single text field;
// listaImpressoras splits it again. For example, EPSON and TOVRIN become one text of two lines.
std::string textoImpressoras(const std::vector<std::string>& impressoras) {
    std::string texto;
    for (const auto& nome : impressoras) {
        if (!texto.empty()) texto += '\n';
        texto += nome;
    }
    return texto;
}

// Splits on line breaks. Empty text gives an empty list, a blank line in the middle gives an empty
// name, and a final line break adds nothing, because the loop ends once inicio reaches the size.
std::vector<std::string> listaImpressoras(const std::string& texto) {
    std::vector<std::string> nomes;
    std::size_t inicio = 0;
    while (inicio < texto.size()) {
        std::size_t fim = texto.find('\n', inicio);
        // The last name has no line break after it, so it runs to the end of the text; inicio then
        // becomes size + 1 and ends the loop.
        if (fim == std::string::npos) fim = texto.size();
        std::string nome = texto.substr(inicio, fim - inicio);
        // Text with CR LF line ends would otherwise leave a carriage return at the end of each
        // name.
        if (!nome.empty() && nome.back() == '\r') nome.pop_back();
        nomes.push_back(std::move(nome));
        inicio = fim + 1;
    }
    return nomes;
}

// Only these three SAT fields are kept in a row; the rest of dados.SAT stays as the caller had it.
void copiarSat(const SockConexao& linha, TDadosTerminal& dados) {
    dados.SAT.Identificador = ModeloSatporIdentificador(linha.modelo_sat);
    dados.SAT.Cod_AtivacaoSat = linha.cod_ativacao_sat;
    dados.SAT.AssinaturaSat = linha.assinatura_sat;
}

std::mutex csTerminalLogado;
// Holds default values until the first DefinirTerminalLogado; both accessors take
// csTerminalLogado.
TDadosTerminal vTerminalLogado;

}  // namespace

// Takes no lock itself, since its callers here already hold csListaSock. The pointer leads into
// the table, so adding or erasing rows may invalidate it.
SockConexao* LocalizaConexaoTerminal(const std::string& id_terminal) {
    auto& tabela = dmGerenciaFilas().cdsSockConexoes;
    auto it = std::find_if(tabela.begin(), tabela.end(),
                           [&](const SockConexao& c) { return c.id_terminal == id_terminal; });
    return it == tabela.end() ? nullptr : &*it;
}

void AdicionaTerminalListaConexao(const TDadosTerminal& dados) {
    std::lock_guard lk(csListaSock);
    // Search and append share one lock, so two simultaneous logins of the same id cannot both add
    // a row.
    SockConexao* linha = LocalizaConexaoTerminal(dados.id_terminal);
    if (!linha) {
        auto& tabela = dmGerenciaFilas().cdsSockConexoes;
        tabela.emplace_back();
        linha = &tabela.back();
        linha->id_terminal = dados.id_terminal;
    }
    linha->cnpj_emitente = dados.cnpj;
    linha->handle = dados.handle;
    linha->nome_pc = dados.Nome_terminal;
    linha->ip_terminal = dados.ip_terminal;
    // The model is stored as its number: tmsElginSmart becomes "8" and then 8. The inactive models
    // become 0, so they read back as tmsDesconhecido.
    linha->modelo_sat = platform::StrToIntDef(ModeloSatParaString(dados.SAT.Identificador), 0);
    linha->cod_ativacao_sat = dados.SAT.Cod_AtivacaoSat;
    linha->assinatura_sat = dados.SAT.AssinaturaSat;
    // An absent list keeps the stored printers, while a list that is present but empty clears
    // them.
    if (dados.Impressoras) linha->impressoras = textoImpressoras(*dados.Impressoras);
    linha->registrado = true;
    linha->versao_client = dados.versao_client;
}

TListaDadosTerminal RetornaListaConexaoSock(const std::string& cnpj) {
    std::lock_guard lk(csListaSock);
    TListaDadosTerminal lista;
    for (const auto& linha : dmGerenciaFilas().cdsSockConexoes) {
        // The match is on the exact text, so a CNPJ written with punctuation does not match one
        // stored as bare digits.
        if (linha.cnpj_emitente != cnpj) continue;
        TDadosTerminal t;
        t.id_terminal = linha.id_terminal;
        t.cnpj = linha.cnpj_emitente;
        copiarSat(linha, t);
        t.ip_terminal = linha.ip_terminal;
        t.Nome_terminal = linha.nome_pc;
        // The list is set even when the row has no printers, so callers get an empty list here and
        // not an absent one.
        t.Impressoras = listaImpressoras(linha.impressoras);
        t.versao_client = linha.versao_client;
        lista.push_back(std::move(t));
    }
    return lista;
}

void RetornaDadosTerminalLogado(const std::string& id_terminal, TDadosTerminal& dados) {
    // The reset comes before the search, so an unknown terminal leaves id "0" and not the data of
    // an earlier call. SAT, printers and REQ are not reset.
    dados.handle = 0;
    dados.id_terminal = "0";
    dados.cnpj.clear();
    dados.ip_terminal.clear();
    dados.Nome_terminal.clear();
    std::lock_guard lk(csListaSock);
    const SockConexao* linha = LocalizaConexaoTerminal(id_terminal);
    if (!linha) return;
    dados.handle = linha->handle;
    dados.id_terminal = linha->id_terminal;
    dados.cnpj = linha->cnpj_emitente;
    dados.ip_terminal = linha->ip_terminal;
    dados.Nome_terminal = linha->nome_pc;
    copiarSat(*linha, dados);
    dados.REQ.resposta = linha->mensagem_retorno;
    // With no stored printers, the list already in dados is kept.
    if (!linha->impressoras.empty()) dados.Impressoras = listaImpressoras(linha->impressoras);
}

void RemoveHandleConexao(long long handle) {
    std::lock_guard lk(csListaSock);
    auto& tabela = dmGerenciaFilas().cdsSockConexoes;
    // Several terminals may share one handle, so the whole table is scanned.
    std::erase_if(tabela, [&](const SockConexao& c) { return c.handle == handle; });
}

int AdicionaRequisicaoTerminalFila(const TDocumentoFiscalXML& docFiscal) {
    std::lock_guard lk(csListaReqTerminal);
    auto& dm = dmGerenciaFilas();
    FilaProcessoSock linha;
    // The id is taken under the queue lock, so two threads cannot receive the same one.
    linha.id = dm.proximoIdFilaSock++;
    linha.handle = docFiscal.vDadosTerminal.handle;
    linha.cnpj_emitente = docFiscal.cnpj;
    linha.id_terminal = docFiscal.vDadosTerminal.id_terminal;
    linha.requisicao = docFiscal.vDadosTerminal.REQ.requisicao;
    linha.status = "A";
    dm.cdsFilaProcessosSock.push_back(std::move(linha));
    // The id is read from the stored entry because linha has been moved from; the lock is still
    // held, so back() is that entry.
    return static_cast<int>(dm.cdsFilaProcessosSock.back().id);
}

void RegistraProcessamentoTerminalFila(int id, const std::string& resposta) {
    std::lock_guard lk(csListaReqTerminal);
    for (auto& linha : dmGerenciaFilas().cdsFilaProcessosSock) {
        if (linha.id != id) continue;
        linha.status = "F";
        linha.resposta = resposta;
        return;
    }
}

std::unique_ptr<TDocumentoFiscalXML> BuscaRequisicaoTerminalFila(int id) {
    // The result is never null: an unknown id returns this fresh record, whose empty status tells
    // it apart from a queued request.
    auto doc = std::make_unique<TDocumentoFiscalXML>();
    std::lock_guard lk(csListaReqTerminal);
    auto& fila = dmGerenciaFilas().cdsFilaProcessosSock;
    auto it = std::find_if(fila.begin(), fila.end(),
                           [&](const FilaProcessoSock& l) { return l.id == id; });
    if (it == fila.end()) return doc;
    doc->cnpj = it->cnpj_emitente;
    doc->vDadosTerminal.id_terminal = it->id_terminal;
    doc->vDadosTerminal.handle = it->handle;
    doc->vDadosTerminal.REQ.statusProcessamento = it->status;
    doc->vDadosTerminal.REQ.id_requisicao = static_cast<int>(it->id);
    doc->vDadosTerminal.REQ.requisicao = it->requisicao;
    doc->vDadosTerminal.REQ.resposta = it->resposta;
    // Its answer has been handed over: nothing will read the entry again.
    if (it->status == "F") fila.erase(it);
    return doc;
}

void RemoveRequisicaoTerminalFila(int id) {
    std::lock_guard lk(csListaReqTerminal);
    // An answer that arrives after this finds no entry, and RegistraProcessamentoTerminalFila
    // drops it.
    std::erase_if(dmGerenciaFilas().cdsFilaProcessosSock,
                  [&](const FilaProcessoSock& l) { return l.id == id; });
}

TDadosTerminal TerminalLogado() {
    std::lock_guard lk(csTerminalLogado);
    // The copy is made before the lock is released, so the caller never sees a half-written
    // record.
    return vTerminalLogado;
}

void DefinirTerminalLogado(const TDadosTerminal& dados) {
    std::lock_guard lk(csTerminalLogado);
    vTerminalLogado = dados;
}

}  // namespace service
