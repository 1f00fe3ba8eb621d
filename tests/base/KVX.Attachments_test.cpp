/*
 * Checks that files stored as attachment rows come back byte for byte, and that rows of other
 * shapes are unpacked, refused or answered as empty. The tests write rows through StoreAttachment,
 * or by plain SQL to give a row an exact shape, and then open them by link id. Locate has to place
 * the query on a row first, since both the work path and the saved file are taken from the current
 * row.
 */
#include "base/KVX.Attachments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "core/KVX.Paths.h"
#include "platform/ZipArchive.h"
#include "support/TestSession.h"

namespace {

class AttachmentsTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or a fatal failure inside the base SetUp only leaves that function, so it has to be
    // tested here before the databases are used.
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    controller.TempDirectory = zzz::test::MakeTempDir("att") + "/";
    dac::TUniQuery q;
    // Rows left by an earlier run would upset the exact record counts.
    ASSERT_EQ(session.ExecuteQuery(&q, "DELETE FROM *database*.[attachments]"), "OK");
  }
  // Declared before the session that is given its address, so it is destroyed after it.
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
};

TEST_F(AttachmentsTest, StoredFileReadsBackFromItsRow) {
  kvx::TKVXAttachmentFile f;
  f.LinkId = "proc000001";
  f.Company = "C01";
  f.FileName = "/some/folder/Nómina 2024.txt";
  f.Content = "Año;¡ERROR!\r\n" + std::string(5000, 'x');
  f.FileType = "txt";
  std::string id = kvx::StoreAttachment(session, f);
  // The same struct is stored a second time, so both rows share one LinkId and the count below is
  // 2.
  f.FileName = "raw.pdf";
  f.Content = "%PDF-1.4 raw";
  f.Zipped = false;
  f.FileType = "pdf";
  kvx::StoreAttachment(session, f);

  dac::TUniQuery q;
  ASSERT_EQ(kvx::OpenAttachments(session, q, "proc000001", "test"), "OK");
  ASSERT_EQ(q.RecordCount(), 2);
  ASSERT_TRUE(q.Locate("Id", dac::TValue(id)));
  EXPECT_EQ(q.FieldByName("File_Name").AsString(), "Nómina 2024.txt");
  // File_Size is the size of the stored bytes, not of the content: 5015 bytes went in, mostly one
  // repeated letter, and the archive stays under 1000.
  EXPECT_EQ(q.FieldByName("File_Size").AsInteger(), static_cast<int64_t>(q.FieldByName("File").AsBytes().size()));
  EXPECT_LT(q.FieldByName("File_Size").AsInteger(), 1000) << "stored as a deflated archive";
  EXPECT_EQ(q.FieldByName("Company").AsString(), "C01");
  std::string path = kvx::AttachmentWorkPath(session, q);
  // The name is built from the "E1" given in SetUp, the row's Id and its type; the stored file
  // name takes no part in it.
  EXPECT_EQ(path, controller.TempDirectory + "E1" + id + ".txt");
  ASSERT_TRUE(kvx::SaveAttachmentToFile(q, path));
  EXPECT_EQ(zzz::test::ReadFile(path), "Año;¡ERROR!\r\n" + std::string(5000, 'x'));
  // Python's zipfile reads the blob independently of the code under test; compression type 8 is
  // deflate, and the entry carries the name without its folder.
  auto listing = zzz::test::RunCommand({"python3", "-c",
                                        "import sys,zipfile,io; z=zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()));"
                                        "print([(i.filename,i.compress_type) for i in z.infolist()])"},
                                       q.FieldByName("File").AsBytes());
  EXPECT_EQ(listing.out, "[('Nómina 2024.txt', 8)]\n");

  ASSERT_TRUE(q.Locate("File_Name", dac::TValue("raw.pdf")));
  ASSERT_TRUE(kvx::SaveAttachmentToFile(q, controller.TempDirectory + "raw.pdf"));
  EXPECT_EQ(zzz::test::ReadFile(controller.TempDirectory + "raw.pdf"), "%PDF-1.4 raw");
}

