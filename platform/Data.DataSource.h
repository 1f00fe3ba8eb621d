// TDataSource: a named link to a dataset, by which report templates and
// master/detail links reach the datasets of a data module.
//
// Thread safety: belongs to the thread of its dataset.
#pragma once

#include <string>

#include "platform/Data.DataSet.h"

namespace dac {

struct TDataSource {
  std::string Name;
  TDataSet* DataSet = nullptr;  // not owned
};

}  // namespace dac
