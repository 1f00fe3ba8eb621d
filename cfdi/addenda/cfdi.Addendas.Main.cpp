#include "cfdi/addenda/cfdi.Addendas.Main.h"

#include <string>
#include <utility>
#include <vector>

#include "cfdi/addenda/cfdi.Addendas.ADO.h"
#include "cfdi/addenda/cfdi.Addendas.AmericanStandard.h"
#include "cfdi/addenda/cfdi.Addendas.COMFU.h"
#include "cfdi/addenda/cfdi.Addendas.Cinepolis.h"
#include "cfdi/addenda/cfdi.Addendas.Colgate.h"
#include "cfdi/addenda/cfdi.Addendas.Deloitte.h"
#include "cfdi/addenda/cfdi.Addendas.Disney.h"
#include "cfdi/addenda/cfdi.Addendas.Femsa.h"
#include "cfdi/addenda/cfdi.Addendas.Ford.h"
#include "cfdi/addenda/cfdi.Addendas.HomeDepot.h"
#include "cfdi/addenda/cfdi.Addendas.INSABI.h"
#include "cfdi/addenda/cfdi.Addendas.Lowes.h"
#include "cfdi/addenda/cfdi.Addendas.Mabe.h"
#include "cfdi/addenda/cfdi.Addendas.Mopar.h"
#include "cfdi/addenda/cfdi.Addendas.Nadro.h"
#include "cfdi/addenda/cfdi.Addendas.Nestle.h"
#include "cfdi/addenda/cfdi.Addendas.Pemex.h"
#include "cfdi/addenda/cfdi.Addendas.Pepsico.h"
#include "cfdi/addenda/cfdi.Addendas.ProcterGamble.h"
#include "cfdi/addenda/cfdi.Addendas.SorianaRemision.h"
#include "cfdi/addenda/cfdi.Addendas.Yanfeng.h"
#include "core/KVX.ByteScan.h"
#include "core/KVX.CodePage.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

namespace cfdv33 = cfdi::Standard::cfdv33_DataBinding;

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::string_view kPlaceholder = "<cfdi:*addenda*/>";

// Processing order; every company has its builder. A table handed in
// with a row whose builder is nullptr (the tests take one out) makes asking
// for that company the addenda error, never a document without its part.
// Comfu's namespace pair is its builder unit's.
constexpr TAddendaBuilderRow kBuilders[] = {
    {0x1, "ADO", "Addenda_ADO", {"TipoAddenda"}, true, {}, {}, {}, "AddendaADOFromIni", &AddendaADOFromIni},
    {0x2, "AmericanStandard", "Addenda_AmericanStandard", {"TipoProveedor"}, true, {}, {}, {},
     "AddendaAmericanStandardFromIni", &AddendaAmericanStandardFromIni},
    {0x4, "Cinepolis", "Addenda_Cinepolis", {"IdProveedor", "NotaRecepcion", "Contrato"}, false, {}, {}, {},
     "AddendaCinepolisFromIni", &AddendaCinepolisFromIni},
    {0x8, "Colgate", "Addenda_Colgate", {"DeliveryNote_ReferenceIdentification_2_Text"}, true, {}, {}, {},
     "AddendaColgateFromIni", &AddendaColgateFromIni},
    {0x10, "Comfu", "Addenda_Comfu", {"FolioOrdenCompra"}, true, "if", kComfuNamespace, kComfuSchemaLocation,
     "AddendaComfuFromIni", &AddendaComfuFromIni},
    {0x20, "Deloitte", "Addenda_Deloitte", {"NoPedido"}, false, {}, {}, {}, "AddendaDeloitteFromIni",
     &AddendaDeloitteFromIni},
    {0x40, "Disney", "Addenda_Disney", {"SupplierInformation_ContactName"}, true, {}, {}, {},
     "AddendaDisneyFromIni", &AddendaDisneyFromIni},
    {0x80, "Femsa", "Addenda_Femsa", {"NoSociedad"}, true, {}, {}, {}, "AddendaFemsaFromIni",
     &AddendaFemsaFromIni},
    {0x100, "Ford", "Addenda_Ford", {"GSDB"}, true, {}, {}, {}, "AddendaFordFromIni", &AddendaFordFromIni},
    {0x400, "HomeDepot", "Addenda_HomeDepot", {"Pedido-Numero"}, true, {}, {}, {}, "AddendaHomeDepotFromIni",
     &AddendaHomeDepotFromIni},
    {0x800000, "INSABI", "Addenda_INSABI", {"NOS"}, true, {}, {}, {}, "AddendaINSABIFromIni",
     &AddendaINSABIFromIni},
    {0x800, "Lowes", "Addenda_Lowes", {"Proveedor_Id"}, true, {}, {}, {}, "AddendaLowesFromIni", &AddendaLowesFromIni},
    {0x1000, "Mabe", "Addenda_Mabe", {"OrdenCompra"}, true, {}, {}, {}, "AddendaMabeFromIni",
     &AddendaMabeFromIni},
    {0x200000, "Mopar", "Addenda_Mopar", {"fecha"}, true, {}, {}, {}, "AddendaMoparFromIni", &AddendaMoparFromIni},
    {0x2000, "Nadro", "Addenda_Nadro_Concepto1", {"TotalOC"}, true, {}, {}, {}, "AddendaNadroFromIni",
     &AddendaNadroFromIni},
    {0x4000, "Nestle", "Addenda_Nestle", {"Encabezado_PoNumber"}, true, {}, {}, {}, "AddendaNestleFromIni",
     &AddendaNestleFromIni},
    {0x8000, "Pepsico", "Addenda_Pepsico", {"IdPedido"}, true, {}, {}, {}, "AddendaPepsicoFromIni",
     &AddendaPepsicoFromIni},
    {0x10000, "ProcterGamble", "Addenda_ProcterGamble",
     {"RequestForPayment_RequestForPaymentIdentification_UniqueCreatorIdentification"}, true, {}, {}, {},
     "AddendaProcterGambleFromIni", &AddendaProcterGambleFromIni},
    {0x20000, "SorianaRemision", "Addenda_SorianaRemision", {"DSCargaRemisionProv_Remision_Proveedor"}, true, {},
     {}, {}, "AddendaSorianaRemisionFromIni", &AddendaSorianaRemisionFromIni},
    {0x100000, "YanFeng", "Addenda_YanFeng", {"Plant"}, true, {}, {}, {}, "AddendaYanFengFromIni",
     &AddendaYanFengFromIni},
    {0x400000, "Pemex", "Addenda_Pemex", {"CONTRATO"}, true, {}, {}, {}, "AddendaPemexFromIni", &AddendaPemexFromIni},
};

