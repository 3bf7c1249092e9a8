# cmake -DINPUT=file -DOUTPUT=file.cc -DSYMBOL=name -P embed_asset.cmake
# Writes a C++ source that defines vexo::assets::detail::<SYMBOL> (the bytes)
# and <SYMBOL>_size.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE "${OUTPUT}"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <cstddef>\n"
  "namespace vexo::assets::detail {\n"
  "extern const char ${SYMBOL}[];\n"
  "extern const std::size_t ${SYMBOL}_size;\n"
  "const char ${SYMBOL}[] = {${body} 0};\n"
  "const std::size_t ${SYMBOL}_size = ${size};\n"
  "}\n")
