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

# What every fuzz program links: the whole engine as the targets reach it (the editor included),
# the tests' fixture writers and the render fakes (the drive targets draw headless on them).
function(kelvo_fuzz_link target)
  kelvo_test_fakes()
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/fuzz")
  target_link_libraries(${target} PRIVATE kelvo_kernel kelvo_units_def kelvo_management kelvo_gl
                        kelvo_models kelvo_media kelvo_sound kelvo_input kelvo_world
                        kelvo_editor kelvo_test_fakes GTest::gtest)
  # The render targets mount the demo data read-only beside the input; seeds are also taken
  # from it. The UI target mounts the staged demo data, which holds the generated font and
  # textures as well.
  kelvo_test_code(${target})
  target_compile_definitions(${target} PRIVATE KELVO_FUZZ_DATA="${CMAKE_SOURCE_DIR}/data/base"
                                               KELVO_FUZZ_STAGE="${CMAKE_BINARY_DIR}/base_stage")
endfunction()

# fuzz/seeds.cpp becomes the program fuzz_seeds that writes every target's seed corpus into
# <build>/fuzz/seeds/<name>/ (target fuzz_corpus), some of them from the staged demo data.
function(kelvo_fuzz_corpus)
  if(TARGET fuzz_seeds)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(fuzz_seeds "${CMAKE_SOURCE_DIR}/fuzz/seeds.cpp")
  kelvo_fuzz_link(fuzz_seeds)
  kelvo_test_pch(fuzz_seeds)
  set(seeds "${CMAKE_BINARY_DIR}/fuzz/seeds")
  add_custom_command(OUTPUT "${seeds}/stamp"
                     COMMAND "${CMAKE_COMMAND}" -E rm -rf "${seeds}"
                     COMMAND fuzz_seeds "${seeds}"
                     COMMAND "${CMAKE_COMMAND}" -E touch "${seeds}/stamp"
                     DEPENDS fuzz_seeds "${CMAKE_BINARY_DIR}/base.krv"
                     COMMENT "Writing the fuzz seed corpora" VERBATIM)
  add_custom_target(fuzz_corpus ALL DEPENDS "${seeds}/stamp")
endfunction()

# The names of the fuzz targets: fuzz/<name>_fuzz.cpp.
function(kelvo_fuzz_names out)
  file(GLOB targets CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp")
  set(names)
  foreach(file IN LISTS targets)
    get_filename_component(stem "${file}" NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name "${stem}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Every fuzz/<name>_fuzz.cpp becomes the libFuzzer program fuzz_<name>, linked with the whole
# engine; fuzz_all builds them with their seeds.
function(kelvo_fuzz_targets)
  kelvo_fuzz_corpus()
  kelvo_fuzz_names(names)
  foreach(name IN LISTS names)
    add_executable(fuzz_${name} "${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp")
    kelvo_fuzz_link(fuzz_${name})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    # The UI, frame and drive targets mount the staged demo data.
    add_dependencies(fuzz_${name} base_krv)
  endforeach()
  list(TRANSFORM names PREPEND fuzz_ OUTPUT_VARIABLE programs)
  add_custom_target(fuzz_all DEPENDS ${programs} fuzz_corpus)
  set(KELVO_FUZZ_NAMES ${names} PARENT_SCOPE)
endfunction()

# The regression run of the fuzz targets in the test build, without libFuzzer: every target
# is compiled into the one program fuzz_seed_run (fuzz/seed_run.cpp), its entry renamed to
# kelvo_fuzz_input_<name>, and the unit test fuzz_seeds_<name> feeds it every seed of the
# target once.
function(kelvo_fuzz_seed_tests)
  kelvo_fuzz_corpus()
  kelvo_fuzz_names(names)
  set(list "")
  set(sources "")
  foreach(name IN LISTS names)
    set(file "${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp")
    set_source_files_properties("${file}" PROPERTIES
                                COMPILE_DEFINITIONS "LLVMFuzzerTestOneInput=kelvo_fuzz_input_${name}")
    list(APPEND sources "${file}")
    string(APPEND list "KELVO_FUZZ_TARGET(${name})\n")
  endforeach()
  set(generated "${CMAKE_BINARY_DIR}/generated/fuzz_seed_run")
  file(CONFIGURE OUTPUT "${generated}/fuzz_seed_targets.inc" CONTENT "${list}")
  add_executable(fuzz_seed_run "${CMAKE_SOURCE_DIR}/fuzz/seed_run.cpp" ${sources})
  kelvo_fuzz_link(fuzz_seed_run)
  kelvo_test_pch(fuzz_seed_run)
  target_include_directories(fuzz_seed_run PRIVATE "${generated}")
  add_dependencies(fuzz_seed_run fuzz_corpus base_krv)
  # The seed folder is named relative to the build folder, as libFuzzer's corpus folders often
  # are: a target that leaves the working folder changed loses the inputs after its first.
  foreach(name IN LISTS names)
    add_test(NAME fuzz_seeds_${name} COMMAND fuzz_seed_run ${name} "fuzz/seeds/${name}"
             WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
    set_tests_properties(fuzz_seeds_${name} PROPERTIES LABELS unit)
  endforeach()
endfunction()
