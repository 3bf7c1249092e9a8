# cmake -DINPUT_DIR=dir -DPATTERN=*.js -DOUTPUT=file -P join_files.cmake
# Writes the files of INPUT_DIR matching PATTERN, joined in name order, to
# OUTPUT (rewritten only when the text changes, so nothing rebuilds needlessly).
file(GLOB parts "${INPUT_DIR}/${PATTERN}")
list(SORT parts)
set(joined "")
foreach(part IN LISTS parts)
  file(READ "${part}" text)
  string(APPEND joined "${text}")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${joined}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
