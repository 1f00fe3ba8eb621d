// Zip archives and the system's stored files.
//
// A file kept in a blob column (attachments.File, reports.Template,
// process.Delivery_File) is, as a rule, a zip archive with one Deflate entry
// named after the file. Entries written here are always Deflate; archives
// written elsewhere with Deflate or Stored entries are read.
//
// Rows of File_Type "b64z" are no archive: they hold the Base64 text of the
// file as UTF-16LE text compressed with zlib (header and checksum).
//
// Failures (a missing source file, an archive that cannot be written, data
// that is no archive, an archive without entries, an entry index outside the
// archive, a damaged entry) raise platform::ZipError or std::system_error;
// whatever was opened is closed first. An entry whose stored name is absolute
// or climbs out with ".." raises platform::ZipError and nothing is written.
// Every read is held to the inflate budget (platform/ZipArchive.h: 256 MiB
// per archive and 1:200 per entry by default, the "server.ini" settings of
// base/KVX.ServerIni.h); beyond it platform::ZipLimitError is raised, and an
// entry being extracted to a file is removed.
//
// The caller owns every stream and file it passes.
// Thread safety: no state between calls; two threads must not use the same
// archive file or stream at once.
#pragma once

#include <string>
#include <string_view>

#include "platform/Streams.h"
#include "platform/ZipArchive.h"

namespace kvx {

// Replaces `archive_file` by a new archive holding the one file, named with
// its name without folder. Always true; raises on failure (a missing source
// leaves an existing archive untouched).
bool ZipOneFile(const std::string& archive_file, const std::string& file_name);

// Extracts entry `index` (from 0) of the archive file. With a target, into
// the target's folder and then renamed to the target's name; without one
// (""), into the archive's own folder under the entry's name. An entry stored
// with folders is written into those sub-folders of that folder, created as
// needed. False, with nothing written, when the extracted file or the target
// already exists; true when extracted. Folders of the destination are created.
bool UnzipOneEntry(const std::string& archive_file, int index, const std::string& target_file);

// Adds the whole source stream as a Deflate entry `entry_name` of the archive
// held in `archive` (empty: a new archive; an archive: its entries are kept,
// one of the same name replaced). Both positions are set to 0 first; the
// archive stream then holds exactly the new archive. `level` is Deflate's
// 1 (fastest) to 9 (smallest); 0, the default, is 9. Always true.
bool ZipStreamAsEntry(platform::TStream& source, std::string_view entry_name,
                      platform::TStream& archive, int level = 0);

// Writes the uncompressed content of the first entry of the archive in
// `archive` into `target` at the target's position, in blocks of 1 MiB.
// False, target untouched, when that entry is empty; true when copied.
bool UnzipFirstEntryToStream(platform::TStream& archive, platform::TStream& target);
// As above, but writing from the target's start; a longer target keeps its
// tail (pass an empty one).
bool UnzipFirstEntryToStreamAtStart(platform::TStream& archive, platform::TStream& target);

// The file of a "b64z" row: `blob` is inflated with zlib, read as UTF-16LE
// text and decoded as Base64 into the file (created or replaced). Raises
// platform::ZipError when the blob is not zlib data (ZipLimitError when it
// inflates beyond the budget; nothing is written then), std::system_error
// when the file cannot be written.
void B64zToFile(std::string_view blob, const std::string& file_name);

// Whether an attachments row is a "b64z" XML file that the received-CFDI
// intake turns back into its XML: File_Type "b64z" and a File_Name ending
// in ".xml" in any case.
bool IsB64zXml(std::string_view file_type, std::string_view file_name);

}  // namespace kvx
