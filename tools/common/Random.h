// SplitMix64: a small generator whose sequence is the same on every machine and compiler (the
// standard library's distributions are not), so generated databases are the same on every run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tools {

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1 (the slight bias of the modulo does not matter here).
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    int between(int least, int most) { return least + static_cast<int>(below(static_cast<std::uint64_t>(most - least + 1))); }
    bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }

private:
    std::uint64_t state_;
};

} // namespace tools
