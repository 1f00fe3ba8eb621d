// The document holders: each keeps one electronic document bound to its XML
// binding and loads it from an XML text, deciding by the document's version
// whether it binds.
//
//   TCfdi22        CFD 2.0/2.2 (cfdv22_32 binding, CFD 2 namespace)
//   TCfdi32        CFD 2.0/2.2 and CFDI 3.0/3.2 (cfdv22_32 binding)
//   TCfdi33        CFDI 3.3 (cfdv33 binding)
//   TCfdiRetPago1  Retenciones 1.0 (CfdiRetencionPagov1 binding)
//
// LoadFromString never raises for bad input: a text that does not parse, does
// not bind or has another version answers false and leaves the holder's empty
// document (TCfdiRetPago1: the previous one). The document is shared: a
// caller may keep Datos() beyond the holder's life, and may replace it with
// SetDatos.
//
// Thread safety: a holder and its document belong to one thread.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.CfdiRetencionPagov1_DataBinding.h"
#include "cfdi/bindings/cfdi.Standard.cfdv22_32_DataBinding.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"

namespace cfdi {

// A CFD 2.x document. Datos() is null until the first LoadFromString.
class TCfdi22 {
 public:
  // Reads the root's `version` from the unaltered text; "2.0" and "2.2" bind
  // (true) and UUID becomes the root's serie followed by its folio. Any other
  // version, or "", gives a new empty CFD 2 document and false (UUID then
  // ""); a text that does not parse or bind gives the same document and
  // false with UUID left as it was.
  bool LoadFromString(std::string_view xml);

  const Standard::cfdv22_32_DataBinding::IXMLComprobante& Datos() const { return datos_; }
  void SetDatos(Standard::cfdv22_32_DataBinding::IXMLComprobante datos) { datos_ = std::move(datos); }

  // The series and folio joined (the document's identity before stamping).
  std::string UUID;

 private:
  Standard::cfdv22_32_DataBinding::IXMLComprobante datos_;
};

// A CFD 2.x or CFDI 3.0/3.2 document; starts with an empty CFD 2 document.
class TCfdi32 {
 public:
  TCfdi32();

  // The version is CfdiVersionOf(xml). For "3.2" and "3.3" the text is first
  // normalised (CR, LF, tab and their character references become blanks)
  // and, when it has no "cfdi:Comprobante" but has "<Comprobante" and
  // "</Comprobante", its CFDI elements get the "cfdi" prefix, declared for
  // the root's default namespace. "2.0"/"2.2" bind in the CFD 2 namespace,
  // "3.0"/"3.2" in the CFDI 3 one: true. Anything else ("3.3" too, a text
  // without version, one that does not parse or bind): a new empty CFD 2
  // document and false. UUID is the stamp's UUID of the document held, ""
  // when it carries none.
  bool LoadFromString(std::string_view xml);

  const Standard::cfdv22_32_DataBinding::IXMLComprobante& Datos() const { return datos_; }
  void SetDatos(Standard::cfdv22_32_DataBinding::IXMLComprobante datos) { datos_ = std::move(datos); }

  std::string UUID;

 private:
  void Reset();
  Standard::cfdv22_32_DataBinding::IXMLComprobante datos_;
};

// A CFDI 3.3 document; starts with an empty 3.3 document.
class TCfdi33 {
 public:
  TCfdi33();

  // Normalises the text as TCfdi32 does (no prefixing); the root's `Version`
  // (of "<cfdi:Comprobante", else "<Comprobante") must be "3.3": true, the
  // document bound and UUID its stamp's UUID ("" unstamped). Otherwise, or
  // when the text does not parse or bind: a new empty 3.3 document, UUID ""
  // and false.
  bool LoadFromString(std::string_view xml);

  // Why the last LoadFromString answered false, in words a user can act on
  // ("" after a load that bound): an empty text, the parser's message, the
  // version found, or the binding's message.
  const std::string& LoadError() const { return load_error_; }

  const Standard::cfdv33_DataBinding::IXMLComprobante& Datos() const { return datos_; }
  void SetDatos(Standard::cfdv33_DataBinding::IXMLComprobante datos) { datos_ = std::move(datos); }

  std::string UUID;

 private:
  void Reset();
  Standard::cfdv33_DataBinding::IXMLComprobante datos_;
  std::string load_error_;
};

// A Retenciones 1.0 document; starts with an empty one.
class TCfdiRetPago1 {
 public:
  TCfdiRetPago1();

  // Parses and binds the text (no version test): true. "" or a text that
  // does not parse or bind: false with the document unchanged.
  bool LoadFromString(std::string_view xml);

  const Standard::CfdiRetencionPagov1_DataBinding::IXMLRetenciones& Datos() const { return datos_; }
  void SetDatos(Standard::CfdiRetencionPagov1_DataBinding::IXMLRetenciones datos) { datos_ = std::move(datos); }

 private:
  Standard::CfdiRetencionPagov1_DataBinding::IXMLRetenciones datos_;
};

}  // namespace cfdi
