// The Retenciones INI text: the internal form of one retention document
// (Retenciones 1.0 with its dividends, interest and retirement-plan
// complements), stored in `electronic_invoice.Source_Text` of an "ECfdiRet"
// row. Its sections and keys are the attribute names of the tax authority's
// schemas; lines are separated by CR LF, every section ends with an empty
// line.
//
// Two halves:
//   - the writer, RetencionesIniText: a retention record's rows (already
//     read, no database here) to the text, section by section in the fixed
//     order [Retenciones] [Emisor] [Receptor] [Periodo] [Totales]
//     [Dividendos] [DividOUtil] [Remanente] [Intereses] [Planesderetiro]
//     [Planesderetiro_Concepto<n>] [ImpRetenidos<n>] [Extras];
//   - the rules every reader shares: how the numbered sections are walked
//     and when a complement is present.
//
// Values are written without quotes or escaping, so the writer turns every
// control character of a text into a blank: a line break inside a name
// would otherwise start a key or a section of its own (an "[Extras]" with
// a "Correo=" of its own, say, and the delivery mail would go elsewhere).
//
// Numbers never follow the host's locale: "." as decimal point, no
// grouping, no trailing zeros, no exponent.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"

namespace inifiles {
class TMemIniFile;
}

namespace cfdi::retenciones {

// Section names and the keys the readers decide on (fixed texts: the
// stored texts and the front end use them).
inline constexpr std::string_view kSectionRetenciones = "Retenciones";
inline constexpr std::string_view kSectionEmisor = "Emisor";
inline constexpr std::string_view kSectionReceptor = "Receptor";
inline constexpr std::string_view kSectionPeriodo = "Periodo";
inline constexpr std::string_view kSectionTotales = "Totales";
inline constexpr std::string_view kSectionDividendos = "Dividendos";
inline constexpr std::string_view kSectionDividOUtil = "DividOUtil";
inline constexpr std::string_view kSectionRemanente = "Remanente";
inline constexpr std::string_view kSectionIntereses = "Intereses";
inline constexpr std::string_view kSectionPlanesderetiro = "Planesderetiro";
inline constexpr std::string_view kSectionPlanesConcepto = "Planesderetiro_Concepto";  // + n
inline constexpr std::string_view kSectionImpRetenidos = "ImpRetenidos";               // + n
inline constexpr std::string_view kSectionExtras = "Extras";
// The walk keys of the numbered sections: the first section whose key is
// empty (or that is missing) ends the walk.
inline constexpr std::string_view kImpRetenidosWalkKey = "montoRet";
inline constexpr std::string_view kPlanesConceptoWalkKey = "TipoAportacionODeposito";

// The marks the writer leaves in NumCert (fixed texts, read by people).
inline constexpr std::string_view kSinCertificado = "**¡ERROR!** Sin certificado";
inline constexpr std::string_view kFueraDeVigencia = " **¡ERROR!** Fuera de vigencia";

// A numeric column as read: Null, a whole number, an amount of up to four
// decimals (the money type), or a value of a column with more decimals.
// Written: Null "0"; a whole number in digits; an amount in its shortest
// exact form (1500, 1234.5, 0.3); a wider value to 15 significant digits
// (kvx::FormatDoublePlain).
using TIniNumber = std::variant<std::monostate, int64_t, kvx::Currency, double>;

std::string IniNumberText(const TIniNumber& number);
// Null or zero.
bool IniNumberIsZero(const TIniNumber& number);

// sat_cfdi_retenciones_pagos_master: the record. A text column that is Null
// is "", a switch is on only when its column is 1.
struct TRetentionMaster {
  std::string Type_Code;
  int64_t Number = 0;
  std::optional<kvx::TDateTime> DateTime;  // Null: FechaExp is empty
  std::string CveRetenc, DescRetenc;
  bool Extranjero = false;
  std::string NumRegIdTrib;
  TIniNumber MesIni, MesFin, Ejerc;
  TIniNumber montoTotOperacion, montoTotGrav, montoTotExent, montoTotRet;
  bool dividendosActivo = false;
  std::string CveTipDivOUtil;
  TIniNumber MontISRAcredRetMexico, MontISRAcredRetExtranjero, MontRetExtDivExt;
  std::string TipoSocDistrDiv;
  TIniNumber MontISRAcredNal, MontDivAcumNal, MontDivAcumExt, ProporcionRem;
  bool interesesActivo = false;
  std::string SistFinanciero, RetiroAORESRetInt, OperFinancDerivad;
  TIniNumber MontIntNominal, MontIntReal, Perdida;
  bool RetirosActivos = false;
};

// legal_entities with its certificates row: the issuer.
struct TRetentionCompany {
  std::string Tax_Id, Name, Curp;
  // The certificate row: absent when the company names none or the row is
  // missing. A Null validity date bounds nothing.
  std::optional<std::string> Certificate_Number;
  std::optional<kvx::TDateTime> ValidFrom, ValidTo;
};

// contacts_legal_entities: the receiver.
struct TRetentionReceiver {
  std::string Tax_Id, Name, Curp, email;
};

// sat_cfdi_retenciones_pagos_detail: one withheld tax.
struct TRetentionTax {
  TIniNumber BaseRet;
  std::string Impuesto;
  TIniNumber montoRet;
  std::string TipoPagoRet;
};

// sat_cfdi_retenciones_pagos_retiros_detail: one contribution or deposit.
struct TRetentionDeposit {
  std::string TipoAportacionODeposito;
  TIniNumber MontAportODep;
  std::string RFCFiduciaria;
};

// sat_cfdi_retenciones_pagos_retiros (its first row) and its deposits.
struct TRetentionRetirement {
  std::string SistemaFinanc;
  TIniNumber MontTotAportAnioInmAnterior, MontIntRealesDevengAniooInmAnt;
  std::string HuboRetirosAnioInmAntPer;
  TIniNumber MontTotRetiradoAnioInmAntPer, MontTotExentRetiradoAnioInmAnt, MontTotExedenteAnioInmAnt;
  std::string HuboRetirosAnioInmAnt;
  TIniNumber MontTotRetiradoAnioInmAnt;
  std::string NumReferencia;
  std::vector<TRetentionDeposit> deposits;  // in Id order
};

// One retention record with every row its text is made of. An absent
// company or receiver row writes its values empty; an absent retirement
// row writes [Planesderetiro] with empty texts and zero amounts.
struct TRetentionRecord {
  TRetentionMaster master;
  std::optional<TRetentionCompany> company;
  std::optional<TRetentionReceiver> receiver;
  std::vector<TRetentionTax> taxes;  // in Id order
  std::optional<TRetentionRetirement> retirement;
};

// The document's unique id: Type_Code followed by Number ("RetPa1502"),
// also the key of its electronic_invoice row.
std::string RetencionesIdUnico(const TRetentionMaster& master);

// The Retenciones INI text of the record.
std::string RetencionesIniText(const TRetentionRecord& record);

// --- What every reader shares ---

// Walks "<prefix>1", "<prefix>2", ... of `ini`, calling `each` with each
// section's name while its `walk_key` is not empty; the first section that
// is missing or has that key empty ends the walk (later ones are not
// looked at).
void WalkNumberedSections(const inifiles::TMemIniFile& ini, std::string_view prefix, std::string_view walk_key,
                          const std::function<void(const std::string& section)>& each);

// Whether the text carries a complement: dividends when [Dividendos]
// Version is not empty; interest when one of [Intereses] SistFinanciero,
// RetiroAORESRetInt, OperFinancDerivad, MontIntNominal, MontIntReal or
// Perdida is not blank; retirement plans when [Planesderetiro] Version is
// not empty.
bool HasDividendos(const inifiles::TMemIniFile& ini);
bool HasIntereses(const inifiles::TMemIniFile& ini);
bool HasPlanesderetiro(const inifiles::TMemIniFile& ini);

// A required amount of the document or a complement as written into the
// XML: its plain number text (up to 15 significant digits, "." as decimal
// point, no trailing zeros), or "**¡ERROR!**" when it is empty or no plain
// number. The mark stops the document before it is sealed, so no stand-in
// figure can reach a stamped document.
std::string RequiredAmountText(const std::string& value);

}  // namespace cfdi::retenciones
