/*
 * Ties staged journal lines to the electronic invoice that their Referencia names. Execute_Bulk
 * makes two passes: the first derives Link_UUID and looks the invoice up at once, the second looks
 * up lines whose invoice arrived later. The ids of a pass are read before its lines are worked, so
 * each Fill method reads its line again under a lock and tests it anew. OneLine gives each such
 * step its unit of work and its failure handling; Fill_uuid opens its own inside the one of
 * Fill_link_uuid.
 */
#include "addons/quenlo/addon_quenlo_processFiles.h"

#include <vector>

#include "addons/common/KVX.CfdiReference.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::addons {

namespace {

using process::TAnswerForm;
using process::TStatements;

constexpr char kQueueReference[] = "Taddon_quenlo_processFiles Execute_Bulk";
constexpr char kLinkReference[] = " Fill_link_uuid";
constexpr char kLookUpReference[] = " Fill UUID";


}  // namespace

std::string Taddon_quenlo_processFiles::Execute_Bulk() {
  const TStatements queue(*FKVXUserSession, kQueueReference, TAnswerForm::Plain);
  for (const std::string& id : queue.SelectIds(
           "SELECT [Id] FROM *database*.[gl_journals_import_detail] WHERE [Link_UUID] IS NULL "
           "AND CHAR_LENGTH([Referencia])>=" +
           SQLLiteral(static_cast<int64_t>(kUuidLength)) + " ORDER BY [Id]"))
    Fill_link_uuid(id);
  // A CFDI loaded after its line was linked: the lines that now find exactly
  // one.
  for (const std::string& id : queue.SelectIds(
           "SELECT d.[Id] FROM *database*.[gl_journals_import_detail] d JOIN *database*.[electronic_invoice] e "
           "ON e.[Company]=d.[Company] AND e.[UUID]=d.[Link_UUID] WHERE CHAR_LENGTH(d.[Link_UUID])=" +
           SQLLiteral(static_cast<int64_t>(kUuidLength)) +
           " AND (d.[UUID_CFDI] IS NULL OR d.[UUID_CFDI]='') GROUP BY d.[Id] HAVING COUNT(*)=1 ORDER BY d.[Id] "
           "LIMIT " +
           SQLLiteral(kMaxLateLinksPerCycle)))
    Fill_uuid(id);
  return {};
}

// A work that returns early still reaches the commit, with nothing written. The inner block closes
// the unit before the failure is logged, so the log entry is not part of what gets undone.
template <class Work>
void Taddon_quenlo_processFiles::OneLine(const std::string& vid, const char* step, Work work) {
  TKVXUserSession& s = *FKVXUserSession;
  std::string failure;
  {
    process::TUnitOfWork unit(s, "quenlo_line");
    failure = process::GuardRow([&] {
      work();
      unit.Commit();
      return std::string();
    });
  }
  if (!failure.empty())
    eventlog::Log("Taddon_quenlo_processFiles " + std::string(step) + " Id " + vid + ": " + failure, "Err");
}

void Taddon_quenlo_processFiles::Fill_link_uuid(const std::string& vid) {
  OneLine(vid, "Fill_link_uuid", [&] {
    const TStatements db(*FKVXUserSession, kLinkReference, TAnswerForm::Plain);
    dac::TUniQuery line;
    db.Select(line,
              "SELECT [Id], [Referencia] FROM *database*.[gl_journals_import_detail] WHERE [Id]=" + SQLLiteral(vid) +
                  " AND [Link_UUID] IS NULL FOR UPDATE");
    // Empty when the line was linked or removed after its id was read.
    if (line.IsEmpty()) return;
    const std::optional<std::string> link = LinkUuidOf(process::fields::Text(line, "Referencia"));
    if (!link) return;
    // A Link_UUID of another length is stored as well: 40 characters with 4 blanks give 36, 40
    // without blanks stay 40. The latter is no longer NULL, so the first pass does not take the
    // line again, and Fill_uuid leaves it alone.
    db.Execute(SQLUpdateStatement("gl_journals_import_detail", {{"Link_UUID", SQLLiteral(*link)}},
                                  "[Id]=" + SQLLiteral(vid)));
    Fill_uuid(vid);
  });
}

void Taddon_quenlo_processFiles::Fill_uuid(const std::string& vid) {
  OneLine(vid, "Fill_uuid", [&] {
    const TStatements db(*FKVXUserSession, kLookUpReference, TAnswerForm::Plain);
    dac::TUniQuery line;
    db.Select(line, "SELECT [Id], [Company], [Link_UUID] FROM *database*.[gl_journals_import_detail] WHERE [Id]=" +
                        SQLLiteral(vid) + " FOR UPDATE");
    if (line.IsEmpty()) return;
    const std::string company = process::fields::Text(line, "Company");
    const std::string link = process::fields::Text(line, "Link_UUID");
    if (!HasUuidLength(link)) return;
    // Two rows are enough to tell a single match from several, so no more are read.
    const std::vector<std::string> found =
        db.SelectIds("SELECT [Id] FROM *database*.[electronic_invoice] WHERE [Company]=" + SQLLiteral(company) +
                     " AND [UUID]=" + SQLLiteral(link) + " LIMIT 2");
    if (found.size() != 1) return;
    common::CopyCfdiReference(db, vid, found.front(), common::CompanyTaxId(db, company));
  });
}

}  // namespace kvx::addons
