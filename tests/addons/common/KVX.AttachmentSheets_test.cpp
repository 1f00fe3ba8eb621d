// The add-ons' workbook road on the test MariaDB: archives attached to a
// request as the front end stores them, workbooks written by openpyxl and
// the tests' .xls writer, hostile archives, the request limits, and the work
// folder gone once the request is done.
#include "addons/common/KVX.AttachmentSheets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.DataSet.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "process/KVX.ProcessErrors.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"
#include "support/XlsWriter.h"

namespace {

using kvx::addons::common::TAttachmentSheets;
using nlohmann::json;
namespace common = kvx::addons::common;
namespace files = zzz::test::statements;

constexpr char kReference[] = "Taddon_tarvesk_processFiles CreatePIs";

// Bytes that do not compress.
std::string Noise(size_t size) {
  std::string out(size, '\0');
  // The xorshift state must not be 0, or it would stay 0 and yield bytes that compress very well.
  // The fixed start gives the same bytes in every run.
  uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

// Each test stores one archive as the attachment of request R1, has a TAttachmentSheets extract
// it, and then opens the workbooks one by one to load their first sheet into a table. Limits come
// from a server.ini written into the configuration folder before that object is made. The object
// owns the work folder, so checks on the files belong inside its lifetime and the check that they
// are gone after it.
class AttachmentSheetsTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE(!files::Python().empty(), "python3 with openpyxl");
    dir_ = zzz::test::MakeTempDir("attachment-sheets") + "/";
    controller_.TempDirectory = dir_ + "tmp/";
    controller_.ConfigDirectory = dir_;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    std::filesystem::create_directories(controller_.TempDirectory + "E1");
    Exec("DELETE FROM *database*.[attachments]");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  // Builds a one-sheet workbook and returns its bytes. The counter keeps the files of one test
  // apart.
  std::string Book(const json& rows) { return files::Xlsx(rows, dir_ + "b" + std::to_string(++books_) + ".xlsx"); }
  // `file` attached to request `id` (none when empty).
  void Attach(const std::string& id, const std::string& file) {
    // Clears the whole table first, so the request has one attachment at most, whatever the
    // previous case stored. An empty `file` stops here and leaves the request without any.
    Exec("DELETE FROM *database*.[attachments]");
    if (file.empty()) return;
    std::string hex;
    // Writes two hex digits per byte, high half first: 0x4B becomes "4B". The loop variable is
    // unsigned because a negative char would index outside the digits. As a hex literal the file
    // can hold quotes and zero bytes without disturbing the statement.
    for (unsigned char c : file) hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15];
    Exec("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES (" + kvx::SQLLiteral("A" + id) + "," +
         kvx::SQLLiteral(id) + ",X'" + hex + "')");
  }
  // Looks for anything left inside E1. The folder itself is made by SetUp and must still exist, as
  // is_empty throws on a missing path.
  bool WorkFoldersGone() { return std::filesystem::is_empty(controller_.TempDirectory + "E1"); }

  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  std::string dir_;
  int books_ = 0;
};

