// TProcessInventoryPS: a document's inventory rows, the inventory
// transaction queued from them, and the operations that rework a
// document's lines before they go to inventory.
//
// Map: the statement helpers; Validate_Purchases_Sales_Detail;
// Fill_Purchases_Sales_Inventory; CreatePSI_To_InventoryTransactions (what
// the document's earlier transactions carried, the difference, the number,
// the rows); the serial-number list and Split_Identification; the line
// copy; the stock check (CheckKardexStock, Validatestock) and Split_SS; the
// copy of inventory rows (ClonePO_InventoryTransactions).
#include "process/inventory/processInventoryPS.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.DocumentNumbers.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/inventory/KVX.Status.Inventory.h"

namespace kvx::process::inventory {

namespace {

using fields::Amount;
using fields::Text;

// Carries a document from its lines to a queued inventory transaction.
// Fill_Purchases_Sales_Inventory validates the lines and rebuilds the document's inventory rows
// from them; CreatePSI_To_InventoryTransactions then compares those rows with what earlier
// transactions carried and queues the difference. A changed line therefore reaches the queue after
// the rows are filled again. The splits change the lines themselves, so they belong before the
// fill. The writing operations share a pattern: lock the master row where one document is
// reworked, write inside a unit of work, commit last. Open and Exec run nearly all their SQL.
const std::string kDocuments = "*database*.[purchases_sales_master]";
const std::string kDocumentLines = "*database*.[purchases_sales_detail]";
const std::string kInventoryRows = "*database*.[purchases_sales_inventory]";
const std::string kItems = "*database*.[items]";
const std::string kHeaders = "*database*.[inventory_transactions]";
const std::string kLines = "*database*.[inventory_transactions_detail]";
const std::string kEntries = "*database*.[inventory_kardex]";

// The movement of a document kind (its Type_Code trimmed); "" for a kind
// that moves no stock of its own.
std::string Movement(const std::string& type) {
  // Compares exactly, so the caller trims the code first. The word returned becomes the Type_Code
  // of the inventory rows and of the queued transaction, and it also selects the quantity column
  // there.
  if (type == "PO") return "Ordered";
  if (type == "PR") return "In";
  if (type == "SO") return "Committed";
  if (type == "SS") return "Out";
  return "";
}

std::string Trimmed(const std::string& text) { return std::string(TrimControls(text)); }

// "1, 3, ": the lines of a validation message.
std::string LineList(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + ", ";
  return out;
}

// The value / quantity to the cent, half to even, from the exact quotient;
// 0 for a quantity of 0.
Currency UnitCost(Currency value, Currency quantity) {
  // Raw amounts are in ten-thousandths. Value 10 over quantity 3 is 100000 x 100 / 30000, which
  // rounds to 333 cents; times 100 that is raw 33300, or 3.33. An exact half goes to the even
  // cent: 0.25 over 2 gives 0.12.
  if (quantity.IsZero()) return Currency();
  const bool negative = quantity.Raw() < 0;
  // The sign moves to the numerator so that the divisor is positive; -10 over -3 still gives 3.33.
  // Widening to 128 bits comes before the multiplication, which could overflow 64 bits for a large
  // value.
  const __int128 n = static_cast<__int128>(value.Raw()) * 100 * (negative ? -1 : 1);
  const __int128 d = negative ? -static_cast<__int128>(quantity.Raw()) : quantity.Raw();
  return Currency::FromRaw(DivRound(n, d, RoundingMode::HalfEven) * 100);
}

// What one inventory line moves: action, warehouse, item, batch, serial.
using TMoveKey = std::tuple<std::string, std::string, std::string, std::string, std::string>;

// One line to queue. Quantity and value are negative when the line gives back something queued
// before.
struct TMove {
  TMoveKey key;
  Currency quantity, value;
};

// The statement that copies row `source_id` of `table` into a new row: each
// column as the source's, except those `set` gives a literal for, and
// Status 0 where the table has one. `columns` are the table's (the fields of
// a `SELECT *`).
std::string CopyRowStatement(const std::string& table, const std::vector<std::string>& columns,
                             const std::string& source_id, const std::map<std::string, std::string>& set) {
  std::string names, values;
  // Values stay column references unless overridden, so the INSERT ... SELECT copies them inside
  // the database. An override for a column the table lacks has no effect.
  for (const std::string& c : columns) {
    std::string value = "[" + c + "]";
    for (const auto& [name, literal] : set) {
      if (SameTextAZ(c, name)) value = literal;
    }
    if (SameTextAZ(c, "Status") && set.count("Status") == 0) value = "0";
    names += (names.empty() ? "[" : ",[") + c + "]";
    values += (values.empty() ? "" : ",") + value;
  }
  return "INSERT INTO " + table + " (" + names + ") SELECT " + values + " FROM " + table +
         " WHERE [Id]=" + SQLLiteral(source_id);
}

// The document's line to give the next new line: after the highest one
// (and after the line count, should the lines be numbered from 0).
std::string NextLineStatement(const std::string& document_id) {
  // Answers the last number in use, not the next: 0 for a document without lines. Callers
  // increment it before each new line.
  return "SELECT GREATEST(COUNT(*),IFNULL(MAX([Line]),0)) AS Last FROM " + kDocumentLines +
         " WHERE [Purchases_Sales_Id]=" + SQLLiteral(document_id);
}

}  // namespace

// Returns nothing, so a failed read has to surface as an exception; callers carry on as if the
// rows were there. The op name goes along to label the statement.
void TProcessInventoryPS::Open(dac::TUniQuery& q, const std::string& sql, std::string_view op) {
  TStatements(*FKVXUserSession, " " + std::string(op), TAnswerForm::Plain).Select(q, sql);
}

void TProcessInventoryPS::Exec(const std::string& sql, std::string_view op) {
  TStatements(*FKVXUserSession, " " + std::string(op), TAnswerForm::Plain).Execute(sql);
}

// SET TRANSACTION without a scope changes the next transaction and is refused by MySQL inside an
// open one. So it is left out when the caller has a transaction, whose isolation level then
// stands. A missing or unconnected link counts as not nested. Call it before creating the unit of
// work.
void TProcessInventoryPS::ReadCommittedUnlessNested() {
  const dac::TUniConnection* link = FKVXUserSession->KVXDatabase().DBConnection();
  if (link == nullptr || !link->Connected() || !link->InTransaction()) {
    Exec("SET TRANSACTION ISOLATION LEVEL READ COMMITTED", "ReadCommitted");
  }
}

// Goes over one result twice: first for lines whose item does not exist, then for missing purchase
// settings. Unknown items end the check, so the two kinds of problem are not mixed in one answer.
// It writes nothing.
std::string TProcessInventoryPS::Validate_Purchases_Sales_Detail(const std::string& Purchases_sales_Id) {
  constexpr std::string_view op = "Validate_Purchases_Sales_Detail";
  try {
    dac::TUniQuery q;
    Open(q, "SELECT [Id],[Type_Code] FROM " + kDocuments + " WHERE [Id]=" + SQLLiteral(Purchases_sales_Id), op);
    if (q.IsEmpty()) return "Error: purchases_sales_master no encontrado con id=" + Purchases_sales_Id;
    const std::string type = Trimmed(Text(q, "Type_Code"));
    // A failed read answers "Error: " and the statement's answer.
    Open(q,
         "SELECT d.[Line],i.[Id] AS Found,i.[Inventory_Control],i.[GL_Account_Inventory_PO],i.[PO_Warehouse],"
         "i.[GL_Account_Inventory_PR],i.[PR_Warehouse] FROM " +
             kDocumentLines + " d LEFT JOIN " + kItems + " i ON i.[Id]=d.[Item_Id] WHERE d.[Purchases_Sales_Id]=" +
             SQLLiteral(Purchases_sales_Id) + " ORDER BY d.[Line],d.[Id]",
         op);
    std::vector<std::string> unknown, unset;
    for (q.First(); !q.Eof(); q.Next()) {
      // Found is the item's own id from the LEFT JOIN and is NULL when no item matches. An inner
      // join would drop such lines and hide them.
      if (q.FieldByName("Found").IsNull()) unknown.push_back(Text(q, "Line"));
    }
    if (!unknown.empty()) return "Error: Productos no dados de alta de la(s) línea(s): " + LineList(unknown);
    for (q.First(); !q.Eof(); q.Next()) {
      // Items outside inventory need no warehouse or account. For the others, the test below
      // concerns PO and PR; lines of other document kinds need just an existing item.
      if (Trimmed(Text(q, "Inventory_Control")) == "NOTINV") continue;
      // A purchase's item must say where it is received and on which
      // account it is carried.
      if ((type == "PO" && (Text(q, "GL_Account_Inventory_PO").empty() || Text(q, "PO_Warehouse").empty())) ||
          (type == "PR" && (Text(q, "GL_Account_Inventory_PR").empty() || Text(q, "PR_Warehouse").empty()))) {
        unset.push_back(Text(q, "Line"));
      }
    }
    if (!unset.empty()) {
      return "Error: Faltan parámetros de almacén y cuenta contable de los productos de la(s) línea(s): " +
             LineList(unset);
    }
    return "OK";
  } catch (const dac::EDBConnectionError&) {
    // This handler must stand before the general one, or a lost link would be reported as an
    // ordinary error of the document.
    throw;
  } catch (const std::exception& e) {
    return "Error: " + std::string(e.what());
  }
}

// Replaces the document's rows as a whole, with new ids, so it can be run again after the lines
// change. Delete and insert share one unit of work, and a refused validation returns before either
// of them.
std::string TProcessInventoryPS::Fill_Purchases_Sales_Inventory(const std::string& Purchases_sales_Id) {
  constexpr std::string_view op = "Fill_Purchases_Sales_Inventory";
  TKVXUserSession& s = *FKVXUserSession;
  try {
    ReadCommittedUnlessNested();
    TUnitOfWork work(s, "zzz_inventory_rows");
    dac::TUniQuery doc, lines;
    // The document's lock keeps two rebuilds of it from interleaving.
    Open(doc,
         "SELECT [Id],[Type_Code],[Warehouse_Id],[Company] FROM " + kDocuments +
             " WHERE [Id]=" + SQLLiteral(Purchases_sales_Id) + " FOR UPDATE",
         op);
    // Validation also answers for a document that does not exist. That is why doc is read without
    // an IsEmpty test, and why its fields are read below this line.
    const std::string answer = Validate_Purchases_Sales_Detail(Purchases_sales_Id);
    if (!IsOk(answer)) return answer;
    const std::string type = Trimmed(Text(doc, "Type_Code"));
    const std::string company = Text(doc, "Company");
    const std::string movement = Movement(type);
    const bool moves = !movement.empty();
    const std::string warehouse = Text(doc, "Warehouse_Id");

    Open(lines,
         "SELECT d.[Item_Id],CAST(d.[Quantity] AS DECIMAL(19,4)) AS Quantity,"
         "CAST(d.[Document_Subtotal] AS DECIMAL(19,4)) AS Subtotal,"
         "CAST(d.[BaseItem_Currency_Exchange] AS DECIMAL(19,4)) AS Exchange,d.[Purchases_Detail_Source_Id],"
         "d.[Stock_Batch],d.[Identification],i.[Inventory_Kardex_Type] FROM " +
             kDocumentLines + " d LEFT JOIN " + kItems + " i ON i.[Id]=d.[Item_Id] WHERE d.[Purchases_Sales_Id]=" +
             SQLLiteral(Purchases_sales_Id) + " ORDER BY d.[Line],d.[Id]",
         op);
    // Runs even when no line yields a row below: a document whose lines are gone ends with no
    // inventory rows and "OK".
    Exec("DELETE FROM " + kInventoryRows + " WHERE [Purchases_Sales_Id]=" + SQLLiteral(Purchases_sales_Id), op);

    TSQLRows values;
    int line = 0;
    for (lines.First(); !lines.Eof(); lines.Next()) {
      // Items of every kardex kind are kept (batch-and-serial ones too);
      // another type has no kardex to move.
      const int64_t kardex_type = fields::Whole(lines, "Inventory_Kardex_Type");
      // The skip comes before the counter, so rows are numbered 1, 2, 3 without gaps. If the
      // second of three lines is skipped, the third becomes row 2; Line here need not match the
      // document's Line.
      if (kardex_type < 0 || kardex_type > 3) continue;
      ++line;
      Currency exchange = Amount(lines, "Exchange");
      // A rate of 0 counts as 1, otherwise the value would be lost. A subtotal of 100 at 18.5
      // gives 1850, and at 0 it stays 100.
      if (exchange.IsZero()) exchange = Currency::FromInt(1);
      const Currency value = Currency::Mul(Amount(lines, "Subtotal"), exchange, RoundingMode::HalfEven);
      dac::TField& quantity = lines.FieldByName("Quantity");
      const std::string source = Text(lines, "Purchases_Detail_Source_Id");
      // An empty source id is stored as an empty literal for PR and SO and as NULL for other
      // kinds.
      const bool source_always = type == "PR" || type == "SO";
      values.push_back({SQLLiteral(s.NewId10()), SQLLiteral(company), SQLLiteral(Purchases_sales_Id), SQLLiteral(line),
                        moves ? SQLLiteral(movement) : "NULL", SQLLiteral(Text(lines, "Item_Id")),
                        moves ? SQLLiteral(warehouse) : "NULL", moves ? SQLLiteral(Text(lines, "Stock_Batch")) : "NULL",
                        moves ? SQLLiteral(Text(lines, "Identification")) : "NULL",
                        quantity.IsNull() ? std::string("NULL") : SQLLiteral(quantity.AsCurrency()), SQLLiteral(value),
                        SQLLiteral(value),
                        source.empty() && !source_always ? std::string("NULL") : SQLLiteral(source)});
    }
    // An INSERT without rows is not a valid statement, so it is left out.
    if (!values.empty()) {
      Exec(SQLInsertRowsStatement(
               "purchases_sales_inventory",
               {"Id", "Company", "Purchases_Sales_Id", "Line", "Type_Code", "Item_Id", "Warehouse_Id", "Stock_Batch",
                "Item_Serial", "Quantity", "Value", "Value_Original", "Purchases_Inventory_Id"},
               values),
           op);
    }
    work.Commit();
    return "OK";
  } catch (const dac::EDBConnectionError&) {
    throw;
  } catch (const std::exception& e) {
    return "Error: " + std::string(e.what());
  }
}

// Can be run repeatedly for one document: what was queued before is subtracted, and a run without
// changes writes nothing. It reads the rows Fill_Purchases_Sales_Inventory left and does not
// refresh them. There is no catch, so failures other than the ones answered below are raised to
// the caller.
std::string TProcessInventoryPS::CreatePSI_To_InventoryTransactions(const std::string& PS_Id) {
  constexpr std::string_view op = "CreatePSI_To_InventoryTransactions";
  TKVXUserSession& s = *FKVXUserSession;
  ReadCommittedUnlessNested();
  TUnitOfWork work(s, "zzz_inventory_queue");
  dac::TUniQuery doc, rows, earlier;
  // The document's lock keeps two handlings of it from both queueing the
  // same difference.
  Open(doc,
       "SELECT [Id],[Type_Code],[Number],[Company],[DateTime] FROM " + kDocuments + " WHERE [Id]=" + SQLLiteral(PS_Id) +
           " FOR UPDATE",
       op);
  if (doc.IsEmpty()) return " No record found purchases_sales_master " + PS_Id;
  const std::string type = Trimmed(Text(doc, "Type_Code"));
  const std::string kind = Movement(type);
  const std::string company = Text(doc, "Company");
  // TrySelect reports a failed read as false, which lets this step give its own answer instead of
  // raising.
  if (!TStatements(s, " " + std::string(op), TAnswerForm::Plain)
           .TrySelect(rows,
                      "SELECT [Type_Code],[Warehouse_Id],[Item_Id],[Stock_Batch],[Item_Serial],[Quantity],"
                      "[Value] FROM " +
                          kInventoryRows + " WHERE [Purchases_Sales_Id]=" + SQLLiteral(PS_Id) +
                          " ORDER BY [Line],[Id]")) {
    return "Can not Open datasetPS_Inventory " + PS_Id;
  }

  // What the document's earlier transactions of this kind queued, refused
  // ones aside (they moved nothing).
  Open(earlier,
       "SELECT d.[Action],d.[Warehouse_Id],d.[Item_Id],d.[Stock_Batch],d.[Item_Serial],d.[Quantity],d.[Ordered],"
       "d.[Committed],d.[Value] FROM " +
           kHeaders + " h JOIN " + kLines + " d ON d.[Inventory_Transaction_Id]=h.[Id] WHERE h.[Company]=" +
           SQLLiteral(company) + " AND h.[Source_Document]=" + SQLLiteral(PS_Id) +
           " AND IFNULL(h.[Type_Code],'')=" + SQLLiteral(kind) + " AND IFNULL(h.[Status],0)<>" +
           SQLLiteral(TInventoryTransactionStatus::Refused) + " ORDER BY h.[Number],d.[Line]",
       op);
  // Only the action column differs by source: Type_Code in the document's rows, Action in queued
  // lines. Both sides must build the key alike; otherwise unchanged stock would look both new and
  // vanished, and would be queued twice, once positive and once negative.
  auto Key = [](dac::TUniQuery& q, std::string_view action) {
    return TMoveKey{Text(q, action), Text(q, "Warehouse_Id"), Text(q, "Item_Id"), Text(q, "Stock_Batch"),
                    Text(q, "Item_Serial")};
  };
  std::map<TMoveKey, std::pair<Currency, Currency>> carried, now;
  for (earlier.First(); !earlier.Eof(); earlier.Next()) {
    auto& c = carried[Key(earlier, "Action")];
    // A queued line has its quantity in one of three columns, depending on the transaction's kind.
    // Adding them gives the amount without asking which kind it was.
    c.first += Amount(earlier, "Quantity") + Amount(earlier, "Ordered") + Amount(earlier, "Committed");
    c.second += Amount(earlier, "Value");
  }
  std::vector<TMove> current;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    TMove m{Key(rows, "Type_Code"), Amount(rows, "Quantity"), Amount(rows, "Value")};
    auto& n = now[m.key];
    // Totals per key serve the comparison, while current keeps the single rows for keys queued for
    // the first time.
    n.first += m.quantity;
    n.second += m.value;
    current.push_back(std::move(m));
  }
  // Both must be empty. When just the document's rows are gone, the run goes on so that what was
  // carried is given back.
  if (current.empty() && carried.empty()) return " No record found datasetPS_Inventory " + PS_Id;

