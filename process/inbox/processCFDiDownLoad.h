// TprocessCFDiDownLoad: a month of a company's stored CFDI XML files (with
// their printed PDF on request) handed to the user who asked for them, as a
// zip archive attached to the request or in a result folder of the inbox
// tree.
//
// Requests are `process` rows at Status 10:
//   "CFDI_Down"   rows of electronic_invoice. Parameters_0 the kind ("emi",
//                 "rec", "pa", "par", "ret", "retr"; any case), 1 the year,
//                 2 the month, 3 the day (0 or empty: the whole month), 4 the
//                 other party's RFC (the receiver for "emi" and "pa", the
//                 issuer for "rec" and "par"; ignored otherwise), 5 "PDF"
//                 adds each document's printout, 6 "FTP" chooses the result
//                 folder, 7 a series, 8 a LIKE pattern for Unique_Id (in
//                 folder delivery "ID" instead adds a sub-folder named by the
//                 request's Id). Stamped and cancelled documents (70, 75).
//   "CFDI_ADown"  rows of sat_cfds_xmls (filled by another system, only read
//                 here). Parameters_0 "emi" or "rec", 1 the year, 2 the month,
//                 3 "FTP" chooses the result folder. Accepted rows (70).
// Every value of a request enters the statements as a literal (the pattern
// keeps its LIKE wildcards); year, month and day as whole numbers.
//
// Each document becomes one file named by the entity's `XMLFileName` pattern
// of [ProcessCfdi32Emission] ("CFDI_Down" only) or by the default rule
// (series, number, "_", issuer's RFC, "_", receiver's RFC, "_", the last 12
// characters of the UUID), made a safe file name; a name already used in the
// same export gets "_2", "_3", ... so no document replaces another. The XML
// (XML_ADDENDA when stored, else XML) is written as UTF-8 with a byte-order
// mark, one "<?xml version="1.0" encoding="UTF-8"?>" declaration in front and
// a final CR LF.
//
// Delivery: the archive "<kind>_<year>_<month>.zip" (a Deflate entry per
// file, named by the file, with its time stamp) is written to disk in the
// request's work folder (TempDirectory/<entity>/<new id>/, removed at the end,
// also after a failure) and stored as an attachments row of the request
// (File_Type "std", File_Name without ".zip", File_Size in KB) in the same
// transaction as the request's outcome. Folder delivery puts the files into
// InBox/<entity>/<Company>/CreateCFDI_Result/<yyyymm><kind>/ ("VYX/" before
// the month folder for "CFDI_ADown"), replacing files of the same name, once
// every document's files are made.
//
// Outcomes (Last_Status_Info; Status 70 for "OK...", else 9): "OK"; "OK, <n>
// documentos sin PDF: <first reason>" when printouts failed (the XML files
// are complete); "Error: Año y Mes"; "Error: tipo de documento no válido";
// the selection's error (the database's answer without its statement);
// "Error al generar archivo ZIP <class>, <message>" (a file, folder or
// unsafe Company); "Error: Anexa ZIP <reason>" (the database refused the
// archive). No outcome carries a statement.
//
// A lost link (at the selection, a print's look-up, the heartbeat, the
// archive's row) is no outcome: the pass ends with it, and the request stays
// queued with nothing attached and nothing in its result folder; the next
// pass exports it whole.
//
// Thread safety: one object per worker, on that worker's thread.
#pragma once

#include <string>

#include "core/KVX.StatusCode.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::inbox {

// `sat_cfds_xmls.Status`, written by the system that fills the table: stored
// numbers, never changed.
enum class TSatCfdsXmlsStatus : int {
  Accepted = 70,  // the only rows exported
};

class TprocessCFDiDownLoad {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Every queued "CFDI_Down" request, then every queued "CFDI_ADown" one.
  // Answers "OK", or the answers that are not "OK..." of both queues, each
  // after a "|". A request whose own row cannot be read or written is logged
  // and stays queued for the next run. Raises when a queue cannot be read,
  // and raises a lost link (dac::EDBConnectionError), which ends the pass
  // with the request being exported still queued.
  std::string Execute_Bulk();

  // One request of either kind; answers its outcome (written into the row),
  // "Error: No recs" when there is no such row (nothing written), or the
  // database's answer when the row cannot be read (nothing written). Raises
  // when the outcome cannot be written, and for a lost link (nothing
  // written, nothing delivered).
  std::string CFDiDownLoad(const std::string& id);
  std::string CFDiDownLoadVYX(const std::string& id);

 private:
  std::string Export(const std::string& id, bool vyx);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::inbox
