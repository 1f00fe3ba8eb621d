// The Halvorin cancellations from the client's workbooks and "~" texts and
// its collections, worked by the add-on's run: the CFDI of the request's
// company marked, each request whole or not at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HalvorinLoadsFixture.h"
#include "addons/halvorin/addon_halvorin_processFiles.Layouts.h"
#include "support/DbFaultSweep.h"

namespace kvx::addons::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A workbook whose sheet `sheet` holds `rows` from row 1; the cancellation
// sheets follow another sheet, so they are found by their name.
std::string Book(const std::string& sheet, const Rows& rows) {
  // Both indexes are shifted by one because cell positions start at 1. An empty inner vector
  // writes no cell but still uses up its row number, so later rows keep their place.
  std::vector<zzz::test::XlsCell> cells;
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) AddCell(cells, static_cast<int>(r) + 1, static_cast<int>(c) + 1, rows[r][c]);
  // "Hoja1" is the workbook's only sheet. Under another name the data comes second, behind an
  // empty "Otra", so a reader that simply took the first sheet would find nothing.
  if (sheet == "Hoja1") return zzz::test::XlsFile({{sheet, cells}});
  return zzz::test::XlsFile({{"Otra", {}}, {sheet, cells}});
}

// A "~" line of 12 fields: the UUID first, the date last.
std::string Line(const std::string& uuid, const std::string& date) {
  // The nine separators after "Nombre" close field 3 and leave fields 4 to 11 empty, which puts
  // the date in field 12, the one the refusals name. Dropping one would turn each valid line into
  // a date refusal.
  return uuid + "~RFC~Nombre~~~~~~~~~" + date + "\r\n";
}

// ASCII text as UTF-16 with its byte-order mark.
std::string Utf16(const std::string& ascii) {
  // FF FE marks little-endian order, hence each character's own byte first and a zero after it.
  // This holds for ASCII only.
  std::string out("\xFF\xFE", 2);
  for (char c : ascii) out += c, out += '\0';
  return out;
}

TEST(HalvorinLayouts, CancellationTextsNameTheirCfdiAndDates) {
  const THalvorinTextLimits limits;
  const std::string header = "UUID~RfcEmisor~x~x~x~x~x~x~x~x~x~FechaCancelacion\r\n";
  struct TCase {
    std::string bytes;
    std::string read;  // "uuid@yyyy-mm-dd ..." or the refusal
  } cases[] = {
      {header, ""},
      // A date alone is midnight; a time is kept.
      {header + Line(" U-1 ", "2021-03-04") + Line("U-2", "4/3/2021 10:11:12") + Line("U-3", "2021-03-05T08:09") +
           "\r\n",
       "U-1@2021-03-04 00:00:00 U-2@2021-03-04 10:11:12 U-3@2021-03-05 08:09:00"},
      // UTF-16 with its byte-order mark, and a last line without its end.
      {Utf16(header + "U-5~~~~~~~~~~~2021-01-02"), "U-5@2021-01-02 00:00:00"},
      {header + Line("U-1", "31/02/2021"), "línea 2, campo 12: '31/02/2021' no es una fecha"},
      {header + Line("U-1", "2021-03-04 25:00"), "línea 2, campo 12: '2021-03-04 25:00' no es una fecha"},
      {header + "U-1~solo\r\n", "línea 2, campo 12: '' no es una fecha"},
      {header + Line("", "2021-03-04"), "línea 2, campo 1: falta el UUID"},
      {header + std::string(limits.lineBytes + 1, 'x'), "línea 2: pasa de 16384 bytes (TextMaxLineBytes)"},
  };
  // Refusal and lines go into one string, so a refused text that still handed back lines would
  // fail the comparison too.
  for (const TCase& c : cases) {
    const THalvorinCancelText text = ReadHalvorinCancelText(c.bytes, limits);
    std::string read = text.refused;
    for (const THalvorinCancelLine& l : text.lines)
      read += (read.empty() ? "" : " ") + l.uuid + "@" + FormatDateTime("yyyy-mm-dd hh:nn:ss", l.cancelled);
    EXPECT_EQ(read, c.read) << c.bytes.substr(0, 60);
  }
  // Three headers make three lines against a limit of 2. With the header left out of the count
  // there would be two, within the limit, so the header counts as well. Each line is well under
  // the 100 bytes, so only the line limit can be what refuses.
  EXPECT_EQ(ReadHalvorinCancelText(header + header + header, {2, 100}).refused,
            "el archivo pasa de 2 líneas (LayoutMaxRows)");
}

