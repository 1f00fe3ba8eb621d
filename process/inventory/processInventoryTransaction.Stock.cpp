// TProcessInventoryTransaction's stock-row posting: queued transactions
// into `inventory_stock` chains and the items' `inventory_stock_valuation`.
//
// Map: the direction and control rules; Execute_Bulk; Execute (the claim,
// the refusal record) and PostStock (locks, the chains worked out in
// memory, the writes); Check_Stock.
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
#include "core/KVX.Text.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/inventory/KVX.Status.Inventory.h"
#include "process/inventory/processInventoryTransaction.h"

namespace kvx::process::inventory {

namespace {

using fields::Amount;
using fields::Text;

constexpr std::string_view kRef = "processInventoryTransaction";
constexpr std::string_view kCheckRef = "processInventoryTransaction Check_Stcock";
const std::string kHeaders = "*database*.[inventory_transactions]";
const std::string kLines = "*database*.[inventory_transactions_detail]";
const std::string kItems = "*database*.[items]";
const std::string kStock = "*database*.[inventory_stock]";
const std::string kValuation = "*database*.[inventory_stock_valuation]";

// Rows go to the database at most this many per INSERT. With 1,200 new rows the loops below send
// three statements of 500, 500 and 200, all inside the one unit of work, so splitting them never
// leaves a half-posted transaction.
constexpr size_t kRowsPerStatement = 500;

enum class TDirection { In, Out };

// How an item's stock is kept; "NOTINV" items have no stock rows.
enum class TControl { Plain, Serial, Customs, SerialCustoms, NotInventoried };

// An empty code counts as "NOR", so an item without a control is kept by item and warehouse alone.
// Any other unknown code gives nullopt, and the two callers treat that differently: PostStock
// refuses the transaction, while Check_Stock goes on and looks the stock up by item and warehouse
// only.
std::optional<TControl> ParseControl(const std::string& raw) {
  const std::string c(TrimControls(raw));
  if (c.empty() || c == "NOR") return TControl::Plain;
  if (c == "SER") return TControl::Serial;
  if (c == "PED") return TControl::Customs;
  if (c == "SERPED") return TControl::SerialCustoms;
  if (c == "NOTINV") return TControl::NotInventoried;
  return std::nullopt;
}

bool BySerial(TControl c) { return c == TControl::Serial || c == TControl::SerialCustoms; }
bool ByCustoms(TControl c) { return c == TControl::Customs || c == TControl::SerialCustoms; }

// The result is finished SQL text, either NULL or a date literal. It must go into a statement as
// it is; passing it through SQLLiteral again would quote it a second time. A field absent from the
// dataset also gives NULL.
std::string DateTimeLiteral(dac::TDataSet& q, std::string_view field) {
  dac::TField* f = q.FindField(field);
  return f == nullptr || f->IsNull() ? std::string("NULL") : SQLDateTimeLiteral(f->AsDateTime());
}

int IntOf(dac::TDataSet& q, std::string_view field) { return static_cast<int>(fields::Whole(q, field)); }

// The set drops duplicates and fixes the order of the ids. An empty set gives an empty string, and
// "IN ()" is not a valid condition, so every caller tests for emptiness before building its
// statement.
std::string InList(const std::set<std::string>& ids) {
  std::string s;
  for (const std::string& id : ids) s += (s.empty() ? "" : ",") + SQLLiteral(id);
  return s;
}

// A header's direction and the warehouse its lines move in.
struct THeader {
  std::string id, type, number, warehouse, destination;
  int status = 0;
  TDirection direction = TDirection::Out;
  bool transfer = false;
};

// The status tells the two legs of a "Transfer" apart. While it is Pending the goods leave
// Warehouse_Id (Out); once it is PendingTransfer they enter Warehouse_Id_Destination (In). Of the
// other types only "In" and "AP" receive, and whatever else the type holds is posted as an issue.
THeader ReadHeader(dac::TDataSet& h) {
  THeader t;
  t.id = Text(h, "Id");
  t.type = Text(h, "Type_Code");
  t.number = std::to_string(fields::Whole(h, "Number"));
  t.status = IntOf(h, "Status");
  t.warehouse = Text(h, "Warehouse_Id");
  t.destination = Text(h, "Warehouse_Id_Destination");
  t.transfer = t.type == "Transfer";
  const bool receiving_leg = t.transfer && t.status == StatusValue(TInventoryTransactionStatus::PendingTransfer);
  t.direction = t.type == "In" || t.type == "AP" || receiving_leg ? TDirection::In : TDirection::Out;
  return t;
}

// A line as both the posting and the check read it.
struct TStockLine {
  int line = 0;
  // `declaration_date` holds the SQL literal made by DateTimeLiteral, not a plain date, while the
  // other strings are raw values still to be quoted.
  std::string company, item, stock_id, serial, customs, declaration, declaration_date, notes, base_currency;
  Currency quantity, unit_cost, base_exchange, base_unit_cost;
};

const char* kLineColumns =
    "SELECT [Line],[Company],[Item_Id],[Quantity],[Unit_Cost_Price],[Inventory_Stock_Id],[Identification],"
    "[Customs],[Customs_Declaration],[Customs_Declaration_Date],[BaseItem_Currency_Id],"
    "[BaseItem_Currency_Exchange],[BaseItem_Unit_Cost_Price],[Detail_Notes] FROM ";

TStockLine ReadLine(dac::TDataSet& q) {
  TStockLine l;
  l.line = IntOf(q, "Line");
  l.company = Text(q, "Company");
  l.item = Text(q, "Item_Id");
  l.quantity = Amount(q, "Quantity");
  l.unit_cost = Amount(q, "Unit_Cost_Price");
  l.stock_id = Text(q, "Inventory_Stock_Id");
  l.serial = Text(q, "Identification");
  l.customs = Text(q, "Customs");
  l.declaration = Text(q, "Customs_Declaration");
  l.declaration_date = DateTimeLiteral(q, "Customs_Declaration_Date");
  l.base_currency = Text(q, "BaseItem_Currency_Id");
  l.base_exchange = Amount(q, "BaseItem_Currency_Exchange");
  l.base_unit_cost = Amount(q, "BaseItem_Unit_Cost_Price");
  l.notes = Text(q, "Detail_Notes");
  return l;
}

// A stock row as read: the current row of its chain, or the one a line names.
struct TStockRow {
  std::string id, item, warehouse, serial, declaration;
  int line = 0;
  bool cancelled = false;
  Currency ending, reserved;
};

TStockRow ReadStockRow(dac::TDataSet& q) {
  TStockRow r;
  r.id = Text(q, "Id");
  r.item = Text(q, "Item_Id");
  r.warehouse = Text(q, "Warehouse_Id");
  r.serial = Text(q, "Identification");
  r.declaration = Text(q, "Customs_Declaration");
  r.line = IntOf(q, "Line");
  r.cancelled = IntOf(q, "Record_Cancelled") != 0;
  r.ending = Amount(q, "Ending_Inventory");
  r.reserved = Amount(q, "Reserved_Quantity");
  return r;
}

const char* kStockColumns =
    "SELECT [Id],[Item_Id],[Warehouse_Id],[Identification],[Customs_Declaration],[Line],[Record_Cancelled],"
    "[Ending_Inventory],[Reserved_Quantity] FROM ";

// Whether current row `r` is the one a line of `control` chooses.
bool Matches(const TStockRow& r, TControl control, const std::string& item, const std::string& warehouse,
             const std::string& serial, const std::string& declaration) {
  // Item and warehouse always have to agree. The serial and the customs declaration count only
  // when the item's control uses them, so for a "SER" item a differing declaration does not start
  // another chain, and for a plain item neither one does.
  if (r.item != item || r.warehouse != warehouse) return false;
  if (BySerial(control) && r.serial != serial) return false;
  if (ByCustoms(control) && r.declaration != declaration) return false;
  return true;
}

// (beginning x its cost + in x its cost) / ending, half to even.
Currency MovingAverage(Currency beginning, Currency beginning_cost, Currency in, Currency cost, Currency ending) {
  // The product of two raw amounts carries the scale twice, and dividing by a raw quantity brings
  // it back to once, so the quotient is a raw amount again. The 128-bit type keeps the products
  // from overflowing before that division. For example, 10 units at 5 plus 10 at 7 with an ending
  // of 20 give (50 + 70) / 20 = 6. The ending must not be zero; the caller uses this only when it
  // is above zero.
  const __int128 n = static_cast<__int128>(beginning.Raw()) * beginning_cost.Raw() +
                     static_cast<__int128>(in.Raw()) * cost.Raw();
  return Currency::FromRaw(DivRound(n, ending.Raw(), RoundingMode::HalfEven));
}

// A new stock or valuation row, as its literal values.
struct TNewStockRow {
  std::string id, company, item, warehouse, serial, customs, declaration, declaration_date, notes, base_currency;
  int line = 0, source_line = 0;
  Currency beginning, in, out, ending, reserved, unit_cost, base_exchange, base_unit_cost;
  // The two flags decide whether the serial and customs columns are written as values or as NULL,
  // so an empty serial on a serial-controlled item stays distinct from an item that has no
  // serials. `cancelled` is set when a later line of the same transaction continues the chain past
  // this row.
  bool by_serial = false, by_customs = false, cancelled = false;
};

struct TNewValuationRow {
  std::string id, company, item;
  int line = 0, source_line = 0;
  Currency beginning, beginning_cost, in, out, last_cost, ending, ending_cost;
  bool cancelled = false;
};

}  // namespace

// The ids are read once and then each is posted by Execute in its own unit of work, so a refused
// transaction does not undo or stop the others. Failures are joined with a leading bar each, as in
// "|Error: a|Error: b". A transfer whose first leg is posted here is not taken up again in the
// same call; its receiving leg waits for another one. A lost connection leaves the loop as an
// exception.
std::string TProcessInventoryTransaction::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  std::vector<std::string> ids;
  const std::string opened = StatementsAnswer([&] {
    ids = TStatements(s, kRef, TAnswerForm::Plain)
              .SelectIds("SELECT [Id] FROM " + kHeaders + " WHERE [Status] IN (" +
                         SQLLiteral(TInventoryTransactionStatus::Pending) + "," +
                         SQLLiteral(TInventoryTransactionStatus::PendingTransfer) + ") ORDER BY [Number]");
  });
  if (!IsOk(opened)) return opened;
  std::string answer;
  for (const std::string& id : ids) {
    const std::string one = Execute(id);
    if (!IsOk(one)) answer += "|" + one;
  }
  return answer.empty() ? "OK" : answer;
}

