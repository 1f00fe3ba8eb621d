// TUniQuery: the rows of one SQL statement run on a TUniConnection, read
// through the dataset model and, when edited, written back.
//
// Reading: Open runs SQL() and loads every row (typed: whole numbers as
// integers, TINYINT(1) as Boolean, DECIMAL with up to four decimals as
// kvx::Currency and with more as floating point, DATE/TIME/DATETIME/TIMESTAMP
// as date-times ("0000-00-00" reads as null), text columns as UTF-8 text,
// binary and blob columns as bytes). A statement that returns no rows leaves
// the query open with no fields and no rows. When several result columns
// share a name (a join), the later ones are named Name_1, Name_2, ... Execute runs any statement and,
// when it returns rows, opens the query on them.
//
// Writing back: Post and Delete write to the table that the result's columns
// come from, as the server describes each column (its original database,
// table and column, and whether it is part of the primary key), never by
// reading the statement text. The table is the one of the first result column
// that is part of a primary key; every column of that table's primary key must
// be in the result, or Post raises EDBUpdateError. Post of an edited row
// updates the columns set since Edit, matching the key values the row had
// when read; Post of a new row inserts the columns set (the server's defaults
// fill the others) and takes an AUTO_INCREMENT key back; Delete deletes by
// key. A row that is no longer there raises EDBUpdateError and the row keeps
// its edit buffer. Columns of other tables or of expressions are edited in the
// dataset only.
//
// Errors: statement failures raise EDBStatementError (or EDBConnectionError
// when the link broke); the query stays closed after a failed Open.
//
// Thread safety: belongs to the thread of its connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Data.DataSet.h"
#include "platform/Data.UniConnection.h"

namespace dac {

class TUniQuery : public TDataSet {
 public:
  explicit TUniQuery(std::string name = "") : TDataSet(std::move(name)) {}

  void SetConnection(TUniConnection* c) { connection_ = c; }
  TUniConnection* Connection() const { return connection_; }

  const std::string& SQL() const { return sql_; }
  // The query must be closed (an open one is closed first).
  void SetSQL(std::string sql);

  // Runs SQL(): rows open the query, otherwise it stays closed and
  // RowsAffected tells how many rows changed.
  void Execute();
  // Runs SQL(), a statement without rows, with its "?" placeholders bound to
  // `bytes` (TUniConnection::ExecSQLWithBytes); the query stays closed.
  void ExecuteWithBytes(const std::vector<std::string_view>& bytes);
  uint64_t RowsAffected() const { return rows_affected_; }

  // Post of an edited row that writes only while `condition` also holds in
  // the table: one UPDATE whose WHERE is the key and `condition` (SQL of the
  // server's dialect over the table's own columns, with every value already a
  // safe literal). Answers true when the row was written (the dataset keeps
  // the values, as Post does); false when the row no longer met the condition
  // (or was gone): nothing was written and the edit buffer is dropped. An
  // inserted row is posted as by Post. Raises like Post for any other
  // failure, keeping the edit buffer.
  bool PostIf(const std::string& condition);

 protected:
  void DoOpen(std::vector<TFieldDef>& defs, std::vector<Row>& rows) override;
  void DoPost(const Row* before, Row& after, const std::vector<bool>& modified) override;
  void DoDelete(const Row& row) override;
  void DoClose(std::vector<Row>& rows) override;

 private:
  struct Target;
  TUniConnection& Conn() const;
  Target FindTarget() const;
  std::string Literal(const TValue& v, const TFieldDef& def) const;

  TUniConnection* connection_ = nullptr;
  std::string sql_;
  uint64_t rows_affected_ = 0;
  // The extra WHERE of a PostIf under way, and whether its UPDATE matched.
  std::string post_condition_;
  bool post_matched_ = true;
  std::vector<TFieldDef> pending_defs_;
  std::vector<Row> pending_rows_;
  bool has_pending_ = false;
  // The rows of the last result, kept while closed so the next open fills
  // them in place instead of allocating anew.
  std::vector<Row> spare_rows_;
};

}  // namespace dac
