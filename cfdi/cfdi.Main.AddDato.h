// TKVXAddDato turns the text values of a CFDI (or Retenciones) INI text into
// the typed values of the document's attributes, collecting one message per
// missing or malformed value. In place of a bad value it gives a fixed
// sentinel, so the document can still be built and the error shows in it:
//
//   text                          "**¡ERROR!**"  (keeps the document from stamping)
//   integers, 64-bit, decimals    2147483647
//   64-bit integer kept as text   "2147483647"
//   dates and date-times          "2999-12-31"
//
// The numeric and date sentinels are valid values for the schema, so a caller
// must test LastStatus() (or HasErrors()) before sealing: every failure leaves
// a message there, even when the caller passed no message text.
//
// Thread safety: one instance per document; not shared between threads.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace cfdi {

enum class AddOpcReq { AddOpc, AddReq };

enum class AddIntStrDat {
  AddTInteger,
  AddTInteger64,
  AddTInteger64String,
  AddTString,
  AddTDate,
  AddTDateTime,
  AddTDecimal,
};

using TAddValue = std::variant<std::string, int32_t, int64_t, double>;

class TKVXAddDato {
 public:
  static constexpr const char* kErrorMark = "**¡ERROR!**";
  static constexpr int32_t kIntegerSentinel = 2147483647;
  static constexpr const char* kDateSentinel = "2999-12-31";

  // The typed value of `vValor`; never raises for bad input. `vErrorMsg` is
  // the message collected when the value is missing or malformed (callers
  // pass the attribute's name).
  TAddValue AddValues(const std::string& vValor, const std::string& vErrorMsg, AddOpcReq tOpcReq,
                      AddIntStrDat tIntStrDat);

  // Appends a message: alone when none was collected, else after "|".
  void AddError(const std::string& vValor);

  // "OK" when nothing was collected, else the collected messages.
  std::string LastStatus() const;
  // Whether a message was collected (a text set to exactly "OK" is none).
  bool HasErrors() const;
  void SetLastStatus(const std::string& text) { messages_ = text; }

  // The attribute text of a value as the builders write it: a double as
  // plain decimal text (kvx::FormatDoublePlain, never an exponent).
  static std::string ToText(const TAddValue& value);

 private:
  void Fail(const std::string& message, const std::string& value);
  std::string messages_;
};

}  // namespace cfdi
