/*
 * Searches for a minimal perfect hash: n paths fill exactly n slots. A path's seed-0 hash modulo n
 * names its bucket, and hashing it again with that bucket's seed names its slot. Large buckets go
 * first because they are hardest to fit once slots fill up.
 */
#include "web_embed/path_index_builder.hpp"

#include <algorithm>
#include <numeric>
#include <set>

#include "platform/shell/web_assets.hpp"

namespace qb::tools {
namespace {

// Upper limit of seeds tried per bucket, 16,777,216, so that a hopeless search ends in an error.
constexpr std::uint32_t kSeedAttempts = 1u << 24;

}  // namespace

// Hash and displace: paths are grouped into one bucket per path by the seed-0 hash; the buckets,
// largest first, each search for a seed that sends all their paths to distinct free slots.
Result<BuiltPathIndex> build_path_index(const std::vector<std::string>& paths) {
  const std::size_t count = paths.size();
  BuiltPathIndex index{std::vector<std::uint32_t>(count, 0), std::vector<std::size_t>(count, 0)};
  // Also keeps the modulo operations below from dividing by zero.
  if (count == 0) return index;
  // Equal paths hash alike under any seed, so no search could separate them.
  if (std::set<std::string>(paths.begin(), paths.end()).size() != count) {
    return fail("Two stored files have the same path.");
  }

  std::vector<std::vector<std::size_t>> buckets(count);
  for (std::size_t i = 0; i < count; ++i) buckets[stored_path_hash(paths[i], 0) % count].push_back(i);
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  // A stable sort keeps equal-sized buckets in index order, making the result repeatable.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  std::vector<bool> taken(count, false);
  std::vector<std::size_t> slots;
  for (std::size_t bucket : order) {
    const auto& members = buckets[bucket];
    if (members.empty()) break;
    bool placed = false;
    for (std::uint32_t seed = 0; seed < kSeedAttempts && !placed; ++seed) {
      slots.clear();
      for (std::size_t member : members) {
        const std::size_t slot = stored_path_hash(paths[member], seed) % count;
        // Breaking off leaves `slots` shorter than `members`, which rejects the seed below before
        // anything is marked taken.
        if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) break;
        slots.push_back(slot);
      }
      if (slots.size() != members.size()) continue;
      for (std::size_t k = 0; k < members.size(); ++k) {
        taken[slots[k]] = true;
        index.slot_of_path[members[k]] = slots[k];
      }
      index.bucket_seeds[bucket] = seed;
      placed = true;
    }
    if (!placed) return fail("No perfect hash seed places every stored path.");
  }
  return index;
}

}  // namespace qb::tools
