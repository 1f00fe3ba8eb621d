#include "base/KVX.Zip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "support/TestEnv.h"

using namespace kvx;
using platform::TMemoryStream;
using platform::ZipError;
using zzz::test::ReadFile;
using zzz::test::RunCommand;
using zzz::test::WriteFile;

namespace {

class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = zzz::test::MakeTempDir("zip") + "/"; }

  // Runs a Python snippet with `dir` bound to the scratch folder; its output.
  std::string Python(const std::string& code) {
    auto r = RunCommand({"python3", "-c", "import sys, zipfile, zlib, base64\ndir = sys.argv[1]\n" + code, dir_},
                        "", true);
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  }

  // "name method size" per entry, as Python's zipfile reads the archive,
  // after checking every entry's checksum.
  std::string PyList(const std::string& archive) {
    return Python("z = zipfile.ZipFile(dir + '" + archive + "')\nassert z.testzip() is None\n"
                  "for i in z.infolist(): print(i.filename, i.compress_type, i.file_size)");
  }

  std::string dir_;
};

std::string Payload(size_t n) {
  std::string s;
  s.reserve(n);
  for (size_t i = 0; s.size() < n; ++i) s += "Línea " + std::to_string(i * 7919 % 100003) + ";";
  s.resize(n);
  return s;
}

}  // namespace

