// The one JSON value encoding every JSON text of the program uses.
//
// Reals are written with the shortest digits that read back to the same
// double, in plain notation from 1e-5 up to (not including) 1e16 and in
// exponent notation otherwise; NaN and infinities become null. Strings escape
// only the quote, the backslash and control characters; everything else,
// non-ASCII included, is written as it is.

#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexo::sheet {

// Appends a real: 3.0, -2.54, 0.00001, 1e-6, 1.234e33, -0.0, null.
void append_json_number(std::string& out, double value);
std::string json_number(double value);

// Appends a quoted, escaped string. `text` must be valid UTF-8.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

// Compact text of a parsed JSON value, object keys in ascending byte order,
// numbers in the encoding above (integers in plain decimal).
std::string write_json(const nlohmann::json& value);

}  // namespace vexo::sheet
