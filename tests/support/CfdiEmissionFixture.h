// What the emission tests and the emission benchmark share: an entity with a
// company whose certificate is the tax authority's test CSD (EKU9003173C9),
// its private key stored the way the certificate store keeps it, a valid
// CFDI INI text, sales documents queued for emission, and the front end's
// services on loopback.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/KVX.Base64.h"
#include "base/KVX.Database0.h"
#include "base/KVX.SQLLiteral.h"
#include "cfdi/sellado/cfdi.Sellado.Certificates.h"
#include "platform/Crypto.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/emission/KVX.CertificateRow.h"
#include "support/CfdiDocuments.h"
#include "support/HttpPeer.h"
#include "support/Scramble.h"
#include "support/TestDatabase.h"
#include "support/TestEnv.h"

namespace zzz::test::emission {

inline constexpr char kEntity[] = "ent0000001";
inline constexpr char kCompany[] = "C01";
inline constexpr char kCertificate[] = "CERT000001";
// The company's provider account: neither may appear in any stored, posted
// or mailed text, in any encoding (the password holds the marks that URL,
// XML and JSON encode).
inline constexpr char kPacUser[] = "usuario-pac-7781";
inline constexpr char kPacPassword[] = "S3creto&<PAC> \"9'+/!";

using zzz::test::Scramble;

struct StoredCsd {
  std::string certificate_base64;
  std::string key_xml_base64;  // what the seal takes
  std::string key_stored;      // certificates.Private_XML_Base64
  std::string number;
  kvx::TDateTime valid_from = 0, valid_to = 0;  // UTC, as the certificate says
};

inline StoredCsd TestCsd(int key_index) {
  StoredCsd c;
  const std::string dir = SatDir() + "/csd-test/";
  c.certificate_base64 = platform::Base64Encode(ReadFile(dir + "EKU9003173C9.cer"));
  c.key_xml_base64 =
      platform::Base64Encode(platform::PrivateKeyToXml(ReadFile(dir + "EKU9003173C9.key"), "12345678a"));
  c.key_stored = Scramble(c.key_xml_base64, key_index);
  cfdi::sellado::TCertificate509 cert;
  cert.LoadBase64(c.certificate_base64);
  c.number = cert.NoCert();
  c.valid_from = cert.ValidFrom();
  c.valid_to = cert.ValidTo();
  return c;
}

// The base income document (support/CfdiDocuments.h) with its series and folio,
// then `edits`.
inline std::string IncomeIni(const std::string& serie, const std::string& folio, std::vector<IniEdit> edits = {}) {
  edits.insert(edits.begin(), {IniSet("Comprobante", "Serie", serie), IniSet("Comprobante", "Folio", folio)});
  return EditIni(IncomeIni33(), edits);
}

// The entity's rows: its global `entities` row (provider key `entity_pac`),
// the global parameters, the entity-database parameters `db_config`, the
// company C01 with provider key `company_pac`, and its certificate (the row
// the project's certificate writer makes, the company's included).
inline void SeedEntity(dac::TUniConnection& c, const TestDatabases& db, const StoredCsd& csd,
                       const std::string& db_config, const std::string& entity_pac = "MvxTest",
                       const std::string& company_pac = "Default", const std::string& global_config = "") {
  using kvx::SQLLiteral;
  const std::string g = "`" + db.Global() + "`.", e = "`" + db.Entity() + "`.";
  for (const char* t : {"electronic_invoice", "legal_entities", "certificates", "database_config",
                        "purchases_sales_master", "sat_payments_master", "payroll_paychecks_employee"})
    c.ExecSQL("DELETE FROM " + e + t);
  c.ExecSQL("DELETE FROM " + g + "entities");
  c.ExecSQL("DELETE FROM " + g + "config");
  c.ExecSQL("INSERT INTO " + g + "config (Id, Config_File) VALUES (1, " + SQLLiteral(global_config) + ")");
  c.ExecSQL("INSERT INTO " + g +
            "entities (Id, Database_Connection, ProcessServer_Number, ProcessServer_LastStatus, "
            "ProcessServer_LastStatus_Description, Sat_Pac_Cfdi) VALUES (" +
            SQLLiteral(kEntity) + ", " + SQLLiteral(db.Entity()) + ", 1, 10, 'Start 0a', " +
            SQLLiteral(entity_pac) + ")");
  c.ExecSQL("INSERT INTO " + e + "database_config (Id, Config_File) VALUES (" + SQLLiteral(kEntity) + ", " +
            SQLLiteral(db_config) + ")");
  c.ExecSQL("INSERT INTO " + e +
            "legal_entities (Id, Name, Tax_Id, Config_File, Certificate_Id, Sat_Pac_Cfdi, PAC_User, PAC_Password) "
            "VALUES (" + SQLLiteral(kCompany) + ", 'ESCUELA KEMPER URGATE', 'EKU9003173C9', " +
            SQLLiteral("[PurchasesSales]\r\nDecimalsDetail=2\r\n[EMail]\r\neMailCC_Invoice=cc@example.com\r\n") +
            ", " + SQLLiteral(kCertificate) + ", " + SQLLiteral(company_pac) + ", " + SQLLiteral(kPacUser) + ", " +
            SQLLiteral(kPacPassword) + ")");
  // The certificate's row as zzz-certificate-row writes it.
  kvx::process::emission::TCertificateRow certificate;
  certificate.id = kCertificate;
  certificate.company = kCompany;
  certificate.number = csd.number;
  certificate.certificate_base64 = csd.certificate_base64;
  certificate.key_stored = csd.key_stored;
  certificate.valid_from = csd.valid_from;
  certificate.valid_to = csd.valid_to;
  c.ExecSQL(kvx::process::emission::CertificateRowInsert(certificate, e + "certificates"));
}

// A sales document at 10 and its CFDI queued at 10.
inline void QueueSale(dac::TUniConnection& c, const TestDatabases& db, const std::string& id,
                      const std::string& ini, const std::string& type_code = "ECfdi33In",
                      const std::string& source_type = "SIIn1") {
  using kvx::SQLLiteral;
  const std::string e = "`" + db.Entity() + "`.";
  const std::string source = "S" + id.substr(1);
  const std::string table = source_type == "PAIn1" ? "sat_payments_master" : "purchases_sales_master";
  c.ExecSQL("INSERT INTO " + e + table + " (Id, Company, Status, Last_Status) VALUES (" + SQLLiteral(source) +
            ", " + SQLLiteral(kCompany) + ", 10, 'OK')");
  c.ExecSQL("INSERT INTO " + e +
            "electronic_invoice (Id, Company, Unique_Id, Type_Code, Source_Type, Source_Id, Source_Text, Status, "
            "Last_Status) VALUES (" + SQLLiteral(id) + ", " + SQLLiteral(kCompany) + ", " + SQLLiteral("U-" + id) +
            ", " + SQLLiteral(type_code) + ", " + SQLLiteral(source_type) + ", " + SQLLiteral(source) + ", " +
            SQLLiteral(ini) + ", 10, 'OK')");
}

// The front end's token, debug and mail services: every debug record and
// mail taken is kept; mails can be refused on request.
class RecordingFrontEnd {
 public:
  RecordingFrontEnd() {
    peer_.server.Post("/Auth/AuthTokens/TokenCreate", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"value": "token-1"})", "application/json");
    });
    auto keep = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m_);
      if (req.path == "/Services/ServiceEmail/SendMail" && refuse_left_ > 0) {
        --refuse_left_;
        ++refused_;
        res.status = refuse_status_;
        res.set_content(R"({"error":"not taken"})", "application/json");
        return;
      }
      posts_.push_back({req.path, req.body});
      res.set_content(R"({"value":"ok"})", "application/json");
    };
    peer_.server.Post("/Services/ServiceDebug/Log", keep);
    peer_.server.Post("/Services/ServiceEmail/SendMail", keep);
    // Answers without waiting on small writes, as production servers do
    // (cpp-httplib leaves Nagle on unless told).
    peer_.server.set_tcp_nodelay(true);
    peer_.Start();
  }
  std::string Url() const { return peer_.Url(); }

  struct Post {
    std::string path, body;
  };
  std::vector<Post> Posts() {
    std::lock_guard lock(m_);
    return posts_;
  }
  std::vector<nlohmann::json> Mails() { return Parsed("/Services/ServiceEmail/SendMail"); }
  std::vector<nlohmann::json> DebugRecords() { return Parsed("/Services/ServiceDebug/Log"); }
  void Clear() {
    std::lock_guard lock(m_);
    posts_.clear();
    refuse_left_ = 0;
    refused_ = 0;
  }
  // The next `count` mails are answered with `status` and not kept.
  void RefuseMails(int status, int count) {
    std::lock_guard lock(m_);
    refuse_status_ = status;
    refuse_left_ = count;
  }
  int RefusedMails() {
    std::lock_guard lock(m_);
    return refused_;
  }

 private:
  std::vector<nlohmann::json> Parsed(const std::string& path) {
    std::vector<nlohmann::json> out;
    for (const Post& p : Posts())
      if (p.path == path) out.push_back(nlohmann::json::parse(p.body));
    return out;
  }

  std::mutex m_;
  std::vector<Post> posts_;
  int refuse_status_ = 500, refuse_left_ = 0, refused_ = 0;
  HttpPeer<> peer_;  // last: stopped before the records it writes go
};

// Every text of every row of `table` (a qualified name), joined: where a
// test looks for what must not be stored.
inline std::string AllRowsText(dac::TUniConnection& c, const std::string& table) {
  dac::TUniQuery q;
  q.SetConnection(&c);
  q.SetSQL("SELECT * FROM " + table);
  q.Open();
  std::string out;
  for (q.First(); !q.Eof(); q.Next())
    for (int i = 0; i < q.FieldCount(); ++i)
      if (!q.Fields(i).IsNull()) out += q.Fields(i).AsString() + "\n";
  return out;
}

// Everything the front end received, Base64 notes and attachments decoded.
inline std::string AllPosted(RecordingFrontEnd& front) {
  std::string out;
  for (const auto& p : front.Posts()) out += p.body + "\n";
  for (const auto& d : front.DebugRecords()) out += kvx::Base64ToStringUTF8(d["Notes"].get<std::string>());
  for (const auto& m : front.Mails())
    for (const auto& a : m["FileAttachments"]) out += kvx::Base64ToStringUTF8(a["FileBase64"].get<std::string>());
  return out;
}

}  // namespace zzz::test::emission