TEST_F(ZipTest, StreamRoundTripIsOneDeflateEntry) {
  ZZZ_REQUIRE_PROGRAM("python3");
  ZZZ_REQUIRE_PROGRAM("unzip");
  const std::string content = Payload(3 * 1048576 + 17);  // more than one copy block
  TMemoryStream source(content), archive;
  source.SetPosition(100);  // the whole source is taken whatever its position
  EXPECT_TRUE(ZipStreamAsEntry(source, "Nomina SUA.txt", archive));
  archive.SaveToFile(dir_ + "a.zip");

  EXPECT_EQ(PyList("a.zip"), "Nomina SUA.txt 8 " + std::to_string(content.size()) + "\n");
  auto l = RunCommand({"unzip", "-l", dir_ + "a.zip"});
  ASSERT_EQ(l.status, 0);
  EXPECT_NE(l.out.find("Nomina SUA.txt"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("1 file"), std::string::npos) << l.out;

  TMemoryStream target;
  EXPECT_TRUE(UnzipFirstEntryToStream(archive, target));
  EXPECT_EQ(target.Bytes(), content);
}

TEST_F(ZipTest, EmptySourceStillAddsAnEntry) {
  ZZZ_REQUIRE_PROGRAM("python3");
  TMemoryStream source, archive;
  EXPECT_TRUE(ZipStreamAsEntry(source, "vacio.txt", archive));
  archive.SaveToFile(dir_ + "e.zip");
  EXPECT_EQ(PyList("e.zip"), "vacio.txt 8 0\n");
  TMemoryStream target(std::string("keep"));
  EXPECT_FALSE(UnzipFirstEntryToStream(archive, target));
  EXPECT_EQ(target.Bytes(), "keep");
}

TEST_F(ZipTest, AddingToAnArchiveKeepsItsEntries) {
  ZZZ_REQUIRE_PROGRAM("python3");
  TMemoryStream archive, a(std::string("first")), b(std::string("second"));
  ZipStreamAsEntry(a, "a.txt", archive);
  ZipStreamAsEntry(b, "b.txt", archive);
  archive.SaveToFile(dir_ + "ab.zip");
  EXPECT_EQ(PyList("ab.zip"), "a.txt 8 5\nb.txt 8 6\n");
  TMemoryStream first;
  EXPECT_TRUE(UnzipFirstEntryToStreamAtStart(archive, first));
  EXPECT_EQ(first.Bytes(), "first");
}

TEST_F(ZipTest, FirstEntryGoesToTheTargetsPosition) {
  TMemoryStream source(std::string("DATA")), archive;
  ZipStreamAsEntry(source, "d.bin", archive);

  TMemoryStream appended(std::string("HEAD:"));
  appended.SetPosition(appended.Size());
  EXPECT_TRUE(UnzipFirstEntryToStream(archive, appended));
  EXPECT_EQ(appended.Bytes(), "HEAD:DATA");

  TMemoryStream at_start(std::string("0123456789"));
  at_start.SetPosition(at_start.Size());
  EXPECT_TRUE(UnzipFirstEntryToStreamAtStart(archive, at_start));
  EXPECT_EQ(at_start.Bytes(), "DATA456789");  // the tail is kept

  // A file stream works the same way.
  {
    platform::TFileStream f(dir_ + "out.bin", platform::TFileStream::Mode::Create);
    EXPECT_TRUE(UnzipFirstEntryToStream(archive, f));
  }
  EXPECT_EQ(ReadFile(dir_ + "out.bin"), "DATA");
}

TEST_F(ZipTest, ArchivesWrittenElsewhereAreRead) {
  ZZZ_REQUIRE_PROGRAM("python3");
  Python("for name, method in (('stored.zip', zipfile.ZIP_STORED), ('deflated.zip', zipfile.ZIP_DEFLATED)):\n"
         "  with zipfile.ZipFile(dir + name, 'w', method) as z: z.writestr('Plantilla.xlsx', b'PK-like ' * 5000)\n");
  for (const char* name : {"stored.zip", "deflated.zip"}) {
    SCOPED_TRACE(name);
    TMemoryStream archive, target;
    archive.LoadFromFile(dir_ + name);
    EXPECT_TRUE(UnzipFirstEntryToStream(archive, target));
    EXPECT_EQ(target.Size(), 8 * 5000);
  }
  EXPECT_TRUE(UnzipOneEntry(dir_ + "stored.zip", 0, ""));
  EXPECT_EQ(ReadFile(dir_ + "Plantilla.xlsx").size(), 8u * 5000);
}

TEST_F(ZipTest, ZipOneFileReplacesTheArchive) {
  ZZZ_REQUIRE_PROGRAM("python3");
  ZZZ_REQUIRE_PROGRAM("unzip");
  std::filesystem::create_directories(dir_ + "in");
  WriteFile(dir_ + "in/poliza.csv", "a,b\r\n1,2\r\n");
  WriteFile(dir_ + "in/otro.txt", "x");
  ASSERT_TRUE(ZipOneFile(dir_ + "out.zip", dir_ + "in/otro.txt"));
  ASSERT_TRUE(ZipOneFile(dir_ + "out.zip", dir_ + "in/poliza.csv"));
  EXPECT_EQ(PyList("out.zip"), "poliza.csv 8 10\n");
  auto l = RunCommand({"unzip", "-l", dir_ + "out.zip"});
  EXPECT_NE(l.out.find("poliza.csv"), std::string::npos) << l.out;
  EXPECT_EQ(l.out.find("otro.txt"), std::string::npos) << l.out;

  // A missing source raises and leaves the old archive as it was.
  EXPECT_THROW(ZipOneFile(dir_ + "out.zip", dir_ + "in/missing.csv"), std::system_error);
  EXPECT_EQ(PyList("out.zip"), "poliza.csv 8 10\n");
}

TEST_F(ZipTest, UnzipOneEntryDestinations) {
  ZZZ_REQUIRE_PROGRAM("python3");
  WriteFile(dir_ + "src.txt", "contenido");
  ZipOneFile(dir_ + "a.zip", dir_ + "src.txt");
  std::filesystem::remove(dir_ + "src.txt");

  // No target: the archive's own folder, the entry's name.
  EXPECT_TRUE(UnzipOneEntry(dir_ + "a.zip", 0, ""));
  EXPECT_EQ(ReadFile(dir_ + "src.txt"), "contenido");
  EXPECT_FALSE(UnzipOneEntry(dir_ + "a.zip", 0, ""));  // exists already

  // A target in a new folder under another name: created, then renamed.
  EXPECT_TRUE(UnzipOneEntry(dir_ + "a.zip", 0, dir_ + "new/deep/renamed.txt"));
  EXPECT_EQ(ReadFile(dir_ + "new/deep/renamed.txt"), "contenido");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "new/deep/src.txt"));
  EXPECT_FALSE(UnzipOneEntry(dir_ + "a.zip", 0, dir_ + "new/deep/renamed.txt"));  // target exists

  // A file of the entry's name in the target's folder: false, nothing written.
  WriteFile(dir_ + "new/src.txt", "old");
  EXPECT_FALSE(UnzipOneEntry(dir_ + "a.zip", 0, dir_ + "new/other.txt"));
  EXPECT_EQ(ReadFile(dir_ + "new/src.txt"), "old");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "new/other.txt"));

  // Entries stored with folders land in those sub-folders.
  Python("with zipfile.ZipFile(dir + 'sub.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "  z.writestr('x.txt', b'x'); z.writestr('cfdi/2021/f.xml', b'<x/>')\n");
  EXPECT_TRUE(UnzipOneEntry(dir_ + "sub.zip", 1, ""));
  EXPECT_EQ(ReadFile(dir_ + "cfdi/2021/f.xml"), "<x/>");
  EXPECT_TRUE(UnzipOneEntry(dir_ + "sub.zip", 1, dir_ + "t/g.xml"));
  EXPECT_EQ(ReadFile(dir_ + "t/g.xml"), "<x/>");

  EXPECT_THROW(UnzipOneEntry(dir_ + "sub.zip", 2, ""), ZipError);
  EXPECT_THROW(UnzipOneEntry(dir_ + "sub.zip", -1, ""), ZipError);
  EXPECT_THROW(UnzipOneEntry(dir_ + "missing.zip", 0, ""), ZipError);
}

