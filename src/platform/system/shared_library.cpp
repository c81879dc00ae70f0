#include "platform/system/shared_library.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

namespace qb {

void SharedLibrary::Close::operator()(void* handle) const { dlclose(handle); }

Result<SharedLibrary> SharedLibrary::open(const std::string& soname) {
  // Never unmapped, even when closed: threads a library started (a sound server's loop, say) may
  // still be running while the process exits.
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) return fail(fmt::format("Unable to load {}: {}", soname, dlerror()));
  return SharedLibrary(soname, handle);
}

Result<void*> SharedLibrary::symbol(const char* name) const {
  dlerror();
  void* address = dlsym(handle_.get(), name);
  if (!address) return fail(fmt::format("Unable to load {}: it has no {}.", soname_, name));
  return address;
}

}  // namespace qb