uint32_t Detect(const inifiles::TMemIniFile& ini, std::span<const TAddendaBuilderRow> builders) {
  uint32_t bits = 0;
  for (const TAddendaBuilderRow& row : builders) {
    const inifiles::TMemIniFile::TSectionView section = ini.ReadSectionView(row.section);
    if (!section.Exists()) continue;
    for (std::string_view key : row.keys)
      if (!key.empty() && !section.Value(key).empty()) {
        bits |= row.bit;
        break;
      }
  }
  return bits;
}

// Every asked company must have its builder: all missing ones named at once.
void CheckBuildable(uint32_t bits, std::span<const TAddendaBuilderRow> builders) {
  std::string missing;
  for (const TAddendaBuilderRow& row : builders)
    if ((bits & row.bit) && row.builder == nullptr)
      missing += (missing.empty() ? "" : ", ") + std::string(row.company) + " (" + std::string(row.builder_name) +
                 ")";
  if (!missing.empty()) throw EAddendaError("Error: addenda sin generador: " + missing);
}

[[noreturn]] void ThrowNotWellFormed(std::string_view company, std::string_view why) {
  throw EAddendaError("Error: la addenda " + std::string(company) + " no es XML bien formado: " + std::string(why));
}

xml::IXMLDocument Load(std::string_view text, std::string_view after_company) {
  try {
    return xml::LoadXMLDocument(text);
  } catch (const xml::EXMLDocError& e) {
    if (after_company.empty()) throw;
    ThrowNotWellFormed(after_company, e.what());
  }
}

// The builder's fragment. A value the DOM cannot hold (a NUL) is refused as
// the check of the text refuses any other control character; so is a
// fragment that is not UTF-8, which the parse of the text would take as it
// stands (it reads the bytes it does not know as they are) and write again.
std::string Build(const TAddendaBuilderRow& row, inifiles::TMemIniFile& ini,
                  const cfdv33::IXMLComprobante_Addenda& addenda, const cfdv33::IXMLComprobante& root,
                  kvx::TDateTime day) {
  std::string fragment;
  try {
    fragment = row.builder(ini, addenda, root, day);
  } catch (const xml::ENulCharacterError& e) {
    ThrowNotWellFormed(row.company, e.what());
  }
  if (const size_t valid = kvx::Utf8ValidLength(fragment); valid != fragment.size())
    ThrowNotWellFormed(row.company, "Byte that is not UTF-8 at offset " + std::to_string(valid) + " of the addenda");
  return fragment;
}

