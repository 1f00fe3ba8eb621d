// What the tests and the benchmark of received CFDI to documents share:
// received CFDI 3.3 (with local taxes) and 3.2 written from a short
// description, and the front end's services on 127.0.0.1.
//
// The front end: its token route checks the type "SystemZureZaz", the
// installation's master PIN, the entity and the company; its insert routes
// check the bearer token and a body of exactly {"XmlB64": "..."}, keep the
// bytes received, insert the electronic_invoice row into the entity database
// as the front end does (or find the one that holds the UUID) and answer its
// Id. A Mode makes it misbehave.
#pragma once

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/KVX.Base64.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "support/HttpPeer.h"
#include "support/TestDatabase.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace zzz::test::received {

// Turns short descriptions of invoices into CFDI XML and plays the front end that takes them in.
// Cfdi33 and Cfdi32 render the XML; an insert request brings it back to FrontEnd, which decodes
// it, reads attributes with Attr and files a row in the entity database. UseWorker writes to
// "server.ini" the same PIN that the token route compares, and sets the same entity on the
// session, so the constants below hold both sides together. A FrontEnd listens from its
// constructor on, and what its handlers record is read back under one lock.
inline constexpr char kEntity[] = "E1";
inline constexpr char kCompany[] = "C01";
inline constexpr char kPin[] = "Pin.Of.This.Test.0123456";

// A worker's session on the test databases as the conversion needs it: a
// "server.ini" with the master PIN and a temporary folder, both in `dir`
// (ending in "/").
inline void UseWorker(kvx::TKVXUserSession& session, kvx::TKVXServerController& controller, const TestDatabases& db,
                      const std::string& dir) {
  // Creates `dir` itself along with "temp", so it comes before the file written into `dir`. Paths
  // are joined as plain text: without the trailing "/", "x" would give "xtemp".
  std::filesystem::create_directories(dir + "temp");
  WriteFile(dir + "server.ini", std::string("[ZelkorZureZaz]\nAPIRestServer_MasterPIN=") + kPin + "\n");
  controller.ConfigDirectory = dir;
  controller.TempDirectory = dir + "temp/";
  UseTestDatabases(session, db, &controller, kEntity);
  session.ParametersDatabaseSet("");
}

// One tax entry, all as text copied to the XML. `importe` is never worked out from `tasa`, so the
// caller keeps the two in agreement. `factor` stands last so that {"002", "0.160000", "16.00"} can
// leave it at its default.
struct Tax {
  std::string impuesto, tasa, importe, factor = "Tasa";
};

// One line of the invoice. The defaults agree with each other (100.00 at 0.160000 gives 16.00),
// but a setter changes its own field alone: Importe("50.00") still carries a tax of 16.00 unless
// Traslados is given too.
struct Concept {
  std::string descripcion = "Pintura";
  std::string importe = "100.00";
  // Written as it stands and used in no sum: `importe` is the line's whole amount whatever the
  // quantity.
  std::string cantidad = "1";
  std::string descuento;
  std::vector<Tax> traslados{{"002", "0.160000", "16.00"}};
  std::vector<Tax> retenciones;
  std::string clave = "31211500";
  std::string unidad = "H87";

  // Chained setters: rc::Concept().Desc("Brochas").Importe("50.00").
  Concept& Desc(std::string v) {
    // The setters return a reference to the object they are called on. A chain begun on a
    // temporary has to be copied within the same statement, as a reference kept to it would
    // dangle.
    descripcion = std::move(v);
    return *this;
  }
  Concept& Importe(std::string v) {
    importe = std::move(v);
    return *this;
  }
  Concept& Cantidad(std::string v) {
    cantidad = std::move(v);
    return *this;
  }
  Concept& Traslados(std::vector<Tax> v) {
    // Replaces the whole list, the default tax included; an empty list leaves the line without
    // transferred taxes.
    traslados = std::move(v);
    return *this;
  }
  Concept& Retenciones(std::vector<Tax> v) {
    retenciones = std::move(v);
    return *this;
  }
};

