#pragma once
// The one door from any thread to the main (GTK) thread.

#include <functional>

namespace qb {

// Runs `work` on the main thread: at once when called there, else on the next turn of the loop.
void post_to_main(std::function<void()> work);

// Records the calling thread as the main thread; called once by the shell before the loop.
void mark_main_thread();
bool on_main_thread();

}  // namespace qb