  // A key the earlier transactions never carried is queued row by row; a
  // carried one by its difference, once; a carried key the document no
  // longer has is given back.
  std::vector<TMove> moves;
  std::set<TMoveKey> done;
  for (const TMove& m : current) {
    auto c = carried.find(m.key);
    if (c == carried.end()) {
      // The first row of a carried key queues the difference for the whole key and later rows of
      // it add nothing. Rows of 6 and 7 against 10 carried give one line of 3; with nothing
      // carried they would give two lines, 6 and 7.
      moves.push_back(m);
    } else if (done.insert(m.key).second) {
      const auto& n = now[m.key];
      const TMove diff{m.key, n.first - c->second.first, n.second - c->second.second};
      // A change of value alone is queued too, with quantity 0. A key where neither changed is
      // left out.
      if (!diff.quantity.IsZero() || !diff.value.IsZero()) moves.push_back(diff);
    }
  }
  for (const auto& [key, c] : carried) {
    // Carried 5 worth 50 becomes -5 worth -50. On the next run the carried sums of that key are
    // zero, so this test keeps it from being given back again.
    if (now.count(key) == 0 && (!c.first.IsZero() || !c.second.IsZero())) {
      moves.push_back({key, -c.first, -c.second});
    }
  }
  // Leaves before a number is taken, so a run without differences uses none and does not wait for
  // the counter.
  if (moves.empty()) return "OK";

