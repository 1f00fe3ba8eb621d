// Taddon_quenlo_processFiles: the Quenlo client's staged journal lines
// (`gl_journals_import_detail`) whose `Referencia` holds the UUID of their
// CFDI, run by the entity worker when [QUENLO] ProcessFiles is "on". Each
// cycle:
//   Fill_link_uuid  every line with a Referencia of 36 characters or more
//                   and no Link_UUID gets one: the Referencia itself when it
//                   has 36 characters, else without its blanks (a UUID with
//                   blanks inside); then Fill_uuid
//   Fill_uuid       a line whose Link_UUID has 36 characters takes the UUID,
//                   counterpart RFC, total, currency and rate of its
//                   company's one CFDI of that UUID (none or several: nothing)
// Lines linked earlier whose CFDI has been loaded since (exactly one of
// their company) are looked up again, at most kMaxLateLinksPerCycle a
// cycle. A Referencia under 36 characters names no UUID and is never taken.
//
// Each line is one unit of work: a failure undoes it, leaves the line to the
// next cycle and is named in the event log with the line's Id; a lost link,
// or a failed read of the queue, raises.
//
// Thread safety: one object per run, on the entity worker's thread; the
// static rule is pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons {

class Taddon_quenlo_processFiles {
 public:
  static constexpr int kMaxLateLinksPerCycle = 1000;
  // A UUID with its hyphens.
  static constexpr size_t kUuidLength = 36;

  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The lines to link, then the late CFDI; answers "".
  std::string Execute_Bulk();

  // Line `vid` linked by its Referencia and looked up (see above).
  void Fill_link_uuid(const std::string& vid);
  // Line `vid` looked up by its Link_UUID.
  void Fill_uuid(const std::string& vid);

  // The Link_UUID a Referencia gives: nullopt under 36 characters.
  static std::optional<std::string> LinkUuidOf(std::string_view referencia);
  // Whether a text has a UUID's 36 characters.
  static bool HasUuidLength(std::string_view text);

 private:
  // Runs `work` for line `vid` as one unit of work; a failure is logged.
  template <class Work>
  void OneLine(const std::string& vid, const char* step, Work work);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::addons
