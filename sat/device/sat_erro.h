#pragma once
// Failures of the SAT component and its drivers.
#include "platform/util/fdk_exception.h"

namespace sat {

class EFdkSATErro : public platform::EFdkException {
  public:
    using platform::EFdkException::EFdkException;
};

// The device was held by another command (or by a call that has not come
// back) for the whole time-out: nothing was sent, nothing changed.
class ErroFdkSATOcupado : public EFdkSATErro {
  public:
    using EFdkSATErro::EFdkSATErro;
};

// The command went to the device and no decided answer came back (time-out,
// lost or unreadable reply, a recovery that did not find the session): what
// the device did is unknown until a session query decides it.
class ErroFdkSATSemResposta : public EFdkSATErro {
  public:
    using EFdkSATErro::EFdkSATErro;
};

}  // namespace sat
