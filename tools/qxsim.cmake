# qxsim: the simulator's command. Creates farms of simulated boards by model from the catalogue and
# shows or edits a board's state.
add_executable(qxsim ${CMAKE_CURRENT_LIST_DIR}/qxsim_main.cpp ${PROJECT_SOURCE_DIR}/board/ChSum.cpp)
target_link_libraries(qxsim PRIVATE qx_sim qx_catalogue)
target_include_directories(qxsim PRIVATE ${PROJECT_SOURCE_DIR})
