// Map: reading the INI text's values (numbers, the date); the unit of work
// (number and duplicate test, header, related CFDI, counterpart, lines,
// attachment).
#include "process/cfdis/KVX.IniDocument.h"

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.DateUtils.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.ServerIni.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/IniFiles.h"
#include "platform/Streams.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::process::cfdis {

namespace {

// IniDocumentKind hands out pointers into this table, so its rows must keep static storage. Each
// code stands here once, so the order of the rows does not matter.
constexpr std::array<TIniDocumentKind, 9> kKinds{{{"SQ", counters::kSalesQuotation},
                                                  {"SO", counters::kSalesOrder},
                                                  {"SS", counters::kSalesShipment},
                                                  {"SI", counters::kSalesInvoice},
                                                  {"SC", counters::kSalesCreditNote},
                                                  {"PO", counters::kPurchaseOrder},
                                                  {"PR", counters::kPurchaseReceipt},
                                                  {"PI", counters::kPurchaseInvoice},
                                                  {"PC", counters::kPurchaseCreditNote}}};

// The tax authority's RFC of a foreign party: such counterparts are told
// apart by name.
constexpr std::string_view kForeignRfc = "XEXX010101000";
// Marks the header and the attachment as made from a document INI text.
constexpr std::string_view kSourceType = "In133";

// A "number" key: its decimal text, 0 when it is empty or no number.
std::string NumberLiteral(std::string_view text) {
  const std::string_view t = TrimControls(text);
  // A bad value does not stop the document here, unlike in ExactNumberLiteral: a quantity of "abc"
  // is stored as 0.
  return IsPlainDecimal(t) ? SQLLiteral(t) : std::string("0");
}

// A header amount kept as written: empty is no value, anything else must be
// a number.
std::string ExactNumberLiteral(std::string_view key, const std::string& text) {
  const std::string_view t = TrimControls(text);
  // NULL goes into the statement as a bare keyword, so the header can tell a missing amount from a
  // written 0.
  if (t.empty()) return "NULL";
  // Run calls this before it opens the unit of work, so the refusal leaves no lock and no row
  // behind. CreateDocumentFromIni turns it into the answer.
  if (!IsPlainDecimal(t)) throw ERefusal("Error: " + std::string(key) + " no es un número: '" + text + "'");
  return SQLLiteral(t);
}

}  // namespace

namespace {

// The INI text as the attachment keeps it: each line ended by CR LF, in the
// ANSI code page.
std::string AnsiLines(const std::string& text) {
  std::string out;
  size_t start = 0;
  // For "a\r\nb" the first pass finds the LF at 2, keeps "a" and goes on at 3. The second finds
  // none, takes the end 4, keeps "b" and sets start to 5, which ends the loop. The last line thus
  // gets its CR LF even when the text lacks one, and a text that already ends in LF gets no extra
  // empty line.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    // Without this, a text that already uses CR LF would come out with CR CR LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.append(line);
    out += "\r\n";
    start = end + 1;
  }
  // Converting after the split is sound because in UTF-8 the bytes of CR and LF never occur inside
  // a longer character.
  return Utf8ToAnsi(out);
}

using TColumns = TSQLColumns;

// The five tax slots of a line: the INI key prefix and the column prefix.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kTaxSlots{
    {{"ImpuestosTraslado1", "Document_Tax_Sales1"},
     {"ImpuestosTraslado2", "Document_Tax_Sales2"},
     {"ImpuestosTraslado3", "Document_Tax_Sales3"},
     {"ImpuestosRetencion1", "Document_Tax_Retention1"},
     {"ImpuestosRetencion2", "Document_Tax_Retention2"}}};

