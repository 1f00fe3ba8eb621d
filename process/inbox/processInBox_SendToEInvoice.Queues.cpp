// Map: the "CFDCreate" queue and its rows' outcomes; one row's road (layout,
// "*AUTO*" folio and date, mailbox credit notes, local time, version,
// unique id, type code, posting); the conversion service queues.
#include "process/inbox/processInBox_SendToEInvoice.h"

#include <stdexcept>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.DateUtils.h"
#include "base/KVX.Ini.h"
#include "base/KVX.ReportManager.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/cfdis/KVX.IniDocument.h"
#include "process/inbox/KVX.Status.FilesInbox.h"
#include "process/sales/processPurchasesSalesFunctions.h"

namespace kvx::process::inbox {

namespace {

const std::string kRef = "TProcessInBox_SendToEInvoice";
const std::string kSection = "processInBox_SendToEInvoice";
const std::string kNotFound = "Error: No se encuentra la factura a cancelar";
const std::string kMalformed = "Error: Archivo In1 mal formado";
const std::string kPending = "Pendiente: ";
constexpr double kRetryDays = 1800.0 / 86400.0;  // a cancellation waits 30 minutes for its invoice

bool IsPending(const std::string& answer) { return answer.compare(0, kPending.size(), kPending) == 0; }

// A conversion's failure: its answer begins with "error", in any case.
bool IsConversionError(const std::string& text) { return LowerAZ(text.substr(0, 5)) == "error"; }

std::string NotInstalled(const char* name) { return kPending + name + " no disponible"; }

std::string Trimmed(const inifiles::TMemIniFile& ini, const char* section, const char* key,
                    const char* default_value = "") {
  return std::string(TrimControls(ini.ReadString(section, key, default_value)));
}

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The electronic-invoice type code of the INI text.
std::string TypeCode(const inifiles::TMemIniFile& ini, const std::string& version) {
  if (ini.ReadString("Retenciones", "Version", "") == "1.0") return "ECfdiRet";
  const std::string tipo = ini.ReadString("Comprobante", "TipoDeComprobante", "");
  if (version == "3.3") {
    const std::string t = UpperAZ(TrimControls(tipo));
    if (t == "I" || t == "INGRESO") return "ECfdi33In";
    if (t == "E") return "ECfdi33Eg";
    if (t == "T") return "ECfdi33Tr";
    if (t == "N") return "ECfdi33No";
    if (t == "P") return "ECfdi33Pa";
    return "ECfdi33*";
  }
  if (version == "2.2") {
    const std::string t = LowerAZ(TrimControls(tipo));
    if (t == "ingreso") return "ECfdi22In";
    if (t == "egreso") return "ECfdi22Eg";
    return "Ecfdi22*";  // the code as the front end has always stored it
  }
  const std::string t = LowerAZ(tipo);
  if (t == "ingreso") return "ECfdi32In";
  if (t == "egreso") return "ECfdi32Eg";
  if (t == "traslado") return "ECfdi32Tr";
  return "ECfdi32*";
}

bool EntityListed(TKVXUserSession& s, const char* key) {
  for (const std::string& id : SplitList(s.ParametersGlobalReadAsIs(kSection, key, "")))
    if (id == s.EntityId()) return true;
  return false;
}

struct TInboxRow {
  std::string id, company, layout, text;
};

}  // namespace

// ---- one "CFDCreate" row ----------------------------------------------------

std::string TProcessInBox_SendToEInvoice::Execute(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRef, TAnswerForm::Plain);
  try {
    TInboxRow row;
    {
      dac::TUniQuery q;
      const std::string answer = StatementsAnswer([&] {
        db.Select(q, "SELECT [Id],[Company],[File_Layout],[File_Text] FROM *database*.[files_inbox] WHERE [Id]=" +
                         SQLLiteral(CurrentId));
      });
      if (!kvx::IsExactlyOk(answer)) return answer;
      row = {CurrentId, fields::Text(q, "Company"), UpperAZ(fields::Text(q, "File_Layout")),
             fields::Text(q, "File_Text")};
    }

    // The INI text of the layout.
    std::string text;
    const TInboxConverters& c = Converters;
    if (row.layout == "INI1") {
      text = row.text;
    } else if (row.layout == "EXT1") {
      if (!c.Ext1toINI) return NotInstalled("Ext1toINI");
      text = c.Ext1toINI(ReplaceAll(row.text, "¬RE", "¬TR"));
    } else if (row.layout == "EXT2") {
      if (!c.Ext2ToIni) return NotInstalled("Ext2ToIni");
      // The map is an INI text kept inside the parameters' INI text, so its
      // section headers are stored as "##(name)##".
      const std::string map =
          ReplaceAll(ReplaceAll(s.ParametersDatabaseReadSectionValues("EXT2"), "##(", "["), ")##", "]");
      text = ReplaceAll(c.Ext2ToIni(row.text, map), "*sat_cfd_version*", "3.2");
    } else if (row.layout == "EXT3") {
      if (!c.Ext3ToIni32) return NotInstalled("Ext3ToIni32");
      text = c.Ext3ToIni32(ReplaceAll(row.text, "¬RE", "¬TR"));
    } else if (row.layout == "DAT") {
      if (!c.DatTextToIni) return NotInstalled("DatTextToIni");
      text = c.DatTextToIni(row.text);
      if (text.empty()) return "Error, archivo Dat vacío o erróneo";
    }

    // "*AUTO*" folio: the next number of the text's series, unless the text
    // cancels (a cancellation takes no number). Without a series row the
    // text keeps its "*AUTO*".
    if (Contains(text, "Folio=*AUTO*") && ReadIniTextValue(text, "Extras", "status", "1") != "0") {
      dac::TUniQuery q;
      TStatements(s, kRef, TAnswerForm::Plain)
          .Select(q, "SELECT [Id],[Next_Number] FROM *database*.[series] WHERE [Company]=" + SQLLiteral(row.company) +
                         " AND [Serie]=" + SQLLiteral(ReadIniTextValue(text, "Comprobante", "Serie", "**X**")) +
                         " ORDER BY [Id] LIMIT 1 FOR UPDATE");
      if (!q.IsEmpty()) {
        const std::string folio = std::to_string(fields::Whole(q, "Next_Number") + 1);
        dac::TUniQuery w;
        TStatements(s, kRef, TAnswerForm::Plain)
            .Execute(
                SQLUpdateStatement("series", {{"Next_Number", folio}}, "[Id]=" + SQLLiteral(fields::Text(q, "Id"))));
        text = ReplaceAll(text, "Folio=*AUTO*", "Folio=" + folio);
      }
    }
    text = ReplaceAll(text, "Fecha=*AUTO*", "Fecha=" + IniDateTimeText(CfdiNow(s)));

    inifiles::TMemIniFile ini;
    IniSetText(ini, text);

    // Credit notes of the mailbox clients are documents of their own, never
    // electronic invoices.
    if (EntityListed(s, "NCBuzonEntities") && UpperAZ(Trimmed(ini, "Comprobante", "TipoDeComprobante")) == "E") {
      if (Contains(UpperAZ(Trimmed(ini, "Extras", "ExtrasTexto01")), "BUZON") ||
          Contains(UpperAZ(Trimmed(ini, "Extras", "ExtrasTexto1")), "BUZON"))
        return "OK NC BUZON";
      ini.WriteString("Comprobante", "TipoDocumento", "SC");
      dac::TUniQuery w;
      TStatements(s, kRef, TAnswerForm::Plain)
          .Execute(SQLUpdateStatement("files_inbox", {{"File_Text", SQLLiteral(IniGetText(ini))}},
                                      "[Id]=" + SQLLiteral(row.id)));
      return "OK PSCreate";
    }

    const std::string zip = Trimmed(ini, "Emisor", "Codigopostal");
    std::string version = Trimmed(ini, "Comprobante", "Version");
    const std::string fecha = Trimmed(ini, "Comprobante", "Fecha");
    if (fecha.empty()) return kMalformed;
    const std::optional<TDateTime> when = ReadDateTimeByPosition(fecha);
    if (!when) return "Error: EConvertError '" + fecha + "' is not a valid date and time";
    sales::TprocessPurchasesSalesFunctions zone;
    zone.SetKVXUserSession(&s);
    text = ReplaceAll(text, "Fecha=" + fecha, "Fecha=" + IniDateTimeText(zone.DateTimeZone(*when, zip)));

    if (version == "3.2") {
      if (!c.Ini32To33) return NotInstalled("Ini32To33");
      if (!c.FillSatIni33) return NotInstalled("FillSatIni33");
      // A conversion that fails ends the row with its answer: nothing is
      // posted unconverted.
      text = c.Ini32To33(text);
      if (IsConversionError(text)) return text;
      text = c.FillSatIni33(text);
      if (IsConversionError(text)) return text;
    } else if (version == "3.3" && s.ParametersDatabaseRead(kSection, "CFDI33_Autofill_values", "false") == "true") {
      if (!c.AutofillIni33) return NotInstalled("AutofillIni33");
      text = c.AutofillIni33(text);
      if (IsConversionError(text)) return text;
    }
    IniSetText(ini, text);
    version = Trimmed(ini, "Comprobante", "Version");

    const bool v33 = version == "3.3";
    std::string unique_id = Trimmed(ini, v33 ? "Comprobante" : "Extras", "IdUnico");
    if (unique_id.empty()) unique_id = Trimmed(ini, "Comprobante", "Serie") + Trimmed(ini, "Comprobante", "Folio");
    const bool cancel = ini.ReadString(v33 ? "Comprobante" : "Extras", "status", "") == "0";
    return ExecutePostCFDI_Draft(unique_id, text, row.company, row.id, TypeCode(ini, version), cancel);
  } catch (const std::exception& e) {
    return "Error: " + ExceptionClassName(e) + " " + e.what();
  }
}

