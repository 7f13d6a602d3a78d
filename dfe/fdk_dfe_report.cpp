/*
 * Turns the printout settings into usable values: a PDF folder and document name with "/"
 * separators, and numbers formatted as text. The two path setters split one input between the
 * stored folder and the stored name, so a call to either can change both. Reading the folder adds
 * the default and the sub-folder without storing them. The formatters build their mask at each
 * call, so a change to CasasDecimais shows in the next number.
 */
#include "dfe/fdk_dfe_report.h"

#include <algorithm>
#include <cmath>

#include "dfe/campo_util.h"
#include "platform/util/caminhos.h"
#include "platform/util/formatos.h"

namespace dfe {

void TCasasDecimais::SetqCom(int valor) {
    qCom_ = std::clamp(valor, 0, 4);
}
void TCasasDecimais::SetvUnCom(int valor) {
    vUnCom_ = std::clamp(valor, 0, 10);
}
void TCasasDecimais::SetAliquota(int valor) {
    aliquota_ = std::clamp(valor, 0, 4);
}

std::string MascaraCasasDecimais(int casas) {
    // Without decimals the mask has no leading comma either, so 1234 prints as "1234", with no
    // thousands separator.
    if (casas <= 0) return "0";
    return ",0." + std::string(static_cast<size_t>(casas), '0');
}

namespace {

// Windows clients send "\"; on this side every folder ends with "/".
std::string Normalizar(const std::string& caminho) {
    return campo::Substituir(campo::Trim(caminho), "\\", "/");
}

std::string ComBarra(const std::string& pasta) {
    return pasta.empty() || pasta.back() == '/' ? pasta : pasta + "/";
}

// Folder part (with its final "/") and file part of a path.
void Separar(const std::string& caminho, std::string& pasta, std::string& arquivo) {
    const auto p = caminho.rfind('/');
    pasta = p == std::string::npos ? "" : caminho.substr(0, p + 1);
    arquivo = p == std::string::npos ? caminho : caminho.substr(p + 1);
}

bool TemExtensao(const std::string& arquivo) {
    const auto p = arquivo.rfind('.');
    return p != std::string::npos && p + 1 < arquivo.size();
}

// The property mask with tdetMascara, else the one built from the places.
std::string Mascara(const TCasasDecimais& c, const std::string& mascara, int casas) {
    return c.Formato == TDetFormato::tdetMascara ? mascara : MascaraCasasDecimais(casas);
}

}  // namespace

TFdkDFeReport::TFdkDFeReport() = default;

void TFdkDFeReport::SetNumCopias(int valor) {
    if (valor >= 0) numCopias_ = valor;
}

void TFdkDFeReport::SetPathPDF(const std::string& valor) {
    std::string v = Normalizar(valor);
    std::string pasta, arquivo;
    Separar(v, pasta, arquivo);
    // A last part with an extension counts as a file name: "/dados/pdfs/nota.pdf" stores
    // "nota.pdf" and leaves "/dados/pdfs/". A folder with a dot in its own name needs its final
    // "/" to stay a folder.
    if (TemExtensao(arquivo)) {
        nomeDocumento_ = arquivo;
        v = pasta;
    }
    pathPDF_ = ComBarra(v);
}

std::string TFdkDFeReport::GetPathPDF() const {
    std::string r = campo::Trim(pathPDF_);
    if (r.empty()) r = platform::PastaAplicacao() + "pdf/";
    // An override may return a path without the final "/", so ComBarra closes it again.
    if (UsaSeparadorPathPDF) r = ComBarra(GetSeparadorPathPDF(r));
    return r;
}

void TFdkDFeReport::SetNomeDocumento(const std::string& valor) {
    const std::string v = Normalizar(valor);
    // Blank input changes neither the name nor the folder.
    if (v.empty()) return;
    std::string pasta, arquivo;
    Separar(v, pasta, arquivo);
    // A bare name keeps the stored folder, while "saida/outra.pdf" replaces it with "saida/".
    if (!pasta.empty()) pathPDF_ = pasta;
    if (arquivo.empty()) return;
    nomeDocumento_ = TemExtensao(arquivo) ? arquivo : arquivo + ".pdf";
}

std::string TFdkDFeReport::GetSeparadorPathPDF(const std::string& aInitialPath) const {
    return aInitialPath;
}

std::string TFdkDFeReport::FormatarQuantidade(double dValor, bool dForcarDecimais) const {
    const double fracao = dValor - std::trunc(dValor);
    // Without forced decimals the value 3 skips the mask and gives "3", while 2.5 with 4 places
    // still gives "2,5000".
    if (!dForcarDecimais && !(fracao > 0)) return platform::FloatToStr(dValor);
    return platform::FormatFloat(
        Mascara(CasasDecimais, CasasDecimais.MaskqCom, CasasDecimais.qCom()), dValor);
}

std::string TFdkDFeReport::FormatarValorUnitario(double dValor) const {
    return platform::FormatFloat(
        Mascara(CasasDecimais, CasasDecimais.MaskvUnCom, CasasDecimais.vUnCom()), dValor);
}

std::string TFdkDFeReport::FormatarAliquota(double dValor) const {
    return platform::FormatFloat(
        Mascara(CasasDecimais, CasasDecimais.MaskAliquota, CasasDecimais.Aliquota()), dValor);
}

}  // namespace dfe
