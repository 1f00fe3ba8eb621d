#include "cfdi/addenda/cfdi.Addendas.AmericanStandard.h"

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
  // (up to the first section without a CodigoMaterial), each section's two
  // values read in one walk, the stop key among them; all read before any
  // is written, so the text is sized once for them. A line's id is written
  // as its section name ends.
  struct TLine {
    char id[3];  // up to kMaxLines
    uint8_t id_size;
    std::string_view codigo, fecha;
  };
  std::vector<TLine> lines;
  const std::string prefix = LineSectionPrefix(kCompany);
  TNumberedNames names(prefix);
  constexpr std::string_view kLineOpen = "<linea id=\"", kCodigoOpen = "\"><codigoMaterial>",
                             kFechaOpen = "</codigoMaterial><fechaEmbarque>", kLineClose = "</fechaEmbarque></linea>";
  size_t size = text.size() + std::string_view("<detalle></detalle></AmericanStandard>").size();
  for (int n = 1;; ++n) {
    const std::string_view name = names.Name(n);
    std::string_view values[std::size(kLineKeys)];
    ini.ReadSectionView(name).Values(kLineKeys, values);
    const std::string_view codigo = kvx::TrimControls(values[0]);
    if (codigo.empty()) break;
    if (n > kMaxLines)
      throw EAddendaError("Addenda AmericanStandard: más de " + std::to_string(kMaxLines) + " líneas ([" +
                          AddendaLineSectionName(kCompany, n) + "]); linea id es un entero de 1 a " +
                          std::to_string(kMaxLines));
    TLine& line = lines.emplace_back(
        TLine{{}, static_cast<uint8_t>(name.size() - prefix.size()), codigo, kvx::TrimControls(values[1])});
    name.copy(line.id, line.id_size, prefix.size());
    size += kLineOpen.size() + line.id_size + kCodigoOpen.size() + line.codigo.size() + kFechaOpen.size() +
            line.fecha.size() + kLineClose.size();
  }
  text.reserve(size);
  if (!lines.empty()) text += "<detalle>";
  for (const TLine& line : lines) {
    text += kLineOpen;
    text.append(line.id, line.id_size);
    text += kCodigoOpen;
    xml::AppendEscaped(text, line.codigo);
    text += kFechaOpen;
    xml::AppendEscaped(text, line.fecha);
    text += kLineClose;
  }
  if (!lines.empty()) text += "</detalle>";
  text += "</AmericanStandard>";
  return text;
}

}  // namespace cfdi::addenda
