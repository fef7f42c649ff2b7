# Statistics: the statistics page's snapshot over a history of 100,000 takes.
add_executable(stats_bench ${CMAKE_CURRENT_LIST_DIR}/StatsBench.cpp)
target_compile_options(stats_bench PRIVATE ${QB_WARNINGS})
target_include_directories(stats_bench PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(stats_bench PRIVATE QuillboxHistory benchmark::benchmark benchmark::benchmark_main)
