// Map: the row's text; the check; classification; header values; the write
// and the detail updates; the queue.
#include "process/inbox/KVX.CfdiValidation.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.Base64.h"
#include "base/KVX.DateUtils.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.ServerIni.h"
#include "base/KVX.UserSession.h"
#include "cfdi/cfdi.Main.Holders.h"
#include "cfdi/cfdi.Main.ReceivedText.h"
#include "cfdi/sellado/cfdi.Sellado.Certificates.h"
#include "cfdi/sellado/cfdi.Sellado.DescargaCertificadoSAT.h"
#include "cfdi/valida/cfdi.Valida.Cfdi32.h"
#include "cfdi/valida/cfdi.Valida.Cfdi33.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/KVX.UnitOfWork.h"
#include "process/cfdis/processCFDIs.h"
#include "process/inbox/KVX.InboxOutcome.h"

namespace kvx::process::inbox::detail {

namespace {

std::string Ref(TCfdiKind kind) {
  return kind == TCfdiKind::V33 ? "TProcessCfdi33Validation" : "TProcessCfdi32Validation";
}

// The openings of the two outcomes that are no verdict on the document.
const std::string kNotStored = "Error de la base de datos, la validación no se guardó: ";
const std::string kCertificateWait = "En espera: no se pudo leer un certificado del servidor: ";

// The attribute's text; "" when absent (never created).
std::string Attr(const xml::IXMLNode& node, std::string_view name) {
  if (!node || !node->HasAttribute(name)) return "";
  return node->AttributeText(name);
}

std::string Trim(std::string_view text) { return std::string(TrimControls(text)); }

Currency Amount(const std::string& text) { return Currency::Parse(text).value_or(Currency()); }

// The failed checks in a line a user can read: "[n] Attribute: note", the
// note up to its first ":" (the seal's note carries the whole original
// string).
std::string FailedChecks(const cfdi::TCfdiCheckResult& r) {
  std::string out;
  for (int i = 0; i < r.Nodes.Count(); ++i) {
    const cfdi::TCfdiNodeCheckItem& item = r.Nodes.Items(i);
    if (item.CheckStatus != cfdi::TCfdiNodeCheckStatus::CfdiNodeCheckError) continue;
    std::string note = item.Notes.substr(0, item.Notes.find(':'));
    if (!out.empty()) out += "; ";
    out += "[" + std::to_string(i + 1) + "] " + item.XmlAttribute + (note.empty() ? "" : ": " + note);
  }
  return out;
}

// What the header copy writes, column by column.
struct THeader {
  std::vector<std::pair<std::string, std::string>> columns;  // name, SQL literal
  std::string too_long;                                      // the first value that does not fit
  bool bad_date = false;
  std::string fecha;