  // The company's next number, raised under the counter row's lock; a
  // company without a row gets one.
  const TStatements numbers(s, " " + std::string(op), TAnswerForm::Db);
  // Taken inside the unit of work that inserts the transaction, after the document's lock.
  const int64_t number = NextDocumentNumber(numbers, company, counters::kInventoryTransactions);

  const bool document_date =
      s.ParametersEntityRead("processInventoryTransaction", "UsePurchasesSales_DateTime", "false") == "true";
  dac::TField& date = doc.FieldByName("DateTime");
  // The document's own date is used when the parameter is exactly "true", and a document without a
  // date then queues NULL. Otherwise the session's current time is used.
  const std::string when = !document_date  ? SQLDateTimeLiteral(s.Now())
                           : date.IsNull() ? std::string("NULL")
                                           : SQLDateTimeLiteral(date.AsDateTime());
  const std::string id = s.NewId10();
  // Source_Document, Type_Code, Company and Status are what the query for earlier transactions
  // filters on. Without them the next run would miss this transaction and queue the same amounts
  // again.
  Exec(SQLInsertStatement("inventory_transactions", {{"Id", SQLLiteral(id)},
                                                     {"Company", SQLLiteral(company)},
                                                     {"Type_Code", SQLLiteral(kind)},
                                                     {"Number", SQLLiteral(number)},
                                                     {"DateTime", when},
                                                     {"Source_Document", SQLLiteral(PS_Id)},
                                                     {"Description", SQLLiteral(type + " " + Text(doc, "Number"))},
                                                     {"Status", SQLLiteral(TInventoryTransactionStatus::Pending)}}),
       op);
  // The quantity goes to the column the transaction's kind reads.
  const std::string column = kind == "Committed" ? "Committed" : kind == "Ordered" ? "Ordered" : "Quantity";
  TSQLRows values;
  int line = 0;
  for (const TMove& m : moves) {
    const auto& [action, warehouse, item, batch, serial] = m.key;
    // Unit_Cost is derived from the difference, not copied: -5 worth -50 gives 10.00. For a
    // quantity of 0 it is 0, and the change shows in Value alone.
    values.push_back({SQLLiteral(s.NewId10()), SQLLiteral(company), SQLLiteral(id), SQLLiteral(++line),
                      SQLLiteral(action), SQLLiteral(warehouse), SQLLiteral(item), SQLLiteral(batch),
                      SQLLiteral(serial), SQLLiteral(m.quantity), SQLLiteral(UnitCost(m.value, m.quantity)),
                      SQLLiteral(m.value)});
  }
  Exec(SQLInsertRowsStatement("inventory_transactions_detail",
                              {"Id", "Company", "Inventory_Transaction_Id", "Line", "Action", "Warehouse_Id", "Item_Id",
                               "Stock_Batch", "Item_Serial", column, "Unit_Cost", "Value"},
                              values),
       op);
  work.Commit();
  return "OK";
}

