// The steps every e-accounting 1.3 file shares: the request's period, the
// file's name, the marks of missing data, the namespace prefix, the bytes
// written, the archive stored as the request's attachment and the request
// closed with its outcome.
//
// A file producer builds the text of its root element (no declaration) and
// hands it to StoreEContaFile; the request row is finished by
// FinishEContaRequest, inside the caller's unit of work, so the attachment
// and the row's outcome land together or not at all.
//
// Thread safety: functions of the session's thread; no state of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/KVX.Statements.h"  // PacketRefusal

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process {
class TRequest;
class TStatements;
}  // namespace kvx::process

namespace kvx::process::econta {

// The attachment description of an error file: a fixed text the front end
// shows.
inline constexpr std::string_view kErrorFileDescription = "***ERROR*** Faltan datos requeridos, revisar archivo.";
// The mark a producer writes for a missing or wrong value. Any stored text
// holding the word error between asterisks, in any letter case, marks the
// file as well.
inline constexpr std::string_view kMissingMark = "*Error*";

// One kind of e-accounting file.
struct TEContaFileKind {
  std::string_view suffix;                 // of the base name: "CT", "BN", ...
  std::string_view prefix;                 // the namespace prefix: "catalogocuentas"
  std::string_view root;                   // the root element: "Catalogo"
  std::vector<std::string_view> elements;  // the child elements that take the prefix
  std::vector<std::string_view> parents;   // those of them with children (a closing tag)
  // The journals file differs: no prefix (an empty `prefix` puts none in), no
  // declaration, no scan for marks of missing data, no Delivery_File.
  bool declaration = true;
  bool marks = true;
  bool delivered = true;
  // The step a failure after the text was built names before its message
  // ("" none): the journals file's "Se ejecutaron Frees".
  std::string_view stored_step = {};
};

// The period as a request names it: the year (Parameters_0) as a whole
// number, 0 when empty or no number; the month (Parameters_1) as stored,
// with a "0" put in front of a single character ("3" is "03").
struct TEContaPeriod {
  int year = 0;
  std::string month;
};
TEContaPeriod NormalisedPeriod(const TRequest& request);

// The month as a whole number 1-12, for a statement that selects by it;
// nullopt for any other text.
std::optional<int> StatementMonth(const TEContaPeriod& period);

// Why a request that selects rows by its period is refused: its year
// (unless `year_may_be_0`) or its month is no whole number (the month 1-12);
// "" when both read.
std::string PeriodRefusal(const TRequest& request, const TEContaPeriod& period, bool year_may_be_0 = false);

// The condition on a table's text Month column (`column`, written as the
// statement names it) for the period's month: both stored forms ("3" and
// "03"). The month must read (StatementMonth).
std::string MonthCondition(std::string_view column, const TEContaPeriod& period);

// The company's tax id, "" when the company has no row. Raises like the
// statements do (EStatementFailed with the statement's answer).
std::string CompanyTaxId(const TStatements& db, std::string_view company);

// Tax id, year, month and suffix without separators and without extension:
// "AAA010101AAA" "2023" "04" "CT".
std::string BaseName(std::string_view tax_id, const TEContaPeriod& period, std::string_view suffix);

// Whether the root's text, upper-cased, holds "*ERROR*".
bool IsErrorText(std::string_view root_text);

// The root's text with the kind's prefix put in: "xmlns=" becomes
// "xmlns:<prefix>=", the opening tags of the root and the elements and the
// closing tags of the root and the parents become prefixed.
std::string WithPrefix(std::string root_text, const TEContaFileKind& kind);

// The file's bytes: a UTF-8 byte-order mark, the declaration
// <?xml version="1.0" encoding="UTF-8" ?> (unless `declaration` is false)
// directly followed by the text, as lines that end in CR LF, the last one
// too: a line break a stored text brings (CR, LF or CR LF) is written CR LF.
std::string FileBytes(std::string_view prefixed_text, bool declaration = true);

// What StoreEContaFile produced.
struct TEContaFile {
  bool error_file = false;  // the text carried a mark of missing data
  std::string bytes;        // the file as written, for Delivery_File ("" for a kind not delivered)
};

// Writes the file into the controller's temporary folder (the entity id, a
// new id and ".xml", or ".txt" for an error file), reads it back, stores it
// as a new attachment of the request (a zip archive with one Deflate entry
// named `base_name` + ".xml", File_Name the base name, both with any "/",
// "\" or control character made "_", File_Type "std", the
// error description for an error file) and removes the working file, also
// when a step raises. Raises when the file cannot be written or stored, and
// (EKVXError with PacketRefusal's text, nothing sent) when the archive's
// statement would not fit the server's `packet_bytes` (0: not checked).
TEContaFile StoreEContaFile(TKVXUserSession& session, const TRequest& request, const TEContaFileKind& kind,
                            const std::string& base_name, const std::string& root_text, long long packet_bytes);

// Closes the request for `answer` (Status, Last_Status_Info and
// Delivery_DateTime by TRequest::Finish) and, when the answer is done and
// `delivery` is not empty, puts `delivery` into Delivery_File. Raises when a statement fails, so the
// caller's unit of work rolls back with it.
void FinishEContaRequest(const TStatements& db, const TRequest& request, const std::string& answer,
                         const std::string& delivery);

}  // namespace kvx::process::econta
