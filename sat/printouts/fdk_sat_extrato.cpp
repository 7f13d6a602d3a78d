/*
 * Selects what a receipt prints and leaves the drawing to derived layouts. Each print form stores
 * a sale, and for a cancellation also its cancelling document, then sets LayOut; a null argument
 * falls back to the linked SAT component, which must then exist. The stream forms first record the
 * output string. FdkSATExtratoLayout adds the rendering step by calling Imprimir once the
 * selection is done.
 */
#include "sat/printouts/fdk_sat_extrato.h"

#include "dfe/campo_util.h"
#include "platform/util/formatos.h"

namespace sat {

std::string CalcularConteudoQRCode(const std::string& ID, TDateTime dEmi_hEmi, Currency Valor,
                                   const std::string& CNPJCPF,
                                   const std::string& assinaturaQRCODE) {
    // An empty consumer document keeps its place between the separators: a total of 12.5 without a
    // consumer ends in "|12.50||" plus the signature.
    return ID + "|" + platform::FormatDateTime("yyyymmddhhnnss", dEmi_hEmi) + "|" +
           platform::FormatarDecimal(Valor, 2, '.') + "|" + dfe::campo::Trim(CNPJCPF) + "|" +
           assinaturaQRCODE;
}

TFdkSATExtratoReportClass::TFdkSATExtratoReportClass() {
    MargemInferior = 4;
    MargemSuperior = 2;
    MargemEsquerda = 2;
    MargemDireita = 2;
    FormularioContinuo = true;
}

void TFdkSATExtratoReportClass::VerificaExisteFdkSAT() const {
    if (!FdkSAT()) throw EFdkSATErro("Componente FdkSAT não atribuído");
}

// Only the pointer is kept, so the sale must stay alive until rendering ends.
void TFdkSATExtratoReportClass::SetInternalCFe(TCFe* ACFe) {
    if (ACFe) {
        CFe = ACFe;
    } else {
        VerificaExisteFdkSAT();
        CFe = &FdkSAT()->CFe;
    }
    // Runs after CFe is set because the app name depends on the issuer's cUF. A text that is
    // already set is kept.
    if (FdkSAT() && MsgAppQRCode.empty()) {
        const char* app = CFe->ide.cUF == 35 ? "De olho na nota" : "Sua Nota Tem Valor";
        MsgAppQRCode = std::string("Consulte o QR Code pelo aplicativo  \"") + app +
                       "\", disponível na AppStore (Apple) e PlayStore (Android)";
    }
}

void TFdkSATExtratoReportClass::SetInternalCFeCanc(TCFeCanc* ACFeCanc) {
    if (ACFeCanc) {
        CFeCanc = ACFeCanc;
        return;
    }
    VerificaExisteFdkSAT();
    CFeCanc = &FdkSAT()->CFeCanc;
}

void TFdkSATExtratoReportClass::ImprimirExtrato(TCFe* ACFe) {
    SetInternalCFe(ACFe);
    LayOut = TFdkSATExtratoLayOut::lCompleto;
}

void TFdkSATExtratoReportClass::ImprimirExtratoResumido(TCFe* ACFe) {
    SetInternalCFe(ACFe);
    LayOut = TFdkSATExtratoLayOut::lResumido;
}

void TFdkSATExtratoReportClass::ImprimirExtratoCancelamento(TCFe* ACFe, TCFeCanc* ACFeCanc) {
    SetInternalCFe(ACFe);
    SetInternalCFeCanc(ACFeCanc);
    LayOut = TFdkSATExtratoLayOut::lCancelamento;
}

void TFdkSATExtratoReportClass::ImprimirExtrato(std::string& AStream, TCFe* ACFe) {
    fpStream = &AStream;
    // The qualified call bypasses virtual dispatch. A plain call would reach the override in
    // FdkSATExtratoLayout and render at once, before the caller has chosen the PDF filter.
    TFdkSATExtratoReportClass::ImprimirExtrato(ACFe);
}

void TFdkSATExtratoReportClass::ImprimirExtratoResumido(std::string& AStream, TCFe* ACFe) {
    fpStream = &AStream;
    TFdkSATExtratoReportClass::ImprimirExtratoResumido(ACFe);
}

void TFdkSATExtratoReportClass::ImprimirExtratoCancelamento(std::string& AStream, TCFe* ACFe,
                                                            TCFeCanc* ACFeCanc) {
    fpStream = &AStream;
    TFdkSATExtratoReportClass::ImprimirExtratoCancelamento(ACFe, ACFeCanc);
}

std::string TFdkSATExtratoReportClass::GetSeparadorPathPDF(const std::string& aInitialPath) const {
    std::string p = dfe::campo::Trim(aInitialPath);
    // Both "pdf" and "pdf/" give "pdf/SAT".
    if (p.empty() || p.back() != '/') p += '/';
    return p + "SAT";
}

void FdkSATExtratoLayout::ImprimirExtrato(TCFe* ACFe) {
    TFdkSATExtratoReportClass::ImprimirExtrato(ACFe);
    Imprimir();
}

void FdkSATExtratoLayout::ImprimirExtratoResumido(TCFe* ACFe) {
    TFdkSATExtratoReportClass::ImprimirExtratoResumido(ACFe);
    Imprimir();
}

void FdkSATExtratoLayout::ImprimirExtratoCancelamento(TCFe* ACFe, TCFeCanc* ACFeCanc) {
    TFdkSATExtratoReportClass::ImprimirExtratoCancelamento(ACFe, ACFeCanc);
    Imprimir();
}

}  // namespace sat
