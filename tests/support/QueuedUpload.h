// The file a queued upload is stored as, made by python3's zipfile: an
// archive whose first entry, "upload.zip", is the uploaded file (the
// entries zipped, or `raw` as it stands). Answers the stored bytes as hex
// for an X'…' literal; the test fails when python3 does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/TestEnv.h"

namespace zzz::test {

inline std::string PyLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out += (c == '\'' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    }
  }
  return out + "'";
}

inline std::string QueuedUploadHex(const std::vector<std::pair<std::string, std::string>>& entries,
                                   const std::string& raw = "") {
  std::string script =
      "import io,sys,zipfile\nentries=[]\n"
      "def z(items):\n b=io.BytesIO()\n with zipfile.ZipFile(b,'w',zipfile.ZIP_DEFLATED) as f:\n"
      "  for n,t in items: f.writestr(n,t)\n return b.getvalue()\n";
  for (const auto& [name, text] : entries) {
    script += "entries.append((" + PyLiteral(name) + "," + PyLiteral(text) + "))\n";
  }
  script += raw.empty() ? "inner=z(entries)\n" : "inner=" + PyLiteral(raw) + ".encode()\n";
  script += "sys.stdout.write(z([('upload.zip',inner)]).hex())\n";
  auto r = RunCommand({"python3", "-c", script});
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

}  // namespace zzz::test