// The entries an archive gives, or the answer it is refused with; each
// workbook under a distinct working name inside the request's folder, the
// folder removed with the object.
TEST_F(AttachmentSheetsTest, TheWorkbooksOfAnArchive) {
  const std::string book = Book(json::array({json::array({"Producto"}), json::array({"A"})}));
  // Differs from `book` in one cell, so the bytes show which of two entries with the same name was
  // written to which path.
  const std::string other = Book(json::array({json::array({"Producto"}), json::array({"B"})}));
  // Sets three workbooks and 1 MiB, the 1048576 bytes quoted in the size refusal. The limits apply
  // to all the cases below, so an accepted archive has to fit within them.
  zzz::test::WriteFile(dir_ + "server.ini",
                       "[Limits]\r\nLayoutMaxWorkbooks=3\r\nLayoutMaxAttachmentBytes=" +
                           std::to_string(size_t{1} << 20) + "\r\n");
  const std::vector<std::string_view> macro(std::begin(common::kMacroWorkbookExtensions),
                                            std::end(common::kMacroWorkbookExtensions));
  const std::vector<std::string_view> plain(std::begin(common::kWorkbookExtensions),
                                            std::end(common::kWorkbookExtensions));
  // `extensions` is a reference, so the two lists above must outlive the array. A null `refusal`
  // means the archive is accepted and `workbooks` lists the entries expected, in archive order.
  // The bomb is 20 MiB of zeros, which shrink to far less than 1 MiB and so get past the
  // attachment limit; the 2 MiB of noise do not shrink and are stopped by it.
  struct Case {
    const char* name;
    std::string file;
    const std::vector<std::string_view>& extensions;
    std::vector<std::string> workbooks;  // entry names, when accepted
    const char* refusal;                 // the opening of the answer, else
  } cases[] = {
      {"folders dropped, case aside, others skipped",
       files::Zip({{"Enero/Compras.xlsx", book}, {"Compras.XLSX", book}, {"Compras.csv", "a,b"}, {"Enero/", ""}}),
       plain, {"Compras.xlsx", "Compras.XLSX"}, nullptr},
      {"one bare name twice", files::Zip({{"a/x.xlsx", book}, {"b/x.xlsx", other}}), plain, {"x.xlsx", "x.xlsx"},
       nullptr},
      {"a name that climbs out", files::Zip({{"../x.xlsx", book}, {"..\\..\\y.xls", book}}), plain,
       {"x.xlsx", "y.xls"}, nullptr},
      {"macro workbooks for the add-on that takes them", files::Zip({{"m.xlsm", book}}), macro, {"m.xlsm"}, nullptr},
      {"macro workbooks for the others", files::Zip({{"m.xlsm", book}}), plain, {}, common::kInvalidZip},
      {"no attachment", "", plain, {}, common::kInvalidZip},
      {"no archive", "'; DROP TABLE attachments; --", plain, {}, common::kInvalidZip},
      {"a workbook not zipped", book, plain, {}, common::kInvalidZip},
      {"workbooks", files::Zip({{"1.xlsx", book}, {"2.xlsx", book}, {"3.xlsx", book}, {"4.xls", book}}), plain, {},
       "Error: el archivo ZIP contiene más de 3 libros (LayoutMaxWorkbooks)"},
      {"bomb", files::Zip({{"bomb.xlsx", std::string(size_t{20} << 20, '\0')}}), plain, {},
       "Error: el archivo ZIP excede el límite de descompresión"},
      {"size", files::Zip({{"big.xlsx", Noise(size_t{2} << 20)}}),
       plain, {}, "Error: el archivo adjunto excede el límite de 1048576 bytes (LayoutMaxAttachmentBytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attach("R1", c.file);
    {
      // Declared in an inner block so that it is destroyed, and its folder with it, before
      // WorkFoldersGone is checked. This holds for refused archives too.
      TAttachmentSheets road(session_);
      try {
        const std::vector<common::TAttachmentWorkbook> books = road.ExtractAttachmentSheets("R1", c.extensions, kReference);
        // Reaching this line means nothing was thrown, so a case that names a refusal fails here.
        ASSERT_EQ(c.refusal, nullptr) << "accepted";
        std::vector<std::string> names;
        std::set<std::string> paths;
        for (const auto& b : books) {
          names.push_back(b.name);
          paths.insert(b.path);
          // parent_path drops the closing slash that WorkFolder has, so it is added back before
          // comparing.
          EXPECT_EQ(std::filesystem::path(b.path).parent_path().string() + "/", road.WorkFolder()) << b.path;
          EXPECT_TRUE(std::filesystem::exists(b.path)) << b.path;
        }
        EXPECT_EQ(names, c.workbooks);
        // The set drops repeated paths, so equal sizes mean that no two entries share a working
        // file. For a/x.xlsx and b/x.xlsx a shared one would lose the first workbook.
        EXPECT_EQ(paths.size(), books.size()) << "working names alike";
        if (c.workbooks == std::vector<std::string>{"x.xlsx", "x.xlsx"}) {
          EXPECT_EQ(zzz::test::ReadFile(books[0].path), book);
          EXPECT_EQ(zzz::test::ReadFile(books[1].path), other);
        }
      } catch (const kvx::process::ERefusal& e) {
        ASSERT_NE(c.refusal, nullptr) << e.what();
        // Compares the opening of the answer, as long as the expected text, so wording that
        // follows it does not fail the case.
        EXPECT_EQ(std::string(e.what()).substr(0, std::string(c.refusal).size()), c.refusal);
      }
    }
    EXPECT_TRUE(WorkFoldersGone());
    // A name such as ../x.xlsx must not have put a file in a folder above the work folder. One
    // level up is E1, which the check before this covers; these two look at the levels above it.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "x.xlsx"));
    EXPECT_FALSE(std::filesystem::exists(controller_.TempDirectory + "x.xlsx"));
  }
}

// What one sheet gives: headings, blank rows, long texts, dates as shown,
// duplicate headings, an .xls, a file that is no workbook.
TEST_F(AttachmentSheetsTest, TheRecordsOfASheet) {
  const std::string long_text(70, 'L');
  // Headings 2 and 4 are blank and get the names XYZ1 and XYZ2, numbered by blank heading and not
  // by column. With the 40 rows added below, the sheet gives 1 + 1 + 40 = 42 records, the blank
  // row giving none.
  json rows = json::array({json::array({"Producto", nullptr, "Total", nullptr}),
                           json::array({long_text, "x", 1234.5, "D:2021-01-15"}), json::array({nullptr, nullptr}),
                           json::array({"B", nullptr, 2, nullptr})});
  for (int i = 0; i < 40; ++i) rows.push_back(json::array({"R" + std::to_string(i)}));
  const std::string book = Book(rows);
  const std::string twice = Book(json::array({json::array({"Total", "Total"}), json::array({"1", "2"})}));
  // An .xls date is a day number with a date format. 44211 is 15 January 2021, the same day as in
  // the .xlsx, so both formats must give 15/01/2021.
  const std::string xls = zzz::test::XlsFile(
      {{"Hoja1",
        {zzz::test::XlsCell::Text(1, 1, "Contrato"), zzz::test::XlsCell::Text(1, 2, "Fecha"),
         zzz::test::XlsCell::Text(2, 1, "C-1"),
         zzz::test::XlsCell::Number(2, 2, 44211, zzz::test::XlsFormat::DayFirstDate)}}});
  Attach("R1", files::Zip({{"book.xlsx", book}, {"twice.xlsx", twice}, {"old.xls", xls}, {"none.xlsx", "PK'; DROP"}}));
  TAttachmentSheets road(session_);
  const auto books = road.ExtractAttachmentSheets(
      "R1", std::vector<std::string_view>(std::begin(common::kWorkbookExtensions), std::end(common::kWorkbookExtensions)),
      kReference);
  // none.xlsx is among the four: extraction goes by the entry's name, and its content is first
  // judged by ConnectXLS. The test stops on a wrong count because the indexes below rely on it.
  ASSERT_EQ(books.size(), 4u);

  ASSERT_TRUE(road.ConnectXLS(books[0].path));
  dac::TVirtualTable table;
  ASSERT_EQ(road.FillDatasetXLS(true, table, "", 5), "OK");
  EXPECT_EQ(table.FieldNames(), (std::vector<std::string>{"Producto", "XYZ1", "Total", "XYZ2"}));
  ASSERT_EQ(table.RecordCount(), 42);  // the blank row gives none; Recs limits nothing
  table.First();
  // Field names are found in any case: the heading is "Producto" and the lookup "producto".
  EXPECT_EQ(table.FieldByName("producto").AsString(), long_text);  // whole, whatever the column's width
  EXPECT_EQ(table.FieldByName("TOTAL").AsString(), "1,234.50");
  EXPECT_EQ(table.FieldByName("XYZ2").AsString(), "15/01/2021");
  table.Next();
  EXPECT_EQ(table.FieldByName("Producto").AsString(), "B");

  ASSERT_TRUE(road.ConnectXLS(books[1].path));
  dac::TVirtualTable dup;
  // Row 0 in the message is the heading row, where the repeated "Total" is found. No record is
  // loaded, not even the good row below it.
  EXPECT_EQ(road.FillDatasetXLS(true, dup, "", 5),
            "Error al leer la información del archivo. Renglón: 0. Verificar la estructura del archivo (columnas "
            "duplicadas).");
  EXPECT_EQ(dup.RecordCount(), 0);

  ASSERT_TRUE(road.ConnectXLS(books[2].path));
  dac::TVirtualTable old;
  ASSERT_EQ(road.FillDatasetXLS(true, old, "", 5), "OK");
  ASSERT_EQ(old.RecordCount(), 1);
  old.First();
  EXPECT_EQ(old.FieldByName("Contrato").AsString(), "C-1");
  EXPECT_EQ(old.FieldByName("Fecha").AsString(), "15/01/2021");

  // Neither file can be opened, and the old.xls read just before must not stay connected: the load
  // that follows answers that the file is empty and does not repeat its record.
  EXPECT_FALSE(road.ConnectXLS(books[3].path));
  EXPECT_FALSE(road.ConnectXLS(dir_ + "missing.xlsx"));
  dac::TVirtualTable none;
  EXPECT_EQ(road.FillDatasetXLS(true, none, "", 5), "Error: Archivo vacío");
}

// Rows count over the whole request; columns per sheet; past either nothing
// of that sheet is loaded.
TEST_F(AttachmentSheetsTest, TheRequestLimits) {
  zzz::test::WriteFile(dir_ + "server.ini", "[Limits]\r\nLayoutMaxRows=3\r\nLayoutMaxColumns=2\r\n");
  // Two data rows under a heading. The first book fits the limit of 3; the second would bring the
  // request to 4 data rows and is refused whole, with no record in t2.
  const std::string two = Book(json::array({json::array({"A"}), json::array({"1"}), json::array({"2"})}));
  const std::string wide = Book(json::array({json::array({"A", "B", "C"}), json::array({"1", "2", "3"})}));
  Attach("R1", files::Zip({{"1.xlsx", two}, {"2.xlsx", two}, {"3.xlsx", wide}}));
  // One object serves the three books, as the row count has to carry over from one sheet to the
  // next.
  TAttachmentSheets road(session_);
  const auto books = road.ExtractAttachmentSheets(
      "R1", std::vector<std::string_view>(std::begin(common::kWorkbookExtensions), std::end(common::kWorkbookExtensions)),
      kReference);
  ASSERT_EQ(books.size(), 3u);
  dac::TVirtualTable t1, t2, t3;
  ASSERT_TRUE(road.ConnectXLS(books[0].path));
  EXPECT_EQ(road.FillDatasetXLS(true, t1, "", 5), "OK");
  ASSERT_TRUE(road.ConnectXLS(books[1].path));
  EXPECT_EQ(road.FillDatasetXLS(true, t2, "", 5), "Error: la solicitud pasa de 3 renglones (LayoutMaxRows)");
  EXPECT_EQ(t2.RecordCount(), 0);
  // A refused sheet does not block the next workbook: this one still opens, and is then refused
  // for its three columns.
  ASSERT_TRUE(road.ConnectXLS(books[2].path));
  EXPECT_EQ(road.FillDatasetXLS(true, t3, "", 5), "Error: la hoja tiene 3 columnas; el límite es 2 (LayoutMaxColumns)");
}

}  // namespace
