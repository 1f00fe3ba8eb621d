// zzz-certificate-row: the `certificates` row of a company's seal
// certificate, written the way the emission and the cancellation read it back
// (process/emission/KVX.CertificateRow.h: the company, the
// certificate in Base64, its number and validity, the private key in its XML
// form scrambled under kCertificateKeyIndex), as one SQL statement on
// standard output. scripts/run stores the demo company's certificate with it.
//
//   zzz-certificate-row ID COMPANY CERTIFICATE.cer KEY.key < password
//
// COMPANY is the `legal_entities` id of the company that seals with it.
// The key's password is the first line of standard input, so that it never
// shows in a process list. Nothing is printed unless the certificate loads,
// the key opens with the password and the key belongs to the certificate;
// otherwise the reason goes to standard error and the exit status is 1.
#include <iostream>
#include <string>

#include "base/KVX.Database0.h"
#include "cfdi/sellado/cfdi.Sellado.Certificates.h"
#include "platform/Crypto.h"
#include "platform/Streams.h"
#include "process/emission/KVX.CertificateRow.h"
#include "process/emission/process.Cfdi.Emission.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: zzz-certificate-row ID COMPANY CERTIFICATE.cer KEY.key < password\n";
    return 2;
  }
  const std::string id = argv[1], company = argv[2], certificate_file = argv[3], key_file = argv[4];
  if (id.empty() || company.empty()) {
    std::cerr << "zzz-certificate-row: the certificate's id and its company must not be empty\n";
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();

  cfdi::sellado::TCertificate509 certificate;
  if (!certificate.LoadFromFile(certificate_file)) {
    std::cerr << "zzz-certificate-row: " << certificate_file << " is not a certificate\n";
    return 1;
  }
  std::string key;
  try {
    platform::TMemoryStream m;
    m.LoadFromFile(key_file);
    key = m.Bytes();
  } catch (const std::exception& e) {
    std::cerr << "zzz-certificate-row: " << key_file << ": " << e.what() << "\n";
    return 1;
  }
  const std::string key_xml = platform::PrivateKeyToXml(key, password);
  if (key_xml.empty()) {
    std::cerr << "zzz-certificate-row: " << key_file << " does not open with the password given\n";
    return 1;
  }
  if (platform::PublicKeyXmlOfPrivateKey(key, password) != certificate.CertificateXML()) {
    std::cerr << "zzz-certificate-row: " << key_file << " is not the key of " << certificate_file << "\n";
    return 1;
  }
  namespace emission = kvx::process::emission;
  emission::TCertificateRow row;
  row.id = id;
  row.company = company;
  row.number = certificate.NoCert();
  row.certificate_base64 = certificate.CertificateBase64();
  row.key_stored = kvx::EncryptText(platform::Base64Encode(key_xml), emission::kCertificateKeyIndex);
  row.valid_from = certificate.ValidFrom();
  row.valid_to = certificate.ValidTo();
  std::cout << emission::CertificateRowInsert(row) << ";\n";
  return 0;
}
