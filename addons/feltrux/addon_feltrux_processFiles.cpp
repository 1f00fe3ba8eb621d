/*
 * Works two queues of requests, first customer payments and then price lists, by reading the
 * workbooks attached to each request and applying their records to the database. Both queues run
 * through WorkRequest, which wraps the reading and the writes in one unit of work and hands back
 * the text that becomes the request's answer. The sheet in hand is shared through datasetExcel, so
 * Cell works only while a loader has pointed it at a table. Payments also pass the contract,
 * contact, total and group id along in members, which must be set for the current row before its
 * movements are written.
 */
#include "addons/feltrux/addon_feltrux_processFiles.h"

#include <optional>
#include <vector>

#include "addons/common/KVX.AttachmentSheets.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "process/KVX.CellLiteral.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::addons {

namespace {

using process::TAnswerForm;
using process::TRequest;
using process::TStatements;
using process::TUnitOfWork;

constexpr char kClass[] = "Taddon_feltrux_processFiles";
constexpr char kCollectionsReference[] = "Taddon_feltrux_processFiles Cobranza";
constexpr char kPriceListsReference[] = "Taddon_feltrux_processFiles Lista Precios";
constexpr char kPriceListReference[] = "Taddon_feltrux_processFiles Lista de Precios";
constexpr char kContractReference[] = "Taddon_feltrux_processFiles.Cobranza";
constexpr char kPaymentReference[] = "Taddon_feltrux_processFiles.AplicarPago";
constexpr char kUnitReference[] = " Lista de Precios";
// The attachment road's reference is the one the client's logs have always
// shown for this read.
constexpr char kAttachmentReference[] = "Taddon_halvorin_processFiles CFDI_Update_Collect";
// Serves both as the status a unit must have to be repriced and as the status given to a new unit,
// so a unit created by one list can be repriced by the next.
constexpr char kAvailable[] = "Disponible";
constexpr char kPriceNote[] = "Lista de precios efectiva a partir del ";

std::span<const std::string_view> Workbooks() { return common::kWorkbookExtensions; }

}  // namespace

// --- the queue run

std::string Taddon_feltrux_processFiles::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  std::string failed;
  // The ids are read once before the loop, so a collection queued while it runs waits for the next
  // run. The price-list ids are read after the collections are done. A request with a bad answer
  // does not stop the ones behind it.
  for (const std::string& id :
       TRequest::QueuedIds(TStatements(s, kCollectionsReference, TAnswerForm::Plain), kFeltruxCollections))
    if (std::string answer = Cobranza(id); !IsOk(answer)) failed += "|" + answer;
  for (const std::string& id :
       TRequest::QueuedIds(TStatements(s, kPriceListsReference, TAnswerForm::Plain), kFeltruxPriceLists))
    if (std::string answer = ListaPrecios(id); !IsOk(answer)) failed += "|" + answer;
  // Each failure keeps its leading bar, so two failures come out as "|first|second".
  return failed.empty() ? "OK" : failed;
}

// Body does the work of one request and returns its answer as text. A returned failure text does
// not undo anything: the rows are committed whatever the text says, so a body must itself roll
// back what it refuses. An exception leaves before the commit.
template <class Body>
std::string Taddon_feltrux_processFiles::WorkRequest(const std::string& vid, const char* reference, Body body) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, reference, TAnswerForm::Plain);
  // The request's rows and its outcome land together: a run that dies
  // leaves it queued with nothing applied, a request that fails on the way
  // keeps none of its rows.
  static const process::TRequestSelection kNamedRow{""};
  const std::optional<std::string> answer = process::RunRequest(
      s, db, vid, kNamedRow, process::TRequestFrame{"feltrux_request"}, [&](const TRequest& request) {
        TUnitOfWork rows(s, "feltrux_rows");
        std::string a = body(request, rows);
        rows.Commit();
        return a;
      });
  // No answer from RunRequest is turned into a failure text, which Execute_Bulk then reports like
  // the others.
  return answer ? *answer : std::string("Error: No recs");
}

// A missing column and a null field both read as "", so callers test for emptiness alone and a
// sheet may lack optional columns. Needs datasetExcel set and the table standing on a record.
std::string Taddon_feltrux_processFiles::Cell(std::string_view column) const {
  dac::TField* field = datasetExcel->FindField(column);
  return field == nullptr || field->IsNull() ? std::string() : field->AsString();
}

