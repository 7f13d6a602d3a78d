#pragma once
// Exceptions of the document layer. They carry their message (and a failed
// transport call its code); the request manager turns any of them into an
// error answer.
#include <string>

#include "platform/util/fdk_exception.h"

namespace dfe {

using platform::EFdkException;

class EFdkDFeException : public EFdkException {
  public:
    using EFdkException::EFdkException;
    // A failed call of the transport: its text still names the code, for
    // readers that see only text.
    EFdkDFeException(const std::string& msg, int codigoTransporte)
        : EFdkException(msg), CodigoTransporte(codigoTransporte) {}
    // The transport's internal code (platform/http/cliente.h); 0 for none.
    int CodigoTransporte = 0;
};

// The certificate does not let its private key be exported.
class EFdkDFeExceptionNoPrivateKey : public EFdkDFeException {
  public:
    using EFdkDFeException::EFdkDFeException;
};

// The connection to the authority timed out.
class EFdkDFeExceptionTimeOut : public EFdkDFeException {
  public:
    using EFdkDFeException::EFdkDFeException;
};

}  // namespace dfe
