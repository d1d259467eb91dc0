# The man pages: man/NAME.1.scd, written in scdoc, get the project's version and are turned into roff in
# the build folder (man/NAME.1) at build time. QX_MAN_PAGES lists them for the install. Without scdoc
# the build stops with a hint; -DQX_MAN=OFF builds and installs no pages.
option(QX_MAN "Build and install the man pages (needs scdoc)" ON)
set(QX_MAN_PAGES "")
if(QX_MAN)
  find_program(QX_SCDOC scdoc)
  if(NOT QX_SCDOC)
    message(FATAL_ERROR "scdoc not found: install it (make deps, or apt-get install scdoc), "
                        "or configure with -DQX_MAN=OFF to build without the man pages")
  endif()
  file(GLOB man_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1.scd)
  foreach(source ${man_sources})
    get_filename_component(page ${source} NAME_WLE) # NAME.1
    set(versioned ${PROJECT_BINARY_DIR}/man/${page}.scd)
    set(roff ${PROJECT_BINARY_DIR}/man/${page})
    configure_file(${source} ${versioned} @ONLY)
    add_custom_command(
      OUTPUT ${roff}
      COMMAND ${QX_SCDOC} <${versioned} >${roff}
      DEPENDS ${versioned}
      COMMENT "Writing the man page ${page}")
    list(APPEND QX_MAN_PAGES ${roff})
  endforeach()
  add_custom_target(qx_man ALL DEPENDS ${QX_MAN_PAGES})
endif()
