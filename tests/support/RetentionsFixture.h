// What the retention drafts tests and benchmark share: an entity registered
// in its global database, company C01 with a certificate row (number
// 30001000000500003416, valid 2023-05-18 to 2027-05-18), a receiver R1 of
// C01 and a contact of the same id in company C02 (another company's), and
// retention records of type "RetPa" with three withheld taxes.
#pragma once

#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.Zip.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/Streams.h"
#include "platform/workbook/Workbook.h"
#include "support/CfdiPrintFixture.h"
#include "support/TestDatabase.h"

namespace zzz::test::retentions {

// Writes fixture rows as plain SQL through the caller's connection and reads results back as
// strings. SeedRetentions has to run first: it empties the tables AddRecord fills, and it inserts
// the company row AttachRetentionTemplate later updates. The writers prefix each table with a
// database name from TestDatabases, so they don't depend on the connection's current database.
inline constexpr char kEntity[] = "ent0000001";
inline constexpr char kCompany[] = "C01";
inline constexpr char kReceiver[] = "R1";

// Runs the statement and keeps field 0 of each row, in result order. SQL NULL becomes "<null>", so
// a test can tell it from an empty string; a result with no rows gives an empty vector.
inline std::vector<std::string> Column(dac::TUniConnection& c, const std::string& sql) {
  dac::TUniQuery q;
  q.SetConnection(&c);
  q.SetSQL(sql);
  q.Open();
  std::vector<std::string> out;
  for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString());
  return out;
}

// Reads the whole result through Column and keeps its first entry, so "<no row>", "<null>" and ""
// stay three different outcomes.
inline std::string Value(dac::TUniConnection& c, const std::string& sql) {
  std::vector<std::string> column = Column(c, sql);
  return column.empty() ? "<no row>" : column.front();
}

// The rows above, afresh; no records.
inline void SeedRetentions(dac::TUniConnection& c, const TestDatabases& db) {
  using kvx::SQLLiteral;
  // Both prefixes end in a dot, so a bare table name can be appended directly.
  const std::string g = "`" + db.Global() + "`.", e = "`" + db.Entity() + "`.";
  // The reports table is not in this list, so a template row outlives a new seeding;
  // AttachRetentionTemplate deletes its own row for that reason.
  for (const char* t : {"electronic_invoice", "legal_entities", "certificates", "database_config",
                        "contacts_legal_entities", "sat_cfdi_retenciones_pagos_master",
                        "sat_cfdi_retenciones_pagos_detail", "sat_cfdi_retenciones_pagos_retiros",
                        "sat_cfdi_retenciones_pagos_retiros_detail"})
    c.ExecSQL("DELETE FROM " + e + t);
  c.ExecSQL("DELETE FROM " + g + "entities");
  // The global row leads to the entity database by name, and its Id is the same one
  // database_config gets below.
  c.ExecSQL("INSERT INTO " + g + "entities (Id, Database_Connection, Sat_Pac_Cfdi) VALUES (" + SQLLiteral(kEntity) +
            ", " + SQLLiteral(db.Entity()) + ", 'MvxTest')");
  c.ExecSQL("INSERT INTO " + e + "database_config (Id, Config_File) VALUES (" + SQLLiteral(kEntity) + ", '')");
  // The tax id is stored with a hyphen and a space, so it differs from the bare EKU9003173C9.
  // Certificate_Id must match the Id of the certificate inserted next.
  c.ExecSQL("INSERT INTO " + e +
            "legal_entities (Id, Name, Tax_Id, Curp, Certificate_Id) VALUES ('C01', 'ESCUELA KEMPER URGATE', "
            "'EKU-900317 3C9', NULL, 'CERT000001')");
  c.ExecSQL("INSERT INTO " + e +
            "certificates (Id, Number, Company, ValidFrom, ValidTo) VALUES ('CERT000001', '30001000000500003416', "
            "'C01', '2023-05-18 11:43:51', '2027-05-18 11:43:51')");
  // Both contacts have Id R1, so a lookup by Id alone matches two rows; only Id together with
  // Company picks the right one. The first email keeps a blank on each side.
  c.ExecSQL("INSERT INTO " + e +
            "contacts_legal_entities (Id, Company, Name, Tax_Id, CURP, email) VALUES "
            "('R1', 'C01', 'UNIVERSIDAD ROBOTICA ESPAÑOLA', 'URE180429TM6', NULL, ' pagos@ure.mx '), "
            "('R1', 'C02', 'OTRA EMPRESA', 'XAXX010101000', NULL, 'otra@fuera.mx')");
}

