#include "process/reports/processReports.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>

#include "base/KVX.Answer.h"
#include "base/KVX.Ini.h"
#include "base/KVX.ReportAccount.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.Process.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::process::reports {

namespace {

using kvx::ReplaceAll;

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

bool IsPlainNumber(std::string_view v) {
  size_t i = (!v.empty() && v[0] == '-') ? 1 : 0, digits = 0;
  bool point = false;
  for (; i < v.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(v[i]))) {
      ++digits;
    } else if (v[i] == '.' && !point && digits > 0) {
      point = true;
      if (i + 1 == v.size()) return false;
    } else {
      return false;
    }
  }
  return digits > 0;
}

// A value put into the SQL outside quotes. A plain number, or a list of
// plain numbers separated by commas (and blanks), goes in as it stands: it
// can be nothing but numbers ("IN (##lista)" with "1, 2, 3"). A list of
// quoted texts ("'A', 'B'", the form such a list takes for IN; a quote
// inside one doubled) goes in as one literal per item. Anything else goes in
// as one literal of the whole value.
std::string AsValue(const std::string& value) {
  std::string numbers_out, texts_out;
  bool numbers = true, texts = true;
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  };
  for (;;) {
    skip_blanks();
    if (i < value.size() && (value[i] == '\'' || value[i] == '"')) {
      numbers = false;
      const char q = value[i++];
      std::string text;
      bool closed = false;
      while (i < value.size() && !closed) {
        if (value[i] == '\\') {
          texts = false;  // an escape the server would read its own way
          break;
        }
        if (value[i] == q && i + 1 < value.size() && value[i + 1] == q) {
          text += q;
          i += 2;
        } else if (value[i] == q) {
          closed = true;
          ++i;
        } else {
          text += value[i++];
        }
      }
      if (!closed) texts = false;
      texts_out += (texts_out.empty() ? "" : ",") + SQLLiteral(text);
    } else {
      texts = false;
      const size_t start = i;
      while (i < value.size() && value[i] != ',' && value[i] != ' ' && value[i] != '\t') ++i;
      if (!IsPlainNumber(std::string_view(value).substr(start, i - start))) numbers = false;
    }
    if (!numbers && !texts) return SQLLiteral(value);
    skip_blanks();
    if (i == value.size()) break;
    if (value[i] != ',') return SQLLiteral(value);
    ++i;
  }
  if (numbers) return value;
  return texts_out;
}

}  // namespace

// --- TProcessReportExecute --------------------------------------------------

std::string TProcessReportExecute::Execute() {
  LoadReport(ReportId);
  manager_.FilterQueryExtra = FilterQueryExtra;
  if (!load_error_.empty()) return load_error_;
  return manager_.Execute();
}

bool TProcessReportExecute::LoadReport(const std::string& id) {
  TDatasetCollectionItems& items = manager_.Datasets();
  items.Clear();
  for (int i = 0; i <= 10; ++i) items.Add();
  TKVXDatabase0* db = manager_.KVXDatabase;
  if (!db) return false;
  dac::TUniQuery def, cfg;
  // A definition or dataset list that cannot be read stops the report with
  // the database's reason: a report run without its datasets would be
  // stored as produced.
  const TStatements reads(*db, "ReportManager", TAnswerForm::Plain);
  std::string answer =
      StatementsAnswer([&] { reads.Select(def, "SELECT * FROM *database*.[reports] WHERE [Id]=" + SQLLiteral(id)); });
  if (!IsOk(answer)) {
    load_error_ = "Error: TProcessReportExecute.LoadReport, no se pudo leer la definición del reporte " + id + ": " + answer;
    return false;
  }
  if (def.IsEmpty()) return false;
  answer = StatementsAnswer([&] {
    reads.Select(cfg,
                 "SELECT * FROM *database*.[reports_config] WHERE [Id_Report]=" + SQLLiteral(id) + " ORDER BY [Item]");
  });
  if (!IsOk(answer)) {
    load_error_ = "Error: TProcessReportExecute.LoadReport, no se pudieron leer los conjuntos de datos del reporte " + id +
                  ": " + answer;
    return false;
  }
  for (cfg.First(); !cfg.Eof(); cfg.Next()) {
    const std::string item = NoNullString(cfg.FieldByName("Item").Value()).AsString();
    auto out_of_range = [&](int n) {
      load_error_ = "Error: TProcessReportExecute.LoadReport, el renglón '" + item + "' de la definición del reporte " +
                    id + " nombra el conjunto de datos " + std::to_string(n) + "; solo existen del 0 al 10";
    };
    std::string key = item;
    if (key.find("ds") != std::string::npos) key = key.size() > 2 ? key.substr(2, 2) : "";
    if (auto n = ParseWholeNumber<int>(key)) {
      // A dataset row: "ds" and a number, or a bare number.
      if (*n < 0 || *n > 10) {
        out_of_range(*n);
        return false;
      }
      std::string sql = ReplaceReportVariables(NoNullString(cfg.FieldByName("SQL_Text").Value()).AsString());
      if (*n >= 1 && *n <= 3)
        sql = ReplaceAll(sql, "*InternalSQL0" + std::to_string(*n) + "*", ReadReportInternalSQL(*n));
      TDatasetCollectionItem& it = items.GetItem(*n);
      it.SQL = SplitLines(sql);
      std::string master = NoNullString(cfg.FieldByName("Master_Fields").Value()).AsString();
      std::string detail = NoNullString(cfg.FieldByName("Detail_Fields").Value()).AsString();
      if (!master.empty() && !detail.empty()) {
        it.MasterFields = master;
        it.DetailFields = detail;
        it.MasterSource = static_cast<int>(NoNullNumber(cfg.FieldByName("Master_Dataset").Value()).AsInteger());
      }
    } else if (key.find("filter") != std::string::npos) {
      auto f = ParseWholeNumber<int>(key.size() > 6 ? key.substr(6, 2) : "");
      if (!f) continue;
      if (*f < 0 || *f > 10) {
        out_of_range(*f);
        return false;
      }
      items.GetItem(*f).Filter = SplitLines(NoNullString(cfg.FieldByName("SQL_Text").Value()).AsString());
    }
  }
  const std::string type = NoNullString(def.FieldByName("Type").Value()).AsString();
  if (type == "Flex6xlsx") manager_.ReportType = KVXReportType::KVXFlexCel6_xlsx;
  else if (type == "Flex6pdf") manager_.ReportType = KVXReportType::KVXFlexCel6_pdf;
  else if (type == "Flexxlsx") manager_.ReportType = KVXReportType::KVXFlexCel_xlsx;
  else if (type == "Flexpdf") manager_.ReportType = KVXReportType::KVXFlexCel_pdf;

  const std::string bytes = NoNullString(def.FieldByName("Template").Value()).AsBytes();
  if (bytes.empty()) return false;
  try {
    platform::TMemoryStream archive(bytes), entry;
    if (!UnzipFirstEntryToStream(archive, entry) || entry.Size() == 0) return false;
    manager_.SetStreamTemplate(entry);
    return true;
  } catch (const std::exception&) {
    // Not a zip archive: the report is refused for want of a template.
    return false;
  }
}

