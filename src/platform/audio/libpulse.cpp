/*
 * Opens the PulseAudio client library at run time and fills a table of function pointers, so a
 * machine without it gets an error from load_libpulse. The opening runs once and its outcome stays
 * in a static; callers share a pointer to the same table. A failure is kept too, so installing the
 * library takes effect only after a restart.
 */
#include "platform/audio/libpulse.hpp"

#include "platform/system/shared_library.hpp"

namespace qb {
namespace {

// Keeps the library open for as long as its function pointers are in use: they point into its code
// and would dangle once it is unloaded.
struct LoadedLibpulse {
  SharedLibrary client;
  Libpulse functions;
};

// All or nothing: the first name that cannot be bound ends the function with its error, and the
// half-filled table is dropped. Callers of a loaded table need not test single pointers.
Result<LoadedLibpulse> open_libpulse() {
  auto client = SharedLibrary::open("libpulse.so.0");
  if (!client) return std::move(client).take_error();
  // A member of Libpulse without its own bind below would stay null, and a call through it would
  // crash.
  Libpulse f{};
  QB_TRY(client->bind("pa_context_connect", f.context_connect));
  QB_TRY(client->bind("pa_context_disconnect", f.context_disconnect));
  QB_TRY(client->bind("pa_context_errno", f.context_errno));
  QB_TRY(client->bind("pa_context_get_server_info", f.context_get_server_info));
  QB_TRY(client->bind("pa_context_get_source_info_by_name", f.context_get_source_info_by_name));
  QB_TRY(client->bind("pa_context_get_source_info_list", f.context_get_source_info_list));
  QB_TRY(client->bind("pa_context_get_sink_info_by_name", f.context_get_sink_info_by_name));
  QB_TRY(client->bind("pa_context_get_state", f.context_get_state));
  QB_TRY(client->bind("pa_context_new", f.context_new));
  QB_TRY(client->bind("pa_context_set_state_callback", f.context_set_state_callback));
  QB_TRY(client->bind("pa_context_unref", f.context_unref));
  QB_TRY(client->bind("pa_operation_get_state", f.operation_get_state));
  QB_TRY(client->bind("pa_operation_unref", f.operation_unref));
  QB_TRY(client->bind("pa_sample_spec_valid", f.sample_spec_valid));
  QB_TRY(client->bind("pa_stream_connect_record", f.stream_connect_record));
  QB_TRY(client->bind("pa_stream_connect_playback", f.stream_connect_playback));
  QB_TRY(client->bind("pa_stream_set_write_callback", f.stream_set_write_callback));
  QB_TRY(client->bind("pa_stream_begin_write", f.stream_begin_write));
  QB_TRY(client->bind("pa_stream_write", f.stream_write));
  QB_TRY(client->bind("pa_stream_drain", f.stream_drain));
  QB_TRY(client->bind("pa_stream_disconnect", f.stream_disconnect));
  QB_TRY(client->bind("pa_stream_drop", f.stream_drop));
  QB_TRY(client->bind("pa_stream_get_state", f.stream_get_state));
  QB_TRY(client->bind("pa_stream_get_latency", f.stream_get_latency));
  QB_TRY(client->bind("pa_stream_new", f.stream_new));
  QB_TRY(client->bind("pa_stream_peek", f.stream_peek));
  QB_TRY(client->bind("pa_stream_readable_size", f.stream_readable_size));
  QB_TRY(client->bind("pa_stream_set_read_callback", f.stream_set_read_callback));
  QB_TRY(client->bind("pa_stream_set_state_callback", f.stream_set_state_callback));
  QB_TRY(client->bind("pa_stream_unref", f.stream_unref));
  QB_TRY(client->bind("pa_strerror", f.strerror));
  QB_TRY(client->bind("pa_threaded_mainloop_free", f.threaded_mainloop_free));
  QB_TRY(client->bind("pa_threaded_mainloop_get_api", f.threaded_mainloop_get_api));
  QB_TRY(client->bind("pa_threaded_mainloop_lock", f.threaded_mainloop_lock));
  QB_TRY(client->bind("pa_threaded_mainloop_new", f.threaded_mainloop_new));
  QB_TRY(client->bind("pa_threaded_mainloop_signal", f.threaded_mainloop_signal));
  QB_TRY(client->bind("pa_threaded_mainloop_start", f.threaded_mainloop_start));
  QB_TRY(client->bind("pa_threaded_mainloop_stop", f.threaded_mainloop_stop));
  QB_TRY(client->bind("pa_threaded_mainloop_unlock", f.threaded_mainloop_unlock));
  QB_TRY(client->bind("pa_threaded_mainloop_wait", f.threaded_mainloop_wait));
  QB_TRY(client->bind("pa_usec_to_bytes", f.usec_to_bytes));
  return LoadedLibpulse{std::move(client).value(), f};
}

}  // namespace

Result<const Libpulse*> load_libpulse() {
  // The first caller initializes the static while other threads that arrive meanwhile wait, so the
  // library is not opened twice.
  static const Result<LoadedLibpulse> loaded = open_libpulse();
  if (!loaded) return fail(loaded.error());
  return &loaded->functions;
}

}  // namespace qb
