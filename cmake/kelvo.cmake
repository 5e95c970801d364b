# Build helpers: one static library per source folder, a few test programs per test folder,
# one benchmark program per bench file.

function(kelvo_target_name out folder)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} "kelvo_${name}" PARENT_SCOPE)
endfunction()

# kelvo_library(<folder under src> [DEPS <folders>...] [LIBS <external libraries>...]
#               [EXCLUDE <subfolders>...])
# Sources are every .cpp/.c below the folder that no deeper registered folder owns, except those
# of the excluded subfolders (another platform's backend).
function(kelvo_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS;EXCLUDE" ${ARGN})
  kelvo_target_name(target "${folder}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp" "${CMAKE_SOURCE_DIR}/src/${folder}/*.c")
  # A nested folder that is a library of its own (render/lines) keeps its sources.
  foreach(owned IN LISTS KELVO_ALL_FOLDERS)
    string(FIND "${owned}" "${folder}/" at)
    if(at EQUAL 0)
      list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/src/${owned}/")
    endif()
  endforeach()
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/src/${folder}/${excluded}/")
  endforeach()
  if(NOT sources)
    set(stub "${CMAKE_BINARY_DIR}/empty/${target}.cpp")
    file(WRITE "${stub}" "")
    set(sources "${stub}")
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  foreach(dep IN LISTS ARG_DEPS)
    kelvo_target_name(dep_target "${dep}")
    target_link_libraries(${target} PUBLIC ${dep_target})
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# Compiles the target's own sources with the options of test code (KELVO_TEST_CODE_OPTIONS).
function(kelvo_test_code target)
  if(KELVO_TEST_CODE_OPTIONS)
    target_compile_options(${target} PRIVATE ${KELVO_TEST_CODE_OPTIONS})
  endif()
endfunction()

# The test program that holds tests/<rel> (<folder>/<name>_test.cpp): test_<folder> for unit
# tests, test_<folder>_gl for *_gl_test.cpp and test_<folder>_e2e for *_e2e_test.cpp ('/' in
# the folder becomes '_'). A file that adds a global test environment of its own is the program
# test_<folder>_<name> alone: in a shared program its environment would start for the tests of
# every file. The crash record tests find their own program's file name in the records' module
# column.
set(KELVO_TESTS_ALONE kernel/crash_log_test.cpp)
function(kelvo_test_program out rel)
  get_filename_component(dir "${rel}" DIRECTORY)
  get_filename_component(stem "${rel}" NAME_WE)
  string(REPLACE "/" "_" folder "${dir}")
  file(STRINGS "${CMAKE_SOURCE_DIR}/tests/${rel}" environments REGEX "AddGlobalTestEnvironment")
  if(environments OR rel IN_LIST KELVO_TESTS_ALONE)
    set(${out} "test_${folder}_${stem}" PARENT_SCOPE)
  elseif(stem MATCHES "_gl_test$")
    set(${out} "test_${folder}_gl" PARENT_SCOPE)
  elseif(stem MATCHES "_e2e_test$")
    set(${out} "test_${folder}_e2e" PARENT_SCOPE)
  else()
    set(${out} "test_${folder}" PARENT_SCOPE)
  endif()
endfunction()

# kelvo_test_file(<rel> [DEFINITIONS <d>...] [LIBS <l>...] [DEPENDS <t>...]): what one test file
# needs beyond its folder's program: compile definitions of that file, and libraries and built
# targets for its program.
function(kelvo_test_file rel)
  cmake_parse_arguments(ARG "" "" "DEFINITIONS;LIBS;DEPENDS" ${ARGN})
  kelvo_test_program(program "${rel}")
  if(ARG_DEFINITIONS)
    set_property(SOURCE "${CMAKE_SOURCE_DIR}/tests/${rel}" APPEND PROPERTY COMPILE_DEFINITIONS
                 ${ARG_DEFINITIONS})
    # Its definitions are for it alone: it stays out of its program's unity units.
    set_property(SOURCE "${CMAKE_SOURCE_DIR}/tests/${rel}" PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  if(ARG_LIBS)
    target_link_libraries(${program} PRIVATE ${ARG_LIBS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${program} ${ARG_DEPENDS})
  endif()
endfunction()

# The recording GL table and render driver of the tests (tests/gl/gl_fake.cpp,
# tests/render/render_fake.cpp), compiled once: every test program links them, and so do the
# benchmarks that drive the renderer. A program takes from the archive only what it uses.
function(kelvo_test_fakes)
  if(NOT TARGET kelvo_test_fakes)
    add_library(kelvo_test_fakes STATIC "${CMAKE_SOURCE_DIR}/tests/gl/gl_fake.cpp"
                "${CMAKE_SOURCE_DIR}/tests/render/render_fake.cpp")
    target_include_directories(kelvo_test_fakes PUBLIC "${CMAKE_SOURCE_DIR}/tests")
    target_link_libraries(kelvo_test_fakes PUBLIC kelvo_kernel)
    kelvo_test_code(kelvo_test_fakes)
  endif()
endfunction()

# The files of tests/<folder>/ make a few programs (kelvo_test_program), linked with the library
# of <folder> and GoogleTest: a link per program, not per file. Each file is still its own entry
# of the test list, named test_<folder>_<name> and run in a process of its own
# (--kelvo_test_file, tests/support/test_main.cpp); GoogleTest filters select single tests of a
# program. The label comes from the file name: *_gl_test.cpp -> gl, *_e2e_test.cpp -> e2e, else
# unit. tests/support/*.cpp is shared, except the display environment, which only the gl
# programs link: they connect to the display once.
# The gl and e2e programs open a display: the GL and X libraries' own leaks are suppressed there
# (tests/support/lsan.supp). Unwinding stays fast: a slow unwind on every allocation deadlocks
# when the software rasteriser's compiler registers its frames while holding the unwinder's lock,
# and the allocating frame that names the library is seen either way.
# The leak check keeps no record of dynamic thread-local blocks (intercept_tls_get_addr=0):
# GCC 12's runtime takes the 16 bytes before a block that starts 16 bytes past a page start for
# a header naming the block's range. For a block from its own allocator those bytes are the
# chunk header, so the check scans a range near address 0 and dies ("Tracer caught signal 11").
# The GL driver's libraries have such blocks on the main thread, wherever the heap happens to
# put them. Without the record the blocks, and what they point to, are still reached through
# the C library's own thread records.
# No test program reaches the session bus of the desktop it runs in: SDL connects to it when any
# of its subsystems starts (for input methods and the screen saver), and the results must not
# depend on that bus; some tests start SDL's subsystems themselves.
# Test programs export their symbols, so crash records of tests name their functions.
# The test files of a program are compiled a few at a time as one unit (unity build): they share
# the headers' parsing and the inline code they instantiate, which is most of a test file's
# compile time. Names at file scope (anonymous namespaces included) must therefore differ between
# the files of a folder. GoogleTest still records each test's own file (__FILE__ of the included
# file), which --kelvo_test_file selects by. A file with compile definitions of its own
# (kelvo_test_file) is compiled alone.
# Without ccache, the test programs share one precompiled header of GoogleTest and the standard
# library; with it, ccache keeps the objects and a precompiled header would only make it miss.
set(KELVO_TEST_UNITY_BATCH 8)

# The Windows build (cmake/mingw-w64.cmake) makes the test programs of the engine core's folders,
# of the Direct3D 9 driver and of the Win32 platform backend; the last two only it makes. The
# e2e programs, the harness, the entry's test build and the fuzz seed runs stay Linux's.
set(KELVO_WIN32_TEST_FOLDERS k3core kernel units ufs render gl dx9 dx9_shader_code
    platform/win32)
set(KELVO_WIN32_ONLY_TEST_FOLDERS dx9 platform/win32)
# Test files of those folders that cannot hold on Windows by their nature, each with its reason.
# Every other test file there runs on both systems.
set(KELVO_LINUX_ONLY_TESTS
    # The SDL window host of the Linux backend.
    kernel/window_sdl_gl_test.cpp
    # The placeholder "dx9" module; the Windows build has the real one (tests/dx9/).
    kernel/module_placeholders_test.cpp
)

# Whether tests/<rel> lies in one of the folders given after rel.
function(kelvo_test_under out rel)
  set(under FALSE)
  foreach(folder IN LISTS ARGN)
    string(FIND "${rel}" "${folder}/" at)
    if(at EQUAL 0)
      set(under TRUE)
    endif()
  endforeach()
  set(${out} ${under} PARENT_SCOPE)
endfunction()

# GoogleTest of the Windows build, compiled from the Debian sources with the cross compiler
# (the host's libgtest is a Linux library). Only its own targets are built, on demand.
function(kelvo_googletest)
  if(TARGET GTest::gtest)
    return()
  endif()
  add_subdirectory(/usr/src/googletest/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
endfunction()

function(kelvo_tests)
  if(WIN32)
    kelvo_googletest()
  else()
    find_package(GTest REQUIRED)
  endif()
  set(display_environment "${CMAKE_SOURCE_DIR}/tests/support/display_environment.cpp")
  file(GLOB support CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/support/*.cpp")
  list(REMOVE_ITEM support "${display_environment}")
  add_library(kelvo_test_support STATIC ${support})
  target_include_directories(kelvo_test_support PUBLIC "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
  kelvo_test_fakes()
  target_link_libraries(kelvo_test_support PUBLIC GTest::gtest kelvo_kernel kelvo_test_fakes)
  kelvo_test_code(kelvo_test_support)
  if(NOT CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    target_precompile_headers(kelvo_test_support PRIVATE <gtest/gtest.h> <algorithm> <cstdint>
                              <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <functional>
                              <map> <memory> <sstream> <string> <vector>)
  endif()
  add_library(kelvo_test_display OBJECT "${display_environment}")
  target_link_libraries(kelvo_test_display PRIVATE kelvo_platform GTest::gtest)
  kelvo_test_code(kelvo_test_display)

  if(NOT WIN32)
    # A test build of the program entry: start-up and shut-down with injected faults. The module
    # holds one thread-local block, which the entry loads to place that block on the heap.
    add_executable(ombila_test_entry "${CMAKE_SOURCE_DIR}/tests/main/test_entry.cpp")
    target_link_libraries(ombila_test_entry PRIVATE kelvo_kernel)
    set_target_properties(ombila_test_entry PROPERTIES ENABLE_EXPORTS ON)
    add_library(kelvo_test_tls_module MODULE "${CMAKE_SOURCE_DIR}/tests/main/tls_module.cpp")

    kelvo_harness()
  else()
    # The recording and failing Direct3D 9 proxy (tests/dx9/ beside the test files), which the
    # dx9 driver's test programs link.
    file(GLOB proxy CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/dx9/*.cpp")
    list(FILTER proxy EXCLUDE REGEX "_test\\.cpp$")
    if(proxy)
      add_library(kelvo_test_dx9_proxy STATIC ${proxy})
      target_link_libraries(kelvo_test_dx9_proxy PUBLIC kelvo_dx9 kelvo_test_support)
    endif()
  endif()

  set(display_env
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp:intercept_tls_get_addr=0")
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/*_test.cpp")
  foreach(file IN LISTS tests)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/tests" "${file}")
    get_filename_component(dir "${rel}" DIRECTORY)
    get_filename_component(stem "${rel}" NAME_WE)
    string(REPLACE "/" "_" name "test_${dir}_${stem}")
    set(label unit)
    if(stem MATCHES "_gl_test$")
      set(label gl)
    elseif(stem MATCHES "_e2e_test$")
      set(label e2e)
    endif()
    if(WIN32)
      kelvo_test_under(built "${rel}" ${KELVO_WIN32_TEST_FOLDERS})
      if(label STREQUAL "e2e" OR rel IN_LIST KELVO_LINUX_ONLY_TESTS)
        set(built FALSE)
      endif()
    else()
      kelvo_test_under(windows_only "${rel}" ${KELVO_WIN32_ONLY_TEST_FOLDERS})
      set(built TRUE)
      if(windows_only)
        set(built FALSE)
      endif()
    endif()
    if(NOT built)
      continue()
    endif()
    kelvo_test_program(program "${rel}")
    if(NOT TARGET ${program})
      add_executable(${program} "${file}")
      kelvo_target_name(lib "${dir}")
      if(NOT TARGET ${lib})
        # Tests of the program entry or of several folders link the whole engine.
        set(lib kelvo_kernel)
      endif()
      target_link_libraries(${program} PRIVATE ${lib} kelvo_test_support)
      kelvo_test_code(${program})
      set_target_properties(${program} PROPERTIES ENABLE_EXPORTS ON UNITY_BUILD ON
                            UNITY_BUILD_BATCH_SIZE ${KELVO_TEST_UNITY_BATCH})
      if(WIN32)
        # A Windows program exports only what it marks: the crash records name exports.
        target_link_options(${program} PRIVATE -Wl,--export-all-symbols)
      endif()
      kelvo_test_pch(${program})
      if(dir STREQUAL "dx9" AND TARGET kelvo_test_dx9_proxy)
        target_link_libraries(${program} PRIVATE kelvo_test_dx9_proxy)
      endif()
      if(label STREQUAL "gl")
        target_link_libraries(${program} PRIVATE kelvo_test_display)
      elseif(label STREQUAL "e2e")
        add_dependencies(${program} ombila ombila_harness ombila_test_entry kelvo_test_tls_module)
      endif()
    else()
      target_sources(${program} PRIVATE "${file}")
    endif()
    add_test(NAME ${name} COMMAND ${program} "--kelvo_test_file=tests/${rel}")
    if(WIN32)
      set_tests_properties(${name} PROPERTIES LABELS ${label} ENVIRONMENT KELVO_HEADLESS=1)
      kelvo_wine_test(${name})
      continue()
    endif()
    set(environment "KELVO_OMBILA=$<TARGET_FILE:ombila>"
        "KELVO_HARNESS=$<TARGET_FILE:ombila_harness>"
        "KELVO_TEST_ENTRY=$<TARGET_FILE:ombila_test_entry>"
        "KELVO_TLS_MODULE=$<TARGET_FILE:kelvo_test_tls_module>" SDL_AUDIODRIVER=dummy
        KELVO_HEADLESS=1 DBUS_SESSION_BUS_ADDRESS=disabled:)
    if(NOT label STREQUAL "unit")
      list(APPEND environment "${display_env}")
    endif()
    set_tests_properties(${name} PROPERTIES LABELS ${label} ENVIRONMENT "${environment}")
  endforeach()
endfunction()

# The Windows tests run under Wine in one prefix of the build folder, <build>/wineprefix
# (tools/wine-run). A fixture makes the prefix once, with a crash debugger that does not exist
# (a crash ends the process at once with the exception's code), and keeps its wineserver running
# for the whole run: a Wine process then starts in a tenth of a second instead of seconds. Its
# cleanup stops that wineserver and every process of the prefix.
# Every Windows test has a timeout: a hang is a failure, not a stalled run.
set(KELVO_WINE_TEST_TIMEOUT 300)
function(kelvo_wine_test name)
  if(NOT TEST wine_prefix_start)
    add_test(NAME wine_prefix_start COMMAND "${CMAKE_SOURCE_DIR}/tools/wine-run" --start)
    add_test(NAME wine_prefix_stop COMMAND "${CMAKE_SOURCE_DIR}/tools/wine-run" --stop)
    set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP wine_prefix)
    set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine_prefix)
    set_tests_properties(wine_prefix_start wine_prefix_stop PROPERTIES TIMEOUT 120
                         ENVIRONMENT "KELVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
  endif()
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
               "KELVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix
                       TIMEOUT ${KELVO_WINE_TEST_TIMEOUT})
endfunction()

# The play harness: the program with a scheduler process that plays a scenario on it. It sits
# beside the program so that it finds the archive as the program does. The tests and the
# benchmarks (the "frame" scenario) both build it.
function(kelvo_harness)
  if(TARGET ombila_harness)
    return()
  endif()
  file(GLOB harness CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/harness/*.cpp")
  add_executable(ombila_harness ${harness} "${CMAKE_SOURCE_DIR}/src/main/program.cpp")
  if(KELVO_TEST_CODE_OPTIONS)
    set_source_files_properties(${harness} PROPERTIES COMPILE_OPTIONS "${KELVO_TEST_CODE_OPTIONS}")
  endif()
  target_include_directories(ombila_harness PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(ombila_harness PRIVATE kelvo_kernel kelvo_gl kelvo_management kelvo_screens
                        kelvo_editor)
  set_target_properties(ombila_harness PROPERTIES ENABLE_EXPORTS ON
                        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/game/bin")
endfunction()

# Compiles target with the precompiled header of the test programs, where there is one.
function(kelvo_test_pch target)
  if(TARGET kelvo_test_support)
    get_target_property(headers kelvo_test_support PRECOMPILE_HEADERS)
    if(headers)
      target_precompile_headers(${target} REUSE_FROM kelvo_test_support)
    endif()
  endif()
endfunction()

# Every bench/*.cpp becomes a Google Benchmark program linked with the whole engine: every
# library of KELVO_ALL_FOLDERS.
function(kelvo_benchmarks)
  find_package(benchmark REQUIRED)
  set(libs "")
  foreach(folder IN LISTS KELVO_ALL_FOLDERS)
    kelvo_target_name(lib "${folder}")
    list(APPEND libs ${lib})
  endforeach()
  kelvo_test_fakes()
  list(APPEND libs kelvo_test_fakes)
  file(GLOB benches CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/bench/*.cpp")
  kelvo_harness()
  foreach(file IN LISTS benches)
    get_filename_component(stem "${file}" NAME_WE)
    add_executable(bench_${stem} "${file}")
    target_link_libraries(bench_${stem} PRIVATE ${libs} benchmark::benchmark_main)
    kelvo_test_code(bench_${stem})
  endforeach()
endfunction()

# kelvo_flex_bison(<target> <prefix> <scanner.l> <parser.y>), paths relative to the tree.
# Generates a reentrant scanner and a pure parser whose public names start with <prefix>
# (<prefix>lex, <prefix>parse, <PREFIX>STYPE ...) into the build tree and adds both to the
# target. The scanner includes the parser's header by its stem ("<parser stem>.h"). These
# options are given here and nowhere else: a grammar file that repeats a -D option is an error.
function(kelvo_flex_bison target prefix scanner parser)
  find_package(FLEX REQUIRED)
  find_package(BISON REQUIRED)
  set(out "${CMAKE_BINARY_DIR}/generated/${target}")
  file(MAKE_DIRECTORY "${out}")
  get_filename_component(scanner_stem "${scanner}" NAME_WE)
  get_filename_component(parser_stem "${parser}" NAME_WE)
  BISON_TARGET(${target}_${parser_stem} "${CMAKE_SOURCE_DIR}/${parser}" "${out}/${parser_stem}.cpp"
               DEFINES_FILE "${out}/${parser_stem}.h"
               COMPILE_FLAGS "-Dapi.pure=full -Dapi.prefix={${prefix}}")
  FLEX_TARGET(${target}_${scanner_stem} "${CMAKE_SOURCE_DIR}/${scanner}" "${out}/${scanner_stem}.cpp"
              COMPILE_FLAGS "--reentrant --bison-bridge --prefix=${prefix}")
  ADD_FLEX_BISON_DEPENDENCY(${target}_${scanner_stem} ${target}_${parser_stem})
  set(generated ${BISON_${target}_${parser_stem}_OUTPUTS} ${FLEX_${target}_${scanner_stem}_OUTPUTS})
  # The generated code compares signed with unsigned sizes and keeps helpers it never calls.
  set_source_files_properties(${generated} PROPERTIES
                              COMPILE_OPTIONS "-Wno-sign-compare;-Wno-unused-function")
  target_sources(${target} PRIVATE ${generated})
  target_include_directories(${target} PRIVATE "${out}")
endfunction()
