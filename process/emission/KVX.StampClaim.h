// The one road by which a queued document is stamped exactly once, shared by
// every emission of the `electronic_invoice` queue (CFDI, retentions): the
// conditions under which a row is written, the claim that stores the sealed
// bytes and a lease before anything is sent, the new lease of a document in
// flight (sent again byte for byte, never built again), and the schedule of
// a connection failure's retries.
//
// A row in flight is at 12 (Stamping) with the exact document in `XML` and
// the provider key in `Sat_Pac_Cfdi`; its `Next_Retry` is the lease, or the
// due time of its next retry. Each write is one conditional post (`PostIf`)
// checked by the statement itself, so two workers never take one document.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/KVX.DateTime.h"

namespace dac {
class TDataSet;
class TUniQuery;
}  // namespace dac

namespace kvx::process::emission {

// A connection failure is tried again at once five times, then once a minute.
inline constexpr int kImmediateRetries = 5;
inline constexpr double kRetryDelaySeconds = 60;

// Raw SQL of the server, as a conditional post takes it: the row is due
// (`Next_Retry` empty or not after `now`), the row is in flight.
std::string DueCondition(TDateTime now);
std::string InFlightCondition();

// Whole seconds, as the column keeps them: a row due at a time is due on the
// first run at or after it, never a fraction of a second later.
TDateTime WholeSeconds(TDateTime t);
// The end of a claim taken at `now`.
TDateTime ClaimLease(TDateTime now);
// When the `retries`-th retry of a connection failure is due.
TDateTime RetryDue(int64_t retries, TDateTime now);

// The claim of a built and sealed document: while the row still meets
// `condition` (queued and due, as the caller names it), it goes to 12 with
// `sealed_xml` in `XML`, `pac` in `Sat_Pac_Cfdi` (cut to the column) and the
// lease in `Next_Retry`, with whatever `more` sets, in one statement. Answers
// false when the row no longer met it (nothing written).
bool ClaimForStamping(dac::TUniQuery& row, const std::string& sealed_xml, const std::string& pac, TDateTime now,
                      const std::string& condition, const std::function<void(dac::TDataSet&)>& more = {});
// The claim of a row found in flight and due: a new lease, nothing else.
bool ReclaimInFlight(dac::TUniQuery& row, TDateTime now);
// A connection failure of a row in edit: it stays in flight with its stored
// document, `Retries` + 1 and the retry's due time. Answers the new count.
int64_t SetConnectionRetry(dac::TDataSet& row, TDateTime now);

// A text cut to the column's width (characters), so that a long value from a
// document never makes a row's post fail after the stamp was obtained.
void SetTextCut(dac::TDataSet& row, const char* field, const std::string& value);

}  // namespace kvx::process::emission
