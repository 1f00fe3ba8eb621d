// The Pembrix queue's text rules on a client's INI file and an invoice's
// CFDI INI text: the merge raises nothing, its result parses again with every
// section of the invoice in its order at the head, merging the result again
// changes nothing, and the contact read from either text has every column.
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "addons/pembrix/addon_Pembrix_processUtilities.h"
#include "platform/IniFiles.h"

namespace {

using kvx::addons::Taddon_Pembrix_processUtilities;

std::vector<std::string> Sections(const std::string& text) {
  inifiles::TMemIniFile ini;
  ini.SetText(text);
  return ini.ReadSections();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 20000) return 0;
  const std::vector<std::string_view> in = zzz::fuzz::Texts(data, size, 2);
  const std::string client(in[0]), invoice(in[1]);

  const std::string once = Taddon_Pembrix_processUtilities::MergeInboxIniValues(client, invoice);
  const auto before = Sections(invoice), after = Sections(once);
  if (after.size() < before.size()) zzz::fuzz::Broken();
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) zzz::fuzz::Broken();
  if (Taddon_Pembrix_processUtilities::MergeInboxIniValues(client, once) != once) zzz::fuzz::Broken();

  for (const std::string& text : {client, invoice}) {
    const auto contact = Taddon_Pembrix_processUtilities::ContactValues(text);
    if (contact.columns.size() != 15) zzz::fuzz::Broken();
  }
  return 0;
}
