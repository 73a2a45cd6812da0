# Writes a C++ header holding the given text files as raw string literals.
# Usage: cmake -DOUTPUT=<header> -DINPUTS=<name=file;...> -P embed_text.cmake
set(body "// Generated at build time; edit the .vert/.frag files instead.\n#pragma once\n\nnamespace tessomat::shaders {\n")
foreach(entry IN LISTS INPUTS)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 file)
  file(READ "${file}" text)
  string(APPEND body "inline constexpr const char *${name} = R\"tessomat_glsl(${text})tessomat_glsl\";\n")
endforeach()
string(APPEND body "}  // namespace tessomat::shaders\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
