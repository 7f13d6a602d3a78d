/*
 * Gives tests a concrete TTransmissor whose operations ignore their arguments and return a null
 * unique_ptr. Nothing is sent, stored or changed in the document passed in, so an effect seen in a
 * test comes from the code around these calls.
 */
#pragma once
// A transmitter with every common operation answering nothing: for tests of
// what the emission base itself does.
#include <memory>

#include "service/emission/emissao.h"

namespace service::teste {

// The null results mean that there is no response object at all, which differs from a response
// that carries an error: code under test has to check the pointer before reading it. The class is
// not final, so a test can derive from it and replace just the operation it needs.
class TransmissorVazio : public TTransmissor {
  public:
    std::unique_ptr<TRespostaTransmissao> autorizar(TDocumentoFiscalXML&, ComponenteFDK*,
                                                    ComponenteFDK*, bool) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaTransmissao> Cancelar(TDocumentoFiscalXML&, ComponenteFDK*,
                                                   ComponenteFDK*) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaTransmissao> Inutilizar(TDocumentoFiscalXML&,
                                                     ComponenteFDK*) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaTransmissao> CartadeCorrecao(TDocumentoFiscalXML&, ComponenteFDK*,
                                                          ComponenteFDK*) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaConsulta> consultar(TDocumentoFiscalXML&) override { return nullptr; }
    std::unique_ptr<TRespostaImpressao> Imprimir(TDocumentoFiscalXML&, ComponenteFDK*,
                                                 ComponenteFDK*) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaEnvioEmail> EnviarEmail(TDocumentoFiscalXML&, ComponenteFDK*,
                                                     ComponenteFDK*) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaSituacaoAutorizador> ConsultaStatusAutorizador(
        TDocumentoFiscalXML&, ComponenteFDK*) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaImpressaoPDF> ImprimirPDF(TDocumentoFiscalXML&, ComponenteFDK*,
                                                       ComponenteFDK*, bool) override {
        return nullptr;
    }
    // The override on this long signature, as on the others, makes the build fail if the base
    // changes its parameters, instead of leaving an unrelated method behind.
    std::unique_ptr<TRespostaTransmissao> trataRetornosSefaz(TDocumentoFiscalXML&, ComponenteFDK*,
                                                             const TRetornoSefaz&, bool, bool,
                                                             tAcao) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaTransmissao> ConsultaDocumentoSefaz(TDocumentoFiscalXML&,
                                                                 ComponenteFDK*,
                                                                 ComponenteFDK*) override {
        return nullptr;
    }
};

}  // namespace service::teste
