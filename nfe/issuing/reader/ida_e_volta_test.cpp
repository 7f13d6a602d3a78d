// Round trip of every published sample: read by the reader, written back by
// the writer; the result validates against the published schemas and its
// infNFe equals the original's after canonicalisation, up to the differences
// listed in kDiferencasAceitas.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "dfe/campo_valor.h"
#include "dfe/chave_acesso.h"
#include "dfe/utilidades_dfe.h"
#include "nfe/issuing/reader/amostras_nfe_teste.h"
#include "nfe/issuing/reader/nfe_xml_reader.h"
#include "nfe/model/nfe_xml_writer.h"
#include "platform/xml/c14n.h"
#include "platform/xml/documento.h"
#include "platform/xml/esquema.h"

namespace nfe {
namespace {

namespace px = platform::xml;

const std::string kEsquemas =
    std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30/";

const px::Esquema& Esquema(bool proc) {
    static const auto nfe = px::Esquema::Carregar(kEsquemas + "nfe_v4.00.xsd");
    static const auto procNFe = px::Esquema::Carregar(kEsquemas + "procNFe_v4.00.xsd");
    return proc ? procNFe : nfe;
}

std::set<std::string> Violacoes(const std::string& xml) {
    const auto doc = px::Documento::Ler(xml);
    std::set<std::string> r;
    for (const auto& e : Esquema(doc.Raiz().NomeLocal() == "nfeProc").Validar(doc))
        r.insert(e.mensagem);
    return r;
}

// infNFe canonicalised, with the blanks between elements of an indented
// original left out (they are not part of the document's content).
std::string InfNFeCanonico(const std::string& xml) {
    const auto doc = px::Documento::Ler(xml, {.descartarBrancos = true});
    return px::Canonizar(doc.Raiz().Descendente("infNFe"));
}

// The differences the layout allows and the test accepts; anything else fails.
enum class Aceita {
    Nao,
    // The same number with another count of decimals: the layout gives a
    // range of decimals (qCom 0 to 4, vUnCom 0 to 10, rates 2 to 4) and the
    // writer writes the most it uses.
    MesmoNumero,
    // An optional element or group that the original writes with zero values
    // and the writer leaves out: it writes them only when a value is above
    // zero (vTotTrib, the zero totals of ICMSTot, the retained-ST values of
    // ICMS60, the IBS/CBS total groups, gMonoRet without tax values).
    OpcionalZero,
    // The writer builds the access key from the document's own fields: an
    // original whose key does not match them (wrong check digit, another
    // issuer CNPJ than emit's) comes back with the key of its fields, so Id
    // and cDV change; the written key's check digit must then be right.
    ChaveRefeita,
    // Date-times keep the clock time and drop the UTC offset when read; the
    // writer writes the offset of the issuer's state at that moment.
    Fuso,
    // An address without country reads as Brazil (1058), which is written.
    PaisPadrao,
    // An NFC-e of homologation: the writer puts the text the authority
    // demands in the first item's description.
    DescricaoHomologacao,
};

const char* const kNomesAceitas[] = {
    "",     "mesmo número", "opcional com zero",       "chave refeita",
    "fuso", "país padrão",  "descrição de homologação"};

// Parent path and name of the optional elements and groups of OpcionalZero.
const std::set<std::string> kOpcionaisZero = {
    "/infNFe/det/imposto/vTotTrib",
    "/infNFe/total/ICMSTot/vTotTrib",
    "/infNFe/total/ICMSTot/vFCPUFDest",
    "/infNFe/total/ICMSTot/vICMSUFDest",
    "/infNFe/total/ICMSTot/vICMSUFRemet",
    "/infNFe/total/ICMSTot/qBCMono",
    "/infNFe/total/ICMSTot/vICMSMono",
    "/infNFe/total/ICMSTot/qBCMonoReten",
    "/infNFe/total/ICMSTot/vICMSMonoReten",
    "/infNFe/total/ICMSTot/qBCMonoRet",
    "/infNFe/total/ICMSTot/vICMSMonoRet",
    "/infNFe/det/imposto/ICMS/ICMS60/vBCSTRet",
    "/infNFe/det/imposto/ICMS/ICMS60/pST",
    "/infNFe/det/imposto/ICMS/ICMS60/vICMSSTRet",
    "/infNFe/det/imposto/ICMS/ICMS60/vBCFCPSTRet",
    "/infNFe/det/imposto/ICMS/ICMS60/pFCPSTRet",
    "/infNFe/det/imposto/ICMS/ICMS60/vFCPSTRet",
    "/infNFe/total/IBSCBSTot/gIBS",
    "/infNFe/total/IBSCBSTot/gCBS",
    "/infNFe/det/imposto/IBSCBS/gIBSCBSMono/gMonoRet",
};

const char* const kDescricaoHomologacao =
    "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

bool Numero(const std::string& t, double& v) {
    if (t.empty() || t.find_first_not_of("0123456789.-") != std::string::npos) return false;
    v = dfe::campo::NumeroLivre(t);
    return true;
}

// Every value below the node is zero; quantities (q...) are not values.
bool ValoresZero(px::No n) {
    const auto filhos = n.Elementos();
    if (filhos.empty()) {
        double v = 1;
        return n.NomeLocal()[0] == 'q' || (Numero(n.Texto(), v) && v == 0);
    }
    return std::all_of(filhos.begin(), filhos.end(), ValoresZero);
}

// A date-time and the same clock time with another offset.
bool SoFusoDifere(const std::string& a, const std::string& b) {
    return a.size() == 25 && b.size() == 25 && a.compare(0, 19, b, 0, 19) == 0 && a[10] == 'T';
}

bool DigitoCerto(const std::string& chave) {
    int dv = -1;
    return chave.size() == 44 && dfe::GerarDigito(dv, chave.substr(0, 43)) && dv == chave[43] - '0';
}

struct Comparacao {
    bool chaveOriginalCoerente = true;
    bool nfceHomologacao = false;
    std::vector<std::string> falhas;
    std::vector<std::string> aceitas;

