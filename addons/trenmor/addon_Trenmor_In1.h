// Taddon_Trenmor_In1: the Trenmor client's corrections of a CFDI INI text,
// run by the emission on every document of the client's entities before the
// CFDI is built (installed by KVX.ClientHooks).
//
// Execute reads its settings from the entity database's parameters, section
// "addon_Trenmor_In1", as stored:
//   PPD, PUE          the client's payment-condition codes of each method,
//                     each upper-cased and followed by "|" (default empty)
//   RangoImpuestos    the tolerance of the totals checks, an amount
//                     (default "0": no difference is ever within it)
//   PrincipalCompany  the company that gets the totals checks, the emptied
//   SecondCompany     fiscal residence and the items' product keys; the
//                     second company gets the totals checks and the
//                     document totals. No default: without them no company
//                     gets those steps.
//   PrefijoPedimento  put in front of a customs number that its layout
//                     holds as 11 characters (default "1847")
//
// Every operation loads its text into an INI store and writes it back; keys
// keeping a former value ("…Original", "…Anterior",
// ValorAnteriosImpuestosTrasladados) are written only when absent, so a text
// corrected once (a refused document put back in the queue) comes out of a
// second pass unchanged. Amounts are Currency values read strictly where a
// rule needs them: a value that does not read raises EValueConvertError
// naming its section, key and value; a totals difference beyond the
// tolerance raises ERefusal naming both sums. The emission makes either the
// document's refusal. A failed statement raises a dac::EDatabaseError class,
// which leaves the document queued for the next run.
//
// Thread safety: one object per document, on the worker's thread; the
// static operations are pure.
#pragma once

#include <string>

#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons {

class Taddon_Trenmor_In1 {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The corrected INI text of one document of `ACompany`: ActualizaIn1 for
  // every company; then VerificaTotalesIn1 (as of CfdiNow) for the principal
  // and the second company, RecalculaComprobanteTotal for the second,
  // EliminaResidenciaFiscal and AsignaClaveProductoSAT for the principal.
  // Raises as the header says; an unreadable RangoImpuestos before any
  // correction.
  std::string Execute(const std::string& ACompany, const std::string& AOldSourceText);

  // The general corrections: state names, the payment method from the
  // client's condition codes (whole "|"-separated codes compared; a code in
  // neither list gives the "**¡ERROR!**" text, which the emission refuses),
  // payment form, credit-note signs and taxes, descriptions with the
  // identification number, product keys, customs numbers laid out (the
  // first 15 characters without blanks, less the control characters at
  // their end, with PrefijoPedimento in front when they are 11), tax
  // bases from Importe - Descuento, free-text keys numbered with two digits.
  // Amounts that do not read count as 0; raises EValueConvertError only for
  // an amount beyond the range of money.
  static std::string ActualizaIn1(const std::string& AOldIni, const std::string& PPD, const std::string& PUE,
                                  const std::string& PrefijoPedimento = "1847");

  // The document tax against its concepts (within `Rango`), a Fecha more
  // than 72 hours before `now` moved to `now`, SubTotal against the
  // concepts' amounts (a difference within `Rango` absorbed by the first
  // concept, beyond it refused), customs numbers laid out.
  static std::string VerificaTotalesIn1(const std::string& AOldIni, Currency Rango, TDateTime now);

  // SubTotal, Descuento and Total set to the concepts' sums and the taxes
  // when they differ within `Rango`.
  static std::string RecalculaComprobanteTotal(const std::string& AOldIni, Currency Rango);

  // The receiver's ResidenciaFiscal emptied (written when missing).
  static std::string EliminaResidenciaFiscal(const std::string& AOldIni);

  // Each concept with an item number (ConceptoTexto02) takes the product
  // key of the company's item; an item without one keeps the concept's key;
  // an unknown item number is added to the items table (Id, Company,
  // Item_Number, Description). The document's new items are written in one
  // unit of work.
  std::string AsignaClaveProductoSAT(const std::string& AOldIni, const std::string& vCompany);

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::addons
