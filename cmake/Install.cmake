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
# Folders below the prefix that system files go to. Not CMAKE_INSTALL_LIBDIR: udev and systemd look in
# lib/ itself, never in a multiarch folder.
set(QX_INSTALL_UDEVRULESDIR "lib/udev/rules.d" CACHE STRING "udev rules (below the prefix)")
set(QX_INSTALL_SYSTEMDUNITDIR "lib/systemd/system" CACHE STRING "systemd units (below the prefix)")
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
# udev rules for the boards' device nodes.
set(QX_INSTALL_UDEV_RULES "")
# systemd units.
set(QX_INSTALL_SYSTEMD_UNITS "")
# Documentation.
file(GLOB QX_DOC_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
set(QX_INSTALL_DOCS ${PROJECT_SOURCE_DIR}/README.md ${QX_DOC_PAGES})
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
qx_install_files(${QX_INSTALL_UDEVRULESDIR} ${QX_INSTALL_UDEV_RULES})
qx_install_files(${QX_INSTALL_SYSTEMDUNITDIR} ${QX_INSTALL_SYSTEMD_UNITS})
qx_install_files(${QX_INSTALL_DOCDIR} ${QX_INSTALL_DOCS})
install(DIRECTORY DESTINATION ${QX_FPGA_FOLDER})

string(REPLACE ";" "\n" owned "${QX_INSTALL_OWNED_FOLDERS}")
file(WRITE ${CMAKE_BINARY_DIR}/install-owned-folders.txt "${owned}\n")
