// A stamping-sized SOAP call (a 50-concept CFDI, about 60 KB each way)
// through the SOAP client, against the bare HttpPerform of the same request
// bytes and answer, both to one cpp-httplib peer on loopback in the same run.
// The layer's own cost (envelope through the DOM, hooks, answer parsed and
// checked) is the difference.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "cfdi/KVX.XMLs.h"
#include "platform/HttpClient.h"
#include "platform/SoapClient.h"

namespace {

// Measures what the SOAP client adds to a plain HTTP POST. Peer is a local server on its own
// thread that gives the same canned answer to both benchmarks. BM_SoapCall builds the request with
// WriteRequest and sends it through Invoke in each iteration. BM_BarePost makes one such call
// before timing, keeps the envelope its hook receives, and then posts those bytes directly.
constexpr char kNs[] = "urn:reach.example:services:api:ws:pacservices:6.0";
// The response name here and the namespace above are also written into Peer's canned answer, so
// the three must stay in step.
constexpr soap::TSoapOperation kOp{"EmitirComprobante", "EmitirComprobanteRequest", "EmitirComprobanteResponse"};

// A sealed CFDI 3.3 of 50 concepts, as text.
std::string Cfdi50() {
  // The totals follow from the loop: 50 x 100.00 = 5000.00, plus 50 x 16.00 = 800.00 tax, gives
  // 5800.00.
  std::string t =
      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\" Serie=\"A\" Folio=\"1001\" "
      "Fecha=\"2026-12-01T10:20:30\" Sello=\"" +
      std::string(344, 'S') +
      "\" NoCertificado=\"30001000000400002434\" "
      "Certificado=\"" +
      std::string(1800, 'C') +
      "\" SubTotal=\"5000.00\" Moneda=\"MXN\" Total=\"5800.00\" "
      "TipoDeComprobante=\"I\" MetodoPago=\"PUE\" LugarExpedicion=\"45079\"><cfdi:Emisor Rfc=\"EKU9003173C9\" "
      "Nombre=\"ESCUELA KEMPER URGATE &amp; HIJOS\" RegimenFiscal=\"601\"/><cfdi:Receptor Rfc=\"XAXX010101000\" "
      "UsoCFDI=\"G03\"/><cfdi:Conceptos>";
  // The 700 filler characters account for 35,000 of the bytes. Entities and accented letters are
  // there so that escaping has work to do. The literal is split after \xAD because the next
  // letter, c, is a hexadecimal digit and would be read as part of the escape.
  for (int i = 0; i < 50; ++i)
    t += "<cfdi:Concepto ClaveProdServ=\"01010101\" NoIdentificacion=\"SKU-" + std::to_string(i) +
         "\" Cantidad=\"1\" ClaveUnidad=\"H87\" Descripcion=\"Art\xC3\xAD"
         "culo &quot;n\xC3\xBAmero&quot; " +
         std::to_string(i) + " &lt;caja&gt; " + std::string(700, 'd') +
         "\" ValorUnitario=\"100.00\" Importe=\"100.00\"><cfdi:Impuestos><cfdi:Traslados><cfdi:Traslado "
         "Base=\"100.00\" Impuesto=\"002\" TipoFactor=\"Tasa\" TasaOCuota=\"0.160000\" Importe=\"16.00\"/>"
         "</cfdi:Traslados></cfdi:Impuestos></cfdi:Concepto>";
  return t + "</cfdi:Conceptos></cfdi:Comprobante>";
}

class Peer {
 public:
  Peer() {
    // The document travels as escaped text inside Result, not as child elements, so its own
    // entities are escaped a second time: &amp; becomes &amp;amp;.
    answer_ =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/"
        "envelope/\"><s:Body><EmitirComprobanteResponse xmlns=\"" +
        std::string(kNs) + "\"><TransactionId>00000000-0000-0000-0000-000000000000</TransactionId><Result>" +
        kvx::XmlEscape(Cfdi50()) + "</Result></EmitirComprobanteResponse></s:Body></s:Envelope>";
    // Turns off Nagle's algorithm, whose waiting for acknowledgements could otherwise add delays
    // that hide the difference being measured.
    server_.set_tcp_nodelay(true);
    // The request is ignored, so the answer costs the same whatever is posted. The handler holds
    // this, so the Peer must stay where it was built.
    server_.Post("/svc", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(answer_, "text/xml; charset=utf-8");
    });
    // The system picks a free port. Binding before the thread starts means port_ is final by the
    // time Url() can be called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until the server stops, hence the thread. The wait below keeps the
    // constructor from returning before the server is running.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Peer() {
    // Stopping first makes listen_after_bind return. Without it the join would wait forever, and
    // destroying an unjoined thread would end the program.
    server_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/svc"; }
  size_t AnswerBytes() const { return answer_.size(); }

