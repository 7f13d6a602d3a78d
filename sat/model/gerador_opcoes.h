#pragma once
// The options of the CF-e writers (sale and cancellation) and the parts the
// two write alike.
#include <string>

#include "dfe/campo_util.h"
#include "dfe/conversao_dfe.h"
#include "dfe/gerador.h"
#include "dfe/signature.h"
#include "platform/util/currency.h"
#include "sat/model/grupos_comuns.h"

namespace sat {

struct TGeradorOpcoes {
    bool AjustarTagNro = true;
    bool GerarTagIPIparaNaoTributado = true;
    bool GerarTXTSimultaneamente = false;
    bool NormatizarMunicipios = false;
    dfe::TFdkTagAssinatura GerarTagAssinatura = dfe::TFdkTagAssinatura::taSomenteSeAssinada;
    std::string PathArquivoMunicipios;
    bool ValidarInscricoes = false;
    bool ValidarListaServicos = false;
};

namespace escrita {

// Tags left out of the path that alerts show.
inline constexpr const char* kIgnorarTagNivel =
    "|?xml version|CFe xmlns|infCFe versao|obsCont|obsFisco|";

// A layout version as the attributes carry it: two decimals, "." (0.08).
std::string TextoVersao(platform::Currency versao);
// An attribute value between double quotes, escaped, without control characters.
std::string Atributo(const std::string& valor);
// The Id attribute of infCFe: the key with its "CFe" prefix, which the
// reader drops and the device signed.
std::string IdDoCFe(const std::string& ID);

// The observation entries (xCampo attribute, xTexto element), with the
// occurrence and identifier alerts; every entry is written.
template <typename Lista>
void EscreverObsFisco(dfe::TGerador& g, const Lista& lista, const std::string& idGrupo,
                      const std::string& idCampo, const std::string& idTexto);

// The Signature element after infCFe, as the option asks; its reference is
// "#" and the Id written on infCFe. The devices sign with RSA-SHA256.
void EscreverAssinatura(dfe::TGerador& g, dfe::TSignature& assinatura,
                        dfe::TFdkTagAssinatura quando, const std::string& idInfCFe);

// enderEmit of the complete form; the cancellation's elements are mandatory.
void EscreverEnderEmit(dfe::TGerador& g, const comum::TenderEmit& end, bool ajustarNro,
                       bool obrigatorio);

void AlertarOcorrencias(dfe::TGerador& g, int quantidade, int maximo, const std::string& id,
                        const std::string& tag, const std::string& descricao);

template <typename Lista>
void EscreverObsFisco(dfe::TGerador& g, const Lista& lista, const std::string& idGrupo,
                      const std::string& idCampo, const std::string& idTexto) {
    AlertarOcorrencias(g, lista.Count(), 10, idGrupo, "obsFisco", "Observações do Fisco");
    for (const auto& obs : lista) {
        const std::string xCampo = dfe::campo::Trim(obs.xCampo);
        if (dfe::campo::Comprimento(xCampo) > 20)
            g.wAlerta(idCampo, "xCampo", "Identificação do campo",
                      "Tamanho maior que o máximo permitido");
        else if (xCampo.empty())
            g.wAlerta(idCampo, "xCampo", "Identificação do campo", "Nenhum valor informado");
        g.wGrupo("obsFisco xCampo=\"" + Atributo(xCampo) + "\"", idCampo);
        g.wCampo(dfe::TFdkTipoCampo::tcStr, idTexto, "xTexto", 1, 60, 1, obs.xTexto,
                 "Conteúdo do campo");
        g.wGrupo("/obsFisco");
    }
}

}  // namespace escrita
}  // namespace sat
