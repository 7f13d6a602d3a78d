#include "sat/model/leitura.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "dfe/campo_util.h"
#include "platform/util/formatos.h"
#include "platform/xml/documento.h"

namespace sat::leitura {

using T = dfe::TFdkTipoCampo;

platform::Currency Decimal(const std::string& texto, platform::Currency padrao) {
    std::string_view t = texto;
    while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ') t.remove_prefix(1);
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.remove_suffix(1);
    if (t.empty()) return padrao;
    static const platform::FormatSettings ponto{.DecimalSeparator = '.', .ThousandSeparator = 0};
    platform::Currency v;
    const size_t separador = t.find_last_of(".,");
    // Written by the layout: digits and one point, read as they are.
    if (t.find_first_of(",.") == separador &&
        (separador == std::string_view::npos || t[separador] == '.'))
        return platform::TryStrToCurr(t, v, ponto) ? v : padrao;
    std::string n;
    n.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        if (i == separador)
            n += '.';
        else if (t[i] != '.' && t[i] != ',')
            n += t[i];
    }
    return platform::TryStrToCurr(n, v, ponto) ? v : padrao;
}

namespace {

namespace xml = platform::xml;

// A bare "<" or "&" in a value, or any other fault that leaves every tag
// closed, keeps the text readable; libxml2 stops at the first fault.
bool FalhaDeMarcacao(const std::string& mensagem) {
    for (const char* falha :
         {"tag mismatch", "Premature end of data in tag", "EndTag: '</' not found"})
        if (mensagem.find(falha) != std::string::npos) return true;
    return false;
}

// True when `a` followed by `b` occurs in the text; `b` is the rarer one.
bool TemPar(const std::string& t, char a, char b) {
    for (const char* p = t.data();
         (p = static_cast<const char*>(std::memchr(p, b, t.data() + t.size() - p))) != nullptr; ++p)
        if (p > t.data() && p[-1] == a) return true;
    return false;
}

// The groups the readers cut out; the text reader never finds one written
// as an empty tag ("<dest/>"), which the tree cannot tell from "<dest></dest>":
// the text is looked at when the tree has an empty group.
constexpr std::string_view kGrupos[] = {
    "infCFe",  "ide",      "emit",        "enderEmit", "dest",        "entrega", "det",
    "prod",    "imposto",  "ICMS",        "PIS",       "PISST",       "COFINS",  "COFINSST",
    "ISSQN",   "total",    "ICMSTot",     "ISSQNtot",  "DescAcrEntr", "pgto",    "MP",
    "infAdic", "obsFisco", "obsFiscoDet", "nserieSAT"};

bool EhGrupo(std::string_view nome) {
    for (std::string_view g : kGrupos)
        if (nome == g) return true;
    return false;
}

bool GrupoEmTagVazia(const std::string& t) {
    for (const char* p = t.data(); (p = static_cast<const char*>(memmem(
                                        p, static_cast<size_t>(t.data() + t.size() - p), "/>", 2)));
         p += 2) {
        const char* abre = p;
        while (abre > t.data() && *abre != '<') --abre;
        const char* fim = abre + 1;
        while (fim < p && !(static_cast<unsigned char>(*fim) <= ' ') && *fim != '/') ++fim;
        if (EhGrupo(std::string_view(abre + 1, static_cast<size_t>(fim - abre - 1)))) return true;
    }
    return false;
}

// References other than "&amp;" and "&lt;": the text reader keeps them as
// written in numbers and digits, where the tree holds their characters.
bool OutrasReferencias(const std::string& t) {
    for (const char* p = t.data();
         (p = static_cast<const char*>(std::memchr(p, '&', t.data() + t.size() - p))) != nullptr;
         ++p) {
        const std::string_view resto(p + 1, static_cast<size_t>(t.data() + t.size() - p - 1));
        if (resto.substr(0, 4) != "amp;" && resto.substr(0, 3) != "lt;") return true;
    }
    return false;
}

// Whether places of the text, asked in increasing order, stand inside a
// tag; each stretch between two questions is read once, backwards from the
// later place to the last "<" or ">".
class Marcacao {
  public:
    explicit Marcacao(const std::string& t) : lido_(t.data()) {}
    // The "<" of the tag that holds `p`; null outside tags.
    const char* Abertura(const char* p) {
        for (const char* r = p; r > lido_;) {
            if (*--r == '>') {
                abre_ = nullptr;
                break;
            }
            if (*r == '<') {
                abre_ = r;
                break;
            }
        }
        if (p > lido_) lido_ = p;
        return abre_;
    }

