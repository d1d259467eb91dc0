# qxboards: lists the boards with their serial numbers and starts QXPlayRec on a board named by serial
# number. Built on the program's own board manager, so its board numbers are QXPlayRec's.
add_library(qx_boards STATIC ${CMAKE_CURRENT_LIST_DIR}/qxboards.cpp ${CMAKE_CURRENT_LIST_DIR}/qxboards_udev.cpp)
target_link_libraries(qx_boards PUBLIC qx_devices qx_board qx_system)
target_include_directories(qx_boards PUBLIC ${PROJECT_SOURCE_DIR})
# status and watch: the board set up by QXPlayRec's own option parser and settings routines.
add_library(qx_boards_status STATIC ${CMAKE_CURRENT_LIST_DIR}/qxboards_status.cpp)
target_link_libraries(qx_boards_status PUBLIC qx_boards qx_app qx_boards_tune)
add_executable(qxboards ${CMAKE_CURRENT_LIST_DIR}/qxboards_main.cpp)
target_link_libraries(qxboards PRIVATE qx_boards_status)
