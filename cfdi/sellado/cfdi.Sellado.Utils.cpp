/*
 * Appends fields to an original string, writing the separator before each value.
 */
#include "cfdi/sellado/cfdi.Sellado.Utils.h"

#include "cfdi/KVX.XMLs.h"

namespace cfdi::sellado {

void CadenaAddField(std::string& cadena, std::string_view value, bool keep_empty) {
  if (value == kvx::kNotFound) return;
  // Becoming the marker makes a kept empty field take the lone "|" branch below.
  if (value.empty() && keep_empty) value = kvx::kPipe;
  if (value == kvx::kPipe) {
    cadena += '|';
  } else if (!value.empty()) {
    cadena += '|';
    cadena += value;
  }
}

}  // namespace cfdi::sellado
