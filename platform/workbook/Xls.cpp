// .xls (BIFF) workbooks through libfreexl: sheet names and cell values with
// their types; dates come back as dates. The library gives neither styles,
// column widths, merged ranges nor pictures, so a workbook read from .xls
// has default widths and formats ("dd/mm/yyyy" and "hh:mm:ss" for dates and
// times, General for numbers).
#include <freexl.h>

#include <cmath>

#include "platform/workbook/WorkbookIo.h"

namespace workbook {

namespace {

struct Handle {
  const void* h = nullptr;
  ~Handle() {
    if (h) freexl_close(h);
  }
};

std::string Why(int rc) {
  switch (rc) {
    case FREEXL_FILE_NOT_FOUND: return "the file cannot be opened";
    case FREEXL_INSUFFICIENT_MEMORY: return "not enough memory";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "it holds no workbook";
    case FREEXL_UNSUPPORTED_CHARSET: return "its code page is not supported";
    default: return "it is damaged or not a workbook (code " + std::to_string(rc) + ")";
  }
}

}  // namespace

void XlsIo::Load(Workbook& book, const std::string& path) {
  Handle x;
  int rc = freexl_open(path.c_str(), &x.h);
  if (rc != FREEXL_OK) {
    throw WorkbookError("cannot read the .xls workbook " + path + ": " + Why(rc));
  }
  unsigned int password = 0;
  if (freexl_get_info(x.h, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED) {
    throw WorkbookError("cannot read the .xls workbook " + path + ": it is protected by a password");
  }
  unsigned int count = 0;
  freexl_get_info(x.h, FREEXL_BIFF_SHEET_COUNT, &count);
  StyleTable& st = book.Styles();
  int date_style = -1, datetime_style = -1, time_style = -1;
  auto style_for = [&](int& slot, const char* code) {
    if (slot < 0) {
      CellStyle s;
      s.num_fmt = st.AddNumberFormat(code);
      slot = st.AddStyle(s);
    }
    return slot;
  };
  for (unsigned int i = 0; i < count; ++i) {
    const char* name = nullptr;
    if (freexl_get_worksheet_name(x.h, static_cast<unsigned short>(i), &name) != FREEXL_OK || !name) {
      throw WorkbookError("cannot read the .xls workbook " + path + ": a sheet has no name");
    }
    Sheet& sheet = book.AddSheet(name);
    if (freexl_select_active_worksheet(x.h, static_cast<unsigned short>(i)) != FREEXL_OK) {
      throw WorkbookError("cannot read sheet " + std::string(name) + " of the .xls workbook " + path);
    }
    unsigned int rows = 0;
    unsigned short cols = 0;
    freexl_worksheet_dimensions(x.h, &rows, &cols);
    for (unsigned int r = 0; r < rows && r < static_cast<unsigned>(kMaxRows); ++r) {
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(x.h, r, c, &v) != FREEXL_OK) {
          throw WorkbookError("cannot read cell " + CellName(static_cast<int>(r) + 1, c + 1) + " of sheet " +
                              name + " of the .xls workbook " + path);
        }
        int row = static_cast<int>(r) + 1, col = c + 1;
        switch (v.type) {
          case FREEXL_CELL_INT: sheet.SetNumber(row, col, v.value.int_value); break;
          case FREEXL_CELL_DOUBLE: sheet.SetNumber(row, col, v.value.double_value); break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT: sheet.SetText(row, col, v.value.text_value ? v.value.text_value : ""); break;
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
          case FREEXL_CELL_TIME: {
            std::string t = v.value.text_value ? v.value.text_value : "";
            std::optional<kvx::TDateTime> serial;
            int style = 0;
            if (v.type == FREEXL_CELL_TIME) {
              serial = kvx::ParseDateTime("hh:nn:ss", t.substr(0, 8));
              style = style_for(time_style, "hh:mm:ss");
            } else {
              serial = kvx::ParseDateTime("yyyy-mm-dd", t.substr(0, 10));
              if (serial && v.type == FREEXL_CELL_DATETIME && t.size() >= 19) {
                auto tm = kvx::ParseDateTime("hh:nn:ss", t.substr(11, 8));
                if (tm) *serial += *tm;
              }
              style = v.type == FREEXL_CELL_DATE ? style_for(date_style, "dd/mm/yyyy")
                                                  : style_for(datetime_style, "dd/mm/yyyy hh:mm:ss");
            }
            if (serial) {
              sheet.SetNumber(row, col, *serial);
              sheet.SetStyle(row, col, style);
            } else {
              sheet.SetText(row, col, t);
            }
            break;
          }
          default: break;
        }
      }
    }
  }
}

}  // namespace workbook