  private:
    const char* lido_;
    const char* abre_ = nullptr;
};

// A line break inside a tag, where it may stand in an attribute value that
// libxml2 turns into a blank.
bool QuebraDentroDeTag(const std::string& t) {
    Marcacao m(t);
    for (const char* p = t.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', t.data() + t.size() - p))) != nullptr;
         ++p)
        if (m.Abertura(p)) return true;
    return false;
}

// The attributes the readers read; the text reader finds "nome=" as a
// piece of the text.
constexpr std::string_view kAtributos[] = {
    "Id", "versao", "versaoSB", "versaoDadosEnt", "xCampo", "xCampoDet", "chCanc", "nItem", "URI"};

// A "nome=" of a read attribute that is not one of a tag: within a longer
// name ("xversao="), or in a value or a text.
bool AtributoAmbiguo(const std::string& t) {
    auto nomeChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' ||
               c == '.';
    };
    const char* inicio = t.data();
    Marcacao m(t);
    for (const char* p = inicio;
         (p = static_cast<const char*>(std::memchr(p, '=', t.data() + t.size() - p))) != nullptr;
         ++p) {
        const char* q = p;
        while (q > inicio && nomeChar(q[-1])) --q;
        const std::string_view nome(q, static_cast<size_t>(p - q));
        for (std::string_view a : kAtributos) {
            if (nome.size() < a.size() || nome.substr(nome.size() - a.size()) != a) continue;
            if (nome != a || q == inicio || q[-1] != ' ' || !m.Abertura(q)) return true;
        }
    }
    return false;
}

// A blank before the ">" of a closing tag, which the text reader's
// "</tag>" does not find.
bool FechamentoComBranco(const std::string& t) {
    const char* fim = t.data() + t.size();
    Marcacao m(t);
    for (const char* p = t.data();
         (p = static_cast<const char*>(memmem(p, static_cast<size_t>(fim - p), " >", 2))) !=
         nullptr;
         ++p)
        if (const char* abre = m.Abertura(p); abre && abre[1] == '/') return true;
    return false;
}

// What a parse tree holds otherwise than the text reader reads it: a
// declaration (its encoding would apply again) or processing instruction,
// comments, CDATA and document types (kept in the values the text cuts
// out), carriage returns (libxml2 turns line ends into "\n"), attributes in
// apostrophes (the text reader takes the quote of the item numbers from
// "versao='"), tabs and line breaks that may stand in attribute values,
// references the text reader keeps, a device number with attributes (the
// text reader clears the document only for "<nserieSAT>"), attribute names
// the text reader would find elsewhere, closing tags with blanks. Each is one
// scan of the text, most for a character rare in a CF-e.
bool ArvoreLeriaDiferente(const std::string& t) {
    return std::memchr(t.data(), '\r', t.size()) != nullptr ||
           std::memchr(t.data(), '\t', t.size()) != nullptr || TemPar(t, '<', '?') ||
           TemPar(t, '<', '!') || TemPar(t, '=', '\'') || OutrasReferencias(t) ||
           QuebraDentroDeTag(t) || memmem(t.data(), t.size(), "<nserieSAT ", 11) != nullptr ||
           AtributoAmbiguo(t) || FechamentoComBranco(t);
}

// The item numbers as the text reader reads them: after each "<det nItem=\"",
// up to the next quote.
std::vector<std::string_view> NumerosDosItens(const std::string& t) {
    static constexpr std::string_view kItem = "<det nItem=\"";
    std::vector<std::string_view> r;
    const char* fim = t.data() + t.size();
    for (const char* p = t.data();
         (p = static_cast<const char*>(
              memmem(p, static_cast<size_t>(fim - p), kItem.data(), kItem.size()))) != nullptr;) {
        p += kItem.size();
        const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(fim - p)));
        if (!q) break;
        r.emplace_back(p, static_cast<size_t>(q - p));
        p = q;
    }
    return r;
}

