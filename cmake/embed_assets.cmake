# cmake -DDIST=<folder> -DOUT=<file.cpp> -P embed_assets.cmake
# Writes a translation unit that pulls every file of DIST in with .incbin and lists them
# for shell::EmbeddedAssets().
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
set(body "// Generated at build time; do not edit.\n#include \"shell/assets.h\"\n\n")
set(table "")
set(i 0)
foreach(f IN LISTS files)
  set(sym "pellmor_asset_${i}")
  string(APPEND body "__asm__(\".section .rodata\\n.balign 16\\n${sym}:\\n.incbin \\\"${DIST}/${f}\\\"\\n${sym}_end:\\n.byte 0\\n.previous\\n\");\n")
  string(APPEND body "extern \"C\" const unsigned char ${sym}[] __asm__(\"${sym}\");\n")
  string(APPEND body "extern \"C\" const unsigned char ${sym}_end[] __asm__(\"${sym}_end\");\n")
  string(APPEND table "    {\"/${f}\", std::string_view(reinterpret_cast<const char*>(${sym}), static_cast<std::size_t>(${sym}_end - ${sym}))},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND body "\nnamespace shell {\nstd::span<const Asset> EmbeddedAssets() {\n  static const Asset assets[] = {\n${table}    {\"\", {}},\n  };\n  return {assets, sizeof(assets) / sizeof(assets[0]) - 1};\n}\n}  // namespace shell\n")
file(WRITE ${OUT} "${body}")
