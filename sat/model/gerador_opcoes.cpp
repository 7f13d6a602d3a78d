/*
 * Formats attribute texts and writes the XML parts shared by the CF-e writers. The functions keep
 * no state of their own: the output and alerts go to the TGerador passed in. The signature is
 * first built in a separate generator and then appended as finished text, so it has to be called
 * at the point where the element belongs.
 */
#include "sat/model/gerador_opcoes.h"

#include "dfe/campo_util.h"
#include "dfe/utilidades_dfe.h"
#include "platform/util/formatos.h"
#include "platform/xml/texto.h"

namespace sat::escrita {

// Two decimals are kept even when the last is zero: 0.1 gives "0.10".
std::string TextoVersao(platform::Currency versao) {
    return platform::FormatarDecimal(versao, 2, '.');
}

std::string Atributo(const std::string& valor) {
    // The apostrophe too: the reader takes "versao='" anywhere for the quote.
    return dfe::campo::Substituir(
        platform::xml::EscaparAtributo(dfe::campo::SemCaracteresDeControle(valor)), "'", "&#39;");
}

// Safe to apply to an ID that already has the prefix. An empty ID stays empty instead of becoming
// a bare "CFe".
std::string IdDoCFe(const std::string& ID) {
    if (ID.empty() || ID.compare(0, 3, "CFe") == 0) return ID;
    return "CFe" + ID;
}

void EscreverEnderEmit(dfe::TGerador& g, const comum::TenderEmit& end, bool ajustarNro,
                       bool obrigatorio) {
    using T = dfe::TFdkTipoCampo;
    // Applies to every element except xCpl, which stays optional.
    const int o = obrigatorio ? 1 : 0;
    g.wGrupo("enderEmit", "C05");
    g.wCampo(T::tcStr, "C06", "xLgr", 2, 60, o, end.xLgr, "Logradouro");
    g.wCampo(T::tcStr, "C07", "nro", 1, 60, o, dfe::ExecutarAjusteTagNro(ajustarNro, end.nro),
             "Número");
    g.wCampo(T::tcStr, "C08", "xCpl", 1, 60, 0, end.xCpl, "Complemento");
    g.wCampo(T::tcStr, "C09", "xBairro", 2, 60, o, end.xBairro, "Bairro");
    g.wCampo(T::tcStr, "C10", "xMun", 2, 60, o, end.xMun, "Município");
    g.wCampo(T::tcInt, "C11", "CEP", 8, 8, o, end.CEP, "CEP");
    g.wGrupo("/enderEmit");
}

void AlertarOcorrencias(dfe::TGerador& g, int quantidade, int maximo, const std::string& id,
                        const std::string& tag, const std::string& descricao) {
    // The maximum itself is accepted: with 10 allowed, 10 passes and 11 alerts.
    if (quantidade > maximo)
        g.wAlerta(id, tag, descricao,
                  "Número de ocorrências maior que o máximo permitido - Máximo " +
                      std::to_string(maximo));
}

void EscreverAssinatura(dfe::TGerador& g, dfe::TSignature& assinatura,
                        dfe::TFdkTagAssinatura quando, const std::string& idInfCFe) {
    // Both flags are needed because a partial signature, say a digest alone, is neither signed nor
    // unsigned: only taSempre writes it.
    const bool algum = !assinatura.DigestValue.empty() || !assinatura.SignatureValue.empty() ||
                       !assinatura.X509Certificate.empty();
    const bool todos = !assinatura.DigestValue.empty() && !assinatura.SignatureValue.empty() &&
                       !assinatura.X509Certificate.empty();
    using A = dfe::TFdkTagAssinatura;
    const bool escrever = quando == A::taSempre || (quando == A::taSomenteSeAssinada && todos) ||
                          (quando == A::taSomenteParaNaoAssinada && !algum);
    if (!escrever) return;

    // Stored in the caller's signature, so the document keeps the reference.
    assinatura.URI = "#" + idInfCFe;
    // The values were read from outside: escaped here, since the element
    // writes them as they are.
    dfe::TSignature s;
    // Escaping goes into a local copy; escaping the originals would double it on a second run.
    s.URI = Atributo(assinatura.URI);
    s.DigestValue = platform::xml::EscaparTexto(assinatura.DigestValue);
    s.SignatureValue = platform::xml::EscaparTexto(assinatura.SignatureValue);
    s.X509Certificate = platform::xml::EscaparTexto(assinatura.X509Certificate);
    s.MetodoAssinatura = dfe::kAlgRsaSha256;
    s.MetodoDigest = dfe::kAlgSha256;
    // The separate generator needs the caller's indentation to line up.
    s.Gerador.Opcoes.IdentarXML = g.Opcoes.IdentarXML;
    s.Gerador.Opcoes.TamanhoIdentacao = g.Opcoes.TamanhoIdentacao;
    s.Gerador.Opcoes.NivelIdentacao = g.Opcoes.NivelIdentacao;
    s.GerarXML();
    g.wTexto(s.Gerador.ArquivoFormatoXML);
}

}  // namespace sat::escrita
