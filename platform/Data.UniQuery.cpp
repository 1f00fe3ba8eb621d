/*
 * Turns the server's answers into typed dataset rows and writes edited rows back as SQL text. A
 * result goes from the link's Query through LoadResult, which describes the columns with DefOf and
 * fills the cells with SetCell. The origin names kept in each field definition later let
 * FindTarget choose the one table that DoPost and DoDelete write to, with values spelled by
 * Literal. Row buffers circulate: DoClose parks them in spare_rows_, and the next DoOpen or
 * Execute fills them again. Execute passes its rows to DoOpen through the pending members, so its
 * statement is sent once.
 */
#include "platform/Data.UniQuery.h"

#include <mysql.h>

#include <charconv>
#include <cstring>
#include <unordered_set>

#include "core/KVX.NumberText.h"

namespace dac {

namespace {

MYSQL* M(void* p) { return static_cast<MYSQL*>(p); }

// The character set number that marks bytes rather than text. BLOB and TEXT columns arrive with
// the same type codes, so this alone tells them apart in DefOf.
constexpr unsigned kBinaryCharset = 63;

// The name may be an alias from the statement, while the origin fields hold the real database,
// table and column. Write-back builds its SQL from the origin fields; an expression has none, so
// they stay empty.
TFieldDef DefOf(const MYSQL_FIELD& f) {
  TFieldDef d;
  d.name = f.name;
  d.origin_database = f.db ? f.db : "";
  d.origin_table = f.org_table ? f.org_table : "";
  d.origin_column = f.org_name ? f.org_name : "";
  d.primary_key = (f.flags & PRI_KEY_FLAG) != 0;
  d.auto_increment = (f.flags & AUTO_INCREMENT_FLAG) != 0;
  bool binary = f.charsetnr == kBinaryCharset;
  switch (f.type) {
    case MYSQL_TYPE_TINY:
      // A display width of 1, as in TINYINT(1), is taken as a boolean; other widths stay numbers.
      d.type = f.length == 1 ? TFieldType::Boolean : TFieldType::SmallInt;
      break;
    case MYSQL_TYPE_SHORT: d.type = TFieldType::SmallInt; break;
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_YEAR: d.type = TFieldType::Integer; break;
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_BIT: d.type = TFieldType::LargeInt; break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      // Money and quantities carry up to four decimals; a column with more
      // (exchange rates) would lose digits in the money type.
      d.type = f.decimals <= 4 ? TFieldType::Decimal : TFieldType::Float;
      break;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: d.type = TFieldType::Float; break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: d.type = TFieldType::Date; break;
    case MYSQL_TYPE_TIME: d.type = TFieldType::Time; break;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: d.type = TFieldType::DateTime; break;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_GEOMETRY: d.type = binary ? TFieldType::Blob : TFieldType::Memo; break;
    case MYSQL_TYPE_JSON: d.type = TFieldType::Memo; break;
    default:
      if (binary) {
        d.type = TFieldType::Blob;
        d.size = static_cast<int>(f.length);
      } else {
        d.type = TFieldType::String;
        // Lengths are in bytes of the link's character set (utf8mb4: 4).
        d.size = static_cast<int>(f.length / 4);
      }
      break;
  }
  return d;
}

// Succeeds only when the whole text is one number: "12" parses, "12a" and an empty text do not,
// which lets callers fall back to another reading.
template <class T>
bool ParseNum(const char* s, size_t n, T& out) {
  auto r = std::from_chars(s, s + n, out);
  return r.ec == std::errc() && r.ptr == s + n;
}

// Gives -1 when a character is not a digit, and 0 for an empty range. It does no bounds check, so
// the caller must know that n characters are there.
int Digits(const char* s, size_t n) {
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// Makes a day count with the time as a fraction of a day: "36:30:00" is 131400 / 86400, about
// 1.5208, and "-01:30:00" is -0.0625. A text too short for its pattern, or with an impossible
// date, is kept as text.
TValue ParseTemporal(const char* s, size_t n, TFieldType type) {
  if (type == TFieldType::Time) {
    // [-]h..h:mm:ss[.f]; hours may pass 24.
    bool neg = n > 0 && s[0] == '-';
    size_t i = neg ? 1 : 0;
    const char* c1 = static_cast<const char*>(std::memchr(s + i, ':', n - i));
    // From the first colon on, ":mm:ss" takes six characters; the fixed offsets read below rely on
    // this check.
    if (!c1 || static_cast<size_t>(s + n - c1) < 6) return TValue(std::string(s, n));
    int h = Digits(s + i, static_cast<size_t>(c1 - s) - i);
    int mi = Digits(c1 + 1, 2), se = Digits(c1 + 4, 2);
    double frac = 0;
    if (static_cast<size_t>(s + n - c1) > 7 && c1[6] == '.') {
      // Parsing starts at the point itself, so ".25" gives 0.25 directly, without scaling by the
      // number of digits.
      std::from_chars(c1 + 6, s + n, frac);
    }
    double v = (h * 3600.0 + mi * 60.0 + se + frac) / 86400.0;
    return TValue::DateTime(neg ? -v : v);
  }
  if (n < 10) return TValue(std::string(s, n));
  int y = Digits(s, 4), mo = Digits(s + 5, 2), d = Digits(s + 8, 2);
  // Tested before TryEncodeDate, whose failure would leave the zero date as a text instead of a
  // null.
  if (y == 0 && mo == 0 && d == 0) return TValue::Null();  // the zero date
  auto date = kvx::TryEncodeDate(y, mo, d);
  if (!date) return TValue(std::string(s, n));
  double v = *date;
  if (n >= 19) {
    int h = Digits(s + 11, 2), mi = Digits(s + 14, 2), se = Digits(s + 17, 2);
    double frac = 0;
    if (n > 20 && s[19] == '.') std::from_chars(s + 19, s + n, frac);
    v += (h * 3600.0 + mi * 60.0 + se + frac) / 86400.0;
  }
  return TValue::DateTime(v);
}

TValue ParseCell(const char* s, size_t n, const TFieldDef& def);

// Fills a cell in place: texts and bytes reuse the buffer the cell has.
void SetCell(TValue& cell, const char* s, size_t n, const TFieldDef& def) {
  if (s && (def.type == TFieldType::String || def.type == TFieldType::Memo)) {
    cell.AssignText(std::string_view(s, n));
  } else if (s && def.type == TFieldType::Blob) {
    cell.AssignBytes(std::string_view(s, n));
  } else {
    cell = ParseCell(s, n, def);
  }
}

// A null pointer is SQL NULL; an empty text has a pointer and length 0, and stays a value. Numbers
// that do not parse as their column's type are kept as text, so nothing the server sent is
// dropped.
TValue ParseCell(const char* s, size_t n, const TFieldDef& def) {
  if (!s) return TValue::Null();
  switch (def.type) {
    case TFieldType::Boolean: return TValue(n > 0 && !(n == 1 && s[0] == '0'));
    case TFieldType::SmallInt:
    case TFieldType::Integer:
    case TFieldType::LargeInt: {
      long long v = 0;
      if (ParseNum(s, n, v)) return TValue(v);
      unsigned long long u = 0;
      if (ParseNum(s, n, u)) return TValue(static_cast<long long>(u));
      return TValue(std::string(s, n));
    }
    case TFieldType::Decimal:
      if (auto c = kvx::Currency::Parse(std::string_view(s, n))) return TValue(*c);
      return TValue(std::string(s, n));
    case TFieldType::Float: {
      double v = 0;
      if (ParseNum(s, n, v)) return TValue(v);
      return TValue(std::string(s, n));
    }
    case TFieldType::Date:
    case TFieldType::Time:
    case TFieldType::DateTime: return ParseTemporal(s, n, def.type);
    case TFieldType::Blob: return TValue::Bytes(std::string(s, n));
    case TFieldType::String:
    case TFieldType::Memo: return TValue(std::string(s, n));
  }
  return TValue(std::string(s, n));
}

// Reads a result into field definitions and rows; frees it.
void LoadResult(MYSQL_RES* res, std::vector<TFieldDef>& defs, std::vector<std::vector<TValue>>& rows) {
  unsigned nf = mysql_num_fields(res);
  MYSQL_FIELD* f = mysql_fetch_fields(res);
  defs.clear();
  defs.reserve(nf);
  for (unsigned i = 0; i < nf; ++i) defs.push_back(DefOf(f[i]));
  // A join gives several columns of one name ("SELECT * FROM a JOIN b"):
  // the later ones are reached as Name_1, Name_2, ...
  std::unordered_set<std::string> seen;
  for (auto& d : defs) {
    std::string name = d.name;
    // Names are compared through FoldCase, and a suffixed name can itself be taken: id, ID, id
    // become id, ID_1, id_2. Only the display name changes; origin_column keeps the name that SQL
    // needs.
    for (int n = 1; seen.count(FoldCase(name)); ++n) name = d.name + "_" + std::to_string(n);
    d.name = name;
    seen.insert(FoldCase(name));
  }
  size_t count = static_cast<size_t>(mysql_num_rows(res));
  rows.resize(count);
  size_t k = 0;
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    // The lengths belong to the row just fetched, so they are asked for again each time. Cells may
    // hold NUL bytes, so their end cannot be found by searching for one.
    unsigned long* len = mysql_fetch_lengths(res);
    std::vector<TValue>& r = rows[k++];
    r.resize(nf);
    for (unsigned i = 0; i < nf; ++i) SetCell(r[i], row[i], len[i], defs[i]);
  }
  rows.resize(k);
  mysql_free_result(res);
}

}  // namespace

// Where write-back goes. Both lists index the field definitions and rows alike; key_columns is a
// subset of columns, in the order PrimaryKeyColumns gives.
struct TUniQuery::Target {
  std::string database, table;
  std::vector<size_t> columns;      // result columns of that table
  std::vector<size_t> key_columns;  // result columns holding its primary key
};

TUniConnection& TUniQuery::Conn() const {
  if (!connection_) throw EDatabaseError((Name().empty() ? std::string() : Name() + ": ") + "No connection");
  return *connection_;
}

void TUniQuery::SetSQL(std::string sql) {
  Close();
  sql_ = std::move(sql);
}

// The rows are kept for their buffers only, not their values. The clear leaves the moved-from
// vector in a known empty state.
void TUniQuery::DoClose(std::vector<Row>& rows) {
  spare_rows_ = std::move(rows);
  rows.clear();
}

void TUniQuery::DoOpen(std::vector<TFieldDef>& defs, std::vector<Row>& rows) {
  rows = std::move(spare_rows_);
  spare_rows_.clear();
  // A result Execute has already read is taken over without sending anything. The spare rows are
  // empty by then, since Execute moved them into pending_rows_.
  if (has_pending_) {
    defs = std::move(pending_defs_);
    rows = std::move(pending_rows_);
    has_pending_ = false;
    return;
  }
  TUniConnection& c = Conn();
  MYSQL_RES* res = static_cast<MYSQL_RES*>(c.Query(sql_));
  if (!res) {
    rows_affected_ = mysql_affected_rows(M(c.mysql_));
    defs.clear();
    rows.clear();
    return;
  }
  LoadResult(res, defs, rows);
}

// Whether the statement returns rows is known only after it ran. Without rows the dataset stays
// closed and rows_affected_ holds the count; with rows the dataset opens on them and the count is
// 0.
void TUniQuery::Execute() {
  Close();
  TUniConnection& c = Conn();
  MYSQL_RES* res = static_cast<MYSQL_RES*>(c.Query(sql_));
  if (!res) {
    rows_affected_ = mysql_affected_rows(M(c.mysql_));
    return;
  }
  rows_affected_ = 0;
  pending_rows_ = std::move(spare_rows_);
  spare_rows_.clear();
  LoadResult(res, pending_defs_, pending_rows_);
  has_pending_ = true;
  Open();
}

void TUniQuery::ExecuteWithBytes(const std::vector<std::string_view>& bytes) {
  Close();
  rows_affected_ = Conn().ExecSQLWithBytes(sql_, bytes);
}

// The first column flagged as primary key decides the table. In a join of orders and customers
// that lists orders.id first, only the columns of orders are written, and edits to the others are
// left out of the SQL.
TUniQuery::Target TUniQuery::FindTarget() const {
  Target t;
  const auto& defs = FieldDefs();
  for (const auto& d : defs) {
    if (d.primary_key && !d.origin_table.empty()) {
      t.database = d.origin_database;
      t.table = d.origin_table;
      break;
    }
  }
  if (t.table.empty())
    throw EDBUpdateError("The rows cannot be written back: no column of the result belongs to a table's primary key");
  for (size_t i = 0; i < defs.size(); ++i) {
    if (defs[i].origin_table == t.table && defs[i].origin_database == t.database) t.columns.push_back(i);
  }
  // The server is asked for the full key because the result may show only part of a composite one.
  // A WHERE on key column a alone, when the key is (a, b), could change several rows.
  const auto& keys = Conn().PrimaryKeyColumns(t.database, t.table);
  if (keys.empty()) throw EDBUpdateError("Table " + t.database + "." + t.table + " has no primary key");
  for (const auto& k : keys) {
    size_t found = SIZE_MAX;
    for (size_t i : t.columns) {
      if (FoldCase(defs[i].origin_column) == FoldCase(k)) {
        found = i;
        break;
      }
    }
    if (found == SIZE_MAX)
      throw EDBUpdateError("The rows cannot be written back to " + t.database + "." + t.table +
                           ": the key column " + k + " is not in the result");
    t.key_columns.push_back(found);
  }
  return t;
}

// The value's own kind picks the spelling; the column's type matters only for the date and time
// pattern. Texts need a live link, because escaping depends on its character set.
std::string TUniQuery::Literal(const TValue& v, const TFieldDef& def) const {
  if (v.IsEmpty()) return "NULL";
  switch (v.Kind()) {
    case TValueKind::Integer: return std::to_string(*v.Get<int64_t>());
    case TValueKind::Decimal: return v.Get<kvx::Currency>()->ToString();
    // Every digit that tells the stored double apart (an exponent reads as well in SQL).
    case TValueKind::Float: return kvx::FormatDoubleRoundTrip(*v.Get<double>());
    case TValueKind::Boolean: return *v.Get<bool>() ? "1" : "0";
    case TValueKind::DateTime: {
      double t = v.Get<TDateTimeValue>()->value;
      const char* pattern = def.type == TFieldType::Date   ? "yyyy-mm-dd"
                            : def.type == TFieldType::Time ? "hh:nn:ss"
                                                           : "yyyy-mm-dd hh:nn:ss";
      return "'" + kvx::FormatDateTime(pattern, t) + "'";
    }
    case TValueKind::Bytes: {
      const std::string& b = v.Get<TBytes>()->data;
      if (b.empty()) return "''";
      // mysql_hex_string writes two digits per byte plus a closing NUL, hence the extra byte,
      // which the resize to the returned length cuts off. The bytes "AB" become X'4142'.
      std::string hex(b.size() * 2 + 1, '\0');
      unsigned long n = mysql_hex_string(hex.data(), b.data(), static_cast<unsigned long>(b.size()));
      hex.resize(n);
      return "X'" + hex + "'";
    }
    default: return "'" + Conn().EscapeString(v.AsString()) + "'";
  }
}

// A null `before` means an insert. Only modified columns are named, so an insert leaves the others
// to the server's defaults, and an update leaves them as they are in the table.
void TUniQuery::DoPost(const Row* before, Row& after, const std::vector<bool>& modified) {
  Target t = FindTarget();
  const auto& defs = FieldDefs();
  std::string table = QuoteName(t.database) + "." + QuoteName(t.table);
  TUniConnection& c = Conn();
  if (!before) {
    std::string cols, vals;
    for (size_t i : t.columns) {
      if (!modified[i]) continue;
      if (!cols.empty()) {
        cols += ", ";
        vals += ", ";
      }
      cols += QuoteName(defs[i].origin_column);
      vals += Literal(after[i], defs[i]);
    }
    std::string sql = "INSERT INTO " + table + " (" + cols + ") VALUES (" + vals + ")";
    c.ExecSQL(sql);
    // Puts the id the server generated into the caller's row, so a later update or delete can find
    // it. A key value the user gave is left alone.
    for (size_t k : t.key_columns) {
      if (defs[k].auto_increment && after[k].IsEmpty())
        after[k] = TValue(static_cast<long long>(c.LastInsertId()));
    }
    return;
  }
  std::string sets;
  for (size_t i : t.columns) {
    if (!modified[i]) continue;
    if (!sets.empty()) sets += ", ";
    sets += QuoteName(defs[i].origin_column) + " = " + Literal(after[i], defs[i]);
  }
  // No column of the target table changed, so nothing is sent and post_matched_ keeps its value.
  if (sets.empty()) return;
  std::string where;
  // The old key values locate the row, since the key itself may be edited: changing id 5 to 7
  // gives SET id = 7 WHERE id = 5.
  for (size_t k : t.key_columns) {
    if (!where.empty()) where += " AND ";
    const TValue& old = (*before)[k];
    where += QuoteName(defs[k].origin_column) + (old.IsEmpty() ? " IS NULL" : " = " + Literal(old, defs[k]));
  }
  // The brackets keep an OR inside the condition from escaping the key match, which would let the
  // update reach other rows.
  if (!post_condition_.empty()) where += " AND (" + post_condition_ + ")";
  uint64_t n = c.ExecSQL("UPDATE " + table + " SET " + sets + " WHERE " + where);
  // Set before the throw so that PostIf can tell a row that did not match from other update
  // errors. An unchanged row still counts as matched, because the link counts found rows.
  post_matched_ = n != 0;
  if (n == 0)
    throw EDBUpdateError("The row to update was not found in " + t.database + "." + t.table +
                         " (deleted or its key changed since it was read)");
}

// Finds the row by its whole primary key, as an update does, but takes no account of
// post_condition_.
void TUniQuery::DoDelete(const Row& row) {
  Target t = FindTarget();
  const auto& defs = FieldDefs();
  std::string where;
  for (size_t k : t.key_columns) {
    if (!where.empty()) where += " AND ";
    where += QuoteName(defs[k].origin_column) +
             (row[k].IsEmpty() ? " IS NULL" : " = " + Literal(row[k], defs[k]));
  }
  uint64_t n = Conn().ExecSQL("DELETE FROM " + QuoteName(t.database) + "." + QuoteName(t.table) +
                              " WHERE " + where);
  if (n == 0)
    throw EDBUpdateError("The row to delete was not found in " + t.database + "." + t.table);
}

// Posts the current edit only if the row still meets an SQL condition. Answers false, with the
// edit cancelled, when no row matched, which also covers a row deleted meanwhile. The condition is
// cleared on every way out, or the next plain Post would carry it too. It applies to updates; an
// insert ignores it.
bool TUniQuery::PostIf(const std::string& condition) {
  post_condition_ = condition;
  post_matched_ = true;
  try {
    Post();
  } catch (const EDBUpdateError&) {
    post_condition_.clear();
    // Still true when the error came before the UPDATE gave its count, for instance from
    // FindTarget for a result without a key. That is no failed condition, so it goes on to the
    // caller.
    if (post_matched_) throw;
    Cancel();
    return false;
  } catch (...) {
    post_condition_.clear();
    throw;
  }
  post_condition_.clear();
  return true;
}

}  // namespace dac
