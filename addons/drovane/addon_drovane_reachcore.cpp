// Taddon_drovane_reachcore: its settings and the look-ups of the document's
// rows (the text rules are in addon_drovane_reachcore.Rules.cpp).
#include "addons/drovane/addon_drovane_reachcore.h"

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.DataSet.h"
#include "platform/Data.UniQuery.h"
#include "platform/IniFiles.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"

namespace kvx::addons {

namespace {

constexpr char kSection[] = "addon_drovane_reachcore";
// Names this operation both to the statement runner and at the start of the error text raised when
// a look-up fails.
constexpr char kReference[] = "Taddon_drovane_reachcore ActualizaIn1";

}  // namespace

TDrovaneSettings Taddon_drovane_reachcore::ReadSettings(const TKVXUserSession& s) {
  TDrovaneSettings out;
  // Setting names count from 1 and the arrays from 0: i = 0 reads AccountKey1 into
  // account_keys[0].
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    out.account_keys[i] = s.ParametersDatabaseReadAsIs(kSection, "AccountKey" + n, "");
    out.currencies[i] = s.ParametersDatabaseReadAsIs(kSection, "Currency" + n, "");
    out.agreements[i] = s.ParametersDatabaseReadAsIs(kSection, "Agreement" + n, "");
    out.accounts[i] = s.ParametersDatabaseReadAsIs(kSection, "Account" + n, "");
    // There are only two bank names, so the third pass must not write to `banks`.
    if (i < 2) out.banks[i] = s.ParametersDatabaseReadAsIs(kSection, "BankName" + n, "");
  }
  out.principal_company = s.ParametersDatabaseReadAsIs("addon_Trenmor_In1", "PrincipalCompany", "");
  return out;
}

// SetKVXUserSession must have been called first, as the session is dereferenced at once. The
// look-ups go from the electronic invoice to its source document, then to that document's contact
// and group code; WithProviderData then builds the text from what was found.
std::string Taddon_drovane_reachcore::ActualizaIn1(const std::string& Ini, const std::string& Company) {
  TKVXUserSession& s = *FKVXUserSession;
  inifiles::TMemIniFile ini;
  ini.SetText(Ini);
  const std::string type = UpperAZ(TrimControls(ini.ReadView("Comprobante", "TipoDeComprobante")));
  std::optional<TDrovaneDocument> document;
  // Other types run none of these queries and pass on an empty `document`.
  if (type == "I" || type == "E") {
    const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
    using process::fields::Text;
    try {
      // The two fields are joined with no separator to form the key: Tipo "A" and FolioInterno
      // "12" look for Unique_Id "A12".
      const std::string unique_id = std::string(TrimControls(ini.ReadView("Comprobante", "Tipo"))) +
                                    std::string(TrimControls(ini.ReadView("Comprobante", "FolioInterno")));
      dac::TUniQuery q;
      db.Select(q, "SELECT [Source_Id] FROM *database*.[electronic_invoice] WHERE [Unique_Id]=" +
                       SQLLiteral(unique_id) + " AND [Company]=" + SQLLiteral(Company) + " ORDER BY [Id] LIMIT 1");
      // An invoice that is not found and one with an empty Source_Id are treated alike: `document`
      // stays unset.
      const std::string source = q.IsEmpty() ? "" : Text(q, "Source_Id");
      if (!source.empty()) {
        dac::TUniQuery m;
        db.Select(m,
                  "SELECT [User_Group_Code1],[Customer_Supplier_Contact_Legal_Entity_Id],[Currency_Id],[User_Field3],"
                  "[User_Field4],[User_Field5],[User_Field6] FROM *database*.[purchases_sales_master] WHERE [Id]=" +
                      SQLLiteral(source));
        if (!m.IsEmpty()) {
          TDrovaneDocument d;
          d.group_code_id = Text(m, "User_Group_Code1");
          d.currency_id = Text(m, "Currency_Id");
          d.poliza = Text(m, "User_Field3");
          d.inicio = Text(m, "User_Field4");
          d.hasta = Text(m, "User_Field5");
          d.observaciones = Text(m, "User_Field6");
          const std::string contact = Text(m, "Customer_Supplier_Contact_Legal_Entity_Id");
          if (!contact.empty()) {
            dac::TUniQuery c;
            db.Select(c, "SELECT [User_Field1],[User_Field2] FROM *database*.[contacts_legal_entities] WHERE [Id]=" +
                             SQLLiteral(contact) + " AND [Company]=" + SQLLiteral(Company));
            // The contact must belong to the same company; otherwise both references stay empty
            // and the document still goes on.
            if (!c.IsEmpty()) d.reference1 = Text(c, "User_Field1"), d.reference2 = Text(c, "User_Field2");
          }
          if (!d.group_code_id.empty()) {
            dac::TUniQuery g;
            db.Select(g, "SELECT [Item] FROM *database*.[group_codes] WHERE [Id]=" + SQLLiteral(d.group_code_id));
            // When the row is missing, account_key stays empty beside a filled group_code_id,
            // which ChooseBank treats differently from a document with no group code.
            if (!g.IsEmpty()) d.account_key = Text(g, "Item");
          }
          // Set only once the optional look-ups are over, so a statement that fails midway cannot
          // pass on a half-filled document.
          document = d;
        }
      }
    } catch (const process::EStatementFailed& e) {
      // A read that failed is not a document without data: it waits for
      // the next run.
      throw dac::EDBStatementError(std::string(kReference) + ": " + e.what());
    }
  }
  // The settings are read for every document type, outside the try, so an error raised there keeps
  // its own class.
  return WithProviderData(Ini, Company, ReadSettings(s), document);
}

}  // namespace kvx::addons