// Wraps PostStock in one unit of work and turns its exceptions into a recorded refusal. `context`
// lives outside the try block and is passed by reference, so the handler can name the transaction
// and line PostStock was busy with when it threw.
std::string TProcessInventoryTransaction::Execute(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRef);
  dac::TUniQuery q;
  std::string context = "INV-TRANS";
  try {
    // Read committed: the rows read after their locks are the newest.
    const dac::TUniConnection* link = s.KVXDatabase().DBConnection();
    // The isolation level has to be set before TUnitOfWork opens the transaction. When the caller
    // already has one open, the statement is skipped and the work runs at the caller's level.
    if (link == nullptr || !link->Connected() || !link->InTransaction()) {
      db.Execute("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
    }
    TUnitOfWork work(s, "zzz_inventory_stock");
    const std::string answer = PostStock(CurrentId, context);
    work.Commit();
    return answer;
  } catch (const dac::EDBConnectionError&) {
    throw;  // no refusal of the row's: it waits for the next pass
  } catch (const std::exception& e) {
    const std::string message = e.what();
    const bool known = message.rfind("(DAT)", 0) == 0 || message.rfind("(DBs)", 0) == 0;
    const std::string answer = "Error: " + context + (known ? " " : " (SYS)") + message;
    // The work is rolled back by now; only the refusal and its reason stay.
    try {
      TUnitOfWork work(s, "zzz_inventory_stock_refusal");
      // The rollback has released the header's lock, so another session may have dealt with the
      // row in between. The status condition makes this update touch it only while it is still
      // waiting, and a posted transaction is not turned into a refused one.
      db.Execute(SQLUpdateStatement(
          "inventory_transactions",
          {{"Status", SQLLiteral(TInventoryTransactionStatus::Refused)}, {"Last_Status", SQLLiteral(answer)}},
          "[Id]=" + SQLLiteral(CurrentId) + " AND [Status] IN (" + SQLLiteral(TInventoryTransactionStatus::Pending) +
              "," + SQLLiteral(TInventoryTransactionStatus::PendingTransfer) + ")"));
      work.Commit();
    } catch (const std::exception&) {
      // The refusal could not be stored, so the row keeps the status it had and is selected again
      // by a later Execute_Bulk. The original reason is replaced by this text in the answer.
      return "Error: Updating error status";
    }
    return answer;
  }
}

