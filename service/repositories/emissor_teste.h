/*
 * Replaces the database behind the document repository in tests. The GeraXML methods go through
 * gera, which appends a fixed word to gerados and answers success, so a test runs its mapping code
 * and then compares the list. The other overrides do nothing or return a neutral value: zero, a
 * null document or a fixed folder. Nothing resets the recorded words, so a fresh object per case
 * keeps the lists apart.
 */
#pragma once
// Test support only: a document repository that records the outcome files asked of it.
#include <memory>
#include <string>
#include <vector>

#include "service/repositories/repositorio_docs_fiscais.h"

namespace nfe::teste {

using service::tAcao;
using service::TDocumentoFiscalXML;
using service::TSituacaoSefaz;

// Records which outcome files the mapping asked for.
class RepoNotasFalso : public service::TRepositorioDocsFiscais {
  public:
    // One word per outcome file asked for, in call order and with repeats, so a test can check
    // order and count as well as presence.
    std::vector<std::string> gerados;
    void registrarRequisicao(TDocumentoFiscalXML&) override {}
    void registrarEnvioCertificadoCSC(TDocumentoFiscalXML&, tAcao) override {}
    void registrarDocProcessado(TDocumentoFiscalXML&,
                                const service::TRespostaTransmissao&) override {}
    void registrarDocSincroniza(TDocumentoFiscalXML&, const std::string&) override {}
    void registrarDocEnviadosSincronizacao(int) override {}
    void registrarInformacaoConfirmadoSocket(int) override {}
    void marcaDocSincronizado(int) override {}
    void registrarInicioProcessamento(int) override {}
    void registrarInicioTransmissaoBase(int) override {}
    void CancelarInicioProcessamento(int) override {}
    // No SAT session is kept: none was sent.
    void registrarSessaoSAT(int, int) override {}
    int SessaoSAT(int) override { return 0; }
    int GetIDPorIDCliente(const std::string&, const std::string&, const std::string&) override {
        return 0;
    }
    // Null stands for "no such document", so code under test takes its not-found path here.
    std::unique_ptr<TDocumentoFiscalXML> GetDocFiscalBD(int) override { return nullptr; }
    int getDocAutorizado(const std::string&, const std::string&, const std::string&, bool,
                         TSituacaoSefaz) override {
        return 0;
    }
    std::string RetornaDiretorioNotas(const TDocumentoFiscalXML&, tAcao) override { return "/n/"; }
    // Read at the time of the call, so a test may change pastaPDF between two calls on the same
    // object.
    std::string RetornaDiretorioPDF(const TDocumentoFiscalXML&, tAcao) override { return pastaPDF; }
    std::string pastaPDF = "/p/";
    // Answers TRGXSucesso for each word, so a failed generation cannot be simulated through this
    // class. The pointer must not be null, since a std::string is built from it.
    std::unique_ptr<service::TRespostaGeraXML> gera(const char* o) {
        gerados.push_back(o);
        return std::make_unique<service::TRGXSucesso>();
    }
    std::unique_ptr<service::TRespostaGeraXML> GeraXMLAutorizado(TDocumentoFiscalXML&) override {
        return gera("autorizado");
    }
    std::unique_ptr<service::TRespostaGeraXML> GeraXMLEncerrado(TDocumentoFiscalXML&) override {
        return gera("encerrado");
    }
    std::unique_ptr<service::TRespostaGeraXML> GeraXMLDenegadoEmit(TDocumentoFiscalXML&) override {
        return gera("denegado-emit");
    }
    std::unique_ptr<service::TRespostaGeraXML> GeraXMLDenegadoDest(TDocumentoFiscalXML&) override {
        return gera("denegado-dest");
    }
    std::unique_ptr<service::TRespostaGeraXML> GeraXMLCancelado(TDocumentoFiscalXML&) override {
        return gera("cancelado");
    }
    std::unique_ptr<service::TRespostaGeraXML> GeraXMLInutilizado(TDocumentoFiscalXML&) override {
        return gera("inutilizado");
    }
    // The recorded word is "corrigido", which does not follow the method's name as the others do.
    std::unique_ptr<service::TRespostaGeraXML> GeraXMLCartaCorrecao(TDocumentoFiscalXML&) override {
        return gera("corrigido");
    }
};

}  // namespace nfe::teste