// Gives the number of values only when the list begins with a comma, as Split_Identification
// prepares it: ",A,B,C" gives 3, "A,B,C" gives 2.
int TProcessInventoryPS::CountIdentificationValue(const std::string& Identification) {
  int count = 0;
  for (char c : Identification) count += c == ',' ? 1 : 0;
  return count;
}

// Positions count from 0 and a negative one gives an empty string. With the leading comma,
// position 0 is the empty piece before it, so serials start at 1. Past the end the last piece is
// repeated.
std::string TProcessInventoryPS::Identification_number(const std::string& Identification, int Position) {
  if (Position < 0) return "";
  std::string rest = Identification, piece;
  for (int step = 0; step <= Position; ++step) {
    const size_t comma = rest.find(',');
    if (comma == std::string::npos) return Trimmed(rest);
    piece = rest.substr(0, comma);
    rest = rest.substr(comma + 1);
  }
  return piece;
}

// Opens no unit of work, so the insert belongs to whatever transaction the caller has open. Until
// the caller changes them, the clone shares the source's line number, quantity and serial.
std::string TProcessInventoryPS::Clone_purchases_sales_detail(const std::string& Source_Detail_Id) {
  constexpr std::string_view op = "Clone_purchases_sales_detail";
  dac::TUniQuery q;
  Open(q, "SELECT * FROM " + kDocumentLines + " WHERE [Id]=" + SQLLiteral(Source_Detail_Id), op);
  if (q.IsEmpty()) throw EKVXError("Error: purchases_sales_detail no encontrado con id=" + Source_Detail_Id);
  const std::string id = FKVXUserSession->NewId10();
  Exec(CopyRowStatement(kDocumentLines, q.FieldNames(), Source_Detail_Id, {{"Id", SQLLiteral(id)}}), op);
  return id;
}

