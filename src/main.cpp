/*
 * Parses the launch options and runs the application, answering exit code 2 when the options are
 * refused.
 */
#include <cstdio>

#include "app.hpp"

int main(int argc, char** argv) {
  auto options = qb::parse_launch_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, "quorbital: %s\n", options.error().c_str());
    return 2;
  }
  return qb::run(*options);
}
