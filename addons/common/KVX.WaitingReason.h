// The reason a queued row carries while it waits for a later run: a row
// whose add-on keeps it queued on purpose after a failure (the database
// refused a statement of its work) says why on the row itself, so that no
// row comes back run after run with nothing on it. The text is "En espera: "
// and the reason (a fixed opening the front end shows); the row's status
// stays as it was, and the outcome that ends the row replaces the text.
//
// Thread safety: pure.
#pragma once

#include <string>
#include <string_view>

namespace kvx::addons::common {

inline constexpr std::string_view kWaitingOpening = "En espera: ";

// "En espera: " + `reason`.
inline std::string WaitingReason(std::string_view reason) { return std::string(kWaitingOpening) + std::string(reason); }

}  // namespace kvx::addons::common