  void Text(const char* column, const std::string& value, size_t width) {
    if (too_long.empty() && Utf8ToUtf32(value).size() > width)
      too_long = std::string("Error: el valor de ") + column + " pasa de " + std::to_string(width) + " caracteres";
    columns.emplace_back(column, SQLLiteral(value));
  }
  void Money(const char* column, Currency value) { columns.emplace_back(column, SQLLiteral(value)); }
};

Currency TaxSum(const xml::IXMLNode& impuestos, const char* group, const char* item, const char* attr_tax,
                const char* attr_amount, const char* name) {
  Currency sum;
  if (!impuestos) return sum;
  xml::IXMLNode list = impuestos->FindChild(group);
  if (!list) return sum;
  for (int i = 0; i < list->ChildCount(); ++i) {
    xml::IXMLNode n = list->ChildAt(i);
    if (!n || !n->IsElement() || n->LocalName() != item) continue;
    if (UpperAZ(Trim(Attr(n, attr_tax))) == name) sum += Amount(Attr(n, attr_amount));
  }
  return sum;
}

THeader ReadHeader(TKVXUserSession& s, TCfdiKind kind, const xml::IXMLNode& root, const std::string& uuid,
                   const std::string& xml) {
  const bool v33 = kind == TCfdiKind::V33;
  auto a = [&](const char* name33, const char* name32) { return Attr(root, v33 ? name33 : name32); };
  xml::IXMLNode emisor = root->FindChild("Emisor");
  xml::IXMLNode receptor = root->FindChild("Receptor");
  THeader h;
  const std::string folio = a("Folio", "folio");
  const int64_t number = ParseWholeNumber<int64_t>(Trim(folio)).value_or(0);
  h.Text("Serie", a("Serie", "serie"), 25);
  h.columns.emplace_back("Number", SQLLiteral(number));
  h.Text("Folio", folio, 40);
  h.fecha = a("Fecha", "fecha");
  const std::optional<TDateTime> fecha = ReadDateTimeByPosition(h.fecha);
  h.bad_date = !fecha;
  h.columns.emplace_back("DateTime", fecha ? SQLDateTimeLiteral(*fecha) : std::string("NULL"));
  h.columns.emplace_back("DateTime_Insert_Record", SQLDateTimeLiteral(s.Now()));
  h.Text("UUID", uuid, 40);
  h.Text("Sender_TaxId", Attr(emisor, v33 ? "Rfc" : "rfc"), 13);
  h.Text("Sender_Name", Attr(emisor, v33 ? "Nombre" : "nombre"), 255);
  h.Text("Receptor_TaxId", Attr(receptor, v33 ? "Rfc" : "rfc"), 13);
  h.Text("Receptor_Name", Attr(receptor, v33 ? "Nombre" : "nombre"), 255);
  h.Text("Currency_Id", Attr(root, "Moneda"), 10);
  h.Money("Currency_Exchange", Amount(Attr(root, "TipoCambio")));
  if (v33) h.Text("MetodoPago", Attr(root, "MetodoPago"), 5);
  h.Money("Total_Amount", Amount(a("Total", "total")));
  h.columns.emplace_back("XML", SQLLiteral(xml));
  h.Money("SubTotal", Amount(a("SubTotal", "subTotal")));
  // By the tax's name: 3.3 documents name their taxes by code, so these stay
  // 0 until the detail update writes them by code.
  xml::IXMLNode impuestos = root->FindChild("Impuestos");
  const char* tax = v33 ? "Impuesto" : "impuesto";
  const char* amount = v33 ? "Importe" : "importe";
  h.Money("Impuestos_Traslado_IVA", TaxSum(impuestos, "Traslados", "Traslado", tax, amount, "IVA"));
  h.Money("Impuestos_Traslado_IEPS", TaxSum(impuestos, "Traslados", "Traslado", tax, amount, "IEPS"));
  h.Money("Impuestos_Retencion_IVA", TaxSum(impuestos, "Retenciones", "Retencion", tax, amount, "IVA"));
  h.Money("Impuestos_Retencion_ISR", TaxSum(impuestos, "Retenciones", "Retencion", tax, amount, "ISR"));
  return h;
}

// The final code by the type and the company's side, issuer first; "" keeps
// the row's code.
std::string Classify(TCfdiKind kind, const std::string& type, const std::string& rfc, const std::string& emisor,
                     const std::string& receptor) {
  if (kind == TCfdiKind::V33) {
    static const char* const kTypes[][2] = {{"I", "In"}, {"N", "No"}, {"E", "Eg"}, {"P", "Pa"}};
    for (const auto& [t, code] : kTypes)
      if (type == t && rfc == emisor) return std::string("ECfdi33") + code;
    for (const auto& [t, code] : kTypes)
      if (type == t && rfc == receptor) return std::string("ECfdi33") + code + "R";
    if (type == "T") return "ECfdi33TrR";
    return "";
  }
  static const char* const kWords[][2] = {{"INGRESO", "In"}, {"EGRESO", "Eg"}};
  for (const auto& [t, code] : kWords)
    if (type == t && rfc == emisor) return std::string("ECfdi32") + code;
  for (const auto& [t, code] : kWords)
    if (type == t && rfc == receptor) return std::string("ECfdi32") + code + "R";
  return "";
}

struct TVerdict {
  int errors = 0;
  std::string status;  // the reason, when errors > 0
  std::string json;
};

// The validator's verdict. A certificate file of the server's that cannot
// be read is no verdict: cfdi::sellado::ECertificateFileError is raised on.
TVerdict Check(const TValidationRun& settings, TCfdiKind kind, const std::string& xml, const std::string& rfc) {
  auto run = [&](auto& validator, auto&& call) {
    validator.CertifPath = settings.certificates;
    if (settings.repository) {
      validator.Repository = *settings.repository;
      validator.TimeZone = settings.time_zone;
    }
    TVerdict v;
    std::string except;
    try {
      call(StringToBase64UTF8(xml));
    } catch (const cfdi::sellado::ECertificateFileError&) {
      throw;
    } catch (const std::exception& e) {
      except = std::string("Except: ") + e.what();
    }
    const cfdi::TCfdiCheckResult& r = validator.CfdiCheckResult();
    v.errors = r.TotalErrors();
    v.json = r.JSONResult().dump();
    if (!except.empty()) {
      // The check did not run to its end: its RFCs are not known either.
      v.errors = std::max(v.errors, 1);
      v.status = except;
    } else if (rfc != r.RfcEmisor && rfc != r.RfcReceptor) {
      ++v.errors;
      v.status = "CFDI no corresponde a nuestro RFC";
    } else if (v.errors > 0) {
      v.status = "CFDI con errores: " + FailedChecks(r);
    }
    return v;
  };
  if (kind == TCfdiKind::V33) {
    cfdi::valida::TCfdi33Valida validator;
    return run(validator, [&](const std::string& b64) { validator.Valida33(b64); });
  }
  cfdi::valida::TCfdi32Valida validator;
  return run(validator, [&](const std::string& b64) { validator.Valida32(b64); });
}

// Inside the row's unit of work. A statement the database refuses there is
// raised (the row's outcome must not stand without its contents); a failure
// of the document's own leaves the validated row at 70, as the updates
// answer or mark it (Status_Process).
void UpdateDetails(TKVXUserSession& s, TCfdiKind kind, const std::string& id, const std::string& type_code) {
  cfdis::TProcessCFDIs contents;
  contents.SetKVXUserSession(&s);
  contents.RaiseRefusals = true;
  try {
    if (kind == TCfdiKind::V33) {
      contents.CFDIs_Update_Taxes_33(id);
      contents.CFDIs_Update_ComplementoGasolina(id);
      contents.CFDIs_Update_CFDIs_Relacionados(id);
      contents.CFDIs_Update_ComplementoValesdeDespensa(id);
      if (type_code == "ECfdi33PaR" || type_code == "ECfdi33Pa") contents.CFDIs_Update_ComplementoPago(id);
    } else {
      contents.CFDIs_Update_Taxes_32(id);
      contents.CFDIs_Update_ComplementoGasolina(id);
    }
  } catch (const dac::EDBConnectionError&) {
    throw;
  } catch (const std::exception& e) {
    if (IsDatabaseRefusal(e)) throw;
  }
}

// The company's RFC, looked up once a run.
const std::string& CompanyRfc(TKVXUserSession& s, TValidationRun& run, const std::string& company,
                              const std::string& ref) {
  if (auto it = run.rfcs.find(company); it != run.rfcs.end()) return it->second;
  std::string rfc;
  dac::TUniQuery r;
  TStatements(s, ref, TAnswerForm::Plain)
      .Select(r, "SELECT [Tax_Id] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company));
  if (!r.IsEmpty()) rfc = fields::Text(r, "Tax_Id");
  return run.rfcs.emplace(company, rfc).first->second;
}

}  // namespace

TValidationRun::TValidationRun(TKVXUserSession& s) {
  const TKVXServerController* c = s.KVXServerController;
  if (!c) return;
  certificates = IncludeTrailingPathDelimiter(c->CertificatesDirectory);
  const std::string ini = server_ini::ServerIniPath(c->ConfigDirectory);
  if (ini.empty()) return;
  repository = cfdi::sellado::LoadSatCertificateRepository(ini);
  time_zone = server_ini::ReadCfdiTimeZone(ini);
}

namespace {

// What one row's check gives: its columns, or nothing when the row is gone.
struct TRowOutcome {
  bool found = false;
  bool ok = false;
  std::string type_code;
  TSQLColumns columns;
};

// Reads, checks, classifies the row; raises what its statements and the
// validator raise (Check).
TRowOutcome Judge(TKVXUserSession& s, TCfdiKind kind, const std::string& id, TValidationRun& run) {
  const std::string ref = Ref(kind);
  TRowOutcome out;
  dac::TUniQuery q;
  TStatements(s, ref, TAnswerForm::Plain)
      .Select(q,
              "SELECT [Id],[Company],[Type_Code],[Source_Text],[XML] FROM "
              "*database*.[electronic_invoice] WHERE [Id]=" +
                  SQLLiteral(id));
  if (q.IsEmpty()) return out;
  out.found = true;
  const std::string company = fields::Text(q, "Company");
  out.type_code = fields::Text(q, "Type_Code");
  std::string stored = fields::Text(q, "Source_Text");
  if (stored.empty() && kind == TCfdiKind::V33) stored = fields::Text(q, "XML");

  const std::string rfc = CompanyRfc(s, run, company, ref);

  TSQLColumns set;
  TVerdict v;
  const cfdi::TReceivedText text = cfdi::ReceivedCfdiText(stored);
  if (stored.empty()) {
    v.errors = 1;
    v.status = "Except: Load Xml: el documento está vacío";
    v.json = cfdi::TCfdiCheckResult().JSONResult().dump();
  } else if (!text.ok) {
    // Refused before any parser saw it.
    v.errors = 1;
    v.status = text.error;
    v.json = cfdi::TCfdiCheckResult().JSONResult().dump();
  } else {
    v = Check(run, kind, text.xml, rfc);
    xml::IXMLNode root;
    std::string uuid;
    bool loaded = false;
    std::string load_error;
    if (kind == TCfdiKind::V33) {
      cfdi::TCfdi33 holder;
      loaded = holder.LoadFromString(text.xml);
      load_error = holder.LoadError();
      root = holder.Datos();
      uuid = holder.UUID;
    } else {
      cfdi::TCfdi32 holder;
      loaded = holder.LoadFromString(text.xml);
      root = holder.Datos();
      uuid = holder.UUID;
    }
    if (!loaded) {
      ++v.errors;
      if (v.status.empty())
        v.status = "Error al cargar el documento" + (load_error.empty() ? "" : ": " + load_error);
    }
    xml::IXMLNode emisor = loaded ? root->FindChild("Emisor") : nullptr;
    const std::string emisor_rfc = Attr(emisor, kind == TCfdiKind::V33 ? "Rfc" : "rfc");
    if (!emisor_rfc.empty()) {
      const std::string type =
          UpperAZ(Trim(Attr(root, kind == TCfdiKind::V33 ? "TipoDeComprobante" : "tipoDeComprobante")));
      const std::string receptor_rfc =
          Attr(root->FindChild("Receptor"), kind == TCfdiKind::V33 ? "Rfc" : "rfc");
      const std::string code = Classify(kind, type, rfc, emisor_rfc, receptor_rfc);
      if (!code.empty()) out.type_code = code;
      THeader h = ReadHeader(s, kind, root, uuid, text.xml);
      if (!h.too_long.empty()) {
        ++v.errors;
        v.status = h.too_long;  // nothing of the header is written
      } else {
        set = std::move(h.columns);
        if (h.bad_date) {
          ++v.errors;
          if (v.status.empty()) v.status = "Error: Fecha no es una fecha válida: " + h.fecha;
        }
      }
    }
  }

  out.ok = v.errors < 1;
  out.columns = {{"Validation", SQLLiteral(v.json)}, {"Type_Code", SQLLiteral(out.type_code)}};
  out.columns.insert(out.columns.end(), set.begin(), set.end());
  out.columns.push_back(
      {"Status", SQLLiteral(out.ok ? TElectronicInvoiceStatus::Stamped : TElectronicInvoiceStatus::Refused)});
  out.columns.push_back({"Last_Status", SQLLiteral(out.ok ? std::string("OK") : FitOutcome(v.status))});
  return out;
}

// The row's outcome and, at 70, its contents: one unit of work.
void Store(TKVXUserSession& s, TCfdiKind kind, const std::string& id, const TRowOutcome& outcome) {
  TUnitOfWork work(s, "zzz_cfdi_validation");
  TStatements(s, Ref(kind), TAnswerForm::Plain)
      .Execute(SQLUpdateStatement("electronic_invoice", outcome.columns, "[Id]=" + SQLLiteral(id)));
  if (outcome.ok) UpdateDetails(s, kind, id, outcome.type_code);
  work.Commit();
}

// `columns` alone on the row, in a unit of its own.
void WriteAlone(TKVXUserSession& s, TCfdiKind kind, const std::string& id, const TSQLColumns& columns) {
  TUnitOfWork work(s, "zzz_cfdi_validation");
  TStatements(s, Ref(kind), TAnswerForm::Plain)
      .Execute(SQLUpdateStatement("electronic_invoice", columns, "[Id]=" + SQLLiteral(id)));
  work.Commit();
}

// A row whose check met a certificate file it could not read waits this long
// before it is taken again.
constexpr double kCertificateRetryDays = 60.0 / 86400.0;  // a minute

}  // namespace

void ValidateReceivedRow(TKVXUserSession& s, TCfdiKind kind, const std::string& id, TValidationRun& run) {
  TSQLColumns failed;
  try {
    const TRowOutcome outcome = Judge(s, kind, id, run);
    if (!outcome.found) return;
    Store(s, kind, id, outcome);
    return;
  } catch (const dac::EDBConnectionError&) {
    throw;  // the row's work went with the link: it waits for the next pass
  } catch (const cfdi::sellado::ECertificateFileError& e) {
    // The server's own file, not the document: no verdict. The row keeps its
    // status and says why it waits.
    failed = {{"Last_Status", SQLLiteral(FitOutcome(kCertificateWait + std::string(e.what())))},
              {"Retries", "IFNULL([Retries],0)+1"},
              {"Next_Retry", SQLDateTimeLiteral(s.Now() + kCertificateRetryDays)}};
  } catch (const std::exception& e) {
    // A statement the database refused is the row's answer, told as the
    // database's failure, never as the document's; anything else raised on
    // the document ends it as the validator's exception does.
    const std::string reason(WithoutStatement(FailureMessage(e)));
    failed = {{"Status", SQLLiteral(TElectronicInvoiceStatus::Refused)},
              {"Last_Status", SQLLiteral(FitOutcome((IsDatabaseRefusal(e) ? kNotStored : "Except: ") + reason))}};
  }
  WriteAlone(s, kind, id, failed);
}

void ValidateQueue(TKVXUserSession& s, TCfdiKind kind, int limit,
                   const std::function<void(const std::string& id, TValidationRun& run)>& validate) {
  const std::string codes = kind == TCfdiKind::V33
                                ? "('ECfdi33InR','ECfdi33EgR','ECfdi33TrR','ECfdi33?R','ECfdi33PaR')"
                                : "('ECfdi32InR','ECfdi32EgR','ECfdi32TrR','ECfdi?R','ECfdi32?R')";
  std::vector<std::string> ids;
  try {
    dac::TUniQuery q;
    TStatements(s, kind == TCfdiKind::V33 ? "processCfdi33Validation" : "processCfdi32Validation", TAnswerForm::Plain)
        .Select(q, "SELECT [Id] FROM *database*.[electronic_invoice] WHERE ([Status] IN (" +
                       SQLLiteral(TElectronicInvoiceStatus::Queued) + "," +
                       SQLLiteral(TElectronicInvoiceStatus::QueuedAlternate) + "," +
                       SQLLiteral(TElectronicInvoiceStatus::CancellationAsked) + ")) AND ([Type_Code] IN " + codes +
                       ") AND ([Next_Retry] IS NULL OR [Next_Retry]<=" + SQLDateTimeLiteral(s.Now()) +
                       ") ORDER BY [Id] LIMIT " + std::to_string(limit));
    for (q.First(); !q.Eof(); q.Next()) ids.push_back(q.FieldByName("Id").AsString());
  } catch (const std::exception&) {
    return;  // the queue waits for the next run
  }
  TValidationRun run(s);
  for (const std::string& id : ids) {
    // An outcome that could not be written leaves the row as it was, for the
    // next run, and the others go on; a lost link ends the pass.
    GuardRow([&] {
      validate(id, run);
      return std::string();
    });
  }
}

}  // namespace kvx::process::inbox::detail
