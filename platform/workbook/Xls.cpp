// .xls (BIFF) workbooks through libfreexl: sheet names and cell values with
// their types; dates come back as dates. The library gives neither styles,
// column widths, merged ranges nor pictures, so a workbook read from .xls
// has default widths and formats ("dd/mm/yyyy" and "hh:mm:ss" for dates and
// times, General for numbers).
//
// libfreexl trusts the lengths and sizes written inside the file: a crafted
// .xls makes it read and write outside its buffers, or allocate what the file
// declares. One process serves every company, so the library never runs in
// it: a child process of its own reads the file, within limits of memory and
// time, and hands the values back through a pipe. A child that crashes, is
// stopped by its limits or ends without its closing record means a damaged
// file, an error like any other.
//
// Map: the values' records (Out, In), the reading in the child (ReadXls),
// the child and its limits (RunReader), the values into the workbook (Load).
#include <fcntl.h>
#include <freexl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/KVX.Sanitizers.h"
#include "platform/ZipArchive.h"
#include "platform/workbook/WorkbookIo.h"

#if ZZZ_ADDRESS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

// The address sanitizer reserves its shadow memory up front: a limit on the
// address space would stop it before the file is read.
#define ZZZ_XLS_LIMIT_MEMORY (!ZZZ_ADDRESS_SANITIZER)

namespace workbook {

namespace {

// --- The values' records ------------------------------------------------------
//
// What the child sends, in order: a byte naming the record, then its fields
// (numbers as their bytes in this machine's order, texts as a 32-bit length
// and the bytes). 'S' a sheet (name), 'N' a number cell (row, column,
// double), 'T' a text cell (row, column, text), 'D' / 'W' / 'H' a date /
// date-time / time cell as the library writes it (row, column, text), 'X'
// the reading failed (message), 'E' the end.

class Out {
 public:
  explicit Out(int fd) : fd_(fd) {}
  void Byte(char c) { buf_ += c; }
  template <class T>
  void Raw(const T& v) {
    buf_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void Text(std::string_view s) {
    Raw(static_cast<uint32_t>(s.size()));
    buf_.append(s);
    if (buf_.size() >= 65536) Flush();
  }
  void Cell(char kind, unsigned row, unsigned col) {
    Byte(kind);
    Raw(static_cast<uint32_t>(row));
    Raw(static_cast<uint32_t>(col));
  }
  // False when the parent is gone.
  bool Flush() {
    const char* p = buf_.data();
    size_t left = buf_.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      left -= static_cast<size_t>(n);
    }
    buf_.clear();
    return true;
  }

 private:
  int fd_;
  std::string buf_;
};

class In {
 public:
  explicit In(const std::string& bytes) : s_(bytes) {}
  bool AtEnd() const { return at_ >= s_.size(); }
  bool Byte(char& c) {
    if (at_ >= s_.size()) return false;
    c = s_[at_++];
    return true;
  }
  template <class T>
  bool Raw(T& v) {
    if (s_.size() - at_ < sizeof v) return false;
    std::memcpy(&v, s_.data() + at_, sizeof v);
    at_ += sizeof v;
    return true;
  }
  bool Text(std::string& out) {
    uint32_t n = 0;
    if (!Raw(n) || s_.size() - at_ < n) return false;
    out.assign(s_, at_, n);
    at_ += n;
    return true;
  }