// The description Cfdi33 renders. It holds no totals: they are summed from the concepts and the
// local taxes, so the default invoice comes to 100.00 + 16.00 = 116.00.
struct Cfdi {
  std::string tipo = "I";
  std::string serie = "A";
  std::string folio = "50";
  std::string fecha = "2024-03-05T23:40:10";
  std::string moneda = "MXN";
  // Left out of the XML when empty. Neither it nor `moneda` converts an amount.
  std::string tipo_cambio;
  std::string emisor_rfc = "EKU9003173C9", emisor_nombre = "ESCUELA KEMPER URGATE";
  std::string receptor_rfc = "URE180429TM6", receptor_nombre = "UNIVERSIDAD ROBOTICA ESPAÑOLA";
  // FrontEnd finds existing rows by this value: two invoices of one company that both keep the
  // default get the same Id, so a test that wants two rows sets a second UUID.
  std::string uuid = "6F3E5B7C-1A2B-4C3D-8E9F-0A1B2C3D4E5F";
  // Starts with one default line, so push_back adds a second one; assign the vector to replace it.
  std::vector<Concept> concepts{Concept{}};
  // Local taxes (the implocal complement); "" for none.
  std::string local_traslado, local_retencion;
};

// Text that does not parse counts as zero instead of raising. A mistyped amount thus drops out of
// the totals while its text still goes to the XML.
inline kvx::Currency Amt(const std::string& t) { return kvx::Currency::Parse(t).value_or(kvx::Currency()); }
inline std::string Money(kvx::Currency c) { return c.ToString(2); }

