// `files_inbox.Status` (entity database): a file taken from the inbox and
// what its queue made of it.
//
// Stored numbers, read by the front end and the inbox queues: never change
// or reuse one (core/KVX.StatusCode.h).
//
// Thread safety: constants.
#pragma once

#include "core/KVX.StatusCode.h"

namespace kvx::process::inbox {

enum class TFilesInboxStatus : int {
  Failed = 9,   // refused on upload, or failed in its queue; the reason in Last_Status
  Queued = 10,  // taken in, waiting for the queue its Action names
  Done = 70,
  LeftInMailbox = 75,  // a credit note left in the mailbox
};

}  // namespace kvx::process::inbox
