/*
 * Connects the NF-e component to the web services through adapters, so that the services depend on
 * interfaces and not on the component or its list. One adapter answers for settings, paths and
 * status, another presents the document list, and each entry is wrapped in a view. The public
 * methods put their arguments into the matching service object, run it and copy its message and
 * results out. The service objects live as long as this one and keep their state between calls.
 */
#include "nfe/issuing/component/servicos_sefaz_nfe.h"

#include "nfe/issuing/component/notas_fiscais.h"

namespace nfe {

// The component as the services see it.
class ServicosSefazNFe::Dono : public DonoNFe {
  public:
    // Keeps a reference only, so the component must outlive this object. Settings are read from it
    // on each call and not stored, so a change made between two requests is seen by the next one.
    explicit Dono(TFdkNFe& c) : c_(c) {}
    dfe::TFdkDFe& DFe() override { return c_; }
    TfisModeloDF ModeloDF() const override { return c_.Configuracoes().Geral().ModeloDF(); }
    TfisVersaoDF VersaoDF() const override { return c_.Configuracoes().Geral().VersaoDF(); }
    bool AtualizarXMLCancelado() const override {
        return c_.Configuracoes().Geral().AtualizarXMLCancelado;
    }
    bool SalvarEvento() const override { return c_.Configuracoes().Arquivos().SalvarEvento; }
    bool SalvarApenasNFeProcessadas() const override {
        return c_.Configuracoes().Arquivos().SalvarApenasNFeProcessadas;
    }
    bool EmissaoPathNFe() const override { return c_.Configuracoes().Arquivos().EmissaoPathNFe; }
    std::string GetPathNFe(platform::TDateTime Data, const std::string& CNPJ, const std::string& IE,
                           int Modelo) override {
        return c_.Configuracoes().Arquivos().GetPathNFe(Data, CNPJ, IE, Modelo);
    }
    std::string GetPathInu(const std::string& CNPJ, const std::string& ModeloDescr) override {
        return c_.Configuracoes().Arquivos().GetPathInu(CNPJ, "", ModeloDescr);
    }
    std::string GetPathEvento(TFdkTipoEvento tipo, const std::string& CNPJ, const std::string& IE,
                              platform::TDateTime Data) override {
        return c_.Configuracoes().Arquivos().GetPathEvento(tipo, CNPJ, IE, Data);
    }
    void SetStatus(TStatusFdkNFe AStatus) override {
        // Both sides keep a status: the base class's is set first, then the component's. Leaving
        // out either call would let the two differ.
        DonoNFe::SetStatus(AStatus);
        c_.SetStatus(AStatus);
    }
    std::string GerarNomeArqSchema(TLayOut ALayOut, double AVersao) override {
        return c_.GerarNomeArqSchema(ALayOut, AVersao);
    }
    std::string GerarNomeArqSchemaEvento(TSchemaNFe ASchema, double AVersao) override {
        return c_.GerarNomeArqSchemaEvento(ASchema, AVersao);
    }

  private:
    TFdkNFe& c_;
};

namespace {

class NotaWS : public NotaFiscalWS {
  public:
    // A view over an entry that the list owns. It stores no data, so what a service writes, such
    // as a protocol in NFe() or a new XML text, lands directly in the entry.
    explicit NotaWS(NotaFiscal& n) : n_(n) {}
    // Gives Lista the address it needs to tell whether a view still belongs to the entry at its
    // index.
    NotaFiscal* Alvo() const { return &n_; }
    TNFe& NFe() override { return n_.NFe; }
    std::string XMLAssinado() override { return n_.XMLAssinado(); }
    std::string XMLOriginal() const override { return n_.XMLOriginal(); }
    void SetXMLOriginal(const std::string& AXML) override { n_.SetXMLOriginal(AXML); }
    bool Confirmada() const override { return n_.Confirmada(); }
    std::string Msg() const override { return n_.Msg(); }
    std::string NomeArq() const override { return n_.NomeArq; }
    std::string CalcularNomeArquivoCompleto() override { return n_.CalcularNomeArquivoCompleto(); }
    // Only the name is passed, so a plain name goes to the calculated folder and a name with a
    // slash is used as a full path.
    void GravarXML(const std::string& NomeArquivo) override { n_.GravarXML(NomeArquivo); }
    void GerarXML() override { n_.GerarXML(); }

