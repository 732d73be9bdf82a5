#pragma once
// Deterministic file contents made from a seed, so that large mods never
// have to be held in memory: any range can be produced on its own, and the
// digests are computed once by streaming through the whole content.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace varnel::content_server {

// A seed derived from a name, stable across runs and machines.
std::uint64_t seed_of(std::string_view name);

// Fills `out` with the bytes of the content of `seed` from `offset` on.
void fill_generated(std::uint64_t seed, std::uint64_t offset, std::span<char> out);

// The whole content of `seed`, `size` bytes long.
std::string generated_content(std::uint64_t seed, std::uint64_t size);

struct ContentDigests {
  std::string sha1;
  std::string sha512;
};

// SHA-1 and SHA-512 of the content of `seed` and `size`, read in pieces.
ContentDigests generated_digests(std::uint64_t seed, std::uint64_t size);

}  // namespace varnel::content_server
