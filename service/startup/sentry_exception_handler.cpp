// Posts exceptions to a Sentry project and hooks into std::terminate so that an uncaught one is
// reported before the process dies. The constructor splits the DSN into its parts, EnderecoStore
// builds the address from them, and WriteException sends the body made by CorpoRelatorio. A DSN
// that is empty or does not parse leaves the parts empty, which turns reporting off without an
// error. The width macro must come before pcre2.h, which uses it to select the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "service/startup/sentry_exception_handler.h"

#include <cxxabi.h>
#include <pcre2.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <typeinfo>

#include "platform/http/cliente.h"
#include "platform/util/ambiente.h"

namespace service {

namespace {

std::string maiusculas(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Not owned: whoever installs a handler must clear it before destroying it. It is atomic because
// terminate can run on any thread.
std::atomic<TSentryExceptionHandler*> tratadorInstalado{nullptr};
std::terminate_handler terminateAnterior = nullptr;

// Rethrows the current exception to get at its type. Only those derived from std::exception are
// reported; afterwards the previous handler runs, with abort() in case there is none.
[[noreturn]] void aoTerminar() {
    if (auto* h = tratadorInstalado.load()) {
        if (auto ep = std::current_exception()) {
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                h->OnException(e);
            } catch (...) {
            }
        }
    }
    if (terminateAnterior) terminateAnterior();
    std::abort();
}

}  // namespace

TSentryExceptionHandler::TSentryExceptionHandler(const std::string& ADSN) {
    static const char* const padrao = R"((.*):\/\/(.*)@(.*)\/(.*))";
    int erro = 0;
    PCRE2_SIZE posErro = 0;
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> re(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(padrao), PCRE2_ZERO_TERMINATED, 0, &erro,
                      &posErro, nullptr),
        pcre2_code_free);
    if (!re) return;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
        pcre2_match_data_create_from_pattern(re.get(), nullptr), pcre2_match_data_free);
    if (!md) return;
    int rc = pcre2_match(re.get(), reinterpret_cast<PCRE2_SPTR>(ADSN.data()), ADSN.size(), 0, 0,
                         md.get(), nullptr);
    // A full match returns 5, the whole text plus four groups; with less, the fields stay empty.
    if (rc < 5) return;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    // Group i starts at offset ov[2i] and ends before ov[2i + 1].
    auto grupo = [&](int i) { return ADSN.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]); };
    protocolo_ = grupo(1);
    chavePublica_ = grupo(2);
    host_ = grupo(3);
    projeto_ = grupo(4);
}

std::string TSentryExceptionHandler::EnderecoStore() const {
    // Anything but HTTPS gives an empty address, which WriteException takes as a sign to send
    // nothing.
    if (maiusculas(protocolo_) != "HTTPS") return "";
    return protocolo_ + "://" + host_ + "/api/" + projeto_ + "/store/?sentry_key=" + chavePublica_ +
           "&sentry_version=7";
}

std::string TSentryExceptionHandler::CorpoRelatorio(const std::string& tipo,
                                                    const std::string& mensagem) {
    // Yields {"exception":{"values":[{"type":...,"value":...}]}}; the explicit array() keeps the
    // single entry inside a list.
    nlohmann::ordered_json valor = {{"type", tipo}, {"value", mensagem}};
    nlohmann::ordered_json corpo = {
        {"exception", {{"values", nlohmann::ordered_json::array({valor})}}}};
    // Messages may carry bytes that are not UTF-8 (authority texts, file names).
    return corpo.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void TSentryExceptionHandler::WriteException(const std::exception& AE) {
    try {
        const std::string endereco = EnderecoStore();
        if (endereco.empty()) return;
        platform::http::Requisicao req;
        req.metodo = "POST";
        req.url = endereco;
        req.somenteHttps = true;
        req.corpo = CorpoRelatorio(NomeClasseExcecao(AE), AE.what());
        req.cabecalhos = {{"Content-Type", "application/json"}};
        // The time limits bound how long a failing process can be held up by its report.
        req.tempoConexao = tempoConexao;
        req.tempoTotal = tempoTotal;
        req.arquivoCA = arquivoCA;
        platform::http::Executar(req);  // the answer is not looked at
    } catch (...) {
        // A report that cannot be posted is dropped: the caller goes on with its own handling.
    }
}

std::string NomeClasseExcecao(const std::exception& e) {
    // std::exception is polymorphic, so typeid gives the class that was thrown and not the base.
    const char* bruto = typeid(e).name();
    int status = 0;
    // The demangled name is allocated with malloc, hence std::free. If demangling fails, the raw
    // name is used.
    std::unique_ptr<char, decltype(&std::free)> nome(
        abi::__cxa_demangle(bruto, nullptr, nullptr, &status), std::free);
    std::string completo = status == 0 && nome ? nome.get() : bruto;
    // The last "::" outside template arguments starts the class's own name.
    size_t inicio = 0;
    int profundidade = 0;
    // "std::runtime_error" gives "runtime_error", and "a::B<c::D>" gives "B<c::D>" because the
    // "::" inside the brackets is at depth 1.
    for (size_t i = 0; i + 1 < completo.size(); ++i) {
        char c = completo[i];
        if (c == '<') ++profundidade;
        if (c == '>') --profundidade;
        if (profundidade == 0 && c == ':' && completo[i + 1] == ':') inicio = i + 2;
    }
    return completo.substr(inicio);
}

// Other modes get an empty address, so nothing is reported for them.
std::string EnderecoSentryModo(TTipoTovrin modo) {
    if (modo == TTipoTovrin::ttvServer) return platform::ValorAmbiente("TOVRIN_SENTRY_DSN_SERVER");
    if (modo == TTipoTovrin::ttvServerTestes)
        return platform::ValorAmbiente("TOVRIN_SENTRY_DSN_SERVER_TESTES");
    return "";
}

void InstalarTratadorExcecoes(TSentryExceptionHandler* handler) {
    tratadorInstalado.store(handler);
    if (handler) {
        std::terminate_handler atual = std::get_terminate();
        // Installing twice must not save aoTerminar as its own predecessor, or it would call
        // itself without end.
        if (atual != aoTerminar) terminateAnterior = atual;
        std::set_terminate(aoTerminar);
    } else if (std::get_terminate() == aoTerminar) {
        std::set_terminate(terminateAnterior);
    }
}

}  // namespace service
