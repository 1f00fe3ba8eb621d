// The CFDI reference of a staged journal line (`gl_journals_import_detail`):
// the add-ons that link an outside system's lines to the company's stored
// CFDI copy the same five values, the counterpart being the party that is
// not the company itself.
//
// Thread safety: pure statements on the caller's runner.
#pragma once

#include <string>

namespace kvx::process {
class TStatements;
}

namespace kvx::addons::common {

// The company's own RFC ("" when the company has no `legal_entities` row).
std::string CompanyTaxId(const process::TStatements& db, const std::string& company);

// Line `line` takes CFDI `invoice`'s UUID, counterpart RFC (its receiver
// when `company_tax_id` sent it, else its sender), total, currency and rate,
// Null read as "" and 0; `more` is further ", d.[column]=literal" the
// program wrote. Raises as the runner does.
void CopyCfdiReference(const process::TStatements& db, const std::string& line, const std::string& invoice,
                       const std::string& company_tax_id, const std::string& more = {});

}  // namespace kvx::addons::common
