// The ExpideTuFactura retention cancellation service (CancelaRetencion): the
// cancellation service's form, namespace, request and answer at its own
// addresses.
//
// Thread safety: an interface and its client belong to one thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cfdi/pac/cfdi.Pac.ExpideTuFactura.WSDL.CancelacionWS.h"

namespace cfdi::pac::xpd::cancelaretencion {

using cancelacion::cancelar;
using cancelacion::respuestaCancelacion;

inline constexpr soap::TSoapOperation kCancelar = cancelacion::kCancelar;
inline constexpr soap::TSoapOperation kOperations[] = {kCancelar};

class CancelaRetencion : public soap::TInvokable {
 public:
  using TInvokable::TInvokable;
  // Raises soap::ESOAPError.
  respuestaCancelacion Cancelar(const cancelar& request) {
    return respuestaCancelacion::FromSOAP(Call(kCancelar, request));
  }
};

// As cancelacion::GetCancelacionPruebas; service "CancelaRetencion", port
// "CancelaRetencionPort".
std::shared_ptr<CancelaRetencion> GetCancelaRetencion(bool use_wsdl, const std::string& address,
                                                      std::shared_ptr<soap::THTTPRIO> client, std::string_view ns);

}  // namespace cfdi::pac::xpd::cancelaretencion
