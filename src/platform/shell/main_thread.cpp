/*
 * Hands work from any thread to the recorded main thread through GLib's default context, or runs
 * it in place there; mark_main_thread has to come first.
 */
#include "platform/shell/main_thread.hpp"

#include <memory>
#include <thread>

#include <glib.h>

namespace qb {
namespace {

std::thread::id main_thread_id;

gboolean run_posted(gpointer data) {
  // Takes back the box post_to_main released, so it is freed here.
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
  (*work)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void post_to_main(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  auto boxed = std::make_unique<std::function<void()>>(std::move(work));
  g_main_context_invoke(nullptr, run_posted, boxed.release());
}

}  // namespace qb
