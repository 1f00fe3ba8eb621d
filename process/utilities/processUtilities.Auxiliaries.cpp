// "SYNCZLKGLAUX": the company's master records of seven kinds as ledger
// auxiliaries (`gl_auxiliaries`), under their own Id with the type code of
// their table and a current description. It adds what is missing and
// refreshes descriptions (and the item number of items); it deletes nothing.
// Items belong to the entity, not to one company: every item becomes an
// auxiliary of the request's company.
//
// `gl_auxiliaries.Id` is the table's key across companies and types: a
// master record whose Id is held by an auxiliary of another type or company
// is not made into one (that auxiliary is someone else's) and is named in
// the answer. All of it is one transaction with the row's outcome; the row
// ends at 70 only when every source was read.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"
#include "process/utilities/processUtilities.h"

namespace kvx::process::utilities {

namespace {

constexpr std::string_view kReference = "TProcessUtilities.SyncZelkor_to_VYX_GL_AUx";

// The `Flag_1` of an auxiliary that the sync added.
constexpr int kAddedBySync = 2;

struct TAuxiliarySource {
  std::string_view table;
  std::string_view type;         // gl_auxiliaries.Type: stored codes
  std::string_view description;  // the master's column
  bool item_number;              // items also give Auxiliary
  bool by_company;               // false: the entity's items serve every company
};

// In the order they are worked.
constexpr TAuxiliarySource kSources[] = {
    {"items", "1", "Description", true, false},     {"contacts_legal_entities", "2", "Name", false, true},
    {"projects", "5", "Description", false, true},  {"taxes", "6", "Description", false, true},
    {"banks", "3", "Description", false, true},     {"business_units", "4", "Name", false, true},
    {"cost_centers", "7", "Description", false, true},
};

struct TAuxiliary {
  std::string id, company, type, description, auxiliary;
};

}  // namespace

std::string TProcessUtilities::SyncZelkor_to_VYX_GL_AUx(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  const std::string& company = request.Company();
  const std::string co = SQLLiteral(company);

  // Every auxiliary whose Id a source may hold, found by Id as the key
  // compares it (without regard to case).
  std::map<std::string, TAuxiliary> known;
  {
    dac::TUniQuery q;
    db.Select(q, "SELECT [Id], [Company], [Type], [Description], [Auxiliary] FROM *database*.[gl_auxiliaries]");
    for (q.First(); !q.Eof(); q.Next()) {
      TAuxiliary a{fields::Text(q, "Id"), fields::Text(q, "Company"), fields::Text(q, "Type"),
                   fields::Text(q, "Description"), fields::Text(q, "Auxiliary")};
      known.emplace(LowerAZ(a.id), std::move(a));
    }
  }

  std::vector<std::string> skipped;
  uint64_t added = 0, refreshed = 0;
  for (const TAuxiliarySource& source : kSources) {
    dac::TUniQuery q;
    db.Select(q, "SELECT [Id], [" + std::string(source.description) + "]" +
                     (source.item_number ? ", [Item_Number]" : "") + " FROM *database*.[" + std::string(source.table) +
                     "]" + (source.by_company ? " WHERE [Company]=" + co : std::string()) + " ORDER BY [Id]");
    for (q.First(); !q.Eof(); q.Next()) {
      const std::string id = fields::Text(q, "Id");
      if (id.empty()) continue;
      const std::string description = fields::Text(q, source.description);
      const std::string number = source.item_number ? fields::Text(q, "Item_Number") : std::string();
      auto found = known.find(LowerAZ(id));
      if (found == known.end()) {
        TSQLColumns columns = {{"Id", SQLLiteral(id)},
                               {"Company", co},
                               {"Type", SQLLiteral(source.type)},
                               {"Description", SQLLiteral(description)},
                               {"Flag_1", SQLLiteral(kAddedBySync)}};
        if (source.item_number) columns.emplace_back("Auxiliary", SQLLiteral(number));
        added += db.Execute(SQLInsertStatement("gl_auxiliaries", columns));
        known.emplace(LowerAZ(id), TAuxiliary{id, company, std::string(source.type), description, number});
        continue;
      }
      TAuxiliary& a = found->second;
      if (a.company != company || a.type != source.type) {
        skipped.push_back(std::string(source.table) + " " + id);
        continue;
      }
      if (a.description == description && (!source.item_number || a.auxiliary == number)) continue;
      TSQLColumns columns = {{"Description", SQLLiteral(description)}};
      if (source.item_number) columns.emplace_back("Auxiliary", SQLLiteral(number));
      refreshed += db.Execute(SQLUpdateStatement("gl_auxiliaries", columns, "[Id]=" + SQLLiteral(a.id)));
      a.description = description;
      if (source.item_number) a.auxiliary = number;
    }
  }
  CountChanged("gl_auxiliaries", added + refreshed);

  std::string answer = "OK";
  if (!skipped.empty()) {
    answer += ". Sin auxiliar, su Id es de un auxiliar de otro tipo o empresa:";
    for (const std::string& name : skipped) answer += " " + name + ";";
    answer.pop_back();
  }
  request.Finish(db, answer, answer, {{"Long_Parameters_0", SQLLiteral("")}});
  return answer;
}

}  // namespace kvx::process::utilities
