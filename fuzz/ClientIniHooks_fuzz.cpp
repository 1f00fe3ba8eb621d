// The client hooks' text rules on one CFDI INI text (the lists and the
// tolerance cut off at NULs): the Trenmor corrections and totals checks,
// the Drovane element with fixed row values, the Pembrix extras and
// invoice subject. Nothing raised but a named refusal of the document; each
// rule applied to its own output changes nothing; every section of the
// input stays, in its order, at the head of the result; a UTF-8 input gives
// a UTF-8 result (the emission stores it in a text column); the Drovane
// element always parses as XML.
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "addons/pembrix/addon_Pembrix_processUtilities.h"
#include "addons/trenmor/addon_Trenmor_In1.h"
#include "addons/drovane/addon_drovane_reachcore.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"
#include "process/KVX.ProcessErrors.h"

namespace {

using kvx::addons::Taddon_Trenmor_In1;

std::vector<std::string> Sections(const std::string& text) {
  inifiles::TMemIniFile ini;
  ini.SetText(text);
  return ini.ReadSections();
}

void KeepsSections(const std::string& in, const std::string& out) {
  const auto a = Sections(in), b = Sections(out);
  if (b.size() < a.size()) zzz::fuzz::Broken();
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) zzz::fuzz::Broken();
}

// Whether the whole input was UTF-8: then so is every text cut from it.
bool utf8_input = false;

template <class F>
void Idempotent(const std::string& in, F f) {
  std::string once;
  try {
    once = f(in);
  } catch (const kvx::process::EValueConvertError&) {
    return;
  } catch (const kvx::process::ERefusal&) {
    return;
  }
  KeepsSections(in, once);
  if (utf8_input && !kvx::IsValidUtf8(once)) zzz::fuzz::Broken();
  if (f(once) != once) zzz::fuzz::Broken();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 20000) return 0;
  const std::vector<std::string_view> in = zzz::fuzz::Texts(data, size, 3);
  utf8_input = kvx::IsValidUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string ini(in[0]), ppd(in[1]), pue(in[2]);
  const kvx::TDateTime now = kvx::EncodeDateTime(2026, 12, 15, 10, 0, 0);
  const kvx::Currency range = kvx::Currency::FromRaw(500);

  Idempotent(ini, [&](const std::string& t) { return Taddon_Trenmor_In1::ActualizaIn1(t, ppd, pue); });
  Idempotent(ini, [&](const std::string& t) { return Taddon_Trenmor_In1::VerificaTotalesIn1(t, range, now); });
  Idempotent(ini, [&](const std::string& t) { return Taddon_Trenmor_In1::RecalculaComprobanteTotal(t, range); });
  Idempotent(ini, [&](const std::string& t) { return Taddon_Trenmor_In1::EliminaResidenciaFiscal(t); });
  Idempotent(ini, [&](const std::string& t) { return kvx::addons::Taddon_Pembrix_processUtilities::ActualizaExtras(t); });
  Idempotent(ini, [&](const std::string& t) {
    return kvx::addons::Taddon_Pembrix_processUtilities::ActualizaDatosCorreoSI(t);
  });

  kvx::addons::TDrovaneSettings settings;
  settings.account_keys[0] = ppd;
  settings.banks[0] = "BANCO & <UNO>";
  kvx::addons::TDrovaneDocument document;
  document.account_key = ppd;
  document.poliza = pue;
  document.observaciones = ppd + "\"'\r\n*ref*";
  document.reference1 = pue;
  auto drovane = [&](const std::string& t) {
    return kvx::addons::Taddon_drovane_reachcore::WithProviderData(t, "C01", settings, document);
  };
  Idempotent(ini, drovane);
  inifiles::TMemIniFile out;
  out.SetText(drovane(ini));
  const std::string element = out.ReadString("ReachCore_CustomData", "Value", "");
  if (!element.empty()) {
    try {
      xml::LoadXMLDocument(element);
    } catch (const xml::EXMLDocError&) {
      zzz::fuzz::Broken();
    }
  }
  return 0;
}
