/*
 * Drives TKVXeMail against an SMTP server on loopback and compares its answers with what that
 * server recorded. A test fills the Server_ and Send_ fields, calls AddMail to turn them into a
 * message, adds attachments if wanted, and then calls SendMail, which answers with a status
 * string. Refused mails are checked by that text and by the peer's message count, so a peer is not
 * shared between tests. The last test needs no server: it compares the JSON request built from a
 * TKVXEmailSendParams character by character.
 */
#include "base/KVX.eMail.h"

#include "base/KVX.Base64.h"
#include "platform/FaultPoints.h"

#include "support/TestEnv.h"
#include "support/SmtpPeer.h"
#include "support/TestPeers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

using namespace kvx;
using nlohmann::json;
using zzz::test::ReadFile;
using zzz::test::WriteFile;

namespace {

constexpr const char* kUser = zzz::test::kSmtpUser;
constexpr const char* kPassword = zzz::test::kSmtpPassword;

using zzz::test::SmtpPeer;

// Variadic because Start takes a mode and, for the TLS modes, also a pointer to the test
// certificates.
#define REQUIRE_SMTP_PEER(peer, ...) \
  ZZZ_REQUIRE((peer).Start(__VA_ARGS__), "the SMTP server of python3-aiosmtpd")

void Point(TKVXeMail& m, const SmtpPeer& peer) {
  m.Server_Host = "127.0.0.1";
  m.Server_Port = peer.port;
  // A plain peer gets no credentials, because SendMail refuses a login without TLS and the mail
  // would never leave. Tests that want that refusal set the two fields themselves.
  if (!peer.plain) {
    m.Server_Username = kUser;
    m.Server_Password = kPassword;
  }
}

// Holds 768 bytes, the values 0 to 255 three times over. NUL, CR, LF and bytes above 127 all
// occur, so an attachment path that treats the data as text or stops at a zero byte changes the
// result.
std::string AllBytes() {
  std::string b;
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
  return b;
}

TEST(eMail, MessageWithAttachmentsCcAndBccArrivesWhole) {
  ZZZ_REQUIRE_PROGRAM("openssl");
  zzz::test::TestTls tls = zzz::test::MakeTestTls(zzz::test::MakeTempDir("tls"));
  ASSERT_TRUE(tls.ok());
  SmtpPeer peer;
  REQUIRE_SMTP_PEER(peer, "starttls", &tls);
  std::string dir = zzz::test::MakeTempDir("attach");
  const std::string pdf = AllBytes();
  const std::string xml = "<?xml version=\"1.0\"?>\n<cfdi:Comprobante Nombre=\"Peña &amp; Hijos\"/>\n";
  WriteFile(dir + "/Factura A-12.pdf", pdf);
  WriteFile(dir + "/Factura A-12.xml", xml);

  TKVXeMail m;
  Point(m, peer);
  m.Server_UseTLS = TemailTLS::emailTLS;
  // The peer's certificate comes from the test's own CA, so verification succeeds only when that
  // CA is named here; TlsModesVerifyTheServer shows the failure without it.
  m.Server_CAFile = tls.ca_cert;
  m.Send_From_Name = "Facturación Zaz";
  m.Send_From_email = "facturas@zaz.example";
  // The semicolon separates recipients, and the space after it must not end up in the second
  // address.
  m.Send_To_email = "ana@cliente.example; luis@cliente.example";
  m.Send_To_Cc = "conta@cliente.example";
  m.Send_To_Bcc = "archivo@zaz.example";
  m.Send_ReplayTo = "respuestas@zaz.example";
  m.Send_Subject = "Factura A-12 del año 2026: ¡gracias!";
  m.Send_Body = "Estimado cliente:\nAdjuntamos su factura.\n";
  // Success is an empty string here, but "OK" from the attachment calls and "OK Send" from
  // SendMail. AddMail has to follow the field assignments, since it builds the message from their
  // current values.
  EXPECT_EQ(m.AddMail(), "");
  EXPECT_EQ(m.AddAttachmentFile(dir + "/Factura A-12.pdf"), "OK");
  EXPECT_EQ(m.AddAttachmentFile(dir + "/Factura A-12.xml"), "OK");
  // Successful attachment calls leave the status empty; a failed one records its error there.
  EXPECT_EQ(m.LastStatus(), "");
  EXPECT_EQ(m.AddAttachmentString("Retención.txt", "línea ñ", "no-bom-utf-8"), "OK");
  ASSERT_EQ(m.SendMail(), "OK Send") << m.LastStatus();
  EXPECT_EQ(m.LastStatus(), "OK Send");

  // Stops the test when nothing arrived, because the reads below ask for message 1; the peer
  // numbers messages from 1.
  ASSERT_EQ(peer.Count(), 1);
  json env = peer.Envelope(1);
  EXPECT_EQ(env["mail_from"], "facturas@zaz.example");
  // The envelope carries To, Cc and Bcc in that order. It is the only place where the Bcc address
  // may appear, as the header checks below confirm.
  EXPECT_EQ(env["rcpt_tos"], json({"ana@cliente.example", "luis@cliente.example", "conta@cliente.example",
                                   "archivo@zaz.example"}));
  EXPECT_EQ(env["login"], kUser);

  json r = peer.Read(1);
  EXPECT_EQ(r["defects"], json::array());
  EXPECT_EQ(r["from"], json::parse(R"([{"name":"Facturación Zaz","address":"facturas@zaz.example"}])"));
  EXPECT_EQ(r["to"], json::parse(R"([{"name":"","address":"ana@cliente.example"},
                                     {"name":"","address":"luis@cliente.example"}])"));
  EXPECT_EQ(r["cc"], json::parse(R"([{"name":"","address":"conta@cliente.example"}])"));
  EXPECT_TRUE(r["bcc"].is_null());
  // Searches the whole raw message, so the hidden recipient would be noticed in any header or in
  // the body, not just in a Bcc line.
  EXPECT_EQ(peer.Raw(1).find("archivo@zaz.example"), std::string::npos);
  EXPECT_EQ(r["reply_to"], json::parse(R"([{"name":"","address":"respuestas@zaz.example"}])"));
  EXPECT_EQ(r["subject"], "Factura A-12 del año 2026: ¡gracias!");
  EXPECT_TRUE(r["has_date"].get<bool>());
  EXPECT_TRUE(r["has_message_id"].get<bool>());
  // The body was given with bare LF line ends and arrives with CRLF.
  EXPECT_EQ(r["body"], "Estimado cliente:\r\nAdjuntamos su factura.\r\n");

  // Guards the indexing in the loop below, which assumes three attachments in the order they were
  // added.
  ASSERT_EQ(r["attachments"].size(), 3u);
  // No content type was passed for the two files, so the expected types must have been chosen by
  // the component. The bytes are compared after decoding, which keeps line wrapping of the base64
  // out of the test.
  struct Expect {
    const char* name;
    const char* type;
    std::string bytes;
  } expected[] = {{"Factura A-12.pdf", "application/pdf", pdf},
                  {"Factura A-12.xml", "text/xml", xml},
                  {"Retención.txt", "text/plain", "línea ñ"}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    const json& a = r["attachments"][i];
    EXPECT_EQ(a["file_name"], expected[i].name);
    EXPECT_EQ(a["content_type"], expected[i].type);
    EXPECT_EQ(Base64DecodeBytes(a["base64"].get<std::string>()), expected[i].bytes);
  }
  // The encoding name "no-bom-utf-8" given to AddAttachmentString is announced to the reader as
  // plain utf-8.
  EXPECT_EQ(r["attachments"][2]["charset"], "utf-8");
  // The password went only to the login exchange.
  EXPECT_EQ(peer.Raw(1).find(kPassword), std::string::npos);
}

TEST(eMail, RecipientsAndSender) {
  SmtpPeer peer;
  REQUIRE_SMTP_PEER(peer, "plain");
  TKVXeMail m;
  Point(m, peer);
  m.Send_From_Name = "Zaz";
  m.Send_From_email = "z@zaz.example";
  m.Send_To_email = "solo@cliente.example";
  m.Send_Subject = "Asunto";
  m.Send_Body = "x";
  m.AddMail();
  EXPECT_EQ(m.Message().from.name, "Zaz");
  EXPECT_EQ(m.Message().from.address, "z@zaz.example");
  ASSERT_EQ(m.SendMail(), "OK Send");
  json r = peer.Read(1);
  // A single address is its own display name.
  EXPECT_EQ(r["to"], json::parse(R"([{"name":"solo@cliente.example","address":"solo@cliente.example"}])"));
  EXPECT_TRUE(r["cc"].is_null());
  EXPECT_TRUE(r["reply_to"].is_null());
  EXPECT_TRUE(r["attachments"].empty());
  EXPECT_EQ(r["body"], "x");

  // Recipients accumulate over AddMail calls; Clear leaves the message.
  m.AddMail();
  // The first AddMail put one address in the list and sending did not empty it, so the second call
  // makes 2. The repeated address is not merged.
  EXPECT_EQ(m.Message().to.size(), 2u);
  m.Clear();
  EXPECT_EQ(m.Send_To_email, "");
  EXPECT_EQ(m.Message().to.size(), 2u);
}

TEST(eMail, FailuresAnswerErrorsAndSendNothing) {
  SmtpPeer peer;
  REQUIRE_SMTP_PEER(peer, "plain");
  // Leaves a component one SendMail away from delivery, so a failure in a block that uses it comes
  // from what that block changes afterwards.
  auto fill = [&](TKVXeMail& m) {
    Point(m, peer);
    m.Send_From_email = "z@zaz.example";
    m.Send_To_email = "a@cliente.example";
    m.Send_Subject = "s";
    m.AddMail();
  };
  {  // An attachment that cannot be read stops the mail.
    TKVXeMail m;
    fill(m);
    std::string a = m.AddAttachmentFile("/nonexistent/Factura.pdf");
    // Calling rfind with position 0 can match only at the start, so this is a prefix test; the
    // text after "Error: " may vary.
    EXPECT_EQ(a.rfind("Error: ", 0), 0u) << a;
    EXPECT_NE(m.LastStatus().find("/nonexistent/Factura.pdf"), std::string::npos);
    // The rest of the mail is complete, yet the earlier attachment failure must still block it, or
    // the customer would get a mail without its invoice.
    std::string s = m.SendMail();
    EXPECT_EQ(s.rfind("Error: ", 0), 0u) << s;
    EXPECT_EQ(m.LastStatus(), s);
  }
  {  // A login without TLS is refused before connecting, password unsaid.
    TKVXeMail m;
    fill(m);
    // Set by hand because Point leaves the credentials out for a plain peer.
    m.Server_Username = kUser;
    m.Server_Password = kPassword;
    std::string s = m.SendMail();
    EXPECT_EQ(s, "Error: A login without TLS is refused: use STARTTLS or implicit TLS");
  }
  {  // Every header address is checked like the envelope's: a line break in
     // a Reply-To or a name would add a Bcc header of its own.
    for (auto set : {+[](TKVXeMail& m) { m.Send_ReplayTo = "r@zaz.example\r\nBcc: espia@otro.example"; },
                     +[](TKVXeMail& m) { m.Send_From_Name = "Zaz\r\nBcc: espia@otro.example"; }}) {
      TKVXeMail m;
      // Does not use fill, which calls AddMail itself: the bad value has to be in its field before
      // the message is built.
      Point(m, peer);
      m.Send_From_email = "z@zaz.example";
      m.Send_To_email = "a@cliente.example";
      m.Send_Subject = "s";
      set(m);
      m.AddMail();
      std::string s = m.SendMail();
      EXPECT_EQ(s.rfind("Error: A header address is not usable", 0), 0u) << s;
    }
  }
  {  // A failure at the seam, then the same component sends.
    TKVXeMail m;
    fill(m);
    platform::ArmFault(platform::FaultPoint::MailSend, 1);
    // The armed fault fails this send. The next one succeeds without another AddMail, so a failed
    // send must keep the message intact.
    EXPECT_EQ(m.SendMail(), "Error: injected failure at mail send");
    platform::DisarmAllFaults();
    EXPECT_EQ(m.SendMail(), "OK Send");
  }
  {  // No recipient, an address that would inject a command, a closed port.
    TKVXeMail m;
    Point(m, peer);
    m.Send_From_email = "z@zaz.example";
    m.AddMail();
    EXPECT_EQ(m.SendMail(), "Error: The message has no recipient");
    m.Send_To_email = "a@x.example>\r\nRCPT TO:<b@y.example";
    m.AddMail();
    // (The line break lands in the recipient's name: refused as a header's.)
    EXPECT_EQ(m.SendMail().rfind("Error: A header address is not usable", 0), 0u);
    // A fresh component, since m still holds the unusable recipient and would be refused before
    // trying the port.
    TKVXeMail closed;
    fill(closed);
    closed.Server_Port = zzz::test::FreeLoopbackPort();
    EXPECT_EQ(closed.SendMail().rfind("Error: ", 0), 0u);
  }
  // The one delivery is the second send of the fault block, so none of the refused mails reached
  // the server.
  EXPECT_EQ(peer.Count(), 1);
}

TEST(eMail, TlsModesVerifyTheServer) {
  ZZZ_REQUIRE_PROGRAM("openssl");
  zzz::test::TestTls tls = zzz::test::MakeTestTls(zzz::test::MakeTempDir("tls"));
  ASSERT_TRUE(tls.ok());
  SmtpPeer starttls, smtps;
  REQUIRE_SMTP_PEER(starttls, "starttls", &tls);
  REQUIRE_SMTP_PEER(smtps, "smtps", &tls);
  // The field trust decides whether the test CA is named, and ok is the expected outcome. The last
  // case has trust set, so its failure is not put down to the certificate.
  struct Case {
    const char* what;
    SmtpPeer* peer;
    TemailTLS mode;
    bool trust;
    bool ok;
  } cases[] = {
      {"STARTTLS, trusted", &starttls, TemailTLS::emailTLS, true, true},
      {"implicit TLS, trusted", &smtps, TemailTLS::emailSSL, true, true},
      {"implicit TLS, unknown CA", &smtps, TemailTLS::emailSSL, false, false},
      {"STARTTLS, unknown CA", &starttls, TemailTLS::emailTLS, false, false},
      {"plain against a server that demands STARTTLS", &starttls, TemailTLS::emailSTD, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TKVXeMail m;
    Point(m, *c.peer);
    m.Server_UseTLS = c.mode;
    if (c.trust) m.Server_CAFile = tls.ca_cert;
    m.Send_From_email = "z@zaz.example";
    m.Send_To_email = "a@cliente.example";
    m.Send_Subject = c.what;
    m.AddMail();
    std::string s = m.SendMail();
    if (c.ok) {
      EXPECT_EQ(s, "OK Send");
    } else {
      EXPECT_EQ(s.rfind("Error: ", 0), 0u) << s;
      // An unknown CA has to be reported as a certificate problem, so that a dropped connection or
      // a failed login does not pass for verification.
      if (!c.trust) {
        EXPECT_NE(s.find("certificate"), std::string::npos) << s;
      }
    }
  }
  // One trusted case per peer gets through. The subject is the case's own label, which tells which
  // of them was delivered.
  EXPECT_EQ(starttls.Count(), 1);
  EXPECT_EQ(smtps.Count(), 1);
  EXPECT_EQ(smtps.Read(1)["subject"], "implicit TLS, trusted");
}

TEST(eMail, RequestForTheFrontEndsMailService) {
  TKVXEmailSendParams p;
  p.Send_From_email = "facturas@zaz.example";
  p.Send_ReplayTo = "r@zaz.example";
  p.Send_To_email = "a@x.example;b@x.example";
  p.Send_To_Cc = "";
  p.Send_To_Bcc = "c@x.example";
  p.Send_Subject = "Año \"nuevo\" ñ";
  p.Send_Body = "línea 1\r\nlínea 2\t\\fin € 😀";
  const std::string head =
      R"({"From":"facturas@zaz.example","ReplayTo":"r@zaz.example","ToMultiple":"a@x.example;b@x.example",)"
      R"("CcMultiple":"","BccMultiple":"c@x.example","Subject":"A\u00F1o \"nuevo\" \u00F1",)"
      R"("Body":"l\u00EDnea 1\u000D\u000Al\u00EDnea 2\u0009\\fin \u20AC \uD83D\uDE00",)";
  EXPECT_EQ(EmailSendParamsToJSON(p, ""), head + R"("FileAttachments":[]})");
  // Attachment text of nothing but white space counts as none and must give an empty array.
  EXPECT_EQ(EmailSendParamsToJSON(p, " \r\n "), head + R"("FileAttachments":[]})");
  std::string attachments = EmailAttachmentToJSON("F-1.pdf", "JVBERg==") + "," +
                            EmailAttachmentToJSON("F-1.xml", "PHg+");
  // The caller joins the attachment objects with commas; the function trims the outer white space
  // and puts the brackets round them.
  EXPECT_EQ(EmailSendParamsToJSON(p, "  " + attachments + "\n"),
            head + R"("FileAttachments":[{"FileName":"F-1.pdf","FileBase64":"JVBERg=="},)"
                   R"({"FileName":"F-1.xml","FileBase64":"PHg+"}]})");
  // Parsing the result back proves that the escapes restore the original UTF-8 text.
  json back = json::parse(EmailSendParamsToJSON(p, attachments));
  EXPECT_EQ(back["Subject"], p.Send_Subject);
  EXPECT_EQ(back["Body"], p.Send_Body);
  EXPECT_EQ(back["FileAttachments"][1]["FileName"], "F-1.xml");
}

}  // namespace
