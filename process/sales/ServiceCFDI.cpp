// Map:
//   reading ...... the field readers (an empty dataset reads as
//                  "", 0 and day 0)
//   numbers ...... the number forms of the INI text
//   statements ... Gather: every row the text needs, in one order
//   sections ..... Comprobante to Impuestos, then Extras and the complements
//   entry ........ Cfdi33CreateIniB64: one handler turns every failure into
//                  the service exception
#include "process/sales/ServiceCFDI.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <vector>

#include "base/KVX.Base64.h"
#include "base/KVX.DateUtils.h"
#include "base/KVX.Ini.h"
#include "base/KVX.Numbers.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.XDataHttpException.h"
#include "cfdi/KVX.CfdiIniText.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"

namespace kvx::process::sales {

namespace {

// Goes into an INI value where one piece of data is missing or unusable, such as an unknown
// currency or a lapsed certificate. The text still gets built and shows the problem at the key
// concerned. Conditions that leave nothing to build from, such as a missing document row, raise
// EKVXError instead.
constexpr std::string_view kErrorMark = "**¡ERROR!**";

// ---------------------------------------------------------------- reading

bool HasRow(const dac::TDataSet& d) { return d.Active() && !d.IsEmpty(); }

// A missing row reads as Null; a column the table lacks raises.
const dac::TValue& Value(dac::TDataSet& d, std::string_view field) {
  // The function returns a reference, so the null handed out for a missing row must outlive the
  // call; a local static does. HasRow comes first, so no field is asked of a dataset that is
  // closed or empty.
  static const dac::TValue null = dac::TValue::Null();
  return HasRow(d) ? d.FieldByName(field).Value() : null;
}
std::string Str(dac::TDataSet& d, std::string_view field) { return Value(d, field).AsString(); }
std::string Trimmed(dac::TDataSet& d, std::string_view field) { return std::string(TrimControls(Str(d, field))); }
Currency Amount(dac::TDataSet& d, std::string_view field) { return Value(d, field).AsCurrency(); }
// A six-decimal value (a tax rate) as a count of millionths; a missing row is 0.
int64_t Millionths(dac::TDataSet& d, std::string_view field) {
  return HasRow(d) ? fields::Millionths(d, field) : 0;
}
TDateTime Date(dac::TDataSet& d, std::string_view field) { return Value(d, field).AsDateTime(); }

// ---------------------------------------------------------------- numbers

// fixed(d): rounded half away from zero to d decimals, exactly d written.
std::string Fixed(Currency v, int d) {
  // The last case below covers more decimals than the money type holds: the value is written with
  // all of its own and the rest are zeros, so 12.5 with d = 6 gives "12.500000". A d of 0 or less
  // writes the whole number without a point.
  if (d <= 0) return v.ToString(0);
  if (d <= Currency::kDecimals) return v.ToString(d);
  return v.ToString(Currency::kDecimals) + std::string(d - Currency::kDecimals, '0');
}

// grouped(d): fixed(d) with "," between groups of three integer digits.
std::string Grouped(Currency v, int d) {
  std::string t = Fixed(v, d);
  // Skips the minus sign, so that no comma can land right behind it: "-123456.00" becomes
  // "-123,456.00" and not "-,123,456.00".
  size_t start = t[0] == '-' ? 1 : 0;
  size_t end = t.find('.');
  if (end == std::string::npos) end = t.size();
  // Works from the point to the left, so an insertion never moves a position still to be visited.
  // For "1234567.00", i starts at 7, the first comma goes in at 4 and the second at 1, giving
  // "1,234,567.00". The condition i > start + 3 also keeps the unsigned i - 3 from wrapping.
  for (size_t i = end; i > start + 3; i -= 3) t.insert(i - 3, ",");
  return t;
}

// general: up to 15 significant digits, no trailing zeros.
std::string General(double v) { return FormatDouble(v == 0 ? 0.0 : v, std::chars_format::general, 15); }
// A floating value is formatted as it is, so it keeps digits the money type could not hold. A
// value of another kind goes through the money type and comes out in its shortest form.
std::string General(const dac::TValue& v) {
  if (v.Kind() == dac::TValueKind::Float) return General(v.AsFloat());
  return v.AsCurrency().ToString();
}

// A rate (millionths) with its six decimals: "0.160000".
std::string Rate6(int64_t rate) { return FormatFixedPoint(rate, fields::kSixDecimals); }
// The rate's shortest form padded with zeros and cut to eight characters.
std::string Rate8(int64_t rate) {
  return (*PlainNumberText(FormatFixedPoint(rate, fields::kSixDecimals)) + "0000000000").substr(0, 8);
}

// Rounds half away from zero to `digits` decimals (-20 to 20), as the tax
// authority rounds tax amounts. A result beyond the range of money (rounding
// up at its top, or to tens and more of a large amount) raises the money
// type's std::overflow_error, never a wrapped amount.
Currency RoundTo(Currency v, int digits) {
  // The money type stores nothing finer than kDecimals, so there is nothing to round from there
  // on.
  if (digits >= Currency::kDecimals) return v;
  if (digits >= 0) return v.Round(digits, RoundingMode::HalfAwayFromZero);
  // Tens and more: the count of the rounded unit (it fits, being at most
  // the amount), scaled back by checked whole multiples.
  __int128 unit = 1;
  // The raw value counts steps of the money type's last decimal, so unit is the size of the
  // rounding step in that count. Rounding 1250 with digits = -2 makes the step worth 100; the
  // division gives 12.5, rounded to 13, and the equally long loop below multiplies 13 raw steps
  // back up to 1300. At digits = -20 the unit passes 10 to the 20th, more than 64 bits hold, hence
  // the 128-bit type.
  for (int i = digits; i < Currency::kDecimals; ++i) unit *= 10;
  Currency rounded = Currency::FromRaw(DivRound(v.Raw(), unit, RoundingMode::HalfAwayFromZero));
  for (int i = digits; i < Currency::kDecimals; ++i) rounded = rounded * 10;
  return rounded;
}

std::string Slashed(TDateTime v) { return DateToYYYYMMDDSlash(v); }
std::string Hyphened(TDateTime v) { return FormatDateTime("yyyy-mm-dd", v); }

// ---------------------------------------------------------------- statements

struct TaxRow {
  std::string tax_type;  // code, or code + "RET"
  bool retained = false;
  // An integer, so that equal rates compare equal with ==; the row search in SumTax depends on
  // that.
  int64_t rate = 0;  // millionths: the summary's key as well
  Currency amount;
  // SumTax writes both again with each line it adds. The factor is not part of the key, so the row
  // shows the factor of the last line added to it.
  std::string impuesto, tipo_factor;
};

// Holds everything needed to write one document: the rows read, the settings taken from them, the
// tax summary and the growing text. Nothing resets these members, so one object serves one Build.
// The section methods share the datasets' cursors, and those working on a line read whichever row
// of lines_q_ is current.
class TIniWriter {
 public:
  TIniWriter(TKVXDatabase0& db, std::string_view document_id)
      : db_(db, kCfdi33IniReference, TAnswerForm::Plain), document_id_(document_id) {}

