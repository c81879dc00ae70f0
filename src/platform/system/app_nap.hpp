#pragma once
// Keeps the process from being throttled while its window is hidden. Linux does not throttle
// background applications, so there is nothing to begin here.

namespace qb {

inline void prevent_macos_app_nap() {}

}  // namespace qb
