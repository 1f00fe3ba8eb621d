// THE way an outside value enters a statement.
//
// Every value that comes from a row, a file, a request, a document, a
// setting or a user (anything the program did not write itself) is put into
// neutral SQL only through these functions, never pasted raw between quotes:
//
//   std::string sql = "SELECT * FROM *database*.[customers] WHERE [TaxId]=" +
//                     kvx::SQLLiteral(rfc) + " AND [Status]=" + kvx::SQLLiteral(status);
//
// The result is a complete literal (quotes included) that the server reads as
// exactly the value, also after the database layer's expansion and dialect
// translation of the statement (placeholders between asterisks, square
// brackets, comment marks, CR LF): a plain text comes out as 'text' with a
// quote doubled; a text holding a character that the translation would touch
// ("\", "[", "]", "*", "/", control characters) comes out as a hexadecimal
// utf8mb4 literal (_utf8mb4 X'...'), which no rewriting can reach. Numbers
// and dates are written in the server's fixed forms, never the locale's.
//
// The "*currentid*" argument of OpenDataset is protected by SQLPreFix
// (base/KVX.Database0.h) and needs no SQLLiteral: the statement writes the
// quotes around it ('*currentid*').
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.StatusCode.h"

namespace kvx {

// 'text' or _utf8mb4 X'hex' (see above).
std::string SQLLiteral(std::string_view text);
inline std::string SQLLiteral(const char* text) { return SQLLiteral(std::string_view(text)); }
inline std::string SQLLiteral(const std::string& text) { return SQLLiteral(std::string_view(text)); }
// 42, -7
std::string SQLLiteral(int64_t value);
inline std::string SQLLiteral(int value) { return SQLLiteral(static_cast<int64_t>(value)); }
// A stored status code by its name: 10 for TProcessStatus::Queued
// (core/KVX.StatusCode.h).
template <TStatusCode E>
std::string SQLLiteral(E code) {
  return SQLLiteral(StatusValue(code));
}
// A LIKE pattern that finds `text` as it stands: where it must stand in the
// compared value, and its own "%", "_" and "\" escaped by "\", so no outside
// character acts as a wildcard. The answer is the pattern's literal and its
// ESCAPE clause, to follow "LIKE " ("[xx_number] LIKE " +
// SQLLikePattern(number, TLikeMatch::StartsWith)); the escape character is
// named as a literal, so the server's backslash mode does not matter.
enum class TLikeMatch { Contains, StartsWith };
std::string SQLLikePattern(std::string_view text, TLikeMatch match);
// 1234.5, -0.0001 (the shortest exact form)
std::string SQLLiteral(Currency value);
// X'25504446' for a byte column (a file's contents, a zip): every byte as
// two hexadecimal digits, never text, so no character set or rewriting of
// the statement touches it; no bytes is X''.
std::string SQLBytesLiteral(std::string_view bytes);
// '2024-02-29'
std::string SQLDateLiteral(TDateTime value);
// '2024-02-29 13:45:07'
std::string SQLDateTimeLiteral(TDateTime value);

// A row to insert: each column's name and its value, already a literal (from
// the functions above, or a constant the program wrote).
using TSQLColumns = std::vector<std::pair<std::string, std::string>>;
// "INSERT INTO *database*.[table] ([a],[b]) VALUES (va,vb)"; the table and
// column names are the program's own, never outside values.
std::string SQLInsertStatement(std::string_view table, const TSQLColumns& columns);
// The same of a row written in place ({{"Id", SQLLiteral(id)}, ...}): the
// names and values are read where they stand, not copied into a list first
// (an import writes rows by the hundred thousand).
std::string SQLInsertStatement(std::string_view table,
                               std::initializer_list<std::pair<std::string_view, std::string_view>> columns);

// Many rows to insert under one column list: each row's values, already
// literals ("NULL" for a Null), in the order of the column names.
using TSQLRows = std::vector<std::vector<std::string>>;
// "INSERT INTO *database*.[table] ([a],[b]) VALUES (va1,vb1),(va2,vb2)": one
// statement, so the rows are written together or not at all. No columns, no
// rows, or a row whose count of values is not the count of columns is
// refused (std::invalid_argument); the names are the program's own.
std::string SQLInsertRowsStatement(std::string_view table, const std::vector<std::string>& columns,
                                   const TSQLRows& rows);

// "UPDATE *database*.[table] SET [a]=va,[b]=vb WHERE <where>"; `where` is a
// condition the program wrote, its values through SQLLiteral. A value may
// also be an expression the program wrote over the row's own columns
// ("IF(COALESCE([Rate],0)=0,1,[Rate])"), never one holding an outside value
// but through SQLLiteral. An update
// without a condition is refused (std::invalid_argument): a set-based
// statement is written by hand where it is meant.
std::string SQLUpdateStatement(std::string_view table, const TSQLColumns& columns, std::string_view where);

}  // namespace kvx
