#pragma once
// Which addresses a frame inside the application's pages may load: the sources the application's
// policy lists under `frame-src`, read the way a browser reads them. A scheme source ("https:",
// "blob:") admits every address of that scheme; a host source ("http://localhost:*") admits its
// scheme, host and port with any path; keywords ('self', 'none') admit nothing here, since the
// application's own origin is admitted apart.

#include <string>
#include <string_view>
#include <vector>

namespace qb {

// The sources of one directive of a one-line policy, in order; empty when the policy lacks it.
std::vector<std::string> policy_directive_sources(std::string_view policy, std::string_view directive);

bool frame_source_admits(std::string_view url, std::string_view source);

bool frame_sources_admit(std::string_view url, const std::vector<std::string>& sources);

}  // namespace qb
