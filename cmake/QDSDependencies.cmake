# TinyXML 1 and GoogleTest.
#
# On Linux both come installed from the distribution. For the Windows build
# TinyXML is compiled from its patched source, which scripts/fetch-tinyxml.sh
# places in the build folder, and GoogleTest from its packaged source. On a
# Windows machine of its own an installed TinyXML is found as on Linux.

set(QDS_TINYXML_SOURCE_DIR "" CACHE PATH "TinyXML source folder to compile instead of an installed copy")
if(CMAKE_CROSSCOMPILING AND WIN32 AND NOT QDS_TINYXML_SOURCE_DIR)
  set(QDS_TINYXML_SOURCE_DIR ${CMAKE_BINARY_DIR}/_deps/tinyxml)
  if(NOT EXISTS ${QDS_TINYXML_SOURCE_DIR}/tinyxml.h)
    execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-tinyxml.sh ${QDS_TINYXML_SOURCE_DIR}
      RESULT_VARIABLE fetched)
    if(NOT fetched EQUAL 0)
      message(FATAL_ERROR "could not obtain the TinyXML source")
    endif()
  endif()
endif()

if(QDS_TINYXML_SOURCE_DIR)
  add_library(qds_tinyxml STATIC
    ${QDS_TINYXML_SOURCE_DIR}/tinyxml.cpp ${QDS_TINYXML_SOURCE_DIR}/tinyxmlparser.cpp
    ${QDS_TINYXML_SOURCE_DIR}/tinyxmlerror.cpp ${QDS_TINYXML_SOURCE_DIR}/tinystr.cpp)
  target_compile_definitions(qds_tinyxml PUBLIC TIXML_USE_STL)
  target_include_directories(qds_tinyxml SYSTEM PUBLIC ${QDS_TINYXML_SOURCE_DIR})
  target_compile_options(qds_tinyxml PRIVATE -w)
  set_target_properties(qds_tinyxml PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(qds::tinyxml ALIAS qds_tinyxml)
else()
  find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
  find_library(TINYXML_LIBRARY NAMES tinyxml REQUIRED)
  add_library(qds::tinyxml UNKNOWN IMPORTED)
  set_target_properties(qds::tinyxml PROPERTIES IMPORTED_LOCATION ${TINYXML_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${TINYXML_INCLUDE_DIR} INTERFACE_COMPILE_DEFINITIONS TIXML_USE_STL)
endif()

if(QDS_BUILD_TESTS)
  set(QDS_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source, used when cross-compiling")
  if(CMAKE_CROSSCOMPILING)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(${QDS_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
endif()
