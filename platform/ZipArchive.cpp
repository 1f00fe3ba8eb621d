/*
 * Reads and writes zip archives through libzip, on disk or in memory, and unpacks plain zlib data.
 * An archive's state sits in one Impl: an open handle, the strings libzip still points into, and a
 * running count of inflated bytes. Added data is only registered at first; Close() makes libzip
 * compress and write it, after which adding, listing and reading raise ZipError. ReadEntry and
 * ZlibDecompress pass each inflated block through an InflateMeter before handing it on or keeping
 * it, so the budget stops a read midway.
 */
#include "platform/ZipArchive.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <list>

#include "platform/FaultPoints.h"

namespace platform {

struct ZipArchive::Impl {
  InflateBudget budget;
  uint64_t inflated = 0;           // bytes handed out by ReadEntry so far
  zip_t* za = nullptr;
  zip_source_t* memory = nullptr;  // kept across zip_close for memory archives
  std::string path;                // file archives
  std::list<std::string> buffers;  // data of AddBytes, alive until Close()
  std::string bytes;               // a memory archive once closed

  // The handle goes first, dropping unwritten changes, then our own reference to the memory
  // source. Both happen before the members are destroyed, so `bytes` and `buffers` outlive the
  // libzip objects that point into them.
  ~Impl() {
    if (za) zip_discard(za);
    if (memory) zip_source_free(memory);
  }
};

namespace {

// Process-wide defaults, which may be read and set from different threads. Relaxed order is enough
// because no other data is published through them.
std::atomic<uint64_t> g_max_bytes{InflateBudget{}.max_bytes};
std::atomic<uint64_t> g_max_ratio{InflateBudget{}.max_ratio};

// An entry's first MiB is never judged by its ratio: small parts that pack
// very well (empty sheets, repeated styles) are no bomb.
constexpr uint64_t kRatioGrace = uint64_t{1} << 20;

// A zero in either field stands for the built-in value, not for "no limit" and not for the default
// set at run time. Each field is replaced on its own.
InflateBudget Sound(InflateBudget b) {
  if (b.max_bytes == 0) b.max_bytes = InflateBudget{}.max_bytes;
  if (b.max_ratio == 0) b.max_ratio = InflateBudget{}.max_ratio;
  return b;
}

// Counts what one read inflates against the budget: `total` is the archive's
// running count, `compressed` the size of the data being inflated. `what`
// names it in the error ("Zip entry \"a.xml\"").
class InflateMeter {
 public:
  InflateMeter(const InflateBudget& budget, uint64_t& total, uint64_t compressed, std::string what)
      : budget_(budget), total_(total), compressed_(compressed), what_(std::move(what)) {}

  // Before `n` more bytes are handed on.
  void Add(uint64_t n) {
    // The count never passes max_bytes, because it grows only after this check, so the subtraction
    // cannot wrap. Testing `total_ + n` instead could overflow.
    if (n > budget_.max_bytes - total_)
      throw ZipLimitError(what_ + " refused: it inflates beyond " + std::to_string(budget_.max_bytes) +
                          " bytes, the limit of one archive");
    entry_ += n;
    total_ += n;
    const uint64_t allowed = std::max<uint64_t>(compressed_, 1);
    // True exactly when entry_ exceeds max_ratio times the compressed size, without a product that
    // could overflow. With 2000 compressed bytes and a ratio of 1000, 2000000 bytes pass (1999999
    // / 2000 = 999) and one more byte is refused (2000000 / 2000 = 1000). A compressed size of 0
    // counts as 1, which keeps the division defined.
    if (entry_ > kRatioGrace && (entry_ - 1) / allowed >= budget_.max_ratio)
      throw ZipLimitError(what_ + " refused: it inflates to more than " + std::to_string(budget_.max_ratio) +
                          " times its compressed size of " + std::to_string(compressed_) + " bytes");
  }

