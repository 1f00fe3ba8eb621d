// What the bank statement tests share: statement files zipped as the front
// end attaches them, the attachment row of a request, .xlsx workbooks
// written by python3-openpyxl from rows of JSON values, and a pass of the
// utilities queue, where the statement commands run.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/ZipArchive.h"
#include "process/utilities/processUtilities.h"
#include "support/TestEnv.h"

namespace zzz::test::statements {

// A zip archive of the entries, in order.
inline std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto zip = platform::ZipArchive::OpenMemory("");
  for (const auto& [name, bytes] : entries) zip->AddBytes(name, bytes);
  zip->Close();
  return zip->Bytes();
}

// An `attachments` row of `table` (the entity's, quoted) linked to the
// request `link_id`, holding `file`.
inline void Attach(dac::TUniConnection& c, const std::string& table, const std::string& id,
                   const std::string& link_id, const std::string& name, const std::string& file) {
  dac::TUniQuery q;
  q.SetConnection(&c);
  q.SetSQL("SELECT * FROM " + table + " WHERE 1=0");
  q.Open();
  q.Append();
  q.FieldByName("Id").SetAsString(id);
  q.FieldByName("Link_Id").SetAsString(link_id);
  if (!name.empty()) q.FieldByName("File_Name").SetAsString(name);
  q.FieldByName("File").SetAsBytes(file);
  q.Post();
}

// The Debian python3, which has openpyxl, even where another comes first;
// "" when none has it.
inline std::string Python() {
  static const std::string kPython = [] {
    for (const char* p : {"/usr/bin/python3", "python3"})
      if (RunCommand({p, "-c", "import openpyxl"}).status == 0) return std::string(p);
    return std::string();
  }();
  return kPython;
}

// One sheet of rows written to `path` and read back: a text "D:<iso>" is a
// date shown dd/mm/yyyy, a number is shown with thousands separators and two
// decimals, null is no cell.
inline std::string Xlsx(const nlohmann::json& rows, const std::string& path) {
  static constexpr char kMakeWorkbook[] = R"(
import datetime, json, sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
for r, row in enumerate(json.load(open(sys.argv[2], encoding='utf-8')), 1):
    for c, v in enumerate(row, 1):
        if isinstance(v, str) and v.startswith('D:'):
            cell = ws.cell(r, c, datetime.datetime.fromisoformat(v[2:]))
            cell.number_format = 'dd/mm/yyyy'
        elif isinstance(v, (int, float)) and not isinstance(v, bool):
            cell = ws.cell(r, c, v)
            cell.number_format = '#,##0.00'
        elif v is not None:
            ws.cell(r, c, v)
wb.save(sys.argv[1])
)";
  WriteFile(path + ".json", rows.dump());
  auto r = RunCommand({Python(), "-c", kMakeWorkbook, path, path + ".json"}, "", true);
  EXPECT_EQ(r.status, 0) << r.out;
  return ReadFile(path);
}

// One pass of the utilities queue, where the statement commands run, on
// `session`.
inline std::function<void()> UtilitiesPass(kvx::TKVXUserSession& session) {
  return [&session] {
    kvx::process::utilities::TProcessUtilities p;
    p.SetKVXUserSession(&session);
    p.Execute_Bulk();
  };
}

}  // namespace zzz::test::statements