  // The order is more than the layout of the text. Gather opens the datasets the sections read,
  // Comprobante fixes the currency's decimals that later amounts are written with, and Conceptos
  // collects the tax rows that Impuestos rounds and totals. Moving one of these three behind its
  // users changes amounts or leaves sections empty without raising an error.
  std::string Build() {
    Gather();
    Comprobante();
    Detallista();
    Relacionados();
    Emisor();
    Receptor();
    EntregarEn();
    Conceptos();
    Impuestos();
    Extras();
    Complements();
    return ini_.Text();
  }

 private:
  // Each statement takes its keys from rows read before it: the document gives the company,
  // receiver, business unit and currency, the configuration row gives the entity, and the
  // company's settings decide which address is read. A statement moved above its source would look
  // for an empty Id.
  void Gather() {
    db_.Select(config_, "SELECT [Config_File],[Id] FROM *database*.[database_config] ");
    config_text_ = Str(config_, "Config_File");
    // TrySelect, so that a failed read and a missing row end in the same message naming the Id.
    // The other reads here use Select, which raises the database's own answer.
    if (!db_.TrySelect(master_,
                 "SELECT * FROM *database*.[purchases_sales_master] WHERE [Id]=" + SQLLiteral(document_id_)) ||
        !HasRow(master_))
      throw EKVXError("Id:" + std::string(document_id_) + " purchases_sales_master not found");
    // The Id breaks ties between equal Line values and so keeps the order fixed. The order decides
    // the number in each ConceptoN section, and ThirdParty numbers its sections by walking the
    // same rows again.
    db_.Select(lines_q_,
         "SELECT * FROM *database*.[purchases_sales_detail] WHERE [Purchases_Sales_Id]=" +
             SQLLiteral(Str(master_, "Id")) + " ORDER BY [Line],[Id]");
    // Begins without a comma because both lists it is added to, the company's wildcard and the
    // address columns, end in their own.
    const std::string certificate_columns =
        " [Certificate_Id], [certificates].[Number] AS Certificate_Number,[certificates].[ValidFrom],"
        "[certificates].[ValidTo]";
    // A LEFT JOIN, so a company without a certificate still returns its row with an empty
    // Certificate_Number. Comprobante marks that case; an inner join would lose the company's
    // name, tax id and address as well.
    const std::string company_from =
        " FROM *database*.[legal_entities] LEFT JOIN *database*.[certificates] ON "
        "[legal_entities].[Certificate_Id] = [certificates].[Id]";
    db_.Select(company_,
         "SELECT [legal_entities].*, " + certificate_columns + company_from +
             " WHERE [legal_entities].[Id]=" + SQLLiteral(Str(master_, "Company")));
    company_text_ = Str(company_, "Config_File");
    db_.Select(receiver_,
         "SELECT * FROM *database*.[contacts_legal_entities] WHERE [Id]=" +
             SQLLiteral(Str(master_, "Customer_Supplier_Contact_Legal_Entity_Id")));
    // A missing key counts as "off", and only the exact text "on" switches. The flag picks the
    // address statement below, the source of LugarExpedicion, and whether Emisor adds the
    // EmisorExpedidoEn section.
    from_business_unit_ = ReadIniTextValue(company_text_, "Invoice", "Invoice_BU", "off") == "on";
    const std::string address =
        "SELECT [Name],[Street],[External_Number],[Internal_Number],[District],[Place],[Reference],[Town],"
        "[State],[Country],[Zip_Code]," +
        certificate_columns;
    if (from_business_unit_)
      db_.Select(issuer_address_,
           address +
               " FROM *database*.[business_units] LEFT JOIN *database*.[certificates] ON "
               "[business_units].[Certificate_Id] = [certificates].[Id] WHERE [business_units].[Id]=" +
               SQLLiteral(Str(master_, "Business_Unit_Id")));
    else
      db_.Select(issuer_address_,
           address + company_from + " WHERE [legal_entities].[Id]=" + SQLLiteral(Str(master_, "Company")));
    // The entity named by the row read above: a second row in database_config
    // must not make the lookup ambiguous.
    db_.Select(entity_,
         "SELECT [Sat_Pac_Cfdi], [Id] FROM *globaldatabase*.[entities] WHERE [Id]=" + SQLLiteral(Str(config_, "Id")));
    // Without this check the empty dataset would read as "" in Comprobante, which would then
    // choose version 3.3 for an entity that was never found.
    if (!HasRow(entity_)) throw EKVXError("Error: PAC Selection");
    db_.Select(currency_, "SELECT * FROM *database*.[currencies] WHERE [Id]=" + SQLLiteral(Str(master_, "Currency_Id")));
    db_.Select(related_,
         "SELECT * FROM *database*.[purchases_sales_master_sat_cfdirelacionados] WHERE "
         "[purchases_sales_Id]=" +
             SQLLiteral(document_id_));

    const std::string decimals = ReadIniTextValue(config_text_, "PurchasesSales", "Decimals", "2");
    // Text that is no whole number falls back to 2, while a number outside the limits raises:
    // "abc" gives 2, "25" gives the error. The limits are those RoundTo is written for; a much
    // lower value would overflow its 128-bit unit.
    tax_decimals_ = ParseWholeNumber<int>(decimals).value_or(2);
    if (tax_decimals_ < -20 || tax_decimals_ > 20)
      throw EKVXError("Error: [PurchasesSales] Decimals=" + decimals + " is out of range (-20 to 20)");
  }

