#include "background_notifications/registry.hpp"

#include "platform/log.hpp"

namespace qb {

void BackgroundNotificationState::shutdown() {
  auto streams = streams_.lock();
  if (!streams) {
    log::error("background_notifications::registry", "Unable to acquire stream registry during shutdown");
    return;
  }
  streams->clear();
}

}  // namespace qb
