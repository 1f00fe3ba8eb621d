// What the payment CFDI tests share, on top of the emission's entity
// (support/CfdiEmissionFixture.h: company C01 with the test CSD): the
// company's address and regime, a customer, the currency and payment-form
// catalogues, two stamped invoices (PPD in MXN, PUE in USD), a stamped CFDI
// to relate to, and a released payment of both invoices.
#pragma once

#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "support/TestDatabase.h"

namespace zzz::test::payments {

inline constexpr char kCustomer[] = "CLI0000001";
inline constexpr char kPayment[] = "PAY0000001";
inline constexpr char kInvoicePpd[] = "EINV000001";
inline constexpr char kInvoicePue[] = "EINV000002";
inline constexpr char kRelated[] = "EREL000001";
inline constexpr char kUuidPpd[] = "6F3E5B7C-1A2B-4C3D-8E9F-0A1B2C3D4E5F";
inline constexpr char kUuidPue[] = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
inline constexpr char kUuidRelated[] = "11111111-2222-4333-8444-555555555555";

// The first column of every row the statement gives ("" for null).
inline std::vector<std::string> Column(dac::TUniConnection& c, const std::string& sql) {
  dac::TUniQuery q;
  q.SetConnection(&c);
  q.SetSQL(sql);
  q.Open();
  std::vector<std::string> out;
  for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "" : q.Fields(0).AsString());
  return out;
}
// Its first row's; "<no row>" when it gives none.
inline std::string Value(dac::TUniConnection& c, const std::string& sql) {
  std::vector<std::string> column = Column(c, sql);
  return column.empty() ? "<no row>" : column.front();
}

// An invoice's stamped electronic_invoice row.
inline void StampedInvoice(dac::TUniConnection& c, const std::string& e, const std::string& id, const std::string& uuid,
                           const std::string& serie, int number, const std::string& currency,
                           const std::string& metodo) {
  using kvx::SQLLiteral;
  c.ExecSQL("INSERT INTO " + e +
            "electronic_invoice (Id, Company, Unique_Id, Type_Code, Source_Type, Status, UUID, Serie, Number, "
            "Currency_Id, MetodoPago) VALUES (" +
            SQLLiteral(id) + ", 'C01', " + SQLLiteral("U-" + id) + ", 'ECfdi33In', 'SIIn1', 70, " +
            SQLLiteral(uuid) + ", " + SQLLiteral(serie) + ", " + SQLLiteral(number) + ", " + SQLLiteral(currency) +
            ", " + SQLLiteral(metodo) + ")");
}

// The rows above; run after emission::SeedEntity (which empties the
// emission's tables). The payment is PA 12 at 10.
inline void SeedPayments(dac::TUniConnection& c, const TestDatabases& db) {
  const std::string g = "`" + db.Global() + "`.", e = "`" + db.Entity() + "`.";
  for (const char* t : {"sat_payments_detail", "sat_payments_master_cfdirelacionados", "contacts_legal_entities",
                        "next_numbers"})
    c.ExecSQL("DELETE FROM " + e + t);
  c.ExecSQL("DELETE FROM " + g + "sat_moneda");
  c.ExecSQL("DELETE FROM " + g + "sat_formapago");
  c.ExecSQL("INSERT INTO " + g + "sat_moneda (Id, Description, Decimales) VALUES ('MXN', 'Peso', 2), "
            "('USD', 'Dolar', 2), ('JPY', 'Yen', 0)");
  c.ExecSQL("INSERT INTO " + g + "sat_formapago (Id, c_FormaPago, Description) VALUES ('FP03', '03', "
            "'Transferencia'), ('FP01', '01', 'Efectivo')");
  c.ExecSQL("UPDATE " + e +
            "legal_entities SET Street='Av. Reforma', External_Number='10', District='Centro', Town='Pachuca', "
            "State='Hidalgo', Country='MEX', Zip_Code='42501', SAT_RegimenFiscal_Id='601' WHERE Id='C01'");
  c.ExecSQL("INSERT INTO " + e +
            "contacts_legal_entities (Id, Company, Code, Tax_Id, Name, Street, Zip_Code, eMail_Payments) VALUES (" +
            kvx::SQLLiteral(kCustomer) +
            ", 'C01', 'URE', 'URE180429TM6', 'UNIVERSIDAD ROBOTICA ESPAÑOLA', 'Calle 1', '65000', "
            "'pagos@example.com')");
  StampedInvoice(c, e, kInvoicePpd, kUuidPpd, "A", 1001, "MXN", "PPD");
  StampedInvoice(c, e, kInvoicePue, kUuidPue, "A", 1002, "USD", "PUE");
  StampedInvoice(c, e, kRelated, kUuidRelated, "PA", 11, "XXX", "");
  c.ExecSQL("INSERT INTO " + e +
            "sat_payments_master (Id, Company, Status, Last_Status, Serie, Numero, FechaEmision, FechaPago, "
            "Customer_Supplier_Contact_Legal_Entity_Id, FormaDePagoP, MonedaP, TipoCambioP, Monto, NumOperacion, "
            "SAT_TipoRelacion_Id) VALUES (" +
            kvx::SQLLiteral(kPayment) + ", 'C01', 10, '', 'PA', 12, '2024-03-20 12:00:00', '2024-03-20 11:00:00', " +
            kvx::SQLLiteral(kCustomer) + ", 'FP03', 'MXN', 0, 1500, 'OP-77', '04')");
  c.ExecSQL("INSERT INTO " + e +
            "sat_payments_detail (Id, Company, sat_payment_id, Linea, electronic_invoice_id, TipoCambioDR, "
            "NumParcialidad, ImpSaldoAnt, ImpPagado, ImpSaldoInsoluto) VALUES "
            "('LIN0000001', 'C01', " + kvx::SQLLiteral(kPayment) + ", 1, " + kvx::SQLLiteral(kInvoicePpd) +
            ", 0, 1, 1160, 1000, 160), "
            "('LIN0000002', 'C01', " + kvx::SQLLiteral(kPayment) + ", 2, " + kvx::SQLLiteral(kInvoicePue) +
            ", 0.05, 1, 10, 10, 0)");
  c.ExecSQL("INSERT INTO " + e +
            "sat_payments_master_cfdirelacionados (Id, sat_payments_id, electronic_invoice_id) VALUES "
            "('REL0000001', " + kvx::SQLLiteral(kPayment) + ", " + kvx::SQLLiteral(kRelated) + ")");
}

}  // namespace zzz::test::payments
