#include "cfdi/addenda/cfdi.Addendas.AmericanStandard.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "core/KVX.Text.h"

namespace cfdi::addenda {

namespace {

constexpr std::string_view kCompany = "AmericanStandard";
// linea's id is an unsigned byte.
constexpr int kMaxLines = 255;
// What a line writes, in its order.
constexpr std::string_view kLineKeys[] = {"CodigoMaterial", "FechaEmbarque"};
// What TTextAppender may hold past the text it wrote: a step of its own, or
// six bytes a byte of the value it escapes.
constexpr size_t kAppenderRoom = 4096;

// kvx::TrimControls, told at once for a value without blanks around it
// (the store trims every value it read from a text).
inline std::string_view Trimmed(std::string_view value) {
  if (value.empty() ||
      (static_cast<unsigned char>(value.front()) > ' ' && static_cast<unsigned char>(value.back()) > ' '))
    return value;
  return kvx::TrimControls(value);
}

}  // namespace

std::string AddendaAmericanStandardFromIni(inifiles::TMemIniFile& ini,
                                           const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                                           const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante&, kvx::TDateTime) {
  const std::string section_name = AddendaSectionName(kCompany);
  const TAddendaSection section = ini.ReadSectionView(section_name);
  const auto value = [&](std::string_view key) { return section.Value(key); };
  const auto number = [&](std::string_view key) {
    return TAddendaValue{kCompany, section_name, key, section.Value(key)};
  };

  // Written as the binding's document would write it: every header child
  // with its text set (a start and an end tag even when empty), in the
  // format's order. The numbers are read in that order, so the first bad
  // one is the one named.
  std::string text;
  text.reserve(4096);  // a few lines' worth: grown a few times, not at every line
  text += "<AmericanStandard";
  AppendAttribute(text, "xmlns", kAmericanStandardNamespace);
  text += '>';
  AppendTextElement(text, "tipoProveedor", value("TipoProveedor"));
  AppendTextElement(text, "categoriaVenta", value("CategoriaVenta"));
  AppendTextElement(text, "numeroProveedor", std::to_string(LenientWholeNumber<uint32_t>(number("NumeroProveedor"))));
  AppendTextElement(text, "materialServicio",
                    std::to_string(LenientWholeNumber<uint8_t>(number("MaterialServicio"))));
  text += "<ordenCompra><po";
  AppendAttribute(text, "tipo", "PO");
  text += '>';
  xml::AppendEscaped(text, value("OrdenCompra"));
  text += "</po></ordenCompra><localidad><unidadNegocio";
  AppendAttribute(text, "id", std::to_string(StrictWholeNumber<uint8_t>(number("IdUnidadNegocio"))));
  text += '>';
  xml::AppendEscaped(text, value("UnidadNegocio"));
  text += "</unidadNegocio><planta";
  AppendAttribute(text, "id", std::to_string(StrictWholeNumber<uint8_t>(number("IdPlanta"))));
  text += '>';
  xml::AppendEscaped(text, value("Planta"));
  text += "</planta></localidad>";
  AppendTextElement(text, "email", value("EmailAutoriza"));
  text += "<categoriaGastosAduanales><gastosAduanales";
  AppendAttribute(text, "categoriaDocumento", value("CategoriaDocumento"));
  AppendAttribute(text, "documentoSoporte", value("DocumentoSoporte"));
  AppendAttribute(text, "rfcEmisor", value("RFCEmisor"));
  text += '>';
  xml::AppendEscaped(text, value("GastosAduanales"));
  text += "</gastosAduanales></categoriaGastosAduanales>";
  AppendTextElement(text, "clavePedimento", value("ClavePedimento"));
  text += "<peso";
  AppendAttribute(text, "unidadMedida", value("UnidadMedida"));
  text += '>';
  AppendTextElement(text, "cantidad", value("Peso"));
  text += "</peso>";
  AppendTextElement(text, "bl", value("NumeroFacturaImportacion"));
  AppendTextElement(text, "pear", value("IdentificacionActivoFijo"));
  AppendTextElement(text, "pedimentoExp", value("PedimentoExportacion"));

  // detalle only with a first line. Lines as ForEachIniLine walks them
  // (up to the first section without a CodigoMaterial): the line sections
  // found in one walk of the store (one past the most the format takes, to
  // tell too many), each section's two values read in one walk of its keys,
  // the stop key among them; all read before any is written, so the text is
  // sized once for them.
  std::array<TAddendaSection, kMaxLines + 2> sections;
  ini.ReadNumberedSections(LineSectionPrefix(kCompany), sections);
  int present = 0;
  while (present + 1 < static_cast<int>(sections.size()) && sections[present + 1].Exists()) ++present;
  struct TLine {
    std::string_view codigo, fecha;
  };
  std::vector<TLine> lines;
  lines.reserve(static_cast<size_t>(std::min(present, kMaxLines)));
  constexpr std::string_view kLineOpen = "<linea id=\"", kCodigoOpen = "\"><codigoMaterial>",
                             kFechaOpen = "</codigoMaterial><fechaEmbarque>", kLineClose = "</fechaEmbarque></linea>";
  constexpr size_t kIdDigits = 3;  // up to kMaxLines
  size_t size = text.size() + std::string_view("<detalle></detalle></AmericanStandard>").size();
  for (int n = 1;; ++n) {
    std::string_view values[std::size(kLineKeys)];
    sections[static_cast<size_t>(n)].Values(kLineKeys, values);
    const std::string_view codigo = Trimmed(values[0]);
    if (codigo.empty()) break;
    if (n > kMaxLines)
      throw EAddendaError("Addenda AmericanStandard: más de " + std::to_string(kMaxLines) + " líneas ([" +
                          AddendaLineSectionName(kCompany, n) + "]); linea id es un entero de 1 a " +
                          std::to_string(kMaxLines));
    const TLine& line = lines.emplace_back(TLine{codigo, Trimmed(values[1])});
    size += kLineOpen.size() + kIdDigits + kCodigoOpen.size() + line.codigo.size() + kFechaOpen.size() +
            line.fecha.size() + kLineClose.size();
  }
  if (lines.empty()) {
    text += "</AmericanStandard>";
    return text;
  }
  // Room for the appender's steps past the text too: grown only when a
  // value has marks to escape.
  text.reserve(size + kAppenderRoom);
  {
    TTextAppender out(text);
    out.Append("<detalle>");
    for (size_t i = 0; i < lines.size(); ++i) {
      out.Append(kLineOpen);
      out.AppendWholeNumber(static_cast<int64_t>(i + 1));
      out.AppendEscaped(kCodigoOpen, lines[i].codigo, {});
      out.AppendEscaped(kFechaOpen, lines[i].fecha, kLineClose);
    }
    out.Append("</detalle></AmericanStandard>");
  }
  return text;
}

}  // namespace cfdi::addenda