// --- collections

std::string Taddon_feltrux_processFiles::Cobranza(const std::string& vid) {
  return WorkRequest(vid, kClass,
                     [&](const TRequest& request, TUnitOfWork& rows) { return CollectPayments(request, rows); });
}

// Finds the contract and the signing client of each sheet record, then lets AplicarPago check and
// apply the payment. The good rows of a workbook stay applied when others in it are refused, and
// the answer carries the refusals.
std::string Taddon_feltrux_processFiles::CollectPayments(const TRequest& request, TUnitOfWork& work) {
  TKVXUserSession& s = *FKVXUserSession;
  common::TAttachmentSheets road(s);
  std::vector<common::TAttachmentWorkbook> books;
  try {
    books = road.ExtractAttachmentSheets(request.Id(), Workbooks(), kAttachmentReference);
  } catch (const process::ERefusal& e) {
    // A refusal while extracting the attachment becomes the request's answer. Other exceptions
    // pass on to the caller.
    return e.what();
  }
  const TStatements contracts(s, kContractReference, TAnswerForm::Plain);
  std::string answer = "OK";
  for (const common::TAttachmentWorkbook& book : books) {
    // A workbook with failures ends the loop. With books A, B and C and one refused row in A, the
    // other rows of A are still applied, but B and C are not opened.
    if (!kvx::IsExactlyOk(answer)) break;
    if (!road.ConnectXLS(book.path)) {
      answer = "No se puede abrir el archivo de Excel " + book.name;
      break;
    }
    dac::TVirtualTable table;
    datasetExcel = &table;
    // The result is looked at after the record loop, so the records the table did receive are
    // applied even when the reading ended with an error, and that error is then added to the
    // failures.
    const std::string read = road.FillDatasetXLS(true, table, "", 5);
    std::string failures;
    for (table.First(); !table.Eof(); table.Next()) {
      // Cleared for each record, otherwise a row with an unknown contract or client would be
      // booked on those of the row before.
      vId_Contrato.clear();
      vId_Contacto.clear();
      // "1,005.00" finds contract 1005, while a blank, zero or fractional number such as "12.5"
      // gives no contract. The id then stays empty and AplicarPago refuses the row.
      if (const std::optional<int64_t> number = ContractCell(Cell("Contrato"))) {
        const std::vector<std::string> ids = contracts.SelectIds(
            "SELECT [Id] FROM *database*.[xx_contratos] WHERE [Numero_Contrato]=" + SQLLiteral(*number) +
            " AND [Company]=" + SQLLiteral(request.Company()) + " ORDER BY [Id]");
        // Should several contracts of the company share the number, the one with the lowest Id is
        // taken.
        if (!ids.empty()) vId_Contrato = ids.front();
      }
      if (!vId_Contrato.empty()) {
        dac::TUniQuery signers;
        // The left join keeps signers without a contact in this company. Their Name is null, so
        // the loop below skips them and they cannot match a blank cell.
        contracts.Select(signers,
                         "SELECT f.[contacto] AS [Contacto], c.[Name] AS [Name] FROM *database*.[xx_clientes_firma] f "
                         "LEFT JOIN *database*.[contacts_legal_entities] c ON c.[Id]=f.[contacto] AND c.[Company]=" +
                             SQLLiteral(request.Company()) + " WHERE f.[id_contrato]=" + SQLLiteral(vId_Contrato) +
                             " ORDER BY f.[contacto]");
        const std::string contact = Cell("Contacto");
        // The name must equal the cell exactly. If two signers have the same name, the last in
        // contact order wins; if none matches, the id stays empty and the payment is refused.
        for (signers.First(); !signers.Eof(); signers.Next())
          if (!process::fields::IsNull(signers, "Name") && process::fields::Text(signers, "Name") == contact)
            vId_Contacto = process::fields::Text(signers, "Contacto");
      }
      // Each row under a savepoint of its own: a refused row leaves nothing.
      work.Mark("feltrux_row");
      const std::string applied = AplicarPago("", vId_Contrato);
      if (!kvx::IsExactlyOk(applied)) {
        work.RollbackTo("feltrux_row");
        failures += applied;
      }
    }
    if (!IsExactlyOk(read)) failures += read;
    // The table dies at the end of this pass, so the pointer must not outlive it.
    datasetExcel = nullptr;
    answer = failures.empty() ? "OK" : failures;
  }
  return answer;
}

