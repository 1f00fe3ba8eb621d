#include "cfdi/valida/cfdi.Valida.Common.h"

#include <cctype>
#include <cmath>

#include "cfdi/KVX.XMLs.h"
#include "cfdi/sellado/cfdi.Sellado.Certificates.h"
#include "cfdi/sellado/cfdi.Sellado.DescargaCertificadoSAT.h"
#include "cfdi/sellado/cfdi.Sellado.ValidaSello.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"

namespace cfdi::valida::detail {

namespace {

using sellado::TCertificate509;

bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '&'; }

std::string Attr(const xml::IXMLNode& node, const char* name) {
  if (!node || !node->HasAttribute(name)) return "";
  return node->AttributeText(name);
}

xml::IXMLNode Child(const xml::IXMLNode& node, const char* name) {
  return node ? node->FindChild(name) : nullptr;
}

const char* kDateFormat = "yyyy-mm-dd hh:nn:ss";

class Checks {
 public:
  Checks(TCfdiCheckResult& result) : result_(result) {}
  // One item: the node's attribute of that name as value, replaced by
  // `value` when that is not empty.
  void Add(const xml::IXMLNode& node, const std::string& local_name, const std::string& attribute,
           const std::string& note, bool ok, const std::string& value = "") {
    AddValue(local_name, attribute, note, ok, value.empty() ? Attr(node, attribute.c_str()) : value);
  }
  // One item whose value is `value` as it stands, empty included.
  void AddValue(const std::string& local_name, const std::string& attribute, const std::string& note, bool ok,
                const std::string& value) {
    TCfdiNodeCheckItem& item = result_.Nodes.Add();
    item.XmlNode = local_name;
    item.XmlAttribute = attribute;
    item.CheckType = TCfdiNodeCheckType::CfdiNodeCheckValue;
    item.CheckStatus = ok ? TCfdiNodeCheckStatus::CfdiNodeCheckOk : TCfdiNodeCheckStatus::CfdiNodeCheckError;
    item.Value = value;
    item.Notes = note;
  }

 private:
  TCfdiCheckResult& result_;
};

}  // namespace

bool ContainsWord(const std::string& text, const std::string& token) {
  if (token.empty()) return false;
  const std::string t = kvx::UpperAZ(text), k = kvx::UpperAZ(token);
  for (size_t p = t.find(k); p != std::string::npos; p = t.find(k, p + 1)) {
    bool left = p == 0 || !WordChar(t[p - 1]);
    bool right = p + k.size() >= t.size() || !WordChar(t[p + k.size()]);
    if (left && right) return true;
  }
  return false;
}

bool LocalTextToUtc(const std::string& text, const std::string& zone, double& utc) {
  // The date and time at their fixed places; the character between them is
  // not looked at.
  if (text.size() < 19) return false;
  std::string fixed = text.substr(0, 10) + " " + text.substr(11, 8);
  auto local = kvx::ParseDateTime(kDateFormat, fixed);
  if (!local) return false;
  // Find the UTC moment whose local time in `zone` is `local`: start from
  // the local time read as UTC and correct by the zone's offset twice (the
  // second pass settles moments next to a daylight-saving change).
  auto to_unix = [](double serial) { return static_cast<long long>(std::llround((serial - 25569.0) * 86400.0)); };
  long long guess = to_unix(*local);
  for (int i = 0; i < 2; ++i) {
    double shown = kvx::FromUnixTimeInZone(guess, zone);
    guess -= to_unix(shown) - to_unix(*local);
  }
  utc = 25569.0 + static_cast<double>(guess) / 86400.0;
  return true;
}

