/*
 * Writes JSON text by hand. A real goes through to_chars in scientific form, and its shortest
 * digits and exponent are laid out again in plain or exponent notation. Strings are escaped byte
 * by byte. write_json walks an nlohmann value recursively and uses both encoders for its leaves.
 * Each json_* function wraps its append_* form with a fresh string, while the append forms let one
 * buffer collect a whole document.
 */
#include "sheet/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vexo::sheet {

namespace {

// Lays out shortest digits `digits` (no point) with decimal exponent `exp`
// (value = d.ddd × 10^exp) in plain notation, at least one fraction digit.
void append_plain(std::string& out, std::string_view digits, int exp) {
  const int n = static_cast<int>(digits.size());
  const int point = exp + 1;  // digits before the decimal point
  // The value is below 1. For example, digits "1" with exp -5 gives point -4, so four zeros follow
  // "0." and then the digits: 0.00001.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<size_t>(point - n), '0');
    out += ".0";
  } else {
    out += digits.substr(0, point);
    out += '.';
    out += digits.substr(point);
  }
}

}  // namespace

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Zero is written here so that its sign bit survives as -0.0. Without this, the magnitude test
  // below would send it to exponent notation, since 0 is below 1e-5.
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  // Scientific format with no precision gives the shortest digits that read back to the same
  // double. For example, 12.7 becomes "1.27e+01" and -2.54 becomes "-2.54e+00".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));  // -d.ddde+XX
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits;
  // The mantissa's point is dropped, so "1.27" becomes the digit string "127".
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars does not accept a leading '+', so it is removed. "+01" then parses as 1, and "-06"
  // parses as -6.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);

  const double mag = std::fabs(value);
  // The range for plain notation. 9999999999999998 stays plain, while 1e16 itself goes to exponent
  // form.
  if (mag >= 1e-5 && mag < 1e16) {
    append_plain(out, digits, exp);
    return;
  }
  // Exponent form writes the first digit, then a point and the remaining digits only if there are
  // any, then the exponent with no '+' and no padding. This gives 1.234e33, 1e-6 and -1.5e-7.
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += std::to_string(exp);
}

std::string json_number(double value) {
  std::string out;
  append_json_number(out, value);
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

namespace {

void append_value(std::string& out, const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  // Recurses once per nested value. Object members come out in the order items() yields them,
  // which for nlohmann::json's default map is ascending key order.
  switch (v.type()) {
    case T::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        append_value(out, item);
      }
      out += '}';
      break;
    }
    case T::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        append_value(out, item);
      }
      out += ']';
      break;
    }
    case T::string: append_json_string(out, v.get_ref<const std::string&>()); break;
    case T::boolean: out += v.get<bool>() ? "true" : "false"; break;
    // Integers go through to_string, so a parsed 1 stays 1, while a float 1.0 keeps its ".0"
    // through append_json_number.
    case T::number_integer: out += std::to_string(v.get<int64_t>()); break;
    case T::number_unsigned: out += std::to_string(v.get<uint64_t>()); break;
    case T::number_float: append_json_number(out, v.get<double>()); break;
    default: out += "null"; break;  // null, binary, discarded
  }
}

}  // namespace

std::string write_json(const nlohmann::json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace vexo::sheet
