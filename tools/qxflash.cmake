# qxflash: rewrites one of the FPGA images kept in the on-board flash of the board model that has one.
add_executable(qxflash ${CMAKE_CURRENT_LIST_DIR}/qxflash_main.cpp)
target_link_libraries(qxflash PRIVATE qx_control qx_devices qx_board qx_system)
target_include_directories(qxflash PRIVATE ${PROJECT_SOURCE_DIR})
