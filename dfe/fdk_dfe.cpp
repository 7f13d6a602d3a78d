/*
 * Finds the address, version, service text and SOAP action of a web service by following linked
 * sections of a table, and also picks schema files, writes XML to disk and sends documents by
 * mail. The table and the schema listing load at first use and come from process-wide caches, each
 * behind its own mutex, which hand out read-only data shared between components. Versions travel
 * as in-out numbers: the wanted one goes in, the highest one available that is not above it comes
 * out, and 0 stands for none. Lookup failures are thrown directly, while failed saves pass through
 * the log hook, which decides whether the caller gets an exception or a failure result.
 */
#include "dfe/fdk_dfe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "dfe/fuso_horario.h"
#include "platform/mail/fdk_mail.h"
#include "platform/util/acentos.h"
#include "platform/util/caminhos.h"
#include "platform/util/formatos.h"
#include "platform/util/utf8.h"

namespace dfe {

using platform::ParaMaiusculas;
using platform::ParaMinusculas;

namespace {

constexpr char Q = '"';

// Versions in table keys and schema names are written with a point, so they are parsed with these
// fixed settings, whatever the program's own number format is. Built once, at the first call.
const platform::FormatSettings& PontoDecimal() {
    static const platform::FormatSettings fs = [] {
        platform::FormatSettings f;
        f.DecimalSeparator = '.';
        f.ThousandSeparator = '\0';
        return f;
    }();
    return fs;
}

// Service tables parsed before, by their text: each document has a component
// of its own, and parsing the table costs more than looking up its address.
std::shared_ptr<const IniMemoria> TabelaServicosLida(std::string texto) {
    // Held during the parse as well, so two threads arriving with the same text parse it once.
    // Clearing the map is harmless to components already served: their shared pointers keep the
    // tables alive.
    static std::mutex mtx;
    static std::unordered_map<std::string, std::shared_ptr<const IniMemoria>> lidas;
    std::lock_guard lk(mtx);
    if (const auto it = lidas.find(texto); it != lidas.end()) return it->second;
    // Bounded: a table edited many times is parsed again.
    if (lidas.size() >= 16) lidas.clear();
    auto t = std::make_shared<const IniMemoria>(texto);
    // The text is moved into the key only here, after the parser has read it.
    lidas.emplace(std::move(texto), t);
    return t;
}

using ListaSchemas = std::vector<std::pair<std::string, std::string>>;

// The schema files of a folder, listed again when the folder changes.
std::shared_ptr<const ListaSchemas> SchemasDaPasta(const std::string& pasta) {
    struct Listada {
        timespec mtime{};
        std::shared_ptr<const ListaSchemas> lista;
    };
    static std::mutex mtx;
    static std::unordered_map<std::string, Listada> pastas;
    struct stat st {};
    // The time stamp is taken before the folder is read. A change made during the reading then
    // leaves an older stamp in the cache, and the next call lists the folder again.
    const bool existe = ::stat(pasta.c_str(), &st) == 0;
    std::lock_guard lk(mtx);
    if (existe) {
        const auto it = pastas.find(pasta);
        if (it != pastas.end() && it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
            it->second.mtime.tv_nsec == st.st_mtim.tv_nsec)
            return it->second.lista;
    }
    auto lista = std::make_shared<ListaSchemas>();
    if (DIR* d = ::opendir(pasta.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            // The extension counts in either case, and a file named just ".xsd" is left out. Each
            // name is kept beside its lower-case form, so searches need not convert it again.
            if (n.size() > 4 && ParaMinusculas(n.substr(n.size() - 4)) == ".xsd")
                lista->emplace_back(n, ParaMinusculas(n));
        }
        ::closedir(d);
    }
    // readdir gives no fixed order; sorting makes the choice between names that differ only in
    // case come out the same each time.
    std::sort(lista->begin(), lista->end());
    // A folder changed within the last seconds may change again under the same
    // time stamp: such a listing is not kept.
    timespec agora{};
    ::clock_gettime(CLOCK_REALTIME, &agora);
    // With whole seconds, a folder changed at 100 and listed at 102 is not cached (2 > 2 is
    // false); listed at 103 it is. Missing folders and empty listings are not kept either, so
    // files added later are found.
    if (existe && !lista->empty() && agora.tv_sec - st.st_mtim.tv_sec > 2) {
        if (pastas.size() >= 64) pastas.clear();
        pastas[pasta] = {st.st_mtim, lista};
    }
    return lista;
}

std::string DoisDecimais(double v) {
    return platform::FormatarDecimal(v, 2, '.');
}

// Folder part of a path ("" when none), with its trailing "/".
std::string PastaDe(const std::string& caminho) {
    const auto p = caminho.find_last_of('/');
    return p == std::string::npos ? std::string() : caminho.substr(0, p + 1);
}

// Copies what stands outside "<" and ">": "a<b>c</b>" gives "ac". Entities such as "&amp;" stay as
// they are, and an unclosed "<" drops the rest of the text.
std::string RemoverTags(const std::string& html) {
    std::string r;
    bool dentro = false;
    for (char c : html) {
        if (c == '<')
            dentro = true;
        else if (c == '>')
            dentro = false;
        else if (!dentro)
            r += c;
    }
    return r;
}

}  // namespace

std::string PrepararConteudoXML(const std::string& ConteudoXML, bool ConteudoEhUTF8) {
    std::string texto = ConteudoXML;
    // Each search starts again from the beginning, so a marker that forms when an inner one is cut
    // out is removed too.
    for (std::size_t p; (p = texto.find("<-><->")) != std::string::npos;) texto.erase(p, 6);
    static const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    if (platform::DeclaraUTF8(texto)) return texto;
    if (ConteudoEhUTF8) return kDecl + texto;
    // Text inside the program is already UTF-8: only the declaration changes.
    const auto a = texto.find("<?");
    // An XML text may carry one declaration only, so the old one goes before the new one is put in
    // front. With no closing "?>" nothing is cut.
    if (a != std::string::npos) {
        const auto b = texto.find("?>", a);
        if (b != std::string::npos) texto.erase(a, b + 2 - a);
    }
    return kDecl + texto;
}

TFdkDFe::TFdkDFe() {
    Inicializar([](TFdkDFe& d) { return std::make_unique<TConfiguracoes>(&d); });
}

TFdkDFe::TFdkDFe(const FabricaConfiguracoes& CreateConfiguracoes) {
    Inicializar(CreateConfiguracoes);
}

TFdkDFe::~TFdkDFe() = default;

// The configuration must come first, because the facade is filled from it. While the factory runs
// FSSL is still null, so configuration code that reaches back to the component has to allow for
// that. Later changes to the configuration are not copied by this method, which only the
// constructors call.
void TFdkDFe::Inicializar(const FabricaConfiguracoes& fabrica) {
    FConfiguracoes = fabrica(*this);
    FSSL = std::make_unique<TDFeSSL>();
    // The facade starts as a copy of the configuration.
    TCertificadosConf& c = FConfiguracoes->Certificados();
    TWebServicesConf& w = FConfiguracoes->WebServices();
    TGeralConf& g = FConfiguracoes->Geral();
    FSSL->SetURLPFX(c.URLPFX());
    FSSL->SetArquivoPFX(c.ArquivoPFX());
    FSSL->SetDadosPFX(c.DadosPFX());
    FSSL->NameSpaceURI = GetNameSpaceURI();
    FSSL->SetNumeroSerie(c.NumeroSerie());
    FSSL->SetSenha(c.Senha());
    FSSL->ProxyHost = w.ProxyHost();
    FSSL->ProxyPort = w.ProxyPort();
    FSSL->ProxyUser = w.ProxyUser();
    FSSL->ProxyPass = w.ProxyPass();
    FSSL->TimeOut = w.TimeOut();
    FSSL->TimeOutPorThread = w.TimeOutPorThread();
    FSSL->SetSSLCryptLib(g.SSLCryptLib());
    FSSL->SetSSLHttpLib(g.SSLHttpLib());
    FSSL->SetSSLXmlSignLib(g.SSLXmlSignLib());
    FParamsLido = false;
}

// With true this is the load on first use that lookups rely on; with false it reads again, which
// is needed for changed settings to count once a table has been loaded.
void TFdkDFe::LerParamsIni(bool ApenasSeNaoLido) {
    if (ApenasSeNaoLido && FParamsLido) return;
    TWebServicesConf& w = FConfiguracoes->WebServices();
    // Lines set on the configuration win; else the table's text as it is,
    // without splitting it into lines for every component.
    std::string texto;
    if (w.Params.empty()) texto = w.TextoTabelaServicos();
    for (const auto& l : w.Params) {
        texto += l;
        texto += '\n';
    }
    FListaDeServicos = TabelaServicosLida(std::move(texto));
    FParamsLido = true;
}

// Looks in one section for the service's key with the highest version not above Versao. Asked for
// 4.00 with keys ending in "_2.00" and "_3.10", it takes 3.10 and sets Versao to 3.1. With no such
// key Versao becomes 0 and the key without a version is read. A missing section gives an empty URL
// and leaves Versao alone.
void TFdkDFe::LerServicoChaveDeParams(const std::string& NomeSessao, const std::string& NomeServico,
                                      std::string& URL, double& Versao) {
    URL.clear();
    LerParamsIni(true);
    if (!FListaDeServicos->SectionExists(NomeSessao)) return;
    const std::string prefixo = ParaMaiusculas(NomeServico) + "_";
    std::string chave = prefixo + DoisDecimais(Versao);
    double achada = FListaDeServicos->Valor(NomeSessao, chave).value_or("").empty() ? 0 : Versao;
    if (achada == 0) {
        for (const auto& k : FListaDeServicos->ReadSection(NomeSessao)) {
            const std::string ku = ParaMaiusculas(k);
            if (ku.rfind(prefixo, 0) != 0) continue;
            double v = 0;
            // What follows the prefix must be a number, which keeps out longer service names: for
            // "CONSULTA_", the key "CONSULTA_X_1.00" leaves "X_1.00" and is skipped.
            if (!platform::TryStrToFloat(ku.substr(prefixo.size()), v, PontoDecimal())) continue;
            if (v > achada && v <= Versao) {
                achada = v;
                // The key is kept as the table spells it, for the read after the loop.
                chave = k;
            }
        }
    }
    Versao = achada;
    URL = achada > 0 ? FListaDeServicos->ReadString(NomeSessao, chave, "")
                     : FListaDeServicos->ReadString(NomeSessao, NomeServico, "");
}

// Starts at a section such as "55_SP_P" (model, state, "P" for production or "H" otherwise) and
// follows each section's "Usar" until one yields an address. Versao returns the schema's version
// if one is found, else that of the table keys, and stays as given when neither is above 0.
void TFdkDFe::LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                 TFdkTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                 double& Versao, std::string& URL, std::string& Servico,
                                 std::string& SoapAction) {
    if (ModeloDFe.empty()) throw EFdkDFeException("ModeloDFe não pode ser vazio");
    if (UF.empty()) throw EFdkDFeException("UF não pode ser vazia");
    const std::string& recurso = FConfiguracoes->WebServices().ResourceName;
    std::string sessao =
        ModeloDFe + "_" + UF + "_" + (TipoAmbiente == TFdkTipoAmbiente::taProducao ? "P" : "H");
    double versaoTrabalho = Versao;
    std::string visitadas;
    // "WSDL" and "SoapAction" hold names of further sections, searched for the same service. The
    // version narrows on the way: an address found at 3.10 makes 3.10 the ceiling for the next two
    // searches. A section without these keys leaves the texts found by an earlier one in place.
    auto lerSessao = [&] {
        LerServicoChaveDeParams(sessao, NomeServico, URL, versaoTrabalho);
        const std::string wsdl = FListaDeServicos->ReadString(sessao, "WSDL", "");
        if (!wsdl.empty()) LerServicoChaveDeParams(wsdl, NomeServico, Servico, versaoTrabalho);
        const std::string soap = FListaDeServicos->ReadString(sessao, "SoapAction", "");
        if (!soap.empty()) LerServicoChaveDeParams(soap, NomeServico, SoapAction, versaoTrabalho);
    };
    lerSessao();
    while (URL.empty()) {
        // Coming back to a section already read would repeat the same "Usar" links without end, so
        // it is an error.
        if (visitadas.find(sessao) != std::string::npos)
            throw EFdkDFeException(std::string("Redirecionamento circular detectado: Sessão ") + Q +
                                   sessao + Q + " no arquivo " + Q + recurso + Q);
        visitadas += (visitadas.empty() ? "" : ";") + sessao;
        if (!FListaDeServicos->SectionExists(sessao))
            throw EFdkDFeException(std::string("Sessão ") + Q + sessao + Q +
                                   ", não encontrada no arquivo " + Q + recurso + Q);
        const std::string usar = FListaDeServicos->ReadString(sessao, "Usar", "");
        if (usar.empty())
            throw EFdkDFeException(std::string("URL para o serviço ") + Q + NomeServico + Q +
                                   " não encontrada na sessão " + Q + sessao + Q + " no arquivo " +
                                   Q + recurso + Q);
        sessao = usar;
        // The section just left may have lowered the working version to 0; without this reset the
        // next one would not be searched for the version the caller wants.
        versaoTrabalho = Versao;
        lerSessao();
    }
    const std::string schema = NomeServicoToNomeSchema(NomeServico);
    if (!schema.empty()) {
        // The schema search starts from the version first asked for, not from the address's. Asked
        // for 4.00 with an address at 3.10, a schema at 4.00 makes the result 4.00; with no
        // schema, v comes back 0 and 3.10 stands. A folder without schema files raises an
        // exception here.
        double v = Versao;
        std::string arq;
        AchaArquivoSchema(schema, v, arq);
        if (v > 0) versaoTrabalho = v;
    }
    if (versaoTrabalho > 0) Versao = versaoTrabalho;
}

