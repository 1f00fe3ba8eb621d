/*
 * Posts pending inventory transactions to the kardex, the running record of stock balances.
 * Execute_Bulk_v2 collects the pending ids and passes them one by one to Execute_Master_v2, which
 * locks the header, loads its lines, creates or locks the entries they touch, works out the new
 * movement rows in memory and then writes them in batches. Execute_Detail_v2 does the arithmetic
 * of one line, starting from the balances left by the line before it on the same entry. The locks
 * go header first, then entries by key, then items by id, and a change to that order could make
 * concurrent workers deadlock.
 */
#include "process/inventory/processInventoryTransaction.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Error.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/inventory/KVX.Status.Inventory.h"

namespace kvx::process::inventory {

namespace {

using fields::Text;
using fields::Amount;

constexpr std::string_view kRef = "processInventoryTransaction";
const std::string kHeaders = "*database*.[inventory_transactions]";
const std::string kLines = "*database*.[inventory_transactions_detail]";
const std::string kEntries = "*database*.[inventory_kardex]";
const std::string kRows = "*database*.[inventory_kardex_detail]";
const std::string kItems = "*database*.[items]";

// Rows of one multi-row statement.
constexpr size_t kRowsPerStatement = 500;

// Selects the case in Execute_Detail_v2, whose switch has no default: a new member needs its own
// case there, or the movement's quantity and value stay as the caller passed them.
enum class TAction { In, Out, Cost, Ordered, Committed };

// The actions as the writers spell them (compared exactly).
std::optional<TAction> ParseAction(const std::string& text) {
  if (text == "In") return TAction::In;
  if (text == "Out") return TAction::Out;
  if (text == "Cost") return TAction::Cost;
  if (text == "Ordered") return TAction::Ordered;
  if (text == "Committed") return TAction::Committed;
  // The match is case-sensitive, so "in" ends here too, and one such line makes Execute_Master_v2
  // refuse the whole transaction.
  return std::nullopt;
}

// The result goes into the SQL as it is: a field that is absent or null becomes the bare word
// NULL, so callers must not quote it again.
std::string DateTimeLiteral(dac::TDataSet& q, std::string_view field) {
  dac::TField* f = q.FindField(field);
  return f == nullptr || f->IsNull() ? std::string("NULL") : SQLDateTimeLiteral(f->AsDateTime());
}

struct TLine {
  int line = 0;
  std::string company, action_text, warehouse, item, batch, serial;
  TAction action = TAction::In;
  // Which amount counts depends on the action: In and Out use quantity, Ordered uses ordered,
  // Committed uses committed. Out ignores the value read here and works out its own.
  Currency quantity, ordered, committed, value;
};

// The balances a movement row carries.
struct TBalances {
  // The order of these fields matters: Execute_Master_v2 fills the struct by position from the
  // query's columns, so a reordering here would silently swap balances.
  Currency on_hand, value, on_order, committed, average;
};

// A movement row to insert (the opening row included).
struct TRow {
  std::string id, entry, company, source, type;
  int line = 0;
  Currency quantity, value;
  TBalances after;
  // Decides both the Cleared and the Status column when the row is inserted; it turns false once a
  // later line of the same transaction adds a newer row to the entry.
  bool last = true;
};

// One entry as this transaction sees it: its newest row, whether stored
// (`last_stored`) or among `rows_` to insert (`last_pending` >= 0).
struct TEntry {
  std::string id;
  Currency average;  // the entry's average price, which values an issue
  bool has_last = false;
  std::string last_stored;
  // An index rather than a pointer, because `rows` grows while entries refer to it and a
  // reallocation would leave a pointer dangling.
  long last_pending = -1;
  int last_line = 0;
  TBalances last;
};

// The key of the item's kardex: "|" before each of six fields and a closing
// "|" for batch-and-serial items (type 3), four fields otherwise.
std::string KardexKey(const TLine& l, int type) {
  // For warehouse W, item I, batch B and serial S this gives "|W|I|#|#|" for type 0, "|W|I|B|#|"
  // for type 1, "|W|I|#|S|" for type 2 and "|W|I|B|S|#|#|" for type 3. Stored entries are found by
  // this exact text, so a change in the format would start new entries beside the old ones.
  std::string key;
  key += "|" + (l.warehouse.empty() ? std::string("#") : l.warehouse);
  key += "|" + (l.item.empty() ? std::string("#") : l.item);
  if (type == 3) key += "|" + l.batch + "|" + l.serial;
  key += "|" + (type == 1 ? l.batch : std::string("#"));
  key += "|" + (type == 2 ? l.serial : std::string("#"));
  return key + "|";
}

// On-hand value / on hand, truncated toward zero to two decimals; 0 with
// nothing on hand.
Currency AveragePrice(Currency value, Currency on_hand) {
  if (on_hand.IsZero()) return Currency();
  // 35.00 over 15 on hand is 2.333..., kept as 2.33. Both steps truncate, so the average never
  // rounds up past the true quotient of positive amounts.
  return Currency::Div(value, on_hand, RoundingMode::Truncate).Round(2, RoundingMode::Truncate);
}

// Execute_Detail_v2: the balances after line `l` from `before`, and the
// movement's quantity and value.
void Execute_Detail_v2(const TLine& l, const TBalances& before, Currency average, TBalances& after,
                       Currency& quantity, Currency& value) {
  after = before;
  switch (l.action) {
    case TAction::In:
      // A receipt also takes its quantity off what is on order. From 5 on hand worth 10.00,
      // receiving 10 worth 25.00 gives 15 on hand worth 35.00 and an average of 2.33.
      after.on_hand += l.quantity;
      after.value += l.value;
      after.on_order -= l.quantity;
      quantity = l.quantity;
      value = l.value;
      break;
    case TAction::Out:
      // An issue is valued at the average from before it. Continuing with 15 on hand worth 35.00
      // at 2.33, issuing 3 takes out 6.99 and leaves 12 worth 28.01.
      value = Currency::Mul(l.quantity, average, RoundingMode::HalfEven);
      after.on_hand -= l.quantity;
      after.value -= value;
      after.committed -= l.quantity;
      quantity = l.quantity;
      break;
    case TAction::Cost:
      // Only the value moves, so with stock on hand this line shifts the average without any
      // change in quantity.
      after.value += l.value;
      quantity = Currency();
      value = l.value;
      break;
    case TAction::Ordered:
      // Here and for Committed the on-hand quantity and value stay as they were; the line's value
      // is only recorded on the movement row.
      after.on_order += l.ordered;
      quantity = l.ordered;
      value = l.value;
      break;
    case TAction::Committed:
      after.committed += l.committed;
      quantity = l.committed;
      value = l.value;
      break;
  }
  after.average = AveragePrice(after.value, after.on_hand);
}

// An empty list gives an empty string, and IN () is not valid SQL, so callers must make sure there
// is at least one id.
std::string InList(const std::vector<std::string>& ids) {
  std::string s;
  for (const std::string& id : ids) s += (s.empty() ? "" : ",") + SQLLiteral(id);
  return s;
}

}  // namespace

// Posts the pending transactions in the order of their Number, since each one starts from the
// balances the earlier ones left. A refused transaction does not stop those after it: its message
// is appended behind a "|", so two refusals give "|first|second". Without refusals the answer is
// "OK".
std::string TProcessInventoryTransaction::Execute_Bulk_v2() {
  TKVXUserSession& s = *FKVXUserSession;
  dac::TUniQuery q;
  TStatements(s, kRef, TAnswerForm::Plain)
      .Select(q, "SELECT [Id] FROM " + kHeaders + " WHERE [Status] IN (" +
                     SQLLiteral(TInventoryTransactionStatus::Pending) + "," +
                     SQLLiteral(TInventoryTransactionStatus::PendingTransfer) + ") ORDER BY [Number]");
  std::vector<std::string> ids;
  for (q.First(); !q.Eof(); q.Next()) ids.push_back(Text(q, "Id"));
  std::string answer;
  for (const std::string& id : ids) {
    std::string one = Execute_Master_v2(id);
    if (!IsOk(one)) answer += "|" + one;
  }
  return answer.empty() ? "OK" : answer;
}

// Posts one transaction and answers "OK", or the reason when it refuses it. A header that is
// absent or no longer pending also gives "OK", so calling this again for a posted id changes
// nothing.
std::string TProcessInventoryTransaction::Execute_Master_v2(const std::string& AInvTransMasterId) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRef, TAnswerForm::Plain);
  dac::TUniQuery h, q;
  // Read committed: the rows read after their locks are the newest, and a
  // missing entry locks no gap that a second worker's insert would meet.
  // (A caller's open transaction keeps its own level: the locking reads
  // below see the newest rows at any level.)
  const dac::TUniConnection* link = s.KVXDatabase().DBConnection();
  // In MySQL this form of the statement applies to the next transaction only and is rejected
  // inside an open one, hence the test and its place before the unit of work.
  if (link == nullptr || !link->Connected() || !link->InTransaction()) {
    db.Execute("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
  }
  TUnitOfWork work(s, "zzz_inventory_transaction");
  // FOR UPDATE makes a second worker on the same header wait here; once it gets the lock it reads
  // the new status and leaves below without posting twice.
  TStatements(s, kRef, TAnswerForm::Plain)
      .Select(h, "SELECT [Id],[Status],[DateTime],[Source_Document] FROM " + kHeaders +
                     " WHERE [Id]=" + SQLLiteral(AInvTransMasterId) + " FOR UPDATE");
  if (h.IsEmpty()) return "OK";
  {
    const int64_t status = fields::Whole(h, "Status");
    if (status != StatusValue(TInventoryTransactionStatus::Pending) &&
        status != StatusValue(TInventoryTransactionStatus::PendingTransfer)) {
      return "OK";  // another worker posted or refused it meanwhile
    }
  }
  const std::string when = DateTimeLiteral(h, "DateTime");
  const std::string source = Text(h, "Source_Document");

  // The order by Line decides the result: an issue is valued at the average that the earlier lines
  // on its entry produced.
  TStatements(s, kRef, TAnswerForm::Plain)
      .Select(q,
              "SELECT [Line],[Company],[Action],[Warehouse_Id],[Item_Id],[Stock_Batch],[Item_Serial],"
              "[Quantity],[Ordered],[Committed],[Value] FROM " +
                  kLines + " WHERE [Inventory_Transaction_Id]=" + SQLLiteral(AInvTransMasterId) + " ORDER BY [Line]");
  std::vector<TLine> lines;
  for (q.First(); !q.Eof(); q.Next()) {
    TLine l;
    l.line = static_cast<int>(fields::Whole(q, "Line"));
    l.company = Text(q, "Company");
    l.action_text = Text(q, "Action");
    l.warehouse = Text(q, "Warehouse_Id");
    l.item = Text(q, "Item_Id");
    l.batch = Text(q, "Stock_Batch");
    l.serial = Text(q, "Item_Serial");
    l.quantity = Amount(q, "Quantity");
    l.ordered = Amount(q, "Ordered");
    l.committed = Amount(q, "Committed");
    l.value = Amount(q, "Value");
    auto action = ParseAction(l.action_text);
    if (!action) {
      // No balance is defined for such a line: the transaction waits for
      // its writer to mend it rather than posting only part of it.
      const std::string reason = "Error: Acción de inventario desconocida en la línea " + std::to_string(l.line) +
                                 ": '" + l.action_text + "'";
      TStatements(s, kRef, TAnswerForm::Plain)
          .Execute(SQLUpdateStatement(
              "inventory_transactions",
              {{"Status", SQLLiteral(TInventoryTransactionStatus::Refused)}, {"Last_Status", SQLLiteral(reason)}},
              "[Id]=" + SQLLiteral(AInvTransMasterId)));
      // At this point only the header has been changed, so the commit keeps the refusal and no
      // kardex row. The new status also takes the transaction out of the next bulk selection.
      work.Commit();
      return reason;
    }
    l.action = *action;
    lines.push_back(std::move(l));
  }

  // The items' kardex types (no row: 0, and nothing to cost).
  std::map<std::string, int> types;
  {
    std::set<std::string> wanted;
    for (const TLine& l : lines) wanted.insert(l.item);
    std::vector<std::string> ids(wanted.begin(), wanted.end());
    if (!ids.empty()) {
      TStatements(s, "TProcessInventoryTransaction.Execute_Detail_v2", TAnswerForm::Plain)
          .Select(q, "SELECT [Id],[Inventory_Kardex_Type] FROM " + kItems + " WHERE [Id] IN (" + InList(ids) + ")");
      for (q.First(); !q.Eof(); q.Next()) {
        types[Text(q, "Id")] = static_cast<int>(fields::Whole(q, "Inventory_Kardex_Type"));
      }
    }
  }
  auto TypeOf = [&](const std::string& item) {
    auto it = types.find(item);
    return it == types.end() ? 0 : it->second;
  };

  // Each entry is created (by the first of its lines) or locked, in key
  // order, so two workers meeting on the same keys wait instead of
  // deadlocking; the insert that meets the unique key locks the winner's.
  using TKey = std::pair<std::string, std::string>;  // company, kardex key
  // Runs parallel to `lines`: keys[i] belongs to lines[i], and the posting loop below relies on
  // that.
  std::vector<TKey> keys(lines.size());
  std::map<TKey, size_t> first;
  for (size_t i = 0; i < lines.size(); ++i) {
    keys[i] = {lines[i].company, KardexKey(lines[i], TypeOf(lines[i].item))};
    // emplace keeps the index already there, so a repeated key points to its earliest line. Lines
    // with keys B, A, B give A→1 and B→0, and the map then walks A before B.
    first.emplace(keys[i], i);
  }
  if (!first.empty()) {
    TSQLRows created;
    for (const auto& [key, i] : first) {
      const TLine& l = lines[i];
      // The new id is used only if the entry does not exist yet. For an existing one the no-op
      // update keeps the stored id, which is why the entries are read back below rather than
      // taking their ids from here.
      created.push_back({SQLLiteral(s.NewId10()), SQLLiteral(key.second), SQLLiteral(key.first),
                         SQLLiteral(l.warehouse), SQLLiteral(l.item), SQLLiteral(l.batch), SQLLiteral(l.serial), when});
    }
    TStatements(s, kRef, TAnswerForm::Plain)
        .Execute(SQLInsertRowsStatement("inventory_kardex",
                                        {"Id", "Kardex_Unique_Code", "Company", "Warehouse_Id", "Item_Id",
                                         "Stock_Batch", "Item_Serial", "DateTime"},
                                        created) +
                 " ON DUPLICATE KEY UPDATE [Id]=[Id]");
  }

  std::map<TKey, TEntry> entries;
  {
    std::string where;
    for (const auto& [key, i] : first) {
      where += (where.empty() ? "(" : " OR (") + std::string("k.[Company]=") + SQLLiteral(key.first) +
               " AND k.[Kardex_Unique_Code]=" + SQLLiteral(key.second) + ")";
    }
    if (!where.empty()) {
      // The left join also returns entries that have no last row, such as those just inserted;
      // their Last_Id is null and has_last stays false.
      TStatements(s, kRef, TAnswerForm::Plain)
          .Select(q,
                  "SELECT k.[Id],k.[Company],k.[Kardex_Unique_Code],k.[Stock_OnHandAveragePrice],d.[Id] AS Last_Id,"
                  "d.[Line] AS Last_Line,d.[Stock_OnHand],d.[Stock_OnHandValue],d.[Stock_OnOrder],d.[Stock_Committed],"
                  "d.[Stock_OnHandAveragePrice] AS Last_Average FROM " +
                      kEntries + " k LEFT JOIN " + kRows + " d ON d.[Inventory_Kardex_Id]=k.[Id] AND d.[Status]=" +
                      SQLLiteral(TKardexRowStatus::Last) + " WHERE " + where + " ORDER BY d.[Line] FOR UPDATE");
      for (q.First(); !q.Eof(); q.Next()) {
        // With more than one row at 70 (left by an old crash), the highest
        // line is the newest.
        TEntry& e = entries[{Text(q, "Company"), Text(q, "Kardex_Unique_Code")}];
        e.id = Text(q, "Id");
        e.average = Amount(q, "Stock_OnHandAveragePrice");
        if (!q.FieldByName("Last_Id").IsNull()) {
          e.has_last = true;
          e.last_stored = Text(q, "Last_Id");
          e.last_line = static_cast<int>(q.FieldByName("Last_Line").AsInteger());
          e.last = {Amount(q, "Stock_OnHand"), Amount(q, "Stock_OnHandValue"), Amount(q, "Stock_OnOrder"),
                    Amount(q, "Stock_Committed"), Amount(q, "Last_Average")};
        }
      }
    }
  }

  std::vector<TRow> rows;
  std::vector<std::string> superseded;
  struct TItemCost {
    Currency average;
    // Stays empty when the transaction receives none of the item, in which case its stored
    // Last_Cost is kept.
    std::optional<Currency> last;
  };
  std::map<std::string, TItemCost> costs;
  for (size_t i = 0; i < lines.size(); ++i) {
    const TLine& l = lines[i];
    auto found = entries.find(keys[i]);
    // The map compares exactly, so an entry whose company or code comes back spelled differently
    // from the computed key ends here too, before any movement row is written.
    if (found == entries.end()) throw EKVXError("La entrada del kardex " + keys[i].second + " no se pudo leer");
    TEntry& e = found->second;
    // Retires the entry's current newest row. One still in memory only has its flag cleared before
    // the insert, while a stored one is queued for an update. It must run before last_pending
    // moves to the new row, or it would retire that row instead.
    auto Supersede = [&]() {
      if (e.last_pending >= 0) {
        rows[e.last_pending].last = false;
      } else if (e.has_last) {
        superseded.push_back(e.last_stored);
      }
    };
    if (!e.has_last) {
      TRow open;
      open.id = s.NewId10();
      open.entry = e.id;
      open.company = l.company;
      open.source = "Inicial";
      open.type = "Begin";
      open.line = 1;
      rows.push_back(open);
      e.has_last = true;
      e.last_pending = static_cast<long>(rows.size() - 1);
      e.last_line = 1;
      e.last = {};
    }
    TRow row;
    // The average passed in is the entry's own, not the one in its last row; after the first line
    // the two are equal.
    Execute_Detail_v2(l, e.last, e.average, row.after, row.quantity, row.value);
    row.id = s.NewId10();
    row.entry = e.id;
    row.company = l.company;
    row.source = source;
    row.type = l.action_text;
    row.line = e.last_line + 1;
    Supersede();
    rows.push_back(row);
    e.last_pending = static_cast<long>(rows.size() - 1);
    e.last_line = row.line;
    e.last = row.after;
    e.average = row.after.average;
    // Items without a row in the items table have no cost to update. For the others each line
    // overwrites the average, so the item ends up with that of the entry its last line touched.
    if (types.count(l.item) != 0) {
      TItemCost& c = costs[l.item];
      c.average = row.after.average;
      // The test for a positive quantity also keeps the division from meeting zero. A receipt of 3
      // worth 100.00 gives a last cost of 33.33.
      if (l.action == TAction::In && l.quantity > Currency()) {
        c.last = Currency::Div(l.value, l.quantity, RoundingMode::Truncate).Round(2, RoundingMode::Truncate);
      }
    }
  }

  // 1,200 rows go out as statements of 500, 500 and 200. Rows retired within this same transaction
  // are inserted as superseded already and need no update afterwards.
  for (size_t at = 0; at < rows.size(); at += kRowsPerStatement) {
    TSQLRows values;
    for (size_t i = at; i < std::min(rows.size(), at + kRowsPerStatement); ++i) {
      const TRow& r = rows[i];
      values.push_back({SQLLiteral(r.id), SQLLiteral(r.entry), SQLLiteral(r.company), SQLLiteral(r.line), when,
                        SQLLiteral(r.source), "0", SQLLiteral(r.type), SQLLiteral(r.quantity), SQLLiteral(r.value),
                        SQLLiteral(r.after.on_order), SQLLiteral(r.after.committed), SQLLiteral(r.after.on_hand),
                        SQLLiteral(r.after.value), SQLLiteral(r.after.average), r.last ? "0" : "1",
                        SQLLiteral(r.last ? TKardexRowStatus::Last : TKardexRowStatus::Superseded)});
    }
    TStatements(s, kRef, TAnswerForm::Plain)
        .Execute(SQLInsertRowsStatement(
            "inventory_kardex_detail",
            {"Id", "Inventory_Kardex_Id", "Company", "Line", "DateTime", "Source_Document", "Source_Line", "Type_Code",
             "Quantity", "Value", "Stock_OnOrder", "Stock_Committed", "Stock_OnHand", "Stock_OnHandValue",
             "Stock_OnHandAveragePrice", "Cleared", "Status"},
            values));
  }
  // Only rows stored by earlier transactions are listed here, at most one per entry, because later
  // lines on an entry retire a pending row instead.
  for (size_t at = 0; at < superseded.size(); at += kRowsPerStatement) {
    std::vector<std::string> part(superseded.begin() + at,
                                  superseded.begin() + std::min(superseded.size(), at + kRowsPerStatement));
    TStatements(s, kRef, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement("inventory_kardex_detail",
                                    {{"Cleared", "1"}, {"Status", SQLLiteral(TKardexRowStatus::Superseded)}},
                                    "[Id] IN (" + InList(part) + ")"));
  }

  // The entries repeat their last row's balances (their value 0 with
  // nothing on hand); each entry is locked already, so the upsert by Id only
  // ever updates.
  TSQLRows balances;
  for (const auto& [key, e] : entries) {
    if (e.last_pending < 0) continue;
    const TBalances& b = e.last;
    // Truncated averages can leave a remainder: 3 on hand worth 10.00 average 3.33, and issuing
    // all 3 takes out 9.99. The movement row keeps the 0.01 and the next movement starts from it,
    // while the entry shows 0.
    balances.push_back({SQLLiteral(e.id), SQLLiteral(key.second), SQLLiteral(key.first), SQLLiteral(b.on_hand),
                        SQLLiteral(b.on_hand.IsZero() ? Currency() : b.value), SQLLiteral(b.average),
                        SQLLiteral(b.on_order), SQLLiteral(b.committed)});
  }
  if (!balances.empty()) {
    TStatements(s, kRef, TAnswerForm::Plain)
        .Execute(
            SQLInsertRowsStatement("inventory_kardex",
                                   {"Id", "Kardex_Unique_Code", "Company", "Stock_OnHand", "Stock_OnHandValue",
                                    "Stock_OnHandAveragePrice", "Stock_OnOrder", "Stock_Committed"},
                                   balances) +
            " ON DUPLICATE KEY UPDATE [Stock_OnHand]=VALUES([Stock_OnHand]),"
            "[Stock_OnHandValue]=VALUES([Stock_OnHandValue]),"
            "[Stock_OnHandAveragePrice]=VALUES([Stock_OnHandAveragePrice]),[Stock_OnOrder]=VALUES([Stock_OnOrder]),"
            "[Stock_Committed]=VALUES([Stock_Committed])");
  }
  // Items by id (the map's order), after every entry: the lock order all
  // workers share.
  if (!costs.empty()) {
    std::string average, last, ids;
    for (const auto& [item, c] : costs) {
      average += " WHEN " + SQLLiteral(item) + " THEN " + SQLLiteral(c.average);
      // Only received items get a WHEN here, so the statement needs ELSE [Last_Cost] to leave the
      // others alone. The average needs no ELSE, as every id in the WHERE has its own branch. With
      // no receipts the whole assignment is dropped, since a CASE without a WHEN is not valid SQL.
      if (c.last) last += " WHEN " + SQLLiteral(item) + " THEN " + SQLLiteral(*c.last);
      ids += (ids.empty() ? "" : ",") + SQLLiteral(item);
    }
    TStatements(s, kRef, TAnswerForm::Plain)
        .Execute("UPDATE " + kItems + " SET [Average_Cost]=CASE [Id]" + average + " END" +
                 (last.empty() ? std::string() : ",[Last_Cost]=CASE [Id]" + last + " ELSE [Last_Cost] END") +
                 " WHERE [Id] IN (" + ids + ")");
  }
  // The status changes in the same unit of work as the balances, so a transaction is not marked
  // posted without its movements. One that has no lines skips the steps above and is posted as
  // well.
  TStatements(s, kRef, TAnswerForm::Plain)
      .Execute(SQLUpdateStatement("inventory_transactions",
                                  {{"Status", SQLLiteral(TInventoryTransactionStatus::Posted)}},
                                  "[Id]=" + SQLLiteral(AInvTransMasterId)));
  work.Commit();
  return "OK";
}

}  // namespace kvx::process::inventory