// Applies the current sheet record as one payment, answering "OK" or the reason for refusal. The
// checks come first and the first one that fails decides the text. The amount is then spread over
// the pending instalments, with one money movement for each instalment it touches.
std::string Taddon_feltrux_processFiles::AplicarPago(const std::string& /*vId*/, const std::string& vId_Contrato) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kPaymentReference, TAnswerForm::Plain);
  if (vId_Contrato.empty())
    return "No existe el contrato indicado. Contrato No. " + std::string(TrimControls(Cell("Contrato")));

  std::string additional, number;
  {
    dac::TUniQuery contract;
    db.Select(contract, "SELECT [Id_Adicionales], [Numero_Contrato] FROM *database*.[xx_contratos] WHERE [Id]=" +
                            SQLLiteral(vId_Contrato));
    if (contract.IsEmpty())
      return "No existe el contrato indicado. Contrato No. " + std::string(TrimControls(Cell("Contrato")));
    additional = process::fields::Text(contract, "Id_Adicionales");
    number = std::to_string(process::fields::Whole(contract, "Numero_Contrato"));
  }

  // Everything the movements take is converted before anything is written.
  const std::string date_text = Cell("Fecha"), amount_text = Cell("Importe");
  const std::optional<TDateTime> paid = DateCell(date_text);
  const std::optional<Currency> amount = AmountCell(amount_text);
  // Keeps the whole payment for Total_Pago of its movements, whose own Importe holds just the
  // part. An unreadable amount sets zero here and is refused below.
  vImporte_Total = amount.value_or(Currency());
  const std::string suffix = ". Contrato No. " + number;
  if (date_text.empty()) return "Falta indicar la fecha de pago" + suffix;
  if (!paid) return "La fecha de pago no es válida (" + date_text + ")" + suffix;
  if (!amount) return "El importe no es válido (" + amount_text + ")" + suffix;
  if (*amount <= Currency()) return "Debe indicar el importe" + suffix;
  if (Cell("Cuenta").empty()) return "Debe indicar el banco (La cuenta contable)" + suffix;
  if (Cell("Forma_de_pago").empty()) return "Debe indicar la forma de pago" + suffix;
  if (Cell("Contacto").empty()) return "Debe indicar el cliente" + suffix;
  // The cell has a name at this point, but CollectPayments found no signer of the contract with
  // it.
  if (vId_Contacto.empty()) return "El cliente " + Cell("Contacto") + " no firma el contrato" + suffix;
  // One of the two is enough to trace the payment. A cheque number additionally requires the
  // account it is drawn on, checked next.
  if (Cell("NumCheque").empty() && Cell("ClaveRastreo").empty())
    return "Debe indicar el número de cheque o Clave de Rastreo" + suffix;
  if (!Cell("NumCheque").empty() && Cell("NumCuenta").empty())
    return "Debe indicar el número de cuenta del cheque" + suffix;

  // The pending instalments of both contracts, locked, oldest due first.
  std::string masters = SQLLiteral(vId_Contrato);
  // Leaves out an empty additional contract, and one that is the contract itself.
  if (!additional.empty() && additional != vId_Contrato) masters += "," + SQLLiteral(additional);
  dac::TUniQuery pending;
  // A null Abonos counts as nothing paid. The lock keeps other transactions from changing these
  // instalments between the balance check and the updates, and Id settles the order of equal due
  // dates.
  db.Select(pending,
            "SELECT [Id], [Id_master], [Company], [Cargos]-IFNULL([Abonos],0) AS [Saldo] FROM "
            "*database*.[xx_programacion_de_cobros] WHERE [Id_master] IN (" +
                masters + ") AND [Cargos]>IFNULL([Abonos],0) ORDER BY [fecha_vencimiento], [Id] FOR UPDATE");
  Currency balance;
  for (pending.First(); !pending.Eof(); pending.Next()) balance += process::fields::Amount(pending, "Saldo");
  // A payment above the balance is refused whole, so no surplus is ever left to place. One equal
  // to the balance passes, and a contract with nothing pending has balance zero and refuses any
  // payment.
  if (*amount > balance)
    return "El importe indicado " + AmountText(*amount) + "excede el saldo pendiente (" + AmountText(balance) + ")" +
           suffix;

  // One group id ties together the movements of this payment.
  id_Group = s.NewId10();
  const std::string form = Cell("Forma_de_pago");
  Currency remaining = *amount;
  // A payment of 1500 over balances of 1000, 800 and 300 pays 1000 on the first and 500 on the
  // second; nothing remains, so the third is not touched.
  for (pending.First(); !pending.Eof() && remaining > Currency(); pending.Next()) {
    const Currency saldo = process::fields::Amount(pending, "Saldo");
    const Currency part = remaining <= saldo ? remaining : saldo;
    const std::string instalment = process::fields::Text(pending, "Id");
    db.Execute(SQLUpdateStatement("xx_programacion_de_cobros", {{"Abonos", "IFNULL([Abonos],0)+" + SQLLiteral(part)}},
                                  "[Id]=" + SQLLiteral(instalment)));
    // The movement hangs from the instalment, while the instalment's own master tells which of the
    // two contracts was paid.
    GrabaMovtoDinero(part, instalment, form, 0, process::fields::Text(pending, "Id_master"),
                     process::fields::Text(pending, "Company"), *paid);
    remaining -= part;
  }
  return "OK";
}