  // The text grows line by line through the one CFDI INI writer.
  void Section(std::string_view name) { ini_.Section(name); }
  void Key(std::string_view key, std::string_view value) { ini_.Key(key, value); }
  void End() { ini_.Blank(); }

  // Besides writing the document's head, this sets currency_code_ and decimals_. Both are settled
  // before the first key, since SubTotal, Descuento and Total already use them, and so do the
  // related documents, lines and tax summary after it.
  void Comprobante() {
    const std::string type = Str(master_, "Type_Code");
    // Currency and its decimals.
    currency_code_ = Str(master_, "Currency_Id");
    // The document stores a currency Id, and the code is looked up in currencies unless the Id is
    // "MXN" itself. With no row or a blank code the Id stays, and it passes only if sat_moneda
    // knows it as a code; otherwise Moneda carries the mark together with that Id.
    if (currency_code_ != "MXN" && !Trimmed(currency_, "Code").empty()) currency_code_ = Str(currency_, "Code");
    dac::TUniQuery moneda;
    db_.Select(moneda, "SELECT * FROM *globaldatabase*.[sat_moneda] WHERE [Id]=" + SQLLiteral(currency_code_));
    const bool known_currency = HasRow(moneda);
    // An unknown currency keeps cents in the text; the mark stops the document.
    decimals_ = known_currency ? static_cast<int>(Value(moneda, "Decimales").AsInteger()) : 2;

    Section("Comprobante");
    if (Str(entity_, "Sat_Pac_Cfdi") == "cfd") {
      // The system issues no CFD 2.2 and holds no approval for one.
      Key("Version", "2.2");
      Key("noAprobacion", std::string(kErrorMark) + " CFD 2.2 sin aprobación");
      Key("anoAprobacion", "");
    } else {
      Key("Version", "3.3");
    }
    const std::string serie_folio = Str(master_, "Serie_Folio");
    const bool sales = type == "SI" || type == "SC";
    // Serie_Folio comes in three shapes. Empty: a document of type "SI" with Number 125 gets Serie
    // "CFDI" and Folio "125". Without a dash: the value is the folio and the series comes from its
    // own column. With a dash, for "SI" and "SC": "A-125" is split into "A" and "125".
    if (serie_folio.empty()) {
      if (type == "SI") Key("Serie", "CFDI");
      if (type == "SC") Key("Serie", "SC");
      Key("Folio", General(Value(master_, "Number")));
    } else if (serie_folio.find('-') == std::string::npos) {
      Key("Serie", Str(master_, "Serie"));
      Key("Folio", serie_folio);
    } else if (sales) {
      const std::string t(TrimControls(serie_folio));
      // Only the first dash splits, so "AB-12-3" gives series "AB" and folio "12-3". The dash is
      // searched again because trimming may have shifted its position.
      const size_t dash = t.find('-');
      Key("Serie", t.substr(0, dash));
      Key("Folio", t.substr(dash + 1));
    }
    const TDateTime when = Date(master_, "DateTime");
    Key("Fecha", IniDateTimeText(when));
    const std::string forma = Str(master_, "SAT_FormaPago_Id");
    Key("FormaPago", forma.empty() ? "99" : forma);
    // The certificate is judged at the document's own DateTime, not at the moment of building, and
    // both limits count as valid. Outside them the number is still written, followed by the mark,
    // so the reader sees which certificate was meant.
    const std::string number = Str(company_, "Certificate_Number");
    if (number.empty())
      Key("noCertificado", std::string(kErrorMark) + " Sin certificado");
    else if (when < Date(company_, "ValidFrom") || when > Date(company_, "ValidTo"))
      Key("noCertificado", number + " " + std::string(kErrorMark) + " Fuera de vigencia");
    else
      Key("noCertificado", number);
    Key("CondicionesDePago", Str(master_, "Payment_Conditions"));
    Key("Moneda",
        known_currency ? currency_code_ : std::string(kErrorMark) + " Moneda no identificada: " + currency_code_);
    Key("SubTotal", Fixed(Amount(master_, "Total_Subtotal"), decimals_));
    Key("Descuento", Fixed(Amount(master_, "Total_Discount"), decimals_));
    // For pesos the stored rate is ignored and a plain "1" written, so a rate left over on the
    // record cannot reach the text. Other currencies get four decimals whatever decimals_ says,
    // since this is a rate and not an amount.
    Key("TipoCambio", currency_code_ != "MXN" ? Fixed(Amount(master_, "Currency_Exchange"), 4) : "1");
    Key("Total", Fixed(Amount(master_, "Total_Amount"), decimals_));
    if (type == "SI") Key("TipoDeComprobante", "I");
    if (type == "SC") Key("TipoDeComprobante", "E");
    if (type == "ST") Key("TipoDeComprobante", "T");
    const std::string metodo = Str(master_, "SAT_MetodoPago_Id");
    Key("MetodoPago", metodo.empty() ? "PUE" : metodo);
    if (!from_business_unit_)
      Key("LugarExpedicion", Trimmed(company_, "Zip_Code"));
    else if (HasRow(issuer_address_))
      Key("LugarExpedicion", Trimmed(issuer_address_, "Zip_Code"));
    else
      Key("LugarExpedicion", std::string(kErrorMark) + " Unidad de Negocio no Identificada");
    Key("Tipo", type);
    const int64_t folio = Value(master_, "Number").AsInteger();
    // A missing Number reads as 0 and is left empty here, so that it does not pass for a folio 0.
    Key("FolioInterno", folio == 0 ? "" : std::to_string(folio));
    Key("Descripcion", Str(master_, "Description"));
    Key("NuestraReferencia", Str(master_, "Our_reference"));
    Key("SuReferencia", Str(master_, "Your_reference"));
    Key("OrdenadoPor", Str(master_, "Ordered_By"));
    Key("Confirmacion", "");
    const std::string mail = Str(master_, "email");
    Key("Correo", std::string(TrimControls(mail.empty() ? Str(receiver_, "email") : mail)));
    Key("FormatoCfdi", "");
    Key("Status", "1");
    End();
  }