  private:
    NotaFiscal& n_;
};

}  // namespace

// The document list as the services see it; views follow the entries.
class ServicosSefazNFe::Lista : public ListaNotasWS {
  public:
    explicit Lista(TFdkNFe& c) : c_(c) {}
    std::size_t Count() const override {
        return static_cast<std::size_t>(c_.NotasFiscais().Count());
    }
    NotaFiscalWS& Items(std::size_t i) override {
        // Fetched first because Items throws for an index past the end, before the cache is
        // touched.
        NotaFiscal& n = c_.NotasFiscais().Items(static_cast<int>(i));
        if (vistas_.size() <= i) vistas_.resize(i + 1);
        // Views are built on demand and reused while the entry at that index is the same object.
        // Asking for index 2 first makes three slots and fills only the last. After an insertion
        // or a reload the address differs and the view is replaced, so a reference returned
        // earlier for that index must not be kept across changes to the list.
        if (!vistas_[i] || vistas_[i]->Alvo() != &n) vistas_[i] = std::make_unique<NotaWS>(n);
        return *vistas_[i];
    }

  private:
    TFdkNFe& c_;
    std::vector<std::unique_ptr<NotaWS>> vistas_;
};

// FServicos takes references to the two adapters, so both must exist before it and outlive it.
// Members are initialised in the order of their declaration, not of this list, so FServicos has to
// stay declared after FDono and FLista.
ServicosSefazNFe::ServicosSefazNFe(TFdkNFe& AOwner)
    : FDono(std::make_unique<Dono>(AOwner)),
      FLista(std::make_unique<Lista>(AOwner)),
      FServicos(std::make_unique<TWebServices>(*FDono, *FLista, AOwner.EventoNFe())) {}

// Defined here because deleting a Dono or a Lista through unique_ptr needs the complete types,
// which this source file defines.
ServicosSefazNFe::~ServicosSefazNFe() = default;

// Resets the sending service and the one for its result together; the other services keep their
// last inputs and answers.
void ServicosSefazNFe::LimparEnvio() {
    FServicos->Enviar.Clear();
    FServicos->Retorno.Clear();
}

bool ServicosSefazNFe::Envia(const std::string& ALote, bool Sincrono, bool Zipado) {
    return FServicos->Envia(ALote, Sincrono, Zipado);
}

bool ServicosSefazNFe::EnviarEvento(int64_t idLote, std::string& Msg) {
    FServicos->EnvEvento.idLote = idLote;
    const bool ok = FServicos->EnvEvento.Executar();
    // The message is copied on failure as well as on success, so the caller can show why a request
    // was refused. If Executar throws, Msg keeps its old value.
    Msg = FServicos->EnvEvento.Msg();
    return ok;
}

bool ServicosSefazNFe::ConsultarProtocolo(const std::string& Chave, std::string& Protocolo,
                                          std::string& Msg) {
    // The key has to be set before Executar, and the protocol is read only after it, from the same
    // service object.
    FServicos->Consulta.SetNFeChave(Chave);
    const bool ok = FServicos->Consulta.Executar();
    Protocolo = FServicos->Consulta.Protocolo;
    Msg = FServicos->Consulta.Msg();
    return ok;
}

bool ServicosSefazNFe::AdministrarCSC(const std::string& RaizCNPJ, dfe::TfisIndOperacao indOP,
                                      int idCsc, const std::string& codigoCsc, std::string& Msg) {
    TAdministrarCSCNFCe& a = FServicos->AdministrarCSCNFCe;
    // The same object serves each call, so all four inputs are assigned every time and none is
    // carried over from an earlier request.
    a.RaizCNPJ = RaizCNPJ;
    a.indOP = indOP;
    a.idCsc = idCsc;
    a.codigoCsc = codigoCsc;
    const bool ok = a.Executar();
    Msg = a.Msg();
    return ok;
}

bool ServicosSefazNFe::DistribuicaoDFe(int cUFAutor, const std::string& CNPJCPF,
                                       const std::string& ultNSU, const std::string& NSU,
                                       const std::string& chNFe, std::string& Msg) {
    nfe::TDistribuicaoDFe& d = FServicos->DistribuicaoDFe;
    // All five inputs are overwritten, including those the caller leaves empty. Otherwise a query
    // by chNFe could still carry the NSU of the query before it.
    d.cUFAutor = cUFAutor;
    d.CNPJCPF = CNPJCPF;
    d.ultNSU = ultNSU;
    d.NSU = NSU;
    d.chNFe = chNFe;
    const bool ok = d.Executar();
    Msg = d.Msg();
    return ok;
}

}  // namespace nfe