std::string SemEspacosIniciais(std::string v) {
    const size_t i = v.find_first_not_of(' ');
    return i == std::string::npos ? std::string() : v.substr(i);
}

// The text itself, cut and searched by the text reader.
class FonteTexto : public Fonte {
  public:
    explicit FonteTexto(dfe::TLeitor& l, bool bemFormado = true) : l_(l), bemFormado_(bemFormado) {}
    bool BemFormado() const override { return bemFormado_; }
    ~FonteTexto() override { Restaurar(); }

    bool Grupo(int nivel, const std::string& tag, int item) override {
        return !l_.rExtrai(nivel, tag, "", item).empty();
    }
    void Documento() override { l_.Grupo = l_.Arquivo; }
    bool TemElemento(const char* tag) override {
        return l_.Arquivo.find("<" + std::string(tag) + ">") != std::string::npos;
    }
    std::string Escrito(const char* tag) override { return l_.rCampo(T::tcEsp, tag).AsString(); }
    std::string Texto(const char* tag) override { return l_.rCampo(T::tcStr, tag).AsString(); }
    std::string Atributo(const char* nome) override { return l_.rAtributo(nome); }

    // Each item runs from its "<det nItem=" to the first "</det>" after it,
    // all of them before "<total"; the search goes on after the item (never
    // back over the text read). The reader's text is the item alone while it
    // is read, the whole text again after.
    bool ProximoItem(std::string& numero) override {
        if (!iniciado_) {
            iniciado_ = true;
            const std::string& todo = l_.Arquivo;
            aspas_ = todo.find("versao='") != std::string::npos ? '\'' : '"';
            const size_t inicio = todo.find("<det nItem=");
            if (inicio == std::string::npos) return false;
            const size_t fim = todo.find("<total", inicio);
            if (fim == std::string::npos) return false;
            // The whole text is set aside, not copied; the items are read in it.
            todo_ = std::move(l_.Arquivo);
            parte_ = std::string_view(*todo_).substr(inicio, fim - inicio);
        }
        if (!todo_) return false;
        p_ = parte_.find("<det nItem=", p_);
        if (p_ == std::string::npos) {
            Restaurar();
            return false;
        }
        const size_t f = parte_.find("</det>", p_);
        const size_t tamanho = f == std::string::npos ? parte_.size() - p_ : f + 6 - p_;
        std::string texto(parte_.substr(p_, tamanho));
        p_ += tamanho;

        const size_t a = texto.find(aspas_, 11);
        const size_t b = a == std::string::npos ? a : texto.find(aspas_, a + 1);
        numero = b == std::string::npos ? std::string() : texto.substr(a + 1, b - a - 1);
        l_.Arquivo = std::move(texto);
        l_.rExtrai(1, "det nItem=" + std::string(1, aspas_) + numero + std::string(1, aspas_),
                   "det");
        return true;
    }

  private:
    void Restaurar() {
        if (todo_) l_.Arquivo = std::move(*todo_);
        todo_.reset();
    }
    dfe::TLeitor& l_;
    bool bemFormado_;
    bool iniciado_ = false;
    char aspas_ = '"';
    std::optional<std::string> todo_;
    std::string_view parte_;  // in *todo_
    size_t p_ = 0;
};

// The parse tree, read as the text reader reads the text: a group is the
// item-th element of its name at or below the group of the level above (in
// document order), a field the first element at or below the group whose
// name matches without letter case. The elements are listed once in
// document order, each with the end of its subtree, so that a search is a
// scan of a range.
class FonteArvore : public Fonte {
  public:
    bool Divergiu() const override { return divergiu_; }
    bool PelaArvore() const override { return true; }
    // The numbers of every "det" with one, in document order.
    std::vector<std::string> NumerosDosItens() const {
        std::vector<std::string> r;
        for (size_t i = 0; i < els_.size(); ++i)
            if (EhItem(i)) r.push_back(els_[i].no.Atributo("nItem"));
        return r;
    }
    // True when a group has no content: it may be an empty tag.
    bool TemGrupoVazio() const { return grupoVazio_; }