  // The order number alone decides: when it is blank after trimming the whole section is left out,
  // even if the receipt or GLN columns are filled.
  void Detallista() {
    if (Trimmed(master_, "Order_Number_Retailer").empty()) return;
    Section("Detallista");
    Key("NumPedido", Str(master_, "Order_Number_Retailer"));
    Key("FechaPedido", Hyphened(Date(master_, "Order_Date_Retailer")));
    Key("NumContraRecibo", Str(master_, "Receipt_of_Invoice_Number_Retailer"));
    Key("FechaContraRecibo", Hyphened(Date(master_, "Receipt_of_Invoice_Date_Retailer")));
    Key("GLNcliente", Str(master_, "GLN_Customer_Retailer"));
    Key("NumDepartamento", Str(master_, "Department_Number_Retailer"));
    Key("GLNproveedor", Str(master_, "GLN_Provider_Retailer"));
    Key("Numproveedor", Str(master_, "Provider_Number_Retailer"));
    Key("PorcentajeDescuento", General(Value(master_, "Discount_Percentage")));
    Key("ImporteDescuento", General(Value(master_, "Total_Discount")));
    Key("ImporteenLetra", AmountToWords(Amount(master_, "Total_Amount"), Str(currency_, "Code")));
    End();
  }

  // The relation type decides whether related documents are written at all. Rows in related_
  // without a type on the document are left out of the text.
  void Relacionados() {
    if (Trimmed(master_, "SAT_TipoRelacion_Id").empty()) return;
    const std::string tipo = Str(master_, "SAT_TipoRelacion_Id");
    dac::TUniQuery tipos;
    db_.Select(tipos, "SELECT * from *globaldatabase*.[sat_tiporelacion] where [Id]=" + SQLLiteral(tipo));
    Section("CfdiRelacionados");
    Key("TipoRelacion", tipo);
    Key("TipoRelacionDescripcion", tipo + "-" + Str(tipos, "Descripcion"));
    End();
    // Each related row writes its section, also one whose electronic_invoice was not found, which
    // then carries the mark as its UUID. The numbers therefore run from 1 without gaps.
    int n = 1;
    for (related_.First(); HasRow(related_) && !related_.Eof(); related_.Next(), ++n) {
      dac::TUniQuery cfdi;
      db_.Select(cfdi,
           "SELECT * FROM *database*.[electronic_invoice] WHERE [Id]=" +
               SQLLiteral(Str(related_, "electronic_invoice_id")));
      Section("CfdiRelacionado" + std::to_string(n));
      // An empty UUID would end the emission's list of related CFDI there.
      const std::string uuid = Str(cfdi, "UUID");
      Key("UUID",
          !TrimControls(uuid).empty()
              ? uuid
              : std::string(kErrorMark) + " CFDI relacionado sin UUID: " + Str(related_, "electronic_invoice_id"));
      const TDateTime when = Date(cfdi, "DateTime");
      Key("Fecha", Slashed(when) + " " + TimeToHHMMSS(when));
      // Written with thousands separators, unlike the amounts of the other sections: 1234.5 gives
      // "1,234.50" with two decimals. The decimals are those of the document being built, not of
      // the related one.
      Key("Total", Grouped(Amount(cfdi, "Total_Amount"), decimals_));
      End();
    }
  }

  // The postal code column is a parameter of its own because the prefix does not fit it: the
  // delivery address uses Delivery_ZipCode, while "Delivery_" plus "Zip_Code" would name another
  // column. A column the table lacks raises, so a dataset passed here must have all ten.
  void Address(dac::TDataSet& d, std::string_view prefix = "", std::string_view zip = "Zip_Code") {
    static constexpr std::pair<const char*, const char*> kKeys[] = {{"Calle", "Street"},
                                                                    {"NoExterior", "External_Number"},
                                                                    {"NoInterior", "Internal_Number"},
                                                                    {"Colonia", "District"},
                                                                    {"Localidad", "Place"},
                                                                    {"Referencia", "Reference"},
                                                                    {"Municipio", "Town"},
                                                                    {"Estado", "State"},
                                                                    {"Pais", "Country"}};
    for (const auto& [key, column] : kKeys) Key(key, Str(d, std::string(prefix) + column));
    Key("CodigoPostal", Str(d, zip));
  }

  void Emisor() {
    Section("Emisor");
    Key("RFC", RfcWithoutDashesAndBlanks(Str(company_, "Tax_Id")));
    Key("Nombre", Str(company_, "Name"));
    Address(company_);
    Key("RegimenFiscal", Str(company_, "SAT_RegimenFiscal_Id"));
    End();
    // The issuer's tax identity and address come from the company in either case. Only when the
    // business unit issues does a second section give that unit's address.
    if (!from_business_unit_) return;
    Section("EmisorExpedidoEn");
    Address(issuer_address_);
    End();
  }

  void Receptor() {
    Section("Receptor");
    // A tax id or name stored on the document wins over the contact's, each on its own, so one can
    // come from the document and the other from the contact. The address and the tax registration
    // are taken from the contact in either case.
    const std::string rfc = Str(master_, "Tax_Id"), name = Str(master_, "Name");
    Key("RFC", RfcWithoutDashesAndBlanks(rfc.empty() ? Str(receiver_, "Tax_Id") : rfc));
    Key("Nombre", name.empty() ? Str(receiver_, "Name") : name);
    const std::string reg = Str(receiver_, "SAT_NumRegIdTrib");
    // The country of residence is written only together with a foreign tax registration number.
    // NumRegIdTrib itself is written even when empty.
    if (!reg.empty()) Key("ResidenciaFiscal", Str(receiver_, "SAT_Pais_Id"));
    Key("NumRegIdTrib", reg);
    Key("UsoCFDI", Str(master_, "SAT_UsoCFDI_Id"));
    Address(receiver_);
    End();
  }

