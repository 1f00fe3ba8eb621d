// TdmCfdi2PDF_Flexcel_DM: the tables of one printed CFDI, by the component
// names through which a workbook template reaches them.
//
//   datasetComprobante          one row: the document
//   datasetConceptos            one row per concept; its cursor moves raise
//                               AfterScroll (the print component's handler)
//   datasetInformacionAduanera  customs numbers, a detail of datasetConceptos
//                               (through dsConceptos) by "Item"
//   datasetImpuestos            the document's taxes
//   datasetValidation, datasetVerificaErrores, datasetVerificaObservaciones,
//   datasetVerificaAprobados    the validation page
//   datasetNomina, datasetPercepciones, datasetDeducciones,
//   datasetIncapacidades, datasetHorasExtras, datasetNominaSubcontratacion,
//   datasetJubilacion, datasetIndemnizacion, datasetOtrosPagos
//                               the payroll pages
//   datasetPago10_master, datasetPago10_detail   the payments page
//   datasetComplemento, datasetLeyendasFiscales  complement texts and legends
//   dataset1                    the template's extra database query
//   ds1, dsConceptos            data sources on dataset1 and datasetConceptos
//
// The 21 in-memory tables start without fields or rows; the print component
// defines their fields for each print.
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

class TdmCfdi2PDF_Flexcel_DM {
 public:
  TdmCfdi2PDF_Flexcel_DM();
  TdmCfdi2PDF_Flexcel_DM(const TdmCfdi2PDF_Flexcel_DM&) = delete;
  TdmCfdi2PDF_Flexcel_DM& operator=(const TdmCfdi2PDF_Flexcel_DM&) = delete;

  dac::TVirtualTable datasetConceptos{"datasetConceptos"};
  dac::TVirtualTable datasetComprobante{"datasetComprobante"};
  dac::TVirtualTable datasetInformacionAduanera{"datasetInformacionAduanera"};
  dac::TVirtualTable datasetImpuestos{"datasetImpuestos"};
  dac::TVirtualTable datasetValidation{"datasetValidation"};
  dac::TVirtualTable datasetVerificaErrores{"datasetVerificaErrores"};
  dac::TVirtualTable datasetVerificaObservaciones{"datasetVerificaObservaciones"};
  dac::TVirtualTable datasetVerificaAprobados{"datasetVerificaAprobados"};
  dac::TVirtualTable datasetNomina{"datasetNomina"};
  dac::TVirtualTable datasetPercepciones{"datasetPercepciones"};
  dac::TVirtualTable datasetDeducciones{"datasetDeducciones"};
  dac::TVirtualTable datasetIncapacidades{"datasetIncapacidades"};
  dac::TVirtualTable datasetHorasExtras{"datasetHorasExtras"};
  dac::TVirtualTable datasetNominaSubcontratacion{"datasetNominaSubcontratacion"};
  dac::TVirtualTable datasetJubilacion{"datasetJubilacion"};
  dac::TVirtualTable datasetIndemnizacion{"datasetIndemnizacion"};
  dac::TVirtualTable datasetOtrosPagos{"datasetOtrosPagos"};
  dac::TVirtualTable datasetPago10_master{"datasetPago10_master"};
  dac::TVirtualTable datasetPago10_detail{"datasetPago10_detail"};
  dac::TVirtualTable datasetComplemento{"datasetComplemento"};
  dac::TVirtualTable datasetLeyendasFiscales{"datasetLeyendasFiscales"};
  dac::TUniQuery dataset1{"dataset1"};
  dac::TDataSource ds1{"ds1", &dataset1};
  dac::TDataSource dsConceptos{"dsConceptos", &datasetConceptos};

  // The 21 in-memory tables, in the order above.
  std::vector<dac::TVirtualTable*> Tables();
  // Every dataset component with its name: the 21 tables, then dataset1.
  std::vector<std::pair<std::string, dac::TDataSet*>> Datasets();
  // The data source named `name` (exactly "ds1" or "dsConceptos"), or
  // nullptr when the module has none of that name.
  dac::TDataSource* FindDataSource(std::string_view name);
};

}  // namespace cfdi::pdf
