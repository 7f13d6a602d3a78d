/*
 * Checks the send loop, the attempt body built around it and the code lists, with tables of cases
 * and scripted answers instead of a network. The first test feeds EnviarComTentativas and compares
 * the final answer, the attempts and the pauses; the second drives EnviarDocumento through lambdas
 * and two logging components. The rest check how a code is read from a text or an exception, and
 * which list holds it. Both send tests install a clock through platform::DefinirRelogio, which is
 * shared state, and call it again with null at the end.
 */
#include "service/emission/transmissao.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <vector>

#include "dfe/fdk_exception.h"
#include "platform/util/relogio.h"
#include "platform/util/relogio_virtual_teste.h"
#include "service/core/dm_gerencia_filas.h"

namespace service {
namespace {

// Records the pauses instead of sleeping.
class RelogioAnotado : public platform::Relogio {
  public:
    std::chrono::system_clock::time_point Agora() const override {
        return std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point Monotonico() const override {
        return std::chrono::steady_clock::now();
    }
    void Dormir(Duracao d) const override { pausas.push_back(d.count()); }
    // Mutable because the interface declares Dormir const, yet each call has to append here.
    mutable std::vector<long long> pausas;
};

TRetornoSefaz Resposta(int cStat, bool indeciso = false) {
    TRetornoSefaz r;
    r.CStat = cStat;
    r.Indeciso = indeciso;
    r.xMotivo = "motivo " + std::to_string(cStat);
    return r;
}

// One attempt that went out and got no decided answer (a reset, a time-out).
const TRetornoSefaz kPerdida = Resposta(0, true);

// After a send with no known outcome, a later 108 or 539 says nothing about the copy that may have
// arrived, so the loop is expected to give 105 with Indeciso set. The answers 100, 204 and 205 do
// settle it and come through unchanged. With no lost send before it, 108 stands as decided after
// one attempt.
TEST(EnvioComTentativas, UmaRecusaDepoisDeUmEnvioIndecisoNaoDecide) {
    using P = ReenvioIndeciso;
    struct Caso {
        const char* nome;
        // Reenviar goes on to another send after a lost answer, while Consultar ends the loop
        // there: its lost row makes one attempt, does not reach the scripted 100 and expects 105.
        P politica;
        std::vector<TRetornoSefaz> respostas;
        int cStat;       // of the answer handed to the mapping
        bool indeciso;   // of that answer
        int tentativas;  // made
        // Grows by 2500 with each attempt made: 2500, 5000, 7500, 10000. The reload after 12157
        // expects no pause, so that row's list is empty although it sends twice.
        std::vector<long long> pausas;
        int recargas = 0;
        bool podeTerSaido = false;  // an earlier pass may have delivered it
    } casos[] = {
        {"recusa decidida", P::Reenviar, {Resposta(108)}, 108, false, 1, {}},
        {"perdida e 108", P::Reenviar, {kPerdida, Resposta(108)}, 105, true, 2, {2500}},
        {"perdida e 539", P::Reenviar, {kPerdida, Resposta(539)}, 105, true, 2, {2500}},
        {"perdida, 656 e 108",
         P::Reenviar,
         {kPerdida, Resposta(656), Resposta(108)},
         105,
         true,
         3,
         {2500, 5000}},
        {"perdida e 204", P::Reenviar, {kPerdida, Resposta(204)}, 204, false, 2, {2500}},
        {"perdida e 205", P::Reenviar, {kPerdida, Resposta(205)}, 205, false, 2, {2500}},
        {"perdida e 100", P::Reenviar, {kPerdida, Resposta(100)}, 100, false, 2, {2500}},
        {"cinco perdidas",
         P::Reenviar,
         std::vector<TRetornoSefaz>(5, kPerdida),
         0,
         true,
         5,
         {2500, 5000, 7500, 10000}},
        {"perdida consultada de pronto", P::Consultar, {kPerdida, Resposta(100)}, 105, true, 1, {}},
        {"certificado recarregado",
         P::Reenviar,
         {Resposta(12157), Resposta(100)},
         100,
         false,
         2,
         {},
         1},
        // A pass that starts where an earlier one went out undecided.
        {"passe anterior e 108", P::Reenviar, {Resposta(108)}, 105, true, 1, {}, 0, true},
        {"passe anterior e 999", P::Consultar, {Resposta(999)}, 105, true, 1, {}, 0, true},
        {"passe anterior e 100", P::Reenviar, {Resposta(100)}, 100, false, 1, {}, 0, true},
        {"passe anterior e 204", P::Consultar, {Resposta(204)}, 204, false, 1, {}, 0, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // A new clock for each row, since pausas accumulates and a row must see only its own.
        auto relogio = std::make_shared<RelogioAnotado>();
        platform::DefinirRelogio(relogio);
        int tentativas = 0, recargas = 0;
        // The 4 limits the resends and not the sends, which is why five lost answers end at five
        // attempts with four pauses.
        const TRetornoSefaz R = EnviarComTentativas(
            4, c.politica,
            [&](int k) {
                // Attempts are numbered from 1, while tentativas still holds the count before this
                // one and then serves as the index into the script.
                EXPECT_EQ(k, tentativas + 1);
                return c.respostas.at(static_cast<std::size_t>(tentativas++));
            },
            [&] { ++recargas; }, {}, c.podeTerSaido);
        EXPECT_EQ(R.CStat, c.cStat);
        EXPECT_EQ(R.Indeciso, c.indeciso);
        EXPECT_EQ(tentativas, c.tentativas);
        EXPECT_EQ(relogio->pausas, c.pausas);
        EXPECT_EQ(recargas, c.recargas);
    }
    platform::DefinirRelogio(nullptr);
}

// A component that writes down what the attempt body asks of it.
class ComponenteAnotado : public IComponenteEnvio {
  public:
    ComponenteAnotado(std::vector<std::string>& log, std::string nome, int falhasAoAssinar)
        : log_(log), nome_(std::move(nome)), falhasAoAssinar_(falhasAoAssinar) {}
    void Assinar() override {
        log_.push_back(nome_ + " assina");
        // Counts down on each call: with 1 the first call throws and the second signs. The log
        // entry comes before the throw, so a failed signature shows there too.
        if (falhasAoAssinar_-- > 0) throw std::runtime_error("CNPJ do certificado difere");
    }
    void CarregarCertificado() override { log_.push_back(nome_ + " carrega"); }
    void DescarregarCertificado() override { log_.push_back(nome_ + " descarrega"); }
    void DefinirCertificadoTransmissao(const std::string& pfx, const std::string&) override {
        log_.push_back(nome_ + " usa " + pfx);
    }

  private:
    std::vector<std::string>& log_;
    std::string nome_;
    int falhasAoAssinar_;
};

// The one attempt body of every family: signing once per component, the
// family's check, the A3 package, the rebuild after 12157, and a refusal
// before the document leaves stopping the loop at once.
TEST(EnvioDocumento, PassosDeCadaTentativa) {
    using V = std::vector<std::string>;
    // In the reload row, 12157 makes a unload its certificate, Reconstruir hands over b, and b
    // loads and signs before the second send. A 656 instead repeats the send without a new
    // signature.
    struct Caso {
        const char* nome;
        std::vector<int> respostas;  // of each send, in order
        V log;                       // what the components were asked, in order
        int envios;
        bool recusado;
        bool validacaoFalha = false;
        int falhasAoAssinar = 0;
        // With this set, one failed signature is a refusal and nothing is sent; without it the
        // same failure leads to a second signature and one send.
        bool recusaSemAssinatura = false;
        // The package is used only when a3 and comPacote are both true, and then once for each
        // send, so the row with 656 and 100 logs it twice.
        bool a3 = false;
        bool comPacote = false;
    } casos[] = {
        {"autorizado", {100}, {"a assina"}, 1, false},
        {"reenvio do mesmo assinado", {656, 100}, {"a assina"}, 2, false},
        {"schema recusado não sai", {}, {"a assina"}, 0, true, true},
        {"sem assinatura recusado de pronto", {}, {"a assina"}, 0, true, false, 1, true},
        {"falha ao assinar tenta de novo", {100}, {"a assina", "a assina"}, 1, false, false, 1},
        {"certificado recarregado",
         {12157, 100},
         {"a assina", "a descarrega", "b carrega", "b assina"},
         2,
         false},
        {"A3 com pacote",
         {656, 100},
         {"a assina", "a usa pfx", "a usa pfx"},
         2,
         false,
         false,
         0,
         false,
         true,
         true},
        {"A3 sem pacote", {100}, {"a assina"}, 1, false, false, 0, false, true, false},
        {"A1 com pacote", {100}, {"a assina"}, 1, false, false, 0, false, false, true},
    };
    CriarDataModule();
    auto relogio = std::make_shared<platform::teste::RelogioVirtual>();
    platform::DefinirRelogio(relogio);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        V log;
        ComponenteAnotado a(log, "a", c.falhasAoAssinar);
        ComponenteAnotado b(log, "b", 0);
        TDocumentoFiscalXML doc;
        doc.cnpj = std::string("1122233300") + c.nome;
        doc.TipoCertificado = c.a3 ? TTipoCertificado::tcA3 : TTipoCertificado::tcA1;
        int envios = 0;
        PassosEnvio passos;
        passos.Enviar = [&] {
            return Resposta(c.respostas.at(static_cast<std::size_t>(envios++)));
        };
        // Turns an exception into an answer; Indeciso follows enviando, as only a failure during
        // the send leaves it open whether the document arrived.
        passos.Falha = [](const std::exception& e, bool enviando) {
            TRetornoSefaz r;
            r.xMotivo = e.what();
            r.Indeciso = enviando;
            return r;
        };
        if (c.validacaoFalha) passos.Validar = [] { throw std::runtime_error("Falha no schema"); };
        // Gives a plain pointer to a local, so b has to live until EnviarDocumento returns and
        // stays owned by this loop body.
        passos.Reconstruir = [&]() -> IComponenteEnvio* { return &b; };
        passos.Pacote = [&](std::string& pfx, std::string& senha) {
            if (!c.comPacote) return false;
            pfx = "pfx";
            senha = "senha";
            return true;
        };
        passos.RecusaSemAssinatura = c.recusaSemAssinatura;
        const EnvioDocumento e = EnviarDocumento(doc, a, 4, ReenvioIndeciso::Reenviar, passos);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(envios, c.envios);
        EXPECT_EQ(!e.Recusa.empty(), c.recusado) << e.Recusa;
        // The rows without a send have no answers, and back() on an empty vector is undefined, so
        // the count guards the comparison.
        if (c.envios > 0) EXPECT_EQ(e.Retorno.CStat, c.respostas.back());
    }
    platform::DefinirRelogio(nullptr);
}

}  // namespace
}  // namespace service

// The transport's line as the families read it: each family's codes, in
// their order, the "Erro Interno:" ones only in that form.
TEST(CodigoDeTransporte, CadaFamiliaLeSuaLista) {
    using namespace service;
    // A 0 means that no listed code was found. The bare 12031 in parentheses counts for the MDFe
    // lists alone, while NFe takes it only after "Erro Interno:"; 11001 needs that prefix in both.
    const struct {
        const char* mensagem;
        int nfe, mdfe;
    } casos[] = {
        {"Erro Interno: 12002 - Erro HTTP: 0 - URL: https://a/ws", 12002, 12002},
        {"Erro Interno: 12157 - Erro HTTP: 0 - URL: https://a/ws", 12157, 12157},
        {"Erro Interno: 12029 - Erro HTTP: 0 - URL: https://a/ws", 12029, 12029},
        {"Erro Interno: 12031 - Erro HTTP: 0 - URL: https://a/ws", 12031, 12031},
        {"conexão redefinida (12031)", 0, 12031},
        {"Erro Interno: 12169 - Erro HTTP: 0 - URL: https://a/ws", 0, 12169},
        {"Erro Interno: 11001 - Erro HTTP: 0 - URL: https://a/ws", 11001, 11001},
        {"host 11001 desconhecido", 0, 0},
        // Anywhere in the text, in the list's order.
        {"Erro Interno: 12030 - Erro HTTP: 0 - URL: https://a:12007/ws", 12007, 12007},
        {"Erro Interno: 0 - Erro HTTP: 500 - URL: https://a/ws", 0, 0},
        {"Rejeição: Duplicidade de MDF-e", 0, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.mensagem);
        EXPECT_EQ(
            CodigoDeTransporte(c.mensagem, kFalhasTransporteNFe, kFalhasTransporteNFeErroInterno),
            c.nfe);
        EXPECT_EQ(
            CodigoDeTransporte(c.mensagem, kFalhasTransporteMDFe, kFalhasTransporteMDFeErroInterno),
            c.mdfe);
    }
}

// A failure of the transport carries its own code, which the readers take
// before the text (a number elsewhere in the text, in a port or a body, is
// not the failure's); a failure wrapped into plain text is read as text.
TEST(CodigoDeTransporte, OCodigoDaFalhaAntesDoTexto) {
    using namespace service;
    // Contains two listed numbers, 12030 as the error and 12007 as the port, so the result shows
    // the source: the lists find 12007 in the text, the exception's own code gives 12030.
    const std::string linha = "Erro Interno: 12030 - Erro HTTP: 0 - URL: https://a:12007/ws";
    const struct {
        const char* nome;
        std::exception_ptr falha;
        // The column mensagem is read with 7 as the fallback, which shows up in the row without
        // any code. For the plain text row it is 12030, the error, where the lists give the port.
        int nfe, mdfe, mensagem;
    } casos[] = {
        {"do transporte", std::make_exception_ptr(dfe::EFdkDFeException(linha, 12030)), 12030,
         12030, 12030},
        {"tempo esgotado",
         std::make_exception_ptr(
             dfe::EFdkDFeExceptionTimeOut("Connection Time Out - Erro Interno: 12002", 12002)),
         12002, 12002, 12002},
        // A code outside a family's lists leaves that family to the text.
        {"fora da lista", std::make_exception_ptr(dfe::EFdkDFeException(linha, 12169)), 12007,
         12169, 12169},
        {"sem código", std::make_exception_ptr(dfe::EFdkDFeException("Rejeição: 539")), 0, 0, 7},
        {"só texto", std::make_exception_ptr(std::runtime_error(linha)), 12007, 12007, 12030},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        try {
            // Rethrowing and catching by reference keeps the dynamic type, which is needed to
            // reach the code the exception carries.
            std::rethrow_exception(c.falha);
        } catch (const std::exception& e) {
            EXPECT_EQ(CodigoDeTransporte(e, kFalhasTransporteNFe, kFalhasTransporteNFeErroInterno),
                      c.nfe);
            EXPECT_EQ(
                CodigoDeTransporte(e, kFalhasTransporteMDFe, kFalhasTransporteMDFeErroInterno),
                c.mdfe);
            EXPECT_EQ(CodigoDaMensagem(e, 7), c.mensagem);
            EXPECT_EQ(RetornoDaFalha(e, 7, "k").CStat, c.mensagem);
        }
    }
}

// The send loop's lists, code by code: what asks for another send, what
// leaves the answer undecided, what the pending check asks about.
TEST(ListasSefaz, CodigosDeCadaLista) {
    using namespace service;
    // The columns nest in this table: a pending code is also in the delay list, and a code in the
    // delay list also asks for a resend. The reverse fails: 656 is not pending, and 0 and 213 ask
    // for a resend without being in the delay list.
    const struct {
        int cStat;
        bool reenvio, atraso, pendente;
    } casos[] = {
        {0, true, false, false},      {103, true, true, true},      {104, true, true, true},
        {105, true, true, true},      {217, true, true, true},      {202, true, true, false},
        {656, true, true, false},     {12002, true, true, false},   {12007, true, true, false},
        {12157, true, true, false},   {12029, true, true, false},   {12030, true, true, false},
        {12031, true, true, false},   {12169, true, true, false},   {213, true, false, false},
        {290, true, false, false},    {403, true, false, false},    {404, true, false, false},
        {100, false, false, false},   {204, false, false, false},   {539, false, false, false},
        {11001, false, false, false}, {12045, false, false, false}, {10060, false, false, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cStat);
        EXPECT_EQ(CodigoDeReenvio(c.cStat), c.reenvio);
        EXPECT_EQ(NaLista(c.cStat, kListaAtrasoSefaz), c.atraso);
        EXPECT_EQ(CodigoPendente(c.cStat), c.pendente);
    }
}
