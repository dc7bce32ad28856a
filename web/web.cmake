# The web page (make web): the program and its PC compiled with Emscripten into a static page.
# Included by the top-level CMakeLists.txt instead of the native build when the compiler is
# Emscripten's; builds only what the page needs: no tests, no terminal, no command line.

# The page goes to a folder of its own, never the build tree (a web server would serve that too).
set(KMQT_WEB_PAGE ${CMAKE_BINARY_DIR}/page CACHE PATH "where the page goes (index.html, kmqt.js, kmqt.wasm)")
get_filename_component(KMQT_WEB_PAGE ${KMQT_WEB_PAGE} ABSOLUTE)

find_program(NASM nasm REQUIRED)

# JavaScript exceptions: the machine ends a run by throwing, and ASYNCIFY needs them in JS.
add_compile_options(-fexceptions)
# Clang sees a little more than GCC, which gates the native build; these it reports of code
# that is fine as it stands.
add_compile_options(-Wno-unused-private-field)

# toml++ is header-only; Emscripten's sysroot must not see the rest of /usr/include.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-headers)
file(CREATE_LINK /usr/include/toml++ ${CMAKE_BINARY_DIR}/host-headers/toml++ SYMBOLIC)
add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
set_target_properties(tomlplusplus::tomlplusplus PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/host-headers)

include_directories(${CMAKE_SOURCE_DIR}/src)
include(cmake/layers.cmake)
include(cmake/nasm.cmake)
include(cmake/embed.cmake)
include(cmake/glyphs.cmake)

# The platform's libraries, all but the front ends (their terminal needs ncurses) and the debugger
# (Capstone, sockets), and the modules.
file(GLOB platform_dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/src/platform/*)
foreach(dir ${platform_dirs})
  if(EXISTS ${dir}/CMakeLists.txt AND NOT dir MATCHES "/(frontend|debug)$")
    add_subdirectory(${dir})
  endif()
endforeach()
add_subdirectory(kmd)
# The interpreter throws nothing and holds nothing to clean up: without exception support its
# calls stay plain calls (with it, each goes through a JavaScript trampoline).
target_compile_options(kmqt_cpu PRIVATE -fno-exceptions)
# GCC's advice for the threaded dispatch means nothing to clang.
set_source_files_properties(src/platform/cpu/exec.cpp DIRECTORY src/platform/cpu PROPERTIES COMPILE_OPTIONS "")
# The program's libraries; the terminal binary defined beside them is not built here.
add_subdirectory(src EXCLUDE_FROM_ALL)

# The page's front end, with the pieces it shares with the other front ends (glyphs, keys, dumps).
set(front ${CMAKE_SOURCE_DIR}/src/platform/frontend)
file(GLOB WEB_FRONT_SOURCES CONFIGURE_DEPENDS ${front}/web/*.cpp)
add_library(kmqt_web_front STATIC ${WEB_FRONT_SOURCES} ${front}/bios_keys.cpp ${front}/cp437.cpp ${front}/screen_dump.cpp
            ${front}/screen_files.cpp ${front}/screen_picture.cpp ${front}/json_text.cpp)
kmqt_cp437_glyphs(kmqt_web_front)
target_link_libraries(kmqt_web_front PUBLIC kmqt_config kmqt_dos kmqt_bios kmqt_pc)

add_executable(kmqt_web ${CMAKE_SOURCE_DIR}/web/main.cpp)
target_link_libraries(kmqt_web PRIVATE kmqt_web_front kmqt_boot kmqt_program)
kmqt_embed_template(kmqt_web)
set(web_exports _main,_kmqt_web_key,_kmqt_web_screen_dump,_kmqt_web_power_cycle,_kmqt_web_save_cmos)
string(APPEND web_exports ,_kmqt_web_draw,_kmqt_web_faults,_kmqt_web_set_fault,_malloc,_free)
# ASYNCIFY lets a wait return to the browser from deep inside the machine (kmqt_page_wait, and
# emscripten_sleep for host stalls). Code that never reaches a wait is left uninstrumented: the
# interpreter (its port and memory calls reach no wait: the machine runs waits, timers and the
# front end between its slices), the profile reader and toml++, and libc++'s filesystem. This
# halves the link and keeps the interpreter fast; whatever joins these must stay free of waits.
set(no_waits "'kmqt::cpu::*','kmqt::config::*','toml::*','std::__2::__fs::filesystem::*'")
target_link_options(kmqt_web PRIVATE
  -fexceptions -sASYNCIFY -sASYNCIFY_STACK_SIZE=262144 -sASYNCIFY_IMPORTS=kmqt_page_wait "-sASYNCIFY_REMOVE=[${no_waits}]"
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sENVIRONMENT=web
  -sEXPORTED_FUNCTIONS=${web_exports} -sEXPORTED_RUNTIME_METHODS=FS,UTF8ToString,stringToUTF8,lengthBytesUTF8,HEAPU8
  --js-library ${CMAKE_SOURCE_DIR}/src/platform/frontend/web/page_library.js)
set_target_properties(kmqt_web PROPERTIES OUTPUT_NAME kmqt SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${KMQT_WEB_PAGE}
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/frontend/web/page_library.js)

# The page itself (its glyphs are the pictures', in kmqt.wasm).
set(page_files index.html page.js page.css)
set(page_outputs)
foreach(f ${page_files})
  add_custom_command(OUTPUT ${KMQT_WEB_PAGE}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/${f} ${KMQT_WEB_PAGE}/${f}
    DEPENDS ${CMAKE_SOURCE_DIR}/web/${f} VERBATIM)
  list(APPEND page_outputs ${KMQT_WEB_PAGE}/${f})
endforeach()
# The page links the README's key table.
add_custom_command(OUTPUT ${KMQT_WEB_PAGE}/README.md
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/README.md ${KMQT_WEB_PAGE}/README.md
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md VERBATIM)
add_custom_target(kmqt_web_page ALL DEPENDS ${page_outputs} ${KMQT_WEB_PAGE}/README.md)
