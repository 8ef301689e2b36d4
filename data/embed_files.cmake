# Writes a C++ source holding files as static byte arrays and a table of them
# in the given order.
#   -DOUTPUT=file.cpp -DFILES=path1|path2|... [-DTABLE=kEmbeddedFiles]
# Each file is registered as "..\" followed by its file name. The table is
# TABLE (kEmbeddedFiles by default) and its length TABLE with "Count" in
# place of the final "s" (kEmbeddedFileCount).
set(out "// Made by data/embed_files.cmake at build time: do not edit.\n#include \"app/embedded_files.h\"\n\nnamespace {\n")
string(REPLACE "|" ";" FILES "${FILES}")
set(table "")
set(index 0)
list(LENGTH FILES count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET FILES ${i} path)
  get_filename_component(base "${path}" NAME)
  set(name "..\\${base}")
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
  string(APPEND out "alignas(8) const unsigned char kFile${i}[] = {\n${bytes}\n};\n")
  string(REPLACE "\\" "\\\\" cname "${name}")
  string(APPEND table "    {\"${cname}\", kFile${i}, ${size}},\n")
endforeach()
if(NOT TABLE)
  set(TABLE kEmbeddedFiles)
endif()
string(REGEX REPLACE "s$" "Count" count_name "${TABLE}")
string(APPEND out "}  // namespace\n\nconst rEmbeddedFile ${TABLE}[] = {\n${table}};\nconst int ${count_name} = ${count};\n")
file(WRITE "${OUTPUT}.tmp" "${out}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