std::string TProcessReportExecute::ReplaceReportVariables(const std::string& text) const {
  std::map<std::string, std::string> vars;
  for (size_t i = 1; i < VarsValuesList.size(); ++i) {
    const std::string& line = VarsValuesList[i];
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    vars.emplace(line.substr(0, eq), Utf8Left(std::string_view(line).substr(eq + 1), 200));
  }
  if (vars.empty() || text.find("##") == std::string::npos) return text;
  std::vector<const std::pair<const std::string, std::string>*> by_length;
  for (const auto& v : vars) by_length.push_back(&v);
  std::sort(by_length.begin(), by_length.end(), [](auto* a, auto* b) { return a->first.size() > b->first.size(); });

  // The variable whose "##name" begins at `p`, or null. Names are tried
  // longest first, which keeps "##cli" out of "##cliente"; a name may be
  // followed by anything ("##anio0101" is anio's value, then "0101").
  auto match = [&](size_t p, size_t end) -> const std::pair<const std::string, std::string>* {
    if (text.compare(p, 2, "##") != 0) return nullptr;
    for (auto* v : by_length) {
      size_t after = p + 2 + v->first.size();
      if (after <= end && text.compare(p + 2, v->first.size(), v->first) == 0) return v;
    }
    return nullptr;
  };

  // Names in backticks and comments are copied as they stand, with no
  // variable put into them: an apostrophe there must not make the scanner
  // take what follows for the inside of a quoted text (a value put there
  // would be statement text to the server).
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '`') {
      // A quoted name: ends at the next lone backtick (a doubled one is part
      // of the name).
      size_t j = i + 1;
      while (j < text.size() && !(text[j] == '`' && (j + 1 >= text.size() || text[j + 1] != '`')))
        j += text[j] == '`' ? 2 : 1;
      const size_t end = std::min(j + 1, text.size());
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    if (text.compare(i, 2, "/*") == 0) {
      // "/*!" and "/*M!" hold statement text the server runs: scanned as such.
      size_t open = text.compare(i + 2, 1, "!") == 0 ? 3 : text.compare(i + 2, 2, "M!") == 0 ? 4 : 0;
      if (open) {
        out.append(text, i, open);
        i += open;
        continue;
      }
      size_t close = text.find("*/", i + 2);
      const size_t end = close == std::string::npos ? text.size() : close + 2;
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    const bool dash_comment = text.compare(i, 2, "--") == 0 &&
                              (i + 2 >= text.size() || static_cast<unsigned char>(text[i + 2]) <= ' ');
    if (dash_comment || (c == '#' && !match(i, text.size()))) {
      // A line comment, to the end of its line.
      size_t eol = text.find('\n', i);
      const size_t end = eol == std::string::npos ? text.size() : eol;
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    if (c == '\'' || c == '"') {
      // A quoted text: find its end (doubled quotes and backslash escapes).
      size_t j = i + 1;
      while (j < text.size()) {
        if (text[j] == '\\') {
          j += 2;
          continue;
        }
        if (text[j] == c) {
          if (j + 1 < text.size() && text[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      size_t end = std::min(j, text.size());  // position of the closing quote
      std::vector<std::string> parts;          // SQL expressions of the pieces
      std::string piece;
      bool any = false;
      for (size_t k = i + 1; k < end;) {
        if (auto* v = match(k, end)) {
          if (!piece.empty()) parts.push_back(c + piece + c);
          piece.clear();
          parts.push_back(SQLLiteral(v->second));
          k += 2 + v->first.size();
          any = true;
        } else {
          piece += text[k++];
        }
      }
      if (!any) {
        out.append(text, i, std::min(end + 1, text.size()) - i);
      } else {
        if (!piece.empty()) parts.push_back(c + piece + c);
        if (parts.size() == 1) {
          out += parts[0];
        } else {
          out += "CONCAT(";
          for (size_t k = 0; k < parts.size(); ++k) out += (k ? "," : "") + parts[k];
          out += ")";
        }
      }
      i = end + 1;
      continue;
    }
    if (auto* v = match(i, text.size())) {
      out += AsValue(v->second);
      i += 2 + v->first.size();
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string TProcessReportExecute::ReadReportInternalSQL(int n) const {
  if (n < 1 || n > 3) return "";
  return ReadIniTextValue(LinesCrLf(VarsValuesList), "SQL", "SQL0" + std::to_string(n), "");
}

// --- TProcessReport ----------------------------------------------------------

std::optional<bool> TProcessReport::RequestReport(const std::string& ProcessId,
                                                  const std::function<void(bool produced)>& with_outcome) {
  TKVXDatabase0& db = session_->KVXDatabase();
  const std::string company = db.CompanyId();
  struct Restore {
    TKVXDatabase0& db;
    std::string company;
    ~Restore() { db.SetCompanyId(company); }
  } restore{db, company};

  const TStatements statements(*session_, "ProcessOrchestra", TAnswerForm::Plain);
  const std::optional<TRequest> seen = TRequest::Read(statements, ProcessId);
  if (!seen) throw EKVXError("No existe la solicitud de reporte " + ProcessId);
  // One that ended already (its outcome landed in an earlier run whose close
  // of the global row did not) is never produced again.
  if (seen->Status() != StatusValue(TProcessStatus::Queued)) return std::nullopt;

  TProcessReportExecute exec;
  exec.ReportId = seen->Text(1);
  db.SetCompanyId(seen->Company());
  TKVXDatabase0 report_db;
  exec.ReportManager().KVXDatabase = &report_db;
  exec.ReportManager().CurrentRecordId = seen->Text(2);
  exec.FilterQueryExtra = seen->Text(5);
  exec.VarsValuesList = SplitLines(seen->LongText());

  // The report runs outside any transaction (it may take long, and holds
  // no row); its outcome is written under the request's lock, and only
  // while the request is still queued, so it ends once.
  std::string answer = ConnectReportAccount(db, report_db);
  if (IsOk(answer)) answer = exec.Execute();
  if (IsExactlyOk(answer)) {
    // A file the server cannot take in one statement is refused here: sent,
    // it would drop the link, and the request would be dealt again for ever.
    const long long bytes = static_cast<long long>(exec.ReportManager().StreamZipReport().Bytes().size());
    if (std::string refusal = PacketRefusal("el reporte", bytes, 2 * bytes, statements.ServerPacketBytes());
        !refusal.empty())
      answer = refusal;
  }

  TUnitOfWork unit(*session_, "report_request");
  const std::optional<TRequest> request =
      TRequest::LockSelected(statements, ProcessId, TRequestSelection{std::string()});
  if (!request) return std::nullopt;
  // Only the bare "OK" is a produced report: the manager answers nothing
  // else on success, and the text is stored as it stands.
  const bool produced = IsExactlyOk(answer);
  if (produced) {
    const TDateTime now = session_->Now();
    request->Finish(statements, answer, answer,
                    {{"Delivery_File", SQLBytesLiteral(exec.ReportManager().StreamZipReport().Bytes())},
                     {"Process_Time", FormatDoubleRoundTrip(now - request->RequestDateTime())}});
  } else {
    request->Finish(statements, answer, answer, {{"Process_Time", FormatDoubleRoundTrip(0)}});
  }
  if (with_outcome) with_outcome(produced);
  unit.Commit();
  return produced;
}

std::string TProcessReport::Execute_Bulk() {
  // A failed selection leaves the reports for the next pass.
  std::vector<std::string> ids;
  try {
    ids = TRequest::QueuedIds(TStatements(*session_, "TProcessReport", TAnswerForm::Plain), queue::kReport);
  } catch (const EStatementFailed&) {
    return "";
  }
  for (const std::string& id : ids) RequestReport(id);
  return "";
}

}  // namespace kvx::process::reports
