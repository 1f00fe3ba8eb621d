#include "cfdi/addenda/cfdi.Addendas.Amece71.h"

#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

std::string_view AmeceTaxType(std::string_view impuesto) {
  if (impuesto == "003" || impuesto == "IEPS") return "GST";
  if (IsIvaTax(impuesto)) return "VAT";
  if (impuesto == "001" || impuesto == "ISR") return "LAC";
  return "";
}

bool IsIvaTax(std::string_view impuesto) { return impuesto == "002" || impuesto == "IVA"; }

void TElementWriter::Start(std::string_view name) {
  CloseStartTag();
  out_ += '<';
  out_ += name;
  open_.push_back(name);
  start_open_ = true;
}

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

void TElementWriter::TextChild(std::string_view name, std::string_view text) {
  if (text.empty()) return;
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
