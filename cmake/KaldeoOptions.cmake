# One target carries the warning and sanitizer switches for all of our own code;
# third-party headers come in as system headers so their warnings never fail the build.
add_library(kaldeo_options INTERFACE)
target_compile_options(kaldeo_options INTERFACE -Wall -Wextra -Werror -Wno-missing-field-initializers)
if(KALDEO_SANITIZE)
  target_compile_options(kaldeo_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                  -fno-sanitize-recover=undefined)
  target_link_options(kaldeo_options INTERFACE -fsanitize=address,undefined)
endif()

# Adds a library of our own with the common options; its folder under src/ is the include root.
function(kaldeo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  # A layer whose folder holds no source yet still builds, so the targets above it link.
  set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_placeholder.cpp)
  file(WRITE ${placeholder} "// ${name}\n")
  add_library(${name} STATIC ${ARG_SOURCES} ${placeholder})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE kaldeo_options ${ARG_PRIVATE})
endfunction()

# Every engine the build's programs and tests start, embedded or server, uses this private
# Firebird root (scripts/firebird-root.sh): its own configuration, security database and
# plugin folder, never the machine's. The UDR plugin joins it after each build of kaldeo_udr.
set(KALDEO_FIREBIRD_ROOT ${CMAKE_BINARY_DIR}/firebird)
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/firebird-root.sh ${KALDEO_FIREBIRD_ROOT}
                RESULT_VARIABLE kaldeo_fbroot_result)
if(NOT kaldeo_fbroot_result EQUAL 0)
  message(FATAL_ERROR "The private Firebird root could not be laid out in ${KALDEO_FIREBIRD_ROOT}")
endif()

# The environment every test starts with; test folders add their own runtime folder.
set(KALDEO_TEST_ENV
    "TZ=Asia/Tokyo;LC_ALL=C.UTF-8;QT_QPA_PLATFORM=offscreen;KALDEO_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp;FIREBIRD=${KALDEO_FIREBIRD_ROOT}")

# Adds a GoogleTest executable registered with CTest. Tests get a private runtime folder
# and a fixed locale and time zone so that results never depend on the machine.
function(kaldeo_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kaldeo_options ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${KALDEO_TEST_ENV}" TIMEOUT 600)
endfunction()
