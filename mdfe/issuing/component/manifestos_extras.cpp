// The document list's operations beside the main road: the authority's
// business rules checked before sending, loading from a stream, the PDF into
// memory and a manifest's e-mail.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <istream>
#include <sstream>

#include "dfe/conversao_dfe.h"
#include "mdfe/issuing/component/fdk_mdfe.h"
#include "mdfe/issuing/component/manifestos.h"
#include "mdfe/issuing/component/pasta_email.h"
#include "platform/util/digitos.h"

namespace mdfe {

namespace {

constexpr const char* kCRLF = "\r\n";

// "hh:nn:ss:zzz" of an elapsed time or of the time of day.
std::string Relogio(std::chrono::milliseconds ms) {
    // For 3723004 ms the divisions give 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 4
    // ms, hence "01:02:03:004". Hours are cut to two digits, so 100 hours shows as 00.
    const long long t = ms.count();
    char b[32];
    std::snprintf(b, sizeof b, "%02lld:%02lld:%02lld:%03lld", t / 3600000 % 100, t / 60000 % 60,
                  t / 1000 % 60, t % 1000);
    return b;
}

// Builds the local time of day as a duration since midnight, so that Relogio can format it like an
// elapsed time.
std::string Agora() {
    const auto agora = std::chrono::system_clock::now();
    const std::time_t tt = std::chrono::system_clock::to_time_t(agora);
    std::tm tm{};
    localtime_r(&tt, &tm);
    // The calendar fields stop at whole seconds, so the milliseconds come from the clock itself as
    // the remainder of 1000.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(agora.time_since_epoch()) % 1000;
    return Relogio(std::chrono::hours(tm.tm_hour) + std::chrono::minutes(tm.tm_min) +
                   std::chrono::seconds(tm.tm_sec) + ms);
}

// Documents hang under each unloading municipality, not under the manifest, so all of them are
// searched until one holds a CT-e. Without municipalities the answer is false.
bool TemCTe(const TMDFe& m) {
    for (int i = 0; i < m.infDoc.infMunDescarga.Count(); ++i)
        if (m.infDoc.infMunDescarga.Items(i).infCTe.Count() > 0) return true;
    return false;
}

bool TemNFe(const TMDFe& m) {
    for (int i = 0; i < m.infDoc.infMunDescarga.Count(); ++i)
        if (m.infDoc.infMunDescarga.Items(i).infNFe.Count() > 0) return true;
    return false;
}

}  // namespace

// The rules of the authority that the manifest alone can show broken.
class TMDFeValidarRegras {
  public:
    // The manifest is held by reference and must outlive this object; the state and the log
    // function are owned copies.
    TMDFeValidarRegras(const TMDFe& m, dfe::TFdkTipoAmbiente ambiente, int cUF, std::string UF,
                       std::function<void(const std::string&)> log)
        : m_(m), ambiente_(ambiente), cUF_(cUF), UF_(std::move(UF)), log_(std::move(log)) {}

    // A broken rule does not stop the run: every rule is tested, so the caller gets all the
    // messages at once. Erros is not cleared here, which is why each validation uses a new object.
    bool Validar() {
        // A steady clock keeps the elapsed time right even if the system time is adjusted
        // meanwhile.
        const auto inicio = std::chrono::steady_clock::now();
        log_("Inicio da Validação");
        const TTpEmitenteMDFe tpEmit = m_.Ide.tpEmit;
        const std::string chave = platform::SomenteNumeros(m_.infMDFe.Id);
        // The first two digits of the municipality code are its state: 3550308 gives "35", which
        // must equal the configured state code.
        Regra(std::to_string(m_.emit.enderEmit.cMun).substr(0, 2) != std::to_string(cUF_),
              "226-Rejeição: Código da UF do Emitente diverge da UF autorizadora");
        Regra(m_.emit.enderEmit.UF != UF_,
              "247-Rejeição: Sigla da UF do Emitente difere da UF do Web Service");
        Regra(m_.Ide.tpAmb != ambiente_,
              "252-Rejeição: Tipo do ambiente do MDF-e difere do ambiente do Web Service");
        // The type of carrier belongs to an issuer carrying its own cargo.
        Regra(tpEmit != TTpEmitenteMDFe::teTranspCargaPropria &&
                  m_.Ide.tpTransp != TTransportadorMDFe::ttNenhum,
              "458-Rejeição: Tipo de transportador (tpTransp) não deve ser preenchido");
        Regra(tpEmit == TTpEmitenteMDFe::teTranspCTeGlobalizado && TemCTe(m_),
              "540-Rejeição: Não deve ser informado Conhecimento de Transporte para tipo de "
              "emitente Prestador Serviço de Transporte que emitirá CTe Globalizado");
        // The "EX" tests are needed besides the comparison: with "EX" at both ends the two values
        // are equal, and the inequality alone would let the manifest through.
        Regra(tpEmit == TTpEmitenteMDFe::teTranspCTeGlobalizado &&
                  (m_.Ide.UFIni != m_.Ide.UFFim || m_.Ide.UFIni == "EX" || m_.Ide.UFFim == "EX"),
              "541-Rejeição: Tipo de emitente inválido para operações interestaduais ou com "
              "exterior");
        // This rule and the next mirror each other: a carrier may not list NF-e, and an issuer
        // carrying its own cargo may not list CT-e.
        Regra(tpEmit == TTpEmitenteMDFe::teTransportadora && TemNFe(m_),
              "638-Rejeição: Não deve ser informada Nota Fiscal para tipo de emitente Prestador "
              "Serviço de Transporte");
        Regra(tpEmit == TTpEmitenteMDFe::teTranspCargaPropria && TemCTe(m_),
              "639-Rejeição: Não deve ser informado Conhecimento de Transporte Eletrônico para "
              "tipo de emitente Transporte de Carga Própria");
        // The length is tested first, so substr and stoi only see a full key of digits. Positions
        // 2 and 3 hold the year: "11" is below 12 and breaks the rule, "12" passes.
        Regra(chave.size() == 44 && std::stoi(chave.substr(2, 2)) < 12,
              "666-Rejeição: Ano da chave de acesso é inferior a 2012");
        Regra(m_.Ide.cMDF == m_.Ide.nMDF, "897-Rejeição: Código numérico em formato inválido ");
        log_("Validar: 227-Chave de acesso");
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - inicio);
        log_("Fim da Validação. Tempo: " + Relogio(ms) + kCRLF + "Erros:" + Erros);
        return Erros.empty();
    }

