// TDMReportManager: the datasets a report template sees, by component name.
//
//   dataset0            in-memory table "uno", "dos", "tres" (20 characters)
//                       with four stored rows a1 a2 a3 / b1 b2 b3 / c1 c2 c3 /
//                       d1 d2 d3
//   dataset1..dataset10 queries, opened by the report manager; their
//                       calculated field "AmountToStringText" is computed by
//                       dataset1CalcFields
//   dataset21..25       in-memory tables without fields or rows
//   ds0..ds10, ds21..25 data sources on the datasets of the same number
//
// Thread safety: a module belongs to the thread of its report.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Data.DataSource.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"

namespace kvx {

class TDMReportManager {
 public:
  TDMReportManager();
  TDMReportManager(const TDMReportManager&) = delete;
  TDMReportManager& operator=(const TDMReportManager&) = delete;

  dac::TVirtualTable dataset0{"dataset0"};
  // dataset1 .. dataset10 at indexes 0 .. 9.
  std::array<std::unique_ptr<dac::TUniQuery>, 10> queries;
  // dataset21 .. dataset25 at indexes 0 .. 4.
  std::array<std::unique_ptr<dac::TVirtualTable>, 5> tables;

  // The data source named `name` ("ds0" ...), or nullptr when the module has
  // none of that name.
  dac::TDataSource* FindDataSource(std::string_view name);
  // Every dataset component with its name, dataset0 first.
  std::vector<std::pair<std::string, dac::TDataSet*>> Datasets();
  // Every data source with its name.
  const std::vector<std::unique_ptr<dac::TDataSource>>& DataSources() const { return sources_; }

  // The calculated-field handler of dataset1 .. dataset10: "AmountToStringText"
  // := AmountToWords of "AmountToString" (read as text and parsed with "."
  // decimals; 0 when it is null or no number) in the currency named by
  // "AmountToStringCurrency" (empty when the dataset has no such field). A
  // dataset without "AmountToStringText" is left alone. AmountToWords'
  // error for 1,000,000,000 and more passes to the caller.
  static void dataset1CalcFields(dac::TDataSet& DataSet);

 private:
  std::vector<std::unique_ptr<dac::TDataSource>> sources_;
};

}  // namespace kvx
