#pragma once

#include <filesystem>

namespace varnel::testing {

// PEM files of a throw-away certificate authority and of a server
// certificate it signed, valid for 127.0.0.1, localhost and content.varnel.test
// (the host that only the test proxy resolves).
struct TestCertificates {
  std::filesystem::path ca_file;
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};

// Generates fresh keys and certificates into `folder`. Throws on failure.
TestCertificates make_test_certificates(const std::filesystem::path& folder);

}  // namespace varnel::testing