  void EntregarEn() {
    Section("EntregarEn");
    Key("Nombre", Str(master_, "Delivery_Name"));
    Key("Contacto", Str(master_, "Delivery_Contact"));
    Key("Correo", Str(master_, "Delivery_eMail"));
    Key("Telefono", Str(master_, "Delivery_Phone1"));
    Key("Notas", Str(master_, "Delivery_Notes"));
    Address(master_, "Delivery_", "Delivery_ZipCode");
    End();
  }

  void Conceptos() {
    // This switch is spelled "true", while Invoice_BU in the same section of the settings is
    // spelled "on". It affects only the description; ConceptoNotas receives the notes either way.
    const bool notes_in_description =
        ReadIniTextValue(company_text_, "Invoice", "Description_Detail_Notes", "false") == "true";
    const std::string company_literal = SQLLiteral(Str(master_, "Company"));
    const std::string contact_literal = SQLLiteral(Str(master_, "Customer_Supplier_Contact_Legal_Entity_Id"));
    int n = 1;
    // First rewinds a cursor that ForeignTrade and ThirdParty walk again later. Everything called
    // inside the loop, such as LineTax and SumTax, reads the current row, so it must run before
    // Next.
    for (lines_q_.First(); HasRow(lines_q_) && !lines_q_.Eof(); lines_q_.Next(), ++n) {
      dac::TUniQuery item, alias;
      // The LEFT JOINs keep an item that has no measurement or taxes. A line whose item is not
      // found does not stop the document: its item values read as empty and the unit becomes "No
      // aplica".
      db_.Select(item,
           "SELECT [items].*, [measurements].[Description] AS Measure_Description, "
           "[measurements].[SAT_ClaveUnidad_Id],  [taxes1].[Percentage] AS Tax1_Percentage, [taxes1].[Tax_Type] "
           "AS Tax1_Type, [taxes2].[Percentage] AS Tax2_Percentage, [taxes2].[Tax_Type] AS Tax2_Type, "
           "[TaxesRet1].[Percentage] AS TaxRet1_Percentage, [TaxesRet1].[Tax_Type] AS TaxRet1_Type, "
           "[TaxesRet2].[Percentage] AS TaxRet2_Percentage, [TaxesRet2].[Tax_Type] AS TaxRet2_Type FROM "
           "*database*.[items] LEFT JOIN *database*.[measurements] ON [items].[Measurement_Id] = "
           "[measurements].[Id] LEFT JOIN *database*.[taxes] AS taxes1 ON [items].[Tax_Sales1_Id] = "
           "[taxes1].[Id] LEFT JOIN *database*.[taxes] AS taxes2 ON [items].[Tax_Sales2_Id] = [taxes2].[Id] "
           "LEFT JOIN *database*.[taxes] AS TaxesRet1 ON [items].[Tax_Retention1_Id] = [TaxesRet1].[Id] LEFT "
           "JOIN *database*.[taxes] AS TaxesRet2 ON [items].[Tax_Retention2_Id] = [TaxesRet2].[Id] WHERE "
           "[items].[Id]=" +
               SQLLiteral(Str(lines_q_, "Item_Id")));
      // A failed alias lookup counts as no alias.
      db_.TrySelect(alias,
              "SELECT `Item_Id`,`Contact_Legal_Entity_Id`,`Alias_Number`,`Alias_Description`,`Company`,`Id` "
              "FROM *database*.`items_code_alias` WHERE `Company`=" +
                  company_literal + " AND `Item_Id`=" + SQLLiteral(Str(item, "Id")) +
                  " AND `Contact_Legal_Entity_Id`=" + contact_literal + " ");
      // The alias holds the number and description of the item for this company and contact. It
      // replaces both together, so an alias without a description does not fall back to the
      // item's.
      const bool aliased = HasRow(alias);
      dac::TDataSet& l = lines_q_;

      Section("Concepto" + std::to_string(n));
      Key("ClaveProdServInterna", aliased ? Str(alias, "Alias_Number") : Str(item, "Item_Number"));
      Key("ClaveProdServ", Str(l, "SAT_ClaveProdServ"));
      Key("NoIdentificacion", Str(l, "Identification"));
      Key("Cantidad", General(Value(l, "Quantity")));
      Key("ClaveUnidad", Str(l, "SAT_ClaveUnidad"));
      const std::string unit = Str(item, "Measure_Description");
      Key("Unidad", unit.empty() ? "No aplica" : unit);
      // Built up in parts: item "Cable", line text "3 m" and notes "blue" give "Cable, 3 m, blue".
      // The tests use the trimmed text, so a part of blanks adds no stray comma, while the stored
      // text itself is appended untrimmed.
      std::string description = aliased ? Str(alias, "Alias_Description") : Str(item, "Description");
      if (!Trimmed(l, "Description").empty()) description += ", " + Str(l, "Description");
      if (notes_in_description && !Trimmed(l, "Detail_Notes").empty()) description += ", " + Str(l, "Detail_Notes");
      Key("Descripcion", description);
      Key("ConceptoNotas", Str(l, "Detail_Notes"));
      // A floating price is formatted directly, because the money type would first round it to its
      // own decimals and Fixed could then only add zeros. Prices with more decimals than money,
      // common for small unit costs, keep them up to the sixth.
      const dac::TValue& price = Value(l, "Document_Unit_Cost_Price");
      Key("ValorUnitario", price.Kind() == dac::TValueKind::Float
                               ? FormatDouble(price.AsFloat(), std::chars_format::fixed, 6)
                               : Fixed(price.AsCurrency(), 6));
      Key("Importe", Fixed(Amount(l, "Document_Subtotal"), decimals_));
      Key("Descuento", Fixed(Amount(l, "Document_Discount_Amount"), decimals_));
      Key("InformacionAduaneraNumeroPedimento", Str(l, "Customs_Declaration"));
      Key("CodigoBarras", Str(l, "Barcode_Retailer"));
      Key("SKUCliente", Str(l, "SKU_Retailer"));
      Key("CuentaPredial", Str(l, "SAT_CuentaPredial_Numero"));
      for (int k = 1; k <= 6; ++k)
        Key("ConceptoTexto0" + std::to_string(k), Str(l, "Detail_User_Field" + std::to_string(k)));
      // These write keys into the concept's own section and so must come before End.
      for (int k = 1; k <= 3; ++k) LineTax(false, k);
      for (int k = 1; k <= 2; ++k) LineTax(true, k);
      End();
      // SumTax writes no text; it only adds the line's slots to taxes_, which Impuestos writes
      // after the last line.
      for (int k = 1; k <= 3; ++k) SumTax(false, k);
      for (int k = 1; k <= 2; ++k) SumTax(true, k);
    }
  }