// [Receptor] keys and the contact columns they fill.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kContactColumns{
    {{"Name", "Nombre"},
     {"Tax_Id", "RFC"},
     {"SAT_Pais_Id", "ResidenciaFiscal"},
     {"SAT_NumRegIdTrib", "NumRegIdTrib"},
     {"SAT_UsoCFDI_Id", "UsoCFDI"},
     {"Street", "Calle"},
     {"External_Number", "NoExterior"},
     {"Internal_Number", "NoInterior"},
     {"District", "Colonia"},
     {"Place", "Localidad"},
     {"Reference", "Referencia"},
     {"Town", "Municipio"},
     {"State", "Estado"},
     {"Country", "Pais"},
     {"Zip_Code", "CodigoPostal"}}};

// Serves one call: the constructor parses the text and settles the unique id, Run does all the
// writing. Options, session, kind and text are held by reference and must outlive the object. The
// tax cache is per object too, so nothing found for one document is reused for the next.
class TIniDocument {
 public:
  TIniDocument(TKVXUserSession& s, const TIniDocumentKind& kind, const std::string& text, const std::string& company,
               std::string_view reference, std::string_view attachment_reference, const TIniDocumentOptions& options)
      : options_(options),
        s_(s),
        kind_(kind),
        text_(text),
        company_(company),
        ref_(reference),
        attachment_ref_(attachment_reference),
        db_(s_, ref_, TAnswerForm::Plain) {
    ini_.SetText(text);
    unique_ = Read("Comprobante", "idUnico");
    // Serie "A" and Folio "15" without idUnico give "A-15". The dash is there even when both are
    // empty, so the id is never empty.
    if (unique_.empty()) unique_ = Read("Comprobante", "Serie") + "-" + Read("Comprobante", "Folio");
  }

  std::string Run();

 private:
  // A missing section or key reads as "", so callers cannot tell it from a key left empty. The
  // walks over numbered sections rely on this to find their end.
  std::string Read(std::string_view section, std::string_view key) const { return ini_.ReadString(section, key, ""); }
  std::string Trimmed(std::string_view section, std::string_view key) const {
    return std::string(TrimControls(Read(section, key)));
  }
  int64_t TakeNumber(std::string& existing);
  std::string Currency_Id();
  void Related(const std::string& doc_id);
  std::string Contact();
  std::string TaxId(const std::string& rate, const std::string& code, const std::string& factor);
  void Lines(const std::string& doc_id, const std::string& currency, Currency exchange);
  void Attachment(const std::string& doc_id);

  const TIniDocumentOptions& options_;
  TKVXUserSession& s_;
  const TIniDocumentKind& kind_;
  // The text as received, kept beside the parsed form because Attachment stores the whole text and
  // not only the keys read.
  const std::string& text_;
  const std::string company_;
  const std::string ref_, attachment_ref_;
  // Built from s_ and ref_, so it must stay declared after both: members are initialised in the
  // order of declaration, whatever the constructor's list says.
  const TStatements db_;  // raises the answer as it is
  inifiles::TMemIniFile ini_;
  std::string unique_;  // idUnico, else Serie-Folio
  // TaxId's cache, from the full SELECT text to the Id found. A tax that was not found is kept as
  // "", so it is not asked for again.
  std::map<std::string, std::string> tax_ids_;
};

// The company's next number of the kind, under the row's lock; `existing`
// gets the number of a document of the same type and unique id, when there
// is one (and no number is taken then).
int64_t TIniDocument::TakeNumber(std::string& existing) {
  // Needs Run's open unit of work: a row lock lasts only as long as its transaction, and the
  // duplicate test below is reliable only while the lock is held.
  LockDocumentNumbers(db_, company_);
  dac::TUniQuery q;
  // The type is part of the test, so a sales order and a sales invoice may share one unique id.
  // When several documents match, the lowest number is the one reported.
  db_.Select(q, "SELECT [Number] FROM *database*.[purchases_sales_master] WHERE [Type_Code]=" +
                    SQLLiteral(kind_.type_code) + " AND [Unique_Id]=" + SQLLiteral(unique_) +
                    " AND [Company]=" + SQLLiteral(company_) + " ORDER BY [Number] LIMIT 1");
  if (!q.IsEmpty()) {
    existing = std::to_string(fields::Whole(q, "Number"));
    // The 0 is only a filler: the caller must look at `existing` first and not use the number when
    // it is set.
    return 0;
  }
  return NextDocumentNumber(db_, company_, kind_.counter);
}

