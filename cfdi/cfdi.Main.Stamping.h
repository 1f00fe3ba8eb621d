// The request to a stamping provider and its answer: plain records that the
// emission, retention and cancellation processes fill, hand to the stamping
// engine and read back. One pair lives for one document's stamping,
// cancellation or status query.
//
// Thread safety: plain values; a pair belongs to the thread of its document.
#pragma once

#include <string>

namespace cfdi {

class TSolicitudCrearCfdi {
 public:
  // The issuer's private key in its XML key form (RSAKeyValue with the
  // private parts), as deciphered from the legal entity's certificate row.
  std::string LlavePrivadaXml;
  // The issuer's certificate: DER in Base64.
  std::string CertificadoPublico;
  // The certificate number written into the document's NoCertificado.
  std::string CertificadoPublicoNumero;
  // The CFDI INI text (each "**CR**" already a blank); empty for cancellations.
  std::string IniText;
  // The provider key that chooses the provider engine.
  std::string Pac;
  // The sealed XML to stamp, or the stored XML for cancellations and queries.
  std::string CfdiXml;
  // The provider account's credentials (trimmed of blanks by the caller).
  std::string User;
  std::string Password;
  // For the tax authority's status query.
  std::string RFCEmisor;
  std::string RFCReceptor;
  std::string Total;
  // The host's configuration folder (ending in "/", or "" for the working
  // folder): the provider engines read their addresses, time-out and trust
  // from "server.ini" there.
  std::string ConfigDirectory;

  // The original string of the sealed document; set only through
  // SetCadenaOriginal.
  const std::string& CadenaOriginal() const { return cadena_original_; }
  void SetCadenaOriginal(const std::string& text) { cadena_original_ = text; }

 private:
  std::string cadena_original_;
};

class TPACRespuestaTimbrado {
 public:
  // The provider's own code passed through, or "998" (no engine for the key:
  // "PAC No Existe"; a document still marked "**¡ERROR!**": "Error de datos
  // de origen") or "999" (transport or service failure, or a failure of
  // ours that may pass, such as a settings file that cannot be read:
  // "Error Exception " followed by the failure's message; no verdict on the
  // document).
  std::string Codigo;
  std::string Mensaje;
  bool TieneTimbre = false;
  bool Cancelado = false;
  bool EsCancelable = false;
  std::string TFDVersion;  // "1.0" or "1.1"
  std::string Uuid;
  std::string FechaTimbrado;
  std::string RfcProvCertif;
  std::string Leyenda;
  std::string selloCFD;
  std::string noCertificadoSAT;
  std::string selloSAT;
  // The stamped XML, or the service's answer text for queries.
  std::string CfdiXml;
  // The raw exchange, kept for the log (credentials masked before storing).
  std::string PACRequest;
  std::string PACResponse;
  std::string PACUrl;
  // The failure is transient: the document may be sent again later.
  bool PuedeReintentar = false;
};

}  // namespace cfdi