// Builders that only read the document and whose fragment is the DOM's
// writing of the format's own document: element content by construction,
// unless a value holds a character XML forbids, which the writer passes as
// it is (a control character). Their fragment can be built before the
// document is written.
bool WritesEscapedText(AddendaBuilder builder) {
  return builder == &AddendaAmericanStandardFromIni || builder == &AddendaLowesFromIni ||
         builder == &AddendaNestleFromIni || builder == &AddendaMabeFromIni ||
         builder == &AddendaSorianaRemisionFromIni || builder == &AddendaColgateFromIni ||
         builder == &AddendaHomeDepotFromIni;
}

// Whether `text` holds a control character XML forbids.
bool HoldsControlCharacter(std::string_view text) {
  return kvx::FindControl(text, kvx::kTabAndLineBreaks) != std::string_view::npos;
}

// Every placeholder of `text` from `from` on replaced by `fragment` (as
// kvx::ReplaceAll would), found by its "*": a CFDI holds few of those. Made
// in place where the text has room for it, else as a new text, each byte
// copied once: a large fragment would otherwise have the text grown and
// moved again.
void Splice(std::string& text, size_t from, std::string_view fragment) {
  constexpr size_t kStar = kPlaceholder.find('*');
  std::vector<size_t> found;
  for (size_t star = text.find('*', from + kStar); star != std::string::npos; star = text.find('*', star + 1))
    if (text.compare(star - kStar, kPlaceholder.size(), kPlaceholder) == 0 &&
        (found.empty() || star - kStar >= found.back() + kPlaceholder.size()))
      found.push_back(star - kStar);
  const size_t size = text.size() + found.size() * fragment.size() - found.size() * kPlaceholder.size();
  if (size <= text.capacity()) {
    // From the last one back, so the places before stay where they were found.
    for (auto at = found.rbegin(); at != found.rend(); ++at) text.replace(*at, kPlaceholder.size(), fragment);
    return;
  }
  std::string out;
  out.reserve(size);
  size_t copied = 0;
  for (const size_t at : found) {
    out.append(text, copied, at - copied).append(fragment);
    copied = at + kPlaceholder.size();
  }
  out.append(text, copied);
  text = std::move(out);
}

// Whether `fragment` parses as the content of one element.
bool FragmentIsElementContent(std::string_view fragment) {
  constexpr std::string_view kOpen = "<cfdi:Addenda>";
  constexpr std::string_view kClose = "</cfdi:Addenda>";
  std::string wrapped;
  wrapped.reserve(kOpen.size() + fragment.size() + kClose.size());
  wrapped.append(kOpen).append(fragment).append(kClose);
  try {
    xml::LoadXMLDocument(wrapped);
    return true;
  } catch (const xml::EXMLDocError&) {
    return false;
  }
}

}  // namespace

std::span<const TAddendaBuilderRow> AddendaBuilders() { return kBuilders; }

namespace {

// The "[" of the first legacy header at or after `from`, npos when none. One
// look at each "[": a header holds no other "[", so no two of them meet and
// an "Addenda_" put in makes no header the others match.
size_t FindLegacyHeader(std::string_view ini_text, size_t from) {
  constexpr std::string_view kLegacy[] = {"[HomeDepot]", "[HomeDepot_Concepto", "[AmericanStandard]",
                                          "[AmericanStandard_Concepto"};
  for (size_t at = kvx::FindByte(ini_text, '[', from); at != std::string_view::npos;
       at = kvx::FindByte(ini_text, '[', at + 1))
    for (std::string_view legacy : kLegacy)
      if (ini_text.substr(at, legacy.size()) == legacy) return at;
  return std::string_view::npos;
}

}  // namespace

std::string RenameLegacyAddendaSections(std::string_view ini_text) {
  std::string text;
  text.reserve(ini_text.size());
  size_t from = 0;
  for (size_t at = FindLegacyHeader(ini_text, 0); at != std::string_view::npos;
       at = FindLegacyHeader(ini_text, at + 1)) {
    text.append(ini_text, from, at + 1 - from).append("Addenda_");
    from = at + 1;
  }
  text.append(ini_text, from);
  return text;
}

