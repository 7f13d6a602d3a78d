/*
 * Holds the component's settings and works out the folders its files go to. Both settings classes
 * require an owner, which they keep as a plain pointer that must outlive them, and both start by
 * applying their defaults through Clear. CalcPath builds a folder step by step from the separation
 * flags, asks the owner for whatever it lacks, and lets the owner's event change the result last.
 */
#include "sat/device/sat_config.h"

#include <cctype>

#include "platform/util/caminhos.h"
#include "sat/device/sat_erro.h"
#include "sat/device/sat_resposta.h"

namespace sat {

namespace {

DonoSAT* ExigirDono(DonoSAT* owner) {
    if (!owner) throw EFdkSATErro("Dono de TFdkSATConfig deve ser TFdkSAT");
    return owner;
}

// The cast to unsigned char matters: isdigit is undefined for the negative values that accented
// bytes may have as plain char.
std::string SoDigitos(const std::string& s) {
    std::string r;
    for (unsigned char c : s)
        if (std::isdigit(c)) r += static_cast<char>(c);
    return r;
}

std::string ComSeparador(std::string p) {
    if (p.empty() || (p.back() != '/' && p.back() != '\\')) p += '/';
    return p;
}

// " /dados/vendas// " becomes "/dados/vendas". A lone "/" becomes empty and so reads as the
// default folder.
std::string PastaLimpa(const std::string& v) {
    std::string r = TrimSAT(v);
    while (!r.empty() && (r.back() == '/' || r.back() == '\\')) r.pop_back();
    return r;
}

// Writes the default into the field itself, so the first read fixes it. The name is appended
// directly, so PastaAplicacao() has to end with a separator.
std::string& PastaOuPadrao(std::string& pasta, const char* padrao) {
    if (pasta.empty()) pasta = platform::PastaAplicacao() + padrao;
    return pasta;
}

std::string DoisDigitos(int v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}

}  // namespace

// Clear already calls the owner's DefinirXmlSignLib, so the owner must be ready for that call when
// it creates its settings.
TFdkSATConfig::TFdkSATConfig(DonoSAT* owner) : fsOwner(ExigirDono(owner)) {
    Clear();
}

void TFdkSATConfig::Clear() {
    infCFe_versaoDadosEnt = 0.07;
    ide_CNPJ.clear();
    ide_numeroCaixa = 0;
    ide_tpAmb = dfe::TFdkTipoAmbiente::taHomologacao;
    emit_CNPJ.clear();
    emit_IE.clear();
    emit_IM.clear();
    emit_cRegTrib = dfe::TRegTrib::RTSimplesNacional;
    emit_cRegTribISSQN = dfe::TRegTribISSQN::RTISSMicroempresaMunicipal;
    emit_indRatISSQN = dfe::TindRatISSQN::irSim;
    ArqSchema.clear();
    SetXmlSignLib(dfe::TSSLXmlSignLib::xsNone);
}

// Turning UTF-8 off resets only 65001; another page, such as 1252, stays as it is.
void TFdkSATConfig::SetEhUTF8(bool value) {
    if (value)
        PaginaDeCodigo = 65001;
    else if (PaginaDeCodigo == 65001)
        PaginaDeCodigo = 0;
}

void TFdkSATConfig::SetXmlSignLib(dfe::TSSLXmlSignLib value) {
    FXmlSignLib = value;
    fsOwner->DefinirXmlSignLib(value);
}

TFdkSATConfigArquivos::TFdkSATConfigArquivos(DonoSAT* owner) : fsOwner(ExigirDono(owner)) {
    Clear();
}

void TFdkSATConfigArquivos::Clear() {
    SalvarCFe = SalvarCFeCanc = SalvarEnvio = false;
    SepararPorCNPJ = SepararPorModelo = false;
    FSepararPorMes = FSepararPorDia = false;
    FPastaCFeVenda.clear();
    FPastaCFeCancelamento.clear();
    PrefixoArqCFe = "AD";
    PrefixoArqCFeCanc = "ADC";
}

// A day folder exists only inside a month folder: clearing the month clears the day, and setting
// the day sets the month.
void TFdkSATConfigArquivos::SetSepararPorMes(bool v) {
    FSepararPorMes = v;
    if (!v) FSepararPorDia = false;
}

void TFdkSATConfigArquivos::SetSepararPorDia(bool v) {
    FSepararPorDia = v;
    if (v) FSepararPorMes = true;
}

std::string TFdkSATConfigArquivos::PastaCFeVenda() {
    return PastaOuPadrao(FPastaCFeVenda, "Vendas");
}
void TFdkSATConfigArquivos::SetPastaCFeVenda(const std::string& v) {
    FPastaCFeVenda = PastaLimpa(v);
}
std::string TFdkSATConfigArquivos::PastaCFeCancelamento() {
    return PastaOuPadrao(FPastaCFeCancelamento, "Cancelamentos");
}
void TFdkSATConfigArquivos::SetPastaCFeCancelamento(const std::string& v) {
    FPastaCFeCancelamento = PastaLimpa(v);
}
std::string TFdkSATConfigArquivos::PastaEnvio() {
    return PastaOuPadrao(FPastaEnvio, "Enviado");
}
void TFdkSATConfigArquivos::SetPastaEnvio(const std::string& v) {
    FPastaEnvio = PastaLimpa(v);
}

std::string TFdkSATConfigArquivos::CalcPath(const std::string& APath, const std::string& CNPJ,
                                            TDateTime Data) {
    std::string dir = APath.empty() ? PastaCFeVenda() : APath;
    std::string cnpj;
    if (SepararPorCNPJ) {
        cnpj = SoDigitos(CNPJ);
        // The issuer's CNPJ stands in when the argument has no digits; if that has none either, no
        // CNPJ level is added.
        if (cnpj.empty()) cnpj = SoDigitos(fsOwner->ConfigEmitCNPJ());
        if (!cnpj.empty()) dir = ComSeparador(dir) + cnpj;
    }
    if (SepararPorModelo) dir = ComSeparador(dir) + fsOwner->GetNomeModeloCFe();
    if (SepararPorAno || FSepararPorMes || FSepararPorDia) {
        const auto p = platform::DecodeDateTime(Data == 0 ? platform::Now() : Data);
        const std::string ano = std::to_string(p.ano);
        if (SepararPorAno) dir = ComSeparador(dir) + ano;
        if (FSepararPorMes) {
            // For 5 March 2024 with day folders on, this gives 2024/03/05 with a year level and
            // 202403/05 without one, so months of different years never mix.
            dir =
                ComSeparador(dir) + (SepararPorAno ? DoisDigitos(p.mes) : ano + DoisDigitos(p.mes));
            if (FSepararPorDia) dir = ComSeparador(dir) + DoisDigitos(p.dia);
        }
    }
    // The event gets the folder before the final separator is added, an empty cnpj unless
    // SepararPorCNPJ is on, and Data as passed, even when 0 was read as now above.
    fsOwner->CalcPathEvento(dir, cnpj, Data);
    return ComSeparador(dir);
}

}  // namespace sat
