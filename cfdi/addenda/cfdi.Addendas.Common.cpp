#include "cfdi/addenda/cfdi.Addendas.Common.h"

#include "base/KVX.Strings.h"

namespace cfdi::addenda {

std::string AddendaSectionName(std::string_view company) { return "Addenda_" + std::string(company); }

std::string AddendaLineSectionName(std::string_view company, int n) {
  return AddendaSectionName(company) + "_Concepto" + std::to_string(n);
}

TAddendaSection AddendaSection(const inifiles::TMemIniFile& ini, std::string_view company) {
  return ini.ReadSectionView(AddendaSectionName(company));
}

void UnwrapAddenda(std::string& text, std::span<const TUnwrapEdit> edits) {
  for (const TUnwrapEdit& edit : edits) text = kvx::ReplaceAll(text, edit.from, edit.to);
}

void ThrowNotWholeNumber(const TAddendaValue& value, std::string_view min, std::string_view max) {
  throw EAddendaError("Addenda " + std::string(value.company) + ": [" + std::string(value.section) + "] " +
                      std::string(value.key) + "='" + std::string(value.value) + "' no es un entero de " +
                      std::string(min) + " a " + std::string(max));
}

}  // namespace cfdi::addenda
