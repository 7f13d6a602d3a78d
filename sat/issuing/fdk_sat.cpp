/*
 * Runs commands on a SAT fiscal device through a driver picked by model, and turns the replies
 * into documents, status fields, files and an INI text. A command reserves the device, draws a
 * session number, lets an application hook answer where there is one or else calls the driver, and
 * parses the reply into Resposta. When the reply belongs to another session, a nested query may
 * recover the right one before the command returns. Returned documents are then decoded into CFe
 * or CFeCanc, checked by key and saved. Inicializar has to come before the commands, which share
 * Resposta, CFe, CFeCanc, Status and Rede and overwrite what earlier ones left there.
 */
#include "sat/issuing/fdk_sat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <type_traits>

#include "platform/util/base64.h"
#include "platform/util/caminhos.h"
#include "platform/util/utf8.h"
#include "sat/model/arquivo_xml.h"

namespace sat {

namespace {

// Put in front of texts to be sent and of sale replies that lack a declaration. Its length also
// sizes the buffers reserved in those two places.
constexpr const char* kDeclaracaoUTF8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Drops whatever is not a digit and keeps the order, so 12.345/67 becomes 1234567. The loop
// variable is unsigned because std::isdigit is undefined for negative values, which the bytes of
// accented letters can be as plain char.
std::string SoDigitos(const std::string& s) {
    std::string r;
    for (unsigned char c : s)
        if (std::isdigit(c)) r += static_cast<char>(c);
    return r;
}

// Empty text is refused explicitly, since all_of is true for an empty range and callers pass the
// text on to std::stoi. Signs, blanks and decimal marks fail too.
bool TodosDigitos(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A fresh folder of our own for a file that only lives while it is sent.
std::string PastaTemporariaPropria() {
    // An empty TMPDIR counts as unset; otherwise the folder would be made at the root.
    const char* t = std::getenv("TMPDIR");
    std::string modelo = std::string(t && *t ? t : "/tmp") + "/tovrin-sat-XXXXXX";
    // mkdtemp replaces the six X in place and creates the folder with mode 0700, so modelo holds
    // the real path from here on. Removing the folder is left to the caller.
    if (!::mkdtemp(modelo.data())) throw EFdkSATErro("Erro ao criar pasta temporária");
    return modelo;
}

// Pads with zeros to six places: 42 gives 000042. A longer number is not cut, and 16 bytes hold
// any 32-bit int with its sign.
std::string Seis(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%06d", n);
    return b;
}

// The variable is read in seconds. Unset, non-numeric, zero and negative values all fall back to
// 120, which the return type turns into 120000 ms; atol stops at the first non-digit, so 30s
// counts as 30.
std::chrono::milliseconds TempoLimitePadrao() {
    const char* e = std::getenv("TOVRIN_SAT_TEMPO_LIMITE");
    const long s = e ? std::atol(e) : 0;
    return std::chrono::seconds(s > 0 ? s : 120);
}

// The reply carries what its code promises: a session and a code in digits,
// a message, and the document or the fields of the codes that bring them.
bool RespostaBemFormada(const TFdkSATResposta& r) {
    const auto& c = r.RetornoLst;
    // The size is tested first, because the two fields after it are read by index. A reply that
    // came back empty or cut short ends here as malformed.
    if (c.size() < 3 || !TodosDigitos(c[0]) || !TodosDigitos(c[1])) return false;
    switch (r.codigoDeRetorno) {
        case 6000:
        case 7000: {
            if (c.size() < 7) return false;
            // Decoded just to look for the opening tag; LerDocumentoDaResposta decodes the field
            // again for use. The tag is searched without its closing bracket so that one with
            // attributes is found as well.
            const std::string xml = platform::DeBase64(c[6]);
            return xml.find(r.codigoDeRetorno == 6000 ? "<CFe" : "<CFeCanc") != std::string::npos;
        }
        case 9000:
        case 15000:
            // Field 5 is the one TesteFimAFim and ExtrairLogsTexto decode after these codes.
            return c.size() >= 6 && !c[5].empty();
        case 10000:
            // DecodificaStatus reads the operating state from index 26 in the shorter layout, so
            // 27 fields are the least it can work with.
            return c.size() >= 27;
        default:
            // Other codes, refusals included, need just the three leading fields. What they mean
            // is left to the caller.
            return true;
    }
}

// The file written aside and renamed over the old one, readable by owner and
// group only: a reader never sees half a file.
void GravarProtegido(const std::string& caminho, const std::string& conteudo) {
    // The temporary file lies in the destination's own folder, because rename cannot move a file
    // to another file system.
    std::string modelo = caminho + ".XXXXXX";
    const int fd = ::mkstemp(modelo.data());
    if (fd < 0) throw EFdkSATErro("Erro ao gravar o arquivo: " + caminho);
    // mkstemp opens the file with mode 0600. fchmod adds the group and, unlike a mode given to
    // open, is not reduced by the umask.
    bool ok = ::fchmod(fd, 0660) == 0;
    std::size_t feito = 0;
    // write may take fewer bytes than asked: with 10 bytes and 4 taken, the next call starts at
    // offset 4 with 6 left. A result of zero or less ends the attempt as failed, and empty content
    // skips the loop and gives an empty file.
    while (ok && feito < conteudo.size()) {
        const ssize_t n = ::write(fd, conteudo.data() + feito, conteudo.size() - feito);
        if (n <= 0)
            ok = false;
        else
            feito += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename; otherwise a crash could leave the final name pointing
    // at content that never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // close stands on the left of the && so that it runs even after an earlier failure and the
    // descriptor is not leaked. Its own error counts as a failed write.
    ok = ::close(fd) == 0 && ok;
    // On failure the temporary file is removed and the file already at the destination stays as it
    // was.
    if (!ok || std::rename(modelo.c_str(), caminho.c_str()) != 0) {
        std::remove(modelo.c_str());
        throw EFdkSATErro("Erro ao gravar o arquivo: " + caminho);
    }
}

// "yyyymmddhhnnss"; non-numeric parts count as 0, an invalid date gives 0.
TDateTime DataHoraSAT(const std::string& s) {
    // ini counts from 0, so the time starts at position 8: 143000 there is read as 14, 30 and 0.
    // Text too short for a part gives 0 for that part instead of an exception from substr.
    auto parte = [&](std::size_t ini, std::size_t n) {
        if (s.size() < ini + n) return 0;
        const std::string p = s.substr(ini, n);
        return TodosDigitos(p) ? std::stoi(p) : 0;
    };
    TDateTime d = 0, t = 0;
    if (!platform::TryEncodeDate(parte(0, 4), parte(4, 2), parte(6, 2), d)) return 0;
    // Text with the date alone gets midnight, since its missing time parts are 0. A time that
    // cannot be encoded also falls back to midnight and does not discard the date.
    if (!platform::TryEncodeTime(parte(8, 2), parte(10, 2), parte(12, 2), 0, t)) t = 0;
    return d + t;
}

// Returns the text of the first element with this tag, or empty text when either tag is missing,
// so an absent and an empty element look alike. The opening tag must have no attributes. In
// <tipoLan>DHCP</tipoLan> the value starts at 0 + 7 + 2 = 9 and ends at 13, which yields DHCP.
std::string TagXml(const std::string& xml, const std::string& tag) {
    const auto i = xml.find("<" + tag + ">");
    if (i == std::string::npos) return {};
    const auto ini = i + tag.size() + 2;
    const auto f = xml.find("</" + tag + ">", ini);
    return f == std::string::npos ? std::string() : xml.substr(ini, f - ini);
}

// The text made UTF-8 once: declared UTF-8 stays; otherwise the declaration
// goes, valid UTF-8 is kept and anything else is read as Windows-1252.
std::string DadosUTF8(std::string dados) {
    if (platform::DeclaraUTF8(dados)) return dados;
    // In place when it is UTF-8 already: a large sale is not copied again.
    std::size_t corpo = 0;
    // corpo ends up as the index just past an existing declaration, or 0 when there is none or it
    // is not closed. In <?xml version='1.0'?><CFe> the ?> is found at 19, so the body starts at
    // 21. Blanks before the declaration are dropped with it.
    if (const std::size_t i = dados.find_first_not_of(" \t\r\n");
        i != std::string::npos && dados.compare(i, 5, "<?xml") == 0)
        if (const std::size_t f = dados.find("?>", i); f != std::string::npos) corpo = f + 2;
    if (platform::UTF8Valido(dados)) {
        std::string r;
        // Reserving the exact final size lets both appends run without moving a large text to a
        // bigger buffer.
        r.reserve(std::strlen(kDeclaracaoUTF8) + dados.size() - corpo);
        r += kDeclaracaoUTF8;
        r.append(dados, corpo, std::string::npos);
        return r;
    }
    // The old declaration is cut off before the conversion, because the encoding it names would no
    // longer be true of the result.
    return kDeclaracaoUTF8 + arquivo::ComoUTF8(dados.substr(corpo));
}

// The key is the document's own: its Id attribute, in either quote.
bool ChaveValida(const std::string& id, const std::string& xml) {
    // Static, so the pattern is compiled once. regex_match must cover the whole id, which means
    // exactly 44 digits; as the id later becomes part of a file name, this also keeps separators
    // and dots out of the path.
    static const std::regex digitos("[0-9]{44}");
    if (!std::regex_match(id, digitos)) return false;
    // Each occurrence is tried, since the key can also stand elsewhere in the document. In a
    // signature reference such as URI="#CFe..." the character before CFe is #, so that match is
    // passed over and the search goes on.
    for (const char* aspa : {"\"", "'"})
        for (auto p = xml.find("CFe" + id + aspa); p != std::string::npos;
             p = xml.find("CFe" + id + aspa, p + 1)) {
            // Id="CFe..." or Id='CFe...', blanks allowed around the "=".
            std::size_t i = p;
            // The quote before the key must be the same kind as the one after it. The test for 0
            // comes first because stepping back from index 0 would wrap round.
            if (i == 0 || xml[--i] != *aspa) continue;
            while (i > 0 && std::isspace(static_cast<unsigned char>(xml[i - 1]))) --i;
            if (i == 0 || xml[--i] != '=') continue;
            while (i > 0 && std::isspace(static_cast<unsigned char>(xml[i - 1]))) --i;
            // i now stands just past the attribute's name, so the two characters before it are the
            // ones compared.
            if (i >= 2 && xml.compare(i - 2, 2, "Id") == 0) return true;
        }
    return false;
}

}  // namespace

// ---- network settings ---------------------------------------------------

std::string TRede::AsXMLString() const {
    // tipoInter is written even when empty, while the other elements appear just when they have a
    // value. The list in the loop fixes the order of the tags and holds pointers so that the
    // strings are not copied.
    std::string x = "<config><tipoInter>" + tipoInter + "</tipoInter>";
    if (!tipoLan.empty()) x += "<tipoLan>" + tipoLan + "</tipoLan>";
    for (const auto& [tag, v] :
         std::vector<std::pair<const char*, const std::string*>>{{"lanIP", &lanIP},
                                                                 {"lanMask", &lanMask},
                                                                 {"lanGW", &lanGW},
                                                                 {"lanDNS1", &lanDNS1},
                                                                 {"lanDNS2", &lanDNS2}})
        if (!v->empty()) x += std::string("<") + tag + ">" + *v + "</" + tag + ">";
    return x + "</config>";
}

// Reads back what AsXMLString writes. Clearing first keeps values of an earlier configuration from
// surviving where the new text has no such element; tipoInter alone keeps the value Clear gives it
// when the text brings none.
void TRede::SetXMLString(const std::string& xml) {
    Clear();
    if (const auto t = TagXml(xml, "tipoInter"); !t.empty()) tipoInter = t;
    tipoLan = TagXml(xml, "tipoLan");
    lanIP = TagXml(xml, "lanIP");
    lanMask = TagXml(xml, "lanMask");
    lanGW = TagXml(xml, "lanGW");
    lanDNS1 = TagXml(xml, "lanDNS1");
    lanDNS2 = TagXml(xml, "lanDNS2");
}

// ---- return codes -------------------------------------------------------

std::string MensagemCodigoRetorno(int codigo) {
    // The thousands of a code tell the command and the rest its outcome: in each group 98 means
    // the device is busy and 99 is the unknown error. The table is static, so it is built on the
    // first call and reused.
    static const std::map<int, const char*> tabela{
        {4000, "Ativado corretamente SAT Ativado com Sucesso."},
        {4001, "Erro na criação do certificado processo de ativação foi interrompido."},
        {4002,
         "SEFAZ não reconhece este SAT (CNPJ inválido) Verificar junto a SEFAZ o CNPJ cadastrado."},
        {4003, "SAT já ativado SAT disponível para uso."},
        {4004, "SAT com uso cessado SAT bloqueado por cessação de uso."},
        {4005, "Erro de comunicação com a SEFAZ Tentar novamente."},
        {4006,
         "CSR ICP-BRASIL criado com sucesso Processo de criação do CSR para certificação "
         "ICP-BRASIL com sucesso"},
        {4007,
         "Erro na criação do CSR ICP-BRASIL Processo de criação do CSR para certificação "
         "ICP-BRASIL com erro"},
        {4098, "SAT em processamento. Tente novamente."},
        {4099, "Erro desconhecido na ativação Informar ao administrador."},
        {5000, "Certificado transmitido com Sucesso "},
        {5001, "Código de ativação inválido."},
        {5002, "Erro de comunicação com a SEFAZ. Tentar novamente."},
        {5003, "Certificado Inválido "},
        {5098, "SAT em processamento."},
        {5099, "Erro desconhecido Informar o administrador."},
        {6000, "Emitido com sucesso + conteúdo notas. Retorno CF-e-SAT ao AC para contingência."},
        {6001, "Código de ativação inválido."},
        {6002, "SAT ainda não ativado. Efetuar ativação."},
        {6003, "SAT não vinculado ao AC Efetuar vinculação"},
        {6004, "Vinculação do AC não confere Efetuar vinculação"},
        {6005, "Tamanho do CF-e-SAT superior a 1.500KB"},
        {6006, "SAT bloqueado pelo contribuinte"},
        {6007, "SAT bloqueado pela SEFAZ"},
        {6008, "SAT bloqueado por falta de comunicação"},
        {6009, "SAT bloqueado, código de ativação incorreto"},
        {6010, "Erro de validação do conteúdo."},
        {6098, "SAT em processamento."},
        {6099, "Erro desconhecido na emissão. Informar o administrador."},
        {7000, "Cupom cancelado com sucesso + conteúdo CF-eSAT cancelado."},
        {7001, "Código ativação inválido Verificar o código e tentar mais uma vez."},
        {7002, "Cupom inválido Informar o administrador."},
        {7003, "SAT bloqueado pelo contribuinte"},
        {7004, "SAT bloqueado pela SEFAZ"},
        {7005, "SAT bloqueado por falta de comunicação"},
        {7006, "SAT bloqueado, código de ativação incorreto"},
        {7007, "Erro de validação do conteúdo"},
        {7098, "SAT em processamento."},
        {7099, "Erro desconhecido no cancelamento."},
        {8000, "SAT em operação. Verifica se o SAT está ativo."},
        {8098, "SAT em processamento."},
        {8099, "Erro desconhecido. Informar o administrador."},
        {9000,
         "Emitido com sucesso Gera e envia um cupom de teste para SEFAZ, para verificar a "
         "comunicação."},
        {9001, "código ativação inválido Verificar o código e tentar mais uma vez."},
        {9002, "SAT ainda não ativado. Efetuar ativação "},
        {9098, "SAT em processamento."},
        {9099, "Erro desconhecido Informar o "},
        {10000, "Resposta com Sucesso. Informações de status do SAT."},
        {10001, "Código de ativação inválido"},
        {10098, "SAT em processamento."},
        {10099, "Erro desconhecido Informar o administrador."},
        {11000, "Emitido com sucesso Retorna o conteúdo do CF-ao AC."},
        {11001, "código ativação inválido Verificar o código e tentar mais uma vez."},
        {11002, "SAT ainda não ativado. Efetuar ativação."},
        {11003, "Sessão não existe. AC deve executar a sessão novamente."},
        {11098, "SAT em processamento."},
        {11099, "Erro desconhecido. Informar o administrador."},
        {12000, "Rede Configurada com Sucesso"},
        {12001, "código ativação inválido Verificar o código e tentar mais uma vez."},
        {12002, "Dados fora do padrão a ser informado Corrigir dados"},
        {12098, "SAT em processamento."},
        {12099, "Erro desconhecido Informar o administrador."},
        {13000, "Assinatura do AC"},
        {13001, "código ativação inválido Verificar o código e tentar mais uma vez."},
        {13002, "Erro de comunicação com a SEFAZ"},
        {13003, "Assinatura fora do padrão informado Corrigir dados"},
        {13004,
         "CNPJ da Software House + CNPJ do emitente assinado no campo “signAC” difere do informado "
         "no campo "
         "“CNPJvalue” Corrigir dados"},
        {13098, "SAT em processamento."},
        {13099, "Erro desconhecido Informar o administrador."},
        {14000, "Software Atualizado com Sucesso "},
        {14001, "Código de ativação inválido."},
        {14002, "Atualização em Andamento"},
        {14003, "Erro na atualização Não foi possível Atualizar o SAT."},
        {14004, "Arquivo de atualização inválido"},
        {14098, "SAT em processamento."},
        {14099, "Erro desconhecido Informar o administrador."},
        {15000, "Transferência completa Arquivos de Logs extraídos"},
        {15001, "Código de ativação inválido."},
        {15002, "Transferência em andamento"},
        {15098, "SAT em processamento."},
        {15099, "Erro desconhecido Informar o administrador."},
        {16000, "Equipamento SAT bloqueado com sucesso."},
        {16001, "Código de ativação inválido."},
        {16002, "Equipamento SAT já está bloqueado."},
        {16003, "Erro de comunicação com a SEFAZ"},
        {16004, "Não existe parametrização de bloqueio disponível."},
        {16098, "SAT em processamento."},
        {16099, "Erro desconhecido Informar o administrador."},
        {17000, "Equipamento SAT desbloqueado com sucesso."},
        {17001, "Código de ativação inválido."},
        {17002, "SAT bloqueado pelo contribuinte. Verifique configurações na SEFAZ"},
        {17003, "SAT bloqueado pela SEFAZ"},
        {17004, "Erro de comunicação com a SEFAZ"},
        {17098, "SAT em processamento."},
        {17099, "Erro desconhecido Informar o administrador."},
        {18000, "Código de ativação alterado com sucesso."},
        {18001, "Código de ativação inválido."},
        {18002, "Código de ativação de emergência Incorreto."},
        {18098, "SAT em processamento."},
        {18099, "Erro desconhecido Informar o administrador."},
    };
    // A code that is not in the table gives empty text, not an error, so a caller can tell that no
    // message is known.
    const auto i = tabela.find(codigo);
    return i == tabela.end() ? std::string() : i->second;
}

// The remainder catches the busy code of every group: 6098 and 10098 both leave 98. The unknown
// errors of sale and cancellation, 6099 and 7099, are counted as transient too, while the same
// error of other commands, such as 8099, is not.
bool RetornoTransitorio(int codigo) {
    return codigo % 1000 == 98 || codigo == 6099 || codigo == 7099;
}

// ---- the component ------------------------------------------------------

// One command's hold on the device: taken in IniciaComando, given back when
// the command (and any recovery query inside it) is over.
class TFdkSAT::ReservaComando {
  public:
    // The log text goes into fsComandoLog first because IniciaComando writes it out together with
    // the session number it draws.
    ReservaComando(TFdkSAT& s, const std::string& log) : s_(s) {
        s_.fsComandoLog = log;
        s_.IniciaComando();
        // The driver may have no device object. Remembering it here makes the destructor give back
        // just what was taken.
        reservado_ = s_.fsDispositivo != nullptr;
    }
    ~ReservaComando() {
        // Runs on exceptions too. A recovery query inside a command makes a second reservation for
        // the same owner, so each Reservar has to be matched by exactly one Liberar.
        if (reservado_) s_.fsDispositivo->Liberar(&s_);
    }

  private:
    TFdkSAT& s_;
    bool reservado_ = false;
};

// The driver starts as the plain TFdkSATClass, the same one SetModelo installs for satNenhum, so
// fsSATClass can be used before a model is chosen.
TFdkSAT::TFdkSAT() : TempoLimite(TempoLimitePadrao()) {
    FConfig = std::make_unique<TFdkSATConfig>(this);
    FConfigArquivos = std::make_unique<TFdkSATConfigArquivos>(this);
    fsSATClass = std::make_unique<TFdkSATClass>(this);
}

// Detaching the report first clears its pointer back to this object, which would otherwise dangle
// if the report lives longer.
TFdkSAT::~TFdkSAT() {
    SetExtrato(nullptr);
    try {
        // DesInicializar logs through an application hook that may throw, and an exception leaving
        // a destructor would end the program.
        DesInicializar();
    } catch (...) {
    }
}

// Clears the component's pointer to this report, so that a later print call finds no report
// instead of a destroyed one.
TFdkSATExtratoClass::~TFdkSATExtratoClass() {
    SetFdkSAT(nullptr);
}

// The two objects point at each other or not at all. The old component is released first, and
// SetExtrato then sets both pointers and detaches whatever report the new component had. Null just
// detaches.
void TFdkSATExtratoClass::SetFdkSAT(TFdkSAT* sat) {
    if (sat == fpFdkSAT) return;
    if (fpFdkSAT) fpFdkSAT->FExtrato = nullptr;
    fpFdkSAT = nullptr;
    if (sat) sat->SetExtrato(this);
}

// The same link made from the component's side. The early return for an unchanged value leaves an
// existing pair untouched.
void TFdkSAT::SetExtrato(TFdkSATExtratoClass* value) {
    if (value == FExtrato) return;
    if (FExtrato) FExtrato->fpFdkSAT = nullptr;
    FExtrato = value;
    if (value) {
        // A report still tied to another component is taken away from it, so two components never
        // share one report.
        if (value->fpFdkSAT && value->fpFdkSAT != this) value->fpFdkSAT->FExtrato = nullptr;
        value->fpFdkSAT = this;
    }
}

// An empty ID is the sign that no document has been loaded, so nothing is printed from a blank
// CFe.
void TFdkSAT::ImprimirExtrato() {
    if (!FExtrato) throw EFdkSATErro("Nenhum componente \"FdkSATExtrato\" associado");
    if (CFe.infCFe.ID.empty()) throw EFdkSATErro("Nenhum CFe carregado na memória");
    FExtrato->ImprimirExtrato();
}

void TFdkSAT::ImprimirExtratoResumido() {
    if (!FExtrato) throw EFdkSATErro("Nenhum componente \"FdkSATExtrato\" associado");
    if (CFe.infCFe.ID.empty()) throw EFdkSATErro("Nenhum CFe carregado na memória");
    FExtrato->ImprimirExtratoResumido();
}

void TFdkSAT::ImprimirExtratoCancelamento() {
    if (!FExtrato) throw EFdkSATErro("Nenhum componente \"FdkSATExtrato\" associado");
    // Either document is enough here: the error comes just when both the cancellation and the sale
    // are empty.
    if (CFeCanc.infCFe.ID.empty() && CFe.infCFe.ID.empty())
        throw EFdkSATErro("Nenhum CFeCanc ou CFe carregado na memória");
    FExtrato->ImprimirExtratoCancelamento();
}

// Splits a batch file into documents, adds each to LoteCFe or LoteCFeCanc and, with AGravarXml,
// writes each to its own file. Without an opening batch tag it returns false; a batch with no
// documents still returns true. An invalid key throws midway, leaving the pieces read so far in
// the list and their files on disk.
bool TFdkSAT::LerLoteCFe(const std::string& AFileName, bool AGravarXml) {
    LoteCFe.Clear();
    LoteCFeCanc.Clear();
    std::string texto = arquivo::Ler(AFileName);
    bool canc = false;
    auto ini = texto.find("<LoteCFe>");
    auto fim = texto.find("</LoteCFe>");
    // The cancellation tags are tried just when both sale tags are missing. A text with a closing
    // sale tag alone stays in sale mode and returns false below.
    if (ini == std::string::npos && fim == std::string::npos) {
        canc = true;
        ini = texto.find("<LoteCFeCanc>");
        fim = texto.find("</LoteCFeCanc>");
    }
    if (ini == std::string::npos) return false;
    const std::string abre = canc ? "<LoteCFeCanc>" : "<LoteCFe>";
    // With the opening tag at 10, its length of 9 and the closing tag at 50, the text starts at 19
    // and is 50 - 10 - 9 = 31 characters long. Without a closing tag everything up to the end is
    // taken.
    texto = texto.substr(ini + abre.size(),
                         fim == std::string::npos ? std::string::npos : fim - ini - abre.size());
    const std::string fecha = canc ? "</CFeCanc>" : "</CFe>";
    // Each turn cuts one document off the front, so the next search starts over on what is left.
    // </CFe> does not match inside </CFeCanc> because of its bracket, and text after the last
    // closing tag is ignored.
    for (auto p = texto.find(fecha); p != std::string::npos; p = texto.find(fecha)) {
        const std::string peca = TrimSAT(texto.substr(0, p + fecha.size()));
        texto = TrimSAT(texto.substr(p + fecha.size()));
        // Each piece as a document of its list and, when asked, as the file
        // of the component's own document carrying its identity.
        auto guardar = [&](auto& lista, auto& proprio, const char* erro, auto&& copiarMais,
                           auto&& caminho) {
            auto& c = lista.New();
            c.SetXMLString(peca);
            // Without saving, the key is not checked and the component's own CFe or CFeCanc stays
            // as it was.
            if (!AGravarXml) return;
            if (!ChaveValida(c.infCFe.ID, peca)) throw EFdkSATErro(erro);
            // The file name functions read the issuer, date and ID from CFe or CFeCanc and not
            // from the list, so the piece's identity is copied there first. After a saving run the
            // component's own document therefore holds just these fields of the last piece.
            proprio.Clear();
            proprio.Emit.CNPJ = c.Emit.CNPJ;
            proprio.ide.dhEmi = c.ide.dhEmi;
            proprio.infCFe.ID = c.infCFe.ID;
            copiarMais(c);
            // caminho is a function and not a ready string because the path may be worked out only
            // after the identity has been copied. What is written is the piece as cut from the
            // batch, not a regenerated text.
            GravarProtegido(caminho(), peca);
        };
        if (canc)
            guardar(
                LoteCFeCanc, CFeCanc, "Chave do cancelamento inválida no lote",
                [&](const TCFeCanc& c) { CFeCanc.infCFe.chCanc = c.infCFe.chCanc; },
                [&] {
                    return CalcCFeCancNomeArq(FConfigArquivos->PastaCFeCancelamento(), "", "",
                                              ".xml");
                });
        else
            guardar(
                LoteCFe, CFe, "Chave do CF-e inválida no lote", [](const TCFe&) {},
                [&] { return CalcCFeNomeArq(FConfigArquivos->PastaCFeVenda(), "", "", ".xml"); });
    }
    return true;
}

// Invalid XML is reported by false and msgErro, whereas a missing schema or a blank text is a
// caller's mistake and throws.
bool TFdkSAT::ValidarDadosVenda(const std::string& dadosVenda, std::string& msgErro) {
    msgErro.clear();
    if (FConfig->ArqSchema.empty()) throw EFdkSATErro("Config.ArqSchema não informado");
    if (TrimSAT(dadosVenda).empty()) throw EFdkSATErro("Parâmetro: \"dadosVenda\" não informado");
    // Set on each call, so that a library changed in the configuration takes effect without
    // initialising again.
    SSL.SetSSLXmlSignLib(FConfig->XmlSignLib());
    return SSL.Validar(dadosVenda, FConfig->ArqSchema, msgErro);
}

void TFdkSAT::EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                          const std::string& StreamCFe, const std::vector<std::string>& sAnexos,
                          const std::vector<std::string>& sCC,
                          const std::vector<std::string>& sMensagem,
                          const std::string& NomeArqStream) {
    if (!MAIL) throw EFdkSATErro("Componente FdkMail não associado");
    // MAIL is kept between calls, so what an earlier message left in it is cleared before this one
    // is filled in.
    MAIL->Clear();
    MAIL->ClearAttachments();
    MAIL->AddAddress(sPara);
    MAIL->Subject = sAssunto;
    std::string corpo;
    for (const auto& l : sMensagem) corpo += l + "\r\n";
    MAIL->Body = corpo;
    // The plain-text alternative is the body without its tags: <b>Total</b> becomes Total. The
    // pattern also matches a tag that runs over a line break.
    MAIL->AltBody = std::regex_replace(corpo, std::regex("<[^>]*>"), "");
    // The stream goes through a private file, removed after sending.
    const std::string pasta = PastaTemporariaPropria();
    // The name on disk is made fit for a path, while the attachment below is still given the
    // caller's name. The fresh folder keeps mails with equal file names from touching each other's
    // file.
    const std::string arq = pasta + "/" + platform::IdSeguroParaCaminho(NomeArqStream);
    // Declared before the file is written, so the folder goes away on each way out, a failed write
    // or send included. remove_all reports its errors through ec, since a destructor should not
    // throw. The file lasts until Send has returned, so Send must be finished with it by then.
    struct Remover {
        std::string pasta;
        ~Remover() {
            std::error_code ec;
            std::filesystem::remove_all(pasta, ec);
        }
    } remover{pasta};
    GravarProtegido(arq, StreamCFe);
    MAIL->AddAttachment(arq, NomeArqStream);
    for (const auto& a : sAnexos) MAIL->AddAttachment(a);
    for (const auto& c : sCC) MAIL->AddCC(c);
    MAIL->Send();
}

// Mails the CFe in memory, with the original text when there is one and a generated one otherwise.
// The lists come in a different order than in the overload above, and as they share one type a
// swapped argument compiles without complaint.
void TFdkSAT::EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                          const std::vector<std::string>& sMensagem,
                          const std::vector<std::string>& sCC,
                          const std::vector<std::string>& sAnexos) {
    if (!MAIL) throw EFdkSATErro("Componente FdkMail não associado");
    const std::string xml = CFe.XMLOriginal().empty() ? CFe.GerarXML(false) : CFe.XMLOriginal();
    EnviarEmail(sPara, sAssunto, xml, sAnexos, sCC, sMensagem, "AD" + CFe.infCFe.ID + ".xml");
}

void TFdkSAT::SetModelo(TFdkSATModelo value) {
    if (value == FModelo) return;
    // The driver object is replaced below, and an initialised component still holds the device
    // obtained from the old one.
    if (FInicializado) throw EFdkSATErro("Não é possível mudar o Modelo com o SAT Inicializado");
    if (value == TFdkSATModelo::mfe_Integrador_XML)
        throw EFdkSATErro("Componente FdkIntegrador não atribuido a FdkSAT");
    // One calling convention on this platform: the cdecl driver is the same library driver.
    if (value == TFdkSATModelo::satNenhum)
        fsSATClass = std::make_unique<TFdkSATClass>(this);
    else
        fsSATClass = std::make_unique<TFdkSATDinamico_stdcall>(this);
    // Stored last: if building the driver throws, both the model and the old driver are still in
    // place.
    FModelo = value;
}

void TFdkSAT::SetNomeDLL(const std::string& value) {
    if (value == FNomeDLL) return;
    std::string v = TrimSAT(value);
    if (v.empty() || v.back() == '/' || v.back() == '\\') {
        if (!v.empty() && v.back() == '\\') v.back() = '/';
        v += "SAT.so";
    }
    FNomeDLL = v;
}

// Asked of the application on each call and not kept in a member. Without a handler the code is
// empty.
std::string TFdkSAT::codigoDeAtivacao() {
    std::string c;
    if (OnGetcodigoDeAtivacao) OnGetcodigoDeAtivacao(c);
    return c;
}

std::string TFdkSAT::signAC() {
    std::string c;
    if (OnGetsignAC) OnGetsignAC(c);
    return c;
}

// The handler changes caminho in place; without one the folder stays as computed.
void TFdkSAT::CalcPathEvento(std::string& caminho, const std::string& CNPJ, TDateTime data) {
    if (OnCalcPath) OnCalcPath(caminho, CNPJ, data);
}

// The line comes in two parts so that the text of a large sale can go to the file without being
// joined into another string; just a log handler makes that copy necessary.
void TFdkSAT::DoLog(std::string_view linha, std::string_view resto) {
    bool tratado = false;
    if (OnGravarLog) OnGravarLog(std::string(linha).append(resto), tratado);
    // The handler sees the line first and can keep it out of the file by setting tratado. An empty
    // ArqLOG turns the file off.
    if (tratado || ArqLOG.empty()) return;
    const std::string data =
        platform::FormatDateTime("dd/mm/yy hh:nn:ss:zzz", platform::Now()) + " - ";
    // O_APPEND places the write at the current end of the file, even when another component has
    // added lines since it was opened.
    const int fd = ::open(ArqLOG.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    // A log that cannot be opened is ignored, so that logging trouble does not stop a fiscal
    // command.
    if (fd < 0) return;
    // One write, so that lines of two components sharing the file never mix.
    iovec partes[] = {{const_cast<char*>(data.data()), data.size()},
                      {const_cast<char*>(linha.data()), linha.size()},
                      {const_cast<char*>(resto.data()), resto.size()},
                      {const_cast<char*>("\r\n"), 2}};
    (void)!::writev(fd, partes, 4);
    ::close(fd);
}

// This flag is what IniciaComando tests to refuse a second command. It changes before the handler
// is called, so the handler sees the new state, and an unchanged value calls nothing.
void TFdkSAT::SetAguardando(bool v) {
    if (v == FAguardandoResposta) return;
    FAguardandoResposta = v;
    if (OnAguardandoRespostaChange) OnAguardandoRespostaChange();
}

void TFdkSAT::Inicializar() {
    if (FInicializado) return;
    if (FModelo == TFdkSATModelo::satNenhum) throw EFdkSATErro("Modelo de SAT não definido");
    fsSATClass->Inicializar();
    // May be null for a driver without a device object, which is why commands test it before
    // reserving.
    fsDispositivo = fsSATClass->Dispositivo();
    DoLog("FdkSAT.Inicializado");
    // Set before the version query below, because IniciaComando refuses commands on a component
    // that is not initialised.
    FInicializado = true;
    SetAguardando(false);
    PrefixoCFe = "CFe";
    // With no layout version configured, the device is asked for its own, so initialising can run
    // a full status command. If that throws, the component stays initialised.
    if (FConfig->infCFe_versaoDadosEnt <= 0) FConfig->infCFe_versaoDadosEnt = VerificarVersaoSAT(0);
}

// Reserves under the same owner that the commands use. A library is identified by an absolute
// path, so with a bare name such as SAT.so and no earlier reservation object the call does
// nothing.
void TFdkSAT::ReservarDispositivo() {
    // The device of the library file, loaded or not: the library is loaded
    // once the device is ours.
    if (!fsReserva && !FNomeDLL.empty() && FNomeDLL.front() == '/')
        fsReserva = DispositivoSAT::DaBiblioteca(FNomeDLL);
    if (fsReserva) fsReserva->Reservar(this, TempoLimite);
}

// Gives back one ReservarDispositivo, and does nothing when no device object was ever obtained.
void TFdkSAT::LiberarDispositivo() {
    if (fsReserva) fsReserva->Liberar(this);
}

// Calling it twice, or without Inicializar, has no effect. The destructor relies on that.
void TFdkSAT::DesInicializar() {
    if (!FInicializado) return;
    // Our own handle only; a call still inside keeps the library loaded.
    fsSATClass->DesInicializar();
    fsDispositivo.reset();
    DoLog("FdkSAT.DesInicializado");
    FInicializado = false;
    // Values of the device just left must not be read as those of the next one. CFe and CFeCanc
    // are kept, so they can still be printed or mailed.
    Status.Clear();
    Resposta.Clear();
    Rede.Clear();
}

// Opens a command: checks the state, reserves the device, draws and logs the session number, and
// raises the busy flag. It leaves the device reserved; ReservaComando releases it.
void TFdkSAT::IniciaComando() {
    if (!FInicializado) throw EFdkSATErro("FdkSAT não foi inicializado corretamente");
    // Stops a hook or handler from starting a command while another waits for its answer. The
    // recovery query gets through because FinalizaComando lowers the flag before making it.
    if (FAguardandoResposta) throw EFdkSATErro(MensagemSATOcupado(numeroSessao));
    if (fsDispositivo) fsDispositivo->Reservar(this, TempoLimite);
    try {
        // Zero stands for an ordinary command. FazerComando puts its own value in afterwards,
        // while EnviarDadosVenda and TesteFimAFim rely on this zero.
        fsSessaoAVerificar = 0;
        // Drawn while the device is ours, so the device sees them in the order drawn.
        numeroSessao = SortearNumeroSessao();
        // The application may replace the number drawn, and the one really used is then
        // registered.
        if (OnGetNumeroSessao) {
            OnGetNumeroSessao(numeroSessao);
            RegistrarNumeroSessao(numeroSessao);
        }
        DoLog("NumeroSessao: " + std::to_string(numeroSessao) +
                  (fsComandoLog.empty() ? "" : " - Comando: "),
              fsComandoLog);
        // Logged: a large sale's text is not held while the device works.
        std::string().swap(fsComandoLog);
        SetAguardando(true);
    } catch (...) {
        // When a constructor throws, its destructor does not run, so ReservaComando could not
        // release the device. That has to happen here.
        if (fsDispositivo) fsDispositivo->Liberar(this);
        throw;
    }
}

// Closes a command: parses and logs the reply, then decides whether it belongs to this session.
// fsSessaoAVerificar steers the check: 0 for an ordinary command, a positive number for the
// session being queried, -1 to accept any session. With falhou the empty reply just replaces the
// old one, and the caller rethrows its own error.
void TFdkSAT::FinalizaComando(std::string resposta, bool falhou) {
    // UTF-8 stays as it is; a device that answers in its 8-bit code page
    // (Windows-1252) is read by that code page.
    Resposta.SetRetornoStr(platform::UTF8Valido(resposta) ? std::move(resposta)
                                                          : arquivo::ComoUTF8(resposta));
    // Lowered before the checks, because the recovery below is a command of its own and would be
    // refused as busy.
    SetAguardando(false);
    std::string().swap(fsComandoLog);
    DoLog("NumeroSessao: " + std::to_string(numeroSessao) +
              (RespostaComando.empty() ? "" : " - Resposta:"),
          RespostaComando);
    if (falhou) return;

    const bool malformada = !RespostaBemFormada(Resposta);
    if (malformada || Resposta.numeroSessao != numeroSessao) {
        // A query for session 111111 sent under 222222 may be answered with either number: 222222
        // never enters this block and 111111 fails the second test. Any other number, or a
        // malformed reply, leads to a further query.
        if (fsSessaoAVerificar >= 0 &&
            (malformada || Resposta.numeroSessao != fsSessaoAVerificar)) {
            // The first mismatch asks for the command's own session. Inside a recovery the number
            // first asked for is kept, since numeroSessao is by then that of the query.
            const int consultar = fsSessaoAVerificar != 0 ? fsSessaoAVerificar : numeroSessao;
            const std::string erro =
                malformada
                    ? "ERRO: Resposta inválida do SAT para a sessão [" +
                          std::to_string(numeroSessao) + "]: " + RespostaComando
                    : "ERRO: Sessao retornada pelo SAT [" + std::to_string(Resposta.numeroSessao) +
                          "], diferente da enviada [" + std::to_string(numeroSessao) + "].";
            DoLog("   " + erro);
            // Never taken as this command's answer: without recovery the
            // outcome stays undecided.
            if (!ValidarNumeroSessaoResposta) throw ErroFdkSATSemResposta(erro);
            // The count is a member, so it carries through the nested calls. With a limit of 3,
            // mismatches one to three each start a query and the fourth throws. It is reset first
            // so that the next command has all its tries.
            if (++fsErrosSessaoCount > NumeroTentativasValidarSessao) {
                fsErrosSessaoCount = 0;
                throw ErroFdkSATSemResposta(erro);
            }
            DoLog("   Consultando Sessao [" + std::to_string(consultar) +
                  "], tentativa: " + std::to_string(fsErrosSessaoCount));
            // The nested command fills Resposta and RespostaComando, so the outer one returns the
            // recovered reply as its own. The device stays reserved by the outer command all the
            // while.
            ConsultarNumeroSessao(consultar);
            return;
        }
        if (fsSessaoAVerificar > 0)
            DoLog("   Sessao [" + std::to_string(fsSessaoAVerificar) + "] recuperada com sucesso");
    }
    // The error count tells a recovery from a query the application made itself. In the second
    // case it is 0, and the 11003 reply is simply returned.
    if (Resposta.numeroSessao == numeroSessao && Resposta.codigoDeRetorno == 11003 &&
        fsSessaoAVerificar > 0 && fsErrosSessaoCount > 0) {
        fsErrosSessaoCount = 0;
        // The device never ran that session: nothing was registered.
        throw EFdkSATErro("ERRO: SAT nao respondeu a sessao [" +
                          std::to_string(fsSessaoAVerificar) + "]");
    }
    // An accepted reply ends the series of mismatches, so the count must not carry over to the
    // next command.
    fsErrosSessaoCount = 0;
    if (OnMensagemSEFAZ && (Resposta.codigoSEFAZ > 0 || !Resposta.mensagemSEFAZ.empty()))
        OnMensagemSEFAZ(Resposta.codigoSEFAZ, Resposta.mensagemSEFAZ);
}

// The common frame for commands. The hook may supply the reply in place of the driver, and
// recovery is covered because FinalizaComando runs while comando still holds the device.
std::string TFdkSAT::FazerComando(const std::string& log,
                                  const std::function<std::string()>& driver,
                                  const std::function<void(std::string&)>& gancho,
                                  int sessaoAVerificar) {
    ReservaComando comando(*this, log);
    // Must follow the reservation, since IniciaComando sets this member back to 0.
    fsSessaoAVerificar = sessaoAVerificar;
    std::string r;
    try {
        if (gancho) gancho(r);
        // Empty text from the hook means it did not answer, so the driver is called.
        if (r.empty()) r = driver();
    } catch (...) {
        // Clears the old reply and lowers the busy flag. Without this, each later command would be
        // refused as busy.
        FinalizaComando("", true);
        throw;
    }
    // Outside the try block on purpose: an error thrown by FinalizaComando itself must not make it
    // run a second time.
    FinalizaComando(std::move(r), false);
    // Taken from the member and not from r, which has been moved from and may have been superseded
    // by a recovered reply.
    return RespostaComando;
}

// The CNPJ is reduced to digits, so a formatted one is accepted, and the log shows the same value
// the driver gets.
std::string TFdkSAT::AssociarAssinatura(const std::string& CNPJvalue,
                                        const std::string& assinaturaCNPJs) {
    const std::string cnpj = SoDigitos(CNPJvalue);
    return FazerComando("AssociarAssinatura( " + cnpj + ", " + assinaturaCNPJs + " )",
                        [&] { return fsSATClass->AssociarAssinatura(cnpj, assinaturaCNPJs); });
}

std::string TFdkSAT::AtivarSAT(int subComando, const std::string& CNPJ, int cUF) {
    const std::string cnpj = SoDigitos(CNPJ);
    return FazerComando("AtivarSAT( " + std::to_string(subComando) + ", " + cnpj + ", " +
                            std::to_string(cUF) + " )",
                        [&] { return fsSATClass->AtivarSAT(subComando, cnpj, cUF); });
}

std::string TFdkSAT::AtualizarSoftwareSAT() {
    return FazerComando("AtualizarSoftwareSAT", [&] { return fsSATClass->AtualizarSoftwareSAT(); });
}

std::string TFdkSAT::BloquearSAT() {
    return FazerComando("BloquearSAT", [&] { return fsSATClass->BloquearSAT(); });
}

std::string TFdkSAT::DesbloquearSAT() {
    return FazerComando("DesbloquearSAT", [&] { return fsSATClass->DesbloquearSAT(); });
}

std::string TFdkSAT::ComunicarCertificadoICPBRASIL(const std::string& certificado) {
    return FazerComando("ComunicarCertificadoICPBRASIL( " + certificado + " )",
                        [&] { return fsSATClass->ComunicarCertificadoICPBRASIL(certificado); });
}

// Given a text, Rede is filled from it and the text goes out as it came; without one, Rede
// supplies the text. Rede changes before the device answers, so it keeps the new values even when
// the device refuses them.
std::string TFdkSAT::ConfigurarInterfaceDeRede(const std::string& dadosConfiguracao) {
    std::string dados = dadosConfiguracao;
    if (!dados.empty())
        Rede.SetXMLString(dados);
    else
        dados = Rede.AsXMLString();
    return FazerComando("ConfigurarInterfaceDeRede( " + dados + " )",
                        [&] { return fsSATClass->ConfigurarInterfaceDeRede(dados); });
}

// The reply of a queried session can be that of a sale or of a cancellation. Both decoders run,
// and as each tests for its own code at most one of them acts.
std::string TFdkSAT::ConsultaSessao(const std::string& log, int verificar,
                                    const std::function<void(std::string&)>& gancho,
                                    const std::function<std::string()>& driver) {
    const std::string devolvida = FazerComando(log, driver, gancho, verificar);
    DecodificaRetorno6000();
    DecodificaRetorno7000();
    return devolvida;
}

// The number is passed both as the session to query and as the one to verify, so a reply that
// carries the queried session's number is accepted.
std::string TFdkSAT::ConsultarNumeroSessao(int cNumeroDeSessao) {
    return ConsultaSessao(
        "ConsultarNumeroSessao( " + std::to_string(cNumeroDeSessao) + " )", cNumeroDeSessao,
        [&](std::string& r) {
            if (OnConsultarNumeroSessao)
                OnConsultarNumeroSessao(std::to_string(cNumeroDeSessao), r);
        },
        [&] { return fsSATClass->ConsultarNumeroSessao(cNumeroDeSessao); });
}

// The reply's session is not compared.
std::string TFdkSAT::ConsultarUltimaSessaoFiscal() {
    // The number of the last session is not known beforehand; -1 fails the >= 0 test in
    // FinalizaComando, so no recovery is started.
    return ConsultaSessao(
        "ConsultarUltimaSessaoFiscal", -1,
        [&](std::string& r) {
            if (OnConsultarUltimaSessaoFiscal) OnConsultarUltimaSessaoFiscal(r);
        },
        [&] { return fsSATClass->ConsultarUltimaSessaoFiscal(); });
}

// With no handler set a null hook is passed on, and FazerComando goes straight to the driver. The
// commands below with optional hooks do the same.
std::string TFdkSAT::ConsultarSAT() {
    return FazerComando(
        "ConsultarSAT", [&] { return fsSATClass->ConsultarSAT(); },
        OnConsultarSAT ? std::function<void(std::string&)>(OnConsultarSAT) : nullptr);
}

std::string TFdkSAT::ConsultarStatusOperacional() {
    const std::string r = FazerComando(
        "ConsultarStatusOperacional", [&] { return fsSATClass->ConsultarStatusOperacional(); },
        OnConsultaStatusOperacional ? std::function<void(std::string&)>(OnConsultaStatusOperacional)
                                    : nullptr);
    // After another code, Status and Rede keep what the last successful query left in them.
    if (Resposta.codigoDeRetorno == 10000) DecodificaStatus();
    return r;
}

// Fields are read by position, so the order of these lines follows the device's reply. Status is
// cleared first.
void TFdkSAT::DecodificaStatus() {
    Status.Clear();
    const auto& c = Resposta.RetornoLst;
    // A field beyond the end of the reply counts as empty text, so a short reply does not read out
    // of bounds.
    auto campo = [&](std::size_t i) { return i < c.size() ? c[i] : std::string(); };
    bool ok = true;
    Status.NSERIE = campo(5);
    // Rede takes over the device's own settings but is not cleared first, so tipoInter, which is
    // not filled here, keeps its value.
    Rede.tipoLan = campo(6);
    Rede.lanIP = campo(7);
    Status.LAN_MAC = campo(8);
    Rede.lanMask = campo(9);
    Rede.lanGW = campo(10);
    Rede.lanDNS1 = campo(11);
    Rede.lanDNS2 = campo(12);
    Status.STATUS_LAN = TFdkSATStatus::StrToStatusLan(ok, campo(13));
    Status.NIVEL_BATERIA = TFdkSATStatus::StrToNivelBateria(ok, campo(14));
    Status.MT_TOTAL = campo(15);
    Status.MT_USADA = campo(16);
    Status.DH_ATUAL = DataHoraSAT(campo(17));
    Status.VER_SB = campo(18);
    Status.VER_LAYOUT = campo(19);
    Status.ULTIMO_CFe = campo(20);
    Status.LISTA_INICIAL = campo(21);
    std::size_t i = 22;
    // LISTA_FINAL exists just in the longer layout and moves the rest by one. With 27 fields the
    // four dates are at 22 to 25 and the state at 26; with 28 the list is at 22, the dates at 23
    // to 26 and the state at 27.
    if (c.size() >= 28) Status.LISTA_FINAL = campo(i++);
    Status.DH_CFe = DataHoraSAT(campo(i++));
    Status.DH_ULTIMA = DataHoraSAT(campo(i++));
    Status.CERT_EMISSAO = DataHoraSAT(campo(i++));
    Status.CERT_VENCIMENTO = DataHoraSAT(campo(i++));
    const std::string estado = campo(i);
    // A number up to 4 is cast straight to the enum, so the order of its values must match the
    // device's numbering. Anything else is looked up as text.
    Status.ESTADO_OPERACAO = TodosDigitos(estado) && std::stoi(estado) <= 4
                                 ? static_cast<TFdkSATEstadoOperacao>(std::stoi(estado))
                                 : TFdkSATStatus::StrToEstadoOperacao(ok, estado);
}

// The text sent, named by the time and the session, when SalvarEnvio is on.
void TFdkSAT::GravarEnvio(const std::string& dados, const std::string& sufixo,
                          const std::string& rotulo) {
    if (!FConfigArquivos->SalvarEnvio) return;
    // The number belongs to this command just after IniciaComando, so callers save inside the
    // reservation; session 42 ends the name in -000042. They also save before calling the driver,
    // so a failed write throws and nothing is sent.
    const std::string nome = FConfigArquivos->PrefixoArqCFe +
                             platform::FormatDateTime("yyyymmddhhnnss", platform::Now()) + "-" +
                             Seis(numeroSessao);
    const std::string arq = CalcCFeNomeArq(FConfigArquivos->PastaEnvio(), nome, sufixo, ".xml");
    GravarProtegido(arq, dados);
    DoLog("  Gravando XML " + rotulo + " enviado: " + arq);
}

const std::string& TFdkSAT::EnviarDadosVenda() {
    return EnviarDadosVenda(CFe.GerarXML(true));
}

// Sends a sale and, on code 6000, loads the returned document into CFe. It repeats the steps of
// FazerComando because it also saves, times and shares the text. The reference returned is to
// RespostaComando, which the next command overwrites.
const std::string& TFdkSAT::EnviarDadosVenda(std::string dadosVenda) {
    // Trimmed in place: a large sale is not copied for it.
    const char* brancos = " \t\r\n\v\f";
    // For a text of blanks alone the search gives npos, and min turns that into the full length,
    // so everything is erased.
    dadosVenda.erase(0, std::min(dadosVenda.find_first_not_of(brancos), dadosVenda.size()));
    // For "ab " the last non-blank is at 1 and the text is cut from 2. On empty text npos + 1
    // wraps to 0, so the call erases nothing and stays valid.
    dadosVenda.erase(dadosVenda.find_last_not_of(brancos) + 1);
    if (dadosVenda.empty()) throw EFdkSATErro("Parâmetro: \"dadosVenda\" não informado");
    // Shared with the driver's call, which may outlive a time-out.
    auto compartilhados = std::make_shared<const std::string>(DadosUTF8(std::move(dadosVenda)));
    const std::string& dados = *compartilhados;
    std::string r;
    {
        ReservaComando comando(*this, "EnviarDadosVenda( " + dados + " )");
        try {
            GravarEnvio(dados, "-env", "Venda");
            DoLog("  Inicio do Envio");
            const auto inicio = std::chrono::steady_clock::now();
            // The hook runs first, and the driver is called just when it leaves r empty, as in
            // FazerComando. The time logged covers both.
            if (OnEnviarDadosVenda) OnEnviarDadosVenda(dados, r);
            if (r.empty()) r = fsSATClass->EnviarDadosVenda(compartilhados);
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
            char b[32];
            std::snprintf(b, sizeof b, "%.3f", s);
            std::string t = b;
            // The log shows the seconds with a decimal comma: 1.250 becomes 1,250.
            std::replace(t.begin(), t.end(), '.', ',');
            DoLog("  Tempo de Processamento: " + t + " segundos");
        } catch (...) {
            FinalizaComando("", true);
            throw;
        }
        // Still inside the block, so a recovery query runs before another owner can get the
        // device.
        FinalizaComando(std::move(r), false);
    }
    // Sent: the sale's text is not held while the device's CF-e is read.
    compartilhados.reset();
    // Runs after this command's hold on the device has ended, so decoding and saving do not keep
    // others waiting.
    DecodificaRetorno6000();
    return RespostaComando;
}

// Builds the cancellation from the sale in CFe, which must still be loaded, and overwrites
// whatever CFeCanc held.
std::string TFdkSAT::CancelarUltimaVenda() {
    CFe2CFeCanc();
    return CancelarUltimaVenda(CFeCanc.infCFe.chCanc, CFeCanc.GerarXML(true));
}

std::string TFdkSAT::CancelarUltimaVenda(const std::string& chave,
                                         const std::string& dadosCancelamento) {
    // Trimmed before the checks, so a key or text of blanks alone counts as missing.
    const std::string ch = TrimSAT(chave);
    const std::string dados0 = TrimSAT(dadosCancelamento);
    if (ch.empty()) throw EFdkSATErro("Parâmetro: \"chave\" não informado");
    if (dados0.empty()) throw EFdkSATErro("Parâmetro: \"dadosCancelamento\" não informado");
    const std::string dados = DadosUTF8(dados0);
    // Saved before the device is reserved, so a failed write throws with nothing sent. The name is
    // built from CFeCanc and not from chave.
    if (FConfigArquivos->SalvarEnvio) {
        const std::string arq =
            CalcCFeCancNomeArq(FConfigArquivos->PastaEnvio(), "", "-env", ".xml");
        GravarProtegido(arq, dados);
        DoLog("  Gravando XML Cancelamento enviado: " + arq);
    }
    const std::string r = FazerComando(
        "CancelarUltimaVenda( " + ch + ", " + dados + " )",
        [&] { return fsSATClass->CancelarUltimaVenda(ch, dados); },
        OnCancelarUltimaVenda ? std::function<void(std::string&)>(
                                    [&](std::string& s) { OnCancelarUltimaVenda(dados, s); })
                              : nullptr);
    DecodificaRetorno7000();
    return r;
}

// The command's return value is dropped and the log taken from Resposta, which also covers a
// recovered reply. A code other than 15000 gives empty text, not an error.
std::string TFdkSAT::ExtrairLogsTexto() {
    FazerComando(
        "ExtrairLogs", [&] { return fsSATClass->ExtrairLogs(); },
        OnExtrairLogs ? std::function<void(std::string&)>(OnExtrairLogs) : nullptr);
    if (Resposta.RetornoLst.size() > 5 && Resposta.codigoDeRetorno == 15000)
        return platform::DeBase64(Resposta.RetornoLst[5]);
    return {};
}

std::vector<std::string> TFdkSAT::ExtrairLogsLinhas() {
    std::vector<std::string> r;
    const std::string t = ExtrairLogsTexto();
    std::size_t ini = 0;
    // Splits at line feeds and drops a carriage return before them: "a\r\n\nb" gives a, an empty
    // line and b. A line feed at the very end adds no empty line, because ini then equals the
    // size.
    while (ini < t.size()) {
        auto f = t.find('\n', ini);
        if (f == std::string::npos) f = t.size();
        std::string l = t.substr(ini, f - ini);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        r.push_back(l);
        ini = f + 1;
    }
    return r;
}

void TFdkSAT::ExtrairLogs(const std::string& NomeArquivo) {
    // Checked before the command, so the device is not asked for a log that has nowhere to go.
    if (TrimSAT(NomeArquivo).empty())
        throw EFdkSATErro("Nome para Arquivo de Log não especificado");
    std::string texto;
    // The lines are joined again with CR LF, whatever line ends the device used.
    for (const auto& l : ExtrairLogsLinhas()) texto += l + "\r\n";
    GravarProtegido(NomeArquivo, texto);
}

// Sends a test sale, with no hook, and passes the text on exactly as given, without the trimming
// and UTF-8 step of EnviarDadosVenda. On code 9000 the returned document replaces the one in CFe.
std::string TFdkSAT::TesteFimAFim(const std::string& dadosVenda) {
    std::string r;
    {
        ReservaComando comando(*this, "TesteFimAFim(" + dadosVenda + " )");
        try {
            GravarEnvio(dadosVenda, "-teste-env", "TesteFimAFim");
            r = fsSATClass->TesteFimAFim(dadosVenda);
        } catch (...) {
            FinalizaComando("", true);
            throw;
        }
        FinalizaComando(r, false);
        // Read again from the member, since a recovery query may have replaced the driver's reply.
        r = RespostaComando;
    }
    if (Resposta.codigoDeRetorno == 9000) {
        std::string xml = platform::DeBase64(Resposta.RetornoLst.at(5));
        CFe.SetXMLString(xml);
        if (FConfigArquivos->SalvarCFe) {
            // The key is checked just when a file is to be written, because the ID becomes part of
            // its name.
            if (!ChaveValida(CFe.infCFe.ID, xml))
                throw EFdkSATErro("Chave do CF-e devolvido pelo SAT inválida");
            const std::string arq =
                CalcCFeNomeArq(FConfigArquivos->PastaCFeVenda(), "", "-teste", ".xml");
            GravarProtegido(arq, CFe.GetAsXMLString());
            DoLog("  Gravando XML TesteFimAFim recebido: " + arq);
        }
    }
    return r;
}

std::string TFdkSAT::TrocarCodigoDeAtivacao(const std::string& codigoDeAtivacaoOuEmergencia,
                                            int opcao, const std::string& novoCodigo) {
    // The two codes stay out of the log.
    return FazerComando("TrocarCodigoDeAtivacao(" + std::to_string(opcao), [&] {
        return fsSATClass->TrocarCodigoDeAtivacao(codigoDeAtivacaoOuEmergencia, opcao, novoCodigo);
    });
}

namespace {

// The document of field 6; its key is checked before it names a file or
// reaches the records: only as the device signed it.
template <typename DocFiscalXml>
void LerDocumentoDaResposta(const TFdkSATResposta& r, DocFiscalXml& doc, bool comDeclaracao,
                            const char* erroChave) {
    // FinalizaComando checks the field count for most commands, but ConsultarUltimaSessaoFiscal
    // gets past that check, so it is made again before field 6 is read.
    if (r.RetornoLst.size() < 7)
        throw ErroFdkSATSemResposta("ERRO: Resposta inválida do SAT: " + r.RetornoStr);
    // Room for the declaration taken before decoding: it goes in without
    // moving the document to a larger buffer.
    std::string xml;
    // Base64 carries three bytes in four characters: 1000 characters need 750 bytes, plus the
    // length of the declaration.
    xml.reserve(std::strlen(kDeclaracaoUTF8) + r.RetornoLst[6].size() / 4 * 3);
    platform::DeBase64Em(r.RetornoLst[6], xml);
    // The caller chooses whether a missing declaration is added: the sale reader asks for it and
    // the cancellation reader does not.
    if (comDeclaracao &&
        (xml.find("<?") == std::string::npos || xml.find("?>") == std::string::npos))
        xml.insert(0, kDeclaracaoUTF8);
    // Read and kept by the document: a large CF-e is held once.
    doc.SetXMLString(std::move(xml));
    // Possible just after parsing: the ID comes from the parsed document and is then looked for in
    // the text the document kept.
    if (!ChaveValida(doc.infCFe.ID, doc.XMLOriginal())) {
        // Cleared before throwing, so that a document with an invalid key cannot be printed,
        // mailed or saved later.
        doc.Clear();
        throw ErroFdkSATSemResposta(erroChave);
    }
}

}  // namespace

// Called after each command whose reply may bring a sale; any other code returns at once and
// leaves CFe alone.
void TFdkSAT::DecodificaRetorno6000() {
    if (Resposta.codigoDeRetorno != 6000) return;
    LerDocumentoDaResposta(Resposta, CFe, true, "ERRO: Chave do CF-e devolvido pelo SAT inválida");
    if (!FConfigArquivos->SalvarCFe) return;
    // Has to follow the reading above, because folder and name come from the issuer, date and ID
    // now in CFe.
    const std::string arq = CalcCFeNomeArq(FConfigArquivos->PastaCFeVenda(), "", "", ".xml");
    GravarProtegido(arq, CFe.GetAsXMLString());
    DoLog("  Gravando XML Venda recebido: " + arq);
}

// The cancellation counterpart: it fills CFeCanc and leaves CFe as it is. SalvarCFeCanc governs
// just the file; the document is read and checked either way.
void TFdkSAT::DecodificaRetorno7000() {
    if (Resposta.codigoDeRetorno != 7000) return;
    LerDocumentoDaResposta(Resposta, CFeCanc, false,
                           "ERRO: Chave do cancelamento devolvido pelo SAT inválida");
    if (!FConfigArquivos->SalvarCFeCanc) return;
    const std::string arq =
        CalcCFeCancNomeArq(FConfigArquivos->PastaCFeCancelamento(), "", "", ".xml");
    GravarProtegido(arq, CFeCanc.GetAsXMLString());
    DoLog("  Gravando XML Cancelamento recebido: " + arq);
}

// Builds the path and also creates its folder, so asking for a name touches the disk. Folder and
// name are simply joined, so CalcPath's result has to end in a separator. An empty NomeArquivo
// stands for prefix plus ID.
std::string TFdkSAT::CalcCFeNomeArq(const std::string& Pasta, const std::string& NomeArquivo,
                                    const std::string& Sufixo, const std::string& Extensao) {
    const std::string dir = FConfigArquivos->CalcPath(Pasta, CFe.Emit.CNPJ, CFe.ide.dEmi());
    platform::CriarPastas(dir);
    const std::string nome =
        NomeArquivo.empty() ? FConfigArquivos->PrefixoArqCFe + CFe.infCFe.ID : NomeArquivo;
    return dir + nome + Sufixo + Extensao;
}

// Works from CFeCanc. A cancellation built by CFe2CFeCanc has no ID of its own yet, so the digits
// of the key being cancelled are used: the prefix of chCanc falls away and its digits remain.
std::string TFdkSAT::CalcCFeCancNomeArq(const std::string& Pasta, const std::string& NomeArquivo,
                                        const std::string& Sufixo, const std::string& Extensao) {
    const std::string dir = FConfigArquivos->CalcPath(Pasta, CFeCanc.Emit.CNPJ, CFeCanc.ide.dEmi());
    platform::CriarPastas(dir);
    std::string nome = NomeArquivo;
    if (nome.empty())
        nome = FConfigArquivos->PrefixoArqCFeCanc +
               (CFeCanc.infCFe.ID.empty() ? SoDigitos(CFeCanc.infCFe.chCanc) : CFeCanc.infCFe.ID);
    return dir + nome + Sufixo + Extensao;
}

double TFdkSAT::VerificarVersaoSAT(double VersaoLayout) {
    ConsultarStatusOperacional();
    if (Resposta.codigoDeRetorno != 10000)
        throw EFdkSATErro("VerificarVersaoSAT: Erro ao ConsultarStatusOperacional");
    // The version may come with a decimal comma: 0,08 becomes 0.08 so that stod can read it.
    std::string v = Status.VER_LAYOUT;
    std::replace(v.begin(), v.end(), ',', '.');
    double versao = -1;
    try {
        std::size_t n = 0;
        versao = std::stod(v, &n);
        // The whole text has to be a number: in 0.08x stod stops after 4 of 5 characters, so it is
        // refused. Empty text makes stod throw and ends in the same -1.
        if (n != v.size()) versao = -1;
    } catch (...) {
        versao = -1;
    }
    if (versao <= 0) throw EFdkSATErro("VerificarVersaoSAT: Falha ao ler versão do SAT");
    // A VersaoLayout of 0 asks just for the device's version, as Inicializar does, and skips this
    // comparison.
    if (VersaoLayout > 0 && versao < VersaoLayout) {
        char b[64];
        std::snprintf(b, sizeof b, "%f", VersaoLayout);
        throw EFdkSATErro(std::string("VerificarVersaoSAT: SAT não suporta a versão [") + b + "]");
    }
    return versao;
}

void TFdkSAT::InicializaCFe(TCFe* ACFe) {
    // A null pointer stands for the component's own CFe. Either way the document is cleared first,
    // so a sale already in it is lost.
    TCFe& c = ACFe ? *ACFe : CFe;
    c.Clear();
    c.ide.CNPJ = FConfig->ide_CNPJ;
    c.ide.tpAmb = FConfig->ide_tpAmb;
    c.ide.numeroCaixa = FConfig->ide_numeroCaixa;
    // Comes from the application's handler and not from the configuration like the fields around
    // it; without a handler it is empty.
    c.ide.signAC = signAC();
    c.ide.modelo = 59;
    c.Emit.CNPJ = FConfig->emit_CNPJ;
    c.Emit.IE = FConfig->emit_IE;
    c.Emit.IM = FConfig->emit_IM;
    c.Emit.cRegTrib = FConfig->emit_cRegTrib;
    c.Emit.cRegTribISSQN = FConfig->emit_cRegTribISSQN;
    c.Emit.indRatISSQN = FConfig->emit_indRatISSQN;
    c.infCFe.versaoDadosEnt = platform::Currency::DeDouble(FConfig->infCFe_versaoDadosEnt);
}

void TFdkSAT::CFe2CFeCanc() {
    CFeCanc.Clear();
    CFeCanc.infCFe.versao = CFe.infCFe.versao;
    // The ID is kept as bare digits, so the prefix set by Inicializar is put back to form the key
    // of the sale to cancel.
    CFeCanc.infCFe.chCanc = PrefixoCFe + CFe.infCFe.ID;
    CFeCanc.infCFe.dEmi(CFe.ide.dEmi());
    CFeCanc.infCFe.hEmi(CFe.ide.hEmi());
    CFeCanc.ide.CNPJ = CFe.ide.CNPJ;
    CFeCanc.ide.signAC = CFe.ide.signAC;
    CFeCanc.ide.numeroCaixa = CFe.ide.numeroCaixa;
    CFeCanc.Dest.CNPJCPF = CFe.Dest.CNPJCPF;
}

namespace {

// An INI text built section by section; one blank line between sections.
class Ini {
  public:
    void Secao(const std::string& nome,
               std::initializer_list<std::pair<const char*, std::string>> valores) {
        // Empty values are written too, as a key followed by the equals sign, so a section has the
        // same keys for each document. The keys keep the order in which they are given.
        texto_ += (texto_.empty() ? "[" : "\n[") + nome + "]\n";
        for (const auto& [chave, valor] : valores)
            texto_ += std::string(chave) + "=" + valor + "\n";
    }
    const std::string& Texto() const { return texto_; }

  private:
    std::string texto_;
};

// The V overloads turn each kind of field into text, so that the tables below can be written alike
// whatever the type. Money and quantities get two decimals unless told otherwise.
std::string V(const std::string& s) {
    return s;
}
std::string V(int v) {
    return std::to_string(v);
}
std::string V(platform::Currency v, int casas = 2) {
    return v.ParaTexto(casas);
}
// Enums are written by their code, not their ordinal. Without this overload an unscoped enum would
// slip into the int version and a scoped one would not compile.
template <typename E>
requires std::is_enum_v<E> std::string V(E v) {
    return dfe::CodigoEnum(v);
}

// Numbers the sections: 7 gives 007, as in Produto007. A number above 999 is not cut and simply
// takes more places.
std::string Tres(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%03d", n);
    return b;
}

}  // namespace

// Writes the CFe in memory as INI text without changing it. The tables fix the names and order of
// sections and keys, so a changed string here changes the format its readers see.
std::string TFdkSAT::GerarCFeIni() {
    Ini ini;
    ini.Secao("infCFe", {
                            {"ID", V(CFe.infCFe.ID)},
                            {"VersaoDadosEnt", V(CFe.infCFe.versaoDadosEnt)},
                            {"versao", V(CFe.infCFe.versao)},
                            {"versaoSB", V(CFe.infCFe.versaoSB)},
                        });

    const auto& ide = CFe.ide;
    // A date of 0 means not set and is left empty. For hEmi the whole dhEmi is tested and not the
    // time alone, because the time of a sale at midnight is itself 0 and still has to be written.
    ini.Secao(
        "Identificacao",
        {
            {"cUF", V(ide.cUF)},
            {"cNF", V(ide.cNF)},
            {"mod", V(ide.modelo)},
            {"nserieSAT", V(ide.nserieSAT)},
            {"nCFe", V(ide.nCFe)},
            {"dEmi", ide.dEmi() == 0 ? "" : platform::FormatDateTime("dd/mm/yyyy", ide.dEmi())},
            {"hEmi", ide.dhEmi == 0 ? "" : platform::FormatDateTime("hh:nn:ss", ide.hEmi())},
            {"cDV", V(ide.cDV)},
            {"tpAmb", V(ide.tpAmb)},
            {"CNPJ", V(ide.CNPJ)},
            {"signAC", V(ide.signAC)},
            {"assinaturaQRCODE", V(ide.assinaturaQRCODE)},
            {"numeroCaixa", V(ide.numeroCaixa)},
        });

    const auto& em = CFe.Emit;
    ini.Secao("Emitente", {
                              {"CNPJ", V(em.CNPJ)},
                              {"xNome", V(em.xNome)},
                              {"xFant", V(em.xFant)},
                              {"xLgr", V(em.EnderEmit.xLgr)},
                              {"nro", V(em.EnderEmit.nro)},
                              {"xCpl", V(em.EnderEmit.xCpl)},
                              {"xBairro", V(em.EnderEmit.xBairro)},
                              {"xMun", V(em.EnderEmit.xMun)},
                              {"CEP", V(em.EnderEmit.CEP)},
                              {"IE", V(em.IE)},
                              {"IM", V(em.IM)},
                              {"cRegTrib", V(em.cRegTrib)},
                              {"cRegTribISSQN", V(em.cRegTribISSQN)},
                              {"indRatISSQN", V(em.indRatISSQN)},
                          });

    // Written even when the sale names no customer; the section is then there with empty values.
    // The same goes for Entrega.
    ini.Secao("Destinatario", {
                                  {"CNPJCPF", V(CFe.Dest.CNPJCPF)},
                                  {"xNome", V(CFe.Dest.xNome)},
                              });

    const auto& en = CFe.Entrega;
    ini.Secao("Entrega", {
                             {"xLgr", V(en.xLgr)},
                             {"nro", V(en.nro)},
                             {"xCpl", V(en.xCpl)},
                             {"xBairro", V(en.xBairro)},
                             {"xMun", V(en.xMun)},
                             {"UF", V(en.UF)},
                         });

    // Items are counted from 0 in the list and from 1 in the section names. Each item gets all its
    // tax sections, used or not, and they share its number: the second item has Produto002,
    // ICMS002, PIS002 and so on.
    for (int i = 0; i < CFe.Det.Count(); ++i) {
        const auto& det = CFe.Det[i];
        const std::string n = Tres(i + 1);
        const auto& p = det.Prod;
        // The quantity goes out with four decimals and the unit price with three; the other
        // amounts take the default of two.
        ini.Secao("Produto" + n, {
                                     {"cProd", V(p.cProd)},
                                     {"cEAN", V(p.cEAN)},
                                     {"xProd", V(p.xProd)},
                                     {"NCM", V(p.NCM)},
                                     {"CEST", V(p.CEST)},
                                     {"CFOP", V(p.CFOP)},
                                     {"uCom", V(p.uCom)},
                                     {"qCom", V(p.qCom, 4)},
                                     {"vUnCom", V(p.vUnCom, 3)},
                                     {"vProd", V(p.vProd)},
                                     {"indRegra", V(p.indRegra)},
                                     {"vDesc", V(p.vDesc)},
                                     {"vOutro", V(p.vOutro)},
                                     {"vItem", V(p.vItem)},
                                     {"vRatDesc", V(p.vRatDesc)},
                                     {"vRatAcr", V(p.vRatAcr)},
                                     {"cANP", V(p.cANP)},
                                     {"infAdProd", V(det.infAdProd)},
                                 });
        for (int j = 0; j < p.obsFiscoDet.Count(); ++j) {
            // Item and observation number are joined: the first observation of item 2 is
            // ObsFisco002001. The six places tell it apart from the document's own ObsFisco001
            // further down.
            ini.Secao("ObsFisco" + n + Tres(j + 1),
                      {
                          {"xCampoDet", V(p.obsFiscoDet[j].xCampoDet)},
                          {"xTextoDet", V(p.obsFiscoDet[j].xTextoDet)},
                      });
        }
        const auto& im = det.Imposto;
        ini.Secao("ICMS" + n, {
                                  {"orig", V(im.ICMS.orig)},
                                  {"CST", V(im.ICMS.CST)},
                                  {"CSOSN", V(im.ICMS.CSOSN)},
                                  {"pICMS", V(im.ICMS.pICMS)},
                                  {"vICMS", V(im.ICMS.vICMS)},
                              });
        // In this and the next three sections percentages, quantities and rates per unit carry
        // four decimals, while pICMS above and vAliq below use two.
        ini.Secao("PIS" + n, {
                                 {"CST", V(im.PIS.CST)},
                                 {"vBC", V(im.PIS.vBC)},
                                 {"pPIS", V(im.PIS.pPIS, 4)},
                                 {"vPIS", V(im.PIS.vPIS)},
                                 {"qBCProd", V(im.PIS.qBCProd, 4)},
                                 {"vAliqProd", V(im.PIS.vAliqProd, 4)},
                             });
        ini.Secao("PISST" + n, {
                                   {"vBC", V(im.PISST.vBc)},
                                   {"pPIS", V(im.PISST.pPis, 4)},
                                   {"qBCProd", V(im.PISST.qBCProd, 4)},
                                   {"vAliqProd", V(im.PISST.vAliqProd, 4)},
                                   {"vPIS", V(im.PISST.vPIS)},
                               });
        ini.Secao("COFINS" + n, {
                                    {"CST", V(im.COFINS.CST)},
                                    {"vBC", V(im.COFINS.vBC)},
                                    {"pCOFINS", V(im.COFINS.pCOFINS, 4)},
                                    {"vCOFINS", V(im.COFINS.vCOFINS)},
                                    {"qBCProd", V(im.COFINS.qBCProd, 4)},
                                    {"vAliqProd", V(im.COFINS.vAliqProd, 4)},
                                });
        ini.Secao("COFINSST" + n, {
                                      {"vBC", V(im.COFINSST.vBC)},
                                      {"pCOFINS", V(im.COFINSST.pCOFINS, 4)},
                                      {"qBCProd", V(im.COFINSST.qBCProd, 4)},
                                      {"vAliqProd", V(im.COFINSST.vAliqProd, 4)},
                                      {"vCOFINS", V(im.COFINSST.vCOFINS)},
                                  });
        ini.Secao("ISSQN" + n, {
                                   {"vDeducISSQN", V(im.ISSQN.vDeducISSQN)},
                                   {"vBC", V(im.ISSQN.vBC)},
                                   {"vAliq", V(im.ISSQN.vAliq)},
                                   {"vISSQN", V(im.ISSQN.vISSQN)},
                                   {"cMunFG", V(im.ISSQN.cMunFG)},
                                   {"cListServ", V(im.ISSQN.cListServ)},
                                   {"cServTribMun", V(im.ISSQN.cServTribMun)},
                                   {"cNatOp", V(im.ISSQN.cNatOp)},
                                   {"indIncFisc", V(im.ISSQN.indIncFisc)},
                               });
    }

    const auto& t = CFe.Total;
    ini.Secao("Total", {
                           {"vICMS", V(t.ICMSTot.vICMS)},
                           {"vProd", V(t.ICMSTot.vProd)},
                           {"vDesc", V(t.ICMSTot.vDesc)},
                           {"vPIS", V(t.ICMSTot.vPIS)},
                           {"vCOFINS", V(t.ICMSTot.vCOFINS)},
                           {"vPISST", V(t.ICMSTot.vPISST)},
                           {"vCOFINSST", V(t.ICMSTot.vCOFINSST)},
                           {"vOutro", V(t.ICMSTot.vOutro)},
                           {"vCFe", V(t.vCFe)},
                           {"vCFeLei12741", V(t.vCFeLei12741)},
                       });
    ini.Secao("DescAcrEntr", {
                                 {"vDescSubtot", V(t.DescAcrEntr.vDescSubtot)},
                                 {"vAcresSubtot", V(t.DescAcrEntr.vAcresSubtot)},
                             });
    ini.Secao("ISSQNtot", {
                              {"vBC", V(t.ISSQNtot.vBC)},
                              {"vISS", V(t.ISSQNtot.vISS)},
                              {"vPIS", V(t.ISSQNtot.vPIS)},
                              {"vCOFINS", V(t.ISSQNtot.vCOFINS)},
                              {"vPISST", V(t.ISSQNtot.vPISST)},
                              {"vCOFINSST", V(t.ISSQNtot.vCOFINSST)},
                          });

    for (int i = 0; i < CFe.Pagto.Count(); ++i) {
        const auto& mp = CFe.Pagto[i];
        // The change belongs to the whole payment list, so the same vTroco is repeated in each pag
        // section. Without payments it is not written at all.
        ini.Secao("pag" + Tres(i + 1), {
                                           {"cMP", V(mp.cMP)},
                                           {"vMP", V(mp.vMP)},
                                           {"cAdmC", V(mp.cAdmC)},
                                           {"cAut", V(mp.cAut)},
                                           {"vTroco", V(CFe.Pagto.vTroco)},
                                       });
    }

    ini.Secao("DadosAdicionais", {
                                     {"infCpl", V(CFe.InfAdic.infCpl)},
                                 });
    // One counter runs through both lists, so the names do not collide: two entries in the first
    // and one in the second give ObsFisco001 to ObsFisco003.
    int obs = 0;
    for (const auto* lista : {&CFe.obsFisco, &CFe.InfAdic.obsFisco})
        for (int i = 0; i < lista->Count(); ++i) {
            ini.Secao("ObsFisco" + Tres(++obs), {
                                                    {"xCampo", V((*lista)[i].xCampo)},
                                                    {"xTexto", V((*lista)[i].xTexto)},
                                                });
        }
    return ini.Texto();
}

}  // namespace sat
