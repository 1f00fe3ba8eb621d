// Damaged copies of a sample text for the randomized passes over the text
// converters: cut, repeated, with stray separators, mixed line ends and
// huge numbers. A fixed seed gives the same copies on every run, so a
// failure names a copy that can be made again.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zzz::test {

// `count` damaged copies of `sample`, each from one to four damages.
inline std::vector<std::string> GarbledTexts(const std::string& sample, std::uint32_t seed, int count) {
  static const char* const kStray[] = {"(", ")", "|", "¬", "~", "#", "[", "]", "=", "\r", "\n", "\r\n", "\0", "\xC3"};
  std::mt19937 random(seed);
  auto below = [&](std::size_t n) { return n == 0 ? std::size_t{0} : std::size_t(random() % n); };
  std::vector<std::string> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    std::string text = sample;
    const int damages = 1 + int(random() % 4);
    for (int d = 0; d < damages; ++d) {
      const std::size_t at = below(text.size() + 1);
      switch (random() % 7) {
        case 0:  // cut
          text.resize(at);
          break;
        case 1: {  // a piece repeated
          const std::size_t length = below(text.size() - at + 1);
          text.insert(at, text.substr(at, length));
          break;
        }
        case 2: {  // stray separators
          const std::string stray = kStray[below(std::size(kStray))];
          text.insert(at, stray.empty() ? std::string(1, '\0') : stray);
          break;
        }
        case 3:  // every line end changed
          for (std::size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos;)
            text.replace(p, 2, random() % 2 ? "\n" : "\r"), p += 1;
          break;
        case 4: {  // a huge number where a digit was
          const std::size_t digit = text.find_first_of("0123456789", at);
          if (digit != std::string::npos) text.replace(digit, 1, std::string(40 + below(400), '9'));
          break;
        }
        case 5:  // a piece removed
          text.erase(at, below(text.size() - at + 1));
          break;
        default:  // one byte changed
          if (at < text.size()) text[at] = char(random() % 256);
          break;
      }
    }
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace zzz::test