// Works in three stages: lock and read the header, items, stock rows and valuations; work out the
// new rows in memory, line by line; then write them in batches. A bad line throws and Execute
// rolls everything back. `context` must be updated before each step that can throw for a line,
// since it is what the error text shows.
std::string TProcessInventoryTransaction::PostStock(const std::string& CurrentId, std::string& context) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRef);
  dac::TUniQuery h, q;
  db.Select(h, "SELECT [Id],[Number],[Type_Code],[Status],[Warehouse_Id],[Warehouse_Id_Destination] FROM " + kHeaders +
                   " WHERE [Id]=" + SQLLiteral(CurrentId) + " FOR UPDATE");
  // An id without a header is answered as done, with nothing written.
  if (h.IsEmpty()) return "OK";
  const THeader t = ReadHeader(h);
  if (t.status != StatusValue(TInventoryTransactionStatus::Pending) &&
      t.status != StatusValue(TInventoryTransactionStatus::PendingTransfer)) {
    return "OK";  // another worker posted or refused it meanwhile
  }
  context = "INV-TRANS" + t.number;
  if (t.transfer && t.destination.empty()) throw EKVXError("(DAT)Error: Warehouse_Id_Destination");
  // Moving average is the one costing this posting works out, so any other configured method is
  // refused before a line is read. An empty setting means average.
  if (!FCostMethod.empty() && FCostMethod != "average") {
    throw EKVXError("(DAT)Error: CostMethod '" + FCostMethod + "' no definido");
  }
  // Only the receiving leg of a transfer uses the destination. For a transfer from A to B, the
  // first run issues from A and the second receives into B.
  const std::string header_warehouse = t.direction == TDirection::In && t.transfer ? t.destination : t.warehouse;
  const bool in = t.direction == TDirection::In;

  // No condition on the old status is needed here, unlike in Execute's refusal, because the header
  // row has been locked since it was read.
  auto SetStatus = [&](TInventoryTransactionStatus status, const std::string& last) {
    db.Execute(SQLUpdateStatement("inventory_transactions",
                                  {{"Status", SQLLiteral(status)}, {"Last_Status", SQLLiteral(last)}},
                                  "[Id]=" + SQLLiteral(CurrentId)));
  };

  db.Select(q,
            kLineColumns + kLines + " WHERE [Inventory_Transaction_Id]=" + SQLLiteral(CurrentId) + " ORDER BY [Line]");
  std::vector<TStockLine> lines;
  std::set<std::string> item_ids;
  for (q.First(); !q.Eof(); q.Next()) {
    lines.push_back(ReadLine(q));
    if (lines.back().item.empty()) {
      context = "INV-TRANS No." + t.number + " Ln." + std::to_string(lines.back().line);
      throw EKVXError("(DAT)Item_Id");
    }
    item_ids.insert(lines.back().item);
  }

  // Items first, in id order: the lock every stock and valuation chain of
  // an item hangs on (the assignment takes them in the same order).
  std::map<std::string, std::string> controls;
  if (!item_ids.empty()) {
    db.Select(q, "SELECT [Id],[Inventory_Control] FROM " + kItems + " WHERE [Id] IN (" + InList(item_ids) +
                     ") ORDER BY [Id] FOR UPDATE");
    for (q.First(); !q.Eof(); q.Next()) controls[Text(q, "Id")] = Text(q, "Inventory_Control");
  }

  // Receipts skip this check, since they cannot run short. It runs after the items are locked, so
  // another posting of the same items cannot change the stock between the check and the writes.
  if (!in && s.ParametersDatabaseRead("Inventory", "processStock", "off") == "on") {
    const std::string check = Check_Stock(CurrentId);
    if (!IsOk(check)) {
      // The refusal is returned instead of thrown, because an exception would roll this status
      // update back. Execute then commits it and answers "OK", so the shortage is found in the
      // row's Last_Status and not in the answer of Execute_Bulk. Nothing else has been written at
      // this point.
      SetStatus(TInventoryTransactionStatus::Refused, check);
      return "OK";
    }
  }

  // Each line's chain: warehouse, control and the serial and declaration
  // that tell its chain apart.
  struct TPlan {
    TControl control = TControl::Plain;
    std::string warehouse, serial, customs, declaration, declaration_date;
  };
  std::vector<TPlan> plans(lines.size());
  std::set<std::string> named_ids;
  // On the receiving leg of a transfer the stock row named by a line belongs to the issuing
  // warehouse, so it is ignored there. The destination's chain is found by the line's own serial
  // and declaration instead.
  const bool use_named = t.status != StatusValue(TInventoryTransactionStatus::PendingTransfer);
  for (const TStockLine& l : lines) {
    if (use_named && !l.stock_id.empty()) named_ids.insert(l.stock_id);
  }
  std::map<std::string, TStockRow> named;
  if (!named_ids.empty()) {
    db.Select(q, kStockColumns + kStock + " WHERE [Id] IN (" + InList(named_ids) + ") FOR UPDATE");
    for (q.First(); !q.Eof(); q.Next()) named[Text(q, "Id")] = ReadStockRow(q);
  }
  // The pairs are wider than a chain: the query below locks every current row of the item in that
  // warehouse, whatever its serial or declaration. Matches then picks the right one in memory,
  // which keeps the statement to one condition per pair however many serials the lines carry.
  std::set<std::pair<std::string, std::string>> chains;  // item, warehouse
  for (size_t i = 0; i < lines.size(); ++i) {
    const TStockLine& l = lines[i];
    context = "INV-TRANS No." + t.number + " Ln." + std::to_string(l.line);
    auto item = controls.find(l.item);
    // Items missing from the table did not come back from the locking query, so the absence of a
    // control is how an unknown item shows up. Throwing here, before any write, refuses the whole
    // transaction and not just this line.
    if (item == controls.end()) throw EKVXError("(DAT)Error: Item_Id " + l.item + " no existe en items");
    auto control = ParseControl(item->second);
    if (!control) throw EKVXError("(DAT)Error: Inventory_Control '" + item->second + "' desconocido");
    TPlan& p = plans[i];
    p.control = *control;
    if (p.control == TControl::NotInventoried) continue;
    p.warehouse = header_warehouse;
    p.serial = l.serial;
    p.customs = l.customs;
    p.declaration = l.declaration;
    p.declaration_date = l.declaration_date;
    if (use_named && !l.stock_id.empty()) {
      // The named row's chain: its warehouse on the issuing side, and its
      // serial and declaration, so the posting continues that chain.
      auto row = named.find(l.stock_id);
      // The named row serves only to identify the chain: its warehouse, serial and declaration are
      // copied into the plan. The quantities to continue from are taken later from the chain's
      // current row.
      if (row == named.end()) throw EKVXError("(DAT)Error: Inventory_Stock_Id " + l.stock_id + " no existe");
      if (row->second.item != l.item) {
        throw EKVXError("(DAT)Error: Inventory_Stock_Id " + l.stock_id + " es de otro producto");
      }
      if (t.status == StatusValue(TInventoryTransactionStatus::Pending)) p.warehouse = row->second.warehouse;
      if (BySerial(p.control)) p.serial = row->second.serial;
      if (ByCustoms(p.control)) p.declaration = row->second.declaration;
    }
    chains.insert({l.item, p.warehouse});
  }

  // The current rows of every chain the lines touch, locked.
  std::vector<TStockRow> current;
  if (!chains.empty()) {
    std::string where;
    for (const auto& [item, warehouse] : chains) {
      where += (where.empty() ? "(" : " OR (") + std::string("[Item_Id]=") + SQLLiteral(item) +
               " AND [Warehouse_Id]=" + SQLLiteral(warehouse) + ")";
    }
    db.Select(
        q, kStockColumns + kStock + " WHERE [Record_Cancelled]=0 AND (" + where + ") ORDER BY [Line],[Id] FOR UPDATE");
    for (q.First(); !q.Eof(); q.Next()) current.push_back(ReadStockRow(q));
  }
  // The items' valuations: the current row of highest Line of each.
  std::map<std::string, TNewValuationRow> valuation;  // item -> its newest row
  std::vector<std::string> valuation_cancel;
  {
    std::set<std::string> valued;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (plans[i].control != TControl::NotInventoried) valued.insert(lines[i].item);
    }
    if (!valued.empty()) {
      db.Select(q, "SELECT [Id],[Item_Id],[Line],[Ending_Inventory],[Ending_Unit_Cost] FROM " + kValuation +
                       " WHERE [Record_Cancelled]=0 AND [Item_Id] IN (" + InList(valued) +
                       ") ORDER BY [Line],[Id] FOR UPDATE");
      for (q.First(); !q.Eof(); q.Next()) {
        // Rows come in ascending Line order and each overwrites the one before, so the highest
        // Line of an item is what remains. Every id read is still collected, so all current
        // valuation rows of the item are cancelled when its new one is written.
        TNewValuationRow& v = valuation[Text(q, "Item_Id")];
        v.line = IntOf(q, "Line");
        v.ending = Amount(q, "Ending_Inventory");
        v.ending_cost = Amount(q, "Ending_Unit_Cost");
        valuation_cancel.push_back(Text(q, "Id"));
      }
    }
  }

  const std::string when = SQLDateTimeLiteral(s.Now());
  std::vector<TNewStockRow> stock_rows;
  std::vector<TNewValuationRow> valuation_rows;
  // Reservation left after the posting, by id of the stored row being superseded. It is written to
  // that old row too, so the cancelled row and its successor show the same figure.
  std::map<std::string, Currency> stock_cancel;  // stored row -> its reservation
  std::map<std::string, std::pair<Currency, Currency>> costs;  // item -> average, last
  std::map<std::string, size_t> valuation_pending;              // item -> its new row
  // A chain's newest row: stored (index into `current`) or new (into
  // `stock_rows`).
  std::vector<long> current_pending(current.size(), -1);
  // Turns false once a line has continued the stored row. Later lines of the same chain then find
  // its newest row through `new_chains`, and no stored row is continued twice.
  std::vector<bool> current_open(current.size(), true);
  struct TPendingChain {
    size_t row;
    std::string item, warehouse, serial, declaration;
  };
  // Holds one entry per chain touched so far, whose `row` points at the chain's newest element of
  // `stock_rows`. An index is kept instead of a pointer because the vector moves its elements as
  // it grows.
  std::vector<TPendingChain> new_chains;

  for (size_t i = 0; i < lines.size(); ++i) {
    const TStockLine& l = lines[i];
    const TPlan& p = plans[i];
    if (p.control == TControl::NotInventoried) continue;
    context = "INV-TRANS No." + t.number + " Ln." + std::to_string(l.line);
    const Currency qin = in ? l.quantity : Currency();
    const Currency qout = in ? Currency() : l.quantity;

    TNewStockRow r;
    r.id = s.NewId10();
    r.company = l.company;
    r.item = l.item;
    r.warehouse = p.warehouse;
    r.source_line = l.line;
    r.in = qin;
    r.out = qout;
    r.unit_cost = l.unit_cost;
    r.base_currency = l.base_currency;
    r.base_exchange = l.base_exchange;
    r.base_unit_cost = l.base_unit_cost;
    r.notes = l.notes;
    r.by_serial = BySerial(p.control);
    r.by_customs = ByCustoms(p.control);
    if (r.by_serial) r.serial = p.serial;
    if (r.by_customs) {
      r.customs = p.customs;
      r.declaration = p.declaration;
      r.declaration_date = p.declaration_date;
    }
    // The chain's newest row: one written earlier in this transaction, else
    // the stored current row.
    bool found = false;
    for (TPendingChain& c : new_chains) {
      TNewStockRow& prev = stock_rows[c.row];
      TStockRow probe{"", c.item, c.warehouse, c.serial, c.declaration, 0, false, {}, {}};
      if (!Matches(probe, p.control, l.item, p.warehouse, p.serial, p.declaration)) continue;
      r.beginning = prev.ending;
      r.line = prev.line + 1;
      // An issue releases what it had reserved, never below nothing.
      r.reserved = std::max(Currency(), prev.reserved - qout);
      prev.reserved = r.reserved;
      prev.cancelled = true;
      // The entry is moved on to the row about to be appended: the current size of `stock_rows` is
      // the index it will get. Each path through the loop body must therefore append exactly one
      // row after this.
      c = {stock_rows.size(), l.item, p.warehouse, r.serial, r.declaration};
      found = true;
      break;
    }
    if (!found) {
      for (size_t k = 0; k < current.size(); ++k) {
        if (!current_open[k] || !Matches(current[k], p.control, l.item, p.warehouse, p.serial, p.declaration)) {
          continue;
        }
        r.beginning = current[k].ending;
        r.line = current[k].line + 1;
        // With 5 reserved, an issue of 3 leaves 2 and an issue of 7 leaves 0. A receipt has no
        // outgoing quantity and leaves the reservation as it was.
        r.reserved = std::max(Currency(), current[k].reserved - qout);
        stock_cancel[current[k].id] = r.reserved;
        current_open[k] = false;
        break;
      }
      if (r.line == 0) r.line = 1;
      new_chains.push_back({stock_rows.size(), l.item, p.warehouse, r.serial, r.declaration});
    }
    r.ending = r.beginning + qin - qout;
    stock_rows.push_back(r);

    // The item's moving average over all its warehouses.
    TNewValuationRow& last = valuation[l.item];
    TNewValuationRow v;
    v.id = s.NewId10();
    v.company = l.company;
    v.item = l.item;
    v.line = last.line + 1;
    v.source_line = l.line;
    v.beginning = last.ending;
    v.beginning_cost = last.ending_cost;
    v.in = qin;
    v.out = qout;
    v.last_cost = l.unit_cost;
    v.ending = v.beginning + qin - qout;
    // An issue keeps the average cost it found; only a receipt changes it below.
    v.ending_cost = v.beginning_cost;
    if (in) {
      // Averaging makes sense only over a positive stock. When the beginning is zero or negative,
      // the receipt's own cost becomes the new cost: from -2 units, receiving 5 at 8 gives 8. The
      // test on the ending also keeps the division away from zero.
      v.ending_cost = v.beginning > Currency() && v.ending > Currency()
                          ? MovingAverage(v.beginning, v.beginning_cost, qin, l.unit_cost, v.ending)
                          : l.unit_cost;
      // Later receipts of the same item overwrite the pair, so the item gets the figures of its
      // last receiving line. Issues add nothing here and leave the item's two cost columns
      // untouched.
      costs[l.item] = {v.ending_cost, l.unit_cost};
    }
    auto pending = valuation_pending.find(l.item);
    // Only the last valuation row of each item may stay current. The earlier ones of this
    // transaction are still inserted, already cancelled, so that every line leaves its step in the
    // history.
    if (pending != valuation_pending.end()) valuation_rows[pending->second].cancelled = true;
    valuation_pending[l.item] = valuation_rows.size();
    valuation_rows.push_back(v);
    last = v;
  }

  // Writes: cancel the superseded rows, then add their successors.
  if (!stock_cancel.empty()) {
    std::string cases;
    std::set<std::string> ids;
    for (const auto& [id, reserved] : stock_cancel) {
      // One CASE statement gives each row its own reservation. The WHERE list must hold the same
      // ids as the CASE branches, since a row without a branch would get NULL.
      cases += " WHEN " + SQLLiteral(id) + " THEN " + SQLLiteral(reserved);
      ids.insert(id);
    }
    db.Execute("UPDATE " + kStock + " SET [Record_Cancelled]=1,[Reserved_Quantity]=CASE [Id]" + cases +
               " END WHERE [Id] IN (" + InList(ids) + ")");
  }
  const std::string type = SQLLiteral(t.type);
  const std::string number = SQLLiteral(static_cast<int64_t>(std::stoll(t.number)));
  static const std::vector<std::string> kInsertedStockColumns = {"Id",
                                                                 "Company",
                                                                 "Item_Id",
                                                                 "Warehouse_Id",
                                                                 "Line",
                                                                 "DateTime",
                                                                 "Source_Type_Code",
                                                                 "Source_Number",
                                                                 "Source_Line",
                                                                 "Inventory_transaction_id",
                                                                 "Beginning_Inventory",
                                                                 "Quantity_In",
                                                                 "Quantity_Out",
                                                                 "Ending_Inventory",
                                                                 "Reserved_Quantity",
                                                                 "Unit_cost_price",
                                                                 "BaseItem_Currency_Id",
                                                                 "BaseItem_Currency_Exchange",
                                                                 "BaseItem_Unit_Cost_Price",
                                                                 "Identification",
                                                                 "Customs",
                                                                 "Customs_Declaration",
                                                                 "Customs_Declaration_Date",
                                                                 "Detail_Notes",
                                                                 "Record_Cancelled"};
  for (size_t at = 0; at < stock_rows.size(); at += kRowsPerStatement) {
    TSQLRows rows;
    for (size_t i = at; i < std::min(stock_rows.size(), at + kRowsPerStatement); ++i) {
      const TNewStockRow& r = stock_rows[i];
      // The values are matched to `kInsertedStockColumns` by position alone, so a column added or
      // moved there has to be added or moved here in the same place. `when`, `type`, `number` and
      // the declaration date are already literals and are not quoted again.
      rows.push_back({SQLLiteral(r.id),
                      SQLLiteral(r.company),
                      SQLLiteral(r.item),
                      SQLLiteral(r.warehouse),
                      SQLLiteral(r.line),
                      when,
                      type,
                      number,
                      SQLLiteral(r.source_line),
                      SQLLiteral(CurrentId),
                      SQLLiteral(r.beginning),
                      SQLLiteral(r.in),
                      SQLLiteral(r.out),
                      SQLLiteral(r.ending),
                      SQLLiteral(r.reserved),
                      SQLLiteral(r.unit_cost),
                      SQLLiteral(r.base_currency),
                      SQLLiteral(r.base_exchange),
                      SQLLiteral(r.base_unit_cost),
                      r.by_serial ? SQLLiteral(r.serial) : "NULL",
                      r.by_customs ? SQLLiteral(r.customs) : "NULL",
                      r.by_customs ? SQLLiteral(r.declaration) : "NULL",
                      r.by_customs ? r.declaration_date : "NULL",
                      r.notes.empty() ? std::string("NULL") : SQLLiteral(r.notes),
                      r.cancelled ? "1" : "0"});
    }
    db.Execute(SQLInsertRowsStatement("inventory_stock", kInsertedStockColumns, rows));
  }
  if (!valuation_cancel.empty()) {
    std::set<std::string> ids(valuation_cancel.begin(), valuation_cancel.end());
    db.Execute(
        SQLUpdateStatement("inventory_stock_valuation", {{"Record_Cancelled", "1"}}, "[Id] IN (" + InList(ids) + ")"));
  }
  static const std::vector<std::string> kInsertedValuationColumns = {"Id",
                                                                     "Company",
                                                                     "Item_Id",
                                                                     "Layer",
                                                                     "Line",
                                                                     "DateTime",
                                                                     "Source_Type_Code",
                                                                     "Source_Number",
                                                                     "Source_Line",
                                                                     "Inventory_transaction_id",
                                                                     "Beginning_Inventory",
                                                                     "Beginning_Unit_Cost",
                                                                     "Quantity_In",
                                                                     "Quantity_Out",
                                                                     "Last_Unit_Cost",
                                                                     "Ending_Inventory",
                                                                     "Ending_Unit_Cost",
                                                                     "Record_Cancelled"};
  for (size_t at = 0; at < valuation_rows.size(); at += kRowsPerStatement) {
    TSQLRows rows;
    for (size_t i = at; i < std::min(valuation_rows.size(), at + kRowsPerStatement); ++i) {
      const TNewValuationRow& v = valuation_rows[i];
      // The order follows `kInsertedValuationColumns` in the same way; the fixed "0" is the Layer
      // column.
      rows.push_back({SQLLiteral(v.id), SQLLiteral(v.company), SQLLiteral(v.item), "0", SQLLiteral(v.line), when, type,
                      number, SQLLiteral(v.source_line), SQLLiteral(CurrentId), SQLLiteral(v.beginning),
                      SQLLiteral(v.beginning_cost), SQLLiteral(v.in), SQLLiteral(v.out), SQLLiteral(v.last_cost),
                      SQLLiteral(v.ending), SQLLiteral(v.ending_cost), v.cancelled ? "1" : "0"});
    }
    db.Execute(SQLInsertRowsStatement("inventory_stock_valuation", kInsertedValuationColumns, rows));
  }
  if (!costs.empty()) {
    std::string average, last;
    std::set<std::string> ids;
    for (const auto& [item, c] : costs) {
      average += " WHEN " + SQLLiteral(item) + " THEN " + SQLLiteral(c.first);
      last += " WHEN " + SQLLiteral(item) + " THEN " + SQLLiteral(c.second);
      ids.insert(item);
    }
    db.Execute("UPDATE " + kItems + " SET [Average_Cost]=CASE [Id]" + average + " END,[Last_Cost]=CASE [Id]" + last +
               " END WHERE [Id] IN (" + InList(ids) + ")");
  }
  context = "INV-TRANS" + t.number;
  // The first leg of a transfer leaves the header at PendingTransfer, which Execute_Bulk also
  // selects, and that is what brings the receiving leg in. Everything else ends as Posted. The
  // status is written in the same unit of work as the rows, so a transaction cannot be posted
  // twice for the same leg.
  const bool first_leg = t.transfer && t.status == StatusValue(TInventoryTransactionStatus::Pending);
  SetStatus(first_leg ? TInventoryTransactionStatus::PendingTransfer : TInventoryTransactionStatus::Posted, "");
  return "OK";
}

