#include "cfdi/pac/cfdi.pac.Mvx.Engine.h"

#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "cfdi/KVX.XMLs.h"
#include "platform/Crypto.h"

namespace cfdi::pac {

const TPacMvxEngine GPacMvxEngine;

namespace {

constexpr char kFixedUuid[] = "99999999-AAAA-BBBB-CCCC-123456789012";

std::string Placeholder(const std::string& word) {
  std::string text = "**";
  for (int i = 0; i < 8; ++i) text += "TEST-test-" + word + "-";
  return text + "TEST-test********";
}

// A cancellation acknowledgement of the tax authority's form; only its
// status text, UUID, date, signature value and the whole text are read.
constexpr const char* kAcuse =
    "<Solicitud esValido=\"True\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "tipoCancelacion=\"Cancelable sin aceptación\" xmlns=\"\"><Folios><Folio "
    "UUID=\"99999999-AAAA-BBBB-CCCC-123456789012\" Estatus=\"201\"/></Folios>"
    "<Acuse Fecha=\"2020-10-29T04:21:29.9473912\"><Folio xmlns=\"http://cancelacfd.sat.gob.mx\">"
    "<UUID>99999999-AAAA-BBBB-CCCC-123456789012</UUID><EstatusUUID>201</EstatusUUID></Folio>"
    "<Signature Id=\"SelloSAT\" xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#hmac-sha512\"/>"
    "<Reference URI=\"\"><Transforms><Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
    "<XPath>not(ancestor-or-self::*[local-name()='Signature'])</XPath></Transform></Transforms>"
    "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha512\"/>"
    "<DigestValue>VEVTVC10ZXN0LURJR0VTVC1URVNULXRlc3QtRElHRVNULVRFU1QtdGVzdC1ESUdFU1QtVEVTVC10ZXN0LURJR0U=</DigestValue>"
    "</Reference></SignedInfo>"
    "<SignatureValue>VEVTVC10ZXN0LVNJR05BVFVSRS1URVNULXRlc3QtU0lHTkFUVVJFLVRFU1QtdGVzdC1TSUdOQVRVUkUtVEU=</SignatureValue>"
    "<KeyInfo><KeyName>99999000000999999999</KeyName><KeyValue><RSAKeyValue>"
    "<Modulus>VEVTVC10ZXN0LU1PRFVMVVMtVEVTVC10ZXN0LU1PRFVMVVMtVEVTVC10ZXN0LU1PRFVMVVMtVEVTVC10ZXN0LU0=</Modulus>"
    "<Exponent>AQAB</Exponent></RSAKeyValue></KeyValue></KeyInfo></Signature></Acuse></Solicitud>";

// The fixed fields of every stamp of this provider.
void FixedStamp(TPACRespuestaTimbrado& answer) {
  answer.Codigo = "OK";
  answer.Mensaje = "CFDI Correcto";
  answer.TieneTimbre = true;
  answer.Uuid = kFixedUuid;
  answer.FechaTimbrado = "2020-01-01T01:01:01";
  answer.selloCFD = Placeholder("SELLOCFD");
  answer.noCertificadoSAT = "99999000000999999999";
  answer.selloSAT = Placeholder("selloSAT");
  // A pattern-valid RFC of a legal person: stamped test documents pass the
  // stamp record's schema.
  answer.RfcProvCertif = "SAT970701NN3";
  answer.CfdiXml.clear();
}

// The start tag of the document's root element (declaration and comments
// passed over).
std::string_view RootStartTag(std::string_view xml) {
  size_t p = 0;
  for (;;) {
    p = xml.find('<', p);
    if (p == std::string_view::npos) return {};
    if (xml.compare(p, 2, "<?") == 0 || xml.compare(p, 2, "<!") == 0) {
      p = xml.find('>', p);
      if (p == std::string_view::npos) return {};
      ++p;
      continue;
    }
    size_t e = xml.find('>', p);
    return xml.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p);
  }
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// What identifies a document to the provider: its seal, or the whole text
// when it carries none.
std::string SealDigest(std::string_view sealed_xml) {
  std::string sello = kvx::XmlAttrValueOrEmpty("Sello", RootStartTag(sealed_xml));
  return Hex(platform::Digest(sello.empty() ? sealed_xml : std::string_view(sello), platform::HashAlg::Sha256));
}

// The provider's memory: the seals it stamped, and the record file that
// carries it from one program to the next.
struct Memory {
  std::mutex m;
  std::set<std::string> stamped;  // seal digests
  std::string record_path;
  std::streamoff record_read = 0;  // how much of the file is known