// The company's currency of the code (MXN when the text names none); the
// code itself when the company has no such currency.
std::string TIniDocument::Currency_Id() {
  std::string code = Trimmed("Comprobante", "Moneda");
  if (code.empty()) code = "MXN";
  dac::TUniQuery q;
  db_.Select(q, "SELECT [Id] FROM *database*.[currencies] WHERE [Code]=" + SQLLiteral(code) +
                    " AND [Company]=" + SQLLiteral(company_) + " ORDER BY [Id] LIMIT 1");
  // A code such as "USD" without a row in the company's currencies is therefore written as the
  // currency Id itself, in the header and in the lines, and the document is still made.
  return q.IsEmpty() ? code : fields::Text(q, "Id");
}

// One link per related UUID that names exactly one CFDI of the company; the
// walk ends at the first section without a UUID.
void TIniDocument::Related(const std::string& doc_id) {
  dac::TUniQuery q;
  // The numbering must have no gap: with sections 1 and 3 but no 2, the third is not read.
  for (int n = 1;; ++n) {
    const std::string uuid = Read("CfdiRelacionado" + std::to_string(n), "UUID");
    if (uuid.empty()) break;
    // Two rows are enough to tell a single match from several, so no more are fetched.
    db_.Select(q, "SELECT [Id] FROM *database*.[electronic_invoice] WHERE [UUID]=" + SQLLiteral(uuid) +
                      " AND [Company]=" + SQLLiteral(company_) + " LIMIT 2");
    // An unknown or ambiguous UUID is passed over without an error and the walk goes on with the
    // next section.
    if (q.RecordCount() != 1) continue;
    db_.Execute(SQLInsertStatement("purchases_sales_master_sat_cfdirelacionados",
                                   {{"Id", SQLLiteral(s_.NewId10())},
                                    {"purchases_sales_Id", SQLLiteral(doc_id)},
                                    {"electronic_invoice_id", SQLLiteral(fields::Text(q, "Id"))},
                                    {"Company", SQLLiteral(company_)}}));
  }
}