// ---- the queues -------------------------------------------------------------

std::string TProcessInBox_SendToEInvoice::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  // Rows not yet due are left out by the statement itself: cancellations
  // waiting for their invoice would otherwise fill the 250 and hold back
  // every row queued after them.
  auto ids = [&](const std::string& action, const std::string& status_filter) {
    dac::TUniQuery q;
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(q, "SELECT [Id] FROM *database*.[files_inbox] WHERE " + status_filter +
                       " AND ([Action]=" + SQLLiteral(action) +
                       ") AND ([Next_Retry] IS NULL OR "
                       "[Next_Retry]<=" +
                       SQLDateTimeLiteral(s.Now()) + ") ORDER BY [Upload_DateTime],[Id] LIMIT 250");
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(fields::Text(q, "Id"));
    return out;
  };
  auto each = [&](const std::string& action, const std::string& status_filter, auto&& work) {
    std::vector<std::string> rows;
    try {
      rows = ids(action, status_filter);
    } catch (const std::exception&) {
      return;  // the queue waits for the next run
    }
    for (const std::string& id : rows) {
      // An outcome that could not be written keeps nothing of the row, which
      // waits for the next run while the others go on; a lost link ends the
      // pass.
      GuardRow([&] {
        work(id);
        return std::string();
      });
    }
  };
  const std::string queued = "([Status]=" + SQLLiteral(TFilesInboxStatus::Queued) + ")";

  each("CFDCreate", "([Status] BETWEEN 10 AND 13)", [&](const std::string& id) { CreateOne(id); });
  each("Ini32To33", queued, [&](const std::string& id) { ConvertOne(id, "Ini32To33", Converters.Ini32To33); });
  each("FillSatIni33", queued, [&](const std::string& id) { ConvertOne(id, "FillSatIni33", Converters.FillSatIni33); });
  each("CreateSI33", queued, [&](const std::string& id) { SalesOne(id); });
  return "";
}