TEST_F(ZipTest, EntriesThatLeaveTheirFolderAreRefused) {
  ZZZ_REQUIRE_PROGRAM("python3");
  std::filesystem::create_directories(dir_ + "box/inner");
  Python("names = ['../evil.txt', 'a/../../evil.txt', '/tmp/evil-abs.txt', '..\\\\evil.txt',\n"
         "         'C:\\\\evil.txt', 'ok/..', 'dir/']\n"
         "with zipfile.ZipFile(dir + 'box/inner/bad.zip', 'w') as z:\n"
         "  for n in names:\n"
         "    i = zipfile.ZipInfo('x'); i.filename = n; z.writestr(i, b'evil')\n");
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    try {
      UnzipOneEntry(dir_ + "box/inner/bad.zip", i, "");
      ADD_FAILURE() << "entry " << i << " was extracted";
    } catch (const ZipError& e) {
      EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
    }
    EXPECT_THROW(UnzipOneEntry(dir_ + "box/inner/bad.zip", i, dir_ + "box/inner/t.txt"), ZipError);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "box/evil.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "evil.txt"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/evil-abs.txt"));
  std::vector<std::string> left;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir_ + "box"))
    left.push_back(e.path().lexically_relative(dir_ + "box").string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"inner", "inner/bad.zip"}));
}

TEST_F(ZipTest, WhatIsNoArchiveRaises) {
  ZZZ_REQUIRE_PROGRAM("python3");
  TMemoryStream target, empty, garbage(std::string("this is no zip archive at all"));
  EXPECT_THROW(UnzipFirstEntryToStream(empty, target), ZipError);
  EXPECT_THROW(UnzipFirstEntryToStream(garbage, target), ZipError);
  TMemoryStream source(std::string("x"));
  EXPECT_THROW(ZipStreamAsEntry(source, "x", garbage), ZipError);
  EXPECT_EQ(garbage.Bytes(), "this is no zip archive at all");

  Python("zipfile.ZipFile(dir + 'none.zip', 'w').close()");
  TMemoryStream none;
  none.LoadFromFile(dir_ + "none.zip");
  EXPECT_THROW(UnzipFirstEntryToStream(none, target), ZipError);
  EXPECT_THROW(UnzipOneEntry(dir_ + "none.zip", 0, ""), ZipError);
  EXPECT_EQ(target.Size(), 0);

  // A damaged entry: its checksum no longer matches.
  TMemoryStream good(std::string(5000, 'a')), archive;
  ZipStreamAsEntry(good, "a.txt", archive);
  std::string bytes = archive.Bytes();
  bytes[40] ^= 0x55;  // inside the compressed data
  TMemoryStream damaged(bytes);
  EXPECT_ANY_THROW(UnzipFirstEntryToStream(damaged, target));
}

TEST_F(ZipTest, B64zRowsBecomeTheirFile) {
  ZZZ_REQUIRE_PROGRAM("python3");
  // As the front end writes them: Base64 (in lines) of the file as UTF-16LE,
  // zlib-compressed.
  Python("data = '<?xml version=\"1.0\"?><cfdi Nombre=\"Año\"/>'.encode() * 40\n"
         "open(dir + 'orig.xml', 'wb').write(data)\n"
         "text = base64.encodebytes(data).decode()\n"
         "open(dir + 'row.bin', 'wb').write(zlib.compress(text.encode('utf-16-le')))\n");
  B64zToFile(ReadFile(dir_ + "row.bin"), dir_ + "out.xml");
  EXPECT_EQ(ReadFile(dir_ + "out.xml"), ReadFile(dir_ + "orig.xml"));
  EXPECT_THROW(B64zToFile("not zlib", dir_ + "bad.xml"), ZipError);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "bad.xml"));

  EXPECT_TRUE(IsB64zXml("b64z", "F-12.XML"));
  EXPECT_TRUE(IsB64zXml("b64z", "f-12.xml"));
  EXPECT_FALSE(IsB64zXml("b64z", "f-12.pdf"));
  EXPECT_FALSE(IsB64zXml("std", "f-12.xml"));
  EXPECT_FALSE(IsB64zXml("b64z", "xml"));
}

