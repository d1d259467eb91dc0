# What `cmake --install` (and `make install`) puts where. Each kind of file has one list; a new
# program, page or system file joins its list and needs nothing else. `make uninstall` removes what
# these rules install, and the folders listed in QX_INSTALL_OWNED_FOLDERS once they are empty.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/Man.cmake)

# The FPGA configuration folder is fixed in the program (QX_SHARE_FOLDER), whatever the prefix: the
# install creates it empty, the board's files are copied into it by hand.
file(STRINGS ${PROJECT_SOURCE_DIR}/common/QxDriverApi.h share_line REGEX "QX_SHARE_FOLDER\\[\\] = ")
string(REGEX REPLACE ".*\"(.*)/\".*" "\\1" QX_FPGA_FOLDER "${share_line}")
if(NOT QX_FPGA_FOLDER MATCHES "^/[^\"]+$")
  message(FATAL_ERROR "QX_SHARE_FOLDER not found in common/QxDriverApi.h")
endif()
# Folders that system files go to, empty for the folder udev or systemd reads for the prefix: lib/udev/rules.d
# and lib/systemd/system below /usr (not CMAKE_INSTALL_LIBDIR: never a multiarch folder), /etc/udev/rules.d
# and /etc/systemd/system for any other prefix (see cmake/InstallSystemFile.cmake).
set(QX_UDEV_RULES_FOLDER "" CACHE STRING "udev rules (relative: below the prefix; empty: as the prefix needs)")
set(QX_SYSTEMD_UNITS_FOLDER "" CACHE STRING "systemd units (relative: below the prefix; empty: as the prefix needs)")
set(QX_INSTALL_BASHCOMPLETIONDIR "${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions"
    CACHE STRING "bash completion scripts (below the prefix)")
set(QX_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/qxplayrec" CACHE STRING "documentation (below the prefix)")

# Programs (targets), into bin. qxboards joins this list.
set(QX_INSTALL_PROGRAMS QXPlayRec qxboards qxflash qxsim qxtsgen)
# Man pages of section 1 (files, usually generated in the build folder).
set(QX_INSTALL_MAN1 ${QX_MAN_PAGES})
# Bash completion scripts, each named after its program.
# QXPlayRec's is written by qxcompletion (tools/qxcompletion.cmake).
set(QX_INSTALL_BASH_COMPLETIONS ${PROJECT_BINARY_DIR}/completion/QXPlayRec)
# udev rules for the boards' device nodes, and systemd units: templates NAME.in in which @QX_BINDIR@
# stands for the installed programs' folder.
set(QX_INSTALL_UDEV_RULES ${PROJECT_SOURCE_DIR}/dist/60-qxldvs.rules.in)
set(QX_INSTALL_SYSTEMD_UNITS ${PROJECT_SOURCE_DIR}/dist/qxrec@.service.in)
# Documentation.
file(GLOB QX_DOC_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
set(QX_INSTALL_DOCS ${PROJECT_SOURCE_DIR}/README.md ${QX_DOC_PAGES} ${PROJECT_SOURCE_DIR}/dist/qxrec.default)
# Folders that belong to this project alone (relative ones below the prefix).
set(QX_INSTALL_OWNED_FOLDERS ${QX_INSTALL_DOCDIR} ${QX_FPGA_FOLDER})

install(TARGETS ${QX_INSTALL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
function(qx_install_files destination)
  if(ARGN)
    install(FILES ${ARGN} DESTINATION ${destination})
  endif()
endfunction()
qx_install_files(${CMAKE_INSTALL_MANDIR}/man1 ${QX_INSTALL_MAN1})
qx_install_files(${QX_INSTALL_BASHCOMPLETIONDIR} ${QX_INSTALL_BASH_COMPLETIONS})
function(qx_install_system_files kind folder)
  foreach(template ${ARGN})
    get_filename_component(name ${template} NAME)
    string(REGEX REPLACE "\\.in$" "" name ${name})
    install(CODE "set(QX_TEMPLATE \"${template}\")
set(QX_NAME \"${name}\")
set(QX_KIND ${kind})
set(QX_FOLDER \"${folder}\")
set(QX_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(QX_STAGE \"${CMAKE_BINARY_DIR}/system-files\")
include(\"${PROJECT_SOURCE_DIR}/cmake/InstallSystemFile.cmake\")")
  endforeach()
endfunction()
qx_install_system_files(udev "${QX_UDEV_RULES_FOLDER}" ${QX_INSTALL_UDEV_RULES})
qx_install_system_files(systemd "${QX_SYSTEMD_UNITS_FOLDER}" ${QX_INSTALL_SYSTEMD_UNITS})
qx_install_files(${QX_INSTALL_DOCDIR} ${QX_INSTALL_DOCS})
install(DIRECTORY DESTINATION ${QX_FPGA_FOLDER})

string(REPLACE ";" "\n" owned "${QX_INSTALL_OWNED_FOLDERS}")
file(WRITE ${CMAKE_BINARY_DIR}/install-owned-folders.txt "${owned}\n")
