/*
 * Binds the exports of a SAT library and turns each command into one call on the device.
 * TFdkSATClass opens the library and finds symbols, and its commands all throw as not implemented;
 * TFdkSATDinamico_stdcall overrides them with real calls. LoadDLLFunctions must fill fPontos
 * before a command can run, and UnLoadDLLFunctions empties it again. Each command reads its
 * activation code where it needs one, then SAT_CHAMAR passes a lambda to DispositivoSAT::Chamar
 * and returns the library's reply as text.
 */
#include "sat/device/sat_class.h"

#include <filesystem>
#include <functional>

#include "sat/device/sat_erro.h"

namespace sat {

namespace {

constexpr const char* kForum = "https://forum.tovrin.com.br";

std::string ErroFuncao(const std::string& funcao, const std::string& biblioteca) {
    return "Erro ao carregar a função: " + funcao + " na Biblioteca: " + biblioteca;
}

// Each value indexes both kExportacoesSAT and fPontos, so the order here must match the order of
// the export names; a value moved on one side alone would call the wrong function. The macros
// below also build these names from the method names.
enum Exp : std::size_t {
    eAssociarAssinatura,
    eAtivarSAT,
    eAtualizarSoftwareSAT,
    eBloquearSAT,
    eCancelarUltimaVenda,
    eComunicarCertificadoICPBRASIL,
    eConfigurarInterfaceDeRede,
    eConsultarNumeroSessao,
    eConsultarSAT,
    eConsultarStatusOperacional,
    eDesbloquearSAT,
    eEnviarDadosVenda,
    eExtrairLogs,
    eTesteFimAFim,
    eTrocarCodigoDeAtivacao,
    eConsultarUltimaSessaoFiscal
};

// A reply buffer belongs to the library: copied here, never freed.
std::string Copia(const char* r) {
    // A null reply becomes an empty text.
    return r ? std::string(r) : std::string();
}

}  // namespace

TFdkSATClass::TFdkSATClass(DonoSAT* AOwner) : fpOwner(AOwner) {
    // The owner is required because every command later asks it for the time limit.
    if (!AOwner) throw EFdkSATErro("Essa Classe deve ser instanciada por TFdkSAT");
}

TFdkSATClass::~TFdkSATClass() {
    fpBiblioteca.reset();
}

void TFdkSATClass::LoadDLLFunctions() {
    ErroAbstract("LoadDLLFunctions");
}

void TFdkSATClass::UnLoadDLLFunctions() {
    // Drops only this object's share. A call still inside the library holds another one in its
    // lambda, so the library is closed when that call ends.
    fpBiblioteca.reset();
}

void TFdkSATClass::ErroAbstract(const std::string& NomeProcedure) const {
    // Always throws, which is why the methods made by SAT_ABSTRATO need no return value.
    throw EFdkSATErro(
        "Procedure: " + NomeProcedure + " \r\n não implementada para o SAT: " + GetModeloStr() +
        "\r\n\r\nAjude no desenvolvimento do FdkSAT. \r\nAcesse nosso Forum em: " + kForum);
}

// Finds one export and stores it in FuncPtr. The first search opens the library and later ones
// reuse it while the path stays the same. A pointer already filled is kept, so a changed path
// takes effect for it only after UnLoadDLLFunctions has cleared it.
void TFdkSATClass::FunctionDetectLibSAT(const std::string& FuncName, void*& FuncPtr) {
    if (FuncPtr) return;
    const std::string nome = GetNomeDLL();
    // An empty name would make dlopen hand back the program itself, and a
    // bare or relative one would go through the library search: only a full
    // path is ever opened.
    if (nome.empty()) throw EFdkSATErro(ErroFuncao(FuncName, nome));
    std::error_code ec;
    if (nome.front() != '/' || !std::filesystem::is_regular_file(nome, ec))
        throw EFdkSATErro("Arquivo não encontrado: " + nome);
    if (!fpBiblioteca || fpBiblioteca->Caminho() != nome) {
        try {
            fpBiblioteca = std::make_shared<BibliotecaSAT>(nome);
        } catch (const EFdkSATErro&) {
            FuncPtr = nullptr;
            // The loader's own text is replaced by a message that names the function and the
            // library.
            throw EFdkSATErro(ErroFuncao(FuncName, nome));
        }
        // The library handle belongs to this object, but the device is shared by the resolved
        // file, so objects that reach the same file through different paths still wait for each
        // other.
        fpDispositivo = DispositivoSAT::DaBiblioteca(nome);
    }
    FuncPtr = fpBiblioteca->Simbolo(FuncName);
    if (!FuncPtr) throw EFdkSATErro(ErroFuncao(FuncName, nome));
}

#define SAT_ABSTRATO(metodo, ...)                   \
    std::string TFdkSATClass::metodo(__VA_ARGS__) { \
        ErroAbstract(#metodo);                      \
    }
SAT_ABSTRATO(AssociarAssinatura, const std::string&, const std::string&)
SAT_ABSTRATO(AtivarSAT, int, const std::string&, int)
SAT_ABSTRATO(AtualizarSoftwareSAT)
SAT_ABSTRATO(BloquearSAT)
SAT_ABSTRATO(CancelarUltimaVenda, const std::string&, const std::string&)
SAT_ABSTRATO(ComunicarCertificadoICPBRASIL, const std::string&)
SAT_ABSTRATO(ConfigurarInterfaceDeRede, const std::string&)
SAT_ABSTRATO(ConsultarNumeroSessao, int)
SAT_ABSTRATO(ConsultarSAT)
SAT_ABSTRATO(ConsultarStatusOperacional)
SAT_ABSTRATO(DesbloquearSAT)
SAT_ABSTRATO(EnviarDadosVenda, std::shared_ptr<const std::string>)
SAT_ABSTRATO(ExtrairLogs)
SAT_ABSTRATO(TesteFimAFim, const std::string&)
SAT_ABSTRATO(TrocarCodigoDeAtivacao, const std::string&, int, const std::string&)
SAT_ABSTRATO(ConsultarUltimaSessaoFiscal)
#undef SAT_ABSTRATO

TFdkSATDinamico_stdcall::TFdkSATDinamico_stdcall(DonoSAT* AOwner) : TFdkSATClass(AOwner) {
    fpModeloStr = "Emulador_SAT_Dinamico";
}

TFdkSATDinamico_stdcall::~TFdkSATDinamico_stdcall() {
    UnLoadDLLFunctions();
}

void TFdkSATDinamico_stdcall::LoadDLLFunctions() {
    // Stops before the last entry, which is tried on its own below. A missing export in this loop
    // ends the load with an error.
    for (std::size_t i = 0; i + 1 < kExportacoesSAT.size(); ++i)
        FunctionDetectLibSAT(kExportacoesSAT[i], fPontos[i]);
    // This export is optional: its absence leaves a null pointer instead of failing the load, and
    // the error comes only when ConsultarUltimaSessaoFiscal is called.
    try {
        FunctionDetectLibSAT(kExportacoesSAT[eConsultarUltimaSessaoFiscal],
                             fPontos[eConsultarUltimaSessaoFiscal]);
    } catch (const EFdkSATErro&) {
        fPontos[eConsultarUltimaSessaoFiscal] = nullptr;
    }
}

void TFdkSATDinamico_stdcall::UnLoadDLLFunctions() {
    TFdkSATClass::UnLoadDLLFunctions();
    // No pointer into a library that may now be closed is left behind, and null entries make the
    // next LoadDLLFunctions search again.
    fPontos.fill(nullptr);
}

namespace {

using FnS = const char* (*)(int);
using FnSC = const char* (*)(int, const char*);
using FnSC1 = const char* (*)(int, const char*, const char*);
using FnSC2 = const char* (*)(int, const char*, const char*, const char*);
using FnAtivar = const char* (*)(int, int, const char*, const char*, int);
using FnConsSessao = const char* (*)(int, const char*, int);
using FnTrocar = const char* (*)(int, const char*, int, const char*, const char*);

}  // namespace

// Every call goes through the device: the lambda owns copies of its texts (a
// share of the sale's) and a reference to the library, since after a time-out
// it outlives this frame.
#define SAT_CHAMAR(indice, tipo)                                                  \
    do {                                                                          \
        void* p = fPontos[indice];                                                \
        if (!p || !fpDispositivo)                                                 \
            throw EFdkSATErro(ErroFuncao(kExportacoesSAT[indice], GetNomeDLL())); \
        const int sessao = GetnumeroSessao();                                     \
        auto fn = reinterpret_cast<tipo>(p);                                      \
        return fpDispositivo->Chamar(                                             \
            sessao,                                                               \
            [=, lib = fpBiblioteca]() {                                           \
                (void)lib;                                                        \
                return Copia(fn CHAMADA);                                         \
            },                                                                    \
            fpOwner->TempoLimiteComando());                                       \
    } while (0)

std::string TFdkSATDinamico_stdcall::AssociarAssinatura(const std::string& CNPJvalue,
                                                        const std::string& assinaturaCNPJs) {
    // Read here, on the caller's thread; the worker gets a copy.
    const std::string cod = GetcodigoDeAtivacao();
// CHAMADA is the argument list that SAT_CHAMAR places after the function pointer, and `sessao` is
// the macro's own local. The space before the parenthesis matters: without it this would define a
// macro with parameters. The c_str() calls run inside the lambda, on its copies, because [=]
// copies the strings themselves even where the parameter is a reference.
#define CHAMADA (sessao, cod.c_str(), CNPJvalue.c_str(), assinaturaCNPJs.c_str())
    // The function type must match the argument list above, since the pointer is cast without any
    // check. The session is read once, so the library and the busy messages get the same number.
    SAT_CHAMAR(eAssociarAssinatura, FnSC2);
#undef CHAMADA
}

std::string TFdkSATDinamico_stdcall::AtivarSAT(int subComando, const std::string& CNPJ, int cUF) {
    const std::string cod = GetcodigoDeAtivacao();
// Here the sub-command comes before the activation code, unlike in the other calls that send one.
#define CHAMADA (sessao, subComando, cod.c_str(), CNPJ.c_str(), cUF)
    SAT_CHAMAR(eAtivarSAT, FnAtivar);
#undef CHAMADA
}

// Builds a whole method for commands that send only the activation code; e##metodo picks the
// index, so BloquearSAT uses eBloquearSAT.
#define SAT_SO_CODIGO(metodo)                          \
    std::string TFdkSATDinamico_stdcall::metodo() {    \
        const std::string cod = GetcodigoDeAtivacao(); \
        SAT_CHAMAR(e##metodo, FnSC);                   \
    }
// Defining this after SAT_SO_CODIGO is enough, because the name is expanded only where that macro
// is used.
#define CHAMADA (sessao, cod.c_str())
SAT_SO_CODIGO(AtualizarSoftwareSAT)
SAT_SO_CODIGO(BloquearSAT)
SAT_SO_CODIGO(ConsultarStatusOperacional)
SAT_SO_CODIGO(DesbloquearSAT)
SAT_SO_CODIGO(ExtrairLogs)
#undef CHAMADA
#undef SAT_SO_CODIGO

std::string TFdkSATDinamico_stdcall::ConsultarUltimaSessaoFiscal() {
    // The pointer can be null even after a successful load, so this is refused before the
    // activation code is read.
    if (!fPontos[eConsultarUltimaSessaoFiscal])
        throw EFdkSATErro(ErroFuncao("ConsultarUltimaSessaoFiscal", GetNomeDLL()));
    const std::string cod = GetcodigoDeAtivacao();
#define CHAMADA (sessao, cod.c_str())
    SAT_CHAMAR(eConsultarUltimaSessaoFiscal, FnSC);
#undef CHAMADA
}

std::string TFdkSATDinamico_stdcall::CancelarUltimaVenda(const std::string& chave,
                                                         const std::string& dadosCancelamento) {
    const std::string cod = GetcodigoDeAtivacao();
#define CHAMADA (sessao, cod.c_str(), chave.c_str(), dadosCancelamento.c_str())
    SAT_CHAMAR(eCancelarUltimaVenda, FnSC2);
#undef CHAMADA
}

// `arg` becomes the parameter's name, so it must be the name used in the CHAMADA defined just
// before each use.
#define SAT_UM_TEXTO(metodo, arg)                                         \
    std::string TFdkSATDinamico_stdcall::metodo(const std::string& arg) { \
        const std::string cod = GetcodigoDeAtivacao();                    \
        SAT_CHAMAR(e##metodo, FnSC1);                                     \
    }
#define CHAMADA (sessao, cod.c_str(), certificado.c_str())
SAT_UM_TEXTO(ComunicarCertificadoICPBRASIL, certificado)
#undef CHAMADA
#define CHAMADA (sessao, cod.c_str(), dadosConfiguracao.c_str())
SAT_UM_TEXTO(ConfigurarInterfaceDeRede, dadosConfiguracao)
#undef CHAMADA
#define CHAMADA (sessao, cod.c_str(), dadosVenda.c_str())
SAT_UM_TEXTO(TesteFimAFim, dadosVenda)
#undef CHAMADA
#undef SAT_UM_TEXTO

std::string TFdkSATDinamico_stdcall::EnviarDadosVenda(
    std::shared_ptr<const std::string> dadosVenda) {
    // A null pointer becomes an empty text, because the lambda dereferences it. Only the pointer
    // is copied into the lambda, so the sale's text is not duplicated.
    if (!dadosVenda) dadosVenda = std::make_shared<const std::string>();
    const std::string cod = GetcodigoDeAtivacao();
#define CHAMADA (sessao, cod.c_str(), dadosVenda->c_str())
    SAT_CHAMAR(eEnviarDadosVenda, FnSC1);
#undef CHAMADA
}

std::string TFdkSATDinamico_stdcall::ConsultarNumeroSessao(int cNumeroDeSessao) {
    const std::string cod = GetcodigoDeAtivacao();
// Two session numbers go out: this command's own and, last, the one being asked about.
#define CHAMADA (sessao, cod.c_str(), cNumeroDeSessao)
    SAT_CHAMAR(eConsultarNumeroSessao, FnConsSessao);
#undef CHAMADA
}

std::string TFdkSATDinamico_stdcall::ConsultarSAT() {
// The one command that sends no activation code, only the session.
#define CHAMADA (sessao)
    SAT_CHAMAR(eConsultarSAT, FnS);
#undef CHAMADA
}

std::string TFdkSATDinamico_stdcall::TrocarCodigoDeAtivacao(
    const std::string& codigoDeAtivacaoOuEmergencia, int opcao, const std::string& novoCodigo) {
    // An empty argument falls back to the configured activation code.
    const std::string cod =
        codigoDeAtivacaoOuEmergencia.empty() ? GetcodigoDeAtivacao() : codigoDeAtivacaoOuEmergencia;
// The new code fills both of the last two parameters, so the library always receives the same text
// twice.
#define CHAMADA (sessao, cod.c_str(), opcao, novoCodigo.c_str(), novoCodigo.c_str())
    SAT_CHAMAR(eTrocarCodigoDeAtivacao, FnTrocar);
#undef CHAMADA
}

#undef SAT_CHAMAR

}  // namespace sat
