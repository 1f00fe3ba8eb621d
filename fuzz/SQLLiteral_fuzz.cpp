// Outside values in SQL: a value put in through SQLLiteral, or as the
// current id or an identity value (SQLPreFix), stays one literal of the
// expanded MySQL statement and the server reads it back as exactly the value.
// The reading below is MySQL's for quoted texts in the server's sql_mode
// (backslash escapes on) and for hexadecimal literals.
#include <optional>
#include <string>

#include "FuzzInput.h"
#include "base/KVX.Database0.h"
#include "base/KVX.SQLLiteral.h"

namespace {

// Reads one literal at `at` of `sql` ('...', _utf8mb4 X'...' or the bytes'
// X'...'); its value, and `at` moved past it. nullopt when no literal stands
// there.
std::optional<std::string> ReadLiteral(const std::string& sql, size_t& at) {
  std::string value;
  static constexpr std::string_view kText = "_utf8mb4 X'", kBytes = "X'";
  const size_t open = sql.compare(at, kText.size(), kText) == 0     ? kText.size()
                      : sql.compare(at, kBytes.size(), kBytes) == 0 ? kBytes.size()
                                                                    : 0;
  if (open != 0) {
    size_t i = at + open;
    auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    while (i + 1 < sql.size() && sql[i] != '\'') {
      int hi = digit(sql[i]), lo = digit(sql[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      value += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (i >= sql.size() || sql[i] != '\'') return std::nullopt;
    at = i + 1;
    return value;
  }
  if (at >= sql.size() || sql[at] != '\'') return std::nullopt;
  for (size_t i = at + 1; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'') {
      if (i + 1 < sql.size() && sql[i + 1] == '\'') {
        value += '\'';
        ++i;
        continue;
      }
      at = i + 1;
      return value;
    }
    if (c == '\\' && i + 1 < sql.size()) {
      char e = sql[++i];
      switch (e) {
        case '0': value += '\0'; break;
        case 'b': value += '\b'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'Z': value += '\x1A'; break;
        case '%': case '_': value += '\\'; value += e; break;
        default: value += e;
      }
      continue;
    }
    value += c;
  }
  return std::nullopt;
}

// `sql` must be `before`, one literal holding `value`, then `after`.
void ExpectOneLiteral(const std::string& sql, std::string_view before, std::string_view value, std::string_view after) {
  if (sql.compare(0, before.size(), before) != 0) zzz::fuzz::Broken();
  size_t at = before.size();
  std::optional<std::string> read = ReadLiteral(sql, at);
  if (!read || *read != value || std::string_view(sql).substr(at) != after) zzz::fuzz::Broken();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value = zzz::fuzz::Text(data, size);
  kvx::TKVXUserSesionParams params =
      kvx::TKVXUserSesionParams::Create("glob", "ent01", "E1", std::string(value), "U7", "BU3", "SP");
  const auto mysql = kvx::TKVXDBProviderName::KVXMySQL;

  ExpectOneLiteral(kvx::ExpandSQLMacros("SELECT " + kvx::SQLLiteral(value) + " AS v", "", "", mysql, params),
                   "SELECT ", value, " AS v");
  ExpectOneLiteral(kvx::ExpandSQLMacros("SELECT '*currentid*' AS v", "", value, mysql, params), "SELECT ", value,
                   " AS v");
  ExpectOneLiteral(kvx::ExpandSQLMacros("SELECT '*company*' AS v", "", "", mysql, params), "SELECT ", value, " AS v");
  // A file's bytes.
  ExpectOneLiteral(kvx::ExpandSQLMacros("SELECT " + kvx::SQLBytesLiteral(value) + " AS v", "", "", mysql, params),
                   "SELECT ", value, " AS v");
  // In a filter, as the report manager's callers build them.
  ExpectOneLiteral(kvx::ExpandSQLMacros("SELECT 1 WHERE *filter*", "[Id]=" + kvx::SQLLiteral(value), "", mysql, params),
                   "SELECT 1 WHERE `Id`=", value, "");
  return 0;
}
