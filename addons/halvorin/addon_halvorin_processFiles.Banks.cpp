// The Halvorin staged vendor lines paid by bank transfer: the transfer's
// data on the vendor line and on the bank line of the journal that paid it.
#include <string>

#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"

namespace kvx::addons {

namespace {

// Copies the data of one bank transfer onto the two staged journal lines it concerns: the vendor
// line whose id is passed in and the bank line of the journal that cleared it. The method follows
// a chain of lookups, from line to vendor, clearing journal's bank line and own account, and
// answers "OK" without writing as soon as one finds nothing. What both rows share is built once;
// OwnAmount then adds the amount, currency and rate read from each row itself.
constexpr char kReference[] = "Taddon_halvorin_processFiles CFDI_Update_Banks 440010 - 569380,382,390,502";
// Both the vendor line and the bank line are read with this one list, because OwnAmount and the
// final update take either row. A column that OwnAmount reads must stay in it.
constexpr char kLineColumns[] =
    "[Id], [Company], [xx_vendor], [xx_clrngdoc], [RFC_CFDI], [Haber], [xx_ExchangeGL], [xx_amountLCurr2], "
    "[xx_Curr], [NumCta], [Fecha_Poliza]";

// A line's own amount, currency and rate of the transfer: its second-currency
// amount at its rate above 1, else its credit at 1.
TSQLColumns OwnAmount(dac::TUniQuery& line) {
  // A rate that is blank or does not parse becomes zero, and so falls to the local branch with any
  // rate up to 1. With rate 17.25 and second-currency amount -100 the result is 100 at 17.25; with
  // rate 1 or a blank one it is the credit as stored, at 1. The currency code is copied from the
  // line in both cases.
  const std::string rateText(TrimControls(process::fields::Text(line, "xx_ExchangeGL")));
  const Currency rate = Currency::Parse(rateText, RoundingMode::HalfEven).value_or(Currency());
  const bool foreign = rate > Currency::FromInt(1);
  return {{"Monto_Transfer", SQLLiteral(foreign ? process::fields::Amount(line, "xx_amountLCurr2").Abs()
                                                : process::fields::Amount(line, "Haber"))},
          {"Moneda_Transfer", SQLLiteral(process::fields::Text(line, "xx_Curr"))},
          {"TipCamb_Transfer", SQLLiteral(foreign ? rate : Currency::FromInt(1))}};
}

}  // namespace

std::string Taddon_halvorin_processFiles::CFDI_Update_Banks(const std::string& vid, const std::string&) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  dac::TUniQuery line;
  db.Select(line, std::string("SELECT ") + kLineColumns + " FROM *database*.[gl_journals_import_detail] WHERE [Id]=" +
                      SQLLiteral(vid));
  if (line.IsEmpty()) return "OK";
  const std::string company = process::fields::Text(line, "Company");
  const std::string vendorCode = process::fields::Text(line, "xx_vendor");
  // An empty setting excludes nobody. The setting is trimmed but the line's vendor code is not, so
  // the two must otherwise match exactly.
  const std::string excluded(TrimControls(s.ParametersDatabaseReadAsIs(kHalvorinSection, "BankExcludedVendor", "")));
  if (!excluded.empty() && vendorCode == excluded) return "OK";

  dac::TUniQuery vendor;
  db.Select(vendor, "SELECT [Name], [Country], [Treasury_Beneficiary_Bank_Account], [Treasury_Beneficiary_Bank_Id] "
                    "FROM *database*.[contacts_legal_entities] WHERE [Company]=" +
                        SQLLiteral(company) + " AND [Id]=" + SQLLiteral(vendorCode));
  if (vendor.IsEmpty()) return "OK";
  // The bank line of the clearing journal: on one of the company's own
  // accounts, the first by Id.
  dac::TUniQuery bank;
  // The vendor line's xx_clrngdoc is matched with the NumUnidenPol of the journal that cleared it.
  // The subselect on treasury_our_account is what tells the bank line from that journal's other
  // lines.
  db.Select(bank, std::string("SELECT ") + kLineColumns +
                      " FROM *database*.[gl_journals_import_detail] WHERE [Company]=" + SQLLiteral(company) +
                      " AND [NumUnidenPol]=" + SQLLiteral(process::fields::Text(line, "xx_clrngdoc")) +
                      " AND [NumCta] IN (SELECT [Id] FROM *database*.[treasury_our_account] WHERE [Company]=" +
                      SQLLiteral(company) + ") ORDER BY [Id] LIMIT 1");
  if (bank.IsEmpty()) return "OK";
  dac::TUniQuery account;
  db.Select(account, "SELECT [Account_Number], [Bank_Id] FROM *database*.[treasury_our_account] WHERE [Company]=" +
                         SQLLiteral(company) + " AND [Id]=" + SQLLiteral(process::fields::Text(bank, "NumCta")));
  if (account.IsEmpty()) return "OK";

  // The country decides which destination column receives the vendor's bank: "MX" fills
  // BancoDestNal_Transfer, any other value, a blank one included, fills BancoDestExt_Transfer. The
  // column not chosen is left out of the update and keeps what it held.
  const bool national = process::fields::Text(vendor, "Country") == "MX";
  // The transfer's date is the bank line's, and both rows receive it; an empty one is written as
  // NULL.
  const std::string day = process::fields::Text(bank, "Fecha_Poliza");
  TSQLColumns common{{"CtaOri_Transfer", SQLLiteral(process::fields::Text(account, "Account_Number"))},
                     {"BancoOriNal_Transfer", SQLLiteral(process::fields::Text(account, "Bank_Id"))},
                     {"BancoOriExt_Transfer", SQLLiteral("")},
                     {"CtaDest_Transfer", SQLLiteral(process::fields::Text(vendor, "Treasury_Beneficiary_Bank_Account"))},
                     {national ? "BancoDestNal_Transfer" : "BancoDestExt_Transfer",
                      SQLLiteral(process::fields::Text(vendor, "Treasury_Beneficiary_Bank_Id"))},
                     {"Fecha_Transfer", day.empty() ? std::string("NULL") : SQLLiteral(day)},
                     {"Benef_Transfer", SQLLiteral(process::fields::Text(vendor, "Name"))},
                     {"RFC_Transfer", SQLLiteral(process::fields::Text(line, "RFC_CFDI"))}};
  // The shared columns are copied on each pass, so the amount appended for the vendor line does
  // not carry over into the bank line's update.
  for (dac::TUniQuery* written : {&line, &bank}) {
    TSQLColumns columns = common;
    for (auto& c : OwnAmount(*written)) columns.push_back(std::move(c));
    db.Execute(SQLUpdateStatement("gl_journals_import_detail", columns,
                                  "[Id]=" + SQLLiteral(process::fields::Text(*written, "Id"))));
  }
  return "OK";
}

}  // namespace kvx::addons