void TProcessInBox_SendToEInvoice::CreateOne(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  TUnitOfWork work(s, "zzz_inbox_cfdcreate");
  work.Mark("zzz_inbox_cfdcreate_row");
  const std::string answer = Execute(id);
  // The folio, the electronic invoice and the row's outcome land together:
  // a post that fails spends no number.
  if (!IsOk(answer)) work.RollbackTo("zzz_inbox_cfdcreate_row");
  TSQLColumns set;
  if (answer == kNotFound) {
    set = {{"Last_Status", SQLLiteral(FormatDateTime("yyyy-mm-dd hh:nn:ss", s.Now()) + " " + answer)},
           {"Next_Retry", SQLDateTimeLiteral(s.Now() + kRetryDays)},
           {"Retries", "IFNULL([Retries],0)+1"}};
  } else if (IsPending(answer)) {
    set = {{"Last_Status", SQLLiteral(answer)}};
  } else if (!IsOk(answer)) {
    set = {{"Status", SQLLiteral(TFilesInboxStatus::Failed)}, {"Last_Status", SQLLiteral(answer)}};
  } else if (answer == "OK NC BUZON") {
    set = {{"Status", SQLLiteral(TFilesInboxStatus::LeftInMailbox)}, {"Last_Status", SQLLiteral(answer)}};
  } else if (answer == "OK PSCreate") {
    // The document-INI queue takes rows at 10 only.
    set = {{"Action", "'PSCreate'"},
           {"Status", SQLLiteral(TFilesInboxStatus::Queued)},
           {"Last_Status", SQLLiteral(answer)}};
  } else {
    set = {{"Status", SQLLiteral(TFilesInboxStatus::Done)},
           {"Last_Status", SQLLiteral(answer)},
           {"Next_Retry", "NULL"},
           {"Retries", "0"}};
  }
  dac::TUniQuery w;
  TStatements(s, kRef, TAnswerForm::Plain).Execute(SQLUpdateStatement("files_inbox", set, "[Id]=" + SQLLiteral(id)));
  work.Commit();
}