void TFdkDFe::LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                 TFdkTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                 double& Versao, std::string& URL) {
    std::string servico, acao;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, Versao, URL, servico, acao);
}

// Runs the full lookup on a copy of the version, so it raises when the service has no address,
// even though only the version is wanted.
double TFdkDFe::LerVersaoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                  TFdkTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                  double VersaoBase) {
    double v = VersaoBase;
    std::string url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, v, url);
    return v;
}

std::string TFdkDFe::LerURLDeParams(const std::string& ModeloDFe, const std::string& UF,
                                    TFdkTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                    double VersaoBase) {
    double v = VersaoBase;
    std::string url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, v, url);
    return url;
}

// An empty name makes LerServicoDeParams skip the schema step, so the version then comes from the
// table alone.
std::string TFdkDFe::NomeServicoToNomeSchema(const std::string&) {
    return "";
}

// Returns what stands between the separator and the extension: "envio_v4.00.xsd" gives "4.00".
// Without a separator the result is empty, which VersaoSchemaStringToDouble turns into 0.
std::string TFdkDFe::ExtrairVersaoNomeArquivoSchema(const std::string& ArqSchema) {
    const std::string minusc = ParaMinusculas(ArqSchema);
    const auto p = minusc.find(ParaMinusculas(FSeparadorVersaoSchema));
    if (p == std::string::npos) return "";
    const auto ini = p + FSeparadorVersaoSchema.size();
    const auto fim = minusc.find(".xsd", ini);
    return ArqSchema.substr(ini, fim == std::string::npos ? std::string::npos : fim - ini);
}