// Seeds two companies and invoices whose keys collide on purpose, so that a match missing one of
// its conditions marks a row that the tests expect untouched.
class HalvorinCancellationsTest : public HalvorinLoadsTest {
 protected:
  std::vector<const char*> Tables() const override {
    return {"electronic_invoice", "legal_entities", "gl_journals_import_detail", "gl_journals_import_detail_documents"};
  }
  void SetUp() override {
    HalvorinLoadsTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before any statement runs.
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Tax_Id]) VALUES ('C1','CLI010101AAA'),('C2','OTR010101AAA')");
    // EI1, EI3 and EI8 share serie A, number 10: EI3 belongs to C2, and EI8 to C1 but with a
    // sender other than C1's tax id. EI4 and EI5 share the UUID U-D, for the case of more than one
    // match.
    Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Serie],[Number],[Sender_TaxId],[UUID],[Status])"
         " VALUES ('EI1','C1','A',10,'CLI010101AAA','U-1',70),('EI2','C1','B',11,'CLI010101AAA','U-2',70),"
         "('EI3','C2','A',10,'OTR010101AAA','U-3',70),('EI4','C1','C',1,'CLI010101AAA','U-D',70),"
         "('EI5','C1','C',2,'CLI010101AAA','U-D',70),('EI6','C1','D',1,'CLI010101AAA','U-6',70),"
         "('EI7','C1','D',2,'CLI010101AAA','U-7',70),('EI8','C1','A',10,'PRV010101AAA','U-8',70)");
  }
  std::vector<std::string> Invoices() {
    // CONCAT_WS leaves out NULL arguments, so without the '-' a missing date would let the user id
    // slide into its place.
    return Column(
        "SELECT CONCAT_WS('|', Id, Status, COALESCE(Cancel_DateTime, '-'), "
        "COALESCE(Cancel_User_Id, '-')) FROM *database*.[electronic_invoice] ORDER BY Id");
  }
};

TEST_F(HalvorinCancellationsTest, ListedCfdiOfTheRequestsCompanyAreMarkedCancelled) {
  // Serie and folio find EI1 alone, with headers trimmed and letter case ignored. Folio 99 has no
  // invoice and 'x' is no number; both are reported as records without a CFDI and do not stop the
  // request. The folder "a/" is dropped from the reported name.
  Queue("P1", "QMR_CanQMR", {},
        files::Zip({{"a/propia.xls", Book("Comprobantes", {{" Serie ", "FOLIO"}, {"a", "10"}, {"B", "99"}, {"B", "x"}})},
                    {"otra.xlsx", "no se lee"}}));
  // U-3 exists but belongs to C2, so it is reported as not found; "u-2" still matches U-2 despite
  // its case.
  Queue("P2", "QMR_CanVen", {}, files::Zip({{"prov.xls", Book("Datos", {{"Folio Fiscal"}, {"U-3"}, {"u-2"}})}}));
  Queue("P3", "QMR_CanVen", {}, files::Zip({{"solo.xlsx", Book("Datos", {{"folio fiscal"}, {"U-6"}})}}));
  Queue("P4", "QMR_CanVen", {}, files::Zip({{"texto.xls", "folio fiscal\nU-6\n"}}));
  // Serie D, number 1 is EI6, but the column is headed "numero" instead of "folio", so the request
  // is refused rather than guessed at.
  Queue("P5", "QMR_CanQMR", {}, files::Zip({{"hoja.xls", Book("Comprobantes", {{"serie", "numero"}, {"D", "1"}})}}));
  const std::string header = "UUID~x~x~x~x~x~x~x~x~x~x~Fecha\r\n";
  Queue("P6", "QMR_CanTXT", {},
        files::Zip({{"dir/can.TXT", header + Line("U-6", "2021-03-04 10:11:12") + Line("U-D", "2021-03-05") +
                                        Line("U-3", "2021-03-06")},
                    {"vacio.txt", header}}));
  Queue("P7", "QMR_CanTXT", {}, files::Zip({{"only.xls", "x"}}));
  Queue("P8", "QMR_CanTXT", {}, "no es zip");
  Queue("P9", "QMR_CanTXT", {}, files::Zip({{"mala.txt", header + Line("U-7", "2021-03-04") + Line("U-1", "mañana")}}));
  Run();

  EXPECT_EQ(Outcome("P1"), "70 OK: 1 CFDI cancelados; 2 sin CFDI de la empresa (propia.xls registro 2, propia.xls registro 3)");
  EXPECT_EQ(Outcome("P2"), "70 OK: 1 CFDI cancelados; 1 sin CFDI de la empresa (prov.xls registro 1)");
  EXPECT_EQ(Outcome("P3"), "9 Error: el archivo ZIP no contiene libros .xls");
  EXPECT_EQ(Outcome("P4"), "9 Error: libro texto.xls, hoja 'Datos': no se puede leer (error connection to db)");
  EXPECT_EQ(Outcome("P5"), "9 Error: libro hoja.xls, hoja 'Comprobantes': falta la columna 'folio'");
  EXPECT_EQ(Outcome("P6"), "70 OK: 1 CFDI cancelados; 1 sin CFDI de la empresa (can.TXT línea 4); 1 con más de un CFDI "
                           "(can.TXT línea 3)");
  EXPECT_EQ(Value("SELECT COALESCE(Delivery_DateTime, '-') FROM *database*.[process] WHERE Id='P6'"), "-");
  EXPECT_EQ(Outcome("P7"), "9 Error desconocido: el archivo ZIP no contiene archivos .TXT");
  EXPECT_EQ(Outcome("P8"), "9 Archivo Inválido...");
  EXPECT_EQ(Outcome("P9"), "9 Error: No se puede cargar el archivo mala.txt, línea 3, campo 12: 'mañana' no es una fecha");
  // Only the text cancellation fills the date and user, as EI6 shows; EI1 and EI2, cancelled from
  // workbooks, reach 75 with both still NULL.
  EXPECT_EQ(Invoices(), (std::vector<std::string>{"EI1|75|-|-", "EI2|75|-|-", "EI3|70|-|-", "EI4|70|-|-", "EI5|70|-|-",
                                                  "EI6|75|2021-03-04 10:11:12|P6", "EI7|70|-|-", "EI8|70|-|-"}));
  EXPECT_TRUE(std::filesystem::is_empty(controller_.TempDirectory + "E1"));
}

