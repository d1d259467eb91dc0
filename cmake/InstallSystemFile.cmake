# Run by the install rules at install time, when the prefix is known (cmake --install --prefix may
# change it): writes the system file QX_TEMPLATE with @QX_BINDIR@ replaced by the installed programs'
# folder and installs it as QX_NAME into the folder udev or systemd (QX_KIND) reads it from. That is
# QX_FOLDER when given (relative ones below the prefix); else lib/udev/rules.d or lib/systemd/system
# below the prefix /usr, and /etc/udev/rules.d or /etc/systemd/system for any other prefix (/usr/local,
# /opt/...): udev and systemd read no folder below those everywhere, /etc always.
#   QX_TEMPLATE QX_NAME QX_KIND (udev|systemd) QX_FOLDER QX_BINDIR (relative: below the prefix) QX_STAGE
set(qx_folder "${QX_FOLDER}")
if(qx_folder STREQUAL "")
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(qx_folder "/usr/lib/${QX_KIND}/")
  else()
    set(qx_folder "/etc/${QX_KIND}/")
  endif()
  if(QX_KIND STREQUAL "udev")
    string(APPEND qx_folder "rules.d")
  else()
    string(APPEND qx_folder "system")
  endif()
elseif(NOT IS_ABSOLUTE "${qx_folder}")
  set(qx_folder "${CMAKE_INSTALL_PREFIX}/${qx_folder}")
endif()
if(NOT IS_ABSOLUTE "${QX_BINDIR}")
  set(QX_BINDIR "${CMAKE_INSTALL_PREFIX}/${QX_BINDIR}")
endif()
file(READ "${QX_TEMPLATE}" qx_text)
string(CONFIGURE "${qx_text}" qx_text @ONLY)
# A folder of its own for each destination: installs of one build into several places may run at once.
string(MD5 qx_place "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(qx_written "${QX_STAGE}/${qx_place}/${QX_NAME}")
file(WRITE "${qx_written}" "${qx_text}")
file(INSTALL DESTINATION "${qx_folder}" TYPE FILE FILES "${qx_written}")