std::string TFdkDFe::VersaoSchemaDoubleToString(double AVersao) {
    return AVersao > 0 ? DoisDecimais(AVersao) : "";
}

double TFdkDFe::VersaoSchemaStringToDouble(const std::string& AVersao) {
    double v = 0;
    return platform::TryStrToFloat(AVersao, v, PontoDecimal()) ? v : 0;
}

// Version 0 asks for the plain "name.xsd"; a version above 0 asks for "name_v4.00.xsd" and falls
// back to the highest lower one. AVersao keeps its value on an exact match, takes the version of
// the file chosen in the fallback, and becomes 0 when none fits.
void TFdkDFe::AchaArquivoSchema(const std::string& NomeSchema, double& AVersao,
                                std::string& ArqSchema) {
    ArqSchema.clear();
    if (NomeSchema.empty()) return;
    const std::string pasta = FConfiguracoes->Arquivos().PathSchemas();
    // A listing once held is reused until the configured folder is another one, so files added to
    // the same folder are not noticed by a component that already has its list.
    if (pasta != FPathDeSchemas) {
        FListaDeSchemas.reset();
        FPathDeSchemas = pasta;
    }
    if (!FListaDeSchemas || FListaDeSchemas->empty()) {
        FListaDeSchemas = SchemasDaPasta(pasta);
        if (FListaDeSchemas->empty())
            throw EFdkDFeException("Nenhum arquivo de Schema encontrado na pasta: \r\n" + pasta);
    }
    const std::string nomeMin = ParaMinusculas(NomeSchema);
    const std::string sep = ParaMinusculas(FSeparadorVersaoSchema);
    const std::string procurado =
        AVersao == 0 ? nomeMin + ".xsd" : nomeMin + sep + DoisDecimais(AVersao) + ".xsd";
    std::string achado;
    // Comparison uses the lower-case form, but the real name is kept, since the file system tells
    // upper from lower case.
    for (const auto& [n, minusc] : *FListaDeSchemas)
        if (minusc == procurado) achado = n;
    if (achado.empty() && AVersao > 0) {
        double melhor = 0;
        const std::string prefixo = nomeMin + sep;
        for (const auto& [n, minusc] : *FListaDeSchemas) {
            // The prefix ends with the separator, so "envioLote_v4.00.xsd" is not taken for
            // "envio".
            if (minusc.rfind(prefixo, 0) != 0) continue;
            const double v = VersaoSchemaStringToDouble(ExtrairVersaoNomeArquivoSchema(n));
            if (v > 0 && v > melhor && v <= AVersao) {
                melhor = v;
                achado = n;
            }
        }
        AVersao = melhor;
    }
    // Folder and name are joined as they are, which relies on PathSchemas ending with a slash.
    if (!achado.empty()) ArqSchema = pasta + achado;
}

