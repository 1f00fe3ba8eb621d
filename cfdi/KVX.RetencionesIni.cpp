/*
 * Turns a retention record into the INI text of its document and answers what a reader of such a
 * text needs to know. RetencionesIniText writes the sections in a fixed order through Writer, the
 * optional ones by the record's flags. The reading side finds them again by content: the Has
 * functions look for keys the writer fills, and WalkNumberedSections follows the numbering from 1
 * that the writer gives deposits and taxes. A change to those keys or to the numbering therefore
 * concerns both sides.
 */
#include "cfdi/KVX.RetencionesIni.h"

#include <utility>

#include "base/KVX.DateUtils.h"
#include "cfdi/KVX.CfdiIniText.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/cfdi.Main.AddDato.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "platform/IniFiles.h"

namespace cfdi::retenciones {

namespace {

// Every control character (C0, DEL and the C1 range, which some readers
// take for line breaks) becomes a blank: a value stays on its key's line.
std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // In UTF-8 the C1 controls are the pairs C2 80 to C2 9F. The pair becomes one blank, so its
      // second byte is skipped; C2 A0, the no-break space, is outside the range and stays.
      out += ' ';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A tax id as the tax authority writes it: no dashes, no blanks; letters
// keep their case.
std::string TaxId(std::string_view text) {
  // The order matters: a tab or line break first becomes a blank and is then removed with the
  // others, so "AB-1\t2" gives "AB12".
  return kvx::RfcWithoutDashesAndBlanks(OneLine(text));
}

// Collects the text and puts the blank line that ends a section before the next one or in Finish.
// Line writes its value unfiltered, so callers pass it only text that cannot hold a line break;
// free text goes through Text.
class Writer {
 public:
  void Section(std::string_view name) {
    if (open_) text_ += "\r\n";
    text_ += "[" + std::string(name) + "]\r\n";
    open_ = true;
  }
  void Text(std::string_view key, std::string_view value) { Line(key, OneLine(value)); }
  void Number(std::string_view key, const TIniNumber& value) { Line(key, IniNumberText(value)); }
  // Written as the bare key when the value is Null or zero.
  void NumberOrBare(std::string_view key, const TIniNumber& value) {
    Line(key, IniNumberIsZero(value) ? std::string() : IniNumberText(value));
  }
  void Line(std::string_view key, const std::string& value) { text_ += std::string(key) + "=" + value + "\r\n"; }
  std::string Finish() {
    if (open_) text_ += "\r\n";
    // Moves the text out, so a Writer serves for one document.
    return std::move(text_);
  }

