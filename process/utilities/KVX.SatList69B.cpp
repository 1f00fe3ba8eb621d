/*
 * Reads taxpayer lists out of a zip held in memory. ReadSatList69B walks the entries and hands
 * each CSV file's decoded text to ReadSatList69BCsv, which checks it and refills the same entries
 * vector. The first refusal ends the walk with the vector emptied. An archive without CSV files
 * still answers "OK", so csv_files is what tells it apart.
 */
#include "process/utilities/KVX.SatList69B.h"

#include <exception>
#include <memory>

#include "base/KVX.Answer.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Text.h"
#include "platform/workbook/Csv.h"

namespace kvx::process::utilities {

namespace {

bool IsCsvName(std::string_view name) {
  // The length test comes first because size() - 4 would wrap around on a shorter name.
  return name.size() >= 4 && UpperAZ(name.substr(name.size() - 4)) == ".CSV";
}

// Columns count from 0; a row that ends early reads as empty text.
std::string Cell(const std::vector<std::string>& row, size_t column) {
  return column < row.size() ? row[column] : std::string();
}

}  // namespace

std::string ReadSatList69BCsv(std::string_view text, std::string_view name, uint64_t max_rows,
                              std::vector<TSatList69BEntry>& list) {
  const std::vector<std::vector<std::string>> rows = workbook::ParseCsv(text, ',', workbook::CsvEncoding::Utf8);
  if (rows.size() > max_rows)
    return "Error: No se puede cargar el archivo " + std::string(name) + ": pasa de " + std::to_string(max_rows) +
           " renglones";
  // Row 2 is rows[1]; its presence is tested before its first cell is touched.
  if (rows.size() < 2 || rows[1].empty() || rows[1][0] != kSatList69BTitle)
    return "Error: El archivo no corresponde al \"" + std::string(kSatList69BTitle) + "\" (" + std::string(name) +
           ")";
  // Cleared only once the title has passed, so a refusal leaves the caller's list as it was.
  list.clear();
  for (size_t r = 3; r < rows.size(); ++r) {
    TSatList69BEntry entry{std::string(TrimControls(Cell(rows[r], 1))), Cell(rows[r], 2), Cell(rows[r], 3)};
    if (entry.rfc.empty()) continue;
    list.push_back(std::move(entry));
  }
  return "OK";
}

TSatList69B ReadSatList69B(std::string_view archive, const TSatList69BLimits& limits) {
  TSatList69B out;
  std::unique_ptr<platform::ZipArchive> zip;
  try {
    zip = platform::ZipArchive::OpenMemory(std::string(archive), limits.inflate);
  } catch (const std::exception&) {
    out.answer = "Error: Archivo ZIP Inválido";
    return out;
  }
  out.answer = "OK";
  for (size_t i = 0; i < zip->EntryCount(); ++i) {
    // Declared outside the try so the handler can name the file.
    std::string name;
    std::string bytes;
    try {
      const platform::ZipEntryInfo info = zip->Entry(i);
      if (info.is_folder || !IsCsvName(info.name)) continue;
      // Without a slash rfind gives npos, and npos + 1 wraps to 0, keeping the whole name.
      name = info.name.substr(info.name.rfind('/') + 1);
      ++out.csv_files;
      zip->ReadEntry(i, 1 << 16, [&](const char* data, size_t size) { bytes.append(data, size); });
    } catch (const std::exception& e) {
      out.answer = "Error: No se puede cargar el archivo " + name + ": " + e.what();
      out.entries.clear();
      return out;
    }
    out.answer = ReadSatList69BCsv(DecodeTextFileBytes(bytes), name, limits.rows, out.entries);
    if (!kvx::IsExactlyOk(out.answer)) {
      // Drops what an earlier, valid file had put there.
      out.entries.clear();
      return out;
    }
  }
  return out;
}

}  // namespace kvx::process::utilities
