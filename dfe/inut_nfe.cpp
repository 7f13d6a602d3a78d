/*
 * Composes the XML request that voids a range of NF-e numbers and reads the authority's answer
 * into plain fields. GerarXML builds the Id from the object's fields and stores it in
 * IDInutilizacao, so it has to run before ObterNomeArquivo, which names the file after that Id.
 * The answer takes a separate path: its text is put in XmlRetorno and LerXml copies the elements
 * of infInut into the members.
 */
#include "dfe/inut_nfe.h"

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/mensagens_util.h"
#include "platform/util/digitos.h"

namespace dfe {

using platform::PreencherEsquerda;

std::string TinutNFe::GerarXML() {
    const std::string numero = platform::SomenteNumeros(CNPJ);
    const bool cpf = cUF == 51 && numero.size() == 11;
    // Three zeros bring 11 digits to the 14 of a CNPJ, so the Id stays 43 characters long:
    // 2+2+2+14+2+3+9+9.
    const std::string numeroId = cpf ? "000" + numero : numero;
    // Both 2024 and 24 end in "24" once padded, so a second call, after ano was reduced below,
    // gives the same Id.
    const std::string ano4 = PreencherEsquerda(std::to_string(ano), 4);
    IDInutilizacao =
        "ID" + PreencherEsquerda(std::to_string(cUF), 2) + ano4.substr(ano4.size() - 2) + numeroId +
        PreencherEsquerda(std::to_string(modelo), 2) + PreencherEsquerda(std::to_string(serie), 3) +
        PreencherEsquerda(std::to_string(nNFIni), 9) + PreencherEsquerda(std::to_string(nNFFin), 9);
    if (ano > 2000) ano -= 2000;
    const std::string tagNumero = cpf ? "CPF" : "CNPJ";
    return "<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"" + Versao +
           "\"><infInut Id=\"" + IDInutilizacao + "\"><tpAmb>" + TpAmbToStr(tpAmb) +
           "</tpAmb><xServ>INUTILIZAR</xServ><cUF>" + std::to_string(cUF) + "</cUF><ano>" +
           std::to_string(ano) + "</ano><" + tagNumero + ">" + numero + "</" + tagNumero +
           "><mod>" + std::to_string(modelo) + "</mod><serie>" + std::to_string(serie) +
           "</serie><nNFIni>" + std::to_string(nNFIni) + "</nNFIni><nNFFin>" +
           std::to_string(nNFFin) + "</nNFFin><xJust>" + EscaparXml(xJust) +
           "</xJust></infInut></inutNFe>";
}

std::string TinutNFe::ObterNomeArquivo() const {
    return platform::SomenteNumeros(IDInutilizacao) + "-ped-inu.xml";
}

bool TRetInutNFe::LerXml() {
    try {
        auto doc = LerDocumentoResposta(XmlRetorno);
        if (!doc) return false;
        const TFdkXmlNode* raiz = doc->Root();
        versao = AtributoNo(raiz, "versao");
        // In a procInutNFe the request's inutNFe has an infInut too, so the answer's element is
        // looked for first; when the root is retInutNFe itself, ret is null and the root is
        // searched.
        const TFdkXmlNode* ret = Filho(raiz, "retInutNFe");
        const TFdkXmlNode* inf = Filho(ret ? ret : raiz, "infInut");
        if (inf) {
            bool ok = true;
            Id = AtributoNo(inf, "Id");
            tpAmb = StrToTpAmb(ok, TextoFilho(inf, "tpAmb"));
            verAplic = TextoFilho(inf, "verAplic");
            cStat = InteiroFilho(inf, "cStat");
            xMotivo = TextoFilho(inf, "xMotivo");
            cUF = InteiroFilho(inf, "cUF");
            ano = InteiroFilho(inf, "ano");
            CNPJ = TextoFilho(inf, "CNPJ");
            if (!Filho(inf, "CNPJ")) CNPJ = TextoFilho(inf, "CPF");
            Modelo = InteiroFilho(inf, "mod");
            Serie = InteiroFilho(inf, "serie");
            nNFIni = InteiroFilho(inf, "nNFIni");
            nNFFin = InteiroFilho(inf, "nNFFin");
            dhRecbto = DataHoraFilho(inf, "dhRecbto");
            nProt = TextoFilho(inf, "nProt");
            xJust = TextoFilho(inf, "xJust");
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace dfe
