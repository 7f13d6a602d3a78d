#pragma once
// A transmitter with every common operation answering nothing: for tests of
// what the emission base itself does.
#include <memory>

#include "service/emission/emissao.h"

namespace service::teste {

class TTransmissorVazio : public TTransmissor {
  public:
    std::unique_ptr<TRespostaTransmissao> autorizar(TDocumentoFiscalXML&, TComponenteFDK*,
                                                    TComponenteFDK*, bool) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaTransmissao> Cancelar(TDocumentoFiscalXML&, TComponenteFDK*,
                                                   TComponenteFDK*) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaTransmissao> Inutilizar(TDocumentoFiscalXML&,
                                                     TComponenteFDK*) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaTransmissao> CartadeCorrecao(TDocumentoFiscalXML&, TComponenteFDK*,
                                                          TComponenteFDK*) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaConsulta> consultar(TDocumentoFiscalXML&) override { return nullptr; }
    std::unique_ptr<TRespostaImpressao> Imprimir(TDocumentoFiscalXML&, TComponenteFDK*,
                                                 TComponenteFDK*) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaEnvioEmail> EnviarEmail(TDocumentoFiscalXML&, TComponenteFDK*,
                                                     TComponenteFDK*) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaSituacaoAutorizador> ConsultaStatusAutorizador(
        TDocumentoFiscalXML&, TComponenteFDK*) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaImpressaoPDF> ImprimirPDF(TDocumentoFiscalXML&, TComponenteFDK*,
                                                       TComponenteFDK*, bool) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaTransmissao> trataRetornosSefaz(TDocumentoFiscalXML&, TComponenteFDK*,
                                                             const TRetornoSefaz&, bool, bool,
                                                             tAcao) override {
        return nullptr;
    }
    std::unique_ptr<TRespostaTransmissao> ConsultaDocumentoSefaz(TDocumentoFiscalXML&,
                                                                 TComponenteFDK*,
                                                                 TComponenteFDK*) override {
        return nullptr;
    }
};

}  // namespace service::teste
