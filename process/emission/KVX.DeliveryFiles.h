// What the delivery of a stamped CFDI and the notice of its cancellation
// share: the working files in the temporary folder, the file name's
// pattern by type, the company's result folder of the inbox tree, and the
// copy address by kind of document.
//
// Thread safety: functions of the session they are given (its thread).
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::emission {

// The working files of one document: base + ".xml", ".xls", ".xls.pdf"
// and ".pdf" in the controller's temporary folder, base the document's name
// "cfdi33_<entity>_<document id>" (a safe name; a "_" of the id written
// "-", so the last "_" ends the entity's id). Removed when the object goes,
// whatever happened. A server killed meanwhile leaves them behind; they go:
// - for the same document, when it is worked again: the constructor first
//   removes what stands under its name;
// - for every document of the entity, on the first construction for the
//   entity and that folder in this process: every "cfdi33_<entity>_<id>"
//   working file there (earlier versions' "<new id>" names too). One
//   process at a time serves an entity (its server number's lock) and works
//   its documents one after another on the entity's thread, so none of them
//   is in use.
// A link of such a name is removed itself, never what it points to.
// Thread safety: any thread; the first construction's clearing runs once.
struct TCfdiWorkFiles {
  TCfdiWorkFiles(TKVXUserSession& session, const std::string& document_id);
  ~TCfdiWorkFiles();
  TCfdiWorkFiles(const TCfdiWorkFiles&) = delete;
  TCfdiWorkFiles& operator=(const TCfdiWorkFiles&) = delete;
  std::string base;
};

// The document as its file is delivered: UTF-8 with a byte-order mark, each
// line ended by CR LF (the last one too). Raises when it cannot be written,
// leaving no file at `path`.
void WriteCfdiXmlFile(const std::string& path, const std::string& document);

// The file-name pattern of the entity's [processCfdi32Emission] settings for
// a type code (XMLFileName, XMLFileNameRec, XMLFileNameRet, XMLFileNamePa;
// a later match wins; none: "").
std::string CfdiFileNamePattern(TKVXUserSession& session, const std::string& type_code);

// <InBox>/<entity>/<company>/ and the folder `relative` ("\" read as "/"),
// each part a safe name, so no setting or value leads outside the tree;
// ends in "/".
std::string OutboxResultFolder(TKVXUserSession& session, const std::string& company, const std::string& relative);

// Files base + ".xml" (and base + ".pdf" when `with_pdf`) into
// OutboxResultFolder(session, company, relative) under `name` + the
// extension, creating the folder and replacing files of those names (an
// older PDF goes too). Each is written beside its name (+ ".part") and
// renamed into place, so a name of the folder never holds part of a file.
// Raises when the folder cannot be made or a copy fails.
void FileIntoResultFolder(TKVXUserSession& session, const std::string& company, const std::string& relative,
                          const std::string& name, const std::string& base, bool with_pdf);

// The copy address of the company's [EMail] settings for the CFDI kind
// (TipoDeComprobante): "I"/"E" eMailCC_Invoice, "N" eMailCC_Payroll, "P"
// eMailCC_Payment, any other none. The company's parameters must be set.
std::string MailCopyFor(TKVXUserSession& session, const std::string& kind);

}  // namespace kvx::process::emission