// A record of company `company` at `status` with number `number`, three
// withheld taxes (ISR, IVA, IEPS) and, when `retirement`, the
// retirement-plan complement with two deposits.
inline void AddRecord(dac::TUniConnection& c, const TestDatabases& db, const std::string& id, long number, int status,
                      const std::string& company = kCompany, bool retirement = false) {
  using kvx::SQLLiteral;
  const std::string e = "`" + db.Entity() + "`.";
  // The amounts agree with each other: 8000 taxed plus 2000 exempt is 10000, and the withheld
  // total 1160.5 is the sum of the detail rows, 1000 + 160.5 + 0. Change them together.
  c.ExecSQL("INSERT INTO " + e +
            "sat_cfdi_retenciones_pagos_master (Id, Company, Type_Code, Status, Last_Status, Number, DateTime, "
            "CveRetenc, DescRetenc, Extranjero, Receptor_Contact_Legal_Entity_Id, MesIni, MesFin, Ejerc, "
            "montoTotOperacion, montoTotGrav, montoTotExent, montoTotRet, RetirosActivos) VALUES (" +
            SQLLiteral(id) + ", " + SQLLiteral(company) + ", 'RetPa', " + SQLLiteral(status) + ", '', " +
            SQLLiteral(static_cast<int64_t>(number)) +
            ", '2024-03-15 10:20:30', '14', 'Dividendos', 0, 'R1', 1, 12, 2024, 10000, 8000, 2000, 1160.5, " +
            (retirement ? "1" : "0") + ")");
  // Row ids are the record's id plus a letter, so "X1" gives X1a, X1b and X1c, and ids must be
  // unique across calls. The third tax has a NULL base and a zero amount.
  c.ExecSQL("INSERT INTO " + e +
            "sat_cfdi_retenciones_pagos_detail (Id, Sat_Cfdi_Retenciones_Pagos_Id, BaseRet, Impuesto, montoRet, "
            "TipoPagoRet) VALUES (" +
            SQLLiteral(id + "a") + ", " + SQLLiteral(id) + ", 10000, '01', 1000, 'Pago definitivo'), (" +
            SQLLiteral(id + "b") + ", " + SQLLiteral(id) + ", 1000, '02', 160.5, 'Pago provisional'), (" +
            SQLLiteral(id + "c") + ", " + SQLLiteral(id) + ", NULL, '03', 0, 'Pago definitivo')");
  // Without the complement, RetirosActivos is 0 and neither retiros table gets a row.
  if (!retirement) return;
  c.ExecSQL("INSERT INTO " + e +
            "sat_cfdi_retenciones_pagos_retiros (Id, sat_cfdi_retenciones_pagos_Id, SistemaFinanc, "
            "MontTotAportAnioInmAnterior, MontIntRealesDevengAniooInmAnt, HuboRetirosAnioInmAntPer, "
            "MontTotRetiradoAnioInmAntPer, NumReferencia) VALUES (" +
            SQLLiteral(id + "r") + ", " + SQLLiteral(id) + ", 'SI', 5000, 0, 'NO', 0, 'REF-1')");
  // Deposit r2 goes in before r1, so insertion order and Id order differ: sorted by Id, type 'a'
  // with 100.25 comes first.
  c.ExecSQL("INSERT INTO " + e +
            "sat_cfdi_retenciones_pagos_retiros_detail (Id, sat_cfdi_retenciones_pagos_retiros_Id, "
            "TipoAportacionODeposito, MontAportODep, RFCFiduciaria) VALUES (" +
            SQLLiteral(id + "r2") + ", " + SQLLiteral(id + "r") + ", 'b', 200, NULL), (" + SQLLiteral(id + "r1") +
            ", " + SQLLiteral(id + "r") + ", 'a', 100.25, 'FID010101AAA')");
}

// A retention template that shows the key and the stamp's UUID, stored as
// report RRET000001 (zipped, as a `reports` row keeps it) and made company
// C01's retention template.
inline void AttachRetentionTemplate(dac::TUniConnection& c, const TestDatabases& db) {
  auto book = workbook::Workbook::Create();
  workbook::Sheet& sheet = book->AddSheet("Hoja1");
  sheet.SetText(1, 1, "Clave: <#datasetRetenciones.CveRetenc>");
  sheet.SetText(2, 1, "UUID: <#datasetRetenciones.TimbreFiscalDigital_UUID>");
  sheet.SetColumnWidth(1, 60);
  // The workbook is zipped into archive here, before archive.Bytes() is read for the insert below.
  platform::TMemoryStream workbook(book->SaveToBytes()), archive;
  kvx::ZipStreamAsEntry(workbook, "Report_Ret.xlsx", archive);
  const std::string e = "`" + db.Entity() + "`.";
  // Makes a repeated call replace the stored template instead of adding a second row with the same
  // Id.
  c.ExecSQL("DELETE FROM " + e + "reports WHERE Id='RRET000001'");
  // The zip is binary, so it goes into the statement as a hex literal rather than as quoted text.
  c.ExecSQL("INSERT INTO " + e + "reports (Id, Name, Title, Type, Template) VALUES ('RRET000001', 'Ret', 'Ret', "
            "'Flex6xlsx', " + print::HexLiteral(archive.Bytes()) + ")");
  // Matches nothing if C01 has not been seeded. Seeding again recreates the company row without
  // setting this link, so attach the template after the last SeedRetentions.
  c.ExecSQL("UPDATE " + e + "legal_entities SET Report_Ret_Id='RRET000001' WHERE Id=" + kvx::SQLLiteral(kCompany));
}

}  // namespace zzz::test::retentions
