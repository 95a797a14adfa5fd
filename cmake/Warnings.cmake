# Every target of ours compiles with the same warning set; warnings are errors
# so that a dirty build never lands.
add_compile_options(-Wall -Wextra -Wpedantic -Wconversion -Wshadow -Werror)

# GCC 12 at -O3 reports false positives inside libstdc++'s own vector and
# string code (GCC bugs 105329, 105651, 107138) in ordinary container use.
# Tests and tools call this; launcher code keeps every warning.
function(onefile_silence_gcc12_library_false_positives)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-array-bounds -Wno-restrict -Wno-maybe-uninitialized
                        -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()