// Turns a line of quantity 3 with "A,B,C" into three lines of quantity 1. The document's lock
// comes before the last line number is read, so two splits of one document cannot hand out the
// same numbers. A mismatch on a later line ends the whole split before Commit.
std::string TProcessInventoryPS::Split_Identification(const std::string& Purchases_sales_Id) {
  constexpr std::string_view op = "Split_Identification";
  try {
    ReadCommittedUnlessNested();
    TUnitOfWork work(*FKVXUserSession, "zzz_inventory_split");
    dac::TUniQuery q;
    Open(q, "SELECT [Id] FROM " + kDocuments + " WHERE [Id]=" + SQLLiteral(Purchases_sales_Id) + " FOR UPDATE", op);
    if (q.IsEmpty()) return "Error: purchases_sales_master no encontrado con id=" + Purchases_sales_Id;
    Open(q, NextLineStatement(Purchases_sales_Id), op);
    int64_t next = q.FieldByName("Last").AsInteger();

    struct TLine {
      std::string id, line, identification;
      bool has_quantity;
      Currency quantity;
    };
    std::vector<TLine> lines;
    Open(q,
         "SELECT [Id],[Line],CAST([Quantity] AS DECIMAL(19,4)) AS Quantity,[Identification] FROM " + kDocumentLines +
             " WHERE [Purchases_Sales_Id]=" + SQLLiteral(Purchases_sales_Id) + " ORDER BY [Line],[Id]",
         op);
    for (q.First(); !q.Eof(); q.Next()) {
      lines.push_back({Text(q, "Id"), Text(q, "Line"), Text(q, "Identification"), !q.FieldByName("Quantity").IsNull(),
                       Amount(q, "Quantity")});
    }
    for (const TLine& l : lines) {
      if (TrimControls(l.identification).empty()) continue;
      // A leading comma makes position 1 the first serial number.
      const std::string list = "," + l.identification;
      const int count = CountIdentificationValue(list);
      if (!l.has_quantity || l.quantity != Currency::FromInt(count)) {
        return "Error: La cantidad no coincide con los números de serie registrados Línea: " + l.line;
      }
      // One serial with quantity 1 is already in final form. That also makes a second run
      // harmless: lines split earlier come through here unchanged.
      if (count < 2) continue;
      const std::string one = SQLLiteral(Currency::FromInt(1));
      Exec(SQLUpdateStatement("purchases_sales_detail",
                              {{"Identification", SQLLiteral(Identification_number(list, 1))}, {"Quantity", one}},
                              "[Id]=" + SQLLiteral(l.id)),
           op);
      // Serials 2 to count go onto clones numbered from next + 1, so new lines follow the
      // document's existing ones instead of standing beside their source.
      for (int position = 2; position <= count; ++position) {
        const std::string clone = Clone_purchases_sales_detail(l.id);
        Exec(SQLUpdateStatement("purchases_sales_detail",
                                {{"Line", SQLLiteral(++next)},
                                 {"Identification", SQLLiteral(Identification_number(list, position))},
                                 {"Quantity", one}},
                                "[Id]=" + SQLLiteral(clone)),
             op);
      }
    }
    work.Commit();
    return "OK";
  } catch (const dac::EDBConnectionError&) {
    throw;
  } catch (const std::exception& e) {
    return "Error: " + std::string(e.what());
  }
}

