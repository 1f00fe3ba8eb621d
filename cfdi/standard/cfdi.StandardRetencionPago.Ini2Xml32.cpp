#include "cfdi/standard/cfdi.StandardRetencionPago.Ini2Xml32.h"

#include <cstdint>
#include <optional>
#include <string>

#include "base/KVX.Strings.h"
#include "cfdi/KVX.CfdiIniText.h"
#include "cfdi/KVX.RetencionesIni.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/bindings/cfdi.Standard.CfdiRetencionPagov1_DataBinding.h"
#include "cfdi/cfdi.Main.AddDato.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "core/KVX.Text.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::standard {

namespace ret = cfdi::Standard::CfdiRetencionPagov1_DataBinding;
namespace ri = cfdi::retenciones;

namespace {

// Every document starts from the prefixed empty root, so that the binding
// writes each child with "retenciones:".
constexpr std::string_view kEmptyDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<retenciones:Retenciones xmlns:retenciones=\"http://www.sat.gob.mx/esquemas/retencionpago/1\"/>";

// A tax id as the tax authority writes it: no blanks, no dashes.
std::string TaxId(std::string_view text) {
  return kvx::ValueOrErrorMark(kvx::RfcWithoutDashesAndBlanks(text));
}

// Each pair of blanks, taken from the left without overlap, becomes one
// (a single pass: three blanks give two).
std::string Name(std::string_view text) { return kvx::ReplaceAll(std::string(text), "  ", " "); }

class Builder {
 public:
  explicit Builder(std::string_view ini_text) { ini_.SetText(kvx::CadenaClean(ini_text)); }

  std::string Build() {
    auto doc = xml::LoadXMLDocument(kEmptyDocument);
    root_ = ret::GetRetenciones(doc);
    root_->SetAttribute("xmlns:xsi", xml::kXsiNamespace);
    root_->SetAttribute("xsi:schemaLocation",
                        std::string(kRetencionesNamespace) + " " + std::string(kRetencionesSchemaLocation));
    root_->SetVersion("1.0");
    Header();
    Emisor();
    Receptor();
    Periodo();
    Totales();
    return root_->XML();
  }

 private:
  std::string Read(std::string_view section, std::string_view key) const { return ini_.ReadString(section, key, ""); }

  // Required amount: its plain number text, or the error mark.
  static std::string Decimal(const std::string& value) { return ri::RequiredAmountText(value); }

  // Required date-time with the fixed zone, or the error mark.
  std::string DateTime(const std::string& value) {
    TKVXAddDato add;
    const TAddValue v = add.AddValues(value, "", AddOpcReq::AddReq, AddIntStrDat::AddTDateTime);
    return add.HasErrors() ? std::string(kvx::kErrorMark) : TKVXAddDato::ToText(v) + std::string(kRetencionesZone);
  }

  // A month or year: the whole number, or the error mark.
  static std::string Whole(const std::string& value) {
    const std::optional<int32_t> v = kvx::ParseWholeNumber<int32_t>(value);
    return v ? std::to_string(*v) : std::string(kvx::kErrorMark);
  }

  void Header() {
    const std::string_view s = ri::kSectionRetenciones;
    if (auto v = Read(s, "FolioInt"); !v.empty()) root_->SetFolioInt(v);
    root_->SetSello(kSelloPlaceholder);
    root_->SetNumCert(kNoCertificadoPlaceholder);
    root_->SetCert(kCertificadoPlaceholder);
    root_->SetFechaExp(DateTime(Read(s, "FechaExp")));
    root_->SetCveRetenc(kvx::ValueOrErrorMark(Read(s, "CveRetenc")));
    if (auto v = Read(s, "DescRetenc"); !v.empty()) root_->SetDescRetenc(v);
  }

  void Emisor() {
    const std::string_view s = ri::kSectionEmisor;
    auto emisor = root_->Emisor();
    emisor->SetRFCEmisor(TaxId(Read(s, "RFCEmisor")));
    if (auto v = Name(Read(s, "NomDenRazSocE")); !v.empty()) emisor->SetNomDenRazSocE(v);
    if (auto v = Read(s, "CURPE"); !v.empty()) emisor->SetCURPE(v);
  }

  void Receptor() {
    const std::string_view s = ri::kSectionReceptor;
    auto receptor = root_->Receptor();
    receptor->SetNacionalidad(kvx::ValueOrErrorMark(Read(s, "Nacionalidad")));
    // The branch follows the value exactly as written: "nacional" and the
    // error mark give the foreign receiver.
    if (receptor->Nacionalidad() == "Nacional") {
      auto nacional = receptor->Nacional();
      nacional->SetRFCRecep(TaxId(Read(s, "RFCRecep")));
      if (auto v = Name(Read(s, "NomDenRazSocR")); !v.empty()) nacional->SetNomDenRazSocR(v);
      if (auto v = Read(s, "CURPR"); !v.empty()) nacional->SetCURPR(v);
    } else {
      auto extranjero = receptor->Extranjero();
      if (auto v = Read(s, "NumRegIdTrib"); !v.empty()) extranjero->SetNumRegIdTrib(v);
      extranjero->SetNomDenRazSocR(kvx::ValueOrErrorMark(Name(Read(s, "NomDenRazSocR"))));
    }
  }

  void Periodo() {
    const std::string_view s = ri::kSectionPeriodo;
    auto periodo = root_->Periodo();
    // Written as text: a month or year that does not read is marked, not 0.
    for (const char* key : {"MesIni", "MesFin", "Ejerc"}) periodo->SetAttribute(key, Whole(Read(s, key)));
  }

  void Totales() {
    const std::string_view s = ri::kSectionTotales;
    auto totales = root_->Totales();
    totales->SetmontoTotOperacion(Decimal(Read(s, "montoTotOperacion")));
    totales->SetmontoTotGrav(Decimal(Read(s, "montoTotGrav")));
    totales->SetmontoTotExent(Decimal(Read(s, "montoTotExent")));
    totales->SetmontoTotRet(Decimal(Read(s, "montoTotRet")));
    ri::WalkNumberedSections(ini_, ri::kSectionImpRetenidos, ri::kImpRetenidosWalkKey, [&](const std::string& n) {
      auto imp = totales->Add();
      if (auto v = Read(n, "BaseRet"); !v.empty()) imp->SetBaseRet(v);
      if (auto v = Read(n, "Impuesto"); !v.empty()) imp->SetImpuesto(v);
      imp->SetmontoRet(Decimal(Read(n, "montoRet")));
      imp->SetTipoPagoRet(kvx::ValueOrErrorMark(Read(n, "TipoPagoRet")));
    });
  }

  inifiles::TMemIniFile ini_;
  ret::IXMLRetenciones root_;
};

}  // namespace

std::string RetencionesIni2Xml(std::string_view ini_text) { return Builder(ini_text).Build(); }

}  // namespace cfdi::standard
