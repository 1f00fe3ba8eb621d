// Whether this unit is built with the address sanitizer: ZZZ_ADDRESS_SANITIZER
// is 1 or 0 (gcc names the sanitizer __SANITIZE_ADDRESS__, clang
// __has_feature(address_sanitizer)). Code that limits or measures memory asks
// it: the sanitizer reserves shadow memory up front and keeps freed memory in
// its quarantine.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZZZ_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZZZ_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef ZZZ_ADDRESS_SANITIZER
#define ZZZ_ADDRESS_SANITIZER 0
#endif
