// Taddon_Pembrix_processUtilities: the Pembrix client's hooks on the CFDI
// INI text, installed by KVX.ClientHooks in their callers, which run them
// for the client's entities (their own settings):
//   ActualizaExtras         the inbox converter, on a "CreateSI33" file's
//                           text: the order number and remarks of [Extras]
//                           appended to CondicionesDePago
//   ActualizaDatosCorreoSI  the sales-invoice process: the delivery mail's
//                           subject (eMailSubject) naming the document and
//                           the customer's order
//   ActualizaDatosCorreoPA  the payment CFDI process: the subject naming the
//                           payment and the references of the sales
//                           documents behind the invoices its first payment
//                           pays
// Each returns the whole text, every section and key of the input kept in
// its order; a key written for the first time goes to the end of its
// section. Applied to its own output each changes nothing.
//
// Thread safety: one object per call, on the caller's thread; the static
// operations are pure.
#pragma once

#include <string>
#include <vector>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons {

class Taddon_Pembrix_processUtilities {
 public:
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // CondicionesDePago followed by " Pedido: " and ExtrasTexto04 and by
  // " Observaciones: " and ExtrasTexto03, each when not empty; a text whose
  // conditions end with those already is left as it is.
  static std::string ActualizaExtras(const std::string& AFileInboxIni);

  // eMailSubject "FACTURA PARA PAGO: " + Serie + Folio + " PO: " +
  // ExtrasTexto04, written whatever the values.
  static std::string ActualizaDatosCorreoSI(const std::string& AFileInboxIni);

  // eMailSubject "COMPLEMENTO DE PAGO: " + Serie + Folio + " FACTURA: " and
  // the Our_Reference of the sales document of each invoice
  // (PagosDoctoRelacionado1.1, 1.2, ... up to the first empty IdDocumento)
  // of `company`, joined by ", " (an unknown invoice or one without a sales
  // document adds nothing but its separator). A look-up that fails raises
  // process::ELookupFailed naming the UUID; a lost link raises
  // dac::EDBConnectionError. The session must be set.
  std::string ActualizaDatosCorreoPA(const std::string& AFileInboxIni, const std::string& company);

  // The subject of ActualizaDatosCorreoPA, given the references found.
  static std::string PaymentSubject(const std::string& AFileInboxIni, const std::vector<std::string>& references);

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::addons
