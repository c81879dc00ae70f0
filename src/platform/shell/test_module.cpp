/*
 * Answers benchmark and desktop-test calls from a page, told apart by their operation name.
 * Built-in names are handled first, so the callback given at construction sees only the names left
 * over and cannot replace a built-in. A handled call ends in respond, with null where there is
 * nothing to return.
 */
#include "platform/shell/test_module.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace qb {
namespace {

// A missing or non-numeric member counts as 0, so a report without its times puts the paint at the
// moment it arrives.
double number_member(const nlohmann::json& args, const char* key) {
  auto found = args.find(key);
  return found != args.end() && found->is_number() ? found->get<double>() : 0.0;
}

// Prints when the page painted, on the wall clock: the report arrives a little after the paint,
// so the page's own times are used to step back to the paint itself.
void print_first_paint(const nlohmann::json& args, std::chrono::system_clock::time_point started) {
  using namespace std::chrono;
  // Only the difference of the page times counts, so their origin does not matter: nowMs 130 and
  // paintMs 100 put the paint 30 ms before the clock reading below.
  const double late_ms = number_member(args, "nowMs") - number_member(args, "paintMs");
  const auto painted = system_clock::now() - duration_cast<system_clock::duration>(duration<double, std::milli>(late_ms));
  const auto painted_ms = duration_cast<duration<double, std::milli>>(painted.time_since_epoch()).count();
  const auto since_start_ms = duration_cast<duration<double, std::milli>>(painted - started).count();
  const std::string how = args.value("how", "");
  std::printf("first_paint_wall_ms=%.1f since_process_start_ms=%.1f how=%s\n", painted_ms, since_start_ms, how.c_str());
  // Flushed at once, as output to a pipe would otherwise wait in the buffer.
  std::fflush(stdout);
}

}  // namespace

void TestModule::call(std::string_view operation, const nlohmann::json& args, std::string_view,
                      BridgeResponder respond) {
  if (operation == "first_paint") {
    print_first_paint(args, started_);
    return respond(nlohmann::json(nullptr));
  }
  if (operation == "echo") return respond(args);
  if (operation == "open_window") {
    const std::string label = args.value("label", "");
    if (label.empty()) return respond(fail("open_window needs a label."));
    auto created = shell_.create_window(WindowSpec{.label = label,
                                                   .page = args.value("page", "index.html"),
                                                   .title = label,
                                                   .width = 480,
                                                   .height = 320,
                                                   .focused = false});
    if (!created) return respond(std::move(created).take_error());
    return respond(nlohmann::json(nullptr));
  }
  // An empty optional means the callback does not know the name either, and the call falls through
  // to the failure below.
  if (more_) {
    if (auto answer = more_(operation, args)) return respond(std::move(*answer));
  }
  respond(fail(fmt::format("Command plugin:test|{} not found", operation)));
}

}  // namespace qb