// Goes through the lines in order, finds the stock row each one would draw on and compares
// quantities, stopping at the first shortage. It writes nothing: it answers "OK" or a text, which
// PostStock stores as the refusal's reason. Reserved_Quantity plays no part, only Ending_Inventory
// less what earlier lines took.
std::string TProcessInventoryTransaction::Check_Stock(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kCheckRef, TAnswerForm::Plain);
  dac::TUniQuery h, q, r;
  if (!db.TrySelect(h, "SELECT [Id],[Number],[Type_Code],[Status],[Warehouse_Id],[Warehouse_Id_Destination] FROM " +
                           kHeaders + " WHERE [Id]=" + SQLLiteral(CurrentId))) {
    return "Can not Open inventory_transactions";
  }
  const THeader t = ReadHeader(h);
  if (!db.TrySelect(q, kLineColumns + kLines + " WHERE [Inventory_Transaction_Id]=" + SQLLiteral(CurrentId) +
                           " ORDER BY [Line]")) {
    return "Can not open inventory_transactions_detail";
  }
  // What earlier lines took from each stock row (by its id, or by the chain
  // a line without row would have opened).
  std::map<std::string, Currency> taken;
  for (q.First(); !q.Eof(); q.Next()) {
    const TStockLine l = ReadLine(q);
    if (l.item.empty()) return "Item Id is null";
    if (!db.TrySelect(r, "SELECT [Inventory_Control] FROM " + kItems + " WHERE [Id]=" + SQLLiteral(l.item))) {
      return "Can not open items";
    }
    const auto control = ParseControl(Text(r, "Inventory_Control"));
    if (control == TControl::NotInventoried) continue;
    std::string sql;
    if (!l.stock_id.empty()) {
      sql = kStockColumns + kStock + " WHERE [Id]=" + SQLLiteral(l.stock_id);
    } else {
      sql = kStockColumns + kStock + " WHERE [Record_Cancelled]=0 AND [Item_Id]=" + SQLLiteral(l.item) +
            " AND [Warehouse_Id]=" + SQLLiteral(t.warehouse);
      // IFNULL makes a stored NULL equal to an empty value, so a line without a serial finds the
      // rows that have none; a plain comparison with NULL would never match.
      if (control && BySerial(*control)) sql += " AND IFNULL([Identification],'')=" + SQLLiteral(l.serial);
      if (control && ByCustoms(*control)) {
        sql += " AND IFNULL([Customs_Declaration],'')=" + SQLLiteral(l.declaration);
      }
      // Same order as PostStock reads the current rows in, so when several match, both look at the
      // same one first.
      sql += " ORDER BY [Line],[Id] LIMIT 1";
    }
    if (!db.TrySelect(r, sql)) return "Can not open inventory_stock";
    const Currency ending = Amount(r, "Ending_Inventory");
    // When no stock row exists, the key is built from item, serial and declaration so that such
    // lines still share one running total. The leading bar marks it as made up rather than read
    // from a row.
    const std::string key = r.IsEmpty() ? "|" + l.item + "|" + l.serial + "|" + l.declaration : Text(r, "Id");
    Currency& used = taken[key];
    const Currency available = ending - used;
    if (l.quantity > available) {
      return "INV-TRANS No." + t.number + " Ln." + std::to_string(l.line) + "Quantity = " + l.quantity.ToString() +
             "  Available Stock = " + available.ToString();
    }
    used += l.quantity;
  }
  return "OK";
}

}  // namespace kvx::process::inventory
