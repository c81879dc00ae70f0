/*
 * Stops a listener: flag first, then its closer on the strand, with the control kept alive
 * meanwhile.
 */
#include "background_notifications/listener_control.hpp"

#include <boost/asio/post.hpp>

namespace qb {

void ListenerControl::abort() {
  aborted_.store(true);
  boost::asio::post(strand_, [self = shared_from_this()] {
    if (self->close_) self->close_();
  });
}

}  // namespace qb
