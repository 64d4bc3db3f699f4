# quorvane_drawn_pictures(<library> GENERATOR <source> PREFIX <name> ICONS <ids> PICTURES <ids>
#                         SOURCES <table sources>)
# Pictures and icons drawn at build time: <source> is a program (Qt Gui only) that writes
# icon_<id>.png and picture_<id>.png into the folder it is given; the files are compiled into
# the resources under :/<name>/ and <library> holds the table that installs them.
function(quorvane_drawn_pictures library)
  cmake_parse_arguments(ARG "" "GENERATOR;PREFIX" "ICONS;PICTURES;SOURCES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PREFIX})
  set(files)
  foreach(id ${ARG_ICONS})
    list(APPEND files ${out}/icon_${id}.png)
  endforeach()
  foreach(id ${ARG_PICTURES})
    list(APPEND files ${out}/picture_${id}.png)
  endforeach()

  add_executable(${library}_gen ${ARG_GENERATOR})
  target_include_directories(${library}_gen PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${library}_gen PRIVATE Qt6::Gui)

  # The generator runs inside the build, sanitized or not; leaks of the toolkit at exit are not
  # ours, nor races inside its image scaling threads, which ThreadSanitizer cannot see into.
  add_custom_command(
    OUTPUT ${files}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 TSAN_OPTIONS=report_bugs=0 QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:${library}_gen> ${out}
    DEPENDS ${library}_gen
    COMMENT "Drawing the ${ARG_PREFIX} icons and pictures")

  add_library(${library} STATIC ${ARG_SOURCES})
  target_include_directories(${library} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${library} PUBLIC quorvane_platform)
  qt_add_resources(${library} ${library}_files PREFIX /${ARG_PREFIX} BASE ${out} FILES ${files})
endfunction()
