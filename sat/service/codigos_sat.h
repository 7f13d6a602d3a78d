#pragma once
// The SAT/MFE device's return codes that the CF-e emitter reads, by name.
// The device answers each command with a code of its own thousand (6xxx for
// a sale, 7xxx for a cancellation, 11xxx for a session query); its
// transient answers (RetornoTransitorio, fdk_sat.h) decide nothing.
namespace sat {

// The device is in operation (ConsultarSAT's status field, as written).
inline constexpr const char* kSatEmOperacao = "08000";
// A sale issued; a cancellation issued.
inline constexpr int kSatVendaEmitida = 6000;
inline constexpr int kSatCancelamentoEmitido = 7000;
// A cancellation past the device's 30 minutes.
inline constexpr int kSatCancelamentoForaDoPrazo = 7007;
// A session query: the device was never activated; it holds no such session.
inline constexpr int kSatNaoAtivado = 11002;
inline constexpr int kSatSessaoNaoRegistrada = 11003;
// The software house's signature associated: the configuration's success.
inline constexpr int kSatAssinaturaAssociada = 13000;
// Activated now, or activated already: either way the signature is associated next.
inline constexpr int kSatAtivado = 4000;
inline constexpr int kSatJaAtivado = 4003;
inline constexpr int kSatAtivacaoAceita[] = {kSatAtivado, kSatJaAtivado};

// The session asked about to learn whether a Control iD device is active.
inline constexpr int kSessaoSondagemAtivacao = 999;
// The state an activation names: Ceará's for an MFE, São Paulo's for a SAT.
inline constexpr int kUFAtivacaoMFe = 23;
inline constexpr int kUFAtivacaoSAT = 35;

// The code a command accepted answers: the sale's or the cancellation's.
constexpr int RetornoAceito(bool venda) {
    return venda ? kSatVendaEmitida : kSatCancelamentoEmitido;
}

// Whether `codigo` is an answer of the same command as `aceito` (its thousand).
constexpr bool MesmoComando(int codigo, int aceito) {
    return codigo / 1000 == aceito / 1000;
}

}  // namespace sat
