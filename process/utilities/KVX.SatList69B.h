// The tax authority's complete list of Article 69-B taxpayers as uploaded: a
// zip archive of comma-separated files, read in memory (nothing is
// extracted) within the archive's inflate budget.
//
// Each entry whose name ends in ".csv" (any case; its folders do not count)
// is one list, read in archive order; the last one is the list kept, so an
// archive of two lists gives the second. A file's text is decoded by the one
// text-file rule (kvx::DecodeTextFileBytes: a byte-order mark, else UTF-8
// when valid, else Windows-1252) and split at commas (double quotes hold
// commas and line breaks). Row 2, column 1 must read exactly kSatList69BTitle;
// rows 1 and 3 are not read; from row 4 each row gives column 2 the RFC
// (blanks around dropped), 3 the name and 4 the situation; a row without an
// RFC is no taxpayer and is left out.
//
// Every file must read: one that is damaged, inflates beyond the budget,
// holds more rows than the limit or lacks the title refuses the whole
// archive, so an upload changes the list whole or not at all.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ZipArchive.h"

namespace kvx::process::utilities {

// The list's title as the tax authority writes it.
inline constexpr std::string_view kSatList69BTitle = "Listado completo de contribuyentes (Artículo 69-B del CFF)";

struct TSatList69BLimits {
  uint64_t rows = 1000000;  // rows of one CSV file, title rows included
  platform::InflateBudget inflate = platform::DefaultInflateBudget();
};

struct TSatList69BEntry {
  std::string rfc, nombre, situacion;
};

struct TSatList69B {
  // "OK", or the refusal: "Error: Archivo ZIP Inválido" (no archive), "Error:
  // No se puede cargar el archivo" followed by the file and the reason, or
  // "Error: El archivo no corresponde al \"<title>\"" followed by the file.
  std::string answer;
  int csv_files = 0;                       // the archive's CSV entries
  std::vector<TSatList69BEntry> entries;   // the last file's taxpayers
};

// Reads an archive's bytes as described above. Never raises for what the
// bytes hold.
TSatList69B ReadSatList69B(std::string_view archive, const TSatList69BLimits& limits);

// One CSV file's text (already decoded) into `list`: "OK", or the title
// answer or the rows limit's refusal naming `name`.
std::string ReadSatList69BCsv(std::string_view text, std::string_view name, uint64_t max_rows,
                              std::vector<TSatList69BEntry>& list);

}  // namespace kvx::process::utilities
