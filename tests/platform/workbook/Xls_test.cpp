// .xls reading. The fixture is written here by a small BIFF8 writer inside an
// OLE2 compound file: two sheets, shared and accented strings, numbers, a
// built-in and a custom date format.
#include <gtest/gtest.h>

#include <cstring>

#include "core/KVX.CodePage.h"
#include "platform/workbook/Workbook.h"
#include "support/TestEnv.h"

namespace workbook {
namespace {

class Biff {
 public:
  void U8(unsigned v) { s_ += static_cast<char>(v & 0xFF); }
  void U16(unsigned v) { U8(v); U8(v >> 8); }
  void U32(uint32_t v) { U16(v & 0xFFFF); U16(v >> 16); }
  void F64(double d) {
    char b[8];
    std::memcpy(b, &d, 8);
    s_.append(b, 8);
  }
  // A record: type, then the body written by `body`.
  template <class F>
  void Record(unsigned type, F body) {
    Biff inner;
    body(inner);
    U16(type);
    U16(static_cast<unsigned>(inner.s_.size()));
    s_ += inner.s_;
  }
  // XLUnicodeString (16-bit count) or ShortXLUnicodeString (8-bit count).
  void Text(const std::string& utf8, bool short_count) {
    std::u32string cps = kvx::Utf8ToUtf32(utf8);
    bool wide = false;
    for (char32_t c : cps) wide = wide || c > 0xFF;
    if (short_count) U8(static_cast<unsigned>(cps.size()));
    else U16(static_cast<unsigned>(cps.size()));
    U8(wide ? 1 : 0);
    for (char32_t c : cps) {
      if (wide) U16(static_cast<unsigned>(c));
      else U8(static_cast<unsigned>(c));
    }
  }
  std::string& Bytes() { return s_; }