TEST_F(ZipTest, BombsAreRefusedWithinTheInflateBudget) {
  ZZZ_REQUIRE_PROGRAM("python3");
  // The process's budget made small so that the bombs stay quick to make:
  // 16 MiB per archive, 1:200 per entry (the defaults are 256 MiB and 1:200).
  platform::SetDefaultInflateBudget({16 << 20, 200});
  struct Restore {
    ~Restore() { platform::SetDefaultInflateBudget({}); }
  } restore;
  // Made by Python, streamed, so that none of it was ever whole in this
  // process: 24 MiB of zeros in one entry (it says so: beyond what an
  // archive may give), 12 MiB of zeros (within the budget, but a ratio of
  // about 1000:1), the 24 MiB as a zlib stream, and five incompressible
  // entries of 1.5 MiB (read with a budget of 4 MiB).
  Python("def zeros(f, mib):\n"
         "  block = bytes(1 << 20)\n"
         "  for _ in range(mib): f.write(block)\n"
         "for name, mib in (('declared.zip', 24), ('ratio.zip', 12)):\n"
         "  with zipfile.ZipFile(dir + name, 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    with z.open('big.xml', 'w') as f: zeros(f, mib)\n"
         "c = zlib.compressobj(9)\n"
         "with open(dir + 'row.bin', 'wb') as out:\n"
         "  for _ in range(24): out.write(c.compress(bytes(1 << 20)))\n"
         "  out.write(c.flush())\n"
         "import os\n"
         "with zipfile.ZipFile(dir + 'many.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "  for i in range(5): z.writestr('part%d.bin' % i, os.urandom(3 << 19))\n");
  const std::optional<long> before = zzz::test::PeakResidentMiB();

  struct Case {
    const char* name;
    std::function<void()> read;
    const char* reason;       // in the error's text
    const char* left_behind;  // a file that must not exist afterwards
  };
  const Case cases[] = {
      {"declared beyond the budget, to a stream",
       [&] {
         TMemoryStream archive(ReadFile(dir_ + "declared.zip")), target;
         UnzipFirstEntryToStream(archive, target);
       },
       "declares 25165824 bytes", ""},
      {"declared beyond the budget, to a file", [&] { UnzipOneEntry(dir_ + "declared.zip", 0, dir_ + "d.xml"); },
       "the limit of one archive", "d.xml"},
      {"a ratio of a bomb, to a file", [&] { UnzipOneEntry(dir_ + "ratio.zip", 0, dir_ + "r.xml"); },
       "more than 200 times its compressed size", "r.xml"},
      {"a ratio of a bomb, to a stream",
       [&] {
         TMemoryStream archive(ReadFile(dir_ + "ratio.zip")), target;
         UnzipFirstEntryToStream(archive, target);
       },
       "more than 200 times", ""},
      {"a b64z row that inflates without end", [&] { B64zToFile(ReadFile(dir_ + "row.bin"), dir_ + "b.xml"); },
       "The zlib data refused", "b.xml"},
      {"every entry within its ratio, the archive beyond its total",
       [&] {
         auto zip = platform::ZipArchive::OpenMemory(ReadFile(dir_ + "many.zip"), {4 << 20, 200});
         for (size_t i = 0; i < zip->EntryCount(); ++i) zip->ReadEntry(i, 65536, [](const char*, size_t) {});
       },
       "part2.bin\" refused: it declares", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.read();
      ADD_FAILURE() << "read without an error";
    } catch (const platform::ZipLimitError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    if (*c.left_behind) {
      EXPECT_FALSE(std::filesystem::exists(dir_ + c.left_behind));
    }
  }
  // Refused while inflating: never more than the budget, and for a bomb at
  // most 200 times its compressed bytes, were ever held.
  if (before) {
    EXPECT_LT(*zzz::test::PeakResidentMiB() - *before, 24);
  }
}
