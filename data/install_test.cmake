# cmake -DBUILD_DIR=... -DPREFIX=... -DGUI=ON|OFF -DICON_SIZES=... -DBINDIR=...
#       -DDATADIR=... -DMANDIR=... -DDOCDIR=... -P install_test.cmake
# Installs the build into PREFIX and checks what a desktop needs.
cmake_minimum_required(VERSION 3.22)

function(check_ok what result output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
check_ok("cmake --install" "${rc}" "${out}")

set(expected
    "${BINDIR}/zorbitp-cli"
    "${DATADIR}/mime/packages/zorbitp-tim.xml"
    "${DATADIR}/icons/hicolor/scalable/apps/zorbitp.svg"
    "${MANDIR}/man1/zorbitp-cli.1"
    "${DOCDIR}/README.md"
    "${DOCDIR}/docs/screenshot.png")
foreach(size ${ICON_SIZES})
  list(APPEND expected "${DATADIR}/icons/hicolor/${size}x${size}/apps/zorbitp.png")
endforeach()
if(GUI)
  list(APPEND expected "${BINDIR}/zorbitp" "${DATADIR}/applications/zorbitp.desktop"
       "${MANDIR}/man1/zorbitp.1")
endif()
foreach(path ${expected})
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

# Both programs answer --help and --version.
set(programs zorbitp-cli)
if(GUI)
  list(APPEND programs zorbitp)
endif()
foreach(program ${programs})
  foreach(option --help --version)
    execute_process(COMMAND "${PREFIX}/${BINDIR}/${program}" ${option}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    check_ok("${program} ${option}" "${rc}" "${out}${err}")
    if(out STREQUAL "")
      message(FATAL_ERROR "${program} ${option} printed nothing")
    endif()
  endforeach()
endforeach()

if(GUI)
  find_program(VALIDATE desktop-file-validate REQUIRED)
  execute_process(COMMAND "${VALIDATE}" "${PREFIX}/${DATADIR}/applications/zorbitp.desktop"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  check_ok("desktop-file-validate" "${rc}" "${out}")
endif()

# The MIME package must compile into a database that maps *.tim to the type.
find_program(UPDATE_MIME update-mime-database)
if(UPDATE_MIME)
  execute_process(COMMAND "${UPDATE_MIME}" "${PREFIX}/${DATADIR}/mime"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  check_ok("update-mime-database" "${rc}" "${out}")
  file(READ "${PREFIX}/${DATADIR}/mime/globs2" globs)
  if(NOT globs MATCHES "image/x-psx-tim:\\*\\.tim")
    message(FATAL_ERROR "the MIME database does not map *.tim:\n${globs}")
  endif()
endif()
message(STATUS "installed and checked in ${PREFIX}")