    // Holds one message per broken rule, each ended by a line break; empty means the manifest
    // passed.
    std::string Erros;

  private:
    // The condition is the breach, not the requirement: true records the message.
    void Regra(bool quebrada, const std::string& mensagem) {
        if (quebrada) Erros += mensagem + kCRLF;
    }

    const TMDFe& m_;
    dfe::TFdkTipoAmbiente ambiente_;
    int cUF_;
    std::string UF_;
    std::function<void(const std::string&)> log_;
};

bool TManifesto::ValidarRegrasdeNegocios() {
    TFdkMDFe& comp = Componente();
    auto& ws = Configuracoes().WebServices();
    // The log function captures the component by reference, which is sound because regras does not
    // outlive this call. Each line gets the time of day in front before it reaches the component's
    // log.
    TMDFeValidarRegras regras(MDFe, ws.Ambiente, ws.UFCodigo(), ws.UF(),
                              [&comp](const std::string& linha) {
                                  // FazerLog needs a variable for this argument; its value is not
                                  // used afterwards.
                                  bool tratado = false;
                                  comp.FazerLog(Agora() + " - " + linha, tratado);
                              });
    const bool ok = regras.Validar();
    // Set on both outcomes, so a passing run wipes the message of an earlier failing one.
    ErroRegrasdeNegocios =
        ok ? std::string()
           : "Erro(s) nas Regras de negócios do Manifesto: " + std::to_string(MDFe.Ide.nMDF) +
                 kCRLF + regras.Erros;
    return ok;
}

// Goes through the whole list even after a failure and joins the items' messages. An empty list
// returns true, unlike VerificarAssinatura.
bool TManifestos::ValidarRegrasdeNegocios(std::string& Erros) {
    Erros.clear();
    bool ok = true;
    for (auto& m : FItens)
        if (!m->ValidarRegrasdeNegocios()) {
            ok = false;
            Erros += m->ErroRegrasdeNegocios + kCRLF;
        }
    return ok;
}

bool TManifestos::LoadFromStream(std::istream& AStream, bool AGerarMDFe) {
    // A stream already read to its end can carry a fail state, under which seekg would do nothing,
    // so the flags are cleared before rewinding.
    AStream.clear();
    AStream.seekg(0);
    std::ostringstream s;
    s << AStream.rdbuf();
    return LoadFromString(s.str(), AGerarMDFe);
}

void TManifesto::ImprimirPDF(std::string& AStream) {
    TFdkMDFeDAMDFeClass* d = Componente().DAMDFE();
    if (!d) throw EFdkMDFeException("Componente DAMDFE não associado.");
    d->ImprimirDAMDFePDF(&AStream, &MDFe);
}

void TManifestos::ImprimirPDF(std::string& AStream) {
    if (!FdkMDFe.DAMDFE()) throw EFdkMDFeException("Componente DAMDFE não associado.");
    // Passes nullptr in place of one item's model, as the list's other print methods do.
    FdkMDFe.DAMDFE()->ImprimirDAMDFePDF(&AStream, nullptr);
}

void TManifesto::EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                             const std::string& sMensagem, bool EnviaPDF,
                             const std::vector<std::string>& sCC,
                             const std::vector<std::string>& Anexos,
                             const std::vector<std::string>& sReplyTo) {
    TFdkMDFe& comp = Componente();
    // Checked before any file is made or PDF produced, so a missing mail component costs no work.
    if (!comp.MAIL) throw EFdkMDFeException("Componente FdkMail não associado");
    // Declared at function level so that it lives until the sending call has returned, since the
    // paths taken from it are used there.
    PastaEmail tmp;
    const std::string xml = tmp.Arquivo(NumID() + "-mdfe.xml");
    {
        // The inner block closes the file, and so flushes it, before the mail call needs it.
        // GravarStream generates the XML if the item has none yet.
        std::ofstream f(xml, std::ios::binary);
        GravarStream(f);
    }
    // The caller's list is constant, so the PDF is added to a copy.
    std::vector<std::string> anexos = Anexos;
    if (EnviaPDF) {
        std::string pdf;
        ImprimirPDF(pdf);
        const std::string arq = tmp.Arquivo(NumID() + "-mdfe.pdf");
        // The unnamed stream is destroyed at the end of this statement, so the PDF is completely
        // written before its path is attached.
        std::ofstream(arq, std::ios::binary) << pdf;
        anexos.push_back(arq);
    }
    // The XML travels in its own arguments, path and name, and is not among anexos.
    comp.EnviarEmail(sPara, sAssunto, sMensagem, sCC, anexos, xml, NumID() + "-mdfe.xml", sReplyTo);
}

}  // namespace mdfe