// Inserts one movement for the part paid on instalment Id. Besides its arguments it takes the
// group, contact and total from members and the bank details from the current sheet record, so it
// must run while AplicarPago is working that record.
void Taddon_feltrux_processFiles::GrabaMovtoDinero(Currency Importe, const std::string& Id,
                                                   const std::string& FormaPago, int NumRecibo,
                                                   const std::string& Id_Contrato, const std::string& Company,
                                                   TDateTime paid) {
  TKVXUserSession& s = *FKVXUserSession;
  TSQLColumns row = {
      {"Id", SQLLiteral(s.NewId10())},
      {"Company", SQLLiteral(Company)},
      {"Id_Master", SQLLiteral(Id)},
      {"Id_Group", SQLLiteral(id_Group)},
      {"Numero_recibo", SQLLiteral(int64_t{NumRecibo})},
      {"Fecha", SQLDateLiteral(paid)},
      {"Forma_de_pago", SQLLiteral(FormaPago)},
      {"Importe", SQLLiteral(Importe)},
      {"Contacto", SQLLiteral(vId_Contacto)},
      {"Total_Pago", SQLLiteral(vImporte_Total)},
      {"Moneda", SQLLiteral("MXP")},
      {"Tipo_Cambio", SQLLiteral(int64_t{1})},
      {"Status", SQLLiteral(int64_t{0})},
  };
  // The contract named in the sheet goes into Id_Contrato and any other master into
  // Id_Adicionales, so a movement fills at most one of the two columns.
  if (Id_Contrato == vId_Contrato)
    row.emplace_back("Id_Contrato", SQLLiteral(Id_Contrato));
  else if (!Id_Contrato.empty())
    row.emplace_back("Id_Adicionales", SQLLiteral(Id_Contrato));
  // The sheet headings and the table columns have the same names here. A column the sheet lacks is
  // passed as empty text.
  for (const char* column :
       {"Cuenta", "NumCuenta", "NumCheque", "ClaveRastreo", "PaisOrigen", "Referencia", "Observaciones"})
    row.emplace_back(column, SQLLiteral(Cell(column)));
  TStatements(s, kClass, TAnswerForm::Plain).Execute(SQLInsertStatement("xx_movtos_dinero", row));
}

// --- price lists

std::string Taddon_feltrux_processFiles::ListaPrecios(const std::string& vid) {
  // The unit of work goes unused because ApplyPriceRecord refuses a record before writing
  // anything, so there is no row to roll back.
  return WorkRequest(vid, kPriceListReference,
                     [&](const TRequest& request, TUnitOfWork&) { return LoadPriceLists(request); });
}

// Unlike the collections, a refused record or a reading error does not keep the next workbook from
// being loaded. Only a workbook that does not open ends the loop, and prices applied before it
// stay.
std::string Taddon_feltrux_processFiles::LoadPriceLists(const TRequest& request) {
  common::TAttachmentSheets road(*FKVXUserSession);
  std::vector<common::TAttachmentWorkbook> books;
  try {
    books = road.ExtractAttachmentSheets(request.Id(), Workbooks(), kAttachmentReference);
  } catch (const process::ERefusal& e) {
    return e.what();
  }
  std::string failures;
  for (const common::TAttachmentWorkbook& book : books) {
    if (!road.ConnectXLS(book.path)) {
      failures += "|No se puede abrir el archivo de Excel " + book.name;
      break;
    }
    dac::TVirtualTable table;
    datasetExcel = &table;
    const std::string read = road.FillDatasetXLS(true, table, "", 5);
    for (table.First(); !table.Eof(); table.Next())
      if (std::string refused = ApplyPriceRecord(request.Company()); !refused.empty()) failures += "|" + refused;
    datasetExcel = nullptr;
    if (!IsExactlyOk(read)) failures += "|" + book.name + ": " + read;
  }
  // Each failure was added with a bar in front, so dropping the first character turns "|a|b" into
  // "a|b".
  return failures.empty() ? "OK" : failures.substr(1);
}

