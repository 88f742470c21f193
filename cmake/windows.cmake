# Windows build: the 32-bit engine, statically linked, and the tools that run
# beside it under Wine.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${KVO_DIST_DIR})
set(KVO_STATIC_LINK -static -static-libgcc -static-libstdc++ -municode)

# Every package carries the engine: made small where speed does not matter.
# The file phase's path runs once per installed file and stays fast.
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG")
file(GLOB KVO_HOT_SOURCES CONFIGURE_DEPENDS engine/fs/*.cpp engine/file_install*.cpp engine/install_log.cpp
     platform/win32/files.cpp)
set_source_files_properties(${KVO_HOT_SOURCES} PROPERTIES COMPILE_OPTIONS -O3)

file(GLOB KVO_WIN32_SOURCES CONFIGURE_DEPENDS platform/win32/*.cpp)
add_library(kvowin32 STATIC ${KVO_WIN32_SOURCES})
# The launcher and the shell links reach the shell and COM, the task
# scheduler COM's texts (oleaut32); the screen measures reach GDI.
target_link_libraries(kvowin32 PUBLIC kvocore shell32 ole32 oleaut32 uuid gdi32)

file(GLOB KVO_NOTICE_PICTURES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/pictures/*.png)
add_executable(kvosetup WIN32 entry/setup_win32.cpp entry/quiet_terminate.cpp resources/kvosetup.rc)
# The uninstaller travels inside the engine as its resource 5, packed in the
# system's own format, which the engine unpacks without code of its own.
set(KVO_PACKED_UNINSTALLER ${CMAKE_CURRENT_BINARY_DIR}/packed/kvouninst.lznt1)
add_custom_command(OUTPUT ${KVO_PACKED_UNINSTALLER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packed
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/lznt1.py ${KVO_DIST_DIR}/kvouninst.exe ${KVO_PACKED_UNINSTALLER}
  DEPENDS kvouninst ${CMAKE_CURRENT_SOURCE_DIR}/tools/lznt1.py VERBATIM)
# The language file packs the same way, to a fraction of its size.
set(KVO_PACKED_TRANSLATIONS ${CMAKE_CURRENT_BINARY_DIR}/packed/translations.lznt1)
add_custom_command(OUTPUT ${KVO_PACKED_TRANSLATIONS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packed
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/lznt1.py ${CMAKE_CURRENT_SOURCE_DIR}/resources/translations.txt
          ${KVO_PACKED_TRANSLATIONS}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/translations.txt ${CMAKE_CURRENT_SOURCE_DIR}/tools/lznt1.py VERBATIM)
add_custom_target(packed_uninstaller DEPENDS ${KVO_PACKED_UNINSTALLER} ${KVO_PACKED_TRANSLATIONS})
set_source_files_properties(resources/kvosetup.rc PROPERTIES
  OBJECT_DEPENDS "${KVO_PACKED_TRANSLATIONS};${KVO_PACKED_UNINSTALLER};${KVO_NOTICE_PICTURES}")
target_include_directories(kvosetup PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/packed)
add_dependencies(kvosetup packed_uninstaller)
target_link_libraries(kvosetup PRIVATE kvowin32 user32 gdi32 advapi32 shell32)
# Stripped: every package carries it.
target_link_options(kvosetup PRIVATE ${KVO_STATIC_LINK} -s)

# The uninstaller, which the engine carries as its resource 5. It carries the
# permission tool (setacl/), packed.
add_executable(kvouninst WIN32 entry/uninstaller_win32.cpp entry/quiet_terminate.cpp resources/kvouninst.rc)
set(KVO_PACKED_SETACL ${CMAKE_CURRENT_BINARY_DIR}/packed/setacl.lznt1)
set_source_files_properties(resources/kvouninst.rc PROPERTIES OBJECT_DEPENDS ${KVO_PACKED_SETACL})
target_include_directories(kvouninst PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/packed)
add_dependencies(kvouninst packed_setacl)
target_link_libraries(kvouninst PRIVATE kvouninstaller kvowin32 user32 advapi32 shell32)
# Stripped: every package carries it.
target_link_options(kvouninst PRIVATE ${KVO_STATIC_LINK} -s)

add_executable(kvopack tools/kvopack/kvopack.cpp)
target_link_libraries(kvopack PRIVATE kvocore)
target_link_options(kvopack PRIVATE ${KVO_STATIC_LINK})

# The definition checker, for authors who build their packages on Windows.
include(cmake/kvocheck.cmake)
add_executable(kvocheck tools/kvocheck/main_win32.cpp)
target_link_libraries(kvocheck PRIVATE kvocheck_lib)
target_link_options(kvocheck PRIVATE ${KVO_STATIC_LINK})

add_subdirectory(tests/e2e/robot)
add_subdirectory(tests/e2e/runprograms)

add_executable(restartcheck WIN32 tests/e2e/restart/restartcheck.cpp)
target_link_libraries(restartcheck PRIVATE kvowin32 user32 advapi32)
target_link_options(restartcheck PRIVATE ${KVO_STATIC_LINK})

add_library(planted SHARED tests/e2e/planted/planted.cpp)
set_target_properties(planted PROPERTIES PREFIX "")
target_link_options(planted PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--kill-at)

# The file-system layer's end-to-end check, run under Wine by the harness.
add_executable(fscheck WIN32 tests/e2e/fscheck/fscheck.cpp)
target_link_libraries(fscheck PRIVATE kvowin32 user32 advapi32 shell32)
target_link_options(fscheck PRIVATE ${KVO_STATIC_LINK})

# The uninstaller's end-to-end check, run under Wine by the harness.
add_executable(uninstcheck WIN32 tests/e2e/uninstcheck/uninstcheck.cpp)
target_link_libraries(uninstcheck PRIVATE kvouninstaller kvowin32 user32 advapi32 shell32)
target_link_options(uninstcheck PRIVATE ${KVO_STATIC_LINK})

# The permission tool on the real system, written out by the uninstaller's
# "/GETSETACL", run by the harness.
add_executable(aclcheck WIN32 tests/e2e/aclcheck/aclcheck.cpp)
target_link_libraries(aclcheck PRIVATE kvowin32 user32 advapi32 shell32)
target_link_options(aclcheck PRIVATE ${KVO_STATIC_LINK})

# Shortcuts read back through the shell's link object, and the uninstall
# command run, after an install under Wine.
add_executable(linkcheck WIN32 tests/e2e/linkcheck/linkcheck.cpp)
target_link_libraries(linkcheck PRIVATE shell32 ole32 uuid advapi32)
target_link_options(linkcheck PRIVATE ${KVO_STATIC_LINK})

# The copy benchmark's program, run by bench/fs-copy.sh.
add_executable(fsbench bench/fsbench/fsbench.cpp)
target_link_libraries(fsbench PRIVATE kvowin32 user32 advapi32 shell32)
target_link_options(fsbench PRIVATE ${KVO_STATIC_LINK})

# Start-up on the real system: folders, installation mode and folder tokens,
# run by the harness as a package's setup program.
add_executable(folderscheck WIN32 tests/e2e/folderscheck/folderscheck.cpp tests/e2e/folderscheck/folderscheck.rc)
set_source_files_properties(tests/e2e/folderscheck/folderscheck.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/translations.txt)
target_include_directories(folderscheck PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/resources)
target_link_libraries(folderscheck PRIVATE kvowin32 user32 advapi32 shell32)
target_link_options(folderscheck PRIVATE ${KVO_STATIC_LINK})

# The file phase's end-to-end check, and the two tiny programs it installs,
# which differ only in their version resource.
add_executable(filecheck WIN32 tests/e2e/filecheck/filecheck.cpp)
target_link_libraries(filecheck PRIVATE kvowin32 user32 advapi32 shell32)
target_link_options(filecheck PRIVATE ${KVO_STATIC_LINK})
foreach(which old new)
  add_executable(tiny-${which} tests/e2e/filecheck/tiny.c tests/e2e/filecheck/tiny.rc)
  target_link_options(tiny-${which} PRIVATE -static)
endforeach()
target_compile_definitions(tiny-old PRIVATE TINY_VERSION=1,2,3,4)
target_compile_definitions(tiny-new PRIVATE TINY_VERSION=1,2,10,0)

# The whole-install benchmark's loops and timer, run by bench/whole-install.sh.
add_executable(wholebench bench/wholebench/wholebench.cpp)
target_link_libraries(wholebench PRIVATE psapi)
target_link_options(wholebench PRIVATE ${KVO_STATIC_LINK})

# A program whose embedded manifest asks for an administrator, opened at the
# end of an install.
add_executable(asadmin tests/e2e/filecheck/tiny.c tests/e2e/level/asadmin.rc)
set_source_files_properties(tests/e2e/level/asadmin.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/level/asadmin.manifest)
target_link_options(asadmin PRIVATE -static)

# The stand-in prerequisite checker of the end-to-end cases.
add_executable(standin tests/e2e/prereq/standin.c)
target_link_options(standin PRIVATE -static)

# The stand-in installer, download module and browser of the missing-component
# cases, which records how it was started.
add_executable(recorder WIN32 tests/e2e/prereq/recorder.c)
target_link_libraries(recorder PRIVATE shell32)
target_link_options(recorder PRIVATE -static -municode)

# An old version's uninstaller that hangs, for the upgrade cases.
add_executable(hanguninst tests/e2e/upgrade/hanguninst.c)
target_link_options(hanguninst PRIVATE -static)

# A running program in an install's way, for the conflicting-process cases.
add_executable(linger tests/e2e/processes/linger.c)
target_link_options(linger PRIVATE -static -municode)

# The engine's own windows on the real system, shown one at a time for the
# harness's robot and the screenshot script.
add_executable(noticecheck WIN32 tests/e2e/noticecheck/noticecheck.cpp tests/e2e/noticecheck/noticecheck.rc)
set_source_files_properties(tests/e2e/noticecheck/noticecheck.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/resources/translations.txt;${KVO_NOTICE_PICTURES}")
target_include_directories(noticecheck PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/resources)
target_link_libraries(noticecheck PRIVATE kvowin32 user32 gdi32 advapi32 shell32)
target_link_options(noticecheck PRIVATE ${KVO_STATIC_LINK})