  // Builds the common start of a tax slot's columns: a retained slot 2 gives
  // "Document_Tax_Retention2_", to which the callers add "Base", "Percentage", "Amount" and the
  // like. There are three transferred and two retained slots per line.
  static std::string Slot(bool retained, int k) {
    return std::string(retained ? "Document_Tax_Retention" : "Document_Tax_Sales") + std::to_string(k) + "_";
  }

  void LineTax(bool retained, int k) {
    dac::TDataSet& l = lines_q_;
    const std::string slot = Slot(retained, k);
    // The base decides, not the amount: a line taxed at rate 0 has an amount of 0 but must still
    // show its base and rate.
    if (Amount(l, slot + "Base").IsZero()) return;
    const std::string key = std::string(retained ? "ImpuestosRetencion" : "ImpuestosTraslado") + std::to_string(k);
    const int64_t rate = Millionths(l, slot + "Percentage");
    Key(key + "Base", General(Value(l, slot + "Base")));
    Key(key + "Impuestos", Str(l, slot + "Impuestos"));
    Key(key + "TipoFactor", Str(l, slot + "TipoFactor"));
    Key(key + "TasaOCuota", retained ? Rate8(rate) : Rate6(rate));
    Key(key + "Importe", General(Value(l, slot + "Amount")));
  }

  // Adds the slot's amount to the summary row of its code and exact rate (a
  // new row goes at the end).
  void SumTax(bool retained, int k) {
    dac::TDataSet& l = lines_q_;
    const std::string slot = Slot(retained, k);
    const std::string code = Str(l, slot + "Impuestos");
    // A slot without a tax code is unused and must not open a summary row.
    if (code.empty()) return;
    const std::string type = retained ? code + "RET" : code;
    const int64_t rate = Millionths(l, slot + "Percentage");
    TaxRow* row = nullptr;
    // Lines of code "002" at 0.16 with amounts 16.00 and 8.00 share one row of 24.00, while "002"
    // at 0.08 gets a row of its own. A retained tax stays apart from a transferred one of the same
    // code and rate.
    for (TaxRow& r : taxes_)
      if (r.retained == retained && r.rate == rate && SameTextAZ(r.tax_type, type)) row = &r;
    // Growing the vector may move its rows, so the pointer is taken from what emplace_back
    // returns, and nothing is added while it is in use.
    if (!row) row = &taxes_.emplace_back();
    row->tax_type = type;
    row->retained = retained;
    row->rate = rate;
    row->amount += Amount(l, slot + "Amount");
    row->impuesto = code;
    row->tipo_factor = Str(l, slot + "TipoFactor");
  }

  void Impuestos() {
    // Rounds once per row after summing, not per line: three lines of 1.3333 make 3.9999 and round
    // to 4.00, where rounding each line first would give 3.99. It also comes before the totals, so
    // they add up the rounded rows: two rows of 10.004 give 10.00 each and a total of 20.00, not
    // 20.01.
    for (TaxRow& r : taxes_) r.amount = RoundTo(r.amount, tax_decimals_);
    End();
    Section("Impuestos");
    Currency transferred, withheld;
    int n = 1;
    for (const TaxRow& r : taxes_) {
      if (r.retained) continue;
      // n moves on only for rows that are written, and starts again at 1 for the retained ones.
      // Rows in the order transferred, retained, transferred become ImpuestosTraslado1,
      // ImpuestosRetencion1 and ImpuestosTraslado2.
      const std::string key = "ImpuestosTraslado" + std::to_string(n++);
      // A CFDI 3.3 transfers only IVA and IEPS; another code stops the
      // document rather than leave the summary short of its lines.
      Key(key + "Impuesto", r.impuesto == "002" || r.impuesto == "003"
                                ? r.impuesto
                                : std::string(kErrorMark) + " Impuesto trasladado " + r.impuesto);
      Key(key + "TipoFactor", r.tipo_factor);
      Key(key + "TasaOCuota", Rate6(r.rate));
      Key(key + "Importe", Fixed(r.amount, decimals_));
      transferred += r.amount;
    }
    n = 1;
    for (const TaxRow& r : taxes_) {
      if (!r.retained) continue;
      const std::string key = "ImpuestosRetencion" + std::to_string(n++);
      // The summary of withheld taxes in a CFDI 3.3 holds only the tax and its amount, so neither
      // factor nor rate is written here.
      Key(key + "Impuesto", r.impuesto);
      Key(key + "Importe", Fixed(r.amount, decimals_));
      withheld += r.amount;
    }
    // Both totals are written even when no tax was collected; they are then zero with the
    // currency's decimals.
    Key("TotalImpuestosRetenidos", Fixed(withheld, decimals_));
    Key("TotalImpuestosTrasladados", Fixed(transferred, decimals_));
    End();
  }

  // ---------------------------------------------------------------- extras and complements

  void Extras() {
    Section("Extras");
    Key("ExtrasNotas", Str(master_, "Notes"));
    for (int k = 1; k <= 10; ++k) {
      // The key has two digits but the column does not: User_Field1 goes to ExtrasTexto01 and
      // User_Field10 to ExtrasTexto10.
      const std::string nn = k < 10 ? "0" + std::to_string(k) : std::to_string(k);
      Key("ExtrasTexto" + nn, Str(master_, "User_Field" + std::to_string(k)));
    }
    End();
  }

  // Complement values: text as stored; numbers with at most four decimals in
  // their shortest form; an optional number empty when 0; dates yyyy-mm-dd.
  static std::string Number(dac::TDataSet& d, std::string_view f) { return Value(d, f).AsCurrency().ToString(); }
  static std::string Optional(dac::TDataSet& d, std::string_view f) {
    const Currency v = Value(d, f).AsCurrency();
    return v.IsZero() ? "" : v.ToString();
  }
  // Only a value of exactly 1 switches a complement on. The empty test comes first, so a null flag
  // or a missing row reads as off without being converted to a number.
  static bool On(dac::TDataSet& d, std::string_view f) {
    const dac::TValue& v = Value(d, f);
    return !v.IsEmpty() && v.AsCurrency() == Currency::FromInt(1);
  }
  void Text(dac::TDataSet& d, std::string_view key, std::string_view column) { Key(key, Str(d, column)); }

