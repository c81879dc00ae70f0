#pragma once
// A shared flag that stops one piece of voice work. Only ever set, never cleared: new work gets
// a new token. Set with release ordering, read with acquire ordering.

#include <atomic>
#include <memory>

namespace qb {

using CancelToken = std::shared_ptr<std::atomic<bool>>;

inline CancelToken new_cancel_token() { return std::make_shared<std::atomic<bool>>(false); }
inline void cancel(const CancelToken& token) { token->store(true, std::memory_order_release); }
inline bool is_cancelled(const CancelToken& token) { return token->load(std::memory_order_acquire); }

}  // namespace qb
