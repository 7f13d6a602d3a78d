#include "sat/model/gerador_opcoes.h"

#include "dfe/campo_util.h"
#include "platform/util/formatos.h"
#include "platform/xml/texto.h"

namespace sat::escrita {

std::string TextoVersao(platform::Currency versao) {
    return platform::FormatarDecimal(versao, 2, '.');
}

std::string Atributo(const std::string& valor) {
    return platform::xml::EscaparAtributo(dfe::campo::SemCaracteresDeControle(valor));
}

std::string IdDoCFe(const std::string& ID) {
    if (ID.empty() || ID.compare(0, 3, "CFe") == 0) return ID;
    return "CFe" + ID;
}

void AplicarOpcoesTexto(dfe::TGerador& g, bool RetirarAcentos, bool RetirarEspacos,
                        bool IdentarXML, int TamanhoIdentacao) {
    g.Opcoes.RetirarAcentos = RetirarAcentos;
    g.Opcoes.RetirarEspacos = RetirarEspacos;
    g.Opcoes.IdentarXML = IdentarXML;
    g.Opcoes.TamanhoIdentacao = TamanhoIdentacao;
}

void AlertarOcorrencias(dfe::TGerador& g, int quantidade, int maximo, const std::string& id,
                        const std::string& tag, const std::string& descricao) {
    if (quantidade > maximo)
        g.wAlerta(id, tag, descricao,
                  "Número de ocorrências maior que o máximo permitido - Máximo " +
                      std::to_string(maximo));
}

void EscreverAssinatura(dfe::TGerador& g, dfe::TSignature& assinatura,
                        dfe::TFdkTagAssinatura quando, const std::string& idInfCFe) {
    const bool algum = !assinatura.DigestValue.empty() || !assinatura.SignatureValue.empty() ||
                       !assinatura.X509Certificate.empty();
    const bool todos = !assinatura.DigestValue.empty() && !assinatura.SignatureValue.empty() &&
                       !assinatura.X509Certificate.empty();
    using A = dfe::TFdkTagAssinatura;
    const bool escrever = quando == A::taSempre || (quando == A::taSomenteSeAssinada && todos) ||
                          (quando == A::taSomenteParaNaoAssinada && !algum);
    if (!escrever) return;

    assinatura.URI = "#" + idInfCFe;
    // The values were read from outside: escaped here, since the element
    // writes them as they are.
    dfe::TSignature s;
    s.URI = Atributo(assinatura.URI);
    s.DigestValue = platform::xml::EscaparTexto(assinatura.DigestValue);
    s.SignatureValue = platform::xml::EscaparTexto(assinatura.SignatureValue);
    s.X509Certificate = platform::xml::EscaparTexto(assinatura.X509Certificate);
    s.MetodoAssinatura = dfe::kAlgRsaSha256;
    s.MetodoDigest = dfe::kAlgSha256;
    s.Gerador.Opcoes.IdentarXML = g.Opcoes.IdentarXML;
    s.Gerador.Opcoes.TamanhoIdentacao = g.Opcoes.TamanhoIdentacao;
    s.Gerador.Opcoes.NivelIdentacao = g.Opcoes.NivelIdentacao;
    s.GerarXML();
    g.wTexto(s.Gerador.ArquivoFormatoXML);
}

}  // namespace sat::escrita
