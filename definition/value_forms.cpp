#include "definition/value_forms.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace kvo {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Length of the decimal number at the start of `text` (sign, digits, one
// point, digits); 0 when none stands there. `value` receives it.
size_t ScanNumber(std::u16string_view text, double& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  std::string digits;
  bool any = false;
  while (i < text.size() && IsDigit(text[i])) digits.push_back(static_cast<char>(text[i++])), any = true;
  if (i < text.size() && text[i] == u'.') {
    size_t j = i + 1;
    std::string fraction;
    while (j < text.size() && IsDigit(text[j])) fraction.push_back(static_cast<char>(text[j++]));
    if (any || !fraction.empty()) {
      digits += "." + fraction;
      any = true;
      i = j;
    }
  }
  if (!any) return 0;
  value = std::strtod(digits.c_str(), nullptr);  // huge numbers become infinity, never an exception
  if (negative) value = -value;
  return i;
}

}  // namespace

double LeadingNumber(std::u16string_view value) {
  size_t start = 0;
  while (start < value.size() && IsBlank(value[start])) ++start;
  double number = 0;
  return ScanNumber(value.substr(start), number) ? number : 0;
}

std::optional<int16_t> RoundToInt16(double number) {
  const double rounded = std::nearbyint(number);  // the default mode rounds half to even
  if (!(rounded >= -32768 && rounded <= 32767)) return std::nullopt;
  return static_cast<int16_t>(rounded);
}

std::optional<double> WholeNumber(std::u16string_view value) {
  size_t start = 0;
  while (start < value.size() && IsBlank(value[start])) ++start;
  size_t end = value.size();
  while (end > start && IsBlank(value[end - 1])) --end;
  double number = 0;
  const std::u16string_view core = value.substr(start, end - start);
  if (core.empty() || ScanNumber(core, number) != core.size()) return std::nullopt;
  return number;
}

}  // namespace kvo
