// CreateCFDIPDFXLS_File and CreateCFDIRetencionesPDFXLS_File: print a
// stored CFD/CFDI or retention document beside a base file name with the
// template its company uses for the document's kind.
//
// The template is, in this order of search:
//   1. the company's reference for the kind (legal_entities.Report_CFDI_Id
//      for income and credit notes; Report_Nomina_Id and Report_Pagos_Id for
//      payroll and payments, falling back to Report_CFDI_Id when empty;
//      Report_Traslado_Id for transfers, with no fall-back), unless `skip` or
//      `validation` is set;
//   2. the `reports` row of Form "frmLegalEntitiesEdit" and Alias
//      "Report_CFDI" + format + suffix ("Report_CFDI_Validation" + ... under
//      `validation`), the format being FormatoCfdi of [Comprobante] of the
//      INI text, else formatoCfd of [Extras];
//   3. the file of that name + ".zip" in the global files folder; a name
//      that is no safe file name (the format comes from the INI text) finds
//      no file.
// A template is a zip archive whose first entry is the .xlsx workbook; it is
// unpacked in memory, to at most "server.ini" [Limits] TemplateMaxBytes
// (50 MiB by default). Its row's Type "Flex6xlsx" or "Flex6pdf" chooses the
// newer report interface (a CFDI 3.3 always prints with it). The company's
// Logo goes onto the document; the template's extra query is the report's
// reports_config row of Type 'Query' and Item 'ds01' for the company, run
// read-only with `record_id` as its current id. The INI text gets the
// catalogue descriptions of its codes (FillIniDescriptions) before the
// printout reads it.
//
// Writes base + ".xls" (the filled workbook, a working file of .xlsx
// content) and base + ".pdf"; deletes base + ".pdf", ".xls", ".xls.pdf",
// ".xlsx" and ".xlsx.pdf" first, so a failed print leaves no PDF.
//
// Answers "OK" when the PDF exists, else "Error" followed by the failing
// step's text: "Error" (no company row, its statement refused, or a kind it
// cannot print), "Archivo Inexistente <path>" (no template anywhere),
// "Error: ..." (a template that does not unpack or is too large, a failed
// fill, template run or PDF). A look-up the database refuses reads as no
// row; a lost link is no answer: it raises dac::EDBConnectionError, with no
// PDF left, so the caller's pass ends and the print is made on its next one.
// Raises nothing else.
//
// Thread safety: runs on the calling worker's thread with its session;
// concurrent calls need different base names.
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace cfdi::pdf {

std::string CreateCFDIPDFXLS_File(kvx::TKVXUserSession& session, const std::string& base, const std::string& xml,
                                  const std::string& ini, const std::string& record_id, bool skip = false,
                                  bool validation = false, const std::string& validation_text = "",
                                  const std::string& suffix = "");

// The retention document's print: the same steps with the company's
// Report_Ret_Id, the names "Report_Ret" ("Report_Ret_Validation") + format
// + suffix, the format being formatoCfd of [Extras] alone, the INI text
// handed on unchanged and the printout TCfdiRetencionesPDF_Flexcel. Answers
// as above and raises a lost link the same way; a fill that fails (a text
// that is no retention document) and a failed PDF export raise to the
// caller too, with no PDF left at base + ".pdf".
std::string CreateCFDIRetencionesPDFXLS_File(kvx::TKVXUserSession& session, const std::string& base,
                                             const std::string& xml, const std::string& ini,
                                             const std::string& record_id, bool skip = false,
                                             bool validation = false, const std::string& validation_text = "",
                                             const std::string& suffix = "");

}  // namespace cfdi::pdf
