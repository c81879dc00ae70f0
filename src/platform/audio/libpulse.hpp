/*
 * Gathers PulseAudio client functions into one table of pointers, so code here calls the sound
 * server through the table and not by direct calls. decltype only reads the type of each declared
 * function, which lets the compiler check calls without the header itself needing the symbol at
 * link time. The connection code keeps a pointer to the table, and its deleters call through it
 * too, so the table must outlive every loop, context, stream and operation.
 */
#pragma once
// The sound server's client libraries, loaded when the program first records or plays a sound.

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include "base/result.hpp"

namespace qb {

// No member has a default value, so a plain local Libpulse holds indeterminate pointers until each
// one is set.
struct Libpulse {
  decltype(&pa_context_connect) context_connect;
  decltype(&pa_context_disconnect) context_disconnect;
  decltype(&pa_context_errno) context_errno;
  decltype(&pa_context_get_server_info) context_get_server_info;
  decltype(&pa_context_get_source_info_by_name) context_get_source_info_by_name;
  decltype(&pa_context_get_source_info_list) context_get_source_info_list;
  decltype(&pa_context_get_sink_info_by_name) context_get_sink_info_by_name;
  decltype(&pa_context_get_state) context_get_state;
  decltype(&pa_context_new) context_new;
  decltype(&pa_context_set_state_callback) context_set_state_callback;
  decltype(&pa_context_unref) context_unref;
  decltype(&pa_operation_get_state) operation_get_state;
  decltype(&pa_operation_unref) operation_unref;
  decltype(&pa_sample_spec_valid) sample_spec_valid;
  decltype(&pa_stream_connect_record) stream_connect_record;
  decltype(&pa_stream_connect_playback) stream_connect_playback;
  decltype(&pa_stream_set_write_callback) stream_set_write_callback;
  decltype(&pa_stream_begin_write) stream_begin_write;
  decltype(&pa_stream_write) stream_write;
  decltype(&pa_stream_drain) stream_drain;
  decltype(&pa_stream_disconnect) stream_disconnect;
  // Follows a stream_peek that returned data or a hole; after a peek that found the buffer empty
  // there is nothing to drop.
  decltype(&pa_stream_drop) stream_drop;
  decltype(&pa_stream_get_state) stream_get_state;
  decltype(&pa_stream_get_latency) stream_get_latency;
  decltype(&pa_stream_new) stream_new;
  decltype(&pa_stream_peek) stream_peek;
  decltype(&pa_stream_readable_size) stream_readable_size;
  decltype(&pa_stream_set_read_callback) stream_set_read_callback;
  decltype(&pa_stream_set_state_callback) stream_set_state_callback;
  decltype(&pa_stream_unref) stream_unref;
  decltype(&pa_strerror) strerror;
  decltype(&pa_threaded_mainloop_free) threaded_mainloop_free;
  decltype(&pa_threaded_mainloop_get_api) threaded_mainloop_get_api;
  decltype(&pa_threaded_mainloop_lock) threaded_mainloop_lock;
  decltype(&pa_threaded_mainloop_new) threaded_mainloop_new;
  decltype(&pa_threaded_mainloop_signal) threaded_mainloop_signal;
  decltype(&pa_threaded_mainloop_start) threaded_mainloop_start;
  decltype(&pa_threaded_mainloop_stop) threaded_mainloop_stop;
  decltype(&pa_threaded_mainloop_unlock) threaded_mainloop_unlock;
  // Needs the loop lock held; it releases the lock while asleep and retakes it before returning,
  // so state must be checked again afterwards.
  decltype(&pa_threaded_mainloop_wait) threaded_mainloop_wait;
  // Rounds down to whole frames: 30000 us of 48000 Hz stereo float is 1440 frames of 8 bytes,
  // 11520 bytes.
  decltype(&pa_usec_to_bytes) usec_to_bytes;
};

// The library, loaded once for the process; or why it cannot be.
Result<const Libpulse*> load_libpulse();

}  // namespace qb