// Uses the on-hand sum as it stands, without locking or setting anything aside, so the answer does
// not account for other lines that want the same stock.
Currency TProcessInventoryPS::CheckKardexStock(const std::string& Company, const std::string& Item_id,
                                               const std::string& WareHouse_Id) {
  dac::TUniQuery q;
  Open(q,
       "SELECT IFNULL(SUM([Stock_OnHand]),0) AS Stock FROM " + kEntries + " WHERE [Company]=" + SQLLiteral(Company) +
           " AND [Item_Id]=" + SQLLiteral(Item_id) + " AND [WareHouse_Id]=" + SQLLiteral(WareHouse_Id),
       "CheckKardexStock");
  return Amount(q, "Stock");
}

// Stops at the first line that wants more than the stock; a quantity equal to it passes. Lines are
// not added up per item, so two lines of 6 pass against 10. A line without a known item has no
// control and is skipped.
std::string TProcessInventoryPS::Validatestock(const std::string& Purchases_sales_Id) {
  constexpr std::string_view op = "Validatestock";
  dac::TUniQuery doc, lines;
  Open(doc, "SELECT [Company],[Warehouse_Id] FROM " + kDocuments + " WHERE [Id]=" + SQLLiteral(Purchases_sales_Id), op);
  if (doc.IsEmpty()) return "Error: purchases_sales_master no encontrado con id=" + Purchases_sales_Id;
  Open(lines,
       "SELECT d.[Line],d.[Item_Id],CAST(d.[Quantity] AS DECIMAL(19,4)) AS Quantity,i.[Inventory_Control] FROM " +
           kDocumentLines + " d LEFT JOIN " + kItems + " i ON i.[Id]=d.[Item_Id] WHERE d.[Purchases_Sales_Id]=" +
           SQLLiteral(Purchases_sales_Id) + " ORDER BY d.[Line],d.[Id]",
       op);
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const std::string control = Trimmed(Text(lines, "Inventory_Control"));
    if (control.empty() || control == "NOTINV") continue;
    const Currency stock = CheckKardexStock(Text(doc, "Company"), Text(lines, "Item_Id"), Text(doc, "Warehouse_Id"));
    if (Amount(lines, "Quantity") > stock) {
      return "Error: Cantidad insuficiente para la línea : " + Text(lines, "Line");
    }
  }
  return "OK";
}