 private:
  const std::string& s_;
  size_t at_ = 0;
};

// --- The reading, in the child -------------------------------------------------

struct Handle {
  const void* h = nullptr;
  ~Handle() {
    if (h) freexl_close(h);
  }
};

std::string Why(int rc) {
  switch (rc) {
    case FREEXL_FILE_NOT_FOUND: return "the file cannot be opened";
    case FREEXL_INSUFFICIENT_MEMORY: return "not enough memory";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "it holds no workbook";
    case FREEXL_UNSUPPORTED_CHARSET: return "its code page is not supported";
    default: return "it is damaged or not a workbook (code " + std::to_string(rc) + ")";
  }
}

// Reads the file into records; a failure becomes the 'X' record. Answers
// false when the parent stopped listening.
bool ReadXls(const std::string& path, Out& out) {
  auto fail = [&](const std::string& why) {
    out.Byte('X');
    out.Text(why);
    return out.Flush();
  };
  Handle x;
  int rc = freexl_open(path.c_str(), &x.h);
  if (rc != FREEXL_OK) return fail(Why(rc));
  unsigned int password = 0;
  if (freexl_get_info(x.h, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED)
    return fail("it is protected by a password");
  unsigned int count = 0;
  freexl_get_info(x.h, FREEXL_BIFF_SHEET_COUNT, &count);
  for (unsigned int i = 0; i < count; ++i) {
    const char* name = nullptr;
    if (freexl_get_worksheet_name(x.h, static_cast<unsigned short>(i), &name) != FREEXL_OK || !name)
      return fail("a sheet has no name");
    out.Byte('S');
    out.Text(name);
    if (freexl_select_active_worksheet(x.h, static_cast<unsigned short>(i)) != FREEXL_OK)
      return fail("sheet " + std::string(name) + " cannot be read");
    unsigned int rows = 0;
    unsigned short cols = 0;
    freexl_worksheet_dimensions(x.h, &rows, &cols);
    for (unsigned int r = 0; r < rows && r < static_cast<unsigned>(kMaxRows); ++r) {
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(x.h, r, c, &v) != FREEXL_OK)
          return fail("cell " + CellName(static_cast<int>(r) + 1, c + 1) + " of sheet " + name + " cannot be read");
        const char* text = v.value.text_value ? v.value.text_value : "";
        switch (v.type) {
          case FREEXL_CELL_INT:
            out.Cell('N', r, c);
            out.Raw(static_cast<double>(v.value.int_value));
            break;
          case FREEXL_CELL_DOUBLE:
            out.Cell('N', r, c);
            out.Raw(v.value.double_value);
            break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
            out.Cell('T', r, c);
            out.Text(text);
            break;
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
          case FREEXL_CELL_TIME:
            out.Cell(v.type == FREEXL_CELL_DATE ? 'D' : v.type == FREEXL_CELL_DATETIME ? 'W' : 'H', r, c);
            out.Text(text);
            break;
          default: break;
        }
      }
    }
  }
  out.Byte('E');
  return out.Flush();
}

// --- The child and its limits ----------------------------------------------------

// The child's limits: far beyond what a real workbook needs, and what one
// read may take from the machine.
#if ZZZ_XLS_LIMIT_MEMORY
constexpr rlim_t kChildMemory = rlim_t{2} << 30;
#endif
constexpr rlim_t kChildCpuSeconds = 60;
constexpr int kWaitMilliseconds = 120000;

// A child that the file makes crash simply dies, and the parent refuses
// the file: the handlers it inherited (a crash reporter's, a fuzzer's, the
// sanitizer's report hook) would report the parent's own crash, or keep the
// file as a finding, for what is only a damaged workbook.
void DropInheritedCrashHandlers() {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigemptyset(&plain.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ, SIGALRM, SIGINT,
                  SIGTERM, SIGUSR1, SIGUSR2})
    ::sigaction(sig, &plain, nullptr);
  rlimit no_core{0, 0};  // nor a core file for each damaged workbook
  ::setrlimit(RLIMIT_CORE, &no_core);
#if ZZZ_ADDRESS_SANITIZER
  // What the sanitizer runs when it stops the process (a fuzzer keeps the
  // input there); its report still ends the child.
  __sanitizer_set_death_callback(nullptr);
#endif
}

