#include "base/KVX.Answer.h"

#include <gtest/gtest.h>

#include "base/KVX.ReportManager.h"
#include "base/KVX.UserSession.h"

namespace kvx {
namespace {

// The three readings side by side: a success answer begins with "OK"; only
// the bare "OK" is exactly OK; an error answer begins with "Error", and a
// text that is neither (a note, "ERROR ...") is no error to that reading.
TEST(Answer, PrefixExactAndErrorReadings) {
  struct Case {
    const char* answer;
    bool ok;
    bool exactly_ok;
    bool error;
  } cases[] = {
      {"OK", true, true, false},
      {"OK Send", true, false, false},
      {"OK SHA-1", true, false, false},
      {"OKAY", true, false, false},  // a prefix is a prefix
      {"OK\r\n", true, false, false},
      {"Ok", false, false, false},
      {"ok", false, false, false},
      {" OK", false, false, false},
      {"O", false, false, false},
      {"", false, false, false},
      {"Error: Sin certificado", false, false, true},
      {"Error:  dataset0 EDBStatementError,Table 'x' doesn't exist SQL:SELECT 1", false, false, true},
      {"ErrorError: x", false, false, true},
      {"Errors", false, false, true},  // a prefix is a prefix
      {"error: x", false, false, false},
      {" Error: x", false, false, false},
      {"ERROR EZipError Al procesar el reporte: x", false, false, false},
      {"PowerOFF", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("answer \"") + c.answer + "\"");
    EXPECT_EQ(IsOk(c.answer), c.ok);
    EXPECT_EQ(IsExactlyOk(c.answer), c.exactly_ok);
    EXPECT_EQ(IsError(c.answer), c.error);
    // The "Error" opening is given once.
    EXPECT_EQ(AsErrorAnswer(c.answer), c.error ? std::string(c.answer) : "Error: " + std::string(c.answer));
  }
}

// A failure keeps the class the caller chose and carries the whole answer
// but the statement.
TEST(Answer, RaiseUnlessOkKeepsTheClass) {
  EXPECT_NO_THROW(RaiseUnlessOk("OK"));
  EXPECT_NO_THROW(RaiseUnlessOk<ELoginEntityError>("OK Send"));

  const std::string answer = "Error:  LoginEntity01 EDBStatementError,denied SQL:SELECT 1";
  try {
    RaiseUnlessOk<ELoginEntityError>(answer);
    ADD_FAILURE() << "no exception";
  } catch (const ELoginEntityError& e) {
    EXPECT_STREQ(e.what(), "Error:  LoginEntity01 EDBStatementError,denied");
  }
  try {
    RaiseUnlessOk<EReportDatasetError>("Ok");
    ADD_FAILURE() << "no exception";
  } catch (const EReportDatasetError& e) {
    EXPECT_STREQ(e.what(), "Ok");
    EXPECT_EQ(ExceptionClassName(e), "EReportDatasetError");
  }
  // Without a class: the system's root, which names no class of its own.
  try {
    RaiseUnlessOk("");
    ADD_FAILURE() << "no exception";
  } catch (const EKVXError& e) {
    EXPECT_STREQ(e.what(), "");
    EXPECT_EQ(ExceptionClassName(e), "Exception");
  }
}

}  // namespace
}  // namespace kvx