// The counterpart of [Receptor], brought up to date or created; a foreign
// party (the generic RFC) is told apart by its name as well.
std::string TIniDocument::Contact() {
  const std::string rfc = Trimmed("Receptor", "RFC");
  // The test for an empty option is needed: without it, a text with no [Emisor] RFC would equal
  // the empty default and be treated as the fixed issuer's.
  const bool fixed_issuer = !options_.fixed_issuer_rfc.empty() && Trimmed("Emisor", "RFC") == options_.fixed_issuer_rfc;
  const std::string code = fixed_issuer ? Read("Extras", "ExtrasTexto01") : std::string();
  std::string sql = "SELECT [Id] FROM *database*.[contacts_legal_entities] WHERE [Company]=" + SQLLiteral(company_);
  // A code alone decides the match and the RFC is not compared; the update below then writes the
  // text's RFC to that contact. Without a code, even the fixed issuer's customer is looked up by
  // RFC.
  if (!code.empty()) {
    sql += " AND [Code]=" + SQLLiteral(code);
  } else {
    sql += " AND [Tax_Id]=" + SQLLiteral(rfc);
    // Foreign parties "A" and "B" both carry this RFC; without the name, the second would
    // overwrite the first one's contact.
    if (rfc == kForeignRfc) sql += " AND [Name]=" + SQLLiteral(Read("Receptor", "Nombre"));
  }
  dac::TUniQuery q;
  db_.Select(q, sql + " ORDER BY [Id] LIMIT 1");
  std::string id;
  if (!q.IsEmpty()) {
    id = fields::Text(q, "Id");
    TColumns set;
    // Every column of the list is set, so a key missing from the text replaces the contact's value
    // with an empty one.
    for (const auto& [column, key] : kContactColumns)
      set.push_back({std::string(column), SQLLiteral(Read("Receptor", key))});
    // A contact without a code takes the client's.
    if (!code.empty()) set.push_back({"Code", "IF(IFNULL([Code],'')=''," + SQLLiteral(code) + ",[Code])"});
    db_.Execute(SQLUpdateStatement("contacts_legal_entities", set,
                                   "[Company]=" + SQLLiteral(company_) + " AND [Id]=" + SQLLiteral(id)));
  } else {
    id = s_.NewId10();
    // The code is empty unless the fixed issuer's text named one, so other new contacts start
    // without a code.
    TColumns cols{{"Id", SQLLiteral(id)}, {"Company", SQLLiteral(company_)}, {"Code", SQLLiteral(code)}};
    for (const auto& [column, key] : kContactColumns)
      cols.push_back({std::string(column), SQLLiteral(Read("Receptor", key))});
    db_.Execute(SQLInsertStatement("contacts_legal_entities", cols));
  }
  // Applies to a contact just created as well as to one found. The condition on an empty mail is
  // part of the UPDATE, so an address the contact already has is kept.
  if (fixed_issuer) {
    db_.Select(q, "SELECT [email] FROM *database*.[xx_contacts_external] WHERE [Code]=" + SQLLiteral(code) +
                      " ORDER BY [Id] LIMIT 1");
    if (!q.IsEmpty())
      db_.Execute(SQLUpdateStatement("contacts_legal_entities", {{"email", SQLLiteral(fields::Text(q, "email"))}},
                                     "[Id]=" + SQLLiteral(id) + " AND IFNULL([email],'')=''"));
  }
  return id;
}

// The company's tax of a line's slot; "" when it has none (or the rate is
// no number).
std::string TIniDocument::TaxId(const std::string& rate, const std::string& code, const std::string& factor) {
  // A slot without a rate is looked up as rate 0, which agrees with the percentage of 0 that Lines
  // stores for it.
  const std::string r = rate.empty() ? std::string("0") : rate;
  // No query is made for such a rate: the line keeps its other tax values and gets an empty tax
  // Id.
  if (!IsPlainDecimal(r)) return "";
  const std::string sql = "SELECT [Id] FROM *database*.[taxes] WHERE [SAT_TasaOCuota_ValorMaximo]=" + SQLLiteral(r) +
                          " AND [SAT_Impuesto_Id]=" + SQLLiteral(code) + " AND [SAT_TipoFactor]=" +
                          SQLLiteral(factor) + " AND [Company]=" + SQLLiteral(company_) + " ORDER BY [Id] LIMIT 1";
  // The statement holds rate, code, factor and company, so equal text means equal tax. Forty lines
  // with five slots make 200 calls, but only one query for each different combination. Anything
  // new that affects the result must be in the statement, or the cache would mix up taxes.
  auto it = tax_ids_.find(sql);
  if (it != tax_ids_.end()) return it->second;
  dac::TUniQuery q;
  db_.Select(q, sql);
  return tax_ids_[sql] = q.IsEmpty() ? std::string() : fields::Text(q, "Id");
}

