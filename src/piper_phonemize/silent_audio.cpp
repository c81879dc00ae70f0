// espeak-ng 1.51 opens a sound device while it initialises, whatever output it is asked for, and
// keeps it open: a connection to the sound server that phonemization never uses, and one that
// waits half a minute when the server does not answer. The program exports this one function of
// the audio library espeak-ng is linked with (the build names it, see CMakeLists.txt); resolved
// before that library's own, it gives espeak-ng no device, which text-to-phonemes does not need.

extern "C" __attribute__((visibility("default"))) void* create_audio_device_object(const char*, const char*,
                                                                                    const char*) {
  return nullptr;
}
