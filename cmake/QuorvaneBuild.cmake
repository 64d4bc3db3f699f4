# Compiler flags shared by every target of ours. Third-party headers (Qt, libcurl, GoogleTest)
# come in as system includes, so the warnings concern our own code only.
add_compile_options(-Wall -Wextra)
if(QUORVANE_WERROR)
  add_compile_options(-Werror)
endif()

if(QUORVANE_SANITIZE AND QUORVANE_TSAN)
  message(FATAL_ERROR "QUORVANE_SANITIZE and QUORVANE_TSAN cannot be combined")
endif()
# The sanitizer builds are checking builds: they compile without optimisation and with line
# tables only (-g1, all the sanitizers' stack traces need), which takes under half the compile
# time of the usual -O2 -g, and the suite's run time is mostly the toolkit's and the waits', not
# our code's. The warnings only an optimiser finds come from the package's -O2 build, which
# treats them as errors too (scripts/package.sh).
if((QUORVANE_SANITIZE OR QUORVANE_TSAN) AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O0 -g1 -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O0 -g1 -DNDEBUG")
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
  list(FILTER ARG_SOURCES INCLUDE REGEX "\\.(cpp|h)$")
  set(compiled ${ARG_SOURCES})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(compiled)
    add_library(${name} STATIC ${ARG_SOURCES})
    set(scope PUBLIC)
  else()
    # A folder with headers only so far.
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} ${scope} ${ARG_DEPS})
  if(QUORVANE_PCH AND compiled)
    quorvane_library_pch(${name} ${ARG_DEPS})
  endif()
endfunction()

# The Qt headers nearly every file of the platform layer and the libraries on top of it reads:
# parsing them is most of such a file's compile time.
set(QUORVANE_QT_PCH_HEADERS
  <QString> <QStringList> <QByteArray> <QList> <QObject> <QPointer> <QTimer> <QEvent>
  <QCoreApplication> <QApplication> <QWidget> <QLabel> <QPainter> <QImage> <QColor> <QFont>
  <QFontMetrics> <QFile> <QDir>
  <functional> <memory> <mutex> <optional> <string> <vector>)

# quorvane_library_pch(name deps...): the platform layer precompiles those headers once; a library
# that depends on it (directly or through another such library) has the same Qt modules and
# definitions, so it reuses that precompiled header instead of making its own.
function(quorvane_library_pch name)
  get_property(on_platform GLOBAL PROPERTY QUORVANE_ON_PLATFORM)
  if(name STREQUAL "quorvane_platform")
    target_precompile_headers(${name} PRIVATE ${QUORVANE_QT_PCH_HEADERS})
  else()
    set(dep_on_platform OFF)
    foreach(dep ${ARGN})
      if(dep IN_LIST on_platform)
        set(dep_on_platform ON)
      endif()
    endforeach()
    if(NOT dep_on_platform)
      return()
    endif()
    target_precompile_headers(${name} REUSE_FROM quorvane_platform)
  endif()
  set_property(GLOBAL APPEND PROPERTY QUORVANE_ON_PLATFORM ${name})
endfunction()
