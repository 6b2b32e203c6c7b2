# The Windows build's own pieces, included by CMakeLists.txt when cross-building with
# cmake/mingw-w64-x86_64.cmake (scripts/test-windows.sh does it all):
#   - CPython 3.9's Windows headers, fetched into the build folder beforehand by
#     scripts/fetch-python-headers.sh, and an import library for python39.dll made from
#     cmake/python39.def, the list of the C API names the module uses;
#   - Asio's headers alone on the include path;
#   - googletest cross-built from the sources Debian's googletest package installs;
#   - wine64 as the emulator ctest runs every program through, in a prefix of the build's own.

# --- CPython 3.9 ----------------------------------------------------------------------
set(TAVRIX_PYTHON_HEADERS "${CMAKE_BINARY_DIR}/python39" CACHE PATH
    "CPython 3.9's Windows headers: Include/ and PC/pyconfig.h")
if(NOT EXISTS "${TAVRIX_PYTHON_HEADERS}/Include/Python.h" OR NOT EXISTS "${TAVRIX_PYTHON_HEADERS}/PC/pyconfig.h")
  message(FATAL_ERROR "CPython 3.9's Windows headers are not in ${TAVRIX_PYTHON_HEADERS}: "
                      "run scripts/fetch-python-headers.sh ${TAVRIX_PYTHON_HEADERS} first")
endif()

# The import library holds exactly the names of the .def: a C API name the module starts
# to use without adding it there fails the link (undefined __imp_ symbol), so the list
# cannot drift from the code silently. Data names are marked DATA (no call thunk).
set(TAVRIX_PYTHON_DEF "${CMAKE_SOURCE_DIR}/cmake/python39.def")
set(TAVRIX_PYTHON_IMPLIB "${CMAKE_BINARY_DIR}/python39-import/libpython39.dll.a")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/python39-import")
add_custom_command(
  OUTPUT "${TAVRIX_PYTHON_IMPLIB}"
  COMMAND "${CMAKE_DLLTOOL}" --input-def "${TAVRIX_PYTHON_DEF}" --dllname python39.dll
          --output-lib "${TAVRIX_PYTHON_IMPLIB}"
  DEPENDS "${TAVRIX_PYTHON_DEF}"
  COMMENT "Import library for python39.dll")
add_custom_target(tavrix_python39_implib DEPENDS "${TAVRIX_PYTHON_IMPLIB}")

add_library(tavrix_python INTERFACE)
target_include_directories(tavrix_python SYSTEM INTERFACE
  "${TAVRIX_PYTHON_HEADERS}/Include" "${TAVRIX_PYTHON_HEADERS}/PC")
target_compile_definitions(tavrix_python INTERFACE MS_WIN64)
target_link_libraries(tavrix_python INTERFACE "${TAVRIX_PYTHON_IMPLIB}")
add_dependencies(tavrix_python tavrix_python39_implib)

# An extension module is a DLL named NAME.pyd.
function(tavrix_add_python_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".pyd")
endfunction()

# --- Asio -----------------------------------------------------------------------------
# A folder holding links to Asio's headers and nothing else, so that no other header of
# the host's /usr/include can be picked up by the cross compiler.
set(TAVRIX_ASIO_INCLUDE "${CMAKE_BINARY_DIR}/asio-include")
file(MAKE_DIRECTORY "${TAVRIX_ASIO_INCLUDE}")
foreach(entry asio asio.hpp)
  if(NOT EXISTS "/usr/include/${entry}")
    message(FATAL_ERROR "/usr/include/${entry} is missing: install libasio-dev")
  endif()
  file(CREATE_LINK "/usr/include/${entry}" "${TAVRIX_ASIO_INCLUDE}/${entry}" SYMBOLIC)
endforeach()

# --- googletest -----------------------------------------------------------------------
set(TAVRIX_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH "googletest's sources (Debian's googletest)")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${TAVRIX_GOOGLETEST_SOURCES}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

