// What the builders of the AMECE 7.1 requestForPayment addenda (Colgate,
// HomeDepot) share: the `type` of a document-level `tax` element, and the
// writer of their line items as text.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cfdi::addenda {

// The AMECE tax type of a CFDI tax, by the tax authority's code or its name
// (exact text): "003"/"IEPS" "GST", "002"/"IVA" "VAT", "001"/"ISR" "LAC";
// "" for anything else (no `type` written).
std::string_view AmeceTaxType(std::string_view impuesto);

// Whether a CFDI tax is IVA ("002" or "IVA").
bool IsIvaTax(std::string_view impuesto);

// Elements written as text in the DOM's own form (platform/Xml.XMLDoc.h),
// one after another as a binding would create them: the lines of a 50-line
// document are most of its addenda, and written through the DOM they cost
// an element object per access. A start tag stays open for attributes until
// content or the end comes; an element that got neither a child nor a text
// is written "<name/>". Names are written as given; values escaped.
class TElementWriter {
 public:
  explicit TElementWriter(std::string& out) : out_(out) {}
  void Start(std::string_view name);
  void Attribute(std::string_view name, std::string_view value);
  // The element's text as SetText sets it: "" too gives both tags.
  void Text(std::string_view text);
  void End();
  // A child with a text as the bindings' setters write one: nothing for "".
  void TextChild(std::string_view name, std::string_view text);

 private:
  void CloseStartTag();
  std::string& out_;
  std::vector<std::string_view> open_;
  bool start_open_ = false;
};

}  // namespace cfdi::addenda