  // The line's complement row; false when it has none (or the lookup failed).
  bool LineComplement(dac::TUniQuery& q) {
    return db_.TrySelect(q,
                   "SELECT * FROM *database*.[purchases_sales_detail_sat_complementos] WHERE "
                   "[Purchases_Sales_Detail_Id]=" +
                       SQLLiteral(Str(lines_q_, "Id")) + " ") &&
           HasRow(q);
  }

  void Complements() {
    dac::TUniQuery doc;
    // A failed read counts as having no complements, just like a missing row, and the text then
    // ends with the Extras section.
    if (!db_.TrySelect(doc,
                 "SELECT * FROM *database*.[purchases_sales_master_sat_complementos] WHERE "
                 "[Purchases_Sales_Id]=" +
                     SQLLiteral(Str(master_, "Id")) + " ") ||
        !HasRow(doc))
      return;
    doc.First();
    // The flags are independent, so one document can carry several complements, written in this
    // order.
    if (On(doc, "cceActivo")) ForeignTrade(doc);
    if (On(doc, "ineActivo")) Ine(doc);
    if (On(doc, "ccpctActivo")) ThirdParty(doc);
    if (On(doc, "clfActivo")) {
      Section("LeyendasFiscalesLeyenda1");
      Text(doc, "disposicionFiscal", "clfdisposicionFiscal1");
      Text(doc, "norma", "clfnorma1");
      Text(doc, "textoLeyenda", "clftextoLeyenda1");
      End();
    }
  }

  // Writes the foreign trade complement from four sources: the document's complement row, the
  // company, the receiver and the complement row of each line. It moves the cursor of lines_q_.
  void ForeignTrade(dac::TDataSet& doc) {
    Section("cce");
    Key("Version", "1.1");
    // Each name serves twice, as the INI key and, behind "cce_", as the column: Incoterm is read
    // from cce_Incoterm. Renaming a key here therefore also changes the column that is read.
    for (const char* k : {"TipoOperacion", "ClaveDePedimento", "CertificadoOrigen", "NumCertificadoOrigen",
                          "NumeroExportadorConfiable", "Incoterm", "Subdivision", "Observaciones"})
      Text(doc, k, std::string("cce_") + k);
    Key("TipoCambioUSD", Number(doc, "cce_TipoCambioUSD"));
    Text(doc, "TotalUSD", "cce_TotalUSD");
    End();
    Section("cceEmisor");
    Text(doc, "Curp", "cceEmisor_Curp");
    End();
    Section("cceEmisorDomicilio");
    // District, place, town and state come from the company's SAT_CCE_ columns instead of the ones
    // Emisor writes, because this complement takes catalogue codes for a Mexican address. The
    // receiver's address below uses the contact's ordinary columns.
    for (const auto& [key, column] :
         std::initializer_list<std::pair<const char*, const char*>>{{"Calle", "Street"},
                                                                    {"NumeroExterior", "External_Number"},
                                                                    {"NumeroInterior", "Internal_Number"},
                                                                    {"Colonia", "SAT_CCE_Colonia"},
                                                                    {"Localidad", "SAT_CCE_Localidad"},
                                                                    {"Referencia", "Reference"},
                                                                    {"Municipio", "SAT_CCE_Municipio"},
                                                                    {"Estado", "SAT_CCE_Estado"}})
      Text(company_, key, column);
    Key("Pais", "MEX");
    Text(company_, "CodigoPostal", "Zip_Code");
    End();
    Section("cceReceptor");
    Text(doc, "NumRegIdTrib", "cceReceptor_NumRegIdTrib");
    End();
    Section("cceReceptorDomicilio");
    for (const auto& [key, column] :
         std::initializer_list<std::pair<const char*, const char*>>{{"Calle", "Street"},
                                                                    {"NumeroExterior", "External_Number"},
                                                                    {"NumeroInterior", "Internal_Number"},
                                                                    {"Colonia", "District"},
                                                                    {"Localidad", "Place"},
                                                                    {"Referencia", "Reference"},
                                                                    {"Municipio", "Town"},
                                                                    {"Estado", "State"},
                                                                    {"Pais", "SAT_Pais_Id"},
                                                                    {"CodigoPostal", "Zip_Code"}})
      Text(receiver_, key, column);
    End();
    Section("cceDestinatario1");
    const std::string reg = Str(doc, "cceDestinatario_NumRegIdTrib");
    Key("NumRegIdTrib", reg);
    // The recipient's name counts only together with a registration number; without one the
    // section stays but both values are empty.
    Key("Nombre", reg.empty() ? "" : Str(doc, "cceDestinatario_Nombre"));
    End();
    Section("cceDestinatarioDomicilio1");
    for (const char* k : {"Calle", "NumeroExterior", "NumeroInterior", "Colonia", "Localidad", "Referencia",
                          "Municipio", "Estado", "Pais", "CodigoPostal"})
      Text(doc, k, std::string("cceDomicilio_") + k);
    End();
    int n = 1;
    for (lines_q_.First(); HasRow(lines_q_) && !lines_q_.Eof(); lines_q_.Next()) {
      dac::TUniQuery line;
      if (!LineComplement(line)) continue;
      Section("cceMercancias" + std::to_string(n++));
      // The emission reads goods until the first without identification: an
      // empty one would drop every later good silently.
      const std::string id = Str(line, "cceMercancias_NoIdentificacion");
      Key("NoIdentificacion", id.empty() ? std::string(kErrorMark) + " Mercancía sin NoIdentificacion" : id);
      Text(line, "FraccionArancelaria", "cceMercancias_FraccionArancelaria");
      Key("CantidadAduana", Number(line, "cceMercancias_CantidadAduana"));
      Text(line, "UnidadAduana", "cceMercancias_UnidadAduana");
      Key("ValorUnitarioAduana", Number(line, "cceMercancias_ValorUnitarioAduana"));
      Key("ValorDolares", Number(line, "cceMercancias_ValorDolares"));
      End();
    }
  }