# --- wine -----------------------------------------------------------------------------
# Every program ctest starts runs under wine64 in the build's own prefix, quietly.
# scripts/test-windows.sh makes the prefix before ctest and stops its server after.
find_program(TAVRIX_WINE64 wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
find_program(TAVRIX_WINE64 wine64)
if(NOT TAVRIX_WINE64)
  message(FATAL_ERROR "wine64 not found (Debian's wine64 installs it in /usr/lib/wine)")
endif()
set(TAVRIX_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH "The tests' wine prefix")
set(CMAKE_CROSSCOMPILING_EMULATOR
    env "WINEPREFIX=${TAVRIX_WINEPREFIX}" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    "${TAVRIX_WINE64}")

# --- the module's checks --------------------------------------------------------------
# A stand-in python39.dll exporting every name of the .def (its functions abort, its data
# are zeroed blocks; nothing ever calls or reads them), a program that loads the .pyd
# against it and finds PyInit and the host entry points, and a check of the .pyd's export
# and import tables with objdump.
function(tavrix_add_windows_module_checks module)
  set(stand_in_dir "${CMAKE_BINARY_DIR}/stand-in")
  set(stand_in_source "${stand_in_dir}/python39_stand_in.cpp")
  file(STRINGS "${TAVRIX_PYTHON_DEF}" def_lines)
  set(body "// Generated from cmake/python39.def by cmake/windows.cmake: never called.\n#include <cstdlib>\n")
  foreach(line IN LISTS def_lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^;" OR line MATCHES "^(LIBRARY|EXPORTS)")
      continue()
    endif()
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+DATA$")
      string(APPEND body "extern \"C\" alignas(64) unsigned char ${CMAKE_MATCH_1}[4096] = {};\n")
    elseif(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)$")
      string(APPEND body "extern \"C\" void ${CMAKE_MATCH_1}() { std::abort(); }\n")
    else()
      message(FATAL_ERROR "cmake/python39.def: cannot read the line '${line}'")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT "${stand_in_source}" CONTENT "${body}" @ONLY)

  add_library(tavrix_python39_stand_in SHARED "${stand_in_source}" "${TAVRIX_PYTHON_DEF}")
  set_target_properties(tavrix_python39_stand_in PROPERTIES
    PREFIX "" OUTPUT_NAME python39 RUNTIME_OUTPUT_DIRECTORY "${stand_in_dir}"
    ARCHIVE_OUTPUT_DIRECTORY "${stand_in_dir}")
  add_executable(tavrix_load_module "${CMAKE_SOURCE_DIR}/tests/windows/load_module.cpp")
  target_compile_options(tavrix_load_module PRIVATE ${TAVRIX_WARNINGS})
  target_include_directories(tavrix_load_module PRIVATE "${CMAKE_SOURCE_DIR}/src")
  set_target_properties(tavrix_load_module PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${stand_in_dir}")
  add_dependencies(tavrix_load_module tavrix_python39_stand_in ${module})

  # Started in the stand-in's folder: the loader's own folder is where Windows looks for
  # the .pyd's python39.dll first.
  add_test(NAME windows.module_loads
           COMMAND tavrix_load_module "..\\$<TARGET_FILE_NAME:${module}>"
           WORKING_DIRECTORY "${stand_in_dir}")
  add_test(NAME windows.module_tables
           COMMAND "${CMAKE_COMMAND}" -DOBJDUMP=${CMAKE_OBJDUMP} -DMODULE=$<TARGET_FILE:${module}>
                   -DEXPORTS=${CMAKE_SOURCE_DIR}/tests/windows/module_exports.txt
                   -DDEF=${TAVRIX_PYTHON_DEF}
                   -P "${CMAKE_SOURCE_DIR}/tests/windows/check_module_tables.cmake")
  set_tests_properties(windows.module_loads windows.module_tables PROPERTIES TIMEOUT 120)

  # Standard error on a console: the units of it started on a pseudo-terminal, where wine
  # gives the process a console (started by ctest alone, they skip).
  add_test(NAME windows.standard_error_console
           COMMAND bash "${CMAKE_SOURCE_DIR}/tests/windows/on_a_terminal.sh" env TAVRIX_EXPECT_CONSOLE=1
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tavrix_units>
                   --gtest_filter=StandardErrorOnAConsole.*)
  set_tests_properties(windows.standard_error_console PROPERTIES TIMEOUT 120)
endfunction()

# --- what users install ---------------------------------------------------------------
# The .pyd is split as it is linked: its debug information goes to NAME.pyd.debug beside
# it (found through the .pyd's debug link), and the .pyd itself is stripped, so what the
# tests load and check is what users get. The wheel (scripts/windows-wheel.py) goes to
# wheel/, and a test checks it and installs it with pip for win_amd64 and CPython 3.9.
function(tavrix_add_windows_wheel module)
  set(file "$<TARGET_FILE_NAME:${module}>")
  add_custom_command(TARGET ${module} POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "${file}" "${file}.debug"
    COMMAND "${CMAKE_OBJCOPY}" --strip-debug --strip-unneeded "--add-gnu-debuglink=${file}.debug" "${file}"
    WORKING_DIRECTORY "$<TARGET_FILE_DIR:${module}>"
    COMMENT "Debug information of ${module} into its own file; the module stripped")

  find_program(TAVRIX_HOST_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT TAVRIX_HOST_PYTHON)
    message(FATAL_ERROR "/usr/bin/python3 not found: the wheel is made and checked with it")
  endif()
  set(wheel_dir "${CMAKE_BINARY_DIR}/wheel")
  add_custom_target(tavrix_wheel ALL
    COMMAND "${TAVRIX_HOST_PYTHON}" "${CMAKE_SOURCE_DIR}/scripts/windows-wheel.py"
            --module "$<TARGET_FILE:${module}>" --out "${wheel_dir}"
    DEPENDS ${module} "${CMAKE_SOURCE_DIR}/scripts/windows-wheel.py"
            "${CMAKE_SOURCE_DIR}/stubs/tavrix_native.pyi" "${CMAKE_SOURCE_DIR}/pyproject.toml"
    COMMENT "The wheel of ${module}"
    VERBATIM)
  add_test(NAME windows.wheel
           COMMAND "${TAVRIX_HOST_PYTHON}" "${CMAKE_SOURCE_DIR}/tests/windows/check_wheel.py"
                   --wheel-dir "${wheel_dir}" --module "$<TARGET_FILE:${module}>" --objdump "${CMAKE_OBJDUMP}")
  set_tests_properties(windows.wheel PROPERTIES TIMEOUT 300)
endfunction()