// Assigns batches oldest first and clones a line when one batch is not enough. The stock check
// rejects hopeless lines before anything is written, but the shortage answers below are still
// needed for lines that compete for one item.
std::string TProcessInventoryPS::Split_SS(const std::string& Purchases_sales_Id) {
  constexpr std::string_view op = "Split_SS";
  try {
    ReadCommittedUnlessNested();
    TUnitOfWork work(*FKVXUserSession, "zzz_inventory_split");
    dac::TUniQuery doc, q;
    Open(doc,
         "SELECT [Company],[Warehouse_Id] FROM " + kDocuments + " WHERE [Id]=" + SQLLiteral(Purchases_sales_Id) +
             " FOR UPDATE",
         op);
    if (doc.IsEmpty()) return "Error: purchases_sales_master no encontrado con id=" + Purchases_sales_Id;
    const std::string checked = Validatestock(Purchases_sales_Id);
    if (!IsOk(checked)) return checked;
    Open(q, NextLineStatement(Purchases_sales_Id), op);
    int64_t next = q.FieldByName("Last").AsInteger();

    struct TLine {
      std::string id, line, item;
      Currency quantity;
    };
    std::vector<TLine> lines;
    Open(q,
         "SELECT d.[Id],d.[Line],d.[Item_Id],CAST(d.[Quantity] AS DECIMAL(19,4)) AS Quantity,i.[Inventory_Control] "
         "FROM " +
             kDocumentLines + " d LEFT JOIN " + kItems + " i ON i.[Id]=d.[Item_Id] WHERE d.[Purchases_Sales_Id]=" +
             SQLLiteral(Purchases_sales_Id) + " ORDER BY d.[Line],d.[Id]",
         op);
    for (q.First(); !q.Eof(); q.Next()) {
      if (Trimmed(Text(q, "Inventory_Control")) == "NOTINV") continue;
      lines.push_back({Text(q, "Id"), Text(q, "Line"), Text(q, "Item_Id"), Amount(q, "Quantity")});
    }

    // The batches of each item on hand in the document's company and
    // warehouse, oldest first, less what earlier lines of this split took.
    struct TBatch {
      std::string batch, serial;
      Currency left;
    };
    std::map<std::string, std::vector<TBatch>> stock;
    // The list is shared by the lines of an item, and what one line takes is missing for the next.
    // Returning a copy would let two lines draw the same batch twice. q can be reused here because
    // the lines are already in memory.
    auto BatchesOf = [&](const std::string& item) -> std::vector<TBatch>& {
      auto found = stock.find(item);
      if (found != stock.end()) return found->second;
      std::vector<TBatch>& batches = stock[item];
      Open(q,
           "SELECT [Stock_Batch],[Item_Serial],[Stock_OnHand] FROM " + kEntries +
               " WHERE [Company]=" + SQLLiteral(Text(doc, "Company")) + " AND [Item_Id]=" + SQLLiteral(item) +
               " AND [Warehouse_Id]=" + SQLLiteral(Text(doc, "Warehouse_Id")) +
               " AND [Stock_OnHand]>0 ORDER BY [DateTime],[Id]",
           op);
      for (q.First(); !q.Eof(); q.Next()) {
        batches.push_back({Text(q, "Stock_Batch"), Text(q, "Item_Serial"), Amount(q, "Stock_OnHand")});
      }
      return batches;
    };
    // The columns in more are appended to batch and serial, so it should not name those two again.
    // A clone needs Line there, or it would keep its source's number.
    auto Write = [&](const std::string& id, const TBatch& b, const TSQLColumns& more) {
      TSQLColumns columns = {{"Stock_Batch", SQLLiteral(b.batch)}, {"Identification", SQLLiteral(b.serial)}};
      columns.insert(columns.end(), more.begin(), more.end());
      Exec(SQLUpdateStatement("purchases_sales_detail", columns, "[Id]=" + SQLLiteral(id)), op);
    };

    for (const TLine& l : lines) {
      std::vector<TBatch>& batches = BatchesOf(l.item);
      auto at = batches.begin();
      auto Skip = [&]() {
        while (at != batches.end() && at->left <= Currency()) ++at;
      };
      Skip();
      Currency wanted = l.quantity;
      const std::string shortage = "Error: No seencontraron suficientes lotes para al inventario línea: " + l.line;
      if (at == batches.end()) {
        if (wanted > Currency()) return shortage;
        continue;
      }
      if (wanted <= at->left) {
        // The first batch covers the line: it only takes its batch and serial.
        Write(l.id, *at, {});
        // A line of zero or negative quantity takes the batch and serial but must not change what
        // is left; subtracting a negative quantity would add stock to the batch.
        if (wanted > Currency()) at->left -= wanted;
        continue;
      }
      Write(l.id, *at, {{"Quantity", SQLLiteral(at->left)}});
      // The amount must be subtracted before the batch is set to zero on the next line, or the
      // line would still want its full quantity.
      wanted -= at->left;
      at->left = Currency();
      // A pass either satisfies the line or empties a batch, so the loop ends. Wanting 6 from
      // batches of 4 and 8, it takes 4, then 2, and leaves 6 in the second.
      while (wanted > Currency()) {
        Skip();
        if (at == batches.end()) return shortage;
        const Currency take = std::min(wanted, at->left);
        const std::string clone = Clone_purchases_sales_detail(l.id);
        Write(clone, *at, {{"Line", SQLLiteral(++next)}, {"Quantity", SQLLiteral(take)}});
        at->left -= take;
        wanted -= take;
      }
    }
    work.Commit();
    return "OK";
  } catch (const dac::EDBConnectionError&) {
    throw;
  } catch (const std::exception& e) {
    return "Error: " + std::string(e.what());
  }
}

