# qxtsgen: the test-stream generator, and its library for tests that build streams in-process.
add_library(qx_tsgen STATIC ${CMAKE_CURRENT_LIST_DIR}/qxtsgen.cpp ${CMAKE_CURRENT_LIST_DIR}/qxtsgen_args.cpp)
target_include_directories(qx_tsgen PUBLIC ${PROJECT_SOURCE_DIR})
add_executable(qxtsgen ${CMAKE_CURRENT_LIST_DIR}/qxtsgen_main.cpp)
target_link_libraries(qxtsgen PRIVATE qx_tsgen)
