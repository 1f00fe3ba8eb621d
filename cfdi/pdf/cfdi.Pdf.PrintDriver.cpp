#include "cfdi/pdf/cfdi.Pdf.PrintDriver.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "base/KVX.Answer.h"
#include "base/KVX.Ini.h"
#include "base/KVX.ReportManager.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "cfdi/cfdi.Main.CfdiText.h"
#include "cfdi/cfdi.Main.Holders.h"
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/IniFiles.h"

namespace cfdi::pdf {

namespace {

constexpr const char* kReference = "CreateCFDIPDFXLS_File";

std::string Text(dac::TDataSet& ds, const char* field) {
  dac::TField* f = ds.FindField(field);
  return f && !f->IsNull() ? f->AsString() : std::string();
}

// "I" income, "E" credit note, "T" transfer, "N" payroll, "P" payment.
std::string DocumentKind(const std::string& xml) {
  if (CfdiVersionOf(xml) == "3.3") {
    TCfdi33 doc;
    doc.LoadFromString(xml);
    return kvx::UpperAZ(doc.Datos()->TipoDeComprobante());
  }
  TCfdi32 doc;
  doc.LoadFromString(xml);
  const std::string kind = kvx::LowerAZ(doc.Datos()->tipoDeComprobante());
  if (kind == "ingreso") return "I";
  if (kind == "egreso") return "E";
  if (kind == "traslado") return "T";
  return kind;
}

bool IsNewerEngine(const std::string& type) { return type == "Flex6xlsx" || type == "Flex6pdf"; }

std::string Print(kvx::TKVXUserSession& s, const std::string& base, const std::string& xml, const std::string& ini,
                  const std::string& record_id, bool skip, bool validation, const std::string& validation_text,
                  const std::string& suffix) {
  std::string kind = DocumentKind(xml);
  std::error_code ec;
  for (const char* ext : {".pdf", ".xls", ".xls.pdf", ".xlsx", ".xlsx.pdf"}) std::filesystem::remove(base + ext, ec);

  // The company row with the template its reference names for the kind.
  dac::TUniQuery company;
  std::string status;
  auto open_company = [&](const char* reference_column) {
    status = s.OpenDataset(&company,
                           "SELECT LE.[Id], LE.[Name], R.[Title], R.[Template], LE.[Logo], R.[Id] AS ReportId, "
                           "R.[Type] FROM *database*.[legal_entities] LE LEFT JOIN *database*.[reports] R ON LE.[" +
                               std::string(reference_column) + "] = R.[Id] WHERE LE.[Id]='*currentid*'",
                           "", s.CompanyId(), kReference);
  };
  auto no_report = [&] { return !company.Active() || company.IsEmpty() || Text(company, "ReportId").empty(); };
  if (kind == "N") {
    open_company("Report_Nomina_Id");
    if (no_report()) kind = "I";
  }
  if (kind == "P") {
    open_company("Report_Pagos_Id");
    if (no_report()) kind = "I";
  }
  if (kind == "I" || kind == "E") open_company("Report_CFDI_Id");
  if (kind == "T") open_company("Report_Traslado_Id");
  if (!company.Active() || company.IsEmpty()) status = "Error";
  if (!kvx::IsOk(status)) return "Error" + status;

  platform::TMemoryStream archive;
  std::string report_id;
  bool newer = false;
  auto take = [&](dac::TDataSet& row) {
    archive = platform::TMemoryStream(row.FieldByName("Template").AsBytes());
    if (archive.Size() == 0) return;
    report_id = Text(row, "ReportId");
    newer = IsNewerEngine(Text(row, "Type"));
  };
  if (!skip && !validation) take(company);

  std::string format = std::string(kvx::TrimControls(kvx::ReadIniTextValue(ini, "Comprobante", "FormatoCfdi", "")));
  if (format.empty()) format = std::string(kvx::TrimControls(kvx::ReadIniTextValue(ini, "Extras", "formatoCfd", "")));
  const std::string name = std::string(validation ? "Report_CFDI_Validation" : "Report_CFDI") + format +
                           std::string(kvx::TrimControls(suffix));
  if (archive.Size() == 0) {
    dac::TUniQuery by_alias;
    s.OpenDataset(&by_alias,
                  "SELECT R.[Title], R.[Template], R.[Id] AS ReportId, R.[Type] FROM *database*.[reports] R "
                  "WHERE R.[Form]='frmLegalEntitiesEdit' AND R.[Alias]=" + kvx::SQLLiteral(name),
                  "", s.CompanyId(), kReference);
    if (by_alias.Active() && !by_alias.IsEmpty()) take(by_alias);
  }
  if (archive.Size() == 0) {
    const std::string folder = s.KVXServerController ? s.KVXServerController->GlobalFilesDirectory : "";
    const std::string path = kvx::SafeJoinPath(folder, kvx::SanitizeFileName(name + ".zip"));
    if (!std::filesystem::is_regular_file(path, ec)) return "ErrorArchivo Inexistente " + path;
    archive.LoadFromFile(path);
    newer = false;
  }

  auto printout = std::make_unique<TCfdi2Pdf_Flexcel>();
  try {
    platform::TMemoryStream workbook;
    kvx::UnzipFirstEntryToStreamAtStart(archive, workbook);
    if (workbook.Size() == 0) return "ErrorError: tmpStream.Size UnZipFile";
    printout->SetStreamTemplate(workbook);
  } catch (const std::exception& e) {
    return "ErrorError: " + kvx::ExceptionClassName(e) + ", " + e.what();
  }

  printout->ReportFlexCelVersion = newer ? TReportFlexCelVersion::rfxVer6 : TReportFlexCelVersion::rfxVer3;
  printout->XML_Text = xml;
  printout->FileName = base + ".xls";
  printout->FileNamePDF = base + ".pdf";
  // Catalogue descriptions are not added to the INI text yet: their fields
  // print empty.
  printout->SetIN1Text(ini);
  printout->Logo_Stream = platform::TMemoryStream(company.FieldByName("Logo").AsBytes());
  printout->SetValidationText(validation_text);
  if (!record_id.empty()) {
    dac::TUniQuery config;
    s.OpenDataset(&config,
                  "SELECT * FROM *database*.[reports_config] WHERE [Type]='Query' AND [Item]='ds01' AND [Company]=" +
                      kvx::SQLLiteral(s.CompanyId()) + " AND [Id_Report]='*currentid*'",
                  "", report_id, kReference);
    printout->KVXDatabase = &s.KVXDatabase();
    printout->Datasets().Add();
    kvx::TDatasetCollectionItem& query = printout->Datasets().Add();
    if (config.Active() && !config.IsEmpty()) query.SQL = {Text(config, "SQL_Text")};
    printout->CurrentRecordId = record_id;
    printout->CompanyId = s.CompanyId();
  }
  status = printout->CreateXLS_File();
  if (status == "OK") status = printout->CreatePDF_File();
  if (status == "OK" && std::filesystem::exists(base + ".pdf", ec)) return "OK";
  return "Error" + status;
}

}  // namespace

std::string CreateCFDIPDFXLS_File(kvx::TKVXUserSession& session, const std::string& base, const std::string& xml,
                                  const std::string& ini, const std::string& record_id, bool skip, bool validation,
                                  const std::string& validation_text, const std::string& suffix) {
  try {
    return Print(session, base, xml, ini, record_id, skip, validation, validation_text, suffix);
  } catch (const std::exception& e) {
    std::error_code ec;
    std::filesystem::remove(base + ".pdf", ec);
    return "ErrorError: " + kvx::ExceptionClassName(e) + ", " + e.what();
  }
}

}  // namespace cfdi::pdf
