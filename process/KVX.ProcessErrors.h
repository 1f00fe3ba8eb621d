// The exception classes of the processes, declared once.
//
// A process answers texts (base/KVX.Answer.h); it raises only inside a
// step, to leave it for the frame that ends the row (process/KVX.RowGuard.h,
// process/KVX.LockedRecord.h) or the pass. Every class here derives from
// kvx::EKVXError, so a guard written to the rule catches it, and carries
// the class name answers give it (EKVXError::ClassName: "Exception" unless
// a class's name is written into stored answers). A class's message is the
// text its row stores, already marked where the row's column expects it
// ("(DAT)", "(DBs)", "Error: ...").
//
// A caller that catches one of these by name catches it around the steps
// of its own area only: no step of another area raises it there.
//
// Thread safety: an exception object belongs to the thread that caught it.
#pragma once

#include <string>

#include "core/KVX.Error.h"

namespace kvx::process {

// A row or value a step needs could not be read (the statement failed or
// the row is not there); the step ends with the message.
class ELookupFailed : public EKVXError {
 public:
  using EKVXError::EKVXError;
};

// A step of a document failed: a statement answered an error, or a value
// the step needs is missing. The message is marked ("(DAT)", "(DBs)") as
// the document's answer expects it.
class EStepFailed : public EKVXError {
 public:
  using EKVXError::EKVXError;
};

// The step refuses its input (a document, a file, a request): the message
// is the reason its row stores.
class ERefusal : public EKVXError {
 public:
  using EKVXError::EKVXError;
};

// One line or record of a file, a workbook or a layout that cannot be read
// or written as its layout says (a value that does not convert or does not
// fit its field, a key the layout lacks): the message names the line.
class ERowRefused : public EKVXError {
 public:
  using EKVXError::EKVXError;
};

// A sheet row of a spreadsheet layout that does not read or cannot be
// written: the message names the workbook, the sheet row and the column (or
// the database's reason); SheetRow() is the row alone (2 for the first data
// row), for the answers that put it first.
class ESheetRowRefused : public ERowRefused {
 public:
  ESheetRowRefused(const std::string& message, int sheet_row) : ERowRefused(message), sheet_row_(sheet_row) {}
  int SheetRow() const { return sheet_row_; }

 private:
  int sheet_row_ = 0;
};
// A whole file that cannot be read as its layout says (its size, its number
// of lines, a line's length): the message names the file's fault.
class EFileRefused : public EKVXError {
 public:
  using EKVXError::EKVXError;
};

// A value (an imported cell, an amount of an INI text) that does not convert
// to the type its place expects; stored answers name it "EConvertError".
class EValueConvertError : public EKVXError {
 public:
  using EKVXError::EKVXError;
  const char* ClassName() const override { return "EConvertError"; }
};

}  // namespace kvx::process
