// The e-accounting 1.3 files made from the posted ledger: the journals of a
// period ("PolizasPeriodo", suffix "PL") and the folio auxiliary
// ("RepAux:RepAuxFol", suffix "XF"). Each builds the text of its root
// element for the shared file steps (KVX.EContaFile.h); the request frame is
// TprocessSATeConta1_3's.
//
// Rows are read once per table for the month (journals, lines, the lines'
// CFDI, documents, payments), never per line: a month of thousands of
// journals costs a fixed number of statements. Every value from a row or the
// request enters a statement through SQLLiteral; the text Month column is
// matched in both stored forms ("3" and "03").
//
// Thread safety: functions of the session's thread; no state of their own.
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process {
class TRequest;
class TStatements;
}  // namespace kvx::process

namespace kvx::process::econta {

struct TEContaFileKind;
struct TEContaPeriod;
struct TEContaRequest;

// The journals file kind (no prefix, no declaration, no marks, no
// Delivery_File) and the folio auxiliary's ("RepAux").
extern const TEContaFileKind kJournalsFile;
extern const TEContaFileKind kFolioAuxiliaryFile;

// What a journals request selects by, besides company and period: the
// journals with a line on one account or for one contact (`column` "Account"
// or "Contact", `id` that row's Id); none when `column` is empty.
struct TJournalsFilter {
  std::string column;
  std::string id;
};

// Why a journals request is refused before anything is built, "" when it is
// not: a type (Parameters_2, upper-cased) other than AF, FC, DE, CO; a year or
// month that is no whole number (the month 1-12); an account (Parameters_4)
// or contact tax id (Parameters_5) that matches no row of the company, or
// several. Resolves `filter` (the contact decides when both are given).
// A failed statement raises EStatementFailed.
std::string JournalsRefusal(const TRequest& request, const TEContaPeriod& period, const TStatements& db,
                            TJournalsFilter& filter);

// The "Polizas" root's text of the request's posted journals (Status 70) of
// the company and month, in type and number order. Every 100 journals the
// entity's heartbeat is written and the request's Last_Status_Info shows
// "n/total". An error while a journal is written raises EKVXError whose
// message is the journal's number (empty before the first), a blank and the
// cause; a failed statement, and a journal without lines (the schema takes
// no journal without one: "Error: La póliza N no tiene movimientos que
// reportar; el archivo de pólizas no se generó"), raise EStatementFailed.
std::string JournalsText(TKVXUserSession& s, const TEContaRequest& r, const TJournalsFilter& filter);

// Why a folio auxiliary request is refused: a month that is no whole number
// 1-12 (a year of 0 is marked in the file instead). "" when it is not.
std::string FolioAuxiliaryRefusal(const TRequest& request, const TEContaPeriod& period);

// The "RepAuxFol" root's text: one "DetAuxFol" per journal of the company
// and month whose Status is 70-74 and that has a line or document row with a
// UUID or a document row with a foreign invoice, in number order; its
// distinct CFDI of lines, then of documents not among the lines', then its
// distinct foreign invoices. Every 100 journals the heartbeat and "n / total".
// An error while building raises EKVXError whose message is "(" + the stage
// (1-6) + ") " + the cause; a failed statement raises EStatementFailed.
std::string FolioAuxiliaryText(TKVXUserSession& s, const TEContaRequest& r);

}  // namespace kvx::process::econta
