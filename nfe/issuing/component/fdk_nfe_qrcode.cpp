// NFC-e QR-code texts, consultation address and the paper-contingency key.
#include <cctype>
#include <cstdlib>

#include "dfe/chave_acesso.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fuso_horario.h"
#include "nfe/issuing/component/fdk_nfe.h"
#include "nfe/issuing/component/notas_fiscais.h"
#include "platform/crypto/certificado.h"
#include "platform/util/acentos.h"
#include "platform/util/digitos.h"
#include "platform/util/formatos.h"

namespace nfe {

using platform::Currency;

// The values a QR code is made of, from a document or given explicitly.
struct TFdkNFe::DadosQRCode {
    int cUF = 0;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    // Digits alone: both GetURLQRCode forms strip everything else, because the key goes into the
    // text unchanged and its emission type decides which fields follow.
    std::string chave;
    // Recipient: CNPJ or CPF digits, or the foreign id; its kind for 3.00.
    std::string destinatario;
    // Written by the offline 3.00 text alone; it stays empty when there is no recipient.
    std::string tipoDestinatario;
    // Version 1.00 writes the whole moment with its time zone, while the offline 2.00 and 3.00
    // texts write just the day of the month.
    platform::TDateTime dhEmi = 0;
    Currency vNF, vICMS;
    std::string digestValue;
};

namespace {

// Encodes the characters of the text as they stand, so a Base64 digest gives two hex digits per
// Base64 character and is not decoded first. The letter case matters because the result is hashed
// later: "Z" is 5A or 5a, and the two lead to different hashes.
std::string Hex(const std::string& texto, bool minusculas) {
    const std::string hex = platform::crypto::Hexa(texto);
    return minusculas ? platform::ParaMinusculas(hex) : hex;
}

// The result keeps the case Hexa gives for every state; the lower-case choice in MontarQRCode
// covers the date and the digest, not this hash.
std::string Sha1Hex(const std::string& texto) {
    return platform::crypto::Hexa(
        platform::crypto::Resumo(platform::crypto::DigestPorNome("sha1"), texto));
}

// Two digits, so the 5th gives "05". The contingency key depends on this width to reach exactly 35
// digits.
std::string Dia(platform::TDateTime dt) {
    return platform::PreencherEsquerda(std::to_string(platform::DecodeDateTime(dt).dia), 2);
}

bool EhOffline(const std::string& chave) {
    return dfe::ExtrairTipoEmissaoChaveAcesso(chave) == 9;
}

// "2" for 11 digits, "1" for 14, "3" for a foreign id (the later rule wins).
std::string TipoDestinatario(const std::string& idEstrangeiro, const std::string& digitos) {
    std::string tipo;
    if (!idEstrangeiro.empty()) tipo = "3";
    if (digitos.size() == 11) tipo = "2";
    if (digitos.size() == 14) tipo = "1";
    return tipo;
}

}  // namespace

// Layout 4.00 keeps the configured version but raises veqr000 to 1.00. Any other layout gives
// veqr000 whatever is configured: MontarQRCode then falls through to its 1.00 text, while the
// address is looked up with the veqr000 number.
TfisVersaoQrCode TFdkNFe::AjustarVersaoQRCode(TfisVersaoQrCode AVersaoQRCode,
                                              TfisVersaoDF AVersaoXML) {
    if (AVersaoXML != TfisVersaoDF::ve400) return TfisVersaoQrCode::veqr000;
    return AVersaoQRCode < TfisVersaoQrCode::veqr100 ? TfisVersaoQrCode::veqr100 : AVersaoQRCode;
}

std::string TFdkNFe::URLNFCe(const std::string& UF, TFdkTipoAmbiente TipoAmbiente,
                             const std::string& NomeServico, TfisVersaoQrCode versao) const {
    // The service table is loaded on first use; reading it changes nothing
    // a caller sees, so the printouts may ask through a const component.
    return const_cast<TFdkNFe&>(*this).LerURLDeParams("NFCe", UF, TipoAmbiente, NomeServico,
                                                      VersaoQrCodeToDbl(versao));
}

std::string TFdkNFe::GetURLConsultaNFCe(int CUF, TFdkTipoAmbiente TipoAmbiente,
                                        double Versao) const {
    bool ok = false;
    const TfisVersaoQrCode v =
        AjustarVersaoQRCode(Configuracoes().Geral().VersaoQRCode, DblToVersaoDF(ok, Versao));
    return URLNFCe(dfe::CUFtoUF(CUF), TipoAmbiente, "URL-ConsultaNFCe", v);
}

std::string TFdkNFe::GetURLConsultaNFCe(const TNFe& NFe) const {
    return GetURLConsultaNFCe(NFe.Ide.cUF, NFe.Ide.tpAmb, NFe.infNFe.Versao);
}

void TFdkNFe::TokenCSC(TfisVersaoQrCode versao, std::string& IdToken, std::string& CSC) const {
    const TGeralConfNFe& g = Configuracoes().Geral();
    // Without the taxpayer's CSC the QR code cannot be made: a token anyone
    // could compute would sign nothing.
    if (g.CSC().empty())
        throw EFdkNFeException(
            "CSC não configurado: não é possível gerar o QR Code da NFC-e sem o código de "
            "segurança do contribuinte.");
    // Assigned after the check above, so a refusal leaves both outputs untouched.
    CSC = g.CSC();
    // Going through a number drops the zeros the setting is stored with: "000001" becomes 1,
    // written as "1" for 2.00 and as "000001" for 1.00. Text that is not a number counts as 0.
    const int id = platform::StrToIntDef(g.IdCSC(), 0);
    IdToken = versao == TfisVersaoQrCode::veqr200 || versao == TfisVersaoQrCode::veqr300
                  ? std::to_string(id)
                  : platform::PreencherEsquerda(std::to_string(id), 6);
}

// Builds the text in the order its version fixes. The hash or signature covers the exact
// characters gathered in p so far, so changing a field, a separator or the letter case changes the
// seal as well.
std::string TFdkNFe::MontarQRCode(TfisVersaoQrCode versao, const DadosQRCode& d) const {
    const std::string uf = dfe::CUFtoUF(d.cUF);
    const std::string url = URLNFCe(uf, d.tpAmb, "URL-QRCode", versao);
    const std::string amb = dfe::TpAmbToStr(d.tpAmb);
    const std::string vNF = d.vNF.ParaTexto(2, '.');
    // These state codes get the hex fields in lower case; 35 is SP and 41 is PR. The choice has to
    // be made before hashing, since the hash runs over the encoded fields.
    const bool minusculas = d.cUF == 35 || d.cUF == 41 || d.cUF == 50;
    const bool offline = EhOffline(d.chave);

    // This branch returns before TokenCSC is called, which is why a 3.00 code can be made with no
    // CSC configured.
    if (versao == TfisVersaoQrCode::veqr300) {
        std::string p = d.chave + "|3|" + amb;
        if (offline) {
            p += "|" + Dia(d.dhEmi) + "|" + vNF + "|" + d.tipoDestinatario + "|" + d.destinatario;
            // CalcHash receives p before the new bar is appended, so the signature covers
            // everything up to the recipient and not the bar in front of itself.
            p += "|" +
                 SSL().CalcHash(p, dfe::TSSLDgst::dgstSHA1, dfe::TSSLHashOutput::outBase64, true);
        }
        // The configured address may already end with the parameter name, so "?p=" is added just
        // when it is missing.
        return url + (url.find("?p=") == std::string::npos ? "?p=" : "") + p;
    }

    std::string idToken, csc;
    TokenCSC(versao, idToken, csc);
    if (versao == TfisVersaoQrCode::veqr200) {
        std::string p = d.chave + "|2|" + amb + "|";
        // Each field brings its closing bar, so p ends with "|" both online and offline and the
        // token can follow directly.
        if (offline) p += Dia(d.dhEmi) + "|" + vNF + "|" + Hex(d.digestValue, minusculas) + "|";
        // The CSC is joined to the token for hashing but never written into the returned text;
        // whoever holds it can recompute the hash from the visible fields.
        const std::string hash = Sha1Hex(p + idToken + csc);
        return url + (url.find("?p=") == std::string::npos ? "?p=" : "") + p + idToken + "|" + hash;
    }

    // Last branch, for 1.00 and also veqr000. The offset comes from the configuration and the
    // issuing state, as in 2026-01-05T11:27:13-03:00.
    const std::string dh =
        FusoHorarioDaConfiguracao(Configuracoes().WebServices()).DataHoraComFuso(d.dhEmi, uf);
    std::string p = "chNFe=" + d.chave + "&nVersao=100&tpAmb=" + amb;
    // With no recipient the whole named parameter is left out, not written with an empty value.
    if (!d.destinatario.empty()) p += "&cDest=" + d.destinatario;
    p += "&dhEmi=" + Hex(dh, minusculas) + "&vNF=" + vNF + "&vICMS=" + d.vICMS.ParaTexto(2, '.') +
         "&digVal=" + Hex(d.digestValue, minusculas) + "&cIdToken=";
    const std::string hash = Sha1Hex(p + idToken + csc);
    // An address that already carries a query is extended with "&"; a second "?" would break the
    // parameters.
    return url + (url.find('?') == std::string::npos ? "?" : "&") + p + idToken +
           "&cHashQRCode=" + hash;
}

std::string TFdkNFe::GetURLQRCode(const TNFe& NFe) const {
    bool ok = false;
    const TfisVersaoQrCode versao = AjustarVersaoQRCode(Configuracoes().Geral().VersaoQRCode,
                                                        DblToVersaoDF(ok, NFe.infNFe.Versao));
    DadosQRCode d;
    d.cUF = NFe.Ide.cUF;
    d.tpAmb = NFe.Ide.tpAmb;
    // Letters in front of the key, such as the usual "NFe" of the identifier, are dropped here.
    d.chave = platform::SomenteNumeros(NFe.infNFe.ID);
    const std::string digitos = platform::SomenteNumeros(NFe.Dest.CNPJCPF);
    d.destinatario =
        platform::Aparar(!NFe.Dest.idEstrangeiro.empty() ? NFe.Dest.idEstrangeiro : digitos);
    d.tipoDestinatario = TipoDestinatario(NFe.Dest.idEstrangeiro, digitos);
    d.dhEmi = NFe.Ide.dEmi;
    d.vNF = NFe.Total.ICMSTot.vNF;
    d.vICMS = NFe.Total.ICMSTot.vICMS;
    // Comes from the signature, so the document must be signed before the 1.00 text or an offline
    // 2.00 text is asked for.
    d.digestValue = NFe.signature.DigestValue;
    return MontarQRCode(versao, d);
}

std::string TFdkNFe::GetURLQRCode(int CUF, TFdkTipoAmbiente TipoAmbiente,
                                  const std::string& AChaveNFe, const std::string& Destinatario,
                                  platform::TDateTime DataHoraEmissao, Currency ValorTotalNF,
                                  Currency ValorTotalICMS, const std::string& DigestValue,
                                  double VersaoNFe) {
    bool ok = false;
    const TfisVersaoQrCode versao =
        AjustarVersaoQRCode(Configuracoes().Geral().VersaoQRCode, DblToVersaoDF(ok, VersaoNFe));
    DadosQRCode d;
    d.cUF = CUF;
    d.tpAmb = TipoAmbiente;
    d.chave = platform::SomenteNumeros(AChaveNFe);
    d.destinatario = platform::Aparar(Destinatario);
    if (!d.destinatario.empty()) {
        // Here the kind has to be told from the text alone: 11 digits give "2", 14 give "1", and
        // anything else counts as a foreign id, "3".
        const bool digitos = platform::EhNumerico(d.destinatario);
        const std::size_t n = d.destinatario.size();
        d.tipoDestinatario = digitos && n == 11 ? "2" : digitos && n == 14 ? "1" : "3";
    }
    d.dhEmi = DataHoraEmissao;
    d.vNF = ValorTotalNF;
    d.vICMS = ValorTotalICMS;
    d.digestValue = DigestValue;
    return MontarQRCode(versao, d);
}

// Modulo 11 over the first 35 characters, with weights running 2 to 9 from the right and starting
// again. Digito is written even when the result is false, so callers must test the return value
// before using it.
bool TFdkNFe::GerarDigito_Contigencia(int& Digito, const std::string& Chave) {
    static const char* const kPesos = "43298765432987654329876543298765432";
    Digito = 0;
    if (Chave.size() < 35) return false;
    int soma = 0;
    for (int i = 0; i < 35; ++i) {
        const unsigned char c = static_cast<unsigned char>(Chave[static_cast<std::size_t>(i)]);
        if (!std::isdigit(c)) return false;
        soma += (c - '0') * (kPesos[i] - '0');
    }
    const int resto = soma % 11;
    // Remainders 0 and 1 would give 11 and 10, which are not single digits, so both become 0. A
    // sum of 327 leaves 8 and gives 3.
    Digito = resto < 2 ? 0 : 11 - resto;
    // A longer text gets the digit of its first 35 characters but is still refused.
    return Chave.size() == 35;
}

// The parts are joined by position with no separators: state 2, emission type 1, taxpayer 14,
// value 14, two tax flags and day 2, together 35 digits before the check digit.
std::string TFdkNFe::GerarChaveContingencia(const TNFe& FNFe) const {
    const bool exterior = FNFe.Dest.EnderDest.UF == "EX";
    std::string chave;
    if (exterior) {
        chave = "99";
    } else {
        const int cMun = FNFe.Ide.tpNF == dfe::TTipoNFe::tnSaida ? FNFe.Dest.EnderDest.cMun
                                                                 : FNFe.Emit.EnderEmit.cMun;
        // The first two digits of a municipality code are its state: 3550308 gives "35". A code of
        // 0 gives a single "0", and the short key is refused below.
        chave = std::to_string(cMun).substr(0, 2);
    }
    switch (FNFe.Ide.tpEmis) {
        case dfe::TFdkTipoEmissao::teContingencia:
        case dfe::TFdkTipoEmissao::teFSDA:
        case dfe::TFdkTipoEmissao::teSVCAN:
        case dfe::TFdkTipoEmissao::teSVCRS:
            chave += dfe::TpEmisToStr(FNFe.Ide.tpEmis);
            break;
        default:
            chave += "0";
    }
    // An 11-digit CPF gets three zeros in front. Punctuation or letters are not removed here; the
    // digit check below refuses them.
    chave += exterior ? std::string(14, '0') : platform::PreencherEsquerda(FNFe.Dest.CNPJCPF, 14);
    // Bruto counts ten-thousandths, so adding 50 before dividing rounds half a cent up: 12.345 is
    // 123450, becomes 123500 and gives 1235 cents.
    const int64_t centavos = (FNFe.Total.ICMSTot.vNF.Bruto() + 50) / 100;
    chave += platform::PreencherEsquerda(std::to_string(centavos), 14);
    // "1" says that the tax has a value and "2" that it is zero; the next flag does the same for
    // vST.
    chave += FNFe.Total.ICMSTot.vICMS.Bruto() != 0 ? "1" : "2";
    chave += FNFe.Total.ICMSTot.vST.Bruto() != 0 ? "1" : "2";
    chave += Dia(FNFe.Ide.dEmi);
    int digito = 0;
    // A key with a wrong digit would be printed as valid: refuse it instead.
    if (!GerarDigito_Contigencia(digito, chave))
        throw EFdkNFeException(
            "Não foi possível gerar a chave de contingência: os dados da nota não formam 35 "
            "dígitos (" +
            chave + ").");
    return chave + std::to_string(digito);
}

}  // namespace nfe
