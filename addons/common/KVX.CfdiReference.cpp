/*
 * Reads a company's tax id and stamps an electronic invoice's data onto a staged journal line,
 * each in one SQL statement.
 */
#include "addons/common/KVX.CfdiReference.h"

#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "process/KVX.Statements.h"

namespace kvx::addons::common {

std::string CompanyTaxId(const process::TStatements& db, const std::string& company) {
  const std::vector<std::string> ids =
      db.SelectIds("SELECT IFNULL([Tax_Id],'') FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company));
  // A missing company row and a Null Tax_Id both come out as an empty string, so callers cannot
  // tell them apart.
  return ids.empty() ? std::string() : ids.front();
}

void CopyCfdiReference(const process::TStatements& db, const std::string& line, const std::string& invoice,
                       const std::string& company_tax_id, const std::string& more) {
  // The join needs both rows: an unknown invoice id matches nothing and leaves the line's earlier
  // values in place. `more` is spliced in unescaped.
  db.Execute(
      "UPDATE *database*.[gl_journals_import_detail] d, *database*.[electronic_invoice] e SET "
      "d.[UUID_CFDI]=IFNULL(e.[UUID],''), "
      "d.[RFC_CFDI]=IF(IFNULL(e.[Sender_TaxId],'')=" +
      SQLLiteral(company_tax_id) +
      ",IFNULL(e.[Receptor_TaxId],''),IFNULL(e.[Sender_TaxId],'')), "
      "d.[MontoTotal_CFDI]=IFNULL(e.[Total_Amount],0), d.[Moneda_CFDI]=IFNULL(e.[Currency_Id],''), "
      "d.[TipCamb_CFDI]=IFNULL(e.[Currency_Exchange],0)" +
      more + " WHERE d.[Id]=" + SQLLiteral(line) + " AND e.[Id]=" + SQLLiteral(invoice));
}

}  // namespace kvx::addons::common
