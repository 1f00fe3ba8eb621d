/*
 * Turns waiting sales orders into stock reservations, one order per unit of work. Execute_Bulk
 * gathers the ids and passes them one by one to Execute, which locks the order, walks its lines
 * and ends with a commit or a rollback. Two results travel apart: failure is the text to store in
 * the order, answer is what the caller gets, so an order refused for lack of stock still answers
 * "OK" once the refusal is stored. WriteFailure stores that text in a second unit of work, after
 * the first has ended. The session must be set before any of this runs.
 */
#include "process/sales/processReservedInventory.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.SourceDocuments.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::process::sales {

namespace {

using S = TSalesDocumentStatus;
using fields::Text;
using fields::Whole;

constexpr char kReference[] = "processReservedInventory";
constexpr char kSavepoint[] = "reserved_inventory";


}  // namespace

std::string TprocessReservedInventory::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  std::vector<std::string> ids;
  const std::string answer = StatementsAnswer([&] {
    // The ids are a snapshot taken without locks, so an order may have moved on by the time its
    // turn comes; Execute checks type and status again under the lock.
    ids = TStatements(s, kReference, TAnswerForm::Plain)
              .SelectIds("SELECT [Id] FROM *database*.[purchases_sales_master] WHERE [Status]=" +
                         SQLLiteral(S::Released) + " AND [Type_Code] IN (" + SQLLiteral("SO") + ") ORDER BY [Number]");
  });
  if (!IsOk(answer)) return answer;
  std::string failures;
  for (const std::string& id : ids) {
    const std::string one = Execute(id);
    // Two orders that answer errors a and b give "|Error: a|Error: b". An order refused for lack
    // of stock, with the refusal stored, answered "OK" and adds nothing here.
    if (!IsOk(one)) failures += "|" + one;
  }
  return failures.empty() ? "OK" : failures;
}