// One unit of a price list; "" when applied or passed over, else why the
// record was refused.
std::string Taddon_feltrux_processFiles::ApplyPriceRecord(const std::string& company) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kUnitReference, TAnswerForm::Plain);
  const std::string named = Cell("Inmueble");
  // "A-101" gives building "A" and apartment "101"; a text without a dash has an empty building.
  // The apartment is cut to six characters, and the search and the insert below both use the cut
  // value, so a later list finds the same unit.
  const TFeltruxUnit unit = UnitCell(named);
  // A unit of a project the company does not have is passed over, whatever
  // its price says.
  const std::vector<std::string> projects =
      db.SelectIds("SELECT [Id] FROM *database*.[xx_centro_de_costos] WHERE [Nombre]=" + SQLLiteral(Cell("Proyecto")) +
                   " AND [Company]=" + SQLLiteral(company) + " ORDER BY [Id]");
  if (projects.empty()) return "";
  const std::string price_text = Cell("Nuevo_Precio");
  // A blank price counts as no price and is refused, not taken as zero.
  const std::optional<Currency> price = TrimControls(price_text).empty() ? std::nullopt : AmountCell(price_text);
  if (!price) return "El precio no es válido (" + price_text + "). Inmueble " + named;
  const std::string date = Cell("Fecha");

  dac::TUniQuery found;
  db.Select(found,
            "SELECT [Id], [Status_Inmueble], [Observaciones] FROM *database*.[xx_inmuebles] WHERE "
            "[id_Centro_Costos]=" +
                SQLLiteral(projects.front()) + " AND [Edificio_Casa]=" + SQLLiteral(unit.building) +
                " AND [Departamento]=" + SQLLiteral(unit.apartment) + " AND [Company]=" + SQLLiteral(company) +
                " ORDER BY [Id] FOR UPDATE");
  if (!found.IsEmpty()) {
    // A unit in another status keeps its price and notes, and the record is passed over without a
    // failure. If several units match, only the one with the lowest Id is considered.
    if (process::fields::Text(found, "Status_Inmueble") != kAvailable) return "";
    TSQLColumns changed = {{"Precio_Contado", SQLLiteral(*price)}};
    // A record without a date keeps the unit's notes as they are.
    if (!date.empty())
      changed.emplace_back("Observaciones",
                           SQLLiteral(process::fields::Text(found, "Observaciones") + "\r\n" + kPriceNote + date));
    db.Execute(SQLUpdateStatement("xx_inmuebles", changed, "[Id]=" + SQLLiteral(process::fields::Text(found, "Id"))));
    return "";
  }
  // A unit not found is created from the record. Its area is the number before the first "m":
  // "85.5 m2" stores 85.5, while "85,5 m2" or a text without "m" stores zero. An existing unit's
  // area is not updated.
  db.Execute(SQLInsertStatement("xx_inmuebles",
                                {{"Id", SQLLiteral(s.NewId10())},
                                 {"id_Centro_Costos", SQLLiteral(projects.front())},
                                 {"Tipo", SQLLiteral("Apartamento")},
                                 {"Edificio_Casa", SQLLiteral(unit.building)},
                                 {"Departamento", SQLLiteral(unit.apartment)},
                                 {"Status_Inmueble", SQLLiteral(kAvailable)},
                                 {"M2", SQLLiteral(AreaCell(Cell("Superficie")))},
                                 {"Moneda", SQLLiteral("MXP")},
                                 {"Precio_Contado", SQLLiteral(*price)},
                                 {"Observaciones", SQLLiteral(date.empty() ? std::string() : kPriceNote + date)},
                                 {"Company", SQLLiteral(company)}}));
  return "";
}

}  // namespace kvx::addons