  void Ine(dac::TDataSet& doc) {
    Section("Sat_INE");
    Text(doc, "TipoProceso", "ine_TipoProceso");
    Text(doc, "TipoComite", "ine_TipoComite");
    Key("IdContabilidad", Number(doc, "ine_IdContabilidad"));
    Text(doc, "Entidad_ClaveEntidad", "ineEntidad_ClaveEntidad");
    Text(doc, "Entidad_Ambito", "ineEntidad_Ambito");
    Key("Entidad_Contabilidad_IdContabilidad", Number(doc, "ineEntidadContabilidad_IdContabilidad"));
    End();
  }

  // Writes one group of sections for each line that has a complement row. The third party's
  // identity, address and taxes come from the document's row and repeat in each group, while
  // customs data, part and property account belong to the line.
  void ThirdParty(dac::TDataSet& doc) {
    const std::string base = "ComplementoConceptoPorCuentadeTerceros";
    int n = 1;
    for (lines_q_.First(); HasRow(lines_q_) && !lines_q_.Eof(); lines_q_.Next(), ++n) {
      dac::TUniQuery line;
      if (!LineComplement(line)) continue;
      const std::string c = "Concepto" + std::to_string(n) + base;
      Section(c);
      Key("version", "1.1");
      Text(doc, "rfc", "ccpctRfc");
      Text(doc, "nombre", "ccpctNombre");
      End();
      Section(c + "InformacionFiscalTercero");
      // Pairs are needed because key and column differ in their capitals: the key "colonia" is
      // read from ccpctInformacionFiscalTerceroColonia.
      for (const auto& [key, column] :
           std::initializer_list<std::pair<const char*, const char*>>{{"Calle", "Calle"},
                                                                      {"noExterior", "noExterior"},
                                                                      {"noInterior", "noInterior"},
                                                                      {"colonia", "Colonia"},
                                                                      {"localidad", "Localidad"},
                                                                      {"referencia", "Referencia"},
                                                                      {"municipio", "Municipio"},
                                                                      {"estado", "Estado"},
                                                                      {"pais", "Pais"},
                                                                      {"codigoPostal", "CodigoPostal"}})
        Text(doc, key, std::string("ccpctInformacionFiscalTercero") + column);
      End();
      Section(c + "ImpuestosRetenciones");
      for (int k = 1; k <= 2; ++k) {
        const std::string r = "Retencion" + std::to_string(k);
        Text(doc, r + "impuesto", "ccpct" + r + "Impuesto");
        Key(r + "importe", Optional(doc, "ccpct" + r + "Importe"));
      }
      End();
      Section(c + "ImpuestosTraslados");
      for (int k = 1; k <= 3; ++k) {
        const std::string t = "Traslado" + std::to_string(k);
        Text(doc, t + "impuesto", "ccpct" + t + "Impuesto");
        Key(t + "tasa", Optional(doc, "ccpct" + t + "Tasa"));
        Key(t + "importe", Number(doc, "ccpct" + t + "Importe"));
      }
      End();
      Section(c + "InformacionAduanera");
      Text(line, "numero", "ccpctInformacionAduaneraNumero");
      Key("fecha", Hyphened(Date(line, "ccpctInformacionAduanerafecha")));
      Text(line, "aduana", "ccpctInformacionAduaneraAduana");
      End();
      Section(c + "Parte");
      Key("cantidad", Optional(line, "ccpctParteCantidad"));
      Text(line, "unidad", "ccpctParteUnidad");
      Text(line, "noIdentificacion", "ccpctParteNoIdentificacion");
      Text(line, "descripcion", "ccpctParteDescripcion");
      Key("valorUnitario", Optional(line, "ccpctParteValorUnitario"));
      Key("importe", Optional(line, "ccpctParteImporte"));
      Text(line, "InformacionAduaneranumero", "ccpctParteInformacionAduaneraNumero");
      Key("InformacionAduanerafecha", Hyphened(Date(line, "ccpctParteInformacionAduaneraFecha")));
      Text(line, "InformacionAduaneraaduana", "ccpctParteInformacionAduaneraAduana");
      End();
      // The property account section runs straight into the next section.
      Section(c + "CuentaPredial");
      Text(line, "numero", "ccpctCuentaPredial");
    }
  }

  // Statements whose values are already literals; a failed one raises the
  // database's answer as it is, or reads as "no rows" where TrySelect says so.
  const TStatements db_;
  // A view, not a copy: the text it points to must live as long as the writer.
  std::string_view document_id_;
  dac::TUniQuery config_, master_, lines_q_, company_, receiver_, issuer_address_, entity_, currency_, related_;
  std::string config_text_, company_text_, currency_code_;
  bool from_business_unit_ = false;
  // Stays 2 until Comprobante reads the currency. A section writing amounts before that would show
  // cents for a currency that has none.
  int decimals_ = 2;      // D: the currency's decimals
  // Set by Gather from the configuration, independent of the currency. It decides how the summed
  // taxes are rounded, while decimals_ decides how the result is written.
  int tax_decimals_ = 2;  // P: summed taxes
  std::vector<TaxRow> taxes_;
  TCfdiIniText ini_;
};

}  // namespace

// Returns the finished text as Base64 of its UTF-8 bytes, or raises; a partly built text never
// gets out. The writer is a temporary that lives until the call has ended, so its view of
// document_id stays valid throughout.
std::string Cfdi33CreateIniB64(TKVXDatabase0& database, std::string_view document_id) {
  try {
    return StringToBase64UTF8(TIniWriter(database, document_id).Build());
  } catch (const EXDataHttpException&) {
    // Caught first, so that a service exception passes on as it was raised instead of being built
    // anew from its message alone.
    throw;
  } catch (const std::exception& e) {
    // Only the message survives the change of type, so the texts raised above, such as "Error: PAC
    // Selection", are all the caller has to tell failures apart. An overflow raised while rounding
    // taxes ends here too.
    throw EXDataHttpException(e.what());
  }
}

}  // namespace kvx::process::sales
