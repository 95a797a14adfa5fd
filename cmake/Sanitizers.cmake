# The asan preset instruments everything, the launcher libraries included. The
# packer links launchers with the same flags (ONEFILE_LAUNCHER_LINK_FLAGS).
set(ONEFILE_LAUNCHER_LINK_FLAGS "")
if(ONEFILE_SANITIZE)
  set(ONEFILE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  add_compile_options(${ONEFILE_SANITIZER_FLAGS})
  add_link_options(${ONEFILE_SANITIZER_FLAGS})
  list(JOIN ONEFILE_SANITIZER_FLAGS " " ONEFILE_LAUNCHER_LINK_FLAGS)
endif()
