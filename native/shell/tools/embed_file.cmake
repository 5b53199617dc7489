# cmake -DIN=FILE -DOUT=OUT.cpp -DNAME=FUNCTION [-DNAMESPACE=NS] -P embed_file.cmake:
# a C++ source defining NS::FUNCTION() (velmora::shell by default) as the bytes of FILE.
if(NOT NAMESPACE)
  set(NAMESPACE velmora::shell)
endif()
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.tmp "// Made by embed_file.cmake; do not edit.\n#include <cstdint>\n#include <span>\n\n"
  "namespace ${NAMESPACE} {\n\nnamespace {\nconst uint8_t kBytes[] = {\n${bytes}};\n}  // namespace\n\n"
  "std::span<const uint8_t> ${NAME}() { return kBytes; }\n\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
