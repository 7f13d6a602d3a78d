/*
 * Holds the process-wide operating mode, ttvDesconhecido until something assigns another.
 */
#include "service/svc_dfe_util.h"

namespace service {
TTipoTovrin vTipoTovrin = TTipoTovrin::ttvDesconhecido;
TTipoTovrin getTipoTovrin() { return vTipoTovrin; }
}  // namespace service
