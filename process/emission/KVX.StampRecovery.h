// The order in which every emission stores a stamp it holds, so that no
// stamp is lost (StoreStampInOrder), and the stamps no statement could
// store, kept for the next run of the emission
// that obtained them: one file per stamp in the private folder "recovery"
// beside the temporary folder (platform/Files.h: made 0700, never one
// someone else could put files in), named by the entity and the row and
// marked with its emission, so that each emission stores only its own
// (a retention stamp is never taken for a CFDI one).
//
// Thread safety: one caller per entity at a time (the entity's worker).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/KVX.SQLLiteral.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::emission {

// The emissions' marks. A file without a mark is the CFDI emission's (files
// written before retention stamps had any).
inline constexpr char kCfdiEmission[] = "cfdi";
inline constexpr char kRetentionEmission[] = "retention";

// Writes the stamp of row `id` for `emission`; a file that cannot be written
// is logged (the stamp is in the log line), never raised. `ref` names the
// process in the log.
void WriteRecoveryFile(TKVXUserSession& session, std::string_view emission, std::string_view ref,
                       const std::string& id, int64_t status, const std::string& uuid, const std::string& xml);

// How a stamp went into its row.
enum class TStampStored {
  Posted,           // the row's full post
  ByAnotherWorker,  // another worker stored the same stamp first: the row is its
  Alone,            // status, UUID and XML alone (the full post failed: `failure`)
};
struct TStampStore {
  TStampStored how = TStampStored::Posted;
  std::string failure;
};

// Stores the stamp (`status`, `uuid`, `xml`) of row `id` in this order:
// `post`, the emission's full post of the row (false when the row no longer
// met its condition); when it did not take, a row whose UUID (`stored_uuid`,
// read as it stands now; none for a row that is gone) is `uuid` is left to the worker that stored it;
// otherwise one UPDATE of `alone` (status, UUID, XML and what the emission
// adds: the mark that its document's columns are still owed, so the next
// run writes them) with the failure as the row's Last_Status_Info, where
// `alone_where`, logged as a stamp its full post missed; when that changes
// no row or fails, the recovery file of `emission`, and the failure is
// raised. `ref` names the process in the log.
TStampStore StoreStampInOrder(TKVXUserSession& session, std::string_view emission, std::string_view ref,
                              const std::string& id, int64_t status, const std::string& uuid, const std::string& xml,
                              const std::function<bool()>& post, const std::function<std::optional<std::string>()>& stored_uuid,
                              const TSQLColumns& alone, const std::string& alone_where);

// Stores each recovery file of this entity and `emission` into its row
// (status, UUID and XML, with `extra`), unless the row holds another stamp,
// then calls `stored` with the row's id, status and the file's name. A file
// whose stamp cannot go into its row is renamed ".conflict" for an operator
// and logged; files of other emissions are left alone. Raises when the
// database fails.
void StoreRecoveredStamps(
    TKVXUserSession& session, std::string_view emission, std::string_view ref, const TSQLColumns& extra,
    const std::function<void(const std::string& id, int64_t status, const std::string& file)>& stored);

}  // namespace kvx::process::emission
