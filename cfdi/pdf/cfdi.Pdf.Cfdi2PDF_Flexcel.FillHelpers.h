// What the fills of TCfdi2Pdf_Flexcel share when they write a document into
// the tables: amounts read from the document's decimal text, the "0.##" form
// of the printed tax lists, the "**CR**" line breaks of INI texts.
#pragma once

#include <string>
#include <vector>

#include "base/KVX.Strings.h"
#include "cfdi/KVX.CfdiIniText.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"
#include "platform/Data.DataSet.h"
#include "platform/Data.VirtualTable.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::pdf::fill {

inline std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// An amount of the document, written with "." whatever the locale: 0 when
// the text is no number.
inline kvx::Currency Amount(const std::string& text) {
  return kvx::Currency::Parse(text, kvx::RoundingMode::HalfEven).value_or(kvx::Currency());
}

// "0.##": at most two decimals, no trailing zeros.
inline std::string Short2(kvx::Currency v) { return v.Round(2, kvx::RoundingMode::HalfAwayFromZero).ToString(); }

inline void Set(dac::TDataSet& t, const std::string& field, const std::string& text) {
  t.FieldByName(field).SetAsString(text);
}
inline void SetAmount(dac::TDataSet& t, const std::string& field, const std::string& text) {
  t.FieldByName(field).SetAsCurrency(Amount(text));
}

inline std::string WithBreaks(const std::string& text) {
  return kvx::ReplaceAll(text, kvx::kIniLineBreakMark, "\r\n");
}

// The document's taxes: one datasetImpuestos row each (withheld first), the
// sums of IVA, ISR and IEPS by the tax's name as the row holds it (any
// letter case; with `codes`, the CFDI 3.3 codes "001" ISR, "002" IVA and
// "003" IEPS as well) and the printed lists ("IVA 16% 160, IEPS 8% 80.5").
// A tax of another name gets its row and list entry and no sum.
class TTaxSummary {
 public:
  TTaxSummary(dac::TDataSet& taxes, bool codes) : taxes_(taxes), codes_(codes) {}

  void AddRetention(const std::string& impuesto, const std::string& descripcion, const std::string& importe);
  // `rate_text`: the rate as the list shows it, its unit included ("16% ").
  void AddTransfer(const std::string& impuesto, const std::string& descripcion, const std::string& tasa,
                   const std::string& rate_text, const std::string& importe);
  // Edits the document's row with the sums and lists and posts it.
  void PostTo(dac::TDataSet& comprobante) const;

 private:
  kvx::Currency Append(const char* tipo, const std::string& impuesto, const std::string& descripcion,
                       const std::string* tasa, const std::string& importe, std::string& name);
  bool Is(const std::string& name, const char* tax, const char* code) const {
    return name == tax || (codes_ && name == code);
  }

  dac::TDataSet& taxes_;
  bool codes_;
  kvx::Currency retained_iva_, retained_isr_, transferred_iva_, transferred_ieps_;
  std::string retained_, transferred_;
};

// The element's XML text with the namespace declarations of its ancestors
// that it does not make itself added to its start tag, so that the text
// parses on its own as it read in the document (a prefix declared on the
// document's root reads like one declared on the element).
std::string XmlInScope(const xml::IXMLNode& element);

// One text field of a page's table: its name and width in characters.
struct TTextField {
  const char* name;
  int width;
};
// Closes and empties `t`, gives it the text fields in order and opens it.
void DefineTextFields(dac::TVirtualTable& t, const std::vector<TTextField>& fields);

// The whole number of an attribute written in decimal; `read` raises for
// an absent or malformed value, which gives "" here.
template <typename Read>
std::string WholeOrEmpty(const Read& read) {
  try {
    return std::to_string(read());
  } catch (const xml::EConvertError&) {
    return "";
  }
}

// The logo, when there is one, into the document's row.
void PostLogo(dac::TDataSet& comprobante, const std::string& logo);

// The [Extras] texts of the document's row (the row in edit): ExtrasTexto01
// to 75, ExtrasCampoUsuario01 to 10, ExtrasCodigoGrupo01 to 10, and
// ExtrasNotas from Notas or, when that is blank, from ExtrasNotas; `ini`
// reads a key of [Extras].
template <typename Read>
void SetExtras(dac::TDataSet& c, const Read& ini) {
  for (int k = 1; k <= 75; ++k) Set(c, "ExtrasTexto" + Two(k), WithBreaks(ini("ExtrasTexto" + Two(k))));
  for (int k = 1; k <= 10; ++k) Set(c, "ExtrasCampoUsuario" + Two(k), WithBreaks(ini("ExtrasCampoUsuario" + Two(k))));
  for (int k = 1; k <= 10; ++k) Set(c, "ExtrasCodigoGrupo" + Two(k), WithBreaks(ini("ExtrasCodigoGrupo" + Two(k))));
  std::string notas = WithBreaks(ini("Notas"));
  if (kvx::TrimControls(notas).empty()) notas = WithBreaks(ini("ExtrasNotas"));
  Set(c, "ExtrasNotas", notas);
}

}  // namespace cfdi::pdf::fill
