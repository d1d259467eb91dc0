# qxboards constellation, and opening and tuning a board silently as QXPlayRec --init does (the
# program's own settings routines, so the receiver options are QXPlayRec's).
add_library(qx_boards_tune STATIC ${CMAKE_CURRENT_LIST_DIR}/qxboards_tune.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/qxboards_constellation.cpp)
target_link_libraries(qx_boards_tune PUBLIC qx_boards qx_app)
target_link_libraries(qxboards PRIVATE qx_boards_tune)
