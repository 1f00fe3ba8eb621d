// The Halvorin client's issued CFDI linked to the staged journals of its
// company that booked them, and the link record shared with the received
// CFDI's rules.
#include <optional>
#include <string>
#include <vector>

#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"

namespace kvx::addons {

namespace {

// Handed to the TStatements of both methods below, so recording a link and searching for its
// journals run under the same reference text.
constexpr char kReference[] = "Taddon_halvorin_processFiles CFDI_LinkToGlJournalsImport";

// A reference as a journal number: its whole number written back (leading
// zeros go); "" for a text that is no whole number of the type, so that no
// journal "0" is searched.
template <class Int>
std::string WholeForm(std::string_view text) {
  // "000123" comes back as "123", the form that is compared with the staged numbers. The type sets
  // the range: with int32_t a text above 2147483647 gives "", with int64_t it still reads.
  const std::optional<Int> n = ParseWholeNumber<Int>(TrimControls(text));
  return n ? std::to_string(*n) : std::string();
}

// One staged journal found for a CFDI, with the date that goes into its link row.
struct TJournal {
  std::string number, date;
};

// Reads the whole result into memory before a link is written, so the updates RecordJournalLink
// makes on the same staged table do not run while this query is being walked. The SQL must answer
// NumUnidenPol and Fecha_Poliza; no rows give an empty vector.
std::vector<TJournal> Journals(const process::TStatements& db, const std::string& sql) {
  dac::TUniQuery q;
  db.Select(q, sql);
  std::vector<TJournal> out;
  for (q.First(); !q.Eof(); q.Next())
    out.push_back({process::fields::Text(q, "NumUnidenPol"), process::fields::Text(q, "Fecha_Poliza")});
  return out;
}

}  // namespace

// Adds the link row when it is missing, then stamps the journal's staged lines in either case.
// True means a row was inserted; false means the link already stood, though the stamp was still
// rewritten. An empty date is stored as NULL, and a line of 0 links the CFDI as a whole.
bool Taddon_halvorin_processFiles::RecordJournalLink(const std::string& company, const std::string& uuid,
                                                     const std::string& cfdiDateTime, const std::string& journal,
                                                     const std::string& journalDate, const std::string& rule,
                                                     const std::string& reference, const std::string& third,
                                                     int64_t line) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  const std::string where = "[Company]=" + SQLLiteral(company) + " AND [UUID]=" + SQLLiteral(uuid) +
                            " AND [NumUnidenPol]=" + SQLLiteral(journal) +
                            (line > 0 ? " AND [Ln]=" + SQLLiteral(line) : std::string());
  TSQLColumns row{{"Id", SQLLiteral(s.NewId10())},
                  {"Company", SQLLiteral(company)},
                  {"UUID", SQLLiteral(uuid)},
                  {"FechaHora_Cfdi", cfdiDateTime.empty() ? std::string("NULL") : SQLLiteral(cfdiDateTime)},
                  {"NumUnidenPol", SQLLiteral(journal)},
                  {"NumUnidenPol_Fecha", journalDate.empty() ? std::string("NULL") : SQLLiteral(journalDate)},
                  {"Regla_Vinculacion", SQLLiteral(rule)},
                  {"Referencia", SQLLiteral(reference)},
                  {"FechaHora_Vinculacion", SQLDateTimeLiteral(s.Now())}};
  // Without a line the column stays out of the INSERT and takes whatever the table gives by
  // default.
  if (line > 0) row.emplace_back("Ln", SQLLiteral(line));
  // The row is added only where no link of the CFDI to the journal (and
  // line) stands yet: the test and the insert are one statement, one round
  // trip per link.
  std::string names, values;
  // Names and values grow in the same loop because the INSERT pairs them by position only.
  for (const auto& [name, value] : row) {
    names += (names.empty() ? "[" : ",[") + name + "]";
    values += (values.empty() ? "" : ",") + value;
  }
  const bool add = db.Execute("INSERT INTO *database*.[xx_cfdi_link_gl_journals_import] (" + names + ") SELECT " +
                              values + " FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM "
                              "*database*.[xx_cfdi_link_gl_journals_import] WHERE " + where + ")") > 0;
  // The journal's lines of the company carry the last link made.
  db.Execute(SQLUpdateStatement("gl_journals_import_detail",
                                {{"User_Field1", SQLLiteral(reference)},
                                 {"User_Field2", SQLLiteral(rule)},
                                 {"User_Field3", SQLLiteral(third)}},
                                "[Company]=" + SQLLiteral(company) + " AND [NumUnidenPol]=" + SQLLiteral(journal)));
  return add;
}