void TProcessInBox_SendToEInvoice::ConvertOne(const std::string& id, const char* name,
                                              const TInboxConverters::TText& convert) {
  TKVXUserSession& s = *FKVXUserSession;
  dac::TUniQuery w;
  if (!convert) {
    TStatements(s, kRef, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement("files_inbox", {{"Last_Status", SQLLiteral(NotInstalled(name))}},
                                    "[Id]=" + SQLLiteral(id)));
    return;
  }
  dac::TUniQuery q;
  TStatements(s, kRef, TAnswerForm::Plain)
      .Select(q, "SELECT [File_Text] FROM *database*.[files_inbox] WHERE [Id]=" + SQLLiteral(id));
  const std::string answer = GuardRow([&] { return convert(fields::Text(q, "File_Text")); });
  TStatements(s, kRef, TAnswerForm::Plain)
      .Execute(SQLUpdateStatement(
          "files_inbox",
          IsConversionError(answer)
              ? TSQLColumns{{"Status", SQLLiteral(TFilesInboxStatus::Failed)}, {"Last_Status", SQLLiteral(answer)}}
              : TSQLColumns{{"Status", SQLLiteral(TFilesInboxStatus::Done)},
                            {"File_Text", SQLLiteral(answer)},
                            {"Last_Status", "'OK'"}},
          "[Id]=" + SQLLiteral(id)));
}

}  // namespace kvx::process::inbox

namespace kvx::process::inbox {

// ---- "CreateSI33": INI texts to sales invoices and credit notes ------------

std::string TProcessInBox_SendToEInvoice::Ini33ToSI(const std::string& ini, const std::string& company) {
  TKVXUserSession& s = *FKVXUserSession;
  try {
    const std::string type = UpperAZ(ReadIniTextValue(ini, "Comprobante", "TipoDeComprobante", ""));
    const cfdis::TIniDocumentKind* kind = type == "I"   ? cfdis::IniDocumentKind("SI")
                                          : type == "E" ? cfdis::IniDocumentKind("SC")
                                                        : nullptr;
    if (!kind) return "Error:  (SYS) TipoDeComprobante '" + type + "' no es I ni E";
    cfdis::TIniDocumentOptions options;
    options.attachment_prefix = "In133";
    options.zip_attachment = false;
    options.existing_names_number = false;
    options.fixed_issuer_rfc = s.ParametersDatabaseReadAsIs(kSection, "FixedIssuerRFC", "");
    return cfdis::CreateDocumentFromIni(s, *kind, ini, company, kRef + " Ini33ToSI", kRef + " Ini33ToSI", options);
  } catch (const std::exception& e) {
    return std::string("Error:  (DBs)") + e.what();
  }
}

void TProcessInBox_SendToEInvoice::SalesOne(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRef, TAnswerForm::Plain);
  dac::TUniQuery q;
  TStatements(s, kRef, TAnswerForm::Plain)
      .Select(q, "SELECT [File_Text],[Company] FROM *database*.[files_inbox] WHERE [Id]=" + SQLLiteral(id));
  std::string text = fields::Text(q, "File_Text");
  const std::string company = fields::Text(q, "Company");

  // The row's Last_Status; Status 70 when it begins with "OK", else 9.
  std::string answer;
  bool pending = false;  // waits at 10 for a step not installed
  try {
    if (EntityListed(s, "PembrixEntities")) {
      if (Converters.ActualizaExtras) {
        text = Converters.ActualizaExtras(text);
      } else {
        pending = true;
        answer = NotInstalled("ActualizaExtras");
      }
    }
    if (pending) {
      // nothing of the client's is made without its extras
    } else if (s.ParametersDatabaseRead(kSection, "SeparateNegative", "false") != "true") {
      answer = Ini33ToSI(text, company);
    } else {
      // A text that mixes signs becomes a credit note of its negative
      // concepts and an invoice of the others.
      answer = "OK";
      const std::string negative = SplitConceptsBySign(text, false);
      if (!negative.empty()) {
        const std::string made = Ini33ToSI(RecalcIniTotals(RenumberConcepts(negative)), company);
        if (!IsOk(made)) answer = "Error al generar SC conceptos negativos. " + made;
      }
      const std::string made = Ini33ToSI(RecalcIniTotals(RenumberConcepts(SplitConceptsBySign(text, true))), company);
      if (!IsOk(made)) answer = "Error al generar SI conceptos positivos. " + made;
    }
  } catch (const EValueConvertError& e) {
    // The text cannot be split or totalled as it stands: the row ends here
    // rather than failing again on every run.
    answer = std::string("Error: EConvertError ") + e.what();
  }
  TSQLColumns set = {{"Last_Status", SQLLiteral(answer)}};
  if (!pending)
    set.push_back({"Status", SQLLiteral(IsOk(answer) ? TFilesInboxStatus::Done : TFilesInboxStatus::Failed)});
  dac::TUniQuery w;
  db.Execute(SQLUpdateStatement("files_inbox", set, "[Id]=" + SQLLiteral(id)));
}

}  // namespace kvx::process::inbox