std::string TFdkDFe::GetNomeModeloDFe() {
    return "";
}
std::string TFdkDFe::GetNameSpaceURI() {
    return "";
}

bool GravarArquivoDoDono(const std::string& caminho, const std::string& texto, bool exclusivo) {
    // O_EXCL makes the check for a taken name and the creation a single step, so two writers
    // cannot both get the same name. Otherwise an existing file is emptied and reused.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusivo ? O_EXCL : O_TRUNC);
    // The mode given to open applies only to a file it creates; the fchmod further down is what
    // narrows an existing one.
    const int fd = ::open(caminho.c_str(), flags, 0600);
    if (fd < 0) {
        if (exclusivo && errno == EEXIST) return false;
        throw std::runtime_error("Não foi possível criar o arquivo " + caminho + ": " +
                                 std::strerror(errno));
    }
    ::fchmod(fd, 0600);
    std::size_t escrito = 0;
    // write may accept only part of the data, so it is repeated from where it stopped. An empty
    // text skips the loop and leaves an empty file.
    while (escrito < texto.size()) {
        const ssize_t n = ::write(fd, texto.data() + escrito, texto.size() - escrito);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("Não foi possível gravar o arquivo " + caminho);
        }
        escrito += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on close, so its result counts too.
    if (::close(fd) != 0) throw std::runtime_error("Não foi possível gravar o arquivo " + caminho);
    return true;
}