// Past a "server.ini" limit a request ends 9 naming it, nothing marked or
// stored.
TEST_F(HalvorinCancellationsTest, LimitsEndTheRequestNamingThem) {
  // Written before Run so that these limits are in force when the requests are worked.
  zzz::test::WriteFile(dir_ + "server.ini", "[Limits]\r\nLayoutMaxRows=3\r\nTextMaxLineBytes=40\r\n");
  const std::string header = "UUID~x~x~x~x~x~x~x~x~x~x~Fecha\r\n";
  Queue("P1", "QMR_CanTXT", {}, files::Zip({{"largo.txt", header + Line("U-6", "2021-03-04") + Line(std::string(40, 'U'), "2021-03-04")}}));
  Queue("P2", "QMR_CanTXT", {}, files::Zip({{"lineas.txt", header + Line("U-6", "2021-03-04") + Line("U-1", "2021-03-04") + Line("U-2", "2021-03-04")}}));
  Queue("P3", "QMR_CanVen", {}, files::Zip({{"datos.xls", Book("Datos", {{"folio fiscal"}, {"U-1"}, {"U-2"}, {"U-6"}, {"U-7"}})}}));
  // Another kind of request under the same row limit. Only rows 1 and 7 hold cells, so passing 3
  // rows means the blank ones between them count.
  Queue("P4", "QMR_MovBal", {"2021", "3", "1"}, files::Zip({{"mov.xls", Book("Hoja1", {{"x"}, {}, {}, {}, {}, {}, {"1", "", "", "", "", "", "", "1"}})}}));
  Run();
  EXPECT_EQ(Outcome("P1"), "9 Error: No se puede cargar el archivo largo.txt, línea 3: pasa de 40 bytes (TextMaxLineBytes)");
  EXPECT_EQ(Outcome("P2"), "9 Error: No se puede cargar el archivo lineas.txt, el archivo pasa de 3 líneas (LayoutMaxRows)");
  EXPECT_EQ(Outcome("P3"), "9 Error: la solicitud pasa de 3 renglones (LayoutMaxRows)");
  EXPECT_EQ(Outcome("P4"), "9 Error: la solicitud pasa de 3 renglones (LayoutMaxRows) (libro mov.xls)");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice] WHERE Status=75"), "0");
}

