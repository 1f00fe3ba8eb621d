/*
 * Makes a certificate authority in a scratch folder and issues certificates from it with openssl.
 * The constructor must succeed before Issue can, as Issue signs with the key and PEM certificate
 * it leaves in dir.
 */
#include "support/TestPki.h"

#include <filesystem>

#include "support/TestEnv.h"

namespace zzz::test {

std::string AsciiHex(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // unsigned char keeps both indexes within 0 to 15 for bytes above 127 too.
  for (unsigned char c : text) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

bool TestPki::Run(const std::vector<std::string>& argv) {
  CommandResult r = RunCommand(argv, "", true);
  // ADD_FAILURE marks the test failed but lets it go on, so callers still check the result.
  if (r.status != 0) ADD_FAILURE() << argv[0] << " " << argv[1] << " failed: " << r.out;
  return r.status == 0;
}

TestPki::TestPki() : dir(MakeTempDir("pki")), roots(dir + "/roots") {
  std::filesystem::create_directories(roots);
  ok_ = Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/ca.key", "-out",
             roots + "/ca.cer", "-outform", "DER", "-subj", "/CN=Autoridad de Prueba/O=Pruebas", "-days", "30",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
        Run({"openssl", "x509", "-inform", "DER", "-in", roots + "/ca.cer", "-out", dir + "/ca.pem"});
}

std::string TestPki::Issue(const std::string& name, const std::string& subject, const std::string& usage,
                           const std::string& serial_digits, int days) {
  std::string base = dir + "/" + name;
  WriteFile(base + ".ext", "keyUsage=critical," + usage + "\n");
  if (!Run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", base + ".key", "-out", base + ".csr",
            "-subj", subject}) ||
      !Run({"openssl", "x509", "-req", "-in", base + ".csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
            "-set_serial", "0x" + AsciiHex(serial_digits), "-days", std::to_string(days), "-extfile",
            base + ".ext", "-outform", "DER", "-out", base + ".cer"}))
    return "";
  return base + ".cer";
}

}  // namespace zzz::test
