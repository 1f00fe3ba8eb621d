// The CFDI documents of the tests, kept in tests/cfdi/documents, and the one
// base CFDI INI text among them with the table edits that make the variants
// a test needs from it, so each case states only what differs:
//
//   const std::string ini = zzz::test::EditIni(zzz::test::IncomeIni33(), {
//       zzz::test::IniSet("Receptor", "Rfc", "XAXX010101000"),
//       zzz::test::IniRemove("Receptor", "UsoCFDI")});
//
// INI texts come out as the front end writes them: UTF-8, every line ended
// by CR LF, whatever the line ends of the file.
#pragma once

#include <string>
#include <vector>

namespace zzz::test {

// The bytes of tests/cfdi/documents/<name> ("" when it cannot be read).
std::string CfdiDocument(const std::string& name);

// The base: an income CFDI 3.3, series A folio 1001, from EKU9003173C9 to
// URE180429TM6 (mail cliente@example.com), two concepts (a laptop with IVA
// transferred; fees with IVA transferred and IVA and ISR withheld) and the
// document's taxes; it validates, seals and stamps as it stands.
std::string IncomeIni33();

// The base's header and parties (no payment terms, discount, rate or mail)
// over `count` concepts of 1000 with IVA transferred, and the document's
// taxes; ten make the one-page document of the benchmarks.
std::string ConceptsIni33(int count);
std::string TenConceptsIni33();

// One change to an INI text. Sections and keys are found as the system's INI
// reader finds them: letter case aside, blanks around a key aside, the first
// section of a name.
struct IniEdit {
  enum class Kind { Set, Remove, Rename };
  Kind kind;
  std::string section, key, value;  // value: Set's value, Rename's new key name
};
// `key`=`value` where the key stands; a key the section lacks goes at the
// end of the section, a section the text lacks at the end of the text.
IniEdit IniSet(std::string section, std::string key, std::string value);
// Removes the key's line; without a key, the section with all its lines.
IniEdit IniRemove(std::string section, std::string key = "");
// Gives the key another name where it stands, its value kept.
IniEdit IniRename(std::string section, std::string key, std::string new_key);

// `text` with the edits made in their order. A Remove or Rename that finds
// nothing raises std::invalid_argument naming it: a variant that silently
// equals its base would check nothing.
std::string EditIni(const std::string& text, const std::vector<IniEdit>& edits);

}  // namespace zzz::test