// The folder inside NomeArquivo wins, then aPath, then PathSalvar: "out/a.xml" goes to "out/"
// whatever aPath says. An existing file is replaced.
bool TFdkDFe::Gravar(const std::string& NomeArquivo, const std::string& ConteudoXML,
                     const std::string& aPath, bool ConteudoEhUTF8) {
    try {
        const auto barra = NomeArquivo.find_last_of('/');
        const std::string nome =
            barra == std::string::npos ? NomeArquivo : NomeArquivo.substr(barra + 1);
        if (nome.empty()) throw EFdkDFeException("Nome de arquivo não informado");
        std::string pasta = PastaDe(NomeArquivo);
        if (pasta.empty()) pasta = aPath;
        if (pasta.empty()) pasta = FConfiguracoes->Arquivos().PathSalvar();
        if (pasta.back() != '/') pasta += '/';
        platform::CriarPastas(pasta);
        // What a component saves may hold customer data: owner-only.
        GravarArquivoDoDono(pasta + nome, PrepararConteudoXML(ConteudoXML, ConteudoEhUTF8), false);
        return true;
    } catch (const EFdkDFeException& e) {
        bool tratado = false;
        FazerLog(std::string("ERRO: ") + e.what(), tratado);
        // Rethrows the same exception with its message unchanged, whereas other failures are
        // wrapped by GerarException under "Erro ao salvar.".
        if (!tratado) throw;
        return false;
    } catch (const std::exception& e) {
        GerarException("Erro ao salvar.", &e);
        // Reached only when the log hook marked the failure as handled; otherwise GerarException
        // has thrown.
        return false;
    }
}