 private:
  httplib::Server server_;
  std::string answer_;
  int port_ = 0;
  std::thread thread_;
};

Peer& ThePeer() {
  static Peer peer;
  return peer;
}

const soap::TSoapService& Service() {
  static const soap::TSoapService s{kNs, std::string(kNs) + "/IEmision/"};
  return s;
}

// Fills the request element that Invoke hands over. The CFDI goes in as one text value, so the DOM
// has to escape all of it, which is a large part of the work measured.
void WriteRequest(xml::TXMLNode& e, const std::string& cfdi) {
  soap::WriteText(e, "Comprobante", cfdi);
  soap::WriteText(e, "CustomData", std::string());
  auto list = soap::AddMember(e, "TransactionProperties");
  auto item = soap::AddMember(*list, "TransactionProperty");
  soap::WriteAttribute(*item, "Key", std::string());
  soap::WriteAttribute(*item, "Value", std::string());
  soap::WriteText(e, "Domicilios", std::string("<DOMICILIOS/>"));
}

void BM_SoapCall(benchmark::State& state) {
  Peer& peer = ThePeer();
  const std::string cfdi = Cfdi50();
  std::string sent;
  for (auto _ : state) {
    // A new client for each call, so its construction and hooks are part of the measured cost.
    soap::THTTPRIO rio;
    rio.SetURL(peer.Url());
    // Keeps the last request text, for the size counter set after the loop.
    rio.OnBeforeExecute = [&](const std::string& t) { sent = t; };
    rio.OnAfterExecute = [](const std::string& t) { benchmark::DoNotOptimize(t.size()); };
    benchmark::DoNotOptimize(rio.Invoke(Service(), kOp, [&](xml::TXMLNode& e) { WriteRequest(e, cfdi); }));
  }
  state.counters["request_bytes"] = static_cast<double>(sent.size());
  state.counters["answer_bytes"] = static_cast<double>(peer.AnswerBytes());
}
BENCHMARK(BM_SoapCall)->Unit(benchmark::kMicrosecond);

// The same request bytes and answer through the transport alone.
void BM_BarePost(benchmark::State& state) {
  Peer& peer = ThePeer();
  // Filled by one untimed call through the client, so that both benchmarks send the same body. The
  // block ends that client before the timing starts.
  std::string envelope;
  {
    soap::THTTPRIO rio;
    rio.SetURL(peer.Url());
    rio.OnBeforeExecute = [&](const std::string& t) { envelope = t; };
    rio.Invoke(Service(), kOp, [&](xml::TXMLNode& e) { WriteRequest(e, Cfdi50()); });
  }
  for (auto _ : state) {
    platform::HttpRequest post;
    post.method = "POST";
    post.url = peer.Url();
    // The action value is arbitrary, since the peer does not look at the headers.
    post.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"x\""}};
    post.body = envelope;
    benchmark::DoNotOptimize(platform::HttpPerform(post));
  }
}
BENCHMARK(BM_BarePost)->Unit(benchmark::kMicrosecond);

}  // namespace
