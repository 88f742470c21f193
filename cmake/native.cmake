# Native build: the core against in-memory fakes, with the unit tests.
if(KVO_SANITIZE)
  set(KVO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_compile_options(kvocore PUBLIC ${KVO_SANITIZER_FLAGS})
  target_link_options(kvocore PUBLIC ${KVO_SANITIZER_FLAGS})
endif()

file(GLOB KVO_FAKE_SOURCES CONFIGURE_DEPENDS platform/fake/*.cpp)
add_library(kvofake STATIC ${KVO_FAKE_SOURCES})
target_link_libraries(kvofake PUBLIC kvocore)

include(cmake/kvocheck.cmake)
add_executable(kvocheck tools/kvocheck/main_native.cpp)
target_link_libraries(kvocheck PRIVATE kvocheck_lib)

find_package(GTest REQUIRED)
enable_testing()
file(GLOB KVO_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(kvo_unit_tests ${KVO_UNIT_TESTS})
target_link_libraries(kvo_unit_tests PRIVATE kvouninstaller kvocheck_lib kvofake kvosetacl GTest::gtest GTest::gtest_main)
# The tests read the language file that the engine carries.
target_compile_definitions(kvo_unit_tests PRIVATE
  KVO_TRANSLATIONS_FILE="${CMAKE_CURRENT_SOURCE_DIR}/resources/translations.txt")
include(GoogleTest)
gtest_discover_tests(kvo_unit_tests DISCOVERY_TIMEOUT 60)

if(KVO_FUZZ)
  add_executable(fuzz_definition tests/fuzz/fuzz_definition.cpp)
  target_compile_options(fuzz_definition PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_definition PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_definition PRIVATE kvofake)
endif()