uint32_t AddendasInIni(std::string_view ini_text) { return AddendasInIni(ini_text, kBuilders); }

uint32_t AddendasInIni(std::string_view ini_text, std::span<const TAddendaBuilderRow> builders) {
  inifiles::TMemIniFile ini;
  ini.SetText(ini_text, inifiles::TRepeatedKey::FirstWins);
  return Detect(ini, builders);
}

int CountAddendaBits(uint32_t addendas) { return std::popcount(addendas & 0xFFFFFFu); }

std::string AddendasFromIni(const std::string& xml, std::string_view ini_text, kvx::TDateTime day) {
  return AddendasFromIni(xml, ini_text, day, kBuilders);
}

std::string AddendasFromIni(const std::string& xml, std::string_view ini_text, kvx::TDateTime day,
                            std::span<const TAddendaBuilderRow> builders) {
  // Loaded as it stands unless it holds a legacy header (the text is not
  // copied for nothing).
  std::string renamed;
  if (FindLegacyHeader(ini_text, 0) != std::string_view::npos) renamed = RenameLegacyAddendaSections(ini_text);
  inifiles::TMemIniFile ini;
  ini.SetText(renamed.empty() ? ini_text : std::string_view(renamed), inifiles::TRepeatedKey::FirstWins);
  const uint32_t bits = Detect(ini, builders);
  if (CountAddendaBits(bits) == 0) return xml;
  CheckBuildable(bits, builders);

  // The text each step loads: the stamped XML itself, then the last step's.
  // Each step writes its text over the last one's, which its document no
  // longer needs once loaded: the room is the last text's, grown only when
  // the fragment makes the text longer.
  std::string result;
  std::string_view current = xml;
  std::string_view last_company;
  AddendaBuilder last_builder = nullptr;
  std::string last_fragment;
  for (const TAddendaBuilderRow& row : builders) {
    if (!(bits & row.bit)) continue;
    std::string fragment;
    size_t document_at = 0;
    {
      xml::IXMLDocument doc = Load(current, last_company);
      const size_t loaded_size = current.size();
      cfdv33::IXMLComprobante root = cfdv33::GetComprobante33(doc);
      cfdv33::IXMLComprobante_Addenda addenda = root->Addenda();
      if (!row.prefix.empty() && !row.namespace_uri.empty()) {
        addenda->SetAttribute("xsi:schemaLocation",
                              std::string(row.namespace_uri) + " " + std::string(row.schema_location));
        addenda->DeclareNamespace(row.prefix, row.namespace_uri);
      }
      addenda->AddChild("*addenda*", 0);
      // A builder that only reads the document has its fragment first, so
      // the text is sized once for the document and the fragment; one that
      // builds in the document has it written first.
      const bool reads_only = WritesEscapedText(row.builder);
      if (reads_only) fragment = Build(row, ini, addenda, root, day);
      const std::string_view prefix = row.declaration ? kDeclaration : std::string_view();
      // The written document is about the loaded text and the addenda's
      // own declarations.
      constexpr size_t kAddendaMarkup = 256;
      result.clear();
      result.reserve(prefix.size() + loaded_size + kAddendaMarkup + row.namespace_uri.size() * 2 +
                     row.schema_location.size() + fragment.size());
      result.append(prefix);
      document_at = result.size();
      root->AppendXML(result);
      if (!reads_only) fragment = Build(row, ini, addenda, root, day);
    }
    Splice(result, document_at, fragment);
    current = result;
    last_company = row.company;
    last_builder = row.builder;
    last_fragment = std::move(fragment);
  }
  // The last fragment is read by no later step: it is checked here so an
  // ill-formed one is never stored or delivered. The rest of the text is the
  // writer's own output of a parsed document, so the fragment alone decides;
  // it is read as the content of an element as it stands in the document.
  // Content that would close that element leaves a second root and is
  // refused there, so a fragment that passes is well-formed in place. One
  // that does not is judged on the whole text, which gives the error. A
  // fragment written as escaped text needs the parse only where it holds a
  // control character.
  const bool well_formed_by_writing = WritesEscapedText(last_builder) && !HoldsControlCharacter(last_fragment);
  if (!well_formed_by_writing && !FragmentIsElementContent(last_fragment)) Load(result, last_company);
  return result;
}

}  // namespace cfdi::addenda
