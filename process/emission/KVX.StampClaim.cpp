#include "process/emission/KVX.StampClaim.h"

#include <cmath>

#include "base/KVX.SQLLiteral.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Status.ElectronicInvoice.h"

namespace kvx::process::emission {

namespace {

// How long a claimed row is its worker's before another worker may send its
// document again (the worker died, or is still waiting): longer than a
// provider's answer takes (the providers' time-out is a minute by default).
// Sending it again early does no harm (one seal, one stamp); it only costs a
// second call.
constexpr double kClaimSeconds = 120;

}  // namespace

std::string DueCondition(TDateTime now) {
  return "(`Next_Retry` IS NULL OR `Next_Retry` <= " + SQLDateTimeLiteral(now) + ")";
}

std::string InFlightCondition() { return "`Status` = " + SQLLiteral(TElectronicInvoiceStatus::Stamping); }

TDateTime WholeSeconds(TDateTime t) { return std::floor(t * 86400.0 + 1e-6) / 86400.0; }

TDateTime ClaimLease(TDateTime now) { return WholeSeconds(now + kClaimSeconds / 86400.0); }

TDateTime RetryDue(int64_t retries, TDateTime now) {
  return WholeSeconds(retries <= kImmediateRetries ? now : now + kRetryDelaySeconds / 86400.0);
}

void SetTextCut(dac::TDataSet& row, const char* field, const std::string& value) {
  dac::TField& f = row.FieldByName(field);
  if (f.Size() <= 0 || f.DataType() != dac::TFieldType::String) {
    f.SetAsString(value);
    return;
  }
  f.SetAsString(Utf8Left(value, static_cast<size_t>(f.Size())));
}

bool ClaimForStamping(dac::TUniQuery& row, const std::string& sealed_xml, const std::string& pac, TDateTime now,
                      const std::string& condition, const std::function<void(dac::TDataSet&)>& more) {
  row.Edit();
  row.FieldByName("Status").SetAsInteger(StatusValue(TElectronicInvoiceStatus::Stamping));
  row.FieldByName("XML").SetAsString(sealed_xml);
  SetTextCut(row, "Sat_Pac_Cfdi", pac);
  row.FieldByName("Next_Retry").SetAsDateTime(ClaimLease(now));
  if (more) more(row);
  return row.PostIf(condition);
}

bool ReclaimInFlight(dac::TUniQuery& row, TDateTime now) {
  row.Edit();
  row.FieldByName("Next_Retry").SetAsDateTime(ClaimLease(now));
  return row.PostIf(InFlightCondition() + " AND " + DueCondition(now));
}

int64_t SetConnectionRetry(dac::TDataSet& row, TDateTime now) {
  const int64_t retries = fields::Whole(row, "Retries") + 1;
  row.FieldByName("Status").SetAsInteger(StatusValue(TElectronicInvoiceStatus::Stamping));
  row.FieldByName("Retries").SetAsInteger(retries);
  row.FieldByName("Next_Retry").SetAsDateTime(RetryDue(retries, now));
  return retries;
}

}  // namespace kvx::process::emission
