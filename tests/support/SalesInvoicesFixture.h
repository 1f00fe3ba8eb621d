// What the sales invoice tests and benchmark share, on top of the emission's
// entity (support/CfdiEmissionFixture.h: company C01 with the test CSD): the
// company's address and regime, a customer, catalogue rows, the series "A"
// (last folio 41), a ledger with accounts 1100, 2000 and 4000, a journal
// script that posts a document's total, and sales documents of one line
// (2 x 500.00 with IVA 16 %, total 1160.00) at the status a test asks for.
#pragma once

#include <string>

#include "base/KVX.SQLLiteral.h"
#include "platform/Data.UniConnection.h"
#include "support/TestDatabase.h"

namespace zzz::test::sales {

inline constexpr char kCustomer[] = "K01";
inline constexpr char kSeries[] = "SER0000001";

// The script: income and tax credited, the customer's total debited.
inline std::string JournalScript() {
  return "[Poliza1]\r\n"
         "Asiento.Query1=SELECT [Type_Code] AS Type_code, [DateTime] AS DocDateTime, [Total_Subtotal] AS Subtotal, "
         "[Total_Amount]-[Total_Subtotal] AS Tax, [Total_Amount] AS Total, CONCAT([Type_Code],[Number]) AS Doc "
         "FROM *database*.[purchases_sales_master] WHERE [Id]='*currentid*'\r\n"
         "Asiento.1.Master.Description=Venta dataset(ds01,Doc)\r\n"
         "Asiento.1.Master.Date=dataset(ds01,DocDateTime)\r\n"
         "Asiento.1.Master.Type_Doc=dataset(ds01,Type_code)\r\n"
         "Asiento.1.Master.Reference=dataset(ds01,Doc)\r\n"
         "Asiento.2.Detail.Account=4000\r\n"
         "Asiento.2.Detail.Amount=dataset(ds01,Subtotal)\r\n"
         "Asiento.2.Detail.Type=CREDIT\r\n"
         "Asiento.3.Detail.Account=2000\r\n"
         "Asiento.3.Detail.Amount=dataset(ds01,Tax)\r\n"
         "Asiento.3.Detail.Type=CREDIT\r\n"
         "Asiento.1.Resumen.Account=1100\r\n"
         "Asiento.1.Resumen.Amount=dataset(ds01,Total)\r\n"
         "Asiento.1.Resumen.Type=DEBIT\r\n";
}

// The rows above; run after emission::SeedEntity. No documents yet.
inline void SeedSales(dac::TUniConnection& c, const TestDatabases& db) {
  using kvx::SQLLiteral;
  const std::string g = "`" + db.Global() + "`.", e = "`" + db.Entity() + "`.";
  for (const char* t :
       {"purchases_sales_detail", "contacts_legal_entities", "currencies", "measurements", "items", "series",
        "next_numbers", "treasury_master", "treasury_detail", "journals_config", "gl_accounts", "gl_ledgers",
        "gl_journals_master", "gl_journals_detail", "gl_batches", "gr_next_numbers", "projects"})
    c.ExecSQL("DELETE FROM " + e + t);
  c.ExecSQL("DELETE FROM " + g + "sat_moneda");
  c.ExecSQL("INSERT INTO " + g + "sat_moneda (Id, Decimales) VALUES ('MXN', 2)");
  c.ExecSQL("UPDATE " + e +
            "legal_entities SET Street='Calle 1', Zip_Code='42501', SAT_RegimenFiscal_Id='601' WHERE Id='C01'");
  c.ExecSQL("INSERT INTO " + e + "contacts_legal_entities (Id, Company, Tax_Id, Name, Street, Zip_Code) VALUES (" +
            SQLLiteral(kCustomer) + ", 'C01', 'URE180429TM6', 'UNIVERSIDAD ROBOTICA ESPAÑOLA', 'Av. 2', '86991')");
  c.ExecSQL("INSERT INTO " + e + "currencies (Id, Code) VALUES ('MXN', 'MXN')");
  c.ExecSQL("INSERT INTO " + e + "measurements (Id, Description) VALUES ('M1', 'Pieza')");
  c.ExecSQL("INSERT INTO " + e +
            "items (Id, Item_Number, Description, Measurement_Id) VALUES ('IT1', 'A-100', "
            "'Widget', 'M1')");
  c.ExecSQL("INSERT INTO " + e + "series (Id, Company, Serie, Next_Number) VALUES (" + SQLLiteral(kSeries) +
            ", 'C01', 'A', 41)");
  c.ExecSQL("INSERT INTO " + e +
            "gl_accounts (Id, Company, Account) VALUES ('A4000', 'C01', '4000'), ('A2000', 'C01', '2000'), "
            "('A1100', 'C01', '1100')");
  c.ExecSQL("INSERT INTO " + e + "gl_ledgers (Id, Company) VALUES ('L1', 'C01')");
}

// The company's script for `code` ("SalesInvoices", "SalesCredits").
inline void AddScript(dac::TUniConnection& c, const TestDatabases& db, const std::string& code,
                      const std::string& script = JournalScript()) {
  using kvx::SQLLiteral;
  c.ExecSQL("INSERT INTO `" + db.Entity() + "`.journals_config (Id, Type_Code, Company, Config) VALUES (" +
            SQLLiteral(("J" + code).substr(0, 10)) + ", " + SQLLiteral(code) + ", 'C01', " + SQLLiteral(script) + ")");
}

// A document of the series at `status`, paid on the spot when `paid`, with
// `lines` equal lines (its totals those of one).
inline void AddDocument(dac::TUniConnection& c, const TestDatabases& db, const std::string& id, const std::string& type,
                        int number, int status, bool paid = false, int lines = 1) {
  using kvx::SQLLiteral;
  const std::string e = "`" + db.Entity() + "`.";
  c.ExecSQL("INSERT INTO " + e +
            "purchases_sales_master (Id, Company, Status, Last_Status, Customer_Supplier_Contact_Legal_Entity_Id, "
            "Type_Code, Number, Serie_Id, Serie_Folio, DateTime, SAT_FormaPago_Id, SAT_MetodoPago_Id, "
            "SAT_UsoCFDI_Id, Currency_Id, Currency_Exchange, Total_Subtotal, Total_Discount, Total_Amount, "
            "Treasury_Paid, Treasury_Amount, Treasury_Date) VALUES (" +
            SQLLiteral(id) + ", 'C01', " + SQLLiteral(status) + ", '', " + SQLLiteral(kCustomer) + ", " +
            SQLLiteral(type) + ", " + SQLLiteral(number) + ", " + SQLLiteral(kSeries) +
            ", '', '2024-03-15 10:20:30', '03', 'PUE', 'G03', 'MXN', 1, 1000, 0, 1160, " + (paid ? "1" : "0") +
            ", 0, '2024-03-16 00:00:00')");
  std::string values;
  for (int line = 1; line <= lines; ++line)
    values += std::string(values.empty() ? "" : ", ") + "(LEFT(MD5(" + SQLLiteral(id + "/" + std::to_string(line)) +
              "), 10), " + SQLLiteral(id) + ", " + SQLLiteral(line) +
              ", 'IT1', '43211503', 'LAP-01', 2, 'H87', 'blue', 500, 1000, 0, 1000, '002', 'Tasa', 0.16, 160)";
  c.ExecSQL("INSERT INTO " + e +
            "purchases_sales_detail (Id, Purchases_Sales_Id, Line, Item_Id, SAT_ClaveProdServ, Identification, "
            "Quantity, SAT_ClaveUnidad, Description, Document_Unit_Cost_Price, Document_Subtotal, "
            "Document_Discount_Amount, Document_Tax_Sales1_Base, Document_Tax_Sales1_Impuestos, "
            "Document_Tax_Sales1_TipoFactor, Document_Tax_Sales1_Percentage, Document_Tax_Sales1_Amount) VALUES " +
            values);
}

}  // namespace zzz::test::sales
