# The JSON scanner under libFuzzer. The main build uses g++, so when clang is present it compiles the
# fuzz target and the sources under test on its own, and the test runs for a bounded time from a
# fixed seed corpus (new inputs are not saved, so runs start alike and leave the tree untouched).
find_program(TARQ_FUZZ_CXX NAMES clang++-14 clang++)
if(TARQ_FUZZ_CXX)
  set(fuzz_dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/runtime/json*.cpp)
  list(APPEND fuzz_sources ${CMAKE_SOURCE_DIR}/runtime/failure.cpp ${CMAKE_SOURCE_DIR}/runtime/utf8.cpp)
  file(GLOB fuzz_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/runtime/*.h ${fuzz_dir}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/support/json_check.h)
  set(fuzz_bin ${CMAKE_CURRENT_BINARY_DIR}/fuzz/json_fuzz)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
  add_custom_command(OUTPUT ${fuzz_bin}
    COMMAND ${TARQ_FUZZ_CXX} -std=c++20 -O1 -g -Wall -Wextra -Werror
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -include ${fuzz_dir}/source_location.h -I${CMAKE_SOURCE_DIR} -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=
            ${fuzz_dir}/json_fuzz.cpp ${fuzz_sources} -o ${fuzz_bin}
    DEPENDS ${fuzz_dir}/json_fuzz.cpp ${fuzz_sources} ${fuzz_headers}
    COMMENT "Building the JSON fuzz target with clang"
    VERBATIM)
  add_custom_target(json_fuzz ALL DEPENDS ${fuzz_bin})

  file(GLOB fuzz_seeds CONFIGURE_DEPENDS ${fuzz_dir}/json_corpus/*)
  list(JOIN fuzz_seeds "," fuzz_seed_list)
  add_test(NAME json_fuzz
    COMMAND ${fuzz_bin} -seed=1 -max_total_time=30 -timeout=10 -rss_limit_mb=2048 -max_len=4096
            -dict=${fuzz_dir}/json.dict -seed_inputs=${fuzz_seed_list}
            -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/fuzz/)
  set_tests_properties(json_fuzz PROPERTIES TIMEOUT 300)
endif()
