// The client of the front end's REST service (JSON over HTTP or HTTPS): the
// back end asks it for a bearer token, hands it received CFDI to file as
// electronic invoices, writes diagnostic log entries and sends mail through
// it.
//
// Each session owns one client and the process dealer one of its own. The
// host sets the base address from "server.ini" (APIRestServer_uriFull), then
// asks for a token:
//
//   client.SetHost(server_ini::ReadApiRestServerUri(ini));
//   std::string r = client.CreateBearerToken(kRestTokenTypeSystem,
//       server_ini::ReadApiRestMasterPin(ini), "", "", "", "");
//   if (!kvx::IsExactlyOk(r)) log the error (r never holds the PIN or the
//                             password)
//
// Answers of Send (texts that callers compare and store; fixed):
//   200 with a result variable  the value at that JSON path ("" when absent,
//                               null or when the body is no JSON)
//   200 without one, 999        the body, unchanged
//   any other status            {"error": {"code": "401-Unauthorized",
//                               "message": "denied"}} (code = status, "-",
//                               reason phrase; message = the body, written
//                               as a JSON string so the answer stays JSON)
// A transport failure (name not found, refused or dropped connection,
// time-out, untrusted certificate) raises ERestTransportError.
//
// TLS peers are always verified (system roots plus ExtraCaFile). Every
// request carries "Authorization: Bearer " + the token, also when the token
// is empty.
//
// Thread safety: a client belongs to its owner's thread; requests are
// synchronous and independent (nothing is kept between them).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/KVX.Error.h"

namespace kvx {

enum class TKVXRestMethod { jrmGet, jrmPost };

// The front end's routes and the token type of this server (fixed).
inline constexpr std::string_view kRestServiceTokenCreate = "Auth/AuthTokens/TokenCreate";
inline constexpr std::string_view kRestServiceCfdi33InsertToEInvoice =
    "Services/ServiceCFDI/Cfdi33InsertToEInvoice";
inline constexpr std::string_view kRestServiceCfdi32InsertToEInvoice =
    "Services/ServiceCFDI/Cfdi32InsertToEInvoice";
inline constexpr std::string_view kRestServiceDebugLog = "Services/ServiceDebug/Log";
inline constexpr std::string_view kRestServiceEmailSendMail = "Services/ServiceEmail/SendMail";
inline constexpr std::string_view kRestTokenTypeSystem = "SystemZureZaz";
inline constexpr std::string_view kRestLogDevice = "ZelkorZureZaz";

// No answer came from the service; the message names the method, the address
// and the transport's reason.
class ERestTransportError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};

// The service answered, but not with 200: what was asked was not done. The
// message names the method, the address, the status with its reason phrase
// and the body of the answer.
class ERestServiceError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};

// A JSON value without a text form (an object, an array) was asked for as
// text.
class EJSONConversionError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};

// The text of the value at `path` in `value`: member names joined by ".",
// array elements as "[n]" ("Data.Items[0].Id", "[2]"); "" reads the value
// itself. `default_value` when nothing is there, when the value found is
// null, or when `value` is no JSON at all (a discarded parse). A string gives
// its characters, a number its digits ("7", "7.5"), a Boolean "true" or
// "false"; an object or an array raises EJSONConversionError.
std::string JSONReadString(const nlohmann::json& value, std::string_view path,
                           std::string_view default_value);

// The body of a token request: each value written as a JSON string (a quote
// or a backslash in a password stays inside its value), in the layout
// {"TokenType":"…", "MasterPIN":"…", "User":"…", "Password":"…",
// "EntityId":"…", "CompanyId":"…"}.
std::string RestTokenRequestBody(std::string_view token_type, std::string_view master_pin,
                                 std::string_view user, std::string_view password,
                                 std::string_view entity, std::string_view company);

class TKVXRestClient {
 public:
  TKVXRestClient() = default;

  // Base address without a trailing "/" (one there gives "//" before the
  // service path).
  const std::string& Host() const { return host_; }
  // An empty value changes nothing; any other replaces the host and empties
  // the token.
  void SetHost(const std::string& value);

  const std::string& BearerToken() const { return bearer_token_; }
  void SetBearerToken(const std::string& value) { bearer_token_ = value; }

  // Transport settings; the defaults wait like the HTTP layer the front end
  // is used to (60 s to connect, 60 s without a byte moving), and no call
  // lasts longer than TotalTimeoutMs, so a peer that sends a byte now and
  // then cannot hold a worker forever (the hosts set it from "server.ini"
  // [HTTPWeb] TimeOut; 0: no limit).
  long ConnectTimeoutMs = 60000;
  long IdleTimeoutMs = 60000;
  long TotalTimeoutMs = 60000;
  // PEM file of further certificates to trust (a front end with a private
  // root); empty: system roots only.
  std::string ExtraCaFile;

  // One request to Host + "/" + service with "Content-Type:
  // application/json"; `body` (UTF-8) is sent when not empty. A host
  // "http://" other than the loopback (127.x.x.x, localhost, [::1]) is
  // refused with ERestTransportError before anything is sent: the token and
  // the PIN would cross the network in clear. Answers as in
  // the table above; raises ERestTransportError when no answer came and
  // EJSONConversionError when the result variable names an object or array.
  std::string Send(TKVXRestMethod method, std::string_view service, std::string_view body,
                   std::string_view result_variable);

  // Asks "Auth/AuthTokens/TokenCreate" for a token with RestTokenRequestBody.
  // A 200 answer with a non-empty "value" becomes BearerToken and the answer
  // is "OK". Anything else empties BearerToken and answers "Error: " with
  // the reason (the service's error answer, or that the answer held no
  // token), so the host can log it; neither answer carries the PIN or the
  // password. Raises ERestTransportError like Send.
  std::string CreateBearerToken(std::string_view token_type, std::string_view master_pin,
                                std::string_view user, std::string_view password,
                                std::string_view entity, std::string_view company);

  // The front end files a received CFDI 3.3 (3.2) given as Base64 of its XML
  // file: the answer is the new record's "Id", or an answer containing
  // "error" when refused (Send's rules).
  std::string Cfdi33InsertToEInvoice(std::string_view xml_base64);
  std::string Cfdi32InsertToEInvoice(std::string_view xml_base64);

  // One diagnostic entry: Device "ZelkorZureZaz", ThreadId "EntityId:" +
  // entity id, ProcesId class and operation joined by "."
  // ("TProcessGLCreateJournals.Create_Journals"), LogType "TXT" with the
  // notes as they are or, when `notes_in_base64`, "B64" with the notes'
  // UTF-8 bytes in Base64. Answers Send's answer for "value".
  std::string ServiceDebugLog(std::string_view entity_id, std::string_view process_id,
                              std::string_view notes, bool notes_in_base64);

  // Posts a mail request (EmailSendParamsToJSON, base/KVX.eMail.h); answers
  // the body of the service's 200 answer. Any other answer means the mail was
  // not taken and raises ERestServiceError; a transport failure raises
  // ERestTransportError. Passes the MailSend fault point first (an armed point
  // raises ERestServiceError, sending nothing).
  std::string ServiceEmailSendMail(std::string_view mail_request_json);

 private:
  std::string host_;
  std::string bearer_token_;
};

}  // namespace kvx
