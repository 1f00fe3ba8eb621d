#include "process/emission/KVX.ElectronicInvoice.h"

#include <optional>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.ElectronicInvoice.h"

namespace kvx::process::emission {

namespace {

// The server's answer to a second row with a key that must be unique.
constexpr unsigned kDuplicateKey = 1062;

// One lookup and write; nullopt when another source inserted the same
// document between the lookup and the insert.
std::optional<std::string> QueueOnce(TKVXUserSession& session, const TElectronicInvoiceQueueItem& item,
                                     const std::string& unique_id) {
  dac::TUniQuery q;
  const std::string answer = StatementsAnswer([&] {
    TStatements(session, "QueueElectronicInvoice", TAnswerForm::Plain)
        .Select(q, "SELECT * FROM *database*.[electronic_invoice] WHERE [Company]=" + SQLLiteral(item.Company) +
                       " AND [Unique_Id]=" + SQLLiteral(unique_id));
  });
  // The lookup's "OK" is stored as the row's Last_Status; a failed one's
  // answer goes back as it is.
  if (!IsExactlyOk(answer)) return answer;
  const bool inserting = q.IsEmpty();
  try {
    if (inserting) {
      q.Append();
      q.FieldByName("Id").SetAsString(session.NewId10());
      q.FieldByName("Unique_Id").SetAsString(unique_id);
      q.FieldByName("Company").SetAsString(item.Company);
    } else {
      if (fields::Whole(q, "Status") >= StatusValue(TElectronicInvoiceStatus::Queued))
        return "OK";
      q.Edit();
    }
    q.FieldByName("Type_Code").SetAsString(item.TypeCode);
    q.FieldByName("Source_Text").SetAsString(item.SourceText);
    q.FieldByName("Source_Type").SetAsString(item.SourceType);
    q.FieldByName("Last_Status").SetAsString(answer);
    q.FieldByName("Source_Id").SetAsString(item.SourceId);
    q.FieldByName("Status").SetAsInteger(StatusValue(TElectronicInvoiceStatus::Queued));
    q.Post();
  } catch (const dac::EDBConnectionError&) {
    throw;  // a lost link ends the caller's pass, not its row
  } catch (const dac::EDBStatementError& e) {
    if (inserting && e.ErrorCode() == kDuplicateKey) return std::nullopt;
    return std::string("Error: ") + e.what();
  } catch (const dac::EDatabaseError& e) {
    return std::string("Error: ") + e.what();
  }
  return "OK";
}

}  // namespace

std::string QueueElectronicInvoice(TKVXUserSession& session, const TElectronicInvoiceQueueItem& item) {
  const std::string unique_id = item.UniqueId.empty() ? session.NewId10() : item.UniqueId;
  // A document queued by another source between this one's lookup and its
  // insert is found by the second lookup, and answered as any queued one.
  if (auto answer = QueueOnce(session, item, unique_id)) return *answer;
  if (auto answer = QueueOnce(session, item, unique_id)) return *answer;
  return "Error: " + item.Company + " " + unique_id + " was queued and removed at the same time";
}

std::string PostCfdiDraft(TKVXUserSession& session, const std::string& unique_id, const std::string& ini,
                          const std::string& company, const std::string& source_id, const std::string& type_code,
                          const std::string& source_type) {
  TElectronicInvoiceQueueItem item;
  item.Company = company;
  item.UniqueId = unique_id;
  item.TypeCode = type_code;
  item.SourceText = ini;
  item.SourceType = source_type;
  item.SourceId = source_id;
  std::string answer = QueueElectronicInvoice(session, item);
  // The source stores the answer on its record, for its users: the reason,
  // never the statement.
  return IsExactlyOk(answer) ? answer : "Error: Post electronic_invoice " + std::string(WithoutStatement(answer));
}

}  // namespace kvx::process::emission
