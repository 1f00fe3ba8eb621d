/*
 * Appends elements to the caller's string as they are called for, with no tree behind them. The
 * open names form a stack, and a flag tells whether the last start tag still lacks its ">";
 * content closes that tag first, and End picks the closing form from the flag.
 */
#include "cfdi/addenda/cfdi.Addendas.ElementWriter.h"

#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

void TElementWriter::Start(std::string_view name) {
  CloseStartTag();
  out_ += '<';
  out_ += name;
  // Only a view is kept: the name's characters must live until the matching End.
  open_.push_back(name);
  start_open_ = true;
}

// Valid only between Start and the first content.
void TElementWriter::Attribute(std::string_view name, std::string_view value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  xml::AppendEscaped(out_, value);
  out_ += '"';
}

void TElementWriter::Text(std::string_view text) {
  CloseStartTag();
  xml::AppendEscaped(out_, text);
}

void TElementWriter::End() {
  if (start_open_) {
    out_ += "/>";
    start_open_ = false;
  } else {
    out_ += "</";
    out_ += open_.back();
    out_ += '>';
  }
  open_.pop_back();
}

void TElementWriter::Elements(std::string_view markup) {
  // Returning before the tag is closed lets an element without content still end as "/>".
  if (markup.empty()) return;
  CloseStartTag();
  out_ += markup;
}

std::string& TElementWriter::Content() {
  CloseStartTag();
  return out_;
}

void TElementWriter::OptionalAttribute(std::string_view name, std::string_view value) {
  if (!value.empty()) Attribute(name, value);
}

void TElementWriter::TextChild(std::string_view name, std::string_view text) {
  if (text.empty()) return;
  Start(name);
  Text(text);
  End();
}

void TElementWriter::TextElement(std::string_view name, std::string_view text) {
  Start(name);
  Text(text);
  End();
}

void TElementWriter::CloseStartTag() {
  if (!start_open_) return;
  out_ += '>';
  start_open_ = false;
}

}  // namespace cfdi::addenda
