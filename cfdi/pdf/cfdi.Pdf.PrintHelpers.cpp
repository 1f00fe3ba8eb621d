#include "cfdi/pdf/cfdi.Pdf.PrintHelpers.h"

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"

namespace cfdi::pdf {

using kvx::RaiseUnlessOk;
using kvx::SQLLiteral;

void Update_gl_auxiliaries(kvx::TKVXUserSession& session, const std::string& Id, const std::string& Company,
                           const std::string& Type, const std::string& Auxiliary, const std::string& Description) {
  dac::TUniQuery q;
  RaiseUnlessOk(session.OpenDataset(&q,
                                    "SELECT [Id] FROM *database*.[gl_auxiliaries] WHERE [Company]=" +
                                        SQLLiteral(Company) + " AND [Id]=" + SQLLiteral(Id) + " FOR UPDATE",
                                    "", "", "Update_gl_auxiliaries"));
  if (q.IsEmpty()) {
    RaiseUnlessOk(session.ExecuteQuery(&q,
                                       "INSERT INTO *database*.[gl_auxiliaries] ([Id],[Company],[Type],[Auxiliary],"
                                       "[Description]) VALUES (" +
                                           SQLLiteral(Id) + "," + SQLLiteral(Company) + "," + SQLLiteral(Type) + "," +
                                           SQLLiteral(Auxiliary) + "," + SQLLiteral(Description) + ")",
                                       "Update_gl_auxiliaries"));
  } else {
    RaiseUnlessOk(session.ExecuteQuery(&q,
                                       "UPDATE *database*.[gl_auxiliaries] SET [Type]=" + SQLLiteral(Type) +
                                           ",[Auxiliary]=" + SQLLiteral(Auxiliary) +
                                           ",[Description]=" + SQLLiteral(Description) +
                                           " WHERE [Company]=" + SQLLiteral(Company) + " AND [Id]=" + SQLLiteral(Id),
                                       "Update_gl_auxiliaries"));
  }
}

}  // namespace cfdi::pdf
