# History store: one dictation's write lifecycle on a real SQLite file.
add_executable(history_bench ${CMAKE_CURRENT_LIST_DIR}/HistoryBench.cpp)
target_include_directories(history_bench PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_compile_options(history_bench PRIVATE ${QB_WARNINGS})
target_link_libraries(history_bench PRIVATE QuillboxHistory benchmark::benchmark benchmark::benchmark_main)
