#pragma once
// What the fuzz targets share: the entry point they define, and a check
// that stops the run (and so reports the input) when a property fails.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace varnel::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void property_failed(const char* property, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, property);
  std::abort();
}

}  // namespace varnel::fuzz

#define FUZZ_CHECK(property) \
  ((property) ? (void)0 : ::varnel::fuzz::property_failed(#property, __FILE__, __LINE__))