 private:
  const InflateBudget& budget_;
  // Refers to the caller's counter, so for an archive the sum carries over from one ReadEntry to
  // the next; reading the same entry twice counts it twice.
  uint64_t& total_;
  uint64_t compressed_;
  std::string what_;
  uint64_t entry_ = 0;
};

// Returns a copy, since the text belongs to `err` and is gone after zip_error_fini.
std::string ErrorText(zip_error_t* err) { return zip_error_strerror(err); }

[[noreturn]] void Raise(const std::string& what, zip_t* za) {
  throw ZipError(what + ": " + zip_strerror(za));
}

}  // namespace

InflateBudget DefaultInflateBudget() {
  return InflateBudget{g_max_bytes.load(std::memory_order_relaxed), g_max_ratio.load(std::memory_order_relaxed)};
}

void SetDefaultInflateBudget(InflateBudget budget) {
  budget = Sound(budget);
  g_max_bytes.store(budget.max_bytes, std::memory_order_relaxed);
  g_max_ratio.store(budget.max_ratio, std::memory_order_relaxed);
}

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipArchive::~ZipArchive() = default;

std::unique_ptr<ZipArchive> ZipArchive::OpenFile(const std::string& path, InflateBudget budget) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!za) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    std::string text = ErrorText(&err);
    zip_error_fini(&err);
    throw ZipError("Cannot open zip archive \"" + path + "\": " + text);
  }
  auto impl = std::make_unique<Impl>();
  impl->budget = Sound(budget);
  impl->za = za;
  impl->path = path;
  return std::unique_ptr<ZipArchive>(new ZipArchive(std::move(impl)));
}

std::unique_ptr<ZipArchive> ZipArchive::CreateFile(const std::string& path) {
  int code = 0;
  // Existing content at the path is ignored, and the new file is written only by Close().
  // Destroying the object without Close() leaves the disk as it was.
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    std::string text = ErrorText(&err);
    zip_error_fini(&err);
    throw ZipError("Cannot create zip archive \"" + path + "\": " + text);
  }
  auto impl = std::make_unique<Impl>();
  impl->za = za;
  impl->path = path;
  return std::unique_ptr<ZipArchive>(new ZipArchive(std::move(impl)));
}

std::unique_ptr<ZipArchive> ZipArchive::OpenMemory(std::string bytes, InflateBudget budget) {
  auto impl = std::make_unique<Impl>();
  impl->budget = Sound(budget);
  impl->bytes = std::move(bytes);
  zip_error_t err;
  zip_error_init(&err);
  // The source borrows the bytes without copying (the 0 leaves freeing to us), so they are moved
  // into Impl first and must not change while libzip may read them.
  impl->memory = zip_source_buffer_create(impl->bytes.empty() ? nullptr : impl->bytes.data(),
                                          impl->bytes.size(), 0, &err);
  if (!impl->memory) {
    std::string text = ErrorText(&err);
    zip_error_fini(&err);
    throw ZipError("Cannot open zip archive in memory: " + text);
  }
  // A failed open leaves the source to us; a successful one takes over its
  // reference, so ours is added after it to read the result after zip_close.
  impl->za = zip_open_from_source(impl->memory, impl->bytes.empty() ? ZIP_CREATE : 0, &err);
  if (!impl->za) {
    std::string text = ErrorText(&err);
    zip_error_fini(&err);
    throw ZipError("The data is no zip archive: " + text);
  }
  zip_source_keep(impl->memory);
  zip_error_fini(&err);
  return std::unique_ptr<ZipArchive>(new ZipArchive(std::move(impl)));
}

