# One target carries the warning and sanitizer switches for all of our own code;
# third-party headers come in as system headers so their warnings never fail the build.
add_library(kaldeo_options INTERFACE)
target_compile_options(kaldeo_options INTERFACE -Wall -Wextra -Werror -Wno-missing-field-initializers)
# The sanitizer presets run with intercept_tls_get_addr=0 (CMakePresets.json): the runtime of
# GCC 12 takes a dynamic TLS block of the Firebird engine's plugins that malloc placed 16 bytes
# into a page for one with an old glibc header, and records a range of some 170 GB behind it as
# that thread's TLS. An engine thread still alive at exit then has its "TLS" scanned by
# LeakSanitizer, and the tracer dies on it ("Tracer caught signal 11"). Our own thread-local
# data is static TLS, scanned either way; every program also shuts the engine down before it
# exits (fb::shutdownEngine), so no engine thread is left for the scan.
if(KALDEO_SANITIZE)
  target_compile_options(kaldeo_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                  -fno-sanitize-recover=undefined)
  target_link_options(kaldeo_options INTERFACE -fsanitize=address,undefined)
endif()
if(KALDEO_FUZZ)
  target_compile_options(kaldeo_options INTERFACE -O1 -fsanitize=fuzzer-no-link,address,undefined
                                                  -fno-sanitize-recover=undefined)
  target_link_options(kaldeo_options INTERFACE -fsanitize=address,undefined)
endif()

# Linking some eighty test programs is a good part of a cold build: mold links them several
# times faster than the default linker. Without it the build links as before.
find_program(KALDEO_MOLD mold)
if(KALDEO_MOLD)
  add_link_options(-fuse-ld=mold)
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
# SHARDS n registers a long program as n tests, each running every n-th of its tests
# (GoogleTest's own sharding), so that a parallel run is not left waiting for it alone.
function(kaldeo_gtest name)
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kaldeo_options ${ARG_LIBS} kaldeo_testmain GTest::gtest GTest::gmock)
  if(ARG_SHARDS)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(i RANGE ${last})
      math(EXPR n "${i} + 1")
      add_test(NAME ${name}_shard${n} COMMAND ${name})
      set_tests_properties(${name}_shard${n} PROPERTIES TIMEOUT 600 ENVIRONMENT
        "${KALDEO_TEST_ENV};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "${KALDEO_TEST_ENV}" TIMEOUT 600)
  endif()
  # Labels and costs once the folder has registered all its tests (its QTest programs too).
  get_property(labelled DIRECTORY PROPERTY KALDEO_LABELS_DEFERRED)
  if(NOT labelled)
    set_property(DIRECTORY PROPERTY KALDEO_LABELS_DEFERRED TRUE)
    cmake_language(DEFER CALL kaldeo_label_tests)
  endif()
endfunction()

# One label a test, so that `ctest -L unit` is a quick first run for a newcomer:
#   unit    pure logic, no database, no child program (seconds for all of them)
#   db      real Firebird databases through the embedded engine
#   server  the test Firebird server (scripts/firebird-server.sh), one program at a time
#   gui     real widgets driven with QTest (offscreen, or under Xvfb)
#   e2e     the real programs started as the user or the host would
# A test that is none of the named ones counts as db: it may take seconds, not milliseconds.
# The costs below name the tests that take longest, so that a parallel run starts them first
# and does not end waiting for one of them alone.
# Called at the end of each test folder (kaldeo_gtest defers it there): a test's properties can
# only be set from its own folder.
function(kaldeo_label_tests)
  set(unit_tests
      aggregation_test_periodbalances aggregation_test_readtrialbalance aggregation_test_sortkeys
      app_test_commandline app_test_entry app_test_wizard_logic checks_test_balancechecks
      cli_test_clioptions controls_test_kikan_state controls_test_message_records
      database_test_appinfo database_test_environment database_test_errorreport
      database_test_iberrortext database_test_wareki export_test_datablock export_test_datamake
      export_test_exportjob export_test_versiongate export_test_xmlsavedoc
      firebird_test_lost_connection firebird_test_named_params fuzz_test_fuzzcorpus
      platform_test_calendar platform_test_cp932 platform_test_datacopy platform_test_filekind
      platform_test_fileutils platform_test_inifile platform_test_namedlock
      platform_test_registryfile platform_test_stopsignals platform_test_systeminfo
      platform_test_textutils platform_test_usagetext platform_test_userprompt schema_test_engine_root)
  get_property(all_tests DIRECTORY PROPERTY TESTS)
  foreach(t ${all_tests})
    get_test_property(${t} RESOURCE_LOCK locks)
    get_test_property(${t} LABELS given)
    if(given)
      continue()  # labelled where it is registered
    elseif(locks MATCHES "kaldeo_fbserver")
      set(label server)
    elseif(t MATCHES "^(app_e2e_wizard|cli_test_export_cli|cli_test_export_faults)")
      set(label e2e)
    elseif(t MATCHES "_(gui|x11)_")
      set(label gui)
    elseif(t IN_LIST unit_tests)
      set(label unit)
    else()
      set(label db)
    endif()
    set_property(TEST ${t} APPEND PROPERTY LABELS ${label})
  endforeach()
  # Seconds the long tests took in a parallel run on a two-core machine (a fresh clone has no
  # timings of its own); a name stands for its shards and numbered parts too.
  set(costs
      cli_test_export_faults=210 cli_test_export_cli=190 app_e2e_wizard=105
      client_gui_client_wizard=75 database_test_backuprestore=70 app_x11_hostwindow=60
      database_test_dm=45 schema_test_generator=40 client_test_export_host=40
      aggregation_test_balance_db=35 app_gui_wizard=30 app_gui_wizard_faults=27
      client_test_client_mode=27 selection_gui_rebuild=25 schema_test_trial_balance=25
      app_gui_wizard_selection=24 app_gui_wizard_choose=21 export_test_outputtarget=15
      selection_test_two_computers=75 selection_test_two_computers_kills_receive=70
      selection_test_two_computers_kills_send=75)
  foreach(pair ${costs})
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 name)
    list(GET pair 1 cost)
    foreach(t ${all_tests})
      if(t STREQUAL name OR t MATCHES "^${name}(_shard)?[0-9]+$")
        set_tests_properties(${t} PROPERTIES COST ${cost})
      endif()
    endforeach()
  endforeach()
endfunction()
