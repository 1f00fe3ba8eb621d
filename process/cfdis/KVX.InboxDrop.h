// The drop of a queued archive into a company's inbox folder, shared by the
// queues that hand files to the inbox upload (received CFDI, INI files of
// CFDI to emit and of documents to create).
//
// The `process` row's first attachment wraps the uploaded file as its first
// entry; that file must be a zip archive. Its entries whose extension is
// accepted land in InBox/<entity>/<Company>/<folder>/ under their names
// without folders. The drop is all or nothing: nothing moves when an
// entry's name is unsafe (climbs out, or is no plain file name once cut at
// "/" and "\"), two entries share a name, an entry has a refused extension,
// or a file of that name and other contents already waits in the folder; a
// file there is never replaced. A file there with the entry's very bytes
// counts as placed (the very same file waits there already): it stays and
// the entry is not moved again. A move that fails or raises takes back the
// files this attempt moved. The row's Company must be a `legal_entities`
// row and a plain folder name. Each row is unpacked in a work folder of its
// own under TempDirectory/<entity>/, removed at the end.
//
// Exactly once: a drop placed whole leaves a mark (<entity>_<row>.placed in
// the private folder "inbox-drops" beside the temporary folder, listing the
// files) until its outcome is stored. A row whose outcome could not be
// stored (a refused statement, a lost link) stays queued; its next attempt
// finds the mark and stores "OK" without placing anything, even when the
// inbox upload has taken the files in meanwhile.
//
// Thread safety: one call per row at a time, on the caller's thread.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::cfdis {

struct TInboxDrop {
  std::string reference;  // of every statement the drop opens
  std::string folder;     // under InBox/<entity>/<Company>/
  // Upper-cased extensions ("." included) of the entries that land, and of
  // those that end the row as refused; every other entry stays behind.
  std::set<std::string> accepted, refused;
  // The answer when the uploaded file is no zip archive.
  std::string not_an_archive;
  // Whether an uploaded archive without entries counts as no archive; when
  // not, it drops nothing and ends "OK".
  bool empty_is_invalid = true;
};

// Drops the archive of `process` row `vid` as `how` says and records the
// outcome in the row: Status 70 with Last_Status_Info "OK ", or 9 with the
// answer and a blank (and Long_Parameters_0 emptied). Answers "OK",
// "Error: No recs" (no such row, nothing written), "Archivo ZIP
// Inválido..." (no attachment, a stored file that is no archive or holds no
// entry), how.not_an_archive, or "Error: " and the reason (a refused
// statement's reason alone, never the statement). Raises when the
// row cannot be read (nothing moved) or its outcome cannot be stored, and
// on a lost link (dac::EDBConnectionError): the row stays queued, and a
// drop placed whole is known by its mark on the next attempt.
std::string DropInboxArchive(TKVXUserSession& s, const std::string& vid, const TInboxDrop& how);

// The Ids of the `process` rows of `type` waiting at Status 10, in Id
// order, at most `limit` (0: all). Raises when the statement is refused.
std::vector<std::string> QueuedProcessIds(TKVXUserSession& s, std::string_view type, int limit,
                                          const std::string& reference);

}  // namespace kvx::process::cfdis