size_t ZipArchive::EntryCount() const {
  if (!impl_->za) throw ZipError("The zip archive is closed");
  zip_int64_t n = zip_get_num_entries(impl_->za, 0);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

ZipEntryInfo ZipArchive::Entry(size_t index) const {
  // EntryCount raises on a closed archive, so the handle is known to be open below. ReadEntry
  // relies on this check too.
  if (index >= EntryCount())
    throw ZipError("Zip entry " + std::to_string(index) + " does not exist (the archive holds " +
                   std::to_string(EntryCount()) + ")");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->za, index, ZIP_FL_ENC_GUESS, &st) != 0) Raise("Cannot read zip entry", impl_->za);
  ZipEntryInfo info;
  // libzip marks in `valid` which fields it could fill; the others become "" or 0. An unknown
  // compressed size therefore reaches the meter as 0.
  info.name = st.valid & ZIP_STAT_NAME ? st.name : "";
  info.size = st.valid & ZIP_STAT_SIZE ? st.size : 0;
  info.compressed_size = st.valid & ZIP_STAT_COMP_SIZE ? st.comp_size : 0;
  info.method = st.valid & ZIP_STAT_COMP_METHOD ? st.comp_method : 0;
  info.is_folder = !info.name.empty() && info.name.back() == '/';
  return info;
}

// Streams the entry in blocks of at most block_size bytes, 65536 when it is 0. One buffer is
// reused, so the sink must not keep the pointer after it returns. An error can come after earlier
// blocks were delivered.
void ZipArchive::ReadEntry(size_t index, size_t block_size,
                           const std::function<void(const char*, size_t)>& sink) const {
  const ZipEntryInfo info = Entry(index);  // range check
  const std::string what = "Zip entry \"" + info.name + "\"";
  const InflateBudget& budget = impl_->budget;
  // Refuses by the declared size before anything is inflated: with a limit of 100 and 70 bytes
  // already handed out, an entry declaring 40 fails. The declaration may be too low, so the meter
  // still counts the real bytes.
  if (info.size > budget.max_bytes - impl_->inflated)
    throw ZipLimitError(what + " refused: it declares " + std::to_string(info.size) + " bytes, beyond " +
                        std::to_string(budget.max_bytes) + " bytes, the limit of one archive");
  InflateMeter meter(budget, impl_->inflated, info.compressed_size, what);
  zip_file_t* f = zip_fopen_index(impl_->za, index, 0);
  if (!f) Raise("Cannot read zip entry " + std::to_string(index), impl_->za);
  std::string buf(block_size == 0 ? 65536 : block_size, '\0');
  for (;;) {
    zip_int64_t n = zip_fread(f, buf.data(), buf.size());
    if (n < 0) {
      std::string text = zip_file_strerror(f);
      zip_fclose(f);
      throw ZipError("Cannot read zip entry " + std::to_string(index) + ": " + text);
    }
    if (n == 0) break;
    // The block is metered before the sink sees it. No object owns `f`, so an exception from
    // either call has to close it here.
    try {
      meter.Add(static_cast<uint64_t>(n));
      sink(buf.data(), static_cast<size_t>(n));
    } catch (...) {
      zip_fclose(f);
      throw;
    }
  }
  if (zip_fclose(f) != 0) Raise("Cannot read zip entry " + std::to_string(index), impl_->za);
}

namespace {

// Takes over `src`: libzip owns it once zip_file_add succeeds, and it is freed here when that
// fails. An entry of the same name is replaced. Level 0 selects libzip's default compression
// level.
void AddSource(zip_t* za, std::string_view name, zip_source_t* src, int level) {
  std::string n(name);
  zip_int64_t idx = zip_file_add(za, n.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    Raise("Cannot add \"" + n + "\" to the zip archive", za);
  }
  if (zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(level)) != 0)
    Raise("Cannot compress \"" + n + "\"", za);
}

}  // namespace

void ZipArchive::AddBytes(std::string_view name, std::string data, int level) {
  if (!impl_->za) throw ZipError("The zip archive is closed");
  // libzip keeps only a pointer and reads the data during Close(). A list never moves its elements
  // when it grows, whereas a vector would move short strings along with their characters.
  impl_->buffers.push_back(std::move(data));
  const std::string& b = impl_->buffers.back();
  zip_source_t* src = zip_source_buffer(impl_->za, b.empty() ? nullptr : b.data(), b.size(), 0);
  if (!src) Raise("Cannot add \"" + std::string(name) + "\" to the zip archive", impl_->za);
  AddSource(impl_->za, name, src, level);
}