void RunChecks(const Settings& s, const DocumentView& doc, TCfdiCheckResult& result) {
  Checks checks(result);
  const xml::IXMLNode& root = doc.comprobante;
  const std::string kComprobante = "Comprobante";
  std::string emisor_rfc = Attr(Child(root, "Emisor"), "Rfc");
  std::string receptor_rfc = Attr(Child(root, "Receptor"), "Rfc");
  if (!doc.is33) {
    // CFDI 3.2 writes the RFC in lower case.
    emisor_rfc = Attr(Child(root, "Emisor"), "rfc");
    receptor_rfc = Attr(Child(root, "Receptor"), "rfc");
  }
  const char* kNoCert = doc.is33 ? "NoCertificado" : "noCertificado";
  const char* kCertificado = doc.is33 ? "Certificado" : "certificado";
  const char* kSello = doc.is33 ? "Sello" : "sello";
  const char* kFecha = doc.is33 ? "Fecha" : "fecha";
  std::string no_certificado = Attr(root, kNoCert);
  std::string certificado = Attr(root, kCertificado);
  std::string sello = Attr(root, kSello);
  std::string fecha = Attr(root, kFecha);

  TCertificate509 issuer;
  bool issuer_loaded = issuer.LoadBase64(certificado);

  // 1. The document is ours: issued by or to the company.
  if (!s.RFC.empty()) {
    checks.Add(root, kComprobante, "Emisor.Rfc o Receptor.Rfc", "Corresponde a nuestro RFC",
               s.RFC == emisor_rfc || s.RFC == receptor_rfc, s.RFC);
  }
  // 2. The number names the certificate carried. A document without a
  // readable certificate cannot pass, even when its number is empty too.
  checks.Add(root, kComprobante, "NoCertificado", "NoCertificado corresponde al número interno de certificado",
             issuer_loaded && no_certificado == issuer.NoCert(), issuer.NoCert());
  // 3. The certificate belongs to the issuer: its RFC stands in the subject
  // as a whole word (an empty or partial RFC is no match).
  std::string subject = kvx::UpperAZ(issuer.SubjectDN());
  if (doc.is33 && subject.find("OU=MEGAPACSAT970701NN3") != std::string::npos) {
    checks.Add(root, kComprobante, "NoCertificado", "Certificado del emisor corresponde al RFC", true,
               "No Aplica, Firmado con un certificado del SAT");
  } else {
    checks.Add(root, kComprobante, "NoCertificado", "Certificado del emisor corresponde al RFC",
               issuer_loaded && ContainsWord(subject, emisor_rfc), no_certificado);
  }
  // 4. The tax authority issued the certificate. Roots the server cannot
  // read give no verdict (ECertificateFileError is raised on).
  std::string roots = kvx::JoinPath(s.CertifPath, "SAT Root");
  checks.Add(root, kComprobante, "NoCertificado", "Certificado del emisor firmado por el SAT",
             issuer.CheckRootOrRaise(roots), no_certificado);
  // 5. The seal over the original string.
  checks.Add(root, kComprobante, "Sello", "Firmado, CadenaOriginal: " + doc.cadena,
             sellado::VerifySello(certificado, sello, doc.cadena, doc.hash) == sellado::kSelloValido, sello);
  // 6. Issued while the certificate was valid. Fecha is the issuer's local
  // time in Mexico and the certificate's dates are UTC: compare the same
  // moment. A date that does not read fails. The value is the date alone:
  // without one it stays empty (never the certificate the item is filed
  // under).
  double fecha_utc = 0;
  bool fecha_ok = LocalTextToUtc(fecha, s.TimeZone, fecha_utc);
  std::string fecha_text = fecha_ok ? fecha.substr(0, 10) + " " + fecha.substr(11, 8) : fecha;
  checks.AddValue(kComprobante, "Certificado",
                  "Vigencia del certificado: " + kvx::FormatDateTime(kDateFormat, issuer.ValidFrom()) + " - " +
                      kvx::FormatDateTime(kDateFormat, issuer.ValidTo()),
                  issuer_loaded && fecha_ok && fecha_utc > issuer.ValidFrom() && fecha_utc < issuer.ValidTo(),
                  fecha_text);

  // The stamp, read as text from the document's Complemento.
  xml::IXMLNode complemento = Child(root, "Complemento");
  std::string comp_xml = complemento ? complemento->XML() : "";
  size_t at = comp_xml.find("<tfd:TimbreFiscalDigital");
  std::string tfd = at == std::string::npos ? "" : comp_xml.substr(at);
  std::string rfc_prov = kvx::XmlAttrValue("RfcProvCertif", tfd);
  std::string sello_cfd = kvx::XmlAttrValue("selloCFD", tfd);
  std::string no_cert_sat = kvx::XmlAttrValue("noCertificadoSAT", tfd);
  std::string sello_sat = kvx::XmlAttrValue("selloSAT", tfd);
  const std::string kComplemento = "Complemento";
  const std::string kNoCertSat = "TimbreFiscalDigital.NoCertificadoSAT";

  // 7. The stamp certificate, fetched from the tax authority when absent.
  // Its number comes from the document: only a real certificate number
  // reaches the file system or the network.
  // A downloaded certificate is kept only when the roots of check 4 signed it.
  sellado::TSatCertificateRepository repository = s.Repository;
  if (repository.RootsDir.empty()) repository.RootsDir = roots;
  bool number_ok = sellado::IsSatCertificateNumber(no_cert_sat);
  std::string cert_file = number_ok ? kvx::JoinPath(s.CertifPath, no_cert_sat + ".cer") : "";
  checks.Add(complemento, kComplemento, kNoCertSat,
             number_ok ? "Descarga certificado desde el SAT"
                       : "Descarga certificado desde el SAT: número de certificado no válido",
             number_ok && sellado::GetSatCertificate(no_cert_sat, cert_file, repository), no_cert_sat);
  // A stamp certificate file that is there but cannot be read gives no
  // verdict either; one that reads and fails its checks does.
  TCertificate509 stamp_cert;
  bool stamp_loaded = number_ok && stamp_cert.LoadFromFileOrRaise(cert_file);
  // 8. The provider's RFC stands in its certificate's subject.
  if (doc.is33) {
    checks.Add(complemento, kComplemento, kNoCertSat, "Certificado corresponde al RfcProvCertif: " + rfc_prov,
               stamp_loaded && rfc_prov != kvx::kNotFound && ContainsWord(stamp_cert.SubjectDN(), rfc_prov),
               no_cert_sat);
  }
  // 9. The tax authority issued the stamp certificate.
  checks.Add(complemento, kComplemento, kNoCertSat, "Certificado firmado por el SAT",
             stamp_loaded && stamp_cert.CheckRootOrRaise(roots), no_cert_sat);
  // 10. ... to a stamping provider.
  checks.Add(complemento, kComplemento, kNoCertSat, "Certificado es de un PAC del SAT",
             stamp_loaded && stamp_cert.TypeCert() == sellado::TTipoCertificado::tcCSDPac, no_cert_sat);
  // 11. The stamp covers this document's seal.
  checks.Add(complemento, kComplemento, "TimbreFiscalDigital.selloCFD",
             "TimbreFiscalDigital.selloCFD = Comprobante.Sello", sello == sello_cfd, sello_cfd);
  // 12. The tax authority's seal over the stamp's original string.
  checks.Add(complemento, kComplemento, "TimbreFiscalDigital.SelloSAT",
             "Firmado valido, Cadena original: " + doc.cadena_tfd,
             stamp_loaded && sellado::VerifySello(stamp_cert.CertificateBase64(), sello_sat, doc.cadena_tfd,
                                                  doc.hash) == sellado::kSelloValido,
             sello_sat);
}

}  // namespace cfdi::valida::detail
