// TprocessSatPayments, the payments layout import: "ImpPayment" requests of
// the `process` queue, each with a zip archive of workbooks attached (sheet 1
// the payments, sheet 2 the documents they pay), loaded as payments at 0.
//
// Map: the request's transaction (WorkImportRequest), the archive and its
// workbooks (ImportPaymentsLayout), one workbook (ImportWorkbook), one sheet
// (FillVirtualTable).
#include "process/payments/processSatPayments.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.Database0.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Xls.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.CellLiteral.h"
#include "process/KVX.DocumentNumbers.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.Process.h"
#include "process/KVX.UnitOfWork.h"
#include "process/importer/KVX.LayoutArchive.h"
#include "process/payments/KVX.Status.SatPayments.h"

namespace kvx::process::payments {

namespace {

constexpr char kReference[] = " ImportPaymentsLayout";
constexpr char kImportError[] = "Error: TprocessSatPayments - ImportPaymentsLayout ";
constexpr char kSheetError[] = "Error: TprocessSatPayments FillVirtualTable ";

std::string Trimmed(std::string_view text) { return std::string(TrimControls(text)); }

// A cell's text as the workbook shows it, for a numeric column: blanks and a
// currency sign are not part of the number, and a "," is a thousands
// separator only between groups of three digits ("1,234.56"); a text that
// reads neither way ("1234,56", a decimal comma) is no number (nullopt).
std::optional<std::string> NumberText(const std::string& shown) {
  std::string out;
  for (char c : shown)
    if (c != ' ' && c != '$') out += c;
  return WithoutThousandsSeparators(out);
}

Currency AmountCell(const std::string& shown, const char* column) {
  const std::optional<std::string> text = NumberText(shown);
  if (text && text->empty()) return Currency();
  std::optional<Currency> value;
  if (text) value = Currency::Parse(*text, RoundingMode::HalfAwayFromZero);
  if (!value) throw ERowRefused(std::string(column) + " '" + shown + "' no es un número");
  return *value;
}

// An exchange rate, to the six decimals its column keeps.
double RateCell(const std::string& shown, const char* column) {
  constexpr int kRateDecimals = 6;
  const std::optional<std::string> text = NumberText(shown);
  if (text && text->empty()) return 0;
  std::optional<int64_t> millionths;
  if (text) millionths = ParseFixedPoint(*text, kRateDecimals, RoundingMode::HalfAwayFromZero);
  if (!millionths) throw ERowRefused(std::string(column) + " '" + shown + "' no es un número");
  return static_cast<double>(*millionths) / 1e6;
}

// A date cell: the date and time its value holds (`value`, the number a
// cell shown as a date keeps), whatever date format shows it ("5-mar-24",
// "2024/03/05", "05-mar-2024", ...). Any other cell by the text it shows:
// ISO ("2024-03-05 9:30:00"), or day first ("05/03/2024",
// "05/03/2024 9:30", "5/3/24"); the time is kept. An empty cell is no date
// (nullopt); anything else raises.
std::optional<TDateTime> DateCell(const std::string& shown, std::optional<double> value, const char* column) {
  if (value) {
    if (std::optional<TDateTime> date = DateCellValue(*value)) return date;
    throw ERowRefused(std::string(column) + " '" + shown + "' no es una fecha");
  }
  const std::string text = Trimmed(shown);
  if (text.empty()) return std::nullopt;
  for (const char* pattern : {"yyyy-mm-dd h:nn:ss", "yyyy-mm-dd h:nn", "yyyy-mm-dd", "yyyy-mm-dd\"T\"h:nn:ss",
                              "d/m/yyyy h:nn:ss", "d/m/yyyy h:nn", "d/m/yyyy", "d/m/yy h:nn", "d/m/yy"})
    if (std::optional<TDateTime> date = ParseDateTime(pattern, text)) return date;
  throw ERowRefused(std::string(column) + " '" + shown + "' no es una fecha");
}

// The number each sheet row's cell of `column` (found by its header as
// Cell finds a field) holds when the sheet shows it as a calendar date, by
// row from 2; nullopt for any other cell, or when no header names it. A
// number shown as an amount ("1,500.00") or as a time alone ("10:00") is
// no date, whatever day its value would count to.
std::vector<std::optional<double>> DateCells(workbook::Sheet& sheet, std::string_view column) {
  int col = 0;
  for (int c = 1; c <= sheet.LastColumn() && col == 0; ++c)
    if (sheet.DisplayText(1, c) == column) col = c;
  for (int c = 1; c <= sheet.LastColumn() && col == 0; ++c)
    if (SameTextAZ(sheet.DisplayText(1, c), column)) col = c;
  const workbook::StyleTable& styles = sheet.Book().Styles();
  std::vector<std::optional<double>> values;
  for (int r = 2; r <= sheet.LastRow(); ++r) {
    const workbook::Cell* cell = col == 0 ? nullptr : sheet.FindCell(r, col);
    const bool date = cell && cell->type == workbook::CellType::Number &&
                      workbook::IsCalendarDateFormat(styles.FormatCode(styles.Style(cell->style).num_fmt));
    values.push_back(date ? std::optional<double>(cell->number) : std::nullopt);
  }
  return values;
}

// A whole number as the sheet shows it ("3", "3.00", "1,001").
int64_t WholeCell(const std::string& shown, const char* column) {
  const std::optional<std::string> text = NumberText(shown);
  if (text && text->empty()) return 0;
  std::optional<Currency> value;
  if (text) value = Currency::Parse(*text, RoundingMode::HalfAwayFromZero);
  if (!value || value->Raw() % Currency::kScale != 0)
    throw ERowRefused(std::string(column) + " '" + shown + "' no es un número entero");
  return value->Units();
}

// A column of a sheet by its header, letter case aside; a missing column
// that is needed raises.
std::string Cell(dac::TDataSet& t, std::string_view column) {
  dac::TField* f = t.FindField(column);
  if (f == nullptr) {
    for (const std::string& name : t.FieldNames())
      if (SameTextAZ(name, column)) f = t.FindField(name);
  }
  if (f == nullptr) throw ERowRefused("falta la columna " + std::string(column));
  return f->AsString();  // a Null reads as ""
}

}  // namespace

// What a request's answer lists besides its outcome.
struct TImportNotes {
  std::vector<std::string> failed_workbooks;  // "<name>: <error>"
  std::vector<std::string> skipped_payments;  // "<name> renglón <row> Master_Id <id>"
  std::vector<std::string> skipped_lines;
};

namespace {

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

constexpr char kBankColumns[][16] = {"NumOperacion",    "RfcEmisorCtaOrd", "NomBancoOrdExt", "CtaOrdenante",
                                     "RfcEmisorCtaBen", "CtaBeneficiario", "TipoCadPago",    "CertPago",
                                     "CadPago",         "SelloPago"};

}  // namespace

TprocessSatPayments::TprocessSatPayments() = default;
TprocessSatPayments::~TprocessSatPayments() = default;

std::string TprocessSatPayments::FillVirtualTable(bool Formatted, dac::TVirtualTable& dataTable, int Sheet, int Recs) {
  if (!Xls) return "Error: Archivo vacío";
  std::string answer = ImportSheetToDataset(Formatted, dataTable, *Xls, Sheet, Recs);
  return IsExactlyOk(answer) ? answer : kSheetError;
}

std::string TprocessSatPayments::WorkImportRequest(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  // One transaction holds the request's payments, its counter and its own
  // status: a run that dies leaves the request at 10, to be worked once more.
  // A request taken or changed meanwhile is not this run's.
  const TRequestFrame frame{"zzz_payments_import", TFinishFields::WithoutDeliveryTime};
  return RunRequest(s, TStatements(s, kReference, TAnswerForm::Plain), id,
                    TRequestSelection{std::string(queue::kImpPayment)}, frame,
                    [&](const TRequest& request) { return ImportPaymentsLayout(request.Id()); })
      .value_or("OK");
}

std::string TprocessSatPayments::ImportPaymentsLayout(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  std::string company;
  bool found = false;
  std::string answer = StatementsAnswer([&] {
    dac::TUniQuery request, legal;
    db.Select(request, "SELECT * FROM *database*.[process] WHERE [Id]=" + SQLLiteral(vid));
    found = !request.IsEmpty();
    if (!found) return;
    company = fields::Text(request, "Company");
    db.Select(legal, "SELECT * FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company));
  });
  if (!IsOk(answer)) return answer;
  if (!found) return "Error: No recs";

  // The archive's workbooks, each under a working name of the program's in
  // the request's own folder (removed on every path); their entry names,
  // without folders, are what the answer names.
  const importer::TLayoutWorkFolder folder(s);
  std::vector<importer::TLayoutWorkbook> workbooks;
  try {
    const server_ini::LayoutLimits limits = importer::LayoutLimitsOf(s);
    workbooks = importer::ExtractLayoutWorkbooks(
        importer::LayoutAttachment(TStatements(s, kReference, TAnswerForm::Plain), vid, limits), folder.Path(),
        limits);
  } catch (const ERefusal& e) {
    return e.what();
  } catch (const EStatementFailed& e) {
    return e.what();
  }

  TImportNotes notes;
  for (const importer::TLayoutWorkbook& book : workbooks) {
    const std::string& path = book.path;
    const std::string& name = book.name;
    // A workbook is loaded whole or not at all: its payments, lines and
    // numbers are undone when anything in it fails. A lost link ends the
    // request's transaction.
    TUnitOfWork workbook(s, "payments_workbook");
    const std::string result = GuardRow(
        [&] {
          std::string imported = ImportWorkbook(path, name, company, notes);
          if (IsExactlyOk(imported)) workbook.Commit();
          return imported;
        },
        TRowFailureText{kImportError, false});
    if (!IsExactlyOk(result)) {
      workbook.Rollback();
      notes.failed_workbooks.push_back(name + ": " + result);
    }
    Xls.reset();
    std::filesystem::remove(path);
  }

  answer = notes.failed_workbooks.empty() ? "OK" : "Error: " + Joined(notes.failed_workbooks);
  if (!notes.skipped_payments.empty())
    answer += ". Pagos omitidos (cliente no encontrado): " + Joined(notes.skipped_payments);
  if (!notes.skipped_lines.empty())
    answer += ". Líneas omitidas (factura no encontrada o no única): " + Joined(notes.skipped_lines);
  return answer;
}

std::string TprocessSatPayments::ImportWorkbook(const std::string& path, const std::string& name,
                                                const std::string& company, TImportNotes& notes) {
  TKVXUserSession& s = *FKVXUserSession;
  Xls = workbook::Workbook::Open(path);
  dac::TVirtualTable datasetTableMaster, datasetTableDetail;
  // The payments keep a record for every sheet row, blank ones too (their
  // Master_Id is empty: skipped below), so record n is sheet row n + 1 and
  // its date cell's value is read from the sheet by its row.
  std::string answer =
      IsExactlyOk(ImportSheetToDataset(true, datasetTableMaster, *Xls, 1, 5, TBlankRows::Keep)) ? "OK" : kSheetError;
  if (IsOk(answer)) answer = FillVirtualTable(true, datasetTableDetail, 2, 5);
  const std::vector<std::optional<double>> paid_values =
      IsExactlyOk(answer) ? DateCells(Xls->GetSheet(1), "FechaPago") : std::vector<std::optional<double>>();
  Xls.reset();
  if (!IsExactlyOk(answer)) return answer;

  // Mexican local time, by the program's zone setting, whatever the host's.
  const TDateTime now = LedgerNow(s);
  const TStatements db(s, kReference, TAnswerForm::Plain);

  for (datasetTableMaster.First(); !datasetTableMaster.Eof(); datasetTableMaster.Next()) {
    dac::TDataSet& m = datasetTableMaster;
    const std::string master_id = Trimmed(Cell(m, "Master_Id"));
    if (master_id.empty()) continue;
    const std::string where = name + " renglón " + std::to_string(m.RecNo() + 1) + " Master_Id " + master_id;

    // The customer: by its id, its RFC or its code, each taken only when
    // exactly one row answers.
    std::string customer_id, customer_tax_id;
    auto find = [&](const char* column, const std::string& value) {
      if (!customer_id.empty() || value.empty()) return;
      dac::TUniQuery q;
      TStatements(s, kReference, TAnswerForm::Plain)
          .Select(q, "SELECT [Id], [Tax_Id] FROM *database*.[contacts_legal_entities] WHERE [Company]=" +
                         SQLLiteral(company) + " AND [" + column + "]=" + SQLLiteral(value));
      if (q.RecordCount() != 1) return;
      customer_id = q.FieldByName("Id").AsString();
      customer_tax_id = fields::Text(q, "Tax_Id");
    };
    find("Id", Trimmed(Cell(m, "Contacto_Id")));
    std::string rfc;
    for (char c : Cell(m, "RFC"))
      if (c != ' ' && c != '-' && c != '/') rfc += c;
    find("Tax_Id", rfc);
    find("Code", Cell(m, "Codigo_contacto"));
    if (customer_id.empty()) {
      notes.skipped_payments.push_back(where);
      continue;
    }

    const int64_t number = NextDocumentNumber(db, company, counters::kSatPayments);
    const std::string payment_id = s.NewId10();
    const std::string moneda = Trimmed(Cell(m, "MonedaP"));
    {
      TSQLColumns row = {
          {"Serie", SQLLiteral("PA")}, {"Numero", SQLLiteral(number)}, {"FechaEmision", SQLDateTimeLiteral(now)}};
      const size_t record = static_cast<size_t>(m.RecNo() - 1);
      if (std::optional<TDateTime> paid = DateCell(
              Cell(m, "FechaPago"), record < paid_values.size() ? paid_values[record] : std::nullopt, "FechaPago"))
        row.emplace_back("FechaPago", SQLDateTimeLiteral(*paid));
      row.emplace_back("Customer_Supplier_Contact_Legal_Entity_Id", SQLLiteral(customer_id));
      row.emplace_back("FormaDePagoP", SQLLiteral(Trimmed(Cell(m, "FormaDePagoP"))));
      row.emplace_back("MonedaP", SQLLiteral(moneda));
      // A payment in pesos has no exchange rate, whatever the sheet says. The
      // rate column has six decimals: every digit that tells the double apart.
      if (moneda != "MXN")
        row.emplace_back("TipoCambioP", FormatDoubleRoundTrip(RateCell(Cell(m, "TipoCambioP"), "TipoCambioP")));
      row.emplace_back("Monto", SQLLiteral(AmountCell(Cell(m, "Monto"), "Monto")));
      for (const char* column : kBankColumns) row.emplace_back(column, SQLLiteral(Cell(m, column)));
      row.emplace_back("Status", SQLLiteral(TSatPaymentStatus::Loaded));
      row.emplace_back("Company", SQLLiteral(company));
      row.emplace_back("Id", SQLLiteral(payment_id));
      db.Execute(SQLInsertStatement("sat_payments_master", row));
    }

    for (datasetTableDetail.First(); !datasetTableDetail.Eof(); datasetTableDetail.Next()) {
      dac::TDataSet& d = datasetTableDetail;
      if (Trimmed(Cell(d, "Master_Id")) != master_id) continue;
      const std::string line_where = name + " renglón " + std::to_string(d.RecNo() + 1) + " Master_Id " + master_id;
      const std::string serie = Cell(d, "Serie");
      const int64_t folio = WholeCell(Cell(d, "Folio"), "Folio");
      dac::TUniQuery invoice;
      db.Select(invoice, "SELECT * FROM *database*.[electronic_invoice] WHERE [Serie]=" + SQLLiteral(serie) +
                             " AND [Number]=" + SQLLiteral(folio) + " AND [Receptor_TaxId]=" +
                             SQLLiteral(customer_tax_id) + " AND [Company]=" + SQLLiteral(company));
      if (invoice.RecordCount() != 1) {
        notes.skipped_lines.push_back(line_where);
        continue;
      }
      const std::string invoice_currency = fields::Text(invoice, "Currency_Id");
      TSQLColumns row = {{"Id", SQLLiteral(s.NewId10())},
                         {"Linea", SQLLiteral(WholeCell(Cell(d, "Linea"), "Linea"))},
                         {"electronic_invoice_id", SQLLiteral(invoice.FieldByName("Id").AsString())}};
      // A document paid in another currency states its rate.
      if (moneda != invoice_currency)
        row.emplace_back("TipoCambioDR", FormatDoubleRoundTrip(RateCell(Cell(d, "TipoCambioDR"), "TipoCambioDR")));
      row.emplace_back("NumParcialidad", SQLLiteral(WholeCell(Cell(d, "NumParcialidad"), "NumParcialidad")));
      row.emplace_back("ImpSaldoAnt", SQLLiteral(AmountCell(Cell(d, "ImpSaldoAnt"), "ImpSaldoAnt")));
      row.emplace_back("ImpPagado", SQLLiteral(AmountCell(Cell(d, "ImpPagado"), "ImpPagado")));
      row.emplace_back("ImpSaldoInsoluto", SQLLiteral(AmountCell(Cell(d, "ImpSaldoInsoluto"), "ImpSaldoInsoluto")));
      row.emplace_back("sat_payment_id", SQLLiteral(payment_id));
      row.emplace_back("Company", SQLLiteral(company));
      db.Execute(SQLInsertStatement("sat_payments_detail", row));
    }
  }
  return "OK";
}

}  // namespace kvx::process::payments
