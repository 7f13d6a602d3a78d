#pragma once
// Choices of the certificate, signing and transport facade.

namespace dfe {

enum class TSSLDgst {
    dgstMD2,
    dgstMD4,
    dgstMD5,
    dgstRMD160,
    dgstSHA,
    dgstSHA1,
    dgstSHA256,
    dgstSHA512
};

enum class TSSLC14NMode { cmC14N_1_0, cmC14N_EXCLUSIVE };

// cryWinCrypt is the token back-end (PKCS#11) on this platform.
enum class TSSLCryptLib { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt };
// Every value but httpNone runs on the one libcurl transport.
enum class TSSLHttpLib { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };
enum class TSSLXmlSignLib { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom, xsLibXml2 };
enum class TSSLHashOutput { outHexa, outBase64, outBinary };
enum class TSSLStoreLocation {
    slMemory,
    slLocalMachine,
    slCurrentUser,
    slActiveDirectory,
    slSmartCard
};
enum class TSSLTipoCertificado { tpcDesconhecido, tpcA1, tpcA3 };
enum class TSSLType {
    LT_all,
    LT_SSLv2,
    LT_SSLv3,
    LT_TLSv1,
    LT_TLSv1_1,
    LT_TLSv1_2,
    LT_TLSv1_3,
    LT_SSHv2
};

const char* NomeSSLDgst(TSSLDgst d);
const char* NomeSSLType(TSSLType t);
const char* NomeSSLXmlSignLib(TSSLXmlSignLib x);

}  // namespace dfe