std::string TprocessReservedInventory::Execute(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference);
  std::string context;  // where the work is: the order, then the line
  std::string answer = "OK";
  std::optional<std::string> failure;
  try {
    TUnitOfWork work(s, kSavepoint);
    try {
      dac::TUniQuery order;
      db.Select(order,
                "SELECT [Id],[Type_Code],[Status],[Number] FROM *database*.[purchases_sales_master] WHERE [Id]=" +
                    SQLLiteral(CurrentId) + " FOR UPDATE");
      // Another run took it, or it is no longer waiting.
      if (order.IsEmpty() || Text(order, "Type_Code") != "SO" || Whole(order, "Status") != StatusValue(S::Released))
        return "OK";
      const std::string number = std::to_string(Whole(order, "Number"));
      dac::TUniQuery lines;
      db.Select(lines,
                "SELECT [Id],[Line],[Item_Id],[Inventory_Stock_Id] FROM *database*.[purchases_sales_detail] "
                "WHERE [Purchases_Sales_Id]=" +
                    SQLLiteral(CurrentId) + " ORDER BY [Line],[Id]");
      context = "INV-ASSIGN" + number;
      std::string reason;  // the first line that cannot be reserved
      // Stops at the first refused line, which the order by Line and Id makes the lowest one. An
      // order without lines goes straight on to Posted.
      for (lines.First(); !lines.Eof() && reason.empty(); lines.Next()) {
        context = "INV-TRANS No." + number + " Ln." + std::to_string(Whole(lines, "Line"));
        const std::string item = Text(lines, "Item_Id");
        // Tested before the stock id, so even a line kept out of stock needs an item. The "(DAT)"
        // mark keeps the handler below from adding "(SYS)".
        if (item.empty()) throw EStepFailed("(DAT)Item_Id");
        dac::TUniQuery items;
        db.Select(items, "SELECT [Id] FROM *database*.[items] WHERE [Id]=" + SQLLiteral(item));
        const std::string stock = Text(lines, "Inventory_Stock_Id");
        if (stock.empty()) continue;  // a line kept out of stock reserves nothing
        const std::string line_id = SQLLiteral(Text(lines, "Id"));
        // The free quantity is worked out by the database in exact decimals;
        // a Null Record_Cancelled counts as cancelled.
        const std::string free_qty = "(COALESCE(st.[Ending_Inventory],0)-COALESCE(st.[Reserved_Quantity],0))";
        dac::TUniQuery row;
        // With Ending_Inventory 10, Reserved_Quantity 4 and a line of 7, 6 are free: Unusable is 0
        // and Short is 1. Earlier lines of the order already count, being updated in this same
        // transaction: two lines of 4 on that row fail at the second, with 2 free.
        db.Select(row, "SELECT COALESCE(st.[Record_Cancelled],1)<>0 OR " + free_qty + "<=0 AS [Unusable], " + free_qty +
                           "<COALESCE(d.[Quantity],0) AS [Short] FROM *database*.[purchases_sales_detail] d "
                           "JOIN *database*.[inventory_stock] st ON st.[Id]=d.[Inventory_Stock_Id] WHERE d.[Id]=" +
                           line_id + " FOR UPDATE");
        if (row.IsEmpty()) {
          reason = "Error, no existe el registro en la tabla inventory_stock. " + context;
        } else if (Whole(row, "Unusable") != 0) {
          reason = "Error, el registro en la tabla inventory_stock no esta disponible. " + context;
        } else if (Whole(row, "Short") != 0) {
          reason = "Error, no es posible apartar la mercancía. " + context;
        } else {
          // Reserved_Quantity adds up over orders, while Purchases_sales_Id is overwritten and
          // names the latest one. The WHERE repeats the checks made above, so a row that no longer
          // meets them is not touched and the count is not 1.
          const uint64_t reserved = db.Execute(
              "UPDATE *database*.[inventory_stock] st JOIN *database*.[purchases_sales_detail] d "
              "ON st.[Id]=d.[Inventory_Stock_Id] "
              "SET st.[Reserved_Quantity]=COALESCE(st.[Reserved_Quantity],0)+COALESCE(d.[Quantity],0), "
              "st.[Purchases_sales_Id]=d.[Purchases_Sales_Id] WHERE d.[Id]=" +
              line_id + " AND st.[Record_Cancelled]=0 AND " + free_qty + ">0 AND " + free_qty +
              ">=COALESCE(d.[Quantity],0)");
          if (reserved != 1) reason = "Error, no es posible apartar la mercancía. " + context;
        }
      }
      if (!reason.empty()) {
        work.Rollback();
        failure = reason;
      } else {
        db.Execute(SQLUpdateStatement("purchases_sales_master",
                                      {{"Status", SQLLiteral(S::Posted)}, {"Last_Status", SQLLiteral("OK")}},
                                      "[Id]=" + SQLLiteral(CurrentId)));
      }
    } catch (const dac::EDBConnectionError&) {
      throw;
    } catch (const EKVXError& e) {
      work.Rollback();
      const std::string message = e.what();
      answer = "Error: " + context + " " +
               (message.starts_with("(DAT)") || message.starts_with("(DBs)") ? message : "(SYS)" + message);
      failure = answer;
    }
    if (!failure) {
      try {
        work.Commit();
      } catch (const dac::EDBConnectionError&) {
        throw;
      } catch (const EKVXError& e) {
        // The reservations and the outcome are undone together (the unit
        // rolls back): the order is no failure of its own and waits at 10
        // for the next pass.
        return "Error: " + context + " (DBs)" + e.what();
      }
    }
  } catch (const dac::EDBConnectionError&) {
    // The order waits at 10 for the next pass.
    throw;
  } catch (const EKVXError& e) {
    // Not even the transaction could begin.
    answer = "Error: " + context + " (DBs)" + e.what();
    failure = answer;
  }
  if (failure) WriteFailure(CurrentId, *failure, answer);
  return answer;
}

// Status 9 and the reason, on their own after the order's work was undone;
// the answer becomes "Error: Updating error status" when that fails too.
void TprocessReservedInventory::WriteFailure(const std::string& id, const std::string& text, std::string& answer) {
  TKVXUserSession& s = *FKVXUserSession;
  try {
    TUnitOfWork work(s, kSavepoint);
    dac::TUniQuery q;
    // The order's lock ended with the first unit of work, so the condition on Released keeps this
    // from overwriting a status another run has written since. When no row matches, the answer
    // stays as it was.
    TStatements(s, kReference, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement("purchases_sales_master",
                                    {{"Status", SQLLiteral(S::Failed)}, {"Last_Status", SQLLiteral(text)}},
                                    "[Id]=" + SQLLiteral(id) + " AND [Status]=" + SQLLiteral(S::Released)));
    work.Commit();
  } catch (const dac::EDBConnectionError&) {
    throw;
  } catch (const EKVXError&) {
    answer = "Error: Updating error status";
  }
}

}  // namespace kvx::process::sales
