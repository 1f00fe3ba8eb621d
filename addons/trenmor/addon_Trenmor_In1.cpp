// Taddon_Trenmor_In1: its settings and its one look-up of the items table
// (the text rules are in addon_Trenmor_In1.Rules.cpp).
#include "addons/trenmor/addon_Trenmor_In1.h"

#include <algorithm>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.DataSet.h"
#include "platform/Data.UniQuery.h"
#include "platform/IniFiles.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::addons {

namespace {

constexpr char kSection[] = "addon_Trenmor_In1";
constexpr char kReference[] = "Taddon_Trenmor_In1 AsignaClaveProductoSAT";
// The widths of items.Item_Number and items.Description.
constexpr size_t kItemNumberChars = 50, kDescriptionChars = 255;
// Item numbers looked up in one statement.
constexpr size_t kLookUpBatch = 500;

// The first `chars` characters of a UTF-8 text.
std::string FirstChars(const std::string& text, size_t chars) {
  size_t at = 0;
  for (size_t n = 0; at < text.size() && n < chars; ++n) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}
size_t CharCount(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

std::string Taddon_Trenmor_In1::Execute(const std::string& ACompany, const std::string& AOldSourceText) {
  TKVXUserSession& s = *FKVXUserSession;
  const std::string range_text = s.ParametersDatabaseReadAsIs(kSection, "RangoImpuestos", "0");
  const auto range = Currency::Parse(range_text);
  if (!range)
    throw process::EValueConvertError(std::string(kSection) + " RangoImpuestos: \"" + range_text +
                                      "\" no es un importe");
  const std::string principal = s.ParametersDatabaseReadAsIs(kSection, "PrincipalCompany", "");
  const std::string second = s.ParametersDatabaseReadAsIs(kSection, "SecondCompany", "");
  const bool is_principal = !principal.empty() && ACompany == principal;
  const bool is_second = !second.empty() && ACompany == second;

  std::string text = ActualizaIn1(AOldSourceText, s.ParametersDatabaseReadAsIs(kSection, "PPD", ""),
                                  s.ParametersDatabaseReadAsIs(kSection, "PUE", ""),
                                  s.ParametersDatabaseReadAsIs(kSection, "PrefijoPedimento", "1847"));
  if (is_principal || is_second) text = VerificaTotalesIn1(text, *range, process::CfdiNow(s));
  if (is_second) text = RecalculaComprobanteTotal(text, *range);
  if (is_principal) {
    text = EliminaResidenciaFiscal(text);
    text = AsignaClaveProductoSAT(text, ACompany);
  }
  return text;
}

std::string Taddon_Trenmor_In1::AsignaClaveProductoSAT(const std::string& AOldIni, const std::string& vCompany) {
  TKVXUserSession& s = *FKVXUserSession;
  inifiles::TMemIniFile ini;
  ini.SetText(AOldIni);

  // The concepts with an item number, in order.
  struct TConcept {
    std::string section, code;
  };
  std::vector<TConcept> concepts;
  for (int n = 1;; ++n) {
    std::string section = "Concepto" + std::to_string(n);
    std::string quantity(ini.ReadView(section, "Cantidad"));
    std::erase_if(quantity, [](char ch) { return ch == ' ' || ch == ','; });
    if (quantity.empty()) break;
    std::string code(ini.ReadView(section, "ConceptoTexto02"));
    if (code.empty()) continue;
    if (CharCount(code) > kItemNumberChars)
      throw process::EValueConvertError(section + " ConceptoTexto02: \"" + code + "\" excede " +
                                        std::to_string(kItemNumberChars) + " caracteres");
    concepts.push_back({std::move(section), std::move(code)});
  }
  if (concepts.empty()) return ini.GetText();

  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  // An item's product key, or an empty one for an item without it.
  auto apply = [&](const TConcept& c, const std::string& key) {
    if (!key.empty()) ini.WriteString(c.section, "ClaveProdServ", key);
  };
  try {
    // The document's known items in one look-up (the first row by Id of a
    // number counts); a number it does not match is looked up alone below,
    // as the table's collation compares it, before it is ever added.
    std::vector<std::pair<std::string, std::string>> rows;  // number, key
    for (size_t from = 0; from < concepts.size(); from += kLookUpBatch) {
      std::string list;
      for (size_t i = from; i < concepts.size() && i < from + kLookUpBatch; ++i)
        list += (list.empty() ? "" : ",") + SQLLiteral(concepts[i].code);
      dac::TUniQuery q;
      db.Select(q, "SELECT [Item_Number],[SAT_ClaveProdServ_Id] FROM *database*.[items] WHERE [Company]=" +
                       SQLLiteral(vCompany) + " AND [Item_Number] IN (" + list + ") ORDER BY [Id]");
      for (q.First(); !q.Eof(); q.Next())
        rows.emplace_back(process::fields::Text(q, "Item_Number"),
                          std::string(TrimControls(process::fields::Text(q, "SAT_ClaveProdServ_Id"))));
    }
    std::vector<const TConcept*> unknown;
    for (const TConcept& c : concepts) {
      auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == c.code; });
      if (row != rows.end())
        apply(c, row->second);
      else
        unknown.push_back(&c);
    }
    if (!unknown.empty()) {
      // The document's new items together: all of them or none.
      process::TUnitOfWork work(s, "trenmor_items");
      for (const TConcept* c : unknown) {
        dac::TUniQuery q;
        db.Select(q, "SELECT [Id],[SAT_ClaveProdServ_Id] FROM *database*.[items] WHERE [Company]=" +
                         SQLLiteral(vCompany) + " AND [Item_Number]=" + SQLLiteral(c->code) + " ORDER BY [Id] LIMIT 1");
        if (!q.IsEmpty()) {
          apply(*c, std::string(TrimControls(process::fields::Text(q, "SAT_ClaveProdServ_Id"))));
          continue;
        }
        db.Execute(SQLInsertStatement(
            "items",
            {{"Id", SQLLiteral(s.NewId10())},
             {"Company", SQLLiteral(vCompany)},
             {"Item_Number", SQLLiteral(c->code)},
             {"Description",
              SQLLiteral(FirstChars(std::string(ini.ReadView(c->section, "Descripcion")), kDescriptionChars))}}));
      }
      work.Commit();
    }
  } catch (const process::EStatementFailed& e) {
    // A look-up that failed is not an unknown item: the document waits for
    // the next run with nothing added.
    throw dac::EDBStatementError(std::string(kReference) + ": " + e.what());
  }
  return ini.GetText();
}

}  // namespace kvx::addons
