#pragma once
// The "http" shell module: fetch for pages, within the fetch scope of the permission set.
//
//   fetch {method, url, headers: [[name, value]...] or {name: value}, body?: text,
//          bodyBase64?: text, connectTimeout?: ms, timeout?: ms (the whole exchange),
//          maxRedirections?: n (0: a redirect is answered as it is)}  -> request id
//   Every address, the first and each redirect, must be within the fetch scope before it is
//   contacted; credentials (Authorization, Cookie) do not follow a redirect to another origin.
//   fetch_write_body {rid, data: Base64 text} -> null; adds the bytes to the body of a request
//   not sent yet, so that a large body crosses the bridge in pieces. As a call with bytes,
//   {rid} and the piece as raw bytes.
//   fetch_send {rid}        -> {status, statusText, headers: [[name, value]...], url, rid}
//   fetch_read_body {rid}   -> {data: Base64 text, end: bool}; after the end mark the id is gone
//   fetch_cancel {rid}, fetch_cancel_body {rid} -> null; later calls with the id fail

#include <memory>
#include <string>

#include "base/runtime.hpp"
#include "platform/shell/shell.hpp"

namespace qb {

struct HttpModuleOptions {
  std::string extra_ca_pem;  // authorities trusted besides the system's (test mode only)
};

// In test mode QUORBITAL_EXTRA_CA_FILE names a PEM file of authorities trusted besides the
// system's; otherwise, and when it cannot be read, only the system's are.
HttpModuleOptions http_module_options_from_environment(bool test_mode);

std::unique_ptr<ShellModule> make_http_module(Runtime& runtime, HttpModuleOptions options = {});

}  // namespace qb