 private:
  std::string text_;
  bool open_ = false;
};

// Without a company or a certificate number the result is the mark kSinCertificado alone.
// Otherwise it is the number, with kFueraDeVigencia appended when the document's date lies before
// ValidFrom or after ValidTo. A date equal to either limit is within them, and a missing date or
// limit is not checked.
std::string NumCert(const TRetentionRecord& r) {
  if (!r.company || !r.company->Certificate_Number) return std::string(kSinCertificado);
  const TRetentionCompany& c = *r.company;
  std::string number = OneLine(*c.Certificate_Number);
  if (r.master.DateTime &&
      ((c.ValidFrom && *r.master.DateTime < *c.ValidFrom) || (c.ValidTo && *r.master.DateTime > *c.ValidTo)))
    number += kFueraDeVigencia;
  return number;
}

}  // namespace

// Null is written as "0", in agreement with IniNumberIsZero, which counts it as zero. A caller
// that must leave the value out uses Writer::NumberOrBare.
std::string IniNumberText(const TIniNumber& number) {
  if (auto whole = std::get_if<int64_t>(&number)) return std::to_string(*whole);
  if (auto amount = std::get_if<kvx::Currency>(&number)) return amount->ToString();
  if (auto wide = std::get_if<double>(&number)) return kvx::FormatDoublePlain(*wide);
  return "0";
}

bool IniNumberIsZero(const TIniNumber& number) {
  if (auto whole = std::get_if<int64_t>(&number)) return *whole == 0;
  if (auto amount = std::get_if<kvx::Currency>(&number)) return amount->IsZero();
  if (auto wide = std::get_if<double>(&number)) return *wide == 0;
  return true;
}

std::string RetencionesIdUnico(const TRetentionMaster& master) {
  return OneLine(master.Type_Code) + std::to_string(master.Number);
}

std::string RetencionesIniText(const TRetentionRecord& r) {
  const TRetentionMaster& m = r.master;
  // A missing company or receiver is replaced by an empty one, so its section and keys are still
  // written. NumCert takes the record itself because it must tell a missing company from an empty
  // one.
  const TRetentionCompany company = r.company.value_or(TRetentionCompany{});
  const TRetentionReceiver receiver = r.receiver.value_or(TRetentionReceiver{});
  Writer w;

  w.Section(kSectionRetenciones);
  w.Line("Version", "1.0");
  w.Line("FolioInt", std::to_string(m.Number));
  w.Line("NumCert", NumCert(r));
  w.Line("FechaExp", m.DateTime ? kvx::IniDateTimeText(*m.DateTime) : std::string());
  w.Text("CveRetenc", m.CveRetenc);
  w.Text("DescRetenc", m.DescRetenc);

  w.Section(kSectionEmisor);
  w.Line("RFCEmisor", TaxId(company.Tax_Id));
  w.Text("NomDenRazSocE", company.Name);
  w.Text("CURPE", company.Curp);

  w.Section(kSectionReceptor);
  w.Line("Nacionalidad", m.Extranjero ? "Extranjero" : "Nacional");
  w.Line("RFCRecep", TaxId(receiver.Tax_Id));
  w.Text("NomDenRazSocR", receiver.Name);
  w.Text("CURPR", receiver.Curp);
  w.Text("NumRegIdTrib", m.NumRegIdTrib);

  w.Section(kSectionPeriodo);
  w.Number("MesIni", m.MesIni);
  w.Number("MesFin", m.MesFin);
  w.Number("Ejerc", m.Ejerc);

  w.Section(kSectionTotales);
  w.Number("montoTotOperacion", m.montoTotOperacion);
  w.Number("montoTotGrav", m.montoTotGrav);
  w.Number("montoTotExent", m.montoTotExent);
  w.Number("montoTotRet", m.montoTotRet);

  if (m.dividendosActivo) {
    w.Section(kSectionDividendos);
    // HasDividendos recognises the complement by this key, so it must not be empty.
    w.Line("Version", "1.0");
    w.Section(kSectionDividOUtil);
    w.Text("CveTipDivOUtil", m.CveTipDivOUtil);
    w.Number("MontISRAcredRetMexico", m.MontISRAcredRetMexico);
    w.Number("MontISRAcredRetExtranjero", m.MontISRAcredRetExtranjero);
    w.Number("MontRetExtDivExt", m.MontRetExtDivExt);
    w.Text("TipoSocDistrDiv", m.TipoSocDistrDiv);
    w.Number("MontISRAcredNal", m.MontISRAcredNal);
    w.Number("MontDivAcumNal", m.MontDivAcumNal);
    w.Number("MontDivAcumExt", m.MontDivAcumExt);
    w.Section(kSectionRemanente);
    w.Number("ProporcionRem", m.ProporcionRem);
  }

  // Unlike the other two complements, this one is recognised by its values, not by Version. Its
  // three amounts are written as "0" even when Null, so HasIntereses finds an active section here
  // in any case.
  if (m.interesesActivo) {
    w.Section(kSectionIntereses);
    w.Line("Version", "1.0");
    w.Text("SistFinanciero", m.SistFinanciero);
    w.Text("RetiroAORESRetInt", m.RetiroAORESRetInt);
    w.Text("OperFinancDerivad", m.OperFinancDerivad);
    w.Number("MontIntNominal", m.MontIntNominal);
    w.Number("MontIntReal", m.MontIntReal);
    w.Number("Perdida", m.Perdida);
  }

  if (m.RetirosActivos) {
    // With the flag set but no retirement record the section is still written, with empty texts
    // and no deposits.
    const TRetentionRetirement p = r.retirement.value_or(TRetentionRetirement{});
    w.Section(kSectionPlanesderetiro);
    w.Line("Version", "1.1");
    w.Text("SistemaFinanc", p.SistemaFinanc);
    w.NumberOrBare("MontTotAportAnioInmAnterior", p.MontTotAportAnioInmAnterior);
    w.Number("MontIntRealesDevengAniooInmAnt", p.MontIntRealesDevengAniooInmAnt);
    w.Text("HuboRetirosAnioInmAntPer", p.HuboRetirosAnioInmAntPer);
    w.NumberOrBare("MontTotRetiradoAnioInmAntPer", p.MontTotRetiradoAnioInmAntPer);
    w.NumberOrBare("MontTotExentRetiradoAnioInmAnt", p.MontTotExentRetiradoAnioInmAnt);
    w.NumberOrBare("MontTotExedenteAnioInmAnt", p.MontTotExedenteAnioInmAnt);
    w.Text("HuboRetirosAnioInmAnt", p.HuboRetirosAnioInmAnt);
    w.NumberOrBare("MontTotRetiradoAnioInmAnt", p.MontTotRetiradoAnioInmAnt);
    w.Text("NumReferencia", p.NumReferencia);
    int n = 0;
    // Numbered from 1 without gaps, as WalkNumberedSections stops at the first number it does not
    // find.
    for (const TRetentionDeposit& d : p.deposits) {
      w.Section(std::string(kSectionPlanesConcepto) + std::to_string(++n));
      w.Text("TipoAportacionODeposito", d.TipoAportacionODeposito);
      w.Number("MontAportODep", d.MontAportODep);
      w.Text("RFCFiduciaria", d.RFCFiduciaria);
    }
  }

  int n = 0;
  for (const TRetentionTax& t : r.taxes) {
    w.Section(std::string(kSectionImpRetenidos) + std::to_string(++n));
    w.Number("BaseRet", t.BaseRet);
    w.Text("Impuesto", t.Impuesto);
    w.Number("montoRet", t.montoRet);
    w.Text("TipoPagoRet", t.TipoPagoRet);
  }

  w.Section(kSectionExtras);
  w.Line("idUnico", RetencionesIdUnico(m));
  // The address keeps its blanks; a blank one is no address.
  const std::string correo = OneLine(receiver.email);
  // Trimming serves only for the test; the value is written untrimmed.
  if (!kvx::TrimControls(correo).empty()) w.Line("Correo", correo);
  return w.Finish();
}

void WalkNumberedSections(const inifiles::TMemIniFile& ini, std::string_view prefix, std::string_view walk_key,
                          const std::function<void(const std::string& section)>& each) {
  // A section counts as present only if walk_key has a value in it. With sections 1, 2 and 4 the
  // walk visits 1 and 2 and ends at 3, so section 4 is not seen.
  for (int n = 1;; ++n) {
    const std::string section = std::string(prefix) + std::to_string(n);
    if (ini.ReadString(section, walk_key, "").empty()) return;
    each(section);
  }
}

bool HasDividendos(const inifiles::TMemIniFile& ini) {
  return !ini.ReadString(kSectionDividendos, "Version", "").empty();
}

bool HasIntereses(const inifiles::TMemIniFile& ini) {
  // One value that is not blank is enough, and "0" is such a value; a section holding only Version
  // does not count.
  for (const char* key :
       {"SistFinanciero", "RetiroAORESRetInt", "OperFinancDerivad", "MontIntNominal", "MontIntReal", "Perdida"})
    if (!kvx::TrimControls(ini.ReadString(kSectionIntereses, key, "")).empty()) return true;
  return false;
}

bool HasPlanesderetiro(const inifiles::TMemIniFile& ini) {
  return !ini.ReadString(kSectionPlanesderetiro, "Version", "").empty();
}

std::string RequiredAmountText(const std::string& value) {
  // A new object for each call, so HasErrors speaks of this value alone. On an error the caller
  // gets kErrorMark in place of the amount, not an exception from this function's own code.
  TKVXAddDato add;
  const TAddValue v = add.AddValues(value, "", AddOpcReq::AddReq, AddIntStrDat::AddTDecimal);
  return add.HasErrors() ? std::string(kvx::kErrorMark) : TKVXAddDato::ToText(v);
}

}  // namespace cfdi::retenciones
