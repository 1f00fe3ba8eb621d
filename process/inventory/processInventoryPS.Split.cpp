// TProcessInventoryPS, the operations that rework a document's lines before
// they go to inventory: one line per serial number (Split_Identification
// and its list helpers), a shipment's lines spread over the batches on hand
// (Split_SS, Validatestock, CheckKardexStock), a line or a document's
// inventory rows copied (Clone_purchases_sales_detail,
// ClonePO_InventoryTransactions).
//
// Map: the row copy and the document's next line; the serial-number list;
// Split_Identification; the stock check; Split_SS; the copy of inventory
// rows.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/inventory/processInventoryPS.h"
#include "process/journals/KVX.JournalTransaction.h"

namespace kvx::process::inventory {

namespace {

using fields::Amount;
using fields::Text;

// Builds SQL text that reworks a document's lines and runs it through the user session. Both
// splits follow one path: lock the master row, find the last line number, copy the lines into
// memory, then cut down the original line and put the remainder on cloned rows with new line
// numbers. Split_SS first passes Validatestock, which takes its stock figure from
// CheckKardexStock. The splits commit as their last step and answer in text, "OK" or an "Error:
// ..." message. The copy of inventory rows stands apart, with its own transaction and an empty
// answer on success.
const std::string kDocuments = "*database*.[purchases_sales_master]";
const std::string kDocumentLines = "*database*.[purchases_sales_detail]";
const std::string kInventoryRows = "*database*.[purchases_sales_inventory]";
const std::string kItems = "*database*.[items]";
const std::string kEntries = "*database*.[inventory_kardex]";

std::string Trimmed(const std::string& text) { return std::string(TrimControls(text)); }

// The statement that copies row `source_id` of `table` into a new row: each
// column as the source's, except those `set` gives a literal for, and
// Status 0 where the table has one. `columns` are the table's (the fields of
// a `SELECT *`).
std::string CopyRowStatement(const std::string& table, const std::vector<std::string>& columns,
                             const std::string& source_id, const std::map<std::string, std::string>& set) {
  // Both lists grow in step, so a name and its value keep the same position. Columns Id, Line,
  // Status with a literal x for Id give ([Id],[Line],[Status]) SELECT x,[Line],0, and the database
  // copies Line itself.
  std::string names, values;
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
  return "SELECT GREATEST(COUNT(*),IFNULL(MAX([Line]),0)) AS Last FROM " + kDocumentLines +
         " WHERE [Purchases_Sales_Id]=" + SQLLiteral(document_id);
}

}  // namespace

// Counts commas, not values: "A,B" gives 1. Split_Identification puts a comma in front first, so
// ",A,B" gives 2, the number of serials. An empty piece between commas counts as well.
int TProcessInventoryPS::CountIdentificationValue(const std::string& Identification) {
  int count = 0;
  for (char c : Identification) count += c == ',' ? 1 : 0;
  return count;
}

// Cuts one piece off the front per step. For ",A,B" position 0 is empty, 1 is "A" and 2 is "B". A
// position past the end also answers the last piece, so the caller must stop at
// CountIdentificationValue.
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

// Takes the column names from the row just read, so the copy follows the table's present columns.
// The clone still has the source's Line until the caller updates it. A missing source raises
// instead of answering.
std::string TProcessInventoryPS::Clone_purchases_sales_detail(const std::string& Source_Detail_Id) {
  constexpr std::string_view op = "Clone_purchases_sales_detail";
  dac::TUniQuery q;
  Open(q, "SELECT * FROM " + kDocumentLines + " WHERE [Id]=" + SQLLiteral(Source_Detail_Id), op);
  if (q.IsEmpty()) throw EKVXError("Error: purchases_sales_detail no encontrado con id=" + Source_Detail_Id);
  const std::string id = FKVXUserSession->NewId10();
  Exec(CopyRowStatement(kDocumentLines, q.FieldNames(), Source_Detail_Id, {{"Id", SQLLiteral(id)}}), op);
  return id;
}

std::string TProcessInventoryPS::Split_Identification(const std::string& Purchases_sales_Id) {
  constexpr std::string_view op = "Split_Identification";
  try {
    // Must run before the transaction opens, because the setting applies to the next one. Under
    // READ COMMITTED the reads after a wait for the document's lock see what the previous holder
    // committed.
    ReadCommittedUnlessNested();
    TJournalTransaction work(*FKVXUserSession, "zzz_inventory_split");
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
    // The lines are copied into memory before anything is written, so clones inserted below do not
    // join the walk and q can be reused.
    Open(q,
         "SELECT [Id],[Line],CAST([Quantity] AS DECIMAL(19,4)) AS Quantity,[Identification] FROM " + kDocumentLines +
             " WHERE [Purchases_Sales_Id]=" + SQLLiteral(Purchases_sales_Id) + " ORDER BY [Line],[Id]",
         op);
    for (q.First(); !q.Eof(); q.Next()) {
      lines.push_back({Text(q, "Id"), Text(q, "Line"), Text(q, "Identification"),
                       !q.FieldByName("Quantity").IsNull(), Amount(q, "Quantity")});
    }
    for (const TLine& l : lines) {
      if (TrimControls(l.identification).empty()) continue;
      // A leading comma makes position 1 the first serial number.
      const std::string list = "," + l.identification;
      const int count = CountIdentificationValue(list);
      // The quantity must equal the number of serials exactly: "A,B,C" passes with 3 and is
      // refused with 2, 3.5 or NULL. The refusal returns before Commit, even when earlier lines
      // were already split.
      if (!l.has_quantity || l.quantity != Currency::FromInt(count)) {
        return "Error: La cantidad no coincide con los números de serie registrados Línea: " + l.line;
      }
      if (count < 2) continue;
      const std::string one = SQLLiteral(Currency::FromInt(1));
      Exec("UPDATE " + kDocumentLines + " SET [Identification]=" + SQLLiteral(Identification_number(list, 1)) +
               ",[Quantity]=" + one + " WHERE [Id]=" + SQLLiteral(l.id),
           op);
      for (int position = 2; position <= count; ++position) {
        const std::string clone = Clone_purchases_sales_detail(l.id);
        Exec("UPDATE " + kDocumentLines + " SET [Line]=" + SQLLiteral(++next) +
                 ",[Identification]=" + SQLLiteral(Identification_number(list, position)) + ",[Quantity]=" + one +
                 " WHERE [Id]=" + SQLLiteral(clone),
             op);
      }
    }
    work.Commit();
    return "OK";
  } catch (const std::exception& e) {
    return "Error: " + std::string(e.what());
  }
}

// Nets the on-hand amounts of the matching entries, negative ones included: 5 and -2 give 3. No
// matching entry gives 0, and no row is locked.
Currency TProcessInventoryPS::CheckKardexStock(const std::string& Company, const std::string& Item_id,
                                               const std::string& WareHouse_Id) {
  dac::TUniQuery q;
  Open(q,
       "SELECT IFNULL(SUM([Stock_OnHand]),0) AS Stock FROM " + kEntries + " WHERE [Company]=" + SQLLiteral(Company) +
           " AND [Item_Id]=" + SQLLiteral(Item_id) + " AND [WareHouse_Id]=" + SQLLiteral(WareHouse_Id),
       "CheckKardexStock");
  return Amount(q, "Stock");
}

// Tests each line alone against the full stock. With 10 on hand, two lines of 6 of one item both
// pass here; Split_SS then finds 4 left for the second and answers the shortage. There is no catch
// here, so a failed read reaches the caller.
std::string TProcessInventoryPS::Validatestock(const std::string& Purchases_sales_Id) {
  constexpr std::string_view op = "Validatestock";
  dac::TUniQuery doc, lines;
  Open(doc, "SELECT [Company],[Warehouse_Id] FROM " + kDocuments + " WHERE [Id]=" + SQLLiteral(Purchases_sales_Id),
       op);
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

std::string TProcessInventoryPS::Split_SS(const std::string& Purchases_sales_Id) {
  constexpr std::string_view op = "Split_SS";
  try {
    ReadCommittedUnlessNested();
    TJournalTransaction work(*FKVXUserSession, "zzz_inventory_split");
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
      // Drops just "NOTINV". A line whose item has no control, which Validatestock lets through
      // unchecked, stays in and needs batches like the others.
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
    // Reads an item's batches once and then returns the same list, so a later line sees the
    // reduced amounts. Reading again would bring back the full Stock_OnHand, since the split does
    // not write to the kardex. The reference stays valid because std::map does not move its
    // elements on insertion.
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
    // The text in more is appended inside the SET list, so it must be empty or begin with a comma.
    // Identification is replaced by the batch's serial.
    auto Write = [&](const std::string& id, const TBatch& b, const std::string& more) {
      Exec("UPDATE " + kDocumentLines + " SET [Stock_Batch]=" + SQLLiteral(b.batch) +
               ",[Identification]=" + SQLLiteral(b.serial) + more + " WHERE [Id]=" + SQLLiteral(id),
           op);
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
      // With no batch left, a line that wants stock fails the split, while one of zero or negative
      // quantity stays as it is.
      if (at == batches.end()) {
        if (wanted > Currency()) return shortage;
        continue;
      }
      if (wanted <= at->left) {
        // The first batch covers the line: it only takes its batch and serial.
        Write(l.id, *at, "");
        if (wanted > Currency()) at->left -= wanted;
        continue;
      }
      // The original line keeps what the first batch can give and clones take the rest. A line of
      // 10 over batches of 4, 3 and 8 becomes lines of 4, 3 and 3, leaving 5 in the last batch.
      Write(l.id, *at, ",[Quantity]=" + SQLLiteral(at->left));
      wanted -= at->left;
      at->left = Currency();
      while (wanted > Currency()) {
        Skip();
        // Reached when lines of one item together want more than its batches hold. Rows may
        // already be written by then, so the return has to come before Commit.
        if (at == batches.end()) return shortage;
        const Currency take = std::min(wanted, at->left);
        const std::string clone = Clone_purchases_sales_detail(l.id);
        Write(clone, *at, ",[Line]=" + SQLLiteral(++next) + ",[Quantity]=" + SQLLiteral(take));
        at->left -= take;
        wanted -= take;
      }
    }
    work.Commit();
    return "OK";
  } catch (const std::exception& e) {
    return "Error: " + std::string(e.what());
  }
}

// Adds copies under the target document and leaves rows already there in place. Success answers an
// empty string, not "OK", and so does a source without rows. Failures are not turned into text
// here.
std::string TProcessInventoryPS::ClonePO_InventoryTransactions(const std::string& SourcePO_Id,
                                                               const std::string& TargetPO_Id) {
  constexpr std::string_view op = "ClonePO_InventoryTransactions";
  TJournalTransaction work(*FKVXUserSession, "zzz_inventory_rows_copy");
  dac::TUniQuery q;
  Open(q, "SELECT * FROM " + kInventoryRows + " WHERE [Purchases_Sales_Id]=" + SQLLiteral(SourcePO_Id) +
              " ORDER BY [Line],[Id]",
       op);
  const std::vector<std::string> columns = q.FieldNames();
  std::vector<std::string> sources;
  // The ids are gathered before the first insert because the copies go into the table being read.
  // The list stays fixed even if source and target are the same document.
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