  // The seals other programs recorded since the last look.
  void ReadRecord() {
    std::ifstream in(record_path, std::ios::binary);
    if (!in) return;
    in.seekg(record_read);
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written
      record_read += static_cast<std::streamoff>(line.size()) + 1;
      const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
      if (t1 == std::string::npos || t2 == std::string::npos) continue;
      stamped.insert(line.substr(t2 + 1, t3 == std::string::npos ? std::string::npos : t3 - t2 - 1));
    }
  }
};

Memory& TheMemory() {
  static Memory memory;
  return memory;
}

// The document's folio in the record: a CFDI's Folio, a retention
// document's FolioInt.
std::string FolioOf(std::string_view root) {
  std::string folio = kvx::XmlAttrValueOrEmpty("Folio", root);
  return folio.empty() ? kvx::XmlAttrValueOrEmpty("FolioInt", root) : folio;
}

}  // namespace

TPacMvxEngine::TPacMvxEngine() = default;
TPacMvxEngine::~TPacMvxEngine() = default;

std::string TPacMvxEngine::UuidOf(std::string_view sealed_xml) {
  const std::string h = SealDigest(sealed_xml);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20, 12);
}

void TPacMvxEngine::Timbra(bool, const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) const {
  const std::string digest = SealDigest(request.CfdiXml);
  bool seen = false;
  {
    Memory& memory = TheMemory();
    std::lock_guard lock(memory.m);
    if (!memory.record_path.empty()) memory.ReadRecord();
    seen = !memory.stamped.insert(digest).second;
    if (!memory.record_path.empty()) {
      const std::string_view root = RootStartTag(request.CfdiXml);
      std::ofstream out(memory.record_path, std::ios::binary | std::ios::app);
      out << (seen ? "307" : "OK") << '\t' << UuidOf(request.CfdiXml) << '\t' << digest << '\t'
          << kvx::XmlAttrValueOrEmpty("Serie", root) << '\t' << FolioOf(root) << '\n';
      out.flush();
    }
  }
  FixedStamp(answer);
  answer.Uuid = UuidOf(request.CfdiXml);
  if (seen) {
    // The tax authority's rule: one seal, one stamp. A repeated seal gets
    // the stamp it already has.
    answer.Codigo = "307";
    answer.Mensaje = "CFDI previamente timbrado";
  }
}

void TPacMvxEngine::Solicita(bool, const TSolicitudCrearCfdi&, TPACRespuestaTimbrado& answer) const {
  FixedStamp(answer);
}

void TPacMvxEngine::SolicitaCancelacion(bool, const TSolicitudCrearCfdi&,
                                        TPACRespuestaTimbrado& answer) const {
  const std::string acuse = kAcuse;
  answer.Codigo = "777";
  answer.TieneTimbre = true;
  answer.Cancelado = true;
  answer.Mensaje = kvx::XmlAttrValueOrEmpty("tipoCancelacion", kvx::XmlTextBetween("<Solicitud", ">", acuse));
  answer.Uuid = kvx::XmlTextBetween("<UUID>", "</UUID>", acuse);
  answer.FechaTimbrado = kvx::XmlAttrValueOrEmpty("Fecha", kvx::XmlTextBetween("<Acuse", ">", acuse));
  answer.selloCFD.clear();
  answer.noCertificadoSAT.clear();
  answer.selloSAT = kvx::XmlTextBetween("<SignatureValue>", "</SignatureValue>", acuse);
  answer.CfdiXml = acuse;
}

void TPacMvxEngine::SetStampRecordFile(const std::string& path) const {
  Memory& memory = TheMemory();
  std::lock_guard lock(memory.m);
  memory.record_path = path;
  memory.record_read = 0;
  if (!path.empty()) memory.ReadRecord();
}

void TPacMvxEngine::Forget() const {
  Memory& memory = TheMemory();
  std::lock_guard lock(memory.m);
  memory.stamped.clear();
  memory.record_read = 0;
}

}  // namespace cfdi::pac