 private:
  std::string s_;
};

void Bof(Biff& b, unsigned kind) {
  b.Record(0x0809, [&](Biff& r) {
    r.U16(0x0600); r.U16(kind); r.U16(0x0DBB); r.U16(0x07CC); r.U32(0); r.U32(0x06);
  });
}

void Xf(Biff& b, unsigned fmt, bool style) {
  b.Record(0x00E0, [&](Biff& r) {
    r.U16(0); r.U16(fmt); r.U16(style ? 0xFFF5 : 0x0001); r.U16(0x0020);
    r.U16(0); r.U32(0); r.U32(0); r.U16(0x20C0);
  });
}

struct Cell {
  int row, col;
  bool text;
  unsigned sst;
  double number;
  unsigned xf;
};

std::string SheetStream(const std::vector<Cell>& cells) {
  Biff b;
  Bof(b, 0x0010);
  int rows = 0, cols = 0;
  for (const Cell& c : cells) {
    rows = std::max(rows, c.row + 1);
    cols = std::max(cols, c.col + 1);
  }
  b.Record(0x0200, [&](Biff& r) { r.U32(0); r.U32(static_cast<uint32_t>(rows)); r.U16(0); r.U16(static_cast<unsigned>(cols)); r.U16(0); });
  for (const Cell& c : cells) {
    if (c.text) {
      b.Record(0x00FD, [&](Biff& r) { r.U16(static_cast<unsigned>(c.row)); r.U16(static_cast<unsigned>(c.col)); r.U16(c.xf); r.U32(c.sst); });
    } else {
      b.Record(0x0203, [&](Biff& r) { r.U16(static_cast<unsigned>(c.row)); r.U16(static_cast<unsigned>(c.col)); r.U16(c.xf); r.F64(c.number); });
    }
  }
  b.Record(0x000A, [](Biff&) {});
  return b.Bytes();
}

std::string WorkbookStream() {
  std::vector<std::string> strings = {"Clave", "Descripción", "Fecha", "Importe", "A-01", "Año nuevo", "Ñandú"};
  // XF 15 general, 16 built-in date (14), 17 custom date (164).
  std::vector<Cell> first = {
      {0, 0, true, 0, 0, 15}, {0, 1, true, 1, 0, 15}, {0, 2, true, 2, 0, 15}, {0, 3, true, 3, 0, 15},
      {1, 0, true, 4, 0, 15}, {1, 1, true, 5, 0, 15}, {1, 2, false, 0, 45000, 16}, {1, 3, false, 0, 1234.5, 15},
      {2, 0, false, 0, 7, 15}, {2, 2, false, 0, 45001, 17}, {2, 3, false, 0, -0.25, 15},
  };
  std::vector<Cell> second = {{0, 0, true, 6, 0, 15}};
  std::string s1 = SheetStream(first), s2 = SheetStream(second);
  auto globals = [&](uint32_t pos1, uint32_t pos2) {
    Biff b;
    Bof(b, 0x0005);
    b.Record(0x0042, [](Biff& r) { r.U16(1200); });
    b.Record(0x0022, [](Biff& r) { r.U16(0); });
    for (int i = 0; i < 4; ++i) {
      b.Record(0x0031, [](Biff& r) {
        r.U16(200); r.U16(0); r.U16(0x7FFF); r.U16(400); r.U16(0); r.U8(0); r.U8(0); r.U8(0); r.U8(0);
        r.Text("Arial", true);
      });
    }
    b.Record(0x041E, [](Biff& r) { r.U16(164); r.Text("dd/mm/yyyy", false); });
    for (int i = 0; i < 15; ++i) Xf(b, 0, true);
    Xf(b, 0, false);
    Xf(b, 14, false);
    Xf(b, 164, false);
    b.Record(0x0085, [&](Biff& r) { r.U32(pos1); r.U8(0); r.U8(0); r.Text("Movimientos", true); });
    b.Record(0x0085, [&](Biff& r) { r.U32(pos2); r.U8(0); r.U8(0); r.Text("Catálogo", true); });
    b.Record(0x00FC, [&](Biff& r) {
      r.U32(static_cast<uint32_t>(strings.size()));
      r.U32(static_cast<uint32_t>(strings.size()));
      for (const auto& s : strings) r.Text(s, false);
    });
    b.Record(0x000A, [](Biff&) {});
    return b.Bytes();
  };
  size_t glen = globals(0, 0).size();
  std::string g = globals(static_cast<uint32_t>(glen), static_cast<uint32_t>(glen + s1.size()));
  return g + s1 + s2;
}

// An OLE2 compound file holding one stream named "Workbook", in regular
// sectors (the stream is padded to the 4096-byte mini-stream limit).
std::string CompoundFile(std::string stream) {
  if (stream.size() < 4096) stream.resize(4096, '\0');
  size_t sectors = (stream.size() + 511) / 512;
  stream.resize(sectors * 512, '\0');
  Biff h;
  h.Bytes() = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(16, '\0');
  h.U16(0x3E); h.U16(3); h.U16(0xFFFE); h.U16(9); h.U16(6);
  h.Bytes() += std::string(6, '\0');
  h.U32(0);                                  // directory sectors (version 3)
  h.U32(1);                                  // FAT sectors
  h.U32(static_cast<uint32_t>(sectors));     // first directory sector
  h.U32(0);
  h.U32(4096);
  h.U32(0xFFFFFFFE); h.U32(0);               // no mini FAT
  h.U32(0xFFFFFFFE); h.U32(0);               // no DIFAT sectors
  h.U32(static_cast<uint32_t>(sectors + 1));  // the FAT sector
  for (int i = 1; i < 109; ++i) h.U32(0xFFFFFFFF);
  Biff dir;
  auto entry = [&](const std::string& name, unsigned type, uint32_t child, uint32_t start, uint32_t size) {
    std::string n;
    for (char c : name) { n += c; n += '\0'; }
    size_t len = name.empty() ? 0 : n.size() + 2;
    n.resize(64, '\0');
    dir.Bytes() += n;
    dir.U16(static_cast<unsigned>(len)); dir.U8(type); dir.U8(1);
    dir.U32(0xFFFFFFFF); dir.U32(0xFFFFFFFF); dir.U32(child);
    dir.Bytes() += std::string(16 + 4 + 16, '\0');
    dir.U32(start); dir.U32(size); dir.U32(0);
  };
  entry("Root Entry", 5, 1, 0xFFFFFFFE, 0);
  entry("Workbook", 2, 0xFFFFFFFF, 0, static_cast<uint32_t>(stream.size()));
  entry("", 0, 0xFFFFFFFF, 0, 0);
  entry("", 0, 0xFFFFFFFF, 0, 0);
  Biff fat;
  for (size_t i = 0; i < sectors; ++i) fat.U32(i + 1 < sectors ? static_cast<uint32_t>(i + 1) : 0xFFFFFFFE);
  fat.U32(0xFFFFFFFE);  // the directory
  fat.U32(0xFFFFFFFD);  // the FAT itself
  while (fat.Bytes().size() < 512) fat.U32(0xFFFFFFFF);
  return h.Bytes() + stream + dir.Bytes() + fat.Bytes();
}

TEST(Xls, ReadsSheetsValuesAndDates) {
  std::string dir = zzz::test::MakeTempDir("xls");
  std::string path = dir + "/movimientos.xls";
  zzz::test::WriteFile(path, CompoundFile(WorkbookStream()));
  auto book = Workbook::Open(path);
  ASSERT_EQ(book->SheetCount(), 2);
  EXPECT_EQ(book->GetSheet(1).Name(), "Movimientos");
  EXPECT_EQ(book->GetSheet(2).Name(), "Catálogo");
  const Sheet& s = book->GetSheet(1);
  EXPECT_EQ(s.LastRow(), 3);
  EXPECT_EQ(s.LastColumn(), 4);
  EXPECT_EQ(s.DisplayText(1, 2), "Descripción");
  EXPECT_EQ(s.DisplayText(2, 2), "Año nuevo");
  EXPECT_EQ(s.DisplayText(2, 3), "15/03/2023");
  EXPECT_EQ(s.ValueText(2, 3), "45000");
  EXPECT_EQ(s.DisplayText(3, 3), "16/03/2023");
  EXPECT_EQ(s.DisplayText(2, 4), "1234.5");
  EXPECT_EQ(s.DisplayText(3, 1), "7");
  EXPECT_EQ(s.DisplayText(3, 4), "-0.25");
  EXPECT_EQ(s.FindCell(3, 2), nullptr);
  EXPECT_EQ(book->GetSheet(2).DisplayText(1, 1), "Ñandú");

  // What was read from .xls saves as .xlsx.
  auto again = Workbook::OpenXlsxBytes(book->SaveToBytes());
  EXPECT_EQ(again->GetSheet(1).DisplayText(2, 3), "15/03/2023");
}

TEST(Xls, DamagedFileIsAnError) {
  std::string dir = zzz::test::MakeTempDir("xls");
  std::string bytes = CompoundFile(WorkbookStream());
  bytes.resize(700);
  zzz::test::WriteFile(dir + "/cut.xls", bytes);
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {dir + "/cut.xls", "it is damaged or not a workbook"},
      // The fixture with its compound file's directory mangled: the library
      // writes past a buffer of its own while reading it (the address
      // sanitizer stops it there; without it the library ends in an error of
      // its own). The reader runs apart, so either way this is an error,
      // never the server's end.
      {zzz::test::SourceDir() + "/tests/platform/workbook/data/freexl-overflow.xls", "cannot read the .xls workbook"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      Workbook::Open(c.path);
      ADD_FAILURE() << "opened";
    } catch (const WorkbookError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace workbook
