/*
 * Move-only smart pointers that release GLib memory and references with the matching GLib call.
 * Wrapping a raw pointer adds no reference: the wrapper takes over one that the caller already
 * owns.
 */
#pragma once
// Ownership of GLib/GObject references.

#include <memory>

#include <glib-object.h>

namespace qb {

struct GObjectUnref {
  void operator()(gpointer object) const { if (object) g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// g_free accepts null, so no check is needed.
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* error) const { if (error) g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const { if (bytes) g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

}  // namespace qb
