# Every target of ours compiles with the same warning set; warnings are errors
# so that a dirty build never lands.
add_compile_options(-Wall -Wextra -Wpedantic -Wconversion -Wshadow -Werror)
