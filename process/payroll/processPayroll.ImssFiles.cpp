// TProcessPayroll, the social-security institute's movement files:
// registrations ("08"), terminations ("02") and wage changes ("07") in
// 168-character records, and the SUA movements file (49-character wage
// changes, then terminations), for the employees whose date falls in the
// request's range. The records are Windows-1252, one byte a character, each
// ended by CR LF; the file is built in memory (it holds CURPs and
// social-security numbers, so it never lies in a folder) and stored zipped
// as the request's attachment.
//
// Map: the request (its company and days), the employees' rows, the field
// forms, the four record layouts, ImssFile (the one road of the four
// commands).
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.Attachments.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"
#include "process/payroll/processPayroll.h"

namespace kvx::process::payroll {

namespace {

using fields::Text;

enum class TMovement { Registration, Termination, WageChange };

// The date column that selects the employees of each movement.
const char* DateColumn(TMovement m) {
  switch (m) {
    case TMovement::Registration: return "Payroll_Date_Start";
    case TMovement::Termination: return "Payroll_Date_End";
    default: return "Payroll_Date_Change_Wage";
  }
}

// A request's day as written, without blanks or quotes around it.
std::string Unquoted(std::string_view text) {
  std::string t(TrimControls(text));
  if (t.size() >= 2 && (t.front() == '\'' || t.front() == '"') && t.back() == t.front()) t = t.substr(1, t.size() - 2);
  return t;
}

// A request's day: "YYYY-MM-DD" or "YYYYMMDD", in quotes or not.
const TDayForms kRequestDayForms{{"yyyy-mm-dd", "yyyymmdd"}, true};

// --- field forms (Windows-1252 bytes) ---------------------------------------

// Left-aligned, blanks to the right, cut to `width` characters.
std::string TextField(std::string_view utf8, size_t width) {
  std::string ansi = Utf8ToAnsi(utf8);
  ansi.resize(width, ' ');
  return ansi;
}

// Surnames and given names: cut to 27 characters, then trimmed, then formed.
std::string NameField(std::string_view utf8) {
  std::string ansi = Utf8ToAnsi(utf8);
  if (ansi.size() > 27) ansi.resize(27);
  ansi = std::string(TrimControls(ansi));
  ansi.resize(27, ' ');
  return ansi;
}

// Right-aligned with zeros; a longer text keeps its last `width` characters.
std::string NumberField(std::string_view text, size_t width) {
  std::string t = Utf8ToAnsi(TrimControls(text));
  if (t.size() > width) return t.substr(t.size() - width);
  return std::string(width - t.size(), '0') + t;
}

// One character: the code's digit (0 when empty); a cause of leaving 10 is
// "A". A code the field cannot hold is an error, never a wider record.
std::string CodeField(dac::TDataSet& q, const char* column, const char* what, const std::string& code,
                      int max = 9) {
  const int64_t value = fields::Whole(q, column);
  if (value < 0 || value > max)
    throw ERowRefused("Error: El " + std::string(what) + " " + std::to_string(value) + " del empleado " + code +
                      " no cabe en su campo");
  return value == 10 ? std::string("A") : std::string(1, static_cast<char>('0' + value));
}

// The integrated daily wage in hundredths, halves away from zero.
std::string WageField(dac::TDataSet& q, const std::string& code, size_t width) {
  const Currency wage = fields::Amount(q, "SBC").Round(2, RoundingMode::HalfAwayFromZero);
  const std::string hundredths = std::to_string(wage.Raw() / 100);
  if (wage < Currency() || hundredths.size() > width)
    throw ERowRefused("Error: El salario diario integrado del empleado " + code + " no cabe en su campo");
  return std::string(width - hundredths.size(), '0') + hundredths;
}

std::string DateField(dac::TDataSet& q) {
  return FormatDateTime("ddmmyyyy", q.FieldByName("Fecha_movimiento").AsDateTime());
}

std::string Blanks(size_t n) { return std::string(n, ' '); }

// --- records --------------------------------------------------------------

// Positions 1 to 103: employer registration, social-security number, names.
std::string Identity(dac::TDataSet& q) {
  return TextField(Text(q, "rp"), 11) + TextField(Text(q, "nss"), 11) + NameField(Text(q, "Last_Name")) +
         NameField(Text(q, "Maternal_Last_Name")) + NameField(Text(q, "First_Names"));
}

// Positions 134 to 168 of the registration and wage-change records.
std::string GuideCodeCurp(dac::TDataSet& q, const std::string& code) {
  return NumberField(Text(q, "Guia"), 5) + TextField(code, 10) + Blanks(1) +
         TextField(TrimControls(Text(q, "CURP")), 18) + "9";
}

std::string InstituteRecord(dac::TDataSet& q, TMovement m) {
  const std::string code(TrimControls(Text(q, "Code")));
  switch (m) {
    case TMovement::Registration:
      return Identity(q) + WageField(q, code, 6) + Blanks(6) +
             CodeField(q, "Tipo_Trabajador", "tipo de trabajador", code) +
             CodeField(q, "Tipo_Salario", "tipo de salario", code) +
             CodeField(q, "Semana", "tipo de semana o jornada", code) + DateField(q) + NumberField(Text(q, "UMF"), 3) +
             Blanks(2) + "08" + GuideCodeCurp(q, code);
    case TMovement::Termination:
      return Identity(q) + Blanks(15) + DateField(q) + Blanks(5) + "02" + NumberField(Text(q, "Guia"), 5) +
             TextField(code, 10) + Blanks(18) + CodeField(q, "Causa", "motivo de baja", code, 10) + "9";
    default:
      return Identity(q) + WageField(q, code, 6) + Blanks(7) + CodeField(q, "Tipo_Salario", "tipo de salario", code) +
             CodeField(q, "Semana", "tipo de semana o jornada", code) + DateField(q) + Blanks(5) + "07" +
             GuideCodeCurp(q, code);
  }
}

std::string SuaRecord(dac::TDataSet& q, TMovement m) {
  const std::string code(TrimControls(Text(q, "Code")));
  const bool wage_change = m == TMovement::WageChange;
  return TextField(Text(q, "rp"), 11) + TextField(Text(q, "nss"), 11) + (wage_change ? "07" : "02") + DateField(q) +
         Blanks(10) + (wage_change ? WageField(q, code, 7) : Blanks(7));
}

}  // namespace

std::string TProcessPayroll::ImssFile(const std::string& processId, const char* operation, const char* name_part) {
  TKVXUserSession& s = *FKVXUserSession;
  const std::string reference = std::string("TProcessPayroll ") + operation;
  const bool sua = std::string_view(operation) == "Modificaciones_SUA_IMSS_File";
  std::vector<TMovement> movements;
  if (sua)
    movements = {TMovement::WageChange, TMovement::Termination};
  else if (std::string_view(operation) == "AltaIMSS_File")
    movements = {TMovement::Registration};
  else if (std::string_view(operation) == "BajaIMSS_File")
    movements = {TMovement::Termination};
  else
    movements = {TMovement::WageChange};

  std::string unread;
  const std::optional<TRequest> request = TRequest::ReadOrAnswer(TStatements(s, reference, TAnswerForm::Plain),
                                                                 processId, "Error: No existe el registro", unread);
  if (!request) return unread;
  const std::string company = request->Company();
  const std::string first_text = request->Text(1), last_text = request->Text(2);
  std::string answer;
  const std::optional<TDateTime> first = ReadRequestDay(first_text, kRequestDayForms), last = ReadRequestDay(last_text, kRequestDayForms);
  if (!first) return "Error: Fecha inválida " + first_text;
  if (!last) return "Error: Fecha inválida " + last_text;

  std::string file;
  for (TMovement m : movements) {
    const std::string date = std::string("cle.[") + DateColumn(m) + "]";
    dac::TUniQuery employees;
    answer = StatementsAnswer([&] {
      TStatements(s, reference, TAnswerForm::Plain)
          .Select(employees,
                  "SELECT cle.[Code], le.[Payroll_Employer_Record] AS rp, cle.[Payroll_Social_Security] AS nss, "
                  "cle.[Last_Name], cle.[Maternal_Last_Name], cle.[First_Names], cle.[CURP], "
                  "cle.[Payroll_Integrated_Daily_Wage] AS SBC, cle.[Payroll_IMSS_Tipo_Trabajador] AS Tipo_Trabajador, "
                  "cle.[Payroll_IMSS_Tipo_Salario] AS Tipo_Salario, cle.[Payroll_IMSS_Semana_Jornada_Reducida] AS "
                  "Semana, " +
                      date +
                      " AS Fecha_movimiento, cle.[Payroll_IMSS_UMF] AS UMF, cle.[Payroll_IMSS_Guia] AS Guia, "
                      "cle.[Payroll_IMSS_Causa_Baja] AS Causa FROM *database*.[legal_entities] le JOIN "
                      "*database*.[contacts_legal_entities] cle ON cle.[Company]=le.[Id] WHERE le.[Id]=" +
                      SQLLiteral(company) + " AND DATE(" + date + ") BETWEEN " + SQLDateLiteral(*first) + " AND " +
                      SQLDateLiteral(*last) + " ORDER BY cle.[Code], cle.[Id]");
    });
    // A failed read is an error, never an empty file.
    if (!IsExactlyOk(answer)) return AsErrorAnswer(answer);
    try {
      for (employees.First(); !employees.Eof(); employees.Next())
        file += (sua ? SuaRecord(employees, m) : InstituteRecord(employees, m)) + "\r\n";
    } catch (const ERowRefused& e) {  // a value of one employee that does not fit its field
      return e.what();
    }
  }

  TKVXAttachmentFile attachment;
  attachment.LinkId = processId;
  attachment.Company = company;
  attachment.FileName = SanitizeFileName(Unquoted(first_text) + "_" + Unquoted(last_text) + name_part + s.NewId10() + ".txt");
  attachment.Content = file;
  try {
    StoreAttachment(s, attachment);
  } catch (const std::exception& e) {
    return std::string("Error: ") + e.what();
  }
  return "OK";
}

std::string TProcessPayroll::AltaIMSS_File(const std::string& processId) {
  return ImssFile(processId, "AltaIMSS_File", "_ALTAIMSS_");
}

std::string TProcessPayroll::BajaIMSS_File(const std::string& processId) {
  return ImssFile(processId, "BajaIMSS_File", "_BAJAIMSS_");
}

std::string TProcessPayroll::ModificacionIMSS_File(const std::string& processId) {
  return ImssFile(processId, "ModificacionIMSS_File", "_MODIFICACIONIMSS_");
}

std::string TProcessPayroll::Modificaciones_SUA_IMSS_File(const std::string& processId) {
  return ImssFile(processId, "Modificaciones_SUA_IMSS_File", "_MODIFICACIONES_SUA_IMSS_");
}

}  // namespace kvx::process::payroll
