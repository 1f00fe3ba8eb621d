// A small certificate authority made with openssl for one test: a root, and
// certificates it issues with the key usages, subjects and serial numbers the
// CFDI checks look at (seal certificates of issuers and stamping providers).
#pragma once

#include <string>
#include <vector>

namespace zzz::test {

class TestPki {
 public:
  // Makes the root in a new folder; `roots` holds only its DER copy "ca.cer".
  TestPki();
  bool ok() const { return ok_; }

  std::string dir;    // keys, requests and issued certificates
  std::string roots;  // the root alone, as a trust folder

  // Issues a certificate valid from now for `days`; returns the DER path
  // (dir/<name>.cer). Its PEM key is KeyPem(name). `serial_digits` is the
  // certificate number the tax authority would write: twenty ASCII digits,
  // which become the serial's bytes.
  std::string Issue(const std::string& name, const std::string& subject, const std::string& usage,
                    const std::string& serial_digits, int days = 10);
  std::string KeyPem(const std::string& name) const { return dir + "/" + name + ".key"; }

 private:
  bool Run(const std::vector<std::string>& argv);
  bool ok_ = false;
};

// Hexadecimal of the ASCII bytes of a text ("30" for "0").
std::string AsciiHex(const std::string& text);

}  // namespace zzz::test
