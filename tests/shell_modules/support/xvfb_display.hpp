#pragma once
// A private Xvfb server for one test process; DISPLAY points at it while it lives.

#include <sys/types.h>

#include <string>

namespace qb::testing {

enum class XvfbLifetime {
  owned,              // stopped when this object goes away
  until_last_client,  // ends by itself once its last client disconnects (for a display GTK keeps open)
};

class XvfbDisplay {
 public:
  // Starts the server and waits until it accepts connections.
  explicit XvfbDisplay(XvfbLifetime lifetime = XvfbLifetime::owned);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool running() const { return !name_.empty(); }
  const std::string& name() const { return name_; }

 private:
  XvfbLifetime lifetime_;
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace qb::testing