    FonteArvore(xml::Documento doc, const std::string& texto)
        : doc_(std::move(doc)), texto_(texto) {
        els_.reserve(Contar(doc_.Raiz()));
        Listar(doc_.Raiz());
        nivel_.fill(kNenhum);
        nivel_[0] = grupo_ = 0;
    }

    bool Grupo(int nivel, const std::string& tag, int item) override {
        if (nivel < 1 || nivel >= static_cast<int>(nivel_.size()))
            throw std::out_of_range("Índice de lista fora dos limites (" + std::to_string(nivel) +
                                    ")");
        grupo_ = kNenhum;
        const size_t dentro = nivel_[static_cast<size_t>(nivel - 1)];
        if (dentro == kNenhum) return false;
        int vistos = 0;
        for (size_t i = dentro; i < els_[dentro].fim; ++i)
            if (Chama(i, tag, false) && ++vistos == item) {
                grupo_ = nivel_[static_cast<size_t>(nivel)] = i;
                return true;
            }
        return false;
    }
    void Documento() override { grupo_ = 0; }
    bool TemElemento(const char* tag) override {
        for (size_t i = 0; i < els_.size(); ++i)
            if (Chama(i, tag, false)) return true;
        return false;
    }
    std::string Escrito(const char* tag) override {
        // The text reader keeps "&amp;" and "&lt;" (the only references a
        // text read by the tree holds) as written.
        std::string t = Texto(tag);
        if (t.find_first_of("&<") == std::string::npos) return t;
        std::string r;
        for (char c : t) r += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
        return r;
    }
    std::string Texto(const char* tag) override {
        if (grupo_ == kNenhum) return {};
        for (size_t i = grupo_; i < els_[grupo_].fim; ++i)
            if (Chama(i, tag, true)) {
                // A field is one text node: read where it is held.
                const xml::No n = els_[i].no;
                if (els_[i].fim > i + 1) divergiu_ = true;
                const xml::No t = n.PrimeiroFilho();
                if (!t) return {};
                return dfe::campo::Trim(t.EhTexto() && !t.Proximo() ? t.TextoGuardado()
                                                                    : n.Texto());
            }
        return {};
    }
    std::string Atributo(const char* nome) override {
        if (grupo_ == kNenhum) return {};
        const std::string_view pedido(nome);
        const size_t espaco = pedido.find(' ');
        const std::string_view atributo =
            espaco == std::string_view::npos ? pedido : pedido.substr(espaco + 1);
        // "Elemento atributo" is found as written, after any prefix.
        for (size_t i = grupo_; i < els_[grupo_].fim; ++i) {
            const xml::No n = els_[i].no;
            if ((espaco == std::string_view::npos || els_[i].nome() == pedido.substr(0, espaco)) &&
                n.TemAtributo(atributo))
                return SemEspacosIniciais(n.Atributo(atributo));
        }
        // Without "nome=" the text reader takes "nome " wherever it stands.
        if (memmem(texto_.data(), texto_.size(), (std::string(pedido) + " ").data(),
                   pedido.size() + 1))
            divergiu_ = true;
        return {};
    }

    // The "det" elements with a number, from the first one to the "total"
    // after it; none without that "total".
    bool ProximoItem(std::string& numero) override {
        size_t i = kNenhum;
        if (!iniciado_) {
            iniciado_ = true;
            for (i = 0; i < els_.size() && !EhItem(i); ++i) {
            }
            for (fim_ = i; fim_ < els_.size() && !ComecaComTotal(fim_); ++fim_) {
            }
            if (fim_ >= els_.size()) i = kNenhum;
        } else if (item_ != kNenhum) {
            for (i = els_[item_].fim; i < fim_ && !EhItem(i); ++i) {
            }
        }
        if (i >= fim_) {
            item_ = kNenhum;
            return false;
        }
        item_ = grupo_ = nivel_[1] = i;
        numero = els_[i].no.Atributo("nItem");
        return true;
    }