TEST_F(AttachmentsTest, B64zRowsEmptyFilesAndBombs) {
  ZZZ_REQUIRE_PROGRAM("python3");
  // The layers are base64 text, then UTF-16LE, then zlib, so reading a B64Z row has to inflate,
  // decode the text and undo the base64, in that order.
  auto hex = zzz::test::RunCommand(
      {"python3", "-c", "import zlib,base64; print(zlib.compress(base64.b64encode(b'<cfdi/>').decode().encode('utf-16-le')).hex())"});
  ASSERT_EQ(hex.status, 0);
  // print ends the hex with a newline, which must not get into the X'..' literal.
  std::string h = hex.out.substr(0, hex.out.find('\n'));
  dac::TUniQuery q;
  ASSERT_EQ(session.ExecuteQuery(&q, "INSERT INTO *database*.[attachments] (Id, Link_Id, File, File_Name, File_Type) VALUES "
                                     "('b1', 'L', X'" + h + "', 'a.xml', 'B64Z'), ('e1', 'L', NULL, 'e.txt', 'std')"),
            "OK");
  ASSERT_EQ(kvx::OpenAttachments(session, q, "L", "test"), "OK");
  ASSERT_TRUE(q.Locate("Id", dac::TValue("b1")));
  std::string path = kvx::AttachmentWorkPath(session, q);
  ASSERT_TRUE(kvx::SaveAttachmentToFile(q, path));
  EXPECT_EQ(zzz::test::ReadFile(path), "<cfdi/>");
  ASSERT_TRUE(q.Locate("Id", dac::TValue("e1")));
  // A NULL File is answered with false, not with an exception.
  EXPECT_FALSE(kvx::SaveAttachmentToFile(q, controller.TempDirectory + "e.txt"));

  // A stored archive whose entry inflates about 1000:1 (8 MiB of zeros) is
  // refused while inflating; the file it was to replace stays as it was.
  auto bomb = zzz::test::RunCommand(
      {"python3", "-c",
       "import io, zipfile; b = io.BytesIO(); z = zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED); "
       "z.writestr('big.txt', bytes(8 << 20)); z.close(); print(b.getvalue().hex())"});
  ASSERT_EQ(bomb.status, 0);
  ASSERT_EQ(session.ExecuteQuery(&q, "INSERT INTO *database*.[attachments] (Id, Link_Id, File, File_Name, File_Type) "
                                     "VALUES ('z1', 'L', X'" + bomb.out.substr(0, bomb.out.find('\n')) +
                                     "', 'big.txt', 'std')"),
            "OK");
  ASSERT_EQ(kvx::OpenAttachments(session, q, "L", "test"), "OK");
  ASSERT_TRUE(q.Locate("Id", dac::TValue("z1")));
  const std::string target = controller.TempDirectory + "big.txt";
  zzz::test::WriteFile(target, "as it was");
  EXPECT_THROW(kvx::SaveAttachmentToFile(q, target), platform::ZipLimitError);
  EXPECT_EQ(zzz::test::ReadFile(target), "as it was");
  EXPECT_FALSE(std::filesystem::exists(target + ".part"));
}

// Only the archive the store wraps a file in is unpacked: a file that is an
// archive itself (a workbook, a zip of other names) comes back as stored.
TEST_F(AttachmentsTest, ArchivesStoredAsTheyAreComeBackUnchanged) {
  auto archive = [](std::vector<std::pair<std::string, std::string>> entries) {
    auto zip = platform::ZipArchive::OpenMemory("");
    for (auto& [name, data] : entries) zip->AddBytes(name, data);
    zip->Close();
    return zip->Bytes();
  };
  // An empty expected text means the stored bytes come back as they are. Only "only.txt" is
  // unpacked: one entry, named like the row's file. "data.zip" also has one entry, but under
  // another name, and "fake.txt" has just the signature of a zip.
  struct Case {
    const char* file_name;
    std::string stored;
    std::string expected;
  } const cases[] = {
      {"book.xlsx", archive({{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<workbook/>"}}), ""},
      {"data.zip", archive({{"data.csv", "a;b"}}), ""},
      {"only.txt", archive({{"only.txt", "the content"}}), "the content"},
      {"fake.txt", std::string("PK\x03\x04") + " not an archive", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    kvx::TKVXAttachmentFile f;
    f.LinkId = "L2";
    f.FileName = c.file_name;
    f.Content = c.stored;
    f.Zipped = false;
    kvx::StoreAttachment(session, f);
    dac::TUniQuery q;
    ASSERT_EQ(kvx::OpenAttachments(session, q, "L2", "test"), "OK");
    // Each pass stores under L2, so the rows pile up and the right one is found by name.
    ASSERT_TRUE(q.Locate("File_Name", dac::TValue(c.file_name)));
    const std::string target = controller.TempDirectory + c.file_name;
    ASSERT_TRUE(kvx::SaveAttachmentToFile(q, target));
    EXPECT_EQ(zzz::test::ReadFile(target), c.expected.empty() ? c.stored : c.expected);
  }
}

TEST_F(AttachmentsTest, WorkPathRefusesANameThatLeavesTheFolder) {
  dac::TUniQuery q;
  ASSERT_EQ(session.ExecuteQuery(&q, "INSERT INTO *database*.[attachments] (Id, Link_Id, File_Name) VALUES "
                                     "(" + kvx::SQLLiteral("../x") + ", 'L2', 'a.txt')"),
            "OK");
  ASSERT_EQ(kvx::OpenAttachments(session, q, "L2", "test"), "OK");
  // The path contains the row's Id, so an Id with ".." and a separator must raise instead of
  // yielding a path.
  EXPECT_THROW(kvx::AttachmentWorkPath(session, q), kvx::UnsafePathError);
}

}  // namespace
