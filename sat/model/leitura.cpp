#include "sat/model/leitura.h"

#include "dfe/campo_util.h"
#include "platform/util/formatos.h"
#include "platform/xml/documento.h"

namespace sat::leitura {

using T = dfe::TFdkTipoCampo;

platform::Currency Decimal(const std::string& texto, platform::Currency padrao) {
    const std::string t = dfe::campo::Trim(texto);
    if (t.empty()) return padrao;
    const size_t separador = t.find_last_of(".,");
    std::string n;
    n.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        if (i == separador)
            n += '.';
        else if (t[i] != '.' && t[i] != ',')
            n += t[i];
    }
    static const platform::FormatSettings ponto{.DecimalSeparator = '.', .ThousandSeparator = 0};
    platform::Currency v;
    return platform::TryStrToCurr(n, v, ponto) ? v : padrao;
}

std::string Texto(dfe::TLeitor& l, const char* tag) {
    return l.rCampo(T::tcStr, tag).AsString();
}

std::string Digitos(dfe::TLeitor& l, const char* tag) {
    return l.rCampo(T::tcEsp, tag).AsString();
}

int Inteiro(dfe::TLeitor& l, const char* tag) {
    return l.rCampo(T::tcInt, tag).AsInteger();
}

platform::Currency Valor(dfe::TLeitor& l, const char* tag) {
    return Decimal(l.rCampo(T::tcEsp, tag).AsString());
}

double Data(dfe::TLeitor& l, const char* tag) {
    return l.rCampo(T::tcDatCFe, tag).AsDouble();
}

double Hora(dfe::TLeitor& l, const char* tag) {
    return l.rCampo(T::tcHorCFe, tag).AsDouble();
}

void LerIde(dfe::TLeitor& l, comum::TIdeBase& ide) {
    ide.cUF = Inteiro(l, "cUF");
    ide.cNF = Inteiro(l, "cNF");
    ide.modelo = Inteiro(l, "mod");
    ide.nserieSAT = Inteiro(l, "nserieSAT");
    ide.nCFe = Inteiro(l, "nCFe");
    ide.dEmi(Data(l, "dEmi"));
    ide.hEmi(Hora(l, "hEmi"));
    ide.cDV = Inteiro(l, "cDV");
    ide.CNPJ = Digitos(l, "CNPJ");
    ide.signAC = Texto(l, "signAC");
    ide.assinaturaQRCODE = Texto(l, "assinaturaQRCODE");
    ide.numeroCaixa = Inteiro(l, "numeroCaixa");
}

void LerEnderEmit(dfe::TLeitor& l, comum::TenderEmit& end) {
    end.xLgr = Texto(l, "xLgr");
    end.nro = Texto(l, "nro");
    end.xCpl = Texto(l, "xCpl");
    end.xBairro = Texto(l, "xBairro");
    end.xMun = Texto(l, "xMun");
    end.CEP = Inteiro(l, "CEP");
}

void LerContribuicao(dfe::TLeitor& l, platform::Currency& vBC, platform::Currency& aliquota,
                     const char* tagAliquota, platform::Currency& valor, const char* tagValor,
                     platform::Currency& qBCProd, platform::Currency& vAliqProd) {
    vBC = Valor(l, "vBC");
    aliquota = Valor(l, tagAliquota);
    valor = Valor(l, tagValor);
    qBCProd = Valor(l, "qBCProd");
    vAliqProd = Valor(l, "vAliqProd");
}

bool LerObsFisco(dfe::TLeitor& l, int nivel, int i, comum::TobsFiscoCollectionItem& obs) {
    if (l.rExtrai(nivel, "obsFisco", "", i).empty()) return false;
    obs.xCampo = l.rAtributo("xCampo");
    obs.xTexto = Texto(l, "xTexto");
    return true;
}

void LerAssinatura(dfe::TLeitor& l, dfe::TSignature& assinatura) {
    l.Grupo = l.Arquivo;
    assinatura.URI = l.rAtributo("Reference URI");
    assinatura.DigestValue = Texto(l, "DigestValue");
    assinatura.SignatureValue = Texto(l, "SignatureValue");
    assinatura.X509Certificate = Texto(l, "X509Certificate");
}

void RecusarMarcacaoQuebrada(const std::string& texto) {
    try {
        platform::xml::Documento::Verificar(texto);
    } catch (const std::exception& e) {
        // libxml2 stops at the first fault; only faults of the tags refuse.
        const std::string m = e.what();
        for (const char* falha :
             {"tag mismatch", "Premature end of data in tag", "EndTag: '</' not found"})
            if (m.find(falha) != std::string::npos) throw;
    }
}

}  // namespace sat::leitura