// Copies keep the source's Line, item and amounts, start at Status 0 where the column exists, and
// point back to their source row through Purchases_Inventory_Id. The copies are committed
// together. Success is an empty string, so do not test it with IsOk or against "OK".
std::string TProcessInventoryPS::ClonePO_InventoryTransactions(const std::string& SourcePO_Id,
                                                               const std::string& TargetPO_Id) {
  constexpr std::string_view op = "ClonePO_InventoryTransactions";
  TUnitOfWork work(*FKVXUserSession, "zzz_inventory_rows_copy");
  dac::TUniQuery q;
  Open(q,
       "SELECT * FROM " + kInventoryRows + " WHERE [Purchases_Sales_Id]=" + SQLLiteral(SourcePO_Id) +
           " ORDER BY [Line],[Id]",
       op);
  const std::vector<std::string> columns = q.FieldNames();
  std::vector<std::string> sources;
  for (q.First(); !q.Eof(); q.Next()) sources.push_back(Text(q, "Id"));
  for (const std::string& source : sources) {
    Exec(CopyRowStatement(kInventoryRows, columns, source,
                          {{"Id", SQLLiteral(FKVXUserSession->NewId10())},
                           {"Purchases_Sales_Id", SQLLiteral(TargetPO_Id)},
                           {"Purchases_Inventory_Id", SQLLiteral(source)}}),
         op);
  }
  work.Commit();
  return "";
}

}  // namespace kvx::process::inventory
