// Taddon_drovane_reachcore: the Drovane client's own data beside each
// invoice and credit note stamped with the ReachCore provider, run by the
// emission on every document of the client's entities (installed by
// KVX.ClientHooks). It adds two sections the ReachCore engine passes on
// with the stamping request: ReachCore_CustomData (Value: one DROVANE
// element, the policy, bank and related-CFDI block) and
// ReachCore_TransactionProperties (Key "tipoDocumento", Value "FACTURA",
// "NOTA DE CREDITO" or "PAGO"). Other document types get neither.
//
// Settings, entity-database parameters as stored: section
// "addon_drovane_reachcore" (no built-in bank data):
//   AccountKey1..3    the group-code texts that choose an account
//   Currency1..3      the currency ids (purchases_sales_master.Currency_Id)
//   BankName1, BankName2
//   Agreement1..3, Account1..3   the three agreement and account pairs
// and [addon_Trenmor_In1] PrincipalCompany, whose documents of the third
// key take the contact's second reference.
//
// Every value is written escaped for an XML attribute, so the element
// always parses; a reference the table gives none leaves REF empty. A
// failed statement raises a dac::EDatabaseError class (the document waits
// for the next run); a missing row gives empty values, and a document whose
// electronic invoice or source document is not found gets no section.
//
// Thread safety: one object per document, on the worker's thread; the
// static operations are pure.
#pragma once

#include <optional>
#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons {

struct TDrovaneSettings {
  std::string account_keys[3], currencies[3], banks[2], agreements[3], accounts[3];
  std::string principal_company;
};

// What the document's rows give: the sales document, its customer contact
// and its group code.
struct TDrovaneDocument {
  std::string group_code_id;  // User_Group_Code1
  std::string account_key;    // group_codes.Item
  std::string currency_id;
  std::string poliza, inicio, hasta, observaciones;  // User_Field3 to User_Field6
  std::string reference1, reference2;                // the contact's User_Field1, User_Field2
};

class Taddon_drovane_reachcore {
 public:
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The INI text of a document of `Company` with the provider sections.
  std::string ActualizaIn1(const std::string& Ini, const std::string& Company);

  // The settings as the session's parameters give them.
  static TDrovaneSettings ReadSettings(const TKVXUserSession& session);

  // The text with the sections, given the document's rows (nullopt: no
  // source document, so an invoice or credit note gets nothing).
  static std::string WithProviderData(const std::string& Ini, const std::string& Company,
                                      const TDrovaneSettings& settings, const std::optional<TDrovaneDocument>& document);

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::addons
