// TdmCfdiRetencionesPDF_Flexcel_DM: the tables of one printed retention
// document, by the component names through which a workbook template
// reaches them (docs/CfdiPrintTables.md, "The retention printout").
//
//   datasetRetenciones                    one row: the document
//   datasetRetencionesImpuestosRetenidos  one row per withheld tax
//   datasetRetencionesDividendos          the dividends complement
//   datasetRetencionesIntereses           the interest complement
//   datasetRetencionesPlanesdeRetiro      one row per retirement-plan deposit
//   dataset1                              the template's extra query
//   ds1, dsRetencionesImpuestosRetenidos, dsRetencionesDividendos,
//   dsRetencionesIntereses, dsRetencionesPlanesdeRetiro   their data sources
//
// The five tables start without fields or rows; the printout defines them.
//
// Thread safety: a module belongs to the thread of its print.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Data.DataSource.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"

namespace cfdi::pdf {

class TdmCfdiRetencionesPDF_Flexcel_DM {
 public:
  TdmCfdiRetencionesPDF_Flexcel_DM() = default;
  TdmCfdiRetencionesPDF_Flexcel_DM(const TdmCfdiRetencionesPDF_Flexcel_DM&) = delete;
  TdmCfdiRetencionesPDF_Flexcel_DM& operator=(const TdmCfdiRetencionesPDF_Flexcel_DM&) = delete;

  dac::TVirtualTable datasetRetenciones{"datasetRetenciones"};
  dac::TVirtualTable datasetRetencionesImpuestosRetenidos{"datasetRetencionesImpuestosRetenidos"};
  dac::TVirtualTable datasetRetencionesDividendos{"datasetRetencionesDividendos"};
  dac::TVirtualTable datasetRetencionesIntereses{"datasetRetencionesIntereses"};
  dac::TVirtualTable datasetRetencionesPlanesdeRetiro{"datasetRetencionesPlanesdeRetiro"};
  dac::TUniQuery dataset1{"dataset1"};
  dac::TDataSource ds1{"ds1", &dataset1};
  dac::TDataSource dsRetencionesImpuestosRetenidos{"dsRetencionesImpuestosRetenidos",
                                                   &datasetRetencionesImpuestosRetenidos};
  dac::TDataSource dsRetencionesDividendos{"dsRetencionesDividendos", &datasetRetencionesDividendos};
  dac::TDataSource dsRetencionesIntereses{"dsRetencionesIntereses", &datasetRetencionesIntereses};
  dac::TDataSource dsRetencionesPlanesdeRetiro{"dsRetencionesPlanesdeRetiro", &datasetRetencionesPlanesdeRetiro};

  // Every dataset under its name, then every data source's dataset under
  // the data source's name (templates may name either).
  std::vector<std::pair<std::string, dac::TDataSet*>> Datasets();
  // The data source named exactly `name`, or nullptr.
  dac::TDataSource* FindDataSource(std::string_view name);

 private:
  std::vector<dac::TDataSource*> Sources();
};

}  // namespace cfdi::pdf