// Each workbook record ties an invoice document to a clearing document, and the CFDI found on the
// first one's lines are carried to the second one's.
TEST_F(HalvorinCancellationsTest, CollectionsCarryTheInvoicesCfdiToTheClearingLines) {
  Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[UUID],[Receptor_TaxId],[Total_Amount],"
       "[Currency_Id],[Currency_Exchange]) VALUES ('C-1','C1','CU-1','REC010101AAA',116,'MXN',0),"
       "('C-2','C1','CU-2','REC010101AAA',50,'USD',20),('C-3','C2','CU-3','X',1,'MXN',1)");
  // INV1 has two distinct CFDI, CU-1 being repeated in I3, while INV2's CU-3 belongs to C2. L2
  // already has its own CFDI and rate, L3 an empty UUID instead of NULL, L9 another company, and
  // E1 an empty document number that blank cells must not match.
  Exec("INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[NumUnidenPol],[UUID_CFDI],"
       "[TipCamb_CFDI],[Status]) VALUES ('I1','C1','INV1','CU-1',NULL,10),('I2','C1','INV1','CU-2',NULL,10),"
       "('I3','C1','INV1','CU-1',NULL,10),('I4','C1','INV2','CU-3',NULL,10),"
       "('L1','C1','CLR1',NULL,NULL,10),('L2','C1','CLR1','CU-9',17.5,70),('L3','C1','CLR1','',NULL,9),"
       "('L9','C2','CLR1',NULL,NULL,10),('E1','C1','',NULL,NULL,10)");
  const std::string book = Book("Hoja1", {{" DocumentNo ", "Texto", "CLRNG DOC."}, {"INV1", "x", "CLR1"},
                                          {"INV2", "", "CLR1"}, {"INV1", "", ""}, {"", "", "CLR1"}});
  Queue("P1", "QMRCollect", {}, files::Zip({{"cobranza.xls", book}}));
  Queue("P2", "QMRCollect", {}, files::Zip({{"otra.xls", book}, {"b/otra.xls", book}}));
  // The good workbook comes first, so its lines would carry P3 if the refusal of the second did
  // not undo the whole request.
  Queue("P3", "QMRCollect", {},
        files::Zip({{"bien.xls", book}, {"mal.xls", Book("Hoja1", {{"documentno", "clrng doc."}, {"", "CLR1"}, {"INV1", "CLR1"}})}}));
  Queue("P4", "QMRCollect", {}, files::Zip({{"roto.xls", "no es libro"}}));
  Run();

  // Three clearing lines by two CFDI give 6; P2 reads two workbooks and reports 12. The fourth
  // record, with no "documentno", goes unreported, whereas in P3 the same gap in the first record
  // is a refusal.
  EXPECT_EQ(Outcome("P1"), "70 OK: 6 líneas; 2 registros sin efecto (cobranza.xls registro 2 (INV2) sin CFDI, "
                           "cobranza.xls registro 3 sin 'clrng doc.')");
  EXPECT_EQ(Outcome("P2"), "70 OK: 12 líneas; 4 registros sin efecto (otra.xls registro 2 (INV2) sin CFDI, otra.xls "
                           "registro 3 sin 'clrng doc.', otra.xls registro 2 (INV2) sin CFDI, otra.xls registro 3 sin "
                           "'clrng doc.')");
  EXPECT_EQ(Outcome("P3"), "9 Error en formato archivo: libro mal.xls, el primer registro no tiene 'documentno'");
  EXPECT_EQ(Outcome("P4"), "9 No se puede abrir el archivo de Excel roto.xls");
  // An exchange of 0 on the invoice becomes 1 on L1. L2 keeps its CU-9 and 17.5, and the empty
  // UUID of L3 is filled like a NULL. Status 10 and 70 turn to 11, but 9 stays.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id, COALESCE(UUID_CFDI, '-'), COALESCE(RFC_CFDI, '-'), "
                   "COALESCE(MontoTotal_CFDI, '-'), COALESCE(Moneda_CFDI, '-'), COALESCE(TipCamb_CFDI, '-'), Status, "
                   "COALESCE(Process_Id, '-')) FROM *database*.[gl_journals_import_detail] WHERE Id LIKE 'L%' OR Id='E1' "
                   "ORDER BY Id"),
            (std::vector<std::string>{"E1|-|-|-|-|-|10|-", "L1|CU-1|REC010101AAA|116.0000|MXN|1.000000|11|P2",
                                      "L2|CU-9|-|-|-|17.500000|11|P2", "L3|CU-1|REC010101AAA|116.0000|MXN|1.000000|9|P2",
                                      "L9|-|-|-|-|-|10|-"}));
  // Six rows remain after P1 and P2, all under P2, so working a line again replaces its documents
  // instead of adding to them. The rate is the line's: L1 holds CU-2 at 1, although that invoice
  // has 20.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id_import_detail, UUID_CFDI, TipCamb_CFDI, Process_Id) FROM "
                   "*database*.[gl_journals_import_detail_documents] ORDER BY Id_import_detail, UUID_CFDI"),
            (std::vector<std::string>{"L1|CU-1|1.000000|P2", "L1|CU-2|1.000000|P2", "L2|CU-1|17.500000|P2",
                                      "L2|CU-2|17.500000|P2", "L3|CU-1|1.000000|P2", "L3|CU-2|1.000000|P2"}));
}

