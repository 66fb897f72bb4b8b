#pragma once

namespace qm::test {

// A sanitizer build runs the program several times slower: on a loaded
// machine its start alone took over twenty seconds. A wait for the program's
// output or end only bounds a hang, so it allows that much longer there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSlowerBuild = 3;
#else
inline constexpr int kSlowerBuild = 1;
#endif

}  // namespace qm::test
