// TprocessItems: each company's item-alias catalogue (`items_code_alias`),
// a product in the words of CFDI concepts (identification number and
// description) that a user ties to one of the company's items. Two
// utilities commands, each a `process` row (Company; Parameters_1 the year,
// Parameters_2 the month, Parameters_3 the direction or document type):
//
//   "ADD_XML_ALIAS_CODE"               Execute_XML_Alias_bulk
//   "FILL_PURCHASES_SALES_ITEMS_ALIAS" Fill_Purchases_Item_Alias
//
// A catalogue row is identified by Company and Alias_Description (the
// database's text comparison); Alias_Number plays no part in a lookup.
// Every value of a row or a CFDI enters a statement as a literal:
// apostrophes and square brackets stay text.
//
// Thread safety: one object per caller, on the caller's thread; it keeps no
// state between calls.
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::cfdis {

class TprocessItems {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The aliases of the month of the request row `processid`: every concept
  // description of the company's stamped CFDI (Status 70 or more) of that
  // month, issued ("EMI": ECfdi33In/Eg, ECfdi32In/Eg) or received ("REC":
  // the same followed by "R"), that the catalogue lacks becomes an alias
  // (CFD 2.x and CFDI 3.0/3.2 through Add_Alias_Code32, any other version
  // through Add_Alias_Code33). The row closes at 70 "OK", or 9 with
  // "Error: Faltan parámetros" (year or month 0 or no whole number, a
  // direction other than "EMI" or "REC" exactly) or "|" + the answer of each
  // CFDI that failed, joined. A row that does not exist is not written.
  // Raises when the CFDI cannot be read or the row's outcome cannot be
  // stored (the row keeps its status).
  void Execute_XML_Alias_bulk(const std::string& processid);

  // The document lines of the request row `processId`: lines without an
  // item of the company's documents of type "PI" or "SI" (Parameters_3),
  // not yet released (Status below 10), dated in the month, whose
  // description has an alias tied to an existing item get that item and
  // its purchase (PI) or sales (SI) account. One transaction with the row's
  // outcome: 70 "OK", or 9 "Error: Faltan parámetros". A row that does not
  // exist is not written. Raises on a database failure: nothing of the run
  // stays and the row stays queued for the next run.
  void Fill_Purchases_Item_Alias(const std::string& processId);

  // The concepts of one CFDI (its XML text) into `Company`'s catalogue: a
  // description not there yet is inserted with the concept's number (the
  // first met wins; a later number of the same description adds nothing).
  // A text that does not load as such a CFDI has no concepts: "OK". Answers
  // "OK", or "Error:" + the failure's message (the concepts before it stay
  // registered).
  std::string Add_Alias_Code32(const std::string& CFDI, const std::string& Company);
  std::string Add_Alias_Code33(const std::string& CFDI, const std::string& Company);

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::cfdis