// A database failure at any statement or the commit of a two-workbook
// collection or a two-file text cancellation leaves the lines, documents
// and CFDI as they were, the request at 9 with its reason or queued; worked
// again, the request does its whole work once.
TEST_F(HalvorinCancellationsTest, AFailureAnywhereLeavesNothingHalfDone) {
  const std::string book = Book("Hoja1", {{"documentno", "clrng doc."}, {"INV1", "CLR1"}});
  const std::string header = "UUID~x~x~x~x~x~x~x~x~x~x~Fecha\r\n";
  // Run before every attempt: clearing the requests lets P1 and P2 be queued again under the same
  // ids, and the invoices return to 70 with no date or user.
  auto seed = [&] {
    for (const char* t : {"process", "attachments", "gl_journals_import_detail", "gl_journals_import_detail_documents"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec("UPDATE *database*.[electronic_invoice] SET Status=70, Cancel_DateTime=NULL, Cancel_User_Id=NULL");
    Exec("INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[NumUnidenPol],[UUID_CFDI],[Status]) "
         "VALUES ('I1','C1','INV1','U-1',10),('L1','C1','CLR1',NULL,10),('L2','C1','CLR1',NULL,70)");
    Queue("P1", "QMRCollect", {}, files::Zip({{"uno.xls", book}, {"dos.xls", book}}));
    Queue("P2", "QMR_CanTXT", {},
          files::Zip({{"a.txt", header + Line("U-6", "2021-03-04")}, {"b.txt", header + Line("U-7", "2021-03-05")}}));
  };
  auto lines = [&] {
    return Column("SELECT CONCAT_WS('|', Id, COALESCE(UUID_CFDI, '-'), Status, COALESCE(Process_Id, '-')) FROM "
                  "*database*.[gl_journals_import_detail] ORDER BY Id");
  };
  const std::vector<std::string> before{"I1|U-1|10|-", "L1|-|10|-", "L2|-|70|-"};
  const std::vector<std::string> after{"I1|U-1|10|-", "L1|U-1|11|P1", "L2|U-1|11|P1"};
  auto work = [&] {
    return addon_.CFDI_Update_Collect("P1") + "|" + addon_.CFDI_Cancel_TXT("P2");
  };
  // Two lines by one CFDI in each of two workbooks give 4, although only two document rows remain;
  // the two texts cancel one CFDI each.
  const std::string done = "OK: 4 líneas|OK: 2 CFDI cancelados";
  seed();
  // A run without faults gives the calls the sweep then goes through. A failed ASSERT_EQ returns
  // only from the lambda, so the test body goes on.
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { ASSERT_EQ(work(), done); });
  EXPECT_EQ(lines(), after);
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        // The unary plus turns both lambdas into plain function pointers, giving the list a single
        // element type. Each has its own try, so a fault in P1 still lets P2 run.
        for (auto* one : {+[](Taddon_halvorin_processFiles& a) { return a.CFDI_Update_Collect("P1"); },
                          +[](Taddon_halvorin_processFiles& a) { return a.CFDI_Cancel_TXT("P2"); }}) {
          try {
            one(addon_);
          } catch (const std::exception&) {
          }
        }
      },
      [&] {
        // The request's own outcome decides which state is right: lines changed under a request
        // not at 70, or unchanged under one at 70, both fail.
        const bool collected = Outcome("P1").rfind("70 ", 0) == 0;
        EXPECT_EQ(lines(), collected ? after : before);
        const std::string cancelled =
            Value("SELECT COUNT(*) FROM *database*.[electronic_invoice] WHERE Status=75 AND Cancel_User_Id='P2'");
        // One invoice comes from each text, so a count of 1 would mean the first file was kept
        // without the second.
        EXPECT_TRUE(cancelled == "0" || cancelled == "2") << cancelled;
        for (const char* id : {"P1", "P2"}) {
          const std::string outcome = Outcome(id);
          EXPECT_TRUE(outcome.rfind("9 ", 0) == 0 || outcome == "10 " || outcome.rfind("70 ", 0) == 0) << outcome;
        }
        // Both requests go back to the queue, even one that had ended at 70, so the repeat must
        // give the same result over finished work: the same messages and lines, and 2 documents,
        // not 4.
        Exec("UPDATE *database*.[process] SET [Status]=10");
        EXPECT_EQ(work(), done);
        EXPECT_EQ(lines(), after);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_import_detail_documents]"), "2");
      });
}

}  // namespace
}  // namespace kvx::addons::testing