// One line per section Concepto1, Concepto2, ... up to the first without a
// Cantidad.
void TIniDocument::Lines(const std::string& doc_id, const std::string& currency, Currency exchange) {
  for (int n = 1;; ++n) {
    const std::string section = "Concepto" + std::to_string(n);
    const std::string cantidad = Read(section, "Cantidad");
    // Only an empty Cantidad ends the walk. A text such as "abc" still makes a line, with quantity
    // 0, and a gap in the numbering hides the sections after it.
    if (cantidad.empty()) break;
    auto text = [&](std::string_view key) { return SQLLiteral(Read(section, key)); };
    auto number = [&](std::string_view key) { return NumberLiteral(Read(section, key)); };
    // ValorUnitario fills both the base and the document price without conversion. The currency
    // and the rate are the header's, so each line agrees with it.
    TColumns cols{{"Id", SQLLiteral(s_.NewId10())},
                  {"Purchases_Sales_Id", SQLLiteral(doc_id)},
                  {"Company", SQLLiteral(company_)},
                  {"Line", SQLLiteral(n)},
                  {"Description", text("Descripcion")},
                  {"Quantity", NumberLiteral(cantidad)},
                  {"Identification", text("NoIdentificacion")},
                  {"BaseItem_Unit_Cost_Price", number("ValorUnitario")},
                  {"Document_Unit_Cost_Price", number("ValorUnitario")},
                  {"Document_Subtotal", number("Importe")},
                  {"Document_Discount_Amount", number("Descuento")},
                  {"Customs_Declaration", text("InformacionAduaneraNumeroPedimento")},
                  {"Barcode_Retailer", text("CodigoBarras")},
                  {"SKU_Retailer", text("SKUCliente")},
                  {"SAT_CuentaPredial_Numero", text("CuentaPredial")},
                  {"SAT_ClaveProdServ", text("ClaveProdServ")},
                  {"SAT_ClaveUnidad", text("ClaveUnidad")},
                  {"Measure_Id", text("Unidad")},
                  {"BaseItem_Currency_Id", SQLLiteral(currency)},
                  {"BaseItem_Currency_Exchange", SQLLiteral(exchange)}};
    for (const auto& [key, column] : kTaxSlots) {
      // The names are joined from the two prefixes: for the first slot, key
      // "ImpuestosTraslado1TasaOCuota" fills column "Document_Tax_Sales1_Percentage". A new slot
      // needs only a row in kTaxSlots, provided the table has the six columns for its prefix.
      const std::string k(key), c(column);
      // Trimmed once here, so the stored percentage and the tax lookup work from the same text.
      const std::string rate = std::string(TrimControls(Read(section, k + "TasaOCuota")));
      const std::string code = Read(section, k + "Impuestos"), factor = Read(section, k + "TipoFactor");
      cols.push_back({c + "_Percentage", NumberLiteral(rate)});
      cols.push_back({c + "_Amount", number(k + "Importe")});
      cols.push_back({c + "_Base", number(k + "Base")});
      cols.push_back({c + "_Impuestos", SQLLiteral(code)});
      cols.push_back({c + "_TipoFactor", SQLLiteral(factor)});
      // The Id may be empty; the amounts above are stored all the same, so a tax the company has
      // not set up does not stop the document.
      cols.push_back({c + "_Id", SQLLiteral(TaxId(rate, code, factor))});
    }
    // ConceptoTexto01 fills Detail_User_Field1, and so on to 6. The fixed "0" in the key holds for
    // single digits only; Run's loop over ten fields pads instead.
    for (int f = 1; f <= 6; ++f)
      cols.push_back({"Detail_User_Field" + std::to_string(f),
                      SQLLiteral(Trimmed(section, "ConceptoTexto0" + std::to_string(f)))});
    db_.Execute(SQLInsertStatement("purchases_sales_detail", cols));
  }
}

