#pragma once
// Exceptions of the document layer. They carry only their message; the
// request manager turns any of them into an error answer.
#include "platform/util/fdk_exception.h"

namespace dfe {

using platform::EFdkException;

class EFdkDFeException : public EFdkException {
  public:
    using EFdkException::EFdkException;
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
