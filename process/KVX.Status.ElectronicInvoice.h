// `electronic_invoice.Status` (entity database): the CFDI a source queued for
// the emission, or took in, and what became of it.
//
// Stored numbers, read and written by the front end and the source
// processes: never change or reuse one (core/KVX.StatusCode.h). The order
// means something: a row below Queued is a refused one, which a source may
// queue again (QueueElectronicInvoice).
//
// Thread safety: constants.
#pragma once

#include "core/KVX.StatusCode.h"

namespace kvx::process {

enum class TElectronicInvoiceStatus : int {
  Refused = 9,           // build, seal or stamp refused; reason in Last_Status
  Queued = 10,           // waiting for the emission (also after a connection failure)
  QueuedAlternate = 11,  // queued as well; the emission takes it like Queued
  // Taken by the emission: the sealed document, exactly as it goes to the
  // provider, is in XML and the provider key in Sat_Pac_Cfdi; the provider's
  // answer is not stored yet (sent, about to be sent, a connection failure
  // waiting for its retry, or a run that ended before the answer was
  // stored). Next_Retry is when it may be sent again (while a worker has it,
  // the end of that worker's claim). Never built again: those bytes are sent
  // again, and a provider that stamped them answers with the stamp they
  // already have.
  Stamping = 12,
  CancellationAsked = 15,
  CancellationPending = 65,
  Stamped = 70,
  StampedAlternate = 71,  // stamped; the INI text asked for it ([Extras] AfterCreateStatus=71)
  NotCancellable = 73,
  Cancelled = 75,
};

// `electronic_invoice.Delivery_Due`: what the emission still owes a stored
// stamp. Written with the stamp in its one statement, so that a run that ends
// before the steps after it (killed, or a failure of the database) leaves
// them to the next run; moved on as each part ends, so that a step done is
// never owed again. A refusal is written with AfterDelivery as well: its
// source's status is owed the same way. A cancellation the provider took owes
// its notice to the receiver the same way (CancelNotice). Null and None:
// nothing due. Stored numbers: never change or reuse one.
enum class TDeliveryDue : int {
  None = 0,
  Delivery = 1,       // the delivery (files, outbox, mail) and the steps after it
  AfterDelivery = 2,  // delivered, or its failure recorded: the source status and the tax detail
  // The stamp went in alone (status, UUID, XML): the columns its document
  // gives (series, folio, dates, amounts, parties) are written from the
  // row's INI text first, then the delivery and the steps after it.
  Fields = 3,
  SourceStatus = 4,  // delivered and the tax detail written: the source status alone
  TaxDetail = 5,     // delivered and the source status written: the tax detail alone
  // The cancellation was written (CancellationPending or Cancelled): its
  // notice (files and mail) is still to be made; the reason in
  // Last_Status_Info.
  CancelNotice = 6,
};

}  // namespace kvx::process
