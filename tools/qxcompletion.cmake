# qxcompletion: writes QXPlayRec's bash completion from the program's option and keyword tables at build
# time (built here, never installed); the script joins the install.
add_executable(qxcompletion ${CMAKE_CURRENT_LIST_DIR}/qxcompletion.cpp)
target_link_libraries(qxcompletion PRIVATE qx_app)
set(QX_BASH_COMPLETION ${PROJECT_BINARY_DIR}/completion/QXPlayRec)
add_custom_command(
  OUTPUT ${QX_BASH_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/completion
  COMMAND qxcompletion >${QX_BASH_COMPLETION}
  DEPENDS qxcompletion
  COMMENT "Writing the bash completion of QXPlayRec")
add_custom_target(qx_bash_completion ALL DEPENDS ${QX_BASH_COMPLETION})
