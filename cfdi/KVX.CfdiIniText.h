// The writer of a CFDI INI text, the internal form every source process
// (sales documents, payments, payroll) queues an electronic document in, and
// the marks and cleanings its values share.
//
// The text is read back by the INI reader (platform/IniFiles.h), which ends
// a line at CR LF, at a lone CR and at a lone LF, and takes values without
// quotes or escapes. A line break inside a value would end it there and make
// the rest a key or a section of its own (an "[Extras]" with a "Correo=" of
// its own, and the delivery mail would go elsewhere). So every line break of
// a value, CR LF, CR or LF alike, is written as one "**CR**" mark, which the
// readers turn back into a line break (the printed CFDI) or a blank (the
// XML built at emission). The format has no escape: a value that holds the
// mark's text itself reads back as a line break there.
//
// Lines end with CR LF; a section is "[name]"; a blank line ends a section.
//
// Thread safety: a writer belongs to one thread; the functions are pure.
#pragma once

#include <string>
#include <string_view>

namespace kvx {

// A line break inside an INI value (fixed: stored texts and their readers
// use it).
inline constexpr std::string_view kIniLineBreakMark = "**CR**";
// A line break of the delivery mail's body ([eMail] SendBody), which the
// emission turns into CR LF when it sends the mail (fixed likewise).
inline constexpr std::string_view kMailLineBreakMark = "*CR*";

// `value` as an INI value: every line break (CR LF, a lone CR, a lone LF)
// one kIniLineBreakMark, everything else as it is.
std::string IniValue(std::string_view value);

// "key=value" with the value as IniValue writes it, without the line's end:
// for a writer that keeps its lines apart until the text is joined.
std::string IniKeyLine(std::string_view key, std::string_view value);

// An RFC (tax id) as the tax authority writes it: without dashes and blanks;
// every other character, letters' case included, as it is.
std::string RfcWithoutDashesAndBlanks(std::string_view rfc);

class TCfdiIniText {
 public:
  // "[name]".
  void Section(std::string_view name);
  // "key=value", the value as IniValue writes it.
  void Key(std::string_view key, std::string_view value);
  // An empty line: the end of a section.
  void Blank();
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace kvx
