# Coverage-guided fuzz targets (libFuzzer), built by clang in a build folder of their own:
#   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
#         -DKELVO_FUZZ=ON -DKELVO_TESTS=OFF -DKELVO_BENCH=OFF
# The whole engine is instrumented for coverage under AddressSanitizer and
# UndefinedBehaviorSanitizer. tools/fuzz configures, builds and runs them.
option(KELVO_FUZZ "Build the libFuzzer targets of fuzz/ (clang only)" OFF)

if(KELVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KELVO_FUZZ needs clang++ (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -O1 -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every fuzz/<name>_fuzz.cpp becomes the libFuzzer program fuzz_<name>, linked with the whole
# engine, and fuzz/seeds.cpp the program fuzz_seeds that writes every target's seed corpus
# into <build>/fuzz/seeds/<name>/ (target fuzz_corpus).
function(kelvo_fuzz_targets)
  find_package(GTest REQUIRED)
  file(GLOB targets CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp")
  set(names)
  foreach(file IN LISTS targets)
    get_filename_component(stem "${file}" NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name "${stem}")
    add_executable(fuzz_${name} "${file}")
    target_include_directories(fuzz_${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests"
                               "${CMAKE_SOURCE_DIR}/fuzz")
    target_link_libraries(fuzz_${name} PRIVATE kelvo_kernel kelvo_units_def kelvo_management kelvo_gl
                          kelvo_models kelvo_media kelvo_sound kelvo_input GTest::gtest)
    # The render targets mount the demo data read-only beside the input.
    target_compile_definitions(fuzz_${name} PRIVATE KELVO_FUZZ_DATA="${CMAKE_SOURCE_DIR}/data/base")
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    list(APPEND names ${name})
  endforeach()
  add_executable(fuzz_seeds "${CMAKE_SOURCE_DIR}/fuzz/seeds.cpp")
  target_include_directories(fuzz_seeds PRIVATE "${CMAKE_SOURCE_DIR}/tests"
                             "${CMAKE_SOURCE_DIR}/fuzz")
  target_link_libraries(fuzz_seeds PRIVATE kelvo_kernel kelvo_units_def kelvo_media GTest::gtest)
  # Seeds are also taken from the demo data.
  target_compile_definitions(fuzz_seeds PRIVATE KELVO_FUZZ_DATA="${CMAKE_SOURCE_DIR}/data/base")
  set(seeds "${CMAKE_BINARY_DIR}/fuzz/seeds")
  add_custom_command(OUTPUT "${seeds}/stamp"
                     COMMAND "${CMAKE_COMMAND}" -E rm -rf "${seeds}"
                     COMMAND fuzz_seeds "${seeds}"
                     COMMAND "${CMAKE_COMMAND}" -E touch "${seeds}/stamp"
                     DEPENDS fuzz_seeds COMMENT "Writing the fuzz seed corpora" VERBATIM)
  add_custom_target(fuzz_corpus ALL DEPENDS "${seeds}/stamp")
  list(TRANSFORM names PREPEND fuzz_ OUTPUT_VARIABLE programs)
  add_custom_target(fuzz_all DEPENDS ${programs} fuzz_corpus)
  set(KELVO_FUZZ_NAMES ${names} PARENT_SCOPE)
endfunction()