// The records the child wrote for `path`. Raises WorkbookError when the
// child did not end normally, did not finish in time, or sent more than one
// file may unpack to (the inflate budget's bytes, platform/ZipArchive.h: a
// short file can repeat one long text in every cell).
std::string RunReader(const std::string& path) {
  const std::string refused = "cannot read the .xls workbook " + path + ": ";
  const uint64_t most = platform::DefaultInflateBudget().max_bytes;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw WorkbookError(refused + "no pipe for its reader");
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw WorkbookError(refused + "its reader cannot be started");
  }
  if (pid == 0) {
    // The child: the file alone, then _exit, running none of the parent's
    // handlers; what the library might print goes nowhere.
    DropInheritedCrashHandlers();
    ::close(fds[0]);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) ::dup2(null, STDERR_FILENO);
    rlimit cpu{kChildCpuSeconds, kChildCpuSeconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
#if ZZZ_XLS_LIMIT_MEMORY
    rlimit mem{kChildMemory, kChildMemory};
    ::setrlimit(RLIMIT_AS, &mem);
#endif
    Out out(fds[1]);
    bool told = false;
    try {
      told = ReadXls(path, out);
    } catch (...) {
    }
    ::_exit(told ? 0 : 1);
  }
  ::close(fds[1]);
  std::string bytes;
  char block[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMilliseconds);
  enum { kRead, kLate, kTooLarge } outcome = kRead;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) outcome = kLate;
    if (ready <= 0) break;
    const ssize_t n = ::read(fds[0], block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (static_cast<uint64_t>(n) > most - bytes.size()) {
      outcome = kTooLarge;
      break;
    }
    bytes.append(block, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (outcome != kRead) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (outcome == kLate) throw WorkbookError(refused + "its reader did not finish in time");
  if (outcome == kTooLarge)
    throw WorkbookError(refused + "its values come to more than " + std::to_string(most) + " bytes");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw WorkbookError(refused + "it is damaged (its reader stopped on it)");
  return bytes;
}

}  // namespace

// --- The values into the workbook --------------------------------------------------

void XlsIo::Load(Workbook& book, const std::string& path) {
  const std::string refused = "cannot read the .xls workbook " + path + ": ";
  const std::string records = RunReader(path);
  In in(records);
  StyleTable& st = book.Styles();
  int date_style = -1, datetime_style = -1, time_style = -1;
  auto style_for = [&](int& slot, const char* code) {
    if (slot < 0) {
      CellStyle s;
      s.num_fmt = st.AddNumberFormat(code);
      slot = st.AddStyle(s);
    }
    return slot;
  };
  auto damaged = [&] { return WorkbookError(refused + "it is damaged (its reader stopped on it)"); };
  Sheet* sheet = nullptr;
  for (char kind = 0; in.Byte(kind);) {
    if (kind == 'E') return;
    std::string text;
    if (kind == 'X') {
      if (!in.Text(text)) throw damaged();
      throw WorkbookError(refused + text);
    }
    if (kind == 'S') {
      if (!in.Text(text)) throw damaged();
      // The name as the file holds it, as the .xlsx reader keeps it: the
      // naming rules of AddSheet are for sheets the program makes (a name
      // of 31 characters is more than 31 bytes when it has accents, and
      // files made elsewhere hold "/" or a name twice).
      sheet = &XlsxIo::NewSheet(book, text);
      continue;
    }
    uint32_t r = 0, c = 0;
    if (!sheet || !in.Raw(r) || !in.Raw(c)) throw damaged();
    const int row = static_cast<int>(r) + 1, col = static_cast<int>(c) + 1;
    if (kind == 'N') {
      double v = 0;
      if (!in.Raw(v)) throw damaged();
      sheet->SetNumber(row, col, v);
      continue;
    }
    if (!in.Text(text)) throw damaged();
    if (kind == 'T') {
      sheet->SetText(row, col, text);
      continue;
    }
    std::optional<kvx::TDateTime> serial;
    int style = 0;
    if (kind == 'H') {
      serial = kvx::ParseDateTime("hh:nn:ss", text.substr(0, 8));
      style = style_for(time_style, "hh:mm:ss");
    } else if (kind == 'D' || kind == 'W') {
      serial = kvx::ParseDateTime("yyyy-mm-dd", text.substr(0, 10));
      if (serial && kind == 'W' && text.size() >= 19) {
        auto tm = kvx::ParseDateTime("hh:nn:ss", text.substr(11, 8));
        if (tm) *serial += *tm;
      }
      style = kind == 'D' ? style_for(date_style, "dd/mm/yyyy") : style_for(datetime_style, "dd/mm/yyyy hh:mm:ss");
    } else {
      throw damaged();
    }
    if (serial) {
      sheet->SetNumber(row, col, *serial);
      sheet->SetStyle(row, col, style);
    } else {
      sheet->SetText(row, col, text);
    }
  }
  throw damaged();
}

}  // namespace workbook