// Tries the CFDI's own reference first and turns to the references on its lines only when that
// finds no journal. The rule code stored with a link tells which step matched. The answer counts
// new links, so a repeated run that finds the same journals says "OK: 0 vínculos".
std::string Taddon_halvorin_processFiles::CFDI_Emitidos_LinkToGlJournalsImport(const std::string& vid,
                                                                              const std::string&) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  dac::TUniQuery cfdi;
  db.Select(cfdi, "SELECT [Id], [Company], [DateTime], DATE([DateTime]) AS [Day], [Serie], [Folio], [UUID], "
                  "[Sender_TaxId], [Receptor_TaxId], [User_Field3], [User_Field6] FROM *database*.[electronic_invoice] "
                  "WHERE [Id]=" +
                      SQLLiteral(vid));
  if (cfdi.IsEmpty()) throw process::ELookupFailed("el CFDI " + vid + " no existe");
  auto text = [&](const char* f) { return process::fields::Text(cfdi, f); };
  const std::string company = text("Company"), uuid = text("UUID"), when = text("DateTime");
  const std::string customer(TrimControls(text("User_Field6")));
  // Common head of both searches. Each adds its condition and a GROUP BY on the number, so a
  // journal with lines dated 2024-03-05 and 2024-03-02 comes back once, with 2024-03-02.
  const std::string journalsOf = "SELECT [NumUnidenPol], MIN([Fecha_Poliza]) AS [Fecha_Poliza] FROM "
                                 "*database*.[gl_journals_import_detail] WHERE [Company]=" +
                                 SQLLiteral(company) + " AND ";
  int links = 0;
  auto link = [&](const TJournal& j, const std::string& rule, const std::string& reference, int64_t line) {
    // Counts only rows really added. The callers set their found flags themselves, so a link that
    // already stood still keeps the weaker rules from running.
    if (RecordJournalLink(company, uuid, when, j.number, j.date, rule, reference, "", line)) ++links;
  };
  // Gives one journal at most, as the number is fixed and the grouping is by number.
  auto byNumber = [&](const std::string& number, bool withCustomer) {
    return Journals(db, journalsOf + "[NumUnidenPol]=" + SQLLiteral(number) +
                            (withCustomer ? " AND [xx_customer]=" + SQLLiteral(customer) : std::string()) +
                            " GROUP BY [NumUnidenPol] LIMIT 1");
  };
  // Several journals can carry one reference; each is a row here, and the callers link the CFDI to
  // all of them.
  auto byReference = [&](const std::string& reference, bool withCustomer) {
    return Journals(db, journalsOf + "[xx_reference]=" + SQLLiteral(reference) +
                            (withCustomer ? " AND [xx_customer]=" + SQLLiteral(customer) : std::string()) +
                            " GROUP BY [NumUnidenPol] ORDER BY [NumUnidenPol]");
  };

  // The CFDI's reference: its addenda's, else its "EM" reference rows'.
  std::string reference(TrimControls(text("User_Field3"))), rule;
  std::vector<std::string> references;
  if (!reference.empty()) {
    // A filled User_Field3 settles the reference: the xx_refcfdi rows are not read, even if no
    // journal turns up for it later.
    rule = "A0101-001";
  } else {
    const std::string folio(TrimControls(text("Folio")));
    const std::optional<int64_t> folioNumber = ParseWholeNumber<int64_t>(folio);
    // An "EM" row of both RFCs with the CFDI's UUID, or with its series,
    // folio and day; a folio that is no number has no second branch.
    std::string match = "[UUID]=" + SQLLiteral(uuid);
    // The folio is compared as a number, so "00045" looks for 45; with "A45" only the UUID can
    // match.
    if (folioNumber)
      match = "(" + match + " OR ([Serie]=" + SQLLiteral(text("Serie")) + " AND [Folio]=" + SQLLiteral(*folioNumber) +
              " AND DATE([FechaHora])=" + SQLLiteral(text("Day")) + "))";
    dac::TUniQuery refs;
    db.Select(refs, "SELECT [Referencia] FROM *database*.[xx_refcfdi] WHERE [Tipo]='EM' AND [RfcEmisor]=" +
                        SQLLiteral(text("Sender_TaxId")) + " AND [RfcReceptor]=" + SQLLiteral(text("Receptor_TaxId")) +
                        " AND " + match + " ORDER BY [Id] DESC");
    for (refs.First(); !refs.Eof(); refs.Next()) references.push_back(process::fields::Text(refs, "Referencia"));
    // One row is used like a reference of the CFDI itself. Two or more leave `reference` empty
    // here and are walked below; none leaves the rule empty too, and the search goes on to the
    // CFDI's lines.
    if (references.size() == 1) {
      reference = references.front(), rule = "A0101-002";
    } else if (references.size() > 1) {
      rule = "A0101-002B";
    }
  }

  bool found = false;
  if (references.size() > 1) {
    // The loop does not stop at the first hit: a CFDI whose rows name three journals gets three
    // links.
    for (const std::string& r : references) {
      reference = WholeForm<int64_t>(r);
      if (reference.empty()) continue;
      for (const TJournal& j : byNumber(reference, true)) link(j, rule, reference, 0), found = true;
    }
  }
  if (!found && !reference.empty()) {
    reference = WholeForm<int64_t>(reference);
    if (!reference.empty()) {
      for (const TJournal& j : byNumber(reference, true)) link(j, rule, reference, 0), found = true;
      // The number matched a staged reference and not a journal number, so the link records
      // A0101-003 in place of the rule that supplied the reference.
      if (!found)
        for (const TJournal& j : byReference(reference, true)) link(j, "A0101-003", reference, 0), found = true;
    }
  }
  if (!found) {
    dac::TUniQuery lines;
    db.Select(lines, "SELECT [Detail_User_Field1], [Line] FROM *database*.[electronic_invoice_detail] WHERE "
                     "[Electronic_Invoice_Id]=" +
                         SQLLiteral(vid) + " AND [Detail_User_Field1]<>'' ORDER BY [Line], [Id]");
    struct TNote {
      std::string number;
      int64_t line;
    };
    std::vector<TNote> notes;
    for (lines.First(); !lines.Eof(); lines.Next())
      notes.push_back({WholeForm<int32_t>(process::fields::Text(lines, "Detail_User_Field1")),
                       process::fields::Whole(lines, "Line")});
    for (const TNote& note : notes) {
      if (note.number.empty()) continue;
      // Starts afresh for each line, so a match on one line does not keep the next from reaching
      // the weaker rules.
      bool lineFound = false;
      for (const TJournal& j : byNumber(note.number, true)) link(j, "A0101-004", note.number, note.line), lineFound = true;
      if (!lineFound)
        for (const TJournal& j : byReference(note.number, true))
          link(j, "A0101-005", note.number, note.line), lineFound = true;
      // The last try drops the customer condition; its own code, A0101-005b, keeps such links
      // apart from those where the customer agreed.
      if (!lineFound)
        for (const TJournal& j : byReference(note.number, false)) link(j, "A0101-005b", note.number, note.line);
    }
  }
  return "OK: " + std::to_string(links) + " vínculos";
}

}  // namespace kvx::addons
