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
// Its queue work ("Addons" rows of the company in `Company`, row 9 of the
// add-on table, `[PEMBRIX] ProcessFiles`):
//   "FillExtras"    every stamped income invoice of the company
//                   ("ECfdi33In" at 70) whose client file (the setting
//                   [PEMBRIX] ExtrasFileName, default
//                   "ORACLE_AR_MORVANE_999999.ini", "999999" the invoice's
//                   Number) the inbox holds gets its Source_Text completed
//                   by MergeInboxIniValues; the first text is kept in
//                   Source_Text_Cancel. The printout reads the completed
//                   keys; no CFDI 3.3 element carries them.
//   "FillContacts"  each "createsi33" inbox text of the company creates or
//                   updates the customer of its code (ExtrasTexto01) and
//                   links the sales document Serie-Folio to it; a text
//                   without a code is skipped, named in the answer.
// Each invoice's merge, and each contact with its document link, is one
// transaction: a failure leaves that one as it was, the others go on, and
// the request ends 9 naming it. Every request works everything again; a
// second run alike changes nothing.
//
// Thread safety: one object per call, on the caller's thread; the static
// operations are pure.
#pragma once

#include <string>
#include <utility>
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

  // The queue run: the "FillExtras" requests, then the "FillContacts" ones,
  // oldest first. Answers "OK" or the failed requests' answers, each after a
  // "|". A lost database link raises, leaving the request in hand queued.
  std::string Execute_Bulk();
  // The "FillExtras" work for `company`: "OK", or "Error: " naming each
  // invoice whose merge failed, with the class and message.
  std::string ActualizaINI(const std::string& company);
  // The "FillContacts" work for `company`: "OK" and, after "|", each inbox
  // file skipped for its missing customer code; or "Error: " naming each
  // file whose contact failed.
  std::string ActualizaSI_Contacts(const std::string& company);

  // The invoice's INI text completed from the client's: ExtrasTexto01-10 of
  // [Extras] and ConceptoTexto01-06 of each [ConceptoN] (N from 1 while the
  // invoice's Cantidad is not empty) that are empty in the invoice take the
  // client's value; the ten address keys of [Receptor] take the client's
  // values when the client's text has that section (a file without it
  // leaves them). Values are read and written trimmed; merging the result
  // again changes nothing.
  static std::string MergeInboxIniValues(const std::string& AClientIni, const std::string& AInvoiceIni);

  // The customer's code ([Extras] ExtrasTexto01) and the contact's columns
  // taken from [Receptor], as read (trimmed, empty values included).
  struct TContactValues {
    std::string code;
    std::vector<std::pair<std::string, std::string>> columns;
    std::string reference;  // the sales document's Our_Reference: Serie "-" Folio
  };
  static TContactValues ContactValues(const std::string& AFileInboxIni);

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::addons
