#pragma once
// One shared instance per type. Registering a type twice keeps the first instance.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace qb {

class ServiceRegistry {
 public:
  // Returns false (and drops `instance`) when the type is registered already.
  template <class T>
  bool manage(std::shared_ptr<T> instance) {
    std::lock_guard lock(mutex_);
    return entries_.try_emplace(std::type_index(typeid(T)), std::move(instance)).second;
  }

  // The registered instance, or null.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(std::type_index(typeid(T)));
    if (found == entries_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;
};

}  // namespace qb
