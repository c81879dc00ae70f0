#pragma once
// A C library opened when the program first needs it instead of at start-up: libraries that only
// some features use (sound, transfers, archives) stay out of the way of the first window.

#include <memory>
#include <string>

#include "base/result.hpp"

namespace qb {

class SharedLibrary {
 public:
  // Opens `soname` (e.g. "libcurl.so.4"), or says why it cannot be loaded.
  static Result<SharedLibrary> open(const std::string& soname);

  // Points `function` at the library's `name`, typed as the library's header declares it.
  template <class Function>
  Result<void> bind(const char* name, Function*& function) const {
    auto address = symbol(name);
    if (!address) return std::move(address).take_error();
    function = reinterpret_cast<Function*>(*address);
    return {};
  }

 private:
  struct Close {
    void operator()(void* handle) const;
  };
  SharedLibrary(std::string soname, void* handle) : soname_(std::move(soname)), handle_(handle) {}
  Result<void*> symbol(const char* name) const;

  std::string soname_;
  std::unique_ptr<void, Close> handle_;
};

}  // namespace qb
