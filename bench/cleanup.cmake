# Language-model cleanup: the output guard on 50-, 150- and 400-word takes.
add_executable(cleanup_bench ${CMAKE_CURRENT_LIST_DIR}/CleanupBench.cpp)
target_compile_options(cleanup_bench PRIVATE ${QB_WARNINGS})
target_link_libraries(cleanup_bench PRIVATE QuillboxCleanup benchmark::benchmark benchmark::benchmark_main)
