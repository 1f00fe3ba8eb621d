// Status codes that are stored in tables.
//
// Every number the system writes into a status column (and every number it
// looks for there) is a member of a scoped enum declared beside the unit that
// owns the table (docs/ARCHITECTURE.md, "Stored status codes"). The numbers
// are stored and read by the front end and by other servers: a member's
// number never changes and a retired number is never reused.
//
// StatusValue gives the stored number for a dataset field; SQL texts write a
// code with SQLLiteral (base/KVX.SQLLiteral.h), never as a bare number.
//
// Thread safety: constant expressions.
#pragma once

#include <type_traits>

namespace kvx {

// A scoped enum (an unscoped one would turn into a number unnoticed).
template <class E>
concept TStatusCode = std::is_enum_v<E> && !std::is_convertible_v<E, int>;

template <TStatusCode E>
constexpr int StatusValue(E code) {
  return static_cast<int>(code);
}

}  // namespace kvx
