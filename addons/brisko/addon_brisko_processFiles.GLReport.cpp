// The Brisko general-ledger reports: each report's first sheet (headings in
// row 1, in any order) one staged batch of journal lines; a row without
// account writes none. Every workbook is read and converted; one that does
// not read, or a cell that does not convert, is named in the answer, and the
// request then stages nothing.
#include <algorithm>
#include <vector>

#include "addons/brisko/addon_brisko_processFiles.h"
#include "addons/common/KVX.AttachmentSheets.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.VirtualTable.h"
#include "process/KVX.CellLiteral.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"

namespace kvx::addons {

namespace {

constexpr char kReference[] = "Brisko Insert GL Report";
// The report columns copied as text, and the line column each fills.
constexpr std::pair<std::string_view, const char*> kTextColumns[] = {
    {"batch name", "Concepto_Poliza"},  {"line description", "Concepto_transaccion"},
    {"source", "User_Field1"},          {"category", "User_Field2"},
    {"vat tax code", "User_Field3"},    {"je name", "User_Field4"},
    {"document date", "User_Field5"},   {"party name", "User_Field6"},
    {"entered currency", "User_Field7"}};

}  // namespace

std::string Taddon_brisko_processFiles::LoadGLReports(const process::TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  common::TAttachmentSheets road(s);
  const std::vector<common::TAttachmentWorkbook> books =
      road.ExtractAttachmentSheets(request.Id(), common::kWorkbookExtensions, kReference);
  // Every workbook is read, so that the answer names each one that fails;
  // a failure anywhere stages nothing of the request.
  std::string failures;
  for (const common::TAttachmentWorkbook& book : books) {
    if (!road.ConnectXLS(book.path)) {
      failures += (failures.empty() ? "" : "|") + ("No se puede abrir el archivo de Excel " + book.name);
      continue;
    }
    dac::TVirtualTable table;
    if (const std::string read = road.FillDatasetXLS(true, table, "", 5); !IsExactlyOk(read)) {
      failures += (failures.empty() ? "" : "|") + read + " (" + book.name + ")";
      continue;
    }
    const std::string batch = s.NewId10();
    db.Execute(SQLInsertStatement("gl_journals_import_master",
                                  {{"Id", SQLLiteral(batch)},
                                   {"Batch", SQLLiteral(request.Text(0))},
                                   {"Description", SQLLiteral(request.Text(1) + "-" + request.Text(2))},
                                   {"Company", SQLLiteral(request.Company())}}));
    int record = 0;
    try {
      for (table.First(); !table.Eof(); table.Next()) {
        ++record;
        TSQLColumns line = {{"Id", SQLLiteral(s.NewId10())},
                            {"Id_Batch", SQLLiteral(batch)},
                            {"Company", SQLLiteral(request.Company())},
                            {"Nombre_Archivo", SQLLiteral(book.name)}};
        std::string account;
        for (int i = 0; i < table.FieldCount(); ++i) {
          dac::TField& field = table.Fields(i);
          const std::string heading = LowerAZ(TrimControls(field.FieldName()));
          const std::string value = field.IsNull() ? std::string() : field.AsString();
          // A cell that does not convert, named as the client's answers have
          // always named it: field index from 0, record from 1, heading and
          // value.
          const auto refuse = [&](const char* what) {
            throw process::ERowRefused("Error:  Col:" + std::to_string(i) + " Ln:" + std::to_string(record) + "-" + heading +
                               " / " + value + " E: EConvertError " + what + " (" + book.name + ")");
          };
          if (heading == "account") {
            account = AccountCell(value);
          } else if (heading == "je id") {
            const std::optional<int64_t> number = JournalCell(value);
            if (!number) refuse("no es un número entero");
            line.emplace_back("NumUnidenPol", SQLLiteral(*number));
          } else if (heading == "gl date") {
            if (TrimControls(value).empty()) continue;  // no date: Null
            const std::optional<TDateTime> day = DateCell(value);
            if (!day) refuse("no es una fecha (dd/mm/aaaa)");
            line.emplace_back("Fecha_Poliza", SQLDateLiteral(*day));
          } else if (heading == "gl period") {
            const TBriskoPeriod period = PeriodCell(value);
            const auto digits = [](const std::string& t) {
              return std::all_of(t.begin(), t.end(), [](char c) { return IsAsciiDigit(c); });
            };
            if (period.month.size() != 2 || !digits(period.month) || period.year.size() != 4 || !digits(period.year))
              refuse("no es un periodo (Mmm-aa)");
            line.emplace_back("Mes", SQLLiteral(period.month));
            line.emplace_back("Anio", SQLLiteral(period.year));
          } else if (heading == "debit" || heading == "credit") {
            const std::optional<Currency> amount = AmountCell(value);
            if (!amount) refuse("no es un importe");
            line.emplace_back(heading == "debit" ? "Debe" : "Haber", SQLLiteral(*amount));
          } else if (heading == "trx number") {
            line.emplace_back("Referencia", SQLLiteral(value));
            line.emplace_back("Link_UUID", SQLLiteral(value));
          } else {
            for (const auto& [name, column] : kTextColumns)
              if (heading == name) line.emplace_back(column, SQLLiteral(value));
          }
        }
        if (account.empty()) continue;
        line.emplace_back("NumCta", SQLLiteral(account));
        line.emplace_back("NumCta_Zelkor", SQLLiteral(account));
        db.Execute(SQLInsertStatement("gl_journals_import_detail", line));
      }
    } catch (const process::ERowRefused& e) {
      failures += (failures.empty() ? "" : "|") + std::string(e.what());
    }
  }
  return failures.empty() ? "OK" : failures;
}

}  // namespace kvx::addons