std::string TFdkDFe::GravarSemSubstituir(const std::string& Prefixo, const std::string& Resto,
                                         const std::string& ConteudoXML, bool ConteudoEhUTF8) {
    try {
        std::string pasta = FConfiguracoes->Arquivos().PathSalvar();
        if (pasta.empty()) pasta = "./";
        platform::CriarPastas(pasta);
        const std::string texto = PrepararConteudoXML(ConteudoXML, ConteudoEhUTF8);
        // Tries the names in turn: "123-nfe.xml", then "123_2-nfe.xml", then "123_3-nfe.xml". The
        // exclusive open itself tells whether a name is free, and a failure other than a taken
        // name leaves the loop as an exception.
        for (int n = 1;; ++n) {
            const std::string caminho =
                pasta + Prefixo + (n > 1 ? "_" + std::to_string(n) : "") + "-" + Resto;
            if (GravarArquivoDoDono(caminho, texto, true)) return caminho;
        }
    } catch (const std::exception& e) {
        GerarException("Erro ao salvar.", &e);
        return "";
    }
}

// Tratado is reset first, so it is true afterwards only if the hook set it. With no hook or an
// empty message it stays false and the callers throw.
void TFdkDFe::FazerLog(const std::string& Msg, bool& Tratado) {
    Tratado = false;
    if (!Msg.empty() && OnGerarLog) OnGerarLog(Msg, Tratado);
}

// Returns normally when the hook marks the error as handled, so callers need a failure result of
// their own after the call. The "ERRO: " prefix goes to the log only, not into the exception.
void TFdkDFe::GerarException(const std::string& Msg, const std::exception* E) {
    std::string msg = Msg;
    if (E) msg = Msg.empty() ? std::string(E->what()) : Msg + "\r\n" + E->what();
    bool tratado = false;
    FazerLog("ERRO: " + msg, tratado);
    if (!tratado) throw EFdkDFeException(msg);
}

// Settings are read on each call, so a changed mode or state counts from the next one.
platform::TDateTime TFdkDFe::DataHoraTimeZoneModoDeteccao() {
    const auto& ws = Configuracoes().WebServices();
    const TTimeZoneConf& tz = ws.TimeZoneConf;
    // Asked per call with the state: nothing process-wide is set, workers of
    // other states run beside this one.
    switch (tz.ModoDeteccao) {
        case TimeZoneModoDeteccao::tzSistema:
            return platform::Now();
        case TimeZoneModoDeteccao::tzManual:
            if (DeslocamentoValido(tz.TimeZoneStr)) return AgoraNoDeslocamento(tz.TimeZoneStr);
            break;
        case TimeZoneModoDeteccao::tzFis:
            break;
    }
    return AgoraNaUF(ws.UF());
}

// MAIL must have been linked beforehand. It is an outside object that may have served an earlier
// message, so it is cleared before being filled. Exceptions raised while filling or sending go
// straight to the caller, without passing through the log hook.
void TFdkDFe::EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                          const std::string& sMensagem, const std::vector<std::string>& sCC,
                          const std::vector<std::string>& Anexos, const std::string& ArquivoNFe,
                          const std::string& NomeArq, const std::vector<std::string>& sReplyTo,
                          const std::vector<std::string>& sBCC) {
    if (!MAIL) throw EFdkDFeException("Componente FdkMail não associado");
    MAIL->Clear();
    MAIL->AddAddress(sPara);
    MAIL->Subject = sAssunto;
    if (!sMensagem.empty()) {
        MAIL->Body = sMensagem;
        // Gives mail readers that do not show HTML a plain version of the same message.
        MAIL->AltBody = RemoverTags(sMensagem);
    }
    MAIL->ClearAttachments();
    // The document goes as a file on disk: the mail component attaches files.
    if (!ArquivoNFe.empty()) MAIL->AddAttachment(ArquivoNFe, NomeArq);
    for (const auto& a : Anexos) MAIL->AddAttachment(a);
    for (const auto& c : sCC) MAIL->AddCC(c);
    for (const auto& b : sBCC) MAIL->AddBCC(b);
    for (const auto& r : sReplyTo) MAIL->AddReplyTo(r);
    MAIL->Send();
}

}  // namespace dfe