    void Registrar(Aceita a, const std::string& d) {
        if (a == Aceita::Nao)
            falhas.push_back(d);
        else
            aceitas.push_back(std::string(kNomesAceitas[static_cast<int>(a)]) + ": " + d);
    }

    Aceita Texto(const std::string& caminho, const std::string& a, const std::string& b) const {
        double va = 0, vb = 0;
        if (Numero(a, va) && Numero(b, vb) && va == vb) return Aceita::MesmoNumero;
        if (SoFusoDifere(a, b)) return Aceita::Fuso;
        if (caminho == "/infNFe/ide/cDV" && !chaveOriginalCoerente) return Aceita::ChaveRefeita;
        if (caminho == "/infNFe/det/prod/xProd" && nfceHomologacao && b == kDescricaoHomologacao)
            return Aceita::DescricaoHomologacao;
        return Aceita::Nao;
    }

    void Comparar(px::No a, px::No b, const std::string& caminho) {
        const std::string aqui = caminho + "/" + a.NomeLocal();
        if (a.Atributos() != b.Atributos()) {
            const bool soId = aqui == "/infNFe" && a.Atributo("versao") == b.Atributo("versao") &&
                              a.Atributos().size() == b.Atributos().size();
            Registrar(soId && !chaveOriginalCoerente && DigitoCerto(b.Atributo("Id").substr(3))
                          ? Aceita::ChaveRefeita
                          : Aceita::Nao,
                      aqui + "@Id: " + a.Atributo("Id") + " | " + b.Atributo("Id"));
        }
        const auto filhosA = a.Elementos(), filhosB = b.Elementos();
        if (filhosA.empty() && filhosB.empty()) {
            if (a.Texto() != b.Texto())
                Registrar(Texto(aqui, a.Texto(), b.Texto()),
                          aqui + ": " + a.Texto() + " | " + b.Texto());
            return;
        }
        auto adiante = [](const std::vector<px::No>& v, std::size_t k, const std::string& nome) {
            for (; k < v.size(); ++k)
                if (v[k].NomeLocal() == nome) return true;
            return false;
        };
        std::size_t i = 0, j = 0;
        while (i < filhosA.size() || j < filhosB.size()) {
            if (i < filhosA.size() && j < filhosB.size() &&
                filhosA[i].NomeLocal() == filhosB[j].NomeLocal()) {
                Comparar(filhosA[i++], filhosB[j++], aqui);
            } else if (i < filhosA.size() &&
                       (j >= filhosB.size() || !adiante(filhosB, j, filhosA[i].NomeLocal()))) {
                const px::No n = filhosA[i++];
                const std::string onde = aqui + "/" + n.NomeLocal();
                Registrar(kOpcionaisZero.count(onde) && ValoresZero(n) ? Aceita::OpcionalZero
                                                                       : Aceita::Nao,
                          onde + ": só no original (" + n.Texto() + ")");
            } else {
                const px::No n = filhosB[j++];
                const std::string onde = aqui + "/" + n.NomeLocal();
                const bool pais =
                    (aqui == "/infNFe/emit/enderEmit" || aqui == "/infNFe/dest/enderDest") &&
                    ((n.NomeLocal() == "cPais" && n.Texto() == "1058") ||
                     (n.NomeLocal() == "xPais" && n.Texto() == "BRASIL"));
                Registrar(pais ? Aceita::PaisPadrao : Aceita::Nao,
                          onde + ": só no escrito (" + n.Texto() + ")");
            }
        }
    }
};

// The written text of one sample, through the reader and the writer.
std::string IdaEVolta(const std::string& xml, TNFe& nfe, const std::string& CSRT = "") {
    TNFeXmlReader leitor(&nfe);
    leitor.Arquivo = xml;
    EXPECT_TRUE(leitor.LerXml());
    TNFeXmlWriter escritor(nfe);
    escritor.IdCSRT = nfe.infRespTec.idCSRT;
    escritor.CSRT = CSRT;
    // Accents are text of the document; the writer's default removes them.
    escritor.Opcoes().RetirarAcentos = false;
    escritor.GerarXml();
    return escritor.Document->Xml();
}

TEST(NFeIdaEVolta, TodasAsAmostras) {
    std::vector<std::string> relatorio;
    for (const auto& amostra : teste::AmostrasNFe()) {
        SCOPED_TRACE(amostra.Nome());
        const std::string chaveOriginal = [&] {
            TNFe n;
            TNFeXmlReader r(&n);
            r.Arquivo = amostra.xml;
            r.LerXml();
            return n.infNFe.ID.substr(3);
        }();
        TNFe nfe;
        const std::string escrito = IdaEVolta(amostra.xml, nfe);

        const auto antes = Violacoes(amostra.xml), depois = Violacoes(escrito);
        for (const auto& v : depois) EXPECT_TRUE(antes.count(v)) << "violação nova: " << v;

        Comparacao c;
        c.chaveOriginalCoerente = DigitoCerto(chaveOriginal) &&
                                  dfe::ExtrairCNPJCPFChaveAcesso(chaveOriginal) == nfe.Emit.CNPJCPF;
        c.nfceHomologacao =
            nfe.Ide.modelo == 65 && nfe.Ide.tpAmb == TFdkTipoAmbiente::taHomologacao;
        const auto original = px::Documento::Ler(InfNFeCanonico(amostra.xml));
        const auto novo = px::Documento::Ler(InfNFeCanonico(escrito));
        c.Comparar(original.Raiz(), novo.Raiz(), "");
        for (const auto& d : c.falhas) ADD_FAILURE() << d;
        for (const auto& d : c.aceitas) relatorio.push_back(amostra.Nome() + " " + d);
    }
    for (const auto& r : relatorio) std::cout << "aceita: " << r << "\n";
}

// The writer's own documents come back byte for byte: nothing the reader
// drops or changes is left to accept.
TEST(NFeIdaEVolta, DocumentosDoEscritorVoltamIguais) {
    for (const char* arquivo : {"golden_nfe.xml", "golden_nfce.xml"}) {
        SCOPED_TRACE(arquivo);
        const std::string original = platform::teste::LerDados(std::string("nfe/") + arquivo);
        ASSERT_FALSE(original.empty());
        TNFe nfe;
        // The technical responsible's code of the writer's test document.
        EXPECT_EQ(IdaEVolta(original, nfe, "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO"), original);
    }
}

}  // namespace
}  // namespace nfe