  private:
    static constexpr size_t kNenhum = static_cast<size_t>(-1);
    // Packed: a large sale lists hundreds of thousands of them.
    struct Elemento {
        xml::No no;
        const char* texto;
        uint32_t tamanho : 31;
        uint32_t prefixo : 1;
        uint32_t fim;  // index after its last descendant
        std::string_view nome() const { return {texto, tamanho}; }
    };

    static size_t Contar(xml::No n) {
        size_t r = 1;
        for (xml::No c = n.PrimeiroElemento(); c; c = c.ProximoElemento()) r += Contar(c);
        return r;
    }
    void Listar(xml::No n) {
        const size_t i = els_.size();
        const std::string_view nome = n.NomeGuardado();
        els_.push_back({n, nome.data(), static_cast<uint32_t>(nome.size()), n.TemPrefixo(), 0});
        if (!n.PrimeiroFilho() && EhGrupo(nome)) grupoVazio_ = true;
        for (xml::No c = n.PrimeiroElemento(); c; c = c.ProximoElemento()) Listar(c);
        els_[i].fim = static_cast<uint32_t>(els_.size());
    }
    // The text reader finds "<tag" as written: a prefixed name never matches.
    bool Chama(size_t i, std::string_view tag, bool semCaixa) const {
        const Elemento& e = els_[i];
        const std::string_view nome = e.nome();
        if (e.prefixo || nome.size() != tag.size()) return false;
        if (!semCaixa) return nome == tag;
        for (size_t k = 0; k < tag.size(); ++k)
            if (Maiuscula(nome[k]) != Maiuscula(tag[k])) return false;
        return true;
    }
    static char Maiuscula(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
    // The text reader's items end at the first "<total" after the first one.
    bool ComecaComTotal(size_t i) const {
        const Elemento& e = els_[i];
        return e.prefixo ? e.no.Nome().rfind("total", 0) == 0 : e.nome().rfind("total", 0) == 0;
    }
    bool EhItem(size_t i) const {
        return Chama(i, "det", false) && els_[i].no.TemAtributo("nItem");
    }

    xml::Documento doc_;
    const std::string& texto_;
    bool grupoVazio_ = false;
    bool divergiu_ = false;
    std::vector<Elemento> els_;
    std::array<size_t, 11> nivel_{};
    size_t grupo_ = kNenhum;
    bool iniciado_ = false;
    size_t item_ = kNenhum, fim_ = 0;
};

constexpr std::size_t kMaiorTextoPelaArvore = 4u << 20;

const dfe::TLeitor& Conversor() {
    static const dfe::TLeitor conversor;
    return conversor;
}

}  // namespace

std::unique_ptr<Fonte> AbrirFonteTexto(dfe::TLeitor& l) {
    const bool bemFormado = RecusarMarcacaoQuebrada(l.Arquivo);
    return std::make_unique<FonteTexto>(l, bemFormado);
}

std::unique_ptr<Fonte> AbrirFonte(dfe::TLeitor& l) {
    // A tree takes about six times its text: a very large sale is read by the
    // text reader, whose reading the tree only repeats faster.
    if (l.Arquivo.size() > kMaiorTextoPelaArvore || ArvoreLeriaDiferente(l.Arquivo))
        return AbrirFonteTexto(l);
    std::unique_ptr<FonteArvore> arvore;
    try {
        arvore = std::make_unique<FonteArvore>(
            xml::Documento::Ler(
                l.Arquivo,
                {.descartarBrancos = true, .nomesCompartilhados = true, .somenteLeitura = true}),
            l.Arquivo);
    } catch (const xml::XmlErro& e) {
        if (FalhaDeMarcacao(e.what())) throw;
        return std::make_unique<FonteTexto>(l, false);
    }
    if (arvore->TemGrupoVazio() && GrupoEmTagVazia(l.Arquivo))
        return std::make_unique<FonteTexto>(l);
    // Every item written as the text reader finds it, with the same number.
    const std::vector<std::string> daArvore = arvore->NumerosDosItens();
    const std::vector<std::string_view> doTexto = NumerosDosItens(l.Arquivo);
    if (!std::equal(daArvore.begin(), daArvore.end(), doTexto.begin(), doTexto.end()))
        return std::make_unique<FonteTexto>(l);
    return arvore;
}

