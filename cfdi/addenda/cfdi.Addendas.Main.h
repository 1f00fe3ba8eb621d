// The receiving companies' addenda of a stamped CFDI 3.3, chosen and built
// from the document's CFDI INI text.
//
// Which companies: each has one bit of the addenda set, one section
// `Addenda_<name>` and one detection key (Cinepolis three, the first
// non-empty one deciding; Nadro's is in `Addenda_Nadro_Concepto1`). A
// company is asked for when its key holds a value of at least one character.
// Names match without regard to case; when a key occurs twice in its section
// its first line counts (the store is filled with TRepeatedKey::FirstWins,
// for detection and builders alike).
//
// How they are built (AddendasFromIni): for each asked company, in the fixed
// processing order of the table (cfdi.Addendas.Main.cpp), the current text is
// loaded, an empty placeholder element "*addenda*" goes first into the
// root's cfdi:Addenda (created when missing), the root is written out after
// the declaration <?xml version="1.0" encoding="UTF-8"?> (none for the
// companies whose row says so), and the builder's fragment replaces
// "<cfdi:*addenda*/>". The fragments therefore stand in the reverse of the
// processing order, before any child the stamped Addenda already had.
//
// Legacy headers "[HomeDepot]", "[HomeDepot_Concepto", "[AmericanStandard]"
// and "[AmericanStandard_Concepto" are read as their `Addenda_` forms (exact
// case only); the caller's text is not changed.
//
// Thread safety: no shared state; every call makes its own document and store.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Error.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

// Addenda that cannot be built: a company asked for whose builder is not
// available, or a fragment that is not well-formed XML.
class EAddendaError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};

// A builder: the company's fragment as XML text without a declaration, its
// prefixes declared in it or on cfdi:Addenda. It reads only the INI store
// (the section `Addenda_<name>` and, for formats with lines, its numbered
// `_Concepto<n>` sections); a missing key gives an empty value. `addenda` and
// `root` are the document being built; nothing a builder changes in them
// reaches the result. `day` is the building day (days since 1899-12-30,
// whole), for a format that writes a date of its own.
using AddendaBuilder = std::string (*)(inifiles::TMemIniFile& ini,
                                       const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                       const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                                       kvx::TDateTime day);

// One row of the fixed table (processing order).
struct TAddendaBuilderRow {
  uint32_t bit;
  std::string_view company;
  std::string_view section;
  // Detection keys in the order they are tried (unused ones empty).
  std::array<std::string_view, 3> keys;
  // The step writes the XML declaration before the document.
  bool declaration;
  // Set for a company whose fragment uses a prefix declared on cfdi:Addenda:
  // the prefix, its namespace URI and the schema location written into
  // "xsi:schemaLocation" (URI, blank, location). Empty for the others.
  std::string_view prefix, namespace_uri, schema_location;
  std::string_view builder_name;
  AddendaBuilder builder;  // nullptr while its unit has not landed
};

// The fixed table of the 21 receiving companies (cfdi.Addendas.Main.cpp).
std::span<const TAddendaBuilderRow> AddendaBuilders();

// The stamped XML with the addenda the INI text asks for. Nothing asked: the
// XML as given, byte for byte. Failure (EAddendaError, nothing returned): a
// company asked for whose builder is not available (all such named, before
// any step runs); a fragment that leaves the document ill-formed (its company
// named). A stamped XML that does not parse raises the DOM's error; a
// builder's own failure travels on.
std::string AddendasFromIni(const std::string& xml, std::string_view ini_text, kvx::TDateTime day);
// The same over another table (rows taken in its order).
std::string AddendasFromIni(const std::string& xml, std::string_view ini_text, kvx::TDateTime day,
                            std::span<const TAddendaBuilderRow> builders);

// The addenda set the INI text asks for (legacy headers not rewritten).
uint32_t AddendasInIni(std::string_view ini_text);
uint32_t AddendasInIni(std::string_view ini_text, std::span<const TAddendaBuilderRow> builders);

// How many of bits 0 to 23 are set.
int CountAddendaBits(uint32_t addendas);

// The INI text with the four legacy headers given their `Addenda_` prefix.
std::string RenameLegacyAddendaSections(std::string_view ini_text);

}  // namespace cfdi::addenda
