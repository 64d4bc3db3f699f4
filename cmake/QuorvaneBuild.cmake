# Compiler flags shared by every target of ours. Third-party headers (Qt, libcurl, GoogleTest)
# come in as system includes, so the warnings concern our own code only.
add_compile_options(-Wall -Wextra)
if(QUORVANE_WERROR)
  add_compile_options(-Werror)
endif()

if(QUORVANE_SANITIZE AND QUORVANE_TSAN)
  message(FATAL_ERROR "QUORVANE_SANITIZE and QUORVANE_TSAN cannot be combined")
endif()
if(QUORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QUORVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# quorvane_library(name SOURCES ... DEPS ...): a static library for one folder of the tree,
# with the repository root on its include path so that files include "core/Json.h" and the like.
function(quorvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()
