# Test helpers. Windows tests run under Wine through CMAKE_CROSSCOMPILING_EMULATOR
# (a wrapper that points Wine at the build's private prefix); Linux tests run natively
# under the sanitizers.
if(WIN32)
  # googletest built from Debian's sources by the mingw toolchain.
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set(QLM_GTEST GTest::gtest)
  set(QLM_GTEST_MAIN GTest::gtest_main)
  configure_file(${CMAKE_SOURCE_DIR}/tools/wine-exec.sh.in ${CMAKE_BINARY_DIR}/wine-exec.sh @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-exec.sh)
else()
  find_package(GTest REQUIRED)
  set(QLM_GTEST GTest::gtest)
  set(QLM_GTEST_MAIN GTest::gtest_main)
endif()
include(GoogleTest)

# qlm_test(NAME SOURCES ... [WIN] [HOST] [OWN_MAIN] [LIBS ...] [PROPERTIES name value ...])
#   WIN: build only on the Windows side; HOST: only on the Linux side; neither: both.
#   OWN_MAIN: the sources define main() (GUI tests that set up a window first).
#   PROPERTIES: further test properties for every test found (e.g. FIXTURES_REQUIRED).
function(qlm_test name)
  cmake_parse_arguments(T "WIN;HOST;OWN_MAIN" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(T_WIN AND NOT WIN32)
    return()
  endif()
  if(T_HOST AND WIN32)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${QLM_GTEST} ${T_LIBS})
  if(NOT T_OWN_MAIN)
    target_link_libraries(${name} PRIVATE ${QLM_GTEST_MAIN})
  endif()
  target_link_libraries(${name} PRIVATE qlm_core)
  if(WIN32)
    target_link_libraries(${name} PRIVATE qlm_win)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120 ${T_PROPERTIES})
endfunction()
