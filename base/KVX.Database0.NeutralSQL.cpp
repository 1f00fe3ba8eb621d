// TKVXDatabase0, neutral SQL: the placeholder expansion, the dialect
// translation for each server kind and the protection of values that go into
// placeholders (SQLPreFix).
#include "base/KVX.Database0.h"

#include <algorithm>
#include <utility>

#include "base/KVX.Strings.h"

namespace kvx {

namespace {

// The protection marks of SQLPreFix, in the order they are tried.
struct Mark {
  std::string_view plain, mark, restored;
};
// Every "*" of a value is marked, so a value can never hold (or, beside a
// mark, form) a placeholder's or a mark's text.
constexpr Mark kMarks[] = {
    {"[", "*OpenBracket*", "["},
    {"]", "*CloseBracket*", "]"},
    {"\\", "*BackSlash*", "\\\\"},
    {"/*", "*OpenComment*", "/*"},
    {"*/", "*CloseComment*", "*/"},
    {"*", "*Star*", "*"},
};

// Turns the marks back in one pass, so a restored character never forms a
// mark with its neighbours.
std::string RestoreMarks(std::string s) {
  // Most statements hold no mark: they stay as they are.
  if (s.find('*') == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    // The text up to the next "*" as it stands (statements carry values of
    // many kilobytes).
    const size_t star = std::min(s.find('*', i), s.size());
    out.append(s, i, star - i);
    i = star;
    if (i == s.size()) break;
    bool done = false;
    for (const auto& m : kMarks) {
      if (s.compare(i, m.mark.size(), m.mark) == 0) {
        out += m.restored;
        i += m.mark.size();
        done = true;
        break;
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

// The statement's bracketed names quoted as the server quotes names.
void QuoteNames(std::string& s, char quote) {
  for (char& c : s)
    if (c == '[' || c == ']') c = quote;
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
  // The filter is SQL and may hold placeholders of its own.
  const bool filters = SQL.find("*filter*") != std::string_view::npos;
  const std::string filtered =
      filters ? ReplaceAll(SQL, "*filter*", Filter.empty() ? std::string_view("1=1") : Filter) : std::string();
  const std::string_view s = filters ? std::string_view(filtered) : SQL;

  // Every other placeholder in one pass: what is put in is never read again,
  // so a value holding a placeholder's text stays that text.
  enum Slot { kCurrentId, kCompany, kUser, kUserId, kBusinessUnit, kEntityId, kDatabase, kGlobalDatabase, kLimit,
              kLimitMsSql };
  static constexpr std::pair<std::string_view, Slot> kSlots[] = {
      {"*currentid*", kCurrentId},   {"*company*", kCompany},           {"*user*", kUser},
      {"*userid*", kUserId},         {"*businessunit*", kBusinessUnit}, {"*entityid*", kEntityId},
      {"*database*", kDatabase},     {"*globaldatabase*", kGlobalDatabase}, {"*limit*", kLimit},
      {"*limitmssql*", kLimitMsSql},
  };
  const std::string limit = std::to_string(QueryLimitRows);
  bool oracle_limit = false;
  auto value = [&](Slot slot) -> std::string {
    switch (slot) {
      case kCurrentId: return TKVXDatabase0::SQLPreFix(CurrentId);
      // The identity's values come from rows (a process sets the company of
      // the row it works): protected like the current id, so a quote stays a
      // value.
      case kCompany: return TKVXDatabase0::SQLPreFix(Params.CompanyId);
      case kUser:
      case kUserId: return TKVXDatabase0::SQLPreFix(Params.UserId);
      case kBusinessUnit: return TKVXDatabase0::SQLPreFix(Params.BusinessUnitId);
      case kEntityId: return TKVXDatabase0::SQLPreFix(Params.EntityId);
      // Database names stand unquoted before a table name: only a plain name.
      case kDatabase: return CheckedDatabaseName(Params.EntityDatabase);
      case kGlobalDatabase: return CheckedDatabaseName(Params.GlobalDatabase);
      case kLimit:
      case kLimitMsSql:
        switch (Provider) {
          case TKVXDBProviderName::KVXMySQL:
          case TKVXDBProviderName::KVXSQLite: return slot == kLimit ? "LIMIT " + limit : std::string();
          case TKVXDBProviderName::KVXSQLServer: return slot == kLimitMsSql ? "TOP " + limit : std::string();
          case TKVXDBProviderName::KVXOracle: oracle_limit = true; return std::string();
        }
    }
    return std::string();
  };
  std::string out;
  out.reserve(s.size() + 64);
  for (size_t i = 0; i < s.size();) {
    const size_t star = std::min(s.find('*', i), s.size());
    out.append(s, i, star - i);
    i = star;
    if (i == s.size()) break;
    bool put = false;
    for (const auto& [name, slot] : kSlots) {
      if (s.compare(i, name.size(), name) == 0) {
        out += value(slot);
        i += name.size();
        put = true;
        break;
      }
    }
    if (!put) out += s[i++];
  }

  switch (Provider) {
    case TKVXDBProviderName::KVXMySQL:
      QuoteNames(out, '`');
      out = RestoreMarks(std::move(out));
      break;
    case TKVXDBProviderName::KVXSQLServer:
      out.erase(std::remove(out.begin(), out.end(), '`'), out.end());
      break;
    case TKVXDBProviderName::KVXOracle:
      if (oracle_limit) out = "SELECT * FROM (" + out + ") WHERE ROWNUM<=" + limit;
      QuoteNames(out, '"');
      break;
    case TKVXDBProviderName::KVXSQLite: QuoteNames(out, '"'); break;
  }
  // Line breaks stay: a "--" or "#" comment of a statement ends at its line,
  // and joining the lines would comment out everything after it.
  return out;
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