void ZipArchive::AddFile(std::string_view name, const std::string& path) {
  if (!impl_->za) throw ZipError("The zip archive is closed");
  // Takes the whole file, from offset 0 to its end. The content is read during Close(), so the
  // file has to stay in place until then.
  zip_source_t* src = zip_source_file(impl_->za, path.c_str(), 0, -1);
  if (!src) Raise("Cannot add file \"" + path + "\" to the zip archive", impl_->za);
  AddSource(impl_->za, name, src, 0);
}

void ZipArchive::Close() {
  if (!impl_->za) throw ZipError("The zip archive is closed");
  bool writes = impl_->memory != nullptr || zip_get_num_entries(impl_->za, 0) > 0;
  // Asked only for a file archive that holds entries, as libzip writes no file for an empty one.
  // The discard drops the changes without touching the disk.
  if (writes && !impl_->path.empty() && CheckFault(FaultPoint::WriteFile)) {
    zip_discard(impl_->za);
    impl_->za = nullptr;
    throw ZipError("Cannot write zip archive \"" + impl_->path + "\": injected fault");
  }
  if (zip_close(impl_->za) != 0) {
    // A failed zip_close leaves the handle alive, so its message is copied before the discard
    // frees it.
    std::string text = zip_strerror(impl_->za);
    zip_discard(impl_->za);
    impl_->za = nullptr;
    throw ZipError("Cannot write zip archive" +
                   (impl_->path.empty() ? std::string() : " \"" + impl_->path + "\"") + ": " + text);
  }
  // A successful zip_close has freed the handle; clearing it keeps the destructor from discarding
  // it again. Only now may the added buffers go.
  impl_->za = nullptr;
  impl_->buffers.clear();
  if (!impl_->memory) return;
  // The closed archive now lives in the memory source; copy it out.
  zip_source_t* src = impl_->memory;
  zip_stat_t st;
  zip_stat_init(&st);
  std::string out;
  if (zip_source_stat(src, &st) == 0 && zip_source_open(src) == 0) {
    out.resize(st.valid & ZIP_STAT_SIZE ? st.size : 0);
    size_t got = 0;
    // One read may give fewer bytes than asked for, so the loop goes on from where the last one
    // ended.
    while (got < out.size()) {
      zip_int64_t n = zip_source_read(src, out.data() + got, out.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    zip_source_close(src);
    out.resize(got);
  } else {
    throw ZipError("Cannot read the zip archive written in memory");
  }
  // Replaced only after the copy is complete, because the source may still have been reading from
  // the old bytes.
  impl_->bytes = std::move(out);
  zip_source_free(impl_->memory);
  impl_->memory = nullptr;
}

// For a memory archive this is the input until Close() and the written archive afterwards; for a
// file archive it stays empty.
const std::string& ZipArchive::Bytes() const { return impl_->bytes; }

std::string ZlibDecompress(std::string_view data, InflateBudget budget) {
  budget = Sound(budget);
  // Local to the call, so each call has the whole budget to itself.
  uint64_t total = 0;
  InflateMeter meter(budget, total, data.size(), "The zlib data");
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw ZipError("Cannot start zlib");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[65536];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Empty input also ends here: inflate can make no progress and reports Z_BUF_ERROR, often
    // without a message of its own.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      std::string msg = zs.msg ? zs.msg : "damaged or cut-short data";
      inflateEnd(&zs);
      throw ZipError("Cannot decompress zlib data: " + msg);
    }
    try {
      meter.Add(sizeof buf - zs.avail_out);
    } catch (...) {
      inflateEnd(&zs);
      throw;
    }
    out.append(buf, sizeof buf - zs.avail_out);
    // Input used up with room left in the buffer means the stream's end is missing. With a full
    // buffer zlib may still hold output, so another round is needed; if nothing follows, that
    // round fails in the check above.
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      throw ZipError("Cannot decompress zlib data: the data is cut short");
    }
  } while (rc != Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

}  // namespace platform
