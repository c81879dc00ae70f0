#pragma once
// A certificate authority made for one test run, and a server certificate it signs for the
// loopback names (127.0.0.1, ::1, localhost). Written as PEM files into a folder.

#include <filesystem>

namespace qb::test {

struct TestCertificates {
  std::filesystem::path ca_certificate;
  std::filesystem::path server_certificate;
  std::filesystem::path server_key;
};

// Throws std::runtime_error when OpenSSL fails.
TestCertificates make_test_certificates(const std::filesystem::path& folder);

}  // namespace qb::test
