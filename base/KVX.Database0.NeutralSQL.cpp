// TKVXDatabase0, neutral SQL: the placeholder expansion, the dialect
// translation for each server kind and the protection of values that go into
// placeholders (SQLPreFix).
#include "base/KVX.Database0.h"

#include <algorithm>

#include "base/KVX.Strings.h"

namespace kvx {

namespace {

// The protection marks of SQLPreFix, in the order they are tried.
struct Mark {
  std::string_view plain, mark, restored;
};
constexpr Mark kMarks[] = {
    {"[", "*OpenBracket*", "["},
    {"]", "*CloseBracket*", "]"},
    {"\\", "*BackSlash*", "\\\\"},
    {"/*", "*OpenComment*", "/*"},
    {"*/", "*CloseComment*", "*/"},
};

// Turns the marks back in one pass, so a restored character never forms a
// mark with its neighbours.
std::string RestoreMarks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    bool done = false;
    if (s[i] == '*') {
      for (const auto& m : kMarks) {
        if (s.compare(i, m.mark.size(), m.mark) == 0) {
          out += m.restored;
          i += m.mark.size();
          done = true;
          break;
        }
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

const std::string& CheckedDatabaseName(const std::string& name) {
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    if (!ok) throw dac::EDatabaseError("Invalid database name '" + name + "'");
  }
  return name;
}

}  // namespace

std::string ExpandSQLMacros(std::string_view SQL, std::string_view Filter, std::string_view CurrentId,
                            TKVXDBProviderName Provider, const TKVXUserSesionParams& Params,
                            int QueryLimitRows) {
  std::string s = ReplaceAll(SQL, "*filter*", Filter.empty() ? std::string_view("1=1") : Filter);
  s = ReplaceAll(s, "*currentid*", TKVXDatabase0::SQLPreFix(CurrentId));
  // The identity's values come from rows (a process sets the company of the
  // row it works): protected like the current id, so a quote stays a value.
  s = ReplaceAll(s, "*company*", TKVXDatabase0::SQLPreFix(Params.CompanyId));
  s = ReplaceAll(s, "*user*", TKVXDatabase0::SQLPreFix(Params.UserId));
  s = ReplaceAll(s, "*userid*", TKVXDatabase0::SQLPreFix(Params.UserId));
  s = ReplaceAll(s, "*businessunit*", TKVXDatabase0::SQLPreFix(Params.BusinessUnitId));
  s = ReplaceAll(s, "*entityid*", TKVXDatabase0::SQLPreFix(Params.EntityId));
  // Database names stand unquoted before a table name: only a plain name.
  if (s.find("*database*") != std::string::npos)
    s = ReplaceAll(s, "*database*", CheckedDatabaseName(Params.EntityDatabase));
  if (s.find("*globaldatabase*") != std::string::npos)
    s = ReplaceAll(s, "*globaldatabase*", CheckedDatabaseName(Params.GlobalDatabase));
  std::string limit = std::to_string(QueryLimitRows);
  switch (Provider) {
    case TKVXDBProviderName::KVXMySQL:
      s = ReplaceAll(s, "*limit*", "LIMIT " + limit);
      s = ReplaceAll(s, "*limitmssql*", "");
      std::replace(s.begin(), s.end(), '[', '`');
      std::replace(s.begin(), s.end(), ']', '`');
      s = RestoreMarks(s);
      break;
    case TKVXDBProviderName::KVXSQLServer:
      s = ReplaceAll(s, "*limitmssql*", "TOP " + limit);
      s = ReplaceAll(s, "*limit*", "");
      s.erase(std::remove(s.begin(), s.end(), '`'), s.end());
      break;
    case TKVXDBProviderName::KVXOracle:
      if (s.find("*limit*") != std::string::npos || s.find("*limitmssql*") != std::string::npos) {
        s = ReplaceAll(s, "*limit*", "");
        s = ReplaceAll(s, "*limitmssql*", "");
        s = "SELECT * FROM (" + s + ") WHERE ROWNUM<=" + limit;
      }
      std::replace(s.begin(), s.end(), '[', '"');
      std::replace(s.begin(), s.end(), ']', '"');
      break;
    case TKVXDBProviderName::KVXSQLite:
      s = ReplaceAll(s, "*limit*", "LIMIT " + limit);
      s = ReplaceAll(s, "*limitmssql*", "");
      std::replace(s.begin(), s.end(), '[', '"');
      std::replace(s.begin(), s.end(), ']', '"');
      break;
  }
  // Line breaks stay: a "--" or "#" comment of a statement ends at its line,
  // and joining the lines would comment out everything after it.
  return s;
}

std::string TKVXDatabase0::SQLPreFix(std::string_view vString) {
  std::string out;
  out.reserve(vString.size() + 16);
  size_t i = 0;
  while (i < vString.size()) {
    bool done = false;
    for (const auto& m : kMarks) {
      if (vString.compare(i, m.plain.size(), m.plain) == 0) {
        out += m.mark;
        i += m.plain.size();
        done = true;
        break;
      }
    }
    if (done) continue;
    // A quote doubled stays inside the statement's own quotes.
    if (vString[i] == '\'') out += '\'';
    out += vString[i++];
  }
  return out;
}

}  // namespace kvx
