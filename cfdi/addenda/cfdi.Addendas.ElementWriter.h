// The text writer builders use for their per-concept lines, in the DOM's
// own form, to be put in a place kept among the binding's elements.
//
// Thread safety: one writer per thread; it appends to the caller's string.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cfdi::addenda {

// Elements written as text in the DOM's own form (platform/Xml.XMLDoc.h),
// one after another as a binding would create them: the per-concept lines
// are most of an addenda, and built through a binding each element costs a
// node object, a child look-up and a namespace check. A start tag stays
// open for attributes until content or the end comes; an element that got
// neither a child nor a text is written "<name/>". Names are written as
// given; values escaped as the DOM writes them (a control character, a NUL
// too, passed as it stands, for the dispatcher's check to refuse).
class TElementWriter {
 public:
  explicit TElementWriter(std::string& out) : out_(out) {}
  void Start(std::string_view name);
  void Attribute(std::string_view name, std::string_view value);
  // The element's text as SetText sets it: "" too gives both tags.
  void Text(std::string_view text);
  void End();
  // Elements already written in this form (by another writer), as content
  // of the open element.
  void Elements(std::string_view markup);
  // The text, for elements of this form appended to it directly as content
  // of the open element (its start tag is closed here).
  std::string& Content();
  // An attribute or a child with a text as the bindings' setters that skip
  // "" write them: nothing for "".
  void OptionalAttribute(std::string_view name, std::string_view value);
  void TextChild(std::string_view name, std::string_view text);
  // A child with its text set as SetText sets it: "" too gives both tags.
  void TextElement(std::string_view name, std::string_view text);

 private:
  void CloseStartTag();
  std::string& out_;
  std::vector<std::string_view> open_;
  bool start_open_ = false;
};

}  // namespace cfdi::addenda
