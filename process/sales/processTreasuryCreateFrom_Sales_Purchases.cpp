#include "process/sales/processTreasuryCreateFrom_Sales_Purchases.h"

#include <string_view>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Error.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.UnitOfWork.h"
#include "process/multicurrency/KVX.Status.MultiCurrency.h"

namespace kvx::process::sales {

namespace {

using fields::Text;
using fields::Whole;

constexpr char kSavepoint[] = "treasury_record";

// The document's columns copied into the record as they stand (a Null text
// as the empty text).
constexpr std::string_view kCopiedTexts[] = {
    "Customer_Supplier_Contact_Legal_Entity_Id",
    "Currency_Id",
    "Treasury_Center_Id",
    "Treasury_Type",
    "Treasury_Check_Number",
    "Treasury_Source_Bank_Id",
    "Treasury_Source_Bank_Account",
    "Treasury_Source_Our_Account_Id",
    "Treasury_Beneficiary",
    "Treasury_Beneficiary_Tax_Id",
    "Treasury_Beneficiary_Bank_Id",
    "Treasury_Beneficiary_Bank_Account",
    "Approve_User_Id",
};

// A Null date is written as day 0 (1899-12-30 00:00:00).
TDateTime Date(dac::TDataSet& q, std::string_view column) {
  return q.FieldByName(column).AsDateTime();
}

}  // namespace

std::optional<int64_t> NextTreasuryNumber(TKVXUserSession& s, const std::string& company,
                                          const std::string& counter) {
  dac::TUniQuery numbers;
  if (!IsExactlyOk(s.OpenDataset(&numbers,
                                 "SELECT * FROM *database*.[next_numbers] WHERE [Company]=" + SQLLiteral(company) +
                                     " ORDER BY [Id] LIMIT 1 FOR UPDATE",
                                 "", "", "")))
    return std::nullopt;
  if (numbers.IsEmpty()) {
    numbers.Append();
    numbers.FieldByName("Id").SetAsString(s.NewId10());
    numbers.FieldByName("Company").SetAsString(company);
    numbers.FieldByName(counter).SetAsInteger(1);
  } else {
    numbers.Edit();
    numbers.FieldByName(counter).SetAsInteger(Whole(numbers, counter) + 1);
  }
  numbers.Post();
  return Whole(numbers, counter);
}

std::string TprocessTreasuryCreateFrom_Sales_Purchases::CreateTreasuryRecord(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  std::string counter;
  if (TypeCode == kPaymentTypeCode)
    counter = "Treasury_Payment";
  else if (TypeCode == kCollectionTypeCode)
    counter = "Treasury_Collect";
  else
    return "Error: TypeCode '" + TypeCode + "' names no treasury record";

  try {
    TUnitOfWork work(s, kSavepoint);
    dac::TUniQuery document;
    if (!IsExactlyOk(s.OpenDataset(
            &document, "SELECT * FROM *database*.[purchases_sales_master] WHERE [Id]=" + SQLLiteral(vid), "", "", "")))
      return "Error";
    if (document.IsEmpty()) return "Error: purchases_sales_master " + vid + " not found";
    // A document not paid on the spot needs no record and spends no number.
    if (Whole(document, "Treasury_Paid") != 1) return "OK";

    const std::string company = Text(document, "Company");
    const std::string id = s.NewId10();
    dac::TUniQuery master, detail;
    const std::optional<int64_t> next = NextTreasuryNumber(s, company, counter);
    if (!next ||
        !IsExactlyOk(s.OpenDataset(&master, "SELECT * FROM *database*.[treasury_master] WHERE [Id]=" + SQLLiteral(id),
                                   "", "", "")) ||
        !IsExactlyOk(s.OpenDataset(&detail, "SELECT * FROM *database*.[treasury_detail] WHERE [Id]=" + SQLLiteral(id),
                                   "", "", "")))
      return "Error";
    const int64_t number = *next;

    const std::string type = Text(document, "Type_Code");
    const std::string document_number = std::to_string(Whole(document, "Number"));
    const Currency total = fields::Amount(document, "Total_Amount");
    Currency amount = fields::Amount(document, "Treasury_Amount");
    if (amount == Currency()) amount = total;

    master.Append();
    master.FieldByName("Type_Code").SetAsString(TypeCode);
    master.FieldByName("Number").SetAsInteger(number);
    master.FieldByName("DateTime").SetValue(document.FieldByName("DateTime").Value());
    master.FieldByName("Our_Reference").SetAsString(type + document_number);
    master.FieldByName("User_Field1").SetAsString(type);
    master.FieldByName("User_Field2").SetAsString(document_number);
    master.FieldByName("User_Field3").SetAsString(Text(document, "Id"));
    for (std::string_view column : kCopiedTexts) master.FieldByName(column).SetAsString(Text(document, column));
    master.FieldByName("Currency_Exchange").SetValue(document.FieldByName("Currency_Exchange").Value());
    master.FieldByName("Treasury_Date").SetAsDateTime(Date(document, "Treasury_Date"));
    master.FieldByName("Approve_DateTime").SetAsDateTime(Date(document, "Approve_DateTime"));
    master.FieldByName("Treasury_Amount").SetAsCurrency(amount);
    master.FieldByName("Status").SetAsInteger(StatusValue(multicurrency::TTreasuryStatus::Entered));
    master.FieldByName("Company").SetAsString(company);
    master.FieldByName("Id").SetAsString(id);
    master.Post();

    // The share of the document the record pays.
    const double share = total == Currency() ? 1.0 : amount.ToDouble() / total.ToDouble();
    detail.Append();
    detail.FieldByName("Line").SetAsInteger(1);
    detail.FieldByName("Purchases_Sales_Id").SetAsString(Text(document, "Id"));
    detail.FieldByName("Description").SetAsString("");
    detail.FieldByName("Amount").SetAsCurrency(amount);
    detail.FieldByName("Percent_Partial_Payment").SetAsFloat(share);
    detail.FieldByName("Treasury_Id").SetAsString(id);
    detail.FieldByName("Company").SetAsString(company);
    detail.FieldByName("Id").SetAsString(s.NewId10());
    detail.Post();
    work.Commit();
    return "OK";
  } catch (const EKVXError& e) {
    // The database refused a statement: the savepoint or transaction was
    // rolled back by `work`.
    return std::string("Error: except ") + e.what();
  }
}

}  // namespace kvx::process::sales
