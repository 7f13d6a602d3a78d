#pragma once
// The authorities' status codes (cStat) that the NF-e and MDF-e transmitters
// read, by name, and the lists built from them. The families' own codes and
// event types are in nfe/service/codigos_nfe.h and mdfe/service/codigos_mdfe.h.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "platform/http/cliente.h"

namespace service {

// Decided statements about the document.
inline constexpr int kCStatAutorizado = 100;
inline constexpr int kCStatCancelamentoHomologado = 101;
inline constexpr int kCStatInutilizacaoHomologada = 102;
inline constexpr int kCStatUsoDenegado = 110;
inline constexpr int kCStatEventoRegistrado = 135;
// Registered, but not linked to the document: no cancellation nor closing.
inline constexpr int kCStatEventoRegistradoNaoVinculado = 136;
inline constexpr int kCStatAutorizadoForaDePrazo = 150;
inline constexpr int kCStatCancelamentoForaDePrazo = 151;
// A cancellation event registered after its deadline.
inline constexpr int kCStatEventoCancelamentoForaDePrazo = 155;
// Denials: the issuer's irregularity, the recipient's, the recipient's in its state.
inline constexpr int kCStatDenegadoEmitente = 301;
inline constexpr int kCStatDenegadoDestinatario = 302;
inline constexpr int kCStatDenegadoDestinatarioNaUF = 303;

// Answers about the batch or the service.
inline constexpr int kCStatLoteRecebido = 103;
inline constexpr int kCStatLoteProcessado = 104;
// A pending code: the mapping asks the authority about the key.
inline constexpr int kCStatLoteEmProcessamento = 105;
inline constexpr int kCStatServicoEmOperacao = 107;

// Refusals the send loop meets.
inline constexpr int kCStatFalhaReconhecimentoAutoria = 202;
inline constexpr int kCStatCnpjDiferenteDoCertificado = 213;
inline constexpr int kCStatFalhaSchema = 225;
inline constexpr int kCStatCertificadoAssinaturaInvalido = 290;
inline constexpr int kCStatConsumoIndevido = 656;
// The key is held (for some document).
inline constexpr int kCStatDuplicidade = 204;
// The key is held denied.
inline constexpr int kCStatDenegadaNaBase = 205;
// A situation query's statement that the authority holds nothing for the key.
inline constexpr int kCStatNaoConsta = 217;
// A voiding of a range the authority already holds voided.
inline constexpr int kCStatFaixaJaInutilizada = 563;
// An event the authority already holds (a repeat of one that went out).
inline constexpr int kCStatEventoDuplicado = 573;

// Not the authority's statuses, read in their place: the HTTP statuses a
// failure's text carries (getCodMsgSefaz), the authority's own failure, and
// the transport's code after which the certificate is loaded again and a new
// component sends.
inline constexpr int kCStatHttpProibido = 403;
inline constexpr int kCStatHttpNaoEncontrado = 404;
inline constexpr int kCStatFalhaAutorizador = 500;
inline constexpr int kCStatRecarregarCertificado = platform::http::kErroCanalSeguro;

// Whether `cStat` is one of `lista`.
inline bool NaLista(int cStat, std::span<const int> lista) {
    return std::find(lista.begin(), lista.end(), cStat) != lista.end();
}

// Two lists as one.
template <std::size_t A, std::size_t B>
constexpr std::array<int, A + B> Unir(const std::array<int, A>& a, const std::array<int, B>& b) {
    std::array<int, A + B> r{};
    std::copy(a.begin(), a.end(), r.begin());
    std::copy(b.begin(), b.end(), r.begin() + A);
    return r;
}

// Codes of a send still in processing: the pending check asks about the key.
inline constexpr std::array kListaPendenteSefaz{kCStatLoteRecebido, kCStatLoteProcessado,
                                                kCStatLoteEmProcessamento, kCStatNaoConsta};
// The transport's codes of a call that may have reached the authority
// (platform/http/cliente.h).
inline constexpr std::array kListaTransporteIndeciso{
    platform::http::kErroTempoRequisicao,    platform::http::kErroNomeServidor,
    platform::http::kErroCanalSeguro,        platform::http::kErroConexao,
    platform::http::kErroConexaoEncerrada,   platform::http::kErroConexaoRedefinida,
    platform::http::kErroCertificadoInvalido};
// Codes that leave the answer of a send undecided.
inline constexpr auto kListaAtrasoSefaz =
    Unir(Unir(kListaPendenteSefaz, kListaTransporteIndeciso),
         std::array{kCStatConsumoIndevido, kCStatFalhaReconhecimentoAutoria});
// Codes after which a send is made again: the undecided ones, the refusals
// of the certificate and the HTTP statuses.
inline constexpr auto kListaReenvioSefaz =
    Unir(kListaAtrasoSefaz,
         std::array{kCStatCnpjDiferenteDoCertificado, kCStatCertificadoAssinaturaInvalido,
                    kCStatHttpProibido, kCStatHttpNaoEncontrado});

// An authorisation, in time or after its deadline.
inline constexpr int kListaAutorizado[] = {kCStatAutorizado, kCStatAutorizadoForaDePrazo};
// The denials, each stored as the issuer's (301) or the recipient's (any other).
inline constexpr int kListaDenegado[] = {kCStatUsoDenegado, kCStatDenegadoDestinatario,
                                         kCStatDenegadoEmitente};
// The key is held by a document (its own or another's): a repeat of the send
// is answered with the key's statement.
inline constexpr int kListaChaveTomada[] = {kCStatDuplicidade, kCStatDenegadaNaBase};
// An event registered (linked or not, in time or after the deadline).
inline constexpr int kListaEventoRegistrado[] = {kCStatEventoRegistrado,
                                                 kCStatEventoRegistradoNaoVinculado,
                                                 kCStatEventoCancelamentoForaDePrazo};

}  // namespace service
