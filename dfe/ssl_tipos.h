#pragma once
// Digest and canonicalisation choices of the signing facade.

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

}  // namespace dfe