// Works character by character, so the "&" of an entity it has just written is not escaped again.
// It covers what a double-quoted attribute needs; ">" and the apostrophe may stand there as they
// are.
inline std::string XmlEscape(const std::string& t) {
  std::string out;
  for (char c : t) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A stamped CFDI 3.3 as a supplier's or a customer's system writes it.
inline std::string Cfdi33(const Cfdi& d) {
  // One pass over the concepts writes their XML and gathers these sums, so the totals in the
  // header come from the same amounts as the lines.
  kvx::Currency subtotal, discount, transferred, retained, local;
  struct Row {
    std::string impuesto, tasa, factor;
    kvx::Currency amount;
  };
  std::vector<Row> tras, ret;
  std::string conceptos;
  for (const Concept& c : d.concepts) {
    subtotal += Amt(c.importe);
    discount += Amt(c.descuento);
    // The base is net of the discount: 100.00 less 10.00 writes Base="90.00". The tax amount
    // remains the one given.
    const kvx::Currency base = Amt(c.importe) - Amt(c.descuento);
    std::string x = "<cfdi:Concepto ClaveProdServ=\"" + c.clave + "\" Cantidad=\"" + c.cantidad + "\" ClaveUnidad=\"" +
                    c.unidad + "\" Descripcion=\"" + XmlEscape(c.descripcion) + "\" ValorUnitario=\"" + c.importe +
                    "\" Importe=\"" + c.importe + "\"" +
                    (c.descuento.empty() ? "" : " Descuento=\"" + c.descuento + "\"") + ">";
    if (!c.traslados.empty() || !c.retenciones.empty()) {
      x += "<cfdi:Impuestos>";
      if (!c.traslados.empty()) {
        x += "<cfdi:Traslados>";
        for (const Tax& t : c.traslados) {
          x += "<cfdi:Traslado Base=\"" + Money(base) + "\" Impuesto=\"" + t.impuesto + "\" TipoFactor=\"" + t.factor +
               "\" TasaOCuota=\"" + t.tasa + "\" Importe=\"" + t.importe + "\"/>";
          transferred += Amt(t.importe);
          // Transferred taxes are merged by tax and rate: 16.00 and 8.00 of "002" at "0.160000"
          // become one row of 24.00, while "0.080000" opens another. Rates are compared as text,
          // so "0.16" and "0.160000" stay apart.
          bool found = false;
          for (Row& r : tras)
            if (r.impuesto == t.impuesto && r.tasa == t.tasa) r.amount += Amt(t.importe), found = true;
          if (!found) tras.push_back({t.impuesto, t.tasa, t.factor, Amt(t.importe)});
        }
        x += "</cfdi:Traslados>";
      }
      if (!c.retenciones.empty()) {
        x += "<cfdi:Retenciones>";
        for (const Tax& t : c.retenciones) {
          x += "<cfdi:Retencion Base=\"" + Money(base) + "\" Impuesto=\"" + t.impuesto + "\" TipoFactor=\"" + t.factor +
               "\" TasaOCuota=\"" + t.tasa + "\" Importe=\"" + t.importe + "\"/>";
          retained += Amt(t.importe);
          // Retained taxes are merged by tax alone, whatever their rates, because the summary's
          // Retencion shows no rate; the new row leaves rate and factor empty for that reason.
          bool found = false;
          for (Row& r : ret)
            if (r.impuesto == t.impuesto) r.amount += Amt(t.importe), found = true;
          if (!found) ret.push_back({t.impuesto, "", "", Amt(t.importe)});
        }
        x += "</cfdi:Retenciones>";
      }
      x += "</cfdi:Impuestos>";
    }
    conceptos += x + "</cfdi:Concepto>";
  }
  local = Amt(d.local_traslado) - Amt(d.local_retencion);
  // Types P and T get no tax summary, and the total below leaves their taxes out as well. The
  // taxes inside each concept are still written, so a caller who wants none empties both lists.
  const bool with_taxes = d.tipo != "P" && d.tipo != "T" && (!tras.empty() || !ret.empty());
  std::string impuestos;
  if (with_taxes) {
    impuestos = "<cfdi:Impuestos" +
                (ret.empty() ? std::string() : " TotalImpuestosRetenidos=\"" + Money(retained) + "\"") +
                (tras.empty() ? std::string() : " TotalImpuestosTrasladados=\"" + Money(transferred) + "\"") + ">";
    // The schema wants Retenciones before Traslados here, the reverse of their order inside a
    // concept.
    if (!ret.empty()) {
      impuestos += "<cfdi:Retenciones>";
      for (const Row& r : ret)
        impuestos += "<cfdi:Retencion Impuesto=\"" + r.impuesto + "\" Importe=\"" + Money(r.amount) + "\"/>";
      impuestos += "</cfdi:Retenciones>";
    }
    if (!tras.empty()) {
      impuestos += "<cfdi:Traslados>";
      for (const Row& r : tras)
        impuestos += "<cfdi:Traslado Impuesto=\"" + r.impuesto + "\" TipoFactor=\"" + r.factor + "\" TasaOCuota=\"" +
                     r.tasa + "\" Importe=\"" + Money(r.amount) + "\"/>";
      impuestos += "</cfdi:Traslados>";
    }
    impuestos += "</cfdi:Impuestos>";
  }
  std::string implocal;
  // Decided by the text, not the amount: "0.00" still writes the complement. Both totals are
  // written even when one side is absent. The rates shown in it are fixed labels and enter no
  // calculation.
  if (!d.local_traslado.empty() || !d.local_retencion.empty()) {
    implocal = "<implocal:ImpuestosLocales version=\"1.0\" TotaldeRetenciones=\"" + Money(Amt(d.local_retencion)) +
               "\" TotaldeTraslados=\"" + Money(Amt(d.local_traslado)) + "\">";
    if (!d.local_retencion.empty())
      implocal += "<implocal:RetencionesLocales ImpLocRetenido=\"Cedular\" TasadeRetencion=\"4.00\" Importe=\"" +
                  d.local_retencion + "\"/>";
    if (!d.local_traslado.empty())
      implocal += "<implocal:TrasladosLocales ImpLocTrasladado=\"ISH\" TasadeTraslado=\"10.00\" Importe=\"" +
                  d.local_traslado + "\"/>";
    implocal += "</implocal:ImpuestosLocales>";
  }
  // Example: 100.00 with no discount, 16.00 transferred, a local tax of 10.00 and a local
  // retention of 4.00 give 100.00 + 16.00 + 6.00 = 122.00. Local taxes count for every type, even
  // where `with_taxes` is false.
  const kvx::Currency total = subtotal - discount + (with_taxes ? transferred - retained : kvx::Currency()) + local;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:implocal=\"http://www.sat.gob.mx/implocal\" "
         "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" "
         "xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/3 http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv33.xsd "
         "http://www.sat.gob.mx/implocal http://www.sat.gob.mx/sitio_internet/cfd/implocal/implocal.xsd\" "
         "Version=\"3.3\" Serie=\"" +
         XmlEscape(d.serie) + "\" Folio=\"" + XmlEscape(d.folio) + "\" Fecha=\"" + d.fecha +
         "\" Sello=\"c2VsbG8=\" FormaPago=\"03\" NoCertificado=\"30001000000500003416\" Certificado=\"Y2VydA==\" "
         "SubTotal=\"" +
         Money(subtotal) + "\"" + (discount.IsZero() ? "" : " Descuento=\"" + Money(discount) + "\"") + " Moneda=\"" +
         d.moneda + "\"" + (d.tipo_cambio.empty() ? "" : " TipoCambio=\"" + d.tipo_cambio + "\"") + " Total=\"" +
         Money(total) + "\" TipoDeComprobante=\"" + d.tipo + "\"" +
         (d.tipo == "I" || d.tipo == "E" ? " MetodoPago=\"PUE\"" : "") +
         " LugarExpedicion=\"42501\">"
         "<cfdi:Emisor Rfc=\"" +
         d.emisor_rfc + "\" Nombre=\"" + XmlEscape(d.emisor_nombre) + "\" RegimenFiscal=\"601\"/>" +
         "<cfdi:Receptor Rfc=\"" + d.receptor_rfc + "\" Nombre=\"" + XmlEscape(d.receptor_nombre) +
         "\" UsoCFDI=\"G03\"/>" + "<cfdi:Conceptos>" + conceptos + "</cfdi:Conceptos>" + impuestos +
         "<cfdi:Complemento>" + implocal + "<tfd:TimbreFiscalDigital Version=\"1.1\" UUID=\"" + d.uuid +
         "\" FechaTimbrado=\"2024-03-05T23:41:00\" RfcProvCertif=\"SAT970701NN3\" SelloCFD=\"c2VsbG8=\" "
         "NoCertificadoSAT=\"00001000000505142236\" SelloSAT=\"c2VsbG8=\"/>"
         "</cfdi:Complemento></cfdi:Comprobante>\n";
}

// A stamped CFDI 3.2 with two transferred entries of one tax at one rate
// (the first may be written in another case, as some issuers did, which
// the schema refuses) and one retained.
struct Cfdi32Spec {
  std::string first_impuesto = "IVA";
  std::string tipo = "ingreso";
  std::string folio = "500";
  std::string uuid = "AAAAAAAA-1111-4222-8333-444444444444";
  std::string receptor_rfc = "URE180429TM6";
  std::string fecha = "2016-03-01T00:15:09";
};

inline std::string Cfdi32(const Cfdi32Spec& d) {
  // The amounts are fixed and agree: 200.00 + 100.00 = 300.00, plus 32.00 + 16.00 transferred,
  // less 4.00 retained, is 344.00. Changing one of them means changing the totals by hand. The
  // fields of `d` go in unescaped.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" "
         "xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/3 http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv32.xsd\" "
         "version=\"3.2\" serie=\"B\" folio=\"" +
         d.folio +
         "\" fecha=\"" + d.fecha + "\" sello=\"c2VsbG8=\" formaDePago=\"Pago en una sola exhibicion\" "
         "noCertificado=\"30001000000300023708\" certificado=\"Y2VydA==\" subTotal=\"300.00\" total=\"344.00\" "
         "tipoDeComprobante=\"" +
         d.tipo +
         "\" metodoDePago=\"01\" LugarExpedicion=\"Zapopan, Jalisco\" NumCtaPago=\"1234\" Moneda=\"MXN\">"
         "<cfdi:Emisor rfc=\"EKU9003173C9\" nombre=\"ESCUELA KEMPER URGATE\">"
         "<cfdi:RegimenFiscal Regimen=\"601\"/></cfdi:Emisor>"
         "<cfdi:Receptor rfc=\"" +
         d.receptor_rfc +
         "\" nombre=\"UNIVERSIDAD ROBOTICA ESPAÑOLA\"/>"
         "<cfdi:Conceptos>"
         "<cfdi:Concepto cantidad=\"1\" unidad=\"pieza\" descripcion=\"Cuaderno\" valorUnitario=\"200.00\" "
         "importe=\"200.00\"/>"
         "<cfdi:Concepto cantidad=\"2\" unidad=\"pieza\" descripcion=\"Lapiz\" valorUnitario=\"50.00\" "
         "importe=\"100.00\"/>"
         "</cfdi:Conceptos>"
         "<cfdi:Impuestos totalImpuestosRetenidos=\"4.00\" totalImpuestosTrasladados=\"48.00\">"
         "<cfdi:Retenciones><cfdi:Retencion impuesto=\"ISR\" importe=\"4.00\"/></cfdi:Retenciones>"
         "<cfdi:Traslados><cfdi:Traslado impuesto=\"" +
         d.first_impuesto +
         "\" tasa=\"16.00\" importe=\"32.00\"/>"
         "<cfdi:Traslado impuesto=\"IVA\" tasa=\"16.00\" importe=\"16.00\"/></cfdi:Traslados>"
         "</cfdi:Impuestos>"
         "<cfdi:Complemento><tfd:TimbreFiscalDigital version=\"1.0\" UUID=\"" +
         d.uuid +
         "\" FechaTimbrado=\"2016-03-01T00:16:00\" selloCFD=\"c2VsbG8=\" noCertificadoSAT=\"00001000000300001234\" "
         "selloSAT=\"c2VsbG8=\"/></cfdi:Complemento></cfdi:Comprobante>\n";
}

// The text of the attribute `name` in `xml` ("" when absent).
inline std::string Attr(const std::string& xml, const std::string& name) {
  // The leading space and the `="` make the name match whole: "Total" finds neither SubTotal nor
  // TotalImpuestosTrasladados. Case counts, and the first match in the text wins, so "Rfc" gives
  // the issuer's, which is written before the receptor's.
  const std::string key = " " + name + "=\"";
  const size_t at = xml.find(key);
  if (at == std::string::npos) return "";
  const size_t end = xml.find('"', at + key.size());
  return xml.substr(at + key.size(), end - at - key.size());
}

class FrontEnd {
 public:
  // The modes act on the insert routes only, after the request is checked and its XML kept; tokens
  // are still given. NoId answers 200 with an empty object and stores no row; ForeignId files the
  // row under company "C99" and answers that row's Id.
  enum class Mode { Normal, Status500, NoId, ForeignId };

  explicit FrontEnd(const TestDatabases& db) : e_("`" + db.Entity() + "`.") {
    TestDatabases::Connect(sql_);
    // One request per connection: a kept-alive connection would hold the
    // peer's stop for its idle time-out.
    peer_.server.set_keep_alive_max_count(1);
    peer_.server.Post("/Auth/AuthTokens/TokenCreate", [](const httplib::Request& rq, httplib::Response& rs) {
      // With exceptions off, a body that is not JSON comes back as a discarded value, which the
      // next test turns into a 401.
      auto j = nlohmann::json::parse(rq.body, nullptr, false);
      if (j.is_discarded() || j.value("TokenType", "") != "SystemZureZaz" || j.value("MasterPIN", "") != kPin ||
          j.value("EntityId", "") != kEntity || j.value("CompanyId", "").empty()) {
        rs.status = 401;
        rs.set_content("denied", "text/plain");
        return;
      }
      // The token carries the company ("tok-C01"), so Insert can read it back without a table of
      // issued tokens.
      rs.set_content(nlohmann::json{{"value", "tok-" + j.value("CompanyId", "")}}.dump(), "application/json");
    });
    // Makes one handler per route. `type_code` is captured by value because the parameter is gone
    // by the time a request arrives.
    auto insert = [this](const std::string& type_code) {
      return [this, type_code](const httplib::Request& rq, httplib::Response& rs) { Insert(type_code, rq, rs); };
    };
    peer_.server.Post("/Services/ServiceCFDI/Cfdi33InsertToEInvoice", insert("ECfdi33InR"));
    peer_.server.Post("/Services/ServiceCFDI/Cfdi32InsertToEInvoice", insert("ECfdi32InR"));
    // Comes last: the connection is open and the routes are in place before the first request can
    // arrive.
    peer_.Start();
  }

  std::string Url() const { return peer_.Url(); }
  // Atomic because a test may change it while a handler runs; an insert request reads it without
  // the test taking the lock.
  std::atomic<Mode> mode{Mode::Normal};

  // The CFDI received (the decoded XmlB64 of every insert request).
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> lock(m_);
    return received_;
  }
  int Requests() {
    std::lock_guard<std::mutex> lock(m_);
    // Counts refused insert requests too (401 and 400), so it can exceed the size of Received().
    // Token requests are not counted.
    return requests_;
  }

 private:
  void Insert(const std::string& type_code, const httplib::Request& rq, httplib::Response& rs) {
    // Held for the whole request: it guards the one connection as well as the counters, and keeps
    // the search and the insert below together, so two requests at once with the same UUID make
    // one row.
    std::lock_guard<std::mutex> lock(m_);
    ++requests_;
    const std::string auth = rq.get_header_value("Authorization");
    if (auth.rfind("Bearer tok-", 0) != 0) {
      rs.status = 401;
      rs.set_content("bad token", "text/plain");
      return;
    }
    // 11 is the length of "Bearer tok-": "Bearer tok-C01" gives "C01".
    const std::string company = auth.substr(11);
    auto j = nlohmann::json::parse(rq.body, nullptr, false);
    // The body is rebuilt and compared as text, so the spacing counts too: without the space after
    // the colon it is refused. The earlier tests make sure the key exists before it is read.
    if (j.is_discarded() || !j.is_object() || j.size() != 1 || !j.contains("XmlB64") ||
        rq.body != "{\"XmlB64\": \"" + j["XmlB64"].get<std::string>() + "\"}") {
      rs.status = 400;
      rs.set_content("bad body", "text/plain");
      return;
    }
    const std::string xml = kvx::Base64DecodeBytes(j["XmlB64"].get<std::string>());
    // Kept before the mode is looked at, so a test can see what was sent even when the answer is a
    // failure.
    received_.push_back(xml);
    if (mode == Mode::Status500) {
      rs.status = 500;
      rs.set_content("the front end failed", "text/plain");
      return;
    }
    if (mode == Mode::NoId) {
      rs.set_content("{}", "application/json");
      return;
    }
    const std::string uuid = Attr(xml, "UUID");
    const std::string owner = mode == Mode::ForeignId ? "C99" : company;
    dac::TUniQuery q;
    q.SetConnection(&sql_);
    // Searches within one company, so sending an invoice again answers the first Id, while the
    // same UUID under another company gets a row of its own.
    q.SetSQL("SELECT Id FROM " + e_ + "electronic_invoice WHERE UUID=" + kvx::SQLLiteral(uuid) +
             " AND Company=" + kvx::SQLLiteral(owner));
    q.Open();
    std::string id;
    if (!q.IsEmpty()) {
      id = q.Fields(0).AsString();
    } else {
      // The first Id is EI10000001. The count belongs to this object: another FrontEnd starts
      // again from the same number.
      id = "EI" + std::to_string(10000000 + ++next_);
      // Version 3.2 writes its attribute names in lower case ("total", "rfc"), and Attr minds the
      // case. The receptor's tax id is searched for from the word "Receptor" on, since the first
      // one in the text is the issuer's.
      const bool v32 = type_code == "ECfdi32InR";
      sql_.ExecSQL("INSERT INTO " + e_ +
                   "electronic_invoice (Id, Company, Unique_Id, Type_Code, Status, XML, UUID, Total_Amount, "
                   "Sender_TaxId, Receptor_TaxId) VALUES (" +
                   kvx::SQLLiteral(id) + "," + kvx::SQLLiteral(owner) + "," + kvx::SQLLiteral(uuid) + "," +
                   kvx::SQLLiteral(type_code) + ",70," + kvx::SQLLiteral(xml) + "," + kvx::SQLLiteral(uuid) + "," +
                   kvx::SQLLiteral(Amt(Attr(xml, v32 ? "total" : "Total"))) + "," +
                   kvx::SQLLiteral(Attr(xml, v32 ? "rfc" : "Rfc")) + "," +
                   kvx::SQLLiteral(Attr(xml.substr(xml.find("Receptor")), v32 ? "rfc" : "Rfc")) + ")");
    }
    rs.set_content(nlohmann::json{{"Id", id}}.dump(), "application/json");
  }

  std::string e_;
  dac::TUniConnection sql_;
  std::mutex m_;
  std::vector<std::string> received_;
  int requests_ = 0;
  int next_ = 0;
  HttpPeer<> peer_;  // last: stopped before the members its handlers use
};

}  // namespace zzz::test::received
