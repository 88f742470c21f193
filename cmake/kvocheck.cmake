# kvocheck, the definition checker: the core on an example machine held in
# memory (the fakes), built natively and as a 32-bit Windows program.
set(KVO_LANGUAGE_FILE ${CMAKE_CURRENT_SOURCE_DIR}/resources/translations.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KVO_LANGUAGE_FILE})
file(READ ${KVO_LANGUAGE_FILE} KVO_LANGUAGE_FILE_HEX HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," KVO_LANGUAGE_FILE_BYTES "${KVO_LANGUAGE_FILE_HEX}")
configure_file(tools/kvocheck/language_file.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/kvocheck_language_file.cpp @ONLY)

if(NOT TARGET kvofake)
  file(GLOB KVO_FAKE_SOURCES CONFIGURE_DEPENDS platform/fake/*.cpp)
  add_library(kvofake STATIC ${KVO_FAKE_SOURCES})
  target_link_libraries(kvofake PUBLIC kvocore)
endif()

add_library(kvocheck_lib STATIC tools/kvocheck/definition_check.cpp tools/kvocheck/kvocheck.cpp
            ${CMAKE_CURRENT_BINARY_DIR}/kvocheck_language_file.cpp)
target_link_libraries(kvocheck_lib PUBLIC kvofake)