// The INI text kept beside the document: one zip entry "In2<id>.In1".
void TIniDocument::Attachment(const std::string& doc_id) {
  // The Id in the name is a fresh one, neither the document's nor the attachment row's. The same
  // name is used for the zip entry and for File_Name.
  const std::string name = std::string(options_.attachment_prefix) + s_.NewId10() + ".In1";
  platform::TMemoryStream source(AnsiLines(text_));
  platform::TMemoryStream archive;
  if (options_.zip_attachment) ZipStreamAsEntry(source, name, archive);
  // Refers to one of the two streams without copying it, so both must live until the statement has
  // run.
  const platform::TMemoryStream& kept = options_.zip_attachment ? archive : source;
  // A second TStatements only to carry the attachment's own tag. It works through the same
  // session, so the row still belongs to Run's unit of work.
  TStatements(s_, attachment_ref_, TAnswerForm::Plain)
      .Execute(SQLInsertStatement("attachments", {{"Id", SQLLiteral(s_.NewId10())},
                                                  {"Description", SQLLiteral(kSourceType)},
                                                  {"File_Name", SQLLiteral(name)},
                                                  {"File", SQLBytesLiteral(kept.Bytes())},
                                                  {"File_Unzipped", SQLLiteral("0")},
                                                  {"File_Version", SQLLiteral("1")},
                                                  {"File_Size", SQLLiteral(0)},
                                                  {"File_DateTime", SQLDateTimeLiteral(CfdiNow(s_))},
                                                  {"File_Type", SQLLiteral("In1")},
                                                  {"Link_Id", SQLLiteral(doc_id)},
                                                  {"Company", SQLLiteral(company_)}}));
}

// Works in a fixed order: check the values, open the unit of work, lock and test for a duplicate,
// settle currency, links and contact, then write header, lines and attachment. Any way out before
// Commit, by return or exception, leaves the unit uncommitted.
std::string TIniDocument::Run() {
  // Values checked before anything is written.
  const std::string subtotal = ExactNumberLiteral("SubTotal", Read("Comprobante", "SubTotal"));
  const std::string discount = ExactNumberLiteral("Descuento", Read("Comprobante", "Descuento"));
  const std::string total = ExactNumberLiteral("Total", Read("Comprobante", "Total"));
  // The rate when the text gives no TipoCambio.
  Currency exchange = Currency::FromInt(1);
  if (const std::string t = Read("Comprobante", "TipoCambio"); !t.empty()) {
    // The header keeps four decimals; every line gets the rate as kept.
    std::optional<Currency> v;
    // A rate of "19.12345" becomes 19.1235, since a half is rounded away from zero.
    if (IsPlainDecimal(TrimControls(t))) v = Currency::Parse(t, RoundingMode::HalfAwayFromZero);
    if (!v) throw ERefusal("Error: TipoCambio no es un número: '" + t + "'");
    exchange = *v;
  }
  const std::optional<TDateTime> fecha = ReadDateTimeByPosition(Read("Comprobante", "Fecha"));
  // A missing or unreadable Fecha does not refuse the document, which then takes the current time
  // from CfdiNow.
  const TDateTime when = fecha ? *fecha : CfdiNow(s_);

  // Opened only after the checks above, so a text refused for its values does not make other calls
  // for the company wait.
  TUnitOfWork work(s_, "zzz_ini_document");
  std::string existing;
  const int64_t number = TakeNumber(existing);
  // Leaves without Commit; at this point the unit has written nothing.
  if (!existing.empty())
    return options_.existing_names_number ? "Error: El documento ya existe " + std::string(kind_.type_code) + existing
                                          : std::string("Error: El documento ya existe");

  // Made ahead of the header row because Related already writes it into its links.
  const std::string doc_id = s_.NewId10();
  // Built again rather than taken from unique_, which may hold idUnico. With idUnico "X1", Serie
  // "A" and Folio "15", Unique_Id is "X1" while the references and the answer say "A-15".
  const std::string serie_folio = Read("Comprobante", "Serie") + "-" + Read("Comprobante", "Folio");
  const std::string currency = Currency_Id();
  Related(doc_id);
  // Has to come before the header, which stores the contact's Id.
  const std::string contact = Contact();

  // Subtotal, discount and total are SQL text already, so they go in as they are; quoting them
  // again would turn NULL into a word.
  TColumns head{{"Id", SQLLiteral(doc_id)},
                {"Type_Code", SQLLiteral(kind_.type_code)},
                {"Number", SQLLiteral(number)},
                {"DateTime", SQLDateTimeLiteral(when)},
                {"Company", SQLLiteral(company_)},
                {"Serie_Folio", SQLLiteral(serie_folio)},
                {"Our_Reference", SQLLiteral(serie_folio)},
                {"Your_Reference", SQLLiteral(Read("Comprobante", "SuReferencia"))},
                {"Ordered_By", SQLLiteral(Read("Comprobante", "OrdenadoPor"))},
                {"SAT_FormaPago_Id", SQLLiteral(Read("Comprobante", "FormaPago"))},
                {"SAT_MetodoPago_Id", SQLLiteral(Read("Comprobante", "MetodoPago"))},
                {"Payment_Conditions", SQLLiteral(Read("Comprobante", "CondicionesDePago"))},
                {"Total_Subtotal", subtotal},
                {"Total_Discount", discount},
                {"Currency_Exchange", SQLLiteral(exchange)},
                {"Currency_Id", SQLLiteral(currency)},
                {"Total_Amount", total},
                {"Description", SQLLiteral(Read("Comprobante", "Descripcion"))},
                {"Ext_Source_Total", total},
                {"Ext_Source_Type", SQLLiteral(kSourceType)},
                {"SAT_TipoRelacion_Id", SQLLiteral(Read("CfdiRelacionados", "TipoRelacion"))},
                {"Customer_Supplier_Contact_Legal_Entity_Id", SQLLiteral(contact)},
                {"Total_Tax_Sales", NumberLiteral(Read("Impuestos", "TotalImpuestosTrasladados"))},
                {"Total_Tax_Retentions", NumberLiteral(Read("Impuestos", "TotalImpuestosRetenidos"))},
                {"Notes", SQLLiteral(Trimmed("Extras", "ExtrasNotas"))},
                {"Unique_Id", SQLLiteral(unique_)}};
  for (int f = 1; f <= 10; ++f) {
    // The keys have two digits and the columns do not: ExtrasTexto01 fills User_Field1,
    // ExtrasTexto10 fills User_Field10.
    const std::string n = f < 10 ? "0" + std::to_string(f) : std::to_string(f);
    head.push_back({"User_Field" + std::to_string(f), SQLLiteral(Trimmed("Extras", "ExtrasTexto" + n))});
  }
  db_.Execute(SQLInsertStatement("purchases_sales_master", head));
  Lines(doc_id, currency, exchange);
  Attachment(doc_id);
  // Must stay the last step that touches the database: a failure in the lines or the attachment
  // then takes the header and the number with it.
  work.Commit();
  return "OK " + serie_folio;
}

}  // namespace