std::string Texto(Fonte& f, const char* tag) {
    return f.Texto(tag);
}

std::string Digitos(Fonte& f, const char* tag) {
    return f.Escrito(tag);
}

int Inteiro(Fonte& f, const char* tag) {
    return Conversor().Converter(T::tcInt, f.Escrito(tag), tag).AsInteger();
}

platform::Currency Valor(Fonte& f, const char* tag) {
    return Decimal(f.Escrito(tag));
}

double Data(Fonte& f, const char* tag) {
    return Conversor().Converter(T::tcDatCFe, f.Escrito(tag), tag).AsDouble();
}

double Hora(Fonte& f, const char* tag) {
    return Conversor().Converter(T::tcHorCFe, f.Escrito(tag), tag).AsDouble();
}

std::string CNPJCPF(Fonte& f) {
    std::string r = f.Texto("CNPJ");
    if (dfe::campo::Trim(r).empty()) r = f.Texto("CPF");
    return r;
}

void LerIde(Fonte& f, comum::IdeBase& ide) {
    ide.cUF = Inteiro(f, "cUF");
    ide.cNF = Inteiro(f, "cNF");
    ide.modelo = Inteiro(f, "mod");
    ide.nserieSAT = Inteiro(f, "nserieSAT");
    ide.nCFe = Inteiro(f, "nCFe");
    ide.dEmi(Data(f, "dEmi"));
    ide.hEmi(Hora(f, "hEmi"));
    ide.cDV = Inteiro(f, "cDV");
    ide.CNPJ = Digitos(f, "CNPJ");
    ide.signAC = Texto(f, "signAC");
    ide.assinaturaQRCODE = Texto(f, "assinaturaQRCODE");
    ide.numeroCaixa = Inteiro(f, "numeroCaixa");
}

void LerEnderEmit(Fonte& f, comum::TenderEmit& end) {
    end.xLgr = Texto(f, "xLgr");
    end.nro = Texto(f, "nro");
    end.xCpl = Texto(f, "xCpl");
    end.xBairro = Texto(f, "xBairro");
    end.xMun = Texto(f, "xMun");
    end.CEP = Inteiro(f, "CEP");
}

void LerContribuicao(Fonte& f, platform::Currency& vBC, platform::Currency& aliquota,
                     const char* tagAliquota, platform::Currency& valor, const char* tagValor,
                     platform::Currency& qBCProd, platform::Currency& vAliqProd) {
    vBC = Valor(f, "vBC");
    aliquota = Valor(f, tagAliquota);
    valor = Valor(f, tagValor);
    qBCProd = Valor(f, "qBCProd");
    vAliqProd = Valor(f, "vAliqProd");
}

bool LerObsFisco(Fonte& f, int nivel, int i, comum::TobsFiscoCollectionItem& obs) {
    if (!f.Grupo(nivel, "obsFisco", i)) return false;
    obs.xCampo = f.Atributo("xCampo");
    obs.xTexto = Texto(f, "xTexto");
    return true;
}

void LerAssinatura(Fonte& f, dfe::TSignature& assinatura) {
    f.Documento();
    assinatura.URI = f.Atributo("Reference URI");
    assinatura.DigestValue = Texto(f, "DigestValue");
    assinatura.SignatureValue = Texto(f, "SignatureValue");
    assinatura.X509Certificate = Texto(f, "X509Certificate");
}

bool RecusarMarcacaoQuebrada(const std::string& texto) {
    try {
        platform::xml::Documento::Verificar(texto);
        return true;
    } catch (const std::exception& e) {
        if (FalhaDeMarcacao(e.what())) throw;
        return false;
    }
}

}  // namespace sat::leitura