const TIniDocumentKind* IniDocumentKind(std::string_view type_code) {
  // The comparison is exact, so "si" finds nothing. Callers must test for nullptr before they pass
  // the kind on.
  for (const TIniDocumentKind& k : kKinds)
    if (k.type_code == type_code) return &k;
  return nullptr;
}

std::string CreateDocumentFromIni(TKVXUserSession& session, const TIniDocumentKind& kind, const std::string& ini_text,
                                  const std::string& company, std::string_view reference,
                                  std::string_view attachment_reference) {
  // The empty braces stand for the defaults in TIniDocumentOptions. That temporary lives until the
  // call returns, which is long enough for the reference TIniDocument keeps.
  return CreateDocumentFromIni(session, kind, ini_text, company, reference, attachment_reference, {});
}

std::string CreateDocumentFromIni(TKVXUserSession& session, const TIniDocumentKind& kind, const std::string& ini_text,
                                  const std::string& company, std::string_view reference,
                                  std::string_view attachment_reference, const TIniDocumentOptions& options) {
  try {
    // The document object is a temporary, so it and Run's unit of work are gone before the handler
    // runs. Only ERefusal becomes an answer; other exceptions, such as those of a failed
    // statement, pass on to the caller.
    return TIniDocument(session, kind, ini_text, company, reference, attachment_reference, options).Run();
  } catch (const ERefusal& r) {  // a value the document cannot take: nothing written
    return r.what();
  }
}

}  // namespace kvx::process::cfdis
